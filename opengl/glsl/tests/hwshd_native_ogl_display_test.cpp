// The native GLSL path on the test display, as the context's shader manager holds it: the
// caches of compiled materials and their reuse, the fallback material, the order in which
// materials are made current and undone, eviction by use number, and the default surface
// drawing a traversed scene's material under one infinite light against Lambert's law.
#include "opengl/glsl/hwshd_native_ogl.h"

#include "opengl/glsl/hwshd_glsl_default_environment.h"
#include "opengl/glsl/hwshd_glsl_default_surface_shader.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/testing/fake_rc.h"
#include "hwrender/testing/hw_scene.h"
#include "hwrender/hwlib/hw_texture.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_vbo.h"
#include "opengl/testing/ogl_test_context.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Hw_scene;
using TESTING::Matrix4d;
using TESTING::shining_along;
using OPENGL::TESTING::draw_front_hemisphere;
using TESTING::color;
using TRAVERSE::Leaf_id;

// Side of the square render target in pixels. The view states and the pixel probes use it too, so
// they stay in step with the framebuffer.
const int SIZE = 64;

// The map transaction of the test scenes always has id 0, which is never a new transaction;
// the activations name one of these instead.
class Numbered_transaction : public DB::TESTING::Map_transaction {
public:
    explicit Numbered_transaction(std::uint32_t id) : m_id(id) {}
    MATH::Wrap_counter get_id() const override { return MATH::Wrap_counter(m_id); }

private:
    std::uint32_t m_id;
};

// A material shader that records what the path does with it and, while active, asks the path
// for the parameter sets of the keys it is given.
class Recording_shader : public Hwshd_glsl_shader {
public:
    Recording_shader(Hwshd_native_ogl* path, std::vector<std::string>* events, const std::string& name)
        : Hwshd_glsl_shader(path->get_ogl_ext()), m_path(path), m_events(events)
    {
        set_name(name);
    }
    // Returns true without calling the base class, so no GL program is needed. The keys are asked
    // for here because the path hands out parameter sets while an activation is running and
    // refuses them outside one.
    bool activate(const HWLIB::Scene_context&, const Material_key&) override
    {
        m_events->push_back("activate " + get_name());
        for (const SHADERDB::Shader_key& key : instances_to_ask)
            EXPECT_TRUE(m_path->get_shader_instance(key));
        return true;
    }
    void deactivate() override
    {
        m_events->push_back("deactivate " + get_name());
        Hwshd_glsl_shader::deactivate();
    }
    // Read at each activation. A test fills it before one activation and clears it before the
    // next, so that a later activation adds no further sets.
    std::vector<SHADERDB::Shader_key> instances_to_ask;

private:
    Hwshd_native_ogl* m_path;
    // Borrowed from the test, as is the path. The path's caches share ownership of the shader and
    // can outlive the test's vector, so a test flushes them before the vector goes out of scope.
    std::vector<std::string>* m_events;
};

// Makes a distinct key for each n without needing a leaf in the scene. The version is n + 1, so
// even key 0 carries a non-zero version.
SHADERDB::Shader_key numbered_key(std::uint32_t n)
{
    DB::Tag_version version;
    version.m_version = n + 1;
    return SHADERDB::Shader_key(Leaf_id(Leaf_id::TOP_LEVEL, n), TRAVERSE::Leaf_func_version(), version);
}

// Gives each test a GL context, a cleared square target and the native path of that context's
// shader manager. The path and manager are borrowed from the context; the framebuffer is owned
// here and is released in TearDown while the context still exists.
class Native_ogl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        framebuffer = gl.bind_rgba_target(SIZE, SIZE, "native GLSL path test");
        ASSERT_TRUE(framebuffer);
        // The tests draw single layers and read them back, so depth testing could just hide
        // fragments. Clearing to zero in all four channels makes an untouched pixel read as 0, 0,
        // 0, 0.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        manager = gl.rc()->get_shd_manager();
        ASSERT_NE(manager, nullptr);
        path = dynamic_cast<Hwshd_native_ogl*>(manager->get_shader_system(NATIVE));
        ASSERT_NE(path, nullptr);
        // The context's manager draws through CgFX unless the options ask for GLSL.
        TRAVERSE::Leaf_options glsl;
        glsl.korvid_target = NATIVE;
        glsl.korvid_disable_light = true;
        manager->set_shader_language(&glsl);
        ASSERT_EQ(manager->get_shader_system(manager->get_language()), path);
        // Starts from empty caches. The flush does not set back the count of materials made, nor
        // the use number, so tests that flush midway compare against a remembered value or a
        // running total.
        path->flush_shader_caches();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, so the path and the
        // framebuffer may still be null. The material is undone before the caches that hold it are
        // emptied.
        if (path) {
            path->deactivate_material();
            path->flush_shader_caches();
        }
        if (framebuffer)
            framebuffer->unbind();
        framebuffer.reset();
    }
    // Builds a key whose surface part is set and whose volume and environment parts stay empty.
    // The scene passed in must have been accessed after the leaf was added, since the shader key
    // is made from it.
    Material_key surface_key(const TRAVERSE::Access_scene& scene, std::uint32_t leaf)
    {
        return Material_key(SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), scene), SHADERDB::Shader_key(),
                            SHADERDB::Shader_key(), 0);
    }
    bool activate(const HWLIB::Scene_context& context, const Material_key& key)
    {
        // The manager's result tells whether another pass is wanted, and this path draws in one
        // pass, so false is the normal answer. A current shader is what shows that a material was
        // found.
        return manager->activate_material(context, key, 0, HWLIB::Output_names()) ||
               path->get_current_shader() != nullptr;
    }

    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<OPENGL::Ogl_framebuffer> framebuffer;
    Hwshader_manager* manager = nullptr;
    Hwshd_native_ogl* path = nullptr;
};

TEST_F(Native_ogl_test, the_context_manager_draws_glsl_and_a_path_without_entry_points_draws_nothing)
{
    EXPECT_TRUE(path->is_supported());
    EXPECT_EQ(manager->get_shader_system(NATIVE), path);
    EXPECT_NE(manager->get_shader_system(CGFX), path); // the context's own CgFX path serves CgFX
    EXPECT_TRUE(path->is_feature_supported(HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY));
    EXPECT_FALSE(path->is_feature_supported(HWLIB::Shading_feature(1)));

    // The constructor itself writes the limits, so the capture has to be in place before the path
    // is made.
    LOG::TESTING::Log_capture log(0xFFF);
    {
        Hwshd_native_ogl limits(manager, gl.ext());
        const std::string text = log.all_text();
        const char* const order[] = {"native instructions", "ALU instructions", "texture instructions",
                                     "program instructions", "texture indirections", "program temporaries"};
        std::size_t at = text.find("GLSL Fragment shader limits:");
        ASSERT_NE(at, std::string::npos) << text;
        // Each search starts where the previous limit was found, so the limits must appear in this
        // order and not merely somewhere in the log. If one is missing, the position becomes npos
        // and the searches after it fail as well.
        for (const char* limit : order) {
            const std::size_t next = text.find(std::string("Limit on ") + limit, at);
            EXPECT_NE(next, std::string::npos) << limit;
            at = next;
        }
    }
    log.clear();
    Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    // A path without the extension object must refuse activation, tolerate a deactivation with
    // nothing active and build no fallback. The log was cleared above, so a limits line found at
    // the end could come just from this path.
    Hwshd_native_ogl unsupported(manager, nullptr);
    EXPECT_FALSE(unsupported.is_supported());
    EXPECT_FALSE(unsupported.activate_material(context, Material_key(), 0, HWLIB::Output_names(), nullptr));
    unsupported.deactivate_material();
    EXPECT_EQ(unsupported.get_fallback_shader(), nullptr);
    EXPECT_FALSE(log.contains("GLSL Fragment shader limits"));
}

