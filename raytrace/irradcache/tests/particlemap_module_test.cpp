/*
 * Checks that starting the particle map module twice against a running data module leaves four
 * cache classes constructible by their class ids, each object reporting the id it was made from,
 * and that the module's own id maps to its name.
 */
#include "raytrace/irradcache/particlemap_module.h"

#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map_element.h"

#include "base/log/testing/log_capture.h"
#include "sched/data/data_module.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV;

TEST(Particlemap_module, registers_the_cache_classes_with_the_running_data_module)
{
    LOG::TESTING::Log_capture log(0xFFF);
    std::unique_ptr<DATA::Data_module_impl> data(new DATA::Data_module_impl);
    ASSERT_TRUE(data->start(nullptr));
    SERIAL::Deserialization_manager* manager = data->get_deserialization_manager();
    ASSERT_TRUE(manager);
    // The baseline: the id is unknown before the module starts, so the later constructions must
    // come from its registrations and not from the data module.
    EXPECT_FALSE(manager->is_registered(ICMAP::IC_map_element::CLASS_ID));
    // Two starts leave one set of registrations.
    ASSERT_TRUE(PMAP::Mod_particlemap::get_instance());
    ASSERT_TRUE(PMAP::Mod_particlemap::get_instance());
    for (SERIAL::u32 id : {ICMAP::IC_map_element::CLASS_ID, ICMAP::IC_particles_element::CLASS_ID,
                           ICMAP::IC_samples_element::CLASS_ID, ICMAP::IC_map_build_job::CLASS_ID}) {
        std::unique_ptr<SERIAL::Serializable> made(manager->construct(id));
        ASSERT_TRUE(made) << std::hex << id;
        EXPECT_EQ(made->get_class_id(), id);
    }
    EXPECT_STREQ(SYSTEM::Module::id_to_name(SYSTEM::M_PMAP), "PMAP");
}

} // namespace
