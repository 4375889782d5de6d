/*
 * Builds a small stored scene and reads it back through Access_scene, the object and light
 * accessors it hands out, and Leaf_iterator. The fixture writes the sub-scenes first and the
 * top-level scene last, because the top level holds their tags; the tests on the fixture then read
 * that one scene and compare labels, matrices, paths, functions and flags. The flag rules are also
 * checked on bare records without any scene. The last two tests serialize a Scene into a buffer
 * and read it back, looking at the byte layout, the host check and the references.
 */
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "base/attr/attribute.h"
#include "scene/element/group.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_inheritance.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <thread>
#include <type_traits>

namespace {

using namespace QV::TRAVERSE;
// Stands in the assembly half of a leaf id for objects that lie in no sub-assembly; slot numbers
// use the same field.
const uint32_t TOP = Leaf_id::TOP_LEVEL;

// The offsets go into row 3, the row-vector layout, so translation(200, 0, 0) has its 200 at (3,
// 0), the element the transform test reads.
Matrix4d translation(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// A stored scene: three top-level objects and lights, and sub-assembly slots 0 (disabled, two
// objects), 1 (freed), 2 (one object) and 3 (no scene).
class Access_test : public Traversal_db_test {
protected:
    // The order matters: store_top_scene() copies sub_tags into the assembly records, so both
    // sub-scenes must be stored by then. The labels 100, 101 and 200 differ from the top level's 0
    // to 2, which lets a test tell from the label alone which scene a record came from.
    Access_test()
    {
        sub_tags[0] = store_sub_scene(2, 100);
        sub_tags[2] = store_sub_scene(1, 200);
        scene_tag = store_top_scene();
    }

    // Derives the whole record from the label, so a wrong record shows in whatever field a test
    // reads. Label 200 gives tag 1200 and a move by 200 in x, with the opposite move as its
    // inverse.
    Leaf_object object(int label, uint32_t node)
    {
        Leaf_object o;
        o.m_label = label;
        o.m_tag = QV::DB::Tag(1000 + label);
        o.m_inheritance_node = node;
        o.m_obj2world = translation(label, 0, 0);
        o.m_world2obj = translation(-label, 0, 0);
        // Label 1 is mirrored in the unmirrored top level, label 200 inside the mirrored slot 2.
        // The mirror test needs both, one to give true and the other to cancel out.
        o.m_mirrored = label == 1 || label == 200;
        // The count of 2 covers the list {5, 0} of type 1: slot 0 names leaf 5, and the 0 in slot
        // 1 reads back as no function.
        o.m_materials.m_material_count = 2;
        o.m_materials.m_functions[1] = {5, 0};
        return o;
    }

    // Stores a scene with its own inheritance tree of one root and one node per object. For label
    // 200 the root is 500 + 200 = 700 and the object node 600 + 200 + 0 = 800, the two numbers the
    // path test expects.
    QV::DB::Tag store_sub_scene(int objects, int label)
    {
        auto* scene = new Scene;
        scene->m_top_level = false;
        auto* tree = new Inheritance_data;
        const uint32_t root = tree->insert_node(500 + label, NO_NODE);
        Object_vector::Page::Access_cache cache(transaction);
        for (int i = 0; i < objects; ++i) {
            const uint32_t node = tree->insert_node(600 + label + i, root);
            QV::PAGER::push_back(scene->m_objects, run, transaction, cache,
                                 object(label + i, node));
        }
        // Finalized after the last insert_node() and before the store, as the top-level tree is
        // below. The tree goes in ahead of the scene, which needs its tag.
        tree->finalize();
        scene->m_inheritance = transaction->store(tree);
        return transaction->store(scene);
    }

    // The tree it builds has root_tag on top with the children 2, 20, 22 and 23. Node 2 carries
    // the objects 10, 11 and 12, and node 12 carries 31 and 32. The expected paths and materials
    // of the tests are read off this shape.
    QV::DB::Tag store_top_scene()
    {
        auto* scene = new Scene;
        auto* tree = new Inheritance_data;
        auto* group = new QV::GROUP::Group;
        // Attached as a global attribute to the root group, this value of 3.0 has to reach object
        // 2, whose node lies two levels below the root.
        auto* energy = new QV::ATTR::Attribute(45, QV::ATTR::TYPE_SCALAR);
        energy->set_global(true);
        *reinterpret_cast<float*>(energy->set_values(0)) = 3.0f;
        group->get_attributes().attach(QV::ATTR::Attribute_ptr(energy));
        // Marked global like the scalar, so its absence from an object's attributes cannot be put
        // down to a missing global mark.
        auto* material = new QV::ATTR::Attribute(34, QV::ATTR::TYPE_TAG);
        material->set_global(true);
        group->get_attributes().attach(QV::ATTR::Attribute_ptr(material));
        // The group is stored before the tree gets any node, since its tag is the number of the
        // root node.
        root_tag = transaction->store(group);
        const uint32_t root = tree->insert_node(root_tag.get_uint(), NO_NODE);
        const uint32_t instance = tree->insert_node(2, root);
        Object_vector::Page::Access_cache objects(transaction);
        Light_vector::Page::Access_cache lights(transaction);
        Assembly_set::Page::Access_cache assemblies(transaction);
        for (int i = 0; i < 3; ++i) {
            const uint32_t node = tree->insert_node(10 + i, instance);
            // Only object 2 gets children. Object 1 stays without any, which is the case where the
            // material query returns nothing at all.
            if (i == 2) {
                tree->insert_node(31, node);
                tree->insert_node(32, node);
            }
            QV::PAGER::push_back(scene->m_objects, run, transaction, objects, object(i, node));
            Leaf_light light;
            // Light labels begin at 50, apart from the object labels, so an object record taken
            // for a light would not match.
            light.m_label = 50 + i;
            QV::PAGER::push_back(scene->m_lights, run, transaction, lights, light);
        }
        // The resize makes all four slots exist at once; the loop then writes 0, 2 and 3 and
        // leaves slot 1 with what the resize put there.
        QV::PAGER::resize(scene->m_assemblies, run, transaction, 4);
        for (uint32_t slot : {0u, 2u, 3u}) {
            Leaf_assembly assembly;
            assembly.m_label = int(slot);
            // For slot 3 this copies a tag that was never assigned, which is how that slot comes
            // to have no scene.
            assembly.m_scene = sub_tags[slot];
            // The slot nodes hang directly below the root, not below node 2, so a path out of slot
            // 2 goes from 22 straight to root_tag.
            assembly.m_inheritance_node = tree->insert_node(20 + slot, root);
            // Sub-assemblies move in y and objects in x, so both parts stay visible in a composed
            // matrix. Slot 2 moves by 10 * (2 + 1) = 30.
            assembly.m_obj2world = translation(0, 10.0 * (slot + 1), 0);
            assembly.m_world2obj = translation(0, -10.0 * (slot + 1), 0);
            if (slot == 0)
                assembly.set_flag(0, true); // disabled
            if (slot == 2)
                assembly.m_mirrored = true;
            // This slot supplies functions in place of its object's own. Its list for type 1 is
            // {9} with a count of 1, while the object inside carries {5, 0}, so the answer shows
            // which of the two lists was used.
            if (slot == 2) {
                assembly.m_material_propagation = 1;
                assembly.m_materials.m_material_count = 1;
                assembly.m_materials.m_functions[1] = {9};
            }
            QV::PAGER::set(scene->m_assemblies, run, transaction, assemblies, slot, assembly);
        }
        // What makes slot 1 a freed one is its entry in this list; its record was not written by
        // the loop.
        scene->m_assemblies.m_free = {1};
        tree->finalize();
        scene->m_inheritance = transaction->store(tree);
        return transaction->store(scene);
    }

    // Passed to each push_back, resize and set of the fixture, for the sub-scenes as well as the
    // top level.
    QV::PAGER::Created_pages run;
    // Indexed by assembly slot. Entries 1 and 3 keep the default tag.
    QV::DB::Tag sub_tags[4];
    QV::DB::Tag scene_tag;
    QV::DB::Tag root_tag;
};

} // namespace

// An id that leads nowhere still yields an accessor, but one whose record is null. Callers
// therefore have to test get_record() before using it, as the loop does when it maps null to -1.
TEST_F(Access_test, leaf_ids_resolve_only_to_leaves_that_exist)
{
    Access_scene scene(scene_tag, transaction);
    struct Case {
        uint32_t assembly, index;
        int label; // -1: no record
    } cases[] = {
        {TOP, 0, 0},   {TOP, 2, 2},   {TOP, 3, -1}, {0, 1, 101},    {0, 2, -1},
        {1, 0, -1},    // a freed slot
        {2, 0, 200},   {3, 0, -1},  // no scene
        {4, 0, -1},    // past the slots
        {TOP, 0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) {
        const Access_leaf_object& o = scene.get_leaf_object(Leaf_id(c.assembly, c.index));
        const int label = o.get_record() ? o.get_record()->m_label : -1;
        EXPECT_EQ(label, c.label) << c.assembly << "/" << c.index;
    }
    EXPECT_EQ(scene.nr_of_objects(TOP), 3u);
    // TOP is a 32-bit value, so widened to 64 bits its upper half is zero and it cannot equal
    // ~0ull. Cutting the argument down to 32 bits first could confuse the two.
    EXPECT_EQ(scene.nr_of_objects(~0ull), 0u); // not the top level
    // Slot 0 is disabled, yet its two objects are counted: the flag matters to iteration and to
    // the object flags, not to lookup by id.
    EXPECT_EQ(scene.nr_of_objects(0), 2u);
    EXPECT_EQ(scene.nr_of_objects(3), 0u);

    // Lights live in the top-level scene: the assembly of the id is not used.
    const Access_leaf_light& light = scene.get_leaf_light(Leaf_id(3, 2));
    ASSERT_NE(light.get_record(), nullptr);
    EXPECT_EQ(light.get_record()->m_label, 52);
    // The accessor reports the id it resolved to, not the one it was given, so the 3 has become
    // TOP.
    EXPECT_EQ(light.get_id().m_assembly, TOP);
    // A light can also be asked for by its bare index. With three lights the valid ones are 0 to
    // 2, so 3 is the first without a record.
    EXPECT_EQ(scene.get_leaf_light(3u).get_record(), nullptr);

    // Random ids never read past a table.
    std::mt19937 random(67);
    // The generator has a fixed seed, so a failing id comes back on the next run.
    for (int i = 0; i < 2000; ++i) {
        // About a third of the ids go to the top level; the others use 0 to 7, which covers the
        // four slots and as many values past them. Half of the indices are 0 to 4, near the real
        // table ends, and the rest span 32 bits.
        const uint32_t assembly = random() % 3 == 0 ? TOP : random() % 8;
        const Leaf_id id(assembly, random() % 2 ? random() % 5 : random());
        const Leaf_object* record = scene.get_leaf_object(id).get_record();
        if (record) {
            EXPECT_LT(id.m_index, scene.nr_of_objects(id.m_assembly));
        }
    }
    // An unreachable scene tag reads as an empty scene.
    Access_scene nothing(QV::DB::Tag(), transaction);
    EXPECT_EQ(nothing.get_leaf_object(Leaf_id(TOP, 0)).get_record(), nullptr);
    EXPECT_EQ(nothing.nr_of_objects(TOP), 0u);
}

// For an object in a sub-assembly the accessor combines two matrices per direction, the record's
// and the slot's. A top-level object has only its own, hence the plain 2.0 for object 2.
TEST_F(Access_test, transforms_compose_with_the_sub_assembly)
{
    Access_scene scene(scene_tag, transaction);
    const Access_leaf_object& top = scene.get_leaf_object(Leaf_id(TOP, 2));
    EXPECT_EQ(top.get_obj2world()(3, 0), 2.0);
    const Access_leaf_object& sub = scene.get_leaf_object(Leaf_id(2, 0));
    const Matrix4d o2w = sub.get_obj2world();
    const Matrix4d w2o = sub.get_world2obj();
    EXPECT_EQ(o2w(3, 0), 200.0); // the object's own move first
    EXPECT_EQ(o2w(3, 1), 30.0);  // then the sub-assembly's
    // The product must be the identity. In row 3 the x entries cancel as 200 - 200 and the y
    // entries as 30 - 30; an inverse that left out the slot's move would leave 30 at (3, 1).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += o2w(r, k) * w2o(k, c);
            EXPECT_DOUBLE_EQ(sum, r == c ? 1.0 : 0.0);
        }
}

TEST_F(Access_test, iteration_passes_over_freed_disabled_and_empty_sub_assemblies)
{
    Access_scene scene(scene_tag, transaction);
    // The pointer argument only carries the iterator type into the generic lambda. It is null and
    // never dereferenced.
    auto walk = [&](auto* iterator_tag) {
        Access_leaf_object accessor(scene);
        std::vector<int> labels;
        typedef typename std::remove_pointer<decltype(iterator_tag)>::type Iterator;
        // The iterator moves the accessor it was built on, so the labels are read from the
        // accessor, and after the loop that accessor stands at the end position.
        for (Iterator it(&accessor); !it.at_end(); ++it)
            labels.push_back(accessor.get_record()->m_label);
        EXPECT_EQ(accessor.get_id().m_assembly, 4u); // the end: (slots, 0)
        EXPECT_EQ(accessor.get_id().m_index, 0u);
        return labels;
    };
    // The two walks differ only in the second template argument: with 0 the disabled slot 0 is
    // passed over, with 1 its objects 100 and 101 appear. The freed slot 1 and slot 3 without a
    // scene add nothing to either.
    EXPECT_EQ(walk(static_cast<Leaf_iterator<Access_leaf_object, 0>*>(nullptr)),
              (std::vector<int>{0, 1, 2, 200}));
    EXPECT_EQ(walk(static_cast<Leaf_iterator<Access_leaf_object, 1>*>(nullptr)),
              (std::vector<int>{0, 1, 2, 100, 101, 200}));
}

// Paths run from the leaf's node up to the root. For an object in a sub-assembly the climb ends at
// the root of the sub-scene's tree, 700, and goes on at the node of its slot, 22, in the top-level
// tree.
TEST_F(Access_test, the_dag_path_climbs_into_the_top_level)
{
    Access_scene scene(scene_tag, transaction);
    std::vector<QV::DB::Tag> path;
    scene.get_leaf_object(Leaf_id(TOP, 1)).get_dag_path(&path);
    EXPECT_EQ(path, (std::vector<QV::DB::Tag>{QV::DB::Tag(11), QV::DB::Tag(2), root_tag}));
    path.clear();
    scene.get_leaf_object(Leaf_id(2, 0)).get_dag_path(&path);
    EXPECT_EQ(path, (std::vector<QV::DB::Tag>{QV::DB::Tag(800), QV::DB::Tag(700),
                                              QV::DB::Tag(22), root_tag}));
}

TEST_F(Access_test, materials_are_the_children_of_the_object_node)
{
    Access_scene scene(scene_tag, transaction);
    std::vector<QV::DB::Tag> materials;
    QV::ATTR::Attribute_set attributes;
    // Object 1 inherits the same global attributes as object 2, yet the attribute set stays empty
    // too, because its node has no child.
    scene.get_leaf_object(Leaf_id(TOP, 1)).get_materials_and_attributes(&materials, &attributes);
    EXPECT_TRUE(materials.empty()); // no child: nothing
    EXPECT_TRUE(attributes.get_attributes().empty());
    scene.get_leaf_object(Leaf_id(TOP, 2)).get_materials_and_attributes(&materials, &attributes);
    EXPECT_EQ(materials, (std::vector<QV::DB::Tag>{QV::DB::Tag(31), QV::DB::Tag(32)}));
    ASSERT_NE(attributes.lookup(45u), nullptr);
    EXPECT_EQ(attributes.lookup(45u)->get_value_scalar(), 3.0f);
    EXPECT_EQ(attributes.lookup(34u), nullptr); // "material" is not copied
}

TEST_F(Access_test, functions_come_from_the_object_or_its_sub_assembly)
{
    Access_scene scene(scene_tag, transaction);
    Access_leaf_object accessor(scene);
    accessor.set(Leaf_id(TOP, 0));
    // The all-ones word is the answer for no function, distinct from any leaf id in the table.
    const uint64_t none = ~0ull;
    struct Case {
        uint32_t assembly, index, type, slot;
        uint64_t expected;
    } cases[] = {
        {TOP, 0, 1, 0, to_word(Leaf_id(TOP, 5))},
        {TOP, 0, 1, 1, none},                     // an entry 0
        {TOP, 0, 1, 7, to_word(Leaf_id(TOP, 5))}, // past the count: slot 0
        {TOP, 0, 2, 0, none},                     // no list of that type
        {0, 0, 1, 0, to_word(Leaf_id(0, 5))},     // its own, in its scene
        {2, 0, 1, 1, to_word(Leaf_id(TOP, 9))},   // the sub-assembly's, in the top level
    };
    // One accessor is re-pointed for each row, so nothing of the previous leaf may survive set().
    // In the last row slot 1 is past the sub-assembly's count of 1 and falls back to slot 0,
    // giving leaf 9; the object's own list {5, 0} would have answered none.
    for (const Case& c : cases) {
        ASSERT_NE(accessor.set(Leaf_id(c.assembly, c.index)), nullptr);
        EXPECT_EQ(accessor.get_function_i(c.type, c.slot), c.expected) << c.assembly;
    }
}

namespace {

// What a flag means, told as rules rather than as the word formula.
uint32_t expected_bit(bool s, bool m, bool in_sub, bool af, bool am, bool ao, bool of, bool om)
{
    // With m set, the value s from the path is final, and neither the sub-assembly nor the object
    // can change it.
    if (m)
        return s;
    bool above = s;
    // A sub-assembly that sets the flag replaces the inherited value. Its override then shuts out
    // the object, even where the sub-assembly sets no value itself: with s true, am false and ao
    // true the result is true whatever the object says.
    if (in_sub) {
        if (am)
            above = af;
        if (ao)
            return above;
    }
    // Without an override the object comes last, so its own value wins if it has one.
    return om ? of : above;
}

} // namespace

TEST(Object_flags, the_word_follows_overrides_and_what_each_level_sets)
{
    const uint32_t BIT = 1u << 8; // shadow_cast
    // Seven booleans give 128 patterns. Each of the two value and presence pairs keeps three of
    // its four combinations, so 128 * 3/4 * 3/4 = 72 patterns are checked.
    for (unsigned pattern = 0; pattern < 128; ++pattern) {
        const bool s = pattern & 1, m = pattern & 2, af = pattern & 4, am = pattern & 8,
                   ao = pattern & 16, of = pattern & 32, om = pattern & 64;
        if ((af && !am) || (of && !om))
            continue; // a record only sets bits it has
        Leaf_object object;
        object.m_flags = of ? BIT : 0;
        object.m_flags_present = om ? BIT : 0;
        Leaf_assembly assembly;
        assembly.m_flags = af ? BIT : 0;
        assembly.m_flags_present = am ? BIT : 0;
        assembly.m_override_flags = ao ? BIT : 0;
        const uint32_t sv = s ? BIT : 0, mv = m ? BIT : 0;
        // A null assembly stands for a top-level object; the sub-assembly bits of the pattern must
        // then have no effect.
        EXPECT_EQ(inherited_flags(sv, mv, nullptr, object),
                  expected_bit(s, m, false, af, am, ao, of, om) ? BIT : 0)
            << pattern;
        EXPECT_EQ(inherited_flags(sv, mv, &assembly, object),
                  expected_bit(s, m, true, af, am, ao, of, om) ? BIT : 0)
            << pattern;
    }
    // "disable" anywhere on the path leaves only "disable".
    Leaf_object object;
    // Every low flag is present and set, bit 0 being "disable". The result is 1 and not 0xFF,
    // since the other flags are dropped.
    object.m_flags = object.m_flags_present = 0xFFu;
    Leaf_assembly assembly;
    EXPECT_EQ(inherited_flags(1, 0, nullptr, object), 1u);
    object.m_flags = 0xFEu;
    EXPECT_EQ(inherited_flags(0, 0, nullptr, object), 0xFEu);
    // The object has bit 0 present and clear, which by the ordinary rule would beat the
    // sub-assembly. "disable" is not undone that way, so the object's 0xFE gives way to 1.
    assembly.set_flag(0, true);
    EXPECT_EQ(inherited_flags(0, 0, &assembly, object), 1u);
}

TEST_F(Access_test, flag_lines_are_kept_per_object_and_leave_accessors_alone)
{
    Access_scene scene(scene_tag, transaction);
    // This reference points at an accessor owned by the scene. The flag queries below have to read
    // their records without moving it, or callers holding such a reference would suddenly see
    // another object.
    const Access_leaf_object& held = scene.get_leaf_object(Leaf_id(TOP, 1));
    EXPECT_EQ(scene.get_object_flag(Leaf_id(0, 0)), 1u); // in the disabled sub-assembly
    EXPECT_EQ(scene.get_object_flag(Leaf_id(TOP, 0)), 0u);
    EXPECT_EQ(scene.get_object_flag(Leaf_id(2, 0)), 0u);
    EXPECT_EQ(held.get_id().m_index, 1u); // not re-pointed by the misses
    ASSERT_NE(held.get_record(), nullptr);
    EXPECT_EQ(held.get_record()->m_label, 1);
    EXPECT_EQ(scene.get_object_flag(Leaf_id(TOP, 7)), 0u); // no such object
    // Mirrored: the object's XOR its sub-assembly's.
    const struct {
        Leaf_id id;
        bool mirrored;
    } mirrors[] = {{Leaf_id(TOP, 0), false}, {Leaf_id(TOP, 1), true}, {Leaf_id(0, 0), false},
                   {Leaf_id(2, 0), false}};
    // Leaf (2, 0) is mirrored itself and lies in the mirrored slot 2, so the two cancel to false.
    // Object 1 is mirrored alone and gives true.
    for (const auto& m : mirrors)
        EXPECT_EQ(scene.get_object_mirrored(m.id), m.mirrored) << m.id.m_assembly;
}

TEST_F(Access_test, copies_and_assignments_start_with_empty_caches)
{
    Access_scene scene(scene_tag, transaction);
    // Loads something into the source first, so that the copy is taken from a scene already in
    // use.
    scene.get_leaf_object(Leaf_id(TOP, 0));
    Access_scene copy(scene);
    EXPECT_EQ(copy.get_scene_tag(), scene_tag);
    EXPECT_EQ(copy.get_leaf_object(Leaf_id(0, 1)).get_record()->m_label, 101);
    // Starts on the null tag, so reading object 2 after the assignment shows that the scene tag
    // was taken over.
    Access_scene other(QV::DB::Tag(), transaction);
    other = scene;
    EXPECT_EQ(other.get_leaf_object(Leaf_id(TOP, 2)).get_record()->m_label, 2);
    Access_scene& same = other;
    // Assigning an access to itself must leave it on the same scene.
    other = same;
    EXPECT_EQ(other.get_scene_tag(), scene_tag);
}

// Readers in parallel each open their own access on one scene and transaction; only the pins
// of the shared pages and scenes are shared.
TEST_F(Access_test, threads_read_through_accesses_of_their_own)
{
    const int THREADS = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, so the outer vector never reallocates under them. Each
    // thread appends only to its own element, which is why no lock is needed.
    std::vector<std::vector<int>> seen(THREADS);
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            Access_scene scene(scene_tag, transaction);
            Access_leaf_object accessor(scene);
            // Repeating the walk makes the threads overlap for longer. Only the first round is
            // recorded, so the expected list is that of a single walk.
            for (int round = 0; round < 50; ++round)
                for (Leaf_iterator<Access_leaf_object, 1> it(&accessor); !it.at_end(); ++it)
                    if (round == 0)
                        seen[t].push_back(accessor.get_record()->m_label);
            scene.get_object_flag(Leaf_id(2, 0));
        });
    // Every thread is joined before seen is read; the joins also make the threads' writes visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<int>& labels : seen)
        EXPECT_EQ(labels, (std::vector<int>{0, 1, 2, 100, 101, 200}));
}

