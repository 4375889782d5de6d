/*
 * Checks the values, type tests, owner lists and handles of the database's object model. Small
 * element classes with known ids and inheritance stand in for real ones. The first tests work on
 * bare tags, elements and records. The Access tests store elements in a Map_transaction, open
 * handles on the returned tags, and compare the pointer a handle gives and the number of pins
 * held. Handles there live in inner blocks, so that the pin count can be checked again once their
 * destructors have run.
 */
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace QV::DB;

namespace {

const unsigned int BOX_ID = 0x5F426F78;   // "_Box"
const unsigned int CRATE_ID = 0x5F437274; // "_Crt"

class Box : public Element<Box, BOX_ID> {
public:
    int value = 0;
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* s) const override
    {
        // The value goes out as an i32, the same type deserialize reads, so both sides agree on
        // the width whatever size int has.
        s->write(static_cast<QV::SERIAL::i32>(value));
        // One past this, counted in Box objects: for a Crate this is the end of its Box part, not
        // of the whole object.
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* d) override
    {
        QV::SERIAL::i32 v = 0;
        d->read(&v);
        value = v;
        return this + 1;
    }
};

// Derives from Box through the template chain.
class Crate : public Element<Crate, CRATE_ID, Box> {
public:
    double weight = 0;
};

// An abstract-style leaf base: class id 0.
class Leaf : public Element<Leaf, 0> {
public:
    // Writes nothing and just steps past the object. Raw_id inherits this, so its m_id is not
    // written either.
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

// Reports an id chosen at run time, so one class can drive get_class_name through many ids without
// a template instance for each.
class Raw_id : public Leaf {
public:
    explicit Raw_id(unsigned int id) : m_id(id) {}
    unsigned int get_class_id() const override { return m_id; }
    unsigned int m_id;
};

} // namespace

TEST(Tag_and_journal, values)
{
    EXPECT_FALSE(Tag().is_valid());
    EXPECT_TRUE(Tag(3).is_valid());
    EXPECT_LT(Tag(2), Tag(3));
    // Tags compare as unsigned: as a signed number 0xFFFFFFFF would be -1 and sort before 1.
    EXPECT_LT(Tag(1), Tag(0xFFFFFFFF));
    EXPECT_EQ((Journal_type(1) | Journal_type(4)).get_type(), 5u);
    EXPECT_EQ(sizeof(Tag), 4u);
    EXPECT_EQ(sizeof(Typed_tag<Box>), 4u);
    // Three 32-bit numbers without padding: tag, transaction id and version.
    EXPECT_EQ(sizeof(Tag_version), 12u);
}

