#include "opengl/driver/ogl_cuda.h"

#include "db/core/access.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "scene/render/render_interfaces.h"
#include "scene/render/render_module.h"

#include <algorithm>

namespace QV {
namespace OPENGL {

namespace {

// Whether the process runs a "CUDA" module with a device of compute capability 1.0; the module
// is held only for the question.
bool cuda_device_present()
{
    SYSTEM::Access_module<CUDA::Cuda_module, SYSTEM::OPTIONAL> cuda;
    // A module of that name but another class, or one whose start failed, is no CUDA.
    return cuda.get_status() == SYSTEM::INITIALIZED && cuda->get_nr_of_devices_supporting(1, 0) > 0;
}

} // namespace

const char* const Cuda_rt_tracer::RENDERER_NAME = "cuda_rt";

std::unique_ptr<Cuda_rt_tracer> Cuda_rt_tracer::open()
{
    if (!cuda_device_present())
        return nullptr;
    std::unique_ptr<Cuda_rt_tracer> tracer(new Cuda_rt_tracer);
    tracer->m_module.bind();
    if (tracer->m_module.get_status() != SYSTEM::INITIALIZED)
        return nullptr;
    return tracer;
}

Cuda_rt_tracer::~Cuda_rt_tracer()
{
    // The context may belong to the module's renderer: it goes while the module still runs.
    m_context.reset();
}

bool Cuda_rt_tracer::start(const Technique_frame& frame)
{
    m_transaction = frame.transaction;
    if (m_context)
        return true;
    if (!RENDER::mod_render)
        return false;
    // By its exact name: the registry's fallback would hand over some other renderer's context.
    const RENDER::Renderer_map& plugins = RENDER::mod_render->get_plugins();
    const auto found = plugins.find(RENDERER_NAME);
    if (found == plugins.end() || !found->second.get())
        return false;
    m_context.reset(found->second->create_render_context(frame.transaction, frame.render_scene_data));
    return m_context != nullptr;
}

void Cuda_rt_tracer::occlusion(unsigned renderer, int width, int height, float t_min, GLuint positions,
                               GLuint normals, GLuint output)
{
    if (CUDART::Cudart_module* module = m_module.get())
        module->occlusion(renderer, m_context.get(), m_transaction, width, height, t_min, positions, normals, output);
}

void Cuda_rt_tracer::shadows(unsigned renderer, int width, int height, GLuint positions, GLuint output,
                             unsigned* next)
{
    CUDART::Cudart_module* module = m_module.get();
    if (!module) {
        *next = 0;
        return;
    }
    module->shadows(renderer, m_context.get(), m_transaction, width, height, positions, output, next);
}

std::unique_ptr<Cuda_knn_lookup> Cuda_knn_lookup::open()
{
    if (!cuda_device_present())
        return nullptr;
    std::unique_ptr<Cuda_knn_lookup> lookup(new Cuda_knn_lookup);
    lookup->m_module.bind();
    if (lookup->m_module.get_status() != SYSTEM::INITIALIZED)
        return nullptr;
    return lookup;
}

Cuda_knn_lookup::~Cuda_knn_lookup()
{
    // The renderer is the module's: it goes while the module still runs.
    m_renderer.reset();
}

void Cuda_knn_lookup::start(const Technique_frame& frame, int width, int height, GLuint positions, GLuint normals,
                            GLuint output)
{
    CUKNN::Cuknn_module* module = m_module.get();
    if (!module || !frame.transaction || !frame.render_scene_data.is_valid())
        return;
    DB::Tag own_tag;
    {
        DB::Access<RENDER::Render_scene_data> data(frame.render_scene_data, frame.transaction);
        if (data.get_ptr())
            own_tag = data->get_private_renderer_data("HWRC", "data");
    }
    if (!own_tag.is_valid())
        return;
    const DB::Typed_tag<HWLIB::Render_data_hwrc> own(own_tag);
    DB::Tag particle_map, final_gather_map;
    {
        DB::Access<HWLIB::Render_data_hwrc> read(own, frame.transaction);
        if (!read.get_ptr())
            return;
        particle_map = read->m_fg_particle_map;
        final_gather_map = read->m_fg_map;
    }
    // The render context clears the tag whenever the final-gather map changes.
    if (!particle_map.is_valid()) {
        particle_map = module->build_particle_map(frame.transaction, final_gather_map, frame.renderer, 1);
        DB::Edit<HWLIB::Render_data_hwrc> edit(own, frame.transaction);
        if (edit.get_ptr())
            edit->m_fg_particle_map = particle_map;
    }
    const GLuint buffers[3] = {positions, normals, output};
    if (m_renderer && (particle_map != m_particle_map || width != m_width || height != m_height ||
                       !std::equal(buffers, buffers + 3, m_buffers)))
        m_renderer.reset();
    if (!m_renderer) {
        m_renderer.reset(module->create_map_to_texture_renderer(particle_map, frame.scene, final_gather_map, width,
                                                                 height, positions, normals, output));
        m_particle_map = particle_map;
        m_width = width;
        m_height = height;
        std::copy(buffers, buffers + 3, m_buffers);
    }
    if (m_renderer)
        m_renderer->set_search_radius(frame.pixel_footprint * frame.fg_radius);
}

void Cuda_knn_lookup::render(const Technique_frame& frame)
{
    if (m_renderer)
        m_renderer->render(frame.transaction, frame.renderer);
}

} // namespace OPENGL
} // namespace QV
