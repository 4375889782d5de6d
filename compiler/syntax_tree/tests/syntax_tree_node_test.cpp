/*
 * Builds small trees of nodes by hand, puts them through one operation at a time and checks the
 * resulting shape, data, positions, links or stored bytes. The first helpers make a leaf and turn
 * a tree into one line of text, so that a test can compare a whole structure with a string.
 * Ownership runs through the tests: nodes on the heap belong to the parent they are added to and
 * go with it, while a parent on the stack has to have its children freed explicitly. Tests that
 * need result types set up a module scope before the unit, and those that read printed lines start
 * the log first.
 */
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using QV::SYNTAX_TREE::St_node;
using QV::SYNTAX_TREE::literal_type_name;
typedef QV::VSDK::ISyntax_tree T;

namespace {

// The node has a file name but no position, and it belongs to the caller until a parent takes it.
// Tests that need offsets use the longer constructor instead.
St_node* leaf(T::Node_type type, const char* data)
{
    return new St_node(type, "f.kvd", data);
}

// Writes the type name, then the text if there is one, then the children in parentheses, calling
// itself for each child. A block with two identifiers gives "BLOCK(IDENTIFIER a,IDENTIFIER b)".
// The siblings of the starting node are left out. It recurses once per level, so the test with a
// very deep tree compares with compare_tree instead.
std::string shape(const St_node* node)
{
    std::string s = St_node::get_node_type_name(node->get_node_type());
    // A negative size marks text. Size 0 means no data and a positive size a binary block, so
    // neither shows up in the result.
    if (node->get_data_size() < 0)
        s += std::string(" ") + node->get_data_str();
    if (node->has_children()) {
        s += "(";
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling()) {
            if (c != node->get_first_child())
                s += ",";
            s += shape(c);
        }
        s += ")";
    }
    return s;
}

// The count starts at 1 for the test's own reference, and release only counts down without
// deleting, so the object can live on the stack. A test that ends with the count back at 1 shows
// that the nodes gave back what they took.
struct Counted_type : QV::VSDK::IType {
    int count = 1;
    int reference() override { return ++count; }
    void release() override { --count; }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
};

// A node made without arguments is a state variable reference without data. Its data size is 0,
// yet get_data still points at a readable int of -1, which lies outside the name table and so
// gives the name for an unknown variable.
TEST(St_node, default_node)
{
    St_node n;
    EXPECT_EQ(n.get_node_type(), T::STATE_VARIABLE_REFERENCE);
    EXPECT_EQ(n.get_data_size(), 0);
    EXPECT_EQ(n.get_line(), -1);
    EXPECT_EQ(n.get_start_offset(), -1);
    EXPECT_EQ(n.get_end_offset(), -1);
    EXPECT_EQ(n.get_user_value(), -1);
    EXPECT_EQ(*static_cast<const int*>(n.get_data()), -1);
    EXPECT_STREQ(n.get_string_value(), "<unknown state variable>");
    EXPECT_EQ(n.get_class_id(), 0x5F53744Eu);
    EXPECT_EQ(n.get_interface(24), static_cast<QV::VSDK::Interface*>(static_cast<T*>(&n)));
    EXPECT_EQ(n.get_interface(23), nullptr);
}

// The indexes tried are the last valid one and the first beyond it: node types end at 84, state
// variables at 80 and state functions at 28. An index outside a table gives a fixed text instead
// of a null pointer, so the result can be printed directly.
TEST(St_node, name_tables)
{
    EXPECT_STREQ(St_node::get_node_type_name(0), "DECLARATION_LIST");
    EXPECT_STREQ(St_node::get_node_type_name(84), "EXTERNAL_NAME");
    EXPECT_STREQ(St_node::get_node_type_name(85), "unknown");
    EXPECT_STREQ(St_node::get_node_type_name(-1), "unknown");
    EXPECT_STREQ(St_node::get_state_variable_name(80), "volume_input");
    EXPECT_STREQ(St_node::get_state_variable_name(81), "<unknown state variable>");
    EXPECT_STREQ(St_node::get_state_function_name(28), "get_scene_data");
    EXPECT_STREQ(St_node::get_state_function_name(29), "<unknown state function>");
}

// The size given to set_data picks the form: -1 stores text up to its zero, a positive size stores
// exactly that many bytes as binary. Setting an int, scalar or bool on an identifier stores its
// text form.
TEST(St_node, data_kinds)
{
    St_node n(T::IDENTIFIER, "f");
    n.set_data("abc", -1);
    EXPECT_EQ(n.get_data_size(), -1);
    EXPECT_STREQ(n.get_data_str(), "abc");
    n.set_data("abc", 2);
    EXPECT_EQ(n.get_data_size(), 2);
    EXPECT_EQ(memcmp(n.get_data(), "ab", 2), 0);
    EXPECT_STREQ(n.get_string_value(), "<binary data>");
    // The null pointer wins over the size: nothing is read from it and the node ends up with size
    // 0 instead of 5. Its text is then the empty string, while get_string_value still gives the
    // wording for binary data.
    n.set_data(nullptr, 5);
    EXPECT_EQ(n.get_data_size(), 0);
    EXPECT_STREQ(n.get_data_str(), "");
    EXPECT_STREQ(n.get_string_value(), "<binary data>");
    n.set_int_data(-12);
    EXPECT_STREQ(n.get_data_str(), "-12");
    n.set_scalar_data(1.5);
    EXPECT_STREQ(n.get_data_str(), "1.500000");
    n.set_bool_data(false);
    EXPECT_STREQ(n.get_data_str(), "false");

    // On a state reference the four bytes are the number of the function itself, so get_int_value
    // reads them back as 4 and get_string_value looks that number up in the name table.
    St_node state(T::STATE_FUNCTION_REFERENCE, "f");
    int number = 4;
    state.set_data(reinterpret_cast<const char*>(&number), 4);
    EXPECT_EQ(state.get_int_value(), 4);
    EXPECT_STREQ(state.get_string_value(), "trace");
}

