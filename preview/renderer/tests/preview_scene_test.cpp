// The built-in renderer's scene without drawing: lights, environment and volume shaders, scene
// loading with its settings file, and the project-file forms of the scene.
#include "preview/module/mod_vrender.h"
#include "preview/renderer/activation.h"
#include "preview/renderer/activation_cgfx.h"
#include "preview/renderer/cgfx_texts.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/scene_settings.h"
#include "preview/renderer/testing/recording_cg_layer.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace QV::VRENDER;
using QV::VSDK::IGraph_node;

// Spot carries both annotations, Point only light_type and Plain neither. Tests rely on that
// difference: Spot is classed as a light, while Point, despite its light_type, still counts as a
// surface.
const char* const CLASSES =
    "annotation light_type(String type);\n"
    "annotation shader_type(String type);\n"
    "shader Spot { input: float intensity = 1.0; output: Color result; void main() { result = Color(intensity); } }"
    " { light_type(\"spot\"); shader_type(\"light\"); };\n"
    "shader Point { output: Color result; void main() { result = Color(1.0); } } { light_type(\"point\"); };\n"
    "shader Plain { output: Color result; void main() { result = Color(0.5); } };\n";

// One node per class. The tests find nodes by these lower-case names, and "sky" is the one they
// use as environment.
const char* const NODES =
    "<node name=\"spot\" class=\"Spot\"/><node name=\"point\" class=\"Point\"/><node name=\"sky\" class=\"Plain\"/>";

// The renderer under test is a process-wide singleton, so whatever a test leaves in it would reach
// the next one. The fixture builds a fresh folder and project for each test and puts the renderer
// back afterwards.
class Preview_scene_test : public ::testing::Test {
protected:
    // The order matters: library() writes m_folder into the project text, so the folder must be
    // known before the project file is written.
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        Mod_vrender::init();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/preview_scene_test_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a load can read it.
        std::ofstream(m_folder + "/classes.kvd") << CLASSES;
        m_project = m_folder + "/project.xkvd";
        std::ofstream(m_project) << library(NODES);
    }
    // Scene, library and ambient colour are each reset on the singleton while the module is still
    // up. One test expects an ambient of 0 that it never sets itself, so black must be restored
    // here.
    void TearDown() override
    {
        m_renderer.shut_down();
        m_renderer.initialize_scene();
        m_renderer.set_graph_library(nullptr);
        const float black[4] = {0, 0, 0, 0};
        m_renderer.set_scene_ambient(black);
        Mod_vrender::exit();
        // rmdir removes only an empty folder, so each file a test writes has to be named here.
        // Names that a test did not create simply fail to be removed.
        for (const char* name : {"/classes.kvd", "/project.xkvd", "/project.xml", "/broken.xkvd"})
            std::remove((m_folder + name).c_str());
        rmdir(m_folder.c_str());
    }
    // Wraps the given elements in a complete project that pulls in the class file by its full
    // path. The text goes in just before the closing root tag, so it may hold more than nodes,
    // such as a render_data block.
    std::string library(const std::string& nodes) const
    {
        return "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/><korvid_code file_name=\"" +
               m_folder + "/classes.kvd\"/>" + nodes + "</root>";
    }
    // Needs a loaded scene, as it reads library 0. The caller must release the node it gets.
    IGraph_node* node(const char* name) { return m_renderer.get_graph_library(0)->get_node(name); }

    // Declared ahead of the session, so it is constructed before it and destroyed after it.
    QV::LOG::TESTING::Log_capture m_log;
    QV::GEN_GL::TESTING::Compiler_session m_session;
    Vesk_default_renderer& m_renderer = Vesk_default_renderer::get_singleton();
    std::string m_folder;
    std::string m_project;
};

