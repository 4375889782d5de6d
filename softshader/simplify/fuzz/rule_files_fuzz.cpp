// A simplification rule file: read, loaded into an evaluator with the defaults behind it,
// written back and read again, which must give the same rules.
#include "softshader/simplify/rule_evaluator.h"
#include "softshader/simplify/xml_simshader.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    QV::SSHAD::Xml_simshader rules;
    rules.parse_text(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xml");
    std::string written = rules.to_xml();
    rules.add_default_rules();
    QV::SSHAD::Rule_evaluator evaluator;
    evaluator.set_shader_rules(rules);
    for (const QV::SSHAD::Collect_rule& rule : rules.get_collect_rules())
        (void)evaluator.match_collection_rules(rule);

    QV::SSHAD::Xml_simshader again;
    again.parse_text(written, "written.xml");
    // Texts that are not valid UTF-8 or hold characters XML cannot carry do not come
    // through expat in the first place, so whatever was read writes back alike.
    if (again.to_xml() != written)
        std::abort();
    return 0;
}