TEST_F(Native_ogl_test, materials_of_one_declaration_share_one_compiled_program)
{
    Hw_scene s;
    // Two instances of "plastic" and one of "metal" make three leaves but two declarations.
    // Compilation goes by declaration, so the count should be 1 after a, still 1 after b, and 2
    // after c.
    const DB::Tag plastic = s.declare("plastic", {});
    const std::uint32_t a = s.add_function(s.instance(plastic, {}));
    const std::uint32_t b = s.add_function(s.instance(plastic, {}));
    const std::uint32_t c = s.add_function(s.instance(s.declare("metal", {}), {}));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    ASSERT_TRUE(activate(context, surface_key(scene, a)));
    EXPECT_EQ(path->get_materials_made(), 1u);
    ASSERT_TRUE(activate(context, surface_key(scene, b)));
    EXPECT_EQ(path->get_materials_made(), 1u) << "the second instance compiled again";
    const std::shared_ptr<Hwshd_glsl_shader> first = path->find_material(scene, surface_key(scene, a));
    ASSERT_TRUE(first);
    // Both keys lead to the same shader object, which is stronger than two equal programs:
    // whatever changes on it is seen through either key.
    EXPECT_EQ(path->find_material(scene, surface_key(scene, b)), first);
    EXPECT_EQ(path->get_code_map().size(), 1u);
    EXPECT_EQ(first->get_name(), "plastic");

    ASSERT_TRUE(activate(context, surface_key(scene, c)));
    EXPECT_EQ(path->get_materials_made(), 2u);
    EXPECT_NE(path->find_material(scene, surface_key(scene, c)), first);
    EXPECT_EQ(path->get_code_map().size(), 2u);

    // Known materials answer with their program's attributes; unknown ones only after a first
    // activation.
    HWLIB::Vertex_attribute_set attributes;
    EXPECT_TRUE(path->get_vertex_attributes(context, surface_key(scene, a), &attributes));
    EXPECT_TRUE(attributes.test(HWLIB::VERTEX_NORMALS));
    // Adding a leaf changes the scene, so it is accessed again before a key for the new leaf is
    // made.
    const std::uint32_t d = s.add_function(s.instance(s.declare("glass", {}), {}));
    const TRAVERSE::Access_scene later = s.access();
    // Emptied first, because otherwise the bits left by the known material could pass for the
    // default answer.
    attributes.reset();
    EXPECT_FALSE(path->get_vertex_attributes(HWLIB::Scene_context(later, &s.transaction()),
                                             surface_key(later, d), &attributes));
    // An unknown material returns false but still fills in a usable default: normals and the first
    // texture space, and no other bit.
    EXPECT_EQ(attributes.to_ulong(), (1u << HWLIB::VERTEX_NORMALS) | (1u << HWLIB::VERTEX_TEXTURE_SPACE_0));
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Native_ogl_test, a_key_without_parts_draws_the_fallback_material_made_once_until_a_flush)
{
    Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    // A second scene shows that the fallback belongs to the path and not to a scene: activating it
    // there must give the same object and leave the count at 1.
    Hw_scene other;
    const TRAVERSE::Access_scene other_scene = other.access();

    EXPECT_FALSE(manager->activate_material(context, Material_key(), 0, HWLIB::Output_names()))
        << "the path draws in one pass";
    const std::shared_ptr<Hwshd_glsl_shader> fallback = path->get_fallback_shader();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->get_name(), "fallback material");
    EXPECT_EQ(path->get_current_shader(), fallback);
    // Asks GL itself which program is bound, so the check does not rely on the path's own record
    // of the current shader.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(GLuint(program), fallback->get_program()->get_program_handle());

    manager->activate_material(HWLIB::Scene_context(other_scene, &other.transaction()), Material_key(), 0,
                               HWLIB::Output_names());
    EXPECT_EQ(path->get_fallback_shader(), fallback);
    EXPECT_EQ(path->get_materials_made(), 1u);
    EXPECT_TRUE(path->get_code_map().empty()) << "the fallback is no compiled material";

    manager->deactivate_material();
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    path->flush_shader_caches();
    EXPECT_FALSE(path->get_fallback_shader());
    manager->activate_material(context, Material_key(), 0, HWLIB::Output_names());
    ASSERT_TRUE(path->get_fallback_shader());
    // The count goes on across the flush: 1 for the fallback made before it, 2 once the fallback
    // has been made again.
    EXPECT_EQ(path->get_materials_made(), 2u);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Native_ogl_test, another_material_undoes_the_previous_one_first_and_the_same_one_nothing)
{
    Hw_scene s;
    const std::uint32_t a = s.add_function(s.instance(s.declare("red", {}), {}));
    const std::uint32_t b = s.add_function(s.instance(s.declare("blue", {}), {}));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    std::vector<std::string> events;
    // Entering shaders by hand puts them where the activation looks first. The path then finds
    // them instead of compiling, which is why the count of materials made stays at 0 to the end.
    path->cache_material(scene, surface_key(scene, a), std::make_shared<Recording_shader>(path, &events, "A"));
    path->cache_material(scene, surface_key(scene, b), std::make_shared<Recording_shader>(path, &events, "B"));
    // An entry that exists is kept; a null shader is not entered.
    path->cache_material(scene, surface_key(scene, a), std::make_shared<Recording_shader>(path, &events, "A2"));
    path->cache_material(scene, Material_key(), nullptr);

    struct Step {
        std::uint32_t leaf;
        std::vector<std::string> events;
    };
    // Activating A twice records a second activation but no deactivation. Going from A to B undoes
    // A before B starts, so B's GL state is not torn down by A afterwards; going back gives the
    // mirror image.
    const Step steps[] = {
        {a, {"activate A"}},
        {a, {"activate A"}},
        {b, {"deactivate A", "activate B"}},
        {a, {"deactivate B", "activate A"}},
    };
    for (const Step& step : steps) {
        events.clear();
        EXPECT_FALSE(manager->activate_material(context, surface_key(scene, step.leaf), 0, HWLIB::Output_names()));
        EXPECT_EQ(events, step.events);
    }
    EXPECT_EQ(path->get_materials_made(), 0u);
    events.clear();
    // The last step left A active, so A alone is undone here; B was already undone when A replaced
    // it.
    manager->deactivate_material();
    EXPECT_EQ(events, std::vector<std::string>{"deactivate A"});
    EXPECT_EQ(path->get_current_shader()->get_name(), "A") << "deactivation keeps the current shader";

    // Parameter sets are handed out only during an activation.
    EXPECT_FALSE(path->get_shader_instance(numbered_key(1)));
    path->flush_shader_caches(); // the shaders record into this test's events
}

