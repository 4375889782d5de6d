/*
 * Runs the plug-in module against fixture libraries and an in-process factory, then checks what it
 * lists, what it logs, whom it notifies and whether a library is still mapped. PlugTest installs
 * the log capture, starts the module and hands its event counters to the fixture libraries through
 * an environment variable; the tests built on it then load, look up, release and unload through
 * one plug pointer. Because references decide when a plug-in dies and its library closes, every
 * successful get_plugin has to be paired with a release_plugin. A last test uses a bare module
 * object that was never initialised.
 */
#include "base/plug/plug_module_impl.h"

#include "base/log/testing/log_capture.h"
#include "fixtures/fixture_events.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::PLUG::Plug_module;
using QV::PLUG::Plug_module_impl;
using QV::SYSTEM::Access_module;

using QV::LOG::TESTING::Log_line;

// Records the lines of the plug-in and link modules only.
class Capture : public QV::LOG::TESTING::Recording_target {
public:
    // Several tests compare the complete list of captured lines or its size, so a line from
    // another module would make them fail.
    Capture() { only_modules({QV::SYSTEM::M_PLUG, QV::SYSTEM::M_LINK}); }
};

// Asks the loader with RTLD_NOLOAD, which yields a handle only if the library is already in the
// process and never loads it.
bool is_mapped(const char* path)
{
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    // A successful dlopen raises the library's handle count even with RTLD_NOLOAD. Without this
    // close the check itself would keep the library mapped, and a later "not mapped" expectation
    // would fail.
    dlclose(handle);
    return true;
}

// Both streams are closed when the function returns, so the copy is complete on disk before a test
// tries to load it.
void copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Keeps what a listener was told, in call order. The strings are copied, so a record does not
// depend on the lifetime of the pointers passed to the listener.
class Listener_log {
public:
    struct Call {
        qv::base::Plugin* plugin;
        std::string path;
        std::string plugin_namespace;
        // Tells a null namespace from an empty one, since both are stored as "" in
        // plugin_namespace.
        bool namespace_null;
    };
    void handle(qv::base::Plugin* plugin, const char* path, const char* plugin_namespace)
    {
        // Building a std::string from a null pointer is undefined, hence the replacement by ""
        // before the copy.
        calls.push_back({plugin, path ? path : "", plugin_namespace ? plugin_namespace : "",
                         plugin_namespace == nullptr});
    }
    std::vector<Call> calls;
};

// Common ground of the module tests: each test gets a fresh set of counters and a fresh capture,
// and starts with nothing listed because TearDown gives back what the previous test left.
class PlugTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves this method early with plug possibly still null; TearDown still runs
    // then and tests for that.
    void SetUp() override
    {
        char address[64];
        std::snprintf(address, sizeof address, "%p", static_cast<void*>(&events));
        // Has to be set before the first load, because the libraries get the address of events as
        // text from this variable.
        setenv("VESK_PLUGIN_FIXTURE_EVENTS", address, 1);
        // The capture goes in before the module is bound, so that messages from the module's start
        // can be recorded too.
        installed.emplace(capture, QV::LOG::TESTING::KEEP_MASK,
                          QV::LOG::TESTING::Logger_end::STOP);
        ASSERT_TRUE(installed->running());
        module.bind();
        ASSERT_EQ(module.get_status(), QV::SYSTEM::INITIALIZED);
        // get_library_count belongs to the implementation class and not to the Plug_module
        // interface, so the tests need the concrete type.
        plug = dynamic_cast<Plug_module_impl*>(module.get());
        ASSERT_NE(plug, nullptr);
    }

    // Runs after failed tests as well, so it cannot assume which libraries are loaded. Unloading a
    // path that is not listed has no effect, which lets one fixed list serve all tests. One call
    // removes one library record, so a test that registers a name repeatedly must unload the
    // surplus itself, and it must also give back any plug-in it holds.
    void TearDown() override
    {
        // The module keeps listed plug-ins at its end on purpose; give everything back first.
        if (plug) {
            for (const char* path : {FIXTURE_VERSIONS_PATH, FIXTURE_INITIALIZER_PATH,
                                     FIXTURE_EMPTY_PATH, FIXTURE_TWINS_PATH, FIXTURE_VARIANT_PATH,
                                     "builtin", "", "prepared"})
                plug->unload_library(path);
            for (const std::string& path : extra_paths)
                plug->unload_library(path.c_str());
        }
        // The module goes before the log target, so messages from its end still reach the capture.
        // From here on plug dangles.
        module.reset();
        installed.reset();
        unsetenv("VESK_PLUGIN_FIXTURE_EVENTS");
    }

    // Walks the table by position and returns the names in listing order. It assumes that nobody
    // changes the table meanwhile: a plug-in removed between the count and the lookup could give a
    // null pointer here.
    std::vector<std::string> listed_names()
    {
        std::vector<std::string> names;
        for (unsigned int i = 0; i < plug->get_plugin_count(); ++i) {
            qv::base::Plugin* p = plug->get_plugin(i);
            // The name is copied into the result before the reference is given back, as it may
            // live inside the plug-in.
            names.push_back(p->get_name());
            plug->release_plugin(p);
        }
        return names;
    }

    // Written to by the fixture libraries through its address, so it must outlive every loaded
    // plug-in.
    Fixture_events events;
    // Paths a test loads beyond the fixed list in TearDown, which unloads them as well.
    std::vector<std::string> extra_paths;
    Capture capture;
    std::optional<QV::LOG::TESTING::Installed_target> installed;
    Access_module<Plug_module> module{true};
    // Borrowed from module and valid until that is reset.
    Plug_module_impl* plug = nullptr;
};

