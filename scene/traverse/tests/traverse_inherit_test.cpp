/*
 * Checks how state gathered on the way down a scene reaches a leaf: the attributes and matrix held
 * in Leaf_inh, the plain fields that the collectors copy out of an attribute set, and the boxes
 * read from a stored scene. The early tests need only option and attribute sets in memory. The
 * fixture tests store elements through the transaction, build an Inheritance_tree by hand from the
 * resulting tags, and let get_inherited_data follow it from a node's slot. Attributes come from
 * the helpers as raw pointers, so the caller has to hand them to an Attribute_ptr.
 */
#include "scene/traverse/traverse_inherit.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace QV::TRAVERSE;
using QV::ATTR::Attribute;
using QV::ATTR::Attribute_ptr;

// Copies sizeof(T) bytes into value slot 0, so T must match the type code in size and layout:
// float for TYPE_SCALAR, int32_t for TYPE_INT32. A plain 0.5 would be a double and write 8 bytes,
// which is why the calls spell out 0.5f and int32_t(512). Only the first value is filled, whatever
// count says.
template <class T>
Attribute* make(unsigned int id, QV::ATTR::Type_code code, T value, bool global = false,
                unsigned int count = 1)
{
    auto* attribute = new Attribute(id, code, count, 1);
    attribute->set_global(global);
    std::memcpy(attribute->set_values(0), &value, sizeof(T));
    return attribute;
}

// Gives one struct value of four int32 members that lie back to back, so a single copy of 16 bytes
// fills them all: (1, 2, 30, 40) puts 30 into x1 and 40 into y1.
Attribute* shmap_window(int32_t a, int32_t b, int32_t c, int32_t d)
{
    QV::ATTR::Type type(QV::ATTR::TYPE_STRUCT, "shmap_window");
    QV::ATTR::Type x(QV::ATTR::TYPE_INT32, "x0");
    QV::ATTR::Type y(QV::ATTR::TYPE_INT32, "y0");
    QV::ATTR::Type z(QV::ATTR::TYPE_INT32, "x1");
    // The members are linked from the tail up, so each one already carries its successors when it
    // is passed on.
    z.set_next(QV::ATTR::Type(QV::ATTR::TYPE_INT32, "y1"));
    y.set_next(z);
    x.set_next(y);
    type.set_child(x);
    auto* attribute = new Attribute(57, type, 1);
    const int32_t values[4] = {a, b, c, d};
    std::memcpy(attribute->set_values(0), values, sizeof(values));
    return attribute;
}

// Puts a uniform scale on the diagonal and the x shift into row 3, where the tests read it back as
// element (3, 0). A scale of -1 negates three axes, so the determinant is -1 and the transform
// mirrors.
Matrix4d scale_translate(double s, double tx)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = s;
    m(3, 0) = tx;
    return m;
}

} // namespace

// With true as the second argument, ids 1 and 33 are left out although they are global, while 45
// comes through; with false, id 1 is kept as well.
TEST(Leaf_inh, top_level_state_leaves_the_options_flags_behind)
{
    QV::OPTIONS::Options options;
    options.get_attributes().attach(Attribute_ptr(make(1, QV::ATTR::TYPE_BOOLEAN, false, true)));
    options.get_attributes().attach(Attribute_ptr(make(33, QV::ATTR::TYPE_SCALAR, 0.5f, true)));
    options.get_attributes().attach(Attribute_ptr(make(45, QV::ATTR::TYPE_SCALAR, 2.0f, true)));
    const Leaf_inh top(&options, true);
    EXPECT_EQ(top.m_attributes.lookup(1u), nullptr);
    EXPECT_EQ(top.m_attributes.lookup(33u), nullptr);
    EXPECT_NE(top.m_attributes.lookup(45u), nullptr);
    const Leaf_inh sub(&options, false);
    EXPECT_NE(sub.m_attributes.lookup(1u), nullptr);
    // Null options are accepted and leave the attribute set empty.
    const Leaf_inh none(nullptr, true);
    EXPECT_TRUE(none.m_attributes.get_attributes().empty());
    EXPECT_EQ(none.m_movable_group, 0xFFFFFFFFu);
}

