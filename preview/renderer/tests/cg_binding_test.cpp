// The binding of a Cg effect's parameters, through a layer that records every call: what each
// kind of graph value becomes, the state values of the scene and of each light, the
// transforms and when they are set again, textures and their sizes, and what the effect data
// releases.
#include "preview/renderer/cg_binding.h"
#include "preview/renderer/testing/recording_cg_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::Graph_field;
using QV::COMPILER::Graph_parameter;
using QV::COMPILER::Graph_parameter_list;
using QV::COMPILER::Graph_type;
using QV::COMPILER::Graph_type_kind;
using QV::COMPILER::Graph_type_ptr;
using QV::COMPILER::Graph_value;
using QV::VESKGUI::Cg_layer;
using QV::VRENDER::TESTING::Recording_cg_layer;
using QV::VSDK::Cg_shader_data;
// The node transforms are held in double precision, and the transforms test sees them arrive as
// 4x4d lines in the log.
typedef QV::VRENDER::Matrix4<double> Matrix;

// Element kind, rows and columns matter for vectors and matrices and keep their defaults for the
// other kinds. A vector is one row with its length in the columns, so float3 has rows 1 and
// columns 3, while float2x3 has rows 2 and columns 3.
Graph_type_ptr type_of(Graph_type_kind kind, const char* name, Graph_type_kind element = Graph_type_kind::Float,
                       int rows = 1, int columns = 1)
{
    auto type = std::make_shared<Graph_type>();
    type->kind = kind;
    type->name = name;
    type->element_kind = element;
    type->rows = rows;
    type->columns = columns;
    return type;
}

// A size of -1 makes an unsized array, whose length then comes from the value: five elements lead
// to the line "size kvd_u 5" when the parameter is mapped. The element type must not be null,
// since its name is read to build the array's name.
Graph_type_ptr array_of(Graph_type_ptr element, int size)
{
    auto type = std::make_shared<Graph_type>();
    type->kind = Graph_type_kind::Array;
    type->name = element->name + "[]";
    type->element = element;
    type->array_size = size;
    return type;
}

// Scalars, vectors and matrices all keep their components in this one flat list. A matrix is
// listed row by row, so for a 2x3 matrix {1, 2, 3, 4, 5, 6} has 1 2 3 as its first row.
Graph_value numbers(std::vector<double> n)
{
    Graph_value value;
    value.numbers = std::move(n);
    return value;
}

// Strings and textures carry their value as text. For a texture it is the file name by which the
// host below looks up the texture number and the size.
Graph_value text(const char* t)
{
    Graph_value value;
    value.text = t;
    return value;
}

// Arrays and structs nest their values, in the order of the indices or of the struct's fields. A
// struct whose only field is a list of 7 and 8 therefore needs two levels: the outer one for the
// fields, the inner one for the list.
Graph_value elements(std::vector<Graph_value> e)
{
    Graph_value value;
    value.elements = std::move(e);
    return value;
}

// The name is the one in the graph, without a prefix. The effect's side declares it with "kvd_" in
// front, so "b" here meets "kvd_b" there.
Graph_parameter parameter(const char* name, Graph_type_ptr type, const Graph_value& value)
{
    Graph_parameter p(type, name);
    p.set_value(value);
    return p;
}

