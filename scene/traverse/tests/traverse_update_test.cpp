/*
 * Checks that patching a traversed scene in place gives the same result as traversing the edited
 * elements from scratch. The typical test builds a small graph, traverses it into a reserved tag,
 * edits elements through the database and updates the scene under that tag. It then traverses the
 * same graph into a fresh tag and compares the canonical dumps of the two. An update that returns
 * false is the caller's signal to traverse into the old tag again. Graph, edits, updates and dumps
 * share the fixture's transaction, and an edit has to be closed before the update that should see
 * it. A second fixture adds function elements, and one test without a fixture checks how journal
 * entries map to tree nodes.
 */
#include "scene/traverse/traverse_update.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/tests/traversal_db_fixture.h"
#include "scene/traverse/testing/scene_dump.h"

#include "base/serial/serial.h"
#include "db/core/access.h"
#include "scene/element/light.h"
#include "base/config/config.h"
#include "base/system/module.h"
#include "scene/element/options.h"
#include "scene/element/scene_module.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace QV::TRAVERSE;
using namespace traversal_testing;
using QV::TRAVERSE::TESTING::canonical_dump;
using QV::DB::Tag;
namespace PAGER = QV::PAGER;

// The values are separate bits, so a case can name several tables in one int: OBJECTS | GROUPS is
// 5, and 5 & LIGHTS is 0, which demands that the light pages stay as they were.
enum Table { OBJECTS = 1, LIGHTS = 2, GROUPS = 4 };

// A snapshot of the tags of the pages that make up three leaf tables. The tests take it that a
// written page shows up as a different tag in its list, so comparing two snapshots tells which
// tables a patch wrote.
struct Page_tags {
    std::vector<Tag> objects, lights, groups;
};

// Returns copies of the lists, so a snapshot outlives the access and keeps its old tags when the
// scene under the same tag is updated later.
Page_tags page_tags(Tag scene_tag, QV::DB::Transaction* transaction)
{
    QV::DB::Access<Scene> scene(scene_tag, transaction);
    return {scene->m_objects.m_pages, scene->m_lights.m_pages, scene->m_movable_groups.m_pages};
}

// The elements a case edits.
struct Graph {
    Tag root, camera, options;
    // The tag loose belongs to an instance that is stored but hangs under no group, ready for a
    // case that attaches it. The graph of the function tests fills just some of these tags and
    // leaves the others default constructed.
    Tag object, material, a, b, moving, light, light_instance, lod, loose;
};

// The using lines make the helpers public. The lambdas of the cases call them through a pointer to
// this class from within the derived class that TEST_F creates, where protected access would not
// compile.
class Traverse_update_test : public Traversal_db_test {
public:
    using Traversal_db_test::group;
    using Traversal_db_test::instance;
    using Traversal_db_test::material;
    using Traversal_db_test::store;
    // Root: a (with a material), b, a movable instance of {o, inner}, a light, an instance
    // holding a select by "lod", and the camera.
    Graph build()
    {
        // One object is shared by all instances of geometry here, so a single edit of it has to
        // reach the plain leaves, the movable group and the children of the select.
        Graph g;
        g.object = cube(nullptr);
        g.material = material(nullptr, {0});
        QV::INSTANCE::Instance* a_element;
        g.a = instance(nullptr, g.object, translate(1, 0, 0), &a_element);
        // The element is completed through the pointer after it was stored. That works for the
        // tests because the traversal that reads it comes later; after a traversal, changes go
        // through edit so that they are journaled.
        set_materials(a_element, {g.material});
        g.b = instance(nullptr, g.object, translate(0, 2, 0));
        const Tag inner = instance(nullptr, g.object, translate(-3, 0, 0));
        QV::INSTANCE::Instance* moving_element;
        // The group holds the object directly and once more through inner, so one move of this
        // instance has to reach two leaves at different depths.
        g.moving = instance(nullptr, group(nullptr, {g.object, inner}), translate(0, -1, 0),
                            &moving_element);
        set_flag(moving_element, 20, true); // movable
        auto* light = new QV::LIGHT::Light;
        light->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(material(nullptr, {1})));
        g.light = store(light, nullptr);
        g.light_instance = instance(nullptr, g.light, translate(0, 5, 0));
        // The lod of 20 set below lies between the selector's numbers 10 and 50, while the case
        // that changes the choice sets 100, above both. A new value between 10 and 50 would not
        // exercise the switch.
        const Tag chooser = select(nullptr,
                                   {instance(nullptr, g.object, translate(0, 0, 3)),
                                    instance(nullptr, g.object, translate(0, 0, 6))},
                                   lod_selector({10, 50}));
        QV::INSTANCE::Instance* lod_element;
        g.lod = instance(nullptr, chooser, Matrix4d::identity(), &lod_element);
        set_lod(lod_element, 20.0f);
        g.loose = instance(nullptr, g.object, translate(9, 9, 9));
        g.camera = camera_instance("cam", Matrix4d::identity());
        g.root = group(nullptr, {g.a, g.b, g.moving, g.light_instance, g.lod, g.camera});
        g.options = store(new QV::OPTIONS::Options, nullptr);
        return g;
    }
    // Replaces the value or adds it. The old attribute is looked up by name and detached by its id
    // first, so the element ends up with one "lod". In build there is none to detach; in the
    // select case the 20 goes before the 100 is attached.
    static void set_lod(QV::SCENE::Scene_element_base* element, float value)
    {
        if (const Attribute* old = element->get_attributes().lookup("lod"))
            element->get_attributes().detach(old->get_id());
        auto* attribute = new Attribute(QV::ATTR::TYPE_SCALAR, "lod");
        attribute->set_global(true);
        // The storage of an attribute is raw memory, so the four bytes of the float are copied in.
        // The type given to the constructor has to match, here a scalar.
        std::memcpy(attribute->set_values(0), &value, 4);
        element->get_attributes().attach(Attribute_ptr(attribute));
    }
    // A full traversal stored under tag, as the host's traverse does it.
    void traverse_into(Tag tag, const Graph& g)
    {
        // The scene is filled before it is stored, and there is no delete because the database
        // takes it over. Calling this again with a tag in use replaces the scene there, which is
        // how the tests continue after a refused update.
        auto* scene = new Scene;
        do_traverse(scene, "test", transaction, Tag(), tag, true, g.root, g.camera, g.options);
        transaction->store(tag, scene, nullptr, Tag(), 255, QV::DB::JOURNAL_ALL, 255);
    }
    // Root, camera and options come from the graph that is passed in, not from the stored scene. A
    // test can therefore hand over a graph that differs from the traversed one to see how the
    // update reacts.
    bool update(Tag tag, const Graph& g)
    {
        return Scene::update("test", transaction, tag, g.root, g.camera, g.options);
    }
    // The edit ends when this function returns, so its change is in place for the next update. It
    // is journaled as JOURNAL_ALL whatever the lambda touches; tests that need a narrower journal
    // entry open their own Edit.
    template <class T>
    void edit(Tag tag, const std::function<void(T*)>& change)
    {
        QV::DB::Edit<T> element(tag, transaction, QV::DB::JOURNAL_ALL);
        // A failed ASSERT leaves just this helper, not the test that called it. The lambda is then
        // skipped, and the test goes on with the element unchanged.
        ASSERT_NE(element.get_ptr(), nullptr);
        change(element.get_ptr());
    }
};