TEST(Collectors, values_reach_their_fields_and_mismatches_are_reported)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::ATTR::Attribute_set set;
    // The type is wrong on purpose. The attribute is made by name because the expected message
    // quotes that name, and it gets id 32 afterwards.
    auto* label = new Attribute(QV::ATTR::TYPE_SCALAR, "label");
    label->set_id(32);
    *reinterpret_cast<float*>(label->set_values(0)) = 3.0f;
    set.attach(Attribute_ptr(label));
    set.attach(Attribute_ptr(make(33, QV::ATTR::TYPE_SCALAR, 0.25f)));
    set.attach(Attribute_ptr(make(0, QV::ATTR::TYPE_BOOLEAN, true)));
    QV::SCENE::Approx approx;
    approx.method = QV::SCENE::Approx::LENGTH_3D;
    approx.const_u = 0.5f;
    set.attach(Attribute_ptr(QV::SCENE::Approx::create_attribute(&approx, 1, nullptr, false)));
    Leaf_object object;
    // A value other than the default, so the check below shows that a mismatch leaves the field
    // alone instead of resetting it.
    object.m_label = 9;
    collect_object_attributes(&object, set);
    EXPECT_EQ(object.m_label, 9);
    EXPECT_EQ(object.m_ray_offset, 0.25f);
    EXPECT_TRUE(object.m_has_approx);
    EXPECT_EQ(object.m_approx.method, QV::SCENE::Approx::LENGTH_3D);
    EXPECT_EQ(object.m_approx.const_u, 0.5f);
    EXPECT_EQ(object.m_flags, 0u); // flags are collected elsewhere
    EXPECT_TRUE(log.contains("attribute \"label\" has type scalar, expected int32; ignoring"));

    // A record collected from a set answers that nothing changed.
    Leaf_object fresh;
    QV::ATTR::Attribute_set plain;
    plain.attach(Attribute_ptr(make(33, QV::ATTR::TYPE_SCALAR, 0.25f)));
    collect_object_attributes(&fresh, plain);
    EXPECT_EQ(find_changed_object_attribute(fresh, plain), NO_ATTRIBUTE);
    // The record was collected before the approximation was attached, so the comparison now
    // answers with that attribute's id, 35.
    plain.attach(Attribute_ptr(QV::SCENE::Approx::create_attribute(&approx, 1, nullptr, false)));
    EXPECT_EQ(find_changed_object_attribute(fresh, plain), 35u);
    // Given 34 as its third argument, the collection still picks up id 35, and the comparison
    // finds nothing left to report.
    collect_object_attributes(&fresh, plain, 34);
    EXPECT_EQ(find_changed_object_attribute(fresh, plain), NO_ATTRIBUTE);
}

TEST(Collectors, light_values_as_the_scene_elements_register_them)
{
    QV::ATTR::Attribute_set set;
    set.attach(Attribute_ptr(shmap_window(1, 2, 30, 40)));
    set.attach(Attribute_ptr(make(50, QV::ATTR::TYPE_SCALAR, 4.0f)));
    set.attach(Attribute_ptr(make(55, QV::ATTR::TYPE_INT32, int32_t(512))));
    Leaf_light light;
    collect_light_attributes(&light, set);
    EXPECT_EQ(light.m_shmap_window[2], 30);
    EXPECT_EQ(light.m_shmap_window[3], 40);
    EXPECT_EQ(light.m_area_samples, 4.0f);
    EXPECT_EQ(find_changed_light_attribute(light, set), NO_ATTRIBUTE);
    // The old value is detached before another with the same id is attached; 512 becomes 1024, and
    // the comparison names id 55.
    set.detach(55);
    set.attach(Attribute_ptr(make(55, QV::ATTR::TYPE_INT32, int32_t(1024))));
    EXPECT_EQ(find_changed_light_attribute(light, set), 55u);
}

namespace {

class Inherit_test : public Traversal_db_test {};

} // namespace

