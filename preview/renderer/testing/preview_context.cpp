/*
 * Sets up what an off-screen preview test needs: a GL context, a graph library with the node to
 * draw, the options that request the drawing, and a plain GL program of the same node for
 * comparison. The context's constructor stops at the first step that fails and keeps the reason as
 * text, so readiness has to be checked before drawing. The framebuffer it binds stays bound, and
 * clearing and reading pixels work on whatever is bound at that moment. Building the program needs
 * a current context too.
 */
#include "preview/renderer/testing/preview_context.h"

#include "opengl/ext/ogl_ext.h"
#include "qv/generated_shader.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <GL/glx.h>
#include <GL/glxext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace QV {
namespace VRENDER {
namespace TESTING {

namespace {

// Xlib's default error handler ends the process, so this one stands in while a context request may
// be refused. Xlib ignores the returned value.
int quiet_x_error(Display*, XErrorEvent*) { return 0; }

} // namespace

// Handles stay null or 0 until their step is reached, which lets the destructor undo a
// construction that stopped halfway. An empty problem means that no step has failed.
struct Preview_context::Impl {
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    OPENGL::Ogl_extensions ext;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    std::string problem;
};

Preview_context::Preview_context(int width, int height) : m_impl(new Impl), m_width(width), m_height(height)
{
    const char* name = std::getenv("DISPLAY");
    m_impl->display = XOpenDisplay(name && *name ? name : ":0");
    if (!m_impl->display) {
        m_impl->problem = "no X display";
        return;
    }
    // Pairs of name and value, closed by the single 0. Depth is not requested here because it
    // comes from a renderbuffer attached further down.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, 0};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(m_impl->display, DefaultScreen(m_impl->display), attributes, &count);
    if (!configs || count == 0) {
        m_impl->problem = "no pbuffer configuration with depth";
        return;
    }
    GLXFBConfig config = configs[0];
    // XFree releases only the array; the configuration handle copied out of it remains usable.
    XFree(configs);
    auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    // A null entry point leaves the context null, so the older creation call below gets its turn.
    if (create) {
        const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                          GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0};
        XErrorHandler previous = XSetErrorHandler(quiet_x_error);
        m_impl->context = create(m_impl->display, config, nullptr, True, context_attributes);
        // X errors arrive asynchronously. The round trip makes a refusal reach the quiet handler
        // before the previous one is restored; without it the error could still end the process
        // later.
        XSync(m_impl->display, False);
        XSetErrorHandler(previous);
    }
    if (!m_impl->context)
        m_impl->context = glXCreateNewContext(m_impl->display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!m_impl->context) {
        m_impl->problem = "no GLX context";
        return;
    }
    // The drawing goes to a framebuffer object of its own: the window system's surface is
    // only there to make the context current.
    const int surface[] = {GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, 0};
    m_impl->pbuffer = glXCreatePbuffer(m_impl->display, config, surface);
    if (!m_impl->pbuffer || !glXMakeContextCurrent(m_impl->display, m_impl->pbuffer, m_impl->pbuffer, m_impl->context)) {
        m_impl->problem = "cannot make the context current";
        return;
    }
    // The extension functions are loaded once the context is current and before the first call
    // through them just below.
    m_impl->ext.init_gl_extensions();
    OPENGL::Ogl_extensions& ext = m_impl->ext;
    ext.glGenFramebuffers(1, &m_impl->framebuffer);
    ext.glGenRenderbuffers(1, &m_impl->colour);
    ext.glGenRenderbuffers(1, &m_impl->depth);
    ext.glBindRenderbuffer(GL_RENDERBUFFER, m_impl->colour);
    ext.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    ext.glBindRenderbuffer(GL_RENDERBUFFER, m_impl->depth);
    ext.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    ext.glBindFramebuffer(GL_FRAMEBUFFER, m_impl->framebuffer);
    ext.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_impl->colour);
    ext.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_impl->depth);
    if (ext.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        m_impl->problem = "the framebuffer is not complete";
        return;
    }
    // A new context takes its viewport from the surface it is first made current on, here 8 by 8.
    // Without this line a 64 by 64 framebuffer would be drawn only in its lower left corner.
    glViewport(0, 0, width, height);
}

