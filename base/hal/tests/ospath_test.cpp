#include "base/hal/ospath.h"

#include <gtest/gtest.h>

#include <string>

using QV::HAL::Ospath;

namespace {

// A function from one path to one text, and what it gives for the path.
struct One_case
{
    const char* what;
    std::string (*function)(const std::string&);
    const char* path;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const One_case& c)
{
    return os << c.what << " '" << c.path << "'";
}

const auto NORMPATH = &Ospath::normpath;
const auto NORMPATH_ONLY = &Ospath::normpath_only;
const auto GET_EXT = &Ospath::get_ext;

class One_text : public ::testing::TestWithParam<One_case>
{
};

TEST_P(One_text, gives_the_expected_text)
{
    EXPECT_EQ(GetParam().function(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, One_text,
    ::testing::Values(
        // normpath normalises.
        One_case{"normpath", NORMPATH, "", ""}, One_case{"normpath", NORMPATH, ".", ""},
        One_case{"normpath", NORMPATH, "./", ""}, One_case{"normpath", NORMPATH, "/", "/"},
        One_case{"normpath", NORMPATH, "//", "/"}, One_case{"normpath", NORMPATH, "a//b", "a/b"},
        One_case{"normpath", NORMPATH, "a/./b", "a/b"},
        One_case{"normpath", NORMPATH, "/a/b/../c", "/a/c"},
        One_case{"normpath", NORMPATH, "a/b/..", "a/"},
        One_case{"normpath", NORMPATH, "a/b/../", "a/"},
        One_case{"normpath", NORMPATH, "/a/..", "/"}, One_case{"normpath", NORMPATH, "a/", "a/"},
        One_case{"normpath", NORMPATH, "a\\b", "a/b"},
        One_case{"normpath", NORMPATH, "\\\\server\\share", "/server/share"},
        One_case{"normpath", NORMPATH, "a/b/../../c", "c"},
        One_case{"normpath", NORMPATH, "ab/b/..", "ab/"},
        One_case{"normpath", NORMPATH, "./a/./", "a/"},
        // Nothing left to remove: the argument comes back as given.
        One_case{"normpath", NORMPATH, "../a", "../a"},
        One_case{"normpath", NORMPATH, "/..", "/.."},
        One_case{"normpath", NORMPATH, "a/../../b", "a/../../b"},
        One_case{"normpath", NORMPATH, "a\\..\\..\\b", "a\\..\\..\\b"},
        // normpath_only collapses separators.
        One_case{"normpath_only", NORMPATH_ONLY, "", ""},
        One_case{"normpath_only", NORMPATH_ONLY, "a////b", "a/b"},
        One_case{"normpath_only", NORMPATH_ONLY, "a\\\\/b\\", "a/b/"},
        One_case{"normpath_only", NORMPATH_ONLY, "./a/../b", "./a/../b"},
        // get_ext is the text from the last dot.
        One_case{"get_ext", GET_EXT, "", ""}, One_case{"get_ext", GET_EXT, "file", ""},
        One_case{"get_ext", GET_EXT, "file.", "."},
        One_case{"get_ext", GET_EXT, "a/b.tar.gz", ".gz"},
        One_case{"get_ext", GET_EXT, "a.b/c", ".b/c"}));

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

// A function that cuts a path in two, and the two parts it gives.
struct Cut_case
{
    const char* what;
    void (*cut)(const std::string&, std::string&, std::string&);
    const char* path;
    const char* first;
    const char* second;
};

std::ostream& operator<<(std::ostream& os, const Cut_case& c)
{
    return os << c.what << " '" << c.path << "'";
}

const auto SPLIT_ONLY = &Ospath::split_only;
const auto SPLITEXT = &Ospath::splitext;
const auto SPLITDRIVE = &Ospath::splitdrive;

class Cut : public ::testing::TestWithParam<Cut_case>
{
};

TEST_P(Cut, gives_both_parts)
{
    const Cut_case& c = GetParam();
    std::string first = "old", second = "old";
    c.cut(c.path, first, second);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cut,
    ::testing::Values(
        // split_only cuts at the last separator.
        Cut_case{"split_only", SPLIT_ONLY, "", "", ""},
        Cut_case{"split_only", SPLIT_ONLY, "file", "", "file"},
        Cut_case{"split_only", SPLIT_ONLY, "/a", "", "a"},
        Cut_case{"split_only", SPLIT_ONLY, "a\\b/c", "a\\b", "c"},
        Cut_case{"split_only", SPLIT_ONLY, "a/b\\c", "a/b", "c"},
        Cut_case{"split_only", SPLIT_ONLY, "a/", "a", ""},
        // splitext cuts before the last dot.
        Cut_case{"splitext", SPLITEXT, "", "", ""},
        Cut_case{"splitext", SPLITEXT, "file", "", ""},
        Cut_case{"splitext", SPLITEXT, "a.b.c", "a.b", ".c"},
        Cut_case{"splitext", SPLITEXT, "image.png", "image", ".png"},
        Cut_case{"splitext", SPLITEXT, ".bashrc", "", ".bashrc"},
        Cut_case{"splitext", SPLITEXT, "dir.d/file", "dir", ".d/file"},
        // splitdrive cuts after the last colon.
        Cut_case{"splitdrive", SPLITDRIVE, "", "", ""},
        Cut_case{"splitdrive", SPLITDRIVE, "x", "", "x"},
        Cut_case{"splitdrive", SPLITDRIVE, "c:/x", "c:", "/x"},
        Cut_case{"splitdrive", SPLITDRIVE, "a:b:c", "a:b:", "c"},
        Cut_case{"splitdrive", SPLITDRIVE, "c:", "c:", ""}));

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
