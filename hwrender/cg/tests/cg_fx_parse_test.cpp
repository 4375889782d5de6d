/*
 * Parses effect texts with parse_effect and checks both halves of the result: the parameters,
 * structs, techniques and passes that were read, and the program text that is left in hlsl for the
 * compiler. The first two tests look at these halves for the same sample, k_effect; the others
 * bring small texts of their own, mostly in tables. No state is shared, as parse_effect is called
 * anew for each text. Where a later check indexes into a list, an ASSERT on its size or on the
 * absence of errors comes first.
 */
#include "hwrender/cg/cg_fx_parse.h"

#include <gtest/gtest.h>

namespace QV {
namespace CGRT {
namespace {

const char* const k_effect = R"(// a sample
float4x4 mvp : ModelViewProjection;
float4 tint <string UIName = "Tint"; float UIMin = 0.0;> = {1, 0.5, -0.25, 1};
float weights[3] = {1, 2, 3};
string name = "plain";
texture tex_map <string ResourceName = "a.png";>;
sampler2D tex = sampler_state { Texture = <tex_map>; MinFilter = Linear; };
static const float k = 2.0;
struct Light { float3 position; float4 color; };
Light sun;
float4 vs(float4 p : POSITION, uniform float scale) : POSITION { return mul(mvp, p) * scale; }
float4 fs() : COLOR { return tint * k; }
technique Main < string Purpose = "draw"; > {
    pass first < int order = 1; > {
        DepthTestEnable = true;
        BlendFunc = int2(SrcAlpha, OneMinusSrcAlpha);
        VertexProgram = compile vp40 vs(2.0);
        FragmentProgram = compile fp40 fs();
    }
    pass {
        VertexProgram = compile vp40 vs(weights[0]);
    }
}
technique Other { pass p { FragmentProgram = compile fp40 fs(); } }
)";

TEST(Effect_reading, Reads_parameters_techniques_passes_and_states)
{
    const Fx_source fx = parse_effect(k_effect);
    ASSERT_TRUE(fx.errors.empty()) << format_listing(fx.errors);
    ASSERT_EQ(fx.techniques.size(), 2u);
    const Fx_technique& main = fx.techniques[0];
    EXPECT_EQ(main.name, "Main");
    EXPECT_EQ(main.line, 13);
    ASSERT_EQ(main.annotations.size(), 1u);
    EXPECT_EQ(main.annotations[0].value, "draw");
    ASSERT_EQ(main.passes.size(), 2u);
    EXPECT_EQ(main.passes[0].name, "first");
    EXPECT_EQ(main.passes[1].name, "");
    ASSERT_EQ(main.passes[0].states.size(), 4u);
    // The value is the text of the whole right side: the comma inside the parentheses does not
    // split it.
    EXPECT_EQ(main.passes[0].states[1].value, "int2(SrcAlpha, OneMinusSrcAlpha)");
    const Fx_state& vp = main.passes[0].states[2];
    EXPECT_TRUE(vp.is_compile);
    EXPECT_EQ(vp.profile, "vp40");
    EXPECT_EQ(vp.entry, "vs");
    ASSERT_EQ(vp.args.size(), 1u);
    EXPECT_EQ(vp.args[0], "2.0");
    // An argument is kept as text, not evaluated: weights[0] stays as written although its
    // default, 1, is known.
    EXPECT_EQ(main.passes[1].states[0].args, std::vector<std::string>{"weights[0]"});
    EXPECT_TRUE(main.passes[0].states[3].args.empty());

    // The effect's parameters; the static constant is none.
    std::vector<std::string> names;
    for (const Fx_parameter& p : fx.parameters)
        names.push_back(p.name);
    // Parameters come in the order of their declarations, on which the indices below rely: 1 is
    // tint, 5 is tex. The struct Light is no parameter, but the variable sun of that type is.
    EXPECT_EQ(names, (std::vector<std::string>{"mvp", "tint", "weights", "name", "tex_map", "tex", "sun"}));
    EXPECT_EQ(fx.parameters[0].semantic, "ModelViewProjection");
    EXPECT_EQ(fx.parameters[1].defaults, (std::vector<double>{1, 0.5, -0.25, 1}));
    ASSERT_EQ(fx.parameters[1].annotations.size(), 2u);
    EXPECT_EQ(fx.parameters[1].annotations[0].value, "Tint");
    EXPECT_TRUE(fx.parameters[1].annotations[0].is_string);
    EXPECT_EQ(fx.parameters[2].array_size, 3);
    EXPECT_EQ(fx.parameters[3].string_value, "plain");
    ASSERT_EQ(fx.parameters[5].sampler_states.size(), 2u);
    // The angle brackets around the texture's name are not part of the value.
    EXPECT_EQ(fx.parameters[5].sampler_states[0].value, "tex_map");
    ASSERT_EQ(fx.structs.size(), 1u);
    EXPECT_EQ(fx.structs[0].members.size(), 2u);
}

TEST(Effect_reading, The_programs_text_keeps_its_lines_without_the_effect_pieces)
{
    const Fx_source fx = parse_effect(k_effect);
    ASSERT_TRUE(fx.errors.empty());
    // Equal size means that what is taken out is replaced character for character. It is an ASSERT
    // because the next line walks k_effect by the length of hlsl, and a longer hlsl would lead it
    // past the end of the string.
    ASSERT_EQ(fx.hlsl.size(), std::string(k_effect).size());
    EXPECT_EQ(std::count(fx.hlsl.begin(), fx.hlsl.end(), '\n'), std::count(k_effect, k_effect + fx.hlsl.size(), '\n'));
    for (const char* gone : {"technique", "UIName", "sampler_state", "ResourceName", "string", "1, 0.5", "compile"})
        EXPECT_EQ(fx.hlsl.find(gone), std::string::npos) << gone;
    for (const char* kept : {"float4x4 mvp : ModelViewProjection;", "static const float k = 2.0;", "sampler2D tex",
                             "float4 fs() : COLOR { return tint * k; }", "struct Light"})
        EXPECT_NE(fx.hlsl.find(kept), std::string::npos) << kept;
}

// The effect is read as the programs' compiler sees it: parameters of branches not taken are
// not the effect's, and an object-like macro gives an array its size.
TEST(Effect_reading, Conditions_and_macros_are_followed)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> parameters;
        int array_size;
    };
    // The number is the array size of the first parameter, 0 for one that is no array. In the
    // group inside a branch not taken, the inner #endif must close only the inner #if: the #else
    // then belongs to the outer #if 0, and b is read.
    const Case cases[] = {
        {"a defined size", "#define N 3\nfloat a[N];\n", {"a"}, 3},
        {"ifdef of a missing name", "#ifdef N\nfloat a[N];\n#endif\nfloat b;\n", {"b"}, 0},
        {"ifndef and else", "#ifndef N\nfloat a;\n#else\nfloat b;\n#endif\n", {"a"}, 0},
        {"if 0 with elif", "#if 0\nfloat a;\n#elif defined(M)\nfloat b;\n#else\nfloat c;\n#endif\n", {"c"}, 0},
        {"nested groups", "#define M\n#ifdef M\n#if 0\nfloat a;\n#else\nfloat b;\n#endif\n#endif\n", {"b"}, 0},
        {"a group inside a branch not taken", "#if 0\n#if 1\nfloat a;\n#endif\n#else\nfloat b;\n#endif\n", {"b"}, 0},
        {"undef", "#define N 2\n#undef N\n#ifdef N\nfloat a;\n#endif\nfloat b;\n", {"b"}, 0},
        {"a condition not evaluated counts as true", "#if N > 2\nfloat a;\n#endif\n", {"a"}, 0},
        {"a continued define", "#define N \\\n 4\nfloat a[N];\n", {"a"}, 4},
        {"an unbalanced endif", "#endif\nfloat a;\n", {"a"}, 0},
    };
    for (const Case& c : cases) {
        const Fx_source fx = parse_effect(c.text);
        EXPECT_TRUE(fx.errors.empty()) << c.name << ": " << format_listing(fx.errors);
        std::vector<std::string> names;
        for (const Fx_parameter& p : fx.parameters)
            names.push_back(p.name);
        EXPECT_EQ(names, c.parameters) << c.name;
        if (!fx.parameters.empty()) {
            EXPECT_EQ(fx.parameters[0].array_size, c.array_size) << c.name;
        }
    }
}

