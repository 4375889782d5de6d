// The preview drawn for real: the built-in renderer on an off-screen GL context, its back-end
// table, sample objects read back through GL feedback, and graphs previewed through "GLSL"
// and "None" with their pixels read back.
#include "preview/module/mod_vrender.h"
#include "preview/renderer/activation_glsl.h"
#include "preview/renderer/activation_safe.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/glsl_program.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/sample_objects.h"
#include "preview/renderer/testing/preview_context.h"
#include "preview/shared/cg/cg_runtime_layer.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/gl_uniform_names.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/graph_itype.h"
#include "opengl/ext/ogl_gl.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/vesk_graph.h"

#include "base/path/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <regex>
#include <set>
#include <vector>

namespace {

using namespace QV::VRENDER;
using QV::VRENDER::TESTING::Preview_context;
using QV::VRENDER::TESTING::Preview_scene;
using QV::VRENDER::TESTING::Rgba;
using QV::VSDK::IGraph_node;

// Side of the square image in pixels. Tests read the centre, points 12 or 16 pixels beside it, and
// (1, 1), which is expected to be background when a sphere is drawn.
const int SIZE = 64;

// Expected pixels follow from these defaults by multiplying with 255: Flat's 1.0, 0.5, 0.25 gives
// 255, 128, 64. Fog multiplies what lies behind it by 1, 0.5, 0, so white turns into 255, 128, 0.
// Dim_lit takes a quarter of each light, which keeps the default light below white, where a
// difference between back ends would still be visible.
const char* const CLASSES =
    "shader Flat { input: Color c = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
    "  void main() { result = c; } };\n"
    "shader Tinted { input: Color tint_ = Color(0.0, 1.0, 0.0, 1.0); output: Color result;\n"
    "  void main() { result = tint_; } };\n"
    "shader Lamp { input: float3 position = float3(0.0, 0.0, 0.0); output: Color result;\n"
    "  void main() { float d = max(dot(normalize(normal), normalize(position)), 0.0);\n"
    "    result = Color(d, d, d, 1.0); } };\n"
    "annotation light_type(String type);\n"
    "shader Lit { input: Color base = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
    "  void main() { Light_iterator li; Color sum = base; foreach (li) { sum += li.contribution; } result = sum; } };\n"
    "shader Dim_lit { output: Color result;\n"
    "  void main() { Light_iterator li; Color sum = Color(0.0, 0.0, 0.0, 1.0);\n"
    "    foreach (li) { sum += li.contribution * 0.25; } result = sum; } };\n"
    "enum Mode { Dark, Bright };\n"
    "struct Layer { float weight; float3 offset; };\n"
    "shader Mixed { input: Color tint = Color(1.0, 1.0, 1.0, 1.0); bool on = false; Mode mode = Dark;\n"
    "    Layer layer = Layer(0.5, float3(1, 2, 3)); output: Color result;\n"
    "  void main() { float lift = 0.0; if (on) lift = 0.25; if (mode == Bright) lift += 0.125;\n"
    "    result = Color(tint.r * 0.5 + lift, tint.g * 0.25, 0.125, 1.0); } };\n"
    "shader Mirror { output: Color result; void main() { result = reflect_environment(); } };\n"
    "shader Sky { input: float3 top = float3(0.0, 1.0, 0.5); output: Color result;\n"
    "  void main() { result = Color(top, 1.0); } };\n"
    "shader Fog { input: float3 filter = float3(1.0, 0.5, 0.0); output: Color result;\n"
    "  void main() { result = volume_input * Color(filter, 1.0); } };\n"
    "shader Coloured_light { input: float3 intensity = float3(1.0, 0.0, 0.0); output: float3 result;\n"
    "  void main() { result = intensity; } } { light_type(\"point\"); };\n";

// Kept apart from the classes above and loaded into a scene of their own by the tests that need
// them. The two outputs differ in every channel, so a pixel tells which of them was drawn.
const char* const DISPLAYED =
    "shader Textured { input: texture2D image; output: Color result;\n"
    "  void main() { result = tex2D(image, texture_coordinate[0].xy); } };\n"
    "shader Two_outputs { output: Color result; Color other;\n"
    "  void main() { result = Color(1.0, 0.0, 0.0, 1.0); other = Color(0.0, 0.25, 1.0, 1.0); } };\n";

const char* const FLAT = "<node name=\"n\" class=\"Flat\"/>";
const char* const TINTED = "<node name=\"t\" class=\"Tinted\"/>";
// Named so that its input is the first light's position state: the binding hands it the
// preview light's position.
const char* const LAMP = "<node name=\"light0\" class=\"Lamp\"/>";

// One context and one compiler for the whole program; a test that needs another context makes
// its own and makes this one current again.
struct Shared {
    // Members are built from top to bottom and destroyed in reverse, so the log captures what the
    // compiler session and the GL context write both while starting and while stopping.
    QV::LOG::TESTING::Log_capture log;
    QV::GEN_GL::TESTING::Compiler_session session;
    Preview_context gl{SIZE, SIZE};
    Shared()
    {
        // Where the build puts the preview's default shaders.
        if (QV::COMPILER::mod_compiler)
            QV::COMPILER::mod_compiler->add_shader_paths(VESK_SHADER_DIR);
        // Called in the constructor's body, when the log, the compiler session and the GL context
        // already exist.
        QV::VRENDER::Mod_vrender::init();
    }
    // The body runs before the members are destroyed, so the module still has its context and
    // compiler while it exits.
    ~Shared() { QV::VRENDER::Mod_vrender::exit(); }
};
// A pointer filled by the suite's set-up, and not a static object, so that no compiler or GL
// context is started before main runs.
Shared* shared = nullptr;

class Preview_display_test : public ::testing::Test {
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
        // The context checked above has to be ready first, because a start of the renderer
        // reserves display lists in the current GL context. Loading a scene of nulls follows the
        // start, as it does wherever a test restarts the renderer and then draws lit surfaces.
        m_renderer.init(nullptr);
        ASSERT_TRUE(m_renderer.load_scene(nullptr, nullptr, nullptr));
    }
    void TearDown() override
    {
        // Starts are counted, and a test may end with more than one open or, after a failed
        // assertion, at any point between a stop and a start. Stopping until the count is 0 gives
        // the next test a fresh start in every case.
        while (m_renderer.get_init_count() > 0)
            m_renderer.shut_down();
    }

    // Draws the node on the object and answers the pixel at (x, y).
    Rgba draw(IGraph_node* node, const char* target, int x = SIZE / 2, int y = SIZE / 2)
    {
        // Without clearing first, a draw that produced nothing would let the pixel of the previous
        // draw pass for its own.
        shared->gl.clear();
        QV::VSDK::Vesk_render_options_impl* options = TESTING::make_options(node, target, SIZE, SIZE);
        m_renderer.render(options, nullptr);
        // The options are reference counted and made anew for each draw; this gives back the
        // reference that make_options returned.
        options->release();
        return shared->gl.pixel(x, y);
    }

    // One renderer serves the whole process. Nodes and libraries handed to it belong to a single
    // test, so tests take them back by setting null before they release them.
    Vesk_default_renderer& m_renderer = Vesk_default_renderer::get_singleton();
    // A fresh library of the classes above for each test. It is a member of the fixture and
    // therefore outlives TearDown, in which the renderer is stopped.
    Preview_scene m_scene{CLASSES};
};

TEST_F(Preview_display_test, BackEndTableAndRestart)
{
    ASSERT_EQ(m_renderer.get_nb_supported_backends(), 3);
    EXPECT_STREQ(m_renderer.get_backend(0), "CgFX");
    EXPECT_STREQ(m_renderer.get_backend(1), "GLSL");
    EXPECT_STREQ(m_renderer.get_backend(2), "None");
    // An index outside the table, on either side, answers null and not the nearest entry.
    EXPECT_EQ(m_renderer.get_backend(-1), nullptr);
    EXPECT_EQ(m_renderer.get_backend(3), nullptr);
    // The name is matched without regard to case: the table has "GLSL".
    EXPECT_TRUE(m_renderer.validate_backend("glsl"));
    // Our own Cg runtime draws the default "CgFX" itself.
    EXPECT_EQ(m_renderer.get_current_backend_name(), "CgFX");
    {
        // Without a Cg runtime "CgFX" draws through "GLSL".
        struct Without_runtime {
            // Supplies the plain base layer in place of a real runtime. The maker is installed by
            // the constructor and removed by the destructor, so the replacement ends with the
            // block even if it is left early.
            static std::unique_ptr<QV::VESKGUI::Cg_layer> make()
            {
                return std::unique_ptr<QV::VESKGUI::Cg_layer>(new QV::VESKGUI::Cg_layer);
            }
            Without_runtime() { Vesk_default_renderer::set_cg_layer_maker(make); }
            ~Without_runtime() { Vesk_default_renderer::set_cg_layer_maker(nullptr); }
        } without;
        // The renderer has to be restarted for the replaced maker to take effect. After that,
        // asking for "CgFX" by name still ends in "GLSL".
        m_renderer.shut_down();
        m_renderer.init(nullptr);
        EXPECT_EQ(m_renderer.get_current_backend_name(), "GLSL");
        m_renderer.set_backend("CgFX");
        EXPECT_EQ(m_renderer.get_current_backend_name(), "GLSL");
    }
    // The replacement is gone by now, and another restart brings the real runtime back.
    m_renderer.shut_down();
    m_renderer.init(nullptr);
    EXPECT_EQ(m_renderer.get_current_backend_name(), "CgFX");

    const unsigned base = m_renderer.get_display_list_base();
    ASSERT_NE(base, Vesk_default_renderer::NO_LISTS);
    // The count goes from 1 to 2 and back to 1 here, and the activation must survive that first
    // stop. Only the second stop, which brings the count to 0, tears everything down.
    m_renderer.init(nullptr);
    EXPECT_EQ(m_renderer.get_init_count(), 2);
    m_renderer.shut_down();
    EXPECT_NE(m_renderer.get_current_activation(), nullptr);
    m_renderer.shut_down();
    // Every activation is gone: nothing released stays reachable.
    EXPECT_EQ(m_renderer.get_current_activation(), nullptr);
    EXPECT_EQ(m_renderer.get_nb_supported_backends(), 0);
    EXPECT_EQ(m_renderer.get_graph_library_count(), 0u);
    // The lists went with the stop; a switch back makes six again, no more.
    for (unsigned i = 0; i < SAMPLE_COUNT; ++i)
        EXPECT_EQ(glIsList(base + i), GL_FALSE) << i;
    // After the last stop the base is NO_LISTS, so nobody can call a list through an old name.
    EXPECT_EQ(m_renderer.get_display_list_base(), Vesk_default_renderer::NO_LISTS);
    m_renderer.init(nullptr);
    const unsigned again = m_renderer.get_display_list_base();
    ASSERT_NE(again, Vesk_default_renderer::NO_LISTS);
    // The names count as lists right after the start, although no object has been compiled into
    // them yet: glGenLists creates empty lists, and glIsList is true for those.
    for (unsigned i = 0; i < SAMPLE_COUNT; ++i)
        EXPECT_EQ(glIsList(again + i), GL_TRUE) << i;
    // The name just after the last object must be free, which shows that the restart reserved no
    // more lists than there are objects.
    EXPECT_EQ(glIsList(again + SAMPLE_COUNT), GL_FALSE);
    EXPECT_EQ(m_renderer.get_nb_supported_backends(), 3);

    QV::VRENDER::Mod_vrender* module = QV::VRENDER::Mod_vrender::instance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_render_plugin_count(), 1u);
    EXPECT_STREQ(module->get_render_plugin_name(0), "default");
    // There is one plug-in, at index 0; an index past it answers null.
    EXPECT_EQ(module->get_renderer(1), nullptr);
}

