/*
 * Exercises do_traverse from end to end: a test builds a small scene graph in a database
 * transaction, traverses it, and reads the flattened result back. The fixture's helpers create and
 * store elements and return their tags; traverse_into_new_tag then fills a Scene and stores it,
 * after which Access_scene can open it by tag and reach its leaves, camera, inheritance tree and
 * select data. The captured log is checked as well, because elements that are left out are
 * reported there. Instance transforms map world to object, so an instance made with translate(-10,
 * 0, 0) places its object at x = 10. The matrix helpers and the stream form of Select_data are
 * tested on their own, without a traversal.
 */
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "base/attr/attribute.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/dbassembly.h"
#include "scene/element/function.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/select.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_jobs.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV::TRAVERSE;
using namespace traversal_testing;
using QV::ATTR::Attribute;
using QV::ATTR::Attribute_ptr;
using QV::DB::Tag;

// The level part of the leaf ids used in these tests; the other part is the index of the leaf
// within its table.
const std::uint32_t TOP = Leaf_id::TOP_LEVEL;

// Scales the three axes and leaves the last diagonal element at 1, so scale(0.0) is singular
// although its w row is intact.
Matrix4d scale(double s)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = s;
    return m;
}

// want lists the minimum corner and then the maximum, x, y, z each. The tolerance allows for the
// rounding of float boxes that went through double matrices.
void expect_box(const QV::SCENE::Bbox& box, std::vector<float> want)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], want[i], 1e-5) << "min " << i;
        EXPECT_NEAR(box.max[i], want[i + 3], 1e-5) << "max " << i;
    }
}

// Adds to the database fixture a way to run a whole traversal and a compact view of which leaves
// are hidden.
class Traverse_run_test : public Traversal_db_test {
protected:
    // Returns bit 0, the disable flag, of each top-level object in leaf order. Comparing the whole
    // list therefore checks the number and order of the leaves along with their state.
    std::vector<std::uint32_t> disabled_objects(const Access_scene& access)
    {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < access.nr_of_objects(TOP); ++i)
            out.push_back(access.get_object(Leaf_id(TOP, i))->m_flags & 1u);
        return out;
    }
    // Traverses, stores the scene under a new tag and returns it.
    Tag traverse_into_new_tag(Tag root, Tag camera, Tag options = Tag())
    {
        // Without options from the caller, an element with nothing set is stored so that
        // do_traverse gets a valid tag.
        if (!options.is_valid())
            options = store(new QV::OPTIONS::Options, nullptr);
        auto* scene = new Scene;
        // The tag is reserved first because do_traverse needs to know it while it fills the scene.
        // The scene itself is stored afterwards, once it is complete, and can be opened by that
        // tag only from then on.
        const Tag tag = transaction->reserve_tag();
        do_traverse(scene, "test", transaction, Tag(), tag, true, root, camera, options);
        transaction->store(tag, scene, nullptr, Tag(), 255, QV::DB::JOURNAL_ALL, 255);
        return tag;
    }
};

