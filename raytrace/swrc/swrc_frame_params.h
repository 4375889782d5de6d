// The settings every job of one rendered frame works from, computed once from the traversed
// scene and carried to other hosts inside the jobs. After set() or deserialize() the object is
// read-only and shared by the threads of the frame without locks.
#pragma once

#include "base/serial/serial.h"
#include "db/core/types.h"
#include "raytrace/framebuffer/framebuffer_filter.h"
#include "scene/element/options.h"
#include "scene/render/render_math.h"
#include "scene/traverse/traverse_options.h"

#include <cstdint>
#include <memory>

namespace QV {
namespace DB {
class Transaction;
}
namespace SWRC {

// The trace block's filter kinds.
enum Filter_kind : uint32_t {
    FILTER_BOX = 0,
    FILTER_TRIANGLE = 1,
    FILTER_GAUSS = 2,
    FILTER_MITCHELL = 3,
    FILTER_LANCZOS2 = 4,
    FILTER_FAST = 5 // no pixel filter
};

// What set() reads besides the options: the camera element's window, offsets and clip
// distances, and the environment function's map and gradient colours.
struct Frame_camera_values {
    int32_t window_xl = 0, window_xh = 0, window_yl = 0, window_yh = 0;
    float offset_x = 0.0f, offset_y = 0.0f;
    float clip_min = 0.0f, clip_max = 0.0f;
    uint32_t environment_function = 0;
    DB::Tag environment_map;
    SERIAL::Color environment_top_color{0.0f, 0.0f, 0.0f, 0.0f};
    SERIAL::Color environment_bottom_color{0.0f, 0.0f, 0.0f, 0.0f};
    DB::Tag camera_leaf;
};

class Frame_params {
public:
    Frame_params();
    Frame_params(DB::Transaction* transaction, DB::Tag scene);
    Frame_params(const Frame_params&) = delete;
    Frame_params& operator=(const Frame_params&) = delete;
    ~Frame_params();

    void set(DB::Transaction* transaction, DB::Tag scene);
    // The option-dependent part of set(), steps 2 and 5 to 12, for traversed options and the
    // camera's values.
    void set_from(const TRAVERSE::Leaf_options& options, const Frame_camera_values& camera,
                  bool user_pixel_mask, bool tonemap_per_sample);

    // Travels inside the job that holds it: no class id of its own.
    uint32_t get_class_id() const { return 0; }
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);

    const FRAMEBUFFER::Filter_function<float>* get_filter() const { return m_filter.get(); }

    OPTIONS::Options m_options;
    TRAVERSE::Option_trace m_trace;
    RENDERMATH::Camera_sampler m_camera_sampler;
    uint32_t m_environment_function = 0;
    DB::Tag m_environment_map;
    SERIAL::Color m_environment_top_color{0.0f, 0.0f, 0.0f, 0.0f};
    SERIAL::Color m_environment_bottom_color{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_window_xl = 0, m_window_xh = 0, m_window_yl = 0, m_window_yh = 0;
    float m_offset_x = 0.0f, m_offset_y = 0.0f;
    float m_clip_min = 0.0f, m_clip_max = 0.0f;
    int32_t m_min_samples = 1;
    int32_t m_max_samples = 1;
    bool m_jitter = false;
    uint32_t m_filter_kind = FILTER_FAST;
    float m_filter_size = 0.0f;
    std::unique_ptr<FRAMEBUFFER::Filter_function<float>> m_filter; // not serialised
    int32_t m_filter_radius = 0;
    DB::Tag m_camera_leaf;
    uint32_t m_sample_offset = 0; // not serialised: only the host that made it reads it
    float m_contrast = 0.0f;
    bool m_tonemap_per_sample = false;
    bool m_user_pixel_mask = false;

private:
    // The filter object of m_filter_kind, with the message for a kind beyond the known ones.
    void make_filter();
};

// A boolean scene option of the options' attributes; when they do not set it, the default of
// the reserved attribute of that name; false when neither gives a boolean.
bool scene_option_bool(const OPTIONS::Options& options, const char* name);

} // namespace SWRC
} // namespace QV
