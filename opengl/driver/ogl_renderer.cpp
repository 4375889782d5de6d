/*
 * Opens the driver's GL context, checks it against the version and extensions the renderer needs,
 * and builds the drawing objects on it. init starts with destroy, so a driver can be initialised
 * again; a failed check also ends in destroy. The objects borrow the context as a raw pointer, and
 * some borrow each other, so destroy releases them in a fixed order. Picking and order of first
 * use differ from the rest: those helpers are made on request and dropped with the context.
 */
#include "opengl/driver/ogl_renderer.h"
#include "opengl/driver/ogl_blueprint.h"
#include "opengl/driver/ogl_cuda.h"
#include "opengl/driver/ogl_dynamic_ibl.h"
#include "opengl/driver/ogl_frame_techniques.h"
#include "opengl/driver/ogl_oit.h"
#include "opengl/driver/ogl_picking.h"
#include "opengl/driver/ogl_pmap.h"
#include "opengl/driver/ogl_shadowmap.h"
#include "opengl/driver/ogl_ssao.h"
#include "opengl/driver/ogl_texture_technique.h"

#include "base/gpu/gpu_module.h"
#include "base/gpu/version.h"
#include "base/log/log.h"
#include "opengl/glsl/hwshd_glsl_prog.h"
#include "hwrender/hwlib/hw_texture.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_primitive_renderer.h"
#include "opengl/ogl_query.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_rc_glx.h"
#include "opengl/ogl_vbo.h"
#include "opengl/ogl_vbo_cache.h"

