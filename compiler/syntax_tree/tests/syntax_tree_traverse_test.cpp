// The walking protocol of the tree passes, array sizes and explicit nested type references.
#include "compiler/syntax_tree/syntax_tree_traverse.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::SYNTAX_TREE::TEST;

// Records the data of every node it meets; replaces nodes whose data is "swap" by a
// new node "new" with one child "inner", whose children it walks itself.
class Recorder : public Tree_traverser_base {
public:
    explicit Recorder(Compilation_unit* unit) : Tree_traverser_base(unit) {}
    // A null result keeps the node, while a returned node takes its place. The base class does not
    // walk into a replacement, so the override must visit the children of the new node before
    // returning it.
    St_node* traverse(St_node* n) override
    {
        const char* data = n->get_data_str();
        // Nodes may have no data, and a std::string must not be built from a null pointer, so a
        // dash stands in.
        seen.push_back(data ? data : "-");
        if (data && std::string(data) == "swap") {
            St_node* made = node(Ist::IDENTIFIER, "new", {node(Ist::IDENTIFIER, "inner")});
            traverse_children(made);
            return made;
        }
        traverse_children(n);
        return nullptr;
    }
    std::vector<std::string> seen;
};

class Traverse_test : public ::testing::Test {
protected:
    // The module is set up anew for each test. Units are locals of the test bodies and are gone
    // before TearDown closes the module.
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    void TearDown() override { Mod_syntax_tree::exit(); }
};

TEST_F(Traverse_test, ReplacementTakesThePlaceAndTheWalkGoesOn)
{
    Compilation_unit unit(node(Ist::DECLARATION_LIST, "root",
                               {node(Ist::IDENTIFIER, "a"),
                                node(Ist::IDENTIFIER, "swap", {node(Ist::IDENTIFIER, "gone")}),
                                node(Ist::IDENTIFIER, "c")}));
    Recorder pass(&unit);
    pass.start_traverse();
    // The child gone is missing because the swapped node is replaced before its children are
    // walked. The name new is missing as well, since only the children of the new node are
    // visited. The sibling c shows that the walk continues after the exchange.
    EXPECT_EQ(pass.seen, (std::vector<std::string>{"root", "a", "swap", "inner", "c"}));
    const St_node* root = unit.get_root();
    ASSERT_EQ(root->get_child_count(), 3);
    EXPECT_STREQ(root->get_child(1)->get_data_str(), "new");
    EXPECT_STREQ(root->get_child(2)->get_data_str(), "c");
    EXPECT_TRUE(unit.get_messages().empty());
}

TEST_F(Traverse_test, DeepTreeIsCutOffWithOneMessage)
{
    St_node* root = node(Ist::DECLARATION_LIST, "root");
    St_node* at = root;
    // Each node becomes the only child of the one before it, and its line number equals its depth
    // below the root. The length must exceed MAX_TRAVERSE_DEPTH for the limit to be reached.
    for (int i = 0; i < 100000; ++i) {
        St_node* next = new St_node(Ist::UNARY_EXPRESSION, "t.kvd", "-");
        next->set_line(i + 1);
        at->add_child(next);
        at = next;
    }
    Compilation_unit unit(root);
    Recorder pass(&unit);
    pass.start_traverse();
    EXPECT_EQ(pass.seen.size(), static_cast<size_t>(Tree_traverser_base::MAX_TRAVERSE_DEPTH) + 1);
    ASSERT_EQ(unit.get_messages().size(), 1u);
    EXPECT_EQ(unit.get_messages()[0].code, 58);
    EXPECT_EQ(text_of(unit.get_messages()[0]),
              "t.kvd:" + std::to_string(Tree_traverser_base::MAX_TRAVERSE_DEPTH) +
                  ": error: expression or statement nested too deeply to be checked");
}

St_node* literal(Ist::Node_type type, const char* text) { return node(type, text); }

