// The table of OpenGL and GLX entry points of one context, with the extension strings the
// driver advertised, one presence flag per known extension, the GL and GLSL versions and the
// vendor. A table is filled while its context is current and only read afterwards:
//
//   Ogl_extensions ext;
//   ext.init_window_system_extensions(Ogl_display{display, DefaultScreen(display)});
//   ... make a context current ...
//   ext.init_gl_extensions();
//   if (ext.has_GL_EXT_direct_state_access)
//       ext.glNamedFramebufferTexture2DEXT(...);
//
// Support is decided from the version and the extension strings, never from a pointer: a
// loader may hand out an address for any name (glvnd does).
#ifndef OPENGL_EXT_OGL_EXT_H
#define OPENGL_EXT_OGL_EXT_H

#include "base/gpu/version.h"
#include "opengl/ext/auto_ogl_entry_points.h"
#include "opengl/ext/ogl_gl.h"

#include <set>
#include <string>

namespace QV {
namespace OPENGL {

// The X connection and screen a window-system query runs against; the connection is not
// owned.
struct Ogl_display {
    Display* display;
    int screen;
};

enum Ogl_vendor { VENDOR_ATI = 0, VENDOR_INTEL = 1, VENDOR_NVIDIA = 2, VENDOR_SGI = 3, VENDOR_OTHER = 4 };

class Ogl_extensions {
public:
    Ogl_extensions();
    ~Ogl_extensions() = default;
    Ogl_extensions(const Ogl_extensions&) = delete;
    Ogl_extensions& operator=(const Ogl_extensions&) = delete;

    // Fills versions, vendor, the GL name set, the GL pointers and the GL flags from the
    // context current on the calling thread.
    void init_gl_extensions();
    // Fills the GLX name set, pointers and flags for a connection and screen.
    void init_window_system_extensions(const Ogl_display& display);

    void reset_gl_function_pointers();
    void reset_window_system_function_pointers();

    // "GLX_" and "WGL_" names ask the window-system set, "GL_" names the GL set.
    bool is_supported(const char* name) const;
    bool is_gl_extension_supported(const char* name) const;
    bool is_window_system_extension_supported(const char* name) const;

    // The vendor code of the current context's GL_VENDOR string.
    int find_vendor();
    // glGetString(which) as a version; empty when the driver returns nothing.
    GPU::Version_string find_version(GLenum which);
    GPU::Version_string get_glsl_version() const { return glsl_version; }

    // Vendor code of a vendor string (null gives VENDOR_OTHER).
    static int vendor_of(const char* vendor);

#define OGL_DECLARE_POINTER(name, type) type name;
    OGL_GL_ENTRY_POINTS(OGL_DECLARE_POINTER)
    OGL_GLX_ENTRY_POINTS(OGL_DECLARE_POINTER)
#undef OGL_DECLARE_POINTER

    // The headers define every extension name as a macro, so the flags carry a prefix.
#define OGL_DECLARE_FLAG(name) bool has_##name;
    OGL_GL_EXTENSION_FLAGS(OGL_DECLARE_FLAG)
    OGL_GLX_EXTENSION_FLAGS(OGL_DECLARE_FLAG)
#undef OGL_DECLARE_FLAG

    std::set<std::string> window_system_extension_names;
    std::set<std::string> gl_extension_names;
    GPU::Version_string gl_version;
    GPU::Version_string glsl_version;
    int vendor;

    // The words of an extension string inserted into `names`; a null text inserts nothing.
    static void split_words(const char* text, std::set<std::string>* names);

private:
    void set_gl_flags();
    void set_window_system_flags();
};

// glXGetProcAddressARB.
void* dlGetProcAddress(const unsigned char* name);

// Whether `name` is a whole word of `extensions` (the search behind the direct tests).
bool extension_in_string(const char* name, const char* extensions);
// The name tested against GL_EXTENSIONS of the current context.
bool ogl_extension_supported(const char* name);
// The name tested against the GLX extension string of the display's screen.
bool win_sys_extension_supported(const char* name, const Ogl_display& display);

} // namespace OPENGL
} // namespace QV

#endif
