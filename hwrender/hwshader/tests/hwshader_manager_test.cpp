/*
 * Drives Hwshader_manager with fake paths that append their calls to a shared list instead of
 * drawing. The fixture swaps the process-wide makers for ones that build these fakes and puts the
 * old ones back afterwards. The tests build a manager on a fake context, set options or edit a
 * scene, and check the accessors, the call list or the captured log lines. The manager reads the
 * makers in its constructor, so they must be in place first, while the support flags are read
 * later through pointers.
 */
#include "hwrender/hwshader/hwshader_manager.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "hwrender/testing/fake_rc.h"
#include "hwrender/testing/hw_scene.h"
#include "scene/traverse/traverse_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Fake_rc;
using TESTING::Hw_scene;

// What the fake paths saw, by path name.
std::vector<std::string> g_calls;
// The fakes keep pointers to these flags, so a test can change support after the manager has been
// built.
bool g_cgfx_supported = false;
bool g_native_supported = false;

// Records calls under its own name. set_object_states() is not overridden, so such calls leave no
// trace in g_calls.
class Fake_path : public Hwshd_base {
public:
    Fake_path(Hwshader_manager* manager, const char* name, bool* supported, bool features)
        : Hwshd_base(manager), name(name), supported(supported), features(features)
    {
    }
    bool activate_material(const HWLIB::Scene_context&, const Material_key&, int pass, const HWLIB::Output_names&,
                           bool* more) override
    {
        // Asks for another pass after pass 0 and for none after any other, which makes each fake
        // material a two-pass one.
        g_calls.push_back(name + ".activate " + std::to_string(pass));
        *more = pass == 0;
        return true;
    }
    void deactivate_material() override { g_calls.push_back(name + ".deactivate"); }
    bool is_supported() override { return supported ? *supported : true; }
    bool is_feature_supported(HWLIB::Shading_feature feature) const override
    {
        return features && feature == HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY;
    }
    void set_light_shaders(const HWLIB::Scene_context&) override { g_calls.push_back(name + ".lights"); }
    void set_scene_states(const HWLIB::Scene_context&, const HWLIB::View_state&) override
    {
        g_calls.push_back(name + ".scene");
    }
    bool get_vertex_attributes(const HWLIB::Scene_context&, const Material_key&,
                               HWLIB::Vertex_attribute_set* attributes) override
    {
        attributes->set(); // every bit: the manager clears what the scene does not use
        // The opposite of the manager's own answer of true, so the result shows which of the two
        // was used.
        return false;
    }
    void flush_shader_caches() override { g_calls.push_back(name + ".flush"); }

    std::string name;
    bool* supported;
    bool features;
};

std::unique_ptr<Hwshd_base> make_cgfx(Hwshader_manager* m)
{
    return std::unique_ptr<Hwshd_base>(new Fake_path(m, "cgfx", &g_cgfx_supported, true));
}
std::unique_ptr<Hwshd_base> make_native(Hwshader_manager* m)
{
    return std::unique_ptr<Hwshd_base>(new Fake_path(m, "native", &g_native_supported, true));
}
// The null flag makes this fake supported at all times, and it has no features, so a false feature
// answer can reveal a fallback to it.
std::unique_ptr<Hwshd_base> make_ffp(Hwshader_manager* m)
{
    return std::unique_ptr<Hwshd_base>(new Fake_path(m, "ffp", nullptr, false));
}

// The cast holds because the fixture installs Fake_path makers for all three languages; a path
// from another maker must not be passed.
std::string name_of(const Hwshd_base* path)
{
    return path ? static_cast<const Fake_path*>(path)->name : "none";
}

