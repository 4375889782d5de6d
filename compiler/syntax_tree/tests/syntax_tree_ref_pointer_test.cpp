/*
 * Checks how a reference pointer shares ownership by reading the type object's own count after
 * each step: copying and copy assignment add a reference, moving transfers one, and
 * release_reference() returns the raw pointer and leaves the holder empty.
 */
#include "compiler/syntax_tree/syntax_tree_ref_pointer.h"

#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using QV::SYNTAX_TREE::RefPointer;
using namespace QV::VSDK;

TEST(Ref_pointer, holds_one_reference_and_copies_take_their_own)
{
    Type_struct* s = Type_struct::get_instance("S");
    // This extra reference keeps s alive after the block, where the three remaining holders take
    // the count from 4 to 1.
    s->reference();
    {
        RefPointer<> held(s);
        EXPECT_EQ(s->get_reference_count(), 2);
        RefPointer<> copy(held);
        EXPECT_EQ(s->get_reference_count(), 3);
        RefPointer<> moved(std::move(copy));
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), s);
        EXPECT_EQ(s->get_reference_count(), 3);
        RefPointer<> other(Type_struct::get_instance("T"));
        other = held;
        EXPECT_EQ(s->get_reference_count(), 4);
    }
    EXPECT_EQ(s->get_reference_count(), 1);
    RefPointer<> empty;
    EXPECT_EQ(empty.get(), nullptr);
    RefPointer<> handed(s);
    EXPECT_EQ(handed.release_reference(), s);
    EXPECT_FALSE(handed);
    s->release();
}

} // namespace
