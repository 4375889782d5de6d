// The versions of a tag kept in key order: newest transaction first within a scope, inner
// scopes first; one record per key; lookups by bare key; growing out of the one entry kept in
// place and shrinking back.
#include "db/tx/version_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using QV::DB::Info;
using QV::DB::Info_base;
using QV::DB::Tag;
using QV::DBTX::Version_set;

namespace {

// The three values a set orders by. Each record here carries Tag(1), so nothing else tells the
// records of a set apart.
struct Key {
    uint32_t scope;
    uint32_t transaction;
    uint32_t version;
};

// Built without container, creator or element, which the ordering does not need. With no creator
// to take the id from, the transaction id is set by hand afterwards.
std::unique_ptr<Info> record(const Key& key)
{
    std::unique_ptr<Info> info(new Info(nullptr, Tag(1), nullptr, key.scope, key.version, nullptr));
    info->m_transaction_id = QV::MATH::Wrap_counter(key.transaction);
    return info;
}

// Walks the set in its own order and writes scope/transaction/version with a blank after each
// record, so one string comparison checks content and order together. An empty set gives an empty
// string.
std::string keys(const Version_set& set)
{
    std::string out;
    for (const Info* info : set)
        out += std::to_string(info->m_scope_id) + "/" +
               std::to_string(info->m_transaction_id.get_uint()) + "/" +
               std::to_string(info->m_version) + " ";
    return out;
}

struct Order_case {
    const char* name;
    std::vector<Key> inserted;
    const char* expected;
};

// In several cases the records go in out of the expected order, so a set that merely kept
// insertion order would fail. Scope 3 with transaction 2 comes before scope 0 with transaction 9:
// the scope outranks the transaction.
const Order_case order_cases[] = {
    {"one", {{0, 5, 0}}, "0/5/0 "},
    {"two_in_place_the_newer_first", {{0, 9, 0}, {0, 5, 0}}, "0/9/0 0/5/0 "},
    {"two_in_place_the_newer_second", {{0, 5, 0}, {0, 9, 0}}, "0/9/0 0/5/0 "},
    {"newer_transaction_first", {{0, 5, 0}, {0, 9, 0}, {0, 7, 0}}, "0/9/0 0/7/0 0/5/0 "},
    {"inner_scope_first", {{0, 9, 0}, {3, 2, 0}, {1, 4, 0}}, "3/2/0 1/4/0 0/9/0 "},
    {"higher_version_first", {{0, 5, 0}, {0, 5, 2}, {0, 5, 1}}, "0/5/2 0/5/1 0/5/0 "},
    {"many_grow_past_the_two_in_place",
     {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}, {0, 6, 0}, {0, 7, 0}, {0, 8, 0},
      {0, 9, 0}},
     "0/9/0 0/8/0 0/7/0 0/6/0 0/5/0 0/4/0 0/3/0 0/2/0 0/1/0 "},
};

TEST(Version_set_test, records_are_kept_in_key_order)
{
    for (const Order_case& c : order_cases) {
        SCOPED_TRACE(c.name);
        // Owns the records, as the set is given bare pointers; declared first so that they outlive
        // it.
        std::vector<std::unique_ptr<Info>> records;
        Version_set set;
        for (const Key& key : c.inserted) {
            records.push_back(record(key));
            EXPECT_TRUE(set.insert(records.back().get()).second);
        }
        EXPECT_EQ(keys(set), c.expected);
        EXPECT_EQ(set.size(), c.inserted.size());
    }
}

TEST(Version_set_test, an_equal_key_is_refused_and_the_first_record_stays)
{
    std::unique_ptr<Info> first = record({0, 5, 1});
    std::unique_ptr<Info> same = record({0, 5, 1});
    Version_set set;
    EXPECT_TRUE(set.insert(first.get()).second);
    // A refused insert returns the place of the record already there, not of the one offered.
    const auto refused = set.insert(same.get());
    EXPECT_FALSE(refused.second);
    EXPECT_EQ(*refused.first, first.get());
    EXPECT_EQ(set.size(), 1u);
}

TEST(Version_set_test, bare_keys_find_and_bound_records)
{
    std::vector<std::unique_ptr<Info>> records;
    Version_set set;
    // Insertion order fixes the indices used below: records[1] is 2/4/0 and records[3] is 0/3/1.
    for (const Key& key : {Key{2, 8, 0}, Key{2, 4, 0}, Key{0, 6, 0}, Key{0, 3, 1}}) {
        records.push_back(record(key));
        set.insert(records.back().get());
    }
    Info_base key;
    key.m_scope_id = 2;
    key.m_transaction_id = QV::MATH::Wrap_counter(4);
    key.m_version = 0;
    ASSERT_NE(set.find(&key), set.end());
    EXPECT_EQ(*set.find(&key), records[1].get());
    key.m_transaction_id = QV::MATH::Wrap_counter(5);
    EXPECT_EQ(set.find(&key), set.end());
    // The newest version of scope 0 a reader with id 5 may see: transaction 3.
    key.m_scope_id = 0;
    // The highest version sorts first within its transaction, so this bound lies behind 0/6/0 and
    // before the records of older transactions: the first record from there on is 0/3/1.
    key.m_version = 0xFFFFFFFFu;
    EXPECT_EQ(*set.lower_bound(&key), records[3].get());
    // Both records of scope 0 are newer than 2 and sort before the bound, so nothing is left.
    key.m_transaction_id = QV::MATH::Wrap_counter(2);
    EXPECT_EQ(set.lower_bound(&key), set.end());
}

TEST(Version_set_test, erasing_takes_out_only_the_key_given)
{
    std::vector<std::unique_ptr<Info>> records;
    Version_set set;
    for (uint32_t t = 1; t <= 5; ++t) {
        records.push_back(record({0, t, 0}));
        set.insert(records.back().get());
    }
    // records[2] is transaction 3; the second erase finds nothing and reports 0.
    EXPECT_EQ(set.erase(records[2].get()), 1u);
    EXPECT_EQ(set.erase(records[2].get()), 0u);
    EXPECT_EQ(keys(set), "0/5/0 0/4/0 0/2/0 0/1/0 ");
    for (int i : {0, 1, 3, 4})
        EXPECT_EQ(set.erase(records[i].get()), 1u);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
    // Empty again after growing, it takes records as before.
    EXPECT_TRUE(set.insert(records[0].get()).second);
    EXPECT_EQ(keys(set), "0/1/0 ");
}

} // namespace
