/*
 * Checks how named search paths are put together from configuration and calls, and how files are
 * then found on them. A name has three levels searched in order: 0 and 1 come from configuration,
 * while level 2 is what set_path and extend_path write. The fixture starts logging and
 * configuration but leaves the path module to start(), so a test can put settings in place first.
 * Results are read as plain strings through path_get or as Path objects through get_path_set, and
 * the two are separate stores. Later tests cover substitution, the disk layer's use of the module
 * and a restart.
 */
#include "base/path/path.h"

#include "base/config/config.h"
#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using QV::PATH::Path;
using QV::PATH::Path_module;
using QV::PATH::Path_set;
using QV::SYSTEM::Access_module;

// Records the path module's lines only.
class Capture : public QV::LOG::TESTING::Recording_target {
public:
    Capture() { only_modules({QV::SYSTEM::M_PATH}); }

    // Each line as "<severity> <text>".
    std::vector<std::string> severity_texts() const
    {
        std::vector<std::string> out;
        for (const QV::LOG::TESTING::Log_line& line : snapshot())
            out.push_back(std::to_string(line.severity) + " " + line.text);
        return out;
    }
};

// Takes over the array from path_get: every string and then the array itself is freed with
// delete[], so the caller must not touch dirs afterwards.
std::vector<std::string> as_vector(char** dirs, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(dirs[i]);
        delete[] dirs[i];
    }
    delete[] dirs;
    return out;
}

std::vector<std::string> as_vector(const Path& path)
{
    return std::vector<std::string>(path.get_path().begin(), path.get_path().end());
}

class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Capturing begins before the modules start and ends after they stop, so their lines at
        // both ends are recorded too.
        installed.emplace(capture, 0xFFF, QV::LOG::TESTING::Logger_end::STOP);
        ASSERT_TRUE(installed->running());
        // A value inherited from the calling shell would change the results of the variable tests.
        unsetenv("QV_FILE_PATH");
        config.bind();
        ASSERT_EQ(config.get_status(), QV::SYSTEM::INITIALIZED);
    }
    void TearDown() override
    {
        // The path module goes before the configuration it reads from, the reverse of the starting
        // order.
        paths.reset();
        config.reset();
        installed.reset();
        // temp is set only by make_tree, so tests without files skip this, and the command never
        // runs with an empty directory name.
        if (!temp.empty()) {
            const std::string command = "rm -rf '" + temp + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }

    // Configuration values must be in place before the path module first meets the name.
    void configure(const std::string& key, const std::string& value)
    {
        config->get_configuration()->overwrite_value(key, QV::detail::any(value));
    }

    // Called by the test rather than by SetUp. After paths.reset() it can be called again to get a
    // new, empty module.
    Path_module* start()
    {
        paths.bind();
        EXPECT_EQ(paths.get_status(), QV::SYSTEM::INITIALIZED);
        return paths.get();
    }

    std::vector<std::string> get(const char* name)
    {
        // Starting at -1 shows that path_get itself writes 0 when it returns null.
        int count = -1;
        char** dirs = paths->path_get(name, &count);
        if (!dirs) {
            EXPECT_EQ(count, 0);
            return {};
        }
        return as_vector(dirs, count);
    }

    // A fresh directory with the given files (relative paths; parents are created).
    std::string make_tree(const std::vector<std::string>& files)
    {
        // The root is made once per test; further calls add files to the same tree. mkdtemp writes
        // into its argument, hence the terminated copy in a buffer.
        if (temp.empty()) {
            std::string pattern = std::string(VESK_TEST_BINARY_DIR) + "/path_test_XXXXXX";
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            EXPECT_NE(mkdtemp(buffer.data()), nullptr);
            temp = buffer.data();
        }
        for (const std::string& file : files) {
            const std::string full = temp + "/" + file;
            // The slash at temp.size() joins root and file, so the search begins one past it. For
            // "two/sub/deep.txt" this creates two, then two/sub. The result of mkdir is ignored
            // because an earlier file may already have created the parent.
            for (size_t slash = full.find('/', temp.size() + 1); slash != std::string::npos;
                 slash = full.find('/', slash + 1))
                mkdir(full.substr(0, slash).c_str(), 0755);
            std::ofstream(full) << "x";
        }
        return temp;
    }

    // Declared before the handle that installs it: members are destroyed in reverse order, so the
    // target outlives its installation.
    Capture capture;
    std::optional<QV::LOG::TESTING::Installed_target> installed;
    Access_module<QV::CONFIG::Config_module> config{true};
    Access_module<Path_module> paths{true};
    std::string temp;
};