// Takes one binary block along the ways a node can receive it: set directly, read back from a
// stream, assigned and copied. In each of them the text view must stop right behind the block.
TEST(St_node, data_read_as_text_always_ends)
{
    const char bytes[3] = {'a', 'b', 'c'};
    St_node stored(T::IDENTIFIER, "f");
    // Only two of the three bytes are stored, and the source has 'c' and no zero behind them. A
    // length of 2 further down therefore shows that the node adds a zero of its own and does not
    // rely on the caller's bytes.
    stored.set_data(bytes, 2);
    QV::SERIAL::Buffer_serializer out;
    stored.serialize(&out);
    QV::SERIAL::Buffer_deserializer in(nullptr);
    St_node read_back;
    ASSERT_TRUE(in.deserialize(&read_back, out.get_buffer(), out.get_buffer_size()));
    St_node assigned;
    assigned = stored;
    St_node* copied = stored.copy(true);

    St_node text(T::IDENTIFIER, "f", "abc");
    St_node binary(T::IDENTIFIER, "f");
    binary.set_data(bytes, 2);
    St_node state(T::STATE_VARIABLE_REFERENCE, "f");
    St_node function(T::STATE_FUNCTION_REFERENCE, "f");
    St_node nothing(T::IDENTIFIER, "f");
    const struct {
        const char* what;
        const St_node* node;
        size_t length; // of get_data_str
        // Null here means that node_text must refuse the node. It does so for a node without data
        // too, although get_data_str gives that one an empty string, so callers of node_text have
        // to check for null.
        const char* text;
    } cases[] = {
        {"string data", &text, 3, "abc"},
        {"binary block", &binary, 2, nullptr},
        {"binary block read back", &read_back, 2, nullptr},
        {"binary block assigned", &assigned, 2, nullptr},
        {"binary block copied", copied, 2, nullptr},
        // The -1 of a state reference without data reads as four bytes 0xFF.
        {"state variable without data", &state, 4, nullptr},
        {"state function without data", &function, 4, nullptr},
        {"no data", &nothing, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(strlen(c.node->get_data_str()), c.length);
        // Both getters hand out the same address, so the text view is no separate copy and goes
        // stale together with the data when new data is set.
        EXPECT_EQ(c.node->get_data_str(), c.node->get_data());
        if (c.text)
            EXPECT_STREQ(QV::SYNTAX_TREE::node_text(c.node), c.text);
        else
            EXPECT_EQ(QV::SYNTAX_TREE::node_text(c.node), nullptr);
    }
    EXPECT_EQ(memcmp(binary.get_data(), "ab", 2), 0);
    EXPECT_EQ(QV::SYNTAX_TREE::node_text(nullptr), nullptr);
    copied->delete_tree();
}

// Names and type names are looked up in the node itself or in nodes below it. The cases pair a
// text with a binary block of the same letters, so that a lookup which ignores the form of the
// data would be noticed.
TEST(St_node, names_are_texts_never_binary_blocks)
{
    // Passing the length instead of -1 makes the same letters a binary block: "float" is stored
    // with size 5, not as text.
    auto binary = [](T::Node_type type, const char* bytes) {
        St_node* n = new St_node(type, "f");
        n->set_data(bytes, static_cast<int>(strlen(bytes)));
        return n;
    };
    // A function keeps its return type as the first child and its name inside the declarator, so
    // get_name has to go down two levels to reach the node given here.
    auto function = [](St_node* name) {
        return St_node::new_with_children(
            T::FUNCTION_DECLARATION, "f", 2, leaf(T::SIMPLE_TYPE, "float"),
            St_node::new_with_children(T::FUNCTION_DECLARATOR, "f", 1, name));
    };
    St_node* text_parameter = leaf(T::PARAMETER_DECLARATION, "p");
    St_node* binary_parameter = binary(T::PARAMETER_DECLARATION, "p");
    // A parameter without data has the empty string as its name, not null. The function named by a
    // state reference without data gives null instead, as the -1 it holds is not text.
    St_node* bare_parameter = new St_node(T::PARAMETER_DECLARATION, "f");
    St_node* text_function = function(leaf(T::IDENTIFIER, "g"));
    St_node* binary_function = function(binary(T::IDENTIFIER, "g"));
    St_node* state_named_function = function(new St_node);
    // The type of a variable lies one level further down than that of a function: it is found
    // through the specifiers, not directly below the declaration.
    St_node* binary_type = St_node::new_with_children(
        T::VARIABLE_DECLARATION, "f", 1,
        St_node::new_with_children(T::VARIABLE_SPECIFIERS, "f", 1,
                                   binary(T::SIMPLE_TYPE, "float")));
    St_node* binary_return =
        St_node::new_with_children(T::FUNCTION_DECLARATION, "f", 1, binary(T::SIMPLE_TYPE, "int"));
    const struct {
        const char* what;
        St_node* node;
        const char* name;
        const char* type_name;
    } cases[] = {
        {"parameter with a text", text_parameter, "p", nullptr},
        {"parameter with a binary block", binary_parameter, nullptr, nullptr},
        {"parameter without data", bare_parameter, "", nullptr},
        {"function named by a text", text_function, "g", "float"},
        {"function named by a binary block", binary_function, nullptr, "float"},
        {"function named by a state reference without data", state_named_function, nullptr,
         "float"},
        {"variable of a binary type name", binary_type, nullptr, nullptr},
        {"function of a binary type name", binary_return, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name)
            EXPECT_STREQ(c.node->get_name(), c.name);
        else
            EXPECT_EQ(c.node->get_name(), nullptr);
        if (c.type_name)
            EXPECT_STREQ(c.node->get_simple_type_name(), c.type_name);
        else
            EXPECT_EQ(c.node->get_simple_type_name(), nullptr);
        c.node->delete_tree();
    }
}

// The last two arguments are the data size and the length in the source. With both at -1 the
// length comes from the text, so the end is 10 + 4 = 14. A given length of 2 wins over the text
// and gives 12. Data of size 4 is binary and says nothing about the source, so without a length
// the end stays at the start, 10.
TEST(St_node, seven_argument_constructor_end_offset)
{
    St_node a(T::IDENTIFIER, "f", 3, 10, "abcd", -1, -1);
    EXPECT_EQ(a.get_end_offset(), 14);
    EXPECT_EQ(a.get_line(), 3);
    St_node b(T::IDENTIFIER, "f", 3, 10, "abcd", -1, 2);
    EXPECT_EQ(b.get_end_offset(), 12);
    St_node c(T::IDENTIFIER, "f", 3, 10, "abcd", 4, -1);
    EXPECT_EQ(c.get_end_offset(), 10);
}

// Stored trees are outside input: a text placed just below the largest offset ends at it
// instead of overflowing, in every operation that computes the end from the start.
TEST(St_node, end_offsets_near_the_largest_offset_saturate)
{
    // Only one step is left below INT_MAX, so both the text of length 4 and the given length of
    // 1000 would overflow a signed int, which is undefined behaviour in C++. The expected end is
    // INT_MAX in both.
    const int big = INT_MAX - 1;
    St_node text(T::IDENTIFIER, "f", 1, big, "abcd", -1, -1);
    St_node counted(T::IDENTIFIER, "f", 1, big, "abcd", -1, 1000);
    St_node copied(text);
    St_node assigned;
    assigned = text;
    St_node* made = text.copy(true);
    // The flag is false here, yet the start and end offsets are still expected in the copy. In the
    // test of copies, copy(false) gives up the line and the file.
    St_node* chained = text.tree_copy(false);
    QV::SYNTAX_TREE::Copy_helper helper;
    St_node* shared = nullptr;
    text.copy(&helper, &shared);
    const struct {
        const char* what;
        const St_node* node;
    } cases[] = {{"text, length from the data", &text}, {"given length", &counted},
                 {"copy constructor", &copied},        {"assignment", &assigned},
                 {"copy", made},                       {"tree copy", chained},
                 {"sharing copy", shared}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.node->get_start_offset(), big) << c.what;
        EXPECT_EQ(c.node->get_end_offset(), INT_MAX) << c.what;
    }
    made->delete_tree();
    chained->delete_tree();
    shared->delete_tree();
}

TEST(St_node, add_and_insert_take_or_drop_sibling_chains)
{
    // Give x the sibling y through a holder, then detach x without clearing its link.
    St_node holder(T::BLOCK, "f");
    // x and y end up linked from two parents for a while, so the clean-up has to take care that
    // neither is freed twice.
    St_node* x = leaf(T::IDENTIFIER, "x");
    St_node* y = leaf(T::IDENTIFIER, "y");
    holder.add_child(x);
    holder.add_child(y);
    holder.remove_child(x);
    ASSERT_EQ(x->get_sibling(), y);

    St_node appended(T::BLOCK, "f");
    // add_child takes the whole chain that starts at the node, so y comes along with x although
    // only x was passed.
    appended.add_child(x);
    EXPECT_EQ(shape(&appended), "BLOCK(IDENTIFIER x,IDENTIFIER y)");
    // False empties the list without freeing the nodes. y is reachable from both parents at this
    // point, and freeing from either one would leave the other with a dangling pointer.
    appended.clear_children(false);
    holder.clear_children(false);

    // Link x to y again and insert it elsewhere: y is dropped from x.
    holder.add_child(x);
    holder.add_child(y);
    holder.remove_child(x);
    St_node inserted(T::BLOCK, "f");
    inserted.add_child(leaf(T::IDENTIFIER, "z"));
    // Unlike add_child, insert_child takes the single node. Its link is overwritten to point at
    // the old first child, here z, so y does not come along and stays with holder alone.
    inserted.insert_child(x);
    EXPECT_EQ(shape(&inserted), "BLOCK(IDENTIFIER x,IDENTIFIER z)");
    // This frees x and z, and the next line frees y through holder, so each of the three goes
    // exactly once.
    inserted.clear_children(true);
    holder.clear_children(true);
}

