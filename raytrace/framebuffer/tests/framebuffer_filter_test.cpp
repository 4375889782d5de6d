// The pixel filters against their closed forms and their unit area over the support.
#include "raytrace/framebuffer/framebuffer_filter.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace QV::FRAMEBUFFER;

// Checks the filters that make_filter returns in two ways: at chosen points against expected
// values, and by numerical integration from 0 to 1, where the area must come to 1. mitchell_filter
// and fast_exp2 are also called directly, to reach arguments outside the support, NaN and results
// that underflow or overflow. The tests share no filter objects, so they can run in any order.
struct Value_case {
    uint32_t kind;
    float x;
    float expected;
    float tolerance;
};

TEST(Filter, values_match_the_table)
{
    const Value_case cases[] = {
        {0, 0.0f, 1.0f, 0.0f},          {0, 0.73f, 1.0f, 0.0f},
        {1, 0.0f, 2.0f, 0.0f},          {1, 1.0f, 0.0f, 0.0f},
        {1, 0.25f, 1.5f, 1e-7f},        {2, 0.0f, 1.9812479f, 1e-6f},
        {2, 0.5f, 0.93733f, 2e-5f},     {2, 1.0f, 0.098878f, 2e-6f},
        {3, 0.0f, 3.5555556f, 1e-6f},   {3, 0.5f, 0.22222222f, 1e-6f},
        {3, 1.0f, 0.0f, 1e-5f},         {4, 0.0f, 3.9612203f, 0.0f},
        {4, 5e-9f, 3.9612203f, 0.0f},   {4, 0.5f, 0.0f, 1e-6f},
        {4, 1.0f, 0.0f, 1e-6f},
    };
    for (const Value_case& c : cases) {
        // The unique_ptr takes over the filter and frees it after each row. A tolerance of 0
        // demands the exact float, so for kind 4 the row at 5e-9 must give the same value as the
        // one at 0.
        std::unique_ptr<Filter_function<float>> f(make_filter(c.kind));
        EXPECT_NEAR(f->filter(c.x), c.expected, c.tolerance) << "kind " << c.kind << " x " << c.x;
    }
}

TEST(Filter, mitchell_outer_branch_has_no_cut_off)
{
    // Beyond u = 2 the outer cubic goes on; a NaN takes that branch too.
    const float u = 2.4f;
    const float expected = (-2.3333335f * u * u * u + 12.0f * u * u - 20.0f * u + 10.666667f) * 0.6666667f;
    // At u = 2.4 the cubic is about -0.47 and the scaled value about -0.31, so a filter cut to
    // zero there would fail both this check and the next.
    EXPECT_FLOAT_EQ(mitchell_filter<float>(1.2f), expected);
    EXPECT_NE(mitchell_filter<float>(1.2f), 0.0f);
    EXPECT_TRUE(std::isnan(mitchell_filter<float>(NAN)));
    Mitchell_filter<float> filter;
    for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
        EXPECT_EQ(filter.filter(x), mitchell_filter<float>(x));
}

TEST(Filter, gauss_follows_the_exponential_it_approximates)
{
    Gauss_filter<float> gauss;
    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
        EXPECT_NEAR(gauss.filter(x), 1.9812479 * std::exp(-3.0 * x * x), 6e-3) << x;
    EXPECT_EQ(fast_exp2(-200.0f), 0.0f);
    EXPECT_TRUE(std::isinf(fast_exp2(200.0f)));
}

double integrand(double x, void* data)
{
    // GSL hands the params pointer back as void*. The cast checks nothing, so params must have
    // been stored as a Filter_function<float>*.
    return static_cast<Filter_function<float>*>(data)->filter(float(x));
}

TEST(Filter, every_filter_integrates_to_one_over_its_support)
{
    // The box and the triangle are exact at once; qags then reports round-off, not a failure.
    gsl_error_handler_t* previous = gsl_set_error_handler_off();
    gsl_integration_workspace* workspace = gsl_integration_workspace_alloc(1000);
    for (uint32_t kind = 0; kind <= 4; ++kind) {
        std::unique_ptr<Filter_function<float>> f(make_filter(kind));
        gsl_function function;
        function.function = &integrand;
        function.params = f.get();
        double area = 0.0, error = 0.0;
        const int status = gsl_integration_qags(&function, 0.0, 1.0, 1e-7, 1e-7, 1000, workspace, &area, &error);
        EXPECT_TRUE(status == GSL_SUCCESS || status == GSL_EROUND) << gsl_strerror(status);
        EXPECT_NEAR(area, 1.0, 2e-3) << "kind " << kind;
    }
    gsl_integration_workspace_free(workspace);
    // The error handler is global to the process, so the former one is put back for whatever runs
    // later.
    gsl_set_error_handler(previous);
}

TEST(Filter, unknown_kinds_make_a_box)
{
    for (uint32_t kind : {0u, 5u, 6u, 99u}) {
        std::unique_ptr<Filter_function<float>> f(make_filter(kind));
        EXPECT_NE(dynamic_cast<Box_filter<float>*>(f.get()), nullptr) << kind;
    }
}

} // namespace
