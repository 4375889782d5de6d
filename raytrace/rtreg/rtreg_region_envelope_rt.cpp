/*
 * Grows one node of the envelope tree on demand. split gets a kit of parts from the region or its
 * kit, has it fill their world boxes and stores the finished Region_children; tessellate pins the
 * node's triangle hierarchy and gives it a world-space mesh if it holds none. Each returns early
 * once its result is there, until flush drops both.
 */
#include "raytrace/rtreg/rtreg_region_envelope_rt.h"

#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rtreg/rtreg_ctxt.h"

#include "geometry/gap/gap.h"

#include <cfloat>
#include <vector>

namespace QV {
namespace RTREG {

// Inverted, so that growing it by a first point gives just that point: for x = 2, min(FLT_MAX, 2)
// and max(-FLT_MAX, 2) are both 2.
Bbox3f empty_box3()
{
    Bbox3f b;
    for (int a = 0; a < 3; ++a) {
        b.min[a] = FLT_MAX;
        b.max[a] = -FLT_MAX;
    }
    return b;
}

Bbox3f zero_box3()
{
    Bbox3f b;
    for (int a = 0; a < 3; ++a)
        b.min[a] = b.max[a] = 0.0f;
    return b;
}

// Defined here, where Region_children is complete: it holds envelopes by value, so the header can
// define it only after this class, and unique_ptr needs the full type to delete it.
Region_envelope_rt::Region_envelope_rt() = default;
Region_envelope_rt::~Region_envelope_rt() = default;

Region_children::Region_children()
{
    for (int i = 0; i < 4; ++i) {
        bbox[i] = empty_box3();
        motion_box[i] = empty_box3();
    }
}

Region_children::~Region_children()
{
    // Members are destroyed in reverse order of declaration, which would take the kit last.
    kit.reset();
}

std::uint32_t Region_children::count() const
{
    if (!kit)
        return 0;
    const std::uint32_t n = kit->get_part_count();
    return n < 4 ? n : 4;
}

void Region_envelope_rt::split(Base_region_rt_ctxt*, const Envelope_source& source)
{
    if (children || !splittable.load(std::memory_order_relaxed))
        return;
    std::unique_ptr<Region_children> c(new Region_children);
    if (source.kit)
        c->kit.reset(source.kit->split(*source.object, source.region_data, source.child));
    else
        c->kit.reset(source.region->split(*source.object, source.region_data));
    if (!c->kit) {
        // Pairs with the acquire load in is_splittable. flush does not set the flag back.
        splittable.store(false, std::memory_order_release);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        c->bbox[i] = empty_box3();
        c->motion_box[i] = zero_box3();
    }
    const TRAVERSE::Matrix4d obj2world = source.leaf->get_obj2world();
    // A kit that reports more children than there are entries would write past them: it gets
    // room for what it reports, and only the first four are kept.
    const std::uint32_t reported = c->kit->get_part_count();
    if (reported > 4) {
        std::vector<Bbox3f> boxes(reported, empty_box3()), motion(reported, zero_box3());
        c->kit->get_bbox(*source.object, source.region_data, &obj2world, boxes.data(),
                         motion.data());
        for (int i = 0; i < 4; ++i) {
            c->bbox[i] = boxes[i];
            c->motion_box[i] = motion[i];
        }
    } else {
        c->kit->get_bbox(*source.object, source.region_data, &obj2world, c->bbox, c->motion_box);
    }
    const std::uint32_t n = c->count();
    for (std::uint32_t i = n; i < 4; ++i)
        c->bbox[i] = zero_box3();
    children = std::move(c);
    if (mod_rtreg)
        mod_rtreg->add_regions(n);
}

Object_tri_rt* Region_envelope_rt::tessellate(Base_region_rt_ctxt* ctxt,
                                              const Envelope_source& source, std::uint32_t level)
{
    if (!tri_rt)
        tri_rt.reset(new Object_tri_rt);
    ctxt->pin_cache->pin(tri_rt.get());
    if (tri_rt->is_built()) {
        if (mod_rtreg)
            mod_rtreg->add_tess_hit(ctxt->level);
        return tri_rt.get();
    }
    const TRAVERSE::Matrix4d obj2world = source.leaf->get_obj2world();
    const TRAVERSE::Matrix4d world2obj = source.leaf->get_world2obj();
    std::unique_ptr<SCENE::Object_tri> mesh(
        source.kit ? source.kit->tessellate(*source.object, source.region_data, source.child, level)
                   : source.region->tessellate(*source.object, source.region_data, level));
    // Without a mesh the caller still gets a non-null pointer, to an empty instance; is_built()
    // tells the difference.
    if (!mesh)
        return tri_rt.get();
    // Must precede set, which builds the hierarchy from the positions it is given.
    GAP::Gap_module::transform(obj2world, world2obj, mesh.get(), true);
    tri_rt->set(std::move(mesh));
    if (mod_rtreg) {
        mod_rtreg->add_tessellation(static_cast<unsigned int>(ctxt->level));
        mod_rtreg->add_triangles(tri_rt->get_tri_count());
        mod_rtreg->add_tess_miss(ctxt->level);
    }
    return tri_rt.get();
}

std::uint64_t Region_envelope_rt::flush()
{
    // Takes the whole subtree along; pointers from get_children and get_tri_rt dangle afterwards.
    children.reset();
    tri_rt.reset();
    return 0;
}

} // namespace RTREG
} // namespace QV
