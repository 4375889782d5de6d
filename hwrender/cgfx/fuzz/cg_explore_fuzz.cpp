// Any text as an effect of a runtime context that compiles lazily, and the explorer's text of
// whatever effect it makes: one effect element from start to end.
#include "hwrender/cgfx/cg_explore.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    static CGcontext context = [] {
        CGcontext c = cgCreateContext();
        cgSetAutoCompile(c, CG_COMPILE_LAZY);
        cgGLRegisterStates(c);
        return c;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CGeffect effect = cgCreateEffect(context, text.c_str(), nullptr);
    if (!effect)
        return 0;
    std::string out;
    QV::HWSHADER::Cg_explore().effect(out, 0, effect, nullptr);
    const std::string start = "<Effect name=\"not set\">\n";
    const std::string end = "</Effect>\n";
    if (out.compare(0, start.size(), start) != 0 || out.size() < start.size() + end.size() ||
        out.compare(out.size() - end.size(), end.size(), end) != 0)
        std::abort();
    cgDestroyEffect(effect);
    return 0;
}
