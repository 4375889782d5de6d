/*
 * Checks copying, freeing and comparing of typed value blocks on raw bytes laid out by hand. The
 * fixture builds a record of a number, a text and an unsized text array; the tests fill such
 * blocks, run the functions on them and look at both pointers and contents. Texts and buffers come
 * from new[] and belong to the block, so free_dynamic_members has to run before the block goes.
 * The offsets 8 and 16 rest on 8-byte pointers and 16-byte array headers.
 */
#include "compiler/value_block/value_block.h"

#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace VSDK {
namespace {

// Holds the reference a type factory hands out.
template <typename T>
class Held {
public:
    // Takes over the caller's reference without adding one, so the destructor's single release
    // balances the factory call.
    explicit Held(T* type) : m_type(type) {}
    ~Held()
    {
        if (m_type)
            m_type->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_type; }
    T* operator->() const { return m_type; }

private:
    T* m_type;
};

// Reads through memcpy because a char block promises no alignment for a pointer. The text stays
// owned by the block.
char* text_of(const char* block)
{
    char* text = nullptr;
    std::memcpy(&text, block, sizeof text);
    return text;
}

// Stores a new[] copy, since freeing uses delete[], or null for a null text. A pointer already in
// the slot is overwritten, not freed, so a slot in use has to be freed first.
void put_text(char* block, const char* text)
{
    char* copy = text ? new char[std::strlen(text) + 1] : nullptr;
    if (copy)
        std::strcpy(copy, text);
    std::memcpy(block, &copy, sizeof copy);
}

class Value_block_test : public ::testing::Test {
protected:
    Value_block_test()
        : string_type(Type_atomic::get_instance(IType_atomic::CODE_STRING)),
          int_type(Type_atomic::get_instance(IType_atomic::CODE_INT)),
          strings(Type_array::get_instance(string_type.get())),
          sized_strings(Type_array::get_instance(string_type.get(), 2)),
          record(Type_struct::get_instance("Record"))
    {
        // The fields land at 0 (4 bytes and 4 of padding), 8 (a text pointer) and 16 (an array
        // header), 32 bytes in all.
        record->add_field(int_type.get(), "count");
        record->add_field(string_type.get(), "name");
        record->add_field(strings.get(), "tags");
    }

    // An unsized array of texts with its own buffer.
    void fill_strings(char* header, const std::vector<const char*>& texts)
    {
        char* buffer = new char[8 * texts.size()];
        for (size_t i = 0; i < texts.size(); ++i)
            put_text(buffer + 8 * i, texts[i]);
        set_array_header(header, static_cast<int>(texts.size()), buffer);
    }

