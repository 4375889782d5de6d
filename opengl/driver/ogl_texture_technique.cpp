/*
 * Draws the scene's world positions and normals into two float textures, copies them into pixel
 * buffers, has a ray tracer or particle lookup fill a third buffer from them, and uploads that
 * buffer as a texture for the shaders. The base class owns the buffers and this sequence; the
 * derived techniques supply render_to_texture() and publish the outcome in finish(). start() must
 * have succeeded before prepare_pass(), the scene is drawn between prepare_pass() and
 * finish_pass(), and finish() comes last. The flag behind ran() links these steps: unless a pass
 * got to its end, finish() hands out a neutral default or no texture.
 */
#include "opengl/driver/ogl_texture_technique.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "opengl/driver/ogl_cuda.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <algorithm>

namespace QV {
namespace OPENGL {

namespace {

// The normal goes through the inverse transpose so that it stays perpendicular under non-uniform
// scaling. For an affine camera the w of 1 adds nothing to xyz, as that matrix has its translation
// terms in the bottom row.
const char* const glsl_vert_g_buffer_generation = R"(#version 120
uniform mat4 camera_to_world;
uniform mat4 camera_to_world_inv_transpose;
varying vec3 position;
varying vec3 normal;
void main()
{
    position = (camera_to_world * (gl_ModelViewMatrix * gl_Vertex)).xyz;
    normal = (camera_to_world_inv_transpose * vec4(gl_NormalMatrix * gl_Normal, 1.0)).xyz;
    gl_Position = ftransform();
}
)";

// The two outputs go to colour attachments 0 and 1, in the order finish_pass() reads them back.
// Their fourth components carry the window position of the pixel.
const char* const glsl_frag_g_buffer_generation = R"(#version 120
varying vec3 position;
varying vec3 normal;
void main()
{
    gl_FragData[0] = vec4(position, gl_FragCoord.x);
    gl_FragData[1] = vec4(normalize(normal), gl_FragCoord.y);
}
)";

// The particle-map lookup's G-buffer: the positions carry the square of the eye depth over the
// cosine between view ray and normal (at least 0.1), which scales the search radius.
const char* const glsl_vert_pmap_g_buffer_generation = R"(#version 120
uniform mat4 camera_to_world;
uniform mat4 camera_to_world_inv_transpose;
varying vec3 position;
varying vec3 normal;
varying float factor;
void main()
{
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = gl_NormalMatrix * gl_Normal;
    factor = e.z / max(abs(dot(normalize(e.xyz), normalize(n))), 0.1);
    position = (camera_to_world * e).xyz;
    normal = (camera_to_world_inv_transpose * vec4(n, 1.0)).xyz;
    gl_Position = ftransform();
}
)";

// Squaring removes the sign of the eye depth, which is negative in front of the camera. A depth of
// -4 seen at a cosine of 0.5 gives a factor of -8 and stores 64; seen edge-on, the lower bound of
// 0.1 limits it to 1600.
const char* const glsl_frag_pmap_g_buffer_generation = R"(#version 120
varying vec3 position;
varying vec3 normal;
varying float factor;
void main()
{
    gl_FragData[0] = vec4(position, factor * factor);
    gl_FragData[1] = vec4(normalize(normal), 1.0);
}
)";

// Frames larger than this are refused before any storage is asked for.
const long long LARGEST_FRAME = 1LL << 26;

} // namespace

// A component count other than 4 is taken as 1, so the format and buffer size choices need to tell
// just two cases apart. The tracer is kept as a plain pointer and is not released by the
// destructor.
Ogl_texture_technique::Ogl_texture_technique(Ogl_rc* rc, unsigned components, bool integer,
                                             I_cuda_ray_tracer* tracer)
    : m_rc(rc), m_tracer(tracer), m_components(components == 4 ? 4 : 1), m_integer(integer)
{
}

