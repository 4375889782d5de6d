// What the host sees of the plug-in: the plug-in object, the exporter table with names,
// languages and settings keys, the defaults it restores and the texts of the file dialogs.
#include "plugins/exporter/exporter_base.h"
#include "plugins/exporter/exporter_dravix_catia.h"
#include "plugins/exporter/exporter_generic.h"
#include "plugins/exporter/tests/export_fakes.h"
#include "plugins/exporter/veskexport_log.h"
#include "plugins/exporter/veskexport_plugin.h"
#include "qv/vesk_export.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKEXPORT;

// Gives a test a known home folder and puts the old one back when it goes out of scope. Default
// file names such as /home/u/untitled are built from HOME, so a test that checks them declares
// this before it asks for an exporter.
struct Home {
    Home()
    {
        // The text is copied into m_old before setenv runs, because changing the variable can
        // invalidate the pointer getenv returned.
        const char* old = std::getenv("HOME");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("HOME", "/home/u", 1);
    }
    ~Home()
    {
        if (m_had)
            setenv("HOME", m_old.c_str(), 1);
        else
            unsetenv("HOME");
    }
    // Tells a HOME that was not set from one that was set but empty; the first has to be removed
    // again and not restored as an empty text.
    bool m_had = false;
    std::string m_old;
};

// The plug-in keeps the exporters it hands out.
Exporter_base* exporter_at(int index)
{
    // The cast down to Exporter_base is unchecked and relies on the plug-in handing out exporters
    // of that base. The caller must not delete the result. Valid indices run from 0 to 7.
    auto* plugin = static_cast<QV::VSDK::IExporter_plugin*>(init_library(0));
    return static_cast<Exporter_base*>(plugin->get_exporter(index));
}

TEST(Exporter_plugin, AnswersAsAnExporterPlugin)
{
    qv::base::Plugin* plugin = initializer(0, nullptr);
    ASSERT_NE(plugin, nullptr);
    // Index 0 is the only one tested that yields a plug-in; the null for index 1 tells the host
    // that there are no more.
    EXPECT_EQ(initializer(1, nullptr), nullptr);
    EXPECT_EQ(plugin->get_plugin_system_version(), 2);
    EXPECT_STREQ(plugin->get_name(), "Vesk_exporter_plugin");
    EXPECT_STREQ(plugin->get_type(), "Exporter_plugin");
    EXPECT_EQ(plugin->get_version(), 1);
    EXPECT_STREQ(plugin->get_compiler(), "");
    // The marker shows that an absent property is reported by the 0 alone, and that the caller's
    // pointer is not overwritten.
    const char* value = "untouched";
    EXPECT_EQ(plugin->get_string_property(0, &value), 0);
    EXPECT_STREQ(value, "untouched");
    auto* exporters = static_cast<QV::VSDK::IExporter_plugin*>(plugin);
    // The eight exporters have the indices 0 to 7, so 8 is the first beyond the end and -1 the
    // first before the start; both give null.
    EXPECT_EQ(exporters->get_num_exporters(), 8);
    EXPECT_EQ(exporters->get_exporter(8), nullptr);
    EXPECT_EQ(exporters->get_exporter(-1), nullptr);
    // The host gives the object back; it stays.
    plugin->release();
    // Calling a method after the release is the point: the release must not destroy the object.
    EXPECT_STREQ(plugin->get_name(), "Vesk_exporter_plugin");
}

TEST(Exporter_plugin, EachCallMakesANewInitialisedExporter)
{
    // The same index twice, so a difference between the two comes from the call and not from the
    // kind of exporter.
    Exporter_base* first = exporter_at(5);
    Exporter_base* second = exporter_at(5);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Six settings are the three of the export file and the three of the annotation file. Both
    // objects having them shows that each was initialised, and once only.
    EXPECT_EQ(first->get_num_settings(), 6u);
    EXPECT_EQ(second->get_num_settings(), 6u);
    // The exporter answers this id with itself and an id it does not know with null.
    EXPECT_EQ(first->get_interface(26), first);
    EXPECT_EQ(first->get_interface(0), nullptr);
}

struct Identity {
    int index;
    const char* name;
    const char* language;
    // The key is "vesk_exporter_", the name, an underscore and the language, with blanks turned
    // into underscores: "Custom CgFX" and "CgFX" give vesk_exporter_Custom_CgFX_CgFX. Renaming an
    // exporter therefore changes the keys of its stored settings.
    const char* base;
    std::vector<std::pair<std::string, std::string>> settings;  // suffix, default, in key order
};

