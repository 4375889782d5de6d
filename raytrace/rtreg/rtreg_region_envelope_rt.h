// The envelope hierarchy of a ray-traced region: a tree, grown only where rays reach, whose
// nodes stand for the whole region or for one child of a region kit. An envelope is either
// split once into at most four children, whose world and motion boxes the kit computes in the
// same call, or tessellated at one level into its own triangle hierarchy. Everything here runs
// under the owning region's lock; the caller takes it.
#ifndef RAYTRACE_RTREG_RTREG_REGION_ENVELOPE_RT_H
#define RAYTRACE_RTREG_RTREG_REGION_ENVELOPE_RT_H

#include "geometry/gap/gap_dynamic_region.h"
#include "raytrace/rtreg/rtreg_object_tri_rt.h"
#include "scene/traverse/traverse_access.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace QV {
namespace RTREG {

typedef qv::math::Bbox<float, 3> Bbox3f;

class Base_region_rt_ctxt;
struct Region_children;

// Minimum +FLT_MAX and maximum -FLT_MAX on every axis, and all six values 0.
Bbox3f empty_box3();
Bbox3f zero_box3();

// What an envelope is split or tessellated from: the region's object, the leaf that places
// it, the dynamic region, its data, and the kit whose child the envelope is (null for the
// region itself).
struct Envelope_source {
    const DB::Access<SCENE::Object>* object;
    const TRAVERSE::Access_leaf_object* leaf;
    const GAP::Dynamic_region* region;
    const GAP::Region_data* region_data;
    const GAP::Region_kit* kit;
    std::uint32_t child;
};

class Region_envelope_rt {
public:
    Region_envelope_rt();
    ~Region_envelope_rt();
    Region_envelope_rt(const Region_envelope_rt&) = delete;
    Region_envelope_rt& operator=(const Region_envelope_rt&) = delete;

    // Splits once: a kit that divides the source gives the children and their boxes; no kit
    // leaves the envelope unsplittable for good.
    void split(Base_region_rt_ctxt* ctxt, const Envelope_source& source);
    // The envelope's hierarchy at `level`, tessellated when it holds no mesh and pinned in the
    // context.
    Object_tri_rt* tessellate(Base_region_rt_ctxt* ctxt, const Envelope_source& source,
                              std::uint32_t level);
    // Drops the children and the hierarchy; the envelope may be split again.
    std::uint64_t flush();
    std::uint64_t get_flushable_size() const { return 0; }

    const Region_children* get_children() const { return children.get(); }
    Region_children* get_children() { return children.get(); }
    Object_tri_rt* get_tri_rt() const { return tri_rt.get(); }
    // Read by the traversal without the lock before it decides to split.
    bool is_splittable() const { return splittable.load(std::memory_order_acquire); }

private:
    std::unique_ptr<Region_children> children;
    std::unique_ptr<Object_tri_rt> tri_rt;
    std::atomic<bool> splittable{true};
};

struct Region_children {
    Region_children();
    // The kit first, then the children from the last to the first.
    ~Region_children();

    std::unique_ptr<GAP::Region_kit> kit;
    Region_envelope_rt child[4];
    // Entries past the kit's child count are zero boxes.
    Bbox3f bbox[4];
    Bbox3f motion_box[4];

    // The kit's child count, at most the four entries there are.
    std::uint32_t count() const;
};

} // namespace RTREG
} // namespace QV

#endif