// The object's vertices as the GL transformed them, through a 2 x 2 viewport that maps
// normalised coordinates x to window x + 1.
std::vector<std::array<float, 3>> feedback(unsigned list)
{
    // Room for 1048576 values. A triangle in the GL_3D format takes 11 of them (token, vertex
    // count, three times x, y, z), so about 95000 triangles fit. On overflow glRenderMode returns
    // a negative number, the loop below does not run, and the object looks empty.
    std::vector<GLfloat> buffer(1 << 20);
    glViewport(0, 0, 2, 2);
    glDepthRange(0, 1);
    // With both matrices at identity the object's own coordinates are the normalised ones. What
    // lies outside -1 to 1 is clipped before it is reported.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The buffer has to be named before feedback mode is entered; GL refuses the switch otherwise.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    // Leaving feedback mode returns how many values were written, which bounds the parsing below.
    const GLint used = glRenderMode(GL_RENDER);
    // Puts back the viewport of the test images. The two matrices stay at identity.
    glViewport(0, 0, SIZE, SIZE);
    std::vector<std::array<float, 3>> points;
    for (GLint i = 0; i < used;) {
        const GLfloat token = buffer[size_t(i++)];
        // Filled triangles, quads and polygons all arrive under this token. Parsing stops at any
        // other, since the length of what follows would not be known. Culled faces are not
        // reported at all, which is why callers switch culling off first.
        if (token != GL_POLYGON_TOKEN)
            break;
        // After the token come the vertex count and then three values for each vertex. Window x
        // and y run from 0 to 2 and depth from 0 to 1, so the shifts bring all three back to -1 to
        // 1: a depth of 0.75 becomes z = 0.5.
        const int n = int(buffer[size_t(i++)]);
        for (int k = 0; k < n; ++k, i += 3)
            points.push_back({buffer[size_t(i)] - 1.0f, buffer[size_t(i + 1)] - 1.0f, 2.0f * buffer[size_t(i + 2)] - 1.0f});
    }
    return points;
}

// A start makes no object: each list is made on its first use in the renderer's context, once,
// and is the list a start names.
TEST_F(Preview_display_test, SampleObjectsAreMadeOnFirstUseInTheirContext)
{
    m_renderer.shut_down();
    m_renderer.init(nullptr);
    const unsigned base = m_renderer.get_display_list_base();
    ASSERT_NE(base, Vesk_default_renderer::NO_LISTS);
    glDisable(GL_CULL_FACE);
    // The lists exist but are empty, so calling one is valid and gives no vertices. The custom
    // object is left out, as it comes from a file.
    for (unsigned object : {PLANE, CUBE, SPHERE, TORUS, TERRAIN})
        EXPECT_TRUE(feedback(base + object).empty()) << object;
    {
        // Another context does not make them: the names are the start's context's.
        Preview_context other(SIZE, SIZE);
        ASSERT_TRUE(other.ready()) << other.problem();
        // In another context the call still answers the list's name, but compiles nothing; the
        // checks after the switch back show that the list stayed empty.
        EXPECT_EQ(m_renderer.sample_list(TERRAIN), base + TERRAIN);
    }
    // The other context was made current when it was created, so the shared one has to be selected
    // again before its lists can be looked at.
    shared->gl.make_current();
    EXPECT_TRUE(feedback(base + TERRAIN).empty());
    const unsigned terrain = m_renderer.sample_list(TERRAIN);
    EXPECT_EQ(terrain, base + TERRAIN);
    const auto points = feedback(terrain);
    EXPECT_GT(points.size(), 100u * 100u);
    // A second request must give the same name and leave the same vertices, so the list was not
    // compiled into again.
    EXPECT_EQ(m_renderer.sample_list(TERRAIN), terrain);
    EXPECT_EQ(feedback(terrain), points);
    EXPECT_TRUE(feedback(base + SPHERE).empty());
    // A number past the last object and a renderer that is not running both answer NO_LISTS, so
    // callers have a single value to test for.
    EXPECT_EQ(m_renderer.sample_list(Sample_object(SAMPLE_COUNT)), Vesk_default_renderer::NO_LISTS);
    m_renderer.shut_down();
    EXPECT_EQ(m_renderer.sample_list(SPHERE), Vesk_default_renderer::NO_LISTS);
    m_renderer.init(nullptr);
}

TEST_F(Preview_display_test, SampleObjectsHaveTheirShapes)
{
    glDisable(GL_CULL_FACE);
    const auto plane = feedback(m_renderer.sample_list(PLANE));
    ASSERT_FALSE(plane.empty());
    // Corners are rounded and collected in a set, because triangles that share a corner report it
    // more than once. The plane has to reach exactly from -1 to 1 in both directions and lie at z
    // = 0.
    std::set<std::pair<int, int>> corners;
    for (const auto& p : plane) {
        EXPECT_NEAR(p[2], 0.0f, 1e-5f);
        corners.insert({int(std::lround(p[0])), int(std::lround(p[1]))});
    }
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}));
    const auto cube = feedback(m_renderer.sample_list(CUBE));
    ASSERT_FALSE(cube.empty());
    // Each coordinate of a corner must be 0.5 or -0.5, which makes a cube of side 1 around the
    // origin.
    for (const auto& p : cube)
        for (float c : p)
            EXPECT_NEAR(std::fabs(c), 0.5f, 1e-5f);
    const auto sphere = feedback(m_renderer.sample_list(SPHERE));
    // The count guards against a coarse ball whose few vertices would all pass the radius check of
    // 0.5 below.
    ASSERT_GT(sphere.size(), 1000u);
    for (const auto& p : sphere)
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 0.5f, 1e-4f);
    // Names are matched in lower case only, and one that is not known falls back to the plane.
    EXPECT_EQ(sample_object_of("Sphere"), PLANE);
    EXPECT_EQ(sample_object_of("torus"), TORUS);
}

TEST_F(Preview_display_test, CustomObjectComesFromTheSettingsFile)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/custom_object_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/tetra.obj";
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the renderer reads it. Faces refer to a position and a texture coordinate by
    // numbers that start at 1.
    std::ofstream(path) << "v 0 0 0\nv 4 0 0\nv 0 4 0\nv 0 0 4\nvt 0 0\nvt 1 0\nvt 0 1\n"
                           "f 1/1 3/3 2/2\nf 1/1 2/2 4/3\nf 1/1 4/3 3/2\nf 2/1 3/2 4/3\n";
    QV::VSETTINGS::Settings* settings = QV::VSETTINGS::Settings::instance();
    // The list is addressed directly, because update_custom_object fills it on request and not on
    // first use.
    const unsigned list = m_renderer.get_display_list_base() + CUSTOM;
    glDisable(GL_CULL_FACE);
    ASSERT_TRUE(settings->set("custom_object", path.c_str()));
    m_renderer.update_custom_object();
    const auto points = feedback(list);
    // Four triangles with three vertices each. Three corners lie 4 units from the origin in the
    // file, so the bound below holds only if the object is scaled to fit; an unscaled one would
    // also be clipped by the feedback and give other vertices.
    EXPECT_EQ(points.size(), 12u);
    for (const auto& p : points)
        EXPECT_LE(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f + 1e-5f);
    // A file that cannot be read leaves the object empty, not the previous one.
    const std::string missing = std::string(folder) + "/missing.obj";
    ASSERT_TRUE(settings->set("custom_object", missing.c_str()));
    m_renderer.update_custom_object();
    EXPECT_TRUE(feedback(list).empty());
    EXPECT_TRUE(shared->log.has("Failed to read the custom object: \"" + missing +
                                "\". Check Custom Objects in Preferences."));
    // Nor is what is no regular file read: a FIFO without a writer, a device that never
    // ends, a folder.
    const std::string fifo = std::string(folder) + "/pipe.obj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and reading /dev/zero has no end, so
    // either would hang the test if it were treated as a file.
    for (const std::string& odd : {fifo, std::string("/dev/zero"), std::string(folder)}) {
        SCOPED_TRACE(odd);
        ASSERT_TRUE(settings->set("custom_object", odd.c_str()));
        m_renderer.update_custom_object();
        EXPECT_TRUE(feedback(list).empty());
        EXPECT_TRUE(shared->log.has("Failed to read the custom object: \"" + odd +
                                    "\". Check Custom Objects in Preferences."));
    }
    ::unlink(fifo.c_str());
    // A plain name is looked up on the "obj" search path.
    {
        QV::SYSTEM::Access_module<QV::PATH::Path_module> paths(true);
        ASSERT_TRUE(paths.bind() && paths.get());
        // The folder becomes the search path for "obj", and the log line below has to show the
        // full path that was found.
        paths->set_path("obj", folder);
        ASSERT_TRUE(settings->set("custom_object", "tetra.obj"));
        m_renderer.update_custom_object();
        EXPECT_EQ(feedback(list).size(), 12u);
        EXPECT_TRUE(shared->log.has("Reading custom object: \"" + path + "\"."));
        ASSERT_TRUE(settings->set("custom_object", "elsewhere.obj"));
        m_renderer.update_custom_object();
        EXPECT_TRUE(feedback(list).empty());
        EXPECT_TRUE(shared->log.has("Failed to read the custom object: \"elsewhere.obj\". Check Custom Objects in Preferences."));
        // With the folder off the search path, the same plain name must no longer be found.
        paths->set_path("obj", "");
        ASSERT_TRUE(settings->set("custom_object", "tetra.obj"));
        m_renderer.update_custom_object();
        EXPECT_TRUE(feedback(list).empty()) << "found in the working folder, not on the search path";
    }
    // The settings are shared by the whole process, so the object is taken out again before its
    // file is deleted.
    ASSERT_TRUE(settings->set("custom_object", ""));
    m_renderer.update_custom_object();
    EXPECT_TRUE(feedback(list).empty());
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(Preview_display_test, NoneDrawsTheFixedGrey)
{
    IGraph_node* node = m_scene.load(FLAT, "n");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("None");
    ASSERT_EQ(m_renderer.get_current_backend_name(), "None");
    const Rgba centre = draw(node, "sphere");
    EXPECT_EQ(centre.r, centre.g);
    EXPECT_EQ(centre.g, centre.b);
    // The bounds only ask for a lit grey, neither nearly black nor nearly white; the exact shade
    // depends on lighting and is not fixed here.
    EXPECT_GT(centre.r, 40);
    EXPECT_LT(centre.r, 240);
    // The sphere does not reach the corner, so a black pixel there shows that only the object was
    // shaded.
    const Rgba corner = draw(node, "sphere", 1, 1);
    EXPECT_EQ(corner.r, 0);
    // The material's list is made once and replayed.
    const unsigned list = QV::VSDK::Vesk_activated_node_safe::get_display_list();
    // The result is not looked at: the draw is repeated only to see that the material keeps its
    // list.
    draw(node, "sphere");
    EXPECT_EQ(QV::VSDK::Vesk_activated_node_safe::get_display_list(), list);
    node->release();
}