// The library offers three plug-ins: alpha and gamma are accepted, while beta reports version 1
// and is released at once. A refusal in the middle does not stop the loop, and the positions close
// up, so gamma sits at 1 and not at 2.
TEST_F(PlugTest, SupportedVersionsAreListedAndOthersReleased)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, "ns", true));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(events.created, 3);
    ASSERT_EQ(events.released, 1);
    EXPECT_STREQ(events.released_names[0], "beta");
    const std::vector<Log_line> errors = capture.with_severity(QV::LOG::SEV_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, 2);
    EXPECT_EQ(errors[0].text, std::string("library \"") + FIXTURE_VERSIONS_PATH +
                                  "\": found plugin with unsupported plugin system version 1. "
                                  "The plugin is not loaded!");
    std::vector<std::string> info;
    for (const Log_line& l : capture.with_severity(QV::LOG::SEV_INFO))
        info.push_back(l.text);
    // The whole list is compared, which also proves that the refused beta gets no "loaded" line.
    EXPECT_EQ(info, (std::vector<std::string>{
                        std::string("attempting to load library \"") + FIXTURE_VERSIONS_PATH + "\".",
                        std::string("library \"") + FIXTURE_VERSIONS_PATH +
                            "\": loaded Exporter_plugin plugin \"alpha\"",
                        std::string("library \"") + FIXTURE_VERSIONS_PATH +
                            "\": loaded image plugin \"gamma\""}));
    EXPECT_STREQ(plug->get_plugin_namespace(0), "ns");
    EXPECT_STREQ(plug->get_plugin_library_path(1), FIXTURE_VERSIONS_PATH);
}

TEST_F(PlugTest, InitializerIsTheFallbackEntry)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_INITIALIZER_PATH, false, nullptr, true));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"solo"}));
    // The namespace is kept as a std::string, so a null given to the load becomes empty and is
    // read back as null.
    EXPECT_EQ(plug->get_plugin_namespace(0), nullptr);
}

TEST_F(PlugTest, LibraryWithoutEntrySymbolIsClosed)
{
    EXPECT_FALSE(plug->load_library(FIXTURE_NO_SYMBOL_PATH, false, nullptr, true));
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    EXPECT_EQ(plug->get_library_count(), 0u);
    // A false result alone would not show that the handle was closed again after the failed symbol
    // search.
    EXPECT_FALSE(is_mapped(FIXTURE_NO_SYMBOL_PATH));
    const std::vector<Log_line> errors = capture.with_severity(QV::LOG::SEV_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, 1);
    EXPECT_EQ(errors[0].text, std::string(FIXTURE_NO_SYMBOL_PATH) +
                                  ": symbols \"qv_plugin_factory\" or \"initializer\" not found");
}

