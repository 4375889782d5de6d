/*
 * Checks how a config module finds and reads initrc files and how it settles the root directory. A
 * case first writes files or sets environment variables, then starts the module through configure
 * or read_commandline, and last looks at the registry, get_root() and the captured log. The Initrc
 * cases mainly hand the root straight to configure, while the Root cases let read_commandline
 * choose it from the arguments and QV_ROOT. Files, variables and the Log_capture have to be in
 * place before the start, because a second start on the same module does nothing until its
 * completion flag is cleared.
 */
#include "base/config/config.h"
#include "base/disk/disk.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include <memory>
#include <string>
#include <sys/stat.h>

using QV::CONFIG::Config_module_impl;
using QV::detail::any;
using QV::detail::any_cast;
using config_test::Config_fixture;
using disk_test::Log_capture;

namespace {

// Adds a one-step read for the cases where just the content of the home file matters.
class Initrc : public Config_fixture {
protected:
    // Reads the home file into a fresh module.
    std::unique_ptr<Config_module_impl> read(const std::string& content)
    {
        // The file must exist before configure runs, since that call reads it. The module is new
        // each time because a registry keeps its present entries: with a reused one, a key from an
        // earlier file would block the same key in the next.
        write_home(content);
        std::unique_ptr<Config_module_impl> module(new Config_module_impl);
        module->configure("");
        return module;
    }
};

// One row of the table. The entry count covers the whole registry, so a row also fails when a line
// that should be skipped leaves an extra key behind, which the two maps alone would not notice.
struct File_case {
    const char* what;
    std::string content;
    std::map<std::string, std::string> texts;  // expected string entries
    std::map<std::string, float> numbers;      // expected float entries
    size_t entries;                            // entries in the registry afterwards
};

TEST_F(Initrc, TableOfFiles)
{
    // The rows with a NUL byte pass an explicit length, because a string built from the bare
    // literal would end at the first NUL. In the row "a=1\0=2" the text after the NUL plays no
    // part and a is 1. GPU_a=2 after a=1 adds no entry of its own, so the count there stays 1. An
    // empty quoted value does count as an entry, though no text is expected for it.
    const File_case cases[] = {
        {"comments, blank lines and leading blanks",
         "# comment\n\n   \n\t# indented comment\n  a=1\n\tb=\"x\"\n",
         {{"b", "x"}}, {{"a", 1.0f}}, 2},
        {"carriage returns", "a=1\r\nb=\"y\"\r\n\r\n", {{"b", "y"}}, {{"a", 1.0f}}, 2},
        {"the first line that sets a key wins", "a=1\nGPU_a=2\na=3\n", {}, {{"a", 1.0f}}, 1},
        {"a bad line is skipped, the others kept", "a=1\nb==2\nc=word\nd=4\n", {},
         {{"a", 1.0f}, {"d", 4.0f}}, 2},
        {"a last line without line end", "a=1\nb=2", {}, {{"a", 1.0f}, {"b", 2.0f}}, 2},
        {"a last line of key and equals sign only", "a=1\nb=", {}, {{"a", 1.0f}}, 1},
        {"an empty file", "", {}, {}, 0},
        {"only comments", "#a=1\n# b=2", {}, {}, 0},
        {"an empty quoted value", "a=\"\"\n", {}, {}, 1},
        {"a line led by a NUL byte", std::string("\0junk\na=1\n", 11), {}, {{"a", 1.0f}}, 1},
        {"a NUL byte inside a value", std::string("a=1\0=2\nb=2\n", 11), {},
         {{"a", 1.0f}, {"b", 2.0f}}, 2},
        {"binary garbage", std::string("\x01\x02\xff\xfe=\x80\n\x7f\x1b[0m\na=7\n"), {},
         {{"a", 7.0f}}, 1},
        {"an unterminated quote", "a=\"open\nb=\"closed\"\n", {{"b", "closed"}}, {}, 1},
    };
    for (const File_case& c : cases) {
        // Adds the name of the row to a failure message, since the checks below share the same
        // lines for all rows.
        SCOPED_TRACE(c.what);
        std::unique_ptr<Config_module_impl> module = read(c.content);
        // The registry belongs to the module, so this reference is good just as long as the module
        // of this round lives.
        const QV::CONFIG::Config_registry& registry = *module->get_configuration();
        // The size is asked of the implementation class, hence the cast from the interface that
        // get_configuration() returns.
        EXPECT_EQ(static_cast<const QV::CONFIG::Config_registry_impl&>(registry).size(),
                  c.entries);
        for (const auto& t : c.texts)
            EXPECT_EQ(text_of(registry, t.first), t.second) << t.first;
        for (const auto& n : c.numbers)
            EXPECT_EQ(float_of(registry, n.first), n.second) << n.first;
        EXPECT_TRUE(module->is_initialization_complete());
    }
}

TEST_F(Initrc, LongLinesAreReadInPieces)
{
    // A value of 5000 digits: the first 4095 characters form one piece, the rest another.
    const std::string digits(5000, '1');
    // The key and equals sign take two of the 4095 characters, so the first piece carries 4093
    // digits and the other 907 follow without an equals sign. The 10000 x split into 4095, 4095
    // and 1810, again with no equals sign, so b and c are still read correctly after them.
    std::unique_ptr<Config_module_impl> module =
        read("a=" + digits + "\nb=2\n" + std::string(10000, 'x') + "\nc=3\n");
    const QV::CONFIG::Config_registry& registry = *module->get_configuration();
    // The first piece holds a number far beyond a float; the rest is a line of its own.
    EXPECT_EQ(float_of(registry, "a"), INFINITY);
    EXPECT_EQ(float_of(registry, "b"), 2.0f);
    EXPECT_EQ(float_of(registry, "c"), 3.0f);
}

TEST_F(Initrc, MessagesOfTheFileReader)
{
    Log_capture log;
    read("a=1\na==2\na=3\n");
    const std::string path = home.file("initrc");
    EXPECT_TRUE(log.has("reading config file \"" + path + "\""));
    EXPECT_TRUE(log.has("illegal configuration option \"a==2\", syntax is \"group_var=values\""));
    EXPECT_TRUE(log.has("config file \"" + path + "\", line 2: option ignored"));
    EXPECT_TRUE(log.has("insertion of value a into config registry failed"));
}

TEST_F(Initrc, LineNumbersCountWholeLines)
{
    Log_capture log;
    read("# one\n" + std::string(5000, '#') + "\nbad\n");
    EXPECT_TRUE(log.has("config file \"" + home.file("initrc") + "\", line 3: option ignored"));
}

TEST_F(Initrc, HomeFileWinsOverTheRootFile)
{
    write_home("a=1\n");
    write_root("a=2\nb=2\n");
    Config_module_impl module;
    module.configure(root.path());
    EXPECT_EQ(float_of(*module.get_configuration(), "a"), 1.0f);
    // The two files are not merged: once the home file is found, the root file is left unread, so
    // b is absent although the home file does not set it. The root itself is recorded all the
    // same.
    EXPECT_TRUE(module.get_configuration()->get_value("b").empty());
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
}

TEST_F(Initrc, RootFileIsReadWithoutAHomeFile)
{
    write_root("b=2\n");
    Log_capture log;
    Config_module_impl module;
    module.configure(root.path());
    EXPECT_EQ(float_of(*module.get_configuration(), "b"), 2.0f);
    // Both messages together show the search order: the home directory first, then config/initrc
    // below the root.
    EXPECT_TRUE(log.has("config file \"" + home.file("initrc") + "\" does not exist, ignoring"));
    EXPECT_TRUE(log.has("reading config file \"" + root.file("config/initrc") + "\""));
}

TEST_F(Initrc, NoHomeFileAndNoRoot)
{
    Log_capture log;
    Config_module_impl module;
    module.configure("");
    EXPECT_TRUE(log.has("no $QV_ROOT or -root, no initrc file read"));
    // Finding no file is not a failure; the start still counts as done, and later starts are
    // refused as usual.
    EXPECT_TRUE(module.is_initialization_complete());
    EXPECT_EQ(QV::CONFIG::get_root(), nullptr);
}

TEST_F(Initrc, MissingRootFile)
{
    Log_capture log;
    Config_module_impl module;
    module.configure(root.path());
    EXPECT_TRUE(log.has("config file \"" + root.file("config/initrc") +
                        "\" does not exist, ignoring"));
}

TEST_F(Initrc, EmptyHomeFallsBackToTheVariableNamedEmpty)
{
    disk_test::Scratch_dir other;
    other.write("initrc", "x=5\n");
    // A HOME that is set but blank differs from an unset one: the directory then comes from the
    // variable literally called "empty", and x=5 is found there.
    env.set("HOME", "");
    env.set("empty", other.path());
    Config_module_impl module;
    module.configure("");
    EXPECT_EQ(float_of(*module.get_configuration(), "x"), 5.0f);
}

TEST_F(Initrc, MissingHomeReadsTheRootFile)
{
    // With HOME unset there is no home file to look for, and the search moves on to the root.
    env.unset("HOME");
    write_root("r=1\n");
    Config_module_impl module;
    module.configure(root.path());
    EXPECT_EQ(float_of(*module.get_configuration(), "r"), 1.0f);
}

TEST_F(Initrc, ADirectoryNamedInitrcIsPassedOver)
{
    // On Linux, opening a directory for reading with fopen can succeed and just the later read
    // fails, so a successful open does not prove that there is a file. The directory is treated
    // like an absent file and the root file is read instead.
    ASSERT_EQ(::mkdir(home.file("initrc").c_str(), 0755), 0);
    write_root("r=1\n");
    Log_capture log;
    Config_module_impl module;
    module.configure(root.path());
    EXPECT_TRUE(log.has("config file \"" + home.file("initrc") + "\" is a directory, ignoring"));
    EXPECT_EQ(float_of(*module.get_configuration(), "r"), 1.0f);
    EXPECT_TRUE(module.is_initialization_complete());
}

TEST_F(Initrc, ADirectoryInBothPlacesReadsNothing)
{
    ASSERT_EQ(::mkdir(home.file("initrc").c_str(), 0755), 0);
    // ::mkdir makes a single level, so config has to exist before config/initrc.
    ASSERT_EQ(::mkdir(root.file("config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.file("config/initrc").c_str(), 0755), 0);
    Config_module_impl module;
    module.configure(root.path());
    EXPECT_EQ(static_cast<QV::CONFIG::Config_registry_impl*>(module.get_configuration())->size(),
              0u);
}

TEST_F(Initrc, OverlongHomeIsCut)
{
    // Only the first 960 characters of the directory take part in the path.
    std::string deep = home.path();
    // Each round adds two characters, so from a shorter path the loop ends at 960 or 961, and
    // resize brings both to exactly 960. In the second case the path ends in a slash, and the
    // doubled slash before initrc counts as one.
    while (deep.size() < 960)
        deep += "/d";
    deep.resize(960);
    // Many levels are still missing here, so this needs the mkdir that creates parents, unlike the
    // plain ::mkdir used above.
    ASSERT_TRUE(QV::DISK::mkdir(deep.c_str()));
    FILE* f = std::fopen((deep + "/initrc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("deep=1\n", f);
    std::fclose(f);
    // Everything from character 961 on is dropped, which leads back to deep. Without the cut the
    // module would look in a directory that was not created and find no file.
    env.set("HOME", deep + "/ignored/part");
    Config_module_impl module;
    module.configure("");
    EXPECT_EQ(float_of(*module.get_configuration(), "deep"), 1.0f);
}

TEST_F(Initrc, ConfigurationHappensOnce)
{
    write_home("a=1\n");
    Config_module_impl module;
    module.configure("");
    // Changing the file between the starts makes a second read visible: b would appear in the
    // registry.
    write_home("a=2\nb=2\n");
    module.configure("");
    // False tells the caller that this call did not perform the start.
    EXPECT_FALSE(module.read_commandline(nullptr));
    EXPECT_TRUE(module.get_configuration()->get_value("b").empty());

    // Clearing the flag lets the next start run again; present entries stay.
    module.set_initialization_complete(false);
    module.configure("");
    EXPECT_EQ(float_of(*module.get_configuration(), "a"), 1.0f);
    EXPECT_EQ(float_of(*module.get_configuration(), "b"), 2.0f);
}

TEST_F(Initrc, DefaultsNeverReplaceAFileValue)
{
    write_home("tile_size=32\nname=\"from file\"\n");
    Config_module_impl module;
    module.configure("");
    QV::CONFIG::Config_registry& registry = *module.get_configuration();
    // The file is read before the defaults are added, and add_value refuses a key that is present,
    // so the file value stays. A default goes in just where the file was silent, as with "other".
    EXPECT_FALSE(registry.add_value("tile_size", any(64)));
    EXPECT_FALSE(registry.add_value("name", any(std::string("default"))));
    EXPECT_TRUE(registry.add_value("other", any(7)));
    int tile_size = 64;
    // Numbers from a file are held as float, so the entry is 32.0 and update_value converts it to
    // the int 32.
    EXPECT_TRUE(QV::CONFIG::update_value(registry, "tile_size", tile_size));
    EXPECT_EQ(tile_size, 32);
    EXPECT_EQ(text_of(registry, "name"), "from file");
    int other = 0;
    EXPECT_TRUE(QV::CONFIG::update_value<int>(registry, "other", other));
    EXPECT_EQ(other, 7);
}

// --- the root from a command line ---------------------------------------------------------

class Root : public Config_fixture {
protected:
    bool start(std::vector<const char*> args)
    {
        // read_commandline gets no count, so the list has to end in a null pointer as argv does.
        // The strings are borrowed and must outlive the call.
        args.push_back(nullptr);
        return module.read_commandline(args.data());
    }
    // GoogleTest builds a new fixture object for each test, so this module is not yet started when
    // a test begins.
    Config_module_impl module;
};

TEST_F(Root, FromTheCommandLine)
{
    write_root("r=1\n");
    EXPECT_TRUE(start({"prog", "-root", root.path().c_str()}));
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
    EXPECT_EQ(float_of(*module.get_configuration(), "r"), 1.0f);
    // The first call has done the start, so this one returns false.
    EXPECT_FALSE(start({"prog"}));
}

TEST_F(Root, FromQvRoot)
{
    env.set("QV_ROOT", root.path());
    EXPECT_TRUE(start({"prog"}));
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
}

TEST_F(Root, NullCommandLineUsesQvRoot)
{
    env.set("QV_ROOT", root.path());
    // A null argument list is allowed and simply leaves QV_ROOT as the source.
    EXPECT_TRUE(module.read_commandline(nullptr));
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
}

TEST_F(Root, CommandLineWinsOverQvRoot)
{
    disk_test::Scratch_dir other;
    env.set("QV_ROOT", other.path());
    // The option stands at index 0, with no program name before it, so the scan has to include the
    // first argument.
    EXPECT_TRUE(start({"-root", root.path().c_str()}));
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
}

TEST_F(Root, RelativeRootIsIgnored)
{
    Log_capture log;
    // A rejected root does not make the start fail: the call still returns true, and the root just
    // stays null.
    EXPECT_TRUE(start({"prog", "-root", "relative/dir"}));
    EXPECT_EQ(QV::CONFIG::get_root(), nullptr);
    EXPECT_TRUE(log.has("root path \"relative/dir\" read from -root command-line option is not "
                        "an absolute path, ignoring"));
}

TEST_F(Root, MissingDirectoryIsIgnored)
{
    const std::string missing = root.file("none");
    env.set("QV_ROOT", missing);
    Log_capture log;
    EXPECT_TRUE(start({"prog"}));
    EXPECT_EQ(QV::CONFIG::get_root(), nullptr);
    // The root from the environment is checked like the one from the command line, and the message
    // names the source of the bad path.
    EXPECT_TRUE(log.has("root path \"" + missing +
                        "\" read from environment variable QV_ROOT is not a directory, ignoring"));
}

TEST_F(Root, RootThatIsAFileIsIgnored)
{
    root.write("file", "x");
    Log_capture log;
    EXPECT_TRUE(start({"-root", root.file("file").c_str()}));
    EXPECT_EQ(QV::CONFIG::get_root(), nullptr);
    EXPECT_TRUE(log.contains("is not a directory, ignoring"));
}

TEST_F(Root, RootWithoutArgumentFallsBackToQvRoot)
{
    env.set("QV_ROOT", root.path());
    Log_capture log;
    // After -root comes the terminating null, which is how a missing argument shows. The option
    // then counts as not given and QV_ROOT is used.
    EXPECT_TRUE(start({"prog", "-root"}));
    EXPECT_TRUE(log.has("command-line option -root requires an argument"));
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
}

TEST_F(Root, NoConfigStopsTheRootButNotTheHomeFile)
{
    write_home("h=1\n");
    write_root("r=1\n");
    env.set("QV_ROOT", root.path());
    // Both the command line and QV_ROOT name a usable root here, so the null root below shows that
    // -no_config overrides both. The home file does not depend on the root and is still read.
    EXPECT_TRUE(start({"prog", "-no_config", "-root", root.path().c_str()}));
    EXPECT_EQ(QV::CONFIG::get_root(), nullptr);
    EXPECT_EQ(float_of(*module.get_configuration(), "h"), 1.0f);
    EXPECT_TRUE(module.get_configuration()->get_value("r").empty());
}

TEST_F(Root, OnlyTheFirstRootCounts)
{
    disk_test::Scratch_dir other;
    EXPECT_TRUE(start({"-root", root.path().c_str(), "-root", other.path().c_str()}));
    EXPECT_STREQ(QV::CONFIG::get_root(), root.path().c_str());
}

TEST_F(Root, ConfigureCopiesTheRootAsItIs)
{
    env.set("QV_ROOT", root.path());
    // The path is relative and does not exist, yet it is stored as given, and QV_ROOT is not
    // consulted. Those checks belong to read_commandline, so a direct caller of configure has to
    // pass a finished root.
    module.configure("not/checked");
    EXPECT_STREQ(QV::CONFIG::get_root(), "not/checked");
}

} // namespace

namespace {

TEST_F(Initrc, ConcurrentStartsReadTheFileOnce)
{
    write_home("a=1\n");
    Config_module_impl module;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Whichever thread gets there first performs the start and receives true; the others
            // receive false. The count must be 1 whether the calls overlap or run one after
            // another.
            if (module.read_commandline(nullptr))
                ++started;
        });
    // After the joins all calls have returned, so the checks below read the module with no other
    // thread at work on it.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(started.load(), 1);
    EXPECT_TRUE(module.is_initialization_complete());
    EXPECT_EQ(float_of(*module.get_configuration(), "a"), 1.0f);
}

} // namespace