    // Members are constructed in this order, and the arrays below need string_type already built.
    Held<Type_atomic> string_type;
    Held<Type_atomic> int_type;
    Held<Type_array> strings;
    Held<Type_array> sized_strings;
    Held<Type_struct> record;
};

TEST_F(Value_block_test, NullSourceClonesToZeroAndSizeZeroToNull)
{
    ASSERT_EQ(record->size_of(), 32);
    char* block = clone_value_block(record.get(), nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<char>(block, block + 32), std::vector<char>(32, 0));
    // On a zeroed block this meets just null pointers and a zero count. It never deletes the block
    // itself.
    free_dynamic_members(record.get(), block);
    delete[] block;

    Held<Type_struct> empty(Type_struct::get_instance("Empty"));
    EXPECT_EQ(clone_value_block(empty.get(), nullptr), nullptr);
    EXPECT_EQ(clone_value_block(nullptr, nullptr), nullptr);
}

TEST_F(Value_block_test, ClonesOwnEveryTextAndBuffer)
{
    std::vector<char> original(32, 0);
    const int count = 7;
    std::memcpy(original.data(), &count, 4);
    put_text(original.data() + 8, "first");
    // The null in the middle checks that a missing text stays null instead of becoming an empty
    // one.
    fill_strings(original.data() + 16, {"a", nullptr, "c"});

    char* copy = clone_value_block(record.get(), original.data());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(text_of(copy + 8), text_of(original.data() + 8));
    EXPECT_STREQ(text_of(copy + 8), "first");
    ASSERT_EQ(array_count(copy + 16), 3);
    EXPECT_NE(array_buffer(copy + 16), array_buffer(original.data() + 16));
    EXPECT_STREQ(text_of(array_buffer(copy + 16)), "a");
    EXPECT_EQ(text_of(array_buffer(copy + 16) + 8), nullptr);
    EXPECT_TRUE(type_values_equal(record.get(), copy, record.get(), original.data()));

    // Changing the copy leaves the original alone.
    free_dynamic_members(string_type.get(), array_buffer(copy + 16) + 16);
    // Element 2 starts at byte 2 * 8 = 16.
    put_text(array_buffer(copy + 16) + 16, "changed");
    EXPECT_STREQ(text_of(array_buffer(original.data() + 16) + 16), "c");
    EXPECT_FALSE(type_values_equal(record.get(), copy, record.get(), original.data()));

    free_dynamic_members(record.get(), copy);
    // Freeing also resets the slots inside the block, so they can still be read here and a second
    // free would do no harm.
    EXPECT_EQ(text_of(copy + 8), nullptr);
    EXPECT_EQ(array_count(copy + 16), 0);
    EXPECT_EQ(array_buffer(copy + 16), nullptr);
    delete[] copy;
    free_dynamic_members(record.get(), original.data());
}

// A count of 0 or below asks for no bytes, so copying neither reads nor deletes the old pointer,
// which here is the address of a stack variable. The headers end as (0, null) and (-3, null).
TEST_F(Value_block_test, EmptyOrNegativeCountsKeepTheirCountAndLoseTheBuffer)
{
    for (int count : {0, -3}) {
        char header[16];
        char dangling = 0;
        set_array_header(header, count, &dangling);
        copy_dynamic_members(strings.get(), header);
        EXPECT_EQ(array_count(header), count);
        EXPECT_EQ(array_buffer(header), nullptr);
    }
    copy_dynamic_members(strings.get(), nullptr);
    free_dynamic_members(strings.get(), nullptr);
}

TEST_F(Value_block_test, DeepCopyReplacesWhatTheDestinationHeld)
{
    std::vector<char> a(32, 0), b(32, 0);
    put_text(a.data() + 8, "old");
    fill_strings(a.data() + 16, {"x"});
    put_text(b.data() + 8, "new");
    // Frees "old" and the buffer with "x", takes b's bytes, then gives a its own "new". The tags
    // of b are zero, so a ends with count 0.
    deep_copy_value_block(record.get(), a.data(), b.data());
    EXPECT_STREQ(text_of(a.data() + 8), "new");
    EXPECT_NE(text_of(a.data() + 8), text_of(b.data() + 8));
    EXPECT_EQ(array_count(a.data() + 16), 0);
    // Copying a block onto itself must do nothing; otherwise its text would be freed before it was
    // copied.
    deep_copy_value_block(record.get(), a.data(), a.data());
    EXPECT_STREQ(text_of(a.data() + 8), "new");
    free_dynamic_members(record.get(), a.data());
    free_dynamic_members(record.get(), b.data());
}

TEST_F(Value_block_test, Equality)
{
    char one[8], two[8], three[8];
    put_text(one, "same");
    put_text(two, "same");
    put_text(three, "other");
    // Sized arrays lie inline, here two 8-byte pointers without a header. They are compared as raw
    // bytes, so equal texts at different addresses count as different.
    char sized_a[16], sized_b[16];
    put_text(sized_a, "p");
    put_text(sized_a + 8, "q");
    put_text(sized_b, "p");
    put_text(sized_b + 8, "q");
    char list_a[16], list_b[16];
    fill_strings(list_a, {"p", "q"});
    fill_strings(list_b, {"p"});
    Held<IType> alias(Type_alias::get_instance(string_type.get(), "Name", 0));
    int five = 5, six = 6;

    // One call and its expected answer per row. In the last row the type check has to decide
    // before any byte is read, as a 4-byte number stands against an 8-byte text slot.
    struct Case {
        const char* what;
        const IType* first_type;
        const char* first;
        const IType* second_type;
        const char* second;
        bool equal;
    } cases[] = {
        {"two nulls", string_type.get(), nullptr, string_type.get(), nullptr, true},
        {"block and null", string_type.get(), one, string_type.get(), nullptr, false},
        {"equal texts apart", string_type.get(), one, string_type.get(), two, true},
        {"other texts", string_type.get(), one, string_type.get(), three, false},
        {"alias of the base type", alias.get(), one, string_type.get(), two, true},
        {"sized arrays of equal texts apart", sized_strings.get(), sized_a, sized_strings.get(),
         sized_b, false},
        {"unsized arrays of other counts", strings.get(), list_a, strings.get(), list_b, false},
        {"numbers", int_type.get(), reinterpret_cast<char*>(&five), int_type.get(),
         reinterpret_cast<char*>(&six), false},
        {"other types", int_type.get(), reinterpret_cast<char*>(&five), string_type.get(), one,
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(type_values_equal(c.first_type, c.first, c.second_type, c.second), c.equal)
            << c.what;

    free_dynamic_members(string_type.get(), one);
    free_dynamic_members(string_type.get(), two);
    free_dynamic_members(string_type.get(), three);
    free_dynamic_members(sized_strings.get(), sized_a);
    free_dynamic_members(sized_strings.get(), sized_b);
    free_dynamic_members(strings.get(), list_a);
    free_dynamic_members(strings.get(), list_b);
}

// The light profile is a struct, yet its block is one text pointer, so 8 bytes hold it and the
// text alone decides equality.
TEST_F(Value_block_test, StringValuedStructsCompareByTheirText)
{
    Type_struct* profile = Type_struct::get_instance_light_profile();
    char a[8], b[8];
    put_text(a, "lamp.ies");
    put_text(b, "other.ies");
    EXPECT_FALSE(type_values_equal(profile, a, profile, b));
    free_dynamic_members(profile, b);
    put_text(b, "lamp.ies");
    EXPECT_TRUE(type_values_equal(profile, a, profile, b));
    free_dynamic_members(profile, a);
    free_dynamic_members(profile, b);
    profile->release();
}

// Arrays nested two thousand deep, each level its own buffer.
TEST_F(Value_block_test, NestedArraysCopyAndCompareEveryLevel)
{
    std::vector<IType*> types(1, string_type.get());
    // The last loop releases each entry of `types`, this one included, and the fixture releases it
    // too, so the list needs a reference of its own.
    string_type->reference();
    for (int i = 0; i < 2000; ++i)
        types.push_back(Type_array::get_instance(types.back()));
    char* block = clone_value_block(types.back(), nullptr);
    char* current = block;
    for (int level = 0; level < 2000; ++level) {
        // The zeroed 16 bytes hold the next level's header; in the innermost buffer the first 8
        // serve as a null text.
        char* buffer = new char[16]();
        set_array_header(current, 1, buffer);
        current = buffer;
    }
    char* copy = clone_value_block(types.back(), block);
    EXPECT_TRUE(type_values_equal(types.back(), block, types.back(), copy));
    free_dynamic_members(types.back(), block);
    free_dynamic_members(types.back(), copy);
    delete[] block;
    delete[] copy;
    for (auto it = types.rbegin(); it != types.rend(); ++it)
        (*it)->release();
}

} // namespace
} // namespace VSDK
} // namespace QV
