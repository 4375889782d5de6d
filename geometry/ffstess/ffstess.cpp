/*
 * Connects the tessellator to the rest of the program through two function slots held by FFSREG
 * and a job factory held by the deserialization manager. Starting the module fills the slots, and
 * code that knows only FFSREG can then create tessellation jobs or tessellate a parameter range
 * directly. Stopping it empties both slots again.
 */
#include "geometry/ffstess/ffstess.h"

#include "geometry/ffsreg/ffsreg.h"
#include "geometry/ffsreg/ffsreg_dynamic.h"
#include "geometry/ffstess/ffstess_job.h"
#include "geometry/ffstess/ffstess_tess.h"
#include "sched/data/data_module.h"

namespace QV {
namespace FFSTESS {

namespace {
SYSTEM::Module_registration<Ffstess_module> s_registration(SYSTEM::M_FFST, "FFSTESS", "FFST");
}

SYSTEM::Module_registration_entry* Ffstess_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Ffstess_module::init()
{
    // The data module, or its manager, may be absent; the job class is then not registered for
    // reading back, but start-up goes on and still succeeds.
    if (DATA::mod_data)
        if (SERIAL::Deserialization_manager* manager = DATA::mod_data->get_deserialization_manager())
            manager->register_class(Ffs_tessellation_job::CLASS_ID, &Ffs_tessellation_job::factory);
    FFSREG::tessellation_job_maker() = &Ffstess_module::create_ffs_tessellation_job;
    // The caller gives a single constant, which is passed on for both of the constants that
    // tessellate_grid takes.
    FFSREG::parametric_tessellator() = [](const SCENE::Object_ffs& object, uint32_t surface,
                                          const FFSREG::Bbox2d& range, float constant) {
        return tessellate_grid(object, surface, range, constant, constant);
    };
    return true;
}

void Ffstess_module::exit()
{
    FFSREG::tessellation_job_maker() = nullptr;
    FFSREG::parametric_tessellator() = nullptr;
}

DB::Tag Ffstess_module::create_ffs_tessellation_job(DB::Transaction* transaction, DB::Tag,
                                                    const GAPLIB::Default_gap_context& context,
                                                    uint32_t surface, DB::Tag curve_tag,
                                                    uint32_t region, const Bbox2d& range,
                                                    uint32_t count_u, uint32_t count_v)
{
    Ffs_tessellation_job* job =
        new Ffs_tessellation_job(context.m_scene.get_scene_tag(), context.m_leaf_index, surface,
                                 curve_tag, region, range, count_u, count_v);
    // Both flags are set before the store, so the job enters the database with them in place.
    job->set_isshared(true);
    job->set_islocal(true);
    return transaction->store(job, nullptr, DB::Tag(), 0, 255);
}

} // namespace FFSTESS
} // namespace QV