TEST_F(Native_ogl_test, shader_instances_past_ten_thousand_keep_the_most_recent_seven_and_a_half)
{
    struct Case {
        // The old sets are asked for in one transaction and the new ones in the next, which gives
        // the two groups different use numbers. Eviction can tell them apart by nothing else here.
        std::uint32_t old_ones, new_ones;
        std::size_t kept;
        const char* line;
    };
    // The limit itself is allowed: 2500 + 7500 = 10000 sets stay untouched. One more, 2501 + 7500
    // = 10001, starts a trim down to 7500, which takes exactly the 2501 older sets.
    const Case cases[] = {
        {2500, 7500, 10000, nullptr},
        {2501, 7500, 7500, "Evicting 2501 glsl shader instances from cache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_ones + c.new_ones);
        path->flush_shader_caches();
        Hw_scene s;
        const std::uint32_t leaf = s.add_function(s.instance(s.declare("many", {}), {}));
        const TRAVERSE::Access_scene scene = s.access();
        std::vector<std::string> events;
        auto shader = std::make_shared<Recording_shader>(path, &events, "many");
        path->cache_material(scene, surface_key(scene, leaf), shader);
        // Ids are counted on from the last one the path has seen. With a repeated id, the path
        // would take the activation as part of the same transaction and neither give out a new use
        // number nor trim.
        const std::uint32_t base = path->get_transaction_state().get_transaction_id() + 1;
        Numbered_transaction first(base), second(base + 1), third(base + 2);

        for (std::uint32_t i = 0; i < c.old_ones; ++i)
            shader->instances_to_ask.push_back(numbered_key(i));
        path->activate_material(HWLIB::Scene_context(scene, &first), surface_key(scene, leaf), 0,
                                HWLIB::Output_names(), nullptr);
        // The key list is replaced, not extended, so the older sets are not asked for again and
        // keep the use number of the first transaction.
        shader->instances_to_ask.clear();
        for (std::uint32_t i = 0; i < c.new_ones; ++i)
            shader->instances_to_ask.push_back(numbered_key(c.old_ones + i));
        path->activate_material(HWLIB::Scene_context(scene, &second), surface_key(scene, leaf), 0,
                                HWLIB::Output_names(), nullptr);
        shader->instances_to_ask.clear();

        // The capture starts after both filling activations, so an eviction message can come just
        // from the third one, which asks for no sets and merely begins a new transaction.
        LOG::TESTING::Log_capture log(0xFFF);
        path->activate_material(HWLIB::Scene_context(scene, &third), surface_key(scene, leaf), 0,
                                HWLIB::Output_names(), nullptr);
        ASSERT_EQ(path->get_scene_states().size(), 1u);
        const Glsl_scene_state& state = *path->get_scene_states().begin()->second;
        EXPECT_EQ(state.shader_instances.size(), c.kept);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.all_text();
            // The third transaction has already taken the current use number, so the survivors,
            // last used in the second, must stand exactly one behind it.
            for (const auto& entry : state.shader_instances)
                EXPECT_EQ(entry.second->get_use_number(), unsigned(path->get_transaction_state().get_use_number() - 1));
            // The trim dropped the scene's materials with it: this activation made a new one.
            EXPECT_EQ(path->get_materials_made(), 1u);
            // The recording shader had been entered by hand and had not been counted, so the count
            // of 1 and a different pointer both show that the scene's own materials went with the
            // trim.
            EXPECT_NE(path->find_material(scene, surface_key(scene, leaf)), shader);
        } else {
            EXPECT_FALSE(log.contains("Evicting")) << log.all_text();
            EXPECT_EQ(path->find_material(scene, surface_key(scene, leaf)), shader);
        }
        path->flush_shader_caches(); // the shader records into this case's events
    }
}