// The node and the activation behind an effect.
class Host : public QV::VSDK::Cg_binding_host {
public:
    Host()
    {
        // With identity transforms to start from, a test has to write only the entries it checks,
        // such as the single move in the transforms test.
        for (Matrix& m : transforms)
            m = Matrix::identity();
    }
    const Graph_parameter_list& get_node_parameters() const override { return own; }
    // The index is used as it comes, so it has to be 0, 1 or 2. In the transforms test, transform
    // 0 reaches "__object_to_world", and clearing flag 1 brings "__world_to_camera" again.
    const Matrix& get_node_transform(int t) const override { return transforms[t]; }
    bool is_node_transform_uploaded(int t) const override { return uploaded[t]; }
    // The binding reports all three at once when it has set them. A test that wants one set again
    // clears that one flag by hand.
    void set_node_transforms_uploaded() override { uploaded[0] = uploaded[1] = uploaded[2] = true; }
    // A state of the scene is stored under its bare name and asked for with a negative index; a
    // state of a light has the light's number appended, so "light_type" with index 2 is looked up
    // as "light_type2". A null answer means that the state is not stored, which lets a test leave
    // states out on purpose.
    void* get_state_value(const char* name, int index) const override
    {
        auto found = states.find(std::string(name) + (index >= 0 ? std::to_string(index) : ""));
        // The pointer leads into the stored bytes and holds until set_state is called again for
        // the same key, which may resize them. The interface hands out a plain void pointer from a
        // const method, hence the cast.
        return found == states.end() ? nullptr : const_cast<unsigned char*>(found->second.data());
    }
    const Graph_parameter_list& get_surface_parameters() override { return surface; }
    const Graph_parameter_list& get_volume_parameters() override { return volume; }
    const Graph_parameter_list& get_environment_parameters() override { return environment; }
    const std::vector<unsigned>& get_light_list() override { return light_list; }
    // The argument is the number of a light shader, as found in light_list, and not the position
    // of the light. With the list {0, 1, 0} the third light reads lights[0]. A test must size the
    // vector before the binding asks.
    const Graph_parameter_list& get_light_parameters(unsigned shader) override { return lights[shader]; }
    int get_texture(const char* file_name, QV::HWLIB::Hw_texture_type kind) override
    {
        // Each request is kept with its texture kind, so that a test can check which kind the
        // binding derived from the sampler's type, and in what order the textures were asked for.
        asked.push_back(std::string(file_name) + " " + std::to_string(int(kind)));
        auto found = textures.find(file_name);
        // A file without an entry answers -1, which is how "missing.png" stands for a texture that
        // cannot be loaded.
        return found == textures.end() ? -1 : found->second;
    }
    bool get_texture_properties(const char* file_name, QV::HWLIB::Hw_texture_type, unsigned* width,
                                unsigned* height, unsigned* depth) override
    {
        // A known texture is 64 x 32 x 1, which the binding passes on as "64 32 1 1". For an
        // unknown one the outputs are left untouched and the false answer has to be enough; the
        // binding then sets four zeros.
        if (!textures.count(file_name))
            return false;
        *width = 64, *height = 32, *depth = 1;
        return true;
    }
    // Stores the values as raw bytes, so T has to be a plain type and the very one the binding
    // reads the state as: int for "image_x_resolution" and "light_type", float for positions and
    // angles. Nothing records the type, and a wrong one would be read back as a different number.
    template <typename T>
    void set_state(const std::string& key, std::vector<T> values)
    {
        std::vector<unsigned char>& bytes = states[key];
        bytes.resize(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }

    // The first list belongs to the node being previewed and the others to the scene. Which of
    // them a sub-shader draws its values from depends on the kind given to the effect data.
    Graph_parameter_list own, surface, volume, environment;
    std::vector<Graph_parameter_list> lights;
    std::vector<unsigned> light_list;
    std::map<std::string, std::vector<unsigned char>> states;
    std::map<std::string, int> textures;
    std::vector<std::string> asked;
    Matrix transforms[3];
    // Cleared at the start, so the first update of the transforms sets every one the effect
    // declares.
    bool uploaded[3] = {false, false, false};
};

// One row of the table. The declared names decide what the effect has, independently of the
// graph's parameter, so a row can also pair a parameter with an effect that lacks it. Mapping and
// updating have separate logs because an unsized array is sized when it is mapped, not each time
// its elements are set.
struct Kind_case {
    const char* name;
    Graph_parameter parameter;
    std::vector<std::string> declared;       // effect parameters, with a sampler type for "kvd_t"
    std::vector<std::string> init_log;       // what mapping the parameter does
    std::vector<std::string> update_log;     // what one update sets
};

TEST(Cg_binding, EveryKindOfValueIsSetThroughItsCall)
{
    const Graph_type_ptr f = type_of(Graph_type_kind::Float, "float");
    // The struct is put together by hand because type_of fills no fields. The order of the fields
    // matters: the case's value {0.5}, {1, 0, 0} gives the first to "roughness" and the second to
    // "tint".
    auto material = std::make_shared<Graph_type>();
    material->kind = Graph_type_kind::Struct;
    material->name = "Material";
    material->fields = {Graph_field{"roughness", f}, Graph_field{"tint", type_of(Graph_type_kind::Vector, "float3",
                                                                                   Graph_type_kind::Float, 1, 3)}};
    const Graph_type_ptr texture2d = type_of(Graph_type_kind::Texture, "texture2D");
    const Kind_case cases[] = {
        {"bool", parameter("b", type_of(Graph_type_kind::Bool, "bool"), numbers({1})), {"kvd_b"}, {}, {"kvd_b 1f 1"}},
        {"int", parameter("i", type_of(Graph_type_kind::Int, "int"), numbers({-3})), {"kvd_i"}, {}, {"kvd_i 1f -3"}},
        {"enumeration", parameter("e", type_of(Graph_type_kind::Enum, "Mode"), numbers({2})), {"kvd_e"}, {},
         {"kvd_e 1f 2"}},
        {"half", parameter("h", type_of(Graph_type_kind::Half, "half"), numbers({0.5})), {"kvd_h"}, {},
         {"kvd_h 1f 0.5"}},
        {"float", parameter("f", f, numbers({0.25})), {"kvd_f"}, {}, {"kvd_f 1f 0.25"}},
        {"double as float", parameter("d", type_of(Graph_type_kind::Double, "double"), numbers({2.5})), {"kvd_d"}, {},
         {"kvd_d 1f 2.5"}},
        {"spectrum", parameter("s", type_of(Graph_type_kind::Spectrum, "Spectrum"), numbers({1, 2, 3, 4})), {"kvd_s"},
         {}, {"kvd_s 4f 1 2 3 4"}},
        {"float3", parameter("v", type_of(Graph_type_kind::Vector, "float3", Graph_type_kind::Float, 1, 3),
                             numbers({1, 0.5, 0})),
         {"kvd_v"}, {}, {"kvd_v 3f 1 0.5 0"}},
        {"int2", parameter("v", type_of(Graph_type_kind::Vector, "int2", Graph_type_kind::Int, 1, 2), numbers({4, 5})),
         {"kvd_v"}, {}, {"kvd_v 2f 4 5"}},
        {"bool4", parameter("v", type_of(Graph_type_kind::Vector, "bool4", Graph_type_kind::Bool, 1, 4),
                            numbers({1, 0, 1, 0})),
         {"kvd_v"}, {}, {"kvd_v 4f 1 0 1 0"}},
        {"double3 stays double",
         parameter("v", type_of(Graph_type_kind::Vector, "double3", Graph_type_kind::Double, 1, 3),
                   numbers({1, 2, 3})),
         {"kvd_v"}, {}, {"kvd_v 3d 1 2 3"}},
        {"float2x3 by rows",
         parameter("m", type_of(Graph_type_kind::Matrix, "float2x3", Graph_type_kind::Float, 2, 3),
                   numbers({1, 2, 3, 4, 5, 6})),
         {"kvd_m"}, {}, {"kvd_m matrix rows 2x3f 1 2 3 4 5 6"}},
        {"double2x2 by rows",
         parameter("m", type_of(Graph_type_kind::Matrix, "double2x2", Graph_type_kind::Double, 2, 2),
                   numbers({1, 2, 3, 4})),
         {"kvd_m"}, {}, {"kvd_m matrix rows 2x2d 1 2 3 4"}},
        {"int matrix is not set",
         parameter("m", type_of(Graph_type_kind::Matrix, "int2x2", Graph_type_kind::Int, 2, 2), numbers({1, 2, 3, 4})),
         {"kvd_m"}, {}, {}},
        {"string is not set", parameter("n", type_of(Graph_type_kind::String, "string"), text("x")), {"kvd_n"}, {},
         {}},
        {"sized array", parameter("a", array_of(f, 2), elements({numbers({1}), numbers({2})})), {"kvd_a"}, {},
         {"kvd_a[0] 1f 1", "kvd_a[1] 1f 2"}},
        {"unsized array takes the value's size",
         parameter("u", array_of(f, -1), elements({numbers({1}), numbers({2}), numbers({3}), numbers({4}), numbers({5})})),
         {"kvd_u"},
         {"size kvd_u 5"},
         {"kvd_u[0] 1f 1", "kvd_u[1] 1f 2", "kvd_u[2] 1f 3", "kvd_u[3] 1f 4", "kvd_u[4] 1f 5"}},
        {"empty unsized array keeps its size", parameter("u", array_of(f, -1), elements({})), {"kvd_u"}, {}, {}},
        {"struct members", parameter("mat", material, elements({numbers({0.5}), numbers({1, 0, 0})})),
         {"kvd_mat", "kvd_mat.kvd_roughness", "kvd_mat.kvd_tint"}, {},
         {"kvd_mat.kvd_roughness 1f 0.5", "kvd_mat.kvd_tint 3f 1 0 0"}},
        {"unsized array in a struct is sized",
         parameter("st",
                   [&] {
                       // A struct whose only field is an unsized array. It shows that sizing also
                       // reaches arrays below the top level, under the dotted name
                       // "kvd_st.kvd_list".
                       auto holder = std::make_shared<Graph_type>();
                       holder->kind = Graph_type_kind::Struct;
                       holder->name = "Holder";
                       holder->fields = {Graph_field{"list", array_of(f, -1)}};
                       return Graph_type_ptr(holder);
                   }(),
                   elements({elements({numbers({7}), numbers({8})})})),
         {"kvd_st", "kvd_st.kvd_list"}, {"size kvd_st.kvd_list 2"},
         {"kvd_st.kvd_list[0] 1f 7", "kvd_st.kvd_list[1] 1f 8"}},
        {"texture with its size", parameter("t", texture2d, text("wood.png")), {"kvd_t", "kvd_t_props"}, {},
         {"kvd_t texture 7", "kvd_t_props 4f 64 32 1 1"}},
        {"texture under the two-underscore name", parameter("t", texture2d, text("wood.png")),
         {"kvd___t", "kvd_t_props"}, {}, {"kvd___t texture 7", "kvd_t_props 4f 64 32 1 1"}},
        {"texture that cannot be loaded", parameter("t", texture2d, text("missing.png")), {"kvd_t", "kvd_t_props"},
         {}, {"kvd_t_props 4f 0 0 0 0"}},
        {"parameter the effect lacks", parameter("x", f, numbers({1})), {}, {}, {}},
    };
    for (const Kind_case& c : cases) {
        // Each case has its own layer, host and effect data, so neither handles nor log lines
        // carry over. The layer and the host come first because the effect data refers to both and
        // must be destroyed before them.
        Recording_cg_layer cg;
        for (const std::string& name : c.declared)
            cg.declare(name, name == "kvd_t" || name == "kvd___t" ? Cg_layer::SAMPLER2D : 0);
        Host host;
        host.textures["wood.png"] = 7;
        // The same list serves the mapping and the update: for the kind "surface" the surface's
        // values are taken from the node's own parameters.
        host.own.append(c.parameter);
        Cg_shader_data data(&host, cg, "surface");
        data.effect = cg.create_effect(nullptr, "effect");
        data.init_parameters(nullptr, host.own, data.surface_map);
        EXPECT_EQ(cg.log, c.init_log) << c.name;
        // Emptied between the two comparisons, so an array that was sized again during the update
        // would show up as an extra line.
        cg.log.clear();
        data.update_parameters();
        EXPECT_EQ(cg.log, c.update_log) << c.name;
        // Takes the effect out of the data before its destructor runs. The release test at the end
        // is the one that leaves it in place and checks what is destroyed.
        data.effect = nullptr;
    }
}

TEST(Cg_binding, TexturesAreAskedForInTheirSamplersKindAndNeedNoUnits)
{
    struct Case {
        int sampler;
        QV::HWLIB::Hw_texture_type kind;
    };
    // The sampler type of the effect's parameter decides the texture kind, not the graph's type,
    // which is texture2D in all of these. The last case has type 0, which is no sampler, and
    // expects the undefined kind.
    const Case cases[] = {{Cg_layer::SAMPLER1D, QV::HWLIB::TEX_1D},       {Cg_layer::SAMPLER2D, QV::HWLIB::TEX_2D},
                          {Cg_layer::SAMPLER3D, QV::HWLIB::TEX_3D},       {Cg_layer::SAMPLERRECT, QV::HWLIB::TEX_2DRECT},
                          {Cg_layer::SAMPLERCUBE, QV::HWLIB::TEX_CUBEMAP}, {0, QV::HWLIB::TEX_UNDEFINED}};
    Recording_cg_layer cg;
    Host host;
    std::vector<std::string> asked;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string name = "t" + std::to_string(i);
        cg.declare("kvd_" + name, cases[i].sampler);
        host.own.append(parameter(name.c_str(), type_of(Graph_type_kind::Texture, "texture2D"), text("wood.png")));
        // Written in the form Host::get_texture uses for its own record, so the two lists can be
        // compared as they are.
        asked.push_back("wood.png " + std::to_string(int(cases[i].kind)));
    }
    // Far more textures than a GL context has units: the Cg context binds each to its sampler.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "many" + std::to_string(i);
        cg.declare("kvd_" + name, Cg_layer::SAMPLER2D);
        host.own.append(parameter(name.c_str(), type_of(Graph_type_kind::Texture, "texture2D"), text("wood.png")));
    }
    host.textures["wood.png"] = 3;
    Cg_shader_data data(&host, cg, "surface");
    data.effect = cg.create_effect(nullptr, "effect");
    data.init_parameters(nullptr, host.own, data.surface_map);
    data.update_parameters();
    // Has to hold before the next line, which steps six entries into the list. Only the first six
    // are compared, because the forty further textures are asked for after them.
    ASSERT_GE(host.asked.size(), asked.size());
    EXPECT_EQ(std::vector<std::string>(host.asked.begin(), host.asked.begin() + long(asked.size())), asked);
    int bound = 0;
    // Each comparison adds 0 or 1. The total of 46 is the 6 sampler cases plus the 40 others, so
    // the parameter without a sampler type is set as well, and no texture is dropped for want of a
    // unit.
    for (const std::string& line : cg.log)
        bound += line.find(" texture 3") != std::string::npos;
    EXPECT_EQ(bound, 46);
    data.effect = nullptr;
}

