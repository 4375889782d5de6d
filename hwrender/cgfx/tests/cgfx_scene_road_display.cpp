// The scene road to the CgFX path: a text scene file whose material names a Korvid shader on the
// shader path is loaded through the import/export module and traversed; the shader manager of a
// rendering context on the test display then draws the traversed object's material, lit by the
// scene's lights, once through CgFX and once through GLSL, and the two pictures agree within
// 2/255.
#include "hwrender/cgfx/hwshd_cgfx_path.h"

#include "hwrender/hwshader/hwshader_manager.h"

#include "base/log/testing/log_capture.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "opengl/ext/ogl_gl.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/material.h"
#include "scene/render/testing/render_world.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "shaderdb/shaderdb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using OPENGL::TESTING::draw_front_hemisphere;

// The fixture writes a shader and a scene into a folder of its own, and the test loads that scene,
// traverses it and builds one material key. draw() then runs twice on the same offscreen target
// with the same scene context, object and key, so the language is all that differs. The scene
// supplies the material, the lights and the states, while the pixels come from a hemisphere. The
// shader file and the shader path have to be in place before the load, and the target and matrices
// before draw(), which clears and reads whatever framebuffer is current.
const int SIZE = 64;

// Every manager made in this program holds the CgFX path.
const bool installed = (install_cgfx_path(), true);

// The import/export module, the text reader and the approximation modules are started by
// name; one reference each keeps them linked.
const void* volatile modules[] = {
    reinterpret_cast<const void*>(&GAP::Gap_module::get_instance),
    reinterpret_cast<const void*>(&TRIQREG::Triqreg_module::get_instance),
    reinterpret_cast<const void*>(&IMPEXP::Impexp_module::get_instance),
    reinterpret_cast<const void*>(&IMPQV::Impqv_module_impl::get_instance),
};

const char* const PLASTIC_SOURCE = R"(
shader Road_plastic {
    input:
        Color diffuse_color = Color(1.0, 1.0, 1.0, 1.0);
        float gain = 1.0;
    output:
        Color result;
    void main()
    {
        Color sum = Color(0.0, 0.0, 0.0, 0.0);
        Light_iterator li;
        foreach (li) { sum += li.contribution * max(li.dot_nl, 0.0); }
        Color c = diffuse_color * sum * gain;
        result = Color(c.r, c.g, c.b, 1.0);
    }
};
)";

// A material of that shader on a small triangle, lit by two infinite lights; the picture is
// drawn on a hemisphere of the test's own.
std::string road_scene()
{
    // The declaration must repeat the parameter names and types of the shader source, and the
    // material sets both parameters away from their defaults, so a value lost on the way changes
    // the picture. Both directions have unit length: 0.48, 0.6 and 0.64 square to 0.2304 + 0.36 +
    // 0.4096 = 1.
    return "declare shader color \"Road_plastic\" (color diffuse_color, scalar gain) end declare\n"
           "declare shader color \"point_light\" (color \"color\", scalar intensity) end declare\n"
           "material \"mat\" \"Road_plastic\" (\"diffuse_color\" 0.9 0.6 0.3, \"gain\" 1.25) end material\n"
           "options \"opt\" end options\n"
           "camera \"cam\" resolution 64 64 focal 2.5 aperture 1 aspect 1 end camera\n"
           "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -10 1 end instance\n"
           "object \"tri\" visible\n"
           "    trilist vertex 3 p triangle 1\n"
           "    [ 0 0 0 1 0 0 0 1 0 ]\n"
           "    [ 0 1 2 ]\n"
           "    end trilist\n"
           "end object\n"
           "instance \"tri_inst\" \"tri\" material \"mat\" end instance\n"
           "light \"sun\" \"point_light\" (\"color\" 1 1 1, \"intensity\" 0.5) direction 0.48 -0.6 -0.64 end light\n"
           "instance \"sun_inst\" \"sun\" end instance\n"
           "light \"fill\" \"point_light\" (\"color\" 0.5 1 0.25, \"intensity\" 0.25) direction -0.6 0 -0.8 end light\n"
           "instance \"fill_inst\" \"fill\" end instance\n"
           "instgroup \"root\" \"cam_inst\" \"tri_inst\" \"sun_inst\" \"fill_inst\" end instgroup\n"
           "render \"root\" \"cam_inst\" \"opt\"\n";
}

// Members are built in declaration order and destroyed in reverse: the log captures from before
// the world exists until after it is gone, and the GL context goes before the world.
class Cgfx_scene_road : public ::testing::Test {
protected:
    Cgfx_scene_road() : log(0xFFF)
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder = ::testing::TempDir() + "cgfx_scene_road_" + std::to_string(::getpid());
        ::mkdir(folder.c_str(), 0700);
    }
    ~Cgfx_scene_road() override
    {
        // With an error code remove_all reports a failed removal instead of throwing, which must
        // not happen in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller hands the path to a reader.
        std::ofstream(path) << text;
        return path;
    }
    // The frame's calls of the GPU renderer for one object through the language's path.
    std::vector<unsigned char> draw(Hwshader_manager& manager, Shader_language language,
                                    const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object,
                                    const Material_key& key, bool* activated)
    {
        Hwshd_base* path = manager.get_shader_system(language);
        EXPECT_NE(path, nullptr);
        // Clearing to zero removes the previous language's picture, which would otherwise hide a
        // draw that produced nothing.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The light list is brought up to date first, then the states go from scene to lights to
        // object, and the material is activated last, right before the geometry.
        manager.update_object_light_list(context);
        HWLIB::View_state view;
        view.w = view.h = SIZE;
        path->set_scene_states(context, view);
        path->set_light_shaders(context);
        path->set_object_states(context, object);
        // Only pass 0 is drawn; the answer about further passes is taken but not used.
        bool more = false;
        *activated = path->activate_material(context, key, 0, HWLIB::Output_names(), &more);
        draw_front_hemisphere(64, 32);
        path->deactivate_material();
        // Rendering is complete before the pixels are copied out, and the copy stays valid when
        // the next call clears the target.
        glFinish();
        return gl.read_rgba(0, 0, SIZE, SIZE);
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    std::string folder;
    OPENGL::TESTING::Ogl_test_context gl;
};