using Instance = QV::INSTANCE::Instance;

// One row of the table below. The field written is looked at when the update patched the scene, so
// rows that expect a refusal put 0 there without claiming anything about pages.
struct Edit_case {
    const char* what;
    std::function<void(Traverse_update_test*, const Graph&)> edit;
    // Whether the update patches the scene (else the caller traverses anew).
    bool patched;
    // The tables whose pages a patch writes.
    int written;
};

// Each row runs on its own graph and scene, so edits don't add up and rows can be reordered or
// added freely. Two things are checked per row: which tables were written, and that the final
// scene equals a new traversal.
TEST_F(Traverse_update_test, an_update_gives_the_leaves_of_a_new_traversal_and_writes_only_changes)
{
    typedef Traverse_update_test T;
    const Edit_case cases[] = {
        {"nothing changed", [](T*, const Graph&) {}, true, 0},
        {"an instance is stored again with its own transform",
         [](T* t, const Graph& g) {
             // The translations equal those set in build, yet both edits are journaled as full
             // changes. The update has to compare the resulting leaves and not trust the journal,
             // or it would write pages for nothing.
             t->edit<Instance>(g.a, [](Instance* i) { i->set_transform(translate(1, 0, 0)); });
             t->edit<Instance>(g.moving,
                               [](Instance* i) { i->set_transform(translate(0, -1, 0)); });
         },
         true, 0},
        {"an instance moves",
         [](T* t, const Graph& g) {
             t->edit<Instance>(g.a, [](Instance* i) { i->set_transform(translate(4, 0, 0)); });
         },
         true, OBJECTS},
        {"an instance is disabled",
         [](T* t, const Graph& g) {
             // A disabled instance is still patched, with a write to the object table, while
             // detaching the same instance in a later row makes the update refuse.
             t->edit<Instance>(g.b, [](Instance* i) { set_flag(i, 0, true); });
         },
         true, OBJECTS},
        {"a movable group moves",
         [](T* t, const Graph& g) {
             // The move has to show in the object leaves and in the table of movable groups, so
             // both page lists must differ: 1 | 4 is 5.
             t->edit<Instance>(g.moving,
                               [](Instance* i) { i->set_transform(translate(0, -7, 2)); });
         },
         true, OBJECTS | GROUPS},
        {"a light moves",
         [](T* t, const Graph& g) {
             t->edit<Instance>(g.light_instance,
                               [](Instance* i) { i->set_transform(translate(2, 8, 1)); });
         },
         true, LIGHTS},
        {"a light stops casting shadows",
         [](T* t, const Graph& g) {
             // The edit is on the light element itself and not on the instance above it, so the
             // update has to find the leaf from the element it was made from.
             t->edit<QV::LIGHT::Light>(g.light,
                                       [](QV::LIGHT::Light* l) { set_flag(l, 8, false); });
         },
         true, LIGHTS},
        {"a select chooses another child",
         [](T* t, const Graph& g) {
             t->edit<Instance>(g.lod, [](Instance* i) { T::set_lod(i, 100.0f); });
         },
         true, OBJECTS},
        {"an object grows",
         [](T* t, const Graph& g) {
             // The new box runs from (-1, 0, 0) to (2, 3, 1). Because the movable group contains
             // this object too, its group record has to be written along with the object leaves.
             t->edit<QV::SCENE::Object_tri>(g.object, [](QV::SCENE::Object_tri* o) {
                 QV::SCENE::Bbox box;
                 box.min = QV::SCENE::make_vector3(-1, 0, 0);
                 box.max = QV::SCENE::make_vector3(2, 3, 1);
                 o->set_bbox(box);
             });
         },
         true, OBJECTS | GROUPS},
        {"a material gains a shader",
         [](T* t, const Graph& g) {
             // Instance a alone uses this material, so the change comes down to its leaf and
             // leaves the light and group pages untouched.
             t->edit<QV::MATERIAL::Material>(g.material, [](QV::MATERIAL::Material* m) {
                 m->edit_group(QV::MATERIAL::Shader_type(5))->attach(Tag(999));
             });
         },
         true, OBJECTS},
        {"the camera moves",
         [](T* t, const Graph& g) {
             // The camera is not kept in any of the three compared tables, so 0 is expected
             // although the scene did change. The comparison of dumps covers the new position.
             t->edit<Instance>(g.camera, [](Instance* i) { i->set_transform(translate(0, 0, 9)); });
         },
         true, 0},
        {"an object instance is removed",
         [](T* t, const Graph& g) {
             t->edit<QV::GROUP::Group>(g.root, [&g](QV::GROUP::Group* r) { r->detach(g.b); });
         },
         false, 0},
        {"an empty group joins at the end",
         [](T* t, const Graph& g) {
             // The new branch is an instance of a group that holds an empty group, so it brings no
             // leaf. Since it also comes after all existing members, the update can take it in
             // without touching a table.
             const Tag empty = t->group(nullptr, {});
             const Tag holder = t->instance(nullptr, t->group(nullptr, {empty}),
                                            translate(1, 1, 1));
             t->edit<QV::GROUP::Group>(g.root,
                                       [holder](QV::GROUP::Group* r) { r->attach(holder); });
         },
         true, 0},
        {"a member joins before all others",
         [](T* t, const Graph& g) {
             const Tag empty = t->group(nullptr, {});
             // Attaching appends, so the new member gets to the front by detaching all others and
             // attaching them again behind it in their old order. The tags are collected first
             // because detaching changes count and the indices. No leaf is added, yet the update
             // is expected to refuse: the place before the old members makes the difference from
             // the previous row.
             t->edit<QV::GROUP::Group>(g.root, [empty](QV::GROUP::Group* r) {
                 std::vector<Tag> members;
                 for (unsigned int i = 0; i < r->count(); ++i)
                     members.push_back(r->get(i));
                 for (Tag member : members)
                     r->detach(member);
                 r->attach(empty);
                 for (Tag member : members)
                     r->attach(member);
             });
         },
         false, 0},
        {"an object instance is added",
         [](T* t, const Graph& g) {
             t->edit<QV::GROUP::Group>(g.root, [&g](QV::GROUP::Group* r) { r->attach(g.loose); });
         },
         false, 0},
        {"an instance loses its materials",
         [](T* t, const Graph& g) {
             t->edit<Instance>(g.a, [](Instance* i) {
                 // The old material attribute goes first, so set_materials works on an element
                 // without one, as it does in build. The empty list then leaves the instance with
                 // no material.
                 i->get_attributes().detach(ATTR_MATERIAL);
                 set_materials(i, {});
             });
         },
         true, OBJECTS},
        {"an instance takes another material",
         [](T* t, const Graph& g) {
             const Tag other = t->material(nullptr, {2});
             t->edit<Instance>(g.a, [other](Instance* i) {
                 i->get_attributes().detach(ATTR_MATERIAL);
                 set_materials(i, {other});
             });
         },
         true, OBJECTS},
        {"an instance without materials gains two",
         [](T* t, const Graph& g) {
             const Tag other = t->material(nullptr, {2});
             // Instance b had no material before, so the update has to make something new here
             // instead of replacing it. This works while topology updates are supported; a later
             // test switches them off and expects a refusal for a leaf in the same position.
             t->edit<Instance>(g.b, [&g, other](Instance* i) { set_materials(i, {other, g.material}); });
         },
         true, OBJECTS},
        {"a transform becomes singular",
         [](T* t, const Graph& g) {
             // With a zero on the diagonal the determinant is 1 * 0 * 1 * 1 = 0, so the matrix has
             // no inverse. The update is expected to give up on it, and the new traversal decides
             // what becomes of the leaf.
             t->edit<Instance>(g.a, [](Instance* i) {
                 Matrix4d flat = Matrix4d::identity();
                 flat(1, 1) = 0.0;
                 i->set_transform(flat);
             });
         },
         false, 0},
    };
    for (const Edit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const Graph g = build();
        const Tag tag = transaction->reserve_tag();
        traverse_into(tag, g);
        // Must be taken before the update, which writes the scene under the same tag; afterwards
        // the old page tags could no longer be read from it.
        const Page_tags before = page_tags(tag, transaction);
        c.edit(this, g);
        const bool patched = update(tag, g);
        EXPECT_EQ(patched, c.patched);
        if (patched) {
            const Page_tags after = page_tags(tag, transaction);
            // Both directions count: a table named in written must have changed pages, and one not
            // named must have kept every page tag. A patch that is correct but writes too much
            // fails here.
            EXPECT_EQ(before.objects != after.objects, (c.written & OBJECTS) != 0);
            EXPECT_EQ(before.lights != after.lights, (c.written & LIGHTS) != 0);
            EXPECT_EQ(before.groups != after.groups, (c.written & GROUPS) != 0);
        } else {
            // Does what a caller does after a refusal. The old tag gets a new scene, so the
            // comparison below holds for patched and refused rows alike.
            traverse_into(tag, g);
        }
        // The reference scene has its own tag and is traversed after the edit. Tags and pages
        // differ between the two scenes, which is why their canonical dumps are compared and not
        // the stored data.
        const Tag fresh = transaction->reserve_tag();
        traverse_into(fresh, g);
        EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
    }
}

