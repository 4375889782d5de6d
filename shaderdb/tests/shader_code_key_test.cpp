/*
 * Checks which changes to a shader give it a different code key and which leave the key alone.
 * Most tests store functions and declarations in a map-backed transaction, build a Shader_code_key
 * from a tag, then compare it with the key of a variant or of the same tag after a new store. A
 * key is computed when it is built, so the tests keep the old one and build another to see a
 * stored change. The scene test goes through make_shader_key first, since the lengths of array
 * parameters enter by way of a traversed leaf. The last test covers the ordering of the optional
 * strings that keys hold.
 */
#include "shaderdb/shaderdb_shader_code.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_shader_key.h"
#include "shaderdb/testing/scene_fixture.h"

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
    // An invalid source leaves the input unattached, so the function is a graph of one node.
    // Otherwise the attachment carries the upstream tag and output name, and both show up in the
    // graph key.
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
    // Nodes are numbered from 1, head first, and each is written with the tag of its declaration.
    // The head's input "base" reads output "result" of node 2; node 2 has an unattached input,
    // which leaves no trace in the key.
    EXPECT_EQ(make_shadergraph_key(named, &t), "({1." + a + "} base<-2.result)({2." + b + "})");
    EXPECT_EQ(make_shadergraph_key(unnamed, &t), "({1." + a + "} base<-2)({2." + b + "})");

    // Other instances of the same shape share the key; a different wiring does not.
    const Tag other_below = t.store(function_of(below_decl, Tag()));
    // The default output "result" matches `named`, so the two graphs differ in instance tags
    // alone.
    const Tag twin = t.store(function_of(top_decl, other_below));
    EXPECT_EQ(Shader_code_key(twin, &t), Shader_code_key(named, &t));
    // Only the input's name changes here, which turns "base<-2.result" into "tint<-2.result".
    const Tag other_input = t.store(function_of(top_decl, below, "result", "tint"));
    EXPECT_NE(Shader_code_key(other_input, &t), Shader_code_key(named, &t));
    EXPECT_TRUE(is_shadergraph(named, &t));
    // Having an input is not enough to be a graph: nothing is attached to the one of `below`.
    EXPECT_FALSE(is_shadergraph(below, &t));

    // The names follow the node order of the key but are made from instance tags, so two instances
    // that share a key still get different names.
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
    // Storing again keeps the tag, and the graph text is made of tags, so the text alone could not
    // tell this key from the old one.
    const Shader_code_key upstream(top, &t);
    EXPECT_NE(upstream, before);
    // The head's own declaration stored again.
    t.store(top_decl, new FUNCDECL::Function_decl, "top");
    const Shader_code_key head(top, &t);
    // Compared with `upstream` rather than `before`, so that the second store alone has to account
    // for the difference.
    EXPECT_NE(head, upstream);
    EXPECT_NE(head.get_version(), upstream.get_version());
    // With nothing stored in between, a rebuilt key must be equal, or unchanged shaders would look
    // stale.
    EXPECT_EQ(Shader_code_key(top, &t), head);

    Shader_code_key empty;
    // A null tag makes initialize fail, and the key still equals a default one afterwards.
    EXPECT_FALSE(empty.initialize(Tag(), &t));
    EXPECT_EQ(empty, Shader_code_key());
}

