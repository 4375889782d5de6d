/*
 * Gathers the camera window, sampling limits, pixel filter and environment values of one frame
 * from the traversed scene and turns them into ready-to-use numbers. set() does the database reads
 * and hands plain values to set_from(), which clamps and derives the rest without a transaction.
 * Filter kind, size, radius and filter object depend on each other and are settled together there.
 * serialize() and deserialize() carry the fields in one fixed order; the reader rebuilds the
 * filter object and then checks filter size, radius and sample counts.
 */
#include "raytrace/swrc/swrc_frame_params.h"

#include "base/attr/attr_module.h"
#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/log/log.h"
#include "base/system/module.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace QV {
namespace SWRC {

namespace {

// Float to int by truncation, held to the int range (a NaN gives 0).
int32_t truncate_samples(float value)
{
    // NaN is the one value unequal to itself; it has to be caught here because both range tests
    // below are false for it and casting it to int is undefined.
    if (!(value == value))
        return 0;
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest one that fits an int32_t;
    // the next, 2147483648, would overflow the cast.
    if (value >= 2147483520.0f)
        return 2147483520;
    if (value <= -2147483520.0f)
        return -2147483520;
    return int32_t(value);
}

} // namespace

bool scene_option_bool(const OPTIONS::Options& options, const char* name)
{
    if (const ATTR::Attribute* attribute = options.get_attributes().lookup(name)) {
        // An attribute of another type, or one without values, does not end the search: control
        // falls through to the reserved default.
        if (attribute->get_type().get_code() == ATTR::TYPE_BOOLEAN && attribute->get_values())
            return *reinterpret_cast<const bool*>(attribute->get_values()) != false;
    }
    SYSTEM::Access_module<ATTR::Attr_module> attr;
    if (!attr.get())
        return false;
    const ATTR::Attribute_spec* reserved = attr->get_reserved_attr_spec(ATTR::Attribute::id_lookup(name));
    if (!reserved)
        return false;
    QV::detail::any value = reserved->get_default();
    const bool* flag = QV::detail::any_cast<bool>(&value);
    // The null test covers a reserved default that does not hold a bool.
    return flag && *flag;
}

Frame_params::Frame_params() = default;

Frame_params::Frame_params(DB::Transaction* transaction, DB::Tag scene) { set(transaction, scene); }

Frame_params::~Frame_params()
{
    m_filter.reset();
}

// Replaces the current filter object according to m_filter_kind, so the kind must be set before
// the call. An unknown kind is only logged; m_filter_kind keeps its number.
void Frame_params::make_filter()
{
    if (m_filter_kind > FILTER_FAST)
        LOG::mod_log->info(SYSTEM::M_RAL, LOG::ILogger::REND,
                           "unsupported filter, rendering with box filter.");
    m_filter.reset(FRAMEBUFFER::make_filter(m_filter_kind));
}

void Frame_params::set(DB::Transaction* transaction, DB::Tag scene)
{
    m_camera_sampler.set(transaction, scene);
    TRAVERSE::Access_scene access(scene, transaction);
    const TRAVERSE::Scene& traversed = access.get_scene();

    // Starts with zeros and black, which stay in place for whatever the camera leaf, the camera
    // element or the environment function does not supply.
    Frame_camera_values camera;
    camera.camera_leaf = traversed.m_camera;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed.m_camera, transaction);
    if (leaf.get_ptr()) {
        DB::Access<CAMERA::Camera> element(leaf->m_camera.m_tag, transaction);
        if (element.get_ptr()) {
            camera.window_xl = element->get_window_xl();
            camera.window_xh = element->get_window_xh();
            camera.window_yl = element->get_window_yl();
            camera.window_yh = element->get_window_yh();
            camera.offset_x = element->get_offset_x();
            camera.offset_y = element->get_offset_y();
            camera.clip_min = element->get_clip_min();
            camera.clip_max = element->get_clip_max();
        }
        // Stands outside the element test, so the environment function is taken from the leaf even
        // when the camera element cannot be reached.
        camera.environment_function = leaf->m_camera.m_environment_function;
        const TRAVERSE::Leaf_func* function = access.function_ptr(
            TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, camera.environment_function));
        if (function && function->m_data) {
            // The function's inputs in block order: its texture is the first tag, its
            // gradient the first two colours. A texture parameter is declared with a texture
            // type, stored as the texture element's tag.
            std::map<int32_t, ATTR::Type_code> by_offset;
            // The inputs are re-sorted by byte offset, since "first" below means first in the
            // block. emplace() keeps the earlier entry if two inputs share an offset.
            for (const auto& input : function->m_inputs)
                by_offset.emplace(input.second.first, input.second.second);
            const char* block = function->m_data->data();
            const size_t size = function->m_data->size();
            bool have_map = false;
            int colours = 0;
            for (const auto& input : by_offset) {
                if (input.first < 0 || !block)
                    continue;
                const size_t offset = size_t(input.first);
                const bool texture = input.second == ATTR::TYPE_TAG ||
                                     (input.second >= ATTR::TYPE_TEXTURE1D && input.second <= ATTR::TYPE_TEXTURE_CUBE);
                // The whole tag must lie inside the block: with 20 bytes, a tag at offset 16 is
                // read and one at 17 is passed over. After the first tag, have_map makes later
                // textures fall through unused.
                if (texture && !have_map && offset + 4 <= size) {
                    uint32_t tag;
                    // Copied bytewise because the block is raw char data with no promise of
                    // alignment for the offset.
                    std::memcpy(&tag, block + offset, sizeof tag);
                    camera.environment_map = DB::Tag(tag);
                    have_map = true;
                } else if (input.second == ATTR::TYPE_COLOR && colours < 2 && offset + 16 <= size) {
                    SERIAL::Color& colour =
                        colours == 0 ? camera.environment_top_color : camera.environment_bottom_color;
                    // The bound of 16 tested above has to match the size of SERIAL::Color, as
                    // sizeof decides how much is copied. The first colour found becomes the top,
                    // the second the bottom.
                    std::memcpy(&colour, block + offset, sizeof colour);
                    ++colours;
                }
            }
        }
    }
    const OPTIONS::Options& options = traversed.m_options;
    // Both flags are looked up here by name, so that set_from() works on its arguments alone.
    set_from(traversed.m_options, camera, scene_option_bool(options, "ext_user_pixel_mask"),
             scene_option_bool(options, "ext_tonemap_per_sample"));
}