// The stream names the writer's pointer width and byte order; a scene from another kind of host
// is reported, and still read.
TEST(Traversed_scene_element, a_scene_from_an_incompatible_host_is_reported)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Scene scene;
    scene.m_journal_version = 5;
    QV::SERIAL::Buffer_serializer out;
    scene.serialize(&out);
    std::string bytes(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    // The word follows the timestamp, the versions, the boxes, two flags, three tags and the
    // options form.
    QV::SERIAL::Buffer_serializer options;
    // The qualified call runs the serialize() of Options itself, without virtual dispatch, to
    // measure the form whose length varies.
    scene.m_options.QV::OPTIONS::Options::serialize(&options);
    // The fixed part is 8 + 88 + 48 + 2 + 12 = 158 bytes, and the options form comes on top. A
    // field added to or removed from the scene ahead of the word shifts this sum.
    const std::size_t at = 8 + 11 * 8 + 4 * 12 + 2 + 3 * 4 + options.get_buffer_size();
    ASSERT_LT(at + 4, bytes.size());
    const unsigned char* word = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The word is the pointer size in bytes, plus 256 for a little-endian host. A 64-bit
    // little-endian writer has 256 + 8 = 264, stored as the bytes 8, 1, 0, 0, or as 0, 0, 1, 8 if
    // the stream puts the high byte first.
    const bool big = word[2] == 1 && word[3] == 8;
    ASSERT_TRUE(big || (word[0] == 8 && word[1] == 1)) << "no architecture word at " << at;
    struct Case {
        std::int32_t word;
        const char* message;
    };
    // The messages describe the reading host as 64-bit little-endian, so the table holds for such
    // a host. There 264 matches and must log nothing.
    const Case cases[] = {
        {264, nullptr},
        {4, "this is 64-bit little-endian, other is 32-bit big-endian"},
        {256 + 4, "this is 64-bit little-endian, other is 32-bit little-endian"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::string patched = bytes;
        // Puts the word back in the byte order found in the stream: 260 becomes 4, 1, 0, 0 with
        // the low byte first and 0, 0, 1, 4 with the high byte first.
        for (int i = 0; i < 4; ++i)
            patched[at + std::size_t(i)] =
                char((std::uint32_t(c.word) >> (big ? 24 - 8 * i : 8 * i)) & 0xFF);
        // Each case looks only at its own messages; without this the last row could pass on text
        // left by an earlier one.
        log.clear();
        Scene back;
        QV::SERIAL::Buffer_deserializer in(nullptr);
        ASSERT_TRUE(in.deserialize(&back, reinterpret_cast<const unsigned char*>(patched.data()),
                                   patched.size()));
        EXPECT_EQ(back.m_journal_version, 5u);
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        else
            EXPECT_FALSE(log.contains("incompatible host"));
    }
}

TEST(Traversed_scene_element, the_camera_leaf_travels_with_the_scene_and_is_referenced)
{
    Scene scene;
    scene.m_camera = QV::DB::Tag(0x5C);
    scene.m_inheritance = QV::DB::Tag(7);
    scene.m_objects.m_count = 1;
    scene.m_objects.m_pages = {QV::DB::Tag(9)};
    // A scene never traversed refers to nothing, whatever its fields hold.
    std::set<QV::DB::Tag> untraversed;
    scene.get_references(&untraversed);
    EXPECT_TRUE(untraversed.empty());
    scene.m_topology = Scene_topology_version(1, 3);
    // The bytes of this value differ from one another, so a reversed or shifted read cannot give
    // the same number.
    scene.m_timestamp = 0x1122334455ull;
    scene.m_assembly = QV::DB::Tag(0x31);
    scene.m_options_tag = QV::DB::Tag(0x32);
    scene.m_options_version = QV::DB::Tag_version(QV::DB::Tag(0x32), 4, 5);
    scene.m_valid = true;
    scene.m_assembly_slots = {0, 2};
    scene.m_transaction_id = 77;
    scene.m_journal_version = 88;
    QV::SERIAL::Buffer_serializer out;
    scene.serialize(&out);
    Scene back;
    QV::SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
    EXPECT_EQ(back.m_camera.get_uint(), 0x5Cu);
    EXPECT_EQ(back.m_objects.m_count, 1u);
    ASSERT_EQ(back.m_objects.m_pages.size(), 1u);
    EXPECT_EQ(back.m_objects.m_pages[0].get_uint(), 9u);
    EXPECT_EQ(back.m_inheritance.get_uint(), 7u);
    EXPECT_EQ(back.m_timestamp, 0x1122334455ull);
    EXPECT_EQ(back.m_topology, Scene_version(1, 3));
    EXPECT_EQ(back.m_assembly.get_uint(), 0x31u);
    EXPECT_EQ(back.m_options_tag.get_uint(), 0x32u);
    EXPECT_TRUE(back.m_valid);
    EXPECT_EQ(back.m_assembly_slots, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(back.m_transaction_id, 77u);
    EXPECT_EQ(back.m_journal_version, 88u);
    // The options version does not travel: a received scene takes its options as changed.
    EXPECT_TRUE(back.m_options_version == QV::DB::Tag_version());
    // The fixed order begins with the timestamp and the versions.
    std::uint64_t first = 0;
    // Copied out rather than read through a cast pointer, so the buffer needs no particular
    // alignment.
    std::memcpy(&first, out.get_buffer(), 8);
    // Either byte order is accepted: 0x0000001122334455 read with its eight bytes reversed is
    // 0x5544332211000000.
    EXPECT_TRUE(first == 0x1122334455ull || first == 0x5544332211000000ull);
    std::set<QV::DB::Tag> references;
    back.get_references(&references);
    // The references are the inheritance tree 7, the object page 9 and the camera 0x5C. The
    // assembly 0x31 and the options 0x32 are set in the scene too, but are not reported.
    EXPECT_EQ(references, (std::set<QV::DB::Tag>{QV::DB::Tag(7), QV::DB::Tag(9), QV::DB::Tag(0x5C)}));
    // A scene without a camera refers to no tag 0.
    Scene empty;
    // The set still holds the tags of the scene before and has to be emptied for the next check to
    // mean anything.
    references.clear();
    empty.get_references(&references);
    EXPECT_TRUE(references.empty());
}
