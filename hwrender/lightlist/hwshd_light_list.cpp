/*
 * Chooses which lights each object is lit by. update_object_light_list compares scene versions and
 * light states with what it stored, and on a difference collects a record per light, weighs the
 * records for each object, drops those too weak or whose cone misses it, and keeps the first few.
 * With lists off or a limit of zero, one common list of active lights serves all objects.
 * get_light_list reads whichever form is in force; the light counts are per-object maxima in the
 * first and scene totals in the second.
 */
#include "hwrender/lightlist/hwshd_light_list.h"

#include "base/log/log.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// Guards the per-type tables: a type comes from the scene as a plain integer and may be negative
// or too large.
bool valid_type(std::int32_t type)
{
    return type >= 0 && type < Hwshd_light_list::LIGHT_TYPE_COUNT;
}

// The smallest box holding the eight corners of `box` transformed as points.
BBOX::Bbox3f transform_box(const Matrix4d& m, const BBOX::Bbox3f& box)
{
    BBOX::Bbox3f result;
    for (int k = 0; k < 3; ++k) {
        // Starts inside out, with the largest float as minimum, so that the first corner replaces
        // both ends.
        result.min[k] = 3.4028235e38f;
        result.max[k] = -3.4028235e38f;
    }
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner pick minimum or maximum per axis: corner 5, binary 101, takes
        // max x, min y and max z.
        const double p[3] = {(corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                             (corner & 4) ? box.max[2] : box.min[2]};
        double out[4];
        for (int j = 0; j < 4; ++j)
            out[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
        if (out[3] != 1.0 && out[3] != 0.0)
            for (int j = 0; j < 3; ++j)
                out[j] /= out[3];
        for (int j = 0; j < 3; ++j) {
            // The running value comes first: std::min and std::max then keep it when the new
            // coordinate is NaN.
            result.min[j] = std::min(result.min[j], static_cast<float>(out[j]));
            result.max[j] = std::max(result.max[j], static_cast<float>(out[j]));
        }
    }
    return result;
}

// The priority a light element gives its intensity: the value of "intensity_priority" when it
// is an int32 or scalar, 0 when the attribute carries anything else, 1 without the attribute.
float intensity_priority(DB::Tag light, DB::Transaction* transaction)
{
    // A light that cannot be looked up counts as one without the attribute, so its intensity stays
    // as it is.
    if (!light.is_valid() || !transaction)
        return 1.0f;
    DB::Access<LIGHT::Light> element(light, transaction);
    if (!element.get_ptr() || element.is_empty_stand_in())
        return 1.0f;
    const ATTR::Attribute* priority = element->get_attributes().lookup("intensity_priority");
    if (!priority)
        return 1.0f;
    if (priority->get_listsize() == 0 || !priority->get_values(0))
        return 0.0f;
    switch (priority->get_type_code()) {
    case ATTR::TYPE_INT32:
        return static_cast<float>(priority->get_value_int());
    case ATTR::TYPE_SCALAR:
        return priority->get_value_scalar();
    default:
        return 0.0f;
    }
}

// Builds a world-space frustum around a spot's cone. spread is the cosine of the half angle, and
// the light's own space is where the projection starts, hence the order of the product below.
BBOX::Frustum spot_frustum(const Matrix4d& world_to_light, float spread)
{
    // Since r - l equals w, a comes out as 1 / tan(angle). For a spread of 0.5 the angle is 60
    // degrees, w is about 0.346, a about 0.577 and c is -0.01.
    const double w = 2.0 * 0.1 * double(std::tan(std::acos(spread)));
    const double r = 0.5 * (w - w / 100.0);
    const double l = -0.5 * (w + w / 100.0);
    const double a = 0.2 / (r - l);
    const double c = (r + l) / (r - l);
    Matrix4d p;
    const double values[16] = {a, 0, 0, 0, 0, a, 0, 0, c, c, -1.0000002000000199, -1, 0, 0, -0.200000020000002, 0};
    for (int k = 0; k < 16; ++k)
        p[k] = values[k];
    BBOX::Frustum frustum;
    frustum.init(world_to_light * p);
    return frustum;
}

} // namespace

Hwshd_light_list::Hwshd_light_list(bool use_light_lists) : m_use_light_lists(use_light_lists) {}

