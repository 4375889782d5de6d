// The one counted handle of interface objects holds the programming interface's objects, which
// count with reference(), and the plug-in interfaces', which count with retain(): a copy must
// add to the right count, and no way of letting go may drop one too many.
#include "qv/interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

using qv::base::Interface_ptr;

struct Sdk_object {
    mutable int count = 1;
    mutable int retains = 0;
    void reference() const { ++count; }
    void retain() const { ++retains; }
    void release() const { --count; }
};

struct Plugin_object {
    mutable int count = 1;
    std::uint32_t retain() const { return std::uint32_t(++count); }
    std::uint32_t release() const { return std::uint32_t(--count); }
};

template <class T>
void check_counts()
{
    T object;
    {
        Interface_ptr<T> held(&object);
        EXPECT_EQ(object.count, 1) << "made from a pointer, it adopts the reference";
        Interface_ptr<T> copy(held);
        EXPECT_EQ(object.count, 2);
        copy = held;
        EXPECT_EQ(object.count, 2);
        copy = *&copy;
        EXPECT_EQ(object.count, 2) << "assigning a handle to itself keeps its reference";
        Interface_ptr<T> moved(std::move(copy));
        EXPECT_EQ(object.count, 2);
        EXPECT_FALSE(copy);
        T* given = moved.detach();
        EXPECT_EQ(given, &object);
        EXPECT_EQ(object.count, 2) << "a detached reference is the caller's";
        given->release();
        held.reset();
        EXPECT_EQ(object.count, 0);
        held.reset();
        EXPECT_EQ(object.count, 0);
    }
    EXPECT_EQ(object.count, 0);
}

TEST(Interface_handle, counts_each_kind_of_object_with_its_own_operations)
{
    check_counts<Sdk_object>();
    check_counts<Plugin_object>();
    Sdk_object sdk;
    Interface_ptr<Sdk_object> held(&sdk);
    Interface_ptr<Sdk_object> copy(held);
    EXPECT_EQ(sdk.retains, 0) << "an object that has reference() is counted with it";
    EXPECT_EQ(sdk.count, 2);
}

} // namespace
