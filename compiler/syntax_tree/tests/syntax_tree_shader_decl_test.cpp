/*
 * Checks the record kept for a shader class, its table of techniques, and the name sets used to
 * choose among them. The records hold plain pointers into syntax trees that the tests build by
 * hand, and names, kinds and parents are read from those nodes, so a record needs its class_node
 * before it can answer or be entered as a technique. One fixture covers technique choice on a
 * small tree, plain tests cover the set operations, and a second fixture covers class data, member
 * methods, constructors and copying. Both fixtures delete their tree at the end, so a test that
 * hangs its new nodes under the root need not free them.
 */
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;
typedef Compilation_unit::Shader_decl Shader_decl;

std::vector<std::string> names_of(const Technique_set& set)
{
    CONT::Array<const char*> names;
    set.get_names(&names);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < names.size(); ++i)
        out.push_back(names[i]);
    return out;
}

// A shader with the techniques a and b (added in the order b, a); b has the technique b2.
class Technique_test : public ::testing::Test {
protected:
    Technique_test()
        : root(node(Ist::DECLARATION_LIST, nullptr,
                    {shader("shader", "S", {}), shader("technique", "a", {}),
                     shader("technique", "b", {}), shader("technique", "b2", {})}))
    {
        // The records are paired with the children of the root by position, so the order of the
        // pointer array must match the order of the shaders in the list above: S, a, b, b2.
        St_node* child = root->get_first_child();
        Shader_decl* records[] = {&s, &a, &b, &b2};
        for (Shader_decl* record : records) {
            record->class_node = child;
            child = child->get_sibling();
        }
        // The nodes come first because add_technique files a record under the name found through
        // its class_node. Adding b before a lets the tests tell name order from insertion order.
        s.add_technique(&b);
        s.add_technique(&a);
        b.add_technique(&b2);
    }
    // This body runs before the record members are destroyed, so they briefly hold pointers to
    // deleted nodes. Destroying a record must therefore not read its class_node.
    ~Technique_test() override { root->delete_tree(); }

    St_node* root;
    Shader_decl s, a, b, b2;
};

TEST_F(Technique_test, ChoiceFollowsWantedNamesOrFirstInNameOrder)
{
    // The name c matches no technique of s, so the choice falls to the first in name order. That
    // is a, although b was added earlier, and a has no techniques to descend into.
    Technique_set only_c;
    only_c.add("c");
    EXPECT_EQ(s.get_technique_decl(only_c), &a);

    Technique_set with_b;
    with_b.add("b");
    // b has a technique of its own; none is wanted, so its first one is chosen.
    EXPECT_EQ(s.get_technique_decl(with_b), &b2);

    // Here both levels match by name: b is picked under s, then b2 under b. The case above reaches
    // the same record through the fallback at the second level.
    Technique_set with_b_and_b2;
    with_b_and_b2.add("b");
    with_b_and_b2.add("b2");
    EXPECT_EQ(s.get_technique_decl(with_b_and_b2), &b2);

    // A record without techniques is its own choice.
    EXPECT_EQ(a.get_technique_decl(only_c), &a);
}

TEST_F(Technique_test, TechniqueSetListsNamesInOrder)
{
    Technique_set set;
    // Only the direct techniques are listed. The nested b2 is absent, although b is in the result.
    EXPECT_TRUE(s.get_technique_set(&set));
    EXPECT_EQ(names_of(set), (std::vector<std::string>{"a", "b"}));

    // A record without techniques reports false and must leave the caller's set as it was. The
    // entry z would reveal both a cleared set and an added name.
    Technique_set untouched;
    untouched.add("z");
    EXPECT_FALSE(a.get_technique_set(&untouched));
    EXPECT_EQ(names_of(untouched), (std::vector<std::string>{"z"}));
}

TEST_F(Technique_test, AddingATechniqueOfAKnownNameChangesNothing)
{
    // The new record shares the node of a and so has the same name. The entry that came first
    // wins: the count stays 2 and the table still leads to a, not to other.
    Shader_decl other;
    other.class_node = a.class_node;
    s.add_technique(&other);
    EXPECT_EQ(s.techniques.get_count(), 2u);
    EXPECT_EQ(s.techniques.find("a")->m_value.second, &a);
}

