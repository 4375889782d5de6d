#include "db/pager/pager.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Leaf {
    int32_t value = -1;
    void serialize(QV::SERIAL::Serializer* serializer) const
    {
        serializer->write(static_cast<QV::SERIAL::i32>(value));
    }
    void deserialize(QV::SERIAL::Deserializer* deserializer) { deserializer->read(&value); }
    static const char* get_class_name() { return "Leaf"; }
};

const unsigned int PAGE_ID = 0x5F536331u; // "_Sc1"
typedef QV::PAGER::Vector<Leaf, 4, PAGE_ID> Leaves;
typedef Leaves::Page Leaf_page;
typedef QV::PAGER::Set<Leaf, 4, PAGE_ID> Leaf_set;

Leaf leaf(int v)
{
    Leaf l;
    l.value = v;
    return l;
}

class Pager_test : public ::testing::Test {
protected:
    Pager_test()
        : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create()),
          db(new QV::DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
    }
    ~Pager_test() override
    {
        transaction->commit();
        transaction->unpin();
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }
    QV::LOG::TESTING::Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db;
    QV::DB::Transaction* transaction;
};

} // namespace

TEST_F(Pager_test, pages_follow_the_count)
{
    struct Case {
        uint64_t count;
        size_t pages;
    } cases[] = {{0, 0}, {4, 1}, {5, 2}, {12, 3}};
    for (const Case& c : cases) {
        Leaves table;
        QV::PAGER::Created_pages created;
        QV::PAGER::resize<Leaf_page>(&table, &created, transaction, c.count);
        EXPECT_EQ(table.m_pages.size(), c.pages) << c.count;
        EXPECT_EQ(created.size(), c.pages);
    }
    Leaves small, big;
    QV::PAGER::Created_pages created;
    QV::PAGER::resize<Leaf_page>(&big, &created, transaction, 100);
    EXPECT_EQ(small.get_size(), big.get_size());
}

TEST_F(Pager_test, a_page_is_copied_on_its_first_write_in_an_update)
{
    Leaves table;
    QV::PAGER::Created_pages first_update;
    for (int i = 0; i < 12; ++i)
        QV::PAGER::push_back<Leaf_page>(&table, &first_update, transaction, leaf(i));
    ASSERT_EQ(table.m_pages.size(), 3u);
    EXPECT_EQ(first_update.size(), 3u); // pages made in this update are edited in place
    EXPECT_EQ(QV::PAGER::get<Leaf_page>(table, transaction, 9).value, 9);

    // A copy shares every page.
    std::unique_ptr<Leaves> copy(static_cast<Leaves*>(table.copy()));
    EXPECT_EQ(copy->m_pages, table.m_pages);

    QV::PAGER::Created_pages second_update;
    QV::PAGER::set<Leaf_page>(copy.get(), &second_update, transaction, 5, leaf(50));
    int differing = 0;
    for (size_t k = 0; k < 3; ++k)
        differing += copy->m_pages[k] != table.m_pages[k];
    EXPECT_EQ(differing, 1);
    EXPECT_NE(copy->m_pages[1], table.m_pages[1]);
    const QV::DB::Tag new_page = copy->m_pages[1];
    QV::PAGER::set<Leaf_page>(copy.get(), &second_update, transaction, 6, leaf(60));
    EXPECT_EQ(copy->m_pages[1], new_page); // a second write in the update makes no page
    EXPECT_EQ(second_update.size(), 1u);

    EXPECT_EQ(QV::PAGER::get<Leaf_page>(*copy, transaction, 5).value, 50);
    EXPECT_EQ(QV::PAGER::get<Leaf_page>(*copy, transaction, 6).value, 60);
    EXPECT_EQ(QV::PAGER::get<Leaf_page>(table, transaction, 5).value, 5);
    EXPECT_EQ(QV::PAGER::get<Leaf_page>(table, transaction, 6).value, 6);
    EXPECT_EQ(QV::PAGER::get<Leaf_page>(table, transaction, 99).value, -1);
}

TEST_F(Pager_test, generic_classes_are_recreated_with_their_types)
{
    QV::PAGER::register_internal_classes(manager);
    Leaf_set set;
    QV::PAGER::Created_pages created;
    QV::PAGER::resize<Leaf_page>(&set, &created, transaction, 6);
    set.m_free = {1, 5};
    QV::PAGER::set<Leaf_page>(&set, &created, transaction, 1, leaf(1));
    EXPECT_EQ(set.m_free, std::set<uint64_t>{5});
    QV::PAGER::resize<Leaf_page>(&set, &created, transaction, 5);
    EXPECT_TRUE(set.m_free.empty());

    QV::SERIAL::Buffer_serializer out;
    out.serialize(&set, false);
    QV::SERIAL::Buffer_deserializer in(manager);
    std::unique_ptr<QV::SERIAL::Serializable> back(
        in.deserialize(out.get_buffer(), out.get_buffer_size()));
    ASSERT_NE(back, nullptr);
    QV::DB::Element_base* element = dynamic_cast<QV::DB::Element_base*>(back.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->get_class_id(), QV::PAGER::SET_CLASS_ID);
    EXPECT_TRUE(element->is_type_of(QV::PAGER::VECTOR_CLASS_ID));
    EXPECT_EQ(element->get_class_name(), "PAGER::Set<Page_index>");
    std::set<QV::DB::Tag> references;
    element->get_references(&references);
    EXPECT_EQ(references, std::set<QV::DB::Tag>(set.m_pages.begin(), set.m_pages.end()));

    QV::PAGER::Generic_vector vector;
    EXPECT_TRUE(vector.is_type_of(QV::PAGER::VECTOR_CLASS_ID));
    EXPECT_FALSE(vector.is_type_of(QV::PAGER::SET_CLASS_ID));
    EXPECT_EQ(Leaves().get_class_name(), "PAGER::Vector<Leaf>");
    EXPECT_EQ(Leaf_page().get_class_name(), "PAGER::Vector<Leaf>::Page");
}
