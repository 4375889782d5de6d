/*
 * Builds the work that tessellates a triangle or triangle/quad mesh. Starting the module publishes
 * three static functions as builders in a shared table, and stopping it clears them again. The
 * static builder chooses between a single region for a mesh to be subdivided, regions cut by
 * estimated edge refinement, and parametric regions, which stay whole while small and of one
 * material; all three routes end in the step that adds flat normal jobs. The dynamic builder picks
 * one source mesh, refined, copied or as it is, and hands it to a region builder. Jobs are named
 * by database tags, so a region carries a tag and not a job pointer.
 */
#include "geometry/triqreg/triqreg.h"

#include "base/log/log.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "geometry/triqreg/triqreg_adaptive_size.h"
#include "geometry/triqreg/triqreg_bbox.h"
#include "geometry/triqreg/triqreg_builder.h"
#include "geometry/triqreg/triqreg_dynamic.h"
#include "geometry/triqreg/triqreg_jobs.h"
#include "geometry/triqreg/triqreg_static.h"
#include "geometry/triqreg/triqreg_subdiv_job.h"
#include "geometry/triqreg/triqreg_tess_job.h"
#include "geometry/triqtess/triqtess_adaptive.h"
#include "geometry/triqtess/triqtess_tessellator.h"
#include "sched/data/data_module.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace TRIQREG {

namespace {
SYSTEM::Module_registration<Triqreg_module> s_registration(SYSTEM::M_TRIR, "TRIQREG", "TRIR");

// Shifts left but sticks at UINT64_MAX where bits would be lost, so an estimate can be too large
// to represent yet never wraps to a small one. For example, 3 shifted by 4 gives 48, while 3
// shifted by 63 gives UINT64_MAX.
uint64_t saturating_shift(uint64_t n, uint32_t bits)
{
    // Zero is settled first, otherwise a shift of 64 or more would turn an empty count into the
    // maximum.
    if (n == 0)
        return 0;
    // The test for 64 must come before the right shift, which is undefined for a 64-bit value at
    // that width.
    if (bits >= 64 || n > (UINT64_MAX >> bits))
        return UINT64_MAX;
    return n << bits;
}

// The levels the object attribute "subdivide" asks for, at most MAX_SUBDIVISION_LEVEL (a
// negative value reads as a large one); 0 without a usable attribute.
uint32_t subdivision_level(const SCENE::Object_tri& mesh)
{
    const ATTR::Attribute* a = mesh.get_attributes().lookup("subdivide");
    if (!a || a->get_listsize() < 1 || !a->get_values(0) || !ATTR::contains_expected_type(a->get_type(), ATTR::TYPE_INT32))
        return 0;
    // The bytes are read as unsigned, so -1 becomes 4294967295 and the minimum below brings it to
    // the deepest level allowed.
    uint32_t value = 0;
    std::memcpy(&value, a->get_values(0), sizeof value);
    return std::min(value, MAX_SUBDIVISION_LEVEL);
}

// Regions of a mesh without normals whose materials displace nothing read their mesh through a
// job that gives it flat normals.
GAP::Static_region_list* with_face_normals(GAP::Static_region_list* list, const GAPLIB::Default_gap_context& context,
                                           const SCENE::Access_object<SCENE::Object_tri>& object)
{
    // On this early way out the list goes back untouched; otherwise it is consumed and a new one
    // is returned. Callers must therefore go on with the result and not with the pointer they
    // passed in.
    DB::Transaction* transaction = context.get_transaction();
    if (!transaction || context.has_displacement() ||
        object.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, true))
        return list;
    // Both lists are held by smart pointers from here on, so the old one is freed on return and
    // neither leaks if storing a job throws.
    std::unique_ptr<GAP::Static_region_list> in(list);
    std::unique_ptr<GAP::Static_region_list> out(new GAP::Static_region_list);
    for (uint32_t r = 0; r < in->size(); ++r) {
        GAP::Static_region region = (*in)[r];
        // The normal job takes the region's tessellation tag as its input. That tag can be the
        // mesh itself when the region needed no tessellation job, so the same step serves both
        // cases.
        region.hw_tess_job_tag = transaction->store(
            Triqreg_module::create_face_normal_job(transaction, region.tess_job_tag, true), nullptr, DB::Tag(), 0, 255);
        out->append(region);
    }
    return out.release();
}

} // namespace

