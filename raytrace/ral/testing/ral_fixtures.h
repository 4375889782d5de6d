// Traversed scenes built leaf by leaf, without a traversal: top-level objects and lights,
// sub-assemblies with scenes of their own, and the scene-wide flag words; objects get static
// region lists whose meshes are stored elements or jobs that count their runs.
#ifndef RAYTRACE_RAL_TESTING_RAL_FIXTURES_H
#define RAYTRACE_RAL_TESTING_RAL_FIXTURES_H

#include "geometry/gap/gap_static_region.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/jobs/job.h"

#include <atomic>
#include <deque>
#include <vector>

namespace QV {
namespace RAL {
namespace TESTING {

// A job whose result is a copy of its mesh; runs counts the executions of all such jobs.
class Mesh_job : public SCHED::Job_template<Mesh_job, 0x74524D6Au> {
public:
    Mesh_job() {}
    explicit Mesh_job(const SCENE::Object_tri& mesh) : m_positions(mesh.get_vectors()), m_corners(mesh.get_corners()) {}
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override;
    static std::atomic<unsigned> runs;

private:
    std::vector<SCENE::Vector3> m_positions;
    std::vector<std::uint32_t> m_corners;
};

// Two triangles per unit square of an n x n grid in the z = 0 plane, moved by (dx, dy, dz).
SCENE::Object_tri* make_grid(unsigned n, float dx = 0, float dy = 0, float dz = 0);

struct Sub_assembly {
    TRAVERSE::Leaf_assembly leaf;
    std::deque<TRAVERSE::Leaf_object> objects;
};

struct Scene_fixture {
    std::deque<TRAVERSE::Leaf_object> objects;
    std::deque<TRAVERSE::Leaf_light> lights;
    std::deque<Sub_assembly> assemblies;
    std::deque<TRAVERSE::Movable_group> groups;
    std::uint32_t flag_values = 0;
    std::uint32_t flag_override = 0;

    // A top-level object leaf with all flags it does not define inherited.
    TRAVERSE::Leaf_object& add_object(DB::Tag element = DB::Tag());
    TRAVERSE::Leaf_light& add_light(DB::Tag element);
    Sub_assembly& add_assembly();
    // Stores the scene anew, or over the scene of that tag as an update of it does.
    DB::Tag store(DB::Transaction* transaction, DB::Tag over = DB::Tag()) const;
};

// A static region list with one region per mesh; a mesh is stored as a job when as_job is
// set. estimate 0xFFFFFFFF leaves the count to the mesh.
DB::Tag store_regions(DB::Transaction* transaction, const std::vector<SCENE::Object_tri*>& meshes,
                      bool as_job, std::uint32_t estimate = 0xFFFFFFFFu);

// Sets the leaf's flag bits in the words of value and presence.
void set_flag(TRAVERSE::Leaf& leaf, std::uint32_t bit, bool value);

TRAVERSE::Matrix4d translation(double x, double y, double z);

} // namespace TESTING
} // namespace RAL
} // namespace QV

#endif
