/*
 * Computes a tracing order for a batch of two-dimensional samples by building a hierarchy over
 * their points and copying out its item list. The job first finds the extent of the domain, from
 * the camera resolution or from one face of the scene box, and passes it to sort_samples, where
 * the functor places each sample when the tree asks for it. The order goes into a new element
 * together with the number of the first sample, because the entries count from 0 within the batch.
 * The job's own stream holds its inputs, not the order.
 */
#include "raytrace/irradcache/ic_sample_sort.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "raytrace/bvh/bvh.h"
#include "scene/element/camera.h"
#include "scene/render/samp/samp_module.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/time/time.h"

#include <algorithm>

namespace QV {
namespace ICMAP {

namespace {

// A sample's point as a box whose corners coincide.
struct Sample_bbox_functor {
    std::uint64_t first = 0;
    float width = 0;
    float height = 0;
    const SAMP::Sampler* sampler = nullptr;

    // Draws the point from the sample number alone, so no table of points is kept. The sum is 32
    // bits wide and wraps: first 4294967295 with index 1 gives sample 0.
    BVH::Box<2> operator()(unsigned int index) const
    {
        const std::uint32_t s = std::uint32_t(first) + index;
        SAMP::Sample_context root;
        root.sampler = sampler;
        SAMP::Sample_context child;
        child.sampler = sampler;
        child.parent = &root;
        child.index = s;
        // Successive calls on the child context supply successive dimensions, so u has to be drawn
        // before v. On a 640 by 480 raster, u = 0.5 and v = 0.25 give the point (320, 120).
        const double u = child.sample();
        const double v = child.sample();
        BVH::Box<2> box;
        box.min[0] = box.max[0] = float(u) * width;
        box.min[1] = box.max[1] = float(v) * height;
        return box;
    }
};

} // namespace

std::vector<std::uint32_t> sort_samples(std::uint32_t count, std::uint32_t first,
                                        std::uint32_t leaf_size, float width, float height)
{
    std::vector<std::uint32_t> order;
    // An empty batch returns before any tree is built.
    if (count == 0)
        return order;
    Sample_bbox_functor boxes;
    boxes.first = first;
    boxes.width = width;
    boxes.height = height;
    boxes.sampler = SAMP::Samp_module::s_module_ptr ? SAMP::Samp_module::s_module_ptr->get_sampler()
                                                     : nullptr;
    // The leaf size is unsigned here but an int in the options, so it is clamped at both ends: 0
    // becomes 1, and anything above 0x7FFFFFFF becomes 0x7FFFFFFF.
    BVH::Bvh_t<2>::Options options{};
    options.layout = 0;
    // A leaf size of 0 would ask for leaves without samples.
    options.leaf_size = int(std::min<std::uint32_t>(std::max<std::uint32_t>(leaf_size, 1u), 0x7FFFFFFFu));
    options.leaf_best_axis_limit = 0;
    options.leaf_sah_limit = 0;
    options.node_best_axis_limit = 0;
    options.node_sah_limit = 0;
    options.box_cache_size = 262144;
    options.node_group_limit = 8;
    options.axis_weights[0] = options.axis_weights[1] = 1.0f;
    BVH::Bvh_t<2> tree;
    BVH::Bvh_t<2>::Split_always split;
    tree.init(options, count, boxes, split);
    // The tree is given the count but not the first number, so its items are positions in the
    // batch: with first = 1000, entry 7 stands for sample 1007. They are copied because the tree
    // ends with this function.
    order.assign(tree.items.get(), tree.items.get() + tree.item_count);
    return order;
}

IC_samples_sort_job::IC_samples_sort_job(DB::Tag scene, std::uint32_t count, std::uint32_t first,
                                         std::uint32_t leaf_size, int axis)
    : m_scene(scene), m_count(count), m_first(first), m_leaf_size(leaf_size), m_axis(axis)
{
    set_islocal(true);
    set_isparent(false);
}

DB::Element_base* IC_samples_sort_job::execute(DB::Transaction* transaction) const
{
    auto* element = new IC_samples_element;
    const double start = TIME::get_time();
    // Both extents stay 0 if there is no usable camera or the box is empty. All samples then fall
    // on the origin, and the element is still marked valid, but its order says nothing about
    // place.
    float width = 0, height = 0;
    {
        // The enclosing block ends the scene access before the sort starts, since the sort needs
        // just the two extents.
        const TRAVERSE::Access_scene scene(m_scene, transaction);
        if (m_axis < 0) {
            DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, transaction);
            if (leaf.get_ptr() && !leaf.is_empty_stand_in()) {
                DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, transaction);
                if (camera.get_ptr() && !camera.is_empty_stand_in()) {
                    width = float(camera->get_resolution_x());
                    height = float(camera->get_resolution_y());
                }
            }
        } else {
            const SCENE::Bbox& box = scene.get_scene().m_bbox;
            // The face's axes follow the perpendicular one cyclically. For axis 1 and a box of 2
            // by 3 by 4, the width is the z extent, 4, and the height is the x extent, 2.
            const int a = m_axis % 3;
            // An empty box has no extent to place samples in.
            if (!box.is_empty()) {
                width = box.max[(a + 1) % 3] - box.min[(a + 1) % 3];
                height = box.max[(a + 2) % 3] - box.min[(a + 2) % 3];
            }
        }
    }
    element->order = sort_samples(m_count, m_first, m_leaf_size, width, height);
    element->first_sample = m_first;
    element->valid = true;
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  sample sorting      :  %g secs",
                            double(TIME::get_time()) - start);
    return element;
}

// The base job's state goes first, then the five inputs in the order in which deserialize reads
// them. Both functions return the address just past this object.
const SERIAL::Serializable* IC_samples_sort_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    serializer->write(m_scene);
    serializer->write(m_count);
    serializer->write(m_first);
    serializer->write(m_leaf_size);
    serializer->write(m_axis);
    return this + 1;
}

SERIAL::Serializable* IC_samples_sort_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&m_scene);
    deserializer->read(&m_count);
    deserializer->read(&m_first);
    deserializer->read(&m_leaf_size);
    deserializer->read(&m_axis);
    return this + 1;
}

} // namespace ICMAP
} // namespace QV
