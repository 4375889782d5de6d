// The bookkeeping under the triangle/quad tessellators: one output mesh built from a base mesh.
// New vectors are recorded as refinement vectors (a base face and a point of its parameter
// domain) and become positions and attribute values only when the tessellation is finished,
// interpolated from the face's corners: linearly over a triangle's half square
// 0 <= y <= x <= 1, bilinearly over a quad's unit square. Faces are appended at once, each with
// the material of the base face it came from.
//
// Numbering: with shared base vectors, output vectors below the base's vector count are the
// base's own and refinement vector k is output vector count + k; otherwise (face lists) every
// output vector is a refinement vector and refinement vector k is output vector k.
//
//   Data_manager data(base, false, false);
//   uint32_t a = data.add_base_refinement_vector(face, false, 0), ...;
//   data.add_face(SCENE::Tri{{a, b, c}}, face, false);
//   SCENE::Object_tri* mesh = data.dump_tessellation(false);  // the caller's; null when empty
#ifndef GEOMETRY_TRIQTESS_TRIQTESS_DATA_MANAGER_H
#define GEOMETRY_TRIQTESS_TRIQTESS_DATA_MANAGER_H

#include "geometry/geolib/geolib_attr_creator.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include "qv/math.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRIQTESS {

const uint32_t null_index = 0xFFFFFFFFu;
const uint32_t QUAD_FACE = 0x80000000u;

typedef qv::math::Vector<double, 2> Vector2d;

// Corner coordinates of the face domain: (0,0), (1,0), (1,1), (0,1).
extern const Vector2d base_coord[4];

struct Ref_vector {
    // 0..3: a copy of that corner of face; null_index: interpolated at coord.
    uint32_t corner = null_index;
    // Bit 31 set for a quad.
    uint32_t face = 0;
    Vector2d coord;
};

class Data_manager {
public:
    Data_manager(const SCENE::Access_object<SCENE::Object_tri>& base, bool share_base_vectors, bool triquad_output);
    virtual ~Data_manager();
    Data_manager(const Data_manager&) = delete;
    Data_manager& operator=(const Data_manager&) = delete;

    // Finishes the output and hands it to the caller. Without keep, an output with no vector
    // or no face gives null (and the manager keeps nothing).
    SCENE::Object_tri* dump_tessellation(bool keep);
    // From now on faces and vectors go to mesh, which stays the caller's; its vectors number
    // on from the refinement vectors so far.
    void switch_to_border_tessellation(SCENE::Object_tri* mesh);
    virtual void clear();
    void clear_tessellation();
    void init_tessellation(bool triquad);

    uint32_t add_refinement_vector(uint32_t face, bool is_quad, const Vector2d& coord);
    uint32_t add_base_refinement_vector(uint32_t face, bool is_quad, uint8_t corner);
    uint32_t copy_base_vector(uint32_t base_index);
    uint32_t copy_vector(const Ref_vector& r);
    void set_cached_base_face(uint32_t face);
    void add_refinement_vectors_to_tessellation();
    void reserve_vector(uint32_t n);
    void reserve_tri(uint32_t n);
    void reserve_quad(uint32_t n);

    // face: a base quad index (bit 31 clear) when is_quad_base.
    void add_face(const SCENE::Tri& t, uint32_t face, bool is_quad_base);
    void add_face(const SCENE::Quad& q, uint32_t face, bool is_quad_base);

    const SCENE::Access_object<SCENE::Object_tri>& get_base() const { return m_base; }
    SCENE::Object_tri* get_output() const { return m_output; }
    const std::vector<Ref_vector>& get_refinement_vectors() const { return m_refinement_vectors; }
    uint32_t get_border_start() const { return m_border_start; }
    bool is_triquad_output() const { return m_triquad_output; }
    uint32_t get_base_vector_count() const { return uint32_t(m_base.get_vectors().size()); }
    GEOLIB::Prim_attr_creator& get_prim_attrs() { return m_prim_attrs; }

protected:
    void get_base_mesh_attributes();
    void init_and_get_vector_attributes();
    void get_vector_attributes();
    // The base vector of corner c of face (bit 31 for a quad); null_index past the lists or
    // past the vectors.
    uint32_t corner_vector(uint32_t face, uint32_t c) const;
    uint32_t copy_cached_base_vector(const Ref_vector& r);
    void append_material(uint32_t face, bool is_quad_base, bool to_quad);
    // The output number of refinement vector k.
    uint32_t output_index(uint32_t k) const;

    SCENE::Access_object<SCENE::Object_tri> m_base;
    const SCENE::Object_triquad* m_base_triquad = nullptr;
    std::vector<const SCENE::Attribute_object*> m_vector_attributes;
    std::vector<uint32_t> m_attribute_float_counts;
    SCENE::Object_tri* m_output = nullptr;
    bool m_owns_output = false;
    bool m_triquad_output = false;
    bool m_share_base_vectors;
    uint32_t m_border_start = 0;
    std::vector<Ref_vector> m_refinement_vectors;
    GEOLIB::Prim_attr_creator m_prim_attrs;
    std::vector<SCENE::Attribute_object*> m_output_vector_attributes;
    uint32_t m_cached_face = null_index;
    bool m_cached_face_is_quad = false;
    const SCENE::Vector3* m_cached_positions[4] = {nullptr, nullptr, nullptr, nullptr};
    // Per corner, per carried attribute: the corner's element (null past the lists).
    std::vector<const char*> m_cached_values[4];
};

} // namespace TRIQTESS
} // namespace QV

#endif
