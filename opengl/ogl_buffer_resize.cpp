/*
 * Shrinks a supersampled image to its output size with a separable filter, run as two GLSL passes:
 * the first reduces the height, the second the width. Setting an output or new parameters rebuilds
 * the textures and framebuffers, while the shader, weights and tap offsets are built on demand
 * when a resize starts. get_resized() drives the whole path and reads the result back into client
 * memory, scaling with GLU instead when the passes cannot run. Everything here needs a current GL
 * context, and the passes use its fixed-function matrices.
 */
#include "opengl/ogl_buffer_resize.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_render_output.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace QV {
namespace OPENGL {

namespace {

// ftransform() applies the fixed-function matrices, so the quad's position depends on the matrices
// resize() loads before drawing.
const char* const glsl_vert_prog =
    "void main()\n"
    "{\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// A printf template: build_program() replaces %d with the tap count, because the array sizes must
// be compile-time constants. Filters with negative weights can push the sum below every sample
// taken; the final max() lifts each component back to the smallest sampled value, itself capped at
// 1.0.
const char* const glsl_frag_prog =
    "// Filter setup\n"
    "#define KERNEL_SIZE %d\n"
    "uniform sampler2D    oImage;\n"
    "uniform vec2 offset[KERNEL_SIZE];\n"
    "uniform float kernel[KERNEL_SIZE];\n"
    "void main()\n"
    "{\n"
    "    int i = 0;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    vec4 minv = vec4(1.0);\n"
    "    for( i=0; i<KERNEL_SIZE; i++)\n"
    "    {\n"
    "        vec4 tmp = texture2D(oImage, gl_TexCoord[0].st + offset[i]);\n"
    "        minv = min(tmp, minv);\n"
    "        sum += tmp * kernel[i];\n"
    "    }\n"
    "    gl_FragColor = max(sum, minv);\n"
    "}\n";

// The limit at zero is returned explicitly, since the quotient would be 0/0 there.
float sinc(float t)
{
    const float pt = 3.1415927f * t;
    return pt == 0.0f ? 1.0f : std::sin(pt) / pt;
}

} // namespace

float filter_box(float) { return 1.0f; }

float filter_triangle(float x)
{
    const float a = std::fabs(x);
    return a >= 1.0f ? 0.0f : 1.0f - a;
}

float filter_gauss(float x)
{
    if (x >= 1.5f)
        return 0.0f;
    const float x2 = x * x;
    // The exponent falls from 0 at the centre to -3 at x = 1.5, where the curve is down to about
    // 0.05.
    return float(std::exp(-3.0 * double(x2) / 2.25));
}

// Two cubic pieces that meet at a = 1, where both give about 0.056, and reach zero at a = 2. The
// outer piece dips below zero, for example to about -0.035 at a = 1.5.
float filter_cmitchell(float x)
{
    const float a = std::fabs(x);
    const float x2 = x * x;
    if (a < 1.0f)
        return (((a * x2) * 7.0f + x2 * -12.0f) + 5.3333335f) / 6.0f;
    if (a < 2.0f)
        return (((a * x2) * -2.3333333f + x2 * 12.0f + a * -20.0f) + 10.666667f) / 6.0f;
    return 0.0f;
}

// A sinc windowed by a three times wider sinc, cut to zero from a = 3 on. It has negative lobes:
// at a = 1.5 the product is about -0.212 * 0.637 = -0.135.
float filter_clanczos(float x)
{
    const float a = std::fabs(x);
    if (a >= 3.0f)
        return 0.0f;
    return sinc(a) * sinc(a / 3.0f);
}

// Samples the chosen curve at taps evenly spaced points, starting at -width / 2, then scales the
// weights to sum to 1 so that filtering keeps overall brightness. A box with 4 taps gives 0.25 for
// each. An unknown filter logs an error and carries on with the box function.
std::vector<float> filter_kernel(int filter, float width, unsigned taps)
{
    float (*function)(float) = filter_box;
    const char* name = "Fast";
    switch (filter) {
    case HWLIB::FILTER_BOX: function = filter_box; name = "Box"; break;
    case HWLIB::FILTER_TRIANGLE: function = filter_triangle; name = "Triangle"; break;
    case HWLIB::FILTER_GAUSS: function = filter_gauss; name = "Gauss"; break;
    case HWLIB::FILTER_MITCHELL: function = filter_cmitchell; name = "Clip Mitchell"; break;
    case HWLIB::FILTER_LANCZOS: function = filter_clanczos; name = "Clip Lanczos"; break;
    case HWLIB::FILTER_FAST: break;
    default: OGL_ERROR(GPU, 34, "Using undefined Filter"); break;
    }
    std::vector<float> weights(taps);
    float x = -0.5f * width;
    // Zero taps yield an empty vector; the substitute divisor only avoids a division by zero.
    const float step = width / float(taps ? taps : 1);
    float sum = 0.0f;
    for (unsigned i = 0; i < taps; ++i) {
        weights[i] = function(x);
        sum += weights[i];
        x += step;
    }
    // A curve that is zero at every sample point leaves a zero sum, which must not be used as a
    // divisor.
    if (sum != 0.0f)
        for (float& w : weights)
            w /= sum;
    OGL_VSTAT(GPU, "Using %s filter: %f", name, double(width));
    return weights;
}

Ogl_buffer_resize::Ogl_buffer_resize(Ogl_rc* rc) : m_rc(rc) {}

Ogl_buffer_resize::~Ogl_buffer_resize()
{
    // The framebuffers go first because their attachments are built on the textures freed next.
    fbo_cleanup();
    texture_cleanup();
    m_program.reset();
}

// Only the pointer is compared, so passing the current output again does nothing. A different
// output must not be null, as its format and descriptor are read at once.
void Ogl_buffer_resize::set_render_output(Ogl_render_output* output)
{
    if (output == m_output)
        return;
    m_format = output->get_pixel_format();
    m_descriptor = output->get_ss_descriptor();
    m_output = output;
    prepare_intermediate_buffers();
}

// New parameters drop any render output, so the rebuilt source texture is one this object owns and
// fills by copying from the framebuffer. An unchanged pair returns early and keeps the output.
void Ogl_buffer_resize::set_resize_params(const Ogl_pixmap_format& format,
                                          const HWLIB::Hw_supersampling& descriptor)
{
    if (format == m_format && descriptor == m_descriptor)
        return;
    m_format = format;
    m_descriptor = descriptor;
    m_output = nullptr;
    prepare_intermediate_buffers();
}

std::vector<float> Ogl_buffer_resize::get_kernel() const
{
    // Uses the tap count that actually compiled, not the requested one, so the weights match the
    // shader's array size.
    return filter_kernel(m_descriptor.filter, m_descriptor.filter_width, m_tap_count);
}

void Ogl_buffer_resize::texture_cleanup()
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (manager) {
        // A source borrowed from the render output is not freed here. The pointers are cleared in
        // either case, so a second cleanup frees nothing twice.
        if (m_owns_source && m_source)
            manager->free_texture_buffer(m_source);
        if (m_intermediate)
            manager->free_texture_buffer(m_intermediate);
    }
    m_source = nullptr;
    m_intermediate = nullptr;
}