Preview_context::~Preview_context()
{
    if (!m_impl->display)
        return;
    // A nonzero name also shows that construction got as far as loading the extension functions,
    // so they can be called here.
    if (m_impl->framebuffer) {
        m_impl->ext.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_impl->ext.glDeleteFramebuffers(1, &m_impl->framebuffer);
        m_impl->ext.glDeleteRenderbuffers(1, &m_impl->colour);
        m_impl->ext.glDeleteRenderbuffers(1, &m_impl->depth);
    }
    // GLX puts off destroying a context while it is current, so it is let go first.
    glXMakeContextCurrent(m_impl->display, 0, 0, nullptr);
    if (m_impl->pbuffer)
        glXDestroyPbuffer(m_impl->display, m_impl->pbuffer);
    if (m_impl->context)
        glXDestroyContext(m_impl->display, m_impl->context);
    // The display stays open: closing it unloads the driver, whose allocations would then
    // count as leaks.
    XFlush(m_impl->display);
}

bool Preview_context::ready() const { return m_impl->problem.empty() && m_impl->display; }
const std::string& Preview_context::problem() const { return m_impl->problem; }

// Does nothing after a failed construction, so whichever context is current then stays current.
void Preview_context::make_current()
{
    if (ready())
        glXMakeContextCurrent(m_impl->display, m_impl->pbuffer, m_impl->pbuffer, m_impl->context);
}

void Preview_context::clear()
{
    // glClear obeys the depth mask: if a drawing left depth writes off, the old depths would
    // survive the clear.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Coordinates count from the lower left corner, as in GL, so y grows upwards. The read copies four
// bytes, one for each member of the result.
Rgba Preview_context::pixel(int x, int y) const
{
    Rgba rgba = {0, 0, 0, 0};
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
    return rgba;
}

Preview_scene::Preview_scene(const std::string& classes)
{
    // mkdtemp writes the unique name over the X characters, so this must be a writable array. If
    // it fails, both paths stay empty and the destructor removes nothing.
    char folder[] = "/tmp/preview_scene_XXXXXX";
    if (mkdtemp(folder)) {
        m_folder = folder;
        m_classes = m_folder + "/classes.kvd";
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // library reads it.
        std::ofstream(m_classes) << classes;
    }
}

Preview_scene::~Preview_scene()
{
    if (m_library) {
        m_library->destroy();
        m_library->release();
    }
    if (!m_folder.empty()) {
        // rmdir removes only an empty directory, so the file has to go first.
        std::remove(m_classes.c_str());
        rmdir(m_folder.c_str());
    }
}

// The previous library is destroyed before the new text is read, so a failed load leaves the scene
// with no library at all. Messages are collected on success as well, one per line, and replace
// what the string held.
VSDK::IGraph_node* Preview_scene::load(const std::string& nodes, const char* name, std::string* messages)
{
    if (m_library) {
        m_library->destroy();
        m_library->release();
        m_library = nullptr;
    }
    VSDK::IVesk_graph* graph = VSDK::get_vesk_graph_interface();
    VSDK::IVesk_compiler* compiler = VSDK::get_vesk_compiler_interface();
    VSDK::ICompiler_errors* errors = compiler->create_errors();
    const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                             "<korvid_code file_name=\"" + m_classes + "\"/>" + nodes + "</root>";
    m_library = graph->load_graph_library_from_string(text.c_str(), errors);
    if (messages) {
        messages->clear();
        for (int i = 0; i < errors->count(); ++i) {
            // One more than the reported length, for the terminating zero.
            std::vector<char> buffer(size_t(errors->get_error_string_length(i)) + 1);
            errors->get_error_string(i, buffer.data(), int(buffer.size()));
            *messages += std::string(buffer.data()) + "\n";
        }
    }
    errors->release();
    compiler->release();
    graph->release();
    return m_library ? m_library->get_node(name) : nullptr;
}

VSDK::Vesk_render_options_impl* make_options(VSDK::IGraph_node* node, const char* target, int width, int height,
                                             const char* shown_output)
{
    VSDK::Debug_variable_specifier variable;
    variable.node = node;
    variable.target_name = target;
    // Without an output name the record keeps its default variable name and line number.
    if (shown_output) {
        variable.variable_name = shown_output;
        variable.line_number = -1;
    }
    return make_options(variable, width, height);
}

// The caller owns the returned object. The lens is given twice, as angle and clip distances and as
// a matrix, and both come from the same three constants so that they agree.
VSDK::Vesk_render_options_impl* make_options(const VSDK::Debug_variable_specifier& variable, int width, int height)
{
    VSDK::Vesk_render_options_impl* options = new VSDK::Vesk_render_options_impl;
    options->add_debug_variable(variable);
    options->set_image_size(unsigned(width), unsigned(height));
    const double fov = 45, near_clip = 0.1, far_clip = 100;
    options->set_fov(fov);
    options->set_near_clip(near_clip);
    options->set_far_clip(far_clip);
    // OpenGL order: the translation sits in elements 12 to 14.
    double camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1};
    options->set_camera_transform(camera);
    // Half the angle in radians: 45 * pi / 360 is 22.5 degrees, which makes f about 2.414.
    // Dividing by the aspect ratio in the matrix keeps shapes undistorted when width and height
    // differ.
    const double f = 1.0 / std::tan(fov * M_PI / 360.0);
    const double aspect = double(width) / double(height);
    // Column by column, like the camera. The depth terms are about -1.002 and -0.2002, so a point
    // at z = -0.1 gets -0.1 / 0.1 = -1 and one at z = -100 gets 1.
    double projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far_clip + near_clip) / (near_clip - far_clip), -1,
                             0, 0, 2 * far_clip * near_clip / (near_clip - far_clip), 0};
    options->set_projection_transform(projection);
    return options;
}