TEST_F(PathTest, SplitsLevelsAtBothSeparators)
{
    struct Case {
        const char* value;
        std::vector<std::string> dirs;
    };
    // Both separators may be mixed in one value, and empty pieces are dropped wherever they stand.
    // A null value acts like an empty one.
    const Case cases[] = {
        {"/a:/b;/c", {"/a", "/b", "/c"}},
        {"/a;/b:/c", {"/a", "/b", "/c"}},
        {"/a::/b", {"/a", "/b"}},
        {";;/a;", {"/a"}},
        {"relative", {"relative"}},
        {"", {}},
        {":;", {}},
        {nullptr, {}},
    };
    start();
    for (const Case& c : cases) {
        // All rows reuse one name, so a row also shows that the value before it was fully
        // replaced.
        paths->set_path("case", c.value);
        EXPECT_EQ(get("case"), c.dirs) << (c.value ? c.value : "(null)");
    }
}

TEST_F(PathTest, UnknownNameHasNoDirectories)
{
    start();
    EXPECT_EQ(get("nothing"), std::vector<std::string>{});
    EXPECT_EQ(paths->get_path_set("nothing"), nullptr);
    // Without directories there are no candidates, so the search fails without writing a line,
    // unlike a failed search on a known name.
    EXPECT_EQ(paths->path_search("nothing", "file.txt"), "");
    EXPECT_TRUE(capture.lines.empty());
}

TEST_F(PathTest, SearchOrderPutsConfiguredLevelsFirst)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> configured;  // level, value
        std::vector<std::pair<bool, std::string>> calls;      // extend?, value
        std::vector<std::string> dirs;
    };
    // The level number decides the order, not the order of configuring: order_b sets level 1
    // before 0 and still gets /cfg0a, /cfg0b, /cfg1, /user. In order_e the last set_path discards
    // both earlier values. In order_f the empty value adds nothing and the configured level stays.
    const std::vector<Case> cases = {
        {"order_a", {{0, "/cfg0"}}, {{false, "/user"}}, {"/cfg0", "/user"}},
        {"order_b", {{1, "/cfg1"}, {0, "/cfg0a;/cfg0b"}}, {{false, "/user"}}, {"/cfg0a", "/cfg0b", "/cfg1", "/user"}},
        // A configured level 2 is replaced by the first write.
        {"order_c", {{2, "/cfg2"}}, {{false, "/user"}}, {"/user"}},
        {"order_d", {{2, "/cfg2"}, {0, "/cfg0"}}, {{true, "/more"}}, {"/cfg0", "/more"}},
        {"order_e", {}, {{false, "/one"}, {true, "/two"}, {false, "/three"}}, {"/three"}},
        {"order_f", {{0, "/cfg0"}}, {{false, ""}}, {"/cfg0"}},
    };
    // The module already runs when the rows configure their keys. This works because each row uses
    // a new name, and the keys of a name are read at its first use.
    start();
    for (const Case& c : cases) {
        // The key is built from the name and the level, such as path_order_b_1.
        for (const auto& entry : c.configured)
            configure("path_" + std::string(c.name) + "_" + std::to_string(entry.first), entry.second);
        for (const auto& call : c.calls) {
            if (call.first)
                paths->extend_path(c.name, call.second.c_str());
            else
                paths->set_path(c.name, call.second.c_str());
        }
        EXPECT_EQ(get(c.name), c.dirs) << c.name;
    }
}

TEST_F(PathTest, ConfigurationIsReadOnceWhenTheNameFirstAppears)
{
    start();
    paths->set_path("late", "/user");
    // The first set_path has already looked for this key and found nothing, so the second one
    // yields /user2 alone.
    configure("path_late_0", "/too_late");
    paths->set_path("late", "/user2");
    EXPECT_EQ(get("late"), (std::vector<std::string>{"/user2"}));
}

TEST_F(PathTest, ConfigurationValueThatIsNotTextIsIgnored)
{
    // A float is stored directly because configure() can only store strings. The level is then
    // treated as not configured.
    config->get_configuration()->overwrite_value("path_numeric_0", QV::detail::any(1.5f));
    start();
    paths->set_path("numeric", "/user");
    EXPECT_EQ(get("numeric"), (std::vector<std::string>{"/user"}));
}