TEST(Cg_binding, StateValuesOfTheSceneAndOfEachLight)
{
    Recording_cg_layer cg;
    // Ten names are declared, of which the last is not a state. The ambient colour and the near
    // clip are states, but the test stores no value for them.
    for (const char* state : {"__refracted_ior", "__incident_ior", "__animation_time", "__animation_frame",
                              "__camera_offset", "__scene_ambient", "__image_x_resolution", "__dof_radius",
                              "__near_clip", "__ndc_to_raster"})
        cg.declare(state);
    cg.declare_type("Lamp", {"__light_position", "__light_direction", "__light_type", "__light_spread",
                             "__light_spread_cos", "__light_distance_limit", "kvd_power"});
    Host host;
    // The stored type and the call that sets the parameter are separate matters: the int frame 12
    // goes out as an integer, "1d 12", while the int resolution 640 goes out as a float, "1f 640".
    host.set_state<float>("animation_time", {1.5f});
    host.set_state<int>("animation_frame", {12});
    host.set_state<int>("image_x_resolution", {640});
    for (int i = 0; i < 3; ++i) {
        // The x coordinate is the light's number, so that a position handed to the wrong light
        // would show. A spread of 0 makes the derived "__light_spread_cos" come out as 1.
        host.set_state<float>("light_position" + std::to_string(i), {float(i), 2, 3});
        host.set_state<int>("light_type" + std::to_string(i), {i});
        host.set_state<float>("light_spread" + std::to_string(i), {0});
        host.set_state<float>("light_distance_limit" + std::to_string(i), {100});
    }
    // Light 0 has a direction without length, which cannot be normalised and is replaced by 0 0
    // -1. Light 1 has length 5, so 0 3 4 becomes 0 0.6 0.8. Light 2 has none stored.
    host.set_state<float>("light_direction0", {0, 0, 0});
    host.set_state<float>("light_direction1", {0, 3, 4});
    host.lights.resize(2);
    host.lights[0].append(parameter("power", type_of(Graph_type_kind::Float, "float"), numbers({2})));
    host.lights[1].append(parameter("power", type_of(Graph_type_kind::Float, "float"), numbers({5})));
    // Three lights share two shaders. Lights 0 and 2 both use shader 0 and so both get power 2,
    // yet each has a parameter instance and a position of its own.
    host.light_list = {0, 1, 0};
    Cg_shader_data data(&host, cg, "surface");
    data.effect = cg.create_effect(nullptr, "effect");
    data.init_parameters(nullptr, host.own, data.surface_map);
    // No state of the scene that names no state, and "ndc_to_raster" is not one here.
    EXPECT_EQ(data.surface_map.size(), 9u);
    // The map has nine entries, the ten declared names less this one. A state is mapped because
    // the effect declares it; whether a value is stored for it is only found out at the update.
    EXPECT_EQ(Cg_shader_data::get_parameter(data.surface_map, "ndc_to_raster"), nullptr);
    const Cg_layer::Type lamp = cg.get_named_user_type(data.effect, "Lamp");
    // One instance and one map are added per light, in the order of the light list, since the
    // update pairs them by position. Creation order also fixes the names Lamp#0 to Lamp#2 in the
    // log.
    for (unsigned k : host.light_list) {
        data.light_instances.push_back(cg.create_parameter(nullptr, lamp));
        data.light_maps.emplace_back();
        data.init_parameters(data.light_instances.back(), host.lights[k], data.light_maps.back());
    }
    cg.log.clear();
    data.update_parameters();
    // Rows whose state is not stored (the near clip, the ambient colour, light 2's direction)
    // are left out.
    const std::vector<std::string> expected = {
        "__animation_time 1f 1.5", "__animation_frame 1d 12", "__refracted_ior 1d 1.4", "__incident_ior 1d 1",
        "__camera_offset 2f 0 0", "__dof_radius 1f 0", "__image_x_resolution 1f 640",
        // light 0: a direction of no length points down the view
        "Lamp#0.__light_position 3f 0 2 3", "Lamp#0.__light_direction 3f 0 0 -1", "Lamp#0.__light_type 1f 0",
        "Lamp#0.__light_spread 1f 0", "Lamp#0.__light_spread_cos 1f 1", "Lamp#0.__light_distance_limit 1f 100",
        "Lamp#0.kvd_power 1f 2",
        "Lamp#1.__light_position 3f 1 2 3", "Lamp#1.__light_direction 3f 0 0.6 0.8", "Lamp#1.__light_type 1f 1",
        "Lamp#1.__light_spread 1f 0", "Lamp#1.__light_spread_cos 1f 1", "Lamp#1.__light_distance_limit 1f 100",
        "Lamp#1.kvd_power 1f 5",
        "Lamp#2.__light_position 3f 2 2 3", "Lamp#2.__light_type 1f 2", "Lamp#2.__light_spread 1f 0",
        "Lamp#2.__light_spread_cos 1f 1", "Lamp#2.__light_distance_limit 1f 100", "Lamp#2.kvd_power 1f 2",
    };
    // The order of the lines is compared too. The two refraction indices (1.4 and 1), the camera
    // offset and the lens radius are set although the test stores nothing for them, so they do not
    // depend on the host having a value.
    EXPECT_EQ(cg.log, expected);
    data.effect = nullptr;
    data.light_instances.clear();
}

