/*
 * Checks the life of registered modules: the first reference to a registration entry creates the
 * module object and runs its init, and the last release runs exit and deletes it. Access_module
 * handles take and return these references, and static counters in the test module classes record
 * what happened to the objects. The registrations at namespace scope live as long as the program
 * and are shared by the cases, so a case must give back each reference it took. Further cases
 * cover modules that start others, cycles that abort the process, starts from several threads, and
 * the list in which registrations are found and dumped.
 */
#include "base/system/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QV::SYSTEM::Access_module;
using QV::SYSTEM::EXITED;
using QV::SYSTEM::FAILED;
using QV::SYSTEM::IModule;
using QV::SYSTEM::INITIALIZED;
using QV::SYSTEM::Module_registration;
using QV::SYSTEM::Module_registration_entry;
using QV::SYSTEM::Module_state;
using QV::SYSTEM::OPTIONAL;
using QV::SYSTEM::STARTING;
using QV::SYSTEM::UNINITIALIZED;

namespace {

// What happened to the objects of one test module class.
struct Counters {
    // The counters are atomic because a module is built, started and stopped on whichever thread
    // happens to take its first or last reference.
    std::atomic<int> constructed{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> inits{0};
    std::atomic<int> exits{0};
    // Each assignment to an atomic yields the plain value, so the zero passes from right to left
    // through all four. The four are not reset as one step, so call this only while no thread uses
    // the module.
    void clear() { constructed = destroyed = inits = exits = 0; }
};

// A test module class: interface `Interface`, implementation `Impl`, registration name
// `Name`. Every distinct Tag gives a distinct module with its own registration.
template <class Tag>
class Test_module : public IModule {
public:
    // Static, one set for each Tag, so the numbers outlive the module object and a test can still
    // read them after it was deleted.
    static Counters counters;
    // What the next init returns. It keeps its value between tests, so a fixture that depends on
    // it has to set it.
    static bool init_result;

    // Starts the module if needed and takes a reference, which the caller has to give back through
    // a handle or exit_module.
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module(Tag::name());
    }
    // Only looks the entry up and takes no reference, so tests can inspect count and status
    // without disturbing them.
    static Module_registration_entry* entry() { return Module_registration_entry::find(Tag::name()); }
};
template <class Tag> Counters Test_module<Tag>::counters;
template <class Tag> bool Test_module<Tag>::init_result = true;

// The class that is registered. Handles are typed on its base Test_module<Tag>, which also holds
// the counters, so tests need not name this class.
template <class Tag>
class Test_module_impl : public Test_module<Tag> {
public:
    Test_module_impl() { ++Test_module<Tag>::counters.constructed; }
    ~Test_module_impl() override { ++Test_module<Tag>::counters.destroyed; }
    bool init()
    {
        // Counted before the result is known, so a failing init counts as well.
        ++Test_module<Tag>::counters.inits;
        return Test_module<Tag>::init_result;
    }
    void exit() { ++Test_module<Tag>::counters.exits; }
};

// Defines the tag type and a registration named after it. The text serves as registration name and
// as log name, so the two cannot be told apart in these modules. The closing semicolon comes from
// the place of use.
#define TEST_MODULE(tag, text, id)                                                   \
    struct tag {                                                                     \
        static const char* name() { return text; }                                   \
    };                                                                               \
    Module_registration<Test_module_impl<tag>> registration_##tag(id, text, text)

// The fixture's TearDown and the test for absent modules spell out these five names. A module
// added here should be added to those lists too, or its leaked references go unnoticed.
TEST_MODULE(Plain, "TPLAIN", 150);
TEST_MODULE(Failing, "TFAIL", 151);
TEST_MODULE(Threaded, "TTHREAD", 152);
TEST_MODULE(Copied, "TCOPY", 153);
TEST_MODULE(Other, "TOTHER", 154);

using Plain_module = Test_module<Plain>;
using Failing_module = Test_module<Failing>;
using Threaded_module = Test_module<Threaded>;
using Copied_module = Test_module<Copied>;
using Other_module = Test_module<Other>;

// An interface whose get_instance hands out another module's entry, so that the object the
// handle finds is not of the handle's type.
class Mismatched_module : public IModule {
public:
    // Binding a handle of this type takes its reference on TOTHER, so that entry's count is the
    // one that changes.
    static Module_registration_entry* get_instance() { return Other_module::get_instance(); }
};

// An optional module that no registration carries.
class Absent_module : public IModule {
public:
    // Has a registration name but no get_instance: an OPTIONAL handle looks the module up by name,
    // so that a missing one can be noticed without an error.
    static const char* get_registration_name() { return "TABSENT"; }
};

// An optional module that is present, reached through its registration name.
class Present_optional_module : public Plain_module {
public:
    // This class and Test_module_impl<Plain> both derive from Plain_module, but neither derives
    // from the other. The object found under TPLAIN can therefore never be cast to this type.
    static const char* get_registration_name() { return "TPLAIN"; }
};

// A missing entry counts as 0, so the result does not tell a name that is not registered from a
// module that nobody holds.
unsigned int references(Module_registration_entry* entry)
{
    return entry ? entry->get_reference_count() : 0;
}

class Module_registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        Plain_module::counters.clear();
        Failing_module::counters.clear();
        // Set anew before each test, because one of them switches it to true to let the module
        // recover.
        Failing_module::init_result = false;
        Threaded_module::counters.clear();
        Copied_module::counters.clear();
        Other_module::counters.clear();
    }
    // Handles local to a test body are destroyed before this runs, so a count above 0 points to an
    // init_module without its exit_module.
    void TearDown() override
    {
        // Every test gives back what it took.
        for (const char* name : {"TPLAIN", "TFAIL", "TTHREAD", "TCOPY", "TOTHER"})
            EXPECT_EQ(references(Module_registration_entry::find(name)), 0u) << name;
    }
};

