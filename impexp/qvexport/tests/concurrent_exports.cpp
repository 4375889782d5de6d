// Two exports running at once in two threads each write what they write alone: everything
// an export keeps lives in its own file context. Also run under ThreadSanitizer.
#include "export_test_support.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace QV::EXPQV::TESTING;
using QV::DB::Tag;

namespace {

// A small scene with a transaction of its own, so that two of them have nothing in common but the
// module they are exported through.
struct Scene {
    QV::DB::TESTING::Map_transaction t;
    Tag options, camera, camera_inst, root;
    QV::GROUP::Group* top = new QV::GROUP::Group;

    // The space name goes into each of the 200 instance names, as in "room::a::i0", so text that
    // strayed from one export into the other would show up in the comparison.
    explicit Scene(const std::string& space)
    {
        options = t.store(new QV::OPTIONS::Options, "room::opt");
        camera = t.store(new QV::CAMERA::Camera, "room::cam");
        camera_inst = t.store(new QV::INSTANCE::Instance(camera), "room::cam_inst");
        top->attach(camera_inst);
        for (int i = 0; i < 200; ++i)
            top->attach(t.store(new QV::INSTANCE::Instance(camera),
                                ("room::" + space + "::i" + std::to_string(i)).c_str()));
        // The group is stored last, after all its members are attached.
        root = t.store(top, "room::top");
    }
    bool write(Running& module, const std::string& path)
    {
        return module->export_scene(&t, root, camera_inst, options, path.c_str(), "room");
    }
};

TEST(Exporter, two_exports_at_once_write_what_each_writes_alone)
{
    Running module;
    Scene first("a"), second("b");
    // The exports made one after the other come first and serve as the reference.
    const std::string alone1 = temp("alone1.qv"), alone2 = temp("alone2.qv");
    ASSERT_TRUE(first.write(module, alone1));
    ASSERT_TRUE(second.write(module, alone2));
    const std::string both1 = temp("both1.qv"), both2 = temp("both2.qv");
    bool ok1 = false, ok2 = false;
    // Each thread has its own scene, path and result flag; the flags are read only after both
    // joins.
    std::thread one([&] { ok1 = first.write(module, both1); });
    std::thread two([&] { ok2 = second.write(module, both2); });
    one.join();
    two.join();
    EXPECT_TRUE(ok1 && ok2);
    // The header holds the time of writing and can name the declaration file, which differs
    // between the two paths, hence the comparison of masked text.
    EXPECT_EQ(masked(read_file(both1)), masked(read_file(alone1)));
    EXPECT_EQ(masked(read_file(both2)), masked(read_file(alone2)));
}

} // namespace
