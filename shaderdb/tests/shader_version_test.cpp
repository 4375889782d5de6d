/*
 * Checks the record of tag versions taken over everything a shader depends on, which is compared
 * later to see whether anything has changed. The first test stores a chain of functions, then
 * replaces members of it and takes the record again each time. The second covers the order of
 * records, the difference between no record and a record of tag zero, and the text form.
 */
#include "shaderdb/shaderdb_shader_version.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"

#include <gtest/gtest.h>

#include <string>

using namespace QV;
using QV::DB::Tag;
using QV::SHADERDB::Shader_tags_version;

namespace {

// A function element whose input "in" is wired to `source` (none for tag 0).
FUNCTION::Function* function_of(Tag decl, Tag source)
{
    auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
    if (source.is_valid()) {
        auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, "in");
        attribute->add_attachment(ATTR::Attachment(nullptr, source, "result", false));
        function->get_input().attach(ATTR::Attribute_ptr(attribute));
    }
    return function;
}

TEST(Shader_tag_versions, records_follow_everything_a_shader_reaches)
{
    DB::TESTING::Map_transaction t;
    const Tag decl = t.store(new FUNCDECL::Function_decl, "decl");
    const Tag leaf = t.store(function_of(decl, Tag()), "leaf");
    const Tag middle = t.store(function_of(decl, leaf), "middle");
    const Tag top = t.store(function_of(decl, middle), "top");
    const Shader_tags_version before(top, &t);
    ASSERT_TRUE(before.is_valid());
    // The four entries are top, middle, leaf and the declaration; all three functions share that
    // declaration, and it counts once.
    EXPECT_EQ(before.get_versions().size(), 4u);
    EXPECT_EQ(before, Shader_tags_version(top, &t));

    // Storing an upstream element again changes the record.
    t.store(leaf, function_of(decl, Tag()), "leaf");
    const Shader_tags_version after(top, &t);
    EXPECT_NE(after, before);

    // A shader cut from the graph leaves the record.
    t.store(middle, function_of(decl, Tag()), "middle");
    // With middle no longer wired to leaf, only top, middle and the declaration remain.
    EXPECT_EQ(Shader_tags_version(top, &t).get_versions().size(), 3u);

    // A cycle ends the walk.
    t.store(leaf, function_of(decl, top), "leaf");
    t.store(middle, function_of(decl, leaf), "middle");
    // Now top leads to middle, middle to leaf and leaf back to top, and the four elements are
    // again recorded once each.
    EXPECT_EQ(Shader_tags_version(top, &t).get_versions().size(), 4u);
}

TEST(Shader_tag_versions, order_and_text)
{
    DB::TESTING::Map_transaction t;
    const Shader_tags_version empty;
    // A record taken of tag zero holds one entry of zeros and is valid, while a default one holds
    // none and is not. The empty record sorts first.
    const Shader_tags_version zero(Tag(), &t);
    EXPECT_FALSE(empty.is_valid());
    EXPECT_TRUE(zero.is_valid());
    EXPECT_EQ(zero.compare(Shader_tags_version(Tag(), &t)), 0);
    EXPECT_EQ(zero.compare(empty), 1);
    EXPECT_EQ(empty.compare(zero), -1);
    EXPECT_EQ(empty.get_info(), "[0]()");
    EXPECT_EQ(zero.get_info(), "[1](0.0.0 )");

    const Tag decl = t.store(new FUNCDECL::Function_decl, "decl");
    const Shader_tags_version one(decl, &t);
    const DB::Tag_version& entry = one.get_versions().front();
    // The text puts the version before the transaction, the reverse of the order in which
    // Tag_version is constructed.
    EXPECT_EQ(one.get_info(), "[1](" + std::to_string(entry.m_tag) + "." + std::to_string(entry.m_version) + "." +
                                  std::to_string(entry.m_transaction_id) + " )");

    // Transaction ids that wrapped around still order the newer after the older.
    const DB::Tag_version old_id(Tag(5), 0xFFFFFFF0u, 9);
    const DB::Tag_version new_id(Tag(5), 3u, 1);
    // The unsigned distance from 0xFFFFFFF0 to 3 is 19, a small step forward, so 3 counts as
    // newer. The element versions, 9 and 1, point the other way and must not decide.
    EXPECT_TRUE(old_id < new_id);
    EXPECT_FALSE(new_id < old_id);
}

} // namespace
