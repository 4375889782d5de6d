// The abstract GPU rendering context and the hardware configuration it reports.
#ifndef HWRENDER_HWLIB_HW_RC_H
#define HWRENDER_HWLIB_HW_RC_H

#include "hwrender/hwlib/hw_pixmap_format.h"
#include "hwrender/hwlib/hw_render_output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshader_manager;
}
namespace HWRC {
// Counters of the GPU renderer. Each GPU worker writes a record of its own; the module's
// global record is their sum.
struct Hw_stopwatch {
    double total = 0.0;
    double start = 0.0;
    void begin();
    void end();
};

struct Hw_stats {
    std::uint32_t objects = 0;
    std::uint32_t regions = 0;
    std::uint32_t triangles = 0;
    std::uint32_t shader_calls = 0;
    std::uint32_t vertices = 0;
    std::uint32_t large_index_arrays = 0;
    std::uint32_t small_index_arrays = 0;
    std::uint64_t vertex_bytes = 0;
    std::uint64_t index_bytes = 0;
    std::uint32_t vbo_cache_objects = 0;
    std::uint64_t vbo_cache_memory = 0;
    std::uint64_t texture_memory = 0;
    std::uint32_t textures = 0;
    std::uint64_t texture_buffer_memory = 0;
    std::uint32_t texture_buffers = 0;
    Hw_stopwatch render_time, draw_time, shader_time, tessellation_time, framebuffer_time, copy_to_texture_time;
    std::uint32_t occlusion_queries = 0;
    std::uint32_t shadow_box_queries = 0;
    std::uint32_t shadow_volumes_drawn = 0;
    std::uint32_t occluded_nodes = 0;
    std::uint32_t frustum_culled_nodes = 0;
    Hw_stopwatch query_wait_time;

    // Counters and stopwatch totals to 0; start times stay.
    void reset_all();
    // Adds the counters and totals of another record.
    void add(const Hw_stats& other);
    // The report dump() logs, after the header and a line break when there is a header.
    std::string report(const char* header) const;
    void dump(const char* header) const;
};
} // namespace HWRC
namespace HWLIB {

class Hw_texture_manager;
class Hw_blueprint_renderer;

class Hw_configuration {
public:
    virtual ~Hw_configuration() = default;
    virtual float get_light_icon_size() const = 0;
    // The projected size in pixels below which a region is drawn as one point.
    virtual float get_small_region_threshold() const { return 1.0f; }
    virtual bool use_bvh_occlusion_culling() const { return true; }
    // "allow_occlusion_queries_on_multiple_gpus"
    virtual bool occlusion_queries_allowed_on_multiple_gpus() const = 0;
    // With exactly one GPU worker the queries cannot collide: they are allowed.
    virtual void reconsider_occlusion_query_allowance(unsigned) {}
    virtual bool use_shadow_volume() const { return true; }
    virtual int oc_coverage_threshold() const { return 1; }
    // "use_light_lists": each object gets its own short list of the lights that matter to it.
    virtual bool use_light_lists() const { return true; }
    virtual bool use_shadow_map_face_cull() const { return true; }
};

// The settings with their defaults; the GPU renderer's library module reads them from the
// configuration ("light_icon_size", "small_region_threshold", "use_bvh_occlusion_culling",
// "allow_occlusion_queries_on_multiple_gpus", "use_shadow_volume", "oc_coverage_threshold",
// "use_light_lists", "shadow_map_face_cull").
class Hw_config_impl : public Hw_configuration {
public:
    float get_light_icon_size() const override { return m_light_icon_size; }
    float get_small_region_threshold() const override { return m_small_region_threshold; }
    bool use_bvh_occlusion_culling() const override { return m_bvh_occlusion_culling > 0; }
    bool occlusion_queries_allowed_on_multiple_gpus() const override { return m_multi_gpu_queries > 0; }
    void reconsider_occlusion_query_allowance(unsigned gpu_count) override
    {
        if (m_multi_gpu_queries == 0 && gpu_count == 1)
            m_multi_gpu_queries = 1;
    }
    bool use_shadow_volume() const override { return m_shadow_volume > 0; }
    int oc_coverage_threshold() const override { return m_oc_coverage_threshold; }
    bool use_light_lists() const override { return m_use_light_lists > 0; }
    bool use_shadow_map_face_cull() const override { return m_shadow_map_face_cull > 0; }

    float m_light_icon_size = 1.0f;
    float m_small_region_threshold = 1.0f;
    int m_bvh_occlusion_culling = 1;
    int m_multi_gpu_queries = 0;
    int m_shadow_volume = 1;
    int m_oc_coverage_threshold = 1;
    int m_use_light_lists = 1;
    int m_shadow_map_face_cull = 1;
};

// "cgfx", "native", "ffp" for the shading-language codes 0 to 2, else "undefined".
inline const char* get_shader_language_name(int language)
{
    switch (language) {
    case 0: return "cgfx";
    case 1: return "native";
    case 2: return "ffp";
    default: return "undefined";
    }
}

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