// The states are kept as int so that values without an enumerator, such as 5 just after FAILED,
// can go through the same check. The numbers of the five real states are pinned along the way.
TEST(Module_state_text, names_every_state_and_unknown_values)
{
    const struct {
        int state;
        const char* text;
    } cases[] = {{0, "UNINITIALIZED"}, {1, "STARTING"}, {2, "INITIALIZED"}, {3, "EXITED"},
                 {4, "FAILED"},        {5, "unknown"},  {-1, "unknown"},    {1000, "unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(QV::SYSTEM::enum_to_string(static_cast<Module_state>(c.state)), c.text)
            << c.state;
}

TEST_F(Module_registry, registration_starts_nothing_until_first_use)
{
    Module_registration_entry* entry = Plain_module::entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->get_name(), "TPLAIN");
    EXPECT_EQ(entry->get_module(), nullptr);
    EXPECT_EQ(Plain_module::counters.constructed, 0);
    // The exact state depends on earlier tests: UNINITIALIZED if the module was never used in this
    // process, EXITED if it was. What matters is that looking the entry up did not begin a start.
    EXPECT_NE(entry->get_status(), STARTING);
}

// The count goes 1, 2 as the handles are built and 1, 0 as they are reset. Only the step to 0 runs
// exit and deletes the object.
TEST_F(Module_registry, two_handles_share_one_init_and_exit_after_both_reset)
{
    Access_module<Plain_module> first;
    EXPECT_EQ(first.get_status(), INITIALIZED);
    Access_module<Plain_module> second;
    EXPECT_EQ(Plain_module::counters.inits, 1);
    EXPECT_EQ(Plain_module::counters.constructed, 1);
    EXPECT_EQ(references(Plain_module::entry()), 2u);
    EXPECT_EQ(first.operator->(), second.operator->());
    EXPECT_NE(first.operator->(), nullptr);

    first.reset();
    EXPECT_EQ(Plain_module::counters.exits, 0);
    EXPECT_EQ(second.get_status(), INITIALIZED);

    second.reset();
    EXPECT_EQ(Plain_module::counters.exits, 1);
    EXPECT_EQ(Plain_module::counters.destroyed, 1);
    EXPECT_EQ(Plain_module::entry()->get_status(), EXITED);
    EXPECT_EQ(Plain_module::entry()->get_module(), nullptr);
    // A reset handle has let go of its entry, so it reads UNINITIALIZED while the entry itself
    // reads EXITED.
    EXPECT_EQ(second.get_status(), UNINITIALIZED);
}

TEST_F(Module_registry, resetting_twice_releases_one_reference_and_unbound_reset_is_harmless)
{
    // Keeps the module alive through the test. Without it, a handle that released twice would meet
    // a count already at 0, where a further release is ignored, and the mistake would not show.
    Access_module<Plain_module> keeper;
    {
        Access_module<Plain_module> handle;
        EXPECT_EQ(references(Plain_module::entry()), 2u);
        handle.reset();
        handle.reset();
        EXPECT_EQ(references(Plain_module::entry()), 1u);
        EXPECT_FALSE(handle.is_bound());
    }
    // The destructor of a handle that was already reset must not release again: the count is still
    // the 1 of keeper.
    EXPECT_EQ(references(Plain_module::entry()), 1u);
    EXPECT_EQ(Plain_module::counters.exits, 0);

    // The argument true defers binding, so this handle has no reference to give back.
    Access_module<Plain_module> unbound(true);
    unbound.reset();
    EXPECT_EQ(references(Plain_module::entry()), 1u);
    EXPECT_EQ(keeper.get_status(), INITIALIZED);
}

// Until bind is called the handle has no entry: it reads UNINITIALIZED, gives a null object and
// starts nothing.
TEST_F(Module_registry, deferred_handle_binds_on_request_only)
{
    Access_module<Plain_module> handle(true);
    EXPECT_FALSE(handle.is_bound());
    EXPECT_EQ(handle.get_status(), UNINITIALIZED);
    EXPECT_EQ(handle.operator->(), nullptr);
    EXPECT_EQ(Plain_module::counters.inits, 0);

    EXPECT_TRUE(handle.bind());
    EXPECT_TRUE(handle.bind()); // binding a bound handle takes no second reference
    EXPECT_EQ(references(Plain_module::entry()), 1u);
    EXPECT_EQ(Plain_module::counters.inits, 1);
    EXPECT_EQ(handle.get_status(), INITIALIZED);
}

// A failed start still takes a reference. The second handle meets the stored FAILED state, so init
// is not run again and the count stands at 2. Releasing both then runs exit once, although init
// returned false, so a module's exit has to cope with an init that did not succeed.
TEST_F(Module_registry, failed_init_is_reported_and_not_retried_and_exit_runs_once)
{
    Access_module<Failing_module> first;
    EXPECT_EQ(first.get_status(), FAILED);
    EXPECT_EQ(static_cast<int>(first.get_status()), 4);
    Access_module<Failing_module> second;
    EXPECT_EQ(second.get_status(), FAILED);
    EXPECT_EQ(Failing_module::counters.inits, 1);
    // The object stays until the last release.
    EXPECT_NE(first.operator->(), nullptr);

    first.reset();
    EXPECT_EQ(Failing_module::counters.exits, 0);
    second.reset();
    EXPECT_EQ(Failing_module::counters.exits, 1);
    EXPECT_EQ(Failing_module::counters.destroyed, 1);
    EXPECT_EQ(Failing_module::entry()->get_status(), EXITED);
}

// The only reference goes at the end of the inner scope, which deletes the object. The next handle
// starts from nothing: a second construction and a second init. Just one object is destroyed so
// far, since the new one is still held.
TEST_F(Module_registry, module_started_again_after_last_release_gets_a_new_object)
{
    {
        Access_module<Plain_module> handle;
        EXPECT_EQ(handle.get_status(), INITIALIZED);
    }
    EXPECT_EQ(Plain_module::entry()->get_status(), EXITED);
    Access_module<Plain_module> again;
    EXPECT_EQ(again.get_status(), INITIALIZED);
    EXPECT_EQ(Plain_module::counters.inits, 2);
    EXPECT_EQ(Plain_module::counters.constructed, 2);
    EXPECT_EQ(Plain_module::counters.destroyed, 1);
}

TEST_F(Module_registry, failed_module_starts_afresh_after_it_exited)
{
    { Access_module<Failing_module> handle; }
    // FAILED lasts only while somebody holds the module. The release above moved the entry to
    // EXITED, so the next handle runs init again and sees this new result.
    Failing_module::init_result = true;
    Access_module<Failing_module> handle;
    EXPECT_EQ(handle.get_status(), INITIALIZED);
    EXPECT_EQ(Failing_module::counters.inits, 2);
}

TEST_F(Module_registry, optional_handle_on_absent_module_stays_unbound_and_counts_nothing)
{
    // Counts for all five modules are compared before and after, so a handle that bound some other
    // entry by mistake would show up.
    std::vector<unsigned int> before;
    for (const char* name : {"TPLAIN", "TFAIL", "TTHREAD", "TCOPY", "TOTHER"})
        before.push_back(references(Module_registration_entry::find(name)));

    Access_module<Absent_module, OPTIONAL> handle;
    EXPECT_FALSE(handle.is_bound());
    EXPECT_EQ(static_cast<int>(handle.get_status()), 0);
    EXPECT_EQ(handle.operator->(), nullptr);
    // An explicit bind may be tried on an absent module; it returns false and leaves the handle
    // unbound.
    EXPECT_FALSE(handle.bind());
    EXPECT_EQ(Module_registration_entry::find("TABSENT"), nullptr);

    std::vector<unsigned int> after;
    for (const char* name : {"TPLAIN", "TFAIL", "TTHREAD", "TCOPY", "TOTHER"})
        after.push_back(references(Module_registration_entry::find(name)));
    EXPECT_EQ(before, after);
}

// The module itself started well, with one init and one reference. FAILED is the handle's own
// answer, given because the object is not of the type it asks for.
TEST_F(Module_registry, optional_handle_on_present_module_binds_by_registration_name)
{
    Access_module<Present_optional_module, OPTIONAL> handle;
    EXPECT_TRUE(handle.is_bound());
    // The object is a Plain_module implementation, not a Present_optional_module.
    EXPECT_EQ(handle.get_status(), FAILED);
    EXPECT_EQ(Plain_module::counters.inits, 1);
    EXPECT_EQ(references(Plain_module::entry()), 1u);
}

// The two statuses differ on purpose: the entry reports its module's state, INITIALIZED, and the
// handle reports that it cannot give out an object of its type. It still holds a reference and
// must release it.
TEST_F(Module_registry, handle_of_another_type_reads_failed_and_gives_no_object)
{
    Access_module<Mismatched_module> handle;
    EXPECT_TRUE(handle.is_bound());
    EXPECT_EQ(handle.operator->(), nullptr);
    EXPECT_EQ(handle.get_status(), FAILED);
    EXPECT_EQ(Other_module::entry()->get_status(), INITIALIZED);
}

TEST_F(Module_registry, handle_reads_exited_when_its_entry_was_released_behind_its_back)
{
    Access_module<Plain_module> handle;
    // Takes away the one reference that the handle believes it holds, so the count falls from 1 to
    // 0, and exit runs while the handle is still bound.
    Module_registration_entry::exit_module("TPLAIN");
    EXPECT_EQ(handle.get_status(), EXITED);
    EXPECT_EQ(Plain_module::counters.exits, 1);
    // Its own reset finds the count at zero and changes nothing.
    handle.reset();
    EXPECT_EQ(Plain_module::counters.exits, 1);
}

// The count goes 1 for original, 2 with copy and 3 after the copy assignment. Self-assignment and
// the two moves leave it at 3, as a move hands the reference over and unbinds its source. At the
// end of the scope copy and move_assigned release one each, which leaves 1.
TEST_F(Module_registry, copies_hold_their_own_reference_and_moves_transfer_it)
{
    Access_module<Copied_module> original;
    {
        Access_module<Copied_module> copy(original);
        EXPECT_EQ(references(Copied_module::entry()), 2u);
        Access_module<Copied_module> assigned(true);
        assigned = copy;
        EXPECT_EQ(references(Copied_module::entry()), 3u);
        Access_module<Copied_module>& same = assigned;
        assigned = same;
        EXPECT_EQ(references(Copied_module::entry()), 3u);
        Access_module<Copied_module> moved(std::move(assigned));
        EXPECT_FALSE(assigned.is_bound());
        EXPECT_EQ(references(Copied_module::entry()), 3u);
        Access_module<Copied_module> move_assigned(true);
        move_assigned = std::move(moved);
        EXPECT_EQ(references(Copied_module::entry()), 3u);
    }
    EXPECT_EQ(references(Copied_module::entry()), 1u);
    EXPECT_EQ(Copied_module::counters.inits, 1);
    EXPECT_EQ(Copied_module::counters.exits, 0);
}

// Stricter than Module::name_to_id: case matters here, and one character missing or added is
// enough to find nothing.
TEST_F(Module_registry, find_matches_whole_names_exactly)
{
    EXPECT_NE(Module_registration_entry::find("TPLAIN"), nullptr);
    EXPECT_EQ(Module_registration_entry::find("tplain"), nullptr);
    EXPECT_EQ(Module_registration_entry::find("TPLAI"), nullptr);
    EXPECT_EQ(Module_registration_entry::find("TPLAINX"), nullptr);
    EXPECT_EQ(Module_registration_entry::find(""), nullptr);
    EXPECT_EQ(Module_registration_entry::find(nullptr), nullptr);
}

TEST_F(Module_registry, unknown_names_start_and_stop_nothing)
{
    EXPECT_EQ(Module_registration_entry::init_module("NOSUCHMODULE"), nullptr);
    Module_registration_entry::exit_module("NOSUCHMODULE");
    Access_module<Plain_module> handle;
    // Differs from TPLAIN only in case, so it must not release the reference that the handle
    // holds.
    Module_registration_entry::exit_module("tplain");
    EXPECT_EQ(references(Plain_module::entry()), 1u);
}

// The count goes 1, 2, 1, 0, and the extra release leaves it at 0. The entry pointer stays usable
// after the module has exited, since it points to the registration and not to the module object.
TEST_F(Module_registry, init_module_and_exit_module_count_references_by_name)
{
    Module_registration_entry* entry = Module_registration_entry::init_module("TPLAIN");
    ASSERT_EQ(entry, Plain_module::entry());
    EXPECT_EQ(Module_registration_entry::init_module("TPLAIN"), entry);
    EXPECT_EQ(references(entry), 2u);
    Module_registration_entry::exit_module("TPLAIN");
    EXPECT_EQ(entry->get_status(), INITIALIZED);
    Module_registration_entry::exit_module("TPLAIN");
    EXPECT_EQ(entry->get_status(), EXITED);
    // A release beyond the last one is ignored.
    Module_registration_entry::exit_module("TPLAIN");
    EXPECT_EQ(Plain_module::counters.exits, 1);
}

// ---------------------------------------------------------------------------------------------
// Modules that start others from their init.

struct Outer;
struct Inner;
class Inner_module : public IModule {
public:
    static Counters counters;
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TINNER");
    }
};
Counters Inner_module::counters;