void Ogl_buffer_resize::fbo_cleanup()
{
    m_second_pass.reset();
    m_intermediate_target.reset();
    m_final.reset();
    m_final_buffer.reset();
}

// Releases the old buffers before creating new ones. Each early return leaves the pointers null,
// which resize() detects and reports as failure.
void Ogl_buffer_resize::prepare_intermediate_buffers()
{
    fbo_cleanup();
    texture_cleanup();
    Ogl_texture_manager* manager = m_rc->get_ogl_texture_manager();
    if (!manager || m_format.is_undefined())
        return;
    const unsigned W = unsigned(m_descriptor.padded_width);
    const unsigned H = unsigned(m_descriptor.padded_height);
    const unsigned out_h = unsigned(m_descriptor.height);
    const unsigned out_w = unsigned(m_descriptor.width);
    // Without supersampling nothing is filtered, and no buffer is needed.
    if (W == out_w && H == out_h)
        return;
    auto linear_clamped = [](Ogl_texture* t) {
        t->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_LINEAR));
        t->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_LINEAR));
        t->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
        t->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    };
    if (m_output && m_output->get_texture()) {
        m_source = m_output->get_texture();
        m_owns_source = false;
    } else {
        m_source = manager->create_ogl_texture_buffer();
        m_owns_source = true;
        m_source->create(nullptr, GL_TEXTURE_2D, int(m_format.hw_format), W, H, 1);
        linear_clamped(m_source);
    }
    m_intermediate = manager->create_ogl_texture_buffer();
    // Full padded width but final height: this holds the result of the vertical pass and is the
    // input of the horizontal one.
    m_intermediate->create(nullptr, GL_TEXTURE_2D, int(m_format.hw_format), W, out_h, 1);
    linear_clamped(m_intermediate);
    m_intermediate_target = std::make_shared<Ogl_rendertexture>(m_rc, m_intermediate, 1);
    m_second_pass.reset(new Ogl_framebuffer(m_rc, "second pass (buffer resize)"));
    m_second_pass->attach_render_target(GL_COLOR_ATTACHMENT0, m_intermediate_target);
    m_final_buffer = std::make_shared<Ogl_renderbuffer>(m_rc, m_format, int(out_w), int(out_h), 1);
    m_final.reset(new Ogl_framebuffer(m_rc, "final output (buffer resize)"));
    m_final->attach_render_target(GL_COLOR_ATTACHMENT0, m_final_buffer);
}