SYSTEM::Module_registration_entry* Triqreg_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Triqreg_module::init()
{
    // The data module may be absent, in which case the five job and attribute classes below are
    // not registered but the builders are still offered.
    SERIAL::Deserialization_manager* manager = DATA::mod_data ? DATA::mod_data->get_deserialization_manager() : nullptr;
    if (manager) {
        manager->register_class(Triquad_tess_job::CLASS_ID, &Triquad_tess_job::factory);
        manager->register_class(Triquad_region_deriv_attr::CLASS_ID, &Triquad_region_deriv_attr::factory);
        manager->register_class(Triquad_face_normal_job::CLASS_ID, &Triquad_face_normal_job::factory);
        manager->register_class(Triquad_prep_job::CLASS_ID, &Triquad_prep_job::factory);
        manager->register_class(Triquad_subdiv_tess_job::CLASS_ID, &Triquad_subdiv_tess_job::factory);
    }
    register_dynamic_region_classes(manager);
    // The table holds plain function pointers, which is why the builders are static and need no
    // module instance.
    GAP::Builders& builders = GAP::get_builders();
    builders.triq_static = &Triqreg_module::create_static_region_list;
    builders.triq_dynamic = &Triqreg_module::create_dynamic_region_list;
    builders.triq_preprocessing = &Triqreg_module::create_preprocessing_job;
    return true;
}

void Triqreg_module::exit()
{
    // Clearing the same three entries that init() set keeps the table from pointing into a module
    // that has been shut down.
    GAP::Builders& builders = GAP::get_builders();
    builders.triq_static = nullptr;
    builders.triq_dynamic = nullptr;
    builders.triq_preprocessing = nullptr;
}

// The caller owns the new job until it stores it. The tag is what the job will read:
// with_face_normals() passes a region's tessellation tag here.
SCHED::Job* Triqreg_module::create_face_normal_job(DB::Transaction*, DB::Tag tag, bool shared)
{
    Triquad_face_normal_job* job = new Triquad_face_normal_job(tag);
    job->set_isshared(shared);
    job->set_islocal(true);
    return job;
}

SCHED::Job* Triqreg_module::create_preprocessing_job(DB::Transaction* transaction, DB::Tag tag, bool check)
{
    // Only a checked request opens the mesh. Without the check a job is returned for whatever the
    // tag names, so null can come back only when check is set.
    if (check) {
        DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(tag), transaction);
        if (!mesh.get_ptr())
            return nullptr;
        // Both conditions must hold to skip the job: an aligned mesh still needs it when vertex
        // welding is on.
        if (GEOLIB::Geolib_module::is_attribute_aligned(*mesh.get_ptr()) &&
            !GAPLIB::get_approx_settings().enable_vertex_welding)
            return nullptr;
    }
    Triquad_prep_job* job = new Triquad_prep_job(tag);
    job->set_isshared(true);
    job->set_islocal(true);
    return job;
}

