/*
 * Checks when, how often and through which type the smart pointers, deleters and reference counts
 * destroy what they hold, along with a few small value and compile-time helpers. Most of the
 * ownership tests follow one path: a probe object writes to a log or counter from its destructor,
 * a pointer under test takes it over, and the test compares the log and the reference count before
 * and after each release. The probes keep bare pointers to those logs, so a log has to outlive the
 * objects that write to it. The threaded tests refill shared slots on the calling thread, drop
 * them from many threads at once and check the result only after every thread has finished its
 * step.
 */
#include "base/stlext/pointers.h"
#include "base/stlext/testing/concurrent_rounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using QV::STLEXT::Abstract_interface;
using QV::STLEXT::Array;
using QV::STLEXT::Array_deleter;
using QV::STLEXT::Deleter;
using QV::STLEXT::Derived_from;
using QV::STLEXT::Integral_constant;
using QV::STLEXT::Intrusive_ptr;
using QV::STLEXT::Likely;
using QV::STLEXT::Ref_counted;
using QV::STLEXT::Scoped_array;
using QV::STLEXT::Scoped_ptr;
using QV::STLEXT::Shared_array;
using QV::STLEXT::Shared_ptr;
using QV::TESTING::run_in_rounds;
using QV::TESTING::run_together;
using ::testing::ElementsAre;

// An object that writes its name to a log when it is destroyed.
class Logged
{
public:
    Logged(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name))
    {
    }
    // There is no lock around this push, so a threaded test may use the class only where a single
    // destruction per round is expected and the log is read after the threads have passed the
    // barrier.
    ~Logged() { m_log->push_back(m_name); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Counts destructions in a shared counter, for the threaded tests.
class Counted
{
public:
    explicit Counted(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    // The increment is atomic because the last owner may be dropped on whichever thread happens to
    // finish last.
    ~Counted() { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

// Shared_ptr

TEST(Shared_ptr, from_null_is_empty_and_releases_nothing)
{
    // Declared outside the inner block because the deleter holds a reference to it and the
    // pointers may call that deleter when the block ends.
    int deleter_calls = 0;
    auto deleter = [&deleter_calls](Logged* p) {
        ++deleter_calls;
        delete p;
    };
    {
        Shared_ptr<Logged> empty;
        Shared_ptr<Logged> from_null(static_cast<Logged*>(nullptr));
        Shared_ptr<Logged> with_deleter(static_cast<Logged*>(nullptr), deleter);
        for (const Shared_ptr<Logged>* p : {&empty, &from_null, &with_deleter}) {
            EXPECT_FALSE(p->is_valid());
            EXPECT_FALSE(static_cast<bool>(*p));
            EXPECT_EQ(p->get(), nullptr);
            EXPECT_EQ(p->get_count(), 0);
        }
        // Copying an empty pointer must not start a count: the copy also reports 0, although its
        // source was given a deleter.
        Shared_ptr<Logged> copy(with_deleter);
        EXPECT_EQ(copy.get_count(), 0);
    }
    EXPECT_EQ(deleter_calls, 0);
}

// The count goes 1 for a, 2 with b and 3 with c, then back to 1 when the inner block drops b and
// c. The log stays empty until a itself goes.
TEST(Shared_ptr, copies_share_one_count_and_the_last_release_destroys)
{
    std::vector<std::string> log;
    {
        Shared_ptr<Logged> a(new Logged(&log, "a"));
        EXPECT_TRUE(a.is_valid());
        EXPECT_TRUE(static_cast<bool>(a));
        EXPECT_EQ(a.get_count(), 1);
        {
            Shared_ptr<Logged> b(a);
            Shared_ptr<Logged> c;
            c = b;
            EXPECT_EQ(a.get_count(), 3);
            EXPECT_EQ(c.get(), a.get());
        }
        EXPECT_EQ(a.get_count(), 1);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_THAT(log, ElementsAre("a"));
}

TEST(Shared_ptr, self_assignment_keeps_count_and_object)
{
    std::vector<std::string> log;
    Shared_ptr<Logged> only(new Logged(&log, "only"));
    // Assigning through a reference makes both sides the same object. With a count of 1, an
    // assignment that released the old object before taking the new one would destroy the very
    // object it is about to keep.
    Shared_ptr<Logged>& alias = only;
    only = alias;
    EXPECT_EQ(only.get_count(), 1);
    EXPECT_TRUE(only.is_valid());
    EXPECT_TRUE(log.empty());

    Shared_ptr<Logged> empty;
    Shared_ptr<Logged>& empty_alias = empty;
    empty = empty_alias;
    EXPECT_FALSE(empty.is_valid());
}

// Records, when destroyed, what a watched shared pointer holds at that moment.
class Watcher
{
public:
    Watcher(Shared_ptr<Watcher>* watched, std::vector<Watcher*>* seen)
        : m_watched(watched), m_seen(seen)
    {
    }
    // Runs in the middle of a reset or assignment on the watched pointer, so the recorded value
    // shows whether the new pointer was already in place when the old object died. The watched
    // pointer must still be alive at this moment.
    ~Watcher() { m_seen->push_back(m_watched->get()); }

private:
    Shared_ptr<Watcher>* m_watched;
    std::vector<Watcher*>* m_seen;
};

TEST(Shared_ptr, reset_destroys_the_old_object_after_the_new_one_is_installed)
{
    std::vector<Watcher*> seen;
    Shared_ptr<Watcher> holder;
    // The holder is empty here, so this reset destroys nothing and adds no entry. The first entry
    // comes from the next reset, when this object dies and must already see the second one.
    holder.reset(new Watcher(&holder, &seen));
    Watcher* second = new Watcher(&holder, &seen);
    holder.reset(second);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], second);
    // The same order holds for null: the second object finds the holder already empty while it is
    // being destroyed.
    holder.reset(static_cast<Watcher*>(nullptr));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], nullptr);
    EXPECT_FALSE(holder.is_valid());
}

TEST(Shared_ptr, assignment_releases_the_old_object_after_installing_the_new_one)
{
    std::vector<Watcher*> seen;
    Shared_ptr<Watcher> holder;
    holder.reset(new Watcher(&holder, &seen));
    Shared_ptr<Watcher> other(new Watcher(&holder, &seen));
    // The first object loses its only owner here and must see the object shared with other, whose
    // count is then 2.
    holder = other;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], other.get());
    EXPECT_EQ(other.get_count(), 2);
    // Only lowers the count from 2 to 1. The object is destroyed by the next line, while the
    // holder it looks at still exists.
    holder.reset();
    other.reset();
}

