// The parts of the preview that need no GL: render options, matrices, uniform naming, the
// custom object reader and the scene-settings file.
#include "preview/renderer/activation_glsl.h"
#include "preview/renderer/custom_object.h"
#include "preview/renderer/glsl_program.h"
#include "preview/renderer/matrix_ops.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/scene_settings.h"
#include "preview/renderer/vesk_test_renderer.h"

#include "compiler/back_gl/gl_uniform_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace QV::VRENDER;
using QV::VSDK::Debug_variable_specifier;
using QV::VSDK::Vesk_render_options_impl;

// Pins a renderer that draws nothing. Scene loading reports success for a path that does not exist
// and for text that is not XML, while counts come back as 0, pointers as null and the yes/no
// questions checked here as false.
TEST(Test_renderer, AnswersEverythingWithNothingAndLoadsEveryScene)
{
    Vesk_test_renderer& renderer = Vesk_test_renderer::get_singleton();
    EXPECT_EQ(&renderer, &Vesk_test_renderer::get_singleton());
    // From here on the calls go through the interface, so the test sees what a caller holding only
    // an IVesk_renderer would see.
    QV::VSDK::IVesk_renderer& r = renderer;
    EXPECT_STREQ(r.get_name(), "testing");
    r.init(nullptr);
    EXPECT_TRUE(r.load_scene("/no/such/scene.xml", nullptr, nullptr));
    EXPECT_TRUE(r.load_scene_from_string("not xml at all", nullptr, nullptr));
    EXPECT_EQ(r.get_graph_library_count(), 0u);
    EXPECT_EQ(r.get_graph_library(0), nullptr);
    EXPECT_EQ(r.get_light_count(), 0u);
    EXPECT_FALSE(r.get_is_light_on(0));
    EXPECT_EQ(r.get_light_shader(0), nullptr);
    EXPECT_EQ(r.get_volume_shader(), nullptr);
    EXPECT_EQ(r.get_environment_shader(), nullptr);
    EXPECT_EQ(r.get_nb_supported_backends(), 0);
    EXPECT_EQ(r.get_backend(0), nullptr);
    EXPECT_FALSE(r.validate_backend("GLSL"));
    EXPECT_FALSE(r.interactive_parameter_change("n", "", "p", QV::COMPILER::Graph_value()));
    // State questions leave the caller's buffer as it was.
    float value[4] = {1, 2, 3, 4};
    r.get_state_value("scene_ambient", value);
    r.get_light_state_value(0, "light_color", value);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[3], 4.0f);
    r.render(nullptr, nullptr);
    r.shut_down();
}

// Covers the defaults of fresh options, their reference counting and the growth of the debug
// variable array.
TEST(Render_options, StartEmptyAndGrowByHalf)
{
    Vesk_render_options_impl* options = new Vesk_render_options_impl;
    EXPECT_EQ(options->get_image_width(), 0u);
    // The first element is 0, not 1, so a fresh camera transform is not the identity.
    EXPECT_EQ(options->get_camera_transform()[0], 0.0);
    // No light has been added, so index 5 has no entry behind it and the answer is the default
    // limit.
    EXPECT_EQ(options->get_light_distance_limit(5), 1000.0f);
    EXPECT_EQ(options->get_interface(20), options);
    EXPECT_EQ(options->get_interface(21), nullptr);
    // Gives back the reference handed out by the successful get_interface(20). The object is still
    // used below, so the reference from its creation must outlive this call; the release at the
    // end drops that one.
    options->release();
    Debug_variable_specifier variable;
    variable.target_name = "sphere";
    // Capacity after each of seven additions. A full array grows by half its size in whole
    // numbers, but by at least one: 1 gives 2, 2 gives 3, 3 gives 4, 4 gives 6. The sixth entry
    // still fits, hence the repeated 6, and the seventh makes it 9.
    const unsigned capacities[] = {1, 2, 3, 4, 6, 6, 9};
    for (unsigned expected : capacities) {
        options->add_debug_variable(variable);
        EXPECT_EQ(options->get_debug_capacity(), expected);
    }
    // Index 6 is the last of the seven entries, the one whose insertion forced the growth from 6
    // to 9.
    EXPECT_STREQ(options->get_debug_target_name(6), "sphere");
    options->set_light_type(9, 2);
    EXPECT_EQ(options->get_light_type(1), 2);
    options->release();
}

