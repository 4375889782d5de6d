#include "shaderdb/shaderdb_shader_code.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"

#include <gtest/gtest.h>

#include <string>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;

namespace {

// A function of the declaration whose input "base" is fed by `source` (none for tag 0).
FUNCTION::Function* function_of(Tag decl, Tag source, const char* output = "result", const char* input = "base")
{
    auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, input);
    if (source.is_valid())
        attribute->add_attachment(ATTR::Attachment(nullptr, source, output, false));
    function->get_input().attach(ATTR::Attribute_ptr(attribute));
    return function;
}

TEST(Shader_code_keys, graph_keys_describe_structure_only)
{
    DB::TESTING::Map_transaction t;
    const Tag top_decl = t.store(new FUNCDECL::Function_decl, "top");
    const Tag below_decl = t.store(new FUNCDECL::Function_decl, "below");
    const Tag below = t.store(function_of(below_decl, Tag()));
    const Tag named = t.store(function_of(top_decl, below, "result"));
    const Tag unnamed = t.store(function_of(top_decl, below, ""));
    const std::string a = std::to_string(top_decl.get_uint());
    const std::string b = std::to_string(below_decl.get_uint());
    EXPECT_EQ(make_shadergraph_key(named, &t), "({1." + a + "} base<-2.result)({2." + b + "})");
    EXPECT_EQ(make_shadergraph_key(unnamed, &t), "({1." + a + "} base<-2)({2." + b + "})");

    // Other instances of the same shape share the key; a different wiring does not.
    const Tag other_below = t.store(function_of(below_decl, Tag()));
    const Tag twin = t.store(function_of(top_decl, other_below));
    EXPECT_EQ(Shader_code_key(twin, &t), Shader_code_key(named, &t));
    const Tag other_input = t.store(function_of(top_decl, below, "result", "tint"));
    EXPECT_NE(Shader_code_key(other_input, &t), Shader_code_key(named, &t));
    EXPECT_TRUE(is_shadergraph(named, &t));
    EXPECT_FALSE(is_shadergraph(below, &t));

    Shadergraph_info info(named, &t);
    EXPECT_EQ(info.get_names(),
              (std::vector<std::string>{"_SHDB_tag_" + std::to_string(named.get_uint()),
                                        "_SHDB_tag_" + std::to_string(below.get_uint())}));
}

TEST(Shader_code_keys, stored_declarations_change_the_key)
{
    DB::TESTING::Map_transaction t;
    const Tag top_decl = t.store(new FUNCDECL::Function_decl, "top");
    const Tag below_decl = t.store(new FUNCDECL::Function_decl, "below");
    const Tag below = t.store(function_of(below_decl, Tag()));
    const Tag top = t.store(function_of(top_decl, below));
    const Shader_code_key before(top, &t);
    EXPECT_TRUE(before.get_graph_key().is_present());

    // An upstream declaration stored again: the code made for the graph is stale.
    t.store(below_decl, new FUNCDECL::Function_decl, "below");
    const Shader_code_key upstream(top, &t);
    EXPECT_NE(upstream, before);
    // The head's own declaration stored again.
    t.store(top_decl, new FUNCDECL::Function_decl, "top");
    const Shader_code_key head(top, &t);
    EXPECT_NE(head, upstream);
    EXPECT_NE(head.get_version(), upstream.get_version());
    EXPECT_EQ(Shader_code_key(top, &t), head);

    Shader_code_key empty;
    EXPECT_FALSE(empty.initialize(Tag(), &t));
    EXPECT_EQ(empty, Shader_code_key());
}

TEST(Shader_code_keys, material_components_are_keyed_by_component)
{
    DB::TESTING::Map_transaction t;
    const Tag material_decl = t.store(new MATERIAL::Material_decl, "md");
    const Tag decl = t.store(new FUNCDECL::Function_decl, "f");
    const Tag material_tag = t.reserve_tag();
    auto* surface = function_of(decl, Tag());
    surface->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    surface->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
    const Tag surface_tag = t.store(surface);
    auto* stray = function_of(decl, Tag());
    stray->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    stray->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
    const Tag stray_tag = t.store(stray);
    auto* material = new MATERIAL::Material(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(surface_tag);
    t.store(material_tag, material);

    const Shader_code_key component(surface_tag, &t);
    EXPECT_EQ(component.get_declaration(), material_decl);
    EXPECT_STREQ(component.get_graph_key().c_str(), "surface");
    const Shader_code_key not_first(stray_tag, &t);
    EXPECT_EQ(not_first.get_declaration(), material_decl);
    EXPECT_FALSE(not_first.get_graph_key().is_present());
    const Shader_code_key of_material(material_tag, &t);
    EXPECT_TRUE(of_material.is_material());
    EXPECT_EQ(of_material.get_declaration(), material_decl);
}

TEST(Shader_code_keys, optional_strings)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, 0}, {"", nullptr, 0}, {nullptr, "a", -1}, {"ab", "abc", -1},
        {"b", "abc", 1},       {"\xff", "a", 1}, {"same", "same", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Optional_string(c.a).compare(Optional_string(c.b)), c.order) << (c.a ? c.a : "null");
        EXPECT_EQ(Optional_string(c.b).compare(Optional_string(c.a)), -c.order);
    }
    EXPECT_FALSE(Optional_string("").is_present());
    EXPECT_EQ(Optional_string("").dynamic_memory_consumption(), 0u);
}

} // namespace
