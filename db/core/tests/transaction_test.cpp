#include "db/core/transaction.h"

#include "base/log/log.h"
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV::DB;

namespace {

const unsigned int BOX_ID = 0x5F426F78; // "_Box"

class Box : public Element<Box, BOX_ID> {
public:
    int value = 0;
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* s) const override
    {
        // One i32 goes out here and deserialize reads one back; the two must stay in step.
        s->write(static_cast<QV::SERIAL::i32>(value));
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

class Debug_lines : public QV::LOG::ILog_target {
public:
    Debug_lines()
    {
        QV::LOG::Vsdk_log::init();
        QV::LOG::vsdk_log->set_severity_limit(0xFFF);
        QV::LOG::vsdk_log->add_log_target(this);
    }
    ~Debug_lines() override
    {
        // The log was given a bare pointer to this object, so it is detached before lines is
        // destroyed.
        QV::LOG::vsdk_log->remove_log_target(this);
        QV::LOG::vsdk_log->set_severity_limit(QV::LOG::DEFAULT_SEVERITY_MASK);
    }
    bool message(QV::SYSTEM::Module_id, QV::LOG::ILogger::Category, int, int, const char*,
                 const char* text, bool) override
    {
        lines.push_back(text);
        return true;
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(Tag_and_journal, values)
{
    EXPECT_FALSE(Tag().is_valid());
    EXPECT_TRUE(Tag(3).is_valid());
    EXPECT_LT(Tag(2), Tag(3));
    EXPECT_EQ(JOURNAL_NONE.get_type(), 0u);
    EXPECT_EQ(JOURNAL_ALL.get_type(), 0xFFFFFFFFu);
    EXPECT_EQ((Journal_type(1) | Journal_type(4)).get_type(), 5u);
    EXPECT_EQ(sizeof(Tag), 4u);
    EXPECT_EQ(sizeof(Journal_type), 4u);
}

TEST(Element, binds_the_class_id)
{
    Box box;
    box.value = 4;
    EXPECT_EQ(box.get_class_id(), BOX_ID);
    EXPECT_TRUE(box.is_type_of(BOX_ID));
    EXPECT_FALSE(box.is_type_of(BOX_ID + 1));
    EXPECT_EQ(box.get_size(), sizeof(Box));
    Element_base* copy = box.copy();
    EXPECT_EQ(static_cast<Box*>(copy)->value, 4);
    delete copy;
    QV::SERIAL::Serializable* made = Box::factory();
    EXPECT_EQ(made->get_class_id(), BOX_ID);
    delete made;
}

TEST(Local_transaction, store_names_and_access)
{
    Local_transaction* t = new Local_transaction;
    Box* box = new Box;
    box->value = 11;
    const Tag named = t->store(box, "the box");
    // The explicit tag and levels have no effect here: store numbers tags from its own counter, so
    // the two calls give 1 and 2, and 999 below names nothing.
    const Tag unnamed = t->store(new Box, nullptr, Tag(), 0, 255);
    EXPECT_TRUE(named.is_valid());
    EXPECT_NE(named, unnamed);
    EXPECT_STREQ(t->tag_to_name(named), "the box");
    EXPECT_EQ(t->tag_to_name(unnamed), nullptr);
    EXPECT_EQ(t->tag_to_name(Tag(999)), nullptr);
    {
        Access<Box> access(named, t);
        ASSERT_NE(access.get_ptr(), nullptr);
        EXPECT_EQ(access->value, 11);
        EXPECT_EQ(t->get_element_pins(named), 1u);
        // One pin from the creator and one from access make 2; the copy adds a third, and the end
        // of the block leaves 1.
        EXPECT_EQ(t->get_pin_count(), 2u);
        Access<Box> copy(access);
        EXPECT_EQ(copy.get_ptr(), access.get_ptr());
        EXPECT_EQ(t->get_element_pins(named), 2u);
    }
    EXPECT_EQ(t->get_element_pins(named), 0u);
    EXPECT_EQ(t->get_pin_count(), 1u);
    t->unpin();
}

TEST(Local_transaction, closed_transaction_gives_empty_stand_ins)
{
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    manager->register_class(BOX_ID, &Box::factory);
    Debug_lines log;
    Local_transaction* t = new Local_transaction(manager);
    Box* box = new Box;
    box->value = 5;
    const Tag tag = t->store(box);
    t->close();
    {
        Access<Box> access(tag, t);
        ASSERT_NE(access.get_ptr(), nullptr);
        EXPECT_NE(access.get_ptr(), box);
        EXPECT_EQ(access->value, 0);
        EXPECT_TRUE(access.is_empty_stand_in());
    }
    bool logged = false;
    for (const std::string& line : log.lines)
        logged |= line.find("Access will return empty element (transaction no longer open or "
                            "fragmented jobs have been cancelled).") != std::string::npos;
    EXPECT_TRUE(logged);
    Access<Box> none;
    EXPECT_EQ(none.set_access(Tag(), t), nullptr);
    // An access pins its transaction even for tag 0, so this call gives that pin back before the
    // test drops its own and releases the manager.
    none.set_access(Tag(), nullptr, BOX_ID);
    t->unpin();
    QV::SERIAL::Deserialization_manager::release(manager);
}

// The pin count goes from 1 to 2 with the access, back to 1 at unpin, and to 0 when the access is
// deleted.
TEST(Local_transaction, last_unpin_ends_it_even_with_accesses_gone_first)
{
    Local_transaction* t = new Local_transaction;
    const Tag tag = t->store(new Box);
    Access<Box>* access = new Access<Box>(tag, t);
    t->unpin(); // the access still holds a pin
    EXPECT_NE(access->get_ptr(), nullptr);
    delete access; // frees the transaction (checked by the leak checker)
}
