// Names, messages and number lists: the scope every document name stays in, numbered
// instance names, the message prefix, and the readers of element text.
#include "impexp/collada/tests/collada_test_support.h"

#include "impexp/collada/impdae_utilities.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace COLLADA {
namespace {

// The scope and "::" are put in front of the name as it is, even if the name begins with colons
// itself, so a document cannot climb out of its scope. An empty name stays empty. With false as
// second argument the name comes back unchanged.
TEST(Collada_names, document_names_stay_in_the_import_scope)
{
    struct Case {
        const char* scope;
        const char* name;
        const char* final_name;
    };
    const Case cases[] = {
        {"A", "node1", "A::node1"}, {"A", "::node1", "A::::node1"}, {"A", ":", "A:::"},
        {"A", "", ""},              {"", "node1", "::node1"},
    };
    DB::TESTING::Map_transaction transaction;
    for (const Case& c : cases) {
        Scene_tracker tracker(&transaction, nullptr, c.scope, nullptr);
        EXPECT_EQ(tracker.retrieve_final_name(c.name, true), c.final_name) << c.name;
        EXPECT_EQ(tracker.retrieve_final_name(c.name, false), c.name) << c.name;
    }
}

// The counter belongs to the base name: "geo" and "cam" both start at 0. Asking is enough to use
// up a number, as nothing is stored between the first calls. With true the name already carries
// its scope, so "A::cam" goes on with the counter of "cam" and gets 1.
TEST(Collada_names, instance_names_count_per_base_and_skip_stored_names)
{
    DB::TESTING::Map_transaction transaction;
    Scene_tracker tracker(&transaction, nullptr, "A", nullptr);
    EXPECT_EQ(tracker.get_unique_inst_name("geo", false), "geo_inst_0");
    EXPECT_EQ(tracker.get_unique_inst_name("geo", false), "geo_inst_1");
    EXPECT_EQ(tracker.get_unique_inst_name("cam", false), "cam_inst_0");
    EXPECT_EQ(tracker.get_unique_inst_name("A::cam", true), "cam_inst_1");
    // A document id that looks like the next numbered name is not overwritten.
    tracker.make_element_persistent(new GROUP::Group(), "geo_inst_2", 0);
    EXPECT_EQ(tracker.get_unique_inst_name("geo", false), "geo_inst_3");
}

TEST(Collada_names, a_document_cannot_store_outside_its_scope)
{
    // The node's id tries to name an element of another scope.
    TESTING::Import import(TESTING::document(
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"::other\"/></visual_scene>"
        "</library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>"));
    EXPECT_FALSE(import.tag("other").is_valid());
    EXPECT_TRUE(import.tag("t::::other").is_valid());
}

// All cases log message 34, in two forms. A name found with the wrong class "names no node" or
// "names no geometry"; a name that stays unresolved is reported with the line where it was used.
// The url "#vs" falls under the second form, since it names the visual scene that encloses the
// node.
TEST(Collada_names, urls_name_elements_of_the_right_class)
{
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array "
        "id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
        "<accessor source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\">"
        "<input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\">"
        "<input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles></mesh>"
        "</geometry></library_geometries>";
    struct Case {
        const char* name;
        std::string nodes;
        const char* message;
    };
    const Case cases[] = {
        {"node url naming a geometry", "<node id=\"a\"><instance_node url=\"#g\"/></node>",
         "\"g\" names no node"},
        {"geometry url naming a node",
         "<node id=\"a\"/><node id=\"b\"><instance_geometry url=\"#a\"/></node>",
         "\"a\" names no geometry"},
        {"node url naming a later visual scene",
         "<node id=\"a\"><instance_node url=\"#vs\"/></node>",
         "The node \"vs\" named at line"},
        {"geometry url naming nothing", "<node id=\"a\"><instance_geometry url=\"#none\"/></node>",
         "The geometry \"none\" named at line"},
    };
    for (const Case& c : cases) {
        TESTING::Import import(TESTING::document(
            geometry + "<library_visual_scenes><visual_scene id=\"vs\">" + c.nodes +
            "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
            "url=\"#vs\"/></scene>"));
        EXPECT_TRUE(import.logged(34, c.message)) << c.name << "\n" << import.log.all_text();
    }
}

TEST(Collada_names, urls_to_later_items_resolve_at_the_end)
{
    // The visual scene comes first; its geometry and its placed node follow.
    TESTING::Import import(TESTING::document(
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"a\">"
        "<instance_geometry url=\"#g\"/><instance_node url=\"#lib\"/></node>"
        "</visual_scene></library_visual_scenes>"
        "<library_nodes><node id=\"lib\"><translate>1 2 3</translate></node></library_nodes>"
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array "
        "id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
        "<accessor source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\">"
        "<input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\">"
        "<input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles></mesh>"
        "</geometry></library_geometries>"
        "<scene><instance_visual_scene url=\"#vs\"/></scene>"));
    EXPECT_FALSE(import.logged(34, ""));
    DB::Access<INSTANCE::Instance> geometry(import.tag("t::g_inst_0"), &import.transaction);
    EXPECT_EQ(geometry->get_item(), import.tag("t::g"));
    DB::Access<INSTANCE::Instance> placed(import.tag("t::lib_inst_0"), &import.transaction);
    DB::Access<INSTANCE::Instance> lib(import.tag("t::lib"), &import.transaction);
    // "t::lib" is an instance itself. Placing it gives a new instance of the same item, not an
    // instance of the instance, so the placed one has to carry the library node's translation in
    // its own matrix. Row 3 holds that translation.
    EXPECT_EQ(placed->get_item(), lib->get_item());
    // World to object: the translation comes back negated.
    EXPECT_EQ(placed->get_transform()(3, 0), -1.0);
    EXPECT_EQ(placed->get_transform()(3, 2), -3.0);
}

TEST(Collada_messages, prefix_with_document_and_line)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    const std::string text = "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">\n\n<scene>"
                             "<instance_visual_scene url=\"#missing\"/></scene></COLLADA>";
    DB::TESTING::Map_transaction transaction;
    Collada_importer importer;
    ASSERT_TRUE(importer.open(new Memory_reader(text.data(), text.size()), &transaction, nullptr,
                              "t", "scene.dae"));
    importer.read(&transaction);
    bool found = false;
    for (const LOG::TESTING::Log_line& line : log.snapshot())
        if (line.module == 82 && line.number == 34) {
            // Searching backwards from position 0 can match only at the start, so this checks a
            // prefix and not just that the text occurs somewhere.
            EXPECT_EQ(line.text.rfind("scene.dae, 4: ", 0), 0u) << line.text;
            found = true;
        }
    EXPECT_TRUE(found) << log.all_text();
}

