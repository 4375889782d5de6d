/*
 * Checks the map that translates the parameter names of one built shader graph into those of
 * another function made from the same declarations. make_graph stores two graphs of equal shape,
 * so the first supplies the keys, the second the values, and the names differ only by the tags
 * inside them. The free create_parameter_map is driven with hand-made prefixes, while
 * Loaded_software_shader works from the graph it was constructed with. Both write into a map that
 * the caller owns.
 */
#include "softshader/loader/parameter_name_map.h"

#include "shaderdb/shaderdb_vsdk_utils.h"
#include "softshader/loader/sw_shader_mgr.h"
#include "softshader/simplify/testing/shader_fixture.h"

#include <gtest/gtest.h>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace SSHAD::TESTING;

std::string node(DB::Tag tag) { return "_SHDB_tag_" + std::to_string(tag.get_uint()); }

// A phong shader whose colour comes from a texture shader: two nodes, the phong first.
struct Graph {
    DB::Tag phong, texture;
};

Graph make_graph(Shader_fixture& f, DB::Tag phong_decl, DB::Tag texture_decl)
{
    Graph g;
    // The texture has to be stored first, because the phong's color argument is attached to it by
    // tag.
    g.texture = f.function(texture_decl, {});
    g.phong = f.function(phong_decl, {attached(color("color", {0, 0, 0, 1}), g.texture)});
    return g;
}

TEST(Parameter_name_map, names_of_the_built_graph_map_to_those_of_another_function)
{
    Shader_fixture f;
    const DB::Tag phong_decl = f.declare("phong", {color("color", {1, 1, 1, 1}), scalar("shine", 20)});
    const DB::Tag texture_decl = f.declare("tex", {scalar("file", 0)});
    const Graph first = make_graph(f, phong_decl, texture_decl);
    const Graph second = make_graph(f, phong_decl, texture_decl);
    const SHADERDB::Shader_parameter_mapping no_renames;

    struct Case {
        const char* what;
        bool is_shadergraph;
        std::size_t built_prefixes;
        Parameter_name_map expected;
    };
    const Case cases[] = {
        {"graph", true, 2,
         {{node(first.phong) + "_color", node(second.phong) + "_color"},
          {node(first.phong) + "_shine", node(second.phong) + "_shine"},
          {node(first.texture) + "_file", node(second.texture) + "_file"}}},
        {"not a graph: plain names", false, 2,
         {{node(first.phong) + "_color", "color"},
          {node(first.phong) + "_shine", "shine"},
          {node(first.texture) + "_file", "file"}}},
        {"built list shorter: keys without prefix", true, 1,
         {{node(first.phong) + "_color", node(second.phong) + "_color"},
          {node(first.phong) + "_shine", node(second.phong) + "_shine"},
          {"file", node(second.texture) + "_file"}}},
    };
    for (const Case& c : cases) {
        Shader_graph_names built;
        built.is_shadergraph = c.is_shadergraph;
        // Prefixes pair with nodes by position, phong before texture, which is the order the
        // expected keys rely on.
        built.prefixes = {node(first.phong), node(first.texture)};
        // With one prefix left the texture node has no partner: its key falls back to the bare
        // "file", while its value still carries the prefix of the second graph's texture.
        built.prefixes.resize(c.built_prefixes);
        Parameter_name_map names;
        create_parameter_map(built, no_renames, second.phong, &f.transaction, &names);
        EXPECT_EQ(names, c.expected) << c.what;
        // names still holds the entries of the first call here, so this also covers filling a map
        // that is not empty.
        create_parameter_map(built, no_renames, second.phong, &f.transaction, &names);
        EXPECT_EQ(names, c.expected) << c.what << ": a second call changes nothing";
    }
}

TEST(Parameter_name_map, a_loaded_shader_keeps_the_prefixes_of_its_graph)
{
    Shader_fixture f;
    // This declaration has no color parameter although make_graph passes a color argument. The
    // texture is still reached through that argument, but no color entry is expected in the map.
    const DB::Tag phong_decl = f.declare("phong", {scalar("shine", 20)});
    const DB::Tag texture_decl = f.declare("tex", {scalar("file", 0)});
    const Graph first = make_graph(f, phong_decl, texture_decl);
    const Graph second = make_graph(f, phong_decl, texture_decl);
    Loaded_software_shader shader(first.phong, false, true, &f.transaction);
    // The entry already present must survive, since the call adds to the map and does not replace
    // it.
    Parameter_name_map names{{"kept", "as it was"}};
    shader.create_parameter_map(second.phong, &f.transaction, &names);
    const Parameter_name_map expected = {{"kept", "as it was"},
                                         {node(first.phong) + "_shine", node(second.phong) + "_shine"},
                                         {node(first.texture) + "_file", node(second.texture) + "_file"}};
    EXPECT_EQ(names, expected);

    // Elements other than functions and materials add nothing.
    Parameter_name_map untouched{{"a", "b"}};
    shader.create_parameter_map(phong_decl, &f.transaction, &untouched);
    shader.create_parameter_map(DB::Tag(), &f.transaction, &untouched);
    EXPECT_EQ(untouched, (Parameter_name_map{{"a", "b"}}));
}

TEST(Parameter_name_map, name_joining)
{
    EXPECT_EQ(make_shadergraph_parameter_name("node", "p"), "node_p");
    EXPECT_EQ(make_shadergraph_parameter_name("", "p"), "_p");
    // A null prefix differs from an empty one: the empty prefix keeps the underscore, null leaves
    // the bare parameter name.
    EXPECT_EQ(make_shadergraph_parameter_name(nullptr, "p"), "p");
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
