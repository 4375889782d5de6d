// The common base of geometric scene elements: vectors, bounding and motion boxes, maximum
// displacement, and a vector source through which one object indexes the vectors of another.
// Data that varies over the object lives in attribute objects of the attribute set.
#ifndef SCENE_ELEMENT_SCENE_OBJECT_H
#define SCENE_ELEMENT_SCENE_OBJECT_H

#include "base/attr/attribute.h"
#include "db/core/access.h"
#include "scene/element/bbox.h"
#include "scene/element/scene.h"

#include "qv/math.h"

#include <memory>
#include <vector>

namespace QV {
namespace SCENE {

// Reserved ids of the attributes geometric objects carry.
const Attr_resv_id ATTR_MATERIAL = 34;
const Attr_resv_id ATTR_APPROX = 35;
const Attr_resv_id ATTR_APPROX_CURVE = 36;
const Attr_resv_id ATTR_OBJ_NORMAL = 37;
const Attr_resv_id ATTR_OBJ_MOTION = 38;
const Attr_resv_id ATTR_OBJ_MATERIAL_INDEX = 39;
const Attr_resv_id ATTR_OBJ_QUAD_MATERIAL_INDEX = 40;
const Attr_resv_id ATTR_OBJ_DERIVS = 41;
const Attr_resv_id ATTR_OBJ_PRIM_LABEL = 42;
const Attr_resv_id ATTR_OBJ_DUAL = 43;
const Attr_resv_id ATTR_TEXTURE_0 = 191;

typedef qv::math::Matrix<double, 4, 4> Matrix4x4d;

// A tessellation request.
struct Approx {
    enum Method : uint8_t { PARAMETRIC = 0, LENGTH_3D = 1, LENGTH_PIXEL = 2, DIST_RATIO = 3 };

    float const_u = 0.0f;
    float const_v = 0.0f;
    uint8_t method = PARAMETRIC;
    uint8_t sharp = 0;

    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
    void dump() const;
    // A plain attribute of n records named name ("approx", id 35, for null), owned by the caller.
    static ATTR::Attribute* create_attribute(const Approx* records, unsigned int n,
                                             const char* name, bool override_);
    static ATTR::Attribute* create_attribute(const std::vector<Approx>& records, const char* name,
                                             bool override_);
};

class Object : public Scene_element<Object, make_class_id('_', 'O', 'b', '\0')> {
public:
    Object() : m_bbox(Bbox::empty()) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override { return sizeof(*this) + m_vectors.size() * 12; }
    DB::Journal_type get_journal_flags() const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    virtual Bbox get_transformed_bbox(const Matrix4x4d& matrix, DB::Transaction* transaction) const;
    virtual void bbox_recalculate(DB::Transaction* transaction);
    virtual bool check_consistency(DB::Transaction* transaction) const;
    virtual bool check_attributes() const;
    void bbox_m_recalculate(DB::Transaction* transaction);

    const Bbox& get_bbox() const { return m_bbox; }
    void set_bbox(const Bbox& box) { m_bbox = box; }
    const Bbox& get_bbox_m() const { return m_bbox_m; }
    void set_bbox_m(const Bbox& box) { m_bbox_m = box; }
    float get_max_displace() const { return m_max_displace; }
    void set_max_displace(float value) { m_max_displace = value; }
    DB::Tag get_vector_source() const { return m_vector_source; }
    void set_vector_source(DB::Tag tag) { m_vector_source = tag; }
    const std::vector<Vector3>& get_vectors() const { return m_vectors; }
    std::vector<Vector3>& edit_vectors() { return m_vectors; }
    uint32_t get_vector_count() const { return static_cast<uint32_t>(m_vectors.size()); }
    unsigned int add_vector(const Vector3& vector);

protected:
    // Exchanges every field of the object part, the element base included.
    void swap_object(Object& other);

    Bbox m_bbox;
    Bbox m_bbox_m;
    float m_max_displace = 0.0f;
    DB::Tag m_vector_source;
    std::vector<Vector3> m_vectors;
};

// The root of object's vector-source chain, read in transaction: the object itself when its
// vector source is 0. The accesses that reach the root stay in holder while it is used. A
// chain that runs in a circle, or that the transaction cannot read, gives null.
const Object* resolve_vector_root(const Object& object, DB::Transaction* transaction,
                                  std::unique_ptr<DB::Access<Object, true>>* holder);

} // namespace SCENE
} // namespace QV

#endif
