/*
 * Checks the helpers that describe a shader in one line, find the material component a function
 * fills, and join paths into a list. The tests store small elements in a map-backed transaction
 * and query them by tag. Descriptions depend on the kind of element behind the tag, while the
 * component lookup needs links both ways: the function names its material and the material's group
 * holds the function.
 */
#include "shaderdb/shaderdb_utils.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;

namespace {

// An element that is neither a function nor a declaration, for the non-shader case. Its
// serialization reads and writes nothing and returns the address just past the object.
class Other : public DB::Element<Other, 0x5F4F7468> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override { return this + 1; }
};

// Sets the declaration's own name apart from the name it is stored under, since a description can
// show both.
Tag store_decl(DB::Transaction& t, const char* own, const char* stored)
{
    auto* decl = new FUNCDECL::Function_decl;
    decl->set_name(own);
    return t.store(decl, stored);
}

TEST(Shader_description, lines)
{
    DB::TESTING::Map_transaction t;
    const Tag lib_decl = store_decl(t, "decl", "lib_decl");
    const Tag same = store_decl(t, "same", "same");
    const Tag anonymous = store_decl(t, "", "stored_only");
    const Tag inst = t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(lib_decl)), "inst");
    const Tag unnamed = t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(same)));
    const Tag other = t.store(new Other, "texture");
    auto n = [](Tag tag) { return std::to_string(tag.get_uint()); };
    struct Case {
        const char* prefix;
        Tag tag;
        std::string expected;
    };
    // A class shows its own name, then the stored one in parentheses if the two differ:
    // 'decl'('lib_decl') against plain 'same'. A null tag is reported as such, while a tag with no
    // element behind it reads like an element of another kind.
    const std::vector<Case> cases = {
        {"Light shader:", inst,
         "Light shader: instance:'inst' tag<" + n(inst) + "> class:'decl'('lib_decl') tag<" + n(lib_decl) + ">"},
        {"", unnamed, "instance: tag<" + n(unnamed) + "> class:'same' tag<" + n(same) + ">"},
        {"", anonymous, "class:('stored_only') tag<" + n(anonymous) + ">"},
        {"", Tag(), " <null_tag>"},
        {"p", Tag(), "p <null_tag>"},
        {"p", other, "p <non-shader>"},
        {"", Tag(500), "<non-shader>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SHADERDB::get_shader_info(c.prefix, c.tag, &t), c.expected);
}

TEST(Shader_description, material_components)
{
    DB::TESTING::Map_transaction t;
    // Stored without a material at first, because the material needs these tags for its groups.
    auto function = [&t](const char* name) { return t.store(new FUNCTION::Function, name); };
    const Tag surface = function("surface");
    const Tag second = function("second");
    const Tag bsdf = function("bsdf");
    const Tag twice = function("twice");
    const Tag loose = function("loose");
    auto* material = new MATERIAL::Material;
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(surface);
    // Second in its group, so it does not count as the component: the lookup gives -1.
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(second);
    material->edit_group(MATERIAL::SHADER_SURFACE_BSDF)->attach(bsdf);
    material->edit_group(MATERIAL::SHADER_IOR)->attach(twice);
    // In two groups at once, the function is reported as "ior", type 3, and therefore not as a
    // bsdf component.
    material->edit_group(MATERIAL::SHADER_LIGHT_BSDF)->attach(twice);
    const Tag material_tag = t.store(material, "m");
    // The functions know their material.
    for (Tag tag : {surface, second, bsdf, twice}) {
        auto* f = new FUNCTION::Function;
        f->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
        // Storing under the same tag replaces the function and keeps the material's groups valid.
        // `loose` is left out and so has no material.
        t.store(tag, f);
    }
    struct Case {
        Tag tag;
        int type;
        const char* name;
        bool bsdf;
    };
    const std::vector<Case> cases = {
        {surface, 1, "surface", false}, {second, -1, "", false}, {bsdf, 10, "surface_bsdf", true},
        {twice, 3, "ior", false},       {loose, -1, "", false},  {material_tag, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.get_uint());
        EXPECT_EQ(SHADERDB::find_material_component_type(c.tag, &t), c.type);
        EXPECT_EQ(SHADERDB::get_material_component(c.tag, &t), c.name);
        EXPECT_EQ(SHADERDB::is_bsdf_material_component(c.tag, &t), c.bsdf);
    }
    EXPECT_EQ(SHADERDB::get_material(surface, &t), material_tag);
    EXPECT_EQ(SHADERDB::get_material(loose, &t), Tag());
}

TEST(Shader_description, path_lists)
{
    std::string list;
    SHADERDB::transform_paths_into_path_list(list, {"a", "", "b"});
    EXPECT_EQ(list, "a:b");
    std::string extended = "x";
    // What the list already holds stays in front, and a colon separates it from the first added
    // path.
    SHADERDB::transform_paths_into_path_list(extended, {"a", "", "b"});
    EXPECT_EQ(extended, "x:a:b");
}

} // namespace
