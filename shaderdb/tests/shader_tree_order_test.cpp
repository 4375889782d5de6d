/*
 * Builds small graphs of functions in a test transaction and checks two ways of walking them. The
 * iterator starts at the root and goes down through the inputs, visiting each element once, and
 * copes with cycles. The ordered listing puts each function after all it reads from, and fails on
 * a cycle, a bad node or too deep a chain. The fixture stores the elements first and wires them
 * afterwards, which is what makes cycles possible.
 */
#include "shaderdb/shaderdb_iteration.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using QV::SHADERDB::Shadergraph_iterator;

namespace {

// A scene of functions whose inputs are wired by attachments.
class Trees : public ::testing::Test {
protected:
    void SetUp() override { log.only_modules({SYSTEM::M_SHDB}); }

    // Gives each function a declaration of its own, stored under the name with _decl added and
    // remembered in decls, so that a test can name the declarations it expects.
    Tag function(const char* name)
    {
        const Tag decl = t.store(new FUNCDECL::Function_decl, (std::string(name) + "_decl").c_str());
        decls[name] = decl;
        return t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl)), name);
    }
    // Attaches `target` to the parameter of the element (function or material).
    void attach(Tag to, const char* parameter, Tag target, bool interface = false, const char* member = nullptr)
    {
        // The element is fetched pinned and released by unpin at the end. In between it is edited
        // in place through the const_cast, so its tag stays the same and nothing is stored anew.
        DB::Info* info = t.get_element(to, true);
        ASSERT_NE(info, nullptr);
        auto* element = const_cast<DB::Element_base*>(info->get_element());
        ATTR::Attribute_set* set = nullptr;
        if (auto* f = dynamic_cast<FUNCTION::Function*>(element))
            set = &f->get_input();
        else if (auto* m = dynamic_cast<MATERIAL::Material*>(element))
            set = &m->get_input();
        ASSERT_NE(set, nullptr);
        ATTR::Attribute* attribute = const_cast<ATTR::Attribute*>(set->lookup(parameter));
        // An attribute that exists is reused, so repeated calls for one parameter add further
        // attachments to it. A new one is looked up again after the set has taken it.
        if (!attribute) {
            set->attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_SCALAR, parameter)));
            attribute = const_cast<ATTR::Attribute*>(set->lookup(parameter));
        }
        attribute->add_attachment(ATTR::Attachment(member, target, "result", interface));
        info->unpin();
    }
    std::vector<Tag> walk(Tag root)
    {
        std::vector<Tag> out;
        for (Shadergraph_iterator it(root, &t); !it.at_end(); it.next())
            out.push_back(it.get_tag());
        return out;
    }

    LOG::TESTING::Log_capture log{0xFFF};
    DB::TESTING::Map_transaction t;
    std::map<std::string, Tag> decls;
};

TEST_F(Trees, iterator_visits_each_function_once)
{
    const Tag f = function("f");
    const Tag g = function("g");
    const Tag h = function("h");
    const Tag i = function("i");
    const Tag material = t.store(new MATERIAL::Material, "m");
    attach(material, "b", f);
    attach(material, "a", f);
    attach(f, "x", g);
    attach(f, "x", g); // the same link twice
    attach(f, "y", h, true); // interface attachments are not followed
    attach(g, "z", f);       // back to f: visited already
    attach(material, "c", i);
    // The walk is depth first: f is entered through parameter a, g follows as its input, and only
    // then does c lead to i. Breadth first would give m, f, i, g. The function h is missing
    // because only an interface attachment leads to it.
    EXPECT_EQ(walk(material), (std::vector<Tag>{material, f, g, i}));
    EXPECT_EQ(walk(h), (std::vector<Tag>{h}));
    // An invalid root, and likewise a declaration as root, gives an iterator that is at its end
    // from the start.
    EXPECT_TRUE(walk(Tag()).empty());
    EXPECT_TRUE(walk(decls["f"]).empty());
}

TEST_F(Trees, links_are_followed_by_parameter_name)
{
    const Tag root = function("root");
    const Tag first = function("first");
    const Tag second = function("second");
    attach(root, "b", first);
    attach(root, "a", second);
    // Parameter a comes before b although b was attached first, so the order does not depend on
    // the order of wiring.
    EXPECT_EQ(walk(root), (std::vector<Tag>{root, second, first}));
}