// Tries three sources in order: a camera-refined mesh, an unparented copy, then the mesh as it
// stands. Each later step runs only if the builder is still uninitialized, so the order decides
// which mesh the regions are made from.
GAP::Dynamic_region_list* Triqreg_module::create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context)
{
    DB::Transaction* transaction = context.get_transaction();
    const SCENE::Object* source = context.m_object.get_ptr();
    if (!source || !source->is_type_of(SCENE::Object_tri::CLASS_ID))
        return new GAP::Dynamic_region_list;
    const auto* mesh = static_cast<const SCENE::Object_tri*>(source);
    const size_t quad_corners = mesh->get_class_id() == SCENE::Object_triquad::CLASS_ID
                                    ? static_cast<const SCENE::Object_triquad*>(mesh)->get_quad_corners().size()
                                    : 0;
    // Either kind of face is enough to go on, so a mesh with quads and no triangles passes.
    if (mesh->get_corner_count() < 3 && quad_corners < 4)
        return new GAP::Dynamic_region_list;
    Region_builder builder(context);
    // Faces too coarse for the camera are refined first; without a camera there is no
    // distance to measure by.
    if (transaction && context.m_approx.method == SCENE::Approx::LENGTH_PIXEL) {
        SCENE::Access_object<SCENE::Object_tri> object(context.m_object, transaction);
        TRIQTESS::Camera_dist_tessellator tessellator(object, context);
        // If the tessellator has nothing to run or yields no mesh, the builder stays uninitialized
        // and the steps below take over.
        if (tessellator.run(nullptr, 0))
            if (SCENE::Object_tri* refined = tessellator.dump_tessellation(false))
                builder.init_and_store_mesh(transaction, refined);
    }
    // The builder reads positions from the mesh itself: a mesh that shares its parent's
    // vectors gets a copy of its own.
    if (!builder.is_initialized() && mesh->get_vector_source().is_valid() && transaction) {
        SCENE::Object_tri* copy = copy_and_unparent(context.m_object);
        if (copy)
            builder.init_and_store_mesh(transaction, copy);
    }
    // This also catches a failed copy above, so the builder has been given a source by one of the
    // three routes before it runs.
    if (!builder.is_initialized()) {
        DB::Access<SCENE::Object_tri> access(DB::Typed_tag<SCENE::Object_tri>(context.m_object.get_tag()),
                                             transaction);
        builder.init(access);
    }
    return builder.run();
}

