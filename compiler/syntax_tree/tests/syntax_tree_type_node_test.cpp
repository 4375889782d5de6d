// Type nodes of declarations and member paths into typed values.
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::VSDK;
typedef ISyntax_tree T;

struct Tree_deleter {
    void operator()(St_node* node) const { node->delete_tree(); }
};
typedef std::unique_ptr<St_node, Tree_deleter> Tree;

std::string built_name(const St_node* node)
{
    std::unique_ptr<char[]> text(node->build_type_name());
    return text.get();
}

// The node's shape: SIMPLE(data) or NESTED(part|part|...).
std::string shape(const St_node* node)
{
    if (node->get_node_type() == T::SIMPLE_TYPE)
        return std::string("SIMPLE(") + node_text(node) + ")";
    std::string parts;
    for (const St_node* c = node->get_first_child(); c; c = c->get_sibling()) {
        if (!parts.empty() || c != node->get_first_child())
            parts += "|";
        EXPECT_EQ(c->get_node_type(), T::IDENTIFIER);
        EXPECT_STREQ(c->get_file(), "gen.kvd");
        parts += node_text(c);
    }
    return "NESTED(" + parts + ")";
}

TEST(Type_nodes, built_from_type_names)
{
    const struct {
        const char* name;
        const char* shape;
        const char* text; // build_type_name of the node made
    } cases[] = {
        {"float", "SIMPLE(float)", "float"},
        {"const float", "SIMPLE(float)", "float"},
        {"uniform uniform Color", "SIMPLE(Color)", "Color"},
        {"uniform const float", "SIMPLE(float)", "float"},
        {"const uniform float", "SIMPLE(float)", "float"},
        {"constant", "SIMPLE(constant)", "constant"},
        {"", "SIMPLE()", ""},
        {"const ", "SIMPLE()", ""},
        {"A::B::C", "NESTED(A|B|C)", "A::B::C"},
        {"Outer::Inner", "NESTED(Outer|Inner)", "Outer::Inner"},
        {"::A", "NESTED(|A)", "::A"},
        {"A::", "NESTED(A|)", "A::"},
        {"A:B", "SIMPLE(A:B)", "A:B"},
        {"A:::B", "NESTED(A|:B)", "A:::B"},
        {"A::::B", "NESTED(A|::B)", "A::::B"},
        {"::", "NESTED(|)", "::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree node(St_node::create_from_type_name(c.name, "gen.kvd"));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->is_type_node());
        EXPECT_STREQ(node->get_file(), "gen.kvd");
        EXPECT_EQ(shape(node.get()), c.shape);
        EXPECT_EQ(built_name(node.get()), c.text);
    }
    Tree none(St_node::create_from_type_name(nullptr, "gen.kvd"));
    EXPECT_EQ(shape(none.get()), "SIMPLE()");
}

TEST(Type_nodes, recognised_and_found_in_declarations)
{
    Tree identifier(new St_node(T::IDENTIFIER, "a.kvd", "x"));
    EXPECT_FALSE(identifier->is_type_node());
    EXPECT_EQ(St_node::get_type_child(identifier.get()), nullptr);
    EXPECT_EQ(St_node::get_type_child(nullptr), nullptr);

    Tree declaration(new St_node(T::PARAMETER_DECLARATION, "a.kvd"));
    St_node* nested = St_node::create_from_type_name("A::B", "a.kvd");
    declaration->add_child(new St_node(T::IDENTIFIER, "a.kvd", "p"));
    declaration->add_child(nested);
    EXPECT_EQ(St_node::get_type_child(declaration.get()), nested);
    // A simple type wins over a nested one, wherever it stands.
    St_node* simple = new St_node(T::SIMPLE_TYPE, "a.kvd", "float4x4");
    declaration->add_child(simple);
    EXPECT_EQ(St_node::get_type_child(declaration.get()), simple);
    EXPECT_EQ(built_name(simple), "float4x4");

    Tree empty_nested(new St_node(T::NESTED_TYPE, "a.kvd"));
    EXPECT_EQ(built_name(empty_nested.get()), "");
    Tree no_data(new St_node(T::SIMPLE_TYPE, "a.kvd"));
    EXPECT_EQ(built_name(no_data.get()), "");
}

// ---------------------------------------------------------------------------------------------
// Member paths

class Member_paths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Mod_syntax_tree::init());
        IType* f = builtin("float");
        IType* f3 = builtin("float3");
        // struct Inner { float3 a; float u; }; struct Outer { int n; Inner t[2]; float w[]; }
        m_inner = Type_struct::get_instance("Inner");
        m_inner->add_field(f3, "a");
        m_inner->add_field(f, "u");
        m_inner_array = Type_array::get_instance(m_inner, 2);
        m_open = Type_array::get_instance(f);
        m_outer = Type_struct::get_instance("Outer");
        m_outer->add_field(builtin("int"), "n");
        m_outer->add_field(m_inner_array, "t");
        m_outer->add_field(m_open, "w");
        m_alias = Type_alias::get_instance(m_outer, "Outer_alias", 0);
        m_top = Type_struct::get_instance("Top");
        m_top->add_field(m_alias, "s");
    }
    void TearDown() override
    {
        m_top->release();
        m_alias->release();
        m_outer->release();
        m_open->release();
        m_inner_array->release();
        m_inner->release();
        Mod_syntax_tree::exit();
    }
    static IType* builtin(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }
    static int offset_of(const IType* s, const char* name)
    {
        int offset = -1;
        s->as_struct()->get_field(s->as_struct()->find_field(name), nullptr, nullptr, &offset);
        return offset;
    }

    Type_struct* m_inner = nullptr;
    Type_array* m_inner_array = nullptr;
    Type_array* m_open = nullptr;
    Type_struct* m_outer = nullptr;
    IType* m_alias = nullptr;
    Type_struct* m_top = nullptr;
};

