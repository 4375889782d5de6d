/*
 * Walks small shader graphs with Shader_collect and checks which values are collected, under which
 * names, and what the rules make of them. Each test records rules in a Shader_fixture, stores
 * declarations and shaders, builds the evaluator, calls walk_shader() and then looks at the
 * collected set or asks get_value() for a result. Collecting runs by shader class and parameter
 * name, evaluation by result name over what was collected, so the walk has to come first. The
 * collector is given pointers to the evaluator and the transaction, and both stay alive for the
 * whole test.
 */
#include "softshader/simplify/shader_collect.h"

#include "base/log/testing/log_capture.h"
#include "softshader/simplify/testing/shader_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace QV {
namespace SSHAD {
namespace {

using namespace TESTING;
using LOG::TESTING::Log_capture;

// Gives null for a name that was not collected. The pointer leads into the collector's own set, so
// it must not be used after the collector is gone.
const Param_info* collected(const Shader_collect& c, const char* name)
{
    auto found = c.get_collected_values().find(std::string(name));
    return found == c.get_collected_values().end() ? nullptr : &*found;
}

TEST(Shader_collect, the_first_stored_match_and_the_first_visited_shader_win)
{
    Log_capture log(0xFFF);
    Shader_fixture f;
    // The order matters: the first two rules compete within the class, and the last two are
    // generic rules that must stay out of the way when the class has stored a value.
    f.collect("::phong", "color", "diffuse");
    f.collect("::phong", "color", "base");
    f.collect("", "color", "diffuse");
    f.collect("", "color", "generic");
    // The class is the name from its "::" on, so "lib::phong" is matched by rules for "::phong".
    DB::Tag phong = f.declare("lib::phong", {color("color", {0.1f, 0.2f, 0.3f, 1})});
    DB::Tag lambert = f.declare("lambert", {color("color", {0.9f, 0.1f, 0.1f, 1})});
    Rule_evaluator rules = f.evaluator();

    {
        Shader_collect c(&rules);
        // The shader has no arguments, so the colour collected is the declared default.
        c.walk_shader(&f.transaction, f.function(phong, {}, "p"), nullptr);
        ASSERT_NE(collected(c, "diffuse"), nullptr);
        EXPECT_EQ(collected(c, "diffuse")->color_value.g, 0.2f);
        EXPECT_EQ(collected(c, "diffuse")->shader_name, "::phong");
        EXPECT_EQ(collected(c, "diffuse")->parameter_name, "::phong.color");
        EXPECT_EQ(collected(c, "base"), nullptr) << "the first stored match ends the search";
        EXPECT_EQ(collected(c, "generic"), nullptr) << "a class rule that stored keeps the generic ones out";
    }
    {
        // Another class falls to the generic rules; a name without "::" is its own class.
        Shader_collect c(&rules);
        c.walk_shader(&f.transaction, f.function(lambert, {}, "l"), nullptr);
        ASSERT_NE(collected(c, "diffuse"), nullptr);
        EXPECT_EQ(collected(c, "diffuse")->shader_name, "lambert");
        EXPECT_EQ(collected(c, "diffuse")->color_value.r, 0.9f);
    }
    {
        // Two shaders with a colour each: the one visited first stays, the other is logged.
        // Parameters are walked in the order of their ids.
        log.clear();
        // Ids depend on which names were registered earlier, so the test asks for the order
        // instead of assuming that "a" comes first.
        const bool a_first = ATTR::Attribute::id_lookup("a") < ATTR::Attribute::id_lookup("b");
        DB::Tag two = f.declare("lib::pair", {attached(color("a", {0, 0, 0, 1}), f.function(phong, {}, "first")),
                                              attached(color("b", {0, 0, 0, 1}), f.function(lambert, {}, "second"))});
        Shader_collect c(&rules);
        c.walk_shader(&f.transaction, f.function(two, {}, "two"), nullptr);
        ASSERT_NE(collected(c, "diffuse"), nullptr);
        // Either shader stores its colour as "diffuse": phong has green 0.2 and lambert 0.1, so
        // green tells which one was visited first.
        EXPECT_EQ(collected(c, "diffuse")->color_value.g, a_first ? 0.2f : 0.1f);
        EXPECT_TRUE(log.contains("diffuse has already been collected"));
    }
}

TEST(Shader_collect, an_attached_shader_is_collected_in_its_own_class_and_replaces_the_value)
{
    Log_capture log(0xFFF);
    Shader_fixture f;
    f.collect("::top", "color", "top_color");
    f.collect("::top", "gloss", "top_gloss");
    f.collect("::tex", "value", "texture");
    // The tag 77 leads to no stored element. Collecting copies the number and does not open the
    // texture.
    DB::Tag texture_decl = f.declare("lib::tex", {tag_value("value", DB::Tag(77), ATTR::TYPE_TEXTURE2D)});
    DB::Tag texture = f.function(texture_decl, {}, "tex1");
    DB::Tag top_decl = f.declare("lib::top", {color("color", {1, 1, 1, 1}), scalar("gloss", 0.25f)});
    // The argument has a colour of its own, red, and a shader attached to it. The attachment wins,
    // so the red must not appear under "top_color".
    DB::Tag top = f.function(top_decl, {attached(color("color", {1, 0, 0, 1}), texture)}, "top1");
    Rule_evaluator rules = f.evaluator();
    Shader_collect c(&rules);
    c.walk_shader(&f.transaction, top, nullptr);
    EXPECT_EQ(collected(c, "top_color"), nullptr);
    ASSERT_NE(collected(c, "texture"), nullptr);
    EXPECT_EQ(collected(c, "texture")->tag_value, 77u);
    ASSERT_NE(collected(c, "top_gloss"), nullptr) << "the walk goes on after the attached shader";
    EXPECT_EQ(collected(c, "top_gloss")->scalar_value, 0.25f);
}

TEST(Shader_collect, nesting_is_cut_after_fifty_one_levels_and_shared_graphs_are_walked_once)
{
    Log_capture log(0xFFF);
    Shader_fixture f;
    // A chain of 60 shaders, each of its own class with a value "v" collected as vN, and a
    // non-shader attachment first at each level that must not use up a level.
    DB::Tag not_a_shader = f.declare("just_a_declaration", {});
    DB::Tag below;
    // Built from the bottom up, since a shader can be attached only once its tag is known. Level
    // 59 has nothing below it, and after the loop `below` is level 0, where the walk starts.
    for (int level = 59; level >= 0; --level) {
        const std::string cls = "lib::c" + std::to_string(level);
        // Each level collects under a name of its own, so the set of names shows exactly how deep
        // the walk went.
        f.collect(("::c" + std::to_string(level)).c_str(), "v", ("v" + std::to_string(level)).c_str());
        DB::Tag decl = below.is_valid()
                           ? f.declare(cls, {attached(scalar("a", 0), not_a_shader),
                                             attached(scalar("b", 0), below), scalar("v", float(level))})
                           : f.declare(cls, {scalar("v", float(level))});
        below = f.function(decl, {});
    }
    Rule_evaluator rules = f.evaluator();
    Shader_collect c(&rules);
    c.walk_shader(&f.transaction, below, nullptr);
    for (int level = 0; level < 60; ++level) {
        const Param_info* v = collected(c, ("v" + std::to_string(level)).c_str());
        // Levels 0 to 50 are the 51 that are visited; v51 and deeper must be absent.
        if (level < 51) {
            ASSERT_NE(v, nullptr) << level;
            EXPECT_EQ(v->scalar_value, float(level));
        } else {
            EXPECT_EQ(v, nullptr) << level;
        }
    }

    // A lattice of 40 levels where every shader is attached twice to the one above has 2^40
    // paths; a cycle back to the top closes it. Each shader is walked once.
    Shader_fixture g;
    g.collect("", "v", "v");
    // The tag is chosen before the top shader exists. Level 39 is attached to it first, and level
    // 0 is stored under it last, which closes the cycle.
    DB::Tag top_tag(5000);
    DB::Tag next = top_tag;
    for (int level = 39; level >= 0; --level) {
        DB::Tag decl = g.declare("lattice", {attached(scalar("x", 0), next), attached(scalar("y", 0), next),
                                             scalar("v", float(level))});
        next = level == 0 ? g.function(decl, {}, "top", DB::Tag(), top_tag) : g.function(decl, {});
    }
    Rule_evaluator lattice_rules = g.evaluator();
    Shader_collect d(&lattice_rules);
    // The lattice is 40 levels deep and so within the 51 allowed; the depth limit would not keep
    // this walk short. It ends in reasonable time because a shader already visited is not entered
    // again.
    d.walk_shader(&g.transaction, top_tag, nullptr);
    EXPECT_NE(collected(d, "v"), nullptr);
}

TEST(Shader_collect, argument_override_and_default_choose_the_value)
{
    struct Case {
        const char* what;
        bool argument;
        bool override_value;
        ATTR::Attribute_propagation propagation;
        float expected;
    };
    // The three sources have different numbers: 0.2 is the argument, 0.9 the override and 0.5 the
    // default. Argument and override compete just in the first two cases, and there the
    // propagation decides.
    const Case cases[] = {
        {"argument over override of a standard parameter", true, true, ATTR::PROPAGATION_STANDARD, 0.2f},
        {"override over argument of an override parameter", true, true, ATTR::PROPAGATION_OVERRIDE, 0.9f},
        {"override without argument", false, true, ATTR::PROPAGATION_STANDARD, 0.9f},
        {"argument without override", true, false, ATTR::PROPAGATION_OVERRIDE, 0.2f},
        {"declared default", false, false, ATTR::PROPAGATION_STANDARD, 0.5f},
    };
    for (const Case& c : cases) {
        Shader_fixture f;
        f.collect("", "k", "k");
        f.collect("", "inner_k", "inner_k");
        // The attached shader has an argument too: overrides are for the top level only.
        DB::Tag inner_decl = f.declare("inner", {scalar("inner_k", 0.5f)});
        DB::Tag inner = f.function(inner_decl, {scalar("inner_k", 0.2f)});
        // The propagation is set on the declared parameter. The argument built below has the
        // standard one in all cases, so it is the declaration that settles who wins.
        DB::Tag decl = f.declare("top", {scalar("k", 0.5f, c.propagation),
                                         attached(scalar("link", 0), inner)});
        DB::Tag shader = c.argument ? f.function(decl, {scalar("k", 0.2f)}) : f.function(decl, {});
        ATTR::Attribute_set overrides;
        if (c.override_value) {
            // The override set holds both names, so an override that reached the attached shader
            // would find a value there.
            overrides.attach(scalar("k", 0.9f));
            overrides.attach(scalar("inner_k", 0.9f));
        }
        Rule_evaluator rules = f.evaluator();
        Shader_collect collect(&rules);
        collect.walk_shader(&f.transaction, shader, &overrides);
        ASSERT_NE(collected(collect, "k"), nullptr) << c.what;
        EXPECT_EQ(collected(collect, "k")->scalar_value, c.expected) << c.what;
        ASSERT_NE(collected(collect, "inner_k"), nullptr) << c.what;
        // This is the attached shader's own argument, taken in place of its default 0.5.
        EXPECT_EQ(collected(collect, "inner_k")->scalar_value, 0.2f) << c.what;
    }
}

TEST(Shader_collect, subscripts_pick_elements_and_components_within_the_value)
{
    Log_capture log(0xFFF);
    Shader_fixture f;
    // A rule without a subscript on an array applies to its elements in turn, and the first one to
    // store wins.
    f.collect("", "other", "first");
    f.collect("", "list[2]", "third");
    f.collect("", "list[3]", "beyond");
    // repeatUV is a single vector and no array, so here the subscript picks a component: [1] is y,
    // which is 4, and [2] does not exist in a vector of two.
    f.collect("", "repeatUV[1]", "repv");
    f.collect("", "repeatUV[2]", "no_such_component");
    DB::Tag decl = f.declare("arrays", {color_list("list", {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}),
                                        color_list("other", {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}),
                                        vector2("repeatUV", 3, 4)});
    Rule_evaluator rules = f.evaluator();
    Shader_collect c(&rules);
    c.walk_shader(&f.transaction, f.function(decl, {}), nullptr);
    ASSERT_NE(collected(c, "first"), nullptr);
    EXPECT_EQ(collected(c, "first")->color_value.r, 1.0f);
    ASSERT_NE(collected(c, "third"), nullptr);
    EXPECT_EQ(collected(c, "third")->color_value.b, 1.0f);
    EXPECT_EQ(collected(c, "beyond"), nullptr) << "a subscript past the element count";
    // Only "other" is collected under this name, so the message comes from its second and third
    // colours, which find the name taken.
    EXPECT_TRUE(log.contains("first has already been collected"));
    ASSERT_NE(collected(c, "repv"), nullptr);
    // A picked component has the type of the component, not of the vector, and can therefore be
    // read as a scalar.
    EXPECT_EQ(collected(c, "repv")->type_code, unsigned(ATTR::TYPE_SCALAR));
    EXPECT_EQ(collected(c, "repv")->scalar_value, 4.0f);
    EXPECT_EQ(collected(c, "no_such_component"), nullptr);
}

TEST(Shader_collect, transparency_comes_from_a_material_node_or_an_output)
{
    struct Case {
        const char* what;
        bool node;
        const char* output;
        bool expected;
    };
    const Case cases[] = {
        {"material with a transparency node", true, nullptr, true},
        {"output named transparency", false, "transparency", true},
        {"output of another name", false, "Transparency", false},
        {"nothing", false, nullptr, false},
    };
    for (const Case& c : cases) {
        Shader_fixture f;
        DB::Tag material;
        if (c.node) {
            auto* m = new MATERIAL::Material_decl;
            // Tag 1 has no function behind it: it is enough that the material names a transparency
            // node.
            m->set_shader_node(MATERIAL::SHADER_TRANSPARENCY, DB::Typed_tag<FUNCTION::Function>(1));
            material = f.transaction.store(m);
        }
        DB::Tag decl = c.output ? f.declare("d", {}, {scalar(c.output, 0)}) : f.declare("d", {});
        Rule_evaluator rules = f.evaluator();
        Shader_collect collect(&rules);
        // Without a node `material` is still the invalid tag, so the answer has to come from the
        // outputs of the declaration. Their names are compared with regard to case.
        collect.walk_shader(&f.transaction, f.function(decl, {}, nullptr, material), nullptr);
        EXPECT_EQ(collect.is_transparent(), c.expected) << c.what;
    }
}

TEST(Shader_collect, results_are_evaluated_in_the_requested_type)
{
    Log_capture log(0xFFF);
    Shader_fixture f;
    f.collect("", "base", "diffuse_base");
    f.collect("", "flag", "flag");
    f.collect("", "map", "map");
    // A parameter whose name looks like a number, set up to see whether the name or the number
    // wins in the "fresnel" rule.
    f.collect("", "0.25", "0.25");
    DB::Tag decl = f.declare("d", {color("base", {0.2f, 0.4f, 0.6f, 0.8f}), boolean("flag", true),
                                   tag_value("map", DB::Tag(9), ATTR::TYPE_TEXTURE2D),
                                   scalar("0.25", 0.75f)});
    // The first rule of a result has to fail for the second to be seen: "missing" was never
    // collected.
    f.rules.start_eval("diffuse", "missing * 2");
    f.rules.start_eval("diffuse", "diffuse_base * 0.5");
    f.rules.start_eval("ambience", "diffuse_base");
    f.rules.start_eval("shininess", "diffuse_base");
    f.rules.start_eval("shininess", "0.5abc");
    f.rules.start_eval("method", "0.5");
    f.rules.start_eval("altu", "flag");
    f.rules.start_eval("decay_rate", "flag");
    f.rules.start_eval("texture", "map");
    f.rules.start_eval("fresnel", "0.25");
    Rule_evaluator rules = f.evaluator();
    Shader_collect c(&rules);
    c.walk_shader(&f.transaction, f.function(decl, {}), nullptr);

    // The outputs start with values that no rule yields, so a call that returned true without
    // writing would be noticed.
    qv::math::Color color(9, 9, 9, 9);
    ASSERT_TRUE(c.get_value("diffuse", &color)) << "the rule after an unknown operand is tried";
    // 0.5 is applied to all four channels: red 0.2 becomes 0.1 and alpha 0.8 becomes 0.4.
    EXPECT_FLOAT_EQ(color.r, 0.1f);
    EXPECT_FLOAT_EQ(color.a, 0.4f);
    ASSERT_TRUE(c.get_value("ambience", &color));
    EXPECT_EQ(color.b, 0.6f);
    float scalar_out = -1;
    // The first rule yields a colour, which does not fit a scalar, so the next is tried. "0.5abc"
    // is no collected name and is read as 0.5: the leading number counts here, whereas
    // parse_rule_number() refuses trailing text.
    ASSERT_TRUE(c.get_value("shininess", &scalar_out)) << "a colour is no scalar; the number is";
    EXPECT_EQ(scalar_out, 0.5f);
    int integer_out = -1;
    ASSERT_TRUE(c.get_value("method", &integer_out));
    EXPECT_EQ(integer_out, 0) << "a scalar read as an integer is truncated";
    bool flag = false;
    ASSERT_TRUE(c.get_value("altu", &flag));
    EXPECT_TRUE(flag);
    integer_out = -1;
    // The rule itself is fine and the flag was collected, but the type does not fit and there is
    // no further rule, so the output keeps its -1.
    EXPECT_FALSE(c.get_value("decay_rate", &integer_out)) << "a boolean is no integer";
    EXPECT_EQ(integer_out, -1);
    DB::Tag tag;
    ASSERT_TRUE(c.get_value("texture", &tag)) << "a texture satisfies a tag";
    EXPECT_EQ(tag.get_uint(), 9u);
    // Collected names are searched before the text is read as a number, so "0.25" gives the
    // parameter's 0.75.
    ASSERT_TRUE(c.get_value("fresnel", &scalar_out));
    EXPECT_EQ(scalar_out, 0.75f) << "a collected name shadows the number it spells";
    // A result without rules and a null name both return false, just like a result whose rules all
    // fail.
    EXPECT_FALSE(c.get_value("repu", &scalar_out)) << "no rule";
    EXPECT_FALSE(c.get_value(nullptr, &scalar_out));
}

TEST(Shader_collect, type_compatibility_table)
{
    struct Case {
        ATTR::Type_code a, b;
        bool compatible;
    };
    // Types fit if they are equal, if both are numbers such as int8 and scalar, or if both refer
    // to an element such as shader and brdf. Booleans and double scalars are not among the
    // numbers, and vectors of different sizes do not mix.
    const Case cases[] = {
        {ATTR::TYPE_COLOR, ATTR::TYPE_COLOR, true},     {ATTR::TYPE_INT8, ATTR::TYPE_SCALAR, true},
        {ATTR::TYPE_INT64, ATTR::TYPE_INT32, true},     {ATTR::TYPE_BOOLEAN, ATTR::TYPE_INT32, false},
        {ATTR::TYPE_COLOR, ATTR::TYPE_SCALAR, false},   {ATTR::TYPE_TEXTURE2D, ATTR::TYPE_TAG, true},
        {ATTR::TYPE_SHADER, ATTR::TYPE_BRDF, true},     {ATTR::TYPE_DSCALAR, ATTR::TYPE_SCALAR, false},
        {ATTR::TYPE_TAG, ATTR::TYPE_INT32, false},      {ATTR::TYPE_VECTOR2, ATTR::TYPE_VECTOR3, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shader_collect::compatible_types(c.a, c.b), c.compatible) << c.a << " " << c.b;
        // The relation is symmetric, so each pair is tried both ways round.
        EXPECT_EQ(Shader_collect::compatible_types(c.b, c.a), c.compatible) << c.b << " " << c.a;
    }
    // A value that was never filled fits nothing, not even a tag.
    EXPECT_FALSE(Shader_collect::compatible_types(Param_info::NO_VALUE, ATTR::TYPE_TAG));
}

} // namespace
} // namespace SSHAD
} // namespace QV