TEST_F(Trees, function_order)
{
    const Tag f = function("f");
    const Tag g = function("g");
    const Tag h = function("h");
    attach(f, "a", g);
    attach(f, "b", h);
    attach(g, "c", h);
    std::vector<Tag> functions, declarations;
    ASSERT_TRUE(SHADERDB::get_shadertree_functions_in_order(f, &t, &functions, &declarations));
    // Inputs come before their users: f leads to g, g to h, so h is listed first. The second link
    // to h, from f, adds nothing.
    EXPECT_EQ(functions, (std::vector<Tag>{h, g, f}));
    EXPECT_EQ(declarations, (std::vector<Tag>{decls["h"], decls["g"], decls["f"]}));

    std::vector<Tag> both;
    // Both results may go to the same vector. The declarations then form the first block and the
    // functions the second, each block in dependency order.
    ASSERT_TRUE(SHADERDB::get_shadertree_functions_in_order(f, &t, &both, &both));
    EXPECT_EQ(both, (std::vector<Tag>{decls["h"], decls["g"], decls["f"], h, g, f}));
    EXPECT_TRUE(log.empty()) << log.all_text();
}

TEST_F(Trees, failures_leave_the_lists_empty)
{
    const Tag f = function("f");
    const Tag g = function("g");
    const Tag material = t.store(new MATERIAL::Material, "m");
    const Tag zero = function("zero");
    // This attaches an invalid target, which is an error, unlike a parameter with no attachment at
    // all.
    attach(zero, "a", Tag());
    attach(f, "a", g);
    attach(g, "b", f);
    struct Case {
        Tag root;
        const char* warning;
    };
    // The first row is the cycle of f and g, where no order can put each after the other. The
    // iterator accepts such a graph; the ordered listing has to refuse it.
    const std::vector<Case> cases = {
        {f, "Shader tree node recursion failed"},
        {Tag(), "Shader tree has invalid node"},
        {material, "Shader tree has a non-function node"},
        {zero, "Shader tree has invalid attachment target."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        log.clear();
        // The list starts with an entry of its own, so finding it empty proves that a failing call
        // clears what the caller passed in.
        std::vector<Tag> both{Tag(99)};
        EXPECT_FALSE(SHADERDB::get_shadertree_functions_in_order(c.root, &t, &both, &both));
        EXPECT_TRUE(both.empty());
        EXPECT_EQ(log.texts(LOG::SEV_WARNING), std::vector<std::string>{c.warning});
    }
}

TEST_F(Trees, chains_are_bounded_at_one_hundred_levels)
{
    std::vector<Tag> chain{function("n0")};
    for (int k = 1; k <= 101; ++k) {
        chain.push_back(function(("n" + std::to_string(k)).c_str()));
        attach(chain[static_cast<size_t>(k - 1)], "in", chain.back());
    }
    std::vector<Tag> functions;
    // The chain has 102 functions, n0 to n101. From n1 there are 101 functions and 100 links,
    // which is the deepest accepted; starting at n0 adds one link and fails with the same warning
    // as a cycle.
    EXPECT_TRUE(SHADERDB::get_shadertree_functions_in_order(chain[1], &t, &functions, nullptr));
    EXPECT_EQ(functions.size(), 101u);
    EXPECT_EQ(functions.front(), chain.back());
    EXPECT_FALSE(SHADERDB::get_shadertree_functions_in_order(chain[0], &t, &functions, nullptr));
    EXPECT_EQ(log.texts(LOG::SEV_WARNING), std::vector<std::string>{"Shader tree node recursion failed"});
}

// Forty layers of diamonds: each layer's two functions both feed on the next layer's two, so
// a walk that repeats shared sub-trees would take 2^40 steps.
TEST_F(Trees, wide_diamonds_are_walked_once)
{
    const Tag root = function("root");
    std::vector<Tag> layer{root};
    std::vector<Tag> all{root};
    for (int k = 0; k < 40; ++k) {
        std::vector<Tag> next{function(("l" + std::to_string(k) + "a").c_str()),
                              function(("l" + std::to_string(k) + "b").c_str())};
        for (Tag above : layer)
            for (size_t n = 0; n < next.size(); ++n)
                attach(above, n == 0 ? "a" : "b", next[n]);
        layer = next;
        all.insert(all.end(), next.begin(), next.end());
    }
    std::vector<Tag> functions;
    ASSERT_TRUE(SHADERDB::get_shadertree_functions_in_order(root, &t, &functions, nullptr));
    // The root and forty pairs make 81 functions, and each must be listed once however many paths
    // lead to it.
    EXPECT_EQ(functions.size(), all.size());
    EXPECT_EQ(functions.back(), root);
    EXPECT_EQ(walk(root).size(), all.size());
}

TEST_F(Trees, attribute_sets_as_roots)
{
    const Tag f = function("f");
    const Tag g = function("g");
    attach(f, "a", g);
    ATTR::Attribute_set set;
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, "p");
    attribute->add_attachment(ATTR::Attachment(nullptr, f, "result", false));
    set.attach(ATTR::Attribute_ptr(attribute));
    std::vector<Tag> functions;
    // The set is not an element and has no tag, so only the functions reached from its attachments
    // are listed, inputs first.
    ASSERT_TRUE(SHADERDB::get_shadertree_functions_in_order(set, &t, &functions, nullptr));
    EXPECT_EQ(functions, (std::vector<Tag>{g, f}));
}

} // namespace