TEST_F(Member_paths, walk_types_and_values)
{
    std::vector<std::uint64_t> storage(static_cast<size_t>(m_top->size_of()) / 8 + 1, 0);
    unsigned char* value = reinterpret_cast<unsigned char*>(storage.data());
    // Three unsized elements in their own block.
    float elements[3] = {1, 2, 3};
    unsigned char* open = value + offset_of(m_top, "s") + offset_of(m_outer, "w");
    const std::int32_t count = 3;
    std::memcpy(open, &count, sizeof count);
    float* pointer = elements;
    std::memcpy(open + 8, &pointer, sizeof pointer);

    const int s = offset_of(m_top, "s");
    const int t = s + offset_of(m_outer, "t");
    const long inner = m_inner->size_of();
    const struct {
        const char* path;
        const char* type; // null: the lookup fails
        long offset;      // from the value; -1 for the unsized block
    } cases[] = {
        {"s", "Outer_alias", s},     // a struct ends a path by its name
        {"s.t", "Inner[2]", t},
        {"s.t[1]", "Inner", t + inner},
        {"s.n", "int", s},
        {"s.n.", "int", s},          // an empty rest on a scalar
        {"s.", nullptr, 0},          // ... but not on a struct
        {"s.t[1].", nullptr, 0},     // ... but not by an empty rest
        {"s.t[1].u", "float", t + inner + offset_of(m_inner, "u")},
        {"s.t[0].a", "float3", t + offset_of(m_inner, "a")},
        {"s.t[1]a", "float3", t + inner + offset_of(m_inner, "a")},
        {"s.t[2].u", nullptr, 0},    // past the sized array
        {"s.t[-1].u", nullptr, 0},
        {"s.t[].u", "float", t + offset_of(m_inner, "u")}, // no digits: index 0
        {"s.t[1", nullptr, 0},
        {"s.t[", nullptr, 0},
        {"s.w[2]", "float", -1},
        {"s.w[3]", nullptr, 0},
        {"s.w[-1]", nullptr, 0},
        {"s.w[99999999999999999999]", nullptr, 0},
        {".s", nullptr, 0},
        {"s..n", nullptr, 0},
        {"s.x", nullptr, 0},
        {"[0]", nullptr, 0},         // an index on a struct
        {"s.n[0]", nullptr, 0},      // an index on an int
        {"s.n.m", nullptr, 0},       // a member of an int
        {"", nullptr, 0},            // the empty path on a struct
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const IType* type = nullptr;
        void* address = nullptr;
        const bool found =
            mod_syntax_tree->type_lookup_member_nested(m_top, value, c.path, &type, &address);
        ASSERT_EQ(found, c.type != nullptr);
        if (!found)
            continue;
        EXPECT_STREQ(type->get_name(), c.type);
        if (c.offset < 0)
            EXPECT_EQ(address, static_cast<void*>(elements + 2));
        else
            EXPECT_EQ(address, static_cast<void*>(value + c.offset));
        // By type only the same types come back, without addresses.
        const IType* by_type = nullptr;
        void* none = value;
        ASSERT_TRUE(
            mod_syntax_tree->type_lookup_member_nested(m_top, nullptr, c.path, &by_type, &none));
        EXPECT_EQ(by_type, type);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_FALSE(mod_syntax_tree->type_lookup_member_nested(m_top, value, nullptr, nullptr,
                                                            nullptr));
}

TEST_F(Member_paths, without_a_value_indexes_are_not_checked)
{
    const IType* type = nullptr;
    EXPECT_TRUE(mod_syntax_tree->type_lookup_member_nested(m_open, nullptr, "[-1]", &type,
                                                           nullptr));
    EXPECT_EQ(type, builtin("float"));
    EXPECT_TRUE(mod_syntax_tree->type_lookup_member_nested(m_inner_array, nullptr, "[7].u", &type,
                                                           nullptr));
    EXPECT_FALSE(mod_syntax_tree->type_lookup_member_nested(m_open, nullptr, "[", &type,
                                                            nullptr));
    // The empty path on a scalar is the scalar itself.
    float f = 0;
    void* address = nullptr;
    EXPECT_TRUE(mod_syntax_tree->type_lookup_member_nested(builtin("float"), &f, "", &type,
                                                           &address));
    EXPECT_EQ(address, &f);
    EXPECT_FALSE(mod_syntax_tree->type_lookup_member_nested(m_open, nullptr, "", &type, nullptr));
    // An alias of a struct is the struct at every step.
    EXPECT_TRUE(mod_syntax_tree->type_lookup_member_nested(m_alias, nullptr, "t[0].a", &type,
                                                           nullptr));
    EXPECT_EQ(type, builtin("float3"));
}

} // namespace
