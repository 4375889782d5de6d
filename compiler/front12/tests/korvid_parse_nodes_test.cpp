// What happens to the nodes of declarations already parsed when the text goes wrong later:
// a syntax error keeps them in the tree, a text nesting too deeply frees them all (the leak
// checker of the sanitizer build watches both), and a good text keeps every declaration.
#include "compiler/front12/testing/korvid_test_support.h"

#include <gtest/gtest.h>

#include <string>

using korvid_test::Parse;
using korvid_test::parse;
using korvid_test::St_node;

namespace {

std::string declarations(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "float f" + std::to_string(i) + "(float a) { return a * " + std::to_string(i) +
                ".5 + max(a, 1.0); }\nint g" + std::to_string(i) + ", h" + std::to_string(i) +
                " = 3;\n";
    return text;
}

int top_level_count(const St_node* root)
{
    int n = 0;
    for (const St_node* c = root ? root->get_first_child() : nullptr; c; c = c->get_sibling())
        ++n;
    return n;
}

} // namespace

TEST(Korvid_parse_nodes, declarations_before_a_failure_are_kept_or_freed)
{
    // Every declaration of a good text is in its list.
    Parse good = parse(declarations(40));
    ASSERT_TRUE(good.messages.empty());
    ASSERT_TRUE(good.root);
    EXPECT_EQ(top_level_count(good.root.get()), 40 * 2);

    // A syntax error after good declarations: they stay, the broken one is reported.
    Parse broken = parse(declarations(10) + "float bad( { }\n" + declarations(3));
    EXPECT_FALSE(broken.messages.empty());
    ASSERT_TRUE(broken.root);
    EXPECT_GE(top_level_count(broken.root.get()), 10 * 2);

    // Text nesting too deeply after good declarations ends the parse without a tree.
    Parse deep = parse(declarations(10) + "void main() { x = " + std::string(20000, '(') + "1" +
                       std::string(20000, ')') + "; }\n");
    ASSERT_EQ(deep.messages.size(), 1u);
    EXPECT_NE(deep.messages[0].find("text nests too deeply to be parsed"), std::string::npos);
    EXPECT_FALSE(deep.root);
}