TEST(Technique_set_test, AddFindMergeIntersect)
{
    Technique_set x;
    // Three calls leave one entry, because a repeated name and a null pointer are both ignored.
    x.add("x");
    x.add("x");
    x.add(nullptr);
    EXPECT_EQ(x.get_count(), 1u);
    EXPECT_TRUE(x.find("x"));
    EXPECT_FALSE(x.find("y"));
    Technique_set yz;
    // Added as z, y so that the sorted listing after the merge cannot come from insertion order.
    yz.add("z");
    yz.add("y");
    EXPECT_FALSE(x.intersect(yz));
    x.merge(yz);
    EXPECT_EQ(names_of(x), (std::vector<std::string>{"x", "y", "z"}));
    // The same question was answered with false before the merge. Now x holds y and z as well, so
    // the two sets overlap.
    EXPECT_TRUE(x.intersect(yz));
}

TEST(Technique_set_test, MergeSetsJoinsOverlappingSets)
{
    // The first and third sets share x, and the third and fourth share z, so the three become one
    // although the first and fourth have no name in common. The set with y touches none of them
    // and stays alone, which turns four sets into two.
    const std::vector<std::vector<const char*>> input = {{"x"}, {"y"}, {"x", "z"}, {"z", "w"}};
    CONT::Array<Technique_set> sets;
    for (const auto& names : input) {
        Technique_set set;
        for (const char* name : names)
            set.add(name);
        sets.append(set);
    }
    Technique_set::merge_sets(&sets);
    ASSERT_EQ(sets.size(), 2u);
    // The joined set keeps the place of its earliest member, index 0, and the untouched set
    // follows it.
    EXPECT_EQ(names_of(sets[0]), (std::vector<std::string>{"w", "x", "z"}));
    EXPECT_EQ(names_of(sets[1]), (std::vector<std::string>{"y"}));
}

TEST(Technique_set_test, MergeSetsLeavesDisjointSets)
{
    CONT::Array<Technique_set> sets;
    for (const char* name : {"a", "b", "c"}) {
        Technique_set set;
        set.add(name);
        sets.append(set);
    }
    Technique_set::merge_sets(&sets);
    // The count has to stop the test on failure, since index 2 is read next.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(names_of(sets[2]), (std::vector<std::string>{"c"}));
}

// ---------------------------------------------------------------------------------------------

class Shader_record_test : public ::testing::Test {
protected:
    // Blocks and methods that add_member_method attaches end up below root, so this one call frees
    // them too.
    ~Shader_record_test() override { root->delete_tree(); }
    St_node* root = node(Ist::CLASS_DECLARATION, "shader", {node(Ist::IDENTIFIER, "S")});
};

TEST_F(Shader_record_test, NamesKindsAndParent)
{
    Shader_decl record;
    record.class_node = root;
    EXPECT_STREQ(record.get_shader_name(), "S");
    EXPECT_EQ(record.get_class_type(), Shader_decl::CLASS_SHADER);
    EXPECT_EQ(record.get_parent_name(), nullptr);
    EXPECT_EQ(record.get_parent_spec_node(), nullptr);
    // The record was set up before this child existed. The parent name is looked up in the tree
    // when asked for, so a later change to the node is seen at once.
    root->add_child(node(Ist::SUPERCLASS, "Base"));
    EXPECT_STREQ(record.get_parent_name(), "Base");

    struct Case {
        const char* keyword;
        int kind;
    } cases[] = {{"brdf", Shader_decl::CLASS_BRDF},
                 {"technique", Shader_decl::CLASS_TECHNIQUE},
                 {"shader", Shader_decl::CLASS_SHADER},
                 {"struct", Shader_decl::CLASS_SHADER}};
    for (const Case& c : cases) {
        // The kind follows the keyword stored in the node at the time of the call. The last row
        // shows that struct is not a kind of its own but counts as CLASS_SHADER.
        root->set_data(c.keyword, -1);
        EXPECT_EQ(record.get_class_type(), c.kind) << c.keyword;
    }
    // With no class_node there is nothing to read a name from, and the getters answer null instead
    // of following the pointer.
    Shader_decl empty;
    EXPECT_EQ(empty.get_shader_name(), nullptr);
    EXPECT_EQ(empty.get_parent_name(), nullptr);
}