int Hwshd_light_list::get_light_count(int type, bool shadowed) const
{
    if (!valid_type(type))
        return 0;
    return shadowed ? m_shadow_light_counts[type] : m_light_counts[type];
}

void Hwshd_light_list::reset_counts()
{
    for (int t = 0; t < LIGHT_TYPE_COUNT; ++t)
        m_light_counts[t] = m_shadow_light_counts[t] = 0;
}

// Adds up scene totals for the common list. The per-object lists do not use it, as they keep
// maxima.
void Hwshd_light_list::count_light(int type, bool shadow)
{
    if (!valid_type(type))
        return;
    ++m_light_counts[type];
    if (shadow)
        ++m_shadow_light_counts[type];
}

// Distance from a point to the nearest spot of the box, 0 when it lies inside. For a box from 0 to
// 1 on each axis, the point (4, 5, 0.5) is off by 3, 4 and 0, which gives 5.
float Hwshd_light_list::distance_to_bbox(const BBOX::Vector3f& point, const BBOX::Bbox3f& box)
{
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float d = 0.0f;
        if (point[k] < box.min[k])
            d = box.min[k] - point[k];
        else if (point[k] > box.max[k])
            d = point[k] - box.max[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool Hwshd_light_list::update_object_light_list(const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Scene& element = scene.get_scene();
    const std::uint64_t n64 = scene.nr_of_lights();
    // Lights are addressed by 32-bit indices, so a larger count is cut to the largest one.
    const unsigned n = n64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(n64);
    const unsigned m = element.m_options.light_max_count;
    const Version_pair topology(element.m_topology.m_host, element.m_topology.m_counter);
    const Version_pair object(element.m_object_transform.m_host, element.m_object_transform.m_counter);
    const Version_pair light(element.m_light_transform.m_host, element.m_light_transform.m_counter);
    const Version_pair assembly(element.m_assembly_transform.m_host, element.m_assembly_transform.m_counter);
    const bool changed = topology != m_topology_version || object != m_object_version ||
                         light != m_light_version || assembly != m_assembly_version;
    if (changed) {
        // Stored before either path is taken, so the next call with the same scene state sees no
        // change.
        m_topology_version = topology;
        m_object_version = object;
        m_light_version = light;
        m_assembly_version = assembly;
        if (!m_use_light_lists || m == 0)
            return create_dummy_light_list(n, scene);
    } else {
        if (!m_use_light_lists || m == 0)
            return true;
        // Switching a light on or off need not touch the versions compared above, so the records
        // are checked light by light. The first mismatch ends the loop and leads to a rebuild.
        if (m_lights.size() >= n) {
            TRAVERSE::Access_leaf_light accessor(scene);
            bool same = true;
            for (unsigned i = 0; i < n && same; ++i) {
                accessor.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                const Light_data& record = m_lights[i];
                same = record.leaf_id.m_assembly == TRAVERSE::Leaf_id::TOP_LEVEL && record.leaf_id.m_index == i &&
                       record.active == is_light_active(accessor, scene);
            }
            if (same)
                return true;
        }
    }

    if (LOG::ILogger* log = LOG::mod_log) log->info(SYSTEM::M_HWSH, LOG::ILogger::REND, "Rebuilding light list");
    m_object_lists.clear();
    float threshold = 0.0f;
    // The threshold is replaced only when the option is attached and can be read; otherwise the
    // value held so far stays in force.
    if (element.m_options.get_attributes().lookup("ext_light_intensity_threshold") &&
        TRAVERSE::get_scene_option(element.m_options, "ext_light_intensity_threshold", threshold))
        m_intensity_threshold = threshold;
    m_max_lights_per_object = std::min(m, n);
    if (LOG::ILogger* log = LOG::mod_log) log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Using light_list with default lights");
    if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Max light count per object: %d, intensity threshold: %g",
                        int(m_max_lights_per_object), double(m_intensity_threshold));
    // Must come before the object loop, which reads the light records and relies on their types
    // having been checked.
    get_scene_light_data(scene);
    m_max_list_length = 0;
    // The loop below raises the counts and the longest length to maxima, so both have to start
    // from zero.
    reset_counts();
    std::vector<Object_light_data> scratch;
    TRAVERSE::Access_leaf_object accessor(scene);
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&accessor); !it.at_end(); ++it)
        update_object_lights(accessor, scratch, n);
    return true;
}