TEST(Cg_binding, KindChoosesWhoseParametersEachSubShaderTakes)
{
    struct Case {
        const char* kind;
        const char* surface;
        const char* volume;
        const char* environment;
        const char* light;
    };
    // "own" means that the sub-shader takes the parameters of the previewed node, "scene" that it
    // takes those the scene supplies. The kind "lights" behaves as "surface" does.
    const Case cases[] = {
        {"surface", "own", "scene", "scene", "scene"},
        {"volume", "scene", "own", "scene", "scene"},
        {"environment", "scene", "scene", "own", "scene"},
        {"light", "scene", "scene", "scene", "own"},
        {"lights", "own", "scene", "scene", "scene"},
    };
    for (const Case& c : cases) {
        Recording_cg_layer cg;
        cg.declare("kvd_x");
        cg.declare_type("Sub", {"kvd_x"});
        Host host;
        const Graph_type_ptr f = type_of(Graph_type_kind::Float, "float");
        // Every list has an "x", with the value 1 for the node's own and 2 for the scene's, so the
        // number in the log tells which list was read.
        host.own.append(parameter("x", f, numbers({1})));
        host.surface.append(parameter("x", f, numbers({2})));
        host.volume.append(parameter("x", f, numbers({2})));
        host.environment.append(parameter("x", f, numbers({2})));
        host.lights.assign(1, Graph_parameter_list());
        host.lights[0].append(parameter("x", f, numbers({2})));
        host.light_list = {0};
        Cg_shader_data data(&host, cg, c.kind);
        data.effect = cg.create_effect(nullptr, "effect");
        const Cg_layer::Type sub = cg.get_named_user_type(data.effect, "Sub");
        // All four maps are built from the node's own list. That is enough, because mapping only
        // ties names to handles; the values are read from the list the kind selects at the update.
        data.init_parameters(nullptr, host.own, data.surface_map);
        // The instances are made in the order volume, environment, light, which gives them the
        // names Sub#0, Sub#1 and Sub#2 that are expected below.
        data.volume_instance = cg.create_parameter(nullptr, sub);
        data.init_parameters(data.volume_instance, host.own, data.volume_map);
        data.environment_instance = cg.create_parameter(nullptr, sub);
        data.init_parameters(data.environment_instance, host.own, data.environment_map);
        data.light_instances.push_back(cg.create_parameter(nullptr, sub));
        data.light_maps.emplace_back();
        data.init_parameters(data.light_instances.back(), host.own, data.light_maps.back());
        cg.log.clear();
        data.update_parameters();
        auto value = [](const char* who) { return std::string(who) == "own" ? " 1f 1" : " 1f 2"; };
        const std::vector<std::string> expected = {std::string("kvd_x") + value(c.surface),
                                                   std::string("Sub#0.kvd_x") + value(c.volume),
                                                   std::string("Sub#1.kvd_x") + value(c.environment),
                                                   std::string("Sub#2.kvd_x") + value(c.light)};
        EXPECT_EQ(cg.log, expected) << c.kind;
        cg.log.clear();
        data.effect = nullptr;
        data.volume_instance = data.environment_instance = nullptr;
        data.light_instances.clear();
    }
}