TEST(Shared_ptr, reset_to_null_keeps_the_object_while_other_copies_hold_it)
{
    std::vector<std::string> log;
    Shared_ptr<Logged> a(new Logged(&log, "a"));
    Shared_ptr<Logged> b(a);
    // Gives up one of two references, so the object lives on with a count of 1 and is destroyed by
    // the reset of b.
    a.reset(nullptr);
    EXPECT_FALSE(a.is_valid());
    EXPECT_EQ(b.get_count(), 1);
    EXPECT_TRUE(log.empty());
    b.reset();
    EXPECT_THAT(log, ElementsAre("a"));
}

// Deleting a derived object through a pointer to this type would be undefined behaviour. A shared
// pointer to it therefore has to remember how the object was first handed over, which the tests
// below depend on.
struct Plain_base
{
    int tag = 7;
    // No virtual destructor on purpose.
};

class Logged_derived : public Plain_base
{
public:
    explicit Logged_derived(std::vector<std::string>* log) : m_member(log, "derived") {}

private:
    // Destroyed only if the derived destructor runs, so the entry "derived" in the log proves that
    // the right class was deleted.
    Logged m_member;
};

TEST(Shared_ptr, base_copy_of_a_derived_pointer_destroys_as_the_derived_class)
{
    std::vector<std::string> log;
    {
        // Lives in the outer block so that it is the last owner. The count is 3 with derived, base
        // and converted, and 1 after the inner block, which leaves the final deletion to a pointer
        // that knows only the base type.
        Shared_ptr<Plain_base> base;
        {
            Shared_ptr<Logged_derived> derived(new Logged_derived(&log));
            base = derived;
            Shared_ptr<Plain_base> converted(derived);
            EXPECT_EQ(derived.get_count(), 3);
            EXPECT_EQ(converted.get_count(), 3);
            EXPECT_EQ(base.get(), static_cast<Plain_base*>(derived.get()));
            EXPECT_TRUE(base == derived);
        }
        EXPECT_EQ(base.get_count(), 1);
        EXPECT_EQ(base->tag, 7);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_THAT(log, ElementsAre("derived"));
}

TEST(Shared_ptr, custom_deleter_is_called_once_with_the_held_pointer)
{
    std::vector<Logged*> calls;
    std::vector<std::string> log;
    Logged* raw = new Logged(&log, "custom");
    {
        auto deleter = [&calls](Logged* p) {
            calls.push_back(p);
            delete p;
        };
        Shared_ptr<Logged> a(raw, deleter);
        Shared_ptr<Logged> b(a);
        // One of two owners leaves, so the deleter must not run yet. It runs when b goes at the
        // end of the block, and receives the same address that was passed in.
        a.reset();
        EXPECT_TRUE(calls.empty());
    }
    EXPECT_THAT(calls, ElementsAre(raw));
    EXPECT_THAT(log, ElementsAre("custom"));
}

TEST(Shared_ptr, reset_with_a_deleter_uses_it_for_the_new_object_only)
{
    std::vector<std::string> log;
    int deleter_calls = 0;
    Shared_ptr<Logged> p(new Logged(&log, "plain"));
    // The old object was taken without a deleter, so it is destroyed the default way and the
    // counter stays 0. The new deleter runs only at the later reset, when its own object is
    // released.
    p.reset(new Logged(&log, "custom"), [&deleter_calls](Logged* q) {
        ++deleter_calls;
        delete q;
    });
    EXPECT_THAT(log, ElementsAre("plain"));
    EXPECT_EQ(deleter_calls, 0);
    p.reset();
    EXPECT_THAT(log, ElementsAre("plain", "custom"));
    EXPECT_EQ(deleter_calls, 1);
}

TEST(Shared_ptr, swap_and_comparison)
{
    Shared_ptr<int> a(new int(1));
    Shared_ptr<int> b(new int(2));
    Shared_ptr<int> a2(a);
    EXPECT_TRUE(a == a2);
    EXPECT_TRUE(a != b);
    // The counts travel with the objects: the value 1 is shared with a2, so b now reports 2, while
    // a holds the value 2 alone and reports 1.
    a.swap(b);
    EXPECT_EQ(*a, 2);
    EXPECT_EQ(*b, 1);
    EXPECT_EQ(b.get_count(), 2);
    EXPECT_EQ(a.get_count(), 1);
}

TEST(Shared_ptr, holds_a_const_pointee)
{
    std::vector<std::string> log;
    {
        Shared_ptr<const Logged> p(new Logged(&log, "const"));
        Shared_ptr<const Logged> q(p);
        EXPECT_EQ(q.get_count(), 2);
    }
    EXPECT_THAT(log, ElementsAre("const"));
}

TEST(Shared_ptr, copies_made_and_dropped_by_many_threads_leave_the_count_where_it_started)
{
    std::atomic<int> destroyed{0};
    Shared_ptr<Counted> shared(new Counted(&destroyed));
    // A second owner makes the starting count 2, so the test can tell an exact return to the start
    // from a count that is one too high or too low.
    Shared_ptr<Counted> second(shared);
    const int rounds = 20000;
    // The threads only read the shared pointer and change nothing but its count. An increment or
    // decrement lost between threads would leave the final count different from 2.
    run_together(8, [&](int t) {
        std::vector<Shared_ptr<Counted>> held;
        for (int i = 0; i < rounds; ++i) {
            Shared_ptr<Counted> copy(shared);
            Shared_ptr<Counted> assigned;
            assigned = copy;
            // Keeps some copies alive until the thread ends, so that releases do not always follow
            // directly on their own copies. Thread 3 keeps i = 3, 103 and so on up to 19903, which
            // is 200 copies.
            if (i % 100 == t)
                held.push_back(assigned);
        }
    });
    EXPECT_EQ(shared.get_count(), 2);
    EXPECT_EQ(destroyed.load(), 0);
    second.reset();
    shared.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Shared_ptr, last_copies_dropped_at_once_by_many_threads_destroy_exactly_once)
{
    const int thread_count = 8;
    std::atomic<int> destroyed{0};
    std::vector<Shared_ptr<Counted>> copies(thread_count);
    run_in_rounds(
        thread_count, 300,
        [&](int) {
            destroyed = 0;
            // The origin goes away when this preparation step returns, so exactly the eight slots
            // own the object when the threads start. Each thread then resets its own slot, and one
            // of them must bring the count to zero.
            Shared_ptr<Counted> origin(new Counted(&destroyed));
            for (auto& copy : copies)
                copy = origin;
        },
        [&](int t) { copies[t].reset(); },
        [&](int round) { EXPECT_EQ(destroyed.load(), 1) << "round " << round; });
}

// Half of the owners know the object only as its base, and whichever thread is last must still
// delete it as the derived class.
TEST(Shared_ptr, base_and_derived_copies_dropped_concurrently_destroy_once_as_derived)
{
    const int thread_count = 8;
    std::vector<std::string> log;
    std::vector<Shared_ptr<Plain_base>> bases(thread_count / 2);
    std::vector<Shared_ptr<Logged_derived>> deriveds(thread_count / 2);
    run_in_rounds(
        thread_count, 200,
        [&](int) {
            log.clear();
            Shared_ptr<Logged_derived> origin(new Logged_derived(&log));
            for (auto& d : deriveds)
                d = origin;
            for (auto& b : bases)
                b = origin;
        },
        [&](int t) {
            // Even threads take a base slot and odd threads a derived one: thread 6 resets
            // bases[3] and thread 7 resets deriveds[3]. This covers every slot once only while the
            // thread count is even.
            if (t % 2 == 0)
                bases[t / 2].reset();
            else
                deriveds[t / 2].reset();
        },
        [&](int round) { EXPECT_THAT(log, ElementsAre("derived")) << "round " << round; });
}

// Shared_array

class Element
{
public:
    // Numbers the elements in order of construction. An array new can pass no arguments to each
    // element, so the number and the log come from static members.
    Element() : m_index(s_next++) {}
    ~Element() { s_log->push_back(m_index); }

    // Tests that check the numbers set this back to 0 first, because it otherwise carries on from
    // the elements of an earlier test.
    static int s_next;
    // Must point to a living vector before any element is destroyed, so each test that creates
    // elements sets it to its own log.
    static std::vector<int>* s_log;

private:
    int m_index;
};
int Element::s_next = 0;
std::vector<int>* Element::s_log = nullptr;

// The order 2, 1, 0 is what an array delete gives for three elements. Resetting the first owner
// logs nothing because the second still holds the array.
TEST(Shared_array, destroys_elements_last_to_first_at_the_last_release)
{
    std::vector<int> log;
    Element::s_log = &log;
    Element::s_next = 0;
    {
        Shared_array<Element> a(new Element[3]);
        Shared_array<Element> b(a);
        EXPECT_EQ(a.get_count(), 2);
        a.reset();
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(a.is_valid());
        EXPECT_TRUE(b.is_valid());
    }
    EXPECT_THAT(log, ElementsAre(2, 1, 0));
}

TEST(Shared_array, indexes_and_is_empty_from_null)
{
    // The final 0 ends the string, so the array can be compared as text after its middle character
    // has changed "ab" into "ax".
    Shared_array<char> text(new char[3]{'a', 'b', 0});
    EXPECT_EQ(text[1], 'b');
    text[1] = 'x';
    Shared_array<char> copy(text);
    EXPECT_STREQ(copy.get(), "ax");
    Shared_array<char> empty(nullptr);
    EXPECT_FALSE(empty.is_valid());
    EXPECT_FALSE(static_cast<bool>(empty));
    EXPECT_TRUE(static_cast<bool>(copy));
    EXPECT_EQ(empty.get_count(), 0);
}

// Scoped_ptr and Scoped_array

class Scoped_watcher
{
public:
    Scoped_watcher(Scoped_ptr<Scoped_watcher>* watched, std::vector<Scoped_watcher*>* seen)
        : m_watched(watched), m_seen(seen)
    {
    }
    // Reads the scoped pointer while that pointer is replacing or dropping this object, which
    // shows whether the new value was stored first.
    ~Scoped_watcher() { m_seen->push_back(m_watched->get()); }

private:
    Scoped_ptr<Scoped_watcher>* m_watched;
    std::vector<Scoped_watcher*>* m_seen;
};

TEST(Scoped_ptr, owns_until_destroyed)
{
    std::vector<std::string> log;
    {
        Scoped_ptr<Logged> p(new Logged(&log, "scoped"));
        EXPECT_TRUE(p.is_valid());
        EXPECT_TRUE(log.empty());
    }
    EXPECT_THAT(log, ElementsAre("scoped"));
    Scoped_ptr<Logged> empty;
    EXPECT_FALSE(empty.is_valid());
    EXPECT_FALSE(static_cast<bool>(empty));
}

TEST(Scoped_ptr, reset_stores_the_new_pointer_before_destroying_the_old_object)
{
    std::vector<Scoped_watcher*> seen;
    Scoped_ptr<Scoped_watcher> holder;
    holder.reset(new Scoped_watcher(&holder, &seen));
    Scoped_watcher* second = new Scoped_watcher(&holder, &seen);
    // The first object dies inside this call and must find the second one already stored. If the
    // old object were deleted first, it would see its own address instead.
    holder.reset(second);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], second);
    holder.reset(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], nullptr);
    EXPECT_FALSE(holder.is_valid());
}

