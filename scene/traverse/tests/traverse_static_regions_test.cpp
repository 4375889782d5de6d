/*
 * Checks the iterator that walks the regions of a scene's top-level objects. The fixture stores
 * number lists and a scene whose objects refer to them by tag, then opens an Access_scene in the
 * same transaction and compares the positions visited with those expected. The iterator and the
 * scene access share one object accessor, so moving the iterator also changes what that accessor
 * shows.
 */
#include "scene/traverse/traverse_static_regions.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "scene/element/scene.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace QV::TRAVERSE;

// Stands in for the approximation's region list: a list of numbers.
class Number_list : public QV::DB::Element<Number_list, QV::SCENE::make_class_id('_', 't', 'N', 'l')> {
public:
    Number_list() {}
    explicit Number_list(std::vector<int> numbers) : m_numbers(std::move(numbers)) {}
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* s) const override
    {
        // The count goes first, because deserialize needs it to know how many numbers follow.
        s->write(static_cast<QV::SERIAL::u32>(m_numbers.size()));
        for (int n : m_numbers)
            s->write(static_cast<QV::SERIAL::i32>(n));
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* d) override
    {
        QV::SERIAL::u32 count = 0;
        d->read(&count);
        // Reading replaces the old content; without this, numbers would be appended to those
        // already held.
        m_numbers.clear();
        // The validity test ends the loop early when the stream fails, whatever count was read.
        for (QV::SERIAL::u32 i = 0; i < count && d->is_valid(); ++i) {
            QV::SERIAL::i32 n = 0;
            d->read(&n);
            m_numbers.push_back(n);
        }
        return this + 1;
    }
    uint32_t size() const { return static_cast<uint32_t>(m_numbers.size()); }
    // The index is not checked, so the caller keeps it below size().
    const int& operator[](uint32_t i) const { return m_numbers[i]; }

private:
    std::vector<int> m_numbers;
};

typedef Static_region_iterator<Number_list> Iterator;

class Static_regions : public Traversal_db_test {
protected:
    // The list class exists only in this test, so its factory has to be registered here before a
    // list can be created from its class id.
    Static_regions() { manager->register_class(Number_list::CLASS_ID, &Number_list::factory); }
    // A top-level scene with one object per entry: a list tag, or 0 for none.
    QV::DB::Tag store_scene(const std::vector<QV::DB::Tag>& lists)
    {
        auto* scene = new Scene;
        QV::PAGER::Created_pages run;
        Object_vector::Page::Access_cache cache(transaction);
        for (size_t i = 0; i < lists.size(); ++i) {
            Leaf_object object;
            // The label repeats the object's index, which lets a test tell from a record which
            // object the accessor points at.
            object.m_label = int(i);
            object.m_static_region_list = lists[i];
            QV::PAGER::push_back(scene->m_objects, run, transaction, cache, object);
        }
        return transaction->store(scene);
    }
    QV::DB::Tag list(std::vector<int> numbers)
    {
        return transaction->store(new Number_list(std::move(numbers)));
    }
    // (object, region, number) of every position from begin to end.
    static std::vector<std::vector<int>> walk(const Access_scene& scene)
    {
        std::vector<std::vector<int>> seen;
        const Iterator end = scene.static_regions_end<Number_list>();
        for (Iterator it = scene.static_regions_begin<Number_list>(); it != end; ++it) {
            seen.push_back({int(it.get_object_id().m_index), int(it.get_region_index()), *it});
            // Bounds the walk at 101 entries, so an iterator that never reaches the end fails the
            // comparison instead of hanging the test.
            if (seen.size() > 100)
                break;
        }
        return seen;
    }
};

} // namespace

TEST_F(Static_regions, every_region_of_every_top_level_object_is_visited_once_in_order)
{
    // A stored element that is not a Number_list; object 3 refers to it, and the walk has to pass
    // over it like a missing or empty list.
    const QV::DB::Tag other_class = transaction->store(new Scene);
    const Access_scene scene(
        store_scene({list({10, 11}), QV::DB::Tag(), list({}), other_class, list({40})}),
        transaction);
    // Object 0 yields two regions. Objects 1 (no list), 2 (empty list) and 3 (other class) yield
    // none, so object 4 follows directly, with its region index starting at 0 again.
    EXPECT_EQ(walk(scene),
              (std::vector<std::vector<int>>{{0, 0, 10}, {0, 1, 11}, {4, 0, 40}}));

    // The object accessor, re-pointed elsewhere, follows the iteration.
    const Access_leaf_object& object = scene.get_leaf_object(Leaf_id(Leaf_id::TOP_LEVEL, 1));
    // Creating the iterator moves the shared accessor from object 1, requested just above, to
    // object 0, the first with a region.
    Iterator it = scene.static_regions_begin<Number_list>();
    EXPECT_EQ(it.get_object_id().m_index, 0u);
    ASSERT_NE(object.get_record(), nullptr);
    EXPECT_EQ(object.get_record()->m_label, 0);
    // The first step goes to region 1 of object 0, the second past objects 1 to 3 to object 4.
    ++it;
    ++it;
    EXPECT_EQ(it.get_object_id().m_index, 4u);
    ASSERT_NE(object.get_record(), nullptr);
    EXPECT_EQ(object.get_record()->m_label, 4);
    ++it;
    const Iterator end = scene.static_regions_end<Number_list>();
    EXPECT_TRUE(it == end);
    // The end position is one past the last object, here 5 for five objects, with region index 0
    // and no list.
    EXPECT_EQ(end.get_object_id().m_index, 5u);
    EXPECT_EQ(end.get_region_index(), 0u);
    EXPECT_EQ(end.get_region_list().get_ptr(), nullptr);
    // Advancing the end stays there.
    ++it;
    EXPECT_TRUE(it == end);
}

TEST_F(Static_regions, a_scene_without_regions_begins_at_its_end)
{
    struct Case {
        const char* what;
        std::vector<QV::DB::Tag> lists;
        // Equals the number of objects, since begin runs through all of them without finding a
        // region.
        uint32_t end_object;
    };
    const Case cases[] = {
        {"no objects", {}, 0},
        {"objects without lists", {QV::DB::Tag(), QV::DB::Tag()}, 2},
        {"empty lists and a tag that names nothing", {list({}), QV::DB::Tag(0x7FFFFFF0u)}, 2},
    };
    for (const Case& c : cases) {
        const Access_scene scene(store_scene(c.lists), transaction);
        const Iterator begin = scene.static_regions_begin<Number_list>();
        const Iterator end = scene.static_regions_end<Number_list>();
        EXPECT_TRUE(begin == end) << c.what;
        EXPECT_EQ(begin.get_object_id().m_index, c.end_object) << c.what;
        EXPECT_EQ(begin.get_region_index(), 0u) << c.what;
    }
    // Another access on the same scene ends at another position.
    const QV::DB::Tag tag = store_scene({});
    // Both accesses open the same empty scene, so object and region index agree; the ends differ
    // because the comparison also takes in the access they belong to.
    const Access_scene one(tag, transaction), two(tag, transaction);
    EXPECT_FALSE(one.static_regions_end<Number_list>() == two.static_regions_end<Number_list>());
}