// The hint is the last node returned by an earlier call, which spares walking the list from its
// start. Null as the hint is fine for the first call, and appending a null child gives the hint
// back unchanged.
TEST(St_node, append_child_continues_from_its_hint)
{
    St_node p(T::BLOCK, "f");
    St_node* last = p.append_child(leaf(T::IDENTIFIER, "a"), nullptr);
    last = p.append_child(leaf(T::IDENTIFIER, "b"), last);
    EXPECT_STREQ(last->get_data_str(), "b");
    EXPECT_EQ(p.append_child(nullptr, last), last);
    // A stale hint (the list grew behind it) is walked forward.
    p.add_child(leaf(T::IDENTIFIER, "c"));
    // The hint is still b while the list already ends in c. The call steps from b to c before it
    // links d; linking d straight behind b would cut c out of the list.
    last = p.append_child(leaf(T::IDENTIFIER, "d"), last);
    EXPECT_STREQ(last->get_data_str(), "d");
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER a,IDENTIFIER b,IDENTIFIER c,IDENTIFIER d)");
    // Frees the children but not p itself, which lives on the stack. delete_tree would free the
    // node too and is meant for nodes made with new.
    p.delete_subtree();
}

TEST(St_node, remove_keeps_and_acquire_clears_the_sibling_link)
{
    // The count of 3 includes the null argument, which adds no child, so the block ends up with
    // two. Callers can pass an optional child without testing it first.
    St_node* p = St_node::new_with_children(T::BLOCK, "f", 3, leaf(T::IDENTIFIER, "a"),
                                            static_cast<St_node*>(nullptr),
                                            leaf(T::IDENTIFIER, "b"));
    EXPECT_EQ(p->get_child_count(), 2);
    St_node* a = p->get_child(0);
    St_node* b = p->get_child(1);
    p->remove_child(a);
    // After remove_child the detached node still points at its former neighbour. Code that passes
    // such a node to add_child brings the neighbour along, so acquire_child is the call for a node
    // that must stand alone.
    EXPECT_EQ(a->get_sibling(), b);
    EXPECT_EQ(p->get_first_child(), b);
    p->insert_child(a);
    St_node* got = p->acquire_child(0);
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->get_sibling(), nullptr);
    // Positions outside the list give null and change nothing, so the result has to be checked
    // before it is used.
    EXPECT_EQ(p->acquire_child(5), nullptr);
    EXPECT_EQ(p->acquire_child(-1), nullptr);
    // acquire_child handed the node over to the caller, so deleting p below no longer reaches it.
    delete a;
    p->delete_tree();
}

// Covers both places a node can go: between two children, where the previous sibling has to be
// relinked, and ahead of the first one, where the parent's own pointer has to change.
TEST(St_node, insert_child_before_puts_the_child_ahead_of_its_sibling)
{
    St_node p(T::BLOCK, "f");
    St_node* a = leaf(T::IDENTIFIER, "a");
    St_node* c = leaf(T::IDENTIFIER, "c");
    p.add_child(a);
    p.add_child(c);
    EXPECT_TRUE(p.insert_child_before(leaf(T::IDENTIFIER, "b"), c));
    EXPECT_TRUE(p.insert_child_before(leaf(T::IDENTIFIER, "first"), a));
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER first,IDENTIFIER a,IDENTIFIER b,IDENTIFIER c)");
    // A node that is no child of p changes nothing.
    St_node stranger(T::IDENTIFIER, "f", "s");
    // A refused insertion leaves the node with the caller, which is why it is deleted by hand at
    // the end.
    St_node* kept = leaf(T::IDENTIFIER, "x");
    EXPECT_FALSE(p.insert_child_before(kept, &stranger));
    EXPECT_FALSE(p.insert_child_before(nullptr, a));
    EXPECT_EQ(p.get_child_count(), 4);
    delete kept;
    p.delete_subtree();
}

// set_child returns the node it replaced, which then belongs to the caller. It returns null both
// when it appends and when it refuses a position, so null alone does not tell whether the parent
// took the new node.
TEST(St_node, set_child_positions)
{
    St_node p(T::BLOCK, "f");
    St_node* a = leaf(T::IDENTIFIER, "a");
    // On an empty list position 0 equals the child count, so this appends rather than replaces.
    EXPECT_EQ(p.set_child(0, a), nullptr);
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER a)");
    St_node* b = leaf(T::IDENTIFIER, "b");
    EXPECT_EQ(p.set_child(1, b), nullptr); // at the count: appended
    St_node* c = leaf(T::IDENTIFIER, "c");
    EXPECT_EQ(p.set_child(3, c), nullptr); // one past: nothing
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER a,IDENTIFIER b)");
    // c was refused at position 3 above and so is still free to be placed here. It takes over a's
    // link to b, and a comes back with its own link cleared.
    St_node* old = p.set_child(0, c);
    EXPECT_EQ(old, a);
    EXPECT_EQ(a->get_sibling(), nullptr);
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER c,IDENTIFIER b)");
    EXPECT_EQ(p.set_child(-1, a), nullptr);
    EXPECT_EQ(p.get_child(-1), nullptr);
    EXPECT_EQ(p.get_child(2), nullptr);
    // The overload that takes a node type searches by type instead of position and gives the first
    // match. Both children are identifiers, so it finds c and not b.
    EXPECT_EQ(p.get_child(T::IDENTIFIER), c);
    EXPECT_EQ(p.get_child(T::BLOCK), nullptr);
    delete a;
    p.delete_subtree();
    EXPECT_EQ(p.get_child(0), nullptr);
}

// replace_child passes the old child's sibling link on to the new one and clears it in the old
// one, which the caller then has to free. acquire_children appends the other parent's list and
// leaves that parent empty, so the nodes have one owner.
TEST(St_node, replace_and_acquire_children)
{
    St_node p(T::BLOCK, "f");
    St_node* a = leaf(T::IDENTIFIER, "a");
    St_node* b = leaf(T::IDENTIFIER, "b");
    p.add_child(a);
    p.add_child(b);
    St_node* r = leaf(T::IDENTIFIER, "r");
    p.replace_child(a, r);
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER r,IDENTIFIER b)");
    EXPECT_EQ(a->get_sibling(), nullptr);
    delete a;
    St_node q(T::BLOCK, "f");
    q.add_child(leaf(T::IDENTIFIER, "q"));
    p.acquire_children(&q);
    EXPECT_FALSE(q.has_children());
    EXPECT_EQ(shape(&p), "BLOCK(IDENTIFIER r,IDENTIFIER b,IDENTIFIER q)");
    p.clear_children(true);
    EXPECT_EQ(p.get_child_count(), 0);
}

