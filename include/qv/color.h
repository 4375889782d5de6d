// The public colour type: four single-precision floats, red, green, blue, alpha, and nothing
// else, so that arrays of colours are arrays of floats.
#ifndef QV_COLOR_H
#define QV_COLOR_H

namespace qv {
namespace math {

struct Color
{
    float r, g, b, a;

    Color() : r(0), g(0), b(0), a(0) {}
    Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
    float* data() { return &r; }
    const float* data() const { return &r; }
};

} // namespace math
} // namespace qv

#endif