// The sphere is drawn without a list of its own, each time the same; the other objects are
// still made once into theirs.
TEST_F(Preview_display_test, TheSphereIsDrawnWithoutAListAndTheOtherObjectsFromTheirs)
{
    IGraph_node* node = m_scene.load(FLAT, "n");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("None");
    const unsigned base = m_renderer.get_display_list_base();
    ASSERT_NE(base, Vesk_default_renderer::NO_LISTS);
    // The red of every pixel: "None" draws grey.
    const auto image = [&](const char* target) {
        // Collects all 4096 pixels, row by row, so that two draws can be compared exactly and not
        // just at the centre.
        std::vector<int> reds;
        draw(node, target);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                reds.push_back(shared->gl.pixel(x, y).r);
        return reds;
    };
    const auto lit = [](const std::vector<int>& reds) {
        // The same threshold of 40 that separates the grey material from the background in the
        // test above.
        return std::count_if(reds.begin(), reds.end(), [](int red) { return red > 40; });
    };
    const auto sphere = image("sphere");
    // The buffer's arrays are the draw's alone.
    GLint bound = -1;
    // Arrays or a buffer left bound by the sphere's draw would be picked up by whatever draws next
    // from client memory, so the state is checked right after it.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    // The lit area must lie between 204 and 2048 of the 4096 pixels: enough for a real sphere, but
    // less than half the image.
    EXPECT_GT(lit(sphere), SIZE * SIZE / 20);
    EXPECT_LT(lit(sphere), SIZE * SIZE / 2);
    EXPECT_EQ(image("sphere"), sphere);
    const auto cube = image("cube");
    EXPECT_GT(lit(cube), 0);
    EXPECT_NE(cube, sphere);
    // Cube and sphere are drawn again in turn, so state left by one way of drawing would change
    // the other's image.
    EXPECT_EQ(image("cube"), cube);
    EXPECT_EQ(image("sphere"), sphere);
    glDisable(GL_CULL_FACE);
    // The sphere's list is still empty after three draws, while the cube's was filled by its
    // first.
    EXPECT_TRUE(feedback(base + SPHERE).empty());
    EXPECT_FALSE(feedback(base + CUBE).empty());
    node->release();
}

// The renderer stopped in one context and started in another draws there: its objects and
// the "None" material are made in the context it starts in, and the first context keeps none.
TEST_F(Preview_display_test, LaterContextDrawsItsOwnObjects)
{
    IGraph_node* node = m_scene.load(FLAT, "n");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("None");
    draw(node, "sphere");
    const unsigned base = m_renderer.get_display_list_base();
    const unsigned material = QV::VSDK::Vesk_activated_node_safe::get_display_list();
    ASSERT_NE(material, 0u);
    // Stopped while the first context is still current, because display lists can only be deleted
    // in the context that holds them.
    m_renderer.shut_down();
    EXPECT_EQ(glIsList(base + SPHERE), GL_FALSE);
    EXPECT_EQ(glIsList(material), GL_FALSE);
    {
        Preview_context other(SIZE, SIZE);
        ASSERT_TRUE(other.ready()) << other.problem();
        // This context is now the current one, so the lists and the material are made here. The
        // back end is chosen again, as a start selects the default one.
        m_renderer.init(nullptr);
        m_renderer.set_backend("None");
        glDisable(GL_CULL_FACE);
        for (unsigned object : {PLANE, CUBE, SPHERE, TORUS, TERRAIN})
            EXPECT_FALSE(feedback(m_renderer.sample_list(Sample_object(object))).empty()) << object;
        other.clear();
        // The fixture's draw clears and reads the shared context, so the steps are written out
        // here for the other one.
        QV::VSDK::Vesk_render_options_impl* options = TESTING::make_options(node, "sphere", SIZE, SIZE);
        m_renderer.render(options, nullptr);
        options->release();
        const Rgba centre = other.pixel(SIZE / 2, SIZE / 2);
        EXPECT_EQ(centre.r, centre.g);
        EXPECT_EQ(centre.g, centre.b);
        EXPECT_GT(centre.r, 40);
        EXPECT_LT(centre.r, 240);
        EXPECT_EQ(other.pixel(1, 1).r, 0);
        // The stop comes before the block ends and destroys the context, while the renderer's
        // lists can still be deleted.
        m_renderer.shut_down();
    }
    shared->gl.make_current();
    // Leaves the renderer running in the shared context.
    m_renderer.init(nullptr);
    node->release();
}

// A start reads no default shader; the first surface drawn with GLSL reads them and is lit by
// the default light.
TEST_F(Preview_display_test, TheDefaultShadersAreReadForTheFirstSurface)
{
    // A restart gives an activation that has drawn nothing yet, whatever happened before this
    // test.
    m_renderer.shut_down();
    m_renderer.init(nullptr);
    ASSERT_TRUE(m_renderer.load_scene(nullptr, nullptr, nullptr));
    m_renderer.set_backend("GLSL");
    auto* glsl = dynamic_cast<QV::VSDK::Vesk_activation_glsl*>(m_renderer.get_current_activation());
    ASSERT_NE(glsl, nullptr);
    // Choosing the back end must not read the shaders either; only the draw further down may.
    EXPECT_FALSE(glsl->defaults_read());
    IGraph_node* surface = m_scene.load("<node name=\"l\" class=\"Lit\"/>", "l");
    ASSERT_NE(surface, nullptr);
    const Rgba centre = draw(surface, "sphere");
    EXPECT_TRUE(glsl->defaults_read());
    EXPECT_NE(glsl->get_default_light(), nullptr);
    // Lit starts from black and adds only what the lights give. As the scene has none, any colour
    // at all has to come from the default light.
    EXPECT_GT(int(centre.r) + int(centre.g) + int(centre.b), 0);
    surface->release();
}

TEST_F(Preview_display_test, GlslPreviewShowsTheGraphsColourAndFollowsEdits)
{
    std::string messages;
    IGraph_node* node = m_scene.load(FLAT, "n", &messages);
    ASSERT_NE(node, nullptr) << messages;
    m_renderer.set_backend("GLSL");
    const Rgba centre = draw(node, "sphere");
    // 0.5 and 0.25 of 255 are 127.5 and 63.75, hence 128 and 64. The tolerance of 2 leaves room
    // for rounding in the driver.
    EXPECT_NEAR(centre.r, 255, 2);
    EXPECT_NEAR(centre.g, 128, 2);
    EXPECT_NEAR(centre.b, 64, 2);
    EXPECT_EQ(draw(node, "sphere", 1, 1).r, 0);
    // An edit reaches the cached program's uniforms without a recompile.
    QV::COMPILER::Graph_value green;
    green.numbers = {0.0, 1.0, 0.0, 1.0};
    // The arguments are the graph drawn, the node that owns the input, the input and the new
    // value. Here the graph is the node itself, so its name comes twice.
    EXPECT_TRUE(m_renderer.interactive_parameter_change("n", "n", "c", green));
    const Rgba edited = draw(node, "sphere");
    EXPECT_EQ(edited.r, 0);
    EXPECT_EQ(edited.g, 255);
    // The editor's notice of that drag step keeps the program; the next notice, a real edit,
    // drops it.
    auto* glsl = dynamic_cast<QV::VSDK::Vesk_activation_glsl*>(m_renderer.get_current_activation());
    ASSERT_NE(glsl, nullptr);
    // The address is kept to see whether the cached entry is still the same object after the next
    // notice.
    const auto* program = glsl->get_cached_active_node("n");
    ASSERT_NE(program, nullptr);
    // A drag step is followed by the editor's own notice of the same change. Dropping the program
    // then would compile again for each step, so the activation lets one notice pass after a
    // change that reached a uniform. The second call finds nothing left to let pass and drops the
    // entry.
    glsl->clear_cache("n");
    EXPECT_EQ(glsl->get_cached_active_node("n"), program);
    EXPECT_EQ(draw(node, "sphere").g, 255);
    glsl->clear_cache("n");
    EXPECT_EQ(glsl->get_cached_active_node("n"), nullptr);
    // A change the program has no uniform for leaves the next notice free to drop it.
    draw(node, "sphere");
    // The change fails, so it must not earn a pass for the next notice, which has to drop the
    // program at once.
    EXPECT_FALSE(m_renderer.interactive_parameter_change("n", "n", "missing", green));
    glsl->clear_cache("n");
    EXPECT_EQ(glsl->get_cached_active_node("n"), nullptr);
    node->release();
}

// An uncompressed 8 x 2 texture (one row would make it a 1D texture): its left half red, its
// right half green.
void write_stripes(const std::string& path)
{
    // 32 words make 128 bytes: the four-byte signature and the 124 bytes of the header. Words that
    // are not set stay 0. They are written as they lie in memory, which gives the file's
    // little-endian layout on a little-endian machine.
    std::uint32_t header[32] = {0};
    header[0] = 0x20534444;                          // "DDS "
    header[1] = 124;                                 // header size
    header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;      // caps, height, width, pitch, pixel format
    header[3] = 2;                                   // height
    header[4] = 8;                                   // width
    header[5] = 8 * 4;                               // pitch
    header[19] = 32;                                 // pixel format size
    header[20] = 0x41;                               // RGB with alpha
    header[22] = 32;                                 // bits per pixel
    header[23] = 0x00ff0000, header[24] = 0x0000ff00, header[25] = 0x000000ff, header[26] = 0xff000000;
    header[27] = 0x1000;                             // a texture
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // Sixteen texels are two rows of eight. The remainder by 8 is the column, so columns 0 to 3
    // are red and 4 to 7 are green in both rows.
    for (int x = 0; x < 16; ++x) {
        const unsigned char texel[4] = {0, static_cast<unsigned char>(x % 8 < 4 ? 0 : 255),
                                        static_cast<unsigned char>(x % 8 < 4 ? 255 : 0), 255};  // B G R A
        out.write(reinterpret_cast<const char*>(texel), 4);
    }
}

