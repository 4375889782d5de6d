/*
 * Tests the event objects, which bind a receiver to one of its member functions and call it
 * through handle(). The local receivers store what they were called with, so each test compares
 * their fields or the returned value after the call. Covered are argument passing and results,
 * virtual dispatch through a base pointer, and the description text of the kinds used here.
 */
#include "sched/event/event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class Base_receiver {
public:
    virtual ~Base_receiver() {}
    virtual void tick() { ++ticks; }
    int ticks = 0;
};

class Derived_receiver : public Base_receiver {
public:
    // Adds 10 where the base adds 1, so the total shows which override ran.
    void tick() override { ticks += 10; }
};

class Receiver {
public:
    unsigned long halve(unsigned long bytes) { return bytes / 2; }
    void joined(unsigned int host, bool up)
    {
        last_host = host;
        last_up = up;
    }
    void three(int a, int b, int c) { sum = a + b + c; }
    bool reader(int a, const char* name, unsigned int tag)
    {
        sum = a;
        text = name;
        return tag != 0;
    }
    unsigned int last_host = 0;
    bool last_up = false;
    int sum = 0;
    std::string text;
};

TEST(Event, handle_calls_the_bound_member_and_returns_its_result)
{
    Receiver r;
    QV::EVENT::Event1r<Receiver, unsigned long, unsigned long> halve(&r, &Receiver::halve);
    EXPECT_EQ(halve.handle(4096), 2048u);

    // Held by a base type that names only the argument types, so the call proves that the receiver
    // type is not needed to fire the event.
    std::unique_ptr<QV::EVENT::Event2_base<unsigned int, bool>> joined(
        new QV::EVENT::Event2<Receiver, unsigned int, bool>(&r, &Receiver::joined));
    joined->handle(7, true);
    EXPECT_EQ(r.last_host, 7u);
    EXPECT_TRUE(r.last_up);

    QV::EVENT::Event3<Receiver, int, int, int> three(&r, &Receiver::three);
    three.handle(1, 2, 3);
    EXPECT_EQ(r.sum, 6);

    QV::EVENT::Event3r<Receiver, int, const char*, unsigned int, bool> reader(&r, &Receiver::reader);
    EXPECT_TRUE(reader.handle(5, "scene.qv", 12));
    EXPECT_FALSE(reader.handle(5, "scene.qv", 0));
    EXPECT_EQ(r.text, "scene.qv");
}

TEST(Event, virtual_members_dispatch_on_the_object)
{
    Derived_receiver d;
    // Bound through the base's member pointer, yet the object is derived: ticks must end at 10,
    // not 1.
    QV::EVENT::Event0<Base_receiver> tick(&d, &Base_receiver::tick);
    QV::EVENT::Event0_base* as_base = &tick;
    as_base->handle();
    EXPECT_EQ(d.ticks, 10);
}

TEST(Event, descriptions_name_the_kind)
{
    Receiver r;
    Base_receiver b;
    QV::EVENT::Event_base plain;
    QV::EVENT::Event0<Base_receiver> e0(&b, &Base_receiver::tick);
    QV::EVENT::Event1r<Receiver, unsigned long, unsigned long> e1(&r, &Receiver::halve);
    QV::EVENT::Event2<Receiver, unsigned int, bool> e2(&r, &Receiver::joined);
    QV::EVENT::Event3<Receiver, int, int, int> e3(&r, &Receiver::three);
    QV::EVENT::Event3r<Receiver, int, const char*, unsigned int, bool> e3r(&r, &Receiver::reader);
    const struct {
        const QV::EVENT::Event_base* event;
        const char* text;
    } cases[] = {{&plain, "unknown"}, {&e0, "Event0"}, {&e1, "Event1r"},
                 {&e2, "Event2"},     {&e3, "Event3"}, {&e3r, "Event3r"}};
    // Compares the characters, not the pointers.
    for (const auto& c : cases)
        EXPECT_STREQ(c.event->get_description(), c.text);
}

} // namespace
