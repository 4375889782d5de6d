// The flat list of the scene's lights that every render thread samples: one record per light
// leaf with its world-space frame, type, area shape and sample count, shadow and visibility
// switches, its light shader and photon numbers, and the light-source object that samples and
// intersects it. The list is the element '=SLG', made once per scene and host by the job
// '*SLG'; the light-source objects never travel, so each host's job makes its own.
#ifndef RAYTRACE_SWRC_SWRC_LIGHT_H
#define RAYTRACE_SWRC_SWRC_LIGHT_H

#include "raytrace/swrclight/swrclight_light.h"
#include "scene/element/scene.h"
#include "scene/traverse/traverse_leaf.h"
#include "sched/jobs/job.h"

#include "qv/math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace SWRC {

using Vector3f = qv::math::Vector<float, 3>;
using Matrix4d = qv::math::Matrix<double, 4, 4>;

// Light types and area shapes as the light element numbers them.
enum Swrc_light_type : std::uint32_t { SWRC_POINT = 0, SWRC_SPOT = 1, SWRC_INFINITE = 2, SWRC_PLANAR = 3 };
enum Swrc_area_shape : std::uint32_t {
    AREA_NONE = 0,
    AREA_RECTANGLE = 1,
    AREA_DISC = 2,
    AREA_SPHERE = 3,
    AREA_CYLINDER = 4,
    AREA_OBJECT = 5,
    AREA_USER = 6
};

// Stands for "no distance limit" and for the distance of a light at infinity.
const float NO_DISTANCE_LIMIT = 1e36f;

struct Swrc_light {
    TRAVERSE::Leaf_id shader_function{TRAVERSE::Leaf_id::TOP_LEVEL, TRAVERSE::Leaf_id::NO_LEAF};
    std::uint32_t type = SWRC_POINT;
    float distance_limit = NO_DISTANCE_LIMIT;
    // Cosine of the spot cone's half angle.
    float spread = 0.0f;
    std::uint32_t area_shape = AREA_NONE;
    Vector3f position;
    // Where the light shines, unit length.
    Vector3f direction;
    bool shadow = false;
    float area_radius = 0.0f;
    float area_size_x = 0.0f;
    float area_size_y = 0.0f;
    std::uint32_t area_samples = 0;
    Matrix4d world_to_light;
    Matrix4d light_to_world;
    bool visible_area_light = false;
    // The record owns its source alone: records move, and a copy (copy_fields) has none, as a
    // record read from the wire has none.
    std::unique_ptr<SWRCLIGHT::Light> source;
    // The record stands for the environment (image-based lighting).
    bool environment = false;
    std::uint32_t gi_photons_store = 0;
    std::uint32_t gi_photons_emit = 0;
    std::uint32_t c_photons_store = 0;
    std::uint32_t c_photons_emit = 0;
    // The light leaf of the top-level scene the record was made from; none for the
    // environment and for records stored before lists kept it.
    std::uint32_t leaf_index = TRAVERSE::Leaf_id::NO_LEAF;

    Swrc_light() = default;
    Swrc_light(Swrc_light&&) = default;
    Swrc_light& operator=(Swrc_light&&) = default;
    Swrc_light(const Swrc_light&) = delete;
    Swrc_light& operator=(const Swrc_light&) = delete;

    // Every field but the source.
    Swrc_light copy_fields() const;
    bool has_shader() const { return shader_function.m_index != TRAVERSE::Leaf_id::NO_LEAF; }
};

using Swrc_light_vector = std::vector<Swrc_light>;

class Swrc_lights_element
    : public SCENE::Scene_element<Swrc_lights_element, SCENE::make_class_id('=', 'S', 'L', 'G')> {
public:
    Swrc_lights_element() = default;
    // The records' fields; the copies have no light-source objects.
    Swrc_lights_element(const Swrc_lights_element& other);
    Swrc_lights_element& operator=(const Swrc_lights_element&) = delete;

    Swrc_light_vector& get_lights() { return m_lights; }
    const Swrc_light_vector& get_lights() const { return m_lights; }

    std::string get_class_name() const override { return "Swrc_lights_element"; }
    size_t get_size() const override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    // Written in the form that carries each record's light leaf.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Reads that form and the one before it, whose records come without their leaves. A
    // stream that does not hold together, or a form newer than this reader, leaves the list
    // empty.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    Swrc_light_vector m_lights;
};

// Makes the light-source object of light leaf `index` of the traversed scene, or null when the
// light has none. By default infinite and planar lights without an area shape and the
// rectangle, disc, sphere and cylinder lights get one; point and spot lights are sampled from
// their records alone.
using Light_source_maker = std::unique_ptr<SWRCLIGHT::Light> (*)(DB::Transaction* transaction, DB::Tag scene,
                                                                 std::uint32_t index, const Swrc_light& record);
void set_light_source_maker(Light_source_maker maker);
Light_source_maker get_light_source_maker();

class Swrc_lights_job : public SCHED::Job_template<Swrc_lights_job, SCENE::make_class_id('*', 'S', 'L', 'G')> {
public:
    explicit Swrc_lights_job(DB::Tag scene = DB::Tag());

    DB::Tag get_scene() const { return m_scene; }
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    DB::Tag m_scene;
};

// What a light sends: its light shader's "color" times its "intensity" where the shader has
// them, white otherwise (black for values that are not finite). Area lights send it as the
// radiance of their surface, point and spot lights as their intensity.
SHADER::Spectrum light_colour(DB::Transaction* transaction, DB::Tag scene, const Swrc_light& record);

// The records of the traversed scene's lights, replacing `lights`.
void collect_lights(DB::Transaction* transaction, DB::Tag scene, Swrc_light_vector* lights);

// The steps of the collection that need no scene, in the order it takes them.
// The area samples of an area light (truncated, at least 1), 1 for any other.
std::uint32_t area_sample_count(std::uint32_t area_shape, float area_samples);
// Fills position and direction from light_to_world: the translation row, and -z through the
// 3 x 3 part (left as it is when its length has no finite reciprocal; zero past planar).
void set_frame(Swrc_light* light);
// An area light must be a point or spot light; any other type becomes a point light, with a
// warning. The element's distance 0 or below means no limit.
void fix_area_type(Swrc_light* light);
float distance_limit_from(float element_distance);
// The environment record that image-based lighting adds, or none (samples truncated to 0,
// mode off, legacy irradiance).
bool make_environment_light(std::int32_t ibl_mode, float ibl_samples, bool ibl_irradiance_legacy,
                            Swrc_light* light);
// Moves the visible area lights to the front, the others keeping their order behind them
// only as far as the exchanges leave it; returns how many there are.
std::uint32_t visible_area_lights_first(Swrc_light_vector* lights);

// Registers '=SLG' and '*SLG' with a deserialisation manager.
void register_light_classes(SERIAL::Deserialization_manager* manager);

} // namespace SWRC
} // namespace QV

#endif