// Reuses the program while the requested taps and the filter are unchanged. The request is
// remembered rather than the compiled count, so a program that had to be reduced is not recompiled
// on every call. After a total failure the program is empty and the next call tries again.
bool Ogl_buffer_resize::build_program()
{
    const unsigned taps = unsigned(std::max(0, m_descriptor.taps));
    if (m_program && taps == m_built_taps && m_descriptor.filter == m_built_filter)
        return true;
    m_tap_count = taps ? taps : 1;
    m_built_filter = m_descriptor.filter;
    const Ogl_extensions* ext = m_rc->get_ogl_ext();
    // Each failed compile halves the count: 10 taps would go to 5, 2, 1 and then give up at 0.
    for (;;) {
        char source[2048];
        std::snprintf(source, sizeof source, glsl_frag_prog, int(m_tap_count));
        m_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Frame buffer resize filter"));
        if (m_program->create_program_from_string(glsl_vert_prog, source, nullptr, true))
            break;
        m_tap_count /= 2;
        if (m_tap_count == 0) {
            OGL_ERROR(REND, 97, "Filter Kernel Program failed to compile.");
            m_program.reset();
            m_built_taps = 0;
            return false;
        }
        OGL_WARNING(REND, 97, "Filter Kernel Program failed to compile. Too many instructions "
                              "needed. Attempting again with 1/4 of the samples");
    }
    m_kernel_location = m_program->get_uniform_location("kernel");
    // Must follow the loop, since the weights depend on the final tap count.
    m_kernel = get_kernel();
    m_offset_location = m_program->get_uniform_location("offset");
    // Widens the spacing when taps were dropped, so the filter still covers about the same area:
    // 16 requested and 8 compiled gives t = 2.
    const float t = float(std::max(taps, 1u)) / float(m_tap_count);
    const float ss_w = float(m_descriptor.ss_width);
    const float ss_h = float(m_descriptor.ss_height);
    const unsigned n = m_tap_count;
    m_vertical_offsets.assign(n, {0.0f, 0.0f});
    m_horizontal_offsets.assign(n, {0.0f, 0.0f});
    // Centres the taps around the current texel. With t = 1, ss_h = 100 and n = 4 the offsets are
    // -0.015, -0.005, 0.005 and 0.015.
    float y = -(t / ss_h) * float(n - 1) * 0.5f;
    float x = -(t / ss_w) * float(n - 1) * 0.5f;
    for (unsigned i = 0; i < n; ++i) {
        m_vertical_offsets[i] = {0.0f, y};
        m_horizontal_offsets[i] = {x, 0.0f};
        y += t / ss_h;
        x += t / ss_w;
    }
    m_built_taps = taps;
    return true;
}