class Inner_module_impl : public Inner_module {
public:
    bool init()
    {
        ++counters.inits;
        return true;
    }
    void exit() { ++counters.exits; }
};

class Outer_module : public IModule {
public:
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TOUTER");
    }
};

class Outer_module_impl : public Outer_module {
public:
    // The handle on the inner module is built unbound, so constructing the outer object starts
    // nothing; the dependency is bound in init.
    Outer_module_impl() : m_inner(true) {}
    bool init()
    {
        m_inner.bind();
        // Passes a failed start of the inner module on as a failure of the outer one.
        return m_inner.get_status() == INITIALIZED;
    }
    // Gives back the reference taken in init.
    void exit() { m_inner.reset(); }

private:
    Access_module<Inner_module> m_inner;
};

Module_registration<Inner_module_impl> registration_inner(155, "TINNER", "TINN");
Module_registration<Outer_module_impl> registration_outer(156, "TOUTER", "TOUT");

// Starting outer binds the inner module from within init, which makes its count 1, and the handle
// inner makes it 2. Locals are destroyed in reverse order, so inner goes first and leaves 1; then
// outer's exit releases the last reference, and the inner module exits too.
TEST(Module_dependencies, init_may_start_other_modules_and_exit_releases_them)
{
    Inner_module::counters.clear();
    {
        Access_module<Outer_module> outer;
        EXPECT_EQ(outer.get_status(), INITIALIZED);
        EXPECT_EQ(Inner_module::counters.inits, 1);
        Access_module<Inner_module> inner;
        EXPECT_EQ(references(Module_registration_entry::find("TINNER")), 2u);
    }
    EXPECT_EQ(Inner_module::counters.exits, 1);
    EXPECT_EQ(Module_registration_entry::find("TINNER")->get_status(), EXITED);
}