Ogl_texture_technique::~Ogl_texture_technique()
{
    // Attachments go before the textures they refer to, as the framebuffer still holds render
    // textures built on m_gbuffer.
    if (m_framebuffer)
        m_framebuffer->detach_all();
    m_framebuffer.reset();
    const Ogl_extensions* ext = get_ogl_ext();
    for (GLuint& pbo : m_pbo)
        if (pbo && ext) {
            ext->glDeleteBuffers(1, &pbo);
            pbo = 0;
        }
    m_program.reset();
    m_depth.reset();
    free_texture(m_gbuffer[0]);
    free_texture(m_gbuffer[1]);
    free_texture(m_result);
}

const Ogl_extensions* Ogl_texture_technique::get_ogl_ext() const
{
    return m_rc ? m_rc->get_ogl_ext() : nullptr;
}

// Derived techniques can replace this and the fragment source. start() asks for them on its first
// run, not the constructor, so the override is the one that gets compiled.
const char* Ogl_texture_technique::g_buffer_vertex_source() const
{
    return glsl_vert_g_buffer_generation;
}

const char* Ogl_texture_technique::g_buffer_fragment_source() const
{
    return glsl_frag_g_buffer_generation;
}

// Makes a rectangle texture, which is addressed in whole pixels; nearest filtering returns the
// stored value unchanged. Null means no manager or no storage, and nothing is left to free.
Ogl_texture* Ogl_texture_technique::make_texture(int hw_format, int width, int height)
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, GL_TEXTURE_RECTANGLE_ARB, hw_format, unsigned(width), unsigned(height), 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

void Ogl_texture_technique::free_texture(Ogl_texture*& texture)
{
    if (texture && m_rc && m_rc->get_ogl_texture_manager())
        m_rc->get_ogl_texture_manager()->free_texture_buffer(texture);
    texture = nullptr;
}

// Has the same rectangle target as the computed results, so a shader can sample either through one
// kind of sampler.
HWLIB::Hw_texture* Ogl_texture_technique::default_texture(int pattern) const
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    return manager ? manager->get_default_texture(HWLIB::TEX_2DRECT, pattern) : nullptr;
}

// Publishes a texture under the given key, and does nothing when there is no shader manager.
void Ogl_texture_technique::set_intermediate_rendering(int key, HWLIB::Hw_texture* texture) const
{
    HWSHADER::Hwshader_manager* shaders = m_rc ? m_rc->get_shd_manager() : nullptr;
    if (!shaders)
        return;
    HWSHADER::Hwshader_manager::Intermediate_rendering_result kind;
    kind.kind = key;
    shaders->set_intermediate_rendering(kind, texture);
}

// Builds both colour targets and the depth buffer at m_width by m_height, which start() sets
// beforehand. On false, m_complete stays false and prepare_pass() refuses to run.
bool Ogl_texture_technique::create_fbo_gbuffer()
{
    m_framebuffer->detach_all();
    for (Ogl_texture*& target : m_gbuffer) {
        free_texture(target);
        // Full 32-bit floats, because world positions can be large and rays start from them.
        target = make_texture(HWLIB::PIXFMT_R32G32B32A32F, m_width, m_height);
        if (!target)
            return false;
    }
    m_depth = std::make_shared<Ogl_renderbuffer>(
        m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_D32, get_ogl_ext(), ATTR::TYPE_ILLEGAL), m_width, m_height, 1);
    m_framebuffer->attach_render_target(GL_DEPTH_ATTACHMENT, m_depth);
    m_framebuffer->attach_render_target(GL_COLOR_ATTACHMENT0, std::make_shared<Ogl_rendertexture>(m_rc, m_gbuffer[0], 1));
    m_framebuffer->attach_render_target(GL_COLOR_ATTACHMENT1, std::make_shared<Ogl_rendertexture>(m_rc, m_gbuffer[1], 1));
    return m_framebuffer->is_complete();
}

