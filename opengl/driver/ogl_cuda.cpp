#include "opengl/driver/ogl_cuda.h"

#include "scene/render/render_interfaces.h"
#include "scene/render/render_module.h"

namespace QV {
namespace OPENGL {

const char* const Cuda_rt_tracer::RENDERER_NAME = "cuda_rt";

std::unique_ptr<Cuda_rt_tracer> Cuda_rt_tracer::open()
{
    {
        SYSTEM::Access_module<CUDA::Cuda_module, SYSTEM::OPTIONAL> cuda;
        // A module of that name but another class, or one whose start failed, is no CUDA.
        if (cuda.get_status() != SYSTEM::INITIALIZED || cuda->get_nr_of_devices_supporting(1, 0) <= 0)
            return nullptr;
    }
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

} // namespace OPENGL
} // namespace QV
