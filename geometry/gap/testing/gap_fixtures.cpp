#include "geometry/gap/testing/gap_fixtures.h"

#include "geometry/gaplib/gaplib_gap_context.h"
#include "sched/jobs/job.h"

namespace QV {
namespace GAP {
namespace TESTING {

// An info that already has an element is left alone, so a successful job runs once. A job that
// returned null runs again at the next lookup, and `executed` counts each run.
void Job_transaction::run(DB::Info* info)
{
    if (!info->get_element() && info->get_job()) {
        auto* job = static_cast<SCHED::Job*>(info->get_job());
        ++executed;
        DB::Element_base* element = job->execute(this);
        // When set_element refuses the element it is still owned here and has to be deleted.
        if (element && !info->set_element(element))
            delete element;
    }
}

DB::Info* Job_transaction::get_element(DB::Tag tag, bool wait)
{
    // On success the info is returned still pinned, for the caller to release; without an element
    // the pin is dropped here.
    if (DB::Info* info = Map_transaction::get_job(tag)) {
        run(info);
        if (info->get_element())
            return info;
        info->unpin();
        return nullptr;
    }
    return Map_transaction::get_element(tag, wait);
}

unsigned int Job_transaction::get_class_id(DB::Tag tag)
{
    if (DB::Info* info = Map_transaction::get_job(tag)) {
        run(info);
        // The id is read before unpin, while the element is still held. It is the class of the
        // job's result, not of the job, and 0 if there is no result.
        const unsigned int id = info->get_element() ? info->get_element()->get_class_id() : 0;
        info->unpin();
        return id;
    }
    return Map_transaction::get_class_id(tag);
}

const SERIAL::Serializable* Box_region::serialize(SERIAL::Serializer* serializer) const
{
    // The base part comes first here and in deserialize; the box adds 24 bytes to its 7.
    Dynamic_region::serialize(serializer);
    serializer->write(m_box.min);
    serializer->write(m_box.max);
    return this + 1;
}

SERIAL::Serializable* Box_region::deserialize(SERIAL::Deserializer* deserializer)
{
    Dynamic_region::deserialize(deserializer);
    deserializer->read(&m_box.min);
    deserializer->read(&m_box.max);
    return this + 1;
}

void Box_region::get_bbox(const DB::Access<SCENE::Object>&, const Region_data*,
                          const Matrix4x4d* transform, Bbox3f* bbox, Bbox3f*) const
{
    Bbox3f box = empty_bbox();
    // The bits of c choose the corner: c = 5 takes max x, min y and max z. All eight are
    // transformed because a rotation can make any of them the extreme one. The motion box
    // parameter is left untouched.
    for (int c = 0; c < 8; ++c) {
        GAPLIB::Vector3f p((c & 1) ? m_box.max.x : m_box.min.x, (c & 2) ? m_box.max.y : m_box.min.y,
                           (c & 4) ? m_box.max.z : m_box.min.z);
        if (transform)
            p = GAPLIB::transform_point(*transform, p);
        for (int i = 0; i < 3; ++i) {
            box.min[i] = std::min(box.min[i], p[i]);
            box.max[i] = std::max(box.max[i], p[i]);
        }
    }
    *bbox = box;
}

SCENE::Object_tri* Box_region::tessellate(const DB::Access<SCENE::Object>&, const Region_data*,
                                          uint32_t level) const
{
    SCENE::Object_tri* mesh = new SCENE::Object_tri;
    for (uint32_t i = 0; i <= level; ++i)
        mesh->add_tri(SCENE::Tri{{0, 0, 0}});
    return mesh;
}

void register_box_region(SERIAL::Deserialization_manager* manager)
{
    // Both registrations are needed before a list with such regions is read back: the manager gets
    // the factory, and the list accepts only ids it knows.
    manager->register_class(Box_region::CLASS_ID, &Box_region::factory);
    Dynamic_region_list::register_region_class(Box_region::CLASS_ID);
}

TRAVERSE::Leaf_object& Scene_builder::add_leaf(DB::Tag object)
{
    objects.emplace_back();
    TRAVERSE::Leaf_object& leaf = objects.back();
    leaf.m_tag = object;
    leaf.m_geometry_tag = object;
    return leaf;
}

DB::Tag Scene_builder::store(DB::Transaction* transaction) const
{
    typedef TRAVERSE::Object_vector::Page Page;
    auto* scene = new TRAVERSE::Scene;
    scene->m_camera = camera_leaf;
    scene->m_objects.m_count = objects.size();
    // Leaf i lands in page i / PAGE_SIZE at slot i % PAGE_SIZE. With a page size of 4, ten leaves
    // would fill pages of 4, 4 and 2. Pages are stored before the scene because it refers to them
    // by tag.
    for (size_t first = 0; first < objects.size(); first += Page::PAGE_SIZE) {
        auto* page = new Page;
        for (size_t i = first; i < objects.size() && i < first + Page::PAGE_SIZE; ++i)
            page->m_entries[i - first] = objects[i];
        scene->m_objects.m_pages.push_back(transaction->store(page));
    }
    return transaction->store(scene, "scene");
}

TRAVERSE::Scene_leaf_camera* make_camera_leaf(DB::Tag camera,
                                              const TRAVERSE::Matrix4d& world_to_camera)
{
    auto* leaf = new TRAVERSE::Scene_leaf_camera;
    leaf->m_camera.m_tag = camera;
    // The camera is the object of this leaf, so world-to-object is world-to-camera here.
    leaf->m_camera.set_world2obj(world_to_camera);
    return leaf;
}

} // namespace TESTING
} // namespace GAP
} // namespace QV