// A module whose init binds a handle on itself.
class Cyclic_module : public IModule {
public:
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("Cycle_test");
    }
};

class Cyclic_module_impl : public Cyclic_module {
public:
    bool init()
    {
        // Asks for the module while its own init is still running. Waiting for that init would
        // never end, as this same thread has to finish it; the registry is expected to abort
        // instead.
        Access_module<Cyclic_module> self;
        return true;
    }
    void exit() {}
};

Module_registration<Cyclic_module_impl> registration_cyclic(157, "Cycle_test", "CYCL");

// Two modules that start each other.
class Ping_module : public IModule {
public:
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TPING");
    }
};
class Pong_module : public IModule {
public:
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TPONG");
    }
};
class Ping_module_impl : public Ping_module {
public:
    bool init()
    {
        // First half of the cycle: while TPING is starting, this starts TPONG, whose init asks for
        // TPING again.
        m_pong.bind();
        return true;
    }
    void exit() { m_pong.reset(); }
    Access_module<Pong_module> m_pong{true};
};
class Pong_module_impl : public Pong_module {
public:
    bool init()
    {
        m_ping.bind();
        return true;
    }
    void exit() { m_ping.reset(); }
    Access_module<Ping_module> m_ping{true};
};
Module_registration<Ping_module_impl> registration_ping(158, "TPING", "PING");
Module_registration<Pong_module_impl> registration_pong(159, "TPONG", "PONG");

