/*
 * Exercises how search directories are collected along a chain of stored contexts, and the byte
 * form of a single context. The fixture builds a small directory tree under a fresh temporary
 * root, starts the module and resolves against an in-memory transaction. Tests create contexts
 * through the module or store them by hand, then compare the resulting list exactly, including
 * order and repeats. Checks on held pins show that a walk gives back the elements it accessed. The
 * final two tests need neither module nor directories and work on a context and its bytes alone.
 */
#include "base/path/spath/search_path_context.h"
#include "db/core/testing/map_transaction.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "sched/data/data_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using QV::DB::Tag;
using QV::SEARCH_PATH::Context;
using QV::SEARCH_PATH::Search_path_module;
using QV::SYSTEM::Access_module;
typedef std::vector<std::string> Dirs;

// A transaction over a map of elements, so that chains of any shape can be built.
class Map_transaction : public QV::DB::TESTING::Map_transaction {
public:
    Map_transaction()
    {
        empty_factory = [](unsigned int class_id) -> QV::DB::Element_base* {
            return class_id == Context::CLASS_ID ? new Context : nullptr;
        };
    }
};

// Stands in a parent chain as an element that is not a context. It writes and reads no data;
// returning this + 1 merely gives the serializer a non-null end pointer.
struct Other_element : QV::DB::Element<Other_element, 0x4F746872> {
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override { return this + 1; }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

class SearchPathContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/spath_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Parents come before children because mkdir creates one level at a time. TearDown goes
        // from the leaves to the root, since rmdir refuses a directory that is not empty.
        for (const char* sub : {"/b", "/b/r", "/a", "/c", "/c/r"})
            ASSERT_EQ(mkdir((root + sub).c_str(), 0700), 0);
        module.bind();
        ASSERT_EQ(module.get_status(), QV::SYSTEM::INITIALIZED);
    }
    void TearDown() override
    {
        module.reset();
        for (const char* sub : {"/c/r", "/c", "/a", "/b/r", "/b", ""})
            rmdir((root + sub).c_str());
    }

    // The list is taken by value: it goes in as the base directories and comes back with the
    // resolved ones placed after them.
    Dirs current(Tag context, Dirs dirs = Dirs())
    {
        module->get_current_dirs(&transaction, context, dirs);
        return dirs;
    }

    std::string root;
    Access_module<Search_path_module> module{true};
    Map_transaction transaction;
};

TEST_F(SearchPathContextTest, NoBasesGiveNothing)
{
    Tag context = module->create_context(&transaction, {root + "/a"}, Tag());
    // Even an existing absolute directory gives nothing here, because there is no base to pair it
    // with.
    EXPECT_TRUE(current(context).empty());
    EXPECT_EQ(transaction.held_pins(), 0u);
}

TEST_F(SearchPathContextTest, RelativeDirectoriesAreJoinedToTheBases)
{
    // The module is one per process; a fresh start gives a fresh local context.
    ASSERT_TRUE(module->create_local_context({root + "/b"}));
    // With the single base b, "r" becomes b/r, the absolute entry stays as it is, and "missing" is
    // dropped because b/missing does not exist.
    Tag context = module->create_context(&transaction, {"r", root + "/a", "missing"}, Tag());
    EXPECT_EQ(current(context), (Dirs{root + "/b", root + "/b/r", root + "/a"}));
}

TEST_F(SearchPathContextTest, AbsoluteDirectoriesRepeatPerBase)
{
    // Each entry is paired with both bases before the next entry is taken: a, a, then b/r, c/r.
    Tag context = module->create_context(&transaction, {root + "/a", "r"}, Tag());
    EXPECT_EQ(current(context, {root + "/b", root + "/c"}),
              (Dirs{root + "/b", root + "/c", root + "/a", root + "/a", root + "/b/r",
                    root + "/c/r"}));
}

