/*
 * Answers the BSP builder's and intersector's questions about geometry by reading the traversed
 * scene through a few reusable views. Nearly every query goes through object() or region(), which
 * move a cached view to the requested element instead of making a new one. A pointer they return
 * therefore describes that element only until a later lookup moves the view, and one Ral_geometry
 * must not serve several threads at once. Further methods derive version values from database tags
 * and transforms, by which changed geometry can be told from unchanged, and install_ral_geometry()
 * registers the class as the way to open BSP geometry.
 */
#include "raytrace/bsp/ral_geometry.h"

#include "raytrace/bsp/tri_bsp_job.h"
#include "raytrace/bsp/tri_run_cache.h"

#include "db/core/transaction.h"

#include <cstring>

namespace QV {
namespace BSP {

namespace {

bool is_top_level(std::uint64_t assembly)
{
    // Values above RAL::NO_INDEX count as the top level as well; object_count() maps them back to
    // that one value.
    return assembly >= RAL::NO_INDEX;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    // FNV-1a over the eight bytes of v.
    for (int i = 0; i < 8; ++i) {
        // Bytes are taken lowest first by shifting, so the result does not depend on the machine's
        // byte order. The multiplication wraps modulo 2^64, as the hash expects.
        h ^= (v >> (8 * i)) & 0xFFu;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

Ral_geometry::Ral_geometry(DB::Transaction* transaction, const RAL::Scene_params& params)
    : m_scene(transaction, params), m_assembly(&m_scene, RAL::NO_INDEX), m_top(&m_scene),
      m_inner(&m_scene, &m_assembly)
{
}

const RAL::Object* Ral_geometry::object(std::uint64_t assembly, std::uint64_t index)
{
    RAL::Object* view = &m_top;
    if (!is_top_level(assembly)) {
        // The inner view has to be reassigned whenever the assembly changes, even if the object
        // index stays the same. Going from object 3 of assembly 1 to object 3 of assembly 2, the
        // index test below would see no difference and leave the view on the old object.
        if (m_assembly.get_index() != assembly) {
            m_assembly.reassign(assembly);
            m_inner.reassign(index);
        }
        view = &m_inner;
    }
    if (view->get_index() != index)
        view->reassign(index);
    // An element without a leaf is reported as null, which the callers turn into zero counts,
    // empty boxes or false.
    return view->get_leaf() ? view : nullptr;
}

const RAL::Region* Ral_geometry::region(std::uint64_t assembly, std::uint64_t object_index,
                                        std::uint64_t index)
{
    const RAL::Object* o = object(assembly, object_index);
    // This is the range check for region indices; the callers pass theirs on unchecked and rely on
    // the null result.
    if (!o || index >= o->get_region_count())
        return nullptr;
    // Triangles are read one by one, mostly from the same region: keep its view.
    if (!m_region || m_region_object != o || m_region_object_index != object_index ||
        m_region_assembly != assembly) {
        // The object pointer alone cannot identify the object, since all objects inside assemblies
        // share the m_inner view. Index and assembly are therefore remembered too, and a change in
        // one of the three builds a new region view. Within the same object, moving the existing
        // view is enough.
        m_region.reset(new RAL::Region(&m_scene, o, index));
        m_region_object = o;
        m_region_object_index = object_index;
        m_region_assembly = assembly;
    } else if (m_region->get_index() != index) {
        m_region->reassign(index);
    }
    return m_region.get();
}

std::uint64_t Ral_geometry::object_count(std::uint64_t assembly)
{
    return m_scene.get_object_count(is_top_level(assembly) ? RAL::NO_INDEX : assembly);
}

std::uint64_t Ral_geometry::region_count(std::uint64_t assembly, std::uint64_t object_index)
{
    const RAL::Object* o = object(assembly, object_index);
    return o ? o->get_region_count() : 0;
}

std::uint64_t Ral_geometry::triangle_count(std::uint64_t assembly, std::uint64_t object_index,
                                           std::uint64_t index)
{
    const RAL::Region* r = region(assembly, object_index, index);
    return r ? r->get_tri_count() : 0;
}

bool Ral_geometry::get_triangle(std::uint64_t assembly, std::uint64_t object_index,
                                std::uint64_t index, std::uint64_t triangle, Vector3f out[3])
{
    const RAL::Region* r = region(assembly, object_index, index);
    if (!r) {
        // The vertices are overwritten even on failure, so that a caller reusing its array does
        // not take the previous triangle for this one.
        for (int k = 0; k < 3; ++k)
            out[k] = Vector3f();
        return false;
    }
    return r->get_triangle(triangle, out);
}

bool Ral_geometry::is_object_moving(std::uint64_t assembly, std::uint64_t object_index)
{
    const RAL::Object* o = object(assembly, object_index);
    const TRAVERSE::Leaf_object* leaf = o ? o->get_leaf() : nullptr;
    // One non-zero bound on one axis is enough: a minimum of (0, 0, 0) with a maximum of (0, 0.5,
    // 0) counts as moving. The paired comparisons below are both false for NaN, where a plain test
    // for inequality with zero would be true.
    if (!leaf || leaf->m_bbox_m.is_empty())
        return false;
    // NaN counts as no motion; so do empty bounds, which leaves made in code start with.
    for (int a = 0; a < 3; ++a)
        if (leaf->m_bbox_m.min[a] > 0.0f || leaf->m_bbox_m.min[a] < 0.0f ||
            leaf->m_bbox_m.max[a] > 0.0f || leaf->m_bbox_m.max[a] < 0.0f)
            return true;
    return false;
}

std::uint32_t Ral_geometry::get_motion_steps(std::uint64_t assembly, std::uint64_t object_index)
{
    // Region 0 answers for the whole object; an object without regions has 0 steps.
    const RAL::Region* r = region(assembly, object_index, 0);
    return r ? r->get_motion_steps() : 0u;
}

bool Ral_geometry::get_triangle_at_step(std::uint64_t assembly, std::uint64_t object_index,
                                        std::uint64_t index, std::uint64_t triangle,
                                        std::uint64_t step, Vector3f out[3])
{
    const RAL::Region* r = region(assembly, object_index, index);
    if (!r) {
        for (int k = 0; k < 3; ++k)
            out[k] = Vector3f();
        return false;
    }
    return r->get_triangle_at_step(triangle, step, out);
}

bool Ral_geometry::get_object_to_world(std::uint64_t assembly, std::uint64_t object_index,
                                       Matrix4d* out)
{
    const RAL::Object* o = object(assembly, object_index);
    return o && o->get_obj2world(out);
}

bool Ral_geometry::get_world_to_group(std::uint64_t assembly, std::uint64_t object_index,
                                      Matrix4d* out)
{
    // Only objects at the top level are looked up in a movable group. The output matrix is written
    // only when the function returns true.
    if (assembly != RAL::NO_INDEX)
        return false;
    const RAL::Object* o = object(assembly, object_index);
    const TRAVERSE::Leaf_object* leaf = o ? o->get_leaf() : nullptr;
    // All bits set in m_movable_group means that the object belongs to no group; other values are
    // the leaf index of its group.
    if (!leaf || leaf->m_movable_group == 0xFFFFFFFFu)
        return false;
    RAL::Object_id id;
    id.leaf_index = leaf->m_movable_group;
    const RAL::Group group(&m_scene, id);
    if (!group.get_leaf())
        return false;
    *out = group.get_world2obj();
    return true;
}

std::uint32_t Ral_geometry::get_object_flags(std::uint32_t subassembly, std::uint32_t leaf)
{
    // The 32-bit top-level marker of leaf ids is translated into RAL::NO_INDEX, the value object()
    // recognizes.
    const RAL::Object* o = object(subassembly == TRAVERSE::Leaf_id::TOP_LEVEL ? RAL::NO_INDEX : subassembly, leaf);
    // The triangle tests match these words against ray masks, which may hold bit 0 too: a
    // disabled leaf, or one that is not there, answers with no bits at all.
    const std::uint32_t flags = o ? o->get_flags() : RAL::FLAG_DISABLE;
    // A leaf whose flags hold the disable bit and also 6 returns 0, not 6, so it matches no ray
    // mask at all.
    return (flags & RAL::FLAG_DISABLE) ? 0u : flags;
}

Bbox3f Ral_geometry::get_region_bbox(std::uint64_t assembly, std::uint64_t object_index,
                                     std::uint64_t index)
{
    const RAL::Region* r = region(assembly, object_index, index);
    if (!r)
        return empty_box();
    // The stored box is preferred. The fallback has to name the base class, because an unqualified
    // call would enter this same method again without end.
    const Bbox3f box = r->get_object_bbox();
    // Lists whose builder gave no box are bounded by their triangles.
    return RAL::is_empty(box) ? Bsp_geometry::get_region_bbox(assembly, object_index, index) : box;
}

std::uint64_t Ral_geometry::get_region_triangle_estimate(std::uint64_t assembly,
                                                         std::uint64_t object_index,
                                                         std::uint64_t index)
{
    const RAL::Region* r = region(assembly, object_index, index);
    return r ? r->get_tri_count_approx() : 0;
}

std::uint32_t Ral_geometry::get_instance_flags(const Bsp_instance& instance)
{
    // A missing assembly answers with the disable flag, unlike get_object_flags(), which answers
    // with no bits; Master_bvh_intersector skips the instance in both cases.
    if (instance.is_subassembly()) {
        const RAL::Assembly a(&m_scene, instance.subassembly_index);
        return a.get_leaf() ? a.get_flags() : RAL::FLAG_DISABLE;
    }
    if (instance.is_group())
        return 0xFFFFFFFEu;
    if (instance.leaf_index != NO_INDEX)
        return get_object_flags(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(instance.leaf_index));
    return 0xFFFFFFFEu;
}

std::uint64_t Ral_geometry::get_geometry_version(std::uint64_t assembly, std::uint64_t object_index)
{
    const RAL::Object* o = object(assembly, object_index);
    if (!o)
        return 0;
    // The hash starts from the FNV-1a offset basis and takes in the versions of the leaf and of
    // its static region list, then the sixteen elements of the object-to-world matrix. Moving an
    // object thus changes the value even if its tags keep their versions. A missing object has
    // returned 0 before this point.
    std::uint64_t h = 14695981039346656037ull;
    DB::Transaction* transaction = m_scene.get_transaction();
    const TRAVERSE::Leaf_object* leaf = o->get_leaf();
    const DB::Tag tags[2] = {leaf->m_tag, leaf->m_static_region_list};
    for (DB::Tag tag : tags) {
        // Invalid tags add nothing, and without a transaction the matrix alone decides the value.
        if (!tag.is_valid() || !transaction)
            continue;
        const DB::Tag_version v = transaction->get_tag_version(tag);
        // Tag and version share one word, the tag in the upper half: tag 5 at version 2 gives
        // 0x0000000500000002.
        h = mix(h, (std::uint64_t(v.m_tag) << 32) | v.m_version);
        h = mix(h, v.m_transaction_id);
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            std::uint64_t bits;
            const double d = leaf->m_obj2world(r, c);
            // The exact bit pattern is hashed, so 0.0 and -0.0 give different values although they
            // compare equal.
            std::memcpy(&bits, &d, sizeof bits);
            h = mix(h, bits);
        }
    return h;
}

void install_ral_geometry()
{
    // Each call of the opener makes a new Ral_geometry owned by the caller, so separate openings
    // do not share cached views.
    set_bsp_geometry_opener([](DB::Transaction* transaction, const RAL::Scene_params& params) {
        return std::unique_ptr<Bsp_geometry>(new Ral_geometry(transaction, params));
    });
}

bool Ral_geometry::get_cache_set_state(Cache_set_state* out)
{
    const TRAVERSE::Access_scene& access = m_scene.get_scene_access();
    const DB::Tag tag = access.get_scene_tag();
    DB::Transaction* transaction = m_scene.get_transaction();
    // The state can only be formed from a stored scene read in a transaction. All checks come
    // before the first write, so the output is untouched when the function returns false.
    if (!tag.is_valid() || !transaction)
        return false;
    const TRAVERSE::Scene& scene = access.get_scene();
    // Versions never drawn say nothing: scenes stored alike, in databases of their own, would
    // look the same.
    if (scene.m_topology == TRAVERSE::Scene_version() ||
        scene.m_static_object_transform == TRAVERSE::Scene_version())
        return false;
    // The traversed scene's own version changes whenever a traversal rewrites it, which
    // covers edits of tessellations that leave topology and transforms alone.
    const DB::Tag_version v = transaction->get_tag_version(tag);
    out->words[0] = v.m_tag;
    out->words[1] = scene.m_topology.fold();
    out->words[2] = scene.m_static_object_transform.fold();
    // The transaction id fills the upper half and the version the lower: id 7 with version 3 gives
    // 0x0000000700000003.
    out->words[3] = (std::uint64_t(v.m_transaction_id) << 32) | v.m_version;
    out->words[4] = scene.m_object_topology.fold();
    return true;
}

} // namespace BSP
} // namespace QV
