// The exact vertex welder: merges the vertices of one or more triangle meshes whose
// transformed positions are equal, keeping one vector per distinct set of attribute values
// at a position so that creases and texture seams survive.
//
//   Welder welder(inputs);              // every pass that decides the result
//   CONT::Array<DB::Tag> materials;
//   std::unique_ptr<SCENE::Object_tri> mesh(welder.to_obj_tri(&materials));
//
// Positions count as equal when they compare equal as floats: -0 and +0 are one position,
// and a coordinate that is not a number makes its vertex a position of its own. Triangles
// naming a vector beyond their mesh's vectors are dropped with a warning.
#ifndef GEOMETRY_GEOLIB_GEOLIB_WELD_H
#define GEOMETRY_GEOLIB_GEOLIB_WELD_H

#include "base/attr/attribute_set.h"
#include "base/cont/array.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace GEOLIB {

// One input mesh of the welders.
struct Welder_mesh_input {
    // The mesh's attribute objects gathered into a set of the input's own.
    explicit Welder_mesh_input(const SCENE::Access_object<SCENE::Object_tri>& mesh);
    // The same over a deep copy of extra, whose entries the mesh's attribute objects replace.
    Welder_mesh_input(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                      const ATTR::Attribute_set& extra);

    bool is_attribute_subset(const Welder_mesh_input& other) const;
    bool is_compatible(const Welder_mesh_input& other) const;
    // The tags of the object's own "material" attribute.
    void read_material_tags_from_mesh();

    uint32_t get_tri_count() const { return m_mesh.get_ptr() ? m_mesh->get_tri_count() : 0; }
    uint32_t get_vector_count() const { return static_cast<uint32_t>(m_mesh.get_vectors().size()); }

    SCENE::Access_object<SCENE::Object_tri> m_mesh;
    std::shared_ptr<ATTR::Attribute_set> m_attributes;
    CONT::Array<DB::Tag> m_material_tags;
    // Row-vector convention: the translation is in elements 12 to 14.
    double m_transform[16];
};

// Stable radix sort of count records of record_size bytes by the little-endian 32-bit
// unsigned key at key_offset.
void sort_4bytes(unsigned char* data, size_t count, size_t record_size, size_t key_offset);

class Welder {
public:
    explicit Welder(const CONT::Array<Welder_mesh_input>& inputs);
    // One mesh: its triangles keep their own material indexes.
    explicit Welder(const SCENE::Access_object<SCENE::Object_tri>& mesh);
    ~Welder();
    Welder(const Welder&) = delete;
    Welder& operator=(const Welder&) = delete;

    // The welded mesh, owned by the caller; the distinct material tags are appended to
    // materials in slot order when it is given. Called once.
    SCENE::Object_tri* to_obj_tri(CONT::Array<DB::Tag>* materials);

    // Every input has a triangle and a vector (an empty list is valid).
    bool is_input_meshes_valid() const;

    uint32_t get_welded_count() const { return m_welded_count; }
    uint32_t get_seam_count() const { return m_seam_count; }
    uint32_t get_seam_vtx_count() const { return m_seam_vtx_count; }
    uint32_t get_unref_count() const { return m_unref_count; }
    // The vectors to_obj_tri writes.
    uint32_t get_final_count() const { return m_seam_vtx_count + m_welded_count - m_unref_count; }

private:
    struct Vattr {
        uint32_t id;
        const ATTR::Type* type;
        uint32_t size;
    };
    struct Vfinal {
        float pos[3];
        uint32_t seams;     // first seam block, NO_SEAM when none
        uint32_t out_index; // first output vector
    };
    struct Tfinal {
        uint32_t material;
        uint32_t v[3];
    };
    static const uint32_t NO_SEAM = 0xFFFFFFFFu;

    void weld_vtx();
    void detect_seams();
    void update_bsize(const ATTR::Attribute_set& attributes);
    // The mesh's attribute for each welded attribute; null where it has none of that size.
    std::vector<const SCENE::Attribute_object*>
    resolve_vattrs(const SCENE::Access_object<SCENE::Object_tri>& mesh) const;
    void pack_vblk(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                   const std::vector<const SCENE::Attribute_object*>& sources, unsigned char* block,
                   uint32_t triangle, uint32_t corner) const;
    void add_vsblk(uint32_t position, const unsigned char* block);
    void sort_materials();
    void slots_from_mesh();
    // Whether every index of the triangle names a vector of the input.
    bool is_triangle_valid(size_t input, uint32_t triangle) const;
    void mark_invalid_triangles();
    unsigned char* seam_block(uint32_t seam) { return &m_seam_blocks[size_t(seam) * m_block_size]; }

    uint32_t m_tri_count = 0;
    uint32_t m_vtx_count = 0;
    uint32_t m_welded_count = 0;
    uint32_t m_seam_count = 0;
    uint32_t m_unref_count = 0;
    uint32_t m_seam_vtx_count = 0;
    uint32_t m_block_size = 0;
    std::vector<Welder_mesh_input> m_inputs;
    CONT::Array<DB::Tag> m_materials;
    std::vector<Vattr> m_vattrs;
    std::vector<Vfinal> m_vfinal;
    std::vector<Tfinal> m_tfinal;
    std::vector<uint32_t> m_vertex_map;
    std::vector<uint32_t> m_ref_counts;
    std::vector<unsigned char> m_blocks;
    // Seam blocks: m_block_size bytes each, linked per position through m_seam_next.
    std::vector<unsigned char> m_seam_blocks;
    std::vector<uint32_t> m_seam_next;
    // Per input, per triangle: false for a triangle naming a vector the input lacks.
    std::vector<std::vector<bool>> m_valid;
    std::vector<uint32_t> m_vertex_offsets;
};

} // namespace GEOLIB
} // namespace QV

#endif