// Covers how a light gets its type, how dragging moves it, and what happens to light entries with
// unknown shaders.
TEST_F(Preview_scene_test, LightsTakeTheirTypeFromTheShader)
{
    ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    IGraph_node* spot = node("spot");
    IGraph_node* point = node("point");
    ASSERT_TRUE(spot && point);
    EXPECT_EQ(Vesk_default_renderer::get_shader_type(spot), "light");
    EXPECT_EQ(Vesk_default_renderer::get_shader_type(point), "surface");
    m_renderer.add_light_instance(spot);
    ASSERT_EQ(m_renderer.get_light_count(), 1u);
    const Vesk_default_renderer::Light_instance& light = m_renderer.get_light(0);
    // Type 1 follows from the "spot" annotation; the test passes no type itself.
    EXPECT_EQ(light.type, 1);
    // 0.7853982 is pi / 4, hence the comparison with float tolerance.
    EXPECT_FLOAT_EQ(light.spread, 0.7853982f);
    EXPECT_EQ(light.distance_limit, 100.0f);
    EXPECT_TRUE(light.selected && light.on_off && light.camera_space);
    // "point" keeps the type there is.
    m_renderer.set_light_shader(0, point);
    EXPECT_EQ(m_renderer.get_light(0).type, 1);
    EXPECT_EQ(m_renderer.get_light(0).shader_name, "point");
    // Starts as true so that the false checked below must have been written by the call.
    bool world = true;
    m_renderer.get_light_state_value(0, "world_space", &world);
    EXPECT_FALSE(world);
    // With an identity view, a horizontal drag ends up on the x axis alone, which keeps the
    // expected numbers simple.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A drag of 10 moves the selected light by 1.0, that is 0.1 per unit. While the light is on,
    // the default light stays at 0.
    m_renderer.manipulate_selected_lights(10, 0, identity);
    EXPECT_FLOAT_EQ(m_renderer.get_light(0).position[0], 1.0f);
    EXPECT_FLOAT_EQ(m_renderer.get_default_light_position()[0], 0.0f);
    // Switching the light off does not deselect it: the same drag takes it from 1.0 to 2.0. With
    // no light on, the default light now moves as well, from 0 to 1.0.
    m_renderer.set_light_on_off(0, false);
    m_renderer.manipulate_selected_lights(10, 0, identity);
    EXPECT_FLOAT_EQ(m_renderer.get_light(0).position[0], 2.0f);
    EXPECT_FLOAT_EQ(m_renderer.get_default_light_position()[0], 1.0f);
    // A light whose shader is not in the library is dropped.
    std::vector<Vesk_default_renderer::Light_instance> list(2);
    list[0].shader_name = "spot";
    list[1].shader_name = "missing";
    // Entries are matched to library nodes by shader_name, so of the two given here one remains.
    m_renderer.set_light_list(list);
    ASSERT_EQ(m_renderer.get_light_count(), 1u);
    EXPECT_EQ(m_renderer.get_light(0).shader_name, "spot");
    spot->release();
    point->release();
}

// Follows one scene through three steps: a load with settings, a failed load on top of it, and the
// removal of a node the scene uses.
TEST_F(Preview_scene_test, SettingsBesideTheProjectAreReadAndAFailedLoadKeepsTheScene)
{
    Scene_settings settings;
    Vesk_default_renderer::Light_instance light;
    light.shader_name = "spot";
    light.type = 1;
    settings.lights.push_back(light);
    settings.environment = "sky";
    // Deliberately above 1, so that clamping to the 0 to 1 range would show up.
    settings.ambient[0] = 3.0f;
    settings.ambient[3] = 1.0f;
    std::string error;
    // The settings share the project's folder and base name, project.xml next to project.xkvd, and
    // no path to them is passed to the load.
    ASSERT_TRUE(write_scene_settings_file(m_folder + "/project.xml", settings, false, &error)) << error;
    ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    EXPECT_EQ(m_renderer.get_scene_settings_file(), m_folder + "/project.xml");
    ASSERT_EQ(m_renderer.get_light_count(), 1u);
    IGraph_node* environment = m_renderer.get_environment_shader();
    ASSERT_NE(environment, nullptr);
    EXPECT_STREQ(environment->get_name(), "sky");
    environment->release();
    // HDR ambient values are kept as they are.
    EXPECT_EQ(m_renderer.get_scene_ambient()[0], 3.0f);

    // A project that does not load leaves lights, shaders and library as they were.
    std::ofstream(m_folder + "/broken.xkvd") << "<root><node name=\"x\" class=\"Nothing\"";
    // The error list comes from a compiler interface, and both are released once the messages have
    // been counted.
    QV::VSDK::IVesk_compiler* compiler = QV::VSDK::get_vesk_compiler_interface();
    QV::VSDK::ICompiler_errors* errors = compiler->create_errors();
    // The text breaks off inside the node tag, so the load must return false and report at least
    // one error.
    EXPECT_FALSE(m_renderer.load_scene((m_folder + "/broken.xkvd").c_str(), nullptr, errors));
    EXPECT_GT(errors->count(), 0);
    errors->release();
    compiler->release();
    EXPECT_EQ(m_renderer.get_light_count(), 1u);
    environment = m_renderer.get_environment_shader();
    EXPECT_NE(environment, nullptr);
    // The check above is an EXPECT and does not stop the test on null, so the release needs its
    // own guard.
    if (environment)
        environment->release();
    EXPECT_EQ(m_renderer.get_graph_library_count(), 1u);

    // Removing the environment's node from the library clears it.
    IGraph_node* sky = node("sky");
    ASSERT_NE(sky, nullptr);
    // The environment was set from the settings file, not by the test, so the renderer has to
    // notice the removal by itself. The light uses "spot" and is therefore unaffected.
    EXPECT_TRUE(m_renderer.get_graph_library(0)->remove_node(sky));
    sky->release();
    EXPECT_EQ(m_renderer.get_environment_shader(), nullptr);
    EXPECT_EQ(m_renderer.get_light_count(), 1u);
}

