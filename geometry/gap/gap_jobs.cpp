/*
 * Turns one object leaf into the element its job stores. The two region list paths run alike: they
 * open a context for the leaf, read the class id of its object, pick the matching slot in the
 * table from get_builders and call the builder if the slot is filled. When no list comes out of
 * that, an error is logged and an empty list takes its place, so code after that step can rely on
 * a non-null list. The Bezier conversion stands apart and goes straight to the FFSCONV module.
 */
#include "geometry/gap/gap_jobs.h"

#include "base/log/log.h"
#include "geometry/ffsconv/ffsconv.h"
#include "geometry/gap/gap_builders.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_sds.h"

namespace QV {
namespace GAP {

namespace {

const char* kind_name(uint32_t kind)
{
    if (kind == SCENE::Object_tri::CLASS_ID)
        return "tri object";
    if (kind == SCENE::Object_triquad::CLASS_ID)
        return "triquad object";
    if (kind == SCENE::Object_ffs::CLASS_ID)
        return "ffs object";
    if (kind == SCENE::Object_sds::CLASS_ID)
        return "sds object";
    // Polygon objects end here, and so does kind 0, which the callers use for a leaf without an
    // object.
    return "misc object";
}

// The text goes through "%s" rather than serving as the format itself, so a percent sign in it
// would print as it stands.
void not_supported(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_GAP, LOG::ILogger::GEO, number, "%s", text);
}

} // namespace

DB::Element_base* To_bezier_job::execute(DB::Transaction* transaction) const
{
    // Unlike the region list jobs, which hand an empty list to abort, this job yields null here,
    // so its caller has to cope with a missing element.
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_GAP, LOG::ILogger::GEO, 2,
                                  "    conversion job aborted for tag %d",
                                  int(m_object_tag.get_uint()));
        return nullptr;
    }
    // The class is checked by tag first because the access below is typed to Object_ffs and must
    // not be opened on an element of another class.
    if (transaction->get_class_id(m_object_tag) == SCENE::Object_ffs::CLASS_ID) {
        DB::Access<SCENE::Object_ffs> object(DB::Typed_tag<SCENE::Object_ffs>(m_object_tag),
                                             transaction);
        return FFSCONV::Ffsconv_module::conversion_to_bezier(&object);
    }
    return new SCENE::Object_ffs;
}

DB::Element_base* Static_region_list_job::execute(DB::Transaction* transaction) const
{
    // The context needs an open transaction, so this test has to come before it is built.
    if (!transaction || !transaction->is_open())
        return abort(transaction, "Static_region_list", new Static_region_list);
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    // Kind 0 stands for a leaf without an object; it matches no branch below and ends in the empty
    // list with error 1.
    const uint32_t kind = context.m_object.get_ptr() ? context.m_object->get_class_id() : 0;
    const Builders& builders = get_builders();
    const Builders::Static_builder* builder = nullptr;
    if (kind == SCENE::Object_ffs::CLASS_ID)
        builder = &builders.ffs_static;
    else if (kind == SCENE::Object_tri::CLASS_ID || kind == SCENE::Object_triquad::CLASS_ID)
        builder = &builders.triq_static;
    else if (kind == SCENE::Object_sds::CLASS_ID)
        builder = &builders.sds_static;
    Static_region_list* list = nullptr;
    // Two separate tests: the pointer is null when the class has no slot, while the slot itself is
    // empty when no builder was put into it.
    if (builder && *builder)
        list = (*builder)(context);
    // Reached for a class without a slot, for an empty slot and for a builder that returned null;
    // apart from polygon meshes, these share one message.
    if (!list) {
        if (kind == SCENE::Object_poly::CLASS_ID)
            not_supported(9, "this product does not support polygon meshes");
        else
            not_supported(1, "Tessellation is not yet implemented for this surface type.");
        // The log call below reads the list's size, so the replacement must exist before it.
        list = new Static_region_list;
    }
    const char* name = context.get_object_name();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_GAP, LOG::ILogger::GEO, "Created %d region%s for %s \"%s\", tag %d.",
                             int(list->size()), list->size() == 1 ? "" : "s", kind_name(kind),
                             name ? name : "<unnamed>", int(context.m_object.get_tag().get_uint()));
    return list;
}

// Does not test the transaction itself; Dynamic_region_list_job does so before calling, and a
// direct caller must pass an open one.
Dynamic_region_list* create_dynamic_region_list(DB::Transaction* transaction, DB::Tag scene,
                                                uint32_t leaf_index)
{
    GAPLIB::Dynamic_region_context context(transaction, scene, leaf_index);
    const uint32_t kind = context.m_object.get_ptr() ? context.m_object->get_class_id() : 0;
    const Builders& builders = get_builders();
    const Builders::Dynamic_builder* builder = nullptr;
    if (kind == SCENE::Object_ffs::CLASS_ID)
        builder = &builders.ffs_dynamic;
    else if (kind == SCENE::Object_tri::CLASS_ID || kind == SCENE::Object_triquad::CLASS_ID)
        builder = &builders.triq_dynamic;
    else if (kind == SCENE::Object_sds::CLASS_ID)
        builder = &builders.sds_dynamic;
    Dynamic_region_list* list = nullptr;
    if (builder && *builder)
        list = (*builder)(context);
    // Same fallback as for static regions, but with numbers 6 and 2 in place of 9 and 1, which
    // tells the two paths apart in the log.
    if (!list) {
        if (kind == SCENE::Object_poly::CLASS_ID)
            not_supported(6, "this product does not support polygon meshes");
        else
            not_supported(2, "Dynamic regions for this object type are not yet implemented.");
        list = new Dynamic_region_list;
    }
    const char* name = context.get_object_name();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_GAP, LOG::ILogger::GEO,
                             "created dynamic region list for %s \"%s\", leaf %d tag %d with %d region%s.",
                             kind_name(kind), name ? name : "<unnamed>", int(leaf_index),
                             int(context.m_object.get_tag().get_uint()), int(list->size()),
                             list->size() == 1 ? "" : "s");
    return list;
}

DB::Element_base* Dynamic_region_list_job::execute(DB::Transaction* transaction) const
{
    if (!transaction || !transaction->is_open())
        return abort(transaction, "Dynamic_region_list", new Dynamic_region_list);
    return create_dynamic_region_list(transaction, m_scene_tag, m_leaf_index);
}

} // namespace GAP
} // namespace QV
