// How a node keeps its data and links: short data lives in the node, longer data in a block of
// its own, links only once one is set; nodes come from a shared pool on every thread.
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using QV::SYNTAX_TREE::St_node;
typedef QV::VSDK::ISyntax_tree T;

namespace {

struct Counted_type : QV::VSDK::IType {
    int count = 1;
    int reference() override { return ++count; }
    void release() override { --count; }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
};

// Texts on both sides of the length that still fits in the node.
const char* const texts[] = {"", "a", "float3", "1234567", "12345678", "normalize",
                             "a_much_longer_identifier_than_any_node_keeps_inline"};

TEST(St_node_storage, texts_of_every_length_read_back_with_their_end_offset)
{
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        St_node n(T::IDENTIFIER, "f.kvd", 3, 10, text, -1, -1);
        EXPECT_STREQ(n.get_data_str(), text);
        EXPECT_EQ(n.get_data_size(), -1);
        EXPECT_EQ(n.get_end_offset(), 10 + static_cast<int>(strlen(text)));
        EXPECT_STREQ(node_text(&n), text);
        // The node's own text given back to it is no stale copy.
        n.set_data(n.get_data_str(), -1);
        EXPECT_STREQ(n.get_data_str(), text);
        St_node copy(n);
        EXPECT_STREQ(copy.get_data_str(), text);
        n.set_data(nullptr, -1);
        EXPECT_EQ(n.get_data_size(), 0);
        EXPECT_STREQ(copy.get_data_str(), text);
    }
}

TEST(St_node_storage, binary_blocks_keep_their_bytes_and_a_zero_behind)
{
    for (int size = 1; size <= 12; ++size) {
        SCOPED_TRACE(size);
        std::vector<char> bytes(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(0xF0 + i);
        St_node n(T::STATE_VARIABLE_REFERENCE, "f.kvd");
        n.set_data(size, bytes.data());
        ASSERT_EQ(n.get_data_size(), size);
        const char* stored = static_cast<const char*>(n.get_data());
        EXPECT_EQ(memcmp(stored, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(stored[size], 0);
        EXPECT_EQ(node_text(&n), nullptr);
        St_node* copy = n.copy(true);
        EXPECT_EQ(copy->get_data_size(), size);
        EXPECT_EQ(memcmp(copy->get_data(), bytes.data(), bytes.size()), 0);
        copy->delete_tree();
    }
    St_node state(T::STATE_VARIABLE_REFERENCE, "f.kvd");
    state.set_int_data(12); // a text, not a state number
    EXPECT_STREQ(state.get_data_str(), "12");
    int number = 7;
    state.set_data(sizeof number, &number);
    EXPECT_EQ(state.get_int_value(), 7);
}

TEST(St_node_storage, links_are_kept_cleared_and_copied)
{
    St_node n(T::IDENTIFIER, "f.kvd", "x");
    EXPECT_EQ(n.get_declaration(), nullptr);
    EXPECT_EQ(n.get_symbol(), nullptr);
    // Clearing a link that was never set leaves the node as it was.
    n.set_type(static_cast<QV::VSDK::IType*>(nullptr));
    n.set_definition(nullptr);
    EXPECT_EQ(n.get_type(), nullptr);

    Counted_type type;
    auto* declaration = reinterpret_cast<QV::SYNTAX_TREE::Declaration*>(&type);
    n.set_declaration(declaration);
    n.set_type(&type);
    EXPECT_EQ(type.count, 2);
    EXPECT_EQ(n.get_declaration(), declaration);
    EXPECT_EQ(n.get_type(), &type);
    St_node* copy = n.copy();
    EXPECT_EQ(copy->get_declaration(), declaration);
    EXPECT_EQ(copy->get_type(), &type);
    EXPECT_EQ(type.count, 3);
    copy->delete_tree();
    EXPECT_EQ(type.count, 2);
    n.set_type(static_cast<QV::VSDK::IType*>(nullptr));
    EXPECT_EQ(type.count, 1);
    n.set_declaration(nullptr);
    EXPECT_EQ(n.get_declaration(), nullptr);
}

TEST(St_node_storage, nodes_made_on_one_thread_are_freed_and_made_again_on_others)
{
    // Enough nodes for several of the pool's batches to move between threads.
    const int count = 20000;
    std::vector<St_node*> made;
    std::thread maker([&] {
        for (int i = 0; i < count; ++i)
            made.push_back(new St_node(T::IDENTIFIER, "f.kvd", std::to_string(i).c_str()));
    });
    maker.join();
    std::thread freer([&] {
        for (St_node* n : made)
            delete n;
    });
    freer.join();
    std::vector<St_node*> again;
    for (int i = 0; i < count; ++i) {
        again.push_back(new St_node(T::SCALAR_LITERAL, "g.kvd", "0.5"));
        again.back()->set_user_value(i);
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(again[static_cast<size_t>(i)]->get_user_value(), i);
        ASSERT_STREQ(again[static_cast<size_t>(i)]->get_data_str(), "0.5");
    }
    for (St_node* n : again)
        delete n;
}

} // namespace