// Gives the two sources different content, so that the result shows which one was used and that
// they are not merged.
TEST_F(Preview_scene_test, RenderDataInTheProjectWinsOverTheFileBesideIt)
{
    Scene_settings beside;
    // Only the file beside the project names an environment. If it were read at all, "sky" would
    // turn up in the checks below.
    beside.environment = "sky";
    std::string error;
    ASSERT_TRUE(write_scene_settings_file(m_folder + "/project.xml", beside, false, &error)) << error;
    // Overwrites the project from SetUp with one that has the same nodes plus its own render data.
    std::ofstream(m_project) << library(std::string(NODES) +
                                        "<render_data><light_list><light_instance shader=\"point\" on_off=\"on\"/>"
                                        "</light_list><scene_ambient color=\"1 1 1 1\"/></render_data>");
    ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    ASSERT_EQ(m_renderer.get_light_count(), 1u);
    EXPECT_EQ(m_renderer.get_light(0).shader_name, "point");
    EXPECT_TRUE(m_renderer.get_is_light_on(0));
    // Null although the neighbouring file names "sky": the project's block replaces that file as a
    // whole, including settings the block does not mention.
    EXPECT_EQ(m_renderer.get_environment_shader(), nullptr);
    EXPECT_EQ(m_renderer.get_scene_settings_file(), "");
    // A project text leaves the ambient colour as it was.
    EXPECT_EQ(m_renderer.get_scene_ambient()[0], 0.0f);
}

// Checks writing and parsing of render data, first with the built-in renderer and then with a
// foreign one that must be turned away.
TEST_F(Preview_scene_test, ProjectTextsCarryTheSceneOfTheBuiltInRendererOnly)
{
    ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    IGraph_node* spot = node("spot");
    m_renderer.add_light_instance(spot);
    spot->release();
    const std::string data = write_default_render_data(&m_renderer, 1);
    // At level 1 the text starts with two spaces. The 16 characters are those two, the 12 of the
    // tag, the line break and the first space of the next line's indent.
    EXPECT_EQ(data.substr(0, 16), "  <light_list>\n ");
    // Another renderer is never taken for the built-in one.
    struct Other : QV::VSDK::IVesk_renderer {
        // The stub implements the interface's pure functions with empty answers; load_scene_with
        // has a default body and needs no override.
        const char* get_name() const override { return "other"; }
        void init(Invalidate_callback*) override {}
        void shut_down() override {}
        bool load_scene(const char*, QV::VSDK::IGraph_library_manager*, QV::VSDK::ICompiler_errors*) override { return true; }
        bool load_scene_from_string(const char*, QV::VSDK::IGraph_library_manager*, QV::VSDK::ICompiler_errors*) override
        {
            return true;
        }
        void render(QV::VSDK::IVesk_render_options*, void*) override {}
        unsigned get_graph_library_count() const override { return 0; }
        QV::VSDK::IGraph_library* get_graph_library(unsigned) const override { return nullptr; }
        IGraph_node* get_volume_shader() const override { return nullptr; }
        IGraph_node* get_environment_shader() const override { return nullptr; }
        unsigned get_light_count() const override { return 0; }
        bool get_is_light_on(unsigned) const override { return false; }
        IGraph_node* get_light_shader(unsigned) const override { return nullptr; }
        void get_light_state_value(unsigned, const char*, void*) const override {}
        void get_state_value(const char*, void*) const override {}
        void manipulate_selected_lights(float, float, const double*) override {}
        bool interactive_parameter_change(const char*, const char*, const char*, const QV::COMPILER::Graph_value&) override
        {
            return false;
        }
        int get_nb_supported_backends() const override { return 0; }
        const char* get_backend(int) const override { return nullptr; }
        void set_backend(const char*) override {}
        bool validate_backend(const char*) const override { return false; }
        void update_custom_object() override {}
    } other;
    EXPECT_EQ(write_default_render_data(&other, 1), "");
    // The data was written by the built-in renderer and gets the enclosing element it lacks, so
    // the refusal is due to the renderer and not to the text.
    EXPECT_FALSE(parse_default_render_data(&other, "<render_data>" + data + "</render_data>"));
    // A project text brings lights but leaves the ambient colour.
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1};
    // 0.5 differs from both the 1 in the text below and the black of a reset scene, so either kind
    // of overwrite would be seen.
    m_renderer.set_scene_ambient(ambient);
    EXPECT_TRUE(parse_default_render_data(&m_renderer, "<render_data><scene_ambient color=\"1 1 1 1\"/></render_data>"));
    EXPECT_EQ(m_renderer.get_scene_ambient()[0], 0.5f);
    // The element is never closed, so parsing fails even for the built-in renderer.
    EXPECT_FALSE(parse_default_render_data(&m_renderer, "<render_data>"));
}

