/*
 * Peels transparent surfaces into layers and blends them over the opaque picture. After init,
 * level 0 of the colour and depth textures takes the opaque frame, and reading its depth also
 * fills the processor copy. The caller draws each peel against that depth, copies the result into
 * further levels and has it counted by test_for_alpha; combine_levels finishes the frame. A peel's
 * colour must be read before its depth, because read_z_buffer clears the colour buffer.
 */
#include "opengl/driver/ogl_oit.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

namespace QV {
namespace OPENGL {

namespace {

// Passes where the layer's depth lies in front of the opaque depth: the samples of a layer. The
// opaque depth the peel started from went through the processor copy, whose round trip may
// move it by a unit of the depth buffer; the margin keeps that from counting.
const char* const LAYER_COUNT_FRAGMENT = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect layer;
uniform sampler2DRect opaque;
void main()
{
    vec2 p = gl_FragCoord.xy;
    if (texture2DRect(layer, p).r >= texture2DRect(opaque, p).r - 1.0 / 1048576.0)
        discard;
    gl_FragColor = vec4(0.0);
}
)";

// ftransform applies the fixed-function matrices, so the glOrtho that test_for_alpha sets places
// the quad. The fragment program looks up by gl_FragCoord and needs no texture coordinates.
const char* const LAYER_COUNT_VERTEX = R"(#version 120
void main()
{
    gl_Position = ftransform();
}
)";

} // namespace

Ogl_oit::Ogl_oit(Ogl_rc* rc) : m_rc(rc) {}

Ogl_oit::~Ogl_oit()
{
    reset();
    m_count_program.reset();
    if (m_query && get_ogl_ext())
        get_ogl_ext()->glDeleteQueries(1, &m_query);
}

const Ogl_extensions* Ogl_oit::get_ogl_ext() const
{
    return m_rc ? m_rc->get_ogl_ext() : nullptr;
}

// Leaves the object inactive with a zero size, so the next init with a non-empty viewport
// allocates the depth copy afresh.
void Ogl_oit::reset()
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (manager) {
        for (Ogl_texture* texture : m_color_layers)
            manager->free_texture_buffer(texture);
        for (Ogl_texture* texture : m_depth_layers)
            manager->free_texture_buffer(texture);
    }
    m_color_layers.clear();
    m_depth_layers.clear();
    m_width = m_height = 0;
    m_alloc_width = m_alloc_height = 0;
    m_active = false;
    m_depth_copy.clear();
    m_depth_copy.shrink_to_fit();
    m_depth_copied = false;
}

// Layers are as large as the viewport at this call. With an unchanged size the textures of earlier
// frames are kept and overwritten level by level; a change from 800 x 600 to 1024 x 768 frees them
// and sizes the depth copy to 786432 entries.
void Ogl_oit::init()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = std::max(viewport[2], 0), height = std::max(viewport[3], 0);
    if (std::uint32_t(width) != m_alloc_width || std::uint32_t(height) != m_alloc_height) {
        reset();
        m_depth_copy.assign(std::size_t(width) * std::size_t(height), 0u);
        m_alloc_width = std::uint32_t(width);
        m_alloc_height = std::uint32_t(height);
    }
    m_width = width;
    m_height = height;
    // The copy still holds the previous frame's depth, so write_z_buffer refuses until
    // read_z_buffer(0) has run.
    m_depth_copied = false;
    m_active = width > 0 && height > 0;
}

Ogl_texture* Ogl_oit::make_texture(bool depth)
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (!manager)
        return nullptr;
    int format = HWLIB::PIXFMT_D32;
    if (!depth) {
        GLint red = 8;
        glGetIntegerv(GL_RED_BITS, &red);
        // The layer format follows the frame buffer: 16 red bits give half floats, 32 give full
        // floats, and anything else, 10 included, gives 8 bits a channel. The byte sizes in
        // read_color_buffer must be kept in step with this choice.
        format = red == 16 ? HWLIB::PIXFMT_R16G16B16A16F
                           : (red == 32 ? HWLIB::PIXFMT_R32G32B32A32F : HWLIB::PIXFMT_R8G8B8A8);
    }
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, GL_TEXTURE_RECTANGLE_ARB, format, m_alloc_width, m_alloc_height, 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    if (depth) {
        texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
        texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
        // Lookups compare the r coordinate with the stored depth and pass where r is greater, that
        // is, behind the layer. test_for_alpha switches this off while it counts.
        texture->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_COMPARE_R_TO_TEXTURE));
        texture->set_parameter(GL_TEXTURE_COMPARE_FUNC, int(GL_GREATER));
    }
    return texture;
}