TEST_F(Cgfx_scene_road, a_traversed_material_draws_the_same_through_cgfx_and_glsl)
{
    // The constant's initializer installs the path, and this happens before the manager is asked
    // for below.
    ASSERT_TRUE(installed);
    for (const void* module : modules)
        ASSERT_NE(module, nullptr);
    ASSERT_TRUE(world.is_running() && world.start(true)) << log.all_text();
    // The file carries the shader's name, which is how the declaration in the scene can be matched
    // with a source on the shader path.
    write("Road_plastic.kvd", PLASTIC_SOURCE);
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> shaders;
    ASSERT_NE(shaders.get(), nullptr);
    shaders->set_shader_path(folder.c_str());
    const DB::Tag tag = world.load_file("road", write("road.qv", road_scene()), "");
    ASSERT_TRUE(tag.is_valid()) << log.all_text();
    // A load can succeed although a declaration found no source, so the valid tag alone is not
    // enough.
    EXPECT_FALSE(log.contains("No Korvid source for declaration of shader 'Road_plastic'")) << log.all_text();

    const TRAVERSE::Access_scene scene(tag, world.transaction());
    ASSERT_EQ(scene.nr_of_lights(), 2u);
    ASSERT_GE(scene.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 1u);
    TRAVERSE::Access_leaf_object object(scene);
    ASSERT_TRUE(object.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0)));
    // The lookup gives the index of the first surface shader, and zero means that the object has
    // none.
    const std::uint32_t surface = object.get_record()->m_materials.lookup(MATERIAL::SHADER_SURFACE, 0);
    ASSERT_NE(surface, 0u);
    Material_key key;
    // The index is wrapped as a top level leaf id to get the shader's key, which fills the surface
    // slot.
    key.set_submat(SURFACE, SHADERDB::make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, surface), scene));
    key.set_output_key(1);

    ASSERT_TRUE(gl.ready()) << gl.problem();
    std::unique_ptr<OPENGL::Ogl_framebuffer> target = gl.bind_rgba_target(SIZE, SIZE, "CgFX scene road");
    ASSERT_TRUE(target);
    // draw() clears colour only, so a depth test would compare the second picture with depths left
    // by the first.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The window is 2.2 units wide, so a unit circle reaches 64 / 2.2, about 29 pixels, from the
    // centre and leaves a margin.
    glOrtho(-1.1, 1.1, -1.1, 1.1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Hwshader_manager* manager = gl.rc()->get_shd_manager();
    ASSERT_NE(manager, nullptr);
    // The cast proves that the CGFX language is served by the path installed above, so the
    // comparison is not between two drawings by one path.
    ASSERT_NE(dynamic_cast<Hwshd_cgfx_path*>(manager->get_shader_system(CGFX)), nullptr);
    const HWLIB::Scene_context context(scene, world.transaction());

    bool glsl_on = false, cgfx_on = false;
    const std::vector<unsigned char> glsl = draw(*manager, NATIVE, context, object, key, &glsl_on);
    const std::vector<unsigned char> cgfx = draw(*manager, CGFX, context, object, key, &cgfx_on);
    ASSERT_TRUE(glsl_on) << log.all_text();
    ASSERT_TRUE(cgfx_on) << log.all_text();
    int most = 0, at = 0, lit = 0;
    for (std::size_t i = 0; i < glsl.size(); ++i) {
        // Alpha is left out: bytes 3, 7, 11 and so on are the fourth of their pixel.
        if (i % 4 == 3)
            continue;
        const int d = std::abs(int(glsl[i]) - int(cgfx[i]));
        if (d > most) {
            most = d;
            // Byte 8330 belongs to pixel 2082, which the message below reports as column 34, row
            // 32.
            at = int(i / 4);
        }
        // Each pixel counts at most once, through its red byte.
        lit += i % 4 == 0 && cgfx[i] > 20;
    }
    EXPECT_LE(most, 2) << "pixel " << at % SIZE << "," << at / SIZE << " glsl " << int(glsl[std::size_t(at) * 4])
                       << " cgfx " << int(cgfx[std::size_t(at) * 4]);
    // More than 1024 of the 4096 pixels must be lit, since two black pictures would agree as well.
    EXPECT_GT(lit, SIZE * SIZE / 4);
    // The material's values reached the picture: the red channel leads the blue where lit.
    const std::size_t centre = std::size_t(SIZE / 2 * SIZE + SIZE / 2) * 4;
    // The centre pixel is number 2080 and starts at byte 8320, with blue two bytes later.
    EXPECT_GT(cgfx[centre], cgfx[centre + 2]);
    EXPECT_TRUE(gl.drain_errors().empty());
    // The target is unbound while it and the context are still alive.
    target->unbind();
}

} // namespace
} // namespace HWSHADER
} // namespace QV