// The base follows from the node type: hex "0x1F" is 16 + 15 = 31 and octal "017" is 8 + 7 = 15.
// Reading stops at the first character that does not belong, as in "12L", and text without a
// number gives 0. The int form cuts towards zero, so -2.9 becomes -2, and 1e300 is held at the
// largest int. A node that is no literal gives 0 whatever its text.
TEST(St_node, literal_parsing)
{
    struct Case {
        T::Node_type type;
        const char* text;
        int as_int;
        double as_double;
        bool as_bool;
    } cases[] = {
        {T::INT_LITERAL_HEX, "0x1F", 31, 31, true},
        {T::INT_LITERAL_OCT, "017", 15, 15, true},
        {T::INT_LITERAL_DEC, "12L", 12, 12, true},
        {T::INT_LITERAL_DEC, "0", 0, 0, false},
        {T::SCALAR_LITERAL, "2.9", 2, 2.9, true},
        {T::SCALAR_LITERAL, "-2.9", -2, -2.9, true},
        {T::DOUBLE_LITERAL, "1e300", 2147483647, 1e300, true},
        {T::STRING_LITERAL, "12abc", 12, 12, true},
        {T::STRING_LITERAL, "", 0, 0, false},
        {T::BOOL_LITERAL, "true", 1, 1, true},
        {T::BOOL_LITERAL, "True", 0, 0, false},
        {T::VARIABLE_ID, "7", 0, 0, false},
        {T::INT_LITERAL_DEC, "x", 0, 0, false},
    };
    for (const Case& c : cases) {
        St_node n(c.type, "f", c.text);
        EXPECT_EQ(n.parse_to_int(), c.as_int) << c.text;
        // The tolerance grows with the value, about 0.0000039 for 2.9. It is needed because a
        // scalar literal is read as a float, and widening that to double does not give 2.9
        // exactly.
        EXPECT_NEAR(n.parse_to_double(), c.as_double, 1e-6 * (1 + std::abs(c.as_double)))
            << c.text;
        EXPECT_EQ(n.parse_to_bool(), c.as_bool) << c.text;
    }
    EXPECT_TRUE(St_node(T::BOOL_LITERAL, "f", "true").get_bool_value());
    EXPECT_DOUBLE_EQ(St_node(T::HALF_LITERAL, "f", " 1.5x").get_scalar_value(), 1.5);
    // The getter answers only for scalar kinds, so an int literal gives 0 here although
    // parse_to_double would give 1.
    EXPECT_DOUBLE_EQ(St_node(T::INT_LITERAL_DEC, "f", "1").get_scalar_value(), 0);
}

// Number literals are read at their own precision; a string literal at the precision asked for.
TEST(St_node, literal_parsing_precision)
{
    struct Case {
        T::Node_type type;
        const char* text;
        float as_float;
        double as_double;
    } cases[] = {
        {T::STRING_LITERAL, "0.1", 0.1f, 0.1},
        {T::SCALAR_LITERAL, "0.1", 0.1f, static_cast<double>(0.1f)},
        {T::HALF_LITERAL, "0.1", 0.1f, static_cast<double>(0.1f)},
        {T::DOUBLE_LITERAL, "0.1", 0.1f, 0.1},
        {T::INT_LITERAL_HEX, "0x10", 16, 16},
        {T::INT_LITERAL_OCT, "017", 15, 15},
        {T::INT_LITERAL_DEC, "-3", -3, -3},
        {T::BOOL_LITERAL, "true", 1, 1},
        {T::BOOL_LITERAL, "false", 0, 0},
        {T::STRING_LITERAL, "x", 0, 0},
        {T::VARIABLE_ID, "7", 0, 0},
    };
    for (const Case& c : cases) {
        St_node n(c.type, "f", c.text);
        EXPECT_EQ(n.parse_to_float(), c.as_float) << c.text;
        // Compared exactly on purpose: 0.1 read as a float and widened is about 0.1000000015, so a
        // literal read at the wrong precision does not pass as equal.
        EXPECT_EQ(n.parse_to_double(), c.as_double) << c.text;
    }
}