TEST(Matrix, InverseAndProduct)
{
    // A row of zeros makes the matrix singular, so inversion has to fail.
    Matrix4<double> zero_row = Matrix4<double>::identity();
    zero_row(2, 0) = zero_row(2, 1) = zero_row(2, 2) = zero_row(2, 3) = 0;
    // The inverter works in place, so a copy is needed to show that a failed inversion leaves its
    // argument untouched. The elements are compared exactly because nothing may have been written
    // back.
    const Matrix4<double> kept = zero_row;
    EXPECT_FALSE(Matrix_inverter<double>::invert(zero_row));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(zero_row[size_t(k)], kept[size_t(k)]);
    // The diagonal is all zeros, so elimination that took its pivots in place, without exchanging
    // rows, would divide by zero at the first step. Only the four ones are set here; the test
    // relies on a default-constructed matrix being zero elsewhere.
    Matrix4<double> permutation;
    permutation(0, 1) = permutation(1, 2) = permutation(2, 3) = permutation(3, 0) = 1;
    Matrix4<double> inverse = permutation;
    ASSERT_TRUE(Matrix_inverter<double>::invert(inverse));
    const Matrix4<double> product = multiply(permutation, inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-12);
    Matrix4<double> translate = Matrix4<double>::identity(), scale = Matrix4<double>::identity();
    // Translation sits in the bottom row, as row vectors require. Below, row 3 of translate is 1 0
    // 0 1 and column 0 of scale is 2 0 0 0, which gives 2.
    translate(3, 0) = 1;
    scale(0, 0) = 2;
    // Row vectors: translate then scale moves the origin to x = 2.
    EXPECT_EQ(multiply(translate, scale)(3, 0), 2.0);
    // In the other order row 3 of scale is 0 0 0 1 and picks up the translation unscaled, which
    // gives 1.
    EXPECT_EQ(multiply(scale, translate)(3, 0), 1.0);
}

TEST(Uniform_names, BindingUsesTheGeneratorsNames)
{
    // A run of underscores shrinks to one, also at the end: "x__" becomes "kvd_x_". A name
    // starting with "light" yields the number that follows, or 0 when there is none, so even
    // "lightness" counts as light 0. Names without that prefix, such as "ligh_t", yield -1.
    struct Case {
        const char* parameter;
        const char* uniform;
        int light;
    } cases[] = {
        {"base__color_", "kvd_base_color_", -1}, {"x__", "kvd_x_", -1}, {"a_b", "kvd_a_b", -1},
        {"light2_color", "kvd_light2_color", 2}, {"lightness", "kvd_lightness", 0}, {"light", "kvd_light", 0}, {"ligh_t", "kvd_ligh_t", -1},
    };
    for (const Case& c : cases) {
        // Reset for each case, so an index left over from the previous parameter cannot pass for
        // this one's.
        int light = -1;
        QV::VSDK::remap_shader_parameter_name(c.parameter, light);
        EXPECT_EQ(light, c.light) << c.parameter;
        EXPECT_EQ(QV::GEN_GL::parameter_uniform_name(c.parameter), c.uniform) << c.parameter;
    }
    EXPECT_TRUE(QV::VSDK::is_light_state(1, "light1_position"));
    EXPECT_TRUE(QV::VSDK::is_light_state(0, "light0_spread_cos"));
    // A matching light number is not enough, since the rest of the name must be a known state. The
    // next check is the reverse: a known state, but asked for light 0 while the name says light 1.
    EXPECT_FALSE(QV::VSDK::is_light_state(1, "light1_intensity"));
    EXPECT_FALSE(QV::VSDK::is_light_state(0, "light1_position"));
}