class Module_cycle_death : public ::testing::Test {
protected:
    // In this style GoogleTest runs the program anew for the child process instead of going on in
    // a bare fork, which is the sounder choice in a program that also uses threads.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Module_cycle_death, module_starting_itself_reports_the_cycle_and_aborts)
{
    // The anchors demand that the message is all that the process prints, and the doubled
    // backslashes make the full stops literal.
    EXPECT_DEATH(
        { Access_module<Cyclic_module> handle; },
        "^Module Cycle_test has circular dependencies\\. Please fix\\. Will abort now\\.$");
}

// The start of TPING leads to TPONG and back to TPING, so the message names TPING, the module met
// while still starting, and not TPONG, which asked for it.
TEST_F(Module_cycle_death, indirect_cycle_names_the_module_met_again)
{
    EXPECT_DEATH(
        { Access_module<Ping_module> handle; },
        "^Module TPING has circular dependencies\\. Please fix\\. Will abort now\\.$");
}

// ---------------------------------------------------------------------------------------------
// Concurrency

TEST_F(Module_registry, many_threads_starting_one_module_run_one_init_and_count_every_start)
{
    const int thread_count = 16;
    // Sized before the threads begin, so each thread writes only its own slot and the vector never
    // moves; no lock is needed. The handles live here and not in the threads, so all 16 references
    // are still held after the first join.
    std::vector<std::unique_ptr<Access_module<Threaded_module>>> handles(thread_count);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < thread_count; ++i)
            threads.emplace_back([&handles, i] {
                handles[i] = std::make_unique<Access_module<Threaded_module>>();
                // Checked inside the thread: a start that returned while another thread was still
                // in init would show a different state here.
                EXPECT_EQ(handles[i]->get_status(), INITIALIZED);
            });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(Threaded_module::counters.inits, 1);
    EXPECT_EQ(references(Threaded_module::entry()), static_cast<unsigned int>(thread_count));
    {
        std::vector<std::thread> threads;
        // Destroys one handle in each thread. Whichever release brings the count from 16 down to 0
        // runs exit, and the others must not.
        for (int i = 0; i < thread_count; ++i)
            threads.emplace_back([&handles, i] { handles[i].reset(); });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(Threaded_module::counters.exits, 1);
    EXPECT_EQ(Threaded_module::counters.destroyed, 1);
    EXPECT_EQ(Threaded_module::entry()->get_status(), EXITED);
}

// A module whose init waits until the test lets it finish.
struct Gate {
    // Guards entered and open. Both sides wait on the one condition variable, each for its own
    // flag. finished is read without this lock and is therefore atomic.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::atomic<bool> finished{false};
};
// The registry creates the module object, so a test cannot hand it a Gate; init finds it through
// this pointer. It has to be set before the module starts and stay valid until init returns.
Gate* g_gate = nullptr;

class Slow_module : public IModule {
public:
    static std::atomic<int> inits;
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TSLOW");
    }
};
std::atomic<int> Slow_module::inits{0};