TEST(Scoped_ptr, release_gives_up_ownership)
{
    std::vector<std::string> log;
    Logged* raw = nullptr;
    {
        Scoped_ptr<Logged> p(new Logged(&log, "released"));
        // The pointer becomes empty without destroying the object, so the log is still empty after
        // the block and the test has to delete the object itself.
        raw = p.release();
        EXPECT_FALSE(p.is_valid());
    }
    EXPECT_TRUE(log.empty());
    delete raw;
    EXPECT_THAT(log, ElementsAre("released"));
}

TEST(Scoped_array, destroys_elements_last_to_first_and_reset_to_null_empties)
{
    std::vector<int> log;
    Element::s_log = &log;
    Element::s_next = 0;
    Scoped_array<Element> a(new Element[4]);
    EXPECT_TRUE(a.is_valid());
    EXPECT_TRUE(static_cast<bool>(a));
    // Destroys the four elements at once, not at the end of the scope, so the log can be checked
    // directly afterwards. The later destructor finds an empty pointer and adds nothing.
    a.reset(nullptr);
    EXPECT_FALSE(a.is_valid());
    EXPECT_THAT(log, ElementsAre(3, 2, 1, 0));
}

TEST(Scoped_array, indexes_its_elements)
{
    Scoped_array<unsigned int> values(new unsigned int[3]{4, 5, 6});
    values[2] = 9;
    EXPECT_EQ(values[0], 4u);
    EXPECT_EQ(values.get()[2], 9u);
}

