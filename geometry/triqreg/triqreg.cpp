#include "geometry/triqreg/triqreg.h"

#include "base/log/log.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "geometry/triqreg/triqreg_adaptive_size.h"
#include "geometry/triqreg/triqreg_static.h"
#include "geometry/triqreg/triqreg_tess_job.h"
#include "geometry/triqtess/triqtess_tessellator.h"
#include "sched/data/data_module.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <algorithm>

namespace QV {
namespace TRIQREG {

namespace {
SYSTEM::Module_registration<Triqreg_module> s_registration(SYSTEM::M_TRIR, "TRIQREG", "TRIR");

uint64_t saturating_shift(uint64_t n, uint32_t bits)
{
    if (n == 0)
        return 0;
    if (bits >= 64 || n > (UINT64_MAX >> bits))
        return UINT64_MAX;
    return n << bits;
}

} // namespace

SYSTEM::Module_registration_entry* Triqreg_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Triqreg_module::init()
{
    if (DATA::mod_data)
        if (SERIAL::Deserialization_manager* manager = DATA::mod_data->get_deserialization_manager())
            manager->register_class(Triquad_tess_job::CLASS_ID, &Triquad_tess_job::factory);
    GAP::get_builders().triq_static = &Triqreg_module::create_static_region_list;
    return true;
}

void Triqreg_module::exit() { GAP::get_builders().triq_static = nullptr; }

GAP::Static_region_list* Triqreg_module::create_static_region_list(const GAPLIB::Default_gap_context& context)
{
    std::unique_ptr<GAP::Static_region_list> list(new GAP::Static_region_list);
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
    const Region_job_factory factory = [&creator](const GAPLIB::Default_gap_context& c, const uint32_t* faces,
                                                  uint32_t n) { return creator.create(c, faces, n); };

    if (approx.method != SCENE::Approx::PARAMETRIC) {
        const Triquad_adaptive_region_size estimate(object, context);
        Adaptive_region_measure measure(estimate);
        build_static_regions(list.get(), context, object, measure, factory, triangles, quads);
        return list.release();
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
    if (level > 0) {
        const uint64_t l = uint64_t(1) << level;
        vertices = (l + 1) * (l + 1) * quads + ((l * (l + 3) + 2) * triangles) / 2;
    } else {
        vertices = object.get_vectors().size();
    }
    const uint32_t budget = static_region_budget();
    const bool one_material =
        (!tri_runs || tri_runs->get_values().size() <= 1) &&
        (!triquad || !quad_runs || quad_runs->get_values().empty() ||
         (quad_runs->get_values().size() <= 1 &&
          (!tri_runs || tri_runs->get_values().empty() || quad_runs->get_values()[0] == tri_runs->get_values()[0])));
    if (vertices < budget && one_material) {
        const uint32_t t = tri_runs && !tri_runs->get_values().empty() ? tri_runs->get_values()[0] : 0;
        const bool displaced = context.has_displacement(t);
        DB::Tag tag = context.m_object.get_tag();
        if (transaction && (triquad || level > 0 || displaced))
            tag = transaction->store(creator.create(context, nullptr, 0), nullptr, DB::Tag(), 0, 255);
        const float by = displaced ? mesh->get_max_displace() : 0.0f;
        GAP::Bbox3f box(mesh->get_bbox().min, mesh->get_bbox().max);
        for (int a = 0; a < 3; ++a) {
            box.min[a] -= by;
            box.max[a] += by;
        }
        const SCENE::Bbox& motion = mesh->get_bbox_m();
        const uint64_t estimate = saturating_shift(uint64_t(triangles) + 2 * uint64_t(quads), 2 * level);
        list->append(GAP::Static_region(box, GAP::Bbox3f(motion.min, motion.max), tag,
                                        uint32_t(std::min<uint64_t>(estimate, 0xFFFFFFFFu)), t));
        return list.release();
    }
    Triquad_region_size measure(object, level);
    build_static_regions(list.get(), context, object, measure, factory, triangles, quads);
    return list.release();
}

} // namespace TRIQREG
} // namespace QV
