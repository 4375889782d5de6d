/*
 * Runs the import/export module under a chosen configuration and checks how it picks importers and
 * exporters from a file name. Test doubles register under made-up extensions and note their use in
 * one shared list, which the table-driven tests clear before each case. A scope object sets the
 * configuration first and starts the module second, since the module's start depends on those
 * values. Further tests cover the declaration readers handed to the text importer, the order of
 * exported elements, and a full .obj load into an assembly.
 */
#include "impexp/module/impexp_module_impl.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/group.h"
#include "scene/element/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::IMPEXP::Exporter;
using QV::IMPEXP::Impexp_module;
using QV::IMPEXP::Importer;
using QV::LOG::TESTING::Log_capture;
namespace SYSTEM = QV::SYSTEM;

namespace {

// Importers and exporters that say which factory made them and record what they were asked.
struct Made {
    std::string by;
    // Stays empty for importers, which are noted when constructed; exporters fill it in when
    // write() is called.
    std::string file;
};
// One entry per importer made or export written, so a size of 1 shows that nothing else was tried
// on the way.
std::vector<Made> g_made;

// The factories are registered as plain function pointers and cannot carry data, so N gives each
// one its own identity.
template <int N>
class Named_importer : public Importer {
public:
    Named_importer() { g_made.push_back({"importer" + std::to_string(N), ""}); }
    bool open(QV::DB::Transaction*, const char*, Tag, QV::SCENE::Assembly_base*, const char*,
              std::set<std::string>*) override
    {
        return true;
    }
    bool read(QV::DB::Transaction*) override { return true; }
    // Returns a bare new object; whoever calls the factory takes it over. The tests receive it
    // from scene_importer() in a unique_ptr.
    static Importer* make() { return new Named_importer<N>; }
};

template <int N>
class Named_exporter : public Exporter {
public:
    using Exporter::write;
    // Overrides only the form that takes three tags. The using declaration keeps the base's other
    // write() forms visible, and the form that takes a list of tags stays the base's own.
    bool write(QV::DB::Transaction*, Tag, Tag, Tag, const char* file, const char*) override
    {
        g_made.push_back({"exporter" + std::to_string(N), file});
        // Number 9 stands for an exporter that fails, which lets a test see whether a false result
        // reaches the caller.
        return N != 9;
    }
    static Exporter* make() { return new Named_exporter<N>; }
};

// The module running with a configuration; released at the end of the scope.
class Running {
public:
    // The order matters: configuration bound, values set, initialization marked complete, and only
    // then the module bound, so that its start sees the final values.
    explicit Running(const std::vector<std::pair<std::string, QV::detail::any>>& keys = {})
    {
        m_config.bind();
        QV::CONFIG::Config_registry* registry = m_config->get_configuration();
        // Both switches are emptied first and the caller's keys written after; the other way round
        // would wipe what the caller set.
        for (const char* key : {"internal_obj_importer", "internal_dae_importer"})
            registry->overwrite_value(key, QV::detail::any());
        for (const auto& key : keys)
            registry->overwrite_value(key.first, key.second);
        m_config->set_initialization_complete(true);
        m_module.bind();
    }
    // Gives null when the bound module is not of this class, which is why tests assert on
    // operator->() before using it.
    QV::IMPEXP::Impexp_module_impl* operator->() const
    {
        return dynamic_cast<QV::IMPEXP::Impexp_module_impl*>(m_module.get());
    }
    SYSTEM::Module_state status() const { return m_module.get_status(); }

private:
    // Declared before the module, so it is destroyed after it and the configuration outlives the
    // module that reads it.
    SYSTEM::Access_module<QV::CONFIG::Config_module> m_config{true};
    SYSTEM::Access_module<Impexp_module> m_module{true};
};

} // namespace