TEST(Effect_reading, Faults_are_reported_at_their_line)
{
    struct Case {
        const char* text;
        int line;
        const char* part;
    } cases[] = {
        {"float4 c;\ntechnique t {\n pass p {\n  VertexProgram = compile vp40 vs(;\n }\n}\n", 6, "end of file"},
        {"float4 c;\n\ntechnique t { pass p { DepthTestEnable true; } }\n", 3, "'true'"},
        {"float4 c\nfloat4 d;\n", 2, "'float4'"},
        {"/* open\n\n", 1, "unterminated comment"},
        {"string s = \"abc\n", 1, "unterminated string"},
        {"technique t { notapass { } }", 1, "'notapass'"},
        {"float a, b;", 1, "one parameter per declaration"},
        {"float a[] ;", 1, "needs a size"},
        {"}", 1, "'}'"},
    };
    for (const Case& c : cases) {
        const Fx_source fx = parse_effect(c.text);
        // One fault gives one error, with no others following from it, and leaves no technique
        // behind, even one begun before the fault.
        ASSERT_EQ(fx.errors.size(), 1u) << c.text;
        EXPECT_EQ(fx.errors[0].line, c.line) << c.text;
        EXPECT_NE(fx.errors[0].message.find(c.part), std::string::npos) << fx.errors[0].message;
        EXPECT_TRUE(fx.techniques.empty());
        EXPECT_EQ(format_listing(fx.errors).rfind("(" + std::to_string(c.line) + ") : error C0000: ", 0), 0u);
    }
}

// Samplers, like interfaces, may be declared without a size, to be sized when the textures are
// known; other types still need one.
TEST(Effect_reading, Sampler_arrays_may_be_open)
{
    for (const char* text : {"usamplerRECT t[];\n", "samplerRECT t[] ;\n", "sampler2D t[];\n"}) {
        const Fx_source fx = parse_effect(text);
        ASSERT_TRUE(fx.errors.empty()) << text << format_listing(fx.errors);
        ASSERT_EQ(fx.parameters.size(), 1u);
        EXPECT_TRUE(fx.parameters[0].unsized) << text;
    }
    EXPECT_FALSE(parse_effect("int t[];\n").errors.empty());
}

TEST(Effect_reading, Deep_nesting_is_walked_without_running_out_of_stack)
{
    // A parser that called itself for every brace would need 200000 frames here. The second text
    // leaves 100000 parentheses open, which has to end in an error, not in a crash.
    const std::string deep = "float4 f() { " + std::string(200000, '{') + std::string(200000, '}') + " }\ntechnique t { pass { } }";
    const Fx_source fx = parse_effect(deep);
    EXPECT_TRUE(fx.errors.empty());
    EXPECT_EQ(fx.techniques.size(), 1u);
    const Fx_source open = parse_effect("float4 f() { " + std::string(100000, '('));
    EXPECT_FALSE(open.errors.empty());
}

} // namespace
} // namespace CGRT
} // namespace QV
