// The outside CUDA components of the GPU techniques. They are not part of this system: a process
// may hold modules registered as "CUDA" (the devices and their compute capabilities), "CUDA_RT"
// (ray-traced occlusion and shadows on the pixel buffers of a G-buffer, which also supplies the
// render plug-in "cuda_rt") and "CUKNN" (final-gather lookups in a particle map). They are found
// by name in the module registry; without them the driver's CUDA techniques are unavailable and
// add nothing to the frame.
//
//   std::unique_ptr<Cuda_rt_tracer> tracer = Cuda_rt_tracer::open(); // null without CUDA
//   Ogl_ambient_occlusion_texture_technique ao(rc, tracer.get());
#ifndef OPENGL_DRIVER_OGL_CUDA_H
#define OPENGL_DRIVER_OGL_CUDA_H

#include "base/system/module.h"
#include "opengl/driver/ogl_texture_technique.h"
#include "scene/render/render_interfaces.h"

#include <cstdint>
#include <memory>

namespace QV {
namespace DB {
class Transaction;
}

namespace CUDA {

// The interface of the module a process registers as "CUDA".
class Cuda_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "CUDA"; }
    // How many devices support compute capability major.minor.
    virtual int get_nr_of_devices_supporting(int major, int minor) = 0;
};

} // namespace CUDA

namespace CUDART {

// The interface of the ray tracer a process registers as "CUDA_RT"; as a renderer module it
// gives the render module the plug-in "cuda_rt". `renderer` is the CUDA device number of the
// scene renderer; the buffers are pixel buffer object names laid out as I_cuda_ray_tracer says.
class Cudart_module : public RENDER::Renderer_module {
public:
    static const char* get_registration_name() { return "CUDA_RT"; }
    virtual void occlusion(std::uint32_t renderer, RENDER::IRender_context* context, DB::Transaction* transaction,
                           int width, int height, float t_min, GLuint positions, GLuint normals, GLuint output) = 0;
    virtual void shadows(std::uint32_t renderer, RENDER::IRender_context* context, DB::Transaction* transaction,
                         int width, int height, GLuint positions, GLuint output, unsigned* next) = 0;
};

} // namespace CUDART

namespace CUKNN {

// Looks up, for every pixel of a G-buffer, the irradiance of a particle map.
class I_cuda_map_to_texture_renderer {
public:
    virtual ~I_cuda_map_to_texture_renderer() = default;
    virtual void set_search_radius(float radius) = 0;
    // Writes four floats per pixel into the output buffer.
    virtual void render(DB::Transaction* transaction, std::uint32_t renderer) = 0;
};

// The interface of the module a process registers as "CUKNN".
class Cuknn_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "CUKNN"; }
    // The tag of a new particle map of the final-gather map.
    virtual DB::Tag build_particle_map(DB::Transaction* transaction, DB::Tag final_gather_map, std::uint32_t renderer,
                                       int kind) = 0;
    // A renderer the caller owns, for the buffers of a G-buffer of that size; the positions
    // buffer carries the squared radius factor in its fourth float.
    virtual I_cuda_map_to_texture_renderer* create_map_to_texture_renderer(DB::Tag particle_map, DB::Tag scene,
                                                                           DB::Tag final_gather_map, int width,
                                                                           int height, GLuint positions,
                                                                           GLuint normals, GLuint output) = 0;
};

} // namespace CUKNN

namespace OPENGL {

// The "CUDA_RT" ray tracer, held for the life of the driver's techniques.
class Cuda_rt_tracer : public I_cuda_ray_tracer {
public:
    // The name of the render plug-in whose context the ray tracer reads the scene through.
    static const char* const RENDERER_NAME;

    // Null unless the process runs a "CUDA" module with a device of compute capability 1.0 and
    // a "CUDA_RT" module, each of its interface class. The "CUDA" module is held only for the
    // question.
    static std::unique_ptr<Cuda_rt_tracer> open();
    ~Cuda_rt_tracer() override;

    // Makes the "cuda_rt" render context once, for the frame's transaction and render scene
    // data; false while there is no such renderer or it gives no context.
    bool start(const Technique_frame& frame) override;
    void occlusion(unsigned renderer, int width, int height, float t_min, GLuint positions, GLuint normals,
                   GLuint output) override;
    void shadows(unsigned renderer, int width, int height, GLuint positions, GLuint output, unsigned* next) override;

private:
    Cuda_rt_tracer() = default;

    SYSTEM::Access_module<CUDART::Cudart_module, SYSTEM::OPTIONAL> m_module{true};
    std::unique_ptr<RENDER::IRender_context> m_context;
    DB::Transaction* m_transaction = nullptr;
};

// The final-gather lookup of the "CUKNN" module, for one particle-map technique.
class Cuda_knn_lookup {
public:
    // Null unless the process runs a "CUDA" module with a device of compute capability 1.0 and
    // a "CUKNN" module, each of its interface class.
    static std::unique_ptr<Cuda_knn_lookup> open();
    ~Cuda_knn_lookup();

    // Builds the particle map of the scene's final-gather map when its GPU render data has none
    // (and stores its tag there), makes the map-to-texture renderer for that map and the
    // G-buffer's buffers when it has none for them, and sets the pixel's search radius.
    void start(const Technique_frame& frame, int width, int height, GLuint positions, GLuint normals, GLuint output);
    // Fills the output buffer; nothing before a start made the renderer.
    void render(const Technique_frame& frame);

private:
    Cuda_knn_lookup() = default;

    SYSTEM::Access_module<CUKNN::Cuknn_module, SYSTEM::OPTIONAL> m_module{true};
    std::unique_ptr<CUKNN::I_cuda_map_to_texture_renderer> m_renderer;
    // What the renderer was made for.
    DB::Tag m_particle_map;
    int m_width = 0, m_height = 0;
    GLuint m_buffers[3] = {0, 0, 0};
};

} // namespace OPENGL
} // namespace QV

#endif