class Slow_module_impl : public Slow_module {
public:
    bool init()
    {
        ++inits;
        // Holds the lock while entered is set, so the test cannot miss the signal. The wait lets
        // go of the lock, which allows the test to set open, and returns at once if open is
        // already true.
        std::unique_lock<std::mutex> lock(g_gate->mutex);
        g_gate->entered = true;
        g_gate->changed.notify_all();
        g_gate->changed.wait(lock, [] { return g_gate->open; });
        // Set as the last step of init, so a starter that returns and reads false came back too
        // early.
        g_gate->finished = true;
        return true;
    }
    void exit() {}
};
Module_registration<Slow_module_impl> registration_slow(160, "TSLOW", "SLOW");

TEST(Module_concurrency, second_starter_waits_for_the_first_init_to_finish)
{
    Gate gate;
    g_gate = &gate;
    Slow_module::inits = 0;

    // Calls get_instance without a handle, so the reference outlives the thread and has to be
    // released by name at the end.
    std::thread first([] { Slow_module::get_instance(); });
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        // Waits until init is known to be running, which settles that the first thread, and not
        // the second, carries it out.
        gate.changed.wait(lock, [&] { return gate.entered; });
    }
    std::atomic<bool> second_saw_finished{false};
    std::thread second([&] {
        Slow_module::get_instance();
        // Read as soon as get_instance returns, to record whether init had finished by then.
        second_saw_finished = gate.finished.load();
    });
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        // Changed under the lock, so the change cannot fall between init's check of the flag and
        // its going to sleep, where the notification would be lost.
        gate.open = true;
    }
    gate.changed.notify_all();
    first.join();
    second.join();

    EXPECT_TRUE(second_saw_finished);
    EXPECT_EQ(Slow_module::inits, 1);
    Module_registration_entry* entry = Module_registration_entry::find("TSLOW");
    EXPECT_EQ(entry->get_reference_count(), 2u);
    EXPECT_EQ(entry->get_status(), INITIALIZED);
    // One release for each of the two threads; the second one makes the module exit.
    Module_registration_entry::exit_module("TSLOW");
    Module_registration_entry::exit_module("TSLOW");
    EXPECT_EQ(entry->get_status(), EXITED);
    // The gate is a local variable, so the pointer must not outlast this test.
    g_gate = nullptr;
}

