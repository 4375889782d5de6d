// Per-object light lists. A scene may hold more lights than a GPU program can afford per draw:
// the light list picks for every object leaf the heaviest lights for it (by intensity,
// attenuation over the distance to its box, and a spot's reach), and keeps the choice until the
// scene changes. Lights are named by their index among the top-level light leaves.
//
//   Hwshd_light_list lists(config->use_light_lists());
//   lists.update_object_light_list(scene);           // once per frame
//   for (std::int32_t light : lists.get_light_list(object_id)) ...
#ifndef HWRENDER_LIGHTLIST_HWSHD_LIGHT_LIST_H
#define HWRENDER_LIGHTLIST_HWSHD_LIGHT_LIST_H

#include "base/math/bbox.h"
#include "scene/traverse/traverse_access.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace QV {
namespace HWSHADER {

// A read-only run of light indexes.
struct Light_range {
    const std::int32_t* first = nullptr;
    const std::int32_t* last = nullptr;
    const std::int32_t* begin() const { return first; }
    const std::int32_t* end() const { return last; }
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
    bool empty() const { return first == last; }
};

class Hwshd_light_list {
public:
    static const int LIGHT_TYPE_COUNT = 4;

    struct Light_data {
        TRAVERSE::Leaf_id leaf_id{0xFFFFFFFFu, 0xFFFFFFFFu};
        bool active = false;
        double position[4] = {0, 0, 0, 0};
        std::int32_t type = 0;
        BBOX::Frustum frustum;
        float intensity = 0.0f;
        std::int32_t attenuation_type = 0;
        float attenuation_start = 0.0f;
        float attenuation_stop = 0.0f;
        float attenuation_exponent = 0.0f;
        bool shadow = false;
    };

    struct Object_light_data {
        float weight;
        float distance;
        std::int32_t light_index;
        std::int32_t type;
        bool shadow;
        // Heaviest first, the nearer first at equal weight.
        bool operator<(const Object_light_data& other) const
        {
            if (weight != other.weight)
                return weight > other.weight;
            return distance < other.distance;
        }
    };

    explicit Hwshd_light_list(bool use_light_lists);

    // Rebuilds the lists when the scene's versions, its lights or their active state changed.
    // Always true.
    bool update_object_light_list(const TRAVERSE::Access_scene& scene);
    // The object's lights, heaviest first; in shared mode the one list of every object. Empty
    // for an object the last rebuild did not visit.
    Light_range get_light_list(const TRAVERSE::Leaf_id& object) const;

    void get_scene_light_data(const TRAVERSE::Access_scene& scene);
    bool create_dummy_light_list(unsigned light_count, const TRAVERSE::Access_scene& scene);
    void update_object_lights(const TRAVERSE::Access_leaf_object& object, std::vector<Object_light_data>& scratch,
                              unsigned long light_count);
    static float distance_to_bbox(const BBOX::Vector3f& point, const BBOX::Bbox3f& box);

    bool uses_light_lists() const { return m_use_light_lists; }
    unsigned get_max_list_length() const { return m_max_list_length; }
    unsigned get_max_lights_per_object() const { return m_max_lights_per_object; }
    float get_intensity_threshold() const { return m_intensity_threshold; }
    // Types 0 to 3; 0 for any other.
    int get_light_count(int type, bool shadowed) const;
    const std::vector<Light_data>& get_lights() const { return m_lights; }

private:
    typedef std::pair<std::uint32_t, std::uint32_t> Version_pair;
    void count_light(int type, bool shadow);
    void reset_counts();

    Version_pair m_topology_version{0xFFFFFFFFu, 0xFFFFFFFFu};
    Version_pair m_object_version{0xFFFFFFFFu, 0xFFFFFFFFu};
    Version_pair m_light_version{0xFFFFFFFFu, 0xFFFFFFFFu};
    Version_pair m_assembly_version{0xFFFFFFFFu, 0xFFFFFFFFu};
    std::vector<Light_data> m_lights;
    float m_intensity_threshold = 0.1f;
    unsigned m_max_lights_per_object = 8;
    bool m_use_light_lists;
    unsigned m_max_list_length = 0;
    std::int32_t m_light_counts[LIGHT_TYPE_COUNT] = {0, 0, 0, 0};
    std::int32_t m_shadow_light_counts[LIGHT_TYPE_COUNT] = {0, 0, 0, 0};
    std::vector<std::int32_t> m_common_list;
    struct Leaf_order {
        bool operator()(const TRAVERSE::Leaf_id& a, const TRAVERSE::Leaf_id& b) const
        {
            return a.m_assembly != b.m_assembly ? a.m_assembly < b.m_assembly : a.m_index < b.m_index;
        }
    };
    std::map<TRAVERSE::Leaf_id, std::vector<std::int32_t>, Leaf_order> m_object_lists;
};

} // namespace HWSHADER
} // namespace QV

#endif