// A texture parameter shows its texels across the plane's texture coordinates.
TEST_F(Preview_display_test, TextureShowsItsTexels)
{
    char folder[] = "/tmp/preview_texture_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/stripes.dds";
    write_stripes(path);
    // A scene of its own, since Textured is not among the classes of the fixture's scene.
    Preview_scene scene(DISPLAYED);
    IGraph_node* node = scene.load("<node name=\"x\" class=\"Textured\"><input name=\"image\" value=\"" + path +
                                       "\"/></node>",
                                   "x");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("GLSL");
    // Both points lie 16 pixels from the centre, well away from the edge between the halves, where
    // filtering could mix red and green.
    const Rgba left = draw(node, "plane", SIZE / 2 - 16, SIZE / 2);
    const Rgba right = draw(node, "plane", SIZE / 2 + 16, SIZE / 2);
    EXPECT_NEAR(left.r, 255, 2);
    EXPECT_NEAR(left.g, 0, 2);
    EXPECT_NEAR(right.r, 0, 2);
    EXPECT_NEAR(right.g, 255, 2);
    node->release();
    std::remove(path.c_str());
    rmdir(folder);
}

// A debug record that shows another output of the node draws that output's colour.
TEST_F(Preview_display_test, DebugRecordShowsTheDebuggedValue)
{
    Preview_scene scene(DISPLAYED);
    IGraph_node* node = scene.load("<node name=\"two\" class=\"Two_outputs\"/>", "two");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("GLSL");
    // Without a debug record the first output is drawn, which gives the red to compare with.
    const Rgba first = draw(node, "sphere");
    EXPECT_NEAR(first.r, 255, 2);
    EXPECT_NEAR(first.b, 0, 2);
    shared->gl.clear();
    // The last argument names the output to show. The fixture's draw has no such argument, so its
    // steps are repeated here, clearing included.
    QV::VSDK::Vesk_render_options_impl* options = TESTING::make_options(node, "sphere", SIZE, SIZE, "other");
    m_renderer.render(options, nullptr);
    options->release();
    const Rgba other = shared->gl.pixel(SIZE / 2, SIZE / 2);
    EXPECT_NEAR(other.r, 0, 2);
    EXPECT_NEAR(other.g, 64, 2);
    EXPECT_NEAR(other.b, 255, 2);
    node->release();
}

// A node whose shader never leaves a loop is drawn in plain magenta, and the log says which
// loop; a loop that ends draws its value as before. Only the object is marked, not the
// background.
TEST_F(Preview_display_test, EndlessLoopIsBoundedAndShownInMagenta)
{
    // Endless lowers green without end and has no value to show, so it cannot turn magenta by its
    // own arithmetic. Counted adds 0.001 five hundred times and ends at 0.5, or 128; it makes sure
    // that a long but finite loop is not cut short.
    Preview_scene scene("shader Endless { input: Color c = Color(0.0, 1.0, 0.0, 1.0); output: Color result;\n"
                        "  void main() { result = c; while (true) { result.g -= 0.001; } } };\n"
                        "shader Counted { output: Color result;\n"
                        "  void main() { float s = 0.0; for (int i = 0; i < 500; ++i) s += 0.001;\n"
                        "    result = Color(s, s, 0.0, 1.0); } };\n");
    m_renderer.set_backend("GLSL");
    struct {
        const char* xml;
        const char* name;
        Rgba expected;
        bool reported;
    } cases[] = {{"<node name=\"e\" class=\"Endless\"/>", "e", {255, 0, 255, 255}, true},
                 {"<node name=\"k\" class=\"Counted\"/>", "k", {128, 128, 0, 255}, false}};
    for (const auto& c : cases) {
        std::string messages;
        IGraph_node* node = scene.load(c.xml, c.name, &messages);
        ASSERT_NE(node, nullptr) << messages;
        // Emptied for each case, so that the message from the endless loop is not found again when
        // the counted one is checked.
        shared->log.clear();
        const Rgba centre = draw(node, "sphere");
        EXPECT_NEAR(centre.r, c.expected.r, 2) << c.name;
        EXPECT_NEAR(centre.g, c.expected.g, 2) << c.name;
        EXPECT_NEAR(centre.b, c.expected.b, 2) << c.name;
        EXPECT_EQ(shared->log.contains("never ends; the preview stops it after"), c.reported) << c.name;
        // The background has to stay black in red and blue, the two channels that magenta would
        // fill.
        const Rgba corner = draw(node, "sphere", 1, 1);
        EXPECT_EQ(corner.r, 0) << c.name;
        EXPECT_EQ(corner.b, 0) << c.name;
        node->release();
    }
}

TEST_F(Preview_display_test, InputEndingInAnUnderscoreIsBound)
{
    IGraph_node* node = m_scene.load(TINTED, "t");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("GLSL");
    // The default of the input is pure green. An input that was not bound would leave its uniform
    // at 0 and the pixel black.
    const Rgba centre = draw(node, "cube");
    EXPECT_EQ(centre.r, 0);
    EXPECT_EQ(centre.g, 255);
    auto* activation = dynamic_cast<QV::VSDK::Vesk_activation_glsl*>(m_renderer.get_current_activation());
    ASSERT_NE(activation, nullptr);
    auto* activated = dynamic_cast<QV::VSDK::Vesk_activated_node_glsl*>(activation->get_cached_active_node("t"));
    ASSERT_NE(activated, nullptr);
    ASSERT_NE(activated->get_current_program(), nullptr);
    // Every input uniform the program uses has its parameter in the binding, and only those:
    // the default light's intensity, which this unlit surface never reads, is not.
    const auto& bound = activated->get_current_program()->get_parameter_uniforms();
    const unsigned program = activated->get_current_program()->get_program();
    // A uniform is known by node and input joined by an underscore: "t" and "tint_" give
    // "t_tint_". The trailing underscore belongs to the input and must survive.
    EXPECT_TRUE(bound.count("t_tint_"));
    for (unsigned i = 0; i < activated->get_parameter_count(); ++i) {
        const std::string name = activated->get_parameter_name(i);
        const int location =
            m_renderer.get_extensions()->glGetUniformLocation(program, QV::GEN_GL::parameter_uniform_name(name).c_str());
        // Checked in both directions. GL answers -1 for a uniform the linked program does not use,
        // so a parameter must be in the map exactly when its location is not -1.
        EXPECT_EQ(bound.count(name) != 0, location != -1) << name;
    }
    node->release();
}

TEST_F(Preview_display_test, LitShaderIsBrighterOnTheLightsSide)
{
    IGraph_node* node = m_scene.load(LAMP, "light0");
    ASSERT_NE(node, nullptr);
    m_renderer.set_backend("GLSL");
    // An identity camera matrix, so the directions of the drag are those of the view.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // No light is on, so the drag moves the default light, in camera space: 30 gives x = 3.
    m_renderer.manipulate_selected_lights(30, 0, identity);
    // Lamp shades by the angle between the normal and the light's position. Right of the centre
    // the sphere's normals lean right, towards the light, so that point must be clearly brighter;
    // the margin of 60 keeps rounding from deciding.
    const Rgba right = draw(node, "sphere", SIZE / 2 + 12, SIZE / 2);
    const Rgba left = draw(node, "sphere", SIZE / 2 - 12, SIZE / 2);
    EXPECT_GT(int(right.r), int(left.r) + 60);
    // Twice as far and the other way, so the light passes the middle and ends on the left. The
    // same two pixels must then change places in brightness.
    m_renderer.manipulate_selected_lights(-60, 0, identity);
    const Rgba right_after = draw(node, "sphere", SIZE / 2 + 12, SIZE / 2);
    const Rgba left_after = draw(node, "sphere", SIZE / 2 - 12, SIZE / 2);
    EXPECT_GT(int(left_after.r), int(right_after.r) + 60);
    node->release();
}

// Two inputs whose uniforms would meet on one name: the compiler numbers one of them, and a
// drag of either input reaches its own uniform, through each back end's cached programs.
TEST_F(Preview_display_test, DraggedInputsReachTheirOwnUniformWhereTheirNamesWouldMeet)
{
    // Blend shows its own input in red and the attached node's colour in green, so each of the two
    // inputs has a channel to itself and a mix-up cannot hide.
    Preview_scene scene("shader Pick { input: Color c = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
                        "  void main() { result = c; } };\n"
                        "shader Blend { input: Color b_c = Color(0.0, 0.0, 0.0, 1.0);\n"
                        "    Color other = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
                        "  void main() { result = Color(b_c.r, other.g, 0.0, 1.0); } };\n");
    // "a_b".c and "a".b_c both want the uniform "a_b_c".
    IGraph_node* node = scene.load("<node name=\"a_b\" class=\"Pick\"/>"
                                   "<node name=\"a\" class=\"Blend\"><input name=\"other\"><attachment "
                                   "target_name=\"result\" target_node=\"a_b\"/></input></node>",
                                   "a");
    ASSERT_NE(node, nullptr);
    struct Step {
        const char* owner;
        const char* input;
        std::vector<double> value;
        int red, green;
    };
    // The steps build on each other: a drag keeps what earlier ones set. Red therefore stays 255
    // in the last step, while green falls to 0.5 of 255, or 128.
    const Step steps[] = {
        {"a_b", "c", {0.0, 1.0, 0.0, 1.0}, 0, 255},
        {"a", "b_c", {1.0, 0.0, 0.0, 1.0}, 255, 255},
        {"a_b", "c", {0.0, 0.5, 0.0, 1.0}, 255, 128},
    };
    for (const char* backend : {"GLSL", "CgFX"}) {
        SCOPED_TRACE(backend);
        m_renderer.set_backend(backend);
        // Black for the second back end too, although the first one's drags have gone before: they
        // reached only the programs' uniforms and left the graph's own values alone.
        const Rgba before = draw(node, "plane");
        EXPECT_NEAR(before.r, 0, 2);
        EXPECT_NEAR(before.g, 0, 2);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.owner) + "." + step.input);
            QV::COMPILER::Graph_value value;
            value.numbers = step.value;
            // The graph drawn is "a" in each step, even where the dragged input belongs to "a_b",
            // which is only attached to it.
            m_renderer.interactive_parameter_change("a", step.owner, step.input, value);
            const Rgba after = draw(node, "plane");
            EXPECT_NEAR(after.r, step.red, 2);
            EXPECT_NEAR(after.g, step.green, 2);
        }
    }
    node->release();
}