// The result of load_library tells whether the library opened and had an entry function, not
// whether it gave plug-ins. An empty library therefore counts as loaded and needs its own unload.
TEST_F(PlugTest, LibraryOfferingNothingStaysLoaded)
{
    Listener_log log;
    // The module owns the event object, but the event points to the local log, which must live
    // until the last load of the test.
    plug->add_plugin_listener_event(
        new QV::EVENT::Event3<Listener_log, qv::base::Plugin*, const char*, const char*>(
            &log, &Listener_log::handle));
    EXPECT_TRUE(plug->load_library(FIXTURE_EMPTY_PATH, false, nullptr, true));
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    EXPECT_EQ(plug->get_library_count(), 1u);
    EXPECT_TRUE(is_mapped(FIXTURE_EMPTY_PATH));
    EXPECT_TRUE(log.calls.empty());
    plug->unload_library(FIXTURE_EMPTY_PATH);
    EXPECT_EQ(plug->get_library_count(), 0u);
    EXPECT_FALSE(is_mapped(FIXTURE_EMPTY_PATH));
}

TEST_F(PlugTest, SameLibraryTwiceIsRefused)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    // Drops the lines of the first load, so that the size check below covers the refused attempt
    // alone. That single error also shows that no "attempting to load" line precedes a refusal.
    capture.lines.clear();
    EXPECT_FALSE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    EXPECT_EQ(plug->get_plugin_count(), 2u);
    EXPECT_EQ(plug->get_library_count(), 1u);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].severity, QV::LOG::SEV_ERROR);
    EXPECT_EQ(capture.lines[0].number, 4);
    EXPECT_EQ(capture.lines[0].text, std::string("library ") + FIXTURE_VERSIONS_PATH + ": already loaded");
}

TEST_F(PlugTest, NonExistentFileFails)
{
    const std::string missing = std::string(VESK_TEST_BINARY_DIR) + "/no_such_plugin.so";
    EXPECT_FALSE(plug->load_library(missing.c_str(), false, nullptr, true));
    EXPECT_EQ(plug->get_library_count(), 0u);
    const std::vector<Log_line> warnings = capture.with_severity(QV::LOG::SEV_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].number, 14);
    // rfind with start position 0 is a prefix test. The rest of the message comes from the system
    // loader and differs between systems.
    EXPECT_EQ(warnings[0].text.rfind("loading " + missing + ": ", 0), 0u) << warnings[0].text;

    // Without report_errors the link module stays silent.
    capture.lines.clear();
    const std::string other = std::string(VESK_TEST_BINARY_DIR) + "/no_such_plugin_either.so";
    EXPECT_FALSE(plug->load_library(other.c_str(), false, nullptr, false));
    EXPECT_TRUE(capture.with_severity(QV::LOG::SEV_WARNING).empty());
    EXPECT_FALSE(plug->load_library(nullptr, false, nullptr, true));
}

// The plain path is given, yet the library is recorded under the path of the variant that was
// really opened. Unloading must therefore use the variant's path, as TearDown does.
TEST_F(PlugTest, PlatformVariantIsPreferred)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VARIANT_PLAIN_PATH, false, nullptr, true));
    EXPECT_STREQ(plug->get_plugin_library_path(0), FIXTURE_VARIANT_PATH);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"variant"}));
    // The plain name now leads to a variant that was opened before.
    EXPECT_FALSE(plug->load_library(FIXTURE_VARIANT_PLAIN_PATH, false, nullptr, true));
    const std::vector<Log_line> warnings = capture.with_severity(QV::LOG::SEV_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].number, 13);
}

// The expectations hold for a run on linux-x86-64. The tag is compared with the end of the name
// before its last dot: "libx-nt-x86.so" leaves "libx-nt-x86", which ends in a foreign tag and is
// refused. The ".dll" test compares bytes, so "x.DLL" passes.
TEST_F(PlugTest, FileNameFilter)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"libx.so", true},
        {"libx-linux-x86-64.so", true},
        {"libx-nt-x86.so", false},
        {"libx-linux-x86.so", false},
        {"libclient-x86.so", false},  // its root ends in "nt-x86"
        {"libx-macosx-ppc-64.so", false},
        {"libx-nt-x86-64", true},  // without any "." the root is empty and nothing is rejected
        {"x.dll", false},
        {"x.DLL", true},
        {"dir.d/libx.so", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plug->is_valid_lib_filename(c.name), c.valid) << c.name;
}

