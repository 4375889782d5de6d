// Feeds arbitrary bytes to the configuration file reader (as the home directory's
// "initrc"), to the option-line parser and to override(), then reads every entry back.
#include "base/config/config.h"
#include "base/log/testing/log_capture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string g_file;

void read_back(const std::string& key, const QV::detail::any&, void* context)
{
    const QV::CONFIG::Config_registry& registry =
        *static_cast<const QV::CONFIG::Config_registry*>(context);
    int i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    QV::CONFIG::update_value(registry, key, i);
    QV::CONFIG::update_value(registry, key, f);
    QV::CONFIG::update_value(registry, key, b);
    QV::CONFIG::update_value(registry, key, s);
    QV::CONFIG::as_bool(s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk_initrc_fuzz_XXXXXX";
    if (!mkdtemp(&pattern[0]))
        std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    // Removed with what the reader left in it when the search ends.
    static const struct Home {
        std::string path;
        ~Home()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } home{pattern};
    ::unsetenv("QV_ROOT");
    g_file = pattern + "/initrc";
    // The logger's formatting runs without flooding standard error.
    QV::LOG::TESTING::start_quiet_logger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    QV::CONFIG::Config_module_impl module;
    module.configure("");

    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::CONFIG::parse(text.c_str());
    module.override(text.c_str());

    const QV::CONFIG::Config_registry& registry = *module.get_configuration();
    registry.for_each(&read_back, const_cast<QV::CONFIG::Config_registry*>(&registry));
    std::ostringstream os;
    os << registry;
    return 0;
}
