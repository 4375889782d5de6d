// Canvas names and pixel types to outputs: which canvases are taken, what each receives, the
// warnings for the others, the order of the outputs and their stored form.
#include "raytrace/swrc/swrc_framebuffer_outputs.h"

#include "base/log/testing/log_capture.h"
#include "raytrace/swrc/swrc_state_vars.h"
#include "scene/render/render_target.h"
#include "softshader/runtime/state_symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV;
using namespace QV::SWRC;

// Turns lists of canvas names, pixel types and sizes into Framebuffer_outputs through a fake
// render target and checks what is taken and in what order. The fakes supply only descriptions,
// never pixels. Outputs are sorted apart from their canvases, so the tests follow each one back
// through get_canvas_index. The stored form is then checked both ways: good bytes must return
// equal outputs, and inconsistent bytes must leave an empty object. The last test covers the table
// of state variables that the names are looked up in.
class Fake_canvas final : public IMAGE::Canvas {
public:
    Fake_canvas(int w, int h, ATTR::Type_code type) : m_w(w), m_h(h), m_type(type) {}
    int get_size_x() const override { return m_w; }
    int get_size_y() const override { return m_h; }
    int get_offset_x() const override { return 0; }
    int get_offset_y() const override { return 0; }
    int get_tile_size_x() const override { return m_w; }
    int get_tile_size_y() const override { return m_h; }
    int get_tiles_x() const override { return 1; }
    int get_tiles_y() const override { return 1; }
    int get_number_of_layers() const override { return 1; }
    // No pixels are needed, as outputs are derived from name, format and size alone.
    IMAGE::Tile* get_tile(int, int, int) const override { return nullptr; }
    void get_format(ATTR::Type_code* type, int* components, int) const override
    {
        *type = m_type;
        *components = 1;
    }

private:
    int m_w, m_h;
    ATTR::Type_code m_type;
};

struct Canvas_spec {
    std::string name;
    ATTR::Type_code type;
    // The shared default size lets a list of canvases agree unless a test sets one apart.
    int width = 8, height = 4;
};

// Names and canvases are parallel lists: index i means the same canvas in both.
class Fake_target : public RENDER::IRender_target {
public:
    explicit Fake_target(const std::vector<Canvas_spec>& specs)
    {
        for (const Canvas_spec& s : specs) {
            m_names.push_back(s.name);
            // Canvases are added only here, so the pointers that get_canvas gives out stay valid
            // for the life of the target.
            m_canvases.emplace_back(s.width, s.height, s.type);
        }
    }
    int get_canvas_count() const override { return int(m_canvases.size()); }
    const char* get_canvas_name(int i) const override
    {
        // An index past the end gives null, which ends a walk over the names.
        return i < int(m_names.size()) ? m_names[size_t(i)].c_str() : nullptr;
    }
    IMAGE::Canvas* get_canvas(int i) const override
    {
        // The interface hands out a mutable canvas from a const method, hence the cast.
        return const_cast<Fake_canvas*>(&m_canvases[size_t(i)]);
    }

private:
    std::vector<std::string> m_names;
    std::vector<Fake_canvas> m_canvases;
};

const ATTR::Type_code SCALAR = ATTR::TYPE_SCALAR;
const ATTR::Type_code VECTOR3 = ATTR::TYPE_VECTOR3;
const ATTR::Type_code COLOR = ATTR::TYPE_COLOR;
const ATTR::Type_code RGBA = ATTR::TYPE_RGBA;

// One canvas and what should become of it. For a refused canvas kind and id are not looked at.
struct Name_case {
    std::string name;
    ATTR::Type_code type;
    bool accepted;
    // 0 is a state variable, known by its id; 1 is a shader output, known by its name.
    int kind;
    int32_t id;
    int warning; // 0: none
};

