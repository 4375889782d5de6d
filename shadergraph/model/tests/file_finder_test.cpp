#include "shadergraph/model/compiler_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace COMPILER {
namespace {

// A search path of one directory per kind: a name is found when the file exists there.
class Directory_search : public File_search {
public:
    std::map<std::string, std::string> directories;

    std::string search(const std::string& kind, const std::string& name) override
    {
        auto it = directories.find(kind);
        if (it == directories.end())
            return std::string();
        std::string path = it->second + "/" + name;
        return access(path.c_str(), R_OK) == 0 ? path : std::string();
    }
};

class File_finder_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/file_finder_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* dir : {"/shaders", "/shaders/lib", "/elsewhere", "/elsewhere/lib", "/textures"})
            ASSERT_EQ(mkdir((root + dir).c_str(), 0700), 0);
        touch("/shaders/lib/wood.kvd");
        touch("/shaders/top.kvd");
        touch("/elsewhere/lib/wood.kvd");
        touch("/elsewhere/own.kvd");
        touch("/textures/grain.png");
        search.directories["shader"] = root + "/shaders";
        search.directories["texture"] = root + "/textures";
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + root + "'").c_str());
    }
    void touch(const char* name)
    {
        FILE* file = std::fopen((root + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }

    std::string root;
    Directory_search search;
    File_finder finder{&search};
};

TEST_F(File_finder_test, CropPathKeepsTheShortestTailTheSearchFindsAgain)
{
    const struct {
        const char* path;     // below root unless it starts with "!"
        std::string expected; // "@" stands for root
    } cases[] = {
        // Found by its base name alone.
        {"/shaders/top.kvd", "top.kvd"},
        // The base name finds nothing; the tail with its directory does.
        {"/shaders/lib/wood.kvd", "lib/wood.kvd"},
        {"/shaders/./lib//wood.kvd", "lib/wood.kvd"},
        // The tail finds another file; this one exists, so it is stored whole.
        {"/elsewhere/lib/wood.kvd", "@/elsewhere/lib/wood.kvd"},
        {"/elsewhere/own.kvd", "@/elsewhere/own.kvd"},
        // No file here, but a tail finds another: that file is the better guess.
        {"/gone/lib/wood.kvd", "@/shaders/lib/wood.kvd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string expected = c.expected[0] == '@' ? root + c.expected.substr(1) : c.expected;
        EXPECT_EQ(finder.crop_path("shader", root + c.path), expected);
    }
    EXPECT_EQ(finder.crop_path("shader", "a//b/../single.kvd"), "a/single.kvd");
    EXPECT_EQ(finder.crop_path("shader", "single.kvd"), "single.kvd");
    EXPECT_EQ(finder.crop_path("", "x.kvd"), "");
    EXPECT_EQ(finder.crop_path("shader", ""), "");
}

TEST_F(File_finder_test, FixFileResolvesStoredPathsAndWarnsWhenNothingIsFound)
{
    std::vector<Reader_message> messages;
    EXPECT_EQ(finder.fix_file("shader", root + "/elsewhere/own.kvd", &messages), root + "/elsewhere/own.kvd");
    EXPECT_EQ(finder.fix_file("shader", "lib/wood.kvd", &messages), root + "/shaders/lib/wood.kvd");
    // A stored directory that no longer holds the file: found by its base name.
    EXPECT_EQ(finder.fix_file("texture", "old/dir/grain.png", &messages), root + "/textures/grain.png");
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(finder.fix_file("texture", "nowhere.png", &messages), "nowhere.png");
    EXPECT_EQ(finder.fix_file("shader", "nowhere.kvd", &messages), "nowhere.kvd");
    EXPECT_EQ(finder.fix_file("light", "nowhere.ies", &messages), "nowhere.ies");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "texture path: nowhere.png  not found\n");
    EXPECT_EQ(messages[1].text, "shader path: nowhere.kvd  not found\n");
    EXPECT_EQ(messages[0].severity, Reader_message::Warning);
    EXPECT_EQ(finder.fix_file("", "x", &messages), "");
}

} // namespace
} // namespace COMPILER
} // namespace QV