TEST(Cg_binding, TransformsAreSetWhenTheirInputsChanged)
{
    Recording_cg_layer cg;
    for (const char* name : {"__object_to_world", "__world_to_camera", "__ndc_to_camera", "__camera_to_raster"})
        cg.declare(name);
    Host host;
    // The raster is 4 x 2 pixels. With an identity projection, x from -1 to 1 has to reach 0 to 4
    // and y has to reach 0 to 2, so the expected matrix scales by 2 and 1 and then moves by 2 and
    // 1.
    host.set_state<int>("image_x_resolution", {4});
    host.set_state<int>("image_y_resolution", {2});
    // With row vectors the move stands in the last row, which makes the 5 the thirteenth number of
    // the logged matrix.
    host.transforms[0](3, 0) = 5;  // a move along x, row vectors
    Cg_shader_data data(&host, cg, "surface");
    data.effect = cg.create_effect(nullptr, "effect");
    data.init_parameters(nullptr, host.own, data.surface_map);
    cg.log.clear();
    data.update_tm_parameters();
    EXPECT_EQ(cg.log, (std::vector<std::string>{
                          "__object_to_world matrix columns 4x4d 1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1",
                          "__world_to_camera matrix columns 4x4d 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
                          "__camera_to_raster matrix columns 4x4d 2 0 0 0 0 1 0 0 0 0 1 0 2 1 0 1",
                          "__ndc_to_camera matrix columns 4x4d 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
                      }));
    EXPECT_TRUE(host.uploaded[0] && host.uploaded[1] && host.uploaded[2]);
    // With all three flags set, a second update must write nothing at all. This is what keeps
    // unchanged transforms from being sent for every draw.
    cg.log.clear();
    data.update_tm_parameters();
    EXPECT_TRUE(cg.log.empty());
    // Clearing one flag must bring back that transform alone and leave the other three matrices
    // unsent.
    host.uploaded[1] = false;
    data.update_tm_parameters();
    EXPECT_EQ(cg.log, (std::vector<std::string>{
                          "__world_to_camera matrix columns 4x4d 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
                      }));
    data.effect = nullptr;
}

