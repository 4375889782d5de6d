#include "softshader/runtime/brdf_choose.h"

#include <cmath>

namespace QV {
namespace SHADER {

namespace {

// Layered models hold at most seven lobes.
const unsigned max_listed = 7;

struct Listed
{
    unsigned index[max_listed];
    float running[max_listed];
    unsigned count = 0;
    float total = 0.0f;
};

Listed list_entries(const float* weights, const unsigned* types, unsigned count, unsigned mask)
{
    Listed listed;
    for (unsigned i = 0; i < count && listed.count < max_listed; ++i) {
        if ((types[i] & mask) == 0)
            continue;
        listed.total += weights[i];
        listed.index[listed.count] = i;
        listed.running[listed.count] = listed.total;
        ++listed.count;
    }
    return listed;
}

} // namespace

float component_sum(const float* weights, const unsigned* types, unsigned count, unsigned mask)
{
    float sum = 0.0f;
    for (unsigned i = 0; i < count; ++i)
        if (types[i] & mask)
            sum += weights[i];
    return sum;
}

unsigned choose_component(const float* weights, const unsigned* types, unsigned count, double x, unsigned mask,
                          float* sum)
{
    const Listed listed = list_entries(weights, types, count, mask);
    *sum = listed.total;
    if (listed.count == 0 || listed.total == 0.0f)
        return NO_COMPONENT;
    const double target = double(listed.total) * x;
    for (unsigned k = 0; k < listed.count; ++k)
        if (double(listed.running[k]) > target)
            return listed.index[k];
    return NO_COMPONENT;
}

unsigned choose_component_reuse(const float* weights, const unsigned* types, unsigned count, unsigned mask,
                                double* x, float* sum)
{
    const Listed listed = list_entries(weights, types, count, mask);
    *sum = listed.total;
    if (listed.count == 0 || listed.total == 0.0f)
        return NO_COMPONENT;
    const double target = double(listed.total) * *x;
    for (unsigned k = 0; k < listed.count; ++k) {
        if (double(listed.running[k]) > target) {
            const double before = k == 0 ? 0.0 : double(listed.running[k - 1]);
            const double rescaled = (target - before) / double(weights[listed.index[k]]);
            *x = rescaled < 0.9999999999999998 ? rescaled : 0.9999999999999998;
            return listed.index[k];
        }
    }
    return NO_COMPONENT;
}

void rotate_basis(const Vector& normal, Vector& axis_u, Vector& axis_v, float angle)
{
    (void)normal;
    const float s = std::sin(angle), c = std::cos(angle);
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
    for (const auto& name : names) {
        if ((set & name.bit) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += name.text;
    }
    return text.empty() ? "invalid" : text;
}

} // namespace SHADER
} // namespace QV