TEST(Framebuffer_outputs, canvas_names_select_variables_and_outputs)
{
    // The texture coordinate is an array whose elements follow its base id, so element 3 has the
    // id 1003.
    const int32_t normal = 9, texture = 1000;
    // A name with a known prefix is a state variable, even if text stands before the prefix or
    // follows the variable. An array without an index, or with index 256, falls back to element 0
    // with a warning, since 255 is the last element; an index on a variable that is no array is
    // dropped with a warning. Unknown variables, a variable under the other prefix and the RGBE
    // pixel type are refused. Other names are taken as shader outputs.
    const Name_case cases[] = {
        {"", COLOR, true, 1, 0, 0},
        {"result", COLOR, true, 1, 0, 0},
        {"diffuse", COLOR, true, 1, 0, 0},
        {"my_output", SCALAR, true, 1, 0, 0},
        {"State::normal", VECTOR3, true, 0, normal, 0},
        {"xState::normal", VECTOR3, true, 0, normal, 0},
        {"State::normal2", VECTOR3, true, 0, normal, 0},
        {"State::texture_coordinate", VECTOR3, true, 0, texture, 7},
        {"State::texture_coordinate[3]", VECTOR3, true, 0, texture + 3, 0},
        {"State::texture_coordinate[255]", VECTOR3, true, 0, texture + 255, 0},
        {"State::texture_coordinate[256]", VECTOR3, true, 0, texture, 9},
        {"State::texture_coordinate[99999999999]", VECTOR3, true, 0, texture, 0},
        {"State::normal[1]", VECTOR3, true, 0, normal, 8},
        {"State::no_such_thing", SCALAR, false, 0, 0, 5},
        {"Renderer::normal", VECTOR3, false, 0, 0, 11},
        {"State::z", SCALAR, false, 0, 0, 11},
        {"Renderer::z", SCALAR, true, 0, int32_t(0x80000001u), 0},
        {"rgbea", ATTR::TYPE_RGBEA, false, 0, 0, 6},
    };
    for (const Name_case& c : cases) {
        LOG::TESTING::Log_capture log(0xFFF);
        Fake_target target({{c.name, c.type}});
        Framebuffer_outputs outputs(&target);
        // Stops the test on a wrong count, because the checks below read output 0.
        ASSERT_EQ(outputs.size(), c.accepted ? 1u : 0u) << c.name;
        if (c.accepted) {
            EXPECT_EQ(outputs.get_variable(0).kind, c.kind) << c.name;
            if (c.kind == 0) {
                EXPECT_EQ(outputs.get_variable(0).id, c.id) << c.name;
            }
            EXPECT_EQ(outputs.get_canvas_index(0), 0u);
        }
        int warning = 0;
        // Keeps the number of the last line this module logged and ignores those of other modules;
        // 0 means it logged none.
        for (const LOG::TESTING::Log_line& line : log.lines)
            if (line.module == SYSTEM::M_SWRC)
                warning = line.number;
        EXPECT_EQ(warning, c.warning) << c.name;
    }
}

TEST(Framebuffer_outputs, standard_names_share_the_constants_and_others_keep_their_own)
{
    Fake_target target({{"", COLOR}, {"glossy", COLOR}, {"beauty", RGBA}});
    Framebuffer_outputs outputs(&target);
    ASSERT_EQ(outputs.size(), 3u);
    // Compares addresses, not text: standard outputs must point to the shared constants, so other
    // code can tell them apart by pointer. The custom name below is compared as text because it
    // has storage of its own.
    EXPECT_EQ(outputs.get_variable(0).name, SHADER::RESULT_STRING);
    EXPECT_EQ(outputs.get_variable(1).name, SHADER::GLOSSY_STRING);
    EXPECT_STREQ(outputs.get_variable(2).name, "beauty");
    EXPECT_TRUE(outputs.contains_result_output());
    EXPECT_EQ(outputs.get_names(), (std::vector<std::string>{"", "glossy", "beauty"}));

    // Copies share the names, which outlive the original.
    Framebuffer_outputs copy;
    {
        Framebuffer_outputs temporary(&target);
        // The temporary is destroyed at the end of this block, so the name read afterwards must be
        // kept alive by the copy.
        copy = temporary;
    }
    EXPECT_STREQ(copy.get_variable(2).name, "beauty");
}