void Hwshd_light_list::get_scene_light_data(const TRAVERSE::Access_scene& scene)
{
    const std::uint64_t n = scene.nr_of_lights();
    // Earlier records are reused, and an inactive light keeps its old values. Read active before
    // anything else in a record.
    m_lights.resize(static_cast<size_t>(n));
    std::int32_t counts[LIGHT_TYPE_COUNT] = {0, 0, 0, 0};
    int shadows = 0;
    TRAVERSE::Access_leaf_light accessor(scene);
    for (std::uint64_t i = 0; i < n; ++i) {
        Light_data& record = m_lights[static_cast<size_t>(i)];
        const TRAVERSE::Leaf_light* leaf =
            accessor.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(i)));
        record.leaf_id = accessor.get_id();
        record.active = leaf && is_light_active(accessor, scene);
        if (!record.active)
            continue;
        // The light's place in world space is the translation row of its matrix; the 1 in the
        // fourth component lets later transforms move it.
        for (int k = 0; k < 3; ++k)
            record.position[k] = leaf->m_obj2world(3, k);
        record.position[3] = 1.0;
        const SSHAD::Simplify_shader_light simple = simplify_light(accessor, scene);
        // The mean of the channels: a colour of (3, 1.5, 0) gives 1.5, which a priority of 2
        // raises to 3 further down.
        record.intensity = (simple.color.r + simple.color.g + simple.color.b) / 3.0f;
        record.attenuation_type = simple.attenuation_type;
        record.attenuation_start = simple.attenuation_start;
        record.attenuation_stop = simple.attenuation_stop;
        record.attenuation_exponent = simple.attenuation_decay;
        record.type = simple.light_type;
        record.shadow = simple.shadow;
        if (valid_type(record.type)) {
            ++counts[record.type];
            if (record.shadow)
                ++shadows;
        } else {
            // A type the lists know nothing of would index past the per-type tables.
            if (LOG::ILogger* log = LOG::mod_log) log->warning(SYSTEM::M_HWSH, LOG::ILogger::GPU, 31,
                                  "Light %u has unknown type %d and is left out of the light lists", unsigned(i),
                                  int(record.type));
            record.active = false;
            continue;
        }
        // Only spots get a frustum, and update_object_lights tests it for the same type only.
        if (record.type == 1)
            record.frustum = spot_frustum(leaf->m_world2obj, simple.spread);
        record.intensity *= intensity_priority(leaf->m_tag, scene.get_transaction());
    }
    if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU,
                        "The scene contains %d active lights: %d points, %d spot, %d infinite, %d infinite origin, "
                        "%d shadows",
                        counts[0] + counts[1] + counts[2] + counts[3], counts[0], counts[1], counts[2], counts[3],
                        shadows);
}

bool Hwshd_light_list::create_dummy_light_list(unsigned light_count, const TRAVERSE::Access_scene& scene)
{
    if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "light list optimization is disabled");
    if (light_count > 12)
        if (LOG::ILogger* log = LOG::mod_log) log->warning(SYSTEM::M_HWSH, LOG::ILogger::GPU, 30,
                              "Many lights in the scene, consider to enable light list");
    // From here on get_light_list returns the common list whatever object it is asked about.
    m_use_light_lists = false;
    m_max_lights_per_object = m_max_list_length = light_count;
    m_common_list.clear();
    reset_counts();
    TRAVERSE::Access_leaf_light accessor(scene);
    for (unsigned i = 0; i < light_count; ++i) {
        accessor.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
        if (!is_light_active(accessor, scene))
            continue;
        const SSHAD::Simplify_shader_light simple = simplify_light(accessor, scene);
        count_light(simple.light_type, simple.shadow);
        m_common_list.push_back(static_cast<std::int32_t>(i));
    }
    return true;
}