void Ogl_oit::copy_to(Ogl_texture* texture)
{
    get_ogl_ext()->glCopyTextureSubImage2DEXT(texture->get_handle(), texture->get_target(), 0, 0, 0, 0, 0, m_width,
                                              m_height);
}

bool Ogl_oit::read_color_buffer(int level)
{
    // Levels are added in order: with two layers held, levels 0 and 1 are overwritten, 2 is
    // created and 3 is refused.
    if (!m_active || level < 0 || std::size_t(level) > m_color_layers.size())
        return false;
    if (std::size_t(level) == m_color_layers.size()) {
        GLint red = 8;
        glGetIntegerv(GL_RED_BITS, &red);
        // At 1920 x 1080 with 8-bit colour a level takes 8294400 bytes, so the default budget of
        // 536870912 bytes holds 64 levels. The first level is exempt, so that the opaque picture
        // is kept even under a tiny budget.
        const std::uint64_t level_bytes = std::uint64_t(m_alloc_width) * m_alloc_height * (red == 16 ? 8 : (red == 32 ? 16 : 4));
        // Colour levels grow one per peel; the budget bounds what one frame may hold.
        if (level_bytes * (m_color_layers.size() + 1) > m_budget && !m_color_layers.empty())
            return false;
        Ogl_texture* texture = make_texture(false);
        if (!texture)
            return false;
        m_color_layers.push_back(texture);
    }
    copy_to(m_color_layers[std::size_t(level)]);
    return true;
}