TEST(Shader_code_keys, material_components_are_keyed_by_component)
{
    DB::TESTING::Map_transaction t;
    const Tag material_decl = t.store(new MATERIAL::Material_decl, "md");
    const Tag decl = t.store(new FUNCDECL::Function_decl, "f");
    // Function and material refer to each other by tag, so the material's tag is reserved before
    // either is stored.
    const Tag material_tag = t.reserve_tag();
    auto* surface = function_of(decl, Tag());
    surface->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    surface->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
    const Tag surface_tag = t.store(surface);
    // This function names the material but is attached to none of its groups.
    auto* stray = function_of(decl, Tag());
    stray->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    stray->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
    const Tag stray_tag = t.store(stray);
    auto* material = new MATERIAL::Material(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(surface_tag);
    // The material has to be in place before the keys below are built, because they depend on its
    // groups and its declaration.
    t.store(material_tag, material);

    const Shader_code_key component(surface_tag, &t);
    // The key takes the material's declaration, not the function's own `decl`, and the component's
    // name stands where a graph text would be.
    EXPECT_EQ(component.get_declaration(), material_decl);
    EXPECT_STREQ(component.get_graph_key().c_str(), "surface");
    const Shader_code_key not_first(stray_tag, &t);
    // Without a place in a group there is no component name to use, but the material's declaration
    // still applies.
    EXPECT_EQ(not_first.get_declaration(), material_decl);
    EXPECT_FALSE(not_first.get_graph_key().is_present());
    const Shader_code_key of_material(material_tag, &t);
    EXPECT_TRUE(of_material.is_material());
    EXPECT_EQ(of_material.get_declaration(), material_decl);

    // A second material of the same declaration whose input is wired to a shader: its surface
    // component's code takes in that graph, so it is keyed apart.
    const Tag wired_material = t.reserve_tag();
    auto* surface2 = function_of(decl, Tag());
    surface2->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    surface2->set_material(DB::Typed_tag<MATERIAL::Material>(wired_material));
    const Tag surface2_tag = t.store(surface2);
    const Tag feeder = t.store(function_of(decl, Tag()));
    auto* material2 = new MATERIAL::Material(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    auto* roughness = new ATTR::Attribute(ATTR::TYPE_SCALAR, "roughness");
    roughness->add_attachment(ATTR::Attachment(nullptr, feeder, "result", false));
    material2->get_input().attach(ATTR::Attribute_ptr(roughness));
    material2->edit_group(MATERIAL::SHADER_SURFACE)->attach(surface2_tag);
    t.store(wired_material, material2);
    const Shader_code_key wired_component(surface2_tag, &t);
    EXPECT_EQ(wired_component.get_declaration(), material_decl);
    // The component's name is followed by the graph of the material: node 1 is the material's
    // declaration with its wired input, node 2 the feeder's. With tags 7 and 9 for the two
    // declarations it would read "surface({1.7} roughness<-2.result)({2.9})".
    EXPECT_EQ(std::string(wired_component.get_graph_key().c_str()),
              "surface({1." + std::to_string(material_decl.get_uint()) + "} roughness<-2.result)({2." +
                  std::to_string(decl.get_uint()) + "})");
    // Both surfaces share `decl` and the material declaration; the wiring of the material's input
    // sets them apart.
    EXPECT_NE(wired_component, component);
    // A function that names another material declaration than its material's own is keyed by
    // its material's, whose graph its parameters come from.
    auto* odd = function_of(decl, Tag());
    odd->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(decl));
    odd->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
    EXPECT_EQ(Shader_code_key(t.store(odd), &t).get_declaration(), material_decl);
    // The feeder's declaration stored again: the component's code is stale.
    t.store(decl, new FUNCDECL::Function_decl, "f");
    EXPECT_NE(Shader_code_key(surface2_tag, &t), wired_component);
}

TEST(Shader_code_keys, keys_of_traversed_instances)
{
    TESTING::Scene_fixture f;
    const Tag plain = f.declare("plain", {TESTING::scalar("k", 1.0f)});
    const Tag arrays = f.declare("arrays", {TESTING::int_array("w", {})});
    const Tag a = f.instance(plain, {TESTING::scalar("k", 2.0f)});
    const Tag b = f.instance(plain, {TESTING::scalar("k", 3.0f)});
    const Tag three = f.instance(arrays, {TESTING::int_array("w", {1, 2, 3})});
    const Tag five = f.instance(arrays, {TESTING::int_array("w", {1, 2, 3, 4, 5})});
    // The array sits one node upstream here, so its parameter key starts with node number 2
    // instead of 1.
    const Tag chain = f.instance(plain, {TESTING::wired(TESTING::scalar("k", 0.0f), five)});
    std::vector<std::uint32_t> leaves;
    // This order fixes the meaning of key(i) below: 0 is `a`, 2 is `three`, 4 is `chain`.
    for (Tag tag : {a, b, three, five, chain})
        leaves.push_back(f.add_leaf(tag));
    const TRAVERSE::Access_scene scene = f.access();
    auto key = [&](std::size_t i) { return make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, leaves[i]), scene); };

    struct Case {
        const char* title;
        Shader_key key;
        const char* parameter_key; // null for none
        bool empty;
    };
    // A parameter key is the node number, an underscore, the parameter's name and the array length
    // in brackets: three elements in "w" of the head give "1_w[3]".
    const std::vector<Case> cases = {
        {"values do not enter the key", key(0), nullptr, false},
        {"the other instance", key(1), nullptr, false},
        {"array lengths do", key(2), "1_w[3]", false},
        {"five elements", key(3), "1_w[5]", false},
        {"arrays upstream count with their node", key(4), "2_w[5]", false},
        {"the invalid key", Shader_key(), nullptr, true},
        {"a leaf the scene does not hold", make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 99), scene),
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Shader_code_key code(c.key, scene);
        EXPECT_EQ(code == Shader_code_key(), c.empty);
        if (c.parameter_key) {
            EXPECT_STREQ(code.get_parameter_key().c_str(), c.parameter_key);
        } else {
            EXPECT_FALSE(code.get_parameter_key().is_present());
        }
    }
    // The instances differ in the value of "k", 2 against 3, which needs no other code.
    EXPECT_EQ(Shader_code_key(key(0), scene), Shader_code_key(key(1), scene));
    EXPECT_NE(Shader_code_key(key(2), scene), Shader_code_key(key(3), scene));
    // A key made from the tag alone has no parameter key and sorts before one that has.
    EXPECT_LT(Shader_code_key(three, &f.transaction()), Shader_code_key(key(2), scene));
    EXPECT_EQ(make_parameter_key(key(0), scene), "");

    // make_shader_key: leaf index 0 and all ones name no leaf; a leaf without a function is none.
    EXPECT_FALSE(make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0), scene).is_valid());
    EXPECT_FALSE(make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0xFFFFFFFFu), scene).is_valid());
    // Index 1 is a valid leaf at the top level, so it is the first part of the id, 3, that finds
    // nothing in this scene.
    EXPECT_FALSE(make_shader_key(TRAVERSE::Leaf_id(3, 1), scene).is_valid());
    f.add_leaf(Tag());
    // Five leaves were added before this one, and index 0 names none, so the leaf without a
    // function is number 6.
    EXPECT_FALSE(make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 6), f.access()).is_valid());
    const Shader_key first = key(0);
    EXPECT_EQ(first.get_shader_tag(), a);
    // The version packs two 32-bit numbers, here 1 in the upper half and 1 in the lower,
    // 4294967297 in all.
    EXPECT_EQ(first.get_function_version(), (std::uint64_t(1) << 32) | 1);
    // A new version of the instance or of the leaf's function gives a new key.
    f.instance(plain, {TESTING::scalar("k", 9.0f)}, a);
    const Shader_key restored = make_shader_key(first.get_leaf_id(), f.access());
    EXPECT_NE(restored, first);
    EXPECT_EQ(restored.get_shader_tag(), a);
    // Changes the first leaf's record directly and leaves the instance alone; comparing with
    // `restored` isolates this change from the store above.
    f.scene().m_function_leaves[0].m_version = TRAVERSE::Leaf_func_version(1, 2);
    EXPECT_NE(make_shader_key(first.get_leaf_id(), f.access()), restored);
}

TEST(Shader_code_keys, optional_strings)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Absent sorts before present, a prefix before the longer string, and content counts before
    // length, so "b" comes after "abc". Bytes compare as unsigned: 0xff is 255 and follows "a",
    // which is 97, where a signed char would put it first.
    const std::vector<Case> cases = {
        {nullptr, nullptr, 0}, {"", nullptr, 0}, {nullptr, "a", -1}, {"ab", "abc", -1},
        {"b", "abc", 1},       {"\xff", "a", 1}, {"same", "same", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Optional_string(c.a).compare(Optional_string(c.b)), c.order) << (c.a ? c.a : "null");
        // Swapping the operands must flip the sign, otherwise keys could not be ordered
        // consistently.
        EXPECT_EQ(Optional_string(c.b).compare(Optional_string(c.a)), -c.order);
    }
    EXPECT_FALSE(Optional_string("").is_present());
    EXPECT_EQ(Optional_string("").dynamic_memory_consumption(), 0u);
}

} // namespace
