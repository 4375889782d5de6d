// The samples the editor installs, as a user first meets them: every entry of the default
// toolbox names a class its library defines, the sample project reads without a message, and
// each of its surfaces, and each class of the toolbox, compiles through the graph compiler and
// the "GL" back end, links in Mesa and draws in the "GLSL" preview with the light and the
// environment of the samples.
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/testing/preview_context.h"

#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::VRENDER::Vesk_default_renderer;
using QV::VRENDER::TESTING::Preview_context;
using QV::VRENDER::TESTING::Rgba;
using QV::VSDK::IGraph_library;
using QV::VSDK::IGraph_node;

const int SIZE = 64;
const std::string DATA = VESK_DATA_DIR;

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string messages_of(QV::VSDK::ICompiler_errors* errors)
{
    std::string text;
    for (int i = 0; i < errors->count(); ++i) {
        std::vector<char> buffer(size_t(errors->get_error_string_length(i)) + 1);
        errors->get_error_string(i, buffer.data(), int(buffer.size()));
        text += std::string(buffer.data()) + "\n";
    }
    return text;
}

// The installation's search paths, as the program sets them at start.
struct Shared {
    QV::LOG::TESTING::Log_capture log;
    QV::GEN_GL::TESTING::Compiler_session session;
    QV::SYSTEM::Access_module<QV::PATH::Path_module> paths{true};
    Preview_context gl{SIZE, SIZE};
    Shared()
    {
        if (QV::COMPILER::mod_compiler)
            QV::COMPILER::mod_compiler->add_shader_paths((DATA + "/shaders").c_str());
        if (paths.bind() && paths.get())
            paths->set_path("texture", (DATA + "/textures").c_str());
        QV::VRENDER::Mod_vrender::init();
    }
    ~Shared() { QV::VRENDER::Mod_vrender::exit(); }
};
Shared* shared = nullptr;

class Samples_display_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new Shared; }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(shared->session.running());
        ASSERT_TRUE(shared->gl.ready()) << shared->gl.problem();
        m_renderer.init(nullptr);
        ASSERT_TRUE(m_renderer.load_scene(nullptr, nullptr, nullptr));
        m_renderer.set_backend("GLSL");
        shared->log.clear();
    }
    void TearDown() override
    {
        m_renderer.set_light_list({});
        m_renderer.set_environment_shader(static_cast<IGraph_node*>(nullptr));
        m_renderer.set_graph_library(nullptr);
        while (m_renderer.get_init_count() > 0)
            m_renderer.shut_down();
        if (m_library) {
            m_library->destroy();
            m_library->release();
        }
    }

    IGraph_library* load(const std::string& path)
    {
        QV::VSDK::IVesk_graph* graph = QV::VSDK::get_vesk_graph_interface();
        QV::VSDK::IVesk_compiler* compiler = QV::VSDK::get_vesk_compiler_interface();
        QV::VSDK::ICompiler_errors* errors = compiler->create_errors();
        m_library = graph->load_graph_library(path.c_str(), errors);
        m_messages = messages_of(errors);
        errors->release();
        compiler->release();
        graph->release();
        return m_library;
    }

    // The row through the middle of the sphere drawn with the node.
    std::vector<Rgba> draw_row(IGraph_node* node)
    {
        shared->gl.clear();
        QV::VSDK::Vesk_render_options_impl* options = QV::VRENDER::TESTING::make_options(node, "sphere", SIZE, SIZE);
        m_renderer.render(options, nullptr);
        options->release();
        std::vector<Rgba> row;
        for (int x = SIZE / 4; x < SIZE * 3 / 4; ++x)
            row.push_back(shared->gl.pixel(x, SIZE / 2));
        return row;
    }

    // What went wrong while drawing: the preview logs a failed compile or link as an error.
    std::string errors_logged() const
    {
        std::string text;
        for (const std::string& line : shared->log.texts(QV::LOG::SEV_ERROR))
            text += line + "\n";
        return text;
    }

    Vesk_default_renderer& m_renderer = Vesk_default_renderer::get_singleton();
    IGraph_library* m_library = nullptr;
    std::string m_messages;
};

// The row's red, green and blue summed outside the white of the highlight.
struct Sums {
    int r = 0, g = 0, b = 0;
};
Sums sums(const std::vector<Rgba>& row)
{
    Sums s;
    for (const Rgba& p : row) {
        if (p.r > 200 && p.g > 200 && p.b > 200)
            continue;
        s.r += p.r;
        s.g += p.g;
        s.b += p.b;
    }
    return s;
}