TEST_F(Native_ogl_test, compiled_materials_past_one_hundred_keep_the_fifty_used_last)
{
    // As with the parameter sets, the two groups are used in successive transactions. 50 + 50 =
    // 100 materials are within the limit; 51 + 50 = 101 go down to 50, so the 51 older ones leave.
    struct Case {
        int old_ones, new_ones;
        std::size_t kept;
        const char* line;
    };
    const Case cases[] = {
        {50, 50, 100, nullptr},
        {51, 50, 50, "Evicting 51 glsl materials from cache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_ones + c.new_ones);
        path->flush_shader_caches();
        Hw_scene s;
        std::vector<std::uint32_t> leaves;
        // A separate declaration for each leaf is essential: instances of one declaration would
        // share a program, and the map of compiled materials would not grow.
        for (int i = 0; i < c.old_ones + c.new_ones; ++i)
            leaves.push_back(s.add_function(s.instance(s.declare(("m" + std::to_string(i)).c_str(), {}), {})));
        const TRAVERSE::Access_scene scene = s.access();
        const std::uint32_t base = path->get_transaction_state().get_transaction_id() + 1;
        Numbered_transaction first(base), second(base + 1), third(base + 2);
        // The first old_ones leaves are activated under the first transaction and the rest under
        // the second, so a leaf's index decides which use number its material carries.
        for (int i = 0; i < c.old_ones + c.new_ones; ++i)
            path->activate_material(HWLIB::Scene_context(scene, i < c.old_ones ? &first : &second),
                                    surface_key(scene, leaves[std::size_t(i)]), 0, HWLIB::Output_names(), nullptr);
        ASSERT_EQ(path->get_code_map().size(), std::size_t(c.old_ones + c.new_ones));
        // Remembered rather than assumed, because the second case goes on counting from the first.
        const std::size_t made = path->get_materials_made();

        LOG::TESTING::Log_capture log(0xFFF);
        // Leaf 0 belongs to the older group. Activating it begins the third transaction, which
        // trims the map of compiled materials, and then looks up a material that the trim has just
        // dropped from that map.
        path->activate_material(HWLIB::Scene_context(scene, &third), surface_key(scene, leaves[0]), 0,
                                HWLIB::Output_names(), nullptr);
        EXPECT_EQ(path->get_code_map().size(), c.kept);
        // The scene still holds every material: the oldest is found without compiling.
        EXPECT_EQ(path->get_materials_made(), made);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.all_text();
            const std::shared_ptr<Hwshd_glsl_shader> oldest = path->find_material(scene, surface_key(scene, leaves[0]));
            // Finding the old material through its scene must not put it back among the compiled
            // ones, or the map would hold 51 entries after a trim to 50.
            for (const auto& entry : path->get_code_map())
                EXPECT_NE(entry.second, oldest) << "an old material stayed";
            // Only compiled materials are told the frame changed.
            path->set_scene_states(HWLIB::Scene_context(scene, &third), HWLIB::View_state());
            // The old shader is still usable through its scene but is no longer in the compiled
            // map, so the frame change reaches the surviving entries and not this one.
            EXPECT_FALSE(oldest->is_per_frame_dirty());
            EXPECT_TRUE(path->get_code_map().begin()->second->is_per_frame_dirty());
        } else {
            EXPECT_FALSE(log.contains("Evicting")) << log.all_text();
        }
    }
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Native_ogl_test, light_data_are_made_once_per_transaction_and_scene_and_again_after_a_flush)
{
    Hw_scene s;
    s.add_light(LIGHT::POINT, TESTING::translation(1, 2, 3), {color("color", 1, 1, 1)});
    s.add_light(LIGHT::INFINITE, Matrix4d::identity(), {color("color", 1, 1, 1)});
    const TRAVERSE::Access_scene scene = s.access();
    Hw_scene one_light;
    one_light.add_light(LIGHT::SPOT, Matrix4d::identity(), {color("color", 1, 1, 1)});
    const TRAVERSE::Access_scene other = one_light.access();
    const std::uint32_t base = path->get_transaction_state().get_transaction_id() + 1;
    Numbered_transaction first(base), second(base + 1);
    // The use number at the start is unknown, so the checks below are relative to it: one more for
    // the first transaction, unchanged through the flush and the second scene, and two more once
    // the second transaction begins.
    const int use = path->get_transaction_state().get_use_number();
    // Draws with an empty key. The fallback material is enough, because the light data are
    // prepared by the activation whatever material it ends up with.
    auto draw = [&](const TRAVERSE::Access_scene& in, DB::Transaction* transaction) {
        path->activate_material(HWLIB::Scene_context(in, transaction), Material_key(), 0, HWLIB::Output_names(), nullptr);
    };

    draw(scene, &first);
    EXPECT_EQ(path->get_transaction_state().get_use_number(), use + 1);
    ASSERT_EQ(path->get_light_states().size(), 2u);
    // A reference into the data of this activation. It is not used after the flush below, which
    // empties the handle it came from.
    const Hwshd_glsl_light_state_values& point = *path->get_light_states()[0]->current;
    EXPECT_EQ(point.get_name_prefix(), "kvd_light0_");
    EXPECT_EQ(point.get_position(), (qv::math::Vector<float, 3>(1, 2, 3))); // the camera sits at the origin
    EXPECT_EQ(path->get_light_states()[1]->current->get_name_prefix(), "kvd_light1_");
    EXPECT_FALSE(path->get_transaction_state().get_scene()) << "the scene is held only during an activation";

    draw(scene, &first);
    EXPECT_EQ(path->get_transaction_state().get_use_number(), use + 1) << "one number per transaction";

    // A flush within the transaction: the next activation of that transaction has light data.
    // The handles stay, for the uniform maps that follow them, but hold nothing.
    path->flush_shader_caches();
    // The list keeps its two handles while their contents are gone, so a uniform map holding a
    // handle has to check it before reading.
    for (const auto& light : path->get_light_states())
        EXPECT_FALSE(light->current);
    draw(scene, &first);
    ASSERT_EQ(path->get_light_states().size(), 2u);
    EXPECT_TRUE(path->get_light_states()[0]->current);
    EXPECT_EQ(path->get_transaction_state().get_use_number(), use + 1);

    // Another scene in the same transaction gets its own lights.
    draw(other, &first);
    // The transaction is unchanged but the scene is not, so the transaction id alone cannot decide
    // whether the light data still fit. The list shrinks from two entries to one.
    EXPECT_EQ(path->get_light_states().size(), 1u);
    draw(scene, &second);
    EXPECT_EQ(path->get_light_states().size(), 2u);
    EXPECT_EQ(path->get_transaction_state().get_use_number(), use + 2);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Native_ogl_test, a_default_surface_built_for_fewer_lights_grows_its_slots_for_the_scene_drawn)
{
    Hw_scene s;
    s.add_light(LIGHT::INFINITE, Matrix4d::identity(), {color("color", 1, 1, 1)});
    // Taken before the two point lights are added, so this access describes a scene of one light
    // even though it is used after they exist.
    const TRAVERSE::Access_scene one = s.access();
    s.add_light(LIGHT::POINT, TESTING::translation(0, 0, 4), {color("color", 1, 1, 1)});
    s.add_light(LIGHT::POINT, TESTING::translation(0, 4, 0), {color("color", 1, 1, 1)});
    const TRAVERSE::Access_scene three = s.access();

    // Made outside the path's caches, so the test must build, activate and deactivate it itself.
    Hwshd_glsl_default_surface_shader shader(path, "grows");
    ASSERT_TRUE(shader.build(one));
    EXPECT_EQ(shader.get_light_slots(), 1);
    ASSERT_TRUE(shader.activate(HWLIB::Scene_context(three, &s.transaction()), Material_key()));
    // Drawing with more lights than were built for must not leave lights out: the slots go from 1
    // to 3 during the activation.
    EXPECT_EQ(shader.get_light_slots(), 3);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // The handle is read after the growth, since the program bound has to be the shader's present
    // one and not one from the earlier build.
    EXPECT_EQ(GLuint(program), shader.get_program()->get_program_handle());
    shader.deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Native_ogl_test, an_environment_alone_draws_the_default_environment_and_a_volume_alone_the_default_surface)
{
    Hw_scene s;
    const std::uint32_t sky = s.add_function(s.instance(s.declare("sky", {}), {}));
    const std::uint32_t fog = s.add_function(s.instance(s.declare("fog", {}), {}));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    const SHADERDB::Shader_key none;
    // The three shader parts of a key are surface, volume and environment, in that order. Here
    // just the third is filled, and in the next key just the second.
    const Material_key environment(none, none, SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, sky), scene), 0);
    const Material_key volume(none, SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, fog), scene), none, 0);

    // A colour far from the expected result: if the quad were not drawn, the centre pixel would
    // read about 51, 102, 153, 255 instead of four zeros.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With both matrices at identity the vertices are already clip coordinates, so corners at -1
    // and 1 cover the whole target.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    manager->activate_material(context, environment, 0, HWLIB::Output_names());
    const auto* shader = dynamic_cast<const Hwshd_glsl_default_environment*>(path->get_current_shader().get());
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->get_name(), "default environment(sky)");
    // The camera has no environment texture: black, without the sampler.
    EXPECT_EQ(shader->get_environment_location(), -1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0.5f);
    glVertex3f(1, -1, 0.5f);
    glVertex3f(1, 1, 0.5f);
    glVertex3f(-1, 1, 0.5f);
    glEnd();
    manager->deactivate_material();
    const std::vector<unsigned char> pixels = gl.read_rgba(SIZE / 2, SIZE / 2, 1, 1);
    EXPECT_EQ(pixels, (std::vector<unsigned char>{0, 0, 0, 0}));

    manager->activate_material(context, volume, 0, HWLIB::Output_names());
    const auto* surface = dynamic_cast<const Hwshd_glsl_default_surface_shader*>(path->get_current_shader().get());
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(surface->get_name().empty());
    EXPECT_NE(surface->get_name(), "fallback material");
    // One default environment and one default surface. The volume did not reuse the environment's
    // material, nor was the fallback made along the way.
    EXPECT_EQ(path->get_materials_made(), 2u);
    manager->deactivate_material();

    // Without a material to take the name from, the constructor must still produce a readable one.
    const Hwshd_glsl_default_environment unnamed(scene, path, nullptr);
    EXPECT_EQ(unnamed.get_name(), "default environment(unknown env material)");
    EXPECT_TRUE(gl.drain_errors().empty());
}

// A texture made on the test context, of the kind given, handed out for texture tag 1.
class Named_texture : public HWLIB::Hw_texture {
public:
    // Wraps a GL name without owning it: the test that generated the texture deletes it. The
    // remaining overrides are fixed answers, so creating or enabling through this class has no
    // effect on GL.
    explicit Named_texture(unsigned name, HWLIB::Hw_texture_type type = HWLIB::TEX_CUBEMAP) : m_name(name), m_type(type) {}
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type) override { return true; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override { return true; }
    unsigned get_api_texture() const override { return m_name; }
    void enable() override {}
    void disable() override {}
    std::string get_name() const override { return "named"; }
    unsigned get_width() const override { return 1; }
    unsigned get_height() const override { return 1; }
    unsigned get_depth() const override { return 1; }
    unsigned get_size() const override { return 24; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(); }
    HWLIB::Hw_texture_type get_type() const override { return m_type; }

private:
    unsigned m_name;
    HWLIB::Hw_texture_type m_type;
};