// The order matters, as settings are also reached by index: 0 is the filter index, 1 the file to
// open and 2 the file to save.
const std::vector<std::pair<std::string, std::string>> FILE_SETTINGS = {
    {"_exportfile_filter_index", "0"}, {"_exportfile_open", "/home/u/untitled"}, {"_exportfile_save", "/home/u/untitled"}};
// Keys are sorted, so the annotation settings come first and push those of the export file to the
// indices 3 to 5.
const std::vector<std::pair<std::string, std::string>> GENERIC_SETTINGS = {
    {"_annotationfile_filter_index", "0"}, {"_annotationfile_open", ""}, {"_annotationfile_save", ""},
    {"_exportfile_filter_index", "0"},     {"_exportfile_open", "/home/u/untitled"},
    {"_exportfile_save", "/home/u/untitled"}};

TEST(Exporter_plugin, OffersTheExportersWithTheirNamesAndSettings)
{
    Home home;
    // The indices start at 2 because the exporters 0 and 1 have a test of their own at the end.
    const Identity table[] = {
        {2, "FX Composer (HLSL/CgFX)", "Cg and HLSL", "vesk_exporter_FX_Composer_(HLSL/CgFX)_Cg_and_HLSL", FILE_SETTINGS},
        {3, "Quentra Vimbra (CgFX)", "CgFX", "vesk_exporter_Quentra_Vimbra_(CgFX)_CgFX", FILE_SETTINGS},
        {4, "Quentra Pallux (CgFX)", "CgFX", "vesk_exporter_Quentra_Pallux_(CgFX)_CgFX", FILE_SETTINGS},
        {5, "Custom CgFX", "CgFX", "vesk_exporter_Custom_CgFX_CgFX", GENERIC_SETTINGS},
        {6, "Custom HLSL FX", "HLSL", "vesk_exporter_Custom_HLSL_FX_HLSL", GENERIC_SETTINGS},
        {7, "Custom GLSL", "GLSL", "vesk_exporter_Custom_GLSL_GLSL", GENERIC_SETTINGS},
    };
    for (const Identity& row : table) {
        Exporter_base* exporter = exporter_at(row.index);
        ASSERT_TRUE(exporter) << row.index;
        EXPECT_STREQ(exporter->get_name(), row.name);
        EXPECT_STREQ(exporter->get_language(), row.language);
        EXPECT_EQ(exporter->get_base_setting_key(), row.base);
        // The sizes must agree before the loop reads both sides by the same index.
        ASSERT_EQ(exporter->get_num_settings(), row.settings.size()) << row.name;
        for (unsigned i = 0; i < row.settings.size(); ++i) {
            EXPECT_EQ(exporter->get_setting_name(i), row.base + row.settings[i].first);
            EXPECT_STREQ(exporter->get_setting_default(i), row.settings[i].second.c_str());
            // Until the host restores something, a setting's value equals its default.
            EXPECT_STREQ(exporter->get_setting_value(i), row.settings[i].second.c_str());
        }
        // The index just past the last setting gives null, so a host that walks too far gets an
        // answer it can test.
        EXPECT_EQ(exporter->get_setting_name(exporter->get_num_settings()), nullptr);
        EXPECT_EQ(exporter->get_setting_default(exporter->get_num_settings()), nullptr);
    }
}

struct Chooser_text {
    int index;
    const char* suffix;
    const char* text;
};

