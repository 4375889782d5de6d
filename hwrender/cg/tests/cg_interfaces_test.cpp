/*
 * Runs rewrite_interfaces on effect texts with lists of connections and checks the text and the
 * instances that come back. A connection names an interface parameter, or an interface member of
 * one of its elements, and the types connected to it; the rewrite turns these into global
 * instances and dispatching code behind the effect's own lines. Most successful rewrites then go
 * through translate_program, so the result is tested as a program and not only as text. Line
 * counts are compared throughout, because listings refer to the lines of the effect as it was
 * given.
 */
#include "hwrender/cg/cg_interfaces.h"
#include "hwrender/cg/cg_translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace QV {
namespace CGRT {
namespace {

// A surface that loops over a light array and reflects through an environment handed to a
// function as an interface argument, with two light types and an environment type after it.
const char* const EFFECT = "struct State { float3 position; float3 normal; };\n"            // 1
                           "struct Light_iterator { float3 contribution; float dot_nl; };\n" // 2
                           "interface ILight {\n"                                           // 3
                           "    Light_iterator eval(State state);\n"                        // 4
                           "};\n"                                                           // 5
                           "interface IColor { float4 eval(State state); void nothing(); };\n" // 6
                           "ILight __light_shaders[];\n"                                    // 7
                           "IColor __environment_shader;\n"                                 // 8
                           "float4 reflected(State s, IColor env) { return env.eval(s); }\n" // 9
                           "float4 fragment_main(float3 n : TEXCOORD0) : COLOR\n"           // 10
                           "{\n"                                                            // 11
                           "    State state; state.position = n; state.normal = normalize(n);\n"
                           "    float4 c = 0; // __light_shaders.length in a comment\n"     // 13
                           "    for (int i = 0; i < __light_shaders.length; i++)\n"         // 14
                           "        c.xyz += __light_shaders[i].eval(state).contribution;\n"
                           "    return c + reflected(state, __environment_shader);\n"       // 16
                           "}\n"                                                            // 17
                           "struct point_light : ILight {\n"                                // 18
                           "    float3 __light_position; float3 tint;\n"
                           "    Light_iterator eval(State state) {\n"
                           "        Light_iterator r; r.contribution = tint * length(__light_position - state.position);\n"
                           "        r.dot_nl = 1; return r; }\n"
                           "};\n"
                           "struct dim_light : ILight {\n"
                           "    float level;\n"
                           "    Light_iterator eval(State state) { Light_iterator r; r.contribution = level; r.dot_nl = 0; return r; }\n"
                           "};\n"
                           "struct flat_env : IColor { float4 colour; float4 eval(State state) { return colour; } void nothing() {} };\n";

size_t lines_in(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

TEST(Cg_interfaces, Each_connected_set_compiles_into_its_own_dispatch)
{
    const std::string effect = EFFECT;
    struct Case {
        const char* what;
        std::vector<Interface_connection> connections;
        // The expected instances in their order. An array element is named by its parameter, two
        // underscores and its index; a single interface gets the ending __c. A slot with an empty
        // type makes no instance: {"dim_light", ""} gives __light_shaders__0 and nothing for
        // element 1.
        std::vector<std::string> globals;
    } cases[] = {
        {"two light types and an environment",
         {{"__light_shaders", {"point_light", "dim_light", "point_light"}}, {"__environment_shader", {"flat_env"}}},
         {"__light_shaders__0", "__light_shaders__1", "__light_shaders__2", "__environment_shader__c"}},
        {"no lights, no environment", {}, {}},
        {"a gap in the array", {{"__light_shaders", {"dim_light", ""}}}, {"__light_shaders__0"}},
    };
    for (const Case& c : cases) {
        const Interface_rewrite out = rewrite_interfaces(effect, c.connections);
        ASSERT_TRUE(out.ok) << c.what << out.listing;
        std::vector<std::string> globals;
        for (const Interface_instance& i : out.instances)
            globals.push_back(i.global);
        EXPECT_EQ(globals, c.globals) << c.what;
        // The effect's own lines keep their numbers; the instances and dispatchers follow.
        const size_t tail = out.source.find("\n", out.source.find("float4 eval(State state) { return colour; }"));
        // tail is the newline that ends the effect's last line, found through the method of
        // flat_env that stands on it. If that method is gone, the inner search gives npos, the
        // outer one does too, and the test stops here instead of cutting at a wrong place.
        ASSERT_NE(tail, std::string::npos) << c.what;
        EXPECT_EQ(lines_in(out.source.substr(0, tail + 1)), lines_in(effect)) << c.what;
        // The base clause of the light types has to go, while the .length inside a comment,
        // checked next, must stay as it is.
        EXPECT_EQ(out.source.find(": ILight"), std::string::npos) << c.what;
        EXPECT_NE(out.source.find("// __light_shaders.length in a comment"), std::string::npos) << c.what;
        // Translating shows what searches in the text can't: that the instances, the dispatch and
        // the effect's own code fit together, also when nothing is connected at all.
        const Translated glsl = translate_program(out.source, "fragment_main", Stage::FRAGMENT);
        EXPECT_TRUE(glsl.ok) << c.what << "\n" << glsl.listing << out.source;
    }
    const Interface_rewrite lights = rewrite_interfaces(effect, cases[0].connections);
    // Three types are connected to the array, so __light_shaders.length in the loop condition has
    // become the constant 3.
    EXPECT_NE(lights.source.find("i < 3;"), std::string::npos) << lights.source;
    EXPECT_EQ(lights.instances[1].type, "dim_light");
    EXPECT_EQ(lights.instances[1].element, 1);
    // Instances 0 to 2 are the elements of the light array, so the environment is number 3. It
    // belongs to no array and has element -1.
    EXPECT_EQ(lights.instances[3].element, -1);
    // The instances are uniforms the runtime can set.
    const Translated glsl = translate_program(lights.source, "fragment_main", Stage::FRAGMENT);
    // The GLSL carries the names in their encoded form, so the search has to encode them with the
    // same function; a search for the plain name would not follow a change of the encoding.
    EXPECT_NE(glsl.glsl.find(encode_uniform_name("__light_shaders__1")), std::string::npos) << glsl.glsl;
    EXPECT_NE(glsl.glsl.find(encode_uniform_name("__environment_shader__c")), std::string::npos) << glsl.glsl;
}

// A user type whose interface stands on a later line than its name, with a comment between
// them, loses the interface but none of the lines, so listings still point at their lines.
TEST(Cg_interfaces, A_base_clause_across_lines_keeps_them)
{
    const std::string effect = "struct State { float3 position; };\n"
                               "interface IColor { float4 eval(State state); };\n"
                               "IColor __environment_shader;\n"
                               "struct flat_env :\n"
                               "    /* the\n"
                               "       base */\n"
                               "    IColor { float4 colour; float4 eval(State state) { return colour; } };\n"
                               "float4 fragment_main(float3 p : TEXCOORD0) : COLOR\n"
                               "{\n"
                               "    State state; state.position = p;\n"
                               "    return __environment_shader.eval(state);\n"
                               "}\n";
    const Interface_rewrite out = rewrite_interfaces(effect, {{"__environment_shader", {"flat_env"}}});
    ASSERT_TRUE(out.ok) << out.listing;
    const size_t main_line = out.source.find("float4 fragment_main");
    ASSERT_NE(main_line, std::string::npos) << out.source;
    EXPECT_EQ(lines_in(out.source.substr(0, main_line)), 7u) << out.source;
    // Between the type's name and its body stood the colon, a comment over two lines and the
    // interface's name. What is left there may only be blanks and newlines.
    const size_t name_end = out.source.find("struct flat_env") + std::string("struct flat_env").size();
    // This search can't stop at the interface, whose body starts with "{ float4 eval".
    const size_t body = out.source.find("{ float4 colour");
    ASSERT_LT(name_end, body) << out.source;
    const std::string between = out.source.substr(name_end, body - name_end);
    EXPECT_EQ(between.find_first_not_of(" \n"), std::string::npos) << between;
    const Translated glsl = translate_program(out.source, "fragment_main", Stage::FRAGMENT);
    EXPECT_TRUE(glsl.ok) << glsl.listing << out.source;
}

// A light type with an interface member (its shadow) is compiled once per instance for what
// that instance's member holds: two instances of one type with different shadows each reach
// their own, and a member left unconnected answers zeros.
TEST(Cg_interfaces, An_interface_member_of_each_instance_reaches_what_is_connected_to_it)
{
    const std::string effect = "struct State { float3 position; };\n"
                               "interface IColor { float4 eval(State state); };\n"
                               "interface ILight { float4 eval(State state); };\n"
                               "ILight __light_shaders[];\n"
                               "float4 fragment_main(float3 p : TEXCOORD0) : COLOR\n"
                               "{\n"
                               "    State state; state.position = p; float4 c = 0;\n"
                               "    for (int i = 0; i < __light_shaders.length; i++) c += __light_shaders[i].eval(state);\n"
                               "    return c;\n"
                               "}\n"
                               "struct shadowed_light : ILight {\n"
                               "    float4 tint;\n"
                               "    IColor __shadow_shader;\n"
                               "    float4 eval(State state) { return tint * __shadow_shader.eval(state); }\n"
                               "};\n"
                               "struct half_shadow : IColor { float4 eval(State state) { return 0.5; } };\n"
                               "struct map_shadow : IColor { float __mode; sampler2D __map;\n"
                               "    float4 eval(State state) { return __mode * tex2D(__map, state.position.xy); } };\n";
    // The member of an element is addressed by a path with the element's index. Element 2 has no
    // entry here, which makes its shadow the unconnected one.
    const std::vector<Interface_connection> connections = {
        {"__light_shaders", {"shadowed_light", "shadowed_light", "shadowed_light"}},
        {"__light_shaders[0].__shadow_shader", {"half_shadow"}},
        {"__light_shaders[1].__shadow_shader", {"map_shadow"}},
    };
    const Interface_rewrite out = rewrite_interfaces(effect, connections);
    ASSERT_TRUE(out.ok) << out.listing;
    struct Expected {
        const char* global;
        const char* parameter;
        const char* type;
    };
    // An instance is followed at once by what is connected to its member, before the next element.
    // The member's global is the owner's global, then __m, then the member's own name:
    // __light_shaders__0, __m and __shadow_shader give __light_shaders__0__m__shadow_shader. The
    // unconnected member of element 2 adds no row.
    const Expected expected[] = {
        {"__light_shaders__0", "__light_shaders", "shadowed_light"},
        {"__light_shaders__0__m__shadow_shader", "__light_shaders[0].__shadow_shader", "half_shadow"},
        {"__light_shaders__1", "__light_shaders", "shadowed_light"},
        {"__light_shaders__1__m__shadow_shader", "__light_shaders[1].__shadow_shader", "map_shadow"},
        {"__light_shaders__2", "__light_shaders", "shadowed_light"},
    };
    // Fatal on purpose: the loop below indexes the instances by the length of the expected table.
    ASSERT_EQ(out.instances.size(), std::size(expected)) << out.source;
    for (size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(out.instances[k].global, expected[k].global);
        EXPECT_EQ(out.instances[k].parameter, expected[k].parameter);
        EXPECT_EQ(out.instances[k].type, expected[k].type);
    }
    // Each light reads its own member: the first shadow's slot, the second's, none.
    EXPECT_NE(out.source.find("static IColor __light_shaders__0__h__shadow_shader = {0};"), std::string::npos) << out.source;
    // The number in braces selects the instance of IColor to call: half_shadow is 0 and map_shadow
    // is 1. The third light, without a shadow, holds -1, which is the number of no instance.
    EXPECT_NE(out.source.find("static IColor __light_shaders__1__h__shadow_shader = {1};"), std::string::npos) << out.source;
    EXPECT_NE(out.source.find("static IColor __light_shaders__2__h__shadow_shader = {-1};"), std::string::npos) << out.source;
    // The method of shadowed_light is written out again for the second light, with the member's
    // name replaced by that light's own global. One shared copy could not tell the lights apart.
    EXPECT_NE(out.source.find("return tint * __light_shaders__1__h__shadow_shader.eval(state);"), std::string::npos);
    // All that is added comes after the effect: exactly one more line lies between its end and the
    // first of these globals, so no line of the effect has moved.
    EXPECT_EQ(lines_in(out.source.substr(0, out.source.find("static IColor __light_shaders__0"))), lines_in(effect) + 1);
    const Translated glsl = translate_program(out.source, "fragment_main", Stage::FRAGMENT);
    ASSERT_TRUE(glsl.ok) << glsl.listing << out.source;
    // The members of a connected type become uniforms too, found under the global of the instance,
    // a dot and the member's name.
    EXPECT_NE(glsl.glsl.find(encode_uniform_name("__light_shaders__1__m__shadow_shader.__mode")), std::string::npos)
        << glsl.glsl;
}

TEST(Cg_interfaces, A_source_without_interfaces_stays_and_a_broken_one_is_reported_at_its_line)
{
    // The word interface inside a comment is no declaration, so this text must come back
    // unchanged.
    const Interface_rewrite plain = rewrite_interfaces("float4 f() { return 1; } // interface I\n", {});
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.source, "float4 f() { return 1; } // interface I\n");
    EXPECT_TRUE(plain.instances.empty());
    struct Case {
        const char* source;
        const char* listing;
    } cases[] = {
        {"float x;\n\ninterface I { float4 eval(\n", "(3) : error C0000: interface I has no end\n"},
        {"interface\n", "(1) : error C0000: an interface needs a name and a body\n"},
        {"struct S { float a; };\ninterface I { float a; };\n",
         "(2) : error C0000: interface I holds something that is no method\n"},
        {"interface I { f(); };\n", "(1) : error C0000: method f of I has no result type\n"},
        {"interface I { void f(); };\ninterface I { void g(); };\n", "(2) : error C0000: interface I is declared twice\n"},
    };
    for (const Case& c : cases) {
        const Interface_rewrite out = rewrite_interfaces(c.source, {});
        EXPECT_FALSE(out.ok) << c.source;
        EXPECT_EQ(out.listing, c.listing) << c.source;
        // A refusal hands back no half-rewritten text that a caller might go on to compile.
        EXPECT_TRUE(out.source.empty());
    }
}

// An open array of another type takes the count of what is connected to it, with or without
// interfaces in the source; ".length" follows; an array of nothing still has one element.
TEST(Cg_interfaces, Open_arrays_of_other_types_take_the_connected_count)
{
    struct Case {
        const char* source;
        size_t count;
        // With three connected, t[] becomes t[3] and t.length becomes 3, while the t[] in the
        // comment stays. Nothing connected gives t[1], as GLSL has no arrays of size zero. In the
        // last row nothing names u, so it stays open, and so does the array parameter of the
        // function.
        const char* want;
    } cases[] = {
        {"usamplerRECT t[];\nint n() { return t.length; } // t[]\n", 3,
         "usamplerRECT t[3];\nint n() { return 3; } // t[]\n"},
        {"usamplerRECT t[ ];\n", 0, "usamplerRECT t[1];\n"},
        {"float4 f(float a[]) { return 1; }\nusamplerRECT u[];\n", 2, "float4 f(float a[]) { return 1; }\nusamplerRECT u[];\n"},
    };
    for (const Case& c : cases) {
        // The last row connects a name that its source does not have; the other rows connect their
        // t.
        const std::string name = std::string(c.source).find("u[]") != std::string::npos ? "unconnected" : "t";
        // The connected types are empty strings: for a parameter that is no interface only their
        // number counts.
        const Interface_rewrite out =
            rewrite_interfaces(c.source, {{name, std::vector<std::string>(c.count, std::string())}});
        ASSERT_TRUE(out.ok) << c.source << out.listing;
        EXPECT_EQ(out.source, c.want);
        EXPECT_EQ(lines_in(out.source), lines_in(c.source));
    }
    // Beside interfaces the open array is sized too.
    const Interface_rewrite both = rewrite_interfaces(std::string(EFFECT) + "usamplerRECT __cuda[];\n",
                                                      {{"__light_shaders", {"dim_light"}}, {"__cuda", {"", ""}}});
    ASSERT_TRUE(both.ok) << both.listing;
    // Both slots of __cuda are empty and still count, so the size is 2.
    EXPECT_NE(both.source.find("usamplerRECT __cuda[2];"), std::string::npos) << both.source;
}

} // namespace
} // namespace CGRT
} // namespace QV