void Frame_params::set_from(const TRAVERSE::Leaf_options& options, const Frame_camera_values& camera,
                            bool user_pixel_mask, bool tonemap_per_sample)
{
    // The cast copies just the Options base of the leaf options; the trace block is kept beside it
    // in m_trace.
    m_options = static_cast<const OPTIONS::Options&>(options);
    m_trace = options.trace;

    m_window_xl = camera.window_xl;
    m_window_xh = camera.window_xh;
    m_window_yl = camera.window_yl;
    m_window_yh = camera.window_yh;
    m_offset_x = camera.offset_x;
    m_offset_y = camera.offset_y;
    m_clip_min = camera.clip_min;
    m_clip_max = camera.clip_max;
    m_environment_function = camera.environment_function;
    m_environment_map = camera.environment_map;
    m_environment_top_color = camera.environment_top_color;
    m_environment_bottom_color = camera.environment_bottom_color;

    // Fractions are cut before clamping: 4.9 and 2.0 give 4 and 2, then the maximum is raised to
    // 4; 0.25 and 0.5 both give 0 and end as 1 and 1. The minimum has to be settled first because
    // the maximum is compared with it.
    m_min_samples = truncate_samples(m_trace.samples_min);
    m_max_samples = truncate_samples(m_trace.samples);
    if (m_min_samples < 1)
        m_min_samples = 1;
    if (m_max_samples < m_min_samples)
        m_max_samples = m_min_samples;

    m_jitter = options.jitter != 0.0f;

    // A zero, negative or NaN radius fails the comparison and selects FILTER_FAST. The size below
    // is then held to at least 0.5, half a pixel.
    m_filter_kind = m_trace.radius > 0.0f ? uint32_t(m_trace.filter) : uint32_t(FILTER_FAST);
    m_filter_size = m_trace.radius < 0.5f || !(m_trace.radius == m_trace.radius) ? 0.5f : m_trace.radius;

    m_user_pixel_mask = user_pixel_mask;
    // Catches each radius that was raised to 0.5: a Gauss filter of radius 0.3 gets size 0.5 and
    // becomes FILTER_FAST here. A user pixel mask forces the same kind, and it lowers the minimum
    // to 0 after the clamp above, so that a pixel may go without samples.
    if (std::fabs(m_filter_size - 0.5f) < 1e-6f || m_user_pixel_mask) {
        m_filter_kind = FILTER_FAST;
        if (m_user_pixel_mask)
            m_min_samples = 0;
    }

    // Dropped first, since the fast branch makes no new object: a second call on the same
    // parameters would otherwise keep the old filter.
    m_filter.reset();
    if (m_filter_kind == FILTER_FAST) {
        m_filter_size = 0.0f;
        m_filter_radius = 0;
    } else {
        // Filter sizes beyond any image still give a radius that fits an int.
        const float reach = std::min(std::ceil(m_filter_size - 0.5f), 1048576.0f);
        // Gives the number of neighbouring pixels reached on each side: size 1.5 gives ceil(1.0) =
        // 1 and size 2.0 gives ceil(1.5) = 2.
        m_filter_radius = std::max(1, int32_t(reach));
        make_filter();
    }

    m_camera_leaf = camera.camera_leaf;
    const SERIAL::Color& contrast = m_options.get_contrast();
    // Plain mean of the first three components, with the fourth left out: 0.1, 0.2 and 0.3 give
    // 0.2.
    m_contrast = (contrast[0] + contrast[1] + contrast[2]) / 3.0f;
    m_sample_offset = options.sample_sequence_offset;
    m_tonemap_per_sample = tonemap_per_sample;
}

