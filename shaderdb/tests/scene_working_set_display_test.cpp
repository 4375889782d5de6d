// A scene made of elements, from the database to pixels: a material whose surface is a graph of
// built-in classes reading a texture, the working set of the traversed scene, GLSL generated for
// the surface and drawn, then an edit of one parameter and of an upstream declaration.
#include "compiler/back_gl/testing/gl_program_check.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "scene/element/texture.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_working_set.h"
#include "shaderdb/testing/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;
using namespace QV::SHADERDB::TESTING;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::TRAVERSE::Leaf_id;

namespace {

ATTR::Attribute* typed(ATTR::Type_code code, const char* name)
{
    return new ATTR::Attribute(code, name);
}

// A declaration of a built-in class: its name is the class's, its inputs those of the class.
Tag builtin(DB::TESTING::Map_transaction& t, const char* name, std::vector<ATTR::Attribute*> inputs, Tag tag = Tag())
{
    auto* decl = new FUNCDECL::Function_decl;
    decl->set_name(name);
    for (ATTR::Attribute* input : inputs)
        decl->add_input(input);
    decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
    if (tag.is_valid()) {
        t.store(tag, decl, name);
        return tag;
    }
    return t.store(decl, name);
}

std::string part(VSDK::IGenerated_shader* shader, int index)
{
    std::vector<char> buffer(static_cast<size_t>(shader->get_source_code_size(index)) + 1);
    shader->get_source_code(index, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

class Scene_working_set : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        manager = dynamic_cast<Graph_library_manager*>(module->get_shaderdb());
        ASSERT_NE(manager, nullptr);
    }

    // The surface "add": a texture lookup plus a colour.
    void build_scene(float blue)
    {
        DB::TESTING::Map_transaction& t = f.transaction();
        texture = t.store(new TEXTURE::Texture, "stripes");
        lookup_decl = builtin(t, "Math_color_tex2d", {typed(ATTR::TYPE_TEXTURE2D, "texture"),
                                                      typed(ATTR::TYPE_VECTOR2, "coordinate")});
        add_decl = builtin(t, "Math_color_add", {typed(ATTR::TYPE_COLOR, "left"), typed(ATTR::TYPE_COLOR, "right")});
        auto* map = typed(ATTR::TYPE_TEXTURE2D, "texture");
        const std::uint32_t texture_tag = texture.get_uint();
        std::memcpy(map->set_values(0), &texture_tag, sizeof texture_tag);
        // Built-in classes have no source of their own: their declarations are known to the
        // database's directory by the classes' names.
        manager->insert_tag_name(lookup_decl, "Math_color_tex2d");
        manager->insert_tag_name(add_decl, "Math_color_add");
        lookup = f.instance(lookup_decl, {map});
        add = t.reserve_tag();
        store_add(blue);

        auto* material_decl = new MATERIAL::Material_decl;
        material_decl->get_input().attach(ATTR::Attribute_ptr(typed(ATTR::TYPE_COLOR, "base")));
        const Tag mdecl = t.store(material_decl, "painted_decl");
        auto* element = new MATERIAL::Material(DB::Typed_tag<MATERIAL::Material_decl>(mdecl));
        element->get_input().attach(ATTR::Attribute_ptr(wired(typed(ATTR::TYPE_COLOR, "base"), add)));
        element->edit_group(MATERIAL::SHADER_SURFACE)->attach(add);
        material = t.store(element, "painted");

        // A second object with a surface of another code.
        other = f.instance(add_decl, {color("left", 0.1f, 0.1f, 0.1f), color("right", 0.2f, 0.2f, 0.2f)});
        add_leaf = f.add_leaf(add);
        other_leaf = f.add_leaf(other);
        f.add_object(add_leaf);
        f.add_object(other_leaf);
    }
    void store_add(float blue)
    {
        f.instance(add_decl, {wired(typed(ATTR::TYPE_COLOR, "left"), lookup), color("right", 0.5f, 0.25f, blue)}, add);
    }
    Shader_key key(std::uint32_t leaf) { return make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), f.access()); }
    Shader_code_key code(std::uint32_t leaf) { return set.imp().get_code_key(key(leaf)); }
    std::uint32_t version(std::uint32_t leaf) { return set.imp().get_code_version(code(leaf)); }

    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<Shaderdb_module> module;
    Graph_library_manager* manager = nullptr;
    Scene_fixture f;
    Shader_working_set set;
    Tag texture, lookup_decl, add_decl, lookup, add, material, other;
    std::uint32_t add_leaf = 0, other_leaf = 0;
};