namespace QV {
namespace OPENGL {

// The closing null ends the loop that walks the list, so new names go before it.
const char* const Ogl_renderer::s_required_opengl_extensions[] = {
    "GL_ARB_framebuffer_object",
    "GL_ARB_multisample",
    "GL_ARB_texture_float",
    "GL_ARB_vertex_buffer_object",
    "GL_EXT_abgr",
    "GL_EXT_direct_state_access",
    "GL_EXT_packed_depth_stencil",
    "GL_EXT_texture_compression_s3tc",
    "GL_EXT_texture_filter_anisotropic",
    "GL_EXT_timer_query",
    "GL_NV_depth_clamp",
    nullptr};

const char* const Ogl_renderer::s_optional_opengl_extensions[] = {
    "GL_NV_fragment_program2", "GL_NV_framebuffer_multisample_coverage", "GL_NV_multisample_filter_hint",
    nullptr};

namespace {

// Bytes (256 * 1024 * 1024), used as the memory size when the GPU's own is unknown.
const long long DEFAULT_GPU_MEMORY = 268435456;

} // namespace

// Opens no context. The frame techniques are made here and are not reset by destroy, so they last
// through repeated calls of init.
Ogl_renderer::Ogl_renderer(const Opengl_options& options)
    : m_options(options), m_frame_techniques(new Ogl_frame_techniques(this))
{
}

Ogl_renderer::~Ogl_renderer()
{
    destroy();
}

const Ogl_extensions* Ogl_renderer::get_ogl_ext() const
{
    return m_context ? m_context->get_ogl_ext() : nullptr;
}

void Ogl_renderer::destroy()
{
    // Every GL object goes while its own context is current, and the context last; an
    // object released after its context would delete names of whatever context is current.
    if (m_context)
        m_context->make_current();
    if (m_context) {
        // The buffers are emptied while the context is current and before any of the objects below
        // are deleted.
        if (m_stream_vbo)
            m_stream_vbo->deallocate();
        if (m_vbo_cache)
            m_vbo_cache->free_all();
    }
    m_missing_extensions.clear();
    // The ambient occlusion and shadow techniques hold a raw pointer to the CUDA tracer, so they
    // go before it.
    m_shadows_technique.reset();
    m_final_gather_technique.reset();
    m_ao_technique.reset();
    m_cuda_tracer.reset();
    m_ssao.reset();
    m_pmap_renderer_ao.reset();
    m_pmap.reset();
    m_dynamic_ibl.reset();
    m_oit.reset();
    m_picking.reset();
    m_shadow_volume_program.reset();
    // Lets the next context try to build the shadow-volume program again.
    m_shadow_volume_program_tried = false;
    m_shadowmap.reset();
    m_vbo_cache.reset();
    m_stream_vbo.reset();
    m_vbo_builder.reset();
    m_primitive_renderer.reset();
    m_context.reset();
}

// False without a context, as there is no version to compare.
bool Ogl_renderer::required_opengl_version_supported() const
{
    const Ogl_extensions* ext = get_ogl_ext();
    return ext && ext->gl_version >= GPU::Version_string("2.0");
}

// Rebuilds the missing list on each call, in the order of the required list; without a context
// every name counts as missing.
bool Ogl_renderer::required_opengl_extensions_present()
{
    m_missing_extensions.clear();
    const Ogl_extensions* ext = get_ogl_ext();
    for (const char* const* name = s_required_opengl_extensions; *name; ++name)
        if (!ext || !ext->is_supported(*name))
            m_missing_extensions.push_back(*name);
    return m_missing_extensions.empty();
}

// Builds text and logs nothing. Version \"1.4\" with no extension missing gives three lines:
// heading, version and closing advice. A good version with two missing gives five: heading,
// introduction, two names and advice.
std::vector<std::string> Ogl_renderer::requirement_messages(const std::string& version, bool version_ok,
                                                            const std::vector<std::string>& missing)
{
    std::vector<std::string> lines;
    if (version_ok && missing.empty())
        return lines;
    lines.push_back("Your GPU does not meet the OpenGL renderer's minimum requirements");
    if (!version_ok)
        lines.push_back("OpenGL 2.0 support is required, your version is " + version + "\n");
    if (!missing.empty()) {
        lines.push_back("The following OpenGL extensions are missing:\n");
        for (const std::string& name : missing)
            lines.push_back(name + "\n");
    }
    lines.push_back("Please consider updating your graphics drivers");
    return lines;
}

bool Ogl_renderer::init(const char* display)
{
    destroy();
    m_use_vbo_cache = true;
    m_max_vertex_attribs = 0;
    m_context = create_ogl_rc(true);
    if (!m_context || !m_context->init(display ? display : "")) {
        m_context.reset();
        return false;
    }
    // The context enables its queries; the module's option may switch them off.
    if (!m_options.use_occlusion_culling && m_context->get_query_manager())
        m_context->get_query_manager()->disable_occlusion_queries();
    // Both checks run before either result is tested, so one failed start reports the version and
    // the extensions together.
    const bool version_ok = required_opengl_version_supported();
    const bool extensions_ok = required_opengl_extensions_present();
    if (!version_ok || !extensions_ok) {
        // Must come before destroy, which clears the missing list and closes the context that
        // supplies the version text.
        for (const std::string& line :
             requirement_messages(get_ogl_ext()->gl_version.get_text(), version_ok, m_missing_extensions))
            OGL_ERROR(REND, 811, "%s", line.c_str());
        destroy();
        return false;
    }
    for (const char* const* name = s_optional_opengl_extensions; *name; ++name)
        if (get_ogl_ext()->is_supported(*name))
            OGL_DEBUG(REND, "optional extension %s is present", *name);

    Ogl_rc* rc = m_context.get();
    m_vbo_builder.reset(new Vbo_builder(rc));
    m_vbo_builder->configure_extensions();
    m_vbo_builder->enable_stream_interleaving(false);
    m_vbo_builder->enable_16bit_indices(true);
    m_stream_vbo.reset(new Vertex_buffer_object(rc));
    // A cache memory of exactly 0 turns the cache off. A negative value keeps it, and
    // resource_limits later replaces that value with the GPU's memory size.
    if (m_use_vbo_cache) {
        if (m_options.vbo_cache_memory == 0)
            m_use_vbo_cache = false;
        else
            m_vbo_cache.reset(new Vbo_cache(rc));
    }
    m_primitive_renderer.reset(new Ogl_primitive_renderer(rc));
    m_shadowmap.reset(new Ogl_shadowmap(rc));
    m_dynamic_ibl.reset(new Ogl_dynamic_ibl(rc));
    m_pmap.reset(new Ogl_pmap(rc));
    m_pmap_renderer_ao.reset(new Ogl_pmap_renderer_ao(rc));
    if (!rc->get_blueprint_renderer())
        rc->set_blueprint_renderer(make_blueprint_renderer(rc));
    m_ssao.reset(new Ogl_screen_space_ambient_occlusion(rc));
    // Opened before the techniques that take its pointer; that pointer may be null.
    m_cuda_tracer = Cuda_rt_tracer::open();
    m_ao_technique.reset(new Ogl_ambient_occlusion_texture_technique(rc, m_cuda_tracer.get()));
    m_final_gather_technique.reset(new Ogl_particle_map_access_technique(rc, Ogl_particle_map_access_technique::MAP_2));
    m_shadows_technique.reset(new Ogl_cuda_shadows_texture_technique(rc, m_cuda_tracer.get()));
    // Comes after the cache is made, since the limits are applied to the cache if it exists.
    setup_resource_limits();
    return true;
}

// A negative option means the whole GPU memory, and 0 stays 0. With texture_memory -1 and 1048576
// kB the texture limit is 1073741824 bytes; with 0 kB it is the default 268435456. Without a cache
// the buffer limit is 0 whatever the option says. The two limits are worked out separately, so
// together they can exceed the GPU's memory.
void Ogl_renderer::resource_limits(const Opengl_options& options, unsigned gpu_memory_kb, bool vbo_cache,
                                   long long* texture_limit, long long* vbo_limit)
{
    // Widened before the multiplication, because 4194304 kB times 1024 would overflow 32 bits.
    long long gpu = static_cast<long long>(gpu_memory_kb) * 1024;
    if (gpu <= 0)
        gpu = DEFAULT_GPU_MEMORY;
    long long t = options.texture_memory, v = vbo_cache ? options.vbo_cache_memory : 0;
    if (t < 0)
        t = gpu;
    if (v < 0)
        v = gpu;
    *texture_limit = t;
    *vbo_limit = v;
}

void Ogl_renderer::setup_resource_limits()
{
    // Stays 0 when the GPU module is absent or not initialised, which makes resource_limits take
    // its default.
    unsigned memory_kb = 0;
    {
        SYSTEM::Access_module<GPU::Gpu_module> gpu;
        if (gpu.get() && gpu.get_status() == SYSTEM::INITIALIZED)
            memory_kb = gpu->get_single_gpu_physical_memory();
    }
    long long texture = 0, vbo = 0;
    resource_limits(m_options, memory_kb, m_vbo_cache != nullptr, &texture, &vbo);
    // Whole millions of bytes, rounded down: 268435456 is logged as 268.
    OGL_INFO(GPU, "Setting texture cache limit to %lld MBytes", texture / 1000000);
    if (HWLIB::Hw_texture_manager* textures = m_context ? m_context->get_texture_manager() : nullptr)
        textures->set_memory_limit(texture);
    if (m_vbo_cache) {
        OGL_INFO(GPU, "Setting vbo cache limit to %lld MBytes", vbo / 1000000);
        m_vbo_cache->set_memory_limit(vbo);
    }
}

// Needs a query manager that is both supported and enabled; init disables it when the occlusion
// culling option is off.
bool Ogl_renderer::occlusion_query_supported() const
{
    const Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    return queries && queries->is_enabled() && queries->is_supported();
}

// Either extension is enough on its own, and so is the version.
bool Ogl_renderer::geometry_shader_available() const
{
    const Ogl_extensions* ext = get_ogl_ext();
    // Geometry shaders are core from 3.2 on; the program also needs the fixed-function
    // matrices, which a compatibility context keeps.
    return ext && (ext->is_supported("GL_EXT_geometry_shader4") || ext->is_supported("GL_ARB_geometry_shader4") ||
                   ext->gl_version >= GPU::Version_string("3.2"));
}

// The pointer belongs to the driver and ends with destroy, so it must be fetched again after
// another init.
Ogl_picking* Ogl_renderer::get_picking()
{
    if (!m_picking && m_context)
        m_picking.reset(new Ogl_picking(m_context.get()));
    return m_picking.get();
}

// Follows the same rule as get_picking: made once for a context, and gone after destroy.
Ogl_oit* Ogl_renderer::get_oit()
{
    if (!m_oit && m_context)
        m_oit.reset(new Ogl_oit(m_context.get()));
    return m_oit.get();
}

// The cast gives null when the context holds a blueprint renderer of another type.
Ogl_blueprint_renderer* Ogl_renderer::get_blueprint_renderer() const
{
    return m_context ? dynamic_cast<Ogl_blueprint_renderer*>(m_context->get_blueprint_renderer()) : nullptr;
}

Ogl_texture_technique* Ogl_renderer::get_technique(int number) const
{
    switch (number) {
    case 0:
        return m_ao_technique.get();
    case 3:
        return m_final_gather_technique.get();
    case 4:
        return m_shadows_technique.get();
    default:
        return nullptr;
    }
}

// Needs no null check, as the constructor makes the object and destroy leaves it in place.
HWLIB::Hw_technique* Ogl_renderer::frame_technique(int id)
{
    return m_frame_techniques->technique(id);
}

HWLIB::Hw_dynamic_ibl* Ogl_renderer::frame_dynamic_ibl()
{
    return m_frame_techniques->dynamic_ibl();
}

} // namespace OPENGL
} // namespace QV