// Tokens end at white space, and whatever follows the number within a token is dropped: "0,1,2"
// gives one value, 0. A token without a number still takes a place, as 0. Values beyond the range
// stick at the maximum and -1 becomes the same maximum, so neither turns into a small index. The
// expected values need an unsigned long of 64 bits.
TEST(Collada_numbers, index_lists)
{
    struct Case {
        const char* text;
        std::vector<unsigned long> values;
    };
    const Case cases[] = {
        {"0 1 2\n3 4 5", {0, 1, 2, 3, 4, 5}},
        {"  \t7\t\t8  \n", {7, 8}},
        {"0,1,2", {0}},
        {"7x abc", {7, 0}},
        {"-1", {~0ul}},
        {"4294967296", {4294967296ul}},
        {"99999999999999999999999", {~0ul}},
        {"18446744073709551614 18446744073709551616", {~0ul - 1, ~0ul}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned long> values;
        tokenize_2_uint(c.text, values);
        EXPECT_EQ(values, c.values) << c.text;
    }
}

// A comma is no decimal point: "1,5" reads as 1 and the rest of the token is dropped. "x" gives 0
// and keeps its place, so the values after it do not move up.
TEST(Collada_numbers, float_lists_read_in_the_c_locale)
{
    struct Case {
        const char* text;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"1 0.5 -2e3", {1.f, 0.5f, -2000.f}},
        {"\n1.25\t\t3 ", {1.25f, 3.f}},
        {"x 2", {0.f, 2.f}},
        {"1,5", {1.f}},
    };
    for (const Case& c : cases) {
        std::vector<float> values;
        tokenize_2_floats(c.text, values);
        EXPECT_EQ(values, c.values) << c.text;
    }
}

