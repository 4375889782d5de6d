// A valid text parses without a single exception: the parser's guesses and the lexer's number
// kinds are decided by scans, so exceptions stay on the paths of broken texts. Every exception
// object the process allocates passes the counting hook below.

#include "compiler/front12/testing/korvid_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstddef>

namespace {

std::atomic<long> exceptions_allocated{0};

} // namespace

extern "C" void* __cxa_allocate_exception(size_t size) noexcept
{
    typedef void* (*Allocate)(size_t);
    static const Allocate real =
        reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "__cxa_allocate_exception"));
    ++exceptions_allocated;
    return real(size);
}

namespace {

using korvid_test::parse;
using korvid_test::Parse;

long exceptions_during_parse(const std::string& text, Parse* result)
{
    long before = exceptions_allocated.load();
    *result = parse(text);
    return exceptions_allocated.load() - before;
}

TEST(Korvid_parser, valid_texts_parse_without_exceptions)
{
    const char* texts[] = {
        // declarations of every kind, a declaration without body, casts and constructor calls
        "typedef float3 Color;\n"
        "enum Mode { A, B = -2, C = 0x1F, };\n"
        "uniform float gain = 1.5e+3, bias[2] = {0.5f, .25h};\n"
        "const int count = 017L;\n"
        "Color tint(1.0, 2.0, 3.0);\n"
        "float3 shade(in float a, out float b[4], inout T t);\n"
        "native float4 noise(float3 p);\n"
        "annotation ui_name(string s);\n"
        "float3 Lib::mix3(float3 a, float3 b) { return a * (1.0 - 0.5) + b; }\n"
        "float operator+(float a) { return a; }\n"
        "void f(float a, out float b[4], inout T t) {\n"
        "    int i = 0;\n"
        "    T x = S::T(1, float3(1.0, 2., 3e-2));\n"
        "    for (int j = 0; j < 4; j++) { if (a > 0) continue; else break; }\n"
        "    for (i = 0; i < 4; ++i) t.x += i;\n"
        "    while (i < 10) i++;\n"
        "    do { --i; } while (i);\n"
        "    switch (i) { case -1: case E::A: break; default: return; }\n"
        "    b[0] = a ? 1 : 0x1F, b[1] = 017L;\n"
        "    t.x = (float)(a) - -t.y + (a + 1) * (b[0]) / (a);\n"
        "    t.y = ((a)) + E::B + f(g(1), (h)) + 5 * .5 + 12 % 5;\n"
        "    x.m(1).n = operator+(a);\n"
        "    { ; }\n"
        "}\n",
        // a shader with members, constructors, destructors and annotations
        "#version 1.1\n"
        "shader Phong : Base :: Tech {\n"
        "input:\n"
        "    Color diffuse extern \"kd\" = Color(0.8, 0.8, 0.8) { ui_name(\"Diffuse\"); };\n"
        "    float shininess[2] = {10.0f, 20.0h};\n"
        "output:\n"
        "    Color result;\n"
        "    Phong() { result = diffuse; }\n"
        "    ~Phong() { }\n"
        "    void main() {\n"
        "        foreach (lights) { result += light.color * dot(n, light.dir); }\n"
        "    }\n"
        "};\n"
        "struct S { float a; int b; };\n",
    };
    for (const char* text : texts) {
        Parse p;
        long thrown = exceptions_during_parse(text, &p);
        ASSERT_TRUE(p.messages.empty()) << p.messages[0];
        ASSERT_TRUE(p.root);
        EXPECT_EQ(thrown, 0) << text;
    }
    // The hook does count: a broken text still reports through an exception.
    Parse broken;
    EXPECT_GT(exceptions_during_parse("void f() { x = ; }", &broken), 0);
    EXPECT_FALSE(broken.messages.empty());
}

} // namespace
