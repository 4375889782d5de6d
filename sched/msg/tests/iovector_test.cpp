/*
 * Checks a reference-counted list of byte ranges whose parts may point into memory held by another
 * counted object. The tests follow the reference counts as parts are set, duplicated, replaced and
 * released, and check that trimming or flattening yields the right bytes. Iovector_ref adopts the
 * reference that create, flatten and printf return, so the expected counts include it once.
 */
#include "sched/msg/iovector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using QV::MSG::Iovector;
using QV::MSG::Iovector_ref;

// Reports its destruction through a flag of the test, which must therefore outlive the object.
class Tracked : public QV::STLEXT::Ref_counted {
public:
    explicit Tracked(bool* gone) : m_gone(gone) {}
    ~Tracked() override { *m_gone = true; }
    char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

private:
    bool* m_gone;
};

TEST(Iovector, create_shapes)
{
    Iovector_ref filled(Iovector::create(1, 100));
    EXPECT_EQ(filled->count(), 1u);
    EXPECT_EQ(filled->size(0), 100u);
    EXPECT_NE(filled->data(0), nullptr);
    EXPECT_EQ(filled->get_ref_count(), 1u);
    Iovector_ref empty(Iovector::create(3, 0));
    // A size of 0 still creates the parts, but with null data, ready to be pointed at other memory
    // by set.
    EXPECT_EQ(empty->count(), 3u);
    EXPECT_EQ(empty->total_size(), 0u);
    EXPECT_EQ(empty->data(2), nullptr);
    // Parts that do not exist read as empty and ignore writes.
    EXPECT_EQ(empty->size(3), 0u);
    EXPECT_EQ(empty->data(7), nullptr);
    empty->set(5, "x", 1);
    EXPECT_EQ(empty->total_size(), 0u);
}

TEST(Iovector, flatten_cases)
{
    Iovector_ref one(Iovector::create(1, 100));
    for (int i = 0; i < 100; ++i)
        one->data(0)[i] = static_cast<char>(i);
    // A single part that already holds the 10 bytes is not copied or cut: the same object comes
    // back with one more reference and all 100 bytes.
    Iovector_ref same(one->flatten(10));
    EXPECT_EQ(same.get(), one.get());
    EXPECT_EQ(same->size(0), 100u);
    EXPECT_EQ(one->get_ref_count(), 2u);

    Iovector_ref two(Iovector::create(2, 0));
    two->set(0, one.get(), 0);
    two->skip_bytes(0, 40); // 60 bytes, starting with 40
    Iovector_ref forty(Iovector::create(1, 40));
    std::memset(forty->data(0), 7, 40);
    two->set(1, forty.get(), 0);
    EXPECT_EQ(two->total_size(), 100u);
    // Two parts must be merged into a new object, and here the argument does limit the copy to 10
    // bytes. The first is 40 because the first part was advanced by 40.
    Iovector_ref ten(two->flatten(10));
    EXPECT_NE(ten.get(), two.get());
    ASSERT_EQ(ten->count(), 1u);
    ASSERT_EQ(ten->size(0), 10u);
    EXPECT_EQ(ten->data(0)[0], 40);
    Iovector_ref all(two->flatten());
    ASSERT_EQ(all->size(0), 100u);
    // The first part holds the values 40 to 99 at offsets 0 to 59; offset 60 is the first byte of
    // the second part.
    EXPECT_EQ(all->data(0)[59], 99);
    EXPECT_EQ(all->data(0)[60], 7);
}

TEST(Iovector, printf_forms)
{
    Iovector_ref empty(Iovector::printf("%s", ""));
    EXPECT_EQ(empty->count(), 1u);
    EXPECT_EQ(empty->size(0), 0u);
    Iovector_ref text(Iovector::printf("%d messages", 12));
    EXPECT_EQ(std::string(text->data(0), text->size(0)), "12 messages");
    const std::string huge(40000, 'x');
    Iovector_ref cut(Iovector::printf("%s", huge.c_str()));
    // Longer output is cut to 32767 bytes instead of failing.
    EXPECT_EQ(cut->size(0), 32767u);
}

TEST(Iovector, parts_hold_their_owners_until_replaced_or_released)
{
    bool gone = false;
    Tracked* owner = new Tracked(&gone);
    {
        Iovector_ref v(Iovector::create(2, 0));
        v->set(0, owner, owner->bytes, 4);
        v->set(1, owner, owner->bytes + 4, 4);
        // One reference from new plus one for each of the two parts, although both parts name the
        // same owner.
        EXPECT_EQ(owner->get_ref_count(), 3u);
        Iovector_ref copy(Iovector::create(2, 0));
        // Duplicating copies the pointers of both parts, not their bytes, and takes a reference
        // for each: 3 + 2 = 5.
        copy->dup(0, v.get());
        EXPECT_EQ(owner->get_ref_count(), 5u);
        EXPECT_EQ(std::string(copy->data(1), copy->size(1)), "efgh");
        copy->set(0, "zz", 2); // unowned now
        EXPECT_EQ(owner->get_ref_count(), 4u);
        // Gives up the test's own reference, leaving three: two in v and one in copy. The owner
        // must die when both leave the scope.
        owner->unpin();
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

TEST(Iovector, sharing_an_inline_part_keeps_its_iovector_alive)
{
    Iovector* source = Iovector::create(1, 5);
    std::memcpy(source->data(0), "hello", 5);
    Iovector_ref view(Iovector::create(1, 0));
    view->set(0, source, 0);
    source->unpin(); // the view's reference keeps it
    EXPECT_EQ(std::string(view->data(0), view->size(0)), "hello");
    // Skipping more than the 5 bytes present stops at the end rather than letting the size wrap
    // below zero.
    view->skip_bytes(0, 100);
    EXPECT_EQ(view->size(0), 0u);
    view->set_size(0, 100); // never grows a part
    EXPECT_EQ(view->size(0), 0u);
}

} // namespace