// The name filter comes before any file access or logging, which is why these paths need not
// exist.
TEST_F(PlugTest, RejectedNameLoadsNothingAndLogsNothing)
{
    EXPECT_FALSE(plug->load_library("/nowhere/libx-nt-x86.so", false, nullptr, true));
    EXPECT_FALSE(plug->load_library("/nowhere/x.dll", false, nullptr, true));
    EXPECT_TRUE(capture.lines.empty());
}

TEST_F(PlugTest, RemoveFileDeletesAttemptedLibraryOnly)
{
    const std::string dir = std::string(VESK_TEST_BINARY_DIR);
    // The process id keeps test runs in parallel from deleting each other's files.
    const std::string loaded = dir + "/remove_file_copy_" + std::to_string(getpid()) + ".so";
    copy_file(FIXTURE_INITIALIZER_PATH, loaded);
    ASSERT_TRUE(file_exists(loaded));
    EXPECT_TRUE(plug->load_library(loaded.c_str(), true, nullptr, true));
    // The module still knows the library by this path after the file is gone, so TearDown can
    // unload it.
    extra_paths.push_back(loaded);
    EXPECT_FALSE(file_exists(loaded));
    // Deleting the file does not disturb the mapped library; its plug-in can still be called.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"solo"}));

    const std::string broken = dir + "/remove_file_broken_" + std::to_string(getpid()) + ".so";
    { std::ofstream(broken) << "not a library"; }
    // An attempt that fails in the loader still deletes the file, because the removal depends on
    // the attempt and not on its success.
    EXPECT_FALSE(plug->load_library(broken.c_str(), true, nullptr, false));
    EXPECT_FALSE(file_exists(broken));

    const std::string rejected = dir + "/remove_file_" + std::to_string(getpid()) + "-nt-x86.so";
    copy_file(FIXTURE_INITIALIZER_PATH, rejected);
    EXPECT_FALSE(plug->load_library(rejected.c_str(), true, nullptr, true));
    // The name was refused before any attempt, so the file stays and the test has to delete it.
    EXPECT_TRUE(file_exists(rejected));
    std::remove(rejected.c_str());
}

// Each listener hears of alpha, gamma and solo in acceptance order across both loads, three calls
// in all. The refused beta is not reported.
TEST_F(PlugTest, ListenersAreNotifiedOncePerPlugin)
{
    Listener_log first, second;
    using Event = QV::EVENT::Event3<Listener_log, qv::base::Plugin*, const char*, const char*>;
    plug->add_plugin_listener_event(new Event(&first, &Listener_log::handle));
    plug->add_plugin_listener_event(new Event(&second, &Listener_log::handle));
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, "space", true));
    ASSERT_TRUE(plug->load_library(FIXTURE_INITIALIZER_PATH, false, nullptr, true));
    for (const Listener_log* log : {&first, &second}) {
        ASSERT_EQ(log->calls.size(), 3u);
        EXPECT_STREQ(log->calls[0].plugin->get_name(), "alpha");
        EXPECT_STREQ(log->calls[1].plugin->get_name(), "gamma");
        EXPECT_STREQ(log->calls[2].plugin->get_name(), "solo");
        EXPECT_EQ(log->calls[0].path, FIXTURE_VERSIONS_PATH);
        EXPECT_EQ(log->calls[0].plugin_namespace, "space");
        EXPECT_TRUE(log->calls[2].namespace_null);
    }
}

// A listener may call back into the module: the lock is not held while it runs.
class Reentrant_listener {
public:
    explicit Reentrant_listener(Plug_module* module) : m_module(module) {}
    void handle(qv::base::Plugin* plugin, const char*, const char*)
    {
        // The lookup succeeds because plug-ins are listed before listeners are told. It adds a
        // reference, which is given back below so that the counts stay as they were.
        qv::base::Plugin* again = m_module->get_plugin(plugin->get_name());
        found.push_back(again == plugin);
        m_module->release_plugin(again);
    }
    std::vector<bool> found;

private:
    Plug_module* m_module;
};

TEST_F(PlugTest, ListenerMayCallTheModule)
{
    Reentrant_listener listener(plug);
    plug->add_plugin_listener_event(
        new QV::EVENT::Event3<Reentrant_listener, qv::base::Plugin*, const char*, const char*>(
            &listener, &Reentrant_listener::handle));
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    // One entry per accepted plug-in, true where the lookup by name gave the very object the
    // listener received.
    EXPECT_EQ(listener.found, (std::vector<bool>{true, true}));
    EXPECT_EQ(plug->get_plugin_count(), 2u);
}

// With no user references left, unloading drops the last reference on each record; the records in
// turn let go of the library, and the last of them closes it. Plug-ins go in acceptance order.
TEST_F(PlugTest, UnloadReleasesPluginsAndClosesLibrary)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    EXPECT_TRUE(is_mapped(FIXTURE_VERSIONS_PATH));
    plug->unload_library(FIXTURE_VERSIONS_PATH);
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    EXPECT_EQ(plug->get_library_count(), 0u);
    EXPECT_EQ(events.released, 3);  // beta at load, alpha and gamma now
    EXPECT_EQ(events.destroyed, 3);
    EXPECT_STREQ(events.released_names[1], "alpha");
    EXPECT_STREQ(events.released_names[2], "gamma");
    EXPECT_FALSE(is_mapped(FIXTURE_VERSIONS_PATH));
    EXPECT_EQ(plug->get_plugin("alpha"), nullptr);
}

// The record of gamma has two references, the module's and the user's. Unloading takes one, so
// gamma stays listed and its record keeps the library open, although the library itself is no
// longer counted. The final release_plugin takes the other and closes the library.
TEST_F(PlugTest, PluginHeldByUserOutlivesUnload)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    qv::base::Plugin* held = plug->get_plugin("gamma");
    ASSERT_NE(held, nullptr);
    plug->unload_library(FIXTURE_VERSIONS_PATH);
    EXPECT_EQ(plug->get_library_count(), 0u);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"gamma"}));
    EXPECT_TRUE(is_mapped(FIXTURE_VERSIONS_PATH));
    EXPECT_STREQ(held->get_type(), "image");  // code still mapped
    plug->release_plugin(held);
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    EXPECT_EQ(events.destroyed, 3);
    EXPECT_FALSE(is_mapped(FIXTURE_VERSIONS_PATH));
}

// A caller can give back more than it took: alpha's count goes from 2 to 1 to 0, which destroys it
// while its library stays loaded. The later unload must then find gamma alone, or alpha would be
// released twice.
TEST_F(PlugTest, PluginFullyReleasedBeforeUnloadIsNotReleasedAgain)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    qv::base::Plugin* alpha = plug->get_plugin("alpha");
    plug->release_plugin(alpha);  // the caller's reference
    plug->release_plugin(alpha);  // the module's own: alpha is gone
    // beta at load and alpha now.
    EXPECT_EQ(events.destroyed, 2);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"gamma"}));
    // The pointer dangles here, so the module may compare it with its records but must not call
    // through it.
    plug->release_plugin(alpha);  // no longer listed: nothing happens
    plug->unload_library(FIXTURE_VERSIONS_PATH);
    EXPECT_EQ(events.released, 3);
    EXPECT_EQ(events.destroyed, 3);
    EXPECT_FALSE(is_mapped(FIXTURE_VERSIONS_PATH));
}

TEST_F(PlugTest, LookupsOutOfRangeAndUnknownNames)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    // Valid positions end at count - 1, so the count itself is the first one out of range.
    EXPECT_EQ(plug->get_plugin(plug->get_plugin_count()), nullptr);
    EXPECT_EQ(plug->get_plugin("beta"), nullptr);
    EXPECT_EQ(plug->get_plugin("nobody"), nullptr);
    EXPECT_EQ(plug->get_plugin(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(plug->get_plugin_namespace(7), nullptr);
    EXPECT_EQ(plug->get_plugin_library_path(7), nullptr);
    int not_a_plugin_object = 0;
    // The address of a plain int stands for an unknown plug-in; calling a method on it would be
    // undefined, so the module has to look it up first.
    plug->release_plugin(reinterpret_cast<qv::base::Plugin*>(&not_a_plugin_object));
    plug->unload_library("/no/such/library.so");
    EXPECT_EQ(plug->get_plugin_count(), 2u);
    EXPECT_EQ(plug->get_library_count(), 1u);
}

// Both twins keep their positions, but the name map has one entry per name and the later twin
// replaces the earlier one there.
TEST_F(PlugTest, SameNameTwiceFindsTheLater)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_TWINS_PATH, false, nullptr, true));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"twin", "twin"}));
    qv::base::Plugin* found = plug->get_plugin("twin");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->get_type(), "second");
    plug->release_plugin(found);
}