// One object reached on three paths, with transforms, flags and materials inherited along
// each path; a light with a light definition, a light with nothing (skipped) and the camera.
TEST_F(Traverse_run_test, leaves_carry_the_state_inherited_along_their_path)
{
    // The cube is stored once, so the three leaves share its tag and differ only in what their
    // paths add.
    const Tag o = cube("o");
    const Tag m1 = material("m1", {QV::MATERIAL::SHADER_SURFACE});
    // Has no surface shader, which draws a warning but does not remove the material from the list
    // of the leaves.
    const Tag m2 = material("m2", {QV::MATERIAL::SHADER_DISPLACEMENT});

    QV::INSTANCE::Instance* i1_element;
    const Tag i1 = instance("i1", o, translate(-10, 0, 0), &i1_element);
    // Set on the instance, so it reaches the first leaf and not the two under i2.
    set_flag(i1_element, 8, true); // shadow_cast

    const Tag i3 = instance("i3", o, translate(0, 0, -1));
    QV::GROUP::Group* g2_element;
    const Tag g2 = group("g2", {o, i3}, &g2_element);
    // The materials sit on the group and are inherited by both objects below it; the object under
    // i1 gets none.
    set_materials(g2_element, {m1, m2});
    QV::INSTANCE::Instance* i2_element;
    // World to object: move down by 5, then halve; the object is placed twice as large.
    const Tag i2 = instance("i2", g2, multiply(translate(0, -5, 0), scale(0.5)), &i2_element);
    // A flag set to false differs from one that is not set: it appears in m_flags_present but not
    // in m_flags.
    set_flag(i2_element, 8, false);

    auto* lit = new QV::LIGHT::Light;
    lit->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(m1));
    const Tag light = store(lit, "light");
    const Tag l_inst = instance("l_inst", light, translate(0, -3, 0));
    // With neither a shader nor a definition, this light must yield a warning, no light leaf and
    // no node in the tree.
    const Tag dark = store(new QV::LIGHT::Light, "dark");
    const Tag cam = camera_instance("cam", translate(0, 0, -20));

    QV::GROUP::Group* root_element;
    const Tag root = group("root", {i1, i2, l_inst, dark, cam}, &root_element);
    // Set at the root, so every leaf has it, the light included.
    set_flag(root_element, 1, true); // visible

    const Tag tag = traverse_into_new_tag(root, cam);
    EXPECT_TRUE(log.contains("ignoring light \"dark\" since it has neither a light shader nor a "
                             "light definition."));
    EXPECT_TRUE(log.contains("material \"m2\" has no surface shader or surface bsdf"));
    EXPECT_FALSE(log.contains("no camera found"));
    EXPECT_TRUE(log.contains("    scene contains 0 assemblies, 3 objects, 0 moving groups, 1 lights, "
                             "and 0 functions."));
    // Two debug lines of one traversal begin with this text, hence the count of two.
    EXPECT_EQ(log.count(QV::LOG::SEV_DEBUG, "Scene traversal for Assembly <unknown> (scene "
                                            "version topo["),
              2);

    Access_scene access(tag, transaction);
    const Scene& scene = access.get_scene();
    ASSERT_EQ(access.nr_of_objects(TOP), 3u);
    // The expected world box, flag values, flags present and material count of one leaf, listed in
    // the order in which the walk reaches the leaves.
    struct Want {
        std::vector<float> box;
        std::uint32_t flags, present, materials;
    };
    const std::uint32_t visible = 1u << 1, shadow_cast = 1u << 8;
    // The second box comes from undoing i2: the unit cube is doubled to 0..2 and moved up by 5,
    // which gives y from 5 to 7. For the third, i3 first shifts z to 1..2 inside the group, and
    // the doubling makes that 2..4.
    const Want wants[] = {
        {{10, 0, 0, 11, 1, 1}, visible | shadow_cast, visible | shadow_cast, 0},
        {{0, 5, 0, 2, 7, 2}, visible, visible | shadow_cast, 2},
        {{0, 5, 2, 2, 7, 4}, visible, visible | shadow_cast, 2},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Leaf_object* leaf = access.get_object(Leaf_id(TOP, i));
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->m_tag, o);
        // The leaf keeps its box in object space, so it has to be transformed before it is
        // compared with world coordinates.
        expect_box(transform_point(leaf->m_obj2world, leaf->m_bbox), wants[i].box);
        EXPECT_EQ(leaf->m_flags, wants[i].flags);
        EXPECT_EQ(leaf->m_flags_present, wants[i].present);
        EXPECT_EQ(leaf->m_materials.m_material_count, wants[i].materials);
        // World to object and back is the identity.
        const Matrix4d product = multiply(leaf->m_world2obj, leaf->m_obj2world);
        // In a flat 4x4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of five.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0 : 0.0, 1e-12);
        // The placements only shift and scale by positive factors, so none of them flips the
        // handedness.
        EXPECT_FALSE(leaf->m_mirrored);
        EXPECT_EQ(leaf->m_geometry_tag, o);
    }
    // Both materials have a slot in the tables of their shader types, in list order.
    const Leaf_object* shaded = access.get_object(Leaf_id(TOP, 1));
    // Each material defines just one of these two shader types, yet both tables have two entries.
    // An index thus means the same material in either table, and a type that no material uses
    // keeps an empty table.
    EXPECT_EQ(shaded->m_materials.m_functions[QV::MATERIAL::SHADER_SURFACE].size(), 2u);
    EXPECT_EQ(shaded->m_materials.m_functions[QV::MATERIAL::SHADER_DISPLACEMENT].size(), 2u);
    EXPECT_TRUE(shaded->m_materials.m_functions[QV::MATERIAL::SHADER_VOLUME].empty());

    // The union of the three object boxes. The camera at z = 20 does not widen it.
    expect_box(scene.m_bbox, {0, 0, 0, 11, 7, 4});
    ASSERT_EQ(scene.m_lights.m_count, 1u);
    const Leaf_light* l = access.get_light(Leaf_id(TOP, 0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_tag, light);
    // Translations are in the last row, and the instance's -3 is inverted to +3 on the way to
    // world space.
    EXPECT_DOUBLE_EQ(l->m_obj2world(3, 1), 3.0);
    EXPECT_EQ(l->m_flags, visible);

    ASSERT_TRUE(scene.m_camera.is_valid());
    QV::DB::Access<Scene_leaf_camera> camera(scene.m_camera, transaction);
    ASSERT_NE(camera.get_ptr(), nullptr);
    // The camera keeps both directions: the object to world matrix with +20 and the instance's own
    // transform with -20.
    EXPECT_DOUBLE_EQ(camera->m_camera.m_obj2world(3, 2), 20.0);
    EXPECT_DOUBLE_EQ(camera->m_camera.m_instance_transform(3, 2), -20.0);

    // The tree: a node per visit, materials under the leaves they shade.
    QV::DB::Access<Inheritance_data> data(scene.m_inheritance, transaction);
    ASSERT_NE(data.get_ptr(), nullptr);
    EXPECT_EQ(data->m_tree.check(), "");
    // The map may hold a tag several times, once for each visit, so the object reached on three
    // paths has three entries.
    const auto objects = equal_range(data->m_instance_map, o);
    EXPECT_EQ(std::distance(objects.first, objects.second), 3);
    const auto materials = equal_range(data->m_instance_map, m1);
    // m1 shades the two leaves under g2, and each has a material node of its own rather than
    // sharing one.
    ASSERT_EQ(std::distance(materials.first, materials.second), 2);
    for (auto it = materials.first; it != materials.second; ++it) {
        const Node& n = data->m_tree.m_nodes[it->second];
        EXPECT_EQ(n.type, NODE_MATERIAL);
        EXPECT_EQ(data->m_tree.m_nodes[n.parent].type, NODE_LEAF_OBJECT);
    }
    // Two equal ends make an empty range: the skipped light left nothing in the map.
    EXPECT_EQ(equal_range(data->m_instance_map, dark).first,
              equal_range(data->m_instance_map, dark).second);
}