TEST_F(Traverse_update_test, a_repeated_update_finds_no_changes_and_leaves_the_scene_alone)
{
    const Graph g = build();
    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, g);
    // The scene has selects, so its choices are made again on every update.
    EXPECT_TRUE(update(tag, g));
    // The word in the log shows that the update did start its work although no element was edited,
    // in contrast to the second half of the test.
    EXPECT_TRUE(log.contains("begin"));

    // Without selects nothing is walked and the element is not even edited.
    const Tag plain_root = group(nullptr, {g.a, g.camera});
    // Just the root is exchanged. The new one holds a and the camera, neither of which has a
    // select below it, so nothing has to be chosen again.
    Graph plain = g;
    plain.root = plain_root;
    const Tag plain_tag = transaction->reserve_tag();
    traverse_into(plain_tag, plain);
    // The version is read before the update and compared after it. An edit of the scene element,
    // even one that changes nothing, would show up as another version.
    const QV::DB::Tag_version version = transaction->get_tag_version(plain_tag);
    // Clearing the log here keeps messages of the first half from satisfying or confusing the
    // check for "no changes".
    log.clear();
    EXPECT_TRUE(update(plain_tag, plain));
    EXPECT_TRUE(log.contains("no changes"));
    EXPECT_TRUE(transaction->get_tag_version(plain_tag) == version);
}

