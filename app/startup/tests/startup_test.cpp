/*
 * Checks the start-up steps against tables of inputs and expected texts, without an installation
 * on disk. Fakes written as lambdas stand in for the environment, the texture lookup, the path
 * update and the message display, and record what they were asked or shown. The search-path test
 * is the exception: it uses the real path module and reads its folders back.
 */
#include "app/startup/startup.h"

#include "base/attr/dict/dictionary.h"
#include "base/path/path.h"
#include "base/system/module.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKAPP;

TEST(Startup, only_visible_names_ending_in_so_are_plugin_libraries)
{
    // The refused names fail for different reasons: a leading dot, a last suffix other than "so",
    // or no dot at all. The two accepted ones stand at the ends of the list, which also shows that
    // the order is kept.
    const std::vector<std::string> names = {"a.so", ".hidden.so", "b.so.2", "c.txt", "d", "so", ".", "..", "e.so"};
    EXPECT_EQ(plugin_library_paths("/i/bin/plugins", names),
              (std::vector<std::string>{"/i/bin/plugins/a.so", "/i/bin/plugins/e.so"}));
}

// The folders of a search-path kind, joined by ":".
std::string folders(QV::PATH::Path_module& paths, const char* kind)
{
    int count = 0;
    // The caller owns the result: the strings are freed one by one in the loop and the array after
    // it, both with delete[].
    char** list = paths.path_get(kind, &count);
    std::string joined;
    for (int i = 0; i < count; ++i) {
        joined += (i ? ":" : "") + std::string(list[i]);
        delete[] list[i];
    }
    delete[] list;
    return joined;
}

TEST(Startup, search_paths_come_from_the_installation_and_none_without_one)
{
    QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    // An ASSERT, because the lines below dereference the module and a null one would crash the
    // run.
    ASSERT_TRUE(paths.get());
    std::vector<std::string> compiler;
    // Collects the folders in a vector instead of keeping the last, so a second call, for instance
    // for the texture kind, would show up in the comparison.
    const auto remember = [&compiler](const std::string& folder) { compiler.push_back(folder); };

    ASSERT_TRUE(setup_search_paths(*paths.get(), "/opt/zv", remember));
    EXPECT_EQ(folders(*paths.get(), "shader"), "/opt/zv/data/shaders");
    EXPECT_EQ(folders(*paths.get(), "texture"), "/opt/zv/data/textures");
    EXPECT_EQ(folders(*paths.get(), "icon"), "/opt/zv/data/icons");
    EXPECT_EQ(folders(*paths.get(), "obj"), "/opt/zv/obj");
    EXPECT_EQ(compiler, std::vector<std::string>{"/opt/zv/data/shaders"});

    // No installation folder: searching "/data/shaders" would search the file system's root.
    paths->set_path("shader", "");
    compiler.clear();
    EXPECT_FALSE(setup_search_paths(*paths.get(), "", remember));
    // The kind was emptied just before the refused call, so a folder found here could have come
    // from nowhere else.
    EXPECT_EQ(folders(*paths.get(), "shader"), "");
    EXPECT_TRUE(compiler.empty());
}

TEST(Startup, missing_user_extension_folders_are_shown_and_kept_in_the_setting)
{
    const std::string key = "vesk::path::user_extension_pathset::texture";
    // A row holds the stored setting, the answers the fake path update gives, and what must be
    // stored and shown afterwards. In the second row the missing folders surround the found one,
    // and the setting must still keep its three folders in their old order.
    const struct {
        const char* stored;  // null: no such key
        // Returned by the fake update; false stands for a kind without a system folder and must
        // lead to the error text instead of the warning.
        bool has_system;
        const char* found;
        const char* missing;
        const char* after;  // the stored setting afterwards, null: absent
        const char* shown;
    } cases[] = {
        {"/a:/gone", true, "/a", "/gone", "/a:/gone",
         "Warning|User extension path [texture] includes invalid path.\nignored path = [/gone].\n"},
        {"/gone:/a:/lost", true, "/a", "/gone:/lost", "/gone:/a:/lost",
         "Warning|User extension path [texture] includes invalid path.\nignored path = [/gone:/lost].\n"},
        {"/a", true, "/a", "", "/a", ""},
        {nullptr, true, "", "", nullptr, ""},
        {"/a:/gone", false, "", "", "/a:/gone", "Error|User extension path [texture] has no system path.\n"},
    };
    for (const auto& c : cases) {
        QV::CONT::Dictionary settings;
        if (c.stored)
            settings.insert(key, QV::CONT::Dictionary_value(std::string(c.stored)));
        std::string asked, shown;
        setup_user_extension_paths(
            settings, key, "texture",
            [&](const std::string& kind, const std::string& paths, std::string& found, std::string& missing) {
                // Records the kind and the folder list passed in, to be compared after the call.
                asked = kind + "|" + paths;
                found = c.found;
                missing = c.missing;
                return c.has_system;
            },
            [&shown](const std::string& caption, const std::string& text) { shown += caption + "|" + text; });
        // An absent key must reach the update as an empty list, so the expected text is then
        // "texture|" with nothing behind it.
        EXPECT_EQ(asked, std::string("texture|") + (c.stored ? c.stored : ""));
        EXPECT_EQ(shown, c.shown) << (c.stored ? c.stored : "null");
        // Reading the setting must not create it: in the row with a null stored value the key has
        // to be absent afterwards as well.
        ASSERT_EQ(settings.is_defined(key), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(settings.get<std::string>(key, "?"), c.after);
        }
    }
}

