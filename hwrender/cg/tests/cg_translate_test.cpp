/*
 * Checks the way from Cg source to GLSL: the rewriting of words that only Cg has, the turning of
 * compiler messages into listing lines, and whole translations of one entry point for one stage.
 * Most tests translate a small source and search the GLSL for the pieces that matter, with the
 * GLSL or the listing printed on failure. Translations share a cache and compiler tables that live
 * across calls, so tests that count compiler runs or free the tables use texts of their own, which
 * an earlier translation cannot have left in the cache.
 */
#include "hwrender/cg/cg_translate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace QV {
namespace CGRT {
namespace {

TEST(Cg_rewrite, Cg_only_words_become_hlsl_and_lines_stay)
{
    // Receives the names of the rectangle samplers, which look like ordinary 2D samplers once the
    // text is rewritten.
    std::vector<std::string> rect;
    const std::string out = rewrite_cg_only("fixed4 c; fixed2x2 m;\nsamplerRECT img;\n"
                                            "// fixed in a comment\nfloat4 f(float2 uv) { return texRECT(img, uv); }\n"
                                            "float fixedness; debug(c);",
                                            &rect);
    EXPECT_NE(out.find("float4 c; float2x2 m;"), std::string::npos) << out;
    // The shorter word is padded with spaces to the length of the old one: samplerRECT has eleven
    // letters and sampler2D nine, so two spaces join the one already there. texRECT becomes tex2D
    // in the same way, and the columns stay put.
    EXPECT_NE(out.find("sampler2D   img;"), std::string::npos) << out;
    EXPECT_NE(out.find("tex2D  (img, uv)"), std::string::npos) << out;
    EXPECT_NE(out.find("// fixed in a comment"), std::string::npos);
    // Only whole words are replaced, so a name that merely begins with fixed is left alone.
    EXPECT_NE(out.find("fixedness"), std::string::npos);
    EXPECT_NE(out.find("\n#define debug(x) cg_debug_out(x)\n#line 1\nfloat4 c;"), std::string::npos) << out;
    EXPECT_EQ(rect, std::vector<std::string>{"img"});
}

TEST(Cg_listing, Compiler_messages_become_listing_lines)
{
    // A message with a line number is listed at that line, with one code for errors and another
    // for warnings. The closing count of errors is dropped, as is text that is no message at all.
    // Where the number is missing, is not a number or is too large for an int, the line becomes 0
    // and the text is kept whole.
    struct Case {
        const char* log;
        const char* listing;
    } cases[] = {
        {"ERROR: 0:12: 'foo' : undeclared identifier\nERROR: 1 compilation errors.  No code generated.\n",
         "(12) : error C1008: 'foo' : undeclared identifier\n"},
        {"WARNING: 0:3: 'x' : unused\n", "(3) : warning C7011: 'x' : unused\n"},
        {"ERROR: Linking fragment stage: Missing entry point\n", "(0) : error C1008: Linking fragment stage: Missing entry point\n"},
        {"ERROR: 0:abc: text\n", "(0) : error C1008: 0:abc: text\n"},
        {"nothing to see\n", ""},
        {"ERROR: 0:99999999999999: huge\n", "(0) : error C1008: 0:99999999999999: huge\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_compiler_log(c.log), c.listing) << c.log;
}

TEST(Cg_translate, Semantics_become_gl_builtins_and_globals_plain_uniforms)
{
    // Both entry points stand in one source, and each translation below picks its own by name and
    // stage.
    const char* source = "float4x4 mvp; float4 tint; sampler2D tex;\n"
                         "struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
                         "V vs(float4 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = mul(mvp, p); o.uv = uv; return o; }\n"
                         "fixed4 fs(float2 uv : TEXCOORD0) : COLOR { return tint * tex2D(tex, uv); }\n";
    const Translated v = translate_program(source, "vs", Stage::VERTEX);
    ASSERT_TRUE(v.ok) << v.listing;
    // A global reaches GLSL with cgu in front of its name, so the runtime can tell it from the
    // built-in names and find its parameter again.
    EXPECT_NE(v.glsl.find("uniform mat4 cgumvp;"), std::string::npos) << v.glsl;
    EXPECT_NE(v.glsl.find("gl_Vertex"), std::string::npos) << v.glsl;
    // The built-in attribute has four components and the parameter is a float2, so only the first
    // two are taken.
    EXPECT_NE(v.glsl.find("gl_MultiTexCoord0.xy"), std::string::npos) << v.glsl;
    EXPECT_NE(v.glsl.find("gl_Position"), std::string::npos) << v.glsl;
    // The vertex output and the fragment input, checked further down, must bear the same name,
    // because GLSL links the two stages by name.
    EXPECT_NE(v.glsl.find("out vec2 cg_var_TEXCOORD0;"), std::string::npos) << v.glsl;
    const Translated f = translate_program(source, "fs", Stage::FRAGMENT);
    ASSERT_TRUE(f.ok) << f.listing;
    EXPECT_NE(f.glsl.find("uniform vec4 cgutint;"), std::string::npos) << f.glsl;
    EXPECT_NE(f.glsl.find("uniform sampler2D cgutex;"), std::string::npos) << f.glsl;
    EXPECT_NE(f.glsl.find("in vec2 cg_var_TEXCOORD0;"), std::string::npos) << f.glsl;
    EXPECT_NE(f.glsl.find("gl_FragColor"), std::string::npos) << f.glsl;
}

TEST(Cg_translate, Globals_with_reserved_names_reach_glsl_under_names_that_map_back)
{
    // GLSL reserves names with two underscores in a row and allows no brackets in a name, so both
    // have to be encoded. A leading __ becomes _0_0, which is why names that already contain _0,
    // such as a_0b and x__0_, are tried: they must come back as they were and not lose their 0.
    for (const char* name : {"__object_to_ndc", "a_0b", "_", "plain", "x__0_", "g_maps[1].__map_1", "a_3[2].b"}) {
        const std::string encoded = encode_uniform_name(name);
        EXPECT_EQ(encoded.find("__"), std::string::npos) << name;
        EXPECT_EQ(encoded.find('['), std::string::npos) << name;
        EXPECT_EQ(decode_uniform_name(encoded), name);
    }
    // A name without the prefix is not one of ours and comes back unchanged.
    EXPECT_EQ(decode_uniform_name("gl_Vertex"), "gl_Vertex");
    const Translated f = translate_program("float4 __tint; sampler2D __map;\n"
                                           "float4 fs(float2 uv : TEXCOORD0) : COLOR { return __tint * tex2D(__map, uv); }\n",
                                           "fs", Stage::FRAGMENT);
    ASSERT_TRUE(f.ok) << f.listing;
    EXPECT_NE(f.glsl.find("uniform vec4 " + encode_uniform_name("__tint") + ";"), std::string::npos) << f.glsl;
    EXPECT_NE(f.glsl.find("uniform sampler2D " + encode_uniform_name("__map") + ";"), std::string::npos) << f.glsl;
}

// An instance of a user type that holds a sampler reaches GLSL split member by member, or
// whole when its members stay together; either way every member's name maps back to its path
// from the instance, reserved prefixes and all.
// An integer rectangle reaches GLSL 1.30 as an unsigned rectangle sampler read by texel, alone
// or in an array indexed by a uniform; lines keep their numbers for the listing.
TEST(Cg_translate, Integer_rectangles_become_unsigned_rectangle_samplers_read_by_texel)
{
    // The source, and the declaration expected in the GLSL. The first case is a single sampler,
    // the second an array whose index is a uniform.
    struct Case {
        const char* source;
        const char* declared;
    } cases[] = {
        {"usamplerRECT __words;\n"
         "float4 fs(float4 p : WPOS) : COLOR { return float4(texRECTfetch(__words, int2(p.xy))) / 255.0; }\n",
         "uniform usampler2DRect cgu_0_0words;"},
        {"usamplerRECT __words[3];\nint pick;\n"
         "float4 fs(float4 p : WPOS) : COLOR { return float4(texRECTfetch(__words[pick], int2(p.xy)).x, 0, 0, 1); }\n",
         "uniform usampler2DRect cgu_0_0words[3];"},
    };
    for (const Case& c : cases) {
        const Translated f = translate_program(c.source, "fs", Stage::FRAGMENT);
        ASSERT_TRUE(f.ok) << c.source << f.listing;
        EXPECT_NE(f.glsl.find(c.declared), std::string::npos) << f.glsl;
        EXPECT_NE(f.glsl.find("#extension GL_EXT_gpu_shader4 : enable"), std::string::npos) << f.glsl;
        // The space matters: usampler2DRect does not match, so this finds only an ordinary
        // unsigned 2D sampler.
        EXPECT_EQ(f.glsl.find("usampler2D "), std::string::npos) << f.glsl;
        EXPECT_EQ(f.glsl.find("texelFetch(cgu"), std::string::npos) << f.glsl;
        // Compares two yes-or-no answers: the second extension must be there for the array and
        // absent for the single sampler. Indexing a sampler array with a uniform is what needs it.
        EXPECT_EQ(std::string(c.declared).find('[') != std::string::npos,
                  f.glsl.find("#extension GL_ARB_gpu_shader5 : enable") != std::string::npos)
            << f.glsl;
    }
    const std::string broken = "usamplerRECT w;\n\nfloat4 fs() : COLOR { return float4(texRECTfetch(w, q)); }\n";
    const Translated bad = translate_program(broken, "fs", Stage::FRAGMENT);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.listing.rfind("(3) : error", 0), 0u) << bad.listing;
}

TEST(Cg_translate, The_members_of_an_instance_holding_a_sampler_map_back_to_their_paths)
{
    const Translated f = translate_program(
        "struct Shadow { float __mode; sampler2D __map; float4 __tint; };\n"
        "Shadow __light__m__shadow;\n"
        "float4 fs(float2 uv : TEXCOORD0) : COLOR\n"
        "{ return __light__m__shadow.__mode * tex2D(__light__m__shadow.__map, uv) + __light__m__shadow.__tint; }\n",
        "fs", Stage::FRAGMENT);
    ASSERT_TRUE(f.ok) << f.listing;
    for (const char* member : {"__mode", "__map", "__tint"}) {
        // The name a member has when the instance is split: its whole path from the instance,
        // encoded as one name.
        const std::string split = encode_uniform_name(std::string("__light__m__shadow.") + member);
        // Either form will do: the whole path when the instance is split, or the member's own
        // encoded name when the struct is kept.
        EXPECT_TRUE(f.glsl.find(split) != std::string::npos || f.glsl.find(encode_uniform_name(member)) != std::string::npos)
            << member << "\n" << f.glsl;
        EXPECT_EQ(decode_uniform_name(split), std::string("__light__m__shadow.") + member);
    }
    // No member keeps a name the translator made up from the reserved one.
    EXPECT_EQ(f.glsl.find("_light_m_shadow_"), std::string::npos) << f.glsl;
}

// The tables are built again where the next translation needs them, for either stage, after
// one release or several, and a fault is still listed at its line.
TEST(Cg_translate, Translations_after_the_tables_are_freed_come_out_whole)
{
    // A source to translate and what to look for; an expected text that begins with a parenthesis
    // marks a case that has to fail.
    struct Case {
        const char* source;
        const char* entry;
        Stage stage;
        const char* expected; // in the GLSL, or the start of the listing when it fails
    };
    const Case cases[] = {
        {"float4 freedtint; float4 fs() : COLOR { return freedtint; }\n", "fs", Stage::FRAGMENT,
         "uniform vec4 cgufreedtint;"},
        {"float4x4 freedmvp; float4 vs(float4 p : POSITION) : POSITION { return mul(freedmvp, p); }\n", "vs",
         Stage::VERTEX, "gl_Position"},
        {"float4 c;\n\nfloat4 fs() : COLOR { return c * freednothing; }\n", "fs", Stage::FRAGMENT, "(3) : error C"},
    };
    // A source translated before comes from the cache without the compiler: each run's
    // sources are its own.
    static int run = 0;
    // The mark is added after the source, so it makes the text new to the cache without moving any
    // line; the counter keeps texts apart when the test is repeated in one process.
    const std::string mark = "// run " + std::to_string(++run) + "\n";
    // Earlier tests may or may not have left tables behind, so the result of the first call is
    // ignored. The second must find nothing to free.
    release_compiler_tables();
    EXPECT_FALSE(release_compiler_tables());
    for (const Case& c : cases) {
        const Translated out = translate_program(c.source + mark, c.entry, c.stage);
        if (std::string(c.expected).compare(0, 1, "(") == 0) {
            EXPECT_FALSE(out.ok) << c.source;
            EXPECT_EQ(out.listing.compare(0, std::strlen(c.expected), c.expected), 0) << out.listing;
        } else {
            ASSERT_TRUE(out.ok) << out.listing;
            EXPECT_NE(out.glsl.find(c.expected), std::string::npos) << out.glsl;
        }
        // A true result shows that the translation just made, failed or not, built the tables
        // again; the call after it shows that one release frees them all.
        EXPECT_TRUE(release_compiler_tables()) << c.source;
        EXPECT_FALSE(release_compiler_tables()) << c.source;
    }
}

TEST(Cg_translate, The_cache_keeps_the_latest_translations_and_forgets_the_oldest)
{
    // More sources than the cache holds, short and long texts alike: the oldest one is
    // compiled again, the latest ones are not.
    const auto source = [](int i) {
        // The number i is part of the program, so each source is a different text and a different
        // cache entry.
        std::string text = "float4 evicttint; float4 fs() : COLOR { return evicttint * " + std::to_string(i) + "; }\n";
        // Odd sources get a comment of 64 + i letters, from 65 for the first to 363 for the last,
        // so entries of many sizes pass through the cache.
        if (i % 2)
            text += "// " + std::string(std::size_t(64 + i), 'x') + "\n";
        return text;
    };
    const Translated first = translate_program(source(0), "fs", Stage::FRAGMENT);
    ASSERT_TRUE(first.ok) << first.listing;
    // These 300 newer sources must push out source(0) while the last ten stay, so the test holds
    // for a cache with room for 10 to 300 of them. A larger cache needs a larger count here.
    for (int i = 1; i <= 300; ++i)
        ASSERT_TRUE(translate_program(source(i), "fs", Stage::FRAGMENT).ok) << i;
    // Taken after the cache is filled, so the loop below has to leave the count as it is.
    const unsigned long runs = compiler_runs();
    for (int i = 300; i > 290; --i) {
        const Translated again = translate_program(source(i), "fs", Stage::FRAGMENT);
        EXPECT_TRUE(again.ok) << i;
        EXPECT_NE(again.glsl.find("cguevicttint"), std::string::npos) << again.glsl;
    }
    EXPECT_EQ(compiler_runs(), runs);
    const Translated oldest = translate_program(source(0), "fs", Stage::FRAGMENT);
    // One run more, exactly: the oldest source had been dropped and was compiled again. The text
    // must still equal the first result, since a caller cannot tell whether it came from the
    // cache.
    EXPECT_EQ(compiler_runs(), runs + 1);
    EXPECT_EQ(oldest.glsl, first.glsl);
}

TEST(Cg_translate, The_cache_tells_inputs_apart_by_stage_entry_and_source)
{
    // Each pair differs in one part of the input only; a cache that mixed any two up would
    // hand one of them the other's program.
    const std::string two = "float4 partstint;\n"
                            "float4 fs() : COLOR { return partstint; }\n"
                            "float4 fsb() : COLOR { return partstint * 2.0; }\n"
                            "float4 vs(float4 p : POSITION) : POSITION { return p; }\n";
    // Two entries of the same source and stage, so only the entry name can keep them apart.
    const Translated first = translate_program(two, "fs", Stage::FRAGMENT);
    const Translated second = translate_program(two, "fsb", Stage::FRAGMENT);
    const Translated vertex = translate_program(two, "vs", Stage::VERTEX);
    // Same source and entry as the line above, with only the stage changed. Whether a vertex entry
    // translates as a fragment program is left open; the comparison below takes the GLSL or the
    // listing, whichever came out.
    const Translated as_fragment = translate_program(two, "vs", Stage::FRAGMENT);
    ASSERT_TRUE(first.ok && second.ok && vertex.ok) << first.listing << second.listing << vertex.listing;
    EXPECT_NE(first.glsl, second.glsl);
    EXPECT_NE(second.glsl.find("2.0"), std::string::npos) << second.glsl;
    EXPECT_NE(vertex.glsl.find("gl_Position"), std::string::npos) << vertex.glsl;
    EXPECT_NE(as_fragment.ok ? as_fragment.glsl : as_fragment.listing, vertex.glsl);
    // The same text split otherwise between entry and source.
    const Translated moved = translate_program("b" + two, "fs", Stage::FRAGMENT);
    // The entry fs followed by "b" + two is the same run of characters as fsb followed by two. A
    // key that joined the parts without marking where one ends would give the call above the
    // program of fsb.
    const Translated moved_back = translate_program(two, "fsb", Stage::FRAGMENT);
    // With the extra letter the source begins with bfloat4, which is no type, so success here
    // could only come from the wrong cache entry.
    EXPECT_FALSE(moved.ok);
    EXPECT_EQ(moved_back.glsl, second.glsl);
    // And found again as they were.
    EXPECT_EQ(translate_program(two, "fs", Stage::FRAGMENT).glsl, first.glsl);
}

TEST(Cg_translate, A_fault_is_listed_at_its_line_and_a_missing_entry_at_none)
{
    // The unknown name is on the third line, after an empty one, so the listing must start with 3
    // and an error code.
    const Translated bad = translate_program("float4 c;\n\nfloat4 fs() : COLOR { return c * nothing; }\n", "fs", Stage::FRAGMENT);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.listing.compare(0, 13, "(3) : error C"), 0) << bad.listing;
    // The source is sound and only the entry is not in it, so there is no line to blame and the
    // listing says 0.
    const Translated missing = translate_program("float4 fs() : COLOR { return 1; }\n", "other", Stage::FRAGMENT);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.listing.compare(0, 3, "(0)"), 0) << missing.listing;
    Stage stage;
    // A known profile name sets the stage and returns true, for vertex and fragment alike; an
    // unknown one returns false.
    EXPECT_TRUE(profile_stage("vp40", &stage));
    EXPECT_EQ(stage, Stage::VERTEX);
    EXPECT_TRUE(profile_stage("fp40", &stage));
    EXPECT_EQ(stage, Stage::FRAGMENT);
    EXPECT_FALSE(profile_stage("xp99", &stage));
}

} // namespace
} // namespace CGRT
} // namespace QV

