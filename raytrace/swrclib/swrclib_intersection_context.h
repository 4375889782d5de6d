// What one traversed scene's intersectors are made from: the tags of the master-BSP job over
// the static geometry ("Master.TopLevel") and of the master-BVH job over instances
// ("Master.Instances"), the instance manager, and the scene versions these were made for.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_INTERSECTION_CONTEXT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_INTERSECTION_CONTEXT_H

#include "raytrace/bsp/bsp_instances.h"
#include "raytrace/swrclib/swrclib_intersector.h"
#include "scene/traverse/traverse_version.h"

#include <memory>
#include <set>
#include <string>

namespace QV {
namespace TRAVERSE {
class Scene;
}
namespace SCENE {
class Object_tri;
}
namespace SWRCLIB {

// Whether a BSP cache-file prefix keeps the files inside the cache directory: relative, with
// no ".." component, backslash or NUL. The empty prefix is kept.
bool bsp_prefix_acceptable(const std::string& prefix);

class Intersection_context {
public:
    // The scene versions an update compares; what the traversed scene holds.
    struct Versions {
        TRAVERSE::Scene_version scene_topology;
        TRAVERSE::Scene_version object_topology;
        TRAVERSE::Scene_version object;
        TRAVERSE::Scene_version static_object;
    };
    // What an update did, for the callers that report it.
    struct Update_result {
        bool cleared_instances = false;
        bool updated_instances = false;
        bool rebuilt_top_level = false;
        bool made_instances_job = false;
    };

    // Brings the context up to date with the traversed scene: a fresh context builds both
    // structures; afterwards the top level is rebuilt (under its tag) when objects were added
    // or removed or static objects moved, and the instance arrays follow any change of scene
    // or object topology or of object placements.
    Update_result update(DB::Transaction* transaction, DB::Tag scene);
    // The same against versions and options already read, for a scene at hand.
    Update_result update(DB::Transaction* transaction, DB::Tag scene,
                         const TRAVERSE::Scene& traversed);

    void serialize(SERIAL::Serializer* serializer) const;
    // A failed read leaves a fresh context, so that the next update builds everything anew.
    void deserialize(SERIAL::Deserializer* deserializer);
    void get_references(std::set<DB::Tag>* result) const;

    DB::Tag get_top_level_tag() const { return m_top_level_tag; }
    DB::Tag get_instances_tag() const { return m_instances_tag; }
    const BSP::Bsp_instance_manager& get_instance_manager() const { return m_instance_manager; }
    BSP::Bsp_instance_manager& edit_instance_manager() { return m_instance_manager; }
    const Versions& get_versions() const { return m_versions; }

private:
    Versions m_versions;
    BSP::Bsp_instance_manager m_instance_manager;
    DB::Tag m_top_level_tag;
    DB::Tag m_instances_tag;
    // The instance array the instances job was made over; not stored.
    DB::Tag m_instances_array;
};

// What finalisation reads of one triangle mesh, read once: the positions, the normals (per
// position or per corner, attribute 37) and the material runs (attribute 39). Normals of
// another layout, or a run table whose ends do not ascend, are left out.
struct Mesh_record {
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    bool normals_per_corner = false;
    std::vector<std::uint32_t> run_ends;
    std::vector<std::uint32_t> run_materials;

    void read(const SCENE::Object_tri& mesh);
    // Points out at the record and at the mesh's corners.
    void fill(const SCENE::Object_tri& mesh, Hit_mesh* out) const;
};

// Texture space s (attribute 191 + s) of the triangle's corners, at most four components;
// false without it.
bool mesh_corner_texture(const SCENE::Object_tri& mesh, std::uint64_t triangle, unsigned s,
                         Vector4f out[3]);
// The surface derivative du (which 0) or dv (1) of the corners (attribute 41); false without.
bool mesh_corner_derivatives(const SCENE::Object_tri& mesh, std::uint64_t triangle,
                             unsigned which, Vector3f out[3]);

// The intersector of a traversed scene in the database: the two structures the context
// names, read through the transaction (reading a job's tag runs it), their cells' trees and
// the instances' master BSPs by tag, and the hits' meshes through the ray-tracing scene view.
// A context without structures gives an intersector that never hits.
class Scene_intersector : public Intersector {
public:
    Scene_intersector(DB::Transaction* transaction, DB::Tag scene,
                      const Intersection_context& context);
    ~Scene_intersector() override;

    // Re-targets to another transaction, scene or context.
    void set(DB::Transaction* transaction, DB::Tag scene, const Intersection_context& context);

private:
    struct Database;
    std::unique_ptr<Database> m_database;
};

} // namespace SWRCLIB
} // namespace QV

#endif
