#include "base/system/root/root.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using QV::VSDK::Interface;
using Root = QV::VSDK::IVesk;

class Library {
public:
    Library() : m_handle(dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    void* handle() const { return m_handle; }

private:
    void* m_handle;
};

TEST(VeskcoreEntry, HostGetsARootThatAnswersAndReleases)
{
    // No initrc of the user's may change what the library does in the test.
    setenv("HOME", VESK_TEST_BINARY_DIR, 1);
    Library library;
    ASSERT_NE(library.handle(), nullptr) << dlerror();
    using Entry = Root* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(library.handle(), "initialize_vesk"));
    ASSERT_NE(entry, nullptr);

    Root* root = entry();
    ASSERT_NE(root, nullptr);
    Interface* same = root->get_interface(0);
    EXPECT_EQ(same, static_cast<Interface*>(root));
    same->release();
    // Every GUI request hands out a new object holding the caller's one reference.
    Interface* gui = root->get_interface(1);
    Interface* other = root->get_interface(1);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(gui, other);
    EXPECT_EQ(gui->reference(), 2);
    gui->release();
    EXPECT_EQ(other->get_interface(1), other);
    EXPECT_EQ(other->get_interface(4), nullptr);
    other->release();
    other->release();
    gui->release();
    root->release();

    // After the last release the base modules are stopped, so a second start works afresh.
    Root* again = entry();
    ASSERT_NE(again, nullptr);
    again->release();
}

} // namespace