TEST_F(Traverse_test, ArraySizes)
{
    struct Case {
        const char* what;
        St_node* expression; // null: empty brackets
        int size;
        int code;            // 0: no message
        const char* text;
    };
    // Brackets without an expression and the failing cases give -1, but only the latter leave a
    // message. The product is folded to 6. A minus sign applied to the literal 2 comes out as -2
    // without a message, unlike the literal -3 in the next test. The expression nodes are created
    // once with this table, so each can be handed over only once.
    const Case cases[] = {
        {"empty brackets", nullptr, -1, 0, ""},
        {"literal 4", literal(Ist::INT_LITERAL_DEC, "4"), 4, 0, ""},
        {"hex literal", literal(Ist::INT_LITERAL_HEX, "0x10"), 16, 0, ""},
        {"boolean", literal(Ist::BOOL_LITERAL, "true"), -1, 2,
         "t.kvd:7: error: cannot declare array with Boolean size"},
        {"2 * 3", node(Ist::MULTIPLICATIVE_EXPRESSION, "*",
                       {literal(Ist::INT_LITERAL_DEC, "2"), literal(Ist::INT_LITERAL_DEC, "3")}),
         6, 0, ""},
        {"variable", node(Ist::VARIABLE_ID, "n"), -1, 4,
         "t.kvd:7: error: array size must be a const expression"},
        {"minus two", node(Ist::UNARY_EXPRESSION, "-", {literal(Ist::INT_LITERAL_DEC, "2")}), -2,
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh unit per case keeps the messages of one row out of the count for the next.
        Compilation_unit unit;
        // The deleter removes the whole tree, including the expression added below, even when a
        // failed ASSERT leaves the test early.
        std::unique_ptr<St_node, void (*)(St_node*)> dimension(
            node(Ist::ARRAY_DIMENSION), [](St_node* n) { n->delete_tree(); });
        // Errors are reported at the line of the dimension node, which is where the 7 in the
        // expected texts comes from.
        dimension->set_line(7);
        if (c.expression)
            dimension->add_child(c.expression);
        Recorder pass(&unit);
        EXPECT_EQ(pass.get_array_size(dimension.get()), c.size);
        if (c.code == 0) {
            EXPECT_TRUE(unit.get_messages().empty());
        } else {
            ASSERT_EQ(unit.get_messages().size(), 1u);
            EXPECT_EQ(unit.get_messages()[0].code, c.code);
            EXPECT_EQ(text_of(unit.get_messages()[0]), c.text);
        }
    }
    Compilation_unit unit;
    Recorder pass(&unit);
    // No dimension node at all is treated like empty brackets.
    EXPECT_EQ(pass.get_array_size(nullptr), -1);
}

TEST_F(Traverse_test, NegativeLiteralSizeIsReported)
{
    Compilation_unit unit;
    std::unique_ptr<St_node, void (*)(St_node*)> dimension(
        node(Ist::ARRAY_DIMENSION, nullptr, {literal(Ist::INT_LITERAL_DEC, "-3")}),
        [](St_node* n) { n->delete_tree(); });
    dimension->set_line(2);
    Recorder pass(&unit);
    // The rejected value appears in the message, while the caller receives the same -1 as for an
    // unknown size.
    EXPECT_EQ(pass.get_array_size(dimension.get()), -1);
    ASSERT_EQ(unit.get_messages().size(), 1u);
    EXPECT_EQ(unit.get_messages()[0].code, 3);
    EXPECT_EQ(text_of(unit.get_messages()[0]),
              "t.kvd:2: error: illegal array declaration with size = -3");
}

TEST_F(Traverse_test, TypeOfTheShaderBecomesANestedReference)
{
    Compilation_unit unit;
    QV::VSDK::Type_struct* inner = QV::VSDK::Type_struct::get_instance("S::P");
    unit.m_type_definitions.add(inner);
    // This gives up the test's own reference. The type has to stay available through the unit's
    // definitions, where the lookups below must find S::P.
    inner->release();
    std::unique_ptr<St_node, void (*)(St_node*)> shader_class(
        node(Ist::CLASS_DECLARATION, "shader", {node(Ist::IDENTIFIER, "S")}),
        [](St_node* n) { n->delete_tree(); });
    // The record only points to the class node, which is declared earlier and so outlives it. The
    // name S found there is the scope tried for an unqualified type.
    Compilation_unit::Shader_decl shader;
    shader.class_node = shader_class.get();

    struct Case {
        const char* what;
        const char* type;
        bool in_shader;
        const char* result; // the type text afterwards
        bool nested;
    };
    // Within S the name P matches the known type S::P and becomes a nested reference. Without a
    // shader there is no scope to try, so P stays as written. The word global and the built-in
    // float3 stay simple types even inside the shader.
    const Case cases[] = {
        {"own struct", "P", true, "S::P", true},
        {"outside a shader", "P", false, "P", false},
        {"marked global", "global", true, "global", false},
        {"built-in type", "float3", true, "float3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<St_node, void (*)(St_node*)> specifier(
            node(Ist::VARIABLE_SPECIFIERS, nullptr,
                 {node(Ist::TYPE_MODIFIER, "const"), node(Ist::SIMPLE_TYPE, c.type)}),
            [](St_node* n) { n->delete_tree(); });
        // The type sits behind the modifier at index 1. Its line is set so that the checks can
        // tell whether a newly made node inherits it.
        specifier->get_child(1)->set_line(9);
        Recorder pass(&unit);
        St_node* type =
            pass.make_type_reference_explicit(specifier.get(), c.in_shader ? &shader : nullptr);
        ASSERT_NE(type, nullptr);
        // Compared with the child as it stands after the call, so this holds both for an untouched
        // type and for a new node put in its place.
        EXPECT_EQ(type, specifier->get_child(1));
        EXPECT_EQ(type->get_node_type() == Ist::NESTED_TYPE, c.nested);
        // The caller owns the returned character array, so it is held by an array pointer that
        // frees it.
        std::unique_ptr<char[]> name(type->build_type_name());
        EXPECT_STREQ(name.get(), c.result);
        EXPECT_EQ(type->get_line(), 9);
        if (c.nested) {
            // The scope and the name are separate children of the nested type, and the scope must
            // carry the source line as well, so that later messages can point to the right place.
            EXPECT_EQ(type->get_child(0)->get_line(), 9);
            EXPECT_STREQ(type->get_child(0)->get_data_str(), "S");
            EXPECT_STREQ(type->get_child(1)->get_data_str(), "P");
        }
    }
    EXPECT_TRUE(unit.get_messages().empty());
}

} // namespace
