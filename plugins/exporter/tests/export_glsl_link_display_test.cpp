// The GLSL pair the custom GLSL exporter writes must be a program an OpenGL driver compiles
// and links, not only text the reference front end accepts.
#include "plugins/exporter/exporter_generic.h"
#include "plugins/exporter/tests/export_run_fixture.h"

#include "compiler/back_gl/testing/gl_program_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VESKEXPORT;
using namespace QV::VESKEXPORT::TESTS;

TEST_F(Export_run_test, CustomGlslPairCompilesAndLinksInTheDriver)
{
    QV::GEN_GL::TESTING::Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    const struct {
        const char* node;
        const char* file;
    } cases[] = {{"wood", "wood"}, {"lit", "lit"}};
    // The lit shader iterates over lights: two are there, so nothing is asked.
    m_view->lights = {"key", "fill"};
    for (const auto& c : cases) {
        m_view->selection = {c.node};
        m_prompts.messages.clear();
        auto exporter = make<Exporter_generic>(m_folder + "/" + c.file + ".glsl", Exporter_generic::GLSL);
        ASSERT_TRUE(exporter->export_shader(&m_root, m_view.get()))
            << c.node << ": " << (m_prompts.messages.empty() ? "" : m_prompts.messages[0].text);
        const std::string vertex = read(m_folder + "/" + c.file + "_v.glsl");
        const std::string fragment = read(m_folder + "/" + c.file + "_f.glsl");
        ASSERT_FALSE(vertex.empty()) << c.node;
        ASSERT_FALSE(fragment.empty()) << c.node;
        std::string log;
        EXPECT_TRUE(checker.compile_and_link(vertex, fragment, &log)) << c.node << "\n" << log;
    }
}

} // namespace