TEST_F(PathTest, ExtendPath)
{
    struct Case {
        const char* initial;  // null: never set
        const char* extension;
        std::vector<std::string> dirs;
    };
    // An extension is added only if the same directory is not there yet. Whole directories are
    // compared, so /a/sub is added although /a is already listed.
    const Case cases[] = {
        {"/a;/b", "/b", {"/a", "/b"}},
        {"/a:/b", "/a", {"/a", "/b"}},
        {"/a:/b", "/c", {"/a", "/b", "/c"}},
        {"/a", "/a/sub", {"/a", "/a/sub"}},
        {nullptr, "/new", {"/new"}},
        {"/a", "", {"/a"}},
        {nullptr, "", {}},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        // Names are numbered from 0 by row, so the seventh row, with neither an initial value nor
        // an extension, is extend_6.
        const std::string name = "extend_" + std::to_string(n++);
        // For a null initial value the name is met by extend_path first, which must then create
        // it.
        if (c.initial)
            paths->set_path(name.c_str(), c.initial);
        paths->extend_path(name.c_str(), c.extension);
        EXPECT_EQ(get(name.c_str()), c.dirs) << name;
    }
    // An empty extension creates no record.
    EXPECT_EQ(paths->get_path_set("extend_6"), nullptr);
}

TEST_F(PathTest, ExtendJoinsWithSemicolonAndMirrorsTheView)
{
    start();
    paths->set_path("view", "/a:/b");
    paths->extend_path("view", "/c");
    paths->extend_path("view", "/b");
    const std::vector<Path>* set = paths->get_path_set("view");
    ASSERT_NE(set, nullptr);
    // The view has one Path per level, so its size is three even while levels 0 and 1 are empty.
    ASSERT_EQ(set->size(), 3u);
    EXPECT_TRUE((*set)[0].get_path().empty());
    EXPECT_TRUE((*set)[1].get_path().empty());
    // The ':' of the first value has become ';', /c was added at the end, and the repeated /b left
    // no trace.
    EXPECT_EQ((*set)[2].get_path_as_string(), "/a;/b;/c");
}

TEST_F(PathTest, StructuredViewHoldsConfiguredLevels)
{
    configure("path_viewcfg_0", "/c0");
    configure("path_viewcfg_1", "/c1a;/c1b");
    start();
    paths->set_path("viewcfg", "/u");
    const std::vector<Path>* set = paths->get_path_set("viewcfg");
    ASSERT_NE(set, nullptr);
    // The position in the view matches the number that ends the key; what set_path writes is at
    // position 2.
    EXPECT_EQ(as_vector((*set)[0]), (std::vector<std::string>{"/c0"}));
    EXPECT_EQ(as_vector((*set)[1]), (std::vector<std::string>{"/c1a", "/c1b"}));
    EXPECT_EQ(as_vector((*set)[2]), (std::vector<std::string>{"/u"}));
}

TEST_F(PathTest, AddPathToTheStructuredView)
{
    start();
    // The flavour picks the list, and the last argument says whether to replace that list or to
    // add to it. A value with several directories is added as one block in its own order.
    paths->add_path("direct", Path("/x;/y"), Path_set::FLAVOUR_1, false);
    paths->add_path("direct", Path("/w"), Path_set::FLAVOUR_1, false);  // goes in front
    paths->add_path("direct", Path("/d"), Path_set::FLAVOUR_3, false);  // shares list 0
    const std::vector<Path>* set = paths->get_path_set("direct");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(as_vector((*set)[1]), (std::vector<std::string>{"/w", "/x", "/y"}));
    EXPECT_EQ(as_vector((*set)[0]), (std::vector<std::string>{"/d"}));
    // With true as the last argument the whole list /w, /x, /y gives way to /r.
    paths->add_path("direct", Path("/r"), Path_set::FLAVOUR_1, true);
    EXPECT_EQ(as_vector((*paths->get_path_set("direct"))[1]), (std::vector<std::string>{"/r"}));
    // The view is not the table.
    EXPECT_EQ(get("direct"), std::vector<std::string>{});
}