TEST(Framebuffer_outputs, colour_outputs_come_first_and_the_result_leads)
{
    // The order is deliberately bad: the result comes last and a scalar first. Sorting has to
    // bring the two colour canvases to the front, with the result before the other colour.
    Fake_target target({{"s", SCALAR}, {"c", COLOR}, {"State::normal", VECTOR3}, {"result", RGBA}});
    Framebuffer_outputs outputs(&target);
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs.get_num_color_outputs(), 2u);
    const ATTR::Type_code expected_types[] = {RGBA, COLOR, VECTOR3, SCALAR};
    // Maps an output to its canvas: output 0 is written to canvas 3. Using the output index as a
    // canvas index would mix up the images.
    const uint32_t expected_canvas[] = {3, 1, 2, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(outputs.get_attr_type(i), expected_types[i]) << i;
        EXPECT_EQ(outputs.get_canvas_index(i), expected_canvas[i]) << i;
    }
    EXPECT_TRUE(outputs.contains_result_output());
    EXPECT_EQ(outputs.get_type_id(0), OUTPUT_COLOR);
    // Bytes per pixel over all outputs, 48 here. The RGBA canvas counts 16 because it receives a
    // float colour, not its own packed format.
    EXPECT_EQ(outputs.get_output_size(), 16u + 16u + 12u + 4u);
    // Shader outputs only; the state variable is left out.
    EXPECT_EQ(outputs.get_names(), (std::vector<std::string>{"result", "c", "s"}));

    // A result behind a colour output is not the frame's result output.
    Fake_target behind({{"c", COLOR}, {"result", SCALAR}});
    EXPECT_FALSE(Framebuffer_outputs(&behind).contains_result_output());
    // A null target is allowed and gives no outputs.
    EXPECT_FALSE(Framebuffer_outputs(nullptr).contains_result_output());
}

TEST(Framebuffer_outputs, canvases_of_another_size_are_skipped)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // 4 x 4 against the 8 x 4 of the first canvas, which sets the size for the rest.
    Canvas_spec odd{"State::normal", VECTOR3, 4, 4};
    Fake_target target({{"", COLOR}, odd, {"x", SCALAR}});
    Framebuffer_outputs outputs(&target);
    ASSERT_EQ(outputs.size(), 2u);
    // Skipping a canvas does not renumber those after it: output 1 still belongs to canvas 2.
    EXPECT_EQ(outputs.get_canvas_index(1), 2u);
    EXPECT_TRUE(log.contains("The resolution of canvas 'State::normal' is different"));
}

std::vector<uint8_t> stream_of(const Framebuffer_outputs& outputs)
{
    SERIAL::Buffer_serializer out;
    outputs.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Framebuffer_outputs, stored_form_gives_back_the_same_outputs)
{
    // Mixes both kinds of variable, an array element, a renderer variable and two colours, so each
    // part of the stored form is in use.
    Fake_target target({{"s", SCALAR}, {"c", COLOR}, {"State::texture_coordinate[2]", VECTOR3},
                        {"", RGBA}, {"Renderer::label", ATTR::TYPE_INT32}});
    Framebuffer_outputs outputs(&target);
    const std::vector<uint8_t> bytes = stream_of(outputs);
    Framebuffer_outputs back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    ASSERT_EQ(back.size(), outputs.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back.get_variable(i).kind, outputs.get_variable(i).kind);
        EXPECT_EQ(back.get_type_id(i), outputs.get_type_id(i));
        EXPECT_EQ(back.get_output_size(i), outputs.get_output_size(i));
        EXPECT_EQ(back.get_attr_type(i), outputs.get_attr_type(i));
        EXPECT_EQ(back.get_canvas_index(i), outputs.get_canvas_index(i));
        // A state variable is identified by its id and a shader output by its name, so only the
        // field that applies is compared.
        if (back.get_variable(i).kind == 0)
            EXPECT_EQ(back.get_variable(i).id, outputs.get_variable(i).id);
        else
            EXPECT_STREQ(back.get_variable(i).name, outputs.get_variable(i).name);
    }
    // An address comparison again: reading must restore the shared constant, not a copy of its
    // text.
    EXPECT_EQ(back.get_variable(0).name, SHADER::RESULT_STRING);
    EXPECT_EQ(back.get_names(), outputs.get_names());
    EXPECT_EQ(back.get_num_color_outputs(), 2u);
    EXPECT_EQ(back.get_output_size(), outputs.get_output_size());
    // Writing the read object again catches fields that have no accessor compared above.
    EXPECT_EQ(stream_of(back), bytes);
}