TEST(Program_key, EveryOptionThatChangesTheCodeIsInTheKey)
{
    QV::VSDK::Glsl_selection base;
    base.kind = "surface";
    base.variable = "result";
    base.line = 12;
    base.first_debug_int = 3;
    const std::string key = QV::VSDK::build_program_key(base);
    // The kind, variable, line and first debug integer set above appear as surface, result, 12 and
    // [3]. The rest of the key comes from fields left at their defaults, so changing a default
    // changes this string.
    EXPECT_EQ(key, "surface.result,12[3].0:@#1");
    std::set<std::string> keys{key};
    // The set keeps the keys seen so far, so each variant must differ from all earlier variants as
    // well as from the base. The insertion reports false on a duplicate.
    auto differs = [&](QV::VSDK::Glsl_selection changed) { return keys.insert(QV::VSDK::build_program_key(changed)).second; };
    QV::VSDK::Glsl_selection s = base;
    s.second_debug_int = 1;
    EXPECT_TRUE(differs(s));
    // Going back to the base keeps each variant to a single changed field; otherwise an earlier
    // change could hide a field that is absent from the key.
    s = base;
    // Same digits as the base, so the sign itself has to reach the key.
    s.line = -12;
    EXPECT_TRUE(differs(s));
    s = base;
    s.source_file = "other.kvd";
    EXPECT_TRUE(differs(s));
    s = base;
    s.variable_type = "float3";
    EXPECT_TRUE(differs(s));
    s = base;
    s.light_count = 2;
    EXPECT_TRUE(differs(s));
    s = base;
    s.kind = "light";
    EXPECT_TRUE(differs(s));
}

struct Obj_case {
    const char* name;
    const char* text;
    bool ok;
    // Expected number of entries in position_index, which holds one per triangle; 0 for refused
    // input.
    size_t triangles;
    const char* error;
};

