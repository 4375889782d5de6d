// How a node keeps its data and links: short data lives in the node, longer data in a block of
// its own, links only once one is set; nodes come from a shared pool on every thread.
#include "compiler/syntax_tree/syntax_tree_node.h"

#include "base/serial/serial.h"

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

// Texts on both sides of the length that still fits in the node, and of the length that
// still fits a small block.
const char* const texts[] = {"", "a", "float3", "1234567", "12345678", "normalize",
                             "sampler_cube_shadow_abc", "sampler_cube_shadow_abcd",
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

TEST(St_node_storage, data_replaced_by_data_of_another_form_reads_back_as_the_new_data)
{
    for (const char* before : texts)
        for (const char* after : texts) {
            SCOPED_TRACE(std::string(before) + " -> " + after);
            St_node n(T::IDENTIFIER, "f.kvd", before);
            St_node* copy = n.copy(true);
            n.set_data(after, -1);
            EXPECT_STREQ(n.get_data_str(), after);
            EXPECT_STREQ(copy->get_data_str(), before);
            const std::string binary(std::strlen(before) + 1, '\x5a');
            copy->set_data(static_cast<int>(binary.size()), const_cast<char*>(binary.data()));
            EXPECT_EQ(copy->get_data_size(), static_cast<int>(binary.size()));
            EXPECT_EQ(memcmp(copy->get_data(), binary.data(), binary.size()), 0);
            copy->set_data(after, -1);
            EXPECT_STREQ(copy->get_data_str(), after);
            copy->delete_tree();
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

// The links analysis gives a node besides its declaration and number, each set on a node
// that has those two already and on one that gets them afterwards.
TEST(St_node_storage, a_declaration_and_its_number_stay_with_every_other_link_set_before_or_after)
{
    using namespace QV::SYNTAX_TREE;
    // Stand-ins the node only keeps the addresses of.
    static void* places[6];
    auto* declaration = reinterpret_cast<Declaration*>(&places[0]);
    struct Link {
        const char* name;
        void (*set)(St_node&, bool);
        bool (*is_set)(const St_node&);
    };
    static Counted_type type;
    const Link links[] = {
        {"definition", [](St_node& n, bool on) { n.set_definition(on ? reinterpret_cast<Definition*>(&places[1]) : nullptr); },
         [](const St_node& n) { return n.get_definition() == reinterpret_cast<Definition*>(&places[1]); }},
        {"symbol", [](St_node& n, bool on) { n.set_symbol(on ? reinterpret_cast<Symbol*>(&places[2]) : nullptr); },
         [](const St_node& n) { return n.get_symbol() == reinterpret_cast<Symbol*>(&places[2]); }},
        {"scope",
         [](St_node& n, bool on) {
             n.set_associated_scope(on ? reinterpret_cast<Environment_scope*>(&places[3]) : nullptr);
         },
         [](const St_node& n) { return n.get_associated_scope() == reinterpret_cast<Environment_scope*>(&places[3]); }},
        {"unit",
         [](St_node& n, bool on) {
             n.set_compilation_unit(on ? reinterpret_cast<Compilation_unit*>(&places[4]) : nullptr);
         },
         [](const St_node& n) { return n.cunit() == reinterpret_cast<Compilation_unit*>(&places[4]); }},
        {"type", [](St_node& n, bool on) { n.set_type(on ? &type : static_cast<QV::VSDK::IType*>(nullptr)); },
         // A node with a unit and no type of its own asks the unit: the stand-in is asked nothing.
         [](const St_node& n) { return !n.cunit() && n.get_type() == &type; }},
    };
    const auto others_clear = [&](const St_node& n, const Link* except) {
        for (const Link& other : links)
            if (&other != except && other.is_set(n))
                return false;
        return true;
    };
    for (const Link& link : links) {
        for (bool link_first : {false, true}) {
            SCOPED_TRACE(std::string(link.name) + (link_first ? ", set first" : ", set last"));
            St_node n(T::IDENTIFIER, "f.kvd", "x");
            if (link_first)
                link.set(n, true);
            n.set_declaration(declaration);
            n.set_user_value(7);
            EXPECT_TRUE(others_clear(n, &link));
            if (!link_first)
                link.set(n, true);
            EXPECT_EQ(n.get_declaration(), declaration);
            EXPECT_EQ(n.get_user_value(), 7);
            EXPECT_TRUE(link.is_set(n));
            EXPECT_TRUE(others_clear(n, &link));
            EXPECT_STREQ(n.get_file(), "f.kvd");
            St_node* copy = n.copy();
            EXPECT_EQ(copy->get_declaration(), declaration);
            EXPECT_EQ(copy->get_user_value(), 7);
            EXPECT_TRUE(link.is_set(*copy));
            EXPECT_TRUE(others_clear(*copy, &link));
            copy->delete_tree();
            link.set(n, false);
            EXPECT_FALSE(link.is_set(n));
            EXPECT_EQ(n.get_declaration(), declaration);
            EXPECT_EQ(n.get_user_value(), 7);
            n.set_declaration(nullptr);
            EXPECT_EQ(n.get_declaration(), nullptr);
            EXPECT_EQ(n.get_user_value(), 7);
            // A node with the declaration and number alone is copied with just those.
            n.set_declaration(declaration);
            St_node assigned;
            assigned = n;
            EXPECT_EQ(assigned.get_declaration(), declaration);
            EXPECT_EQ(assigned.get_user_value(), 7);
            EXPECT_TRUE(others_clear(assigned, nullptr));
            // Clearing a link the node never had leaves the other two.
            link.set(assigned, false);
            EXPECT_EQ(assigned.get_declaration(), declaration);
            EXPECT_EQ(assigned.get_user_value(), 7);
        }
    }
    EXPECT_EQ(type.count, 1);
}

TEST(St_node_storage, nodes_made_on_one_thread_are_freed_and_made_again_on_others)
{
    // Enough nodes for several of the pool's batches to move between threads; every other
    // one with a text too long for the node, so that its block moves too.
    const int count = 20000;
    std::vector<St_node*> made;
    std::thread maker([&] {
        for (int i = 0; i < count; ++i) {
            const std::string text = (i % 2 ? "identifier_" : "") + std::to_string(i);
            made.push_back(new St_node(T::IDENTIFIER, "f.kvd", text.c_str()));
        }
    });
    maker.join();
    std::thread freer([&] {
        for (St_node* n : made)
            delete n;
    });
    freer.join();
    const char* const long_literal = "0.5000000000000001";
    std::vector<St_node*> again;
    for (int i = 0; i < count; ++i) {
        again.push_back(new St_node(T::SCALAR_LITERAL, "g.kvd", i % 2 ? long_literal : "0.5"));
        again.back()->set_user_value(i);
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(again[static_cast<size_t>(i)]->get_user_value(), i);
        ASSERT_STREQ(again[static_cast<size_t>(i)]->get_data_str(), i % 2 ? long_literal : "0.5");
    }
    for (St_node* n : again)
        delete n;
}

struct Stored_data_case {
    const char* what;
    std::string bytes;
    int size;
};

TEST(St_node_storage, stored_data_of_every_form_reads_back_as_it_was_written)
{
    const Stored_data_case cases[] = {
        {"short text", "float3", -1},
        {"text that just fits", "1234567", -1},
        {"long text", "normalize_everything", -1},
        {"short text of another negative size", "abc", -7},
        {"long text of another negative size", "a_name_longer_than_a_node", -2},
        {"one byte", std::string("\x81", 1), 1},
        {"binary that just fits", std::string("\x01\x00\x02\x00\x03\x00\x04", 7), 7},
        {"binary block", std::string("\xff\x00\xfe\x00\xfd\x00\xfc\x00", 8), 8},
        {"long binary block", std::string(40, '\x7f'), 40},
    };
    for (const Stored_data_case& c : cases) {
        SCOPED_TRACE(c.what);
        St_node node(T::STATE_VARIABLE_REFERENCE, "stored.kvd");
        node.set_data(c.bytes.c_str(), c.size);
        ASSERT_EQ(node.get_data_size(), c.size);
        QV::SERIAL::Buffer_serializer out;
        node.serialize(&out);
        QV::SERIAL::Buffer_deserializer in(nullptr);
        St_node back;
        ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
        EXPECT_EQ(back.get_data_size(), c.size);
        // Texts end in their zero, binary blocks keep one behind their bytes.
        const size_t length = c.bytes.size() + 1;
        EXPECT_EQ(memcmp(back.get_data(), c.bytes.c_str(), length), 0);
        EXPECT_STREQ(back.get_file(), "stored.kvd");
        St_node* copy = back.copy(true);
        EXPECT_EQ(copy->get_data_size(), c.size);
        EXPECT_EQ(memcmp(copy->get_data(), c.bytes.c_str(), length), 0);
        QV::SERIAL::Buffer_serializer again;
        copy->serialize(&again);
        ASSERT_EQ(again.get_buffer_size(), out.get_buffer_size());
        EXPECT_EQ(memcmp(again.get_buffer(), out.get_buffer(), out.get_buffer_size()), 0);
        copy->delete_tree();
    }
}

TEST(St_node_storage, file_names_beyond_the_shared_table_stay_with_their_nodes)
{
    // More distinct names than the process keeps one copy of: the later ones are kept by
    // each node, and every way of passing a name on still gives the same text.
    const int count = 70000;
    std::vector<St_node*> made;
    made.reserve(count);
    for (int i = 0; i < count; ++i)
        made.push_back(new St_node(T::IDENTIFIER, ("names/unit_" + std::to_string(i) + ".kvd").c_str(),
                                   "x"));
    for (int i : {0, 1, count / 2, count - 2, count - 1}) {
        SCOPED_TRACE(i);
        St_node* node = made[static_cast<size_t>(i)];
        const std::string name = "names/unit_" + std::to_string(i) + ".kvd";
        ASSERT_STREQ(node->get_file(), name.c_str());
        St_node placed(T::BLOCK, *node);
        EXPECT_STREQ(placed.get_file(), name.c_str());
        St_node* copy = node->copy(true);
        EXPECT_STREQ(copy->get_file(), name.c_str());
        copy->delete_tree();
        St_node assigned;
        assigned = *node;
        EXPECT_STREQ(assigned.get_file(), name.c_str());
        // A node's own name given back to it is no stale copy.
        assigned.set_file(assigned.get_file());
        EXPECT_STREQ(assigned.get_file(), name.c_str());
        // The name of its own and a declaration with its number are kept side by side, whichever
        // came first.
        auto* declaration = reinterpret_cast<QV::SYNTAX_TREE::Declaration*>(node);
        assigned.set_declaration(declaration);
        assigned.set_user_value(i);
        EXPECT_STREQ(assigned.get_file(), name.c_str());
        EXPECT_EQ(assigned.get_declaration(), declaration);
        EXPECT_EQ(assigned.get_user_value(), i);
        St_node late(T::IDENTIFIER, "x");
        late.set_declaration(declaration);
        late.set_user_value(i);
        late.set_file(name.c_str());
        EXPECT_STREQ(late.get_file(), name.c_str());
        EXPECT_EQ(late.get_declaration(), declaration);
        EXPECT_EQ(late.get_user_value(), i);
        assigned.set_file(nullptr);
        EXPECT_EQ(assigned.get_file(), nullptr);
        EXPECT_EQ(assigned.get_declaration(), declaration);
        QV::SERIAL::Buffer_serializer out;
        node->serialize(&out);
        QV::SERIAL::Buffer_deserializer in(nullptr);
        St_node back;
        ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
        EXPECT_STREQ(back.get_file(), name.c_str());
    }
    for (St_node* n : made)
        delete n;
}

} // namespace
