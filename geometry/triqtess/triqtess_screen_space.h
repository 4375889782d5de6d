// Refinement by projected length in pixels. Faces are measured in camera space; a face that
// reaches the camera's near plane is cut there: the pieces in front are refined, the pieces
// behind are written as they are, fanned at every vector the refined side put on the cut so
// that no T-junction opens along it.
#ifndef GEOMETRY_TRIQTESS_TRIQTESS_SCREEN_SPACE_H
#define GEOMETRY_TRIQTESS_TRIQTESS_SCREEN_SPACE_H

#include "base/cont/array.h"
#include "geometry/triqtess/triqtess_adaptive.h"

namespace QV {
namespace TRIQTESS {

class Screen_space_tessellator : public Adaptive_tessellator {
public:
    Screen_space_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                             const GAPLIB::Default_gap_context& context, bool share_base_vectors);

    // count 0: the whole mesh. True only when some face was split and the output started.
    bool run(const uint32_t* faces, uint32_t count) override;
    // One face (bit 31 for a quad) in a fresh face-list tessellator: the face's corners become
    // output vectors 0 to 3 before any split vector.
    bool run(uint32_t face);
    bool run(const CONT::Array<uint32_t>& faces)
    {
        run(faces.data(), uint32_t(faces.size()));
        return true;
    }
    void run_border_tessellation(const uint32_t* faces, uint32_t count, const uint8_t* tri_flags,
                                 const uint8_t* quad_flags) override;
    void get_edge_lengths(const SCENE::Vector3* corners, uint32_t n, float* lengths, bool* force_1_4) const override;

    void clip_and_split_current_base_triangle();
    void clip_and_split_current_base_quad();
    void clip_and_split_current_border_base_triangle(uint8_t flags);
    // Writes T, fanned at every vector waiting in the edge map on its edge from corner i to
    // corner j.
    void recursive_refine_clipped_tri(const SCENE::Tri& t, uint8_t i, uint8_t j);
    // The vector where the current face's edge from corner a to corner b meets the near plane.
    uint32_t get_clip_vector_index(const SCENE::Quad& corners, uint8_t a, uint8_t b);

    bool was_refined() const { return m_refined; }

protected:
    void refine_current() override;
    SCENE::Vector3 base_position(uint32_t base_index) const override;

private:
    bool is_clipped(uint8_t corner) const;
    void refine(const SCENE::Tri& t);
    void refine(const SCENE::Quad& q);
    void border_refine(const SCENE::Tri& t, uint8_t flags);

    const GAPLIB::View* m_view;
    bool m_refined = false;
    bool m_orthographic = false;
    float m_near = 0;
};

} // namespace TRIQTESS
} // namespace QV

#endif