TEST(Custom_object, ReaderAcceptsMeshesAndRefusesWhatWouldReadOutside)
{
    // Relative indexes count back from the last vertex read, so with four vertices -4 is the first
    // and -1 the fourth. A quad becomes two triangles, and a fifth corner adds none. NaN and
    // 1e999, which overflows a double, get the same message as missing numbers. An index too long
    // for a 64-bit integer is reported as no index at all, unlike one that is readable but out of
    // range.
    const Obj_case cases[] = {
        {"triangle", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n", true, 1, ""},
        {"quad split, relative indexes", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -4 -3 -2 -1\n", true, 2, ""},
        {"fifth corner dropped", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nf 1 2 3 4 5\n", true, 2, ""},
        {"texture and normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n",
         true, 1, ""},
        {"NaN coordinate", "v 0 nan 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n", false, 0, "line 1: \"v\" needs 3 numbers"},
        {"infinite coordinate", "v 0 0 0\nv 1e999 0 0\n", false, 0, "line 2: \"v\" needs 3 numbers"},
        {"index past the end", "v 0 0 0\nv 1 0 0\nf 1 2 3\n", false, 0,
         "line 3: a face index lies outside the data read before it"},
        {"huge index", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 99999999999999999999\n", false, 0,
         "line 4: a face corner needs a position index"},
        {"normal index out of range", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//1\n", false, 0,
         "line 5: a face index lies outside the data read before it"},
        {"mixed corners", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvn 0 0 1\nf 1//1 2 3\n", false, 0,
         "line 5: faces mix corners with and without texture or normal indexes"},
        {"short vertex", "v 0 0\n", false, 0, "line 1: \"v\" needs 3 numbers"},
    };
    for (const Obj_case& c : cases) {
        Obj_mesh mesh;
        std::string error;
        EXPECT_EQ(parse_obj(c.text, &mesh, &error), c.ok) << c.name;
        // Checked for refused input too: a failed parse must leave no triangles behind.
        EXPECT_EQ(mesh.position_index.size(), c.triangles) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(Custom_object, TriangleIsTurnedCentredAndScaled)
{
    Obj_mesh mesh;
    // A right triangle in the file's xz plane with legs of length 2. The error pointer may be
    // null.
    ASSERT_TRUE(parse_obj("v 0 0 0\nv 2 0 0\nv 0 0 2\nf 1 2 3\n", &mesh, nullptr));
    Fitted_object object;
    ASSERT_TRUE(fit_object(mesh, &object));
    ASSERT_EQ(object.corners.size(), 3u);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (const Fitted_corner& c : object.corners) {
        // The file's y becomes z, and y is 0 at all three corners, so the turned triangle lies
        // flat in z.
        EXPECT_DOUBLE_EQ(c.position[2], 0.0);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c.position[size_t(k)]);
            hi[k] = std::max(hi[k], c.position[size_t(k)]);
        }
    }
    // The diagonal of the bounding box is scaled to 2. Here it starts as the square root of 8,
    // about 2.828, so the factor is about 0.707 and each leg ends up about 1.414 long.
    EXPECT_NEAR(std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1])), 2.0, 1e-6);
    EXPECT_NEAR(hi[0] + lo[0], 0.0, 1e-6);
    // A file without normals gets the face normal, turned with the mesh: -y in the file is z.
    EXPECT_NEAR(object.corners[0].normal[2], -1.0, 1e-12);
    // Three equal points parse as a valid face but have no extent, so no factor can bring them to
    // the wanted size and fitting has to refuse.
    Obj_mesh flat;
    ASSERT_TRUE(parse_obj("v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", &flat, nullptr));
    EXPECT_FALSE(fit_object(flat, &object));
}

// Must stay in step with SAMPLE_FILE, which is the exact text expected for this scene.
Scene_settings sample_scene()
{
    Scene_settings scene;
    Vesk_default_renderer::Light_instance light;
    light.shader_name = "spot_light";
    light.type = 1;
    light.position[0] = 1.5f;
    // Radians in memory, degrees in the file: 0.5235988 is written as 30.
    light.spread = 0.5235988f;
    light.distance_limit = 100;
    scene.lights.push_back(light);
    // The same object is reused for the second light, so spread, distance limit and direction
    // carry over from the first and show up again in the file.
    light.shader_name = "sun";
    light.type = 2;
    light.on_off = false;
    light.camera_space = false;
    light.selected = false;
    light.position[0] = 0;
    scene.lights.push_back(light);
    scene.environment = "sky";
    scene.ambient[0] = 2.5f;
    scene.ambient[1] = 0.25f;
    scene.ambient[3] = 1;
    return scene;
}

// Compared as a whole string, so indentation, attribute order and number formatting all count.
// Note the two nested root elements. Types 1 and 2 are spelled "spot" and "infinite".
const char* const SAMPLE_FILE =
    "<root>\n"
    "  <root>\n"
    "    <light_list>\n"
    "      <light_instance shader=\"spot_light\" selected=\"true\" on_off=\"on\" camera_space=\"true\" type=\"spot\" "
    "position=\"1.5 0 0\" direction=\"0 0 -1\" spread=\"30\" distance_limit=\"100\"/>\n"
    "      <light_instance shader=\"sun\" selected=\"false\" on_off=\"off\" camera_space=\"false\" type=\"infinite\" "
    "position=\"0 0 0\" direction=\"0 0 -1\" spread=\"30\" distance_limit=\"100\"/>\n"
    "    </light_list>\n"
    "    <environment_shader shader=\"sky\"/>\n"
    "    <scene_ambient color=\"2.5 0.25 0 1\"/>\n"
    "  </root>\n"
    "</root>\n";