// Whichever twin goes for the last time takes the name with it; the other stays listed by
// position, usable, and goes cleanly in turn.
struct Twin_case {
    // Position of the twin to release; the other one must then report remaining_type.
    unsigned released;
    const char* remaining_type;
};

class PlugTwinTest : public PlugTest, public ::testing::WithParamInterface<Twin_case> {};

// The first release gives back the test's reference and the second the module's own, which
// destroys the twin. The name is unlisted even when twin 0 goes, although the map pointed to twin
// 1, so the survivor can be reached by position alone.
TEST_P(PlugTwinTest, ReleasingEitherTwinUnlistsTheName)
{
    ASSERT_TRUE(plug->load_library(FIXTURE_TWINS_PATH, false, nullptr, true));
    qv::base::Plugin* gone = plug->get_plugin(GetParam().released);
    ASSERT_NE(gone, nullptr);
    plug->release_plugin(gone);
    plug->release_plugin(gone);
    EXPECT_EQ(plug->get_plugin("twin"), nullptr);
    ASSERT_EQ(plug->get_plugin_count(), 1u);
    // The suffix matters: a plain 0 converts equally well to unsigned int and to const char*, and
    // the call would be ambiguous.
    qv::base::Plugin* other = plug->get_plugin(0u);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->get_type(), GetParam().remaining_type);
    EXPECT_STREQ(plug->get_plugin_library_path(0u), FIXTURE_TWINS_PATH);
    plug->release_plugin(other);
    plug->release_plugin(other);
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    EXPECT_EQ(plug->get_plugin("twin"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EitherTwin, PlugTwinTest,
                         ::testing::Values(Twin_case{0u, "second"}, Twin_case{1u, "first"}));

// Plug-ins made in this process for the function-based registration.
class Local_plugin : public qv::base::Plugin {
public:
    // Keeps both pointers without copying, so the name and the counter must outlive the object;
    // the tests pass string literals and a global.
    Local_plugin(const char* name, int version, int* destroyed)
        : m_name(name), m_version(version), m_destroyed(destroyed) {}
    ~Local_plugin() override { ++*m_destroyed; }
    int get_plugin_system_version() override { return m_version; }
    const char* get_name() const override { return m_name; }
    const char* get_type() const override { return "Code_generator12_plugin"; }

private:
    const char* m_name;
    int m_version;
    int* m_destroyed;
};

// Global because the factory is a plain function that gets a null context and so has no other way
// to reach a counter. Tests that use it set it to 0 first.
int g_local_destroyed = 0;

// Asked with rising index until it returns null. Every call creates a new object, so registering
// the function twice gives separate plug-ins. Version 3 at index 1 is refused, yet index 2 is
// still asked for.
qv::base::Plugin* local_factory(unsigned int index, void* context)
{
    EXPECT_EQ(context, nullptr);
    switch (index) {
    case 0: return new Local_plugin("gen_a", 2, &g_local_destroyed);
    case 1: return new Local_plugin("gen_old", 3, &g_local_destroyed);
    case 2: return new Local_plugin("gen_b", 2, &g_local_destroyed);
    default: return nullptr;
    }
}

TEST_F(PlugTest, PluginsFromAFunction)
{
    g_local_destroyed = 0;
    Listener_log log;
    plug->add_plugin_listener_event(
        new QV::EVENT::Event3<Listener_log, qv::base::Plugin*, const char*, const char*>(
            &log, &Listener_log::handle));
    EXPECT_TRUE(plug->load_library_from_function("builtin", &local_factory, "n"));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"gen_a", "gen_b"}));
    EXPECT_EQ(g_local_destroyed, 1);  // gen_old was refused and released
    EXPECT_TRUE(capture.with_severity(QV::LOG::SEV_INFO).empty());  // no "loaded" lines
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].path, "builtin");
    EXPECT_STREQ(plug->get_plugin_library_path(0), "builtin");

    // The same name again is not checked for duplicates.
    EXPECT_TRUE(plug->load_library_from_function("", &local_factory, nullptr));
    EXPECT_EQ(plug->get_plugin_count(), 4u);
    // Position 2 is the first plug-in of the second registration, as the first one filled 0 and 1.
    EXPECT_EQ(plug->get_plugin_library_path(2), nullptr);
    EXPECT_EQ(plug->get_plugin_namespace(2), nullptr);
    plug->unload_library("");
    plug->unload_library("builtin");
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    // Two registrations of three objects each: gen_old was destroyed at once both times, and the
    // other four went with the unloads.
    EXPECT_EQ(g_local_destroyed, 6);
}