// Traversal, edit and update each run in a transaction of their own, so the update has to find the
// change among what was committed since the scene was made, not among the edits of its own
// transaction.
TEST_F(Traverse_update_test, an_update_across_transactions_sees_the_committed_edits)
{
    const Graph g = build();
    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, g);
    transaction->commit();
    transaction->unpin();
    // The fixture's member has to be replaced, because edit, update and the dumps all go through
    // it and the old transaction is done once it is committed and unpinned.
    transaction = db->get_global_scope()->start_transaction();
    edit<Instance>(g.a, [](Instance* i) { i->set_transform(translate(-5, 1, 0)); });
    transaction->commit();
    transaction->unpin();
    transaction = db->get_global_scope()->start_transaction();
    ASSERT_TRUE(update(tag, g));
    const Tag fresh = transaction->reserve_tag();
    traverse_into(fresh, g);
    EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
}

// Three updates in a row on one scene, each with its reason in the log: another root, an options
// change, and an object instance that is gone. The log is cleared in between so that each message
// belongs to its own update.
TEST_F(Traverse_update_test, what_an_update_cannot_patch_is_named_and_fails_it)
{
    const Graph g = build();
    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, g);
    Graph other = g;
    // The graph is a copy with a new root, while the scene was traversed from the old one. The
    // refusal must leave the stored scene usable, since the next update patches the same tag with
    // the original graph.
    other.root = group(nullptr, {g.a});
    EXPECT_FALSE(update(tag, other));
    EXPECT_TRUE(log.contains("new scene traversal because the root changed"));

    // An options change reaches every leaf: the whole tree is walked, and still patched.
    log.clear();
    {
        // Opened and closed without changing a value: the journal entry alone has to count as an
        // options change.
        QV::DB::Edit<QV::OPTIONS::Options> options(g.options, transaction, QV::DB::JOURNAL_ALL);
    }
    EXPECT_TRUE(update(tag, g));
    EXPECT_TRUE(log.contains("Scene update for entire scene because the options changed."));
    log.clear();
    // The test ends with this refusal and does not traverse again, so the message and the error
    // number are all that is checked about it.
    edit<QV::GROUP::Group>(g.root, [&g](QV::GROUP::Group* r) { r->detach(g.b); });
    EXPECT_FALSE(update(tag, g));
    EXPECT_TRUE(log.contains("new scene traversal because update failed"));
    EXPECT_TRUE(log.contains("(Internal error code 1657)"));
}

// Without topology updates a leaf's materials are replaced only where it has material nodes
// to replace; a leaf that had none is the new traversal's (error 1129).
TEST_F(Traverse_update_test, without_topology_updates_only_material_nodes_are_replaced)
{
    QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
    ASSERT_NE(config.get(), nullptr);
    // The switch has to be off before the scenes are traversed and updated. The loop asserts
    // through the traversal module that the value has arrived, because with topology updates on
    // the second case would be patched.
    config->get_configuration()->overwrite_value("support_topology_update", false);
    QV::SYSTEM::Access_module<QV::NSCENE::Scene_module> scene_module;
    struct Case {
        const char* what;
        bool on_a; // a has a material node, b has none
        bool patched;
    } const cases[] = {
        {"a material node is replaced", true, true},
        {"a leaf without one gains a material", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::SYSTEM::Access_module<Traverse_module> traversal;
        ASSERT_NE(traversal.get(), nullptr);
        ASSERT_FALSE(traversal->get_support_topology_update());
        const Graph g = build();
        const Tag tag = transaction->reserve_tag();
        traverse_into(tag, g);
        const Tag other = material(nullptr, {2});
        {
            // Uses the journal entry for shader attributes, not the JOURNAL_ALL of the helper. For
            // a the old material attribute is replaced; for b there is nothing to detach and the
            // instance gains its first material. The block closes the edit before the update runs.
            QV::DB::Edit<Instance> edit(c.on_a ? g.a : g.b, transaction,
                                        QV::SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE);
            ASSERT_NE(edit.get_ptr(), nullptr);
            edit->get_attributes().detach(ATTR_MATERIAL);
            set_materials(edit.get_ptr(), {other});
        }
        log.clear();
        EXPECT_EQ(update(tag, g), c.patched) << log.all_text();
        // The error number is checked so that the refusal is known to come from the leaf without
        // material nodes and not from another cause.
        if (!c.patched) {
            EXPECT_TRUE(log.contains("(Internal error code 1129)")) << log.all_text();
            traverse_into(tag, g);
        }
        const Tag fresh = transaction->reserve_tag();
        traverse_into(fresh, g);
        EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
    }
    // Has to stay behind the loop: every traversal and update in it relies on the switch being
    // off. The empty value then takes the place of false.
    config->get_configuration()->overwrite_value("support_topology_update", QV::detail::any());
}

// Other options hand other attributes down: the leaves are made anew from them.
TEST_F(Traverse_update_test, replaced_options_reach_the_leaves)
{
    const Graph g = build();
    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, g);
    // A second options element under a tag of its own, in contrast to the test above that edits
    // the existing one. The update gets to know of it through the graph it is called with.
    auto* options = new QV::OPTIONS::Options;
    auto* attribute = new Attribute(58, QV::ATTR::TYPE_SCALAR);
    attribute->set_global(true);
    const float value = 3.0f;
    std::memcpy(attribute->set_values(0), &value, 4);
    options->get_attributes().attach(Attribute_ptr(attribute));
    Graph other = g;
    other.options = store(options, nullptr);
    // The dump is kept as text because the update changes the scene under this tag.
    const std::string before = canonical_dump(tag, transaction);
    ASSERT_TRUE(update(tag, other));
    const Tag fresh = transaction->reserve_tag();
    traverse_into(fresh, other);
    // Guards the comparison that follows. If the attribute had no effect on the leaves, the
    // updated and the fresh scene would agree even when the update ignored the new options.
    EXPECT_NE(canonical_dump(tag, transaction), before);
    EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
}