// Answers texture tag 1 with the texture set by the test and gives null for other tags. The
// pointer is borrowed and must stay valid while a path can still draw with it.
class One_texture_manager : public TESTING::Counting_texture_manager {
public:
    HWLIB::Hw_texture* get_hwtexture_from_texture(DB::Tag tag, DB::Transaction*, int) override
    {
        return tag == DB::Tag(1) ? texture : nullptr;
    }
    HWLIB::Hw_texture* texture = nullptr;
};

class One_texture_rc : public TESTING::Fake_rc {
public:
    HWLIB::Hw_texture_manager* get_texture_manager() const override { return &textures_with_one; }
    // Mutable because the accessor is const but hands out a manager that callers may change.
    mutable One_texture_manager textures_with_one;
};

TEST_F(Native_ogl_test, a_cube_map_environment_shows_the_face_of_each_direction)
{
    // +X, -X, +Y, -Y, +Z, -Z
    const unsigned char faces[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                       {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    // GL numbers the six face targets consecutively in the order of the table, so adding f to the
    // +X target picks the matching face.
    for (int f = 0; f < 6; ++f)
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, faces[f]);
    // The default minification filter wants mipmaps, and with level 0 alone the texture would be
    // incomplete. Nearest filtering also keeps the face colours exact, so the probes can compare
    // for equality.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Leaves the unit empty, so the binding found after the activation must have been made by the
    // material.
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    Named_texture cube(name);
    One_texture_rc rc;
    rc.textures_with_one.texture = &cube;
    // The context's own manager would not know this texture, so a separate manager and path are
    // set up over the same GL context. Each holds a pointer to the one declared before it, so the
    // order of declaration also gives the right order of destruction.
    Hwshader_manager cube_manager(&rc);
    Hwshd_native_ogl cube_path(&cube_manager, gl.ext());

    Hw_scene s;
    // The scene leads to the texture by its tag: the simplified shader names tag 1, and the
    // texture manager above turns that into the cube map.
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->texture = DB::Tag(1);
    const std::uint32_t sky = s.add_function(s.instance(s.declare("sky", {}), {}), simplified);
    s.environment_leaf() = sky;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    const SHADERDB::Shader_key none;
    const Material_key environment(none, none, SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, sky), scene), 0);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ASSERT_TRUE(cube_path.activate_material(context, environment, 0, HWLIB::Output_names(), nullptr));
    const auto* shader = dynamic_cast<const Hwshd_glsl_default_environment*>(cube_path.get_current_shader().get());
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->get_environment_sampler_type(), unsigned(GL_SAMPLER_CUBE));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(GLuint(bound), name) << "the cube map is on unit 0";
    // Eye-space positions (x, y, -0.5): the lookup turns them into (x, y, 0.5).
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -0.5f);
    glVertex3f(1, -1, -0.5f);
    glVertex3f(1, 1, -0.5f);
    glVertex3f(-1, 1, -0.5f);
    glEnd();
    cube_path.deactivate_material();
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(bound, 0) << "deactivation undoes the binding";
    struct Probe {
        int x, y, face;
    };
    // Pixel 32 lies at about 0.016 and pixel 63 at about 0.984. The centre thus looks along
    // (0.016, 0.016, 0.5), where z dominates and picks +Z; at the right edge x = 0.984 exceeds 0.5
    // and picks +X. The -Z face cannot appear, since z is 0.5 throughout.
    const Probe probes[] = {{SIZE / 2, SIZE / 2, 4}, {SIZE - 1, SIZE / 2, 0}, {0, SIZE / 2, 1},
                            {SIZE / 2, SIZE - 1, 2}, {SIZE / 2, 0, 3}};
    for (const Probe& p : probes) {
        const std::vector<unsigned char> pixel = gl.read_rgba(p.x, p.y, 1, 1);
        EXPECT_EQ(pixel, std::vector<unsigned char>(faces[p.face], faces[p.face] + 4)) << p.x << "," << p.y;
    }
    // The path's materials are released while the texture wrapper and the GL texture still exist.
    cube_path.flush_shader_caches();
    glDeleteTextures(1, &name);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Native_ogl_test, a_lat_long_environment_reads_its_top_row_upwards)
{
    // Bottom row (v near 0) one colour, top row (v near 1) another.
    const unsigned char texels[2][2][4] = {{{255, 0, 0, 255}, {255, 0, 0, 255}}, {{0, 0, 255, 255}, {0, 0, 255, 255}}};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The type passed here is what makes the environment pick a 2D sampler instead of the cube
    // sampler of the previous test.
    Named_texture image(name, HWLIB::TEX_2D);
    One_texture_rc rc;
    rc.textures_with_one.texture = &image;
    Hwshader_manager image_manager(&rc);
    Hwshd_native_ogl image_path(&image_manager, gl.ext());

    Hw_scene s;
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->texture = DB::Tag(1);
    const std::uint32_t sky = s.add_function(s.instance(s.declare("sky", {}), {}), simplified);
    s.environment_leaf() = sky;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    const SHADERDB::Shader_key none;
    const Material_key environment(none, none, SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, sky), scene), 0);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ASSERT_TRUE(image_path.activate_material(context, environment, 0, HWLIB::Output_names(), nullptr));
    const auto* shader = dynamic_cast<const Hwshd_glsl_default_environment*>(image_path.get_current_shader().get());
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->get_environment_sampler_type(), unsigned(GL_SAMPLER_2D));
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -0.5f);
    glVertex3f(1, -1, -0.5f);
    glVertex3f(1, 1, -0.5f);
    glVertex3f(-1, 1, -0.5f);
    glEnd();
    image_path.deactivate_material();
    // The top of the image looks up (v = acos(-w.y) / pi above 0.5), the bottom down.
    EXPECT_EQ(gl.read_rgba(SIZE / 2, SIZE - 1, 1, 1), (std::vector<unsigned char>{0, 0, 255, 255}));
    EXPECT_EQ(gl.read_rgba(SIZE / 2, 0, 1, 1), (std::vector<unsigned char>{255, 0, 0, 255}));
    image_path.flush_shader_caches();
    glDeleteTextures(1, &name);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST(Use_number_order, wraps_as_serial_numbers)
{
    struct Case {
        std::uint32_t a, b;
        bool precedes;
    };
    // A number precedes another when it is less than half the 32-bit range behind it, counted
    // through the wrap: 0xFFFFFFFF comes just before 0. At exactly half the range the distance is
    // the same both ways, and the larger value is taken as the earlier one, so the two directions
    // still never both hold.
    const Case cases[] = {
        {1, 2, true},           {2, 1, false},          {5, 5, false},
        {0xFFFFFFFFu, 0, true}, {0, 0xFFFFFFFFu, false}, {0x80000000u, 0, true},
        {0, 0x80000000u, false}, {0, 0x7FFFFFFFu, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(use_number_precedes(c.a, c.b), c.precedes) << c.a << " " << c.b;
}

TEST_F(Native_ogl_test, the_default_surface_lights_a_traversed_sphere_by_lamberts_law)
{
    // A unit vector: 0.2304 + 0.36 + 0.4096 = 1. The expected value further down uses it in a dot
    // product without normalising.
    const double dir[3] = {0.48, -0.6, -0.64};
    const float diffuse[3] = {0.8f, 0.5f, 0.25f};
    const float ambient = 0.1f;
    Hw_scene s;
    // The default surface gives a light slot twice the light's colour.
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 0.5f, 0.5f, 0.5f)});
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->diffuse = qv::math::Color(diffuse[0], diffuse[1], diffuse[2], 1);
    simplified->diffuse_coeff = 1.0f;
    simplified->ambient = qv::math::Color(ambient, ambient, ambient, 1);
    // With specular, transparency and reflection at zero, the ambient and diffuse terms are what
    // is left, and the expected colour can be written in one line.
    simplified->specular = qv::math::Color(0, 0, 0, 1);
    simplified->transparency = 0.0f;
    simplified->reflectivity = 0.0f;
    const std::uint32_t leaf = s.add_function(s.instance(s.declare("lambert", {}), {}), simplified);
    // The object supplies bounds and a leaf to the scene; the geometry is drawn separately below
    // as a unit hemisphere that fits in this box.
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    // Slightly more than the sphere's radius of 1, so a margin of background stays visible around
    // the silhouette and can be checked as well.
    const float extent = 1.1f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-extent, extent, -extent, extent, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    HWLIB::View_state view;
    view.w = view.h = SIZE;
    // The scene, light and object states are handed over before the material is activated, in the
    // order a renderer would go from the frame down to the single object.
    manager->set_scene_states(context, view);
    manager->set_light_shaders(context);
    TRAVERSE::Access_leaf_object leaf_object(scene);
    leaf_object.set(Leaf_id(Leaf_id::TOP_LEVEL, object));
    manager->set_object_states(context, leaf_object);
    EXPECT_FALSE(manager->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names()));
    ASSERT_TRUE(path->get_current_shader());
    draw_front_hemisphere(64, 32);
    manager->deactivate_material();
    EXPECT_TRUE(gl.drain_errors().empty());

    const std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
    // Width of a pixel in scene units, 2.2 / 64 = 0.034375. The half added to px and py below
    // moves the sample to the pixel's centre.
    const double pixel = 2.0 * extent / SIZE;
    int compared = 0;
    for (int py = 0; py < SIZE; ++py)
        for (int px = 0; px < SIZE; ++px) {
            const double x = -extent + (px + 0.5) * pixel;
            const double y = -extent + (py + 0.5) * pixel;
            const double r = std::sqrt(x * x + y * y);
            const unsigned char* p = &pixels[std::size_t(py * SIZE + px) * 4];
            // Beyond about 1.05 a pixel must be pure background, and inside about 0.91 it is
            // compared with the formula. The ring between them is left out.
            if (r > 1.0 + 1.5 * pixel) {
                EXPECT_EQ(0, p[0] + p[1] + p[2]) << px << "," << py;
                continue;
            }
            // The silhouette may be off by a pixel.
            if (r > 1.0 - 2.5 * pixel)
                continue;
            // On a unit sphere the surface position is also its normal, so z completes both, with
            // the positive root for the half facing the viewer.
            const double z = std::sqrt(1.0 - r * r);
            const double nl = std::max(0.0, -(x * dir[0] + y * dir[1] + z * dir[2]));
            for (int c = 0; c < 3; ++c) {
                // Twice the light colour of 0.5 gives a factor of 1, which is why no light term
                // appears. At x = y = 0, n.l is 0.64 and red should be 255 * (0.1 * 0.8 + 0.8 *
                // 0.64), about 151.
                const double expected = 255.0 * std::min(1.0, ambient * diffuse[c] + diffuse[c] * nl);
                ASSERT_LE(std::fabs(expected - p[c]), 2.0) << "pixel " << px << "," << py << " channel " << c;
            }
            ++compared;
        }
    // Guards against a loop that skips everything and passes. The disc inside 0.91 covers about
    // 2220 of the 4096 pixels, a little above the 2048 asked for.
    EXPECT_GT(compared, SIZE * SIZE / 2);
}

