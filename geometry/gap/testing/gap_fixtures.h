// Test support of the approximation module: a transaction that runs a job the first time its
// tag is read (as the scheduler does), a minimal dynamic region class, and a builder of
// traversed scenes with one leaf per object.
#ifndef GEOMETRY_GAP_TESTING_GAP_FIXTURES_H
#define GEOMETRY_GAP_TESTING_GAP_FIXTURES_H

#include "db/core/testing/map_transaction.h"
#include "geometry/gap/gap_dynamic_region.h"
#include "scene/traverse/traverse_scene_element.h"

#include <deque>

namespace QV {
namespace GAP {
namespace TESTING {

class Job_transaction : public DB::TESTING::Map_transaction {
public:
    DB::Info* get_element(DB::Tag tag, bool wait) override;
    unsigned int get_class_id(DB::Tag tag) override;
    // How many jobs have run.
    unsigned int executed = 0;

private:
    void run(DB::Info* info);
};

// A region of fixed bounds that tessellates into level + 1 triangles.
class Box_region : public Dynamic_region {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('t', 'B', 'x', 'r');
    Box_region() : Dynamic_region(DB::Tag(), false, false, false) {}
    Box_region(DB::Tag object, const Bbox3f& box) : Dynamic_region(object, true, false, true), m_box(box) {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    Dynamic_region* clone() const override { return new Box_region(*this); }
    Region_kit* split(const DB::Access<SCENE::Object>&, const Region_data*) const override
    {
        return nullptr;
    }
    void get_bbox(const DB::Access<SCENE::Object>&, const Region_data*, const Matrix4x4d* transform,
                  Bbox3f* bbox, Bbox3f*) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const Region_data*, const float&,
                  const Matrix4x4d*, Bbox3f*) const override
    {
    }
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>&, const Region_data*,
                                  uint32_t level) const override;
    static SERIAL::Serializable* factory() { return new Box_region; }

    Bbox3f m_box;
};

// Registers Box_region with the manager and the list.
void register_box_region(SERIAL::Deserialization_manager* manager);

// Collects top-level object leaves, one per object tag, and stores them as a traversed scene
// with its object pages and camera leaf. Leaves stay where they are while more are added.
struct Scene_builder {
    std::deque<TRAVERSE::Leaf_object> objects;
    // The scene's camera leaf; 0 for none.
    DB::Tag camera_leaf;
    TRAVERSE::Leaf_object& add_leaf(DB::Tag object);
    // The stored scene's tag, named "scene".
    DB::Tag store(DB::Transaction* transaction) const;
};

// A camera leaf on camera whose world-to-camera matrix is world_to_camera.
TRAVERSE::Scene_leaf_camera* make_camera_leaf(DB::Tag camera,
                                              const TRAVERSE::Matrix4d& world_to_camera);

} // namespace TESTING
} // namespace GAP
} // namespace QV

#endif