TEST_F(Traverse_update_test, a_shader_attribute_change_above_a_light_is_a_light_shading_change)
{
    const Graph g = build();
    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, g);
    // Copied out of the scene so that the access can end before the update edits the same element.
    Scene_version before;
    {
        QV::DB::Access<Scene> scene(tag, transaction);
        before = scene->m_light_shader;
    }
    {
        // No value is changed and the light itself is not edited. The journal entry on the
        // instance above it has to be enough to give the scene another light shader version.
        QV::DB::Edit<Instance> edit(g.light_instance, transaction,
                                    QV::SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE);
    }
    ASSERT_TRUE(update(tag, g));
    QV::DB::Access<Scene> scene(tag, transaction);
    EXPECT_NE(scene->m_light_shader, before);
}

// The tree is root (10) over a (11) and b (12), with leaf (12) under a and material (13) under
// leaf, so tag 12 stands for two nodes. Tag 99 is in no node and has to drop out, while 7 is
// passed in as the options tag. The expected list is in depth-first order, and the comparison of
// vectors checks that order too.
TEST(Update_set, changes_map_to_tree_nodes_merged_by_depth_first_order)
{
    Inheritance_data data;
    const std::uint32_t root = data.insert_node(10, NO_NODE);
    const std::uint32_t a = data.insert_node(11, root);
    const std::uint32_t leaf = data.insert_node(12, a);
    // The type is set after the insert because insert_node takes just a tag and a parent. The
    // types matter here: the change of 13 moves up to its holder since its node is a material
    // node.
    data.m_tree.m_nodes[leaf].type = NODE_LEAF_OBJECT;
    const std::uint32_t material = data.insert_node(13, leaf);
    data.m_tree.m_nodes[material].type = NODE_MATERIAL;
    const std::uint32_t b = data.insert_node(12, root);
    data.m_tree.m_nodes[b].type = NODE_LEAF_OBJECT;
    // Comes after the last insert and before the changes are looked up in the tree.
    data.finalize();
    using QV::DB::Journal_type;
    const QV::DB::Journal_list changes = {
        {Tag(12), Journal_type(0x08)}, {Tag(11), Journal_type(0x02)},
        {Tag(13), Journal_type(0x80)}, {Tag(99), Journal_type(0x08)},
        {Tag(7), Journal_type(0x20)}};
    // The entry 0x08 for tag 12 reaches leaf and b. The entry 0x80 for the material is merged into
    // leaf, which gives 0x08 | 0x80 = 0x88, while b keeps 0x08.
    const DETAIL::Update_set set = DETAIL::get_update_set(changes, data, Tag(7));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const DETAIL::Update_node& record : set)
        got.push_back({record.index, record.journal.get_type()});
    // The material's change is its holder's; an options change revisits the root.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
        {root, 0x20}, {a, 0x02}, {leaf, 0x88}, {b, 0x08}};
    EXPECT_EQ(got, want);
    // The same journal value 0x100 is tried on two tags. It counts for 11, which is in the tree,
    // and is ignored for 99, which the scene does not use.
    EXPECT_TRUE(DETAIL::has_unsupported_changes({{Tag(11), Journal_type(0x100)}}, data));
    EXPECT_FALSE(DETAIL::has_unsupported_changes({{Tag(99), Journal_type(0x100)}}, data));
    // In the first call bit 8 is set in the last argument alone, as 1u << 8 is 256, and that is a
    // change. In the second the arguments after the bit number come in equal pairs, 1 and 1, 0 and
    // 0, so nothing has changed.
    EXPECT_TRUE(DETAIL::has_changed_flag(8, 0, 0, 0, 1u << 8));
    EXPECT_FALSE(DETAIL::has_changed_flag(8, 1, 1, 0, 0));
}

} // namespace

// Function leaves follow their functions: a changed parameter is refreshed in its slot, for
// every user of a shared leaf; a changed group makes the update give way to a new traversal.
class Function_update_test : public Traverse_update_test {
public:
    // Two tags are easy to mix up: camera is the camera element with the lens, and g.camera is the
    // instance of it that hangs under the root. Likewise material is the one here, while
    // g.material stays unset.
    struct Functions {
        Graph g;
        Tag decl, surface, other, lamp, lens, material, camera;
    };
    // The input is called "a" like the one in the declaration, and surface_value later asks for
    // the parameter by that name. The attribute is handed over to the input list.
    Tag function(Tag decl, float a)
    {
        auto* f = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl));
        auto* value = new Attribute(QV::ATTR::TYPE_SCALAR, "a");
        std::memcpy(value->set_values(0), &a, 4);
        f->get_input().attach(Attribute_ptr(value));
        return store(f, nullptr);
    }
    Functions build_functions()
    {
        Functions s;
        auto* decl = new QV::FUNCDECL::Function_decl;
        decl->add_input(new Attribute(QV::ATTR::TYPE_SCALAR, "a"));
        decl->add_output(new Attribute(QV::ATTR::TYPE_COLOR, "result"));
        // The declaration is stored first because each function refers to it by tag.
        s.decl = store(decl, nullptr);
        // The four values differ, so a function that lands in the wrong place shows up in the
        // values and dumps. The function other is attached nowhere at first, which lets the cases
        // bring in a function that the scene has not seen.
        s.surface = function(s.decl, 0.25f);
        s.other = function(s.decl, 0.75f);
        s.lamp = function(s.decl, 1.0f);
        s.lens = function(s.decl, 2.0f);
        auto* m = new QV::MATERIAL::Material;
        m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(s.surface);
        s.material = store(m, nullptr);
        const Tag object = cube(nullptr);
        QV::INSTANCE::Instance* a_element;
        QV::INSTANCE::Instance* b_element;
        s.g.a = instance(nullptr, object, translate(1, 0, 0), &a_element);
        // Both instances take the same material, so its surface function has two users. The cases
        // on shared leaves depend on this.
        set_materials(a_element, {s.material});
        s.g.b = instance(nullptr, object, translate(0, 2, 0), &b_element);
        set_materials(b_element, {s.material});
        auto* light = new QV::LIGHT::Light;
        light->edit_light_shader().attach(s.lamp);
        s.g.light = store(light, nullptr);
        s.g.light_instance = instance(nullptr, s.g.light, translate(0, 5, 0));
        auto* camera = new QV::CAMERA::Camera;
        camera->edit_lens().attach(s.lens);
        s.camera = store(camera, nullptr);
        s.g.camera = instance("fcam", s.camera, Matrix4d::identity());
        s.g.root = group(nullptr, {s.g.a, s.g.b, s.g.light_instance, s.g.camera});
        s.g.options = store(new QV::OPTIONS::Options, nullptr);
        return s;
    }
    // Gives 0 when the scene has no camera leaf and also when the camera has no lens function. A
    // test that expects a lens slot to survive should therefore have a lens to begin with.
    std::uint32_t lens_slot(Tag scene_tag)
    {
        QV::DB::Access<Scene> scene(scene_tag, transaction);
        QV::DB::Access<Scene_leaf_camera> camera(scene->m_camera, transaction);
        return camera.get_ptr() ? camera->m_camera.m_lens_function : 0u;
    }
    // The scalar "a" of the function leaf of object 0's surface.
    float surface_value(Tag scene_tag)
    {
        Access_scene access(scene_tag, transaction);
        // Index 0 has to be the leaf of g.a. The case that gives g.b another material still
        // expects 0.25 here.
        const std::uint64_t f = access.get_leaf_object(Leaf_id(Leaf_id::TOP_LEVEL, 0))
                                    .get_function_i(QV::MATERIAL::SHADER_SURFACE, 0);
        const Leaf_func* leaf = access.function_ptr(from_word(f));
        // Without a function or its data the result is -1, and the same goes for a missing
        // parameter below. No function in these tests uses -1 as its value, so it can't be
        // mistaken for a real one.
        if (!leaf || !leaf->m_data)
            return -1.0f;
        const std::int32_t offset = leaf->get_offset_for_in_parameter("a");
        float a = -1.0f;
        if (offset >= 0)
            std::memcpy(&a, leaf->m_data->data() + offset, 4);
        return a;
    }
};