// On success the final framebuffer stays bound so that the caller can read from it, and the caller
// must unbind it.
bool Ogl_buffer_resize::resize(Ogl_framebuffer*)
{
    if (!m_source || !m_second_pass || !m_final)
        return false;
    if (!build_program())
        return false;
    const Ogl_extensions* ext = m_rc->get_ogl_ext();
    const float W = float(m_descriptor.padded_width);
    const float H = float(m_descriptor.padded_height);
    const float b = float(m_descriptor.border);
    const float ss_w = float(m_descriptor.ss_width);
    const float ss_h = float(m_descriptor.ss_height);
    const int out_w = m_descriptor.width;
    const int out_h = m_descriptor.height;

    // glUniform calls act on the program in use, so it has to be active before the weights are
    // loaded.
    m_program->activate();
    ext->glUniform1fv(m_kernel_location, GLsizei(m_tap_count), m_kernel.data());
    m_source->bind();
    // Copies from the framebuffer that is current on entry, so it must run before the second pass
    // framebuffer is bound.
    if (m_owns_source)
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(W), GLsizei(H));
    else
        m_source->enable();
    // No matrix or attribute has been pushed yet, so a failure here only has to deactivate the
    // program.
    if (!m_second_pass->bind()) {
        m_program->deactivate();
        return false;
    }
    // The passes draw in pixels of the supersampled image; the caller's viewport comes back.
    glPushAttrib(GL_VIEWPORT_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
    glViewport(0, 0, GLsizei(W), GLsizei(H));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Projection stays identity and the orthographic mapping sits in the modelview matrix.
    // Together with the viewport, one unit equals one pixel.
    gluOrtho2D(0, W, 0, H);
    glRasterPos2f(0, 0);
    glEnable(GL_TEXTURE_2D);
    m_program->set_uniform(m_program->get_uniform_location("oImage"), 0);
    ext->glUniform2fv(m_offset_location, GLsizei(m_tap_count), &m_vertical_offsets[0].first);

    // The quad's texture coordinates run edge to edge. Shifting them by half a texel, as a
    // pixel-centre correction, would move every tap onto a texel border and blur even the
    // box filter into a 1-2-1 kernel.
    float h = 0.0f;
    glBegin(GL_QUADS);
    // Cuts off the top and bottom border while squeezing the rows into out_h. With b = 4, ss_h =
    // 200 and H = 208, t runs from 4/208 to 204/208. The side borders survive until the second
    // pass.
    glTexCoord2f(0, b / H - h);
    glVertex2i(0, 0);
    glTexCoord2f(0, (ss_h + b) / H - h);
    glVertex2i(0, out_h);
    glTexCoord2f(1, (ss_h + b) / H - h);
    glVertex2i(int(W), out_h);
    glTexCoord2f(1, b / H - h);
    glVertex2i(int(W), 0);
    glEnd();

    m_second_pass->unbind();
    // The same program and weights serve both passes; only the offset direction changes. The
    // intermediate texture is sampled after its framebuffer is unbound, as reading a texture while
    // rendering into it is undefined.
    ext->glUniform2fv(m_offset_location, GLsizei(m_tap_count), &m_horizontal_offsets[0].first);
    m_intermediate->bind();
    // Undoes the pushes on both the success and the failure path. Depth testing ends up on and 2D
    // texturing off regardless of the restored attributes, and modelview is left as the matrix
    // mode.
    auto finish = [&] {
        m_program->deactivate();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
    };
    if (!m_final->bind()) {
        finish();
        return false;
    }
    h = 0.0f;
    const float c = b / W;
    glBegin(GL_QUADS);
    // The vertical border is already gone, so t spans 0 to 1 and only s skips the border.
    glTexCoord2f(c - h, 0);
    glVertex2i(0, 0);
    glTexCoord2f(c - h, 1);
    glVertex2i(0, out_h);
    glTexCoord2f((b + ss_w) / W - h, 1);
    glVertex2f(float(out_w) - c, float(out_h));
    glTexCoord2f((b + ss_w) / W - h, 0);
    glVertex2f(float(out_w) - c, 0);
    glEnd();
    finish();
    return true;
}

// The destination must hold width * height pixels of the current format, with no padding between
// rows.
bool Ogl_buffer_resize::get_resized(void* pixels)
{
    const int ss_w = m_descriptor.ss_width;
    const int ss_h = m_descriptor.ss_height;
    const int out_w = m_descriptor.width;
    const int out_h = m_descriptor.height;
    // Without this, rows would be padded to the default 4 bytes: 5 pixels of 3 bytes would take 16
    // bytes instead of 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (ss_w == out_w) {
        glReadPixels(0, 0, ss_w, out_h, m_format.gl_format, m_format.gl_type, pixels);
        return true;
    }
    // When the passes are unavailable or fail, the code below reads the supersampled area without
    // its border and scales it on the CPU.
    if (resize(nullptr)) {
        glReadPixels(0, 0, out_w, out_h, m_format.gl_format, m_format.gl_type, pixels);
        m_final->unbind();
        return true;
    }
    // One client pixel is the whole value of the format, not one component of it.
    std::vector<unsigned char> block(size_t(ss_w) * size_t(ss_h) * m_format.bytes_per_pixel);
    const int b = m_descriptor.border;
    glReadPixels(b, b, ss_w, ss_h, m_format.gl_format, m_format.gl_type, block.data());
    // gluScaleImage reads its input by the unpack settings, and the block was written with tightly
    // packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluScaleImage(m_format.gl_format, ss_w, ss_h, m_format.gl_type, block.data(), out_w, out_h,
                  m_format.gl_type, pixels);
    return true;
}

} // namespace OPENGL
} // namespace QV
