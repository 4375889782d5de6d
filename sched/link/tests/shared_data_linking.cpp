// A plug-in opened through the link module reads a library's data object where the program
// reads it. The library's start-up initializes only the object the program's own references
// resolve to; a plug-in bound to another copy would read it uninitialized (the toolkit's
// default size read 0x0 in the export dialog's panels and squashed their rows).
#include "sched/link/link.h"
#include "sched/link/tests/shared_data_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(Link_shared_data, a_plug_in_reads_the_programs_object_of_a_shared_library)
{
    // The program's own read, made here so that the program refers to the object directly.
    ASSERT_EQ(link_shared_point.x, -1);
    ASSERT_EQ(link_shared_point.y, -1);
    QV::LINK::Link_module_impl link;
    std::string path = LINK_SHARED_DATA_READER_PATH;
    std::unique_ptr<QV::LINK::Dynamic_library> reader(link.load_library(path, false, true));
    ASSERT_TRUE(reader) << path;
    auto point = reinterpret_cast<const Shared_point* (*)()>(reader->get_symbol("link_reader_point"));
    ASSERT_TRUE(point);
    EXPECT_EQ(point(), &link_shared_point);
    EXPECT_EQ(point()->x, -1);
    EXPECT_EQ(point()->y, -1);
}

} // namespace
