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
    // Nothing of the editor is there to hand out yet.
    EXPECT_EQ(root->get_interface(1), nullptr);
    root->release();

    // After the last release the base modules are stopped, so a second start works afresh.
    Root* again = entry();
    ASSERT_NE(again, nullptr);
    again->release();
}

} // namespace