TEST_F(Function_update_test, function_leaves_are_refreshed_or_traversed_anew)
{
    typedef Function_update_test T;
    // The field surface is what surface_value must give after the edit, whether the scene was
    // patched or traversed anew. Changes to lens or light leave it at 0.25; 0.5, 0.75 and -1
    // belong to edits of the shared material or its function.
    struct Case {
        const char* what;
        std::function<void(T*, const Functions&)> edit;
        bool patched;
        float surface;
    };
    // Overwrites the existing input in place. The result of the lookup is used without a check, so
    // this is meant for functions that have an "a", as those from build_functions do.
    auto set_a = [](T* t, Tag function, float a) {
        t->edit<QV::FUNCTION::Function>(function, [a](QV::FUNCTION::Function* f) {
            std::memcpy(f->get_input().lookup(QV::ATTR::Attribute::id_create("a"))->set_values(0), &a, 4);
        });
    };
    const Case cases[] = {
        {"a shared surface function changes a parameter",
         [set_a](T* t, const Functions& s) { set_a(t, s.surface, 0.5f); }, true, 0.5f},
        {"the lens changes a parameter",
         [set_a](T* t, const Functions& s) { set_a(t, s.lens, 3.0f); }, true, 0.25f},
        {"the light shader changes a parameter",
         [set_a](T* t, const Functions& s) { set_a(t, s.lamp, 4.0f); }, true, 0.25f},
        {"the material takes another surface function",
         [](T* t, const Functions& s) {
             // The material stays the same and its function group changes. Object 0 must then read
             // 0.75, the value of the function other.
             t->edit<QV::MATERIAL::Material>(s.material, [&s](QV::MATERIAL::Material* m) {
                 m->edit_group(QV::MATERIAL::SHADER_SURFACE)->detach(s.surface);
                 m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(s.other);
             });
         },
         true, 0.75f},
        {"one of two users of a surface function takes a material of another one",
         [](T* t, const Functions& s) {
             // The new material goes to b alone, so the shared function loses one of its users.
             // Its leaf has to stay for a, which is why object 0 still reads 0.25.
             auto* m = new QV::MATERIAL::Material;
             m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(s.other);
             const Tag material = t->store(m, nullptr);
             t->edit<Instance>(s.g.b, [material](Instance* i) {
                 i->get_attributes().detach(ATTR_MATERIAL);
                 set_materials(i, {material});
             });
         },
         true, 0.25f},
        {"the material loses its surface function",
         [](T* t, const Functions& s) {
             // The group is left empty, so object 0 has no surface function any more and
             // surface_value returns -1.
             t->edit<QV::MATERIAL::Material>(s.material, [&s](QV::MATERIAL::Material* m) {
                 m->edit_group(QV::MATERIAL::SHADER_SURFACE)->detach(s.surface);
             });
         },
         true, -1.0f},
        {"the light takes a second shader",
         [](T* t, const Functions& s) {
             t->edit<QV::LIGHT::Light>(s.g.light,
                                       [&s](QV::LIGHT::Light* l) { l->edit_light_shader().attach(s.other); });
         },
         true, 0.25f},
        {"the lens becomes a chain of two",
         [](T* t, const Functions& s) {
             // The function lamp is the light's shader already, so after this edit light and lens
             // chain both use it.
             t->edit<QV::CAMERA::Camera>(s.camera, [&s](QV::CAMERA::Camera* c) { c->edit_lens().attach(s.lamp); });
         },
         true, 0.25f},
        {"the light's shader is replaced",
         [](T* t, const Functions& s) {
             t->edit<QV::LIGHT::Light>(s.g.light, [&s](QV::LIGHT::Light* l) {
                 l->edit_light_shader().detach(s.lamp);
                 l->edit_light_shader().attach(s.other);
             });
         },
         true, 0.25f},
        {"the light leaves its shader for a definition material",
         [](T* t, const Functions& s) {
             auto* m = new QV::MATERIAL::Material;
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(s.other);
             m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(s.lens);
             const Tag definition = t->store(m, nullptr);
             // The light's own shader is detached in the same edit that sets the definition. The
             // definition's surface group holds the function lens, which the camera uses as well,
             // so one function again has two kinds of user.
             t->edit<QV::LIGHT::Light>(s.g.light, [&s, definition](QV::LIGHT::Light* l) {
                 l->edit_light_shader().detach(s.lamp);
                 l->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(definition));
             });
         },
         true, 0.25f},
        {"the lens is replaced",
         [](T* t, const Functions& s) {
             t->edit<QV::CAMERA::Camera>(s.camera, [&s](QV::CAMERA::Camera* c) {
                 c->edit_lens().detach(s.lens);
                 c->edit_lens().attach(s.other);
             });
         },
         true, 0.25f},
        {"the lens goes and an environment comes",
         [](T* t, const Functions& s) {
             t->edit<QV::CAMERA::Camera>(s.camera, [&s](QV::CAMERA::Camera* c) {
                 c->edit_lens().detach(s.lens);
                 c->edit_environment().attach(s.lamp);
             });
         },
         true, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Functions s = build_functions();
        const Tag tag = transaction->reserve_tag();
        traverse_into(tag, s.g);
        // Each case starts from the value 0.25. Without this check, a case that expects 0.25
        // afterwards could pass for the wrong reason.
        EXPECT_EQ(surface_value(tag), 0.25f);
        const std::uint32_t lens_before = lens_slot(tag);
        auto function_slots = [this](Tag scene_tag) {
            QV::DB::Access<Scene> scene(scene_tag, transaction);
            // Size of the function table and number of its free slots. Together they tell a reused
            // slot from one that was freed while the table grew for the new function.
            return std::make_pair(scene->m_functions.m_count, scene->m_functions.m_free.size());
        };
        const auto slots_before = function_slots(tag);
        c.edit(this, s);
        // Cleared after the edit, so the text printed on a failure holds the messages of this
        // update alone.
        log.clear();
        const bool patched = update(tag, s.g);
        EXPECT_EQ(patched, c.patched) << log.all_text();
        // All cases of this table expect a patch, also those that change a group. The new
        // traversal here just lets the remaining checks run on a current scene if an update
        // refuses after all.
        if (!patched)
            traverse_into(tag, s.g);
        EXPECT_EQ(surface_value(tag), c.surface);
        if (patched) {
            // A replaced function keeps its slot.
            const std::string what = c.what;
            // The extra checks are tied to a case by its text. Rewording a case in the table
            // without changing the string here would drop its check without a failure.
            if (what == "the lens is replaced") {
                EXPECT_EQ(lens_slot(tag), lens_before);
            }
            if (what == "the lens goes and an environment comes") {
                EXPECT_EQ(lens_slot(tag), 0u);
                // The lens's slot is freed and the environment takes it: the table keeps its
                // size and has no free slot left.
                EXPECT_EQ(function_slots(tag), slots_before);
            }
        }
        const Tag fresh = transaction->reserve_tag();
        traverse_into(fresh, s.g);
        EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
    }
}