TEST(Scene_settings_file, WrittenByteForByteAndReadBack)
{
    const Scene_settings scene = sample_scene();
    EXPECT_EQ(write_scene_settings(scene), SAMPLE_FILE);
    Scene_settings read;
    std::string error;
    ASSERT_TRUE(parse_scene_settings(SAMPLE_FILE, &read, &error)) << error;
    ASSERT_EQ(read.lights.size(), 2u);
    EXPECT_EQ(read.lights[0].shader_name, "spot_light");
    EXPECT_EQ(read.lights[0].type, 1);
    // Compared with a tolerance because the value has gone through degrees and back.
    EXPECT_FLOAT_EQ(read.lights[0].spread, 0.5235988f);
    EXPECT_FALSE(read.lights[1].on_off);
    EXPECT_EQ(read.environment, "sky");
    // An ambient colour above 1 survives unchanged, however often it is saved and read.
    EXPECT_EQ(read.ambient[0], 2.5f);
    // Writing the scene just read must give the same bytes, so the angle conversion may not drift:
    // 30 has to come out as 30 again.
    EXPECT_EQ(write_scene_settings(read), SAMPLE_FILE);
    Scene_settings empty;
    // Without an environment name its element is left out, whereas the light list and the ambient
    // colour are written even when empty or zero.
    EXPECT_EQ(write_scene_elements(empty, 0), "<light_list/>\n<scene_ambient color=\"0 0 0 0\"/>\n");
}

TEST(Scene_settings_file, ReaderDefaultsAndErrors)
{
    // Lights are accepted directly under the root, without a light_list. A missing direction gives
    // 0 0 -1, but a short one is filled up with zeros, so "1" reads as 1 0 0. A missing type is 0,
    // while an unknown one is -1; type names are case-sensitive, so "Spot" is unknown.
    struct Case {
        const char* text;
        bool ok;
        float direction[3];
        int type;
        const char* error;
    } cases[] = {
        {"<root><light_instance shader=\"l\"/></root>", true, {0, 0, -1}, 0, ""},
        {"<root><light_instance direction=\"1\" type=\"Spot\"/></root>", true, {1, 0, 0}, -1, ""},
        {"<root><light_instance shader=\"l\"></root>", false, {0, 0, 0}, 0,
         "Parser error at line 1 with message \"mismatched tag\""},
        {"<root><light_instance/>", false, {0, 0, 0}, 0, "Parser error at line 1 with message \"no element found\""},
    };
    for (const Case& c : cases) {
        Scene_settings read;
        std::string error;
        EXPECT_EQ(parse_scene_settings(c.text, &read, &error), c.ok) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (!c.ok) {
            // In the last case the light element is complete before the error turns up, and it
            // must still not reach the caller. Direction and type are therefore not compared for
            // failing cases.
            EXPECT_TRUE(read.lights.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(read.lights.size(), 1u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(read.lights[0].direction[k], c.direction[k]) << c.text;
        EXPECT_EQ(read.lights[0].type, c.type) << c.text;
    }
}

TEST(Scene_settings_file, ExistingFileIsReplacedOnlyWhenAsked)
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/scene_settings_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/project.xml";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the writer looks at the path.
    std::ofstream(path) << "mine";
    std::string error;
    EXPECT_FALSE(write_scene_settings_file(path, sample_scene(), false, &error));
    EXPECT_EQ(error, "\"" + path + "\" exists already");
    // Reading the old content back shows that the refusal came before the file was opened for
    // truncation.
    std::stringstream kept;
    kept << std::ifstream(path).rdbuf();
    EXPECT_EQ(kept.str(), "mine");
    ASSERT_TRUE(write_scene_settings_file(path, sample_scene(), true, &error)) << error;
    Scene_settings read;
    ASSERT_TRUE(read_scene_settings_file(path, &read, &error)) << error;
    EXPECT_EQ(read.lights.size(), 2u);
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace
