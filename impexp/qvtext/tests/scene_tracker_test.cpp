// Scoped names and where the scene tracker stores elements.
#include "impexp/qvtext/scene_tracker.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <gtest/gtest.h>

#include <string>

using QV::DB::Tag;
using QV::IMPQV::Scene_tracker;
using QV::IMPQV::Scope_manager;
using QV::LOG::TESTING::Log_capture;

TEST(Scope_manager, scoped_names)
{
    // The scopes are pushed in the order listed, outermost first, and the name is then resolved
    // inside the innermost one.
    struct Case {
        const char* what;
        std::vector<const char*> scopes;
        bool assembly;
        const char* name;
        const char* scoped;
    };
    // With assembly mode on, a leading "::" goes back to the outermost scope, so "::x" in asm::ns
    // is "asm::x". With it off, the same name loses its colons and gets no prefix. A bare "::"
    // counts as an ordinary name: "ns", the separator and the name give "ns::::".
    const Case cases[] = {
        {"assembly mode, nested", {"asm", "ns"}, true, "x", "asm::ns::x"},
        {"assembly mode, absolute", {"asm", "ns"}, true, "::x", "asm::x"},
        {"absolute without assembly mode", {"ns"}, false, "::x", "x"},
        {"no namespace", {}, false, "::x", "x"},
        {"two colons are not absolute", {"ns"}, false, "::", "ns::::"},
        {"null", {"ns"}, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scope_manager scopes;
        for (const char* scope : c.scopes)
            scopes.push_scope(scope);
        // The mode is switched on after the scopes are pushed here and before them in the second
        // half of the test; both orders have to work.
        if (c.assembly)
            scopes.activate_assembly();
        EXPECT_EQ(scopes.get_current_name(c.name), c.scoped);
    }

    Log_capture log(0xFFF);
    Scope_manager scopes;
    scopes.activate_assembly();
    scopes.push_scope("a");
    scopes.push_scope("b");
    // A null scope adds no level: the path stays "a::b", and two pops are enough to undo the three
    // pushes.
    scopes.push_scope(nullptr);
    EXPECT_EQ(scopes.get_cache(), "a::b");
    EXPECT_TRUE(scopes.pop_scope());
    EXPECT_EQ(scopes.get_cache(), "a");
    EXPECT_TRUE(scopes.pop_scope());
    EXPECT_EQ(scopes.get_cache(), "");
    EXPECT_FALSE(scopes.is_assembly_active()); // the last pop ends assembly mode
    // A pop without a matching push returns false and logs an error, so callers can notice the
    // imbalance.
    EXPECT_FALSE(scopes.pop_scope());
    EXPECT_TRUE(log.contains("Unbalanced scope end"));
}

TEST(Scene_tracker, final_names_and_where_elements_go)
{
    // The assembly and the tracker are given pointers to the objects declared before them, so this
    // order also makes sure that they are destroyed first.
    QV::DB::TESTING::Map_transaction t;
    QV::IMPEXP::TESTING::Storing_assembly room(&t, Tag(77));
    Scene_tracker tracker(&room);
    // The tracker gets its transaction here, before the first lookup or store.
    tracker.init(&t);
    // Without a namespace a leading "::" stays in the stored name, and lookups drop it.
    EXPECT_EQ(tracker.retrieve_final_name("::x", true), "::x");
    EXPECT_EQ(tracker.get_current_name("::x"), "x");
    EXPECT_EQ(tracker.retrieve_final_name("", true), "");
    tracker.activate_assembly();
    tracker.push_namespace("room");

    // The element goes through the assembly, which records the full name "room::lamp". While the
    // namespace is open, the short name "lamp" finds it again.
    const Tag lamp = tracker.make_element_persistent(new QV::GROUP::Group, "lamp", 0);
    EXPECT_STREQ(t.tag_to_name(lamp), "room::lamp");
    EXPECT_EQ(room.names, std::vector<std::string>{"room::lamp"});
    EXPECT_EQ(tracker.get_tag("lamp"), lamp);
    // An unknown name gives the default tag and is no error at this level.
    EXPECT_EQ(tracker.get_tag("missing"), Tag());

    // A declaration keeps its name as written and bypasses the assembly.
    const Tag decl = tracker.store_function_decl(new QV::FUNCDECL::Function_decl, "phong", 0);
    EXPECT_STREQ(t.tag_to_name(decl), "phong");
    // The one recorded name is still that of the lamp, which shows that the declaration was not
    // passed to the assembly. The tracker lists its tag itself.
    EXPECT_EQ(room.names.size(), 1u);
    EXPECT_EQ(tracker.get_stored_function_decls(), std::vector<Tag>{decl});

    // Without an assembly the transaction stores the element, also under a given tag.
    Scene_tracker plain(nullptr);
    // This second tracker works on the same transaction but has no namespace, so its names are
    // stored as given.
    plain.init(&t);
    const Tag unnamed = plain.make_element_persistent(new QV::GROUP::Group, "", 0);
    EXPECT_EQ(t.tag_to_name(unnamed), nullptr);
    // A tag can be reserved before its element exists, which lets others refer to it early. The
    // overload with a tag must then store under that very tag.
    const Tag reserved = t.reserve_tag();
    plain.make_element_persistent(new QV::OPTIONS::Options, "opt", reserved, 0);
    EXPECT_STREQ(t.tag_to_name(reserved), "opt");
}

TEST(Scene_tracker, render_data_and_incremental_updates)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction t;
    // The elements are put into the transaction directly, as the tracker only looks them up. "cam"
    // is an instance, since the rendering statement names a camera's instance and not the camera.
    const Tag root = t.store(new QV::GROUP::Group, "root");
    const Tag camera = t.store(new QV::INSTANCE::Instance, "cam");
    const Tag options = t.store(new QV::OPTIONS::Options, "opt");
    Scene_tracker tracker(nullptr);
    tracker.init(&t);
    tracker.keep_render_data("root", "cam", "opt");
    EXPECT_EQ(tracker.get_rootgroup(), root);
    EXPECT_EQ(tracker.get_camera_inst(), camera);
    EXPECT_EQ(tracker.get_options(), options);
    // Names of the wrong class keep the earlier tags; each gets its error.
    tracker.keep_render_data("cam", "root", "root");
    EXPECT_EQ(tracker.get_rootgroup(), root);
    EXPECT_EQ(tracker.get_camera_inst(), camera);
    EXPECT_EQ(tracker.get_options(), options);
    for (const char* text : {"The root group \"cam\" given in the rendering statement is actually not a Group.",
                             "The camera instance \"root\" given in the rendering statement is actually not an Instance element.",
                             "The options \"root\" given in the rendering statement do not denote an Options element."})
        EXPECT_TRUE(log.contains(text)) << text;
    // A "root" statement passes no camera or options: no errors for them.
    Log_capture quiet(0xFFF);
    tracker.init(&t);
    tracker.keep_render_data("root", nullptr, nullptr);
    EXPECT_EQ(tracker.get_rootgroup(), root);
    // The earlier camera tag is gone after init() and a statement without a camera, so nothing of
    // the previous rendering is carried over.
    EXPECT_EQ(tracker.get_camera_inst(), Tag());
    // This has to come before the incremental updates, which log into the same capture.
    EXPECT_TRUE(quiet.lines.empty());

    // Known changes of the old and the new state are combined: 2 and 8 give 10. If one side
    // reports no known change, everything is taken as changed and a message names the element.
    EXPECT_EQ(tracker.handle_incremental_update(QV::DB::Journal_type(2), QV::DB::Journal_type(8), "x"),
              QV::DB::Journal_type(10));
    EXPECT_EQ(tracker.handle_incremental_update(QV::DB::Journal_type(2), QV::DB::JOURNAL_NONE, "lamp"),
              QV::DB::JOURNAL_ALL);
    EXPECT_TRUE(quiet.contains("The incremental update of lamp does not contain known changes"));
}