GAP::Static_region_list* Triqreg_module::create_static_region_list(const GAPLIB::Default_gap_context& context)
{
    std::unique_ptr<GAP::Static_region_list> list(new GAP::Static_region_list);
    // The type is checked on the generic object before it is opened as a triangle mesh below;
    // other objects get an empty list, not null.
    const SCENE::Object* source = context.m_object.get_ptr();
    if (!source || !source->is_type_of(SCENE::Object_tri::CLASS_ID))
        return list.release();
    DB::Transaction* transaction = context.get_transaction();
    SCENE::Access_object<SCENE::Object_tri> object(context.m_object.get_tag(), transaction);
    const SCENE::Object_tri* mesh = object.get_ptr();
    if (!mesh)
        return list.release();
    const bool triquad = mesh->is_type_of(SCENE::Object_triquad::CLASS_ID);
    const size_t quad_corners =
        triquad ? static_cast<const SCENE::Object_triquad*>(mesh)->get_quad_corners().size() : 0;
    if (mesh->get_corner_count() < 3 && quad_corners < 4)
        return list.release();
    const uint32_t triangles = mesh->get_tri_count();
    const uint32_t quads = uint32_t(quad_corners / 4);

    const SCENE::Approx& approx = context.get_approx();
    const Triquad_tess_job_creator creator;
    // The lambda captures the creator by reference, so the factory is valid only while this
    // function runs.
    const Region_job_factory factory = [&creator](const GAPLIB::Default_gap_context& c, const uint32_t* faces,
                                                  uint32_t n) { return creator.create(c, faces, n); };

    // A mesh that asks to be subdivided is one region, whatever the method; one triangle is
    // not enough to subdivide.
    const uint32_t subdivision = subdivision_level(*mesh);
    // More than 5 corners means at least two triangles. The job has to be stored to get a tag, so
    // a transaction is needed as well.
    if (subdivision > 0 && mesh->get_corner_count() > 5 && transaction) {
        const DB::Tag tag =
            transaction->store(new Triquad_subdiv_tess_job(context, subdivision), nullptr, DB::Tag(), 0, 255);
        GEOLIB::Prim_attr_creator materials;
        materials.init_base(&mesh->get_attributes(), false);
        const SCENE::Bbox& b = mesh->get_bbox();
        const SCENE::Bbox& m = mesh->get_bbox_m();
        // Each level splits a triangle into four, hence two bits per level: 100 triangles at 3
        // levels give 100 << 6 = 6400. The result is capped to 32 bits below because the region
        // takes a 32-bit count.
        const uint64_t estimate = saturating_shift(triangles, 2 * subdivision);
        list->append(GAP::Static_region(GAP::Bbox3f(b.min, b.max), GAP::Bbox3f(m.min, m.max), tag,
                                        uint32_t(std::min<uint64_t>(estimate, 0xFFFFFFFFu)),
                                        materials.base_material(0, false)));
        return with_face_normals(list.release(), context, object);
    }

    if (approx.method != SCENE::Approx::PARAMETRIC) {
        // Refinement now differs from face to face, so the estimate is made per face and the
        // regions are cut by it.
        const Triquad_adaptive_region_size estimate(object, context);
        Adaptive_region_measure measure(estimate);
        build_static_regions(list.get(), context, object, measure, factory, triangles, quads);
        return with_face_normals(list.release(), context, object);
    }

    // Negative, huge or not finite constants are clamped (warned) by the tessellators' rule,
    // so that the estimate here and the job's refinement agree.
    bool clamped = false;
    const uint32_t level = TRIQTESS::parametric_level(approx.const_u, &clamped);
    GEOLIB::Prim_attr_creator materials;
    materials.init_base(&mesh->get_attributes(), triquad);
    const ATTR::Rle_uint_array* tri_runs = materials.get_base_materials(false);
    const ATTR::Rle_uint_array* quad_runs = triquad ? materials.get_base_materials(true) : nullptr;

    uint64_t vertices;
    // With l = 2^level segments per edge, a quad has (l + 1)^2 vertices and a triangle (l + 1)(l +
    // 2) / 2. At level 2, 3 quads and 10 triangles give 3 * 25 + 10 * 15 = 225. Vertices on shared
    // edges are counted once per face here, whereas the unrefined case takes the mesh's own vector
    // count.
    if (level > 0) {
        const uint64_t l = uint64_t(1) << level;
        vertices = (l + 1) * (l + 1) * quads + ((l * (l + 3) + 2) * triangles) / 2;
    } else {
        vertices = object.get_vectors().size();
    }
    const uint32_t budget = static_region_budget();
    // A region carries a single material, so a mesh may stay whole only if its triangles and quads
    // agree: 5 for both passes, 5 and 7 does not. Missing runs put no limit on the other kind.
    const bool one_material =
        (!tri_runs || tri_runs->get_values().size() <= 1) &&
        (!triquad || !quad_runs || quad_runs->get_values().empty() ||
         (quad_runs->get_values().size() <= 1 &&
          (!tri_runs || tri_runs->get_values().empty() || quad_runs->get_values()[0] == tri_runs->get_values()[0])));
    if (vertices < budget && one_material) {
        const uint32_t t = tri_runs && !tri_runs->get_values().empty() ? tri_runs->get_values()[0] : 0;
        const bool displaced = context.has_displacement(t);
        DB::Tag tag = context.m_object.get_tag();
        // An unrefined, undisplaced mesh of triangles alone already is its own tessellation, so
        // its tag is used directly. In the other cases a job is stored; the null face list stands
        // for the whole mesh.
        if (transaction && (triquad || level > 0 || displaced))
            tag = transaction->store(creator.create(context, nullptr, 0), nullptr, DB::Tag(), 0, 255);
        // Displacement can move the surface in any direction, so the box grows by the largest
        // displacement on both sides of each axis.
        const float by = displaced ? mesh->get_max_displace() : 0.0f;
        GAP::Bbox3f box(mesh->get_bbox().min, mesh->get_bbox().max);
        for (int a = 0; a < 3; ++a) {
            box.min[a] -= by;
            box.max[a] += by;
        }
        const SCENE::Bbox& motion = mesh->get_bbox_m();
        // A quad counts as two triangles: 10 triangles and 3 quads at level 2 give 16 << 4 = 256.
        const uint64_t estimate = saturating_shift(uint64_t(triangles) + 2 * uint64_t(quads), 2 * level);
        list->append(GAP::Static_region(box, GAP::Bbox3f(motion.min, motion.max), tag,
                                        uint32_t(std::min<uint64_t>(estimate, 0xFFFFFFFFu)), t));
        return with_face_normals(list.release(), context, object);
    }
    // Too many vertices or mixed materials lead here, where the mesh is cut into regions measured
    // at the one common level.
    Triquad_region_size measure(object, level);
    build_static_regions(list.get(), context, object, measure, factory, triangles, quads);
    return with_face_normals(list.release(), context, object);
}

} // namespace TRIQREG
} // namespace QV
