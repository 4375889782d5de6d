// The base of the triangle/quad tessellators: the current base face, the base-to-output vector
// map of face lists, the edge map through which the two faces of an edge share its split
// vectors (so no cracks open), and the uniform 4-1 split that cuts every edge of the current
// face into 2^level segments. Also the free splits that write a uniform split straight into a
// data manager without sharing anything between faces, for regions and kits.
#ifndef GEOMETRY_TRIQTESS_TRIQTESS_TESSELLATOR_H
#define GEOMETRY_TRIQTESS_TRIQTESS_TESSELLATOR_H

#include "geometry/triqtess/triqtess_data_manager.h"

#include <map>

namespace QV {
namespace GAPLIB {
class Gap_context;
}
namespace TRIQTESS {

// The deepest uniform split: 4^12 triangles out of one face.
const uint32_t MAX_SPLIT_LEVEL = 12;

class Tessellator : public Data_manager {
public:
    // Key of a pending split: the edge's two output vectors, and where along it the split
    // lies as the weight of the lower-numbered end. Two faces asking for the same point of
    // an edge share one vector; a request for another point of it gets a vector of its own.
    struct Edge {
        uint32_t low;
        uint32_t high;
        float weight_low;
    };
    struct Edge_cmp {
        bool operator()(const Edge& a, const Edge& b) const
        {
            if (a.low != b.low)
                return a.low < b.low;
            if (a.high != b.high)
                return a.high < b.high;
            return a.weight_low < b.weight_low;
        }
    };

    Tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, bool share_base_vectors, bool triquad_output);
    ~Tessellator() override;

    void clear() override;
    // count 0: the whole base mesh.
    virtual bool run(const uint32_t* faces, uint32_t count) = 0;
    virtual void run_border_tessellation(const uint32_t* faces, uint32_t count, const uint8_t* tri_flags,
                                         const uint8_t* quad_flags);
    virtual uint32_t create_edge_split_vector(uint32_t a, uint32_t b, uint8_t corner_a, uint8_t corner_b, float t);

    // False for a face the base does not hold.
    bool set_current_base_tri(uint32_t t);
    bool set_current_base_quad(uint32_t q);
    uint32_t get_new_vector_index(uint32_t base_index, uint32_t face, bool is_quad, uint8_t corner);
    uint32_t get_edge_split_vector_index(uint32_t a, uint32_t b, uint8_t corner_a, uint8_t corner_b, float t);
    void get_current_base_face_coord(uint32_t index, Vector2d* coord) const;
    uint32_t get_old_vector_index(uint32_t index) const;
    void do_triangle_4_1_split(uint32_t level);
    void do_quad_4_1_split(uint32_t level);
    void add_base_faces(const uint32_t* faces, uint32_t count);
    // Border pass: the slots of edge list E between s0 and s1, halving the edge recursively
    // through the edge map, so that the region's split vectors are found again.
    void add_border_edge_vectors_rec(std::vector<uint32_t>& E, uint8_t corner_a, uint8_t corner_b, uint32_t s0,
                                     uint32_t s1, uint32_t levels_left);
    // The strip of triangles between edge e (its vectors E) and the face's first inner row; X
    // and Y are the vectors one segment along the next and the previous edge. take_end and
    // take_start: whether this strip fills the triangles at its end and start corners.
    void tessellate_border_edge(uint32_t face, bool is_quad, uint8_t edge, const std::vector<uint32_t>& E, uint32_t X,
                                bool take_end, uint32_t Y, bool take_start);

    size_t get_open_edge_count() const { return m_edge_splits.size(); }
    // Face-list mode: the output number of each base vector, null_index where no face used it.
    const std::vector<uint32_t>& get_base_to_output() const { return m_base_to_output; }
    const uint32_t* get_current_tri() const { return m_current_tri; }
    const uint32_t* get_current_quad() const { return m_current_quad; }

protected:
    void add_tri_edge_vectors_rec(std::vector<uint32_t>& grid, uint32_t n, uint32_t s0, uint32_t s1, uint32_t left);
    void add_quad_edge_vectors_rec(std::vector<uint32_t>& grid, uint32_t n, uint32_t s0, uint32_t s1, uint32_t left);
    // The refinement vector behind an output index; null for a shared base vector.
    const Ref_vector* refinement_of(uint32_t index) const;
    // Output index of corner c of base face (bit 31 for a quad), as the current numbering has it.
    uint32_t mapped_corner(uint32_t face, uint32_t c) const;
    // Reserves n more triangles and vectors beyond what the output and the refinement vectors
    // hold, when the counts stay in range.
    void reserve_more(uint64_t triangles, uint64_t vectors);

    bool m_faces_started;
    uint32_t m_shared_vector_count;
    std::map<Edge, uint32_t, Edge_cmp> m_edge_splits;
    std::vector<uint32_t> m_base_to_output;
    bool m_current_is_quad = false;
    uint32_t m_current_face = 0;
    uint32_t m_current_tri[3] = {null_index, null_index, null_index};
    uint32_t m_current_quad[4] = {null_index, null_index, null_index, null_index};
};

// Uniform splits written straight into a data manager in face-list mode with no refinement
// vectors; corners are points of base face `face`'s domain.
void do_triangle_4_1_split(Data_manager* dm, uint32_t face, const Vector2d& c0, const Vector2d& c1,
                           const Vector2d& c2, uint32_t level);
void do_quad_4_1_split(Data_manager* dm, uint32_t face, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2,
                       const Vector2d& c3, uint32_t level);
void do_face_4_1_split(Data_manager* dm, uint32_t face, uint32_t level);
// A level reduced for the list's length, so that the whole list comes to about 4^level faces.
void do_list_4_1_split(Data_manager* dm, const uint32_t* faces, uint32_t count, uint32_t level);

class Parametric_tessellator : public Tessellator {
public:
    // Levels above MAX_SPLIT_LEVEL are cut to it with a warning.
    Parametric_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, uint32_t level,
                           bool share_base_vectors);
    // The level is the context's const_u, truncated; negative or not finite gives 0, with a
    // warning.
    Parametric_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, const GAPLIB::Gap_context& context,
                           bool share_base_vectors);

    bool run(const uint32_t* faces, uint32_t count) override;
    // The parts of the listed faces' uniform splits that lie along their edges and corners
    // that touch the region (flags: bits 0-3 edges, 4-7 corners; edge bits win), into the
    // border mesh the output was switched to.
    void run_border_tessellation(const uint32_t* faces, uint32_t count, const uint8_t* tri_flags,
                                 const uint8_t* quad_flags) override;
    void add_base_vectors(const uint32_t* faces, uint32_t count);
    uint32_t get_level() const { return m_level; }

    // One border face: its corners' output vectors and its flags.
    struct Parametric_split {
        Parametric_tessellator* tessellator;
        void operator()(const SCENE::Tri& corners, uint8_t flags) const;
        void operator()(const SCENE::Quad& corners, uint8_t flags) const;
    };

private:
    void split_current(bool quad);
    void border_edges(const uint32_t* F, uint32_t N, uint8_t flags);
    void border_corners(const uint32_t* F, uint32_t N, uint8_t flags);

    uint32_t m_level;
};

// The level a const_u asks for, within 0 .. MAX_SPLIT_LEVEL; *clamped tells whether it had to
// be cut.
uint32_t parametric_level(float const_u, bool* clamped);

} // namespace TRIQTESS
} // namespace QV

#endif