// Deleters

TEST(Deleters, ignore_null)
{
    // Returning normally is the whole check. No object exists, so nothing is written to a log
    // either.
    Deleter<Logged>()(nullptr);
    Array_deleter<Element>()(nullptr);
}

// Declares no destructor of its own. Deleting an implementation through this type is correct only
// because the base supplies a virtual one.
class Interface : public Abstract_interface
{
public:
    virtual int value() const = 0;
};

class Implementation : public Interface
{
public:
    explicit Implementation(std::vector<std::string>* log) : m_member(log, "implementation") {}
    int value() const override { return 3; }

private:
    Logged m_member;
};

TEST(Deleters, destroy_a_polymorphic_object_through_its_virtual_destructor)
{
    std::vector<std::string> log;
    Interface* object = new Implementation(&log);
    EXPECT_EQ(object->value(), 3);
    // The deleter sees only the interface type. The log entry comes from a member of the
    // implementation, so it appears only if the full destructor ran.
    Deleter<Interface>()(object);
    EXPECT_THAT(log, ElementsAre("implementation"));
}

// Ref_counted and Intrusive_ptr

class Logged_counted : public Ref_counted
{
public:
    // The entry is written by a member, so it marks the moment the counted object itself is
    // deleted.
    explicit Logged_counted(std::vector<std::string>* log, std::string name = "counted")
        : m_member(log, std::move(name))
    {
    }

private:
    Logged m_member;
};

