// Every GLSL program the driver builds from constant or generated text is accepted by
// glslangValidator, stage by stage, as the drivers that run it accept it.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "opengl/driver/ogl_blueprint.h"
#include "opengl/driver/ogl_dynamic_ibl.h"
#include "opengl/driver/ogl_oit.h"
#include "opengl/driver/ogl_pmap.h"
#include "opengl/driver/ogl_shadowmap.h"
#include "opengl/driver/ogl_ssao.h"
#include "opengl/driver/ogl_texture_technique.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

TEST(Program_text, every_stage_passes_glslang)
{
    ASSERT_TRUE(GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    std::vector<Program_text> programs;
    for (const auto& texts :
         {Ogl_shadowmap::program_texts(), Ogl_oit::program_texts(), Ogl_screen_space_ambient_occlusion::program_texts(),
          Ogl_texture_technique::program_texts(), Ogl_blueprint_renderer::program_texts(),
          Ogl_dynamic_ibl::program_texts(), Ogl_pmap::program_texts()})
        programs.insert(programs.end(), texts.begin(), texts.end());
    for (const Program_text& p : programs) {
        std::string log;
        if (p.vertex) {
            EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(p.vertex, "vert", &log)) << p.name << "\n" << log;
        }
        ASSERT_TRUE(p.fragment) << p.name;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(p.fragment, "frag", &log)) << p.name << "\n" << log;
    }
    // The built-in shadow-volume program the driver extrudes volumes with.
    for (const auto& stage :
         {std::make_pair("glsl_shadowvol_vertex", "vert"), std::make_pair("glsl_shadowvol_geometry", "geom")}) {
        std::string log;
        const std::string text = HWSHADER::Hwshader_module::get_builtin_shader(stage.first);
        ASSERT_FALSE(text.empty()) << stage.first;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(text, stage.second, &log)) << stage.first << "\n" << log;
    }
    // The illustrators' generated compositions, with and without the objects in focus.
    for (int passes : {1, 2, 5})
        for (bool focus : {false, true}) {
            std::string log;
            const std::string text =
                "#version 120\n" + Blueprint_illustrator::fragment_source(passes, qv::math::Color(0.97f, 0.97f, 0.97f, 1), focus);
            EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(text, "frag", &log)) << passes << " " << focus << "\n" << log;
        }
}

} // namespace
} // namespace OPENGL
} // namespace QV
