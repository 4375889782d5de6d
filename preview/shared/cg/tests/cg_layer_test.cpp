/*
 * Checks the base layer on its own, without a display or a runtime. The tests cover the fixed
 * answers, the table of profile names, the single notice to an error handler and the fallback of
 * the preview back end. A recording handler collects what the layer reports, and a log capture
 * shows whether the fallback warned.
 */
#include "preview/shared/cg/cg_layer.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::VESKGUI::Cg_layer;

// The two lists grow together, so equal indexes describe the same call.
struct Heard {
    std::vector<int> errors;
    std::vector<void*> contexts;
};

// `data` must be the Heard passed to set_error_handler; the layer hands it back unchanged.
void record(void* context, int error, void* data)
{
    Heard* heard = static_cast<Heard*>(data);
    heard->errors.push_back(error);
    heard->contexts.push_back(context);
}

TEST(Cg_layer, answers_as_a_system_without_cg)
{
    Cg_layer cg;
    EXPECT_FALSE(cg.is_available());
    EXPECT_EQ(cg.get_latest_profile(Cg_layer::VERTEX), 6145);
    EXPECT_EQ(cg.get_latest_profile(Cg_layer::FRAGMENT), 6145);
    EXPECT_EQ(cg.get_profile_string(6145), nullptr);
    EXPECT_EQ(cg.create_effect(nullptr, "technique t {}"), nullptr);
    // The layer's address serves as some non-null context; the base layer ignores the argument, so
    // what it points to does not matter.
    EXPECT_EQ(cg.get_last_listing(&cg), nullptr);
    // Whatever a caller holds, nothing is found, made or valid: a preview that asks always fails.
    int any = 0;
    EXPECT_EQ(cg.create_context(), nullptr);
    // Both halves are covered: no technique is found for a non-null effect, and the resulting null
    // does not validate.
    EXPECT_FALSE(cg.validate_technique(cg.get_first_technique(&any)));
    EXPECT_EQ(cg.get_named_effect_parameter(&any, "kvd_x"), nullptr);
    EXPECT_EQ(cg.get_named_user_type(&any, "ILight"), 0);
    EXPECT_EQ(cg.create_parameter(&any, 1), nullptr);
    EXPECT_FALSE(cg.is_parameter(&any));
}

TEST(Cg_layer, names_the_published_profiles)
{
    // The numbers are written out rather than taken from the enum, so renumbering the enum by
    // accident fails here.
    const struct {
        int profile;
        const char* name;
    } rows[] = {{6146, "vp20"},   {6147, "fp20"},   {6148, "vp30"},   {6149, "fp30"},
                {6150, "arbvp1"}, {6151, "fp40"},   {7000, "arbfp1"}, {7001, "vp40"},
                {7007, "glslv"},  {7008, "glslf"},  {7009, "glslc"}};
    Cg_layer cg;
    for (const auto& row : rows) {
        // Has to be an assertion that stops the test, since the string comparison below needs a
        // name to compare.
        ASSERT_NE(cg.get_profile_string(row.profile), nullptr) << row.profile;
        EXPECT_STREQ(cg.get_profile_string(row.profile), row.name);
    }
    // 7010 lies just past the last named profile, 7009, and takes the default branch.
    EXPECT_EQ(cg.get_profile_string(7010), nullptr);
}

TEST(Cg_layer, tells_the_first_handler_once_why_there_are_no_effects)
{
    Cg_layer cg;
    Heard heard;
    // The notice arrives during this call, before any effect is requested.
    cg.set_error_handler(&record, &heard);
    ASSERT_EQ(heard.errors.size(), 1u);
    EXPECT_EQ(heard.contexts[0], nullptr);
    EXPECT_STREQ(cg.get_error_string(heard.errors[0]),
                 "The Cg runtime is not available on this system: CgFX effects cannot be created");
    // Effects asked for afterwards, and a handler installed again, hear nothing more.
    EXPECT_EQ(cg.create_effect(&cg, "x"), nullptr);
    cg.set_error_handler(&record, &heard);
    EXPECT_EQ(heard.errors.size(), 1u);
    EXPECT_STREQ(cg.get_error_string(Cg_layer::NO_ERROR), "CG_NO_ERROR");
}

TEST(Cg_layer, the_preview_falls_back_from_cgfx_to_glsl_with_a_warning)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Cg_layer cg;
    EXPECT_EQ(QV::VESKGUI::choose_preview_backend("GLSL", cg), "GLSL");
    EXPECT_EQ(QV::VESKGUI::choose_preview_backend("Fixed", cg), "Fixed");
    // Checked before "CgFX" is requested: the two names that pass through must log nothing.
    EXPECT_FALSE(log.contains("CgFX"));
    EXPECT_EQ(QV::VESKGUI::choose_preview_backend("CgFX", cg), "GLSL");
    EXPECT_TRUE(log.contains("preview: the shading back end \"CgFX\" needs the Cg "
                             "runtime, which this system does not have; using \"GLSL\"."));
    // The log window already heads a warning with its severity.
    EXPECT_FALSE(log.contains("Warning!"));
}

} // namespace