// Works in two stages: the node is compiled to a unit, then the unit generates GL source with a
// main function. The compiler's own messages are dropped; on failure the caller gets 0 and one
// fixed sentence. A returned program belongs to the caller.
unsigned build_fixed_program(const OPENGL::Ogl_extensions& ext, VSDK::IGraph_node* node, std::string& problem)
{
    VSDK::IVesk_compiler* compiler = VSDK::get_vesk_compiler_interface();
    VSDK::ICompiler_errors* errors = compiler->create_errors();
    VSDK::ICompiler_options* flatten = compiler->create_options();
    VSDK::ICompilation_unit* unit = compiler->compile(node, errors, flatten);
    flatten->release();
    errors->release();
    VSDK::ICompiler_options* generate = compiler->create_options();
    generate->set("shader_type", "surface");
    generate->set("generate_main", "true");
    // GLSL 1.50 goes with OpenGL 3.2, the version the preview context asks for first.
    generate->set("glsl_version", "150");
    for (const char* flag : {"no_param_init", "two_sided", "alpha_transparency", "temp_global_state"})
        generate->set(flag, "true");
    VSDK::Interface* made = unit ? unit->generate_shader("GL", generate) : nullptr;
    generate->release();
    if (unit)
        unit->release();
    compiler->release();
    // The shader interface is released separately from the object it was obtained from, so that
    // object can go right away.
    auto* shader = made ? static_cast<VSDK::IGenerated_shader*>(made->get_interface(16)) : nullptr;
    if (made)
        made->release();
    if (!shader || shader->get_source_code_count() < 2) {
        if (shader)
            shader->release();
        problem = "no GL code";
        return 0;
    }
    const GLuint program = ext.glCreateProgram();
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    // Part 0 is the vertex source and part 1 the fragment source, matching the order of kinds.
    for (int part = 0; part < 2; ++part) {
        std::vector<char> text(size_t(shader->get_source_code_size(part)) + 1);
        shader->get_source_code(part, text.data(), int(text.size()));
        const GLuint stage = ext.glCreateShader(kinds[part]);
        const GLchar* source = text.data();
        ext.glShaderSource(stage, 1, &source, nullptr);
        ext.glCompileShader(stage);
        ext.glAttachShader(program, stage);
        // An attached shader is only marked for deletion and lives on until the program lets go of
        // it.
        ext.glDeleteShader(stage);
    }
    shader->release();
    ext.glLinkProgram(program);
    GLint linked = 0;
    // Compile status is not asked for: a stage that failed to compile makes the link fail, so this
    // one check covers both.
    ext.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        problem = "the peer program does not link";
        ext.glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace TESTING
} // namespace VRENDER
} // namespace QV
