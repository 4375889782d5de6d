// The leaf records of a traversed scene: one per placed object, light, sub-assembly and moving
// group, and the camera. They are values that live in the pages of the scene's paged tables;
// each writes and reads a fixed stream form, which travels with its page to other hosts and
// into swap files.
//
// Transforms are double 4x4 matrices applied to row vectors (p x M).
#ifndef SCENE_TRAVERSE_TRAVERSE_LEAVES_H
#define SCENE_TRAVERSE_TRAVERSE_LEAVES_H

#include "base/attr/type.h"
#include "db/core/element.h"
#include "db/core/types.h"
#include "db/pager/pager.h"
#include "qv/math.h"
#include "scene/element/bbox.h"
#include "scene/element/scene_object.h"
#include "scene/traverse/traverse_version.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace LIGHT {
class Light;
}
namespace TRAVERSE {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;
typedef qv::math::Vector<float, 4> Color4;

// The material shader types, in the order of their values.
const unsigned int SHADER_TYPE_COUNT = 13;

// Reserved attribute ids that reach record fields.
const unsigned int ATTR_LABEL = 32;
const unsigned int ATTR_RAY_OFFSET = 33;
const unsigned int ATTR_MATERIAL = 34;

// The type and element count of a record field; type 0 and count 0 when there is none.
struct Field_descriptor {
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    std::uint64_t count = 0;
};

// p x q: with row vectors the product applies p first.
Matrix4d multiply(const Matrix4d& p, const Matrix4d& q);

// det3 of the upper-left 3x3 is negative; 0 and NaN are not.
bool is_mirrored(const Matrix4d& m);

class Leaf : public DB::Element<Leaf, 0> {
public:
    Leaf();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    // Bit id (mod 32) of flags_present is set; that of flags follows value.
    void set_flag(unsigned int id, bool value);
    // Sets world2obj and recomputes mirrored; obj2world is the caller's.
    void set_world2obj(const Matrix4d& matrix);
    // The field for reserved attribute id, or null (descriptor emptied).
    void* get_field(unsigned int id, Field_descriptor* out);
    const void* get_field(unsigned int id, Field_descriptor* out) const
    {
        return const_cast<Leaf*>(this)->get_field(id, out);
    }

    std::uint32_t m_flags = 0;
    std::uint32_t m_flags_present = 0;
    DB::Tag m_tag;
    std::int32_t m_label = 0;
    SCENE::Bbox m_bbox;
    SCENE::Bbox m_bbox_m;
    Matrix4d m_world2obj;
    Matrix4d m_obj2world;
    Matrix4d m_transform_motion;
    bool m_mirrored = false;
};

// The shader functions of a leaf: per shader type either no list or one first-function index
// per material (0 for none).
struct Leaf_material {
    std::uint32_t m_material_count = 0;
    std::vector<std::uint32_t> m_functions[SHADER_TYPE_COUNT];

    // Sizes the list of type to the material count (new entries 0), or empties it.
    void set_shader_kind_present(unsigned int type, bool present);
    // The first function of material slot (slot 0 past the count); 0 for none.
    std::uint32_t lookup(unsigned int type, std::uint32_t slot) const;
    bool operator==(const Leaf_material& other) const;
};

void write(SERIAL::Serializer* serializer, const Leaf_material& material);
// A list longer than the bytes left fails the reader and leaves the list empty.
void read(SERIAL::Deserializer* deserializer, Leaf_material* material);

class Leaf_object : public Leaf {
public:
    Leaf_object();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Leaf_object"; }
    Element_base* copy() const override { return new Leaf_object(*this); }
    void* get_field(unsigned int id, Field_descriptor* out);
    const void* get_field(unsigned int id, Field_descriptor* out) const
    {
        return const_cast<Leaf_object*>(this)->get_field(id, out);
    }

    DB::Tag m_geometry_tag;
    DB::Tag m_dual_graph;
    DB::Tag m_static_region_list;
    DB::Tag m_dynamic_region_list;
    bool m_has_approx = false;
    bool m_has_approx_curve = false;
    bool m_animated_mesh = false;
    float m_ray_offset = 0.0f;
    SCENE::Approx m_approx;
    SCENE::Approx m_approx_curve;
    std::uint32_t m_inheritance_node = 0;
    Leaf_material m_materials;
    std::uint32_t m_movable_group = 0;
};

// Light kinds as the light element numbers them.
enum Leaf_light_type { LIGHT_POINT = 0, LIGHT_SPOT = 1, LIGHT_INFINITE = 2, LIGHT_PLANAR = 3 };

class Leaf_light : public Leaf {
public:
    Leaf_light();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Leaf_light"; }
    Element_base* copy() const override { return new Leaf_light(*this); }
    void* get_field(unsigned int id, Field_descriptor* out);
    const void* get_field(unsigned int id, Field_descriptor* out) const
    {
        return const_cast<Leaf_light*>(this)->get_field(id, out);
    }