// The parameter is the number of extra pins taken on top of the reference that the object has from
// its creation.
class Ref_counted_pins : public ::testing::TestWithParam<int>
{
};

// With 2 pins the count is 3, so two calls return false and the third returns true. That last call
// also deletes the object, which is why only the log is looked at afterwards.
TEST_P(Ref_counted_pins, unpin_is_true_exactly_on_the_call_after_n_pins)
{
    const int pins = GetParam();
    std::vector<std::string> log;
    Logged_counted* object = new Logged_counted(&log);
    EXPECT_EQ(object->get_ref_count(), 1u);
    for (int i = 0; i < pins; ++i)
        object->pin();
    EXPECT_EQ(object->get_ref_count(), static_cast<unsigned>(pins + 1));
    for (int i = 0; i < pins; ++i) {
        EXPECT_FALSE(object->unpin()) << "call " << i + 1;
        EXPECT_TRUE(log.empty());
    }
    EXPECT_TRUE(object->unpin());
    EXPECT_THAT(log, ElementsAre("counted"));
}

// The value 0 covers the case where the very first unpin is the last one, because only the
// creation reference exists.
INSTANTIATE_TEST_SUITE_P(Pins, Ref_counted_pins, ::testing::Values(0, 1, 2, 5));

TEST(Intrusive_ptr, takes_over_the_creation_reference_and_copies_pin)
{
    std::vector<std::string> log;
    Logged_counted* raw = new Logged_counted(&log);
    {
        // Adopts the reference that exists since creation, so the count stays 1. Adding a pin here
        // would leave one reference that nobody gives back, and the object would never be deleted.
        Intrusive_ptr<Logged_counted> a(raw);
        EXPECT_EQ(raw->get_ref_count(), 1u);
        EXPECT_TRUE(a.is_valid());
        {
            Intrusive_ptr<Logged_counted> b(a);
            Intrusive_ptr<Logged_counted> c;
            c = b;
            EXPECT_EQ(raw->get_ref_count(), 3u);
        }
        EXPECT_EQ(raw->get_ref_count(), 1u);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_THAT(log, ElementsAre("counted"));
}

TEST(Intrusive_ptr, pinned_adds_a_pin_that_the_span_gives_back)
{
    std::vector<std::string> log;
    Logged_counted* raw = new Logged_counted(&log);
    {
        // Unlike the constructor, this adds a reference of its own: the count goes from 1 to 2 and
        // returns to 1 at the end of the block. The creation reference is untouched, so the test
        // must still unpin it.
        const Intrusive_ptr<Logged_counted> held = QV::STLEXT::pinned(raw);
        EXPECT_EQ(held.get(), raw);
        EXPECT_EQ(raw->get_ref_count(), 2u);
    }
    EXPECT_EQ(raw->get_ref_count(), 1u);
    EXPECT_TRUE(log.empty());
    // A bare nullptr has no pointee type from which the template argument could be deduced, so it
    // is written out.
    EXPECT_FALSE(QV::STLEXT::pinned<Logged_counted>(nullptr).is_valid());
    EXPECT_TRUE(raw->unpin());
    EXPECT_THAT(log, ElementsAre("counted"));
}

TEST(Intrusive_ptr, self_assignment_and_reset)
{
    std::vector<std::string> log;
    Intrusive_ptr<Logged_counted> a(new Logged_counted(&log, "first"));
    Intrusive_ptr<Logged_counted>& alias = a;
    a = alias;
    EXPECT_EQ(a->get_ref_count(), 1u);
    // The first object has only this owner, so it is deleted during the call, and the pointer
    // takes over the creation reference of the second.
    a.reset(new Logged_counted(&log, "second"));
    EXPECT_THAT(log, ElementsAre("first"));
    a.reset();
    EXPECT_FALSE(a.is_valid());
    EXPECT_THAT(log, ElementsAre("first", "second"));
    Intrusive_ptr<Logged_counted> empty(nullptr);
    EXPECT_FALSE(empty.is_valid());
    EXPECT_FALSE(static_cast<bool>(empty));
}

TEST(Intrusive_ptr, converts_to_a_base_pointer)
{
    std::vector<std::string> log;
    {
        Intrusive_ptr<Logged_counted> derived(new Logged_counted(&log));
        // The conversion pins the same object, giving 2. After the derived pointer is reset, the
        // base pointer holds the last reference, and its release must still destroy the whole
        // derived object.
        Intrusive_ptr<Ref_counted> base(derived);
        EXPECT_EQ(base->get_ref_count(), 2u);
        EXPECT_TRUE(base == derived);
        derived.reset();
        EXPECT_TRUE(log.empty());
    }
    EXPECT_THAT(log, ElementsAre("counted"));
}

// The count of the raw object stays 1 through both moves, the self-move and the release, because
// the one reference changes hands and is never doubled.
TEST(Intrusive_ptr, moves_and_release_hand_the_reference_on_without_pinning)
{
    std::vector<std::string> log;
    Logged_counted* raw = new Logged_counted(&log);
    Intrusive_ptr<Logged_counted> a(raw);
    Intrusive_ptr<Logged_counted> b(std::move(a));
    EXPECT_FALSE(a.is_valid());
    EXPECT_EQ(raw->get_ref_count(), 1u);
    Intrusive_ptr<Logged_counted> c(new Logged_counted(&log, "replaced"));
    // The object that c held before loses its only reference here and is deleted, which the entry
    // "replaced" shows.
    c = std::move(b);
    EXPECT_THAT(log, ElementsAre("replaced"));
    EXPECT_FALSE(b.is_valid());
    // A self-move through a reference must keep the pointer. Emptying the source after the
    // transfer would otherwise clear the target too, since they are the same object.
    Intrusive_ptr<Logged_counted>& alias = c;
    c = std::move(alias);
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(raw->get_ref_count(), 1u);
    Logged_counted* released = c.release();
    EXPECT_EQ(released, raw);
    EXPECT_FALSE(c.is_valid());
    EXPECT_THAT(log, ElementsAre("replaced"));
    // After the release no pointer owns the reference any more, so the test gives it back by hand,
    // and this call deletes the object.
    EXPECT_TRUE(released->unpin());
    EXPECT_THAT(log, ElementsAre("replaced", "counted"));
}

// A class that counts itself without Ref_counted, with an unpin that returns nothing.
class Own_counting
{
public:
    void pin() { ++m_pins; }
    // Never deletes and returns nothing, so an object of this class can live on the stack, and the
    // intrusive pointer must not depend on a result.
    void unpin() { ++m_unpins; }
    int m_pins = 0;
    int m_unpins = 0;
};

TEST(Intrusive_ptr, works_with_a_class_of_its_own_counting)
{
    Own_counting object;
    {
        Intrusive_ptr<Own_counting> a(&object);
        EXPECT_EQ(object.m_pins, 0);
        Intrusive_ptr<Own_counting> b(a);
        EXPECT_EQ(object.m_pins, 1);
    }
    // Two pointers each unpin once, but only the copy had pinned. The extra unpin stands for the
    // reference that the first pointer took over without pinning.
    EXPECT_EQ(object.m_unpins, 2);
}

TEST(Intrusive_ptr, copies_made_and_dropped_by_many_threads_leave_the_count_where_it_started)
{
    std::vector<std::string> log;
    Intrusive_ptr<Logged_counted> origin(new Logged_counted(&log));
    // Holds a second reference so the starting count is 2. Each loop pass pins twice and unpins
    // twice, so any lost update shows up as a different final count.
    Intrusive_ptr<Logged_counted> second(origin);
    run_together(8, [&](int) {
        for (int i = 0; i < 20000; ++i) {
            Intrusive_ptr<Logged_counted> local(origin);
            Intrusive_ptr<Logged_counted> other;
            other = local;
        }
    });
    EXPECT_EQ(origin->get_ref_count(), 2u);
    second.reset();
    EXPECT_TRUE(log.empty());
    origin.reset();
    EXPECT_THAT(log, ElementsAre("counted"));
}

TEST(Intrusive_ptr, last_copies_dropped_at_once_by_many_threads_delete_exactly_once)
{
    const int thread_count = 8;
    std::vector<std::string> log;
    std::vector<Intrusive_ptr<Logged_counted>> copies(thread_count);
    run_in_rounds(
        thread_count, 300,
        [&](int) {
            log.clear();
            // Once this local pointer is gone, the eight slots hold the only references, so the
            // last of the concurrent resets has to delete the object.
            Intrusive_ptr<Logged_counted> origin(new Logged_counted(&log));
            for (auto& copy : copies)
                copy = origin;
        },
        [&](int t) { copies[t].reset(); },
        [&](int round) { EXPECT_THAT(log, ElementsAre("counted")) << "round " << round; });
}

TEST(Ref_counted, concurrent_unpins_report_true_exactly_once)
{
    const int thread_count = 8;
    const int unpins_per_thread = 200;
    std::vector<std::string> log;
    Logged_counted* object = nullptr;
    std::atomic<int> true_results{0};
    run_in_rounds(
        thread_count, 100,
        [&](int) {
            log.clear();
            true_results = 0;
            object = new Logged_counted(&log);
            // Creation gives one reference and this loop adds 8 * 200 - 1 = 1599, which makes
            // 1600, exactly the number of unpins the threads perform. The final unpin is thus the
            // only one that may return true, and no thread uses the object after it.
            for (int i = 0; i < thread_count * unpins_per_thread - 1; ++i)
                object->pin();
        },
        [&](int) {
            for (int i = 0; i < unpins_per_thread; ++i)
                if (object->unpin())
                    ++true_results;
        },
        [&](int round) {
            EXPECT_EQ(true_results.load(), 1) << "round " << round;
            EXPECT_THAT(log, ElementsAre("counted")) << "round " << round;
        });
}

// Compile-time helpers and small values

struct Module_like
{
};
struct Some_module : Module_like
{
};

template <class T>
struct Requires_module
{
    // The body of a template constructor is instantiated only when it is used, so the relation
    // between T and the module type is examined once an object is created.
    Requires_module() { Derived_from<T, Module_like>(); }
};

// The two constants are different types, so overload resolution chooses the function at compile
// time and no value is tested at run time.
int pick(Integral_constant<bool, true>)
{
    return 1;
}
int pick(Integral_constant<bool, false>)
{
    return 0;
}

TEST(Helpers, derived_from_and_integral_constant_select_at_compile_time)
{
    Requires_module<Some_module> check;
    (void)check;
    static_assert(Integral_constant<int, 4>::value == 4, "value");
    EXPECT_EQ(pick(Integral_constant<bool, true>()), 1);
    EXPECT_EQ(pick(Integral_constant<bool, false>()), 0);
}

TEST(Likely, carries_a_value_and_its_flag)
{
    const Likely<int> good(42, true);
    const Likely<int> bad(0, false);
    EXPECT_EQ(good.get_value(), 42);
    EXPECT_TRUE(good.is_valid());
    EXPECT_EQ(bad.get_value(), 0);
    EXPECT_FALSE(bad.is_valid());
    // The flag does not hide the value: text stored with a false flag can still be read back.
    const Likely<std::string> text("x", false);
    EXPECT_EQ(text.get_value(), "x");
}

TEST(Array, holds_exactly_n_elements_and_destroys_last_to_first)
{
    static_assert(sizeof(Array<int, 3>) == 3 * sizeof(int), "nothing but the elements");
    // The outer braces are for the array class and the inner ones for the elements it holds. After
    // the change below, the sum is 1 + 5 + 3 = 9.
    Array<int, 3> values = {{1, 2, 3}};
    values[1] = 5;
    EXPECT_EQ(values[0] + values[1] + values[2], 9);
    EXPECT_EQ(values.size(), 3u);

    std::vector<int> log;
    Element::s_log = &log;
    Element::s_next = 0;
    {
        Array<Element, 3> elements;
        (void)elements;
    }
    EXPECT_THAT(log, ElementsAre(2, 1, 0));
}

TEST(Pointers, are_one_pointer_wide)
{
    // A shared pointer that stored the object address and the address of its count side by side
    // would be two pointers wide and would stop the build here.
    static_assert(sizeof(Shared_ptr<int>) == sizeof(void*), "shared pointer");
    static_assert(sizeof(Shared_array<int>) == sizeof(void*), "shared array");
    static_assert(sizeof(Scoped_ptr<int>) == sizeof(void*), "scoped pointer");
    static_assert(sizeof(Scoped_array<int>) == sizeof(void*), "scoped array");
    static_assert(sizeof(Intrusive_ptr<Ref_counted>) == sizeof(void*), "intrusive pointer");
    SUCCEED();
}

} // namespace
