// The exports of a real graph the exporter tests run: a scene of four nodes of two classes
// compiled by the real compiler, a view that selects "wood", scripted prompts and a scratch
// folder that goes with the test.
#pragma once

#include "plugins/exporter/tests/export_fakes.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace QV {
namespace VESKEXPORT {
namespace TESTS {

using namespace QV::VSDK;

// Clear returns its tint unchanged, while Lit sums over the lights, so its export depends on the
// lights of the view. Three nodes use Clear, and two of them, key and fill, can be named as
// lights.
const char* const CLASSES =
    "shader Clear { input: Color tint = Color(0.5, 0.25, 0.125, 1.0); output: Color result;\n"
    "  void main() { result = tint; } };\n"
    "shader Lit { input: Color base = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
    "  void main() { Light_iterator li; Color sum = base;\n"
    "    foreach (li) { sum += li.contribution; } result = sum; } };\n";

// A file that cannot be opened reads as empty; exists() tells a missing file from an empty one.
inline std::string read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& file)
{
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

// A test picks nodes through m_view, gets an exporter from make() and runs it with m_root and the
// view. What was asked or shown is then in m_prompts, and the files are in m_folder.
class Export_run_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure ends SetUp() at once, but TearDown() still runs, which is why it checks
        // each pointer before use.
        ASSERT_TRUE(m_session.running());
        char folder[] = "/tmp/veskexport_run_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        const std::string classes = m_folder + "/classes.kvd";
        // The unnamed stream closes at the end of the statement, so the class file is complete
        // before the library loads it.
        std::ofstream(classes) << CLASSES;
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
        ICompiler_errors* errors = m_compiler->create_errors();
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code file_name=\"" + classes +
                                 "\"/><node name=\"wood\" class=\"Clear\"/><node name=\"lit\" class=\"Lit\"/>"
                                 "<node name=\"key\" class=\"Clear\"/><node name=\"fill\" class=\"Clear\"/></root>";
        m_library = m_graph->load_graph_library_from_string(text.c_str(), errors);
        // Released before the assertion, which returns on failure and would leak it.
        errors->release();
        ASSERT_NE(m_library, nullptr);
        m_view = std::make_unique<Fake_view>(m_library);
        m_view->selection = {"wood"};
        m_root.gui = &m_gui;
    }
    void TearDown() override
    {
        // The view borrows the library and therefore goes first.
        m_view.reset();
        if (m_library)
            m_library->release();
        if (m_compiler)
            m_compiler->release();
        if (m_graph)
            m_graph->release();
        if (!m_folder.empty())
            std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    // An exporter as the plug-in hands it out, talking to the scripted prompts, with the
    // export file restored by the host.
    template <class Exporter, class... Args>
    std::unique_ptr<Exporter> make(const std::string& file, Args... args)
    {
        auto exporter = std::make_unique<Exporter>(args...);
        exporter->initialize();
        exporter->set_prompts(&m_prompts);
        exporter->set_copyright_folders({m_folder});
        // The same key under which a confirmed save dialog remembers its path.
        exporter->set_own_setting_value(exporter->get_base_setting_key() + "_exportfile_save", file);
        return exporter;
    }

    // Declared first and so destroyed last: log capture and compiler session outlive the members
    // below.
    QV::LOG::TESTING::Log_capture m_log;
    QV::GEN_GL::TESTING::Compiler_session m_session;
    std::string m_folder;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    IGraph_library* m_library = nullptr;
    std::unique_ptr<Fake_view> m_view;
    Fake_gui m_gui;
    Fake_root m_root;
    Script_prompts m_prompts;
};

} // namespace TESTS
} // namespace VESKEXPORT
} // namespace QV