bool Ogl_texture_technique::start(const Technique_frame& frame)
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (!ext)
        return false;
    // Comes before the early return for an unchanged size, so the tracer is started for every
    // frame that gets here.
    if (m_tracer && !m_tracer->start(frame))
        return false;
    if (!m_framebuffer)
        m_framebuffer.reset(new Ogl_framebuffer(m_rc, "G-Buffer for CUDA-based texture rendering"));
    if (!m_program) {
        m_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Texture technique"));
        m_program->create_program_from_string(g_buffer_vertex_source(), g_buffer_fragment_source(), nullptr, true);
        // The two locations are looked up once, here, and used by prepare_pass() for every frame.
        m_program->activate();
        m_camera_to_world = m_program->get_uniform_location("camera_to_world");
        m_camera_to_world_inv_transpose = m_program->get_uniform_location("camera_to_world_inv_transpose");
        m_program->deactivate();
    }
    // Same size and a complete G-buffer: textures and buffers are kept as they are.
    if (frame.width == m_width && frame.height == m_height && m_complete)
        return true;
    // The product is formed in 64 bits so that it cannot overflow. The limit of 1 << 26 pixels
    // admits 8192 x 8192 and refuses 8193 x 8192.
    if (frame.width < 1 || frame.height < 1 || (long long)frame.width * frame.height > LARGEST_FRAME)
        return false;
    m_width = frame.width;
    m_height = frame.height;
    // A G-buffer that cannot be completed is tried again at the next start, whatever its size.
    m_complete = create_fbo_gbuffer();
    if (!m_complete) {
        m_framebuffer->print_status();
        return false;
    }
    free_texture(m_result);
    const int format = m_components == 4 ? (m_integer ? HWLIB::PIXFMT_R32G32B32A32UI : HWLIB::PIXFMT_R32G32B32A32F)
                                         : HWLIB::PIXFMT_A16F;
    m_result = make_texture(format, m_width, m_height);
    // One call makes three names: 0 receives the positions, 1 the normals, and 2 holds the output
    // that is uploaded.
    if (!m_pbo[0])
        ext->glGenBuffers(3, m_pbo);
    // Positions and normals take four floats, or 16 bytes, per pixel, and the output 4 bytes per
    // component. At 1920 x 1080 that is 33177600 bytes for each input buffer and 8294400 for a
    // one-component output.
    const GLsizeiptr pixels = GLsizeiptr(m_width) * m_height;
    for (int i = 0; i < 2; ++i) {
        ext->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_pbo[i]);
        ext->glBufferData(GL_PIXEL_PACK_BUFFER, pixels * 16, nullptr, GL_STREAM_COPY);
    }
    // While a pixel buffer is bound, GL reads pointer arguments of pixel transfers as offsets into
    // it, so both bindings are cleared for the code that follows.
    ext->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    ext->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pbo[2]);
    ext->glBufferData(GL_PIXEL_UNPACK_BUFFER, pixels * 4 * GLsizeiptr(m_components), nullptr, GL_STREAM_COPY);
    ext->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return m_result != nullptr;
}

bool Ogl_texture_technique::prepare_pass(const Technique_frame& frame)
{
    // Cleared first, so that a pass that stops early does not leave finish() publishing an older
    // result as current.
    m_ran = false;
    if (!m_complete || !m_framebuffer || !m_framebuffer->bind())
        return false;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qv::math::Matrix<float, 4, 4> to_world, inverse_transpose;
    qv::math::Matrix<double, 4, 4> inverse = frame.camera_to_world;
    // A singular camera matrix has no inverse; normals then stay in eye space instead of becoming
    // garbage.
    if (!qv::math::Matrix_inverter<double>::invert(inverse))
        inverse = qv::math::Matrix<double, 4, 4>::identity();
    // Narrows to the floats GLSL takes, and swaps the indices of the inverse to transpose it.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            to_world(i, j) = float(frame.camera_to_world(i, j));
            inverse_transpose(i, j) = float(inverse(j, i));
        }
    m_program->activate();
    m_program->set_uniform(m_camera_to_world, to_world, false);
    m_program->set_uniform(m_camera_to_world_inv_transpose, inverse_transpose, false);
    return true;
}