TEST(Impexp_module, extension_rule)
{
    Log_capture log(0xFFF);
    Running module;
    ASSERT_NE(module.operator->(), nullptr);
    module->register_importer("qv", &Named_importer<1>::make);
    module->register_importer("qv", &Named_importer<2>::make); // replaces the first
    // Registered under a name with a dot inside, which no file can reach: "x.a.b" is looked up by
    // its last part, "b".
    module->register_importer("a.b", &Named_importer<3>::make);
    struct Case {
        const char* file;
        const char* made; // null: nothing
    };
    // Matching respects case ("scene.QV" finds nothing), a dot in a directory name does not count,
    // and a backslash separates directories just as a slash does. "scene.qvb" is served by the
    // module's own importer, while "scene.obj" finds none because its switch is unset.
    const Case cases[] = {
        {"scene.qv", "importer2"},    {"dir/scene.qv", "importer2"}, {"scene.QV", nullptr},
        {"dir.qv/scene", nullptr},    {"scene.", nullptr},           {"scene", nullptr},
        {"scene.*", nullptr},         {"x.a.b", nullptr},            {"x\\y.qv", "importer2"},
        {"scene.qvb", "qvb"},         {"scene.obj", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared before the lookup, so g_made[0] can only be the importer made for this file.
        g_made.clear();
        std::unique_ptr<Importer> importer = module->scene_importer(c.file);
        if (!c.made) {
            EXPECT_EQ(importer, nullptr);
        } else if (std::string(c.made) == "qvb") {
            EXPECT_NE(dynamic_cast<QV::IMPQVB::Impqvb_importer*>(importer.get()), nullptr);
        } else {
            ASSERT_NE(importer, nullptr);
            ASSERT_EQ(g_made.size(), 1u);
            EXPECT_EQ(g_made[0].by, c.made);
        }
    }
    EXPECT_EQ(log.all_text().find("PARS"), std::string::npos);
    // A file that no importer fits gives null without this message; only a missing name is
    // reported, as the next checks show.
    EXPECT_FALSE(log.contains("cannot import"));
    EXPECT_EQ(module->scene_importer(""), nullptr);
    EXPECT_TRUE(log.contains("cannot import scene file, missing file name"));
    EXPECT_EQ(module->scene_exporter(nullptr), nullptr);
    EXPECT_TRUE(log.contains("cannot export scene file, missing file name"));
    EXPECT_NE(dynamic_cast<QV::EXPQVB::Expqvb_exporter*>(module->scene_exporter("a.qvb").get()), nullptr);
    // No default exporter is registered here, so the star finds nothing.
    EXPECT_EQ(module->scene_exporter("a.*"), nullptr);

    // The interface-object tables are keyed with the dot.
    auto* object = reinterpret_cast<qv::IImporter*>(&g_made);
    // The pointer is only stored and compared, never called through, so the address of an
    // unrelated object will do. Here the key includes the dot, unlike "qv" for the factories
    // above.
    module->register_importer(".qv", object);
    EXPECT_EQ(module->get_scene_importer("a.qv"), object);
    EXPECT_EQ(module->get_scene_importer("a"), nullptr);
    // A name without an extension is reported as the extension "*".
    EXPECT_TRUE(log.contains("cannot import file \"a\", unknown extension \"*\""));
    EXPECT_EQ(module->get_scene_exporter("a.xyz"), nullptr);
    EXPECT_TRUE(log.contains("cannot export file \"a.xyz\", unknown extension \"xyz\""));
}

TEST(Impexp_module, export_chooses_by_extension_and_falls_back_to_the_default)
{
    Running module;
    {
        // The block ends this capture before the loop below opens its own.
        Log_capture log(0xFFF);
        // No default format yet: an unknown extension is an error.
        EXPECT_FALSE(module->export_scene(nullptr, Tag(1), Tag(1), Tag(1), "a.xyz", "s"));
        EXPECT_TRUE(log.contains("cannot export file \"a.xyz\", unknown extension \"xyz\""));
        EXPECT_FALSE(module->export_scene(nullptr, Tag(1), Tag(1), Tag(1), "", "s"));
        EXPECT_TRUE(log.contains("cannot export scene file, missing file name"));
    }
    // From here on "*" is the default format, used when no exporter matches the extension.
    module->register_exporter("*", &Named_exporter<1>::make);
    module->register_exporter("fail", &Named_exporter<9>::make);
    struct Case {
        const char* file;
        const char* made;
        bool warned;
        bool result;
    };
    // The warning belongs to a real but unknown extension, as in "a.xyz". A name with no
    // extension, a trailing dot or a star goes to the default silently. For "a.fail" the
    // exporter's false is the final answer, with no second try through the default.
    const Case cases[] = {{"a.xyz", "exporter1", true, true},  {"dir.d/a", "exporter1", false, true},
                          {"a.", "exporter1", false, true},    {"a", "exporter1", false, true},
                          {"a.*", "exporter1", false, true},    {"a.fail", "exporter9", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Log_capture log(0xFFF);
        g_made.clear();
        EXPECT_EQ(module->export_scene(nullptr, Tag(1), Tag(1), Tag(1), c.file, "s"), c.result);
        ASSERT_EQ(g_made.size(), 1u);
        EXPECT_EQ(g_made[0].by, c.made);
        EXPECT_EQ(log.contains("using default format \"*\""), c.warned);
    }
    Log_capture log(0xFFF);
    // "xyz" leads to the default exporter again, but the list of tags calls the base's write(),
    // which logs this message and answers false.
    EXPECT_FALSE(module->export_scene(nullptr, std::vector<Tag>{Tag(1)}, false, "a.xyz", "s"));
    EXPECT_TRUE(log.contains("Current exporter has no write() implementation"));
}

TEST(Impexp_module, configuration_switches_the_obj_importer)
{
    typedef QV::detail::any any;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, any>> keys;
        bool obj;
    };
    // The switch may be text, a bool or a float. Of the texts, "1", "yes", "true" and "on" turn it
    // on and others such as "maybe" do not; a float counts as on when it is not zero, so 0.5 does.
    const std::vector<Case> cases = {
        {"unset", {}, false},
        {"text 1", {{"internal_obj_importer", any(std::string("1"))}}, true},
        {"yes", {{"internal_obj_importer", any(std::string("yes"))}}, true},
        {"true", {{"internal_obj_importer", any(std::string("true"))}}, true},
        {"on", {{"internal_obj_importer", any(std::string("on"))}}, true},
        {"off", {{"internal_obj_importer", any(std::string("off"))}}, false},
        {"other text", {{"internal_obj_importer", any(std::string("maybe"))}}, false},
        {"bool", {{"internal_obj_importer", any(true)}}, true},
        {"float 0.5", {{"internal_obj_importer", any(0.5f)}}, true},
        {"float 0", {{"internal_obj_importer", any(0.0f)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log_capture log(0xFFF);
        // Built anew for each case and released at the end of the round, because the switch takes
        // effect when the module starts.
        Running module(c.keys);
        ASSERT_NE(module.operator->(), nullptr);
        EXPECT_EQ(module->is_internal_obj_importer(), c.obj);
        // Checks the effect as well as the flag: the importer must be there exactly when the flag
        // says so.
        EXPECT_EQ(module->scene_importer("a.obj") != nullptr, c.obj);
        // The start succeeds with and without the OBJ importer.
        EXPECT_EQ(module.status(), SYSTEM::INITIALIZED);
    }
}

namespace {

// A text importer double: a module under the text importer's name with a registry.
class Text_importer_double : public QV::IMPEXP::Impqv_module {
public:
    // The registry is made at the module's start, so get_registry() returns null before that.
    bool init()
    {
        m_registry = QV::IMPEXP::Registry::create();
        return true;
    }
    void exit() {}
    // Lends the registry; the double keeps ownership through m_registry.
    QV::IMPEXP::Registry* get_registry() override { return m_registry.get(); }
    std::unique_ptr<QV::IMPEXP::Registry> m_registry;
};
// A static object, so the double is registered before any test runs and the import/export module
// can find it when it starts.
SYSTEM::Module_registration<Text_importer_double> s_text_importer(SYSTEM::M_IQV, "IMPQV", "IQV");

class Counting_callback : public QV::IMPEXP::Reader_callback {
public:
    explicit Counting_callback(int* calls) : m_calls(calls) {}
    // Counts the call and answers true, since the raised count is above zero. The counter belongs
    // to the test.
    bool handle(QV::DB::Transaction*, const char*, Tag) override { return ++*m_calls > 0; }

private:
    int* m_calls;
};

} // namespace

TEST(Impexp_module, declaration_readers_reach_the_text_importer)
{
    Running module;
    SYSTEM::Access_module<QV::IMPEXP::Impqv_module, SYSTEM::OPTIONAL> text;
    ASSERT_NE(text.get(), nullptr);
    QV::IMPEXP::Registry* registry = text->get_registry();
    ASSERT_NE(registry, nullptr);
    // The test registers none of these three names; they are there because the module's start put
    // its readers into the double's registry.
    for (const char* name : {"kvd", "xkvd", "qv_ambr"})
        EXPECT_NE(registry->get_cb(name), nullptr) << name;
    EXPECT_EQ(registry->get_cb("impqv_ambr"), nullptr);
    EXPECT_STREQ(registry->get_cb("kvd")->get_description(), "Event3r");
    // A second reader under a taken name is not taken over.
    int calls = 0;
    // Kept for comparison by address, which shows that the later registration under "kvd" left
    // this reader in place.
    QV::IMPEXP::Reader_callback* first = registry->get_cb("kvd");
    registry->register_cb(new Counting_callback(&calls), "kvd");
    EXPECT_EQ(registry->get_cb("kvd"), first);
    registry->register_cb(new Counting_callback(&calls), "mine");
    EXPECT_TRUE(registry->get_cb("mine")->handle(nullptr, "x", Tag()));
    // Exactly one call, from "mine"; the reader refused under "kvd" was never run.
    EXPECT_EQ(calls, 1);
    // Without a shader file the reader answers false rather than failing.
    EXPECT_FALSE(registry->get_cb("qv_ambr")->handle(nullptr, "none", Tag()));
    // A name the scene does not hold reaches no declaration: nothing is asked of tag 0.
    QV::DB::TESTING::Map_transaction t;
    Log_capture log;
    EXPECT_FALSE(registry->get_cb("qv_ambr")->handle(&t, "no_such_declaration", Tag(5)));
    // The lookup fails quietly: an unknown name is answered with false and leaves no log line.
    EXPECT_TRUE(log.empty()) << log.all_text();
}

TEST(Impexp_module, file_extension)
{
    using QV::IMPEXP::Extension;
    using QV::IMPEXP::file_extension;
    struct Case {
        const char* file;
        Extension::Kind kind;
        const char* text;
    };
    // The extension is what follows the last dot of the last path part, so "a.b.qvb" gives "qvb"
    // and "d.x/a" gives none. A leading dot counts too: ".qv" has the extension "qv". A star has a
    // kind of its own with empty text, which keeps it apart from a name without an extension.
    const Case cases[] = {{"a.qv", Extension::TEXT, "qv"},      {"a.b.qvb", Extension::TEXT, "qvb"},
                          {"d.x/a", Extension::NONE, ""},       {"a.", Extension::NONE, ""},
                          {"a", Extension::NONE, ""},           {"a.*", Extension::STAR, ""},
                          {"d\\e.qv", Extension::TEXT, "qv"},   {nullptr, Extension::NONE, ""},
                          {".qv", Extension::TEXT, "qv"},       {"d/.qv", Extension::TEXT, "qv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "null");
        const Extension e = file_extension(c.file);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST(Impexp_module, export_elements_follow_prerequisites)
{
    Log_capture log(0xFFF);
    Running module;
    QV::DB::TESTING::Map_transaction t;
    // Stored first because the group needs the leaf's tag to attach it.
    const Tag leaf = t.store(new QV::OPTIONS::Options, "leaf");
    auto* group = new QV::GROUP::Group;
    group->attach(leaf);
    const Tag root = t.store(group, "root");
    // With recursion on, a referenced element comes before the one that refers to it, so "leaf"
    // precedes "root" although only the root was asked for.
    EXPECT_EQ(module->get_export_elements({root}, true, &t, QV::DB::Tag_version()),
              (std::vector<std::string>{"leaf", "root"}));
    // With recursion off, the list comes back as given: no leaf is added and the repeated root
    // stays.
    EXPECT_EQ(module->get_export_elements({root, root}, false, &t, QV::DB::Tag_version()),
              (std::vector<std::string>{"root", "root"}));
}

TEST(Impexp_module, an_obj_file_loads_through_the_module_into_an_assembly)
{
    Log_capture log(0xFFF);
    // Without this switch the module has no importer for .obj files and scene_importer() below
    // would return null.
    Running module({{"internal_obj_importer", QV::detail::any(std::string("on"))}});
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_tri.obj";
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    QV::DB::TESTING::Map_transaction t;
    // Stands in for the assembly: it receives the elements the importer stores and supplies the
    // context tag for open().
    QV::IMPEXP::TESTING::Storing_assembly room(&t, Tag(77));
    std::unique_ptr<Importer> importer = module->scene_importer(path.c_str());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->open(&t, path.c_str(), room.get_context(), &room, "room", nullptr));
    // The loader reads while read answers true and parsing is not complete.
    bool read = false;
    do {
        read = importer->read(&t);
    } while (read && !importer->is_parsing_complete());
    // The loop ends either on a failed read or on complete parsing; a true value here means it was
    // the latter.
    EXPECT_TRUE(read);
    // The importer puts the assembly name given to open() before its own element names, hence
    // "room::".
    EXPECT_EQ(importer->get_rootgroup(), t.name_to_tag("room::obj_root_group"));
    EXPECT_EQ(importer->get_camera_inst(), t.name_to_tag("room::obj_camera_inst"));
    EXPECT_EQ(importer->get_options(), t.name_to_tag("room::obj_options"));
    EXPECT_NE(t.name_to_tag("room::object_tri"), Tag());
    // Called only after the three results have been taken from the importer, the same order a
    // scene load follows.
    importer->close();
    std::remove(path.c_str());
}
