/*
 * Checks that nested access objects share one IBL module instance, and that the module stays
 * initialized until the outer access ends, when its registration entry reports it as exited.
 */
#include "raytrace/ibl/mod_ibl.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;

TEST(Mod_ibl, runs_while_someone_holds_it)
{
    SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("IBL");
    ASSERT_NE(entry, nullptr);
    {
        SYSTEM::Access_module<IBL::Mod_ibl> first;
        EXPECT_EQ(entry->get_status(), SYSTEM::INITIALIZED);
        EXPECT_NE(first.get(), nullptr);
        {
            SYSTEM::Access_module<IBL::Mod_ibl> second;
            EXPECT_EQ(second.get(), first.get());
        }
        EXPECT_EQ(entry->get_status(), SYSTEM::INITIALIZED);
    }
    EXPECT_EQ(entry->get_status(), SYSTEM::EXITED);
}

} // namespace
