/*
 * Compiles, links and draws pairs of GLSL shaders in an offscreen OpenGL context made through GLX,
 * and separately runs glslangValidator on shader text. The constructor opens the context; a
 * failure leaves its reason in problem, which the compile, uniform and draw calls test through
 * ready() before they use GL. They share Impl::build and delete the program it returns. The
 * render_centre overloads lead to render_all_with, which draws one quad and reads back the
 * surface. The context is made current only on construction, so GL calls belong on that thread,
 * with no other checker constructed or destroyed there in between.
 */
#include "compiler/back_gl/testing/gl_program_check.h"

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace QV {
namespace GEN_GL {
namespace TESTING {

namespace {

// Side in pixels of the square pbuffer, renderbuffer and viewport; reading the surface back takes
// 8 * 8 * 4 = 256 bytes.
const int SURFACE = 8;

// GLX function pointers do not depend on a context, so open() can use this before one exists to
// find the function that creates it.
template <typename T> T load(const char* name)
{
    return reinterpret_cast<T>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// X errors while probing for a context are answered by falling back, not by exiting.
int quiet_x_error(Display*, XErrorEvent*) { return 0; }

} // namespace

// Holds the GL state of one checker. The context and pbuffer belong to it and are destroyed with
// the checker, while the display is borrowed from shared_display and must not be closed here.
struct Gl_program_checker::Impl {
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    // Empty means that open() succeeded; ready() tests nothing else, so every failing path of
    // open() must set it.
    std::string problem;

    // Filled by open() once the context is current. They stay null if it stops earlier, so they
    // may be called only when ready() holds.
    PFNGLCREATESHADERPROC create_shader = nullptr;
    PFNGLSHADERSOURCEPROC shader_source = nullptr;
    PFNGLCOMPILESHADERPROC compile_shader = nullptr;
    PFNGLGETSHADERIVPROC get_shader_iv = nullptr;
    PFNGLGETSHADERINFOLOGPROC get_shader_log = nullptr;
    PFNGLDELETESHADERPROC delete_shader = nullptr;
    PFNGLCREATEPROGRAMPROC create_program = nullptr;
    PFNGLATTACHSHADERPROC attach_shader = nullptr;
    PFNGLLINKPROGRAMPROC link_program = nullptr;
    PFNGLGETPROGRAMIVPROC get_program_iv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC get_program_log = nullptr;
    PFNGLDELETEPROGRAMPROC delete_program = nullptr;
    PFNGLUSEPROGRAMPROC use_program = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC get_uniform_location = nullptr;
    PFNGLGETACTIVEUNIFORMPROC get_active_uniform = nullptr;
    PFNGLUNIFORM1IPROC uniform_1i = nullptr;
    PFNGLUNIFORM1FPROC uniform_1f = nullptr;
    PFNGLUNIFORM3FPROC uniform_3f = nullptr;
    PFNGLUNIFORM4FPROC uniform_4f = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC uniform_matrix_4fv = nullptr;
    PFNGLACTIVETEXTUREPROC active_texture = nullptr;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;

    bool open();
    GLuint compile(GLenum stage, const std::string& text, std::string* log);
    GLuint build(const std::string& vertex, const std::string& fragment, std::string* log);
};

// One connection per display for the whole process: connections are never closed (closing
// unloads the driver, see the destructor), and one per checker ran the X server out of
// client slots after a few hundred checkers, as in repeated test runs.
namespace {

// Returns the one connection kept for a display name, opening it on first use. The lock covers
// both the lookup and the opening, so two threads cannot open the same display twice.
Display* shared_display(const std::string& name)
{
    static std::mutex lock;
    // Allocated once and never freed, so no destructor runs on it at exit while other static
    // objects may still use a connection.
    static std::map<std::string, Display*>* displays = new std::map<std::string, Display*>();
    std::lock_guard<std::mutex> hold(lock);
    // A reference to the map's own slot, so the assignment below stores the connection. After a
    // failed opening the slot stays null and the next call tries again.
    Display*& display = (*displays)[name];
    if (!display)
        display = XOpenDisplay(name.c_str());
    return display;
}

} // namespace

// Goes from display to framebuffer configuration, context, pbuffer and function pointers, each
// step needing those before it. Whatever was made before a failure stays in the members for the
// destructor to release.
bool Gl_program_checker::Impl::open()
{
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY is treated like an unset one, and both fall back to ":0".
    display = shared_display(name && *name ? name : ":0");
    if (!display) {
        problem = "no X display";
        return false;
    }
    // Pairs of attribute and minimum value, ended by None: a configuration that can back a
    // pbuffer, with at least eight bits for each of red, green, blue and alpha.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                              GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count == 0) {
        problem = "no pbuffer configuration";
        return false;
    }
    // The handle is copied out before XFree releases the array that GLX returned; the
    // configuration it names remains usable.
    GLXFBConfig config = configs[0];
    XFree(configs);
    auto create_attribs = load<PFNGLXCREATECONTEXTATTRIBSARBPROC>("glXCreateContextAttribsARB");
    if (create_attribs) {
        // The compatibility profile is requested because the drawing code uses matrix stacks,
        // glBegin and glClipPlane, which a core profile does not have.
        const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                          GLX_CONTEXT_PROFILE_MASK_ARB,
                                          GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None};
        // The handler is process-wide, so it is replaced only for this one request. XSync must
        // come before it is restored: X errors arrive asynchronously, and a late one would reach
        // the previous handler, which by default ends the program.
        XErrorHandler previous = XSetErrorHandler(quiet_x_error);
        context = create_attribs(display, config, nullptr, True, context_attributes);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    // Used when the attribute function is absent or gave no context; this older call lets the
    // driver choose the version.
    if (!context)
        context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!context) {
        problem = "no GLX context";
        return false;
    }
    // The context needs a drawable to become current. The pixels themselves are drawn into a
    // framebuffer object by render_all_with.
    const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, SURFACE, GLX_PBUFFER_HEIGHT, SURFACE, None};
    pbuffer = glXCreatePbuffer(display, config, pbuffer_attributes);
    if (!pbuffer || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        problem = "cannot make the context current";
        return false;
    }
    create_shader = load<PFNGLCREATESHADERPROC>("glCreateShader");
    shader_source = load<PFNGLSHADERSOURCEPROC>("glShaderSource");
    compile_shader = load<PFNGLCOMPILESHADERPROC>("glCompileShader");
    get_shader_iv = load<PFNGLGETSHADERIVPROC>("glGetShaderiv");
    get_shader_log = load<PFNGLGETSHADERINFOLOGPROC>("glGetShaderInfoLog");
    delete_shader = load<PFNGLDELETESHADERPROC>("glDeleteShader");
    create_program = load<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    attach_shader = load<PFNGLATTACHSHADERPROC>("glAttachShader");
    link_program = load<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    get_program_iv = load<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
    get_program_log = load<PFNGLGETPROGRAMINFOLOGPROC>("glGetProgramInfoLog");
    delete_program = load<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
    use_program = load<PFNGLUSEPROGRAMPROC>("glUseProgram");
    get_uniform_location = load<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    get_active_uniform = load<PFNGLGETACTIVEUNIFORMPROC>("glGetActiveUniform");
    uniform_1i = load<PFNGLUNIFORM1IPROC>("glUniform1i");
    uniform_1f = load<PFNGLUNIFORM1FPROC>("glUniform1f");
    uniform_3f = load<PFNGLUNIFORM3FPROC>("glUniform3f");
    uniform_4f = load<PFNGLUNIFORM4FPROC>("glUniform4f");
    uniform_matrix_4fv = load<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    active_texture = load<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
    gen_framebuffers = load<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    bind_framebuffer = load<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    delete_framebuffers = load<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
    gen_renderbuffers = load<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    bind_renderbuffer = load<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    renderbuffer_storage = load<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
    framebuffer_renderbuffer = load<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
    check_framebuffer_status = load<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
    delete_renderbuffers = load<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
    // One missing pointer fails the whole checker, which lets the other methods call through the
    // pointers without testing them.
    if (!create_shader || !shader_source || !compile_shader || !get_shader_iv || !get_shader_log ||
        !delete_shader || !create_program || !attach_shader || !link_program || !get_program_iv ||
        !get_program_log || !delete_program || !use_program || !get_uniform_location || !get_active_uniform || !uniform_1i ||
        !uniform_1f || !uniform_3f || !uniform_4f || !uniform_matrix_4fv || !active_texture || !gen_framebuffers || !bind_framebuffer ||
        !delete_framebuffers || !gen_renderbuffers || !bind_renderbuffer || !renderbuffer_storage ||
        !framebuffer_renderbuffer || !check_framebuffer_status || !delete_renderbuffers) {
        problem = "the driver lacks OpenGL 2.0 shader entry points";
        return false;
    }
    return true;
}

// Returns a shader that the caller must delete, or 0 after appending the driver's message, with
// the stage in front, to log. The log may be null.
GLuint Gl_program_checker::Impl::compile(GLenum stage, const std::string& text, std::string* log)
{
    GLuint shader = create_shader(stage);
    const char* source = text.c_str();
    shader_source(shader, 1, &source, nullptr);
    compile_shader(shader);
    GLint ok = 0;
    get_shader_iv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        get_shader_iv(shader, GL_INFO_LOG_LENGTH, &length);
        // The buffer has at least two zeroed bytes, so its contents form a terminated string even
        // if the driver reports no length or writes nothing.
        std::vector<char> text_log(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
        get_shader_log(shader, static_cast<GLsizei>(text_log.size()), nullptr, text_log.data());
        if (log)
            *log += std::string(stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + text_log.data();
        delete_shader(shader);
        return 0;
    }
    return shader;
}

// Returns a linked program that the caller must delete, or 0 with the reasons appended to log.
GLuint Gl_program_checker::Impl::build(const std::string& vertex, const std::string& fragment,
                                       std::string* log)
{
    // Both stages are compiled before either result is tested, so the log can show the errors of
    // both. If only one compiled, it is deleted below.
    GLuint v = compile(GL_VERTEX_SHADER, vertex, log);
    GLuint f = compile(GL_FRAGMENT_SHADER, fragment, log);
    if (!v || !f) {
        if (v)
            delete_shader(v);
        if (f)
            delete_shader(f);
        return 0;
    }
    GLuint program = create_program();
    attach_shader(program, v);
    attach_shader(program, f);
    link_program(program);
    // A shader attached to a program is only marked for deletion and goes away with the program,
    // so the handles can be given up here whether or not the link succeeds.
    delete_shader(v);
    delete_shader(f);
    GLint ok = 0;
    get_program_iv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The size passed to GL limits the text, so a longer link message is cut off after 4095
        // characters.
        std::vector<char> text_log(4096, '\0');
        get_program_log(program, static_cast<GLsizei>(text_log.size()), nullptr, text_log.data());
        if (log)
            *log += std::string("link: ") + text_log.data();
        delete_program(program);
        return 0;
    }
    return program;
}

// The result of open() is not needed here, since a failure also fills problem. Construction thus
// succeeds without a display, and callers ask ready().
Gl_program_checker::Gl_program_checker() : m_impl(new Impl)
{
    m_impl->open();
}

Gl_program_checker::~Gl_program_checker()
{
    // Each resource is tested on its own, as open() may have stopped after any step.
    if (m_impl->display) {
        if (m_impl->context) {
            // The context is released first, because GLX puts off destroying a context for as long
            // as it is current.
            glXMakeContextCurrent(m_impl->display, None, None, nullptr);
            glXDestroyContext(m_impl->display, m_impl->context);
        }
        if (m_impl->pbuffer)
            glXDestroyPbuffer(m_impl->display, m_impl->pbuffer);
        // The connection stays open, shared by the checkers that follow: closing it unloads
        // the driver, whose process-wide allocations the leak checker could then no longer
        // name (and so not set aside; the programs that use this checker name them).
        XSync(m_impl->display, False);
    }
}

bool Gl_program_checker::ready() const { return m_impl->problem.empty(); }
const std::string& Gl_program_checker::problem() const { return m_impl->problem; }

// Gives an empty string both when the checker is not ready and when the driver returns no version.
std::string Gl_program_checker::glsl_version() const
{
    if (!ready())
        return std::string();
    const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// When the checker is not ready, log is replaced by the problem; compile and link errors are
// appended to what it holds. On success it is left untouched, so driver warnings are not reported.
bool Gl_program_checker::compile_and_link(const std::string& vertex, const std::string& fragment,
                                          std::string* log)
{
    if (!ready()) {
        if (log)
            *log = m_impl->problem;
        return false;
    }
    GLuint program = m_impl->build(vertex, fragment, log);
    if (!program)
        return false;
    m_impl->delete_program(program);
    return true;
}

// Lists the uniforms left after linking, so one that is declared but has no effect may be absent.
// The names are appended to the vector without clearing it, and GL reports an array by its first
// element, as in "a[0]".
bool Gl_program_checker::active_uniforms(const std::string& vertex, const std::string& fragment,
                                         std::vector<std::string>* names, std::string* log)
{
    if (!ready()) {
        if (log)
            *log = m_impl->problem;
        return false;
    }
    GLuint program = m_impl->build(vertex, fragment, log);
    if (!program)
        return false;
    GLint count = 0, longest = 0;
    m_impl->get_program_iv(program, GL_ACTIVE_UNIFORMS, &count);
    m_impl->get_program_iv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // GL counts the terminator in the longest length but not in the length returned for each name.
    // The buffer is reused, so each string is cut to its own length.
    std::vector<char> name(std::size_t(longest > 0 ? longest : 1) + 1, '\0');
    for (GLint k = 0; k < count; ++k) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        m_impl->get_active_uniform(program, GLuint(k), static_cast<GLsizei>(name.size()), &length, &size, &type,
                                   name.data());
        if (names)
            names->push_back(std::string(name.data(), std::size_t(length > 0 ? length : 0)));
    }
    m_impl->delete_program(program);
    return true;
}

bool Gl_program_checker::render_centre(const std::string& vertex, const std::string& fragment, Rgba* pixel,
                                       std::string* log)
{
    // The empty vector is written with its type to pick the overload that takes scalar uniforms.
    return render_centre(vertex, fragment, std::vector<Uniform_value>{}, pixel, log);
}

bool Gl_program_checker::render_centre(const std::string& vertex, const std::string& fragment,
                                       const std::vector<Uniform_value>& uniforms, Rgba* pixel, std::string* log)
{
    return render_centre(vertex, fragment, uniforms, {}, pixel, log);
}

bool Gl_program_checker::render_centre(const std::string& vertex, const std::string& fragment,
                                       const std::vector<Uniform_value>& uniforms,
                                       const std::vector<Uniform_vector3>& vectors, Rgba* pixel, std::string* log)
{
    // The remaining inputs keep the defaults of Draw_inputs.
    Draw_inputs inputs;
    inputs.scalars = uniforms;
    inputs.vectors3 = vectors;
    return render_centre_with(vertex, fragment, inputs, pixel, log);
}

int Gl_program_checker::surface_size()
{
    return SURFACE;
}

// Draws the whole surface and picks index 4 * 8 + 4 = 36, the pixel in column 4 of row 4. With an
// even side no pixel lies exactly in the middle; this is the one above and to the right of it. The
// pixel must not be null and is written only on success.
bool Gl_program_checker::render_centre_with(const std::string& vertex, const std::string& fragment,
                                            const Draw_inputs& inputs, Rgba* pixel, std::string* log)
{
    std::vector<Rgba> pixels;
    if (!render_all_with(vertex, fragment, inputs, &pixels, log))
        return false;
    *pixel = pixels[std::size_t(SURFACE / 2) * SURFACE + SURFACE / 2];
    return true;
}

// Draws one quad with the given program and inputs and returns the surface row by row, bottom row
// first. The GL state it changes outlives the call, so what a later draw depends on is set anew or
// undone here. The pixels are stored before the final error test and count only when the result is
// true.
bool Gl_program_checker::render_all_with(const std::string& vertex, const std::string& fragment,
                                         const Draw_inputs& inputs, std::vector<Rgba>* pixels, std::string* log)
{
    // Tested before any GL object exists, so there is nothing to release on failure. The product
    // is formed in size_t, where two large int sizes do not overflow as they could in int.
    for (const Uniform_image& image : inputs.images)
        if (image.width <= 0 || image.height <= 0 ||
            image.texels.size() != std::size_t(image.width) * std::size_t(image.height)) {
            if (log)
                *log += "image '" + image.name + "' holds no width by height texels";
            return false;
        }
    if (!ready()) {
        if (log)
            *log = m_impl->problem;
        return false;
    }
    GLuint program = m_impl->build(vertex, fragment, log);
    if (!program)
        return false;
    // Drawn into a framebuffer object: the software driver's pbuffers cannot be drawn to on
    // every X server.
    Impl& gl = *m_impl;
    // These objects are made for this draw only, and each return after this point has to release
    // them along with the program.
    GLuint framebuffer = 0, colour = 0;
    gl.gen_framebuffers(1, &framebuffer);
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.gen_renderbuffers(1, &colour);
    gl.bind_renderbuffer(GL_RENDERBUFFER, colour);
    gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, SURFACE, SURFACE);
    gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (gl.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The default framebuffer is bound again before the objects are deleted, so that the
        // context does not keep an incomplete one.
        gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
        gl.delete_renderbuffers(1, &colour);
        gl.delete_framebuffers(1, &framebuffer);
        gl.delete_program(program);
        if (log)
            *log += "incomplete framebuffer";
        return false;
    }
    glViewport(0, 0, SURFACE, SURFACE);
    glMatrixMode(GL_PROJECTION);
    // glLoadMatrixf reads sixteen consecutive floats column by column, so the first index of the
    // array is the column.
    if (inputs.has_projection)
        glLoadMatrixf(&inputs.projection[0][0]);
    else
        glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // GL takes the plane under the current modelview: with the identity it is in eye space.
    glLoadIdentity();
    // The plane must be set before the modelview is loaded below, since GL transforms it once, at
    // this call, by the matrix then current.
    if (inputs.has_clip_plane) {
        glClipPlane(GL_CLIP_PLANE0, inputs.clip_plane);
        glEnable(GL_CLIP_PLANE0);
    }
    if (inputs.has_modelview)
        glLoadMatrixf(&inputs.modelview[0][0]);
    else
        glLoadIdentity();
    // The framebuffer has a colour attachment only, so there is no depth to test against.
    glDisable(GL_DEPTH_TEST);
    // A background that differs in every channel, about 64, 128, 191 and 255 as bytes, makes
    // pixels that the quad leaves undrawn recognisable.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The glUniform calls act on the program in use, so it must be selected before the values are
    // set.
    m_impl->use_program(program);
    for (const Uniform_value& uniform : inputs.scalars) {
        // The driver drops uniforms the program never reads; those have nothing to set.
        const GLint location = gl.get_uniform_location(program, uniform.name.c_str());
        if (location < 0)
            continue;
        // The flag must match the type in the shader: setting an int or sampler uniform with the
        // float call is a GL error, which the test at the end would turn into a failed draw.
        if (uniform.integer)
            gl.uniform_1i(location, static_cast<GLint>(uniform.value));
        else
            gl.uniform_1f(location, uniform.value);
    }
    for (const Uniform_vector3& uniform : inputs.vectors3) {
        const GLint location = gl.get_uniform_location(program, uniform.name.c_str());
        if (location >= 0)
            gl.uniform_3f(location, uniform.x, uniform.y, uniform.z);
    }
    for (const Uniform_vector4& uniform : inputs.vectors4) {
        const GLint location = gl.get_uniform_location(program, uniform.name.c_str());
        if (location >= 0)
            gl.uniform_4f(location, uniform.x, uniform.y, uniform.z, uniform.w);
    }
    for (const Uniform_matrix4& uniform : inputs.matrices4) {
        const GLint location = gl.get_uniform_location(program, uniform.name.c_str());
        // With GL_FALSE the matrix is taken column by column, the same layout as the projection
        // and modelview matrices above.
        if (location >= 0)
            gl.uniform_matrix_4fv(location, 1, GL_FALSE, &uniform.m[0][0]);
    }
    // Single texels take the first texture units and images the ones after them: with two texels
    // and one image, the texels use units 0 and 1 and the image unit 2. The index into this vector
    // is also the unit number.
    std::vector<GLuint> textures(inputs.textures.size() + inputs.images.size());
    if (!textures.empty())
        glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    for (std::size_t unit = 0; unit < inputs.textures.size(); ++unit) {
        const Uniform_texel& uniform = inputs.textures[unit];
        gl.active_texture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
        // The default minifying filter expects mipmaps, and a texture with level 0 alone would
        // then be incomplete and not sample its texel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const unsigned char texel[4] = {uniform.texel.r, uniform.texel.g, uniform.texel.b, uniform.texel.a};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        const GLint location = gl.get_uniform_location(program, uniform.name.c_str());
        // A sampler uniform holds the number of the texture unit, not the name of the texture
        // object.
        if (location >= 0)
            gl.uniform_1i(location, static_cast<GLint>(unit));
    }
    for (std::size_t k = 0; k < inputs.images.size(); ++k) {
        const Uniform_image& image = inputs.images[k];
        const std::size_t unit = inputs.textures.size() + k;
        gl.active_texture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
        // Neither choice uses mipmaps, as only level 0 is uploaded.
        const GLint filter = image.bilinear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // Coordinates outside 0 to 1 wrap around, so 1.25 samples the same place as 0.25.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        std::vector<unsigned char> bytes;
        // Spreads the texels into four bytes each in the order GL_RGBA expects, without relying on
        // the memory layout of Rgba.
        bytes.reserve(image.texels.size() * 4);
        for (const Rgba& texel : image.texels)
            bytes.insert(bytes.end(), {texel.r, texel.g, texel.b, texel.a});
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     bytes.data());
        const GLint location = gl.get_uniform_location(program, image.name.c_str());
        if (location >= 0)
            gl.uniform_1i(location, static_cast<GLint>(unit));
    }
    // Makes unit 0 active again, so that later texture calls do not act on the last unit used
    // above.
    gl.active_texture(GL_TEXTURE0);
    // With identity matrices the corners at -1 and 1 fill the viewport, and the texture
    // coordinates run from 0 to 1 across it. The centre of pixel 4 lies at 4.5 / 8 = 0.5625 in
    // both directions.
    glBegin(GL_QUADS);
    // The normal is current state and holds for all four vertices, while each texture coordinate
    // must be set before the vertex it belongs to.
    glNormal3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    glFinish();
    // Disabled whether or not it was enabled, so that a plane from this draw cannot clip the next
    // one in the same context.
    glDisable(GL_CLIP_PLANE0);
    std::vector<unsigned char> rgba(std::size_t(SURFACE) * SURFACE * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads from the framebuffer bound above, so this must come before it is unbound and deleted.
    glReadPixels(0, 0, SURFACE, SURFACE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // A program still in use would only be marked for deletion, so it is deselected first.
    m_impl->use_program(0);
    m_impl->delete_program(program);
    if (!textures.empty()) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
    gl.delete_renderbuffers(1, &colour);
    gl.delete_framebuffers(1, &framebuffer);
    pixels->clear();
    // Turns each group of four bytes into one pixel: 256 bytes give 64 entries.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        pixels->push_back(Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    // GL keeps an error until it is asked for, so this one test covers the calls above, and also
    // an error left pending from before the draw. The objects are already released, so both
    // returns need no cleanup.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        if (log)
            *log += "GL error " + std::to_string(error);
        return false;
    }
    return true;
}