    // Resets the attribute fields (color to shmap_motion) to their defaults.
    void set_default_attribute_values();
    // Opens the light element of m_tag and sets the shadow-map view; a light that no longer
    // opens keeps its old view.
    void prepare_shadowmap(DB::Transaction* transaction, const SCENE::Bbox& scene_box);
    // The shadow-map view of a light of type with spot spread, over the scene box. A spread
    // outside (0, 1] is clamped into it, with a warning.
    void set_shadowmap_parameters(int type, float spread, const SCENE::Bbox& scene_box);
    void set_shadowmap_parameters(const LIGHT::Light& light, const SCENE::Bbox& scene_box);

    Leaf_material m_materials;
    Color4 m_color;
    float m_energy;
    std::uint32_t m_c_photons_store;
    std::uint32_t m_c_photons_emit;
    std::uint32_t m_gi_photons_store;
    std::uint32_t m_gi_photons_emit;
    float m_area_samples;
    std::int32_t m_shmap_type;
    std::int32_t m_shmap_mode;
    float m_shmap_bias;
    std::uint32_t m_shmap_resolution_x;
    std::uint32_t m_shmap_resolution_y;
    std::int32_t m_shmap_window[4];
    float m_shmap_samples;
    float m_shmap_light_diam;
    float m_shmap_softness;
    float m_shmap_filter;
    bool m_shmap_motion;
    float m_shmap_frustum_width = 1.0f;
    Matrix4d m_world2light;
};

class Leaf_assembly : public Leaf {
public:
    Leaf_assembly();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Leaf_assembly"; }
    Element_base* copy() const override { return new Leaf_assembly(*this); }

    DB::Tag m_assembly;
    DB::Tag m_scene;
    std::uint32_t m_inheritance_node = 0xFFFFFFFFu;
    std::uint32_t m_override_flags = 0;
    Leaf_material m_materials;
    // 0 standard, 1 override, 2; any other value is kept as 3.
    std::uint32_t m_material_propagation = 0;
};

class Movable_group : public Leaf {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Movable_group"; }
    Element_base* copy() const override { return new Movable_group(*this); }

    Group_object_transform_version m_transform_version;
    std::uint32_t m_first_object = 0xFFFFFFFFu;
};

// The camera; its own stream form is that of Leaf, the rest travels with Scene_leaf_camera.
class Leaf_camera : public Leaf {
public:
    std::string get_class_name() const override { return "Leaf_camera"; }
    Element_base* copy() const override { return new Leaf_camera(*this); }

    std::uint32_t m_lens_function = 0;
    std::uint32_t m_volume_function = 0;
    std::uint32_t m_environment_function = 0;
    std::uint32_t m_output_function = 0;
    Matrix4d m_instance_transform = Matrix4d::identity();
};

const unsigned int SCENE_LEAF_CAMERA_CLASS_ID = 0x5F534C43u; // '_SLC'

class Scene_leaf_camera : public DB::Element<Scene_leaf_camera, SCENE_LEAF_CAMERA_CLASS_ID> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Scene_leaf_camera"; }
    DB::Journal_type get_journal_flags() const override { return DB::JOURNAL_NONE; }

    // The camera-to-raster matrix of the camera element of m_camera.m_tag; the identity when
    // the camera does not open.
    void get_camera_to_raster(DB::Transaction* transaction, Matrix4d* out) const;

    Leaf_camera m_camera;
};

struct Camera_view {
    bool orthographic = false;
    float clip_min = 0.0f;
    float clip_max = 0.0f;
    float focal = 1.0f;
    float aperture = 1.0f;
    float aspect = 1.0f;
    int resolution_x = 0;
    int resolution_y = 0;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
};
// Camera space to homogeneous raster coordinates: perspective depth -near goes to 0 and
// -far to 1 after the division by w.
Matrix4d camera_to_raster(const Camera_view& view);

// Page classes of the leaf tables.
const unsigned int OBJECT_PAGE_CLASS_ID = 0x5F536331u;   // '_Sc1'
const unsigned int LIGHT_PAGE_CLASS_ID = 0x5F536332u;    // '_Sc2'
const unsigned int FUNCTION_PAGE_CLASS_ID = 0x5F536333u; // '_Sc3'
const unsigned int ASSEMBLY_PAGE_CLASS_ID = 0x5F536334u; // '_Sc4'
const unsigned int GROUP_PAGE_CLASS_ID = 0x5F536335u;    // '_Sc5'

typedef PAGER::Vector<Leaf_object, 1024, OBJECT_PAGE_CLASS_ID> Object_vector;
typedef PAGER::Vector<Leaf_light, 256, LIGHT_PAGE_CLASS_ID> Light_vector;
typedef PAGER::Set<Leaf_assembly, 256, ASSEMBLY_PAGE_CLASS_ID> Assembly_set;
typedef PAGER::Vector<Movable_group, 256, GROUP_PAGE_CLASS_ID> Group_vector;

// Registers the paged tables of the leaf records and '_SLC'.
void register_leaf_classes(SERIAL::Deserialization_manager* manager);

} // namespace TRAVERSE
} // namespace QV

#endif
