/*
 * Pins down the simplified shader record from four sides: its stored bytes, the values derived
 * from rules and arguments, the warning for a low index of refraction, and its printed text. The
 * derivation tests build a Simple_rules fixture, whose rules hand each listed parameter through
 * under its own name, so a value put on a declaration or a shader reaches the derivation step
 * unchanged. A Function is then stored in the fixture's transaction, and make() turns its tag into
 * a record. Expected values sit in tables, and the case's text or value goes into the failure
 * messages.
 */
#include "softshader/simplify/simplify_shader.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "softshader/simplify/testing/shader_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace QV {
namespace SSHAD {
namespace {

using namespace TESTING;
using LOG::TESTING::Log_capture;

// The bytes are copied out while the serializer is still alive, so the returned vector does not
// depend on its buffer.
std::vector<unsigned char> stored(const Simplify_shader& s)
{
    SERIAL::Buffer_serializer out;
    s.serialize(&out);
    return std::vector<unsigned char>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// EXPECT_FLOAT_EQ allows a few units of rounding, which products such as 0.5 * 0.8 need. The what
// text tells which table row failed.
void expect_color(const qv::math::Color& c, float r, float g, float b, float a, const char* what)
{
    EXPECT_FLOAT_EQ(c.r, r) << what;
    EXPECT_FLOAT_EQ(c.g, g) << what;
    EXPECT_FLOAT_EQ(c.b, b) << what;
    EXPECT_FLOAT_EQ(c.a, a) << what;
}

TEST(Simplify_shader, stored_form_has_its_fixed_layout_and_reads_back)
{
    Log_capture log(0xFFF);
    const Simplify_shader defaults;
    const std::vector<unsigned char> bytes = stored(defaults);
    ASSERT_EQ(bytes.size(), Simplify_shader::STORED_SIZE);
    // The stored form starts with a float of 0.3, high byte first. Comparing raw bytes rather than
    // a value read back fixes the byte order as well as the number.
    const unsigned char point_three[4] = {0x3E, 0x99, 0x99, 0x9A};
    EXPECT_EQ(std::memcmp(bytes.data(), point_three, 4), 0);
    // A few offsets of the layout: texture at 116, altu at 136, method at 157, the flag last.
    Simplify_shader changed;
    // Four different bytes make the order visible: 0x01 has to land at offset 116 and 0x04 at 119.
    changed.texture = DB::Tag(0x01020304);
    changed.altu = true;
    // As a 32-bit two's complement number -2 is FF FF FF FE, hence 0xFF at offset 157 and 0xFE at
    // 160.
    changed.method = -2;
    changed.is_transparent = true;
    // A NaN is unequal to itself under the float ==, yet the records are expected to compare equal
    // after the round trip below. A change to the record's operator== has to keep that.
    changed.ior = std::numeric_limits<float>::quiet_NaN();
    changed.diffuse = qv::math::Color(0.25f, 0.5f, 0.75f, 1);
    const std::vector<unsigned char> more = stored(changed);
    ASSERT_EQ(more.size(), Simplify_shader::STORED_SIZE);
    EXPECT_EQ(more[116], 0x01);
    EXPECT_EQ(more[119], 0x04);
    EXPECT_EQ(more[136], 1);
    EXPECT_EQ(more[157], 0xFF);
    EXPECT_EQ(more[160], 0xFE);
    EXPECT_EQ(more[213], 1);

    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(more.data(), more.size());
    Simplify_shader back;
    back.deserialize(&in);
    EXPECT_TRUE(in.is_valid());
    // Nothing may be left over: reading takes exactly as many bytes as writing produced.
    EXPECT_FALSE(in.can_read(1));
    EXPECT_TRUE(back == changed);
    EXPECT_TRUE(std::isnan(back.ior));
    EXPECT_EQ(back.diffuse.g, 0.5f);

    // A short stored form fails the reader and leaves the record as it was.
    for (std::size_t length : {std::size_t(0), std::size_t(100), Simplify_shader::STORED_SIZE - 1}) {
        // The lengths cover an empty form, a cut in the middle and a form lacking just its last
        // byte. In the last case the other fields are all there to be read, so a reader that
        // assigned them one by one would already have replaced the 5 in shininess.
        SERIAL::Buffer_deserializer shortened(nullptr);
        shortened.reset(more.data(), length);
        Simplify_shader kept;
        kept.shininess = 5;
        kept.deserialize(&shortened);
        EXPECT_FALSE(shortened.is_valid()) << length;
        EXPECT_EQ(kept.shininess, 5.0f) << length;
        EXPECT_FALSE(kept.is_transparent) << length;
    }
}

// A shader whose every parameter is collected under its own name and evaluated as itself.
struct Simple_rules : Shader_fixture {
    // The rules go in first and evaluator() is called once after the loop, so the evaluator is
    // taken from the full set. A parameter that is not listed here has no rule, and a test that
    // needs it must name it.
    explicit Simple_rules(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            collect("", name, name);
            rules.start_eval(name, name);
        }
        evaluator_ = evaluator();
    }
    // With no inputs given, the values come from the shader's own arguments or from its
    // declaration.
    Simplify_shader make(DB::Tag shader, const ATTR::Attribute_set& inputs = ATTR::Attribute_set())
    {
        return Simplify_shader(&evaluator_, &transaction, shader, inputs);
    }
    Rule_evaluator evaluator_;
};

TEST(Simplify_shader, derives_transparency_reflectivity_and_diffuse)
{
    Log_capture log(0xFFF);
    Simple_rules f({"diffuse", "diffuse_coeff", "texture", "transparency", "transparency_color",
                    "reflectivity", "reflectivity_color"});
    // One row: the arguments placed on the declaration, then the fields expected in the record.
    // The function itself gets an empty argument list, so these tests also show that declaration
    // values are used when the shader sets none.
    struct Case {
        const char* what;
        std::vector<Attr> arguments;
        std::array<float, 4> diffuse;
        float transparency;
        std::array<float, 4> transparency_color;
        float reflectivity;
        std::array<float, 4> reflectivity_color;
        bool transparent;
    };
    // Nothing is stored under this tag in the test. The cases need a texture value to be present,
    // not a texture that can be read.
    const DB::Tag image(500);
    // With a texture, the weight is multiplied into the colour but not into alpha: 0.5 * 0.8 = 0.4
    // with alpha 1, and -1 * 0.5 = -0.5 with alpha 0.5. Without a texture the weight is ignored.
    // An amount alone becomes a grey of that value, while a colour alone yields an amount equal to
    // its channel mean, (0.3 + 0.6 + 0.9) / 3 = 0.6. A negative amount is stored as given, but
    // leaves the colour black and the flag off.
    const std::vector<Case> cases = {
        {"no rules match", {}, {0.7f, 0.7f, 0.7f, 1}, 0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"texture scales the diffuse colour",
         {tag_value("texture", image), color("diffuse", {0.5f, 0.5f, 0.5f, 1}), scalar("diffuse_coeff", 0.8f)},
         {0.4f, 0.4f, 0.4f, 1}, 0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"texture without diffuse gives the weight as grey",
         {tag_value("texture", image), scalar("diffuse_coeff", 0.8f)},
         {0.8f, 0.8f, 0.8f, 1}, 0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"no texture keeps the colour and drops the weight",
         {color("diffuse", {0.5f, 0.5f, 0.5f, 1}), scalar("diffuse_coeff", 0.8f)},
         {0.5f, 0.5f, 0.5f, 1}, 0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"an alpha other than -1 is no marker, with texture",
         {tag_value("texture", image), color("diffuse", {-1, -1, -1, 0.5f}), scalar("diffuse_coeff", 0.5f)},
         {-0.5f, -0.5f, -0.5f, 0.5f}, 0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"an alpha other than -1 is no marker, without texture",
         {color("diffuse", {-1, -1, -1, 0.5f})}, {-1, -1, -1, 0.5f}, 0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"amount without colour", {scalar("transparency", 0.5f)},
         {0.7f, 0.7f, 0.7f, 1}, 0.5f, {0.5f, 0.5f, 0.5f, 1}, 0, {0, 0, 0, 1}, true},
        {"colour without amount", {color("transparency_color", {0.3f, 0.6f, 0.9f, 1})},
         {0.7f, 0.7f, 0.7f, 1}, 0.6f, {0.3f, 0.6f, 0.9f, 1}, 0, {0, 0, 0, 1}, true},
        {"negative amount", {scalar("transparency", -0.5f)},
         {0.7f, 0.7f, 0.7f, 1}, -0.5f, {0, 0, 0, 1}, 0, {0, 0, 0, 1}, false},
        {"reflectivity leaves the transparency flag", {scalar("reflectivity", 0.25f)},
         {0.7f, 0.7f, 0.7f, 1}, 0, {0, 0, 0, 1}, 0.25f, {0.25f, 0.25f, 0.25f, 1}, false},
    };
    for (const Case& c : cases) {
        Simplify_shader r = f.make(f.function(f.declare("plain", c.arguments), {}));
        expect_color(r.diffuse, c.diffuse[0], c.diffuse[1], c.diffuse[2], c.diffuse[3], c.what);
        // The weight comes out as 1 even in the rows that supply 0.8 or 0.5, because it has by
        // then been merged into diffuse or dropped.
        EXPECT_FLOAT_EQ(r.diffuse_coeff, 1) << c.what;
        EXPECT_FLOAT_EQ(r.transparency, c.transparency) << c.what;
        expect_color(r.transparency_color, c.transparency_color[0], c.transparency_color[1],
                     c.transparency_color[2], c.transparency_color[3], c.what);
        EXPECT_FLOAT_EQ(r.reflectivity, c.reflectivity) << c.what;
        expect_color(r.reflectivity_color, c.reflectivity_color[0], c.reflectivity_color[1],
                     c.reflectivity_color[2], c.reflectivity_color[3], c.what);
        EXPECT_EQ(r.is_transparent, c.transparent) << c.what;
        // No rule in this fixture targets ior, shininess or method, so these values must be the
        // same for each row.
        EXPECT_EQ(r.ior, 1.0f) << c.what;
        EXPECT_EQ(r.shininess, 30.0f) << c.what;
        EXPECT_EQ(r.method, 6) << c.what;
    }
    // The capture spans the whole loop, so a warning from a single row is enough to fail here.
    EXPECT_EQ(log.count(LOG::SEV_WARNING, ""), 0);
}

TEST(Simplify_shader, collada_transparency_modes)
{
    Log_capture log(0xFFF);
    struct Case {
        const char* what;
        const char* declaration;
        std::vector<Attr> arguments;
        float transparency;
        std::array<float, 4> color;
        bool transparent;
    };
    // In A_ONE mode the amount is one minus the value when alpha is 1: value 1 gives 0, value 0.5
    // gives 0.5. In RGB_ZERO mode the amount stays at the colour's mean, (0.2 + 0.4 + 0.6) / 3 =
    // 0.4, whatever the value, while the colour is scaled: 0.5 gives 0.1, 0.2, 0.3 and an alpha of
    // 0.4 * 0.5 = 0.2. With value 0 the flag is off although the amount is 0.4. One usable COLLADA
    // argument is enough to replace the 0.5 from the rules; where none is found, the 0.5 stays.
    const std::vector<Case> cases = {
        {"A_ONE opaque", "lib::collada_phong",
         {integer("transparent_mode", 0), scalar("transparency_value", 1), color("transparent_color", {0, 0, 0, 1})},
         0, {0, 0, 0, 1}, false},
        {"A_ONE half", "lib::collada_phong",
         {integer("transparent_mode", 0), scalar("transparency_value", 0.5f), color("transparent_color", {0, 0, 0, 1})},
         0.5f, {0.5f, 0.5f, 0.5f, 1}, true},
        {"RGB_ZERO", "lib::collada_phong",
         {integer("transparent_mode", 1), scalar("transparency_value", 0.5f),
          color("transparent_color", {0.2f, 0.4f, 0.6f, 1})},
         0.4f, {0.1f, 0.2f, 0.3f, 0.2f}, true},
        {"RGB_ZERO with value 0", "lib::collada_phong",
         {integer("transparent_mode", 1), scalar("transparency_value", 0),
          color("transparent_color", {0.2f, 0.4f, 0.6f, 1})},
         0.4f, {0, 0, 0, 0}, false},
        {"only the value", "collada_lambert", {scalar("transparency_value", 0.3f)}, 0, {0, 0, 0, 0}, false},
        {"none of the three", "collada_lambert", {scalar("other", 0.3f)}, 0.5f, {0.5f, 0.5f, 0.5f, 1}, true},
        {"a mode of another type is passed over", "collada_lambert",
         {scalar("transparent_mode", 0)}, 0.5f, {0.5f, 0.5f, 0.5f, 1}, true},
        {"upper case is no COLLADA shader", "COLLADA_phong",
         {integer("transparent_mode", 0), scalar("transparency_value", 1)}, 0.5f, {0.5f, 0.5f, 0.5f, 1}, true},
    };
    for (const Case& c : cases) {
        // Every shader carries a transparency of 0.5 from the rules, derived before the
        // COLLADA step replaces it.
        Simple_rules f({"transparency"});
        // The 0.5 sits on the declaration and the row's COLLADA arguments go on the shader itself,
        // so the two sources stay apart.
        DB::Tag decl = f.declare(c.declaration, {scalar("transparency", 0.5f)});
        auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
        // Each attribute is cloned, so the stored function does not share objects with the case
        // table.
        for (const Attr& a : c.arguments)
            function->get_input().attach(Attr(new ATTR::Attribute(*a)));
        Simplify_shader r = f.make(f.transaction.store(function, "s"));
        EXPECT_FLOAT_EQ(r.transparency, c.transparency) << c.what;
        expect_color(r.transparency_color, c.color[0], c.color[1], c.color[2], c.color[3], c.what);
        EXPECT_EQ(r.is_transparent, c.transparent) << c.what;
    }
}

TEST(Simplify_shader, an_index_of_refraction_below_one_is_warned_and_raised)
{
    struct Case {
        float ior;
        float expected;
        int warnings;
    };
    // The middle row is the boundary: exactly 1 is accepted without a warning, and only the value
    // below it is raised.
    const Case cases[] = {{0.5f, 1, 1}, {1, 1, 0}, {1.5f, 1.5f, 0}};
    for (const Case& c : cases) {
        // Capture and fixture are made anew for each row, so the counts below belong to that row
        // alone.
        Log_capture log(0xFFF);
        Simple_rules f({"ior"});
        DB::Tag shader = f.function(f.declare("glass", {scalar("ior", c.ior)}), {}, "glass1");
        Simplify_shader r = f.make(shader);
        EXPECT_EQ(r.ior, c.expected) << c.ior;
        EXPECT_EQ(log.count(LOG::SEV_WARNING, "invalid IOR input of 0.500000 for shader 'glass1', setting to 1.0 !"),
                  c.warnings)
            << c.ior;
        // Counting by number and module also catches a warning for 1 or 1.5, whose text would
        // carry another value than the 0.500000 matched above.
        int numbered = 0;
        for (const auto& line : log.with_severity(LOG::SEV_WARNING))
            numbered += line.number == 17 && line.module == SYSTEM::M_SIMS;
        EXPECT_EQ(numbered, c.warnings) << c.ior;
    }
}

TEST(Simplify_shader, printed_form_names_the_shader_and_every_field)
{
    Log_capture log(0xFFF);
    Simple_rules f({"texture"});
    // What is stored here matters only for its name and tag, since those are the parts the texture
    // line prints. A declaration serves as well as an image.
    DB::Tag image = f.transaction.store(new FUNCDECL::Function_decl, "wood");
    DB::Tag shader = f.function(f.declare("phong", {tag_value("texture", image)}), {}, "phong1", DB::Tag(),
                                DB::Tag(42));
    Simplify_shader r = f.make(shader);
    const std::string text = r.to_text(&f.transaction, shader);
    // rfind with start position 0 can match only at the beginning, so this checks that the text
    // starts with the header and the first field.
    EXPECT_EQ(text.rfind("---------simplified shader phong1 tag(42)---------\nambience (0.3,0.3,0.3,1)\n", 0), 0u)
        << text;
    // The transaction hands out this tag, so its number is put into the expected text at run time.
    EXPECT_NE(text.find("\ntexture wood tag(" + std::to_string(image.get_uint()) + ")\n"), std::string::npos);
    EXPECT_NE(text.find("\nbrdf INVALID tag(0)\n"), std::string::npos);
    // A texture with neither colour nor weight gives white: the missing weight counts as 1 and
    // becomes the grey value.
    EXPECT_NE(text.find("\ndiffuse (1,1,1,1)\ndiffuse_coeff 1\nspecular (0,0,0,1)\nshininess 30\n"),
              std::string::npos)
        << "fields in order";
    EXPECT_NE(text.find("\naltu false\n"), std::string::npos);
    EXPECT_NE(text.find("\nmethod 6\n"), std::string::npos);
    // The expected ending is 22 characters long, both newlines included. Keep the number in step
    // with the text.
    EXPECT_EQ(text.substr(text.size() - 22), "\nis_transparent false\n");
    // The test writes nothing to the log itself, so the header must have arrived there from making
    // or printing the record.
    EXPECT_TRUE(log.contains("---------simplified shader phong1 tag(42)---------"));
    // A null tag must still print, with INVALID standing where the name would be.
    EXPECT_EQ(Simplify_shader().to_text(&f.transaction, DB::Tag()).rfind("---------simplified shader INVALID tag(0)", 0), 0u);
}

} // namespace
} // namespace SSHAD
} // namespace QV
