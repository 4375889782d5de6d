// The shader database on the road: a scene graph stored in a real database and traversed, its
// function leaves made through the database's link (graph nodes, prefixed names), then read
// back by the scene's tag.
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_collect_shaders.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "shaderdb/shaderdb_working_set.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace QV;
using QV::DB::Tag;
using QV::TRAVERSE::Leaf_id;

// Sets up a real database with an open global transaction, since traversal and the later read by
// tag need stored elements rather than a test double.
class Traversed_scene_test : public ::testing::Test {
protected:
    Traversed_scene_test()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        // The element and traversal classes are registered with the manager before a test stores
        // anything in the database built on it.
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
    }
    ~Traversed_scene_test() override
    {
        // The order matters: the transaction is committed and unpinned before its database closes,
        // and the manager is released last because the database was created with it.
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }
    // Stores a function whose single input k holds the given value. With a valid source, k is also
    // attached to the result output of that function, and the constant stays in the attribute
    // beside the attachment.
    Tag function(Tag decl, const char* name, float k, Tag source = Tag())
    {
        auto* f = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
        auto* value = new ATTR::Attribute(ATTR::TYPE_SCALAR, "k");
        // Attribute values are raw bytes, so the float is copied in as its 4 bytes.
        std::memcpy(value->set_values(0), &k, 4);
        if (source.is_valid())
            value->add_attachment(ATTR::Attachment(nullptr, source, "result", false));
        f->get_input().attach(ATTR::Attribute_ptr(value));
        return transaction->store(f, name);
    }

    // Declared first, so it is constructed before the database members and destroyed after them,
    // once the destructor body has closed the database. The members after it depend on their order
    // too: db is built from manager, and transaction from db.
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> module;
    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
};

TEST_F(Traversed_scene_test, a_graph_function_leaf_holds_every_node_under_its_prefix)
{
    // Traversal reaches the shader database through this link, so without it the leaf could not be
    // built from the function graph.
    ASSERT_NE(TRAVERSE::get_shader_db_link(), nullptr);
    auto* decl = new FUNCDECL::Function_decl;
    decl->add_input(new ATTR::Attribute(ATTR::TYPE_SCALAR, "k"));
    decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "result"));
    const Tag d = transaction->store(decl, "decl");
    // Stored before top, because its tag becomes the attachment of top's k.
    const Tag below = function(d, "below", 0.5f);
    const Tag top = function(d, "top", 9.0f, below); // its k comes from below as a whole
    auto* material = new MATERIAL::Material;
    // Just top is put in the surface group; below is reachable solely through the attachment.
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(top);
    const Tag mat = transaction->store(material, "mat");

    auto* object = new SCENE::Object_tri;
    SCENE::Bbox box;
    box.min = SCENE::make_vector3(0, 0, 0);
    box.max = SCENE::make_vector3(1, 1, 1);
    object->set_bbox(box);
    object->set_bbox_m(SCENE::Bbox::zero());
    const TRAVERSE::Matrix4d identity = TRAVERSE::Matrix4d::identity();
    auto* placed = new INSTANCE::Instance(transaction->store(object, "cube"), &identity);
    auto* materials = new ATTR::Attribute(TRAVERSE::ATTR_MATERIAL, ATTR::TYPE_TAG);
    materials->set_global(true);
    const std::uint32_t raw = mat.get_uint();
    // Tags are stored in attributes as their 4-byte integer value, hence the copy of raw.
    std::memcpy(materials->set_values(0), &raw, 4);
    placed->get_attributes().attach(ATTR::Attribute_ptr(materials));
    auto* visible = new ATTR::Attribute(1, ATTR::TYPE_BOOLEAN);
    visible->set_global(true);
    *visible->set_values(0) = 1;
    placed->get_attributes().attach(ATTR::Attribute_ptr(visible));
    const Tag placed_tag = transaction->store(placed, "placed");
    const Tag camera =
        transaction->store(new INSTANCE::Instance(transaction->store(new CAMERA::Camera, "cam"), &identity), "cami");
    auto* root = new GROUP::Group;
    root->attach(placed_tag);
    root->attach(camera);
    const Tag root_tag = transaction->store(root, "root");
    const Tag options = transaction->store(new OPTIONS::Options, "opt");

    auto* scene = new TRAVERSE::Scene;
    // The tag is reserved up front because traversal is given the scene's tag before the scene
    // itself is stored under it.
    const Tag scene_tag = transaction->reserve_tag();
    TRAVERSE::do_traverse(scene, "test", transaction, Tag(), scene_tag, true, root_tag, camera, options);
    transaction->store(scene_tag, scene, nullptr, Tag(), 255, DB::JOURNAL_ALL, 255);

    // Read back by the tag alone, as a renderer does.
    const TRAVERSE::Access_scene access(scene_tag, transaction);
    std::set<SHADERDB::Shader_key> keys;
    // The receiver writes into keys, which must outlive it. As a set, keys holds equal shader keys
    // once.
    SHADERDB::DETAIL::Shader_set_receiver receiver(&keys);
    SHADERDB::DETAIL::collect_shaders(receiver, access);
    // Two functions give one key: the attached function is part of top's graph and not a shader of
    // its own.
    ASSERT_EQ(keys.size(), 1u);
    const SHADERDB::Shader_key key = *keys.begin();
    EXPECT_EQ(key.get_shader_tag(), top);
    const TRAVERSE::Leaf_func* leaf = access.function_ptr(key.get_leaf_id());
    ASSERT_NE(leaf, nullptr);

    // Both nodes' k are in the block under their prefixes; top's is attached and takes no room,
    // so below's value is what the block holds.
    const std::string top_k = SHADERDB::make_parameter_name(SHADERDB::get_shader_name_prefix(transaction, top), "k");
    const std::string below_k =
        SHADERDB::make_parameter_name(SHADERDB::get_shader_name_prefix(transaction, below), "k");
    ASSERT_NE(top_k, below_k);
    // An attached parameter still has an offset, although it adds nothing to the size of the
    // block.
    EXPECT_GE(leaf->get_offset_for_in_parameter(top_k.c_str()), 0);
    const std::int32_t at = leaf->get_offset_for_in_parameter(below_k.c_str());
    ASSERT_GE(at, 0);
    // Guards the copy below: the 4 bytes of the float must end within the block. The cast is sound
    // because the previous check has ruled out a negative offset.
    ASSERT_LE(std::uint32_t(at) + 4, leaf->m_input_size);
    float k = 0.0f;
    std::memcpy(&k, leaf->m_data->data() + at, 4);
    // 0.5 is the value of below; finding 9.0 would mean that top's overridden constant had been
    // written instead.
    EXPECT_EQ(k, 0.5f);
    // Room for exactly one float, so with the bounds check above the offset of below's k can only
    // be 0.
    EXPECT_EQ(leaf->m_input_size, 4u);

    // The working set takes the stored scene as it is.
    SHADERDB::Shader_working_set set;
    set.update_shader_set(access);
    // One code info, matching the single key collected above.
    EXPECT_EQ(set.imp().get_code_infos().size(), 1u);
}

} // namespace