// Runs in a fixed order: the G-buffer is read back while its framebuffer is bound, then the
// derived technique computes, then its output is uploaded.
void Ogl_texture_technique::finish_pass(const Technique_frame& frame)
{
    const Ogl_extensions* ext = get_ogl_ext();
    m_program->deactivate();
    GLint read_buffer = GL_COLOR_ATTACHMENT0;
    // The read buffer is state of the bound framebuffer, so it is saved and restored before the
    // unbind.
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 2; ++i) {
        ext->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_pbo[i]);
        glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(i));
        // The null pointer is offset 0 in the bound pack buffer, so the pixels go there and not to
        // client memory.
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_FLOAT, nullptr);
    }
    ext->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GLenum(read_buffer));
    glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
    m_framebuffer->unbind();
    ext->glActiveTexture(GL_TEXTURE0);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &previous);
    // Output buffer and result texture are bound before render_to_texture(), since the shadow
    // technique makes uploads of its own from this buffer.
    ext->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pbo[2]);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_result ? m_result->get_handle() : 0);
    render_to_texture(frame);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Uploads from offset 0 of the output buffer into whichever rectangle texture
    // render_to_texture() left bound. Integer textures need the GL_RGBA_INTEGER layout; GL_RGBA
    // would ask for a conversion to floats.
    if (m_components == 4)
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, m_width, m_height, m_integer ? GL_RGBA_INTEGER : GL_RGBA,
                        m_integer ? GL_UNSIGNED_INT : GL_FLOAT, nullptr);
    else
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, m_width, m_height, GL_ALPHA,
                        m_integer ? GL_UNSIGNED_INT : GL_FLOAT, nullptr);
    ext->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(previous));
    m_ran = true;
}

// One float component per pixel, which makes start() choose the alpha-only result format.
Ogl_ambient_occlusion_texture_technique::Ogl_ambient_occlusion_texture_technique(Ogl_rc* rc,
                                                                                 I_cuda_ray_tracer* tracer)
    : Ogl_texture_technique(rc, 1, false, tracer)
{
}

// The samples of ambient occlusion count first, then those of image-based lighting. Each refusal
// publishes white, so the shaders see an unoccluded scene.
bool Ogl_ambient_occlusion_texture_technique::can_be_used(const Technique_frame& frame)
{
    const float samples = frame.ao_mode ? frame.ao_samples : (frame.ibl_mode ? frame.ibl_samples : 0.0f);
    if (!m_tracer) {
        OGL_WARNING(REND, 77, "The ambient occlusion technique using CUDA-based raytracing is not available.");
        set_intermediate_rendering(RESULT_AMBIENT_OCCLUSION, default_texture(HWLIB::Hw_texture_manager::PATTERN_WHITE));
        return false;
    }
    // The negated comparison sends NaN down this path as well.
    if (!(samples >= 1.0f)) {
        set_intermediate_rendering(RESULT_AMBIENT_OCCLUSION, default_texture(HWLIB::Hw_texture_manager::PATTERN_WHITE));
        return false;
    }
    return true;
}

// A shortest ray length in proportion to the clip range, which keeps a ray from hitting the
// surface it starts on. Clip planes at 0.1 and 1000 give about 0.0005.
float Ogl_ambient_occlusion_texture_technique::calculate_t_min(const Technique_frame& frame)
{
    return float((frame.clip_min + frame.clip_max) * 5e-7);
}

void Ogl_ambient_occlusion_texture_technique::render_to_texture(const Technique_frame& frame)
{
    if (!m_tracer) {
        OGL_WARNING(REND, 78, "The ambient occlusion technique using CUDA-based raytracing is not available.");
        return;
    }
    // The tracer gets the buffer names, not data: it takes positions and normals and writes to the
    // output buffer that finish_pass() uploads next.
    m_tracer->occlusion(frame.renderer, width(), height(), calculate_t_min(frame), positions_buffer(),
                        normals_buffer(), output_buffer());
}