// A 2x2 texture of one depth, as the renderer's shadow-map pass leaves it in the red channel.
GLuint depth_texture(unsigned char depth)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const unsigned char texels[16] = {depth, 0, 0, 255, depth, 0, 0, 255, depth, 0, 0, 255, depth, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // There is one level and no mipmaps, so the minification filter has to be set for the texture
    // to be complete; nearest filtering returns the stored depth unblended.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// The default surface reads the renderer's shadow map of a light: a map nearer than every
// surface leaves the sphere its ambient term, a map farther away lights it as if unshadowed,
// and an object that does not receive shadows is lit whatever the map.
TEST_F(Native_ogl_test, the_default_surface_is_shadowed_by_the_renderers_shadow_map)
{
    // Light travelling along -Z strikes the front of the sphere head-on, so the centre pixel has
    // the largest diffuse term and shows a shadow most clearly.
    const double dir[3] = {0.0, 0.0, -1.0};
    Hw_scene s;
    const std::uint32_t light = s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 0.5f, 0.5f, 0.5f)});
    // The bit is set in the flags and in the word that says which flags are present, so that it
    // counts as given by the light.
    s.light(light).m_flags |= 1u << 8;
    s.light(light).m_flags_present |= 1u << 8;
    s.light(light).m_shmap_mode = 1;
    s.light(light).m_shmap_resolution_x = s.light(light).m_shmap_resolution_y = 2;
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->diffuse = qv::math::Color(0.8f, 0.8f, 0.8f, 1);
    simplified->diffuse_coeff = 1.0f;
    simplified->ambient = qv::math::Color(0.2f, 0.2f, 0.2f, 1);
    simplified->specular = qv::math::Color(0, 0, 0, 1);
    simplified->transparency = 0.0f;
    simplified->reflectivity = 0.0f;
    const std::uint32_t leaf = s.add_function(s.instance(s.declare("lambert", {}), {}), simplified);
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const GLuint near_map = depth_texture(0), far_map = depth_texture(255);
    Named_texture near_texture(near_map, HWLIB::TEX_2D), far_texture(far_map, HWLIB::TEX_2D);

    const float extent = 1.1f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-extent, extent, -extent, extent, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const struct {
        const char* name;
        HWLIB::Hw_texture* map;
        bool receives;
        bool dark;
    } cases[] = {{"near map", &near_texture, true, true},
                 {"far map", &far_texture, true, false},
                 {"near map, not receiving", &near_texture, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The presence word names the bit in all three cases, so the last one says explicitly that
        // the object does not receive shadows instead of leaving the question open.
        s.object(object).m_flags = c.receives ? 0x200u : 0u;
        s.object(object).m_flags_present = 0x200u;
        // Accessed afresh in each case, after the object's flags have been changed.
        const TRAVERSE::Access_scene scene = s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());
        manager->update_object_light_list(context);
        // Plays the part of the renderer's shadow-map pass: one record at index 0 for the one
        // light. The list is replaced as a whole, so nothing of the previous case's record
        // remains.
        manager->access_shadowmaps().assign(1, Hwshader_manager::Shadowmap());
        Hwshader_manager::Shadowmap& record = manager->access_shadowmaps()[0];
        record.texture = c.map;
        record.resolution = 2;
        // The range that the stored depths span. Red 0 stands at its near end, in front of the
        // sphere, and red 255 at its far end, behind it.
        record.near_far[0][0] = 0.0f;
        record.near_far[0][1] = 100.0f;
        glClear(GL_COLOR_BUFFER_BIT);
        HWLIB::View_state view;
        view.w = view.h = SIZE;
        manager->set_scene_states(context, view);
        TRAVERSE::Access_leaf_object leaf_object(scene);
        leaf_object.set(Leaf_id(Leaf_id::TOP_LEVEL, object));
        manager->set_object_states(context, leaf_object);
        manager->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names());
        auto* shader = dynamic_cast<Hwshd_glsl_default_surface_shader*>(path->get_current_shader().get());
        ASSERT_NE(shader, nullptr);
        // The slot comes from the light and is there in all three cases. An object that does not
        // receive shadows uses the same kind of program and merely ignores the map.
        EXPECT_EQ(shader->get_shadow_slots_2d(), 1);
        ASSERT_TRUE(shader->get_program()->is_linked());
        EXPECT_TRUE(gl.drain_errors().empty()) << "activation";
        draw_front_hemisphere(64, 32);
        manager->deactivate_material();
        // The centre faces the light: n.l = 1.
        const std::vector<unsigned char> centre = gl.read_rgba(SIZE / 2, SIZE / 2, 1, 1);
        // The shadowed centre keeps 255 * 0.16 = 40.8 and the lit one has 255 * 0.96 = 244.8, so a
        // tolerance of 3 cannot confuse them.
        const double ambient = 255.0 * 0.2 * 0.8, lit = 255.0 * std::min(1.0, 0.2 * 0.8 + 0.8);
        EXPECT_NEAR(centre[0], c.dark ? ambient : lit, 3.0);
        path->flush_shader_caches();
    }
    // The record still points at a texture wrapper local to this test, and the manager outlives
    // it, so the list is emptied before the wrapper goes away.
    manager->access_shadowmaps().clear();
    glDeleteTextures(1, &near_map);
    glDeleteTextures(1, &far_map);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// The final gather the renderer bakes per vertex reaches the default surface through the