TEST_F(Scene_working_set, from_elements_to_pixels_and_back)
{
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    build_scene(0.125f);
    set.update_shader_set(f.access());
    ASSERT_TRUE(set.imp().check_workingset_integrity(1)) << log.all_text();
    EXPECT_EQ(set.imp().get_shader_count(), 2u);
    EXPECT_NE(code(add_leaf), code(other_leaf));
    // The surface's graph: the lookup's texture and coordinate are its leaves, next to the
    // colour the surface adds.
    std::vector<std::string> names;
    for (auto range = set.get_parameter_info(key(add_leaf)); range.first != range.second; ++range.first)
        names.push_back(std::to_string(range.first->m_node_number) + " " + range.first->m_name +
                        (range.first->m_is_constant ? " constant" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1 right constant", "2 coordinate constant", "2 texture constant"}));

    Shaderdb_options request;
    request.set_opt_shader_tag(add);
    request.set_opt_shader_name(get_shader_inst_name(&f.transaction(), add));
    request.set_opt_shader_type("surface");
    Interface_ptr<VSDK::IGenerated_shader> shader(manager->generate_shader(&f.transaction(), "GL", request));
    ASSERT_TRUE(shader) << log.all_text();
    ASSERT_GE(shader->get_source_code_count(), 2);
    const std::string vertex = part(shader.get(), 0);
    const std::string fragment = part(shader.get(), 1);
    std::string problems;
    if (QV::GEN_GL::TESTING::have_glslang()) {
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(vertex, "vert", &problems)) << problems;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(fragment, "frag", &problems)) << problems << fragment;
    }
    ASSERT_TRUE(checker.compile_and_link(vertex, fragment, &problems)) << problems << fragment;
    // Every collected parameter is a uniform named after the instance of its node.
    const Shadergraph_info graph(add, &f.transaction());
    for (auto range = set.get_parameter_info(key(add_leaf)); range.first != range.second; ++range.first) {
        const std::string uniform =
            "kvd" + graph.get_names().at(static_cast<std::size_t>(range.first->m_node_number - 1)) + "_" +
            range.first->m_name;
        EXPECT_NE(fragment.find(" " + uniform + ";"), std::string::npos) << uniform << fragment;
    }
    // Nothing set: the unbound texture reads black with full alpha, and the colour added is 0.
    Rgba pixel{};
    ASSERT_TRUE(checker.render_centre(vertex, fragment, &pixel, &problems)) << problems;
    EXPECT_EQ(pixel.r, 0);
    EXPECT_EQ(pixel.g, 0);
    EXPECT_EQ(pixel.b, 0);
    EXPECT_EQ(pixel.a, 255);
    // The texture's texel plus the colour the surface adds, each set where the preview would
    // set them: the picture is the graph's.
    QV::GEN_GL::TESTING::Draw_inputs inputs;
    for (auto range = set.get_parameter_info(key(add_leaf)); range.first != range.second; ++range.first) {
        const std::string uniform =
            "kvd" + graph.get_names().at(static_cast<std::size_t>(range.first->m_node_number - 1)) + "_" +
            range.first->m_name;
        if (range.first->m_name == "right")
            inputs.vectors4.push_back({uniform, 0.5f, 0.25f, 0.125f, 0.0f});
        else if (range.first->m_name == "texture")
            inputs.textures.push_back({uniform, Rgba{64, 128, 32, 255}});
    }
    ASSERT_EQ(inputs.vectors4.size(), 1u);
    ASSERT_EQ(inputs.textures.size(), 1u);
    ASSERT_TRUE(checker.render_centre_with(vertex, fragment, inputs, &pixel, &problems)) << problems << fragment;
    EXPECT_NEAR(pixel.r, 64 + 128, 2);
    EXPECT_NEAR(pixel.g, 128 + 64, 2);
    EXPECT_NEAR(pixel.b, 32 + 32, 2);
    EXPECT_EQ(pixel.a, 255);

    // One parameter edited: only the surface's code gets a new version.
    const Shader_code_key before = code(add_leaf);
    EXPECT_EQ(version(add_leaf), 1u);
    EXPECT_EQ(version(other_leaf), 1u);
    store_add(0.75f);
    set.update_shader_set(f.access());
    EXPECT_EQ(code(add_leaf), before);
    EXPECT_EQ(version(add_leaf), 2u);
    EXPECT_EQ(version(other_leaf), 1u);

    // The lookup's declaration stored again: the surface's code is another one, the other
    // object's is not.
    const Shader_code_key other_before = code(other_leaf);
    builtin(f.transaction(), "Math_color_tex2d",
            {typed(ATTR::TYPE_TEXTURE2D, "texture"), typed(ATTR::TYPE_VECTOR2, "coordinate")}, lookup_decl);
    set.update_shader_set(f.access());
    EXPECT_NE(code(add_leaf), before);
    EXPECT_EQ(version(add_leaf), 1u);
    EXPECT_EQ(code(other_leaf), other_before);
    EXPECT_EQ(version(other_leaf), 1u);
    EXPECT_TRUE(set.imp().check_workingset_integrity(2)) << log.all_text();
}

} // namespace
