// Korvid text of any kind through environment building and the checking rules: the front end
// parses the bytes, the prepass collects the unit, the test typer gives its nodes types, and,
// when the first byte asks for it, the type indices of the expression nodes are then replaced
// by arbitrary ones (missing, out of range, of the wrong kind), as a pass that went wrong or a
// stored unit might leave them. Every outcome must be messages, without a crash, a leak or
// unbounded recursion.

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/testing/checked_unit.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace QV::SYNTAX_TREE;

struct Quiet_log {
    Quiet_log() { QV::LOG::TESTING::start_quiet_logger(); }
};

// The logger is quiet before the units start.
struct Fixture : Quiet_log {
    TESTING::Checked_units units;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture;
    if (size == 0 || size > 20000)
        return 0;
    const uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TESTING::Unit unit = fixture->units.collect(text);
    if (!unit)
        return 0;
    if (mode & 1) {
        // Scrambled types, chosen by the text's own bytes so that runs repeat.
        const int count = unit->get_instance_type_list().get_count();
        uint32_t state = 2166136261u ^ mode;
        St_node::Iterator it(unit->get_root());
        for (it.to_first(); !it.at_end(); it.to_next()) {
            if (!it->is_expression_node() && it->get_node_type() != QV::VSDK::ISyntax_tree::INIT_IDENTIFIER)
                continue;
            state = state * 16777619u + 0x9e3779b9u;
            it->set_user_value(static_cast<int>(state % static_cast<uint32_t>(count + 3)) - 1);
        }
    }
    unit->build_env();
    unit->set_has_environment(true);
    if (!(mode & 2))
        unit->check_unit();
    return 0;
}
