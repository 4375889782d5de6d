// What one traversed scene's intersectors are made from: the tags of the master-BSP job over
// the static geometry ("Master.TopLevel") and of the master-BVH job over instances
// ("Master.Instances"), the instance manager, and the scene versions these were made for.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_INTERSECTION_CONTEXT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_INTERSECTION_CONTEXT_H

#include "raytrace/bsp/bsp_instances.h"
#include "scene/traverse/traverse_version.h"

#include <set>
#include <string>

namespace QV {
namespace TRAVERSE {
class Scene;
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

} // namespace SWRCLIB
} // namespace QV

#endif