// A function whose input names a second function that names the first again: every pair of the
// shader-input map is made once and the walk ends; a change of the second reaches the first's
// leaf through the map.
TEST_F(Function_update_test, shader_inputs_with_a_cycle_are_followed_once)
{
    Functions s = build_functions();
    // Both tags are reserved before either function exists, since each function has to name the
    // other. That is also why they are stored with an explicit tag and not through the helper,
    // which returns a tag only after storing.
    const Tag first = transaction->reserve_tag();
    const Tag second = transaction->reserve_tag();
    // Adds an input that refers to another element by writing the tag's number into the
    // attribute's raw storage.
    auto tag_input = [](QV::FUNCTION::Function* f, Tag target) {
        auto* reference = new Attribute(QV::ATTR::TYPE_TAG, "tex");
        const std::uint32_t raw = target.get_uint();
        std::memcpy(reference->set_values(0), &raw, 4);
        f->get_input().attach(Attribute_ptr(reference));
    };
    auto* f1 = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(s.decl));
    tag_input(f1, second);
    transaction->store(first, f1, nullptr, Tag(), 0, QV::DB::JOURNAL_ALL, 255);
    auto* f2 = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(s.decl));
    tag_input(f2, first);
    transaction->store(second, f2, nullptr, Tag(), 0, QV::DB::JOURNAL_ALL, 255);
    // Done before the first traversal, so the cycle is part of the scene from the start and not
    // something the update has to bring in.
    edit<QV::MATERIAL::Material>(s.material, [&](QV::MATERIAL::Material* m) {
        m->edit_group(QV::MATERIAL::SHADER_SURFACE)->detach(s.surface);
        m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(first);
    });

    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, s.g);
    {
        QV::DB::Access<Scene> scene(tag, transaction);
        QV::DB::Access<Inheritance_data> data(scene->m_inheritance, transaction);
        // Finds a tree node made from first. The assertion comes before the dereference because
        // the range may be empty.
        const auto nodes = equal_range(data->m_instance_map, first);
        ASSERT_NE(nodes.first, nodes.second);
        const std::uint32_t node = nodes.first->second;
        // The keys are pairs of an input's tag and the node that depends on it. The walk from
        // first reaches second and then first again, so both tags must be recorded for this node,
        // the function's own tag included.
        EXPECT_TRUE(data->m_shader_input_map.count(std::make_pair(second.get_uint(), node)));
        EXPECT_TRUE(data->m_shader_input_map.count(std::make_pair(first.get_uint(), node)));
    }
    // The function second is not attached to any shader group and is reached just as an input of
    // first. It was made without an "a", so a new attribute is attached instead of setting an old
    // one.
    edit<QV::FUNCTION::Function>(second, [](QV::FUNCTION::Function* f) {
        auto* value = new Attribute(QV::ATTR::TYPE_SCALAR, "a");
        const float a = 6.0f;
        std::memcpy(value->set_values(0), &a, 4);
        f->get_input().attach(Attribute_ptr(value));
    });
    log.clear();
    EXPECT_TRUE(update(tag, s.g)) << log.all_text();
    const Tag fresh = transaction->reserve_tag();
    traverse_into(fresh, s.g);
    EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
}

