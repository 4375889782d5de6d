// Lights: kind, area shape and size, spot cone, distance limit, defining material and the
// group of light shader functions. Placement comes from the instance; colour, energy and
// shadow settings are reserved attributes of the attribute set.
#ifndef SCENE_ELEMENT_LIGHT_H
#define SCENE_ELEMENT_LIGHT_H

#include "scene/element/group.h"

#include "qv/math.h"

namespace QV {
namespace MATERIAL {
class Material;
}
namespace LIGHT {

enum Light_type : int32_t { POINT = 0, SPOT = 1, INFINITE = 2, PLANAR = 3, LIGHT_TYPE_COUNT = 4 };
enum Light_area_shape : int32_t {
    AREA_NONE = 0,
    AREA_RECTANGLE = 1,
    AREA_DISC = 2,
    AREA_SPHERE = 3,
    AREA_CYLINDER = 4,
    AREA_OBJECT = 5,
    AREA_USER = 6,
    AREA_SHAPE_COUNT = 7
};

extern const char* const type_name[LIGHT_TYPE_COUNT];
extern const char* const area_name[AREA_SHAPE_COUNT];

class Light : public SCENE::Scene_element<Light, SCENE::make_class_id('_', 'L', 'i', 't')> {
public:
    typedef qv::math::Vector<float, 3> Vector3;
    // The light's own frame: where it shines, and the two axes of an area light.
    static const Vector3 LIGHT_DIR;
    static const Vector3 LIGHT_U;
    static const Vector3 LIGHT_V;

    explicit Light(Light_type type = POINT) : m_type(type) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses kinds and shapes outside their tables.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    Light_type get_type() const { return m_type; }
    Light_area_shape get_area_shape() const { return m_area_shape; }
    float get_area_radius() const { return m_area_radius; }
    float get_area_size_x() const { return m_area_size_x; }
    float get_area_size_y() const { return m_area_size_y; }
    float get_spread() const { return m_spread; }
    float get_distance() const { return m_distance; }
    DB::Typed_tag<MATERIAL::Material> get_light_def() const { return m_light_def; }
    const GROUP::Group& get_light_shader() const { return m_light_shader; }
    GROUP::Group& edit_light_shader() { return m_light_shader; }

    void set_type(Light_type type) { m_type = type; }
    void set_area_shape(Light_area_shape shape) { m_area_shape = shape; }
    void set_area_radius(float radius) { m_area_radius = radius; }
    // 0 is refused with an error and stores 1.
    void set_area_size_x(float size);
    void set_area_size_y(float size);
    void set_spread(float spread) { m_spread = spread; }
    void set_distance(float distance) { m_distance = distance; }
    void set_light_def(DB::Typed_tag<MATERIAL::Material> material) { m_light_def = material; }

private:
    Light_type m_type;
    Light_area_shape m_area_shape = AREA_NONE;
    float m_area_radius = 1.0f;
    float m_area_size_x = 1.0f;
    float m_area_size_y = 1.0f;
    float m_spread = 0.0f;
    float m_distance = 0.0f;
    DB::Typed_tag<MATERIAL::Material> m_light_def;
    GROUP::Group m_light_shader;
};

} // namespace LIGHT
} // namespace QV

#endif
