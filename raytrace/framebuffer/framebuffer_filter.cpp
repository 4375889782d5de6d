#include "raytrace/framebuffer/framebuffer_filter.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace FRAMEBUFFER {

float fast_exp2(float y)
{
    const float f = y - std::floor(y);
    const float v = (y + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    // Beyond the float range the bit pattern would wrap; infinity is the honest answer there.
    if (!(v > 0.0f))
        return 0.0f;
    if (v >= 2139095040.0f) // exponent field 255
        return INFINITY;
    const uint32_t bits = static_cast<uint32_t>(v);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

template <>
float mitchell_filter<float>(float x)
{
    const float u = std::fabs(2.0f * x);
    // A NaN takes the outer branch, as every u above 1 does: there is no cut-off at 2.
    if (!(u <= 1.0f))
        return (-2.3333335f * u * u * u + 12.0f * u * u - 20.0f * u + 10.666667f) * 0.6666667f;
    return (7.0f * u * u * u - 12.0f * u * u + 5.3333335f) * 0.6666667f;
}

template <>
float Gauss_filter<float>::filter(float x) const
{
    return 1.9812479f * fast_exp2(-3.0f * x * x * 1.442695f);
}

template <>
float Lanczos2_filter<float>::filter(float x) const
{
    if (x < 1e-8f)
        return 3.9612203f;
    const float pi = 3.1415927f;
    return std::sin(2.0f * x * pi) * 7.9224405f * std::sin(x * pi) /
           (2.0f * x * (2.0f * x * 9.869604f));
}

Filter_function<float>* make_filter(uint32_t kind)
{
    switch (kind) {
    case 1: return new Triangle_filter<float>;
    case 2: return new Gauss_filter<float>;
    case 3: return new Mitchell_filter<float>;
    case 4: return new Lanczos2_filter<float>;
    default: return new Box_filter<float>;
    }
}

} // namespace FRAMEBUFFER
} // namespace QV