// The first user of a shared surface function takes another material: the function's leaf stays
// with the second user, and so must the inputs that lead to it, or a change of an input would
// name a node that is gone.
TEST_F(Function_update_test, inputs_of_a_shared_function_follow_the_user_that_keeps_its_leaf)
{
    Functions s = build_functions();
    // The function other serves as the input here. What counts for the map is that its tag is
    // named by the surface function.
    const Tag texture = s.other;
    auto* f = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(s.decl));
    auto* reference = new Attribute(QV::ATTR::TYPE_TAG, "tex");
    const std::uint32_t raw = texture.get_uint();
    std::memcpy(reference->set_values(0), &raw, 4);
    f->get_input().attach(Attribute_ptr(reference));
    const Tag surface = store(f, nullptr);
    // Material and surface function are still shared by a and b at this point, and the first
    // traversal records the inputs in that state.
    edit<QV::MATERIAL::Material>(s.material, [&](QV::MATERIAL::Material* m) {
        m->edit_group(QV::MATERIAL::SHADER_SURFACE)->detach(s.surface);
        m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(surface);
    });
    const Tag tag = transaction->reserve_tag();
    traverse_into(tag, s.g);

    // The function lamp has no input that names the texture, so once a takes this material, b is
    // the one user left that leads to it.
    auto* m = new QV::MATERIAL::Material;
    m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(s.lamp);
    const Tag plain = store(m, nullptr);
    edit<QV::INSTANCE::Instance>(s.g.a, [plain](QV::INSTANCE::Instance* i) {
        i->get_attributes().detach(ATTR_MATERIAL);
        set_materials(i, {plain});
    });
    log.clear();
    // An ASSERT, because the checks of the map below are about what a patch leaves behind and
    // would say nothing after a refusal.
    ASSERT_TRUE(update(tag, s.g)) << log.all_text();
    {
        QV::DB::Access<Scene> scene(tag, transaction);
        QV::DB::Access<Inheritance_data> data(scene->m_inheritance, transaction);
        int pairs = 0;
        for (const auto& pair : data->m_shader_input_map.sorted()) {
            if (pair.first != texture.get_uint())
                continue;
            ++pairs;
            // Checked before the node is read, and fatal, as the entry of a removed node would
            // tell nothing about its type or tag. The two lines after it demand that the pair
            // leads to the leaf of the surface function and not to some other live node.
            ASSERT_TRUE(data->m_tree.is_live(pair.second));
            EXPECT_EQ(data->m_tree.m_nodes[pair.second].type, NODE_LEAF_FUNCTION);
            EXPECT_EQ(data->m_tree.m_nodes[pair.second].tag, surface.get_uint());
        }
        // Without this, a patch that dropped all pairs of the texture would pass, since the loop
        // would have nothing to check.
        EXPECT_GT(pairs, 0);
    }
    const Tag fresh = transaction->reserve_tag();
    traverse_into(fresh, s.g);
    EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
}

// A light shining through a definition material: each shader type of the material is patched in
// the light's own function slots when the material's functions change.
TEST_F(Function_update_test, a_light_definition_material_is_patched_type_by_type)
{
    struct Case {
        const char* what;
        std::function<void(QV::MATERIAL::Material*, const Functions&)> edit;
        // All rows expect a patch. The flag chained has a default, so the rows that start with a
        // single light function leave it out.
        bool patched;
        bool chained = false; // the definition starts with a chain of two light functions
    };
    const Case cases[] = {
        {"another light function",
         [](QV::MATERIAL::Material* m, const Functions& s) {
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->detach(s.other);
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(s.lamp);
         },
         true},
        {"a type goes and another comes",
         [](QV::MATERIAL::Material* m, const Functions& s) {
             // Two shader types change at once: the surface type loses its function and the
             // displacement type gets its first, while the light type keeps its own.
             m->edit_group(QV::MATERIAL::SHADER_SURFACE)->detach(s.lens);
             m->edit_group(QV::MATERIAL::SHADER_DISPLACEMENT)->attach(s.lamp);
         },
         true},
        {"a chain of two light functions",
         [](QV::MATERIAL::Material* m, const Functions& s) {
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(s.lamp);
         },
         true},
        {"a chain shrinks to one function",
         [](QV::MATERIAL::Material* m, const Functions& s) {
             // The chain is other, then lamp, so its first member goes and the second one has to
             // move up.
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->detach(s.other);
         },
         true, true},
        {"a chain loses its light functions",
         [](QV::MATERIAL::Material* m, const Functions& s) {
             // The light type ends up empty, but the definition still has its surface function, so
             // the light keeps one of its types.
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->detach(s.other);
             m->edit_group(QV::MATERIAL::SHADER_LIGHT)->detach(s.lamp);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Functions s = build_functions();
        auto* m = new QV::MATERIAL::Material;
        // The order of attaching is the order in the chain: other first, and lamp behind it when
        // the row asks for a chain.
        m->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(s.other);
        if (c.chained)
            m->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(s.lamp);
        m->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(s.lens);
        const Tag definition = store(m, nullptr);
        edit<QV::LIGHT::Light>(s.g.light, [&s, definition](QV::LIGHT::Light* l) {
            // The light gives up its own shader before the first traversal, so the functions of
            // the definition are the ones it is traversed with.
            l->edit_light_shader().detach(s.lamp);
            l->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(definition));
        });
        const Tag tag = transaction->reserve_tag();
        traverse_into(tag, s.g);
        // The material is edited and the light is not, so the update has to find its way from the
        // definition to the light that uses it.
        edit<QV::MATERIAL::Material>(definition,
                                     [&c, &s](QV::MATERIAL::Material* d) { c.edit(d, s); });
        log.clear();
        const bool patched = update(tag, s.g);
        EXPECT_EQ(patched, c.patched) << log.all_text();
        if (!patched)
            traverse_into(tag, s.g);
        const Tag fresh = transaction->reserve_tag();
        traverse_into(fresh, s.g);
        EXPECT_EQ(canonical_dump(tag, transaction), canonical_dump(fresh, transaction));
    }
}