// A scene environment that is a packaged graph is drawn through each back end. A drag of an
// inner node's input names the inner node: it reaches the environment live or says that it
// did not, and the model's change of that input, as the editor's notifier hands it on, draws
// the new value.
TEST_F(Preview_display_test, DraggedInputInsideAPackagedEnvironmentIsNeverLeftStale)
{
    IGraph_node* mirror = m_scene.load("<ambrel name=\"Sky_wrap\" is_graph=\"true\"><output name=\"result\" type=\"Color\"/>"
                                       "<node name=\"inner_sky\" class=\"Sky\"><output name=\"result\">"
                                       "<attachment target_name=\"result\"/></output></node></ambrel>"
                                       "<node name=\"m\" class=\"Mirror\"/><node name=\"wrapped\" class=\"Sky_wrap\"/>",
                                       "m");
    ASSERT_NE(mirror, nullptr);
    IGraph_node* wrapped = m_scene.library()->get_node("wrapped");
    ASSERT_NE(wrapped, nullptr);
    // The inner node belongs to the class of the packaged graph and not to the wrapped instance,
    // so it is reached through the class.
    const auto* graph = static_cast<const QV::COMPILER::Ambrel_node_class*>(QV::VSDK::unwrap_graph_node(wrapped)->get_class());
    ASSERT_EQ(graph->nodes().size(), 1u);
    QV::COMPILER::Graph_node* inner = graph->nodes()[0].get();
    QV::COMPILER::Graph_parameter* top = inner->inputs().find("top");
    ASSERT_NE(top, nullptr);
    struct Step {
        std::vector<double> top;
        Rgba expected;
    };
    const Step steps[] = {{{1.0, 0.0, 0.0}, {255, 0, 0, 255}}, {{0.0, 0.0, 1.0}, {0, 0, 255, 255}}};
    // Kept so that the second back end starts from the same value; unlike a drag, the steps below
    // change the model itself.
    const QV::COMPILER::Graph_value first = top->get_value();
    for (const char* backend : {"GLSL", "CgFX"}) {
        SCOPED_TRACE(backend);
        top->set_value(first);
        m_renderer.set_backend(backend);
        // Set again for each back end, after the switch.
        m_renderer.set_environment_shader(wrapped);
        const Rgba before = draw(mirror, "plane");
        EXPECT_NEAR(before.r, 0, 2);
        EXPECT_NEAR(before.g, 255, 2);
        EXPECT_NEAR(before.b, 128, 2);
        for (const Step& step : steps) {
            QV::COMPILER::Graph_value value;
            value.numbers = step.top;
            // Either answer is allowed, but a true one is a promise: the next draw must already
            // show the dragged value. After a false one nothing is checked until the model has
            // changed.
            if (m_renderer.interactive_parameter_change("inner_sky", "inner_sky", "top", value)) {
                const Rgba dragged = draw(mirror, "plane");
                EXPECT_NEAR(dragged.r, step.expected.r, 2);
                EXPECT_NEAR(dragged.g, step.expected.g, 2);
                EXPECT_NEAR(dragged.b, step.expected.b, 2);
            }
            // The model changes first and the notice follows, because the redraw reads the value
            // from the model.
            top->set_value(value);
            // The notice arrives through the interface that the editor's notifier uses, so the
            // activation of each back end has to implement it.
            auto* notified =
                dynamic_cast<QV::VESKGUI::Graph_notifier::Clear_cache_callback*>(m_renderer.get_current_activation());
            ASSERT_NE(notified, nullptr);
            notified->dependent_changed(inner);
            const Rgba changed = draw(mirror, "plane");
            EXPECT_NEAR(changed.r, step.expected.r, 2);
            EXPECT_NEAR(changed.g, step.expected.g, 2);
            EXPECT_NEAR(changed.b, step.expected.b, 2);
        }
    }
    // The cast selects the overload that takes a node; there is also one that takes a name. The
    // environment is cleared before the node is released below.
    m_renderer.set_environment_shader(static_cast<IGraph_node*>(nullptr));
    wrapped->release();
    mirror->release();
}

// A light's input and a surface input whose uniforms would meet on one name ("a".b_c and
// "a_b".c): a drag of either reaches its own uniform, through each back end.
TEST_F(Preview_display_test, DraggedLightInputsReachTheirOwnUniform)
{
    // The surface adds its own colour to the light's, and both start black, so red and green in
    // the image can come only from the drags.
    Preview_scene scene("annotation light_type(String type);\n"
                        "shader Lit_c { input: Color c = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
                        "  void main() { Light_iterator li; Color sum = c; foreach (li) { sum += li.contribution; }\n"
                        "    result = sum; } };\n"
                        "shader Light_b_c { input: float3 b_c = float3(0.0, 0.0, 0.0); output: float3 result;\n"
                        "  void main() { result = b_c; } } { light_type(\"point\"); };\n");
    IGraph_node* surface = scene.load("<node name=\"a_b\" class=\"Lit_c\"/><node name=\"a\" class=\"Light_b_c\"/>", "a_b");
    ASSERT_NE(surface, nullptr);
    // The renderer holds a reference on its library. This one is taken for it, and setting the
    // library to null at the end lets the renderer give it up.
    scene.library()->reference();
    m_renderer.set_graph_library(scene.library());
    std::vector<Vesk_default_renderer::Light_instance> lights(1);
    // Lights are listed by name and looked up in the renderer's library, which is why the library
    // is set first.
    lights[0].shader_name = "a";
    m_renderer.set_light_list(lights);
    struct Step {
        const char* owner;
        const char* input;
        std::vector<double> value;
        int red, green;
    };
    // The drags add up as light plus surface colour: green 1, then red 1 next to it, then green
    // 0.5, which is 128, with red unchanged.
    const Step steps[] = {
        {"a", "b_c", {0.0, 1.0, 0.0}, 0, 255},
        {"a_b", "c", {1.0, 0.0, 0.0, 1.0}, 255, 255},
        {"a", "b_c", {0.0, 0.5, 0.0}, 255, 128},
    };
    for (const char* backend : {"GLSL", "CgFX"}) {
        SCOPED_TRACE(backend);
        m_renderer.set_backend(backend);
        const Rgba before = draw(surface, "plane");
        EXPECT_NEAR(before.r, 0, 2);
        EXPECT_NEAR(before.g, 0, 2);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.owner) + "." + step.input);
            QV::COMPILER::Graph_value value;
            value.numbers = step.value;
            // The owner also stands for the graph here, as neither node is part of the other.
            // Unlike in the packaged environment above, the change has to arrive live.
            EXPECT_TRUE(m_renderer.interactive_parameter_change(step.owner, step.owner, step.input, value));
            const Rgba after = draw(surface, "plane");
            EXPECT_NEAR(after.r, step.red, 2);
            EXPECT_NEAR(after.g, step.green, 2);
        }
    }
    // The light list is emptied before the library that its names refer to is taken away.
    m_renderer.set_light_list({});
    m_renderer.set_graph_library(nullptr);
    surface->release();
}

// A light or a volume that is a packaged graph around one node draws as that node does, through
// each back end.
TEST_F(Preview_display_test, PackagedLightsAndVolumesDrawAsTheNodeInside)
{
    IGraph_node* lit = m_scene.load(
        "<ambrel name=\"Light_wrap\" is_graph=\"true\"><output name=\"result\" type=\"float3\"/>"
        "<node name=\"inner_light\" class=\"Coloured_light\"><input name=\"intensity\" value=\"0 1 0\"/>"
        "<output name=\"result\"><attachment target_name=\"result\"/></output></node></ambrel>"
        "<ambrel name=\"Fog_wrap\" is_graph=\"true\"><output name=\"result\" type=\"Color\"/>"
        "<node name=\"inner_fog\" class=\"Fog\"><output name=\"result\"><attachment target_name=\"result\"/></output>"
        "</node></ambrel>"
        "<node name=\"l\" class=\"Lit\"/><node name=\"wrapped_light\" class=\"Light_wrap\"/>"
        "<node name=\"wrapped_fog\" class=\"Fog_wrap\"/>",
        "l");
    ASSERT_NE(lit, nullptr);
    // A reference for the renderer, which looks up the light by name in this library.
    m_scene.library()->reference();
    m_renderer.set_graph_library(m_scene.library());
    IGraph_node* fog = m_scene.library()->get_node("wrapped_fog");
    ASSERT_NE(fog, nullptr);
    struct Case {
        const char* name;
        const char* light;
        IGraph_node* volume;
        Rgba expected;
    };
    // The inner light's green overrides the class's default red, so a green pixel shows that the
    // value set inside the package was used. In the second case the default light saturates the
    // surface to white, and the fog's 1, 0.5, 0 turns that into 255, 128, 0.
    const Case cases[] = {{"packaged light", "wrapped_light", nullptr, {0, 255, 0, 255}},
                          {"packaged volume behind the default light", nullptr, fog, {255, 128, 0, 255}}};
    for (const char* backend : {"GLSL", "CgFX"}) {
        SCOPED_TRACE(backend);
        m_renderer.set_backend(backend);
        for (const Case& c : cases) {
            std::vector<Vesk_default_renderer::Light_instance> lights;
            if (c.light) {
                lights.emplace_back();
                lights.back().shader_name = c.light;
            }
            // An empty list brings the default light back for the volume's case.
            m_renderer.set_light_list(lights);
            m_renderer.set_volume_shader(c.volume);
            const Rgba pixel = draw(lit, "plane");
            EXPECT_NEAR(pixel.r, c.expected.r, 2) << c.name;
            EXPECT_NEAR(pixel.g, c.expected.g, 2) << c.name;
            EXPECT_NEAR(pixel.b, c.expected.b, 2) << c.name;
        }
    }
    m_renderer.set_light_list({});
    // The volume is cleared before the fog's node is released.
    m_renderer.set_volume_shader(static_cast<IGraph_node*>(nullptr));
    m_renderer.set_graph_library(nullptr);
    fog->release();
    lit->release();
}