// A material list as the mesh readers write it (tags) and as the text scene reader writes an
// instance's (an array of tags) gives the object the same materials; a list of no tags or of
// values that are not tags gives none.
TEST_F(Traverse_run_test, a_material_list_of_tags_or_of_an_array_of_tags_shades_the_object)
{
    const Tag m1 = material("m1", {QV::MATERIAL::SHADER_SURFACE});
    const Tag m2 = material("m2", {QV::MATERIAL::SHADER_SURFACE});
    // How the list is written: as plain tags, as one array of tags, or as an array whose element
    // type is not a tag.
    enum Form { TAGS, ARRAY_OF_TAGS, ARRAY_OF_SCALARS };
    struct Case {
        const char* what;
        Form form;
        std::vector<Tag> materials;
        std::uint32_t count;
    } const cases[] = {
        {"tags", TAGS, {m1, m2}, 2},
        {"an array of tags", ARRAY_OF_TAGS, {m1, m2}, 2},
        {"an array of one tag", ARRAY_OF_TAGS, {m2}, 1},
        {"an array of scalars", ARRAY_OF_SCALARS, {m1, m2}, 0},
    };
    // Goes into the element names, because all rounds store into the same transaction and would
    // otherwise reuse names.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check for the missing material message below must see this round's lines and not
        // those of an earlier one.
        log.clear();
        const std::string n = std::to_string(round++);
        QV::INSTANCE::Instance* placed;
        const Tag i = instance(("i" + n).c_str(), cube(("o" + n).c_str()), Matrix4d::identity(), &placed);
        if (c.form == TAGS) {
            set_materials(placed, c.materials);
        } else {
            // The length of the list is given to the element type, which then becomes the child of
            // the array type.
            QV::ATTR::Type element(c.form == ARRAY_OF_TAGS ? QV::ATTR::TYPE_TAG : QV::ATTR::TYPE_SCALAR, nullptr,
                                   std::uint32_t(c.materials.size()));
            QV::ATTR::Type array(QV::ATTR::TYPE_ARRAY);
            array.set_child(element);
            auto* attribute = new Attribute(ATTR_MATERIAL, array, 1);
            attribute->set_global(true);
            for (std::size_t k = 0; k < c.materials.size(); ++k) {
                // Raw 4-byte tag numbers are written at offsets 0, 4 and so on for both array
                // forms. The bytes are the same in either case, so it is the declared element type
                // alone that makes the scalar row yield no materials.
                const std::uint32_t raw = c.materials[k].get_uint();
                std::memcpy(attribute->set_values(0) + 4 * k, &raw, 4);
            }
            placed->get_attributes().attach(Attribute_ptr(attribute));
        }
        const Tag cam = camera_instance(("cam" + n).c_str(), translate(0, 0, -20));
        const Tag tag = traverse_into_new_tag(group(("root" + n).c_str(), {i, cam}), cam);
        Access_scene access(tag, transaction);
        ASSERT_EQ(access.nr_of_objects(TOP), 1u);
        const Leaf_object* leaf = access.get_object(Leaf_id(TOP, 0));
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->m_materials.m_material_count, c.count);
        EXPECT_EQ(leaf->m_materials.m_functions[QV::MATERIAL::SHADER_SURFACE].size(), c.count);
        // The message has to appear exactly when the object ends up without materials, so its
        // absence is tested too.
        EXPECT_EQ(log.contains("has no materials"), c.count == 0) << log.all_text();
        QV::DB::Access<Inheritance_data> data(access.get_scene().m_inheritance, transaction);
        ASSERT_NE(data.get_ptr(), nullptr);
        for (std::size_t k = 0; k < c.materials.size(); ++k) {
            const auto nodes = equal_range(data->m_instance_map, c.materials[k]);
            // One leaf is shaded, so a material that was accepted has one node, and one that was
            // refused has none.
            EXPECT_EQ(std::distance(nodes.first, nodes.second), c.count == 0 ? 0 : 1) << "material " << k;
        }
    }
}

