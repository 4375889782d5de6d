/*
 * Finds out what the current GL context and the GLX display offer and keeps the answer as sets of
 * extension names, has_ flags and function pointers. The header's macro lists drive it: each pass
 * over a list defines a small macro, expands the list with it and undefines it, so declaring,
 * clearing, loading and copying stay in step. Both init methods fill their name set before their
 * flags, because the flags are answered from that set through is_supported. init_gl_extensions
 * reads strings of the current context, while init_window_system_extensions works from the display
 * and screen it is given. The free functions at the end keep nothing and query the strings anew on
 * each call.
 */
#include "opengl/ext/ogl_ext.h"

#include "opengl/ext/ogl_log.h"

#include <cstring>
#include <sstream>

namespace QV {
namespace OPENGL {

namespace {

template <typename T> T lookup(const char* name)
{
    return reinterpret_cast<T>(dlGetProcAddress(reinterpret_cast<const unsigned char*>(name)));
}

// The GL entry points, looked up once for the process: GLX hands out pointers that hold for
// every context, and each of the editor's contexts and layers fills a table at its start,
// several hundred lookups each time.
struct Gl_entry_points {
#define OGL_DECLARE_POINTER(name, type) type name;
    OGL_GL_ENTRY_POINTS(OGL_DECLARE_POINTER)
#undef OGL_DECLARE_POINTER
};

const Gl_entry_points& gl_entry_points()
{
    // Initialised by the first caller while other threads wait, then read-only, so contexts on
    // several threads can copy from it. An entry that came back null stays null for the process.
    static const Gl_entry_points table = [] {
        Gl_entry_points points;
#define OGL_LOAD_POINTER(name, type) points.name = lookup<type>(#name);
        OGL_GL_ENTRY_POINTS(OGL_LOAD_POINTER)
#undef OGL_LOAD_POINTER
        return points;
    }();
    return table;
}

// GLX below 1.1 has no extension string; a failed version query counts the same.
bool glx_has_extension_string(Display* display)
{
    int major = 0;
    int minor = 0;
    return display && glXQueryVersion(display, &major, &minor) && minor != 0;
}

} // namespace

// The constructor body makes no GL or GLX call; flags and pointers just get defined values until
// the init methods run.
Ogl_extensions::Ogl_extensions() : vendor(VENDOR_OTHER)
{
    reset_gl_function_pointers();
    reset_window_system_function_pointers();
#define OGL_CLEAR_FLAG(name) has_##name = false;
    OGL_GL_EXTENSION_FLAGS(OGL_CLEAR_FLAG)
    OGL_GLX_EXTENSION_FLAGS(OGL_CLEAR_FLAG)
#undef OGL_CLEAR_FLAG
}

void Ogl_extensions::reset_gl_function_pointers()
{
#define OGL_CLEAR_POINTER(name, type) name = nullptr;
    OGL_GL_ENTRY_POINTS(OGL_CLEAR_POINTER)
#undef OGL_CLEAR_POINTER
}

void Ogl_extensions::reset_window_system_function_pointers()
{
#define OGL_CLEAR_POINTER(name, type) name = nullptr;
    OGL_GLX_ENTRY_POINTS(OGL_CLEAR_POINTER)
#undef OGL_CLEAR_POINTER
}

// Adds to the set without emptying it, so the init methods clear it first. Null text adds nothing,
// and repeated names collapse into one.
void Ogl_extensions::split_words(const char* text, std::set<std::string>* names)
{
    if (!text)
        return;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word)
        if (!word.empty())
            names->insert(word);
}

void Ogl_extensions::set_gl_flags()
{
// The # and ## operators take the list entry unexpanded, which matters because GL headers define
// extension names as macros with the value 1.
#define OGL_SET_FLAG(name) has_##name = is_supported(#name);
    OGL_GL_EXTENSION_FLAGS(OGL_SET_FLAG)
#undef OGL_SET_FLAG
}

void Ogl_extensions::set_window_system_flags()
{
#define OGL_SET_FLAG(name) has_##name = is_supported(#name);
    OGL_GLX_EXTENSION_FLAGS(OGL_SET_FLAG)
#undef OGL_SET_FLAG
}

void Ogl_extensions::init_gl_extensions()
{
    gl_version = find_version(GL_VERSION);
    if (gl_version.get_text().empty())
        OGL_LOG_AS(SYSTEM::M_HWRC, error, LOG::ILogger::GPU, 377, "GL_VERSION could not be read");
    glsl_version = find_version(GL_SHADING_LANGUAGE_VERSION);
    if (glsl_version.get_text().empty())
        OGL_LOG_AS(SYSTEM::M_HWRC, error, LOG::ILogger::GPU, 378,
                   "GL_SHADING_LANGUAGE_VERSION could not be read");
    vendor = find_vendor();

    gl_extension_names.clear();
    reset_gl_function_pointers();
    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    // Without a current context the string is null, and the method ends with no names and all GL
    // pointers null.
    if (!extensions)
        return;
    split_words(reinterpret_cast<const char*>(extensions), &gl_extension_names);
    const Gl_entry_points& points = gl_entry_points();
#define OGL_COPY_POINTER(name, type) name = points.name;
    OGL_GL_ENTRY_POINTS(OGL_COPY_POINTER)
#undef OGL_COPY_POINTER
    set_gl_flags();
}

void Ogl_extensions::init_window_system_extensions(const Ogl_display& display)
{
    window_system_extension_names.clear();
    reset_window_system_function_pointers();
    if (glx_has_extension_string(display.display))
        split_words(glXQueryExtensionsString(display.display, display.screen),
                    &window_system_extension_names);
// These pointers are loaded whatever the extension string said. glXGetProcAddressARB may return a
// non-null pointer for an unsupported function, so test the has_ flag before calling one.
#define OGL_LOAD_POINTER(name, type) name = lookup<type>(#name);
    OGL_GLX_ENTRY_POINTS(OGL_LOAD_POINTER)
#undef OGL_LOAD_POINTER
    set_window_system_flags();
}

bool Ogl_extensions::is_supported(const char* name) const
{
    if (!name || std::strlen(name) < 4)
        return false;
    if (std::strncmp(name, "GLX_", 4) == 0 || std::strncmp(name, "WGL_", 4) == 0)
        return is_window_system_extension_supported(name);
    if (std::strncmp(name, "GL_", 3) == 0)
        return is_gl_extension_supported(name);
    return false;
}

bool Ogl_extensions::is_gl_extension_supported(const char* name) const
{
    return name && gl_extension_names.count(name) != 0;
}

bool Ogl_extensions::is_window_system_extension_supported(const char* name) const
{
    return name && window_system_extension_names.count(name) != 0;
}

int Ogl_extensions::vendor_of(const char* text)
{
    if (!text)
        return VENDOR_OTHER;
    // The search is case-sensitive and the first hit wins: "NVIDIA Corporation" gets past this
    // test only because its "ati" is in lower case.
    if (std::strstr(text, "ATI"))
        return VENDOR_ATI;
    if (std::strstr(text, "NVIDIA"))
        return VENDOR_NVIDIA;
    if (std::strstr(text, "SGI"))
        return VENDOR_SGI;
    if (std::strstr(text, "INTEL"))
        return VENDOR_INTEL;
    return VENDOR_OTHER;
}

int Ogl_extensions::find_vendor()
{
    return vendor_of(reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
}

GPU::Version_string Ogl_extensions::find_version(GLenum which)
{
    const GLubyte* text = glGetString(which);
    if (!text)
        return GPU::Version_string();
    return GPU::Version_string(std::string(reinterpret_cast<const char*>(text)));
}

void* dlGetProcAddress(const unsigned char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddressARB(name));
}

bool extension_in_string(const char* name, const char* extensions)
{
    // An empty name would match at every position without moving the loop forward, and a name with
    // a space could match across two neighbouring entries.
    if (!extensions || !name || !*name || std::strchr(name, ' '))
        return false;
    const size_t length = std::strlen(name);
    const char* start = extensions;
    for (;;) {
        const char* where = std::strstr(start, name);
        if (!where)
            return false;
        const char* end = where + length;
        // Only whole words count. Looking for "GL_EXT_texture" in "GL_EXT_texture3D
        // GL_EXT_texture", the hit at 0 is followed by '3' and rejected; the one at 17 follows a
        // space and ends the string, so it is accepted. Testing for the start first keeps
        // where[-1] inside the string.
        if ((where == extensions || where[-1] == ' ') && (*end == ' ' || *end == '\0'))
            return true;
        // Skipping the whole hit loses nothing: it contains no space, so no entry can begin inside
        // it.
        start = end;
    }
}

bool ogl_extension_supported(const char* name)
{
    return extension_in_string(name, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

bool win_sys_extension_supported(const char* name, const Ogl_display& display)
{
    if (!glx_has_extension_string(display.display))
        return false;
    return extension_in_string(name, glXQueryExtensionsString(display.display, display.screen));
}

} // namespace OPENGL
} // namespace QV