// Two modules whose inits each wait for the other's to have begun: this only completes when
// different modules start in parallel.
struct Rendezvous {
    // A promise can be fulfilled once and gives out its future once, so each run of the two inits
    // needs a fresh Rendezvous.
    std::promise<void> left_started;
    std::promise<void> right_started;
    std::atomic<bool> left_saw_right{false};
    std::atomic<bool> right_saw_left{false};
};
Rendezvous* g_rendezvous = nullptr;

class Left_module : public IModule {
public:
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TLEFT");
    }
};
class Left_module_impl : public Left_module {
public:
    bool init()
    {
        // Announces itself before it waits. If both inits waited first, neither signal would ever
        // be given.
        g_rendezvous->left_started.set_value();
        // The time limit turns a registry that starts modules one after another into a failed
        // check instead of a hang: the init that runs first waits 30 seconds in vain and records
        // false.
        g_rendezvous->left_saw_right =
            g_rendezvous->right_started.get_future().wait_for(std::chrono::seconds(30)) ==
            std::future_status::ready;
        return true;
    }
    void exit() {}
};
class Right_module : public IModule {
public:
    static Module_registration_entry* get_instance()
    {
        return Module_registration_entry::init_module("TRIGHT");
    }
};
class Right_module_impl : public Right_module {
public:
    bool init()
    {
        // The same two steps as in the left module with the promises swapped, so each init waits
        // for what the other one sets.
        g_rendezvous->right_started.set_value();
        g_rendezvous->right_saw_left =
            g_rendezvous->left_started.get_future().wait_for(std::chrono::seconds(30)) ==
            std::future_status::ready;
        return true;
    }
    void exit() {}
};
Module_registration<Left_module_impl> registration_left(161, "TLEFT", "LEFT");
Module_registration<Right_module_impl> registration_right(162, "TRIGHT", "RGHT");