TEST(PathClass, Operations)
{
    Path path(";a;;b;");
    EXPECT_EQ(as_vector(path), (std::vector<std::string>{"a", "b"}));
    // insert adds at the end while add_path adds in front: "a;b" becomes "a;b;c;d" and then
    // "x;y;a;b;c;d". The empty string between them changes nothing.
    path.insert("c;d");
    path.add_path(std::string());
    EXPECT_EQ(path.get_path_as_string(), "a;b;c;d");
    path.add_path(Path("x;y"));
    EXPECT_EQ(path.get_path_as_string(), "x;y;a;b;c;d");
    path.overwrite_path("only");
    EXPECT_EQ(path.get_path_as_string(), "only");
    path.overwrite_path("");
    EXPECT_EQ(path.get_path_as_string(), "");
    // Flavour 3 wraps round to list 0, while flavours 1 and 2 use the lists of their own number.
    EXPECT_EQ(Path_set::compute_index(Path_set::FLAVOUR_3), 0);
    EXPECT_EQ(Path_set::compute_index(Path_set::FLAVOUR_2), 2);
    Path_set set;
    set.add_path(Path("a"), Path_set::FLAVOUR_2);
    set.add_path(Path("b"), Path_set::FLAVOUR_2);
    // The copy is taken before set_path and must keep "b;a", so the two sets may not share their
    // lists. Here b leads because later additions go in front.
    Path_set copy(set);
    set.set_path(Path("c"), Path_set::FLAVOUR_2);
    EXPECT_EQ(copy.get_paths()[2].get_path_as_string(), "b;a");
    EXPECT_EQ(set.get_paths()[2].get_path_as_string(), "c");
}

TEST_F(PathTest, SearchFindsTheFirstReadableCandidate)
{
    const std::string root = make_tree({"one/only_one.txt", "two/both.txt", "one/both.txt",
                                        "two/sub/deep.txt", "flat/deep.txt", "two/only_two.txt"});
    start();
    paths->set_path("search", (root + "/one:" + root + "/two").c_str());
    // This entry is searched last. The file sub/deep.txt could match here as flat/deep.txt too,
    // but two/sub/deep.txt is met first. Likewise both.txt is taken from one, not two.
    paths->extend_path("search", ("!" + root + "/flat").c_str());
    struct Case {
        const char* file;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"both.txt", root + "/one/both.txt"},
        {"only_two.txt", root + "/two/only_two.txt"},
        {"sub/deep.txt", root + "/two/sub/deep.txt"},
        {"sub\\deep.txt", root + "/two/sub/deep.txt"},  // backslashes become slashes
        {"elsewhere/deep.txt", root + "/flat/deep.txt"},  // "!" takes the last component
        {"missing.txt", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths->path_search("search", c.file), c.expected) << c.file;
    EXPECT_EQ(paths->path_search("search", nullptr), "");
}

TEST_F(PathTest, AbsoluteFileNames)
{
    const std::string root = make_tree({"abs/file.txt", "bang/file.txt"});
    start();
    // A file.txt exists in both directories, so finding the one under bang shows that the plain
    // directory was passed over.
    paths->set_path("abs", (root + "/abs;!" + root + "/bang").c_str());
    // Readable and absolute: returned as it is, even for a name without directories.
    const std::string absolute = root + "/abs/file.txt";
    EXPECT_EQ(paths->path_search("no_such_name", absolute.c_str()), absolute);
    // Absolute but missing: plain directories are skipped, "!" directories still apply.
    const std::string gone = "/does/not/exist/file.txt";
    EXPECT_EQ(paths->path_search("abs", gone.c_str()), root + "/bang/file.txt");
}

TEST_F(PathTest, FailedSearchLogsEveryCandidateOnce)
{
    const std::string root = make_tree({"a/other.txt"});
    start();
    paths->set_path("fail", (root + "/a;!" + root + "/b").c_str());
    // The exact comparison below would fail on lines left over from starting the module or setting
    // the path.
    capture.lines.clear();
    EXPECT_EQ(paths->path_search("fail", "dir/missing.txt"), "");
    // The prefix has the "<severity> <text>" form that severity_texts() builds.
    const std::string debug = std::to_string(QV::LOG::SEV_DEBUG) + " ";
    // The plain directory is tried with dir/missing.txt, the "!" directory with missing.txt alone.
    // The directory b was never created, yet it still counts as a candidate and gets its line.
    EXPECT_EQ(capture.severity_texts(),
              (std::vector<std::string>{
                  debug + "searching for \"dir/missing.txt\" in path \"" + root + "/a\" -> \"" + root +
                      "/a/dir/missing.txt\", not found",
                  debug + "searching for \"dir/missing.txt\" in path \"!" + root + "/b\" -> \"" + root +
                      "/b/missing.txt\", not found"}));
}

