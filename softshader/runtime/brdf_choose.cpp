/*
 * Picks one component of a layered BSDF with a probability proportional to its weight, and offers
 * two small helpers for tangent frames and component names. Both choosers take the total from
 * component_sum, scale the random number by it and walk the same masked entries until the running
 * sum passes that target.
 */
#include "softshader/runtime/brdf_choose.h"

#include <cmath>

namespace QV {
namespace SHADER {
inline namespace library {

float component_sum(const float* weights, const unsigned* types, unsigned count, unsigned mask)
{
    float sum = 0.0f;
    for (unsigned i = 0; i < count; ++i)
        if (types[i] & mask)
            sum += weights[i];
    return sum;
}

// The running sums are formed on the fly in index order, so any number of entries is chosen
// from without a table to outgrow.
unsigned choose_component(const float* weights, const unsigned* types, unsigned count, double x, unsigned mask,
                          float* sum)
{
    const float total = component_sum(weights, types, count, mask);
    *sum = total;
    if (total == 0.0f)
        return NO_COMPONENT;
    // Weights 1 and 3 with x = 0.5 give the target 2: the sum 1 does not exceed it, 4 does, so
    // index 1 is returned.
    const double target = double(total) * x;
    float running = 0.0f;
    for (unsigned i = 0; i < count; ++i) {
        if ((types[i] & mask) == 0)
            continue;
        running += weights[i];
        // The strict comparison keeps an entry of weight 0 from being chosen when x is 0.
        if (double(running) > target)
            return i;
    }
    // Reached for x = 1, where the target equals the total and no sum exceeds it.
    return NO_COMPONENT;
}

unsigned choose_component_reuse(const float* weights, const unsigned* types, unsigned count, unsigned mask,
                                double* x, float* sum)
{
    const float total = component_sum(weights, types, count, mask);
    *sum = total;
    if (total == 0.0f)
        return NO_COMPONENT;
    const double target = double(total) * *x;
    float running = 0.0f;
    for (unsigned i = 0; i < count; ++i) {
        if ((types[i] & mask) == 0)
            continue;
        const float before = running;
        running += weights[i];
        if (double(running) > target) {
            // With weights 1 and 3 and *x = 0.5 the new value is (2 - 1) / 3, about 0.333. The cap
            // keeps a quotient rounded up to 1 below 1.
            const double rescaled = (target - double(before)) / double(weights[i]);
            *x = rescaled < 0.9999999999999998 ? rescaled : 0.9999999999999998;
            return i;
        }
    }
    return NO_COMPONENT;
}

void rotate_basis(const Vector& normal, Vector& axis_u, Vector& axis_v, float angle)
{
    (void)normal;
    const float s = std::sin(angle), c = std::cos(angle);
    // Copies are needed because axis_u is overwritten before axis_v is computed from it. A quarter
    // turn maps u to v and v to -u.
    const Vector u = axis_u, v = axis_v;
    axis_u = u * c + v * s;
    axis_v = v * c - u * s;
}

std::string sct_to_string(unsigned set)
{
    static const struct
    {
        unsigned bit;
        const char* text;
    } names[] = {{DIFFUSE_REFLECTION, "RD"},   {GLOSSY_REFLECTION, "RG"},   {SPECULAR_REFLECTION, "RS"},
                 {DIFFUSE_TRANSMISSION, "TD"}, {GLOSSY_TRANSMISSION, "TG"}, {SPECULAR_TRANSMISSION, "TS"},
                 {DIFFUSE_EMISSION, "ED"},     {GLOSSY_EMISSION, "EG"},     {SPECULAR_EMISSION, "ES"}};
    std::string text;
    // Bits without a table entry are skipped, so a set holding nothing else also ends as
    // "invalid".
    for (const auto& name : names) {
        if ((set & name.bit) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += name.text;
    }
    return text.empty() ? "invalid" : text;
}

} // namespace library
} // namespace SHADER
} // namespace QV