// The handles live inside the threads, so each module also exits on its own thread. Both joins
// come before the flags are read and before the local rendezvous goes.
TEST(Module_concurrency, different_modules_start_in_parallel)
{
    Rendezvous rendezvous;
    g_rendezvous = &rendezvous;
    {
        std::thread left([] { Access_module<Left_module> handle; });
        std::thread right([] { Access_module<Right_module> handle; });
        left.join();
        right.join();
    }
    EXPECT_TRUE(rendezvous.left_saw_right);
    EXPECT_TRUE(rendezvous.right_saw_left);
    g_rendezvous = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The list of registrations

struct Listed {
    // The registrations below receive their names as constructor arguments, so this tag serves
    // only to give them a module class, and counters, of their own.
    static const char* name() { return ""; }
};

// Captures what the dump writes to standard error and splits it into lines without their line
// breaks. For "A\nB\n" start moves from 0 to 2 to 4, which equals the size; text without a closing
// line break would leave start short of the size and fail the check.
std::vector<std::string> dumped_lines()
{
    ::testing::internal::CaptureStderr();
    Module_registration_entry::dump_registered_modules();
    const std::string text = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with a line break";
    return lines;
}

TEST(Module_list, dump_lists_the_registration_constructed_last_first)
{
    Module_registration<Test_module_impl<Listed>> first(170, "TLIST_A", "LSTA");
    Module_registration<Test_module_impl<Listed>> second(171, "TLIST_B", "LSTB");
    // Starts the module directly on its registration, so the dump has two different states to
    // show.
    second.call_init();

    const std::vector<std::string> lines = dumped_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Module TLIST_B\t(INITIALIZED)");
    EXPECT_EQ(lines[1], "Module TLIST_A\t(UNINITIALIZED)");
    // The static registrations of this program follow, the one constructed last first.
    bool saw_plain = false;
    // TPLAIN may or may not have been used by earlier tests in this process, so both resting
    // states are accepted.
    for (const std::string& line : lines)
        saw_plain = saw_plain || line == "Module TPLAIN\t(UNINITIALIZED)" ||
                    line == "Module TPLAIN\t(EXITED)";
    EXPECT_TRUE(saw_plain);
    // Pairs with call_init, so the module goes through exit before its registration is destroyed.
    second.call_exit();
    EXPECT_EQ(dumped_lines()[0], "Module TLIST_B\t(EXITED)");
}

// The registrations are held by pointers so that the middle one can go first, which scoped locals,
// destroyed in reverse order, would not allow. The list has to close the gap: TORDER_C stays in
// front, TORDER_A follows, and both can still be found.
TEST(Module_list, registration_removed_out_of_order_leaves_the_others_listed)
{
    auto a = std::make_unique<Module_registration<Test_module_impl<Listed>>>(170, "TORDER_A", "ORDA");
    auto b = std::make_unique<Module_registration<Test_module_impl<Listed>>>(171, "TORDER_B", "ORDB");
    auto c = std::make_unique<Module_registration<Test_module_impl<Listed>>>(172, "TORDER_C", "ORDC");
    b.reset();
    EXPECT_EQ(Module_registration_entry::find("TORDER_B"), nullptr);
    EXPECT_EQ(Module_registration_entry::find("TORDER_A"), a.get());
    EXPECT_EQ(Module_registration_entry::find("TORDER_C"), c.get());
    const std::vector<std::string> lines = dumped_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Module TORDER_C\t(UNINITIALIZED)");
    EXPECT_EQ(lines[1], "Module TORDER_A\t(UNINITIALIZED)");
    c.reset();
    a.reset();
    EXPECT_EQ(Module_registration_entry::find("TORDER_A"), nullptr);
    // The registrations made before these three must still be reachable after the newer ones are
    // gone.
    EXPECT_NE(Module_registration_entry::find("TPLAIN"), nullptr);
}

// New registrations go to the front of the list and the search stops at the first match, so the
// newer one hides the older one of the same name.
TEST(Module_list, first_of_two_registrations_with_one_name_is_the_newest)
{
    Module_registration<Test_module_impl<Listed>> older(170, "TTWIN", "TWN1");
    Module_registration<Test_module_impl<Listed>> newer(171, "TTWIN", "TWN2");
    EXPECT_EQ(Module_registration_entry::find("TTWIN"), &newer);
}

TEST(Module_list, destroying_a_running_registration_deletes_the_module_without_exit)
{
    // The counters belong to the class and not to a registration, and another test that uses
    // Listed also starts a module, so they have to be cleared first.
    Test_module<Listed>::counters.clear();
    {
        Module_registration<Test_module_impl<Listed>> local(170, "TLOCAL", "LOCL");
        // Deliberately left without call_exit. Destroying the registration deletes the module but
        // does not run its exit, so work done there is lost unless the module is released
        // beforehand.
        local.call_init();
        EXPECT_EQ(local.get_status(), INITIALIZED);
        EXPECT_NE(local.get_module(), nullptr);
    }
    EXPECT_EQ(Test_module<Listed>::counters.inits, 1);
    EXPECT_EQ(Test_module<Listed>::counters.exits, 0);
    EXPECT_EQ(Test_module<Listed>::counters.destroyed, 1);
}

} // namespace