// Siblings keep the order of the group's members, duplicates included, and what one sibling
// inherits does not reach the next.
TEST_F(Traverse_run_test, siblings_keep_their_order_and_their_own_state)
{
    // The group lists a, b, a and o. The disable flag belongs to a, so a leak of state between
    // siblings would show on b or on the final o.
    const Tag o = cube("o");
    QV::INSTANCE::Instance* a_element;
    const Tag a = instance("a", o, translate(-1, 0, 0), &a_element);
    set_flag(a_element, 0, true); // disable
    const Tag b = instance("b", o, translate(-2, 0, 0));
    const Tag root = group("root", {a, b, a, o});
    const Tag tag = traverse_into_new_tag(root, camera_instance("cam", Matrix4d::identity()));
    Access_scene access(tag, transaction);
    ASSERT_EQ(access.nr_of_objects(TOP), 4u);
    // The shifts of -1 and -2 turn into 1 and 2 in world space, and the bare object stays at 0.
    const double x[] = {1, 2, 1, 0};
    const std::uint32_t disabled[] = {1, 0, 1, 0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const Leaf_object* leaf = access.get_object(Leaf_id(TOP, i));
        EXPECT_DOUBLE_EQ(leaf->m_obj2world(3, 0), x[i]) << i;
        EXPECT_EQ(leaf->m_flags & 1u, disabled[i]) << i;
    }
    QV::DB::Access<Inheritance_data> data(access.get_scene().m_inheritance, transaction);
    const Inheritance_tree& tree = data->m_tree;
    std::vector<Tag> children;
    // Filtering the depth-first order by parent 0, the root, leaves its children in visit order.
    // This does not depend on how the nodes are laid out in m_nodes.
    const std::vector<std::uint32_t> order = tree.depth_first(0);
    for (std::uint32_t index : order)
        if (tree.m_nodes[index].parent == 0)
            children.push_back(Tag(tree.m_nodes[index].tag));
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0], a);
    EXPECT_EQ(children[1], b);
    EXPECT_EQ(children[2], a);
    EXPECT_EQ(children[3], o);
}

// The second arrival at a group that is still open on the current path is dropped there. Sharing
// an element on separate paths is not a loop, as the sibling test above shows.
TEST_F(Traverse_run_test, a_loop_is_reported_once_and_the_rest_is_traversed)
{
    const Tag o = cube("o");
    QV::GROUP::Group* loop_element;
    const Tag loop = group("loop", {o}, &loop_element);
    const Tag back = instance("back", loop, Matrix4d::identity());
    // The cycle is closed after both elements are stored, since each needs the tag of the other.
    loop_element->attach(back);
    const Tag root = group("root", {loop});
    const Tag tag = traverse_into_new_tag(root, camera_instance("cam", Matrix4d::identity()));
    EXPECT_EQ(log.count(QV::LOG::SEV_ERROR, "there is a loop in the scene dag. Element \"loop\" "
                                            "is used recursively. The second occurence as child "
                                            "of \"back\" is ignored."),
              1);
    Access_scene access(tag, transaction);
    // The object inside the group is still reached, once, before the walk comes back to the group
    // through the instance.
    EXPECT_EQ(access.nr_of_objects(TOP), 1u);
}

// The three members of the root show a placement that cannot be inverted, an element of a kind
// that has no place in the graph, and a sound object that must survive next to them.
TEST_F(Traverse_run_test, elements_that_cannot_be_placed_are_skipped_with_a_warning)
{
    // The second argument gives the cube a displacement of 0.5, which is used for the box further
    // down.
    const Tag o = cube("o", 0.5f);
    Matrix4d zero;
    const Tag flat = instance("flat", o, zero);
    const Tag mat = material("mat", {QV::MATERIAL::SHADER_SURFACE});
    const Tag root = group("root", {flat, mat, o});
    const Tag tag = traverse_into_new_tag(root, camera_instance("cam", Matrix4d::identity()));
    // The warning names the object below the instance, not the instance with the bad matrix,
    // because the transform is judged where the leaf would be made.
    EXPECT_TRUE(log.contains("ignoring \"o\" because its transform is singular"));
    EXPECT_TRUE(log.contains("ignoring unexpected DAG node \"mat\""));
    EXPECT_TRUE(log.contains("(_Mtl)"));
    Access_scene access(tag, transaction);
    ASSERT_EQ(access.nr_of_objects(TOP), 1u);
    // The displacement widens the box on every side.
    expect_box(access.get_object(Leaf_id(TOP, 0))->m_bbox, {-0.5f, -0.5f, -0.5f, 1.5f, 1.5f, 1.5f});
    // A camera instance outside the graph is used all the same.
    EXPECT_TRUE(log.contains("the camera instance \"cam\" is not attached to the scene graph. We "
                             "use it anyway."));
    EXPECT_TRUE(access.get_scene().m_camera.is_valid());
}