// vertex buffer's two generic streams: the side seen takes its own irradiance times the
// diffuse colour, on top of the ambient term; without the streams, or with final gathering
// off, only the ambient term is left.
TEST_F(Native_ogl_test, the_default_surface_adds_the_baked_final_gather_of_the_side_seen)
{
    const float diffuse[3] = {0.8f, 0.6f, 0.4f};
    const float ambient = 0.1f;
    const float front[3] = {0.5f, 0.25f, 0.75f};
    const float back[3] = {0.125f, 0.625f, 0.25f};
    Hw_scene s;
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->diffuse = qv::math::Color(diffuse[0], diffuse[1], diffuse[2], 1);
    simplified->diffuse_coeff = 1.0f;
    simplified->ambient = qv::math::Color(ambient, ambient, ambient, 1);
    simplified->specular = qv::math::Color(0, 0, 0, 1);
    simplified->transparency = 0.0f;
    simplified->reflectivity = 0.0f;
    const std::uint32_t leaf = s.add_function(s.instance(s.declare("lambert", {}), {}), simplified);
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));

    // A square over the whole target, seen from its front, with one value per vertex.
    const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::vector<float> front_values, back_values;
    // All four corners get the same value, so interpolation across the square cannot change it and
    // one pixel is enough to judge by.
    for (int v = 0; v < 4; ++v) {
        front_values.insert(front_values.end(), front, front + 3);
        back_values.insert(back_values.end(), back, back + 3);
    }
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    // Holds pointers into the vectors above, which therefore must stay unchanged until the buffers
    // of the last case have been filled.
    HWLIB::Prim_arrays arrays;
    arrays.index_count = 6;
    arrays.indices = indices.data();
    arrays.vertex_count = 4;
    arrays.positions = positions.data();
    arrays.normals = normals.data();
    // The second gather array carries the front side and the first the back side. The two have
    // different values in each channel, so an exchange would show in the front and back cases.
    arrays.final_gather_2 = front_values.data();
    arrays.final_gather_1 = back_values.data();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The last case repeats the second after a back-facing draw and a mesh without streams, to
    // show that neither leaves state behind that alters a plain front-facing draw.
    const struct {
        const char* name;
        bool finalgather;
        bool streams;
        bool seen_from_behind;
        const float* gathered; // null: none
    } cases[] = {{"final gathering off", false, true, false, nullptr},
                 {"front side", true, true, false, front},
                 {"back side", true, true, true, back},
                 {"a mesh without the baked values", true, false, false, nullptr},
                 {"front side again", true, true, false, front}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The gathering option is changed before the scene is accessed. The caches are not flushed
        // between cases, so the material has to follow the change by itself.
        s.header().m_options.fg.mode = c.finalgather ? 1 : 0;
        const TRAVERSE::Access_scene scene = s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());
        manager->update_object_light_list(context);
        HWLIB::View_state view;
        view.w = view.h = SIZE;
        manager->set_scene_states(context, view);
        TRAVERSE::Access_leaf_object leaf_object(scene);
        leaf_object.set(Leaf_id(Leaf_id::TOP_LEVEL, object));
        manager->set_object_states(context, leaf_object);
        // This first activation draws nothing. It makes the material known, because the question
        // about its attributes below is answered with true just for a known one.
        manager->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names());
        manager->deactivate_material();
        // The renderer asks which streams to build: both values exactly when the scene gathers.
        HWLIB::Vertex_attribute_set wanted;
        ASSERT_TRUE(manager->get_material_vertex_attributes(context, surface_key(scene, leaf), &wanted));
        EXPECT_EQ(wanted.test(HWLIB::VERTEX_FINAL_GATHER_FRONT), c.finalgather);
        EXPECT_EQ(wanted.test(HWLIB::VERTEX_FINAL_GATHER_BACK), c.finalgather);

        // In the case without streams the program still reads the gathered values while the buffer
        // supplies none, and what it reads must then add nothing to the ambient term.
        unsigned streams = OPENGL::VBO_NORMALS;
        if (c.streams)
            streams |= OPENGL::VBO_FG2 | OPENGL::VBO_FG1;
        OPENGL::Vbo_builder builder(gl.rc());
        // The order matters: the streams decide the buffer's layout, the buffer must be bound
        // before storage is allocated, and storage must exist before it can be mapped and filled.
        builder.configure_extensions();
        OPENGL::Vertex_buffer_object vbo(gl.rc());
        builder.configure_streams(vbo, arrays, streams);
        ASSERT_TRUE(vbo.bind());
        ASSERT_TRUE(vbo.allocate(GL_STATIC_DRAW));
        ASSERT_TRUE(builder.map_and_fill_buffers(vbo, arrays));

        glClear(GL_COLOR_BUFFER_BIT);
        // The corners run counter-clockwise, so declaring clockwise as front makes GL treat the
        // same square as seen from behind, without moving it or touching its normals.
        glFrontFace(c.seen_from_behind ? GL_CW : GL_CCW);
        manager->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names());
        auto* shader = dynamic_cast<Hwshd_glsl_default_surface_shader*>(path->get_current_shader().get());
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->get_built_features().finalgather, c.finalgather);
        // The pointers are set once the program is active and taken back before it is undone. The
        // null index pointer in the draw call is an offset of 0 into the bound index buffer.
        vbo.setup_GL_pointers();
        glDrawElements(GL_TRIANGLES, GLsizei(vbo.get_index_count()), vbo.index_type(), nullptr);
        vbo.disable_GL_client_states();
        manager->deactivate_material();
        // Restores GL's default winding, so the next case starts from the usual front side.
        glFrontFace(GL_CCW);
        vbo.unbind();
        vbo.deallocate();
        EXPECT_TRUE(gl.drain_errors().empty());

        // Taken to the left of the centre, since the centre lies on the diagonal shared by the
        // square's two triangles.
        const std::vector<unsigned char> pixel = gl.read_rgba(SIZE / 3, SIZE / 2, 1, 1);
        for (int k = 0; k < 3; ++k) {
            // In red, the front gives 255 * 0.8 * (0.1 + 0.5) = 122.4, the back 255 * 0.8 * (0.1 +
            // 0.125) = 45.9, and the ambient term alone 20.4.
            const double expected = 255.0 * diffuse[k] * (ambient + (c.gathered ? c.gathered[k] : 0.0f));
            EXPECT_NEAR(pixel[std::size_t(k)], expected, 2.0) << "channel " << k;
        }
    }
}