TEST(Exporter_plugin, StoresTheTextsOfItsFileDialogs)
{
    // A key without a text answers "<undefined>". FX Composer has just one extension entry, and
    // custom GLSL has annotation settings but no annotation dialog texts. In these rows an
    // extension of "*" goes with extension_autoadd being false, and cgfx with true.
    const Chooser_text table[] = {
        {2, "::exportfile::wildcard", "FX Composer files (*.fx;*.cgfx)|*.fx;*.cgfx|All files (*)|*"},
        {2, "::exportfile::extension::0", "*"},
        {2, "::exportfile::extension::1", "<undefined>"},
        {2, "::exportfile::caption::save", "Save a FX Composer file"},
        {2, "::exportfile::extension_autoadd", "false"},
        {3, "::exportfile::wildcard", "Vimbra CgFX (*.cgfx)|*.cgfx|All files (*)|*"},
        {3, "::exportfile::caption::open", "Choose a Vimbra CgFX file"},
        {4, "::exportfile::caption::save", "Save a Qrt CgFX file"},
        {4, "::exportfile::extension::0", "cgfx"},
        {4, "::exportfile::extension_autoadd", "true"},
        {5, "::exportfile::wildcard", "Custom CgFX (*.cgfx)|*.cgfx|All files (*)|*"},
        {5, "::annotationfile::caption::open", "Choose a CgFX annotation map file"},
        {6, "::exportfile::extension::0", "fx"},
        {6, "::annotationfile::caption::save", "Save a HLSL annotation map file"},
        {6, "::annotationfile::wildcard", "Annotation map file (*.axml)|*.axml|All files (*)|*"},
        {7, "::exportfile::wildcard", "Custom GLSL (*.gl;*.glsl)|*.gl;*.glsl|All files (*)|*"},
        {7, "::exportfile::extension_autoadd", "false"},
        {7, "::annotationfile::wildcard", "<undefined>"},
    };
    for (const Chooser_text& row : table) {
        // The suffix is joined to the exporter's own base key, so the same suffix finds a
        // different text for each exporter.
        Exporter_base* exporter = exporter_at(row.index);
        EXPECT_EQ(exporter->get_exporter_setting(exporter->get_base_setting_key() + row.suffix), row.text)
            << row.index << row.suffix;
    }
}

TEST(Exporter_settings, RestoredValuesChangeTheValueNotTheDefault)
{
    Home home;
    Exporter_base* exporter = exporter_at(3);
    // Index 2 is the file to save. The default is read again afterwards to show that it is kept
    // apart from the value.
    exporter->set_setting_value(2, "/tmp/wood");
    EXPECT_STREQ(exporter->get_setting_value(2), "/tmp/wood");
    EXPECT_STREQ(exporter->get_setting_default(2), "/home/u/untitled");
    // A null from the host is stored as an empty text.
    exporter->set_setting_value(0, nullptr);
    EXPECT_STREQ(exporter->get_setting_value(0), "");
    // Index 3 is one past the three settings, so the call is ignored and the count stays the same.
    exporter->set_setting_value(3, "ignored");
    EXPECT_EQ(exporter->get_num_settings(), 3u);
    // Setting by key reaches the same entry as setting by index: the key ending in
    // _exportfile_open is the one at index 1.
    exporter->set_own_setting_value(exporter->get_base_setting_key() + "_exportfile_open", "/a");
    EXPECT_STREQ(exporter->get_setting_value(1), "/a");
    EXPECT_STREQ(exporter->get_setting_default(1), "/home/u/untitled");
}

TEST(Exporter_settings, TheExportUsesTheRestoredFileWithoutAPanel)
{
    // The File menu exports without showing a panel: the file the host restored is used.
    Exporter_base* exporter = exporter_at(6);
    // The name used for the export is the one of the save dialog, not the one of the open dialog.
    const std::string key = exporter->get_base_setting_key() + "_exportfile_save";
    // The index is looked up by name, as it depends on which other settings the exporter has; for
    // this one it is 5.
    for (unsigned i = 0; i < exporter->get_num_settings(); ++i)
        if (key == exporter->get_setting_name(i))
            exporter->set_setting_value(i, "/tmp/restored");
    EXPECT_EQ(exporter->get_export_file_name(), "/tmp/restored");
}