// The first half runs without a Cg layer, where activations fail, to check the error cache and the
// generated text. The second half uses a recording layer to check the calls made on a working
// effect.
TEST_F(Preview_scene_test, CgfxEffectsJoinTheSubShadersAndFailOncePerKey)
{
    ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    IGraph_node* sky = node("sky");
    ASSERT_NE(sky, nullptr);
    auto* cgfx = new QV::VSDK::Vesk_cg_gl_activation(nullptr);
    QV::VSDK::Vesk_render_options_impl* options = new QV::VSDK::Vesk_render_options_impl;
    QV::VSDK::Debug_variable_specifier variable;
    variable.node = sky;
    options->add_debug_variable(variable);
    // Failures are counted as differences from this value, so earlier messages do not matter.
    const int before = m_log.count(1, "could not be created");
    QV::VSDK::Vesk_cg_gl_activated_node* activated = nullptr;
    // Three activations of one key must each return a node in the FAILED state, but log a single
    // message: the failure is remembered under its key.
    for (int i = 0; i < 3; ++i) {
        activated = static_cast<QV::VSDK::Vesk_cg_gl_activated_node*>(cgfx->activate_debug(options, 0, "surface"));
        ASSERT_NE(activated, nullptr);
        EXPECT_EQ(activated->get_status(), QV::VSDK::IActivated_node::FAILED);
    }
    EXPECT_EQ(m_log.count(1, "could not be created") - before, 1);
    EXPECT_TRUE(m_log.contains("The Cg runtime is not available on this system"));
    EXPECT_TRUE(activated->get_cached_shader_error("surface.,0[0].0:@"));
    // A request that differs only in alpha blending is another effect.
    QV::VSDK::Debug_variable_specifier blended = options->get_debug_record(0);
    // Changes a copy of record 0, which is then added as record 1; the original record keeps its
    // key.
    blended.alpha_blending = 1;
    options->add_debug_variable(blended);
    cgfx->activate_debug(options, 1, "surface");
    // Asked of the node from the earlier activation, which also knows the error of this later
    // request.
    EXPECT_TRUE(activated->get_cached_shader_error("surface.,0[0].0:@#alpha"));
    EXPECT_EQ(m_log.count(1, "could not be created") - before, 2);
    // Without scene shaders the built-in ones follow the node's own code; the default light
    // shines as the default light shader does with the registered intensity, 1.
    const std::string& text = activated->get_last_effect_text();
    const std::string defaults = std::string(DEF_ENVIRONMENT_TEXT) + DEF_VOLUME_TEXT + def_light_text(0.999999f);
    ASSERT_GT(text.size(), defaults.size());
    // Only the end of the text is compared, because the node's own code of varying length comes
    // before the built-in shaders.
    EXPECT_EQ(text.substr(text.size() - defaults.size()), defaults);
    EXPECT_EQ(cgfx->get_light_names(), (std::vector<std::string>{"def_light"}));
    EXPECT_EQ(cgfx->get_light_list(), (std::vector<unsigned>{0}));
    EXPECT_EQ(cgfx->get_environment_parameters().size(), 1u);
    // A light previewed alone gets the light debug surface and its technique first.
    activated = static_cast<QV::VSDK::Vesk_cg_gl_activated_node*>(cgfx->activate_debug(options, 0, "light"));
    // compare returns 0 only if the effect text begins with the whole of surface 2.
    EXPECT_EQ(activated->get_last_effect_text().compare(0, cgfx->get_compiled_surface(2).size(),
                                                        cgfx->get_compiled_surface(2)),
              0);
    EXPECT_NE(cgfx->get_compiled_surface(2).find("ILight __light_shaders[];\n"), std::string::npos);
    EXPECT_EQ(cgfx->get_compiled_surface(1), "");
    // A change of the lights drops the effects, so the key is tried once more.
    IGraph_node* lights[1] = {sky};
    cgfx->set_light_list(lights, 1);
    cgfx->activate_debug(options, 0, "surface");
    // The four failures are the plain surface, the alpha variant, the light preview, and the plain
    // surface again after its cached result was dropped.
    EXPECT_EQ(m_log.count(1, "could not be created") - before, 4);
    cgfx->release();

    // With a runtime that makes effects, each sub-shader becomes an instance connected to the
    // effect's interface parameter, and the debug settings are set on every activation.
    auto* layer = new QV::VRENDER::TESTING::Recording_cg_layer;
    for (const char* name : {"__volume_shader", "__environment_shader", "__light_shaders", "__debug_gamma",
                             "__debug_wrap"})
        layer->declare(name);
    // Each type is declared with the parameters its instances offer; def_volume and ILight have
    // none.
    layer->declare_type("def_volume", {});
    layer->declare_type("def_environment", {"kvd_env_tex"});
    layer->declare_type("def_light", {"__light_position"});
    layer->declare_type("ILight", {});
    layer->pass_count = 2;
    // Ownership of the layer passes on here. The raw pointer is kept just to read the log and
    // change settings, and must not be used once the activation is released.
    auto* working = new QV::VSDK::Vesk_cg_gl_activation(std::unique_ptr<QV::VESKGUI::Cg_layer>(layer));
    QV::VSDK::Debug_variable_specifier shown = options->get_debug_record(0);
    // This becomes record 2. Its gamma of 2.0 should reach the effect as the reciprocal, 0.5.
    shown.gamma = 2.0f;
    options->add_debug_variable(shown);
    for (int i = 0; i < 2; ++i) {
        QV::VSDK::IActivated_node* made = working->activate_debug(options, 2, "surface");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_status(), QV::VSDK::IActivated_node::READY);
    }
    // Two activations but one effect text: the second one reuses the effect made by the first.
    EXPECT_EQ(layer->effect_texts.size(), 1u);
    // These nine entries cover the creation of the instances and the first debug setting. Lights
    // go through an array: def_light is connected to element 0, then the whole ILight[1] to the
    // effect parameter.
    const std::vector<std::string> made_log(layer->log.begin(), layer->log.begin() + 9);
    EXPECT_EQ(made_log, (std::vector<std::string>{
                            "create def_volume#0", "connect def_volume#0 -> __volume_shader",
                            "create def_environment#0", "connect def_environment#0 -> __environment_shader",
                            "create ILight[1]#0", "create def_light#0", "connect def_light#0 -> ILight[1]#0[0]",
                            "connect ILight[1]#0 -> __light_shaders", "__debug_wrap 1f 1"}));
    EXPECT_EQ(layer->log[9], "__debug_gamma 1f 0.5");
    layer->log.clear();
    QV::VSDK::IActivated_node* drawn = working->activate_debug(options, 2, "surface");
    // The activation above logs its debug settings again, so the log is emptied once more to leave
    // the pass calls alone.
    layer->log.clear();
    // With pass_count 2, the first two calls return true and the third false. The log shows each
    // pass being reset before the next is set, and the last one reset too.
    EXPECT_TRUE(drawn->first_pass());
    EXPECT_TRUE(drawn->next_pass());
    EXPECT_FALSE(drawn->next_pass());
    EXPECT_EQ(layer->log, (std::vector<std::string>{"set pass 0", "reset pass 0", "set pass 1", "reset pass 1"}));
    // An effect whose technique cannot run is a failure, said once for its key.
    layer->technique_valid = false;
    const int failures = m_log.count(1, "could not be created");
    for (int i = 0; i < 2; ++i) {
        // Uses record 1, which this activation has not built yet. Record 2 already has a working
        // effect in the cache and would not test the technique.
        QV::VSDK::IActivated_node* made = working->activate_debug(options, 1, "surface");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_status(), QV::VSDK::IActivated_node::FAILED);
    }
    EXPECT_EQ(m_log.count(1, "could not be created") - failures, 1);
    EXPECT_TRUE(m_log.contains("its technique does not run on this OpenGL context"));
    working->release();
    // The debug records in the options point at the sky node, so the node is released after them.
    options->release();
    sky->release();
}