TEST_F(Samples_display_test, EveryToolboxEntryNamesAClassOfItsLibrary)
{
    const std::string toolbox = read_text(DATA + "/shaders/vesk_toolbox.tbx");
    ASSERT_NE(toolbox.find("<graph_library file_name=\"vesk_toolbox.xkvd\"/>"), std::string::npos) << toolbox;
    IGraph_library* library = load(DATA + "/shaders/vesk_toolbox.xkvd");
    ASSERT_NE(library, nullptr) << m_messages;
    EXPECT_EQ(m_messages, "");
    std::set<std::string> named;
    const std::regex item("node_class=\"([^\"]+)\"");
    for (std::sregex_iterator i(toolbox.begin(), toolbox.end(), item), end; i != end; ++i)
        named.insert((*i)[1]);
    // The sample shaders and every class of the editor's "commonly used" palette.
    for (const char* name : {"Sample_constant_color", "Texture_lookup_2d", "Illumination_phong",
                             "Sample_textured_phong", "Sample_point_light", "Sample_sky", "Color_brightness",
                             "Component_falloff", "Component_reflection", "Component_refraction",
                             "Math_color_add", "Math_color_multiply", "Math_color_mix", "Normals_make_normal"})
        EXPECT_EQ(named.count(name), 1u) << name << " is not in the toolbox";
    for (const std::string& name : named) {
        QV::VSDK::IGraph_node_class* node_class = library->get_class(name.c_str());
        EXPECT_NE(node_class, nullptr) << name;
        if (node_class)
            node_class->release();
    }
}

// Each class of the toolbox that gives a colour draws on the sphere, with no error logged.
TEST_F(Samples_display_test, EveryToolboxSurfaceCompilesAndDraws)
{
    IGraph_library* library = load(DATA + "/shaders/vesk_toolbox.xkvd");
    ASSERT_NE(library, nullptr) << m_messages;
    for (const char* name : {"Sample_constant_color", "Texture_lookup_2d", "Illumination_phong", "Sample_textured_phong",
                             "Color_brightness", "Math_color_mix", "Component_falloff", "Component_reflection",
                             "Component_refraction", "Normals_make_normal", "Sample_sky"}) {
        QV::VSDK::IGraph_node_class* node_class = library->get_class(name);
        ASSERT_NE(node_class, nullptr) << name;
        IGraph_node* node = library->create_node(node_class, (std::string("drawn_") + name).c_str());
        node_class->release();
        ASSERT_NE(node, nullptr) << name;
        shared->log.clear();
        const std::vector<Rgba> row = draw_row(node);
        EXPECT_EQ(errors_logged(), "") << name;
        node->release();
    }
}

// The BSDFs a new material can start from: each is named for the create dialog and the
// renderer's model, and its node's preview shows its diffuse colour (0.7 grey by default) on
// the sphere, with no error logged.
TEST_F(Samples_display_test, EveryShippedBsdfIsNamedAndDrawsItsPreview)
{
    IGraph_library* library = load(DATA + "/shaders/vesk_toolbox.xkvd");
    ASSERT_NE(library, nullptr) << m_messages;
    EXPECT_EQ(m_messages, "");
    for (const char* name : {"Bsdf_phong", "Bsdf_lambert"}) {
        SCOPED_TRACE(name);
        QV::VSDK::IGraph_node_class* node_class = library->get_class(name);
        ASSERT_NE(node_class, nullptr);
        QV::VSDK::IGraph_annotations* annotations = node_class->get_annotations();
        ASSERT_NE(annotations, nullptr);
        EXPECT_GE(annotations->find("bsdf_name"), 0);
        EXPECT_GE(annotations->find("brdf_type"), 0);
        annotations->release();
        IGraph_node* node = library->create_node(node_class, (std::string("drawn_") + name).c_str());
        node_class->release();
        ASSERT_NE(node, nullptr);
        shared->log.clear();
        const std::vector<Rgba> row = draw_row(node);
        EXPECT_EQ(errors_logged(), "");
        const Rgba middle = row[row.size() / 2];
        EXPECT_NEAR(middle.r, 178, 2);
        EXPECT_NEAR(middle.g, 178, 2);
        EXPECT_NEAR(middle.b, 178, 2);
        node->release();
    }
}