TEST(Exporter_settings, AMissingKeyIsLoggedAndEmpty)
{
    Exporter_base* exporter = exporter_at(4);
    testing::internal::CaptureStderr();
    // The two lookups treat an unknown key differently: an exporter's own setting gives an empty
    // text and a warning in the log, a dialog text gives "<undefined>".
    EXPECT_EQ(exporter->get_own_setting_value("nope"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Veskexport_log: Warning: can not find the key in setting [nope]\n");
    EXPECT_EQ(exporter->get_exporter_setting("nope"), "<undefined>");
}

TEST(Exporter_generic, ATargetWithoutALanguageKeepsItsSettingsButNoTexts)
{
    // The cast makes a target value with no language behind it, to reach the branch that reports
    // it.
    Exporter_generic odd(static_cast<Exporter_generic::Target_language>(3));
    testing::internal::CaptureStderr();
    // Called by hand because the object does not come from the plug-in, whose exporters arrive
    // initialised. The error is logged, and initialisation still goes on to create the settings.
    odd.initialize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Veskexport_log: Error! Exporter_generic::initialize: no such target language support.\n");
    EXPECT_STREQ(odd.get_name(), "none");
    EXPECT_EQ(odd.get_language(), nullptr);
    EXPECT_EQ(odd.get_num_settings(), 6u);
    EXPECT_EQ(odd.get_exporter_setting(odd.get_base_setting_key() + "::exportfile::wildcard"), "<undefined>");
}

TEST(Exporter_generic, ExtensionsAndCaptions)
{
    // These objects are not initialised: extensions, captions and profiles depend only on the
    // target given to the constructor.
    Exporter_generic glsl(Exporter_generic::GLSL);
    EXPECT_EQ(glsl.get_extension(0), ".gl");
    EXPECT_EQ(glsl.get_extension(1), "*");
    // Index 0 has the target's own extension; the other indices tried, a negative one included,
    // fall back to "*".
    EXPECT_EQ(glsl.get_extension(-1), "*");
    EXPECT_EQ(glsl.get_chooser_caption("open"), "Choose a GLSL file");
    EXPECT_EQ(glsl.get_chooser_caption("save"), "Save a GLSL file");
    // The word "open" selects its own caption, and this unknown word gets the one for saving.
    EXPECT_EQ(glsl.get_chooser_caption("other"), "Save a GLSL file");
    Exporter_generic cgfx(Exporter_generic::CGFX);
    EXPECT_EQ(cgfx.vertex_shader_profile, "vp40");
    EXPECT_EQ(cgfx.fragment_shader_profile, "fp40");
    Exporter_generic hlsl(Exporter_generic::HLSL_FX);
    EXPECT_EQ(hlsl.vertex_shader_profile, "vs_3_0");
    EXPECT_EQ(hlsl.fragment_shader_profile, "ps_3_0");
}

TEST(Veskexport_log, DevicesHeaderAndVerboseMode)
{
    // There is one log for the whole program, so each change made here has to be undone before the
    // test ends.
    Veskexport_log* log = Veskexport_log::instance();
    EXPECT_EQ(log, Veskexport_log::instance());
    EXPECT_EQ(log->get_output_device(), "stderr:");
    testing::internal::CaptureStderr();
    log->out("x\n");
    // vout writes only while verbose mode is on, so this line must be missing from the captured
    // text.
    log->vout("hidden\n");
    log->set_verbose_mode(true);
    log->vout("shown\n");
    log->set_verbose_mode(false);
    // An empty header leaves the text bare. The header is put back two lines on, before the checks
    // that expect it again.
    log->set_header("");
    log->out("bare\n");
    log->set_header("Veskexport_log: ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Veskexport_log: x\nVeskexport_log: shown\nbare\n");
    testing::internal::CaptureStdout();
    // An unknown device name is accepted and ends up at standard output.
    EXPECT_TRUE(log->set_output_device("elsewhere"));
    EXPECT_EQ(log->get_output_device(), "stdout:");
    log->out("y\n");
    EXPECT_TRUE(log->set_output_device("null:"));
    // Text sent to the null device is dropped, so the captured output holds only the line written
    // before the switch.
    log->out("lost\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Veskexport_log: y\n");
    // Other tests capture stderr to read the log and would find it empty if the device were left
    // at null.
    log->set_output_device("stderr:");
}

// An export interface that records what it was asked and refuses.
class Refusing_exports : public QV::VSDK::IVesk_export {
public:
    // Counting starts at 0, so a result of 0 after an export means that as many references were
    // released as were taken.
    int reference() override { return ++references; }
    // Nothing is deleted when the count drops, as the test keeps this object on its stack.
    void release() override { --references; }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    bool export_effect(QV::VSDK::IVesk* root, int target, QV::VSDK::IGraph_view*, const char* file,
                       unsigned long long, bool interactive) override
    {
        // A call is kept as one text: the target number, the file, and a word for each condition.
        // Target 0 with an interactive call gives "0 /nonexistent/folder/wood.fx interactive", and
        // a null root would add " without root".
        calls.push_back(std::to_string(target) + " " + file + (interactive ? " interactive" : "") +
                        (root ? "" : " without root"));
        return false;
    }
    const char* get_error() override { return "Error exporting shader: no surface shader."; }

    int references = 0;
    std::vector<std::string> calls;
};

TEST(Exporter_target_functions, DravixAndCatiaExportThroughTheRootsExportInterface)
{
    Home home;
    auto* plugin = static_cast<QV::VSDK::IExporter_plugin*>(init_library(0));
    const struct {
        int index;
        const char* name;
        const char* base;
        const char* wildcard;
        const char* caption;
        // The number at the start is the target passed to the interface: 0 for Dravix and 1 for
        // CATIA.
        const char* call;
        const char* unavailable;
    } table[] = {
        {0, "Quentra Dravix legacy (HLSL)", "vesk_exporter_Quentra_Dravix_legacy_(HLSL)_Cg_and_HLSL",
         "Dravix HLSL (*.fx)|*.fx|All files (*)|*", "Choose a Dravix HLSL file", "0 /nonexistent/folder/wood.fx interactive",
         "Error exporting shader: this program offers no effect exports."},
        {1, "CATIA (CgFX)", "vesk_exporter_CATIA_(CgFX)_Cg", "Catia CgFX (*.fx)|*.fx|All files (*)|*",
         "Choose a Catia CgFX file", "1 /nonexistent/folder/wood.fx interactive",
         "Error! export_catia_shader: this program offers no effect exports."},
    };
    for (const auto& row : table) {
        Exporter_base* exporter = static_cast<Exporter_base*>(plugin->get_exporter(row.index));
        ASSERT_NE(exporter, nullptr);
        EXPECT_STREQ(exporter->get_name(), row.name);
        EXPECT_EQ(exporter->get_base_setting_key(), row.base);
        ASSERT_EQ(exporter->get_num_settings(), 3u);
        EXPECT_EQ(exporter->get_setting_name(0), std::string(row.base) + "_exportfile_filter_index");
        EXPECT_EQ(exporter->get_exporter_setting(std::string(row.base) + "::exportfile::wildcard"), row.wildcard);
        EXPECT_EQ(exporter->get_exporter_setting(std::string(row.base) + "::exportfile::caption::open"), row.caption);
        // Fresh prompts for each exporter, since the counts of messages below add up over the
        // three exports of one row.
        TESTS::Script_prompts prompts;
        exporter->set_prompts(&prompts);
        // The file is set through the setting a host would restore. It has no extension, while the
        // recorded call has .fx, so the exporter completes the name before passing it on.
        exporter->set_own_setting_value(std::string(row.base) + "_exportfile_save", "/nonexistent/folder/wood");
        // The view has no library behind it: this way of exporting passes on the view and needs
        // only the names in the selection.
        TESTS::Fake_view view(nullptr);
        view.selection = {"wood"};
        // A host without the export interface: the user is told, nothing is asked.
        TESTS::Fake_root bare;
        EXPECT_FALSE(exporter->export_shader(&bare, &view));
        // The interface's failure is shown as it is and the export answers false; the
        // reference the root handed out is given back.
        Refusing_exports exports;
        TESTS::Fake_root root;
        root.exports = &exports;
        EXPECT_FALSE(exporter->export_shader(&root, &view));
        EXPECT_EQ(exports.calls, std::vector<std::string>{row.call});
        // The reference has to be given back on the failing path as well.
        EXPECT_EQ(exports.references, 0);
        // Two messages, one from each of the two exports so far: the missing interface first, then
        // the refusal with the interface's own words.
        ASSERT_EQ(prompts.messages.size(), 2u);
        EXPECT_EQ(prompts.messages[0], (TESTS::Shown{"zelvan vesk", row.unavailable}));
        EXPECT_EQ(prompts.messages[1], (TESTS::Shown{"zelvan vesk", "Error exporting shader: no surface shader."}));
        // Two nodes selected: nothing is exported, and the user is told why.
        view.selection = {"wood", "stone"};
        EXPECT_FALSE(exporter->export_shader(&root, &view));
        // The count is still the one from before, so the selection is tested before the interface
        // is asked to export.
        EXPECT_EQ(exports.calls.size(), 1u);
        ASSERT_EQ(prompts.messages.size(), 3u);
        EXPECT_EQ(prompts.messages[2],
                  (TESTS::Shown{std::string("zelvan vesk warning: ") + row.name, "Must have exactly one shader selected"}));
    }
}

} // namespace