TEST(Scene_tracker, textures_share_the_image_of_one_file)
{
    QV::DB::TESTING::Map_transaction t;
    Scene_tracker tracker(nullptr);
    tracker.init(&t);
    // The images are made with new and never deleted here: they are handed to the tracker together
    // with the texture.
    auto image_of = [](const char* file) {
        auto* image = new QV::DBIMAGE::Image;
        if (file)
            image->get_img()->set_filename(file);
        return image;
    };
    // An edit that refers to no element: each call below stores a new texture and updates none.
    const QV::DB::Edit<QV::TEXTURE::Texture> none;
    const Tag first = tracker.store_element(new QV::TEXTURE::Texture, image_of("wood.png"), "a", none, 0);
    const Tag second = tracker.store_element(new QV::TEXTURE::Texture, image_of("wood.png"), "b", none, 0);
    const Tag third = tracker.store_element(new QV::TEXTURE::Texture, image_of(nullptr), "c", none, 0);
    const Tag fourth = tracker.store_element(new QV::TEXTURE::Texture, image_of(nullptr), "d", none, 0);
    // Reads the image tag back from the stored texture, so the test sees what the transaction
    // holds.
    auto image_tag = [&](Tag texture) {
        QV::DB::Access<QV::TEXTURE::Texture> access(texture, &t);
        return access->get_image();
    };
    // The second image with the file name "wood.png" is not stored as another element; both
    // textures refer to the first.
    EXPECT_EQ(image_tag(first), image_tag(second));
    EXPECT_NE(image_tag(third), image_tag(fourth)); // images without a file are not shared
    EXPECT_NE(image_tag(first), image_tag(third));
    // Only the image is shared. The second texture is still an element of its own with its own
    // name.
    EXPECT_STREQ(t.tag_to_name(second), "b");

}