// The order and types of the writes are the format. Each change here needs the same change in
// deserialize(), or the later fields are read from the wrong bytes.
void Frame_params::serialize(SERIAL::Serializer* serializer) const
{
    m_options.serialize(serializer);
    m_trace.serialize(serializer);
    m_camera_sampler.serialize(serializer);
    serializer->write(m_environment_function);
    serializer->write(m_environment_map);
    serializer->write(m_environment_top_color);
    serializer->write(m_environment_bottom_color);
    serializer->write(m_window_xl);
    serializer->write(m_window_xh);
    serializer->write(m_window_yl);
    serializer->write(m_window_yh);
    serializer->write(m_offset_x);
    serializer->write(m_offset_y);
    serializer->write(m_clip_min);
    serializer->write(m_clip_max);
    serializer->write(m_min_samples);
    serializer->write(m_max_samples);
    serializer->write(m_jitter);
    serializer->write(m_filter_kind);
    serializer->write(m_filter_size);
    serializer->write(m_filter_radius);
    serializer->write(m_camera_leaf);
    serializer->write(m_contrast);
    serializer->write(m_tonemap_per_sample);
    serializer->write(m_user_pixel_mask);
}

// Reads in the order of serialize(). A failed read leaves the fields partly overwritten, so the
// caller has to test the deserializer before using the object.
void Frame_params::deserialize(SERIAL::Deserializer* deserializer)
{
    m_options.deserialize(deserializer);
    m_trace.deserialize(deserializer);
    m_camera_sampler.deserialize(deserializer);
    deserializer->read(&m_environment_function);
    deserializer->read(&m_environment_map);
    deserializer->read(&m_environment_top_color);
    deserializer->read(&m_environment_bottom_color);
    deserializer->read(&m_window_xl);
    deserializer->read(&m_window_xh);
    deserializer->read(&m_window_yl);
    deserializer->read(&m_window_yh);
    deserializer->read(&m_offset_x);
    deserializer->read(&m_offset_y);
    deserializer->read(&m_clip_min);
    deserializer->read(&m_clip_max);
    deserializer->read(&m_min_samples);
    deserializer->read(&m_max_samples);
    deserializer->read(&m_jitter);
    deserializer->read(&m_filter_kind);
    deserializer->read(&m_filter_size);
    // A frame that is read always has a filter object, whatever kind arrived.
    if (deserializer->is_valid())
        make_filter();
    else
        m_filter.reset(FRAMEBUFFER::make_filter(FILTER_BOX));
    deserializer->read(&m_filter_radius);
    deserializer->read(&m_camera_leaf);
    deserializer->read(&m_contrast);
    deserializer->read(&m_tonemap_per_sample);
    deserializer->read(&m_user_pixel_mask);
    // A peer's radius decides how far a sample reaches into the tile buffer: one that is
    // negative or far beyond its filter size is refused.
    if (deserializer->is_valid()) {
        const bool fast = m_filter_kind == FILTER_FAST;
        // The self-comparison rejects NaN, and the upper limit is the cap that set_from() puts on
        // the radius.
        const bool sound_size = m_filter_size == m_filter_size && m_filter_size >= 0.0f &&
                                m_filter_size <= 1048576.0f;
        // The slack of 1 admits what set_from() produces: size 2.0 has radius 2, below 3.0, and
        // size 0.6 has radius 1, below 1.6. With a bad size the comparison is skipped, as the size
        // alone already fails the frame.
        const bool sound_radius =
            m_filter_radius >= 0 && (!sound_size || float(m_filter_radius) <= m_filter_size + 1.0f);
        // The fast kind needs its own test: size 0 with radius 1 would pass the slack above,
        // though set_from() pairs that kind with radius 0.
        if (!sound_size || !sound_radius || (fast && m_filter_radius != 0))
            deserializer->fail("frame parameters with filter size %g and radius %d",
                               double(m_filter_size), m_filter_radius);
        else if (m_min_samples < 0 || m_max_samples < m_min_samples)
            deserializer->fail("frame parameters with samples %d to %d", m_min_samples,
                               m_max_samples);
    }
}

} // namespace SWRC
} // namespace QV
