// Cuts a triangle or triangle/quad mesh into dynamic regions: a hierarchy over its faces in
// camera space, walked from the root; a subtree whose box the context's criterion accepts
// becomes one region (a face, a list of up to four, or a subtree with its shape), and where
// even a leaf is too coarse each of its faces becomes a region.
//
//   Region_builder builder(context);
//   builder.init_and_store_mesh(transaction, mesh);   // or init(access) for a stored mesh
//   GAP::Dynamic_region_list* list = builder.run();   // the caller's
#ifndef GEOMETRY_TRIQREG_TRIQREG_BUILDER_H
#define GEOMETRY_TRIQREG_TRIQREG_BUILDER_H

#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "raytrace/bvh/bvh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace TRIQREG {

class Region_builder {
public:
    explicit Region_builder(const GAPLIB::Dynamic_region_context& context);
    Region_builder(const Region_builder&) = delete;
    Region_builder& operator=(const Region_builder&) = delete;

    bool is_initialized() const { return m_mesh_tag.is_valid(); }
    void init(const DB::Access<SCENE::Object_tri>& mesh);
    // Takes the mesh; pure triangle meshes are reordered so that each region's faces lie
    // together, then the mesh is stored.
    void init_and_store_mesh(DB::Transaction* transaction, SCENE::Object_tri* mesh);
    // A new list, the caller's; the builder is empty again afterwards.
    GAP::Dynamic_region_list* run();

    // The subtree from node `first` up to node `end` in the shape regions carry (every two
    // levels of the hierarchy become one); *faces the number of faces in it.
    void encode_subtree(uint32_t first, uint32_t end, std::vector<uint8_t>* bytes, uint32_t* faces) const;

    const BVH::Bvh_t<3>& get_hierarchy() const { return m_bvh; }
    DB::Tag get_mesh_tag() const { return m_mesh_tag; }
    bool has_motion() const { return m_motion; }
    bool has_linear_motion() const { return m_linear_motion; }

private:
    void build_bvh(const SCENE::Object_tri& mesh);
    void set_motion(const SCENE::Object_tri& mesh);
    void fill_region_list();
    void add_face_region(uint32_t primitive);
    uint32_t add_subtree_region(uint32_t node);
    uint32_t face_reference(uint32_t primitive) const
    {
        return primitive < m_ntri ? primitive : ((primitive - m_ntri) | 0x80000000u);
    }

    const GAPLIB::Dynamic_region_context* m_context;
    const GAPLIB::Approx_evaluator* m_evaluator;
    DB::Tag m_mesh_tag;
    uint32_t m_ntri = 0;
    uint32_t m_nquad = 0;
    bool m_linear_motion = false;
    bool m_motion = false;
    BVH::Bvh_t<3> m_bvh;
    std::unique_ptr<GAP::Dynamic_region_list> m_list;
};

} // namespace TRIQREG
} // namespace QV

#endif