void Ogl_ambient_occlusion_texture_technique::finish()
{
    set_intermediate_rendering(RESULT_AMBIENT_OCCLUSION,
                               ran() && result() ? result() : default_texture(HWLIB::Hw_texture_manager::PATTERN_WHITE));
}

// Four unsigned integers per pixel, so that one texture can hold the shadow data of a batch of
// lights.
Ogl_cuda_shadows_texture_technique::Ogl_cuda_shadows_texture_technique(Ogl_rc* rc, I_cuda_ray_tracer* tracer)
    : Ogl_texture_technique(rc, 4, true, tracer)
{
}

Ogl_cuda_shadows_texture_technique::~Ogl_cuda_shadows_texture_technique()
{
    // Entry 0 is the base's result; the others are this technique's.
    for (std::size_t i = 1; i < m_targets.size(); ++i) {
        auto* texture = static_cast<Ogl_texture*>(m_targets[i]);
        free_texture(texture);
    }
}

bool Ogl_cuda_shadows_texture_technique::can_be_used(const Technique_frame& frame)
{
    (void)frame;
    if (!m_tracer) {
        OGL_WARNING(REND, 77, "The shadowing technique using CUDA-based raytracing is not available.");
        return false;
    }
    return true;
}

// Sixteen lights share a texture: 1 and 16 lights need one, 17 need two. Zero is handled apart
// because lights - 1 would wrap around in unsigned arithmetic.
int Ogl_cuda_shadows_texture_technique::calc_num_target_textures(unsigned lights)
{
    return lights == 0 ? 0 : int((lights - 1) / 16 + 1);
}

// Batches must come in ascending order from 0, as the list grows by at most one entry per call.
// Later batches keep their texture from frame to frame while the size still fits.
void Ogl_cuda_shadows_texture_technique::setup_and_bind_target(std::size_t batch)
{
    if (batch == m_targets.size())
        m_targets.push_back(nullptr);
    if (batch == 0) {
        // The base owns this texture and finish_pass() has already bound it, so there is nothing
        // to create or bind.
        m_targets[0] = result();
        return;
    }
    auto* texture = static_cast<Ogl_texture*>(m_targets[batch]);
    if (!texture || int(texture->get_width()) != width() || int(texture->get_height()) != height()) {
        free_texture(texture);
        texture = make_texture(HWLIB::PIXFMT_R32G32B32A32UI, width(), height());
        m_targets[batch] = texture;
    }
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture ? texture->get_handle() : 0);
}

// Each round traces one batch of lights into the shared output buffer and moves next forward. If
// 40 lights come in steps of 16, next goes 16, 32, 40: batches 0 and 1 are uploaded in the loop,
// and batch 2 is left bound for finish_pass() to upload.
void Ogl_cuda_shadows_texture_technique::render_to_texture(const Technique_frame& frame)
{
    if (!m_tracer) {
        OGL_WARNING(REND, 78, "The shadowing technique using CUDA-based raytracing is not available.");
        return;
    }
    if (!frame.cuda_shadows) {
        OGL_ERROR(GPU, 64, "CUDA shadows are not enabled. Skipping CUDA raytracer based shadows for GPU rendering.");
        return;
    }
    unsigned next = 0;
    std::size_t batch = 0;
    const GLuint result_handle = result() ? result()->get_handle() : 0;
    for (;;) {
        const unsigned before = next;
        m_tracer->shadows(frame.renderer, width(), height(), positions_buffer(), output_buffer(), &next);
        // Zero means that the tracer handled no light, so no target is set up.
        if (next == 0)
            break;
        setup_and_bind_target(batch);
        // A tracer that does not move on, or moves back, would trace the same lights forever.
        if (next >= frame.light_count || next <= before)
            break;
        // Must happen before the next round, which overwrites the output buffer.
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, width(), height(), GL_RGBA_INTEGER, GL_UNSIGNED_INT, nullptr);
        ++batch;
    }
    // The base uploads the last batch into whatever is bound; the first batch is the result.
    if (batch == 0)
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, result_handle);
}