// The root holds a second instance of the wanted camera, the requested instance, a camera without
// an instance, and the requested instance again. Just the first visit to cam is used, and each of
// the rest has a message of its own.
TEST_F(Traverse_run_test, camera_problems_name_what_was_ignored)
{
    const Tag cam = camera_instance("cam", Matrix4d::identity());
    QV::DB::Access<QV::INSTANCE::Instance> cam_instance(cam, transaction);
    // Taking the item out of cam makes the other instance point at the very same camera, so it is
    // told apart by its instance tag and not by its camera.
    const Tag camera = cam_instance->get_item();
    const Tag other = instance("other", camera, Matrix4d::identity());
    const Tag stray = store(new QV::CAMERA::Camera, "stray");
    const Tag root = group("root", {other, cam, stray, cam});
    const Tag tag = traverse_into_new_tag(root, cam);
    EXPECT_TRUE(log.contains("ignoring extra camera instance \"other\""));
    EXPECT_TRUE(log.contains("ignoring extra camera \"stray\""));
    // The repeated visit is reported under the name cam_cam, not under that of the instance.
    EXPECT_TRUE(log.contains("ignoring extra camera occurrence \"cam_cam\""));
    Access_scene access(tag, transaction);
    EXPECT_TRUE(access.get_scene().m_camera.is_valid());

    // Without any camera instance the scene has no camera, and says so.
    log.clear();
    // An invalid camera tag does not stop the traversal from leaving a scene that can be stored
    // and opened; its camera tag is simply invalid.
    const Tag none = traverse_into_new_tag(group("empty", {}), Tag());
    EXPECT_TRUE(log.contains("failed: no camera found."));
    Access_scene empty(none, transaction);
    EXPECT_FALSE(empty.get_scene().m_camera.is_valid());
}

