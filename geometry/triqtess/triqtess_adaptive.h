// Adaptive refinement of triangle/quad meshes: each base face is split recursively (1-4, 1-2,
// quad into two quads or a quad and a triangle) until every edge of every leaf is short enough
// by the measure a subclass supplies. New vectors are edge midpoints in base-face coordinates,
// found again through the edge map by the face on the other side, so no cracks open.
//
// A threshold that is 0, negative or not finite would split every edge of positive length
// until the depth limit; such a run refines nothing and says so once. The depth limit bounds
// what one face can produce.
#ifndef GEOMETRY_TRIQTESS_TRIQTESS_ADAPTIVE_H
#define GEOMETRY_TRIQTESS_TRIQTESS_ADAPTIVE_H

#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/triqtess/triqtess_tessellator.h"

namespace QV {
namespace TRIQTESS {

// Depth steps one face may go down (two per nested split): 10 nested splits, at most 4^10
// leaves out of one face.
const uint32_t MAX_SPLIT_DEPTH = 20;

class Adaptive_tessellator : public Tessellator {
public:
    Adaptive_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, const GAPLIB::Gap_context& context,
                         bool share_base_vectors, bool triquad_output);

    void clear() override;
    uint32_t create_edge_split_vector(uint32_t a, uint32_t b, uint8_t corner_a, uint8_t corner_b, float t) override;
    // Squared length of edge k (corner k to k+1) of a face of n corners, in the subclass's
    // measure; force_1_4 may ask for a 1-4 split of a triangle.
    virtual void get_edge_lengths(const SCENE::Vector3* corners, uint32_t n, float* lengths, bool* force_1_4) const = 0;

    bool recursive_split(const SCENE::Tri& t, uint32_t depth);
    bool recursive_split(const SCENE::Quad& q, uint32_t depth);
    // The border pass: the same decisions, following only the sub-faces that still touch the
    // region (flags: bits 0-3 edges, 4-7 corners).
    bool recursive_border_split(const SCENE::Tri& t, uint8_t flags, uint32_t depth);
    bool recursive_border_split(const SCENE::Quad& q, uint8_t flags, uint32_t depth);
    void insert_first_base_faces();

    float get_threshold() const { return m_threshold; }
    // Whether the threshold allows refinement at all.
    bool can_refine() const { return m_can_refine; }
    bool faces_started() const { return m_faces_started; }

protected:
    const SCENE::Vector3& position(uint32_t output) const;
    // The face loop shared by the subclasses; positions of base vectors copied in face-list
    // mode come from base_position.
    bool run_faces(const uint32_t* faces, uint32_t count);
    virtual SCENE::Vector3 base_position(uint32_t base_index) const;
    // One base face of the face loop, its corners set.
    virtual void refine_current();
    // Positions of the current face's corners (and of base vectors it brought in).
    void prepare_current();
    // Which split a face of n corners with these squared edge lengths needs: 0 none, else 1
    // for 1-4, 2 for 1-2 (triangle) or two quads, 3 for a quad and a triangle; *edge the edge.
    int choose_split(const float* l, uint32_t n, bool force_1_4, uint32_t* edge) const;
    void border_1_2_split(const SCENE::Tri& t, uint8_t f, uint8_t edge, uint32_t depth);
    void border_1_4_split(const SCENE::Tri& t, uint8_t f, uint32_t depth);
    void border_1_2_tri_quad_split(const SCENE::Quad& q, uint8_t f, uint8_t edge, uint32_t depth);
    void border_1_2_quad_split(const SCENE::Quad& q, uint8_t f, uint8_t edge, uint32_t depth);
    void border_1_4_split(const SCENE::Quad& q, uint8_t f, uint32_t depth);

    void do_1_4_split(const SCENE::Tri& t, uint32_t depth);
    void do_1_2_split(const SCENE::Tri& t, uint8_t edge, uint32_t depth);
    void do_1_2_tri_quad_split(const SCENE::Quad& q, uint8_t edge, uint32_t depth);
    void do_1_2_quad_split(const SCENE::Quad& q, uint8_t edge, uint32_t depth);
    void do_1_4_split(const SCENE::Quad& q, uint32_t depth);
    void warn_depth();

    const GAPLIB::Gap_context& m_context;
    float m_threshold;
    bool m_can_refine;
    bool m_depth_warned = false;
    const SCENE::Vector3* m_base_positions = nullptr;
    std::vector<SCENE::Vector3> m_camera_positions;
    std::vector<SCENE::Vector3> m_vector_positions;
    SCENE::Vector3 m_corner_positions[4];
};

// Edges measured in the object's own space against the approximation's length.
class Object_space_tessellator : public Adaptive_tessellator {
public:
    Object_space_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, const GAPLIB::Gap_context& context,
                             bool share_base_vectors);
    // count 0: the whole mesh; then true only when some face was refined (else the base
    // stands as it is).
    bool run(const uint32_t* faces, uint32_t count) override;
    // The listed faces' parts along the region, by their flags (edge bits win over corner
    // bits), into the border mesh the output was switched to.
    void run_border_tessellation(const uint32_t* faces, uint32_t count, const uint8_t* tri_flags,
                                 const uint8_t* quad_flags) override;
    void get_edge_lengths(const SCENE::Vector3* corners, uint32_t n, float* lengths, bool* force_1_4) const override;
};

// Edges measured by the camera-distance criterion of a dynamic-region context, over the
// whole mesh or a face list; the output keeps quads. Positions are measured in camera space.
class Camera_dist_tessellator : public Adaptive_tessellator {
public:
    Camera_dist_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                            const GAPLIB::Dynamic_region_context& context);
    // count 0: the whole mesh; then true only when some face was refined.
    bool run(const uint32_t* faces, uint32_t count) override;
    // Squared apparent lengths; a face with edges both in and out of view asks for a 1-4 split.
    void get_edge_lengths(const SCENE::Vector3* corners, uint32_t n, float* lengths, bool* force_1_4) const override;

protected:
    SCENE::Vector3 base_position(uint32_t base_index) const override;

private:
    const GAPLIB::Camera_dist_approx_evaluator& m_evaluator;
};

} // namespace TRIQTESS
} // namespace QV

#endif