// Needs no fixture, since the count is read from program texts that the recording layer supplies.
TEST(Cgfx_listing, InstructionCountIsTheRestOfItsRemark)
{
    struct Case {
        const char* listing;
        bool fragment;
        const char* count;
    };
    // The result starts after the "# " of the instruction remark and runs to the next "#" or the
    // end of the listing. That is why the first case keeps its MOV line, while the second skips an
    // earlier remark and stops before "# end".
    const Case cases[] = {
        {"!!ARBvp1.0\n# 12 instructions, 2 R-regs\nMOV result.position, vertex.position;\n", false,
         "12 instructions, 2 R-regs\nMOV result.position, vertex.position;\n"},
        {"!!ARBfp1.0\n# cgc version 2.2\n# 7 instructions, 1 R-regs\n# end\n", true, "7 instructions, 1 R-regs\n"},
        {"!!ARBfp1.0\nno remark here\n", true, ""},
    };
    for (const Case& c : cases) {
        QV::VRENDER::TESTING::Recording_cg_layer cg;
        // Slot 0 is the vertex program and slot 1 the fragment program. In fragment cases slot 0
        // holds a decoy count, so reading the wrong slot would return "1 instructions, vertex"
        // instead of the expected text.
        cg.program_texts = {c.fragment ? "# 1 instructions, vertex\n" : c.listing, c.fragment ? c.listing : ""};
        void* effect = cg.create_effect(nullptr, "effect");
        EXPECT_EQ(QV::VSDK::get_instructions_count(cg, effect, c.fragment), c.count) << c.listing;
    }
    QV::VRENDER::TESTING::Recording_cg_layer none;
    // A null effect gives an empty count.
    EXPECT_EQ(QV::VSDK::get_instructions_count(none, nullptr, false), "");
}