// Saves and restores the maker table because it is shared by the whole process and would otherwise
// carry the fakes into other tests.
class Manager_test : public ::testing::Test {
protected:
    Manager_test() : log(0xFFF)
    {
        saved[0] = get_path_maker(CGFX);
        saved[1] = get_path_maker(NATIVE);
        saved[2] = get_path_maker(FFP);
        set_path_maker(CGFX, make_cgfx);
        set_path_maker(NATIVE, make_native);
        set_path_maker(FFP, make_ffp);
        g_calls.clear();
        g_cgfx_supported = g_native_supported = false;
    }
    ~Manager_test() override
    {
        set_path_maker(CGFX, saved[0]);
        set_path_maker(NATIVE, saved[1]);
        set_path_maker(FFP, saved[2]);
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int count_lines(const std::string& text)
    {
        int n = 0;
        for (const auto& line : log.lines)
            if (line.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    LOG::TESTING::Log_capture log;
    Path_maker saved[3];
};

TEST_F(Manager_test, selection_falls_back_to_the_next_supported_path)
{
    struct Case {
        int language;
        bool cgfx, native;
        const char* expected;
    };
    // NATIVE with CgFX supported but GLSL not must give ffp, as the search goes down and never
    // back up. The last two rows end at fixed function although both other paths work.
    const Case cases[] = {
        {CGFX, true, true, "cgfx"},     {CGFX, false, true, "native"}, {CGFX, false, false, "ffp"},
        {NATIVE, true, true, "native"}, {NATIVE, true, false, "ffp"},  {FFP, true, true, "ffp"},
        {7, true, true, "ffp"},         {-1, true, true, "ffp"},
    };
    for (const Case& c : cases) {
        Fake_rc rc;
        Hwshader_manager manager(&rc);
        // Setting the flags after construction works because select() asks for support at the time
        // of the call.
        g_cgfx_supported = c.cgfx;
        g_native_supported = c.native;
        EXPECT_EQ(name_of(manager.get_shader_system(Shader_language(c.language))), c.expected) << c.language;
    }
    // A language outside the table is reported once per manager, not at every frame.
    EXPECT_EQ(count_lines("Shader language must be CGFX, NATIVE, or FFP. FFP will be used"), 2);
    // The loop above had two bad languages, 7 and -1, each with its own manager, hence 2. This
    // manager is asked three times but adds one line, giving 3.
    Fake_rc rc;
    Hwshader_manager manager(&rc);
    for (int frame = 0; frame < 3; ++frame)
        manager.get_shader_system(Shader_language(7));
    EXPECT_EQ(count_lines("Shader language must be CGFX, NATIVE, or FFP. FFP will be used"), 3);
}

TEST_F(Manager_test, features_come_from_the_path_of_the_language)
{
    Fake_rc rc;
    Hwshader_manager manager(&rc);
    g_native_supported = true;
    const auto oit = HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY;
    EXPECT_TRUE(manager.is_shading_feature_supported(NATIVE, oit));
    EXPECT_FALSE(manager.is_shading_feature_supported(NATIVE, HWLIB::Shading_feature(1)));
    EXPECT_FALSE(manager.is_shading_feature_supported(FFP, oit));
    manager.set_use_shaders(false); // not looked at here
    // CgFX is unsupported here, so this answer comes from the GLSL fake by fallback.
    EXPECT_TRUE(manager.is_shading_feature_supported(CGFX, oit));
}

TEST_F(Manager_test, quality_and_options_choose_the_language_and_the_korvid_switches)
{
    struct Case {
        bool has_quality;
        float quality;
        unsigned korvid_target;
        int language;
        const char* line;
        bool korvid;
    };
    // Where the quality decides, the target differs from the expected language, so a wrong branch
    // shows: 0.9 with target 2 would give FFP instead of CGFX. The values 0.9, 0.3 and 0.29 sit on
    // or just below the thresholds. Quality -1 falls back to target 1 and keeps Korvid on, whereas
    // 0.5 and 0.3 turn it off.
    const Case cases[] = {
        {true, 0.9f, 2, CGFX, "Rendering using : CgFX", true},
        {true, 1.0f, 2, CGFX, "Rendering using : CgFX", true},
        {true, 0.5f, 2, NATIVE, "Rendering using : GLSL", false},
        {true, 0.3f, 2, NATIVE, "Rendering using : GLSL", false},
        {true, 0.29f, 0, FFP, "Rendering using : FFP", true},
        {true, 0.2f, 0, FFP, "Rendering using : FFP", true},
        {true, -1.0f, 1, NATIVE, "Rendering using : GLSL", true},
        {false, 0.0f, 2, FFP, "Rendering using : FFP", true},
        {false, 0.0f, 0, CGFX, "Rendering using : CgFX", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        Fake_rc rc;
        Hwshader_manager manager(&rc);
        TRAVERSE::Leaf_options options;
        options.korvid_target = c.korvid_target;
        // Rows without the flag leave the attribute out altogether, so their quality number plays
        // no part.
        if (c.has_quality)
            options.get_attributes().attach(ATTR::Attribute_ptr(TESTING::scalar("ext_shader_quality", c.quality)));
        log.lines.clear();
        manager.set_shader_language(&options);
        EXPECT_EQ(manager.get_language(), c.language);
        EXPECT_EQ(manager.get_use_korvid(), c.korvid);
        EXPECT_EQ(count_lines(c.line), 1);
    }
}

TEST_F(Manager_test, korvid_lights_are_switched_off_by_a_light_count_limit_and_by_korvid_off)
{
    struct Case {
        bool disable, disable_light;
        unsigned light_max_count;
        bool korvid, light_korvid, warned;
    };
    // Row two loses the lights to the limit and warns. Row three has the same limit of 4, but its
    // lights are already off by option, so no warning is due. In row four Korvid itself is off and
    // takes the lights with it.
    const Case cases[] = {
        {false, false, 0, true, true, false},
        {false, false, 4, true, false, true},
        {false, true, 4, true, false, false},
        {true, false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        Fake_rc rc;
        Hwshader_manager manager(&rc);
        TRAVERSE::Leaf_options options;
        options.korvid_disable = c.disable;
        options.korvid_disable_light = c.disable_light;
        options.light_max_count = c.light_max_count;
        log.lines.clear();
        manager.set_shader_language(&options);
        EXPECT_EQ(manager.get_use_korvid(), c.korvid);
        EXPECT_EQ(manager.get_use_light_korvid(), c.light_korvid);
        EXPECT_EQ(count_lines("Disabling Korvid lights because light_max_count is set"), c.warned ? 1 : 0);
    }
}

TEST_F(Manager_test, the_working_set_flushes_every_path_only_on_its_triggers)
{
    struct Case {
        const char* edit;
        bool light_korvid;
        void (*apply)(Hw_scene&);
        bool flushes;
    };
    // Disabling one of the two sub-assemblies cuts the checksum input from two positions to one,
    // and disabling the scene makes the checksum 0. Neither edit touches the topology version, so
    // these rows depend on the checksum alone.
    const Case cases[] = {
        {"nothing", false, [](Hw_scene&) {}, false},
        {"topology", false, [](Hw_scene& s) { s.header().m_topology.m_counter += 1; }, true},
        {"the topology's host", false, [](Hw_scene& s) { s.header().m_topology.m_host += 1; }, true},
        {"the shader version alone", true, [](Hw_scene& s) { s.header().m_shader.m_counter += 1; }, false},
        {"light shaders, Korvid lights off", false, [](Hw_scene& s) { s.header().m_light_shader.m_counter += 1; },
         false},
        {"light shaders, Korvid lights on", true, [](Hw_scene& s) { s.header().m_light_shader.m_counter += 1; }, true},
        {"a sub-assembly disabled", false, [](Hw_scene& s) { s.assembly(1).m_flags = TRAVERSE::FLAG_DISABLE; }, true},
        {"the scene disabled", false, [](Hw_scene& s) { s.header().m_options.flag_values |= TRAVERSE::FLAG_DISABLE; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        Fake_rc rc;
        Hwshader_manager manager(&rc);
        TRAVERSE::Leaf_options options;
        options.korvid_disable_light = !c.light_korvid;
        manager.set_shader_language(&options);
        Hw_scene s;
        s.add_assembly();
        s.add_assembly();
        {
            // Brings the manager's recorded versions in line with the scene, so that the next
            // update reacts to the edit alone.
            const TRAVERSE::Access_scene scene = s.access();
            manager.update_shader_workingset(HWLIB::Scene_context(scene, &s.transaction()));
        }
        // The first update after construction always flushes, every path in order.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"ffp.flush", "native.flush", "cgfx.flush"}));
        g_calls.clear();
        c.apply(s);
        const TRAVERSE::Access_scene scene = s.access();
        manager.update_shader_workingset(HWLIB::Scene_context(scene, &s.transaction()));
        EXPECT_EQ(!g_calls.empty(), c.flushes);
        // The third update sees the scene that was just recorded, so a flush here would mean that
        // the versions were not stored.
        g_calls.clear();
        manager.update_shader_workingset(HWLIB::Scene_context(scene, &s.transaction()));
        EXPECT_TRUE(g_calls.empty());
    }
}

TEST_F(Manager_test, forwarding_follows_the_use_shaders_switch)
{
    Fake_rc rc;
    Hwshader_manager manager(&rc);
    g_native_supported = true;
    TRAVERSE::Leaf_options options;
    // With no quality attribute the target decides the language, and the GLSL fake is marked
    // supported, so the calls go to it.
    options.korvid_target = NATIVE;
    manager.set_shader_language(&options);
    Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    manager.set_scene_states(context, HWLIB::View_state());
    manager.set_light_shaders(context);
    EXPECT_TRUE(manager.activate_material(context, Material_key(), 0, HWLIB::Output_names()));
    EXPECT_FALSE(manager.activate_material(context, Material_key(), 1, HWLIB::Output_names()));
    manager.deactivate_material();
    // One deactivation gives one unpin. The count must still be 1 after the second deactivation
    // below, which runs with shaders off.
    EXPECT_EQ(rc.textures.unpins, 1);
    EXPECT_EQ(rc.textures.last_event, 0);
    manager.set_use_shaders(false);
    EXPECT_FALSE(manager.activate_material(context, Material_key(), 0, HWLIB::Output_names()));
    manager.set_scene_states(context, HWLIB::View_state());
    manager.deactivate_material();
    EXPECT_EQ(rc.textures.unpins, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"native.scene", "native.lights", "native.activate 0",
                                                 "native.activate 1", "native.deactivate"}));
}

TEST_F(Manager_test, a_limited_context_has_no_path_and_every_call_does_nothing)
{
    // On a limited context the constructor skips the IBL tables and every path but still builds
    // the light list.
    Fake_rc rc(true);
    Hwshader_manager manager(&rc);
    Hw_scene s;
    s.add_light(LIGHT::POINT, TESTING::Matrix4d::identity(), {});
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    TRAVERSE::Leaf_options options;
    // Outside the enum as well, so that the forwarding calls go through the default case of
    // select() and still get null.
    options.korvid_target = 9;
    manager.set_shader_language(&options);
    for (int language : {0, 1, 2, 9})
        EXPECT_EQ(manager.get_shader_system(Shader_language(language)), nullptr);
    EXPECT_FALSE(manager.is_shading_feature_supported(CGFX, HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY));
    EXPECT_TRUE(manager.update_object_light_list(context));
    manager.update_shader_workingset(context);
    manager.set_scene_states(context, HWLIB::View_state());
    manager.set_light_shaders(context);
    TRAVERSE::Access_leaf_object object(scene);
    manager.set_object_states(context, object);
    EXPECT_FALSE(manager.activate_material(context, Material_key(), 0, HWLIB::Output_names()));
    manager.deactivate_material();
    // Any non-null address will do: it is compared but not dereferenced, and shows that get_ibl()
    // clears both outputs.
    HWLIB::Hw_texture* first = reinterpret_cast<HWLIB::Hw_texture*>(&rc);
    HWLIB::Hw_texture* second = first;
    manager.get_ibl(context, Material_key(), &first, &second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(g_calls.empty());
    manager.cleanup_api_resources();
    manager.cleanup_api_resources();
    // The light list is gone now, so these answers are the defaults of the null branches.
    EXPECT_TRUE(manager.get_light_list(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0)).empty());
    EXPECT_EQ(manager.get_max_nb_light(4, false), 0);
}

TEST_F(Manager_test, vertex_attributes_keep_only_what_the_scene_uses)
{
    struct Case {
        bool korvid;
        int ao_mode;
        unsigned ao_technique;
        int fg_mode;
        bool textured;
        unsigned long expected;
        bool result;
    };
    // The path sets bits 0 to 8, which is 0x1FF. Bit 6 is occlusion and bits 7 and 8 are final
    // gather, so 0x1BF lacks occlusion because technique 1 clears it, and 0x03F lacks all three.
    // In the last rows bit 0 stands for normals and bit 2 for the first texture space, together
    // 0x005.
    const Case cases[] = {
        // The path answers every bit; the options clear occlusion and final gather.
        {true, 0, 0, 0, false, 0x03F, false},
        {true, 1, 0, 0, false, 0x07F, false},
        {true, 1, 1, 1, false, 0x1BF, false},
        {true, 1, 0, 1, false, 0x1FF, false},
        // Without Korvid materials the manager answers from the simplified surface.
        {false, 1, 0, 1, false, 0x001, true},
        {false, 1, 0, 1, true, 0x005, true},
    };
    for (const Case& c : cases) {
        Fake_rc rc;
        Hwshader_manager manager(&rc);
        // Two sets of options are in play: this one picks the language and Korvid, while the
        // scene's own options below decide which attributes are cleared.
        TRAVERSE::Leaf_options language;
        language.korvid_disable = !c.korvid;
        language.korvid_target = FFP;
        manager.set_shader_language(&language);
        Hw_scene s;
        s.header().m_options.ao.mode = c.ao_mode;
        s.header().m_options.ao.gpu_technique = c.ao_technique;
        s.header().m_options.fg.mode = c.fg_mode;
        auto simplified = std::make_shared<SSHAD::Simplify_shader>();
        if (c.textured)
            simplified->texture = DB::Tag(77);
        const std::uint32_t leaf = s.add_function(s.instance(s.declare("plastic", {}), {}), simplified);
        const TRAVERSE::Access_scene scene = s.access();
        // The surface key is the one that matters, as the fallback looks up that leaf and no
        // other.
        const Material_key key(SHADERDB::make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, leaf), scene),
                               SHADERDB::Shader_key(), SHADERDB::Shader_key(), 0);
        HWLIB::Vertex_attribute_set attributes;
        EXPECT_EQ(manager.get_material_vertex_attributes(HWLIB::Scene_context(scene, &s.transaction()), key, &attributes),
                  c.result);
        EXPECT_EQ(attributes.to_ulong(), c.expected) << c.korvid << c.ao_mode << c.ao_technique << c.fg_mode;
    }
}

TEST_F(Manager_test, the_default_surface_and_the_plain_accessors)
{
    Fake_rc rc;
    Hwshader_manager manager(&rc);
    Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    // The scene holds no function for an empty key, so the manager's default shader comes back.
    const std::shared_ptr<SSHAD::Simplify_shader> info =
        manager.get_surface_shading_info(HWLIB::Scene_context(scene, &s.transaction()), Material_key());
    ASSERT_TRUE(info);
    EXPECT_FLOAT_EQ(info->ambient.r, 0.75f);
    EXPECT_FLOAT_EQ(info->ambient.g, 0.0f);
    EXPECT_FLOAT_EQ(info->diffuse.b, 0.3f);
    EXPECT_FLOAT_EQ(info->diffuse.a, 0.3f);
    HWLIB::Hw_texture* textures[2] = {reinterpret_cast<HWLIB::Hw_texture*>(&rc), nullptr};
    manager.set_cuda_shadow_textures(textures, textures + 2);
    EXPECT_EQ(manager.get_num_cuda_shadow_textures(), 2u);
    EXPECT_EQ(manager.get_cuda_shadow_texture(0), textures[0]);
    // Index 2 is one past the end and must yield null rather than read beyond the list.
    EXPECT_EQ(manager.get_cuda_shadow_texture(2), nullptr);
    Hwshader_manager::Intermediate_rendering_result ao;
    EXPECT_EQ(manager.get_intermediate_rendering(ao), nullptr);
    manager.set_intermediate_rendering(ao, textures[0]);
    EXPECT_EQ(manager.get_intermediate_rendering(ao), textures[0]);
    EXPECT_TRUE(manager.get_use_shaders());
    EXPECT_TRUE(manager.get_alpha_transparency());
    EXPECT_FALSE(manager.get_use_light_korvid());
    EXPECT_EQ(manager.get_oit_level(), 0);
}

TEST_F(Manager_test, a_configured_language_wins_over_the_options_but_not_over_the_quality)
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    // Written before the manager exists, because the shader module reads the configuration once,
    // in its constructor.
    config->get_configuration()->overwrite_value("hw_shader_language", detail::any(std::string("native")));
    {
        Fake_rc rc;
        Hwshader_manager manager(&rc);
        EXPECT_EQ(manager.get_language(), NATIVE); // read at construction
        TRAVERSE::Leaf_options options;
        options.korvid_target = FFP;
        manager.set_shader_language(&options);
        EXPECT_EQ(manager.get_language(), NATIVE);
        // A quality of 0.1 is below 0.3 and bypasses the module, so FFP is chosen despite the
        // configuration.
        options.get_attributes().attach(ATTR::Attribute_ptr(TESTING::scalar("ext_shader_quality", 0.1f)));
        manager.set_shader_language(&options);
        EXPECT_EQ(manager.get_language(), FFP);
    }
    // Takes the text out again once the manager is gone, so that it does not reach other tests.
    config->get_configuration()->overwrite_value("hw_shader_language", detail::any());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
