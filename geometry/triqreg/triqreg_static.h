// Static regions of a triangle or triangle/quad mesh: the faces cut into sets of one material
// whose tessellation stays below the approximation module's "static_region_size" vertices,
// each set turned into a stored tessellation job. Material groups that fit are emitted whole;
// the rest are divided by the bounding-volume hierarchy builder, whose split policy asks the
// size measure whether a node's faces fit.
//
// Faces are numbered triangles first, then quads. Sizes are 64-bit throughout: a single face
// at a deep level already has more than 2^32 vertices.
#ifndef GEOMETRY_TRIQREG_TRIQREG_STATIC_H
#define GEOMETRY_TRIQREG_TRIQREG_STATIC_H

#include "geometry/gap/gap_static_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/triqreg/triqreg_adaptive_size.h"
#include "sched/jobs/job.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace QV {
namespace TRIQREG {

// The smallest box around one face's corners; the empty box for a face the mesh does not hold.
struct Triquad_bbox {
    Triquad_bbox(const SCENE::Access_object<SCENE::Object_tri>& mesh);
    GAP::Bbox3f operator()(uint32_t face) const;

    const SCENE::Access_object<SCENE::Object_tri>& object;
    uint32_t first_quad = 0;
    bool is_triquad = false;
};

// What the builder asks of a size measure, for a set of faces.
class Region_measure {
public:
    virtual ~Region_measure() {}
    // The most vertices one face can give.
    virtual uint64_t max_vertices() const = 0;
    // No set of n faces has fewer than n times this many vertices.
    virtual float low_factor() const = 0;
    virtual uint64_t vertices(const uint32_t* faces, uint32_t n) = 0;
    virtual uint64_t triangles(const uint32_t* faces, uint32_t n) const = 0;
};

// One uniform parametric level for the whole mesh. At level 0 the vertices are counted
// exactly (one mark bit per vector), so shared corners count once.
class Triquad_region_size : public Region_measure {
public:
    Triquad_region_size(const SCENE::Access_object<SCENE::Object_tri>& mesh, uint32_t level);

    uint64_t max_vertices() const override { return m_max_vertices; }
    float low_factor() const override { return m_low_factor; }
    uint64_t vertices(const uint32_t* faces, uint32_t n) override;
    uint64_t triangles(const uint32_t* faces, uint32_t n) const override;
    uint64_t get_tri_vertices() const { return m_tri_vertices; }
    uint64_t get_quad_vertices() const { return m_quad_vertices; }

private:
    const SCENE::Access_object<SCENE::Object_tri>& m_object;
    const std::vector<uint32_t>* m_quad_corners = nullptr;
    uint32_t m_level;
    uint32_t m_triangles;
    uint64_t m_tri_vertices, m_quad_vertices, m_max_vertices;
    float m_low_factor;
    std::vector<uint8_t> m_marks;
};

// One level per face, estimated from its edges against the length criterion.
class Adaptive_region_measure : public Region_measure {
public:
    explicit Adaptive_region_measure(const Triquad_adaptive_region_size& size) : m_size(size) {}
    uint64_t max_vertices() const override { return m_size.get_max_vertices(); }
    float low_factor() const override { return m_size.get_low_factor(); }
    uint64_t vertices(const uint32_t* faces, uint32_t n) override;
    uint64_t triangles(const uint32_t* faces, uint32_t n) const override { return m_size.get_ntri(faces, n); }

private:
    const Triquad_adaptive_region_size& m_size;
};

// (context, face numbers, count) -> a new tessellation job over those faces, not stored.
typedef std::function<SCHED::Job*(const GAPLIB::Default_gap_context&, const uint32_t*, uint32_t)>
    Region_job_factory;

// The budget a build runs with: "static_region_size", or its default when that is 0 (warned
// once), since a budget of nothing would make every face a region of its own.
uint32_t static_region_budget();

// Appends the regions of the whole mesh to the list: first those the hierarchy divided, group
// by group in depth-first leaf order, then one per group that fitted. Jobs are stored in the
// context's transaction; without one, regions name no job.
void build_static_regions(GAP::Static_region_list* list, const GAPLIB::Default_gap_context& context,
                          const SCENE::Access_object<SCENE::Object_tri>& mesh, Region_measure& size,
                          const Region_job_factory& factory, uint32_t triangles, uint32_t quads);

} // namespace TRIQREG
} // namespace QV

#endif