// A surface that sums what its lights give is drawn with the preview's default light when the
// scene has none, and with the scene's lights, in their colours, when it has some; a light
// that gives nothing leaves the surface as unlit.
TEST_F(Preview_display_test, SurfacesAreLitByTheScenesLightsOrTheDefaultLight)
{
    IGraph_node* surface = m_scene.load("<node name=\"l\" class=\"Lit\"/>", "l");
    ASSERT_NE(surface, nullptr);
    // The preview scene's lights, in a library the renderer holds a reference on.
    Preview_scene scene(CLASSES);
    IGraph_node* red = scene.load("<node name=\"red\" class=\"Coloured_light\"/>"
                                  "<node name=\"green\" class=\"Coloured_light\"><input name=\"intensity\" value=\"0 0.5 0\"/></node>"
                                  "<node name=\"dark\" class=\"Coloured_light\"><input name=\"intensity\" value=\"0 0 0\"/></node>",
                                  "red");
    ASSERT_NE(red, nullptr);
    // Only the library has to keep the light alive from here on, because the list below names it
    // by a string.
    red->release();
    scene.library()->reference();
    m_renderer.set_backend("GLSL");
    m_renderer.set_graph_library(scene.library());
    auto* glsl = dynamic_cast<QV::VSDK::Vesk_activation_glsl*>(m_renderer.get_current_activation());
    ASSERT_NE(glsl, nullptr);
    // Checked before any pixel, so that missing default shaders are reported as such and not as a
    // wrong colour.
    ASSERT_NE(glsl->get_default_light(), nullptr) << "default_shaders.kvd was not read";
    ASSERT_NE(glsl->get_default_environment(), nullptr);
    struct Case {
        const char* name;
        std::vector<const char*> lights;
        Rgba expected;
    };
    // With no light listed the default light saturates the surface to white. A listed light
    // replaces it entirely: "dark" gives nothing and the result is black, not white. Two lights
    // add up, red 1 and green 0.5, to 255, 128, 0.
    const Case cases[] = {
        {"default light", {}, {255, 255, 255, 255}},
        {"red light", {"red"}, {255, 0, 0, 255}},
        {"green light", {"green"}, {0, 128, 0, 255}},
        {"two lights", {"red", "green"}, {255, 128, 0, 255}},
        {"a light that gives nothing", {"dark"}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        std::vector<Vesk_default_renderer::Light_instance> lights;
        for (const char* name : c.lights) {
            Vesk_default_renderer::Light_instance light;
            light.shader_name = name;
            lights.push_back(light);
        }
        m_renderer.set_light_list(lights);
        const Rgba pixel = draw(surface, "plane");
        EXPECT_NEAR(pixel.r, c.expected.r, 2) << c.name;
        EXPECT_NEAR(pixel.g, c.expected.g, 2) << c.name;
        EXPECT_NEAR(pixel.b, c.expected.b, 2) << c.name;
    }
    m_renderer.set_light_list({});
    m_renderer.set_graph_library(nullptr);
    surface->release();
}

// Environment lookups of a surface answer the scene's environment, or the dark default one;
// the scene's volume filters what the surface gives.
TEST_F(Preview_display_test, SurfacesSeeTheScenesEnvironmentAndVolume)
{
    IGraph_node* mirror = m_scene.load("<node name=\"m\" class=\"Mirror\"/><node name=\"sky\" class=\"Sky\"/>"
                                       "<node name=\"fog\" class=\"Fog\"/><node name=\"l\" class=\"Lit\"/>",
                                       "m");
    ASSERT_NE(mirror, nullptr);
    // Each look-up hands out a reference of its own, which is released at the end.
    IGraph_node* sky = m_scene.library()->get_node("sky");
    IGraph_node* fog = m_scene.library()->get_node("fog");
    IGraph_node* lit = m_scene.library()->get_node("l");
    m_renderer.set_backend("GLSL");
    struct Case {
        const char* name;
        IGraph_node* surface;
        IGraph_node* environment;
        IGraph_node* volume;
        Rgba expected;
    };
    // Without an environment the reflection is black. The sky's 0, 1, 0.5 gives 0, 255, 128, and
    // the fog over a white surface gives 255, 128, 0.
    const Case cases[] = {
        {"default environment", mirror, nullptr, nullptr, {0, 0, 0, 255}},
        {"scene environment", mirror, sky, nullptr, {0, 255, 128, 255}},
        {"volume behind the default light", lit, nullptr, fog, {255, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        // Both are set for every case, with null where a case has none, so nothing stays from the
        // case before.
        m_renderer.set_environment_shader(c.environment);
        m_renderer.set_volume_shader(c.volume);
        const Rgba pixel = draw(c.surface, "plane");
        EXPECT_NEAR(pixel.r, c.expected.r, 2) << c.name;
        EXPECT_NEAR(pixel.g, c.expected.g, 2) << c.name;
        EXPECT_NEAR(pixel.b, c.expected.b, 2) << c.name;
    }
    m_renderer.set_environment_shader(static_cast<IGraph_node*>(nullptr));
    m_renderer.set_volume_shader(static_cast<IGraph_node*>(nullptr));
    lit->release();
    fog->release();
    sky->release();
    mirror->release();
}

// The same node, object, lights, environment and volume drawn through "CgFX" and through
// "GLSL" give the same image: flat and lit surfaces, the default and the scene's lights, an
// environment reflected, a volume behind the scene's lights, a texture and the editor's sample
// shaders (a colour, a light and a sky). (The default light
// is brighter through "CgFX", so a lit surface under it saturates in both.)
TEST_F(Preview_display_test, CgfxAndGlslDrawTheSameImage)
{
    char folder[] = "/tmp/preview_same_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/stripes.dds";
    write_stripes(path);
    IGraph_node* mirror = m_scene.load("<node name=\"m\" class=\"Mirror\"/><node name=\"sky\" class=\"Sky\"/>"
                                       "<node name=\"fog\" class=\"Fog\"/><node name=\"l\" class=\"Lit\"/>"
                                       "<node name=\"n\" class=\"Flat\"/><node name=\"dim\" class=\"Dim_lit\"/>"
                                       "<node name=\"mixed\" class=\"Mixed\"><input name=\"mode\" value=\"1\"/></node>",
                                       "m");
    ASSERT_NE(mirror, nullptr);
    Preview_scene displayed(DISPLAYED);
    IGraph_node* textured = displayed.load("<node name=\"x\" class=\"Textured\"><input name=\"image\" value=\"" + path +
                                               "\"/></node>",
                                           "x");
    ASSERT_NE(textured, nullptr);
    // The editor's sample shaders, beside the test's own classes (which declare the annotation).
    std::ifstream sample_file(std::string(VESK_TEST_SOURCE_DIR) + "/../../../prod/veskgui/data/shaders/sample_shaders.kvd");
    std::string samples((std::istreambuf_iterator<char>(sample_file)), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as an empty text, so this line also catches a wrong
    // path.
    ASSERT_NE(samples.find("shader Sample_sky"), std::string::npos);
    // The test's classes already declare this annotation, and the two texts are joined into one
    // source, where it may stand only once.
    samples = std::regex_replace(samples, std::regex("annotation light_type\\(String type\\);"), "");
    Preview_scene scene(std::string(CLASSES) + samples);
    IGraph_node* red = scene.load("<node name=\"red\" class=\"Coloured_light\"/>"
                                  "<node name=\"green\" class=\"Coloured_light\"><input name=\"intensity\" value=\"0 0.5 0\"/></node>"
                                  "<node name=\"sample_light\" class=\"Sample_point_light\"/>"
                                  "<node name=\"sample_sky\" class=\"Sample_sky\"/>"
                                  "<node name=\"sample_colour\" class=\"Sample_constant_color\"/>",
                                  "red");
    ASSERT_NE(red, nullptr);
    red->release();
    scene.library()->reference();
    m_renderer.set_graph_library(scene.library());
    IGraph_node* sample_sky = scene.library()->get_node("sample_sky");
    IGraph_node* sample_colour = scene.library()->get_node("sample_colour");
    ASSERT_NE(sample_sky, nullptr);
    ASSERT_NE(sample_colour, nullptr);
    IGraph_node* sky = m_scene.library()->get_node("sky");
    IGraph_node* fog = m_scene.library()->get_node("fog");
    IGraph_node* lit = m_scene.library()->get_node("l");
    IGraph_node* flat = m_scene.library()->get_node("n");
    IGraph_node* dim = m_scene.library()->get_node("dim");
    IGraph_node* mixed = m_scene.library()->get_node("mixed");
    ASSERT_NE(dim, nullptr);
    ASSERT_NE(mixed, nullptr);
    struct Case {
        const char* name;
        IGraph_node* surface;
        const char* object;
        IGraph_node* environment;
        IGraph_node* volume;
        std::vector<const char*> lights;
    };
    // Dim_lit is here because a surface at full white would hide a difference in the light's
    // strength. The enumeration, bool and struct inputs go through binding code that plain colours
    // do not touch.
    const Case cases[] = {
        {"flat sphere", flat, "sphere", nullptr, nullptr, {}},
        {"default light", lit, "sphere", nullptr, nullptr, {}},
        {"default light below white", dim, "sphere", nullptr, nullptr, {}},
        {"enumeration, bool and struct inputs", mixed, "sphere", nullptr, nullptr, {}},
        {"light loop", lit, "plane", nullptr, nullptr, {"red", "green"}},
        {"environment", mirror, "sphere", sky, nullptr, {}},
        {"volume", lit, "plane", nullptr, fog, {"red", "green"}},
        {"texture", textured, "plane", nullptr, nullptr, {}},
        {"sample colour", sample_colour, "torus", nullptr, nullptr, {}},
        {"sample light", lit, "sphere", nullptr, nullptr, {"sample_light"}},
        {"sample sky", mirror, "sphere", sample_sky, nullptr, {}},
    };
    for (const Case& c : cases) {
        m_renderer.set_environment_shader(c.environment);
        m_renderer.set_volume_shader(c.volume);
        std::vector<Vesk_default_renderer::Light_instance> lights;
        for (const char* name : c.lights) {
            Vesk_default_renderer::Light_instance light;
            light.shader_name = name;
            lights.push_back(light);
        }
        m_renderer.set_light_list(lights);
        std::vector<Rgba> images[2];
        const char* const backends[2] = {"GLSL", "CgFX"};
        for (int b = 0; b < 2; ++b) {
            m_renderer.set_backend(backends[b]);
            // Asked for each case, since "CgFX" quietly falls back to "GLSL" where there is no Cg
            // runtime, and the comparison would then be of GLSL with itself.
            ASSERT_EQ(m_renderer.get_current_backend_name(), backends[b]) << c.name;
            draw(c.surface, c.object);
            // Every second pixel in both directions, which makes 32 x 32 = 1024 samples for each
            // back end.
            for (int y = 0; y < SIZE; y += 2)
                for (int x = 0; x < SIZE; x += 2)
                    images[b].push_back(shared->gl.pixel(x, y));
        }
        int worst = 0, lit_pixels = 0;
        for (size_t i = 0; i < images[0].size(); ++i) {
            const Rgba a = images[0][i], g = images[1][i];
            // The largest difference of any channel, alpha included, over all samples. One wrong
            // pixel is enough to fail.
            worst = std::max({worst, std::abs(a.r - g.r), std::abs(a.g - g.g), std::abs(a.b - g.b), std::abs(a.a - g.a)});
            // Counts the samples of the first image that are not black; each comparison adds 0 or
            // 1.
            lit_pixels += a.r + a.g + a.b > 0;
        }
        // The samples are stored in rows of 32, so 1024 / 2 + 64 / 4 = 528 is row 16, column 16,
        // which is the pixel (32, 32).
        const Rgba centre[2] = {images[0][images[0].size() / 2 + SIZE / 4], images[1][images[1].size() / 2 + SIZE / 4]};
        EXPECT_LE(worst, 2) << c.name << ": at the centre GLSL " << int(centre[0].r) << " " << int(centre[0].g) << " "
                            << int(centre[0].b) << ", CgFX " << int(centre[1].r) << " " << int(centre[1].g) << " "
                            << int(centre[1].b);
        // Two black images would agree perfectly, so at least one sample has to show something.
        EXPECT_GT(lit_pixels, 0) << c.name << ": nothing drawn";
    }
    m_renderer.set_light_list({});
    m_renderer.set_environment_shader(static_cast<IGraph_node*>(nullptr));
    m_renderer.set_volume_shader(static_cast<IGraph_node*>(nullptr));
    m_renderer.set_graph_library(nullptr);
    // All ten references are given back after the renderer has let go of the scene.
    for (IGraph_node* n : {sky, fog, lit, flat, dim, mixed, mirror, textured, sample_sky, sample_colour})
        n->release();
    std::remove(path.c_str());
    rmdir(folder);
}

// A local variable of a code node after a chosen statement, as the code view shows it: both
// back ends draw its value, mapped to a colour.
TEST_F(Preview_display_test, CgfxAndGlslShowTheSameDebuggedLocals)
{
    Preview_scene scene("shader Probe { output: Color result;\n"
                        "  void main() {\n"
                        "    float f = 0.25;\n"
                        "    Color c = Color(0.5, 0.25, 0.75, 1.0);\n"
                        "    result = c;\n"
                        "  } };\n");
    IGraph_node* node = scene.load("<node name=\"p\" class=\"Probe\"/>", "p");
    ASSERT_NE(node, nullptr);
    // These references keep the types alive for the whole test, because the cases and the debug
    // records hold plain pointers to them.
    const QV::COMPILER::Itype_ref float_type = QV::COMPILER::to_itype(*QV::COMPILER::Graph_type_table::builtins().find("float"));
    const QV::COMPILER::Itype_ref color_type = QV::COMPILER::to_itype(*QV::COMPILER::Graph_type_table::builtins().find("Color"));
    struct Case {
        const char* variable;
        QV::VSDK::IType* type;
        Rgba expected;
    };
    // The float 0.25 is shown as a grey of 64, the same in each channel. The colour's 0.5, 0.25,
    // 0.75 gives 128, 64 and 191, so a swap of channels would be noticed.
    const Case cases[] = {
        {"f", float_type.get(), {64, 64, 64, 255}},
        {"c", color_type.get(), {128, 64, 191, 255}},
    };
    for (const Case& c : cases) {
        Rgba seen[2];
        const char* const backends[2] = {"GLSL", "CgFX"};
        for (int b = 0; b < 2; ++b) {
            m_renderer.set_backend(backends[b]);
            ASSERT_EQ(m_renderer.get_current_backend_name(), backends[b]);
            // The draw goes round the fixture's helper, so it has to clear the image of the
            // previous back end itself.
            shared->gl.clear();
            QV::VSDK::Debug_variable_specifier variable;
            variable.node = node;
            variable.target_name = "sphere";
            variable.variable_name = c.variable;
            variable.variable_type = c.type;
            // The fifth line of the shader text above is the assignment to the output. Both
            // variables have their values by then.
            variable.line_number = 5;
            // No row or element is selected; the variable is shown as a whole.
            variable.first_debug_int = -1;
            variable.source_file_name = scene.classes_file().c_str();
            variable.map_to_color = true;
            QV::VSDK::Vesk_render_options_impl* options = TESTING::make_options(variable, SIZE, SIZE);
            m_renderer.render(options, nullptr);
            options->release();
            seen[b] = shared->gl.pixel(SIZE / 2, SIZE / 2);
            const Rgba& p = seen[b];
            EXPECT_TRUE(std::abs(p.r - c.expected.r) <= 2 && std::abs(p.g - c.expected.g) <= 2 &&
                        std::abs(p.b - c.expected.b) <= 2)
                << c.variable << " through " << backends[b] << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b);
        }
    }
    node->release();
}

// A material draws its surface component, through either back end.
TEST_F(Preview_display_test, CgfxAndGlslDrawAMaterialsSurface)
{
    IGraph_node* flat = m_scene.load(FLAT, "n");
    ASSERT_NE(flat, nullptr);
    // The node was loaded only to bring the classes into the scene's library, which keeps them
    // after the release.
    flat->release();
    QV::COMPILER::Graph_library* library = QV::VSDK::unwrap_graph_library(m_scene.library());
    ASSERT_NE(library, nullptr);
    // The library takes over the class, and the pointer that comes back is used to fill it.
    auto* material = static_cast<QV::COMPILER::Ambrel_node_class*>(
        library->add_class(std::make_unique<QV::COMPILER::Ambrel_node_class>("Metal", true)));
    ASSERT_NE(material, nullptr);
    // The material holds a single node, an instance of Flat under the name "surface". The expected
    // pixel is therefore Flat's default colour.
    ASSERT_NE(material->add_node(library->lookup_class("Flat")->create_instance("surface")), nullptr);
    QV::COMPILER::Graph_node* metal = library->add_node(material->create_instance("metal_1"));
    ASSERT_NE(metal, nullptr);
    // The renderer takes nodes through the public interface, so the library's node needs a
    // wrapper, which is released at the end while the node stays in the library.
    IGraph_node* node = QV::VSDK::wrap_library_node(m_scene.library(), metal);
    ASSERT_NE(node, nullptr);
    Rgba seen[2];
    const char* const backends[2] = {"GLSL", "CgFX"};
    for (int b = 0; b < 2; ++b) {
        m_renderer.set_backend(backends[b]);
        ASSERT_EQ(m_renderer.get_current_backend_name(), backends[b]);
        seen[b] = draw(node, "sphere");
        EXPECT_NEAR(seen[b].r, 255, 2) << backends[b];
        EXPECT_NEAR(seen[b].g, 128, 2) << backends[b];
        EXPECT_NEAR(seen[b].b, 64, 2) << backends[b];
    }
    node->release();
}

// A surface compile works on copies of the surface and the scene's shaders put in the
// activation's own library next to the defaults: the copies go when the compile ends (so an
// edited light is copied afresh) and the scene's nodes stay where they are.
TEST_F(Preview_display_test, SurfaceCompilesCopyTheScenesShaders)
{
    IGraph_node* surface = m_scene.load("<node name=\"lit\" class=\"Lit\"/>", "lit");
    ASSERT_NE(surface, nullptr);
    Preview_scene scene(CLASSES);
    IGraph_node* red = scene.load("<node name=\"red\" class=\"Coloured_light\"/>"
                                  "<node name=\"sky\" class=\"Sky\"/><node name=\"fog\" class=\"Fog\"/>",
                                  "red");
    ASSERT_NE(red, nullptr);
    QV::COMPILER::Graph_node* light = QV::VSDK::unwrap_graph_node(red);
    QV::COMPILER::Graph_node_class* light_class = light->get_class();
    // A copy of the light is one more instance of its class. Finding the same count after the draw
    // shows that the copy was destroyed.
    const size_t light_instances = light_class->instances().size();
    scene.library()->reference();
    m_renderer.set_backend("GLSL");
    m_renderer.set_graph_library(scene.library());
    // Given by name this time, so the library that holds the shaders has to be set before.
    m_renderer.set_environment_shader(std::string("sky"));
    m_renderer.set_volume_shader(std::string("fog"));
    auto* glsl = dynamic_cast<QV::VSDK::Vesk_activation_glsl*>(m_renderer.get_current_activation());
    ASSERT_NE(glsl, nullptr);
    // Reads the names afresh at each call, so that the library can be compared before and after a
    // compile. The order counts as well: environment, volume, light.
    auto internal_names = [glsl]() {
        std::vector<std::string> names;
        for (const auto& node : glsl->get_internal_graph_library().nodes())
            names.push_back(node->get_name());
        return names;
    };
    const std::vector<std::string> defaults = {"default_environment_internal_default", "default_volume_internal_default",
                                               "default_light_internal_default"};
    ASSERT_EQ(internal_names(), defaults);
    Vesk_default_renderer::Light_instance instance;
    instance.shader_name = "red";
    m_renderer.set_light_list({instance});
    // The red light through the orange fog.
    Rgba pixel = draw(surface, "plane");
    // The red light, 1, 0, 0, times the fog's 1, 0.5, 0 stays pure red, so the expected green is 0
    // although the fog lets half of it through.
    EXPECT_NEAR(pixel.r, 255, 2);
    EXPECT_NEAR(pixel.g, 0, 2);
    EXPECT_NEAR(pixel.b, 0, 2);
    EXPECT_EQ(internal_names(), defaults);
    EXPECT_EQ(light_class->instances().size(), light_instances);
    IGraph_node* listed = scene.library()->get_node("red");
    ASSERT_NE(listed, nullptr) << "the scene's light left its library";
    // It has to be the same node and not an equal one put in its place. The nodes are compared,
    // since a look-up may hand out a new wrapper.
    EXPECT_EQ(QV::VSDK::unwrap_graph_node(listed), light);
    listed->release();
    red->release();
    // An edit of the light marks the preview stale; the new copy has the new value.
    QV::COMPILER::Graph_value blue;
    blue.numbers = {0.0, 0.0, 1.0};
    ASSERT_TRUE(light->set_input_value("intensity", blue));
    // The direct change of the model above tells the activation nothing. Without this notice the
    // compiled program would be used again with the old red.
    glsl->dependent_changed(light);
    // The fog lets no blue through, so the blue light would come out black behind it.
    m_renderer.set_volume_shader(static_cast<IGraph_node*>(nullptr));
    pixel = draw(surface, "plane");
    EXPECT_NEAR(pixel.r, 0, 2);
    EXPECT_NEAR(pixel.g, 0, 2);
    EXPECT_NEAR(pixel.b, 255, 2);
    EXPECT_EQ(internal_names(), defaults);
    m_renderer.set_light_list({});
    m_renderer.set_environment_shader(static_cast<IGraph_node*>(nullptr));
    m_renderer.set_graph_library(nullptr);
    surface->release();
}

TEST_F(Preview_display_test, GlslLightListSharesShadersByName)
{
    IGraph_node* first = m_scene.load("<node name=\"a\" class=\"Flat\"/><node name=\"b\" class=\"Flat\"/>", "a");
    ASSERT_NE(first, nullptr);
    IGraph_node* second = m_scene.library()->get_node("b");
    // A second wrapper of the node "a", which the list must recognise as the same light shader as
    // the first.
    IGraph_node* again = m_scene.library()->get_node("a");
    // An activation of the test's own, apart from the renderer's. It is reference counted and
    // released at the end.
    QV::VSDK::Vesk_activation_glsl* glsl = new QV::VSDK::Vesk_activation_glsl();
    QV::VSDK::Vesk_render_options_impl* options = TESTING::make_options(first, "sphere", SIZE, SIZE);
    // Looks the entry up each time, as the calls under test may drop it and a kept pointer would
    // then be left dangling.
    auto cached = [&]() {
        return dynamic_cast<QV::VSDK::Vesk_activated_node_glsl*>(glsl->get_cached_active_node("a"));
    };
    ASSERT_NE(glsl->activate_debug(options, 0, "surface"), nullptr);
    ASSERT_NE(cached(), nullptr);
    EXPECT_TRUE(glsl->uses_default_light());
    IGraph_node* lights[3] = {first, second, again};
    glsl->set_light_list(lights, 3);
    // Three lights but two different nodes: the list holds an index into the names for each light,
    // and "a" appears once among them.
    EXPECT_EQ(glsl->get_light_list(), (std::vector<unsigned>{0, 1, 0}));
    EXPECT_EQ(glsl->get_light_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(glsl->uses_default_light());
    EXPECT_TRUE(cached()->is_stale());
    // A stale node is made again on its next use; the same lights change nothing.
    ASSERT_NE(glsl->activate_debug(options, 0, "surface"), nullptr);
    EXPECT_FALSE(cached()->is_stale());
    glsl->set_light_list(lights, 3);
    EXPECT_FALSE(cached()->is_stale());
    // Lights are known by the nodes they wrap, not by the wrappers a look-up hands out, since a
    // new wrapper may take a released one's address: fresh wrappers of the same nodes change
    // nothing.
    {
        IGraph_node* fresh[3] = {m_scene.library()->get_node("a"), m_scene.library()->get_node("b"),
                                 m_scene.library()->get_node("a")};
        glsl->set_light_list(fresh, 3);
        EXPECT_FALSE(cached()->is_stale());
        // The activation is given the lasting wrappers again before the fresh ones are released.
        glsl->set_light_list(lights, 3);
        for (IGraph_node* node : fresh)
            node->release();
    }
    // The same two shaders in another order change the list of indices and names, so this has to
    // mark the node stale, unlike the repeated list above.
    IGraph_node* reordered[3] = {second, first, again};
    glsl->set_light_list(reordered, 3);
    EXPECT_TRUE(cached()->is_stale());
    ASSERT_NE(glsl->activate_debug(options, 0, "surface"), nullptr);
    glsl->set_light_list(nullptr, 0);
    EXPECT_TRUE(glsl->uses_default_light());
    EXPECT_TRUE(cached()->is_stale());
    ASSERT_NE(glsl->activate_debug(options, 0, "surface"), nullptr);
    // An empty list set twice is no change either, so the node made again just before stays valid.
    glsl->set_light_list(nullptr, 0);
    EXPECT_FALSE(cached()->is_stale());
    // Selections that differ only in the traced row compile two programs; the same one, one.
    EXPECT_EQ(cached()->get_program_count(), 1u);
    ASSERT_NE(glsl->activate_debug(options, 0, "surface"), nullptr);
    EXPECT_EQ(cached()->get_program_count(), 1u);
    // A copy of the first record that differs only in the second debug integer. Added to the
    // options it becomes selection 1, next to the original at 0.
    QV::VSDK::Debug_variable_specifier row = options->get_debug_record(0);
    row.second_debug_int = 1;
    options->add_debug_variable(row);
    ASSERT_NE(glsl->activate_debug(options, 1, "surface"), nullptr);
    // The two selections share one cached node and each has a program in it.
    EXPECT_EQ(cached()->get_program_count(), 2u);
    // An edit of the node drops it; an unknown name changes nothing.
    glsl->clear_cache("b.a");
    EXPECT_NE(cached(), nullptr);
    glsl->clear_cache("a");
    EXPECT_EQ(cached(), nullptr);
    QV::COMPILER::Graph_value value;
    value.numbers = {1, 1, 1, 1};
    // Nothing is cached for "a" at this point, and the change still answers true, since there is
    // no program that could go on showing an old value.
    EXPECT_TRUE(glsl->interactive_parameter_change("a", "a", "c", value));
    options->release();
    glsl->release();
    again->release();
    second->release();
    first->release();
}

// A light program's own state uniforms, under the names the generator declares them.
TEST_F(Preview_display_test, LightProgramReceivesTheLightState)
{
    // A host with the state of one light and nothing else, so that each value read back from the
    // program can be traced to a field here.
    struct Host : QV::VSDK::Glsl_binding_host {
        float position[3] = {1, 2, 3};
        float direction[3] = {0, 3, 4};
        int type = 1;
        // A quarter of pi. The program also wants its cosine, 0.7071068, which the host does not
        // supply and the binding has to work out.
        float spread = 0.7853982f;
        float limit = 50;
        void* get_state_value(const char* name, int index) const override
        {
            const std::string n(name);
            // There is one light, so any other index, the negative one of a scene state included,
            // has no value.
            if (index != 0)
                return nullptr;
            // The interface returns a plain void pointer from a const method, while the fields are
            // reached through a const object; the cast bridges the two.
            Host* self = const_cast<Host*>(this);
            return n == "light_position"         ? static_cast<void*>(self->position)
                   : n == "light_direction"      ? static_cast<void*>(self->direction)
                   : n == "light_type"           ? static_cast<void*>(&self->type)
                   : n == "light_spread"         ? static_cast<void*>(&self->spread)
                   : n == "light_distance_limit" ? static_cast<void*>(&self->limit)
                                                 : nullptr;
        }
        int get_texture(const char*) override { return -1; }
        bool get_texture_properties(const char*, unsigned*, unsigned*, unsigned*) override { return false; }
        unsigned get_light_count() const override { return 1; }
    } host;
    // The least an activated node has to implement. It reports itself ready and has no passes,
    // because the test drives the program directly.
    struct Node : QV::VSDK::Vesk_activated_node_impl {
        Node() : Vesk_activated_node_impl(nullptr, "", true) {}
        bool first_pass() override { return false; }
        bool next_pass() override { return false; }
        int get_status() const override { return READY; }
        void invalidate_caches(Subshader_type) override {}
    } node;
    // Each uniform goes into the output colour. The linker may remove one that does not affect the
    // result, and its location would then be -1.
    const std::string fragment = "#version 120\n"
                                 "uniform vec3 kvd_light0_light_position; uniform vec3 kvd_light0_light_direction;\n"
                                 "uniform int kvd_light0_light_type; uniform float kvd_light0_light_spread;\n"
                                 "uniform float kvd_light0_light_spread_cos; uniform float kvd_light0_light_distance_limit;\n"
                                 "void main() { gl_FragColor = vec4(kvd_light0_light_position + kvd_light0_light_direction,"
                                 " float(kvd_light0_light_type) + kvd_light0_light_spread + kvd_light0_light_spread_cos"
                                 " + kvd_light0_light_distance_limit); }\n";
    QV::VSDK::Glsl_shader_data program(&node, &host, "light", 1, "key", m_renderer.get_extensions());
    ASSERT_TRUE(program.compile_and_link("void main() { gl_Position = ftransform(); }", fragment));
    // Locations exist only once the program is linked, so this has to follow the successful
    // compile above. The node has no parameters, which leaves just the state uniforms to be found.
    program.init_uniforms(node.get_parameters());
    const auto& lights = program.get_light_state_uniforms();
    ASSERT_EQ(lights.size(), 1u);
    for (const char* name : QV::GEN_GL::LIGHT_PROGRAM_STATE_UNIFORMS) {
        ASSERT_TRUE(lights[0].count(name)) << name;
        EXPECT_NE(lights[0].at(name), -1) << name;
    }
    // Uniforms are written to the program in use, so it must be active before its parameters are
    // updated.
    program.activate();
    program.update_parameters();
    const QV::OPENGL::Ogl_extensions& ext = *m_renderer.get_extensions();
    GLfloat v[3] = {0, 0, 0};
    // Read back from GL and not from the binding's own data, so this checks what a shader would
    // see. The direction 0, 3, 4 has length 5 and has to arrive as 0, 0.6, 0.8.
    ext.glGetUniformfv(program.get_program(), lights[0].at("kvd_light0_light_direction"), v);
    EXPECT_FLOAT_EQ(v[1], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    ext.glGetUniformfv(program.get_program(), lights[0].at("kvd_light0_light_spread_cos"), v);
    EXPECT_NEAR(v[0], 0.7071068f, 1e-6f);
    ext.glGetUniformfv(program.get_program(), lights[0].at("kvd_light0_light_position"), v);
    EXPECT_EQ(v[2], 3.0f);
    program.deactivate();
}

TEST_F(Preview_display_test, FailedCompileIsReported)
{
    // Null serves for the node and the host because the compile fails and no uniform is ever
    // looked up or set.
    QV::VSDK::Glsl_shader_data program(nullptr, nullptr, "surface", 1, "key", m_renderer.get_extensions());
    EXPECT_FALSE(program.compile_and_link("void main() { gl_Position = ftransform(); }", "void main() { oops; }"));
    EXPECT_TRUE(program.failed());
    // The logger hands the message on line by line.
    EXPECT_TRUE(shared->log.has("The compile operation on the fragment shader failed."));
    EXPECT_TRUE(shared->log.has("The following information might help to pinpoint the problem:"));
    EXPECT_TRUE(shared->log.contains("`oops' undeclared"));
    // The unit handed out is one more than the number already bound, so the first texture gets
    // unit 1 and unit 0 is not given out. With 16 units, 14 bound gives 15, and 15 bound leaves
    // none, which is -1. A context with a single unit has none to give from the start.
    struct Case {
        int bound, max, unit;
    } units[] = {{0, 16, 1}, {14, 16, 15}, {15, 16, -1}, {0, 1, -1}};
    for (const Case& c : units)
        EXPECT_EQ(QV::VSDK::next_texture_unit(c.bound, c.max), c.unit) << c.bound << " of " << c.max;
}

} // namespace

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this function by its fixed name and reads one pattern per line. A leak
    // is left out of the report when a pattern occurs in a function, source file or module name on
    // its allocation stack. The default visibility on the definition keeps the symbol findable in
    // builds that hide symbols.
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}
