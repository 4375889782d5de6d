// The editor's Cg layer over our runtime on the test display: effects made, validated and
// drawn through it, their programs found per stage, and errors reaching the owner's handler.
#include "preview/shared/cg/cg_runtime_layer.h"

#include "base/log/testing/log_capture.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using QV::VESKGUI::Cg_layer;

// `layer` has to be set before the handler is installed, because record asks it for the listing
// while the error is being reported.
struct Heard {
    std::vector<int> errors;
    std::vector<std::string> listings;
    Cg_layer* layer = nullptr;
};

void record(void* context, int error, void* data)
{
    Heard* heard = static_cast<Heard*>(data);
    heard->errors.push_back(error);
    const char* listing = heard->layer->get_last_listing(context);
    // A missing listing is stored as an empty string: a std::string cannot be built from null, and
    // the entry keeps both lists in step.
    heard->listings.push_back(listing ? listing : "");
}

TEST(Cg_runtime_layer, Effects_are_made_validated_and_drawn_through_the_layer)
{
    // Declared first and so destroyed last: the layer's effects need a current OpenGL context for
    // as long as they exist.
    QV::OPENGL::TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    auto target = gl.bind_rgba_target(8, 8, "cg layer");
    ASSERT_TRUE(target);
    std::unique_ptr<Cg_layer> layer = QV::VESKGUI::make_cg_layer();
    EXPECT_TRUE(layer->is_available());
    EXPECT_STREQ(layer->get_profile_string(layer->get_latest_profile(Cg_layer::VERTEX)), "vp40");
    EXPECT_STREQ(layer->get_profile_string(layer->get_latest_profile(Cg_layer::FRAGMENT)), "fp40");
    EXPECT_EQ(QV::VESKGUI::choose_preview_backend("CgFX", *layer), "CgFX");
    Heard heard;
    heard.layer = layer.get();
    layer->set_error_handler(record, &heard);
    // Unlike the base layer, this one reports nothing when a handler is installed.
    EXPECT_TRUE(heard.errors.empty());

    Cg_layer::Context context = layer->create_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(layer->create_effect(context, "float4 c;\ntechnique t { pass { FragmentProgram = compile fp40 ; } }"),
              nullptr);
    ASSERT_EQ(heard.errors.size(), 1u);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(heard.listings[0].rfind("(2) : error", 0), 0u) << heard.listings[0];

    Cg_layer::Effect effect = layer->create_effect(context, R"(
float4 tint;
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs() : COLOR { return tint; }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)");
    ASSERT_NE(effect, nullptr);
    Cg_layer::Technique technique = layer->get_first_technique(effect);
    ASSERT_TRUE(layer->validate_technique(technique));
    Cg_layer::Pass pass = layer->get_first_pass(technique);
    ASSERT_NE(pass, nullptr);
    // The technique has one pass, so the chain ends at once.
    EXPECT_EQ(layer->get_next_pass(pass), nullptr);
    ASSERT_NE(layer->get_pass_program(pass, 0), nullptr);
    ASSERT_NE(layer->get_pass_program(pass, 1), nullptr);
    // Guards against one program being returned for both stages.
    EXPECT_NE(layer->get_pass_program(pass, 0), layer->get_pass_program(pass, 1));
    EXPECT_NE(std::string(layer->get_compiled_program_text(layer->get_pass_program(pass, 1))).find("gl_FragColor"),
              std::string::npos);
    const double tint[4] = {0, 1, 0, 1};
    // An array of doubles selects the double overload, though `tint` is a float4.
    layer->set_parameter(layer->get_named_effect_parameter(effect, "tint"), 4, tint);
    // Clearing to zero, alpha included, means that the 255 read back in green and alpha can only
    // come from the draw.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    layer->set_pass_state(pass);
    glBegin(GL_QUADS);
    // The vertex program returns positions unchanged, so corners at -1 and 1 cover the whole 8 by
    // 8 target, including the pixel at (4, 4).
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    layer->reset_pass_state(pass);
    const auto pixel = gl.pixel(4, 4);
    EXPECT_EQ(int(pixel[0]), 0);
    // The tint (0, 1, 0, 1) becomes the bytes 0, 255, 0, 255.
    EXPECT_EQ(int(pixel[1]), 255);
    EXPECT_EQ(int(pixel[3]), 255);

    // Shared parameters: made, connected, counted and destroyed.
    Cg_layer::Parameter shared = layer->create_parameter_array(context, 1048, 3);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(layer->is_parameter(shared));
    // Index 2 is the last element of the array of three.
    EXPECT_NE(layer->get_array_parameter(shared, 2), nullptr);
    Cg_layer::Parameter one = layer->create_parameter(context, 1048);
    // The value flows from the first argument to the second, so `one` is the parameter that then
    // counts one connection.
    layer->connect_parameter(one, layer->get_named_effect_parameter(effect, "tint"));
    EXPECT_EQ(layer->get_num_connected_to_parameters(one), 1);
    layer->destroy_parameter(one);
    // The handle is dead by now; it may be asked about but not used.
    EXPECT_FALSE(layer->is_parameter(one));
    // The effect goes before its context, while its handle is still valid. `shared` is left for
    // the context to destroy.
    layer->destroy_effect(effect);
    layer->destroy_context(context);
    // `heard` was declared after `layer` and is destroyed first, so the handler must be gone
    // before the scope ends.
    layer->set_error_handler(nullptr, nullptr);
}

} // namespace