TEST(Tag_version, order)
{
    // The tag decides first, then the transaction id, then the version. Ids compare by their
    // wrapped distance: 0xFFFFFFFF - 1 is 0xFFFFFFFE, or -2 as a signed number, so 0xFFFFFFFF
    // comes before 1. The versions 9 and 0 in those rows would give the opposite answer if they
    // were compared before the ids.
    struct Case {
        Tag_version a, b;
        bool less;
    } cases[] = {
        {{Tag(1), 5, 0}, {Tag(0xFFFFFFFF), 0, 0}, true},           // tags unsigned
        {{Tag(7), 0xFFFFFFFF, 9}, {Tag(7), 1, 0}, true},           // ids wrap around
        {{Tag(7), 1, 0}, {Tag(7), 0xFFFFFFFF, 9}, false},
        {{Tag(7), 3, 1}, {Tag(7), 3, 2}, true},                    // then versions
        {{Tag(7), 3, 2}, {Tag(7), 3, 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a < c.b, c.less) << c.a.m_tag << " " << c.a.m_transaction_id;
    EXPECT_EQ(Tag_version(), Tag_version(Tag(), 0, 0));
}

TEST(Element, type_tests_follow_the_template_chain)
{
    Crate crate;
    EXPECT_EQ(crate.get_class_id(), CRATE_ID);
    EXPECT_TRUE(crate.is_type_of(CRATE_ID));
    EXPECT_TRUE(crate.is_type_of(BOX_ID));
    // Id 0 matches although Crate and Box both have ids of their own: it stands for the root of
    // the chain.
    EXPECT_TRUE(crate.is_type_of(0));
    EXPECT_FALSE(crate.is_type_of(0x5F426F79)); // shares the first characters only
    Box box;
    EXPECT_FALSE(box.is_type_of(CRATE_ID));
    Leaf leaf;
    EXPECT_EQ(leaf.get_class_id(), 0u);
    EXPECT_TRUE(leaf.is_type_of(0));
    EXPECT_FALSE(leaf.is_type_of(BOX_ID));
}

TEST(Element, class_names)
{
    // The four bytes of an id are its characters, highest byte first: 0x5F, 0x4D, 0x74, 0x6C give
    // "_Mtl". The ids here with a zero byte, at either end, come out as a decimal number instead,
    // since a zero would cut the name short as a C string.
    struct Case {
        unsigned int id;
        const char* name;
    } cases[] = {
        {0x5F4D746C, "_Mtl"},
        {0, "0"},
        {0x5F4D0000, "1598881792"},
        {0x005F4D74, "6245748"},
        {0x01020304, "\x01\x02\x03\x04"}, // not printable, still four characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raw_id(c.id).get_class_name(), c.name) << c.id;
}

TEST(Element, generated_members)
{
    Crate crate;
    crate.value = 4;
    crate.weight = 2.5;
    EXPECT_EQ(crate.get_size(), sizeof(Crate));
    EXPECT_EQ(crate.get_journal_flags(), JOURNAL_NONE);
    // The caller owns the copy and deletes it through the base. The check of its dynamic type must
    // come first, because the static casts below rely on it; weight shows that the Crate part was
    // copied and not just the Box part.
    Element_base* copy = crate.copy();
    ASSERT_NE(dynamic_cast<Crate*>(copy), nullptr);
    EXPECT_EQ(static_cast<Crate*>(copy)->weight, 2.5);
    EXPECT_EQ(static_cast<Crate*>(copy)->value, 4);
    delete copy;
    QV::SERIAL::Serializable* made = Crate::factory();
    EXPECT_EQ(made->get_class_id(), CRATE_ID);
    delete made;
}

TEST(Info, owners_fill_from_the_front)
{
    Info info(nullptr, Tag(3), nullptr, 0, 1, nullptr);
    EXPECT_TRUE(info.add_owner(7));
    EXPECT_FALSE(info.add_owner(7));
    EXPECT_TRUE(info.add_owner(8));
    EXPECT_TRUE(info.add_owner(9));
    // Removing the first owner moves the rest forward: 7, 8, 9 becomes 8, 9. Adding 1 and 2 then
    // fills the four slots, so 3 is refused although it is not a duplicate.
    EXPECT_TRUE(info.remove_owner(7));
    EXPECT_EQ(info.get_owners()[0], 8u);
    EXPECT_EQ(info.get_owners()[1], 9u);
    EXPECT_EQ(info.get_nr_of_owners(), 2u);
    EXPECT_TRUE(info.add_owner(1));
    EXPECT_TRUE(info.add_owner(2));
    EXPECT_FALSE(info.add_owner(3)); // four slots
    EXPECT_FALSE(info.remove_owner(42));
    EXPECT_EQ(info.get_first_owner(), 8u);
}

// The first owner is kept in the record, the others, a name and the references apart from
// it: moving owners forward crosses from one to the other.
TEST(Info, owners_past_the_first_a_name_and_references_read_back_whole)
{
    Info info(nullptr, Tag(3), nullptr, 0, 1, nullptr);
    EXPECT_EQ(info.get_owners(), (Info::Owner_ids{{0, 0, 0, 0}}));
    EXPECT_EQ(info.get_name(), nullptr);
    EXPECT_TRUE(info.get_references().empty());
    // Zero marks a free slot, so it must not count as an owner even though the array is full of
    // zeros.
    EXPECT_FALSE(info.is_owner(0));

    // One call and what it must leave behind: changed is the expected return value, after the
    // whole owner array, with used slots in front and zeros behind.
    struct Step {
        bool add;
        uint32_t host;
        bool changed;
        Info::Owner_ids after;
    };
    // The steps build on each other, so their order matters. Removing 5 from 5, 6, 7, 8 shifts
    // three owners forward, one of them into the first place; removing 8 then takes the last one
    // and shifts nothing. Adding 7 a second time returns false and leaves the array alone.
    const Step steps[] = {
        {true, 5, true, {{5, 0, 0, 0}}},   {true, 6, true, {{5, 6, 0, 0}}},
        {true, 7, true, {{5, 6, 7, 0}}},   {true, 8, true, {{5, 6, 7, 8}}},
        {false, 5, true, {{6, 7, 8, 0}}},  {false, 8, true, {{6, 7, 0, 0}}},
        {true, 9, true, {{6, 7, 9, 0}}},   {true, 7, false, {{6, 7, 9, 0}}},
        {false, 6, true, {{7, 9, 0, 0}}},  {false, 9, true, {{7, 0, 0, 0}}},
        {false, 7, true, {{0, 0, 0, 0}}},  {true, 4, true, {{4, 0, 0, 0}}},
    };
    for (const Step& step : steps) {
        const bool changed = step.add ? info.add_owner(step.host) : info.remove_owner(step.host);
        EXPECT_EQ(changed, step.changed) << step.add << " " << step.host;
        EXPECT_EQ(info.get_owners(), step.after) << step.add << " " << step.host;
        unsigned int present = 0;
        for (uint32_t host : step.after)
            if (host != 0) {
                ++present;
                EXPECT_TRUE(info.is_owner(host)) << host;
            }
        EXPECT_EQ(info.get_nr_of_owners(), present);
        EXPECT_EQ(info.get_first_owner(), step.after[0]);
        // Holds for a refused repeat too: after adding 7 again it is still an owner, and after a
        // removal the host is gone.
        EXPECT_EQ(info.is_owner(step.host), step.add) << step.host;
    }

    info.set_name("box");
    ASSERT_NE(info.get_name(), nullptr);
    EXPECT_STREQ(info.get_name(), "box");
    info.set_references({Tag(2), Tag(4)});
    EXPECT_FALSE(info.add_reference(Tag(2)));
    EXPECT_TRUE(info.add_reference(Tag(3)));
    EXPECT_EQ(info.get_references(), (std::set<Tag>{Tag(2), Tag(3), Tag(4)}));
    // Name, references and owners are cleared independently: the three references outlive the
    // name, and owner 4 from the last step outlives both.
    info.clear_name();
    EXPECT_EQ(info.get_name(), nullptr);
    EXPECT_EQ(info.get_references().size(), 3u);
    info.set_references({});
    EXPECT_TRUE(info.get_references().empty());
    EXPECT_EQ(info.get_owners(), (Info::Owner_ids{{4, 0, 0, 0}}));
}

TEST(Access, reads_pin_and_give_back)
{
    TESTING::Map_transaction t;
    Box* box = new Box;
    box->value = 11;
    const Tag named = t.store(box, "the box");
    EXPECT_STREQ(t.tag_to_name(named), "the box");
    {
        Access<Box> access(named, &t);
        ASSERT_NE(access.get_ptr(), nullptr);
        EXPECT_EQ(access->value, 11);
        EXPECT_EQ(t.held_pins(), 1u);
        Access<Box> copy(access);
        EXPECT_EQ(copy.get_ptr(), access.get_ptr());
        EXPECT_EQ(t.held_pins(), 2u);
        Access<Box>& same = copy;
        // Self-assignment through an alias: the handle must neither lose its pin nor take another,
        // so the count stays at 2.
        copy = same;
        EXPECT_EQ(t.held_pins(), 2u);
        EXPECT_EQ(access.get_tag_version().m_tag, named.get_uint());
    }
    EXPECT_EQ(t.held_pins(), 0u);
    Access<Box> none;
    // An invalid tag yields null and leaves the handle with a default Tag_version.
    EXPECT_EQ(none.set_access(Tag(), &t), nullptr);
    EXPECT_EQ(none.get_tag_version(), Tag_version());
}

TEST(Access, wrong_class_is_refused)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    TESTING::Map_transaction t;
    // Stored first because the message expected below names tag 1.
    const Tag box = t.store(new Box);
    const Tag crate = t.store(new Crate);
    {
        Access<Crate> wrong(box, &t);
        EXPECT_EQ(wrong.get_ptr(), nullptr);
        // The refused handle is still alive here, so its pin must have been given back at the
        // refusal and not in its destructor.
        EXPECT_EQ(t.held_pins(), 0u);
        EXPECT_TRUE(log.contains("Access of tag 1 as class _Crt refused: its element is of "
                                 "class _Box."));
        // A Crate is a Box, so reading it as one is fine.
        Access<Box> base(crate, &t);
        EXPECT_NE(base.get_ptr(), nullptr);
        Access<Element_base> any(box, &t);
        EXPECT_NE(any.get_ptr(), nullptr);
    }
    EXPECT_EQ(t.held_pins(), 0u);
}

// A class derived from Box whose Box part does not start the object.
struct Padding {
    virtual ~Padding() = default;
    double pad[3] = {1, 2, 3};
};
// Padding has virtual functions and comes first, so the Box part starts behind its table pointer
// and three doubles. The class adds no Element layer of its own and keeps Box's class id, which is
// why it is refused as a Crate.
class Padded_box : public Padding, public Box {};

TEST(Access, a_handle_gives_its_class_exactly_or_nothing)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    TESTING::Map_transaction t;
    Box* box = new Box;
    box->value = 1;
    Crate* crate = new Crate;
    crate->value = 2;
    Padded_box* padded = new Padded_box;
    padded->value = 3;
    const Tag box_tag = t.store(box);
    const Tag crate_tag = t.store(crate);
    const Tag padded_tag = t.store(padded);
    // The exact address each kind of handle must give for a tag; null means the handle is refused.
    struct Case {
        Tag tag;
        const Box* as_box;
        const Crate* as_crate;
        int value;
    };
    const Case cases[] = {
        {box_tag, box, nullptr, 1},
        {crate_tag, crate, crate, 2},
        {padded_tag, static_cast<const Box*>(padded), nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Access<Box> as_box(c.tag, &t);
        ASSERT_EQ(as_box.get_ptr(), c.as_box);
        EXPECT_EQ(as_box->value, c.value);
        // Through a handle of another class, which checked nothing for Crate.
        Access<Crate> as_crate(static_cast<const Access_base&>(as_box));
        // Converting from another handle checks the class again: the stored Crate passes, while
        // the plain Box and the Padded_box give null.
        EXPECT_EQ(as_crate.get_ptr(), c.as_crate);
        Access<Element_base> any(c.tag, &t);
        EXPECT_EQ(any.get_ptr(), static_cast<const Element_base*>(c.as_box));
    }
    EXPECT_EQ(t.held_pins(), 0u);
}

TEST(Access, closed_transaction_gives_empty_stand_ins)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    TESTING::Map_transaction t;
    // Makes the substitute for a class id, or null where there is none. Its Box has value 0, which
    // tells it from the stored one with 5.
    t.empty_factory = [](unsigned int id) -> Element_base* {
        return id == BOX_ID ? new Box : nullptr;
    };
    Box* box = new Box;
    box->value = 5;
    const Tag tag = t.store(box);
    // Closed after the store, so the tag has a real element and the handle must still not return
    // it.
    t.open = false;
    {
        Access<Box> access(tag, &t);
        ASSERT_NE(access.get_ptr(), nullptr);
        EXPECT_NE(access.get_ptr(), box);
        EXPECT_EQ(access->value, 0);
        EXPECT_TRUE(access.is_empty_stand_in());
        Access<Box> copy(access); // an owned stand-in is not shared
        EXPECT_EQ(copy.get_ptr(), nullptr);
    }
    EXPECT_TRUE(log.contains("Access will return empty element (transaction no longer open or "
                             "fragmented jobs have been cancelled)."));
    Access<Element_base> any(tag, &t); // class id 0 has no empty element
    EXPECT_EQ(any.get_ptr(), nullptr);
}