// A plain object before and one after the movable instance check that the group begins and ends at
// the right leaf.
TEST_F(Traverse_run_test, a_movable_instance_collects_the_objects_below_it)
{
    const Tag o = cube("o");
    QV::INSTANCE::Instance* moving_element;
    const Tag inner = instance("inner", o, translate(-3, 0, 0));
    // Moves the whole group up by 1 in world space, in addition to the shift by 3 that inner
    // applies to its own object.
    const Tag moving = instance("moving", group("g", {o, inner}), translate(0, -1, 0),
                                &moving_element);
    set_flag(moving_element, 20, true); // movable
    const Tag root = group("root", {o, moving, o});
    const Tag tag = traverse_into_new_tag(root, camera_instance("cam", Matrix4d::identity()));
    Access_scene access(tag, transaction);
    ASSERT_EQ(access.nr_of_objects(TOP), 4u);
    ASSERT_EQ(access.get_scene().m_movable_groups.m_count, 1u);
    const Movable_group* group = access.get_movable_group(Leaf_id(TOP, 0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_tag, moving);
    // Leaf 0 is the plain object before the instance, so the group starts at index 1.
    EXPECT_EQ(group->m_first_object, 1u);
    // The objects span x from 0 to 1 and from 3 to 4, both with y from 1 to 2, and this is their
    // union in world space.
    expect_box(group->m_bbox, {0, 1, 0, 4, 2, 1});
    // Leaves outside a movable group hold the marker 0xFFFFFFFF, while members hold the index of
    // their group.
    const std::uint32_t want[] = {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(access.get_object(Leaf_id(TOP, i))->m_movable_group, want[i]) << i;
}

// Every child of a select is hidden but the chosen one; a leaf disabled of its own stays
// hidden, and a select inside another keeps the bits the leaves had of their own.
TEST_F(Traverse_run_test, selects_show_only_the_chosen_child)
{
    const Tag o = cube("o");
    QV::INSTANCE::Instance* off_element;
    const Tag off = instance("off", o, translate(-1, 0, 0), &off_element);
    set_flag(off_element, 0, true); // disable
    // A select with no selector shows its first child. Here that is a group, so both leaves below
    // it count as chosen, and b is hidden.
    const Tag inner = select("inner", {group("g", {o, off}), instance("b", o, translate(-2, 0, 0))});
    // Nests inner as its chosen child, so c is the leaf that this level hides.
    const Tag outer = select("outer", {inner, instance("c", o, translate(-3, 0, 0))});
    auto* lit = new QV::LIGHT::Light;
    lit->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(material("m", {1})));
    const Tag light = store(lit, "light");
    const Tag lights = select("lights", {o, light});
    const Tag tag = traverse_into_new_tag(group("root", {outer, lights, o}),
                                          camera_instance("cam", Matrix4d::identity()));
    Access_scene access(tag, transaction);
    // Leaves: g/o, g/off, b, c, lights/o, o.
    EXPECT_EQ(disabled_objects(access), (std::vector<std::uint32_t>{0, 1, 1, 1, 0, 0}));
    ASSERT_EQ(access.get_scene().m_lights.m_count, 1u);
    // The light is the second child of its select, which chooses the first, so hiding applies to
    // light leaves as well as to objects.
    EXPECT_EQ(access.get_light(Leaf_id(TOP, 0))->m_flags & 1u, 1u);
    // One entry for each select, in the same order as the records below: outer, inner, lights.
    EXPECT_EQ(access.get_scene().m_select_choices, (std::vector<std::uint32_t>{0, 0, 0}));

    QV::DB::Access<Select_data> data(access.get_scene().m_select_data, transaction);
    ASSERT_NE(data.get_ptr(), nullptr);
    ASSERT_EQ(data->m_infos.size(), 3u);
    const Select_info& o_info = data->m_infos[0];
    EXPECT_EQ(o_info.select, outer);
    // One entry more than the two children. Entry 1 holds the first leaves of the second child:
    // objects 0 to 2 lie under inner, so c begins at 3.
    ASSERT_EQ(o_info.child_starts.size(), 3u);
    EXPECT_EQ(o_info.child_starts[1].objects, 3u);
    // The outer select saved the bits the leaves had before the inner select hid them.
    EXPECT_EQ(o_info.object_bits, (std::vector<bool>{false, true, false, false}));
    // Hidden leaves count in the box as well. The four cubes at x = 0, 1, 2 and 3 together span 0
    // to 4, so the box covers what another choice would show.
    expect_box(o_info.bbox, {0, 0, 0, 4, 1, 1});
    const Select_info& i_info = data->m_infos[1];
    EXPECT_EQ(i_info.select, inner);
    // Covers the three leaves below inner, where the only bit set is that of the instance disabled
    // by its own flag.
    EXPECT_EQ(i_info.object_bits, (std::vector<bool>{false, true, false}));
    // The light was not disabled before the select hid it, so the saved bit is false although its
    // leaf is hidden now.
    EXPECT_EQ(data->m_infos[2].light_bits, (std::vector<bool>{false}));

    // The select's node carries its record's position, and the scene refers to its data.
    QV::DB::Access<Inheritance_data> tree(access.get_scene().m_inheritance, transaction);
    const auto nodes = equal_range(tree->m_instance_map, inner);
    ASSERT_NE(nodes.first, nodes.second);
    EXPECT_EQ(tree->m_tree.m_nodes[nodes.first->second].type, NODE_SELECT);
    EXPECT_EQ(tree->m_tree.m_nodes[nodes.first->second].leaf_index, 1u);
    // The scene has to list the tag of its select data among its references.
    std::set<Tag> references;
    access.get_scene().get_references(&references);
    EXPECT_EQ(references.count(access.get_scene().m_select_data), 1u);
}

TEST_F(Traverse_run_test, a_select_inside_itself_is_a_loop)
{
    // The tag is reserved before the element is stored, because the element must already name
    // itself as its child.
    const Tag self = transaction->reserve_tag();
    auto* element = new QV::SELECT::Select;
    element->attach(self);
    transaction->store(self, element, "self", Tag(), 0, QV::DB::JOURNAL_ALL, 255);
    // The same tag serves as root and as camera instance. Neither use can succeed, yet the
    // traversal has to end with an inheritance tree that passes its own check.
    const Tag tag = traverse_into_new_tag(self, self);
    EXPECT_TRUE(log.contains("Element \"self\" is used recursively"));
    Access_scene access(tag, transaction);
    QV::DB::Access<Inheritance_data> data(access.get_scene().m_inheritance, transaction);
    ASSERT_NE(data.get_ptr(), nullptr) << log.all_text();
    EXPECT_EQ(data->m_tree.check(), "");
}

// The lod value is attached to the root and inherited down to the select, which compares it with
// its list of thresholds.
TEST_F(Traverse_run_test, an_attribute_select_chooses_by_the_inherited_value)
{
    const Tag o = cube("o");
    const Tag lod = select("lod", {instance("near", o, translate(0, 0, 0)),
                                   instance("mid", o, translate(-1, 0, 0)),
                                   instance("far", o, translate(-2, 0, 0))},
                           lod_selector({10, 50, 100}));
    struct Case {
        float value;
        std::vector<std::uint32_t> disabled;
        std::uint32_t choice;
    };
    // In these rows the choice is the last threshold that the value reaches: 60 passes 10 and 50
    // and picks child 1, 1000 passes all three and picks child 2, and 20 passes only 10 and picks
    // child 0.
    const Case cases[] = {{60, {1, 0, 1}, 1}, {1000, {1, 1, 0}, 2}, {20, {0, 1, 1}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QV::GROUP::Group* root_element;
        // The select is shared by the three rows, while the root is made anew each time without a
        // name, so no value remains from the row before.
        const Tag root = group(nullptr, {lod}, &root_element);
        auto* value = new Attribute(QV::ATTR::TYPE_SCALAR, "lod");
        value->set_global(true);
        std::memcpy(value->set_values(0), &c.value, 4);
        root_element->get_attributes().attach(Attribute_ptr(value));
        const Tag tag = traverse_into_new_tag(root, camera_instance("cam", Matrix4d::identity()));
        Access_scene access(tag, transaction);
        EXPECT_EQ(disabled_objects(access), c.disabled);
        EXPECT_EQ(access.get_scene().m_select_choices, (std::vector<std::uint32_t>{c.choice}));
    }
}

// Needs no database, so it uses no fixture and makes its own log capture.
TEST(Select_data, stream_form_round_trips_and_hostile_counts_are_refused)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Select_data data;
    data.m_infos.resize(2);
    data.m_infos[0].select = Tag(5);
    data.m_infos[0].node = 3;
    data.m_infos[0].disabled = true;
    // Bit lists of three and of one entry are not whole bytes, so the stream has to restore their
    // lengths along with the bits.
    data.m_infos[0].object_bits = {true, false, true};
    data.m_infos[0].child_starts = {First_index(), First_index{3, 0, 1}};
    data.m_infos[1].light_bits = {false};
    QV::SERIAL::Buffer_serializer out;
    data.serialize(&out);
    std::string bytes(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    Select_data back;
    QV::SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               bytes.size()));
    ASSERT_EQ(back.m_infos.size(), 2u);
    EXPECT_EQ(back.m_infos[0].object_bits, data.m_infos[0].object_bits);
    EXPECT_EQ(back.m_infos[0].child_starts, data.m_infos[0].child_starts);
    EXPECT_TRUE(back.m_infos[0].disabled);
    EXPECT_EQ(back.m_infos[1].light_bits, data.m_infos[1].light_bits);
    // The second record was left mostly at its defaults, and its empty box has to come back as
    // empty.
    EXPECT_TRUE(back.m_infos[1].bbox.is_empty());
    // A record count the bytes cannot hold is refused before anything is allocated.
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = '\xff';
    Select_data hostile;
    QV::SERIAL::Buffer_deserializer second(nullptr);
    EXPECT_FALSE(second.deserialize(&hostile, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size()));
    EXPECT_TRUE(hostile.m_infos.empty());
}