TEST(Cg_binding, ReleaseDestroysTheEffectAndWhatWasMadeForIt)
{
    Recording_cg_layer cg;
    cg.declare("kvd_x");
    cg.declare("__volume_shader");
    cg.declare_type("Fog", {"kvd_density"});
    Host host;
    host.own.append(parameter("x", type_of(Graph_type_kind::Float, "float"), numbers({1})));
    {
        // The effect data lives in an inner block, so that its destructor writes to the log while
        // the layer still exists. The effect's own parameter goes first, then the effect, then the
        // instance made from the user type.
        Cg_shader_data data(&host, cg, "surface");
        data.effect = cg.create_effect(nullptr, "effect");
        data.init_parameters(nullptr, host.own, data.surface_map);
        data.volume_instance = cg.create_parameter(nullptr, cg.get_named_user_type(data.effect, "Fog"));
        cg.connect_parameter(data.volume_instance, cg.get_named_effect_parameter(data.effect, "__volume_shader"));
        // Puts the parameter that the instance is connected to in the map as well. It shows that
        // the release goes by connections and does not destroy everything the map holds.
        data.surface_map["volume"] = cg.get_named_effect_parameter(data.effect, "__volume_shader");
        // Drops the lines written while creating and connecting, so that only the destructor's
        // remain.
        cg.log.clear();
    }
    // The connected interface parameter stays for the effect to take down.
    EXPECT_EQ(cg.log, (std::vector<std::string>{"destroy kvd_x", "destroy effect", "destroy Fog#0"}));
}

} // namespace
