// The abstract GPU rendering context and the hardware configuration it reports.
#ifndef HWRENDER_HWLIB_HW_RC_H
#define HWRENDER_HWLIB_HW_RC_H

#include "hwrender/hwlib/hw_pixmap_format.h"
#include "hwrender/hwlib/hw_render_output.h"

#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshader_manager;
}
namespace HWRC {
// Counters of the hardware render-context module.
struct Hw_stats {
    unsigned long long frames = 0;
};
} // namespace HWRC
namespace HWLIB {

class Hw_texture_manager;
class Hw_blueprint_renderer;

class Hw_configuration {
public:
    virtual ~Hw_configuration() = default;
    // "allow_occlusion_queries_on_multiple_gpus"
    virtual bool occlusion_queries_allowed_on_multiple_gpus() const = 0;
    virtual float get_light_icon_size() const = 0;
    // "use_light_lists": each object gets its own short list of the lights that matter to it.
    virtual bool use_light_lists() const { return true; }
};

// The configuration with its defaults: occlusion queries serialised over all GPUs, light
// icons of size 1.
class Hw_config_impl : public Hw_configuration {
public:
    bool occlusion_queries_allowed_on_multiple_gpus() const override { return m_multi_gpu_queries; }
    float get_light_icon_size() const override { return m_light_icon_size; }
    bool use_light_lists() const override { return m_use_light_lists; }

    bool m_multi_gpu_queries = false;
    float m_light_icon_size = 1.0f;
    bool m_use_light_lists = true;
};

class Hw_rc {
public:
    virtual ~Hw_rc() = default;
    virtual bool is_valid() const = 0;
    virtual HWSHADER::Hwshader_manager* get_shd_manager() const = 0;
    virtual Hw_texture_manager* get_texture_manager() const = 0;
    virtual Hw_blueprint_renderer* get_blueprint_renderer() const = 0;
    virtual Hw_render_output_set* set_current_output_set(const std::vector<Hw_render_output_param>&) = 0;
    virtual Hw_render_output_set* get_current_output_set() = 0;
    virtual bool is_format_supported(const Hw_pixmap_format& format) const = 0;
    virtual void insert_debug_string(const char*) {}
    virtual bool is_limited() const = 0;
    virtual void do_internal_test(const char*) {}
    virtual HWRC::Hw_stats* get_stats() = 0;
    virtual const Hw_configuration* get_config() const = 0;
    virtual bool make_current() = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