// The sample project's nodes, drawn as the preview draws them by default.
TEST_F(Samples_display_test, SampleProjectSurfacesDrawTheirColours)
{
    IGraph_library* library = load(DATA + "/projects/sample_project.xkvd");
    ASSERT_NE(library, nullptr) << m_messages;
    EXPECT_EQ(m_messages, "");
    EXPECT_EQ(library->get_node_count(), 7);
    struct Case {
        const char* node;
        // A check of the row through the sphere; empty when it holds.
        std::string (*check)(const std::vector<Rgba>& row);
    };
    const Case cases[] = {
        {"orange",
         [](const std::vector<Rgba>& row) {
             const Rgba p = row[row.size() / 2];
             return std::abs(p.r - 230) <= 2 && std::abs(p.g - 115) <= 2 && std::abs(p.b - 26) <= 2
                        ? std::string()
                        : "not the constant colour 230 115 26: " + std::to_string(p.r) + " " + std::to_string(p.g) +
                              " " + std::to_string(p.b);
         }},
        {"checker",
         [](const std::vector<Rgba>& row) {
             // The installed texture's two squares, repeated across the sphere: the row crosses
             // from one to the other again and again, not once at a clamped border. The small
             // picture filters the squares' edges, so near their tones counts.
             int changes = 0, last = 0;
             for (const Rgba& p : row) {
                 const bool light = p.r > 200 && p.g > 200 && p.b > 200;
                 const bool dark = std::abs(p.r - 40) <= 30 && std::abs(p.g - 40) <= 30 && std::abs(p.b - 40) <= 30;
                 const int kind = light ? 1 : dark ? 2 : 0;
                 if (kind != 0 && last != 0 && kind != last)
                     ++changes;
                 if (kind != 0)
                     last = kind;
             }
             return changes >= 3 ? std::string()
                                 : "the texture's squares change " + std::to_string(changes) +
                                       " times across the sphere, not repeated; the middle is " +
                                       std::to_string(row[row.size() / 2].r) + " " + std::to_string(row[row.size() / 2].g) +
                                       " " + std::to_string(row[row.size() / 2].b);
         }},
        {"red_plastic",
         [](const std::vector<Rgba>& row) {
             const Sums s = sums(row);
             return s.r > 2 * s.g && s.r > 2 * s.b ? std::string() : std::string("the lit surface is not red");
         }},
        {"warm_tiles",
         [](const std::vector<Rgba>& row) {
             const Sums s = sums(row);
             return s.r > s.g && s.g > s.b && 2 * s.r > 3 * s.b ? std::string()
                                                            : std::string("the warm instance is not warm");
         }},
        {"cool_tiles",
         [](const std::vector<Rgba>& row) {
             const Sums s = sums(row);
             return s.b > s.g && s.g > s.r && 2 * s.b > 3 * s.r ? std::string()
                                                            : std::string("the cool instance is not cool");
         }},
    };
    for (const Case& c : cases) {
        IGraph_node* node = library->get_node(c.node);
        ASSERT_NE(node, nullptr) << c.node;
        shared->log.clear();
        const std::vector<Rgba> row = draw_row(node);
        EXPECT_EQ(errors_logged(), "") << c.node;
        EXPECT_EQ(c.check(row), "") << c.node;
        node->release();
    }
}

// The sample light lights the Phong surface in its own colour, and the sample sky is what a
// mirror on the sphere shows.
TEST_F(Samples_display_test, SampleLightAndEnvironmentReachTheSurfaces)
{
    IGraph_library* library = load(DATA + "/projects/sample_project.xkvd");
    ASSERT_NE(library, nullptr) << m_messages;
    library->reference();
    m_renderer.set_graph_library(library);
    IGraph_node* surface = library->get_node("red_plastic");
    ASSERT_NE(surface, nullptr);
    // Away from the highlight, where the diffuse part alone shows the light's colour.
    const size_t diffuse = SIZE / 8;
    const Rgba by_default = draw_row(surface)[diffuse];
    ASSERT_GT(int(by_default.r), 100);

    Vesk_default_renderer::Light_instance lamp;
    lamp.shader_name = "lamp";
    m_renderer.set_light_list({lamp});
    const Rgba by_lamp = draw_row(surface)[diffuse];
    EXPECT_EQ(errors_logged(), "");
    // The lamp's colour is 1 0.75 0.5; the surface's ambient 0.05 is not lit.
    const double ambient = 0.05 * 255;
    EXPECT_NEAR(by_lamp.r, by_default.r, 3);
    EXPECT_NEAR(by_lamp.g, ambient + (by_default.g - ambient) * 0.75, 3);
    EXPECT_NEAR(by_lamp.b, ambient + (by_default.b - ambient) * 0.5, 3);
    surface->release();

    QV::VSDK::IGraph_node_class* mirror_class = library->get_class("Component_reflection");
    ASSERT_NE(mirror_class, nullptr);
    IGraph_node* mirror = library->create_node(mirror_class, "mirror");
    mirror_class->release();
    ASSERT_NE(mirror, nullptr);
    IGraph_node* sky = library->get_node("sky");
    ASSERT_NE(sky, nullptr);
    const Rgba dark = draw_row(mirror)[diffuse];
    m_renderer.set_environment_shader(sky);
    const Rgba bright = draw_row(mirror)[diffuse];
    EXPECT_EQ(errors_logged(), "");
    EXPECT_LT(dark.r + dark.g + dark.b, 10) << "the default environment is dark";
    EXPECT_GT(int(bright.b), 150) << "the mirror does not show the sky";
    EXPECT_GE(int(bright.b), int(bright.r));
    sky->release();
    mirror->release();
}

} // namespace

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}