// Every number a list reads is the C library's reading of its token, to the bit: the short
// decimals exporters write as well as those with more digits or larger exponents, zeros of
// either sign, and numbers at the edges of the shortcut's range.
TEST(Collada_numbers, each_float_is_the_c_librarys_reading_of_its_token_to_the_bit)
{
    // Edges of float arithmetic: 16777216 is 2^24, and 16777217 is the first whole number a float
    // cannot hold. 1e10 is the largest power of ten that is exact in a float, 1e11 is not. 1.4e-45
    // stands for the smallest value above zero.
    std::vector<std::string> tokens = {
        "0", "-0", "0.0", "-0.0", "1", "-1", "16777216", "16777217", "16777218", "1677721.7",
        "0.1", "0.2", "0.3", "1e10", "1e11", "1e-10", "1e-11", "-165.048", "31.8541", "0.78",
        "3.4028235e38", "1.17549435e-38", "1.4e-45", "1.", ".5", "-.5", "5e+3", "5E-3",
        "0.000000000123", "123456789", "12345678.9", "0.30000001192092896", "1e0", "1e-0",
        "8388609.5", "9999999", "0.9999999", "4.7683716e-7", "2.5e-1", "0000000001",
    };
    // Decimals of one to nine digits, the point anywhere, powers of ten of -14 to 14.
    uint32_t state = 12345;
    // The fixed start value gives the same tokens on each run, so a failure can be repeated. The
    // low bits of such a generator repeat after short cycles, hence the shift by 8.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    char token[64];
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + int(next() % 9);
        std::string text = next() % 2 ? "-" : "";
        const int point = int(next() % unsigned(digits + 1));
        for (int d = 0; d < digits; ++d) {
            // A point drawn as 0 or as the number of digits is not written at all: three digits
            // with point 2 give "12.3", with point 0 or 3 "123".
            if (d == point && d > 0)
                text += '.';
            text += char('0' + next() % 10);
        }
        if (next() % 3 == 0) {
            // The remainder is made an int before 14 is taken away; unsigned arithmetic would wrap
            // below zero. 0 gives "e-14" and 28 gives "e14".
            std::snprintf(token, sizeof token, "e%d", int(next() % 29) - 14);
            text += token;
        }
        tokens.push_back(text);
    }
    std::string text;
    for (const std::string& t : tokens)
        text += t + " ";
    std::vector<float> values;
    tokenize_2_floats(text, values);
    // The loop below reads values by token index, so a different size has to end the test here.
    ASSERT_EQ(values.size(), tokens.size());
    int wrong = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const float want = std::strtof(tokens[i].c_str(), nullptr);
        // Comparing bytes tells -0 from 0, which == would not. All mismatches are counted, but
        // only the first ten are printed.
        if (std::memcmp(&want, &values[i], sizeof want) != 0 && wrong++ < 10)
            ADD_FAILURE() << tokens[i] << ": " << values[i] << ", the C library's " << want;
    }
    EXPECT_EQ(wrong, 0);
}

// Unlike tokenize_2_floats, which reads "x" as 0 and goes on, the array ends before it: "1 2 x 3"
// keeps two values. It is correct only if as many values were read as the count claims. The size
// follows the text, so a count of 1000000000 with two numbers leaves two.
TEST(Collada_numbers, float_array_stops_at_the_first_non_number)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    Scene_tracker tracker(nullptr, nullptr, "", nullptr);
    struct Case {
        const char* count;
        const char* text;
        size_t read;
        bool ok;
    };
    const Case cases[] = {
        {"3", "1 2 3", 3, true},
        {"3", "1 2 x 3", 2, false},
        {"1000000000", "1 2", 2, false},
        {"-5", "", 0, false},
        {"0", "", 0, true},
    };
    for (const Case& c : cases) {
        Float_array array(tracker);
        array.set_id("a");
        array.set_count(c.count);
        EXPECT_EQ(array.set_floats(c.text), c.ok) << c.text;
        EXPECT_EQ(array.get_floats().size(), c.read) << c.text;
    }
    EXPECT_TRUE(log.contains("The <float_array id=\"a\"> is not correct."));
}

TEST(Collada_numbers, colours_of_three_and_four_values)
{
    Scene_tracker tracker(nullptr, nullptr, "", nullptr);
    struct Case {
        const char* text;
        float rgba[4];
    };
    const Case cases[] = {
        {"1 0.5 0.25", {1.f, 0.5f, 0.25f, 1.f}},
        {" 1\t0.5\n0.25 ", {1.f, 0.5f, 0.25f, 1.f}},
        {"1 0.5 0.25 0.75 9", {1.f, 0.5f, 0.25f, 0.75f}},
        {"1 0.5", {1.f, 0.5f, 0.f, 1.f}},
    };
    for (const Case& c : cases) {
        // A new colour for each case, so that no component left by the case before can stand in
        // for a missing one. Missing colour components are 0 and a missing fourth value is 1: "1
        // 0.5" gives 1, 0.5, 0, 1. A fifth value is ignored.
        Color_fx colour(tracker);
        colour.set_values(c.text);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(colour.values[i], c.rgba[i]) << c.text << " " << i;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV
