/*
 * These tests drive the rename and clone functions of Graph_renames with a scripted prompt in
 * place of a dialog. Each test queues answers, runs one operation on nodes built by the fixture,
 * then compares the resulting names with the prompts asked and the messages shown. Between them
 * they cover empty, taken, unrepresentable and cancelled input.
 */
#include "prod/veskgui/vgraph/graph_renames.h"

#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;

// Answers from a script; an answer of "\x18" cancels.
struct Scripted_prompt : Name_prompt {
    std::deque<std::string> answers;
    std::vector<std::string> asked;   // prompt | initial entry
    bool ask(const std::string& prompt, std::string& entry) override
    {
        // Recorded before the answer is looked at, so a cancelled prompt still shows up in asked.
        asked.push_back(prompt + "|" + entry);
        // An exhausted script cancels too, so an operation that asks more often than expected ends
        // instead of looping. The cancel answer is not popped, so any further question is
        // cancelled as well.
        if (answers.empty() || answers.front() == "\x18")
            return false;
        entry = answers.front();
        answers.pop_front();
        return true;
    }
    std::vector<std::string> told;
    void show_message(const std::string& text) override { told.push_back(text); }
};

// Collects errors in a list so that a test can assert that node creation reported none.
struct Quiet_host : Node_creation_host {
    std::vector<std::string> errors;
    void show_error(const std::string& title, const std::string& text) override { errors.push_back(title + ": " + text); }
};

class Graph_renames_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    Scripted_prompt prompt;
};

TEST_F(Graph_renames_test, renaming_a_node)
{
    // Unrepresentable characters become underscores byte by byte: the two UTF-8 bytes of the
    // umlaut give the two underscores in 'Gr__n'. A leading digit gets a 'kvd_' prefix instead.
    // Only such a change is told to the user; the suffix that makes 'b' unique as 'b_1' is not.
    const struct {
        std::vector<std::string> answers;
        const char* name;
        std::vector<std::string> asked;
        const char* told;   // what the user is told of the name, null for nothing
    } cases[] = {
        {{"fresh"}, "fresh", {"Enter new name for node:|a"}, nullptr},
        {{"my node"}, "my_node", {"Enter new name for node:|a"},
         "'my node' is not a name Korvid can hold: the node is named 'my_node'."},
        {{"1x"}, "kvd_1x", {"Enter new name for node:|a"},
         "'1x' is not a name Korvid can hold: the node is named 'kvd_1x'."},
        {{"Gr\xc3\xbcn"}, "Gr__n", {"Enter new name for node:|a"},
         "'Gr\xc3\xbcn' is not a name Korvid can hold: the node is named 'Gr__n'."},
        // Taken by another node: made unique.
        {{"b"}, "b_1", {"Enter new name for node:|a"}, nullptr},
        {{"b c"}, "b_c", {"Enter new name for node:|a"}, "'b c' is not a name Korvid can hold: the node is named 'b_c'."},
        {{"", "again"}, "again", {"Enter new name for node:|a", "Name is empty, please choose a new name for node:|"},
         nullptr},
        {{"\x18"}, "a", {"Enter new name for node:|a"}, nullptr},
        {{"a"}, "a", {"Enter new name for node:|a"}, nullptr},
    };
    for (const auto& c : cases) {
        Graph_node* a = add("Vec", "a");
        // Holds the name 'b' so that the case renaming to 'b' collides.
        Graph_node* b = add("Vec", "b");
        prompt = Scripted_prompt();
        prompt.answers.assign(c.answers.begin(), c.answers.end());
        Graph_renames::rename_node(&project, a, &prompt);
        EXPECT_EQ(a->get_name(), c.name) << c.name;
        EXPECT_EQ(prompt.asked, c.asked) << c.name;
        EXPECT_EQ(prompt.told, c.told ? std::vector<std::string>{c.told} : std::vector<std::string>()) << c.name;
        // Both nodes leave the project, and are destroyed at the end of the pass, so the next case
        // starts with 'a' and 'b' free again.
        std::unique_ptr<Graph_node> gone_a = project.remove_node(a), gone_b = project.remove_node(b);
    }
}

TEST_F(Graph_renames_test, renaming_a_class_asks_until_the_name_is_free)
{
    Graph_node* a = add("Vec", "a");
    // The empty answer and the existing fixture class 'Scalar' each cause another question, and
    // the third answer is accepted as 'new_class'. Every question offers 'Vec' again, whereas the
    // node rename above offers an empty entry after an empty answer.
    prompt.answers = {"", "Scalar", "new class"};
    EXPECT_TRUE(Graph_renames::rename_node_class(&project, a, &prompt));
    EXPECT_EQ(a->get_class()->get_name(), "new_class");
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Enter new name for node class:|Vec",
                                                       "Name is empty, please choose a new name for node class:|Vec",
                                                       "Node class 'Scalar' already exists, choose a new unique name|Vec"}));
    EXPECT_EQ(prompt.told, std::vector<std::string>{"'new class' is not a name Korvid can hold: the node class is "
                                                    "named 'new_class'."});
    prompt = Scripted_prompt();
    // Cancelling returns false and must keep the name given by the first rename.
    prompt.answers = {"\x18"};
    EXPECT_FALSE(Graph_renames::rename_node_class(&project, a, &prompt));
    EXPECT_EQ(a->get_class()->get_name(), "new_class");
}

TEST_F(Graph_renames_test, cloning_a_class_places_a_node_of_the_clone)
{
    Graph_node* a = add("Vec", "a");
    Quiet_host host;
    Node_creation creation(&project, &host);
    const float position[2] = {1.5f, -2.0f};
    // 'Vec' is refused because the class being cloned still holds it, so 'Vec2' is the name used.
    // The initial entry is the node's name 'a', not the name of its class.
    prompt.answers = {"Vec", "Vec2"};
    Graph_node* made = Graph_renames::clone_node_class(&project, a, &prompt, &creation, position, nullptr);
    // Stops the test here on null, since the checks below dereference the new node.
    ASSERT_TRUE(made);
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Enter name for new node class:|a",
                                                       "Node class 'Vec' already exists, choose a new unique name|a"}));
    ASSERT_TRUE(project.find_node_class("Vec2"));
    EXPECT_EQ(made->get_class(), project.find_node_class("Vec2"));
    EXPECT_NE(project.find_node_class("Vec2"), project.find_node_class("Vec"));
    // Vec declares inputs a and b, so a clone with two inputs shows that the parameters were
    // carried over.
    EXPECT_EQ(made->inputs().size(), 2u);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(made)->position[0], 1.5f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(made)->position[1], -2.0f);
    EXPECT_TRUE(host.errors.empty());
}

} // namespace