namespace QV {
namespace CGRT {
namespace {

// glslang fails on a method called on an element of a constant array of structs; such
// arrays are compiled as arrays that are only never written.
TEST(Cg_translate, Methods_of_elements_of_constant_struct_arrays_compile)
{
    // The loop calls eval on handles[i], an element picked at run time from a static const array
    // of structs that have a method. The plain constant scale stands beside it, so a constant that
    // is not such an array is covered too.
    const char* const source = "struct State { float3 normal; };\n"
                               "struct Handle { int which; float4 eval(State s) { return which * s.normal.xyzz; } };\n"
                               "static const Handle handles[2] = { {0}, {1} };\n"
                               "static const float scale = 0.5;\n"
                               "float4 fragment_main(float3 n : TEXCOORD0) : COLOR {\n"
                               "  State s; s.normal = n; float4 c = 0;\n"
                               "  for (int i = 0; i < 2; i++) c += handles[i].eval(s);\n"
                               "  return c * scale;\n"
                               "}\n";
    // Only success is checked, because the wording of the GLSL for the array is not what matters
    // here.
    const Translated out = translate_program(source, "fragment_main", Stage::FRAGMENT);
    EXPECT_TRUE(out.ok) << out.listing;
}

// A static the program reads before any write holds zero in Cg; a GLSL global without an
// initializer holds anything, and a texture read at such a coordinate crashed llvmpipe.
TEST(Cg_translate, Statics_read_before_any_write_start_at_zero)
{
    // Each static is read and never written: a vector, an array, and a struct with a vector and an
    // int in it. All of them go into the coordinate of the texture read, so none can be dropped as
    // unused.
    const char* const source = "sampler3D jitter;\n"
                               "static float2 raster;\n"
                               "static float weights[3];\n"
                               "struct Tap { float2 at; int count; };\n"
                               "static Tap tap;\n"
                               "float4 fragment_main(float2 uv : TEXCOORD0) : COLOR {\n"
                               "  float3 jc = float3(raster / 32.0, weights[1] + tap.at.x + tap.count);\n"
                               "  return tex3D(jitter, jc) + uv.xyxy;\n"
                               "}\n";
    const Translated out = translate_program(source, "fragment_main", Stage::FRAGMENT);
    ASSERT_TRUE(out.ok) << out.listing;
    // Each type needs its own form of zero: a constructor for the vector, one entry for each
    // element of the array, and one value for each member of the struct in order, with 0 and not
    // 0.0 for the int.
    const char* const declarations[] = {"vec2 raster = vec2(0.0);", "float weights[3] = float[](0.0, 0.0, 0.0);",
                                        "Tap tap = Tap(vec2(0.0), 0);"};
    for (const char* d : declarations)
        EXPECT_NE(out.glsl.find(d), std::string::npos) << d << "\n" << out.glsl;
}

} // namespace
} // namespace CGRT
} // namespace QV
