// Display names (from the command line and QV_HWDISPLAY) and the driver's version and
// extension strings, as the OpenGL layer reads them: the input is a display name, a line
// feed, a version text, a line feed and an extension string.
#include "base/log/testing/log_capture.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_rc_glx.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const std::string name = input.substr(0, first);
    const size_t second = first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
    const std::string version =
        first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
    const std::string extensions = second == std::string::npos ? std::string() : input.substr(second + 1);

    const int screen = QV::OPENGL::DETAIL::screen_of(name);
    const std::string renamed = QV::OPENGL::DETAIL::screen_name(name, screen < 0 ? 0 : screen);
    if (QV::OPENGL::DETAIL::screen_of(renamed) != (screen < 0 ? 0 : screen) && screen <= 65535)
        __builtin_trap();
    const int gpu = QV::OPENGL::Ogl_rc::gpu_id_of(name.c_str());
    if (gpu < 0 || gpu > 9)
        __builtin_trap();

    const QV::GPU::Version_string v(version);
    (void)(v >= QV::GPU::Version_string("2.0"));

    QV::OPENGL::Ogl_extensions ext;
    QV::OPENGL::Ogl_extensions::split_words(extensions.c_str(), &ext.gl_extension_names);
    for (const std::string& word : ext.gl_extension_names) {
        // Every word the split finds is found by the direct search too.
        if (word.find('\0') == std::string::npos &&
            !QV::OPENGL::extension_in_string(word.c_str(), extensions.c_str()) &&
            extensions.find_first_of("\t\n\v\f\r") == std::string::npos)
            __builtin_trap();
        (void)ext.is_supported(word.c_str());
    }
    (void)QV::OPENGL::extension_in_string(name.c_str(), extensions.c_str());
    return 0;
}
