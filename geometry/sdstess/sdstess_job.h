// The job '*SSt' that refines one static region of a subdivision-surface leaf of a traversed
// scene, or the whole object, into a triangle mesh, its result element; and the static region
// list of such a leaf: one job for an object within the region budget, else one job per
// region cut over a bounding-volume hierarchy, each region carrying the ring of faces around
// it that the subdivision rules read.
#ifndef GEOMETRY_SDSTESS_SDSTESS_JOB_H
#define GEOMETRY_SDSTESS_SDSTESS_JOB_H

#include "geometry/gap/gap_static_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/gaplib/gaplib_object_job.h"
#include "geometry/sdstess/sdstess_object.h"

#include <cstdint>

namespace QV {
namespace SDSTESS {

class Sds_tess_job
    : public SCHED::Job_template<Sds_tess_job, SCENE::make_class_id('*', 'S', 'S', 't'), GAPLIB::Leaf_object_job> {
public:
    Sds_tess_job() { m_leaf_index = 0xFFFFFFFFu; }
    Sds_tess_job(DB::Tag scene, uint32_t leaf, uint32_t level) : m_level(level)
    {
        m_scene_tag = scene;
        m_leaf_index = leaf;
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A region the stream cannot hold fails the reader and leaves the job on the whole object.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // A new Object_tri: empty in a closed transaction or for a leaf that is no
    // subdivision-surface object.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    uint32_t m_level = 0;
    Base_region m_region;
};

// The subdivision level an approximation asks for: the parametric constant truncated, 0 for
// other methods; below 0, not a number or 16 and above it is clamped to 0..15 with a warning
// that names the object.
uint32_t level_of(const SCENE::Approx& approx, const char* object_name);

// Triangles the faces give at a level: 4^level per triangle, twice that per quad.
uint64_t triangle_estimate(uint64_t triangles, uint64_t quads, uint32_t level);

// Ring faces of the region whose own faces are `tris` and `quads`: every other face of the
// object that shares a vector with one of them, triangles in object order then quads, each
// with its flag byte (bit e: edge e is an edge of an own face; bit 4 + c: corner c is a vector
// of one and neither edge at it is). The result holds the own faces first (repeats and
// numbers the object lacks left out), then the ring faces. Faces are gathered from each
// vector's fan, not by walking from face to face, so fans that are not discs (non-manifold
// vectors) are no harder than others. One builder serves all regions of an object: it indexes
// the fans once, and each region costs the time of its faces and their fans.
class Ring_builder {
public:
    explicit Ring_builder(SCENE::Object_sds const& object);
    Base_region build(std::vector<uint32_t> const& tris, std::vector<uint32_t> const& quads);

private:
    enum : uint8_t { OWN = 1, RING = 2 };
    SCENE::Object_sds const& m_object;
    uint32_t m_vectors;
    size_t m_ntri, m_nquad;
    std::vector<size_t> m_first;  // per vector, its first entry in m_fans
    std::vector<uint64_t> m_fans; // face codes: 2t for triangle t, 2q + 1 for quad q
    std::vector<uint8_t> m_tri_mark, m_quad_mark, m_vertex_own;
};

// One region with a builder of its own.
Base_region build_region(SCENE::Object_sds const& object, std::vector<uint32_t> const& tris,
                         std::vector<uint32_t> const& quads);

// The static region list of a subdivision-surface leaf; the jobs go into the context's
// transaction.
GAP::Static_region_list* create_static_region_list(const GAPLIB::Default_gap_context& context);

} // namespace SDSTESS
} // namespace QV

#endif