// Four threads take and return references while a fifth enlarges the table. A lost count would
// show up as a plug-in destroyed too early or one still alive after the unload.
TEST_F(PlugTest, ConcurrentUsersKeepTheCountsRight)
{
    g_local_destroyed = 0;
    ASSERT_TRUE(plug->load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 500; ++i) {
                qv::base::Plugin* a = plug->get_plugin("alpha");
                // New plug-ins are appended, so position 1 remains gamma while the table grows.
                qv::base::Plugin* g = plug->get_plugin(1u);
                EXPECT_NE(a, nullptr);
                EXPECT_NE(g, nullptr);
                plug->release_plugin(a);
                plug->release_plugin(g);
            }
        });
    }
    // This thread alone changes g_local_destroyed until the join, and the main thread does so
    // afterwards; that is why a plain int is enough.
    threads.emplace_back([this] {
        for (int i = 0; i < 20; ++i)
            plug->load_library_from_function("builtin", &local_factory, nullptr);
    });
    for (std::thread& t : threads)
        t.join();
    // Two from the library plus two accepted in each of 20 registrations, 42 in all.
    EXPECT_EQ(plug->get_plugin_count(), 2u + 20u * 2u);
    EXPECT_EQ(events.destroyed, 1);  // only beta, refused at load
    plug->unload_library(FIXTURE_VERSIONS_PATH);
    EXPECT_EQ(events.destroyed, 3);
    // The same name was registered 20 times as 20 separate records, and each call removes one of
    // them.
    for (int i = 0; i < 20; ++i)
        plug->unload_library("builtin");
    EXPECT_EQ(plug->get_plugin_count(), 0u);
    // Three objects in each of 20 registrations: 20 refused ones destroyed at load and 40 by the
    // unloads.
    EXPECT_EQ(g_local_destroyed, 60);
}

// Version 9 is accepted on this path, whereas a load would refuse it. The library handle may be
// null, as these objects come from the test program itself; unloading still destroys them.
TEST_F(PlugTest, AddPluginsTakesPreparedObjects)
{
    g_local_destroyed = 0;
    std::vector<qv::base::Plugin*> plugins = {new Local_plugin("made_a", 2, &g_local_destroyed),
                                              new Local_plugin("made_b", 9, &g_local_destroyed)};
    plug->add_plugins("prepared", nullptr, plugins, "ns");
    // No version test here: both are listed, each with a "loaded" line.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"made_a", "made_b"}));
    EXPECT_EQ(capture.with_severity(QV::LOG::SEV_INFO).size(), 2u);
    plug->unload_library("prepared");
    EXPECT_EQ(g_local_destroyed, 2);
}

}  // namespace

namespace {

// Uses no fixture class, since PlugTest would start the module. The inner block ends the bare
// object while the log target is still installed.
TEST(PlugWithoutLink, LoadFailsAndNoNameIsRejected)
{
    Capture capture;
    QV::LOG::TESTING::Installed_target installed(capture, QV::LOG::TESTING::KEEP_MASK,
                                                 QV::LOG::TESTING::Logger_end::STOP);
    ASSERT_TRUE(installed.running());
    {
        // Never initialised, so it has no link module.
        QV::PLUG::Plug_module_impl bare;
        EXPECT_FALSE(bare.load_library(FIXTURE_VERSIONS_PATH, false, nullptr, true));
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0].severity, QV::LOG::SEV_ERROR);
        EXPECT_EQ(capture.lines[0].number, 3);
        EXPECT_EQ(capture.lines[0].text, "LINK module cannot be loaded. PLUG module initialization fails.");
        EXPECT_EQ(bare.get_library_count(), 0u);
        // Without the link module no name is refused as belonging to another platform, so a name
        // refused in FileNameFilter passes here. The ".dll" test needs no platform and still
        // applies.
        EXPECT_TRUE(bare.is_valid_lib_filename("libx-nt-x86.so"));
        EXPECT_FALSE(bare.is_valid_lib_filename("libx.dll"));
    }
}

}  // namespace
