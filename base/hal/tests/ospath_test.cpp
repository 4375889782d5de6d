#include "base/hal/ospath.h"

#include <gtest/gtest.h>

#include <string>

using QV::HAL::Ospath;

namespace {

struct One_case
{
    const char* path;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const One_case& c)
{
    return os << "'" << c.path << "'";
}

class Normpath : public ::testing::TestWithParam<One_case>
{
};

TEST_P(Normpath, normalises)
{
    EXPECT_EQ(Ospath::normpath(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Normpath,
    ::testing::Values(One_case{"", ""}, One_case{".", ""}, One_case{"./", ""},
                      One_case{"/", "/"}, One_case{"//", "/"}, One_case{"a//b", "a/b"},
                      One_case{"a/./b", "a/b"}, One_case{"/a/b/../c", "/a/c"},
                      One_case{"a/b/..", "a/"}, One_case{"a/b/../", "a/"},
                      One_case{"/a/..", "/"}, One_case{"a/", "a/"}, One_case{"a\\b", "a/b"},
                      One_case{"\\\\server\\share", "/server/share"},
                      One_case{"a/b/../../c", "c"}, One_case{"ab/b/..", "ab/"},
                      One_case{"./a/./", "a/"},
                      // Nothing left to remove: the argument comes back as given.
                      One_case{"../a", "../a"}, One_case{"/..", "/.."},
                      One_case{"a/../../b", "a/../../b"},
                      One_case{"a\\..\\..\\b", "a\\..\\..\\b"}));

class Normpath_only : public ::testing::TestWithParam<One_case>
{
};

TEST_P(Normpath_only, collapses_separators)
{
    EXPECT_EQ(Ospath::normpath_only(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Normpath_only,
                         ::testing::Values(One_case{"", ""}, One_case{"a////b", "a/b"},
                                           One_case{"a\\\\/b\\", "a/b/"},
                                           One_case{"./a/../b", "./a/../b"}));

TEST(Ospath, separators)
{
    EXPECT_EQ(Ospath::sep(), "/");
    EXPECT_EQ(Ospath::get_path_set_separator(), ":");
}

TEST(Ospath, slash_conversions)
{
    EXPECT_EQ(Ospath::convert_to_forward_slashes("a\\b\\\\c/"), "a/b//c/");
    EXPECT_EQ(Ospath::convert_to_backward_slashes("/a/b\\c"), "\\a\\b\\c");
    EXPECT_EQ(Ospath::convert_to_forward_slashes(""), "");
}

struct Join_case
{
    const char* a;
    const char* b;
    const char* expected;
};

class Join : public ::testing::TestWithParam<Join_case>
{
};

TEST_P(Join, joins_with_one_slash_without_looking)
{
    EXPECT_EQ(Ospath::join(GetParam().a, GetParam().b), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Join,
                         ::testing::Values(Join_case{"", "b", "b"}, Join_case{"a", "", "a"},
                                           Join_case{"", "", ""}, Join_case{"a", "b", "a/b"},
                                           Join_case{"a/", "b", "a//b"},
                                           Join_case{"a", "/b", "a//b"}));

struct Pair_case
{
    const char* path;
    const char* first;
    const char* second;
};

std::ostream& operator<<(std::ostream& os, const Pair_case& c)
{
    return os << "'" << c.path << "'";
}

class Split : public ::testing::TestWithParam<Pair_case>
{
};

TEST_P(Split, gives_head_and_tail)
{
    const Pair_case& c = GetParam();
    std::string head = "old", tail = "old";
    Ospath::split(c.path, head, tail);
    EXPECT_EQ(head, c.first);
    EXPECT_EQ(tail, c.second);
    EXPECT_EQ(Ospath::dirname(c.path), c.first);
    EXPECT_EQ(Ospath::basename(c.path), c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(Pair_case{"", "", ""}, Pair_case{"file", "", "file"},
                      Pair_case{"/", "/", ""}, Pair_case{"/x", "/", "x"},
                      Pair_case{"a/b/c", "a/b", "c"}, Pair_case{"a/b/", "a/b", ""},
                      Pair_case{"a//b", "a/", "b"}, Pair_case{"a\\b", "a", "b"},
                      Pair_case{"c:\\dir\\f.txt", "c:\\dir", "f.txt"},
                      Pair_case{"\\x", "\\", "x"}));

class Split_only : public ::testing::TestWithParam<Pair_case>
{
};

TEST_P(Split_only, cuts_at_the_last_separator)
{
    const Pair_case& c = GetParam();
    std::string head = "old", tail = "old";
    Ospath::split_only(c.path, head, tail);
    EXPECT_EQ(head, c.first);
    EXPECT_EQ(tail, c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, Split_only,
                         ::testing::Values(Pair_case{"", "", ""}, Pair_case{"file", "", "file"},
                                           Pair_case{"/a", "", "a"},
                                           Pair_case{"a\\b/c", "a\\b", "c"},
                                           Pair_case{"a/b\\c", "a/b", "c"},
                                           Pair_case{"a/", "a", ""}));

class Splitext : public ::testing::TestWithParam<Pair_case>
{
};

TEST_P(Splitext, cuts_before_the_last_dot)
{
    const Pair_case& c = GetParam();
    std::string root = "old", ext = "old";
    Ospath::splitext(c.path, root, ext);
    EXPECT_EQ(root, c.first);
    EXPECT_EQ(ext, c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, Splitext,
                         ::testing::Values(Pair_case{"", "", ""}, Pair_case{"file", "", ""},
                                           Pair_case{"a.b.c", "a.b", ".c"},
                                           Pair_case{"image.png", "image", ".png"},
                                           Pair_case{".bashrc", "", ".bashrc"},
                                           Pair_case{"dir.d/file", "dir", ".d/file"}));

class Get_ext : public ::testing::TestWithParam<One_case>
{
};

TEST_P(Get_ext, is_the_text_from_the_last_dot)
{
    EXPECT_EQ(Ospath::get_ext(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Get_ext,
                         ::testing::Values(One_case{"", ""}, One_case{"file", ""},
                                           One_case{"file.", "."},
                                           One_case{"a/b.tar.gz", ".gz"},
                                           One_case{"a.b/c", ".b/c"}));

class Splitdrive : public ::testing::TestWithParam<Pair_case>
{
};

TEST_P(Splitdrive, cuts_after_the_last_colon)
{
    const Pair_case& c = GetParam();
    std::string drive = "old", rest = "old";
    Ospath::splitdrive(c.path, drive, rest);
    EXPECT_EQ(drive, c.first);
    EXPECT_EQ(rest, c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, Splitdrive,
                         ::testing::Values(Pair_case{"", "", ""}, Pair_case{"x", "", "x"},
                                           Pair_case{"c:/x", "c:", "/x"},
                                           Pair_case{"a:b:c", "a:b:", "c"},
                                           Pair_case{"c:", "c:", ""}));

TEST(Ospath, outputs_may_be_the_input_itself)
{
    std::string path = "a/b/c";
    std::string tail;
    Ospath::split(path, path, tail);
    EXPECT_EQ(path, "a/b");
    EXPECT_EQ(tail, "c");

    std::string name = "x.tar.gz";
    std::string ext;
    Ospath::splitext(name, name, ext);
    EXPECT_EQ(name, "x.tar");
    EXPECT_EQ(ext, ".gz");

    std::string full = "c:/x";
    std::string drive;
    Ospath::splitdrive(full, drive, full);
    EXPECT_EQ(drive, "c:");
    EXPECT_EQ(full, "/x");
}

} // namespace