TEST_F(PathTest, FilePathVariableOnlyInSceneRelatedNames)
{
    const std::string root = make_tree({"scene/textures/t.png"});
    start();
    // This value takes the place of the environment variable for shader, image and include. The
    // image row sets the variable to /env as well and still gets the scene directory, while
    // texture sees the environment only.
    paths->set_qv_file_path(root + "/scene");
    struct Case {
        const char* name;
        const char* env;  // value of the environment variable, or null when unset
        std::vector<std::string> dirs;
    };
    const std::vector<Case> cases = {
        {"shader", nullptr, {root + "/scene/lib"}},
        {"image", "/env", {root + "/scene/lib"}},
        {"include", nullptr, {root + "/scene/lib"}},
        {"texture", "/env", {"/env/lib"}},
        // Undefined for other names: the directory becomes empty but still counts.
        {"texture", nullptr, {""}},
    };
    for (const Case& c : cases) {
        // The last argument makes setenv replace a value left by an earlier row.
        if (c.env)
            setenv("QV_FILE_PATH", c.env, 1);
        else
            unsetenv("QV_FILE_PATH");
        paths->set_path(c.name, "${QV_FILE_PATH}/lib");
        EXPECT_EQ(get(c.name), c.dirs) << c.name << " " << (c.env ? c.env : "(unset)");
    }
    unsetenv("QV_FILE_PATH");
    // The variable is also accepted without braces, and it ends at the slash.
    paths->set_path("image", "$QV_FILE_PATH/textures");
    EXPECT_EQ(paths->path_search("image", "t.png"), root + "/scene/textures/t.png");
}

TEST_F(PathTest, FileNamesAreSubstitutedBeforeTheSearch)
{
    const std::string root = make_tree({"lib/plugin.so"});
    start();
    setenv("PATH_TEST_SUBDIR", "lib", 1);
    paths->set_path("plugins", root.c_str());
    // Two substitutions meet here: the variable becomes lib, and the .dll ending becomes .so. The
    // tree contains only lib/plugin.so, so both are needed to find it.
    EXPECT_EQ(paths->path_search("plugins", "$PATH_TEST_SUBDIR/plugin.dll"), root + "/lib/plugin.so");
    unsetenv("PATH_TEST_SUBDIR");
}

TEST_F(PathTest, SubstitutionRulesAndDiskHook)
{
    Path_module* module = start();
    EXPECT_EQ(Path_module::s_module_ptr, module);
    // The ending and the backslashes change although no such file exists; substitution works on
    // the text.
    EXPECT_EQ(module->substitute("C:\\dir\\x.dll", false, nullptr), "C:/dir/x.so");
    module->subst_rule_add("^/old", "/new");
    EXPECT_EQ(module->substitute("/old/a", false, nullptr), "/new/a");
    // Here one string carries the whole rule, with '|' setting off the text to find from its
    // replacement.
    module->subst_rule_parse("|/tmpx|/tmpy|");
    EXPECT_EQ(module->substitute("/tmpx/b", false, nullptr), "/tmpy/b");
    // The disk layer substitutes through the module while it exists.
    EXPECT_EQ(QV::DISK::substitute_path("a\\b", false), "a/b");
    paths.reset();
    EXPECT_EQ(Path_module::s_module_ptr, nullptr);
    // Once the module is gone the disk layer returns the text unchanged, so the backslash stays.
    EXPECT_EQ(QV::DISK::substitute_path("a\\b", false), "a\\b");
}

TEST_F(PathTest, DiskReadsFilesFoundOnNamedPaths)
{
    const std::string root = make_tree({"textures/wood.txt"});
    start();
    paths->set_path("image", (root + "/textures").c_str());
    std::string text, found;
    // The second argument is the name of a search path, not a directory. The full name of the file
    // that was read comes back in found.
    ASSERT_TRUE(QV::DISK::read_file_to_string("wood.txt", "image", &text, &found));
    EXPECT_EQ(text, "x");
    EXPECT_EQ(found, root + "/textures/wood.txt");
    EXPECT_FALSE(QV::DISK::read_file_to_string("missing.txt", "image", &text, &found));
    // Without the module nothing is searched.
    paths.reset();
    // The same call succeeded above, so only the absence of the module can make it fail.
    EXPECT_FALSE(QV::DISK::read_file_to_string("wood.txt", "image", &text, &found));
}

TEST_F(PathTest, RestartForgetsEveryName)
{
    start();
    paths->set_path("kept", "/a");
    paths.reset();
    start();
    // Names live in the module instance, and a new instance begins with none.
    EXPECT_EQ(get("kept"), std::vector<std::string>{});
}

TEST_F(PathTest, LongNamesAreCutInConfigurationKeys)
{
    // The name has 150 characters, but only the first 100 go into the key. Names that agree in
    // those 100 therefore read the same configuration, while lookups still use the full name.
    const std::string name(150, 'n');
    configure("path_" + std::string(100, 'n') + "_0", "/long");
    start();
    paths->set_path(name.c_str(), "/user");
    EXPECT_EQ(get(name.c_str()), (std::vector<std::string>{"/long", "/user"}));
}

}  // namespace