TEST(St_node, literal_type_names)
{
    const std::pair<T::Node_type, const char*> cases[] = {
        {T::INT_LITERAL_DEC, "int"},     {T::INT_LITERAL_OCT, "int"},
        {T::INT_LITERAL_HEX, "int"},     {T::SCALAR_LITERAL, "float"},
        {T::HALF_LITERAL, "half"},       {T::DOUBLE_LITERAL, "double"},
        {T::BOOL_LITERAL, "bool"},       {T::STRING_LITERAL, "String"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(literal_type_name(c.first), c.second) << c.second;
    // A node type that is no literal gives null, not an empty name. An enumeration member counts
    // among these, since its type depends on the enumeration.
    EXPECT_EQ(literal_type_name(T::VARIABLE_ID), nullptr);
    EXPECT_EQ(literal_type_name(T::ENUM_MEMBER_REFERENCE), nullptr);
}

// The forms of copying differ in what they take along. copy takes the node and its subtree but not
// the siblings after it, tree_copy takes the following siblings too, and the flag decides whether
// line and file are kept.
TEST(St_node, copies)
{
    St_node* root = new St_node(T::BLOCK, "f.kvd", 4, 1, nullptr, 0, 0);
    St_node* a = new St_node(T::IDENTIFIER, "f.kvd", 5, 2, "a", -1, -1);
    a->add_child(leaf(T::INT_LITERAL_DEC, "1"));
    root->add_child(a);
    St_node* follower = leaf(T::IDENTIFIER, "b");
    root->add_child(follower);

    St_node* bare = a->copy(false);
    EXPECT_EQ(bare->get_line(), -1);
    EXPECT_EQ(bare->get_file(), nullptr);
    EXPECT_EQ(bare->get_sibling(), nullptr);
    EXPECT_EQ(shape(bare), "IDENTIFIER a(INT_LITERAL_DEC 1)");
    bare->delete_tree();

    St_node* kept = a->copy(true);
    EXPECT_EQ(kept->get_line(), 5);
    EXPECT_STREQ(kept->get_file(), "f.kvd");
    kept->delete_tree();

    St_node* chain = a->tree_copy(true);
    ASSERT_NE(chain->get_sibling(), nullptr);
    EXPECT_STREQ(chain->get_sibling()->get_data_str(), "b");
    // delete_tree does not follow siblings, so the second tree of the chain has to be freed
    // separately, and first, because the only pointer to it lives in the chain's first node.
    chain->get_sibling()->delete_tree();
    chain->delete_tree();

    St_node target(T::BLOCK, "x");
    // The given length of 40 puts the end of the source at 45. Assignment does not carry that
    // over: it works the end out again from the text, which gives 5 + 3 = 8.
    St_node source(T::IDENTIFIER, "f", 1, 5, "abc", -1, 40);
    target = source;
    EXPECT_EQ(target.get_end_offset(), 8);
    EXPECT_EQ(target.get_node_type(), T::IDENTIFIER);

    St_node* whole = root->copy(true);
    EXPECT_TRUE(St_node::compare_tree(root, whole));
    whole->delete_tree();
    root->delete_tree();
}

// Trees are equal when types, data and child lists agree; file, line and offsets do not count.
// Data is compared as stored, so "01" differs from "1" although both are the number one. Two null
// trees are equal, and a null tree differs from a real one.
TEST(St_node, compare_tree_ignores_positions_not_data)
{
    St_node* a = St_node::new_with_children(T::BLOCK, "f", 1,
                                            new St_node(T::INT_LITERAL_DEC, "f", 1, 0, "1", -1, -1));
    St_node* b = St_node::new_with_children(T::BLOCK, "g", 1,
                                            new St_node(T::INT_LITERAL_DEC, "g", 9, 4, "1", -1, -1));
    St_node* c = St_node::new_with_children(T::BLOCK, "g", 1, leaf(T::INT_LITERAL_DEC, "01"));
    St_node* d = St_node::new_with_children(T::BLOCK, "g", 2, leaf(T::INT_LITERAL_DEC, "1"),
                                            leaf(T::INT_LITERAL_DEC, "1"));
    EXPECT_TRUE(St_node::compare_tree(a, b));
    EXPECT_FALSE(St_node::compare_tree(a, c));
    EXPECT_FALSE(St_node::compare_tree(a, d));
    EXPECT_TRUE(St_node::compare_tree(nullptr, nullptr));
    EXPECT_FALSE(St_node::compare_tree(a, nullptr));
    a->delete_tree();
    b->delete_tree();
    c->delete_tree();
    d->delete_tree();
}

// The arguments node has no position at first and must get its own from its child before the call
// can use it, so the update works from the bottom up. The call then spans from the start of
// "float3" at 10 to the end of "1" at 20 + 1 = 21 and takes the line of its earliest child.
TEST(St_node, update_offsets_from_children)
{
    St_node* call = new St_node(T::CONSTRUCTOR_CALL, "f");
    call->add_child(new St_node(T::SIMPLE_TYPE, "f", 2, 10, "float3", -1, -1));
    St_node* args = new St_node(T::CALL_ARGUMENTS, "f");
    args->add_child(new St_node(T::INT_LITERAL_DEC, "f", 3, 20, "1", -1, -1));
    call->add_child(args);
    call->update_offsets_from_children();
    EXPECT_EQ(call->get_start_offset(), 10);
    EXPECT_EQ(call->get_end_offset(), 21);
    EXPECT_EQ(call->get_line(), 2);
    EXPECT_EQ(args->get_start_offset(), 20);
    call->delete_tree();
}

// A child without a position, wherever it stands, leaves the parent's own position and what
// the other children gave it.
TEST(St_node, children_without_a_position_are_ignored)
{
    // The loop starts out as the empty range 29 to 29. The block ends at 42 + 21 = 63 and
    // stretches the loop to that point, while the start stays at 29 because it lies before the
    // block.
    St_node* loop = new St_node(T::FOR_LOOP, "f", 4, 29, nullptr, 0, 0);
    loop->add_child(new St_node(T::FOR_INIT, "f"));
    loop->add_child(new St_node(T::BLOCK, "f", 5, 42, nullptr, 0, 21));
    loop->add_child(new St_node(T::FOR_ITERATOR, "f"));
    loop->update_offsets_from_children();
    EXPECT_EQ(loop->get_line(), 4);
    EXPECT_EQ(loop->get_start_offset(), 29);
    EXPECT_EQ(loop->get_end_offset(), 63);
    loop->delete_tree();

    // Here the parent has no position either, so line and range come from the identifier alone: 7
    // to 7 + 1 = 8. If the empty list counted, its -1 would become the start.
    St_node* shader = new St_node(T::CLASS_DECLARATION, "f", "shader");
    shader->add_child(new St_node(T::IDENTIFIER, "f", 1, 7, "S", -1, -1));
    shader->add_child(new St_node(T::CLASS_BLOCK_LIST, "f"));
    shader->update_offsets_from_children();
    EXPECT_EQ(shader->get_line(), 1);
    EXPECT_EQ(shader->get_start_offset(), 7);
    EXPECT_EQ(shader->get_end_offset(), 8);
    shader->delete_tree();
}

TEST(St_node, serialised_form_round_trips)
{
    St_node* root = new St_node(T::DECLARATION_LIST, "f.kvd", 1, 0, nullptr, 0, 0);
    root->set_user_value(7);
    root->add_child(new St_node(T::IDENTIFIER, "f.kvd", 2, 3, "abc", -1, -1));
    St_node* bin = new St_node(T::STATE_VARIABLE_REFERENCE, nullptr);
    // 0xFF has its top bit set, so a byte that is widened with its sign and one that is widened
    // without it give different words in the stream. A small byte such as 0x01 would not show the
    // difference.
    const char bytes[2] = {'\xFF', '\x01'};
    bin->set_data(bytes, 2);
    root->add_child(bin);

    QV::SERIAL::Buffer_serializer out;
    root->serialize(&out);
    const QV::SERIAL::u8* buf = out.get_buffer();
    // flags, type, user value
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 0);
    // The user value is a 32-bit word with the high byte first, in bytes 2 to 5, so a 7 stands in
    // the last of them.
    EXPECT_EQ(buf[5], 7);
    // The binary node comes last: its two data bytes are 32-bit words, sign-extended, and
    // then start offset, end offset and line.
    size_t size = out.get_buffer_size();
    const QV::SERIAL::u8 tail[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
    // The 12 bytes are the two offsets and the line, four bytes each. The check keeps the pointer
    // arithmetic below inside the buffer.
    ASSERT_GE(size, 12u + sizeof tail);
    EXPECT_EQ(std::vector<QV::SERIAL::u8>(buf + size - 12 - sizeof tail, buf + size - 12),
              std::vector<QV::SERIAL::u8>(tail, tail + sizeof tail));

    QV::SERIAL::Buffer_deserializer in(nullptr);
    St_node back;
    ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
    EXPECT_TRUE(St_node::compare_tree(root, &back));
    EXPECT_EQ(back.get_user_value(), 7);
    St_node* first = back.get_child(0);
    EXPECT_EQ(first->get_start_offset(), 3);
    EXPECT_EQ(first->get_end_offset(), 6);
    EXPECT_EQ(first->get_line(), 2);
    EXPECT_STREQ(first->get_file(), "f.kvd");
    St_node* second = back.get_child(1);
    EXPECT_EQ(second->get_file(), nullptr);
    ASSERT_EQ(second->get_data_size(), 2);
    // The widened word is cut back to a single byte on reading, so the block has its original
    // contents and a size of 2, not 8.
    EXPECT_EQ(static_cast<const unsigned char*>(second->get_data())[0], 0xFF);
    // The node read into is on the stack, so only its children are freed here.
    back.delete_subtree();
    root->delete_tree();
}

TEST(St_node, truncated_serialised_form_is_refused)
{
    St_node* root = St_node::new_with_children(T::BLOCK, "f", 1, leaf(T::IDENTIFIER, "a"));
    QV::SERIAL::Buffer_serializer out;
    root->serialize(&out);
    // Cuts the stream at every length short of the full one, including the empty stream, so the
    // end falls inside each field at least once. None of these may be accepted as a shorter tree.
    for (size_t cut = 0; cut < out.get_buffer_size(); ++cut) {
        QV::SERIAL::Buffer_deserializer in(nullptr);
        St_node back;
        EXPECT_FALSE(in.deserialize(&back, out.get_buffer(), cut));
        // Reading may stop after some children were already made. They stay linked below the node,
        // and the caller has to free them even though the read failed.
        back.delete_subtree();
    }
    root->delete_tree();
}

// One stored node of type IDENTIFIER whose data size is `size`, followed by `words` 32-bit
// words and then `tail` further bytes.
std::vector<QV::SERIAL::u8> node_with_data_size(int size, int words, int tail)
{
    QV::SERIAL::Buffer_serializer out;
    // The fields go out in the order the reader expects: flags, type, user value, file name, data
    // size. Writing them by hand lets the size disagree with what follows, which a real node could
    // not produce.
    out.write(static_cast<QV::SERIAL::u8>(0));
    out.write(static_cast<QV::SERIAL::u8>(T::IDENTIFIER));
    out.write(static_cast<QV::SERIAL::i32>(-1));
    out.write(static_cast<const char*>(nullptr));
    out.write(static_cast<QV::SERIAL::i32>(size));
    // A data byte takes a whole word in the stream, so two words hold the block "ab". A tail of 12
    // bytes then serves as the two offsets and the line.
    for (int i = 0; i < words; ++i)
        out.write(static_cast<QV::SERIAL::i32>('a' + i));
    for (int i = 0; i < tail; ++i)
        out.write(static_cast<QV::SERIAL::u8>(0));
    return std::vector<QV::SERIAL::u8>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// The size is checked against the rest of the stream before memory is taken for the block. A size
// of 1000 would need 4000 bytes of words, while only 8 + 12 follow. The last case has a block that
// fits but nothing behind it, so the reader fails later and without the message about the size.
TEST(St_node, oversized_data_block_fails_the_reader)
{
    const struct {
        const char* what;
        std::vector<QV::SERIAL::u8> bytes;
        bool valid;
        const char* error;
    } cases[] = {
        {"block that fits", node_with_data_size(2, 2, 12), true, ""},
        {"block past the end", node_with_data_size(1000, 2, 12), false,
         "syntax-tree node data of 1000 bytes does not fit"},
        {"largest size", node_with_data_size(0x7FFFFFFF, 0, 12), false,
         "syntax-tree node data of 2147483647 bytes does not fit"},
        {"block without the offsets behind it", node_with_data_size(2, 2, 0), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QV::SERIAL::Buffer_deserializer in(nullptr);
        // The reader is set on the bytes and the node is read directly, so that the reader's
        // state, its error text and the bytes left over can be looked at afterwards.
        in.reset(c.bytes.data(), c.bytes.size());
        St_node back;
        back.deserialize(&in);
        EXPECT_EQ(in.is_valid(), c.valid);
        EXPECT_NE(in.get_error().find(c.error), std::string::npos) << in.get_error();
        if (c.valid) {
            EXPECT_EQ(in.get_remaining(), 0u);
            ASSERT_EQ(back.get_data_size(), 2);
            EXPECT_EQ(memcmp(back.get_data(), "ab", 2), 0);
        } else {
            EXPECT_FALSE(in.get_error().empty());
        }
        if (c.error[0] != '\0') {
            EXPECT_EQ(back.get_data_size(), 0); // nothing allocated for the refused block
        }
    }
}

TEST(St_node, oversized_data_block_deep_in_a_tree_fails_the_reader)
{
    // A block whose size claims more than the rest of a stream that goes on with other data:
    // the reader fails at once instead of reading on from the wrong place.
    St_node* big = new St_node(T::STATE_VARIABLE_REFERENCE, "f");
    const char bytes[4] = {1, 2, 3, 4};
    // Four data bytes become 16 bytes of words, and this node is written last, so the place of its
    // size can be counted back from the end of the stream.
    big->set_data(bytes, 4);
    St_node* root = St_node::new_with_children(
        T::BLOCK, "f", 2, leaf(T::IDENTIFIER, "a"),
        St_node::new_with_children(T::EXPRESSION_LIST, "f", 1, big));
    QV::SERIAL::Buffer_serializer out;
    root->serialize(&out);
    std::vector<QV::SERIAL::u8> stream(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    // The stored size of the last node's block, 16 bytes of words and 12 of offsets before
    // the end, becomes 64.
    const size_t size_at = stream.size() - 12 - 16 - 4;
    // The size is stored with its high byte first, so the fourth byte holds the 4. The check makes
    // sure that the next line changes the size and not some other field.
    ASSERT_EQ(stream[size_at + 3], 4);
    stream[size_at + 3] = 64;
    // With these bytes 16 + 12 + 100 = 128 are left behind the size. That would be enough for 64
    // bytes but not for the 64 words, 256 bytes, that the block really takes, so a check that
    // counted bytes instead of words would let it through.
    stream.insert(stream.end(), 100, 0); // more data follows, but not enough
    QV::SERIAL::Buffer_deserializer in(nullptr);
    in.reset(stream.data(), stream.size());
    St_node back;
    back.deserialize(&in);
    EXPECT_FALSE(in.is_valid());
    EXPECT_NE(in.get_error().find("syntax-tree node data of 64 bytes"), std::string::npos)
        << in.get_error();
    back.delete_subtree();
    root->delete_tree();
}

// The walk gives a node before its children and the children in list order. It starts with the
// root itself and ends with the root's subtree, even when the root has siblings.
TEST(St_node, iterator_walks_pre_order_below_the_root)
{
    St_node* a = St_node::new_with_children(T::IDENTIFIER, "f", "A", 1, leaf(T::IDENTIFIER, "A1"));
    St_node* root = St_node::new_with_children(T::BLOCK, "f", 2, a, leaf(T::IDENTIFIER, "B"));
    St_node* outside = leaf(T::IDENTIFIER, "never");
    St_node holder(T::BLOCK, "f");
    holder.add_child(root);
    holder.add_child(outside); // the root now has a sibling, which the walk must not visit

    // A new iterator stands at its end, so a loop that forgets to_first visits nothing.
    St_node::Iterator it(root);
    EXPECT_TRUE(it.at_end());
    it.to_first();
    std::string seen;
    while (!it.at_end()) {
        seen += std::string(St_node::get_node_type_name(it->get_node_type())) + ":" +
                it->get_data_str() + " ";
        if (std::string(it->get_data_str()) == "A1") {
            // Ancestors are counted upwards from the current node: 0 is the parent and the highest
            // index is the root of the walk. The holder above that root is not among them, and
            // asking further gives null.
            EXPECT_EQ(it.get_ancestor_count(), 2u);
            EXPECT_EQ(it.get_ancestor(0), a);
            EXPECT_EQ(it.get_ancestor(1), root);
            EXPECT_EQ(it.get_ancestor(2), nullptr);
        }
        it.to_next();
    }
    EXPECT_EQ(seen, "BLOCK: IDENTIFIER:A IDENTIFIER:A1 IDENTIFIER:B ");
    holder.clear_children(true);

    // A null root makes an empty walk, so callers need no test of their own.
    St_node::Iterator empty(nullptr);
    empty.to_first();
    EXPECT_TRUE(empty.at_end());
}

TEST(St_node, iterator_replace)
{
    St_node* root = St_node::new_with_children(T::BLOCK, "f", 2, leaf(T::IDENTIFIER, "a"),
                                               leaf(T::IDENTIFIER, "b"));
    St_node::Iterator it(root);
    it.to_first();
    St_node* spare = leaf(T::IDENTIFIER, "x");
    // At the root there is no parent within the walk whose list could be changed, so the
    // replacement is refused and the spare node stays with the caller.
    EXPECT_FALSE(it.replace(spare));
    it.to_next();
    // Has to be fetched before the replacement, since the iterator stands on the new node
    // afterwards. The replaced node is no longer in the tree and belongs to the caller.
    St_node* old = it.get_current();
    EXPECT_TRUE(it.replace(spare));
    EXPECT_FALSE(it.replace(nullptr));
    delete old;
    // The walk goes on from the node put in, whose sibling link was taken from the old one, so it
    // reaches b as before.
    it.to_next();
    EXPECT_STREQ(it->get_data_str(), "b");
    EXPECT_EQ(shape(root), "BLOCK(IDENTIFIER x,IDENTIFIER b)");
    root->delete_tree();
}

// Renaming reaches nested nodes and goes by node type as well as text. The string literal holds
// the same letters but is a value, so changing it would change what the program computes.
TEST(St_node, remap_reference_renames_only_names)
{
    St_node* root = St_node::new_with_children(
        T::BLOCK, "f", 3, leaf(T::FUNCTION_CALL, "old"), leaf(T::STRING_LITERAL, "old"),
        St_node::new_with_children(T::EXPRESSION_STATEMENT, "f", 1, leaf(T::VARIABLE_ID, "old")));
    root->remap_reference("old", "new");
    EXPECT_EQ(shape(root), "BLOCK(FUNCTION_CALL new,STRING_LITERAL old,"
                           "EXPRESSION_STATEMENT(VARIABLE_ID new))");
    root->delete_tree();
}

// The declarator holds two identifiers, and the name is the last of them, g and not S. A variable
// without specifiers has no type name to find and gives null.
TEST(St_node, names_of_declarations)
{
    St_node* decl = St_node::new_with_children(
        T::FUNCTION_DECLARATION, "f", 2, leaf(T::SIMPLE_TYPE, "float"),
        St_node::new_with_children(T::FUNCTION_DECLARATOR, "f", 2, leaf(T::IDENTIFIER, "S"),
                                   leaf(T::IDENTIFIER, "g")));
    EXPECT_STREQ(decl->get_name(), "g");
    EXPECT_STREQ(decl->get_simple_type_name(), "float");
    St_node var(T::VARIABLE_DECLARATION, "f");
    EXPECT_EQ(var.get_simple_type_name(), nullptr);
    St_node param(T::PARAMETER_DECLARATION, "f", "p");
    EXPECT_STREQ(param.get_name(), "p");
    EXPECT_EQ(St_node(T::BLOCK, "f").get_name(), nullptr);
    decl->delete_tree();
}

TEST(St_node, counted_type_link)
{
    Counted_type t;
    {
        St_node n(T::VARIABLE_ID, "f", "v");
        n.set_type(&t);
        // Setting the type a node already has must not take a second reference. The count stays at
        // 2, one for the test and one for the node, and the node's destructor brings it back to 1.
        n.set_type(&t);
        EXPECT_EQ(t.count, 2);
        EXPECT_EQ(n.get_type(), &t);
    }
    EXPECT_EQ(t.count, 1);
}

TEST(St_node, type_falls_back_to_the_units_instance_type)
{
    // Declared before the unit, so it is destroyed after it. The lookup of the built-in type below
    // goes through the module's tree and needs this scope in place.
    QV::SYNTAX_TREE::TEST::Module_scope module;
    QV::SYNTAX_TREE::Compilation_unit unit;
    ASSERT_EQ(unit.add_inst_type("float"), 0);
    QV::VSDK::IType* float_type = QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("float");
    ASSERT_NE(float_type, nullptr);
    // Without a type of its own the node uses its user value as an index into the unit's instance
    // types. The list has one entry, so 0 finds float, while -1 and 1 lie outside it and give
    // null. A node without a unit has no list to look in.
    const struct {
        int user_value;
        bool in_unit;
        QV::VSDK::IType* expected;
    } cases[] = {
        {0, true, float_type}, {-1, true, nullptr}, {1, true, nullptr},
        {0, false, nullptr},   {-5, false, nullptr},
    };
    for (const auto& c : cases) {
        St_node n(T::VARIABLE_ID, "f", "v");
        n.set_user_value(c.user_value);
        if (c.in_unit)
            n.set_compilation_unit(&unit);
        EXPECT_EQ(n.get_type(), c.expected) << c.user_value << " " << c.in_unit;
    }
    // A type object of the node's own wins over the unit's list.
    Counted_type own;
    {
        St_node n(T::VARIABLE_ID, "f", "v");
        n.set_user_value(0);
        n.set_compilation_unit(&unit);
        n.set_type(&own);
        EXPECT_EQ(n.get_type(), &own);
    }
}

TEST(St_node, int_value_of_other_nodes_is_their_constant_in_their_unit)
{
    using QV::SYNTAX_TREE::Compilation_unit;
    QV::SYNTAX_TREE::TEST::Module_scope module;
    Compilation_unit unit;
    // The returned index is what a node stores as its user value to name its result type, and it
    // decides how the constant is converted.
    const int INT = unit.add_inst_type("int");
    const int FLOAT = unit.add_inst_type("float");
    const int INT3 = unit.add_inst_type("int3");
    ASSERT_GE(INT3, 0);
    QV::VSDK::Type_enum* mode = QV::VSDK::Type_enum::get_instance("Mode");
    mode->add_value("FAST", 3);
    mode->add_value("SLOW", 9);
    QV::SYNTAX_TREE::Enum_type* record = new QV::SYNTAX_TREE::Enum_type(mode, "");
    ASSERT_TRUE(unit.m_enum_types.add(record));
    // Only SLOW is entered among the unit's values, although the enumeration also knows FAST. The
    // table below expects 9 for the one and 0 for the other, which shows that members are looked
    // up through the unit.
    unit.m_enum_values.add("SLOW", record);
    const int MODE = unit.m_instance_types.add(mode);
    // Gives up the test's own reference. From here on the type is reached through its index in the
    // unit.
    mode->release();

    // Returns the node it was given, so that a table entry can build a node and place it in the
    // unit in one expression.
    auto in_unit = [&unit](St_node* n, int user_value) {
        n->set_user_value(user_value);
        n->set_compilation_unit(&unit);
        return n;
    };
    auto call = [](const char* type, St_node* a, St_node* b) {
        return St_node::new_with_children(
            T::CONSTRUCTOR_CALL, "f", 2, leaf(T::SIMPLE_TYPE, type),
            St_node::new_with_children(T::CALL_ARGUMENTS, "f", 2, a, b));
    };
    // Has the same text and result type as the first case but no unit, so the index has nothing to
    // refer to and the value is 0 instead of 7.
    St_node* loose = leaf(T::INT_LITERAL_DEC, "7");
    loose->set_user_value(INT);
    // A float result comes back as its bit pattern, not rounded: 1.0 is 0x3f800000, and the int
    // literal 2 read as a float is 0x40000000. A vector gives its first element. What cannot be
    // worked out gives 0, so a caller cannot tell that from a real zero.
    const struct {
        const char* what;
        St_node* node;
        int value;
    } cases[] = {
        {"int literal", in_unit(leaf(T::INT_LITERAL_DEC, "7"), INT), 7},
        {"float literal, as its bits", in_unit(leaf(T::SCALAR_LITERAL, "1.0"), FLOAT), 0x3f800000},
        {"int literal read as a float", in_unit(leaf(T::INT_LITERAL_DEC, "2"), FLOAT), 0x40000000},
        {"negation",
         in_unit(St_node::new_with_children(T::UNARY_EXPRESSION, "f", "-", 1,
                                            leaf(T::INT_LITERAL_DEC, "3")),
                 INT),
         -3},
        {"vector constructor, first element",
         in_unit(call("int3", leaf(T::INT_LITERAL_DEC, "5"), leaf(T::INT_LITERAL_DEC, "6")), INT3),
         5},
        {"enumeration member of the unit", in_unit(leaf(T::ENUM_MEMBER_REFERENCE, "SLOW"), MODE),
         9},
        {"member the unit does not know", in_unit(leaf(T::ENUM_MEMBER_REFERENCE, "FAST"), MODE),
         0},
        {"literal without a result type", in_unit(leaf(T::INT_LITERAL_DEC, "7"), -1), 0},
        {"result type beyond the list", in_unit(leaf(T::INT_LITERAL_DEC, "7"), 99), 0},
        {"literal outside any unit", loose, 0},
        {"no expression", in_unit(leaf(T::IDENTIFIER, "7"), INT), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.node->get_int_value(), c.value);
        // The same question goes through the interface type as well, so that callers who hold only
        // that pointer get the same answer.
        EXPECT_EQ(static_cast<const T*>(c.node)->get_int_value(), c.value);
        c.node->delete_tree();
    }

    // State references keep their stored number, in a unit or not.
    St_node state(T::STATE_VARIABLE_REFERENCE, "f");
    const int number = 11;
    state.set_data(reinterpret_cast<const char*>(&number), 4);
    in_unit(&state, INT);
    EXPECT_EQ(state.get_int_value(), 11);
}

// The pairs stand close together where a mix-up is likely. An argument list holds expressions but
// is none itself, an enumeration member is no literal, and a function declaration opens no scope
// of its own while a block does.
TEST(St_node, classification)
{
    EXPECT_TRUE(St_node(T::ARRAY_LITERAL, "f").is_expression_node());
    EXPECT_FALSE(St_node(T::CALL_ARGUMENTS, "f").is_expression_node());
    EXPECT_TRUE(St_node(T::STATE_FUNCTION_REFERENCE, "f").is_expression_node());
    EXPECT_TRUE(St_node(T::STRING_LITERAL, "f").is_literal_node());
    EXPECT_FALSE(St_node(T::ENUM_MEMBER_REFERENCE, "f").is_literal_node());
    EXPECT_TRUE(St_node(T::DESTRUCTOR_DECLARATION, "f").is_decl_node());
    EXPECT_TRUE(St_node(T::BLOCK, "f").is_scoped_node());
    EXPECT_FALSE(St_node(T::FUNCTION_DECLARATION, "f").is_scoped_node());
}

// One child per level makes a chain 100000 nodes deep. Code that calls itself once per level could
// run out of stack here, so copying, comparing and freeing have to manage without such recursion.
TEST(St_node, deep_trees_are_copied_compared_and_freed)
{
    St_node* root = new St_node(T::BLOCK, "f");
    St_node* tip = root;
    for (int i = 0; i < 100000; ++i) {
        St_node* next = new St_node(T::UNARY_EXPRESSION, "f", "-");
        tip->add_child(next);
        tip = next;
    }
    St_node* copy = root->copy(true);
    EXPECT_TRUE(St_node::compare_tree(root, copy));
    copy->delete_tree();
    St_node* assigned = new St_node(*root);
    EXPECT_TRUE(St_node::compare_tree(root, assigned));
    assigned->delete_tree();
    QV::SYNTAX_TREE::Copy_helper helper;
    St_node* shared = nullptr;
    root->copy(&helper, &shared);
    EXPECT_TRUE(St_node::compare_tree(root, shared));
    shared->delete_tree();
    root->delete_tree();
}

// Long child lists, each child with a subtree of its own, as a unit with many top-level
// declarations has them: every copy walks them without recursing per sibling.
TEST(St_node, long_child_lists_are_copied)
{
    St_node* root = new St_node(T::DECLARATION_LIST, "f");
    St_node* last = nullptr;
    for (int i = 0; i < 200000; ++i) {
        St_node* declaration = new St_node(T::VARIABLE_DECLARATION, "f");
        declaration->add_child(new St_node(T::IDENTIFIER, "f", "x"));
        // Passing the last node back in keeps appending cheap. Walking the list from its start for
        // 200000 children would take time that grows with the square of the count.
        last = root->append_child(declaration, last);
    }
    QV::SYNTAX_TREE::Copy_helper helper;
    St_node* shared = nullptr;
    root->copy(&helper, &shared);
    EXPECT_TRUE(St_node::compare_tree(root, shared));
    // Every copied node is known to the helper, so that other records can point at it.
    EXPECT_EQ(helper.size(), 400000u);
    // The helper maps an original node to its copy. Its 400000 entries are two nodes for each of
    // the 200000 declarations; the root is not among them, which is why a child is looked up here.
    EXPECT_EQ(helper[root->get_child(7)], shared->get_child(7));
    shared->delete_tree();
    St_node* assigned = new St_node(*root);
    EXPECT_TRUE(St_node::compare_tree(root, assigned));
    assigned->delete_tree();
    root->delete_tree();
}

} // namespace

#include "base/log/log.h"

namespace {

// Collects the message texts in the order they arrive. The text is copied into a string, so it can
// be checked after the call that printed it has returned.
struct Lines : QV::LOG::ILog_target {
    std::vector<std::string> texts;
    bool message(QV::LOG::Module_id, QV::LOG::ILogger::Category, int, int, const char*,
                 const char* text, bool) override
    {
        texts.push_back(text);
        return true;
    }
};

TEST(St_node, print_tree_writes_one_line_per_node)
{
    // The log object used below has to exist before a target can be added to it, so this comes
    // first and ends the test if it fails.
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    Lines lines;
    QV::LOG::vsdk_log->add_log_target(&lines);
    St_node* state = new St_node(T::STATE_VARIABLE_REFERENCE, "f");
    int number = 2;
    state->set_data(reinterpret_cast<const char*>(&number), 4);
    St_node* root = St_node::new_with_children(T::BLOCK, "f", 2, leaf(T::IDENTIFIER, "x"), state);
    root->set_user_value(4);
    root->print_tree(0);
    // The log was given the address of a local object, so the target is taken out again before the
    // test ends.
    QV::LOG::vsdk_log->remove_log_target(&lines);
    root->delete_tree();
    // Three nodes give four lines, because a user value that was set gets a line of its own below
    // the node. Children are one tab deeper than their parent, and the state number 2 is printed
    // by its name.
    ASSERT_EQ(lines.texts.size(), 4u);
    EXPECT_NE(lines.texts[0].find("BLOCK"), std::string::npos);
    EXPECT_NE(lines.texts[1].find("\tuser value 4"), std::string::npos);
    EXPECT_NE(lines.texts[2].find("\tIDENTIFIER x"), std::string::npos);
    EXPECT_NE(lines.texts[3].find("\tSTATE_VARIABLE_REFERENCE normal"), std::string::npos);
}

TEST(St_node, print_tree_brackets_the_declaration_record)
{
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    Lines lines;
    St_node node(T::VARIABLE_DECLARATION, "f");
    QV::SYNTAX_TREE::Declaration declaration(7, "v", 1, &node, nullptr);
    node.set_declaration(&declaration);
    QV::LOG::vsdk_log->add_log_target(&lines);
    // The argument is the starting depth: the node's line begins with one tab and the bracket
    // lines of the record with two.
    node.print_tree(1);
    QV::LOG::vsdk_log->remove_log_target(&lines);
    // The record's own lines: its index, its type and, having no kind, "global".
    ASSERT_EQ(lines.texts.size(), 6u);
    EXPECT_NE(lines.texts[0].find("\tVARIABLE_DECLARATION"), std::string::npos);
    EXPECT_NE(lines.texts[1].find("\t\tbegin declaration"), std::string::npos);
    EXPECT_NE(lines.texts[2].find("id 7"), std::string::npos);
    EXPECT_NE(lines.texts[3].find("type (null)"), std::string::npos);
    EXPECT_NE(lines.texts[4].find("global"), std::string::npos);
    EXPECT_NE(lines.texts[5].find("\t\tend declaration"), std::string::npos);
}

// The passes ask three different questions of a statement kind; a kind answered wrongly either
// loses a warning or a debugger stop, or lets dead-code elimination cut at a declaration.
TEST(St_node_statement_traits, each_kind_answers_each_question)
{
    using QV::SYNTAX_TREE::statement_traits;
    // statement says whether the kind is a statement at all, acts whether it counts as doing
    // something, and traced whether it is marked for tracing. The last two are independent: a
    // variable declaration is traced but does not act, a block acts but is not traced, and an
    // empty statement does neither.
    struct Case {
        T::Node_type type;
        bool statement, acts, traced;
    };
    const Case cases[] = {
        {T::EXPRESSION_STATEMENT, true, true, true},
        {T::VARIABLE_DECLARATION, true, false, true},
        {T::RETURN_STATEMENT, true, true, true},
        {T::BREAK_STATEMENT, true, true, true},
        {T::CONTINUE_STATEMENT, true, true, true},
        {T::CONDITIONAL_STATEMENT, true, true, true},
        {T::DO_WHILE_LOOP, true, true, true},
        {T::WHILE_LOOP, true, true, true},
        {T::FOR_LOOP, true, true, true},
        {T::FOREACH_LOOP, true, true, true},
        {T::SWITCH_STATEMENT, true, true, true},
        {T::BLOCK, true, true, false},
        {T::SKIP_STATEMENT, true, false, false},
        {T::SWITCH_CASE, false, false, false},
        {T::FUNCTION_DEFINITION, false, false, false},
        {T::ADDITIVE_EXPRESSION, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(St_node::get_node_type_name(c.type));
        const St_node node(c.type, "f");
        EXPECT_EQ(node.is_statement_node(), c.statement);
        // The answers come as bits in one number, so each is tested by its own mask. The statement
        // bit has to agree with is_statement_node, as both answer the same question.
        const unsigned traits = statement_traits(c.type);
        EXPECT_EQ((traits & QV::SYNTAX_TREE::STATEMENT) != 0, c.statement);
        EXPECT_EQ((traits & QV::SYNTAX_TREE::ACTS) != 0, c.acts);
        EXPECT_EQ((traits & QV::SYNTAX_TREE::TRACED) != 0, c.traced);
    }
}

} // namespace