// The scene's render options reach the default surface's program: per-vertex occlusion for
// ambient occlusion or map-based image-based lighting, the image-based-lighting units, the
// dynamic lighting where the context has texture arrays, and both final-gather streams; the
// renderer is asked for exactly the per-vertex values the program reads, at the locations
// the vertex buffer uses.
TEST_F(Native_ogl_test, the_default_surface_is_built_for_the_scenes_occlusion_lighting_and_gathering)
{
    // Dynamic lighting depends on this extension, so the expectation follows the context and the
    // test holds with or without it.
    const bool arrays = gl.ext()->is_supported("GL_EXT_texture_array");
    const struct {
        const char* name;
        // Option modes, where 0 means off. Image-based lighting and final gathering are tried with
        // two different non-zero modes, so the features must not hang on the value 1.
        int ao, ibl, fg, dibl;
        bool occlusion, ibl_units, dibl_unit;
    } cases[] = {{"nothing", 0, 0, 0, 0, false, false, false},
                 {"ambient occlusion", 1, 0, 0, 0, true, false, false},
                 {"image-based lighting", 0, 2, 0, 0, true, true, false},
                 {"final gathering", 0, 0, 3, 0, false, false, false},
                 {"dynamic lighting", 0, 0, 0, 1, false, false, arrays},
                 {"everything", 1, 1, 1, 1, true, true, arrays}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hw_scene s;
        s.header().m_options.ao.mode = c.ao;
        s.header().m_options.ibl.mode = c.ibl;
        s.header().m_options.fg.mode = c.fg;
        // The other three are plain option fields, but dynamic lighting is switched on by an
        // attribute attached to the options. It is left out entirely when off, so its absence must
        // count as disabled.
        if (c.dibl)
            s.header().m_options.get_attributes().attach(ATTR::Attribute_ptr(TESTING::integer("ext_hwdibl_enable", 1)));
        const std::uint32_t leaf = s.add_function(s.instance(s.declare("matte", {}), {}),
                                                  std::make_shared<SSHAD::Simplify_shader>());
        const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
        const TRAVERSE::Access_scene scene = s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());
        manager->update_object_light_list(context);
        TRAVERSE::Access_leaf_object leaf_object(scene);
        leaf_object.set(Leaf_id(Leaf_id::TOP_LEVEL, object));
        manager->set_object_states(context, leaf_object);
        manager->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names());
        auto* shader = dynamic_cast<Hwshd_glsl_default_surface_shader*>(path->get_current_shader().get());
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(shader->get_program()->is_linked());
        EXPECT_TRUE(gl.drain_errors().empty()) << "activation";
        manager->deactivate_material();

        const Default_surface_header& h = shader->get_header();
        EXPECT_EQ(h.fragment.find("_USE_VAO_") != std::string::npos, c.occlusion);
        // A unit of -1 means the program has no such sampler. When present, the diffuse and glossy
        // maps take two neighbouring units, in that order.
        EXPECT_EQ(h.ibl_diffuse_unit != -1 && h.ibl_glossy_unit == h.ibl_diffuse_unit + 1, c.ibl_units);
        EXPECT_EQ(h.dibl_unit != -1, c.dibl_unit);
        const GLuint program = shader->get_program()->get_program_handle();
        // GL answers -1 for an attribute the linked program does not use. The other numbers must
        // match the slots the vertex buffer feeds, otherwise the program would read a different
        // stream.
        EXPECT_EQ(gl.ext()->glGetAttribLocation(program, "attr_occlusion"), c.occlusion ? 1 : -1);
        EXPECT_EQ(gl.ext()->glGetAttribLocation(program, "vertex_attrib_finalgather_front"), c.fg ? 6 : -1);
        EXPECT_EQ(gl.ext()->glGetAttribLocation(program, "vertex_attrib_finalgather_back"), c.fg ? 7 : -1);
        HWLIB::Vertex_attribute_set wanted;
        // Asked while the material is still cached, so the answer comes from the program just
        // examined and not from the default for unknown materials.
        ASSERT_TRUE(path->get_vertex_attributes(context, surface_key(scene, leaf), &wanted));
        EXPECT_EQ(wanted.test(HWLIB::VERTEX_AMBIENT_OCCLUSION), c.occlusion);
        EXPECT_EQ(wanted.test(HWLIB::VERTEX_FINAL_GATHER_FRONT), c.fg != 0);
        EXPECT_EQ(wanted.test(HWLIB::VERTEX_FINAL_GATHER_BACK), c.fg != 0);
        path->flush_shader_caches();
    }
}

// Without a depth layer the depth sampler takes the texture manager's default rectangle
// texture; a manager that has none is named in warning 23 at the activation.
TEST_F(Native_ogl_test, without_a_depth_layer_or_a_default_rectangle_the_default_surface_warns)
{
    Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    // This render context is used as it comes, without the default textures the test display
    // provides. Its path shares the display's extensions, so both cases run on the same GL
    // context.
    TESTING::Fake_rc bare;
    Hwshader_manager bare_manager(&bare);
    Hwshd_native_ogl bare_path(&bare_manager, gl.ext());
    const struct {
        const char* name;
        Hwshd_native_ogl* path;
        bool warns;
    } cases[] = {{"the context's texture manager", path, false}, {"a manager without defaults", &bare_path, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOG::TESTING::Log_capture log(0xFFF);
        // An empty key suffices, since it brings up the fallback material. The activation must
        // succeed in both cases: a lacking default texture is reported but does not stop the
        // drawing.
        EXPECT_TRUE(c.path->activate_material(context, Material_key(), 0, HWLIB::Output_names(), nullptr));
        c.path->deactivate_material();
        EXPECT_EQ(log.contains("Neither the order-independent-transparency depth texture nor a default rectangular "
                               "texture was found."),
                  c.warns)
            << log.all_text();
        c.path->flush_shader_caches();
    }
    EXPECT_TRUE(gl.drain_errors().empty());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