// An animated mesh becomes an object leaf whose geometry comes from a job run on first read.
TEST_F(Traverse_run_test, an_animated_mesh_leaf_reads_its_geometry_from_a_job)
{
    auto* mesh = new QV::ANIMATED_MESH::Animated_mesh;
    QV::SCENE::Bbox box;
    box.min = QV::SCENE::make_vector3(0, 0, 0);
    box.max = QV::SCENE::make_vector3(1, 2, 3);
    // The leaf's bounds come from this box, so the scene box is known before any geometry exists.
    mesh->set_bbox(box);
    const Tag m = store(mesh, "wave");
    const Tag tag = traverse_into_new_tag(group("root", {instance("i", m, translate(-1, 0, 0))}),
                                          camera_instance("cam", Matrix4d::identity()));
    Access_scene access(tag, transaction);
    ASSERT_EQ(access.nr_of_objects(TOP), 1u);
    const Leaf_object* leaf = access.get_object(Leaf_id(TOP, 0));
    EXPECT_TRUE(leaf->m_animated_mesh);
    // The leaf does not carry the tag of the mesh but another one, under which its geometry is
    // found; both tags of the leaf are therefore equal.
    EXPECT_NE(leaf->m_tag, m);
    EXPECT_EQ(leaf->m_geometry_tag, leaf->m_tag);
    // The box 1 by 2 by 3 shifted by 1 along x.
    expect_box(access.get_scene().m_bbox, {1, 0, 0, 2, 2, 3});

    // The base mesh gives no triangles: the job answers with an empty mesh and says why.
    Animated_mesh_job job(m, tag);
    std::unique_ptr<QV::DB::Element_base> result(job.execute(transaction));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->get_class_id(), QV::SCENE::make_class_id('_', 'O', 'b', 'T'));
    EXPECT_TRUE(log.contains("\"get_mesh\" callback of Animated_mesh \"wave\" does not return a "
                             "triangle mesh."));
    Tag first;
    // The second argument is the room in the output array. With no room the job reports 0, and
    // with room for one it hands out the tag of the mesh it needs.
    EXPECT_EQ(job.pre_exec(&first, 0), 0u);
    EXPECT_EQ(job.pre_exec(&first, 1), 1u);
    EXPECT_EQ(first, m);
}