TEST_F(Shader_record_test, AddMemberMethodCreatesAndReusesGeneratedBlock)
{
    Shader_decl record;
    record.class_node = root;
    St_node* first = function("first", {}, {});
    St_node* second = function("second", {}, {});
    // The class has no block list yet, so this call has to create both the list and a member block
    // inside it. The file name __generated__ marks a block that has no source text behind it.
    record.add_member_method(first);
    St_node* blocks = root->get_child(Ist::CLASS_BLOCK_LIST);
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(blocks->get_child_count(), 1);
    St_node* generated = blocks->get_first_child();
    EXPECT_STREQ(generated->get_data_str(), "member");
    EXPECT_STREQ(generated->get_file(), "__generated__");
    // The generated block is now the first member block, so the second method joins it and no
    // further block appears. The record's own method list grows alongside the tree.
    record.add_member_method(second);
    EXPECT_EQ(blocks->get_child_count(), 1);
    EXPECT_EQ(generated->get_child_count(), 2);
    EXPECT_EQ(record.methods.get_count(), 2);
    EXPECT_EQ(record.get_member_method("second"), second);
    EXPECT_EQ(record.get_member_method("third"), nullptr);
}

TEST_F(Shader_record_test, AddMemberMethodUsesTheFirstMemberBlock)
{
    // The input block stands first to show that the block is chosen by its kind, not its position.
    // Of the two member blocks the earlier one, at index 1, takes the method, and the count of 3
    // shows that none was generated.
    root->add_child(node(Ist::CLASS_BLOCK_LIST, nullptr,
                         {block("input", {}), block("member", {}), block("member", {})}));
    Shader_decl record;
    record.class_node = root;
    St_node* method = function("m", {}, {});
    record.add_member_method(method);
    St_node* blocks = root->get_child(Ist::CLASS_BLOCK_LIST);
    EXPECT_EQ(blocks->get_child_count(), 3);
    EXPECT_EQ(blocks->get_child(0)->get_child_count(), 0);
    EXPECT_EQ(blocks->get_child(1)->get_first_child(), method);
}

TEST_F(Shader_record_test, ConstructorsAndDestructorsBySpelling)
{
    St_node* const_ctor = node(Ist::CONSTRUCTOR_DEFINITION, nullptr,
                               {node(Ist::CONSTRUCTOR_DECLARATION, "const")});
    St_node* ctor = node(Ist::CONSTRUCTOR_DEFINITION, nullptr, {node(Ist::CONSTRUCTOR_DECLARATION)});
    St_node* const_dtor = node(Ist::DESTRUCTOR_DEFINITION, nullptr,
                               {node(Ist::DESTRUCTOR_DECLARATION, "const")});
    // The text constant merely begins with const. It has to land in the plain destructor slot, so
    // the spelling must be compared as a whole and not by prefix.
    St_node* dtor = node(Ist::DESTRUCTOR_DEFINITION, nullptr,
                         {node(Ist::DESTRUCTOR_DECLARATION, "constant")});
    for (St_node* n : {const_ctor, ctor, const_dtor, dtor})
        root->add_child(n);
    Shader_decl record;
    // A call fills just the slot that fits the node, so the plain constructor stays null until its
    // own node is passed.
    record.set_ctor_dtor(const_ctor);
    EXPECT_EQ(record.const_constructor, const_ctor);
    EXPECT_EQ(record.constructor, nullptr);
    record.set_ctor_dtor(ctor);
    record.set_ctor_dtor(const_dtor);
    record.set_ctor_dtor(dtor);
    EXPECT_EQ(record.constructor, ctor);
    EXPECT_EQ(record.const_destructor, const_dtor);
    EXPECT_EQ(record.destructor, dtor);
}

TEST_F(Shader_record_test, AssignmentAppendsListsAndKeepsSceneDataAndCallFlag)
{
    St_node* v = variable("float", {node(Ist::INIT_IDENTIFIER, "v")});
    root->add_child(v);
    Shader_decl source;
    source.class_node = root;
    source.inputs.append(v);
    source.state_variable_usage[5] = true;
    source.calls_shader = true;
    Shader_decl target;
    // Assignment takes over the node, the input and the usage flag, but not calls_shader: the
    // target keeps its own value, which is false here.
    target = source;
    EXPECT_EQ(target.class_node, root);
    EXPECT_EQ(target.inputs.get(0), v);
    EXPECT_TRUE(target.state_variable_usage[5]);
    EXPECT_FALSE(target.calls_shader);

    // Copy construction differs from assignment in that it does carry calls_shader over. The lists
    // are separate afterwards, as appending to the copy leaves the source with one input.
    Shader_decl copied(source);
    copied.inputs.append(v);
    EXPECT_EQ(source.inputs.get_count(), 1);
    EXPECT_TRUE(copied.calls_shader);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