bool Ogl_oit::read_z_buffer(int level)
{
    if (!m_active || level < 0 || std::size_t(level) > m_depth_layers.size())
        return false;
    if (std::size_t(level) == m_depth_layers.size()) {
        Ogl_texture* texture = make_texture(true);
        if (!texture)
            return false;
        m_depth_layers.push_back(texture);
    }
    copy_to(m_depth_layers[std::size_t(level)]);
    // Layers start from transparent black whatever the frame's clear colour: a layer holds only
    // its own fragments, or the composite would lay the background over the opaque picture.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 0);
    // Level 0 leaves the opaque depth in place and clears colour only. Later levels clear the
    // depth as well, so write_z_buffer has to run before the next peel.
    if (level == 0) {
        // Alignment 1 keeps the rows unpadded, as the size of the copy assumes; with 8, an odd
        // width would add four bytes to each row.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, m_depth_copy.data());
        m_depth_copied = true;
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    return true;
}

bool Ogl_oit::write_z_buffer()
{
    if (!m_active || !m_depth_copied)
        return false;
    GLboolean colour[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    glPushAttrib(GL_ENABLE_BIT);
    // Drawing depth pixels also produces colour fragments, so colour writes are masked off.
    // GL_ENABLE_BIT does not cover the mask, which is therefore saved and restored by hand.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // GL writes depth only while the depth test is enabled; GL_ALWAYS then lets every pixel
    // replace what is there.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    get_ogl_ext()->glWindowPos2i(0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(m_width, m_height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, m_depth_copy.data());
    // GL_LEQUAL and enabled depth writes outlast this call, since GL_ENABLE_BIT saves the switch
    // of the depth test but not its function or mask.
    glDepthFunc(GL_LEQUAL);
    glPopAttrib();
    glColorMask(colour[0], colour[1], colour[2], colour[3]);
    return true;
}

HWLIB::Hw_texture* Ogl_oit::get_z_buffer(int level)
{
    return m_active && level >= 0 && std::size_t(level) < m_depth_layers.size() ? m_depth_layers[std::size_t(level)]
                                                                                 : nullptr;
}

HWLIB::Hw_texture* Ogl_oit::get_color_buffer(int level)
{
    return m_active && level >= 0 && std::size_t(level) < m_color_layers.size() ? m_color_layers[std::size_t(level)]
                                                                                 : nullptr;
}

// Rectangle textures are addressed in texels, so the texture coordinates equal the positions;
// under the callers' glOrtho each pixel samples its own texel.
void Ogl_oit::draw_quad() const
{
    const float w = float(m_width), h = float(m_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(0, h);
    glVertex2f(0, h);
    glTexCoord2f(w, h);
    glVertex2f(w, h);
    glTexCoord2f(w, 0);
    glVertex2f(w, 0);
    glEnd();
}

// Both arguments are ignored: every call compares depth level 1 with level 0, so the layer to be
// counted has to be in level 1.
bool Ogl_oit::test_for_alpha(int level, float threshold)
{
    (void)level;
    (void)threshold;
    if (!m_active || m_depth_layers.size() < 2)
        return false;
    const Ogl_extensions* ext = get_ogl_ext();
    // Built on the first call and kept even when linking fails, so the build is not repeated for
    // every layer.
    if (!m_count_program) {
        m_count_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "OIT layer count"));
        m_count_program->create_program_from_string(LAYER_COUNT_VERTEX, LAYER_COUNT_FRAGMENT, nullptr, true);
    }
    // Without the counting program every layer counts, as far as the level limit allows.
    if (!m_count_program->is_linked())
        return true;
    if (!m_query)
        ext->glGenQueries(1, &m_query);
    Ogl_texture* layer = m_depth_layers[1];
    Ogl_texture* opaque = m_depth_layers[0];
    GLboolean colour[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT);
    // The quad is drawn only for its sample count. Colour and depth writes are off, and depth
    // test, stencil test and culling are disabled so that the discard in the fragment program
    // decides what passes.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, m_width, 0, m_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Raw depths are compared in the program, not by the textures.
    layer->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_NONE));
    opaque->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_NONE));
    ext->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, opaque->get_handle());
    ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, layer->get_handle());
    m_count_program->activate();
    m_count_program->set_uniform(m_count_program->get_uniform_location("layer"), 0);
    m_count_program->set_uniform(m_count_program->get_uniform_location("opaque"), 1);
    ext->glBeginQuery(GL_SAMPLES_PASSED, m_query);
    draw_quad();
    ext->glEndQuery(GL_SAMPLES_PASSED);
    m_count_program->deactivate();
    GLuint samples = 0;
    // Asking for the result waits until the GPU has finished the query.
    ext->glGetQueryObjectuiv(m_query, GL_QUERY_RESULT, &samples);
    // The compare mode belongs to the texture objects, so it must be set back here for later
    // depth-comparing lookups.
    layer->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_COMPARE_R_TO_TEXTURE));
    opaque->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_COMPARE_R_TO_TEXTURE));
    ext->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glColorMask(colour[0], colour[1], colour[2], colour[3]);
    return samples > 0;
}

bool Ogl_oit::combine_levels(unsigned count)
{
    if (!m_active || m_color_layers.empty())
        return false;
    // count excludes the opaque level 0: with three colour levels held, 5 is cut to 2, and 0
    // leaves the opaque picture alone.
    count = std::min<unsigned>(count, unsigned(m_color_layers.size() - 1));
    const Ogl_extensions* ext = get_ogl_ext();
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, m_width, 0, m_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const bool programs = glIsEnabled(GL_VERTEX_PROGRAM_ARB);
    if (programs) {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    // The quads are textured by the fixed function, so the current GLSL program is set aside.
    // glPushAttrib does not save it, hence the query here and the glUseProgram near the end.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ext->glUseProgram(0);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_color_layers[0]->get_handle());
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 0);
    draw_quad();
    // Colour is mixed by the layer's alpha, which is right only from back to front. Alpha gathers
    // coverage as source x (1 - destination) + destination, so 0.5 drawn over 0.5 gives 0.75.
    ext->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    // The farthest layer first, the nearest last, over the opaque picture.
    for (unsigned level = count; level >= 1; --level) {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_color_layers[level]->get_handle());
        draw_quad();
    }
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // The clear at the start wiped the depth buffer; this puts the opaque depth back for whatever
    // is drawn afterwards.
    write_z_buffer();
    glEnable(GL_MULTISAMPLE);
    ext->glUseProgram(GLuint(program));
    if (programs) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    glPopAttrib();
    return true;
}

std::vector<Program_text> Ogl_oit::program_texts()
{
    return {{"OIT layer count", LAYER_COUNT_VERTEX, LAYER_COUNT_FRAGMENT}};
}

} // namespace OPENGL
} // namespace QV