// The walk keeps its own stack: a graph deeper than any call stack traverses.
TEST_F(Traverse_run_test, deeply_nested_groups_traverse)
{
    // One stack frame for each level would run out of stack long before this depth.
    const int depth = 100000;
    Tag below = cube("o");
    // Built from the inside out, so each group is stored with a child that already exists; the
    // last one made is the root.
    for (int i = 0; i < depth; ++i)
        below = group(nullptr, {below});
    const Tag tag = traverse_into_new_tag(below, camera_instance("cam", Matrix4d::identity()));
    Access_scene access(tag, transaction);
    ASSERT_EQ(access.nr_of_objects(TOP), 1u);
    QV::DB::Access<Inheritance_data> data(access.get_scene().m_inheritance, transaction);
    // The graph is a single chain. The groups take positions 0 to 99999 in depth-first order, and
    // the object comes next at 100000.
    EXPECT_EQ(data->m_tree.m_nodes[access.get_object(Leaf_id(TOP, 0))->m_inheritance_node].dfo,
              std::uint32_t(depth));
}

// Forty groups that each hold the one below twice name 2^40 paths in a few elements: the walk
// stops at its bound with one error, and what it reached is a valid scene.
TEST_F(Traverse_run_test, a_graph_sharing_subtrees_is_cut_off_at_the_visit_bound)
{
    Tag below = cube("o");
    for (int i = 0; i < 40; ++i)
        below = group(nullptr, {below, below});
    // do_traverse is called directly here, because the helper in the fixture does not pass on a
    // visit bound.
    const Tag options = store(new QV::OPTIONS::Options, nullptr);
    auto* scene = new Scene;
    const Tag tag = transaction->reserve_tag();
    // Small enough to be reached quickly, while a single path through the 40 groups still fits and
    // reaches the object.
    const std::size_t bound = 1000;
    do_traverse(scene, "test", transaction, Tag(), tag, true, below,
                camera_instance("cam", Matrix4d::identity()), options, bound);
    transaction->store(tag, scene, nullptr, Tag(), 255, QV::DB::JOURNAL_ALL, 255);
    EXPECT_EQ(log.count(QV::LOG::SEV_ERROR, "the scene graph has more than 1000 nodes on its "
                                            "paths; the rest of it is ignored."),
              1);
    Access_scene access(tag, transaction);
    EXPECT_GT(access.nr_of_objects(TOP), 0u);
    // Groups use up part of the bound too, so the objects stay below it.
    EXPECT_LT(access.nr_of_objects(TOP), bound);
    // The cut must not cost the scene its camera, which is not part of this graph.
    EXPECT_TRUE(access.get_scene().m_camera.is_valid());
}

TEST(Traverse_math, inverse_and_boxes)
{
    // The left factor is applied first: scale, then translate. The unit box grows to 0..2 and then
    // moves to (1, 2, 3)..(3, 4, 5); in the other order the translation would be doubled as well.
    Matrix4d m = multiply(scale(2.0), translate(1, 2, 3));
    Matrix4d inverse = m;
    ASSERT_TRUE(invert(&inverse));
    const Matrix4d product = multiply(m, inverse);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0 : 0.0, 1e-12);
    Matrix4d singular = scale(0.0);
    const Matrix4d before = singular;
    EXPECT_FALSE(invert(&singular));
    // invert works in place, so a failure has to leave the matrix as it was. Comparing the bytes
    // shows that no partial result was written.
    EXPECT_EQ(std::memcmp(&singular, &before, sizeof(before)), 0);

    QV::SCENE::Bbox box;
    box.min = QV::SCENE::make_vector3(0, 0, 0);
    box.max = QV::SCENE::make_vector3(1, 1, 1);
    expect_box(transform_point(m, box), {1, 2, 3, 3, 4, 5});
    // Vectors ignore the translation, so only the scaling by 2 remains.
    expect_box(transform_vector(m, box), {0, 0, 0, 2, 2, 2});
    // Homogeneous points are divided by w.
    Matrix4d projective = Matrix4d::identity();
    // Makes w equal to 2 for every point, so the corner at 1 lands at 0.5.
    projective(3, 3) = 2.0;
    expect_box(transform_point(projective, box), {0, 0, 0, 0.5f, 0.5f, 0.5f});
    // An empty box has to stay empty; a transform must not turn it into one with real bounds.
    EXPECT_TRUE(transform_point(m, QV::SCENE::Bbox::empty()).is_empty());
}

} // namespace