// Checks the values filled into the generated Cg text, and the debug surfaces chosen by index.
TEST(Cgfx_texts, LightIntensityAndProfilesAreWrittenIn)
{
    const std::string light = def_light_text(3.14159f);
    EXPECT_NE(light.find("result.kvd_contribution     = float4(3.14159);\n"), std::string::npos);
    EXPECT_NE(light.find("result.kvd_raw_contribution = float4(3.14159);\n"), std::string::npos);
    // rfind gives the last match starting at or before "raw_contribution". It equals the first
    // match only if the number appears exactly once up to there.
    EXPECT_EQ(light.find("3.14159"), light.rfind("3.14159", light.find("raw_contribution")));
    const std::string block = technique_block("vp40", "fp40");
    // The trailing spaces belong to the generated line and must match as well.
    EXPECT_NE(block.find("        VertexShader = compile vp40 vertex_main();   \n"), std::string::npos);
    EXPECT_NE(block.find("        PixelShader = compile fp40 fragment_main(); \n"), std::string::npos);
    EXPECT_NE(debug_surface_text(2).find("c += float4(light.kvd_contribution,1.0);"), std::string::npos);
    EXPECT_NE(debug_surface_text(2).find("s *= float4(light.kvd_shadow,1.0);"), std::string::npos);
    // Matched character for character, including the spelling of the function name.
    EXPECT_NE(debug_surface_text(3).find("return __reflect_environemnt(state, __environment_shader);"),
              std::string::npos);
    EXPECT_NE(debug_surface_text(4).find("state.volume_input = 0.5;"), std::string::npos);
    // Index 1 has no debug surface, and its text is empty.
    EXPECT_EQ(debug_surface_text(1), "");
}

} // namespace