void Ogl_cuda_shadows_texture_technique::finish()
{
    HWSHADER::Hwshader_manager* shaders = m_rc ? m_rc->get_shd_manager() : nullptr;
    if (!shaders)
        return;
    // A pair of null pointers passes an empty range; otherwise the range covers one texture per
    // batch, in batch order.
    if (!ran() || m_targets.empty())
        shaders->set_cuda_shadow_textures(nullptr, nullptr);
    else
        shaders->set_cuda_shadow_textures(m_targets.data(), m_targets.data() + m_targets.size());
}

// Passes no tracer to the base; the work is done by m_lookup, which may be null and is tested
// before each use.
Ogl_particle_map_access_technique::Ogl_particle_map_access_technique(Ogl_rc* rc, int requested_map)
    : Ogl_texture_technique(rc, 4, false), m_map(requested_map), m_lookup(Cuda_knn_lookup::open())
{
}

Ogl_particle_map_access_technique::~Ogl_particle_map_access_technique() = default;

bool Ogl_particle_map_access_technique::start(const Technique_frame& frame)
{
    // A lookup made for buffers that do not exist would write into whatever takes their names.
    if (!Ogl_texture_technique::start(frame))
        return false;
    // Runs after the base has succeeded, so the buffers exist and have the size of this frame.
    if (m_lookup)
        m_lookup->start(frame, width(), height(), positions_buffer(), normals_buffer(), output_buffer());
    return true;
}

const char* Ogl_particle_map_access_technique::g_buffer_vertex_source() const
{
    return glsl_vert_pmap_g_buffer_generation;
}

const char* Ogl_particle_map_access_technique::g_buffer_fragment_source() const
{
    return glsl_frag_pmap_g_buffer_generation;
}

// Picks the key under which the texture is published. can_be_used() and finish() both go through
// it, so the fallback and the real result land in the same place.
int Ogl_particle_map_access_technique::get_intermediate_rendering_type() const
{
    return m_map == MAP_1 ? RESULT_SECOND_MAP : (m_map == MAP_2 ? RESULT_FINAL_GATHER : RESULT_AMBIENT_OCCLUSION);
}

bool Ogl_particle_map_access_technique::can_be_used(const Technique_frame& frame)
{
    (void)frame;
    if (m_lookup)
        return true;
    OGL_WARNING(REND, 77, "The CUDA-based particle map caching is not available.");
    // Final gather adds light: black is what adds nothing.
    set_intermediate_rendering(get_intermediate_rendering_type(),
                               default_texture(HWLIB::Hw_texture_manager::PATTERN_BLACK));
    return false;
}

// Takes no buffers, as the lookup was given them in start().
void Ogl_particle_map_access_technique::render_to_texture(const Technique_frame& frame)
{
    if (m_lookup)
        m_lookup->render(frame);
}

// Falls back to black, not white as ambient occlusion does, because this result is added and not
// multiplied.
void Ogl_particle_map_access_technique::finish()
{
    set_intermediate_rendering(get_intermediate_rendering_type(),
                               ran() && result() ? result() : default_texture(HWLIB::Hw_texture_manager::PATTERN_BLACK));
}

std::vector<Program_text> Ogl_texture_technique::program_texts()
{
    return {{"Texture technique", glsl_vert_g_buffer_generation, glsl_frag_g_buffer_generation},
            {"Particle map technique", glsl_vert_pmap_g_buffer_generation, glsl_frag_pmap_g_buffer_generation}};
}

} // namespace OPENGL
} // namespace QV