TEST_F(SearchPathContextTest, AncestorsComeFirst)
{
    Tag outer = module->create_context(&transaction, {root + "/c"}, Tag());
    Tag inner = module->create_context(&transaction, {root + "/a"}, outer);
    // The outer context first turns the bases {b} into {b, c}. The inner one is then resolved
    // against both, so its single directory appears twice.
    EXPECT_EQ(current(inner, {root + "/b"}), (Dirs{root + "/b", root + "/c", root + "/a",
                                                   root + "/a"}));
    EXPECT_EQ(transaction.held_pins(), 0u);
}

TEST_F(SearchPathContextTest, ChainsEndAtCyclesUnknownTagsAndOtherClasses)
{
    // The context names Tag(1) as its own parent, and the lookup below relies on the first stored
    // element getting that tag. The directory must be counted once, not forever.
    Context* looping = new Context(Tag(1));
    looping->add_dirs({root + "/a"});
    transaction.store(looping, nullptr, Tag(), 0, 255);
    EXPECT_EQ(current(Tag(1), {root + "/b"}), (Dirs{root + "/b", root + "/a"}));

    Tag other = transaction.store(new Other_element, nullptr, Tag(), 0, 255);
    // The walk stops at a parent of another class, but the child's own directories still count.
    Tag child = module->create_context(&transaction, {root + "/c"}, other);
    EXPECT_EQ(current(child, {root + "/b"}), (Dirs{root + "/b", root + "/c"}));

    Tag orphan = module->create_context(&transaction, {root + "/c"}, Tag(999));
    EXPECT_EQ(current(orphan, {root + "/b"}), (Dirs{root + "/b", root + "/c"}));
    EXPECT_EQ(transaction.held_pins(), 0u);
}

TEST_F(SearchPathContextTest, LocalContextIsSetOnce)
{
    // An empty list succeeds without using up the one chance to set the context, so the next call
    // can still set it.
    EXPECT_TRUE(module->create_local_context({}));
    EXPECT_TRUE(module->create_local_context({root + "/b/../a"}));
    EXPECT_EQ(module->get_local_context().get_dirs(), (Dirs{root + "/a"}));
    EXPECT_FALSE(module->create_local_context({root + "/c"}));
    EXPECT_EQ(module->get_local_context().get_dirs(), (Dirs{root + "/a"}));
}

TEST_F(SearchPathContextTest, ContextsAreRegisteredForReading)
{
    Access_module<QV::DATA::Data_module> data;
    ASSERT_NE(data.get(), nullptr);
    EXPECT_TRUE(data->get_deserialization_manager()->is_registered(Context::CLASS_ID));
}

TEST(SearchPathContext, SerialisedFormAndEquality)
{
    Context context(Tag(7));
    context.add_dirs({"a//b/./c", "x"});
    EXPECT_EQ(context.get_dirs(), (Dirs{"a/b/c", "x"}));
    QV::SERIAL::Buffer_serializer writer;
    context.serialize(&writer);
    std::vector<uint8_t> bytes(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
    // Integers are big-endian: parent tag 7, then count 2. Each string has an eight-byte length
    // that is one more than the characters following it, so "a/b/c" is stored with 6 and "x" with
    // 2.
    std::vector<uint8_t> expected = {0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6, 'a', '/', 'b',
                                     '/', 'c', 0, 0, 0, 0, 0, 0, 0, 2, 'x'};
    EXPECT_EQ(bytes, expected);
    Context back;
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_TRUE(back == context);
    // The directories match those of the first context, so the parent tag alone must make the two
    // unequal.
    Context other_parent(Tag(8));
    other_parent.add_dirs({"a/b/c", "x"});
    EXPECT_TRUE(other_parent != context);
}

TEST(SearchPathContext, HostileCountsAreRefused)
{
    // The bytes give parent 1 and a count of 4294967295, but hold just one string, an empty one
    // with length field 1.
    std::vector<uint8_t> bytes = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1};
    Context back(Tag(3));
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    EXPECT_FALSE(reader.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_TRUE(back.get_dirs().empty());
    // After the failure neither the old parent 3 nor the parent 1 from the bytes may remain.
    EXPECT_FALSE(back.get_parent().is_valid());
    EXPECT_FALSE(reader.get_error().empty());
}

} // namespace