TEST(Startup, obsolete_environment_variables_are_listed_in_order)
{
    // A std::map sorts its names, so ICON comes before SHADER in the third row's environment, yet
    // the expected list has SHADER first: the order must come from the function's own table. The
    // second and fourth rows show that QV_ROOT is listed together with QV_VESK_USE_QV_ROOT and not
    // by itself.
    const struct {
        std::map<std::string, std::string> env;
        bool warns;
        const char* list;
    } cases[] = {
        {{}, false, ""},
        {{{"QV_ROOT", "/q"}}, false, ""},
        {{{"QV_VESK_ICON_PATH", "/i"}, {"QV_VESK_SHADER_PATH", "/s"}}, true,
         "   - QV_VESK_SHADER_PATH\n   - QV_VESK_ICON_PATH\n"},
        {{{"QV_ROOT", "/q"}, {"QV_VESK_USE_QV_ROOT", "1"}}, true, "   - QV_VESK_USE_QV_ROOT\n   - QV_ROOT\n"},
        {{{"QV_VESK_TEXTURE_PATH", ""}}, false, ""},
    };
    for (const auto& c : cases) {
        // Starts with a known text, so a call that gives no warning can be shown to have left it
        // alone.
        std::string text = "unchanged";
        const auto env = [&c](const char* name) {
            // An unknown name gives an empty string, the same answer as a variable set to nothing,
            // which the last row tries.
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        ASSERT_EQ(check_obsolete_environment(env, text), c.warns) << c.list;
        if (!c.warns) {
            EXPECT_EQ(text, "unchanged");
            continue;
        }
        EXPECT_EQ(text, std::string("Warning. The following environment variables are obsolete.\n\n") + c.list +
                            "\nIt is recommended to remove these environment variables.\nYou can find Path "
                            "setting preference in Edit--Prefenece--Path.\n");
    }
}

TEST(Startup, the_installation_check_names_what_is_missing)
{
    // The first row has both fonts but no folder, so the folder must be checked first. With
    // neither font present, the sans serif one is named, because it is looked up before the other.
    const struct {
        const char* install;
        std::vector<std::string> textures;
        const char* message;
    } cases[] = {
        {"", {"font_sans_serif.dds", "font_courier.dds"}, "can not find vesk installed directory.\nCheck installation."},
        {"/i", {}, "font_sans_serif.dds cannot be found\nCheck installation"},
        {"/i", {"font_sans_serif.dds"}, "font_courier.dds cannot be found\nCheck installation"},
        {"/i", {"font_courier.dds"}, "font_sans_serif.dds cannot be found\nCheck installation"},
        {"/i", {"font_sans_serif.dds", "font_courier.dds"}, ""},
    };
    for (const auto& c : cases) {
        // Plays the texture search: a path for the names the row lists and an empty string for
        // others, which is how check_installation recognises a missing font.
        const auto find = [&c](const std::string& name) {
            for (const std::string& present : c.textures)
                if (present == name)
                    return "/i/data/textures/" + name;
            return std::string();
        };
        EXPECT_EQ(check_installation(c.install, find), c.message);
    }
}

} // namespace