// The path is the root group, instance a (x + 5, id 45 set to 2), instance b (scale -1), a node
// typed as a light, and the object. Nodes are inserted from the top down because each insertion
// needs its parent's slot.
TEST_F(Inherit_test, a_node_inherits_transforms_and_attributes_from_its_path)
{
    auto* root = new QV::GROUP::Group;
    root->get_attributes().attach(Attribute_ptr(make(45, QV::ATTR::TYPE_SCALAR, 1.0f, true)));
    root->get_attributes().attach(Attribute_ptr(make(33, QV::ATTR::TYPE_SCALAR, 7.0f, false)));
    const Matrix4d move = scale_translate(1.0, 5.0);
    const Matrix4d flip = scale_translate(-1.0, 0.0);
    auto* first = new QV::INSTANCE::Instance(QV::DB::Tag(), &move);
    first->get_attributes().attach(Attribute_ptr(make(45, QV::ATTR::TYPE_SCALAR, 2.0f, true)));
    auto* second = new QV::INSTANCE::Instance(QV::DB::Tag(), &flip);
    Inheritance_tree tree;
    const uint32_t r = tree.insert_node(transaction->store(root).get_uint(), NO_NODE);
    const uint32_t a = tree.insert_node(transaction->store(first).get_uint(), r);
    tree.m_nodes[a].type = NODE_INSTANCE;
    const uint32_t b = tree.insert_node(transaction->store(second).get_uint(), a);
    tree.m_nodes[b].type = NODE_INSTANCE;
    const uint32_t light = tree.insert_node(transaction->store(new QV::GROUP::Group).get_uint(), b);
    tree.m_nodes[light].type = NODE_LEAF_LIGHT;
    // No element is stored under 99 here: the data come from the nodes above the one asked for, so
    // the object's own tag need not lead anywhere.
    const uint32_t object = tree.insert_node(99, light);

    Leaf_inh only_root(nullptr, true);
    // Asking for a gives what a receives, not what it adds: its own shift of 5 is missing, so
    // element (3, 0) is still 0.
    get_inherited_data(transaction, tree, a, &only_root);
    EXPECT_NE(only_root.m_attributes.lookup(45u), nullptr);
    EXPECT_EQ(only_root.m_attributes.lookup(33u), nullptr); // a group's local attribute stays
    EXPECT_EQ(only_root.m_world2obj(3, 0), 0.0);

    Leaf_inh inh(nullptr, true);
    get_inherited_data(transaction, tree, object, &inh);
    // A row vector x goes through move first and flip second: -(x + 5) = -x - 5, hence a shift of
    // -5 and a scale of -1. In the other order the shift would be +5.
    EXPECT_EQ(inh.m_world2obj(3, 0), -5.0); // move, then flip
    EXPECT_EQ(inh.m_world2obj(0, 0), -1.0);
    EXPECT_TRUE(inh.m_mirrored);
    // This follows from the node's type, NODE_LEAF_LIGHT; the element stored under that node is an
    // ordinary group.
    EXPECT_TRUE(inh.m_in_light);
    const Attribute* energy = inh.m_attributes.lookup(45u);
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->get_value_scalar(), 2.0f); // the nearer global attribute wins
}

TEST_F(Inherit_test, boxes_come_from_the_traversed_scene)
{
    auto* scene = new Scene;
    scene->m_bbox = QV::SCENE::Bbox::zero();
    scene->m_bbox.max = QV::SCENE::make_vector3(1, 2, 3);
    const QV::DB::Tag tag = transaction->store(scene);
    // Both boxes start out as something other than the expected answer, so a call that left either
    // of them untouched would fail the checks.
    QV::SCENE::Bbox box = QV::SCENE::Bbox::empty(), motion = QV::SCENE::Bbox::zero();
    ASSERT_TRUE(load_assembly_and_get_bbox(tag, transaction, &box, &motion));
    EXPECT_EQ(box.max[2], 3.0f);
    EXPECT_TRUE(motion.is_empty());
    // A default tag names no scene, and the function reports this through its result.
    EXPECT_FALSE(load_assembly_and_get_bbox(QV::DB::Tag(), transaction, &box, &motion));
}