// Fills one object's list. scratch belongs to the caller and is cleared here, so that its memory
// serves one object after another.
void Hwshd_light_list::update_object_lights(const TRAVERSE::Access_leaf_object& object,
                                            std::vector<Object_light_data>& scratch, unsigned long light_count)
{
    scratch.clear();
    const TRAVERSE::Leaf_object* leaf = object.get_record();
    if (!leaf)
        return;
    const BBOX::Bbox3f box(leaf->m_bbox.min, leaf->m_bbox.max);
    const Matrix4d world_to_object = object.get_world2obj();
    bool have_world_box = false;
    BBOX::Bbox3f world_box;
    const unsigned long n = std::min<unsigned long>(light_count, m_lights.size());
    for (unsigned long i = 0; i < n; ++i) {
        const Light_data& light = m_lights[i];
        if (!light.active)
            continue;
        // The light is brought into object space, where the box is aligned to the axes, so the
        // distance is in the object's units and not the world's.
        BBOX::Vector3f p;
        for (int j = 0; j < 3; ++j)
            p[j] = static_cast<float>(light.position[0] * world_to_object(0, j) +
                                      light.position[1] * world_to_object(1, j) +
                                      light.position[2] * world_to_object(2, j) + light.position[3] * world_to_object(3, j));
        const float d = distance_to_bbox(p, box);
        float weight = light.intensity;
        // Linear fall-off: intensity 2, stop 10 and distance 4 give 0.6 * 2 = 1.2. At or past the
        // stop it is 0, which also means the division is reached only with a stop above zero.
        if (light.attenuation_type == 1)
            weight = d >= light.attenuation_stop ? 0.0f : (1.0f - d / light.attenuation_stop) * light.intensity;
        else if (light.attenuation_type == 2)
            weight = light.intensity * std::pow(d, -light.attenuation_exponent);
        // Written as a negated comparison so that NaN is dropped too, such as intensity 0 times
        // the infinite power at distance 0 with a positive exponent.
        if (!(weight >= m_intensity_threshold))
            continue;
        if (light.type == 1) {
            // The frustum is in world space, so the box has to be as well. It is computed at the
            // first spot that gets this far and shared by the rest.
            if (!have_world_box) {
                world_box = transform_box(object.get_obj2world(), box);
                have_world_box = true;
            }
            if (!light.frustum.bbox_in_frustum(world_box))
                continue;
        }
        scratch.push_back(Object_light_data{weight, d, static_cast<std::int32_t>(i), light.type, light.shadow});
    }
    // Only the first k in the order of Object_light_data survive: with a limit of 4 and 6
    // candidates, the last two are cut.
    std::sort(scratch.begin(), scratch.end());
    const unsigned k = static_cast<unsigned>(std::min<size_t>(m_max_lights_per_object, scratch.size()));
    std::vector<std::int32_t> list(k);
    std::int32_t counts[LIGHT_TYPE_COUNT] = {0, 0, 0, 0};
    std::int32_t shadow_counts[LIGHT_TYPE_COUNT] = {0, 0, 0, 0};
    for (unsigned j = 0; j < k; ++j) {
        list[j] = scratch[j].light_index;
        // Needs no range check, as lights of unknown type were made inactive when the records were
        // collected.
        ++counts[scratch[j].type];
        if (scratch[j].shadow)
            ++shadow_counts[scratch[j].type];
    }
    m_max_list_length = std::max(m_max_list_length, k);
    // An object whose lights were all rejected still gets an entry, with an empty list.
    m_object_lists[object.get_id()].swap(list);
    for (int t = 0; t < LIGHT_TYPE_COUNT; ++t) {
        // Maxima, not sums: objects with 2 and 3 point lights leave a count of 3, which covers
        // either of them.
        m_light_counts[t] = std::max(m_light_counts[t], counts[t]);
        m_shadow_light_counts[t] = std::max(m_shadow_light_counts[t], shadow_counts[t]);
    }
}

// The range points into this class's own vectors and owns nothing, so it must not be used after
// the next rebuild. An object without an entry gets the default range.
Light_range Hwshd_light_list::get_light_list(const TRAVERSE::Leaf_id& object) const
{
    Light_range range;
    const std::vector<std::int32_t>* list = nullptr;
    if (!m_use_light_lists) {
        list = &m_common_list;
    } else {
        auto found = m_object_lists.find(object);
        if (found != m_object_lists.end())
            list = &found->second;
    }
    if (list && !list->empty()) {
        range.first = list->data();
        range.last = list->data() + list->size();
    }
    return range;
}

} // namespace HWSHADER
} // namespace QV
