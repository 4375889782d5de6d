#include "db/swap/diskflush_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using QV::DB::Tag;
using QV::DISKFLUSH::Diskflush_manager;

TEST(Diskflush_manager, names_one_file_per_assembly_and_host)
{
    std::unique_ptr<Diskflush_manager> manager(Diskflush_manager::factory("/tmp/swap", 3));
    EXPECT_TRUE(manager->is_enabled());
    EXPECT_EQ(manager->get_file_name(Tag(17)), "/tmp/swap/17-3.swap");
    EXPECT_EQ(manager->get_file_name(Tag(0xFFFFFFFFu)), "/tmp/swap/4294967295-3.swap");
    // A directory too long for a name is cut, never written past the buffer.
    std::unique_ptr<Diskflush_manager> deep(
        Diskflush_manager::factory(std::string(4000, 'd'), 1));
    EXPECT_EQ(deep->get_file_name(Tag(1)).size(), Diskflush_manager::MAX_PATH - 1);
}

TEST(Diskflush_manager, keeps_elements_in_memory_until_files_are_written)
{
    std::unique_ptr<Diskflush_manager> off(Diskflush_manager::factory(""));
    EXPECT_FALSE(off->is_enabled());
    EXPECT_EQ(off->flush(Tag(1), Tag(2), nullptr), -1);
    EXPECT_EQ(off->load(Tag(1), Tag(2), 0), nullptr);
    const QV::DB::Flush_statistics statistics = off->get_statistics();
    EXPECT_EQ(statistics.number_of_flushed_elements, 0u);
    EXPECT_EQ(statistics.loaded_size, 0u);
}