// The shell returns a nonzero status when it cannot find the program, which gives false here; the
// output is discarded.
bool have_glslang()
{
    return std::system("glslangValidator --version >/dev/null 2>&1") == 0;
}

// Writes the text to a temporary file, runs the validator on it and tests its exit status. The
// stage becomes the file's extension, from which glslangValidator tells the kind of shader, so it
// must be a name the tool knows, such as "vert" or "frag".
bool glslang_accepts(const std::string& text, const char* stage, std::string* log)
{
    // The process id separates concurrent processes and the atomic counter the calls within one,
    // so no two checks running at once share a file.
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk_gl_check_" +
                             std::to_string(getpid()) + "_" + std::to_string(counter++) + "." + stage;
    {
        // The stream is closed at the end of this block; without that the validator could read a
        // file whose text is still in the buffer.
        std::ofstream out(path);
        out << text;
    }
    // The path is made here from the process id and a counter, never from outside input.
    const std::string command = "glslangValidator '" + path + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        std::remove(path.c_str());
        if (log)
            *log = "cannot run glslangValidator";
        return false;
    }
    char buffer[512];
    // Read to the end before pclose, so that the validator can write all its output and does not
    // block on a full pipe or lose its reader.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    // The file may go only now, because pclose has waited for the validator to finish with it.
    std::remove(path.c_str());
    // The output replaces the earlier contents of log on acceptance as well as on rejection.
    if (log)
        *log = output;
    // A run that could not be waited for or that a signal ended counts as a rejection, as does a
    // nonzero exit status.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV

