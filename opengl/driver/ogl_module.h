// The OpenGL module ("OGL", 141): the OpenGL renderer's three tuning options, read once from
// the configuration when the module starts, and the factory of OpenGL drivers for displays.
//
//   SYSTEM::Access_module<OPENGL::Opengl_module> ogl;
//   std::unique_ptr<OPENGL::Ogl_renderer> driver(ogl->create_renderer(":0"));
#ifndef OPENGL_DRIVER_OGL_MODULE_H
#define OPENGL_DRIVER_OGL_MODULE_H

#include "base/system/module.h"

#include <mutex>
#include <string>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace OPENGL {

class Ogl_renderer;

struct Opengl_options {
    bool use_occlusion_culling = true;
    // Negative: derived from the GPU's memory; 0 turns the vertex-buffer cache off.
    int vbo_cache_memory = -1;
    int texture_memory = -1;

    // The options of a registry; keys that are absent, do not parse or hold another type
    // keep the defaults. Null gives the defaults.
    static Opengl_options read(const CONFIG::Config_registry* registry);
};

class Opengl_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // "OGL"; naming it keeps the registration in a program that starts the module by name only.
    static const char* get_registration_name();

    virtual ~Opengl_module() = default;
    virtual int get_vbo_cache_memory_limit() const = 0;
    virtual bool get_use_occlusion_culling() const = 0;
    virtual int get_texture_memory_limit() const = 0;
    // A driver set up on the display, owned by the caller; null when the set-up fails. A
    // display that failed last time is not tried again until another one has succeeded.
    virtual Ogl_renderer* create_renderer(const char* display) = 0;
};

class Opengl_module_impl : public Opengl_module {
public:
    Opengl_module_impl();
    // Installs how the GPU renderer makes its renderers and learns its GPUs' limits.
    bool init();
    void exit();

    int get_vbo_cache_memory_limit() const override { return m_options.vbo_cache_memory; }
    bool get_use_occlusion_culling() const override { return m_options.use_occlusion_culling; }
    int get_texture_memory_limit() const override { return m_options.texture_memory; }
    Ogl_renderer* create_renderer(const char* display) override;

    // The set-up that create_renderer runs; tests replace it.
    virtual bool set_up(Ogl_renderer& driver, const char* display);

private:
    Opengl_options m_options;
    // The last display whose set-up failed, guarded so that the compare, the store and the
    // clear of one request do not interleave with another's.
    std::mutex m_failed_lock;
    bool m_failed = false;
    std::string m_failed_display;
};

} // namespace OPENGL
} // namespace QV

#endif