// The stored form of one output, written field by field.
std::vector<uint8_t> one_output(uint64_t colors, uint64_t total, int32_t type, int32_t attr,
                                uint32_t size, uint64_t count = 1)
{
    SERIAL::Buffer_serializer out;
    // Each list is written as its length and then its values. The loop stops at four, so a length
    // of 1 << 40 can be claimed while the bytes run out early.
    out.write_size_t(count);
    for (uint64_t i = 0; i < count && i < 4; ++i)
        out.write(uint32_t(0));
    out.write_size_t(1);
    out.write(std::string("result"));
    out.write_size_t(1);
    out.write(size);
    // The two totals repeat what the lists imply, which lets the reader check one against the
    // other.
    out.write_size_t(colors);
    out.write_size_t(total);
    out.write_size_t(1);
    out.write(int32_t(1));
    out.write(type);
    out.write(attr);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Framebuffer_outputs, stored_forms_that_do_not_hold_together_are_refused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // The first row is consistent and each other row breaks one rule. The row with size 1000 has a
    // total of 1000 as well, so only a comparison with the size of the type can reject it; the row
    // with total 17 has a correct size and fails on the sum.
    const Case cases[] = {
        {"sound", one_output(1, 16, 16, 19, 16), true},
        {"type index 37", one_output(0, 4, 37, 6, 4), false},
        {"negative type", one_output(0, 4, -1, 6, 4), false},
        {"size not the type's", one_output(1, 1000, 16, 19, 1000), false},
        {"colour count beyond the outputs", one_output(2, 16, 16, 19, 16), false},
        {"colour output not counted", one_output(0, 16, 16, 19, 16), false},
        {"colour on a scalar canvas", one_output(1, 16, 16, 6, 16), false},
        {"wrong total", one_output(1, 17, 16, 19, 16), false},
        {"count beyond the bytes", one_output(1, 16, 16, 19, 16, 1ull << 40), false},
    };
    for (const Case& c : cases) {
        Framebuffer_outputs back;
        SERIAL::Buffer_deserializer in(nullptr);
        EXPECT_EQ(in.deserialize(&back, c.bytes.data(), c.bytes.size()), c.accepted) << c.what;
        if (!c.accepted) {
            // A refused read must not leave a partly filled object.
            EXPECT_EQ(back.size(), 0u) << c.what;
        }
    }
}

TEST(State_vars, map_holds_the_named_and_renderer_variables)
{
    const State_var_map& map = get_state_var_map();
    EXPECT_EQ(map.size(), 17u);
    // Keys carry no prefix; the prefix is handled when a canvas name is read.
    EXPECT_EQ(map.at("dot_nd"), 28);
    // Renderer variables have the top bit set, so as signed values their ids are negative and
    // cannot meet the ids of the other state variables.
    EXPECT_EQ(map.at("normal_color"), int32_t(0x80000003u));
    // Only base ids count as arrays: whole thousands from 1000 to 15000 and from 51000 to 65000.
    // 1001 is an element of an array and is therefore not one itself.
    for (int32_t id : {1000, 15000, 51000, 65000})
        EXPECT_TRUE(is_array_state_var(id)) << id;
    for (int32_t id : {0, 999, 1001, 16000, 50000, 66000})
        EXPECT_FALSE(is_array_state_var(id)) << id;
}

} // namespace
