// Improved gradient noise and turbulence.
#include "base/math/math_module.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace MATH {

// Computes gradient noise by hashing the corners of the unit cell around a point through a byte
// permutation and blending the corner gradients with smooth weights. cell_of splits each
// coordinate, upper_index picks the far corner, and both get overloads chain table lookups, call
// gradient and reduce the corners by lerp. The free functions share one constant generator,
// g_noise, and turbulence adds up octaves of snoise. The default table is a compile-time constant,
// so it is ready before g_noise is constructed from it.
const unsigned char g_permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225,
    140, 36,  103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148,
    247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,
    57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175,
    74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,
    65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169,
    200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,
    52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104,
    218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241,
    81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157,
    184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

namespace {

// The cell of one coordinate: lower corner index (0 to 255) and the fraction in the cell.
struct Cell {
    int index;
    float fraction;
};

// Negative coordinates need floor rather than truncation: -0.25 has floor -1, which wraps to index
// 255 with fraction 0.75. The fraction therefore rises from 0 towards 1 on both sides of zero.
Cell cell_of(float c)
{
    Cell cell;
    if (!std::isfinite(c)) {
        // No cell to speak of; the corner gradients then all see the same point.
        cell.index = 0;
        cell.fraction = 0.0f;
        return cell;
    }
    // Work in double so that coordinates beyond the int range still land in a cell; for
    // every value an int holds this is floor(c) & 255.
    const double floor_c = std::floor(static_cast<double>(c));
    // Taking off the whole multiple of 256 first keeps the cast to int in range. For c = 300.5 the
    // floor 300 wraps to 44 and the fraction is 0.5.
    const double wrapped = floor_c - 256.0 * std::floor(floor_c / 256.0);
    cell.index = static_cast<int>(wrapped) & 255;
    cell.fraction = c - static_cast<float>(floor_c);
    return cell;
}

// The polynomial 6f^5 - 15f^4 + 10f^3 goes from 0 at f = 0 to 1 at f = 1, with fade(0.5) = 0.5.
// Its first and second derivatives vanish at both ends, which keeps the noise smooth across cell
// borders.
float fade(float f)
{
    return ((6.0f * f - 15.0f) * f + 10.0f) * f * f * f;
}

float lerp(float w, float a, float b)
{
    return a + (b - a) * w;
}

// Untiled, the result may be 256, one past the last lower index; the repeated half of the table
// serves it as entry 0. Tiled with period 4, lower index 3 gives 4 mod 4 = 0, so the cell's far
// side uses the corner where the tile starts.
int upper_index(int lower, unsigned int period, bool tiled)
{
    return tiled ? Noise::tile_mod(lower + 1, period) : lower + 1;
}

// The process-wide generator with the default table.
const Noise g_noise;

} // namespace

Noise::Noise()
{
    std::memcpy(m_permutation, g_permutation, 256);
    std::memcpy(m_permutation + 256, g_permutation, 256);
}

Noise::Noise(unsigned int seed) : Noise()
{
    reshuffle_permutation_table(seed);
}

// Swapping keeps the table a permutation whatever the seed. Only the top byte of the mixed seed is
// used: seed 0 gives k = 0x22 = 34, so it still reorders the table. The swaps work on the current
// contents, so the result also depends on earlier reshuffles.
void Noise::reshuffle_permutation_table(unsigned int seed)
{
    const unsigned int k = (seed * 0x5391313Du + 0x22FC2945u) >> 24;
    for (unsigned int i = 0; i < 256; ++i) {
        const unsigned int j = (i + k) % 256;
        const unsigned char t = m_permutation[i];
        m_permutation[i] = m_permutation[j];
        m_permutation[j] = t;
    }
    // The second half must follow the first, or lookups past index 255 would still see the old
    // order.
    std::memcpy(m_permutation + 256, m_permutation, 256);
}

int Noise::tile_mod(int a, unsigned int b)
{
    if (b == 0)
        return a;
    if (a >= 0)
        return static_cast<int>(static_cast<unsigned int>(a) % b);
    // Negating in unsigned arithmetic gives the magnitude without signed overflow. For a = -3 and
    // b = 8 this is 7 * 3 = 21, and 21 mod 8 = 5.
    return static_cast<int>(((b - 1) * (0u - static_cast<unsigned int>(a))) % b);
}

// The low four bits of the hash choose two coordinates and their signs, which is a dot product
// with an edge direction of a cube. Hash 2 gives x - y and hash 5 gives z - x; higher bits are
// ignored.
float Noise::gradient(int hash, float x, float y, float z)
{
    const float u = (hash & 8) ? y : x;
    const float v = (hash & 12) == 0 ? y : ((hash & 1) ? z : x);
    return ((hash & 2) ? -v : v) + ((hash & 1) ? -u : u);
}

float Noise::gradient(int hash, float x, float y, float z, float w)
{
    // Bits 3 and 4 decide which coordinate drops out: z for 1, y for 2, x for 0 and 3. The three
    // low bits keep a sign when set, so hash 7 gives y + z + w and hash 0 its negative.
    const int s = (hash & 31) >> 3;
    float a, b, c;
    if (s == 1) {
        a = w; b = x; c = y;
    } else if (s == 2) {
        a = z; b = w; c = x;
    } else {
        a = y; b = z; c = w;
    }
    if (!(hash & 4)) a = -a;
    if (!(hash & 2)) b = -b;
    if (!(hash & 1)) c = -c;
    return c + (a + b);
}

float Noise::get(const Vector3f& p, unsigned int period, bool tiled) const
{
    const Cell cx = cell_of(p.x), cy = cell_of(p.y), cz = cell_of(p.z);
    const float fx = cx.fraction, fy = cy.fraction, fz = cz.fraction;
    const float u = fade(fx), v = fade(fy), w = fade(fz);

    const int x0 = cx.index, x1 = upper_index(x0, period, tiled);
    const int y0 = cy.index, y1 = upper_index(y0, period, tiled);
    const int z0 = cz.index, z1 = upper_index(z0, period, tiled);

    const unsigned char* P = m_permutation;
    // Each index below is a table byte of at most 255 plus a corner index of at most 256, so it
    // never exceeds 511, the last entry. The first letter of a name stands for the lower or upper
    // x corner, the second for y.
    const int a0 = P[x0] + y0, a1 = P[x0] + y1;
    const int b0 = P[x1] + y0, b1 = P[x1] + y1;
    const int aa = P[a0] + z0, ab = P[a1] + z0;
    const int ba = P[b0] + z0, bb = P[b1] + z0;
    const int aa1 = P[a0] + z1, ab1 = P[a1] + z1;
    const int ba1 = P[b0] + z1, bb1 = P[b1] + z1;

    const float lower_z =
        lerp(v, lerp(u, gradient(P[aa], fx, fy, fz), gradient(P[ba], fx - 1, fy, fz)),
             lerp(u, gradient(P[ab], fx, fy - 1, fz), gradient(P[bb], fx - 1, fy - 1, fz)));
    const float upper_z =
        lerp(v,
             lerp(u, gradient(P[aa1], fx, fy, fz - 1), gradient(P[ba1], fx - 1, fy, fz - 1)),
             lerp(u, gradient(P[ab1], fx, fy - 1, fz - 1),
                  gradient(P[bb1], fx - 1, fy - 1, fz - 1)));
    return lerp(w, lower_z, upper_z);
}

float Noise::get(const Vector4f& p, unsigned int period, bool tiled) const
{
    const Cell c[4] = {cell_of(p.x), cell_of(p.y), cell_of(p.z), cell_of(p.w)};
    float f[4], weight[4];
    int index[4][2];
    for (int d = 0; d < 4; ++d) {
        f[d] = c[d].fraction;
        weight[d] = fade(f[d]);
        index[d][0] = c[d].index;
        index[d][1] = upper_index(c[d].index, period, tiled);
    }

    const unsigned char* P = m_permutation;
    // Corner values indexed by the bits (dx, dy, dz, dw) = bit 0, 1, 2, 3.
    float corner[16];
    for (int n = 0; n < 16; ++n) {
        const int dx = n & 1, dy = (n >> 1) & 1, dz = (n >> 2) & 1, dw = (n >> 3) & 1;
        // The same bound of 511 holds for each nested lookup. For n = 5 the hash belongs to the
        // corner that is upper in x and z and lower in y and w.
        const int hash =
            P[P[P[P[index[0][dx]] + index[1][dy]] + index[2][dz]] + index[3][dw]];
        corner[n] = gradient(hash, f[0] - dx, f[1] - dy, f[2] - dz, f[3] - dw);
    }
    // Blend along x, then y, then z, then w.
    float along_x[8];
    // Corners 2n and 2n + 1 differ only in the lowest bit, the x side. Blending them away makes y
    // the lowest bit for the next pass, so the order of the weights must match the order of the
    // bits.
    for (int n = 0; n < 8; ++n)
        along_x[n] = lerp(weight[0], corner[2 * n], corner[2 * n + 1]);
    float along_y[4];
    for (int n = 0; n < 4; ++n)
        along_y[n] = lerp(weight[1], along_x[2 * n], along_x[2 * n + 1]);
    float along_z[2];
    for (int n = 0; n < 2; ++n)
        along_z[n] = lerp(weight[2], along_y[2 * n], along_y[2 * n + 1]);
    return lerp(weight[3], along_z[0], along_z[1]);
}

float snoise(float x) { return g_noise.get(Vector3f(x, 0.0f, 0.0f)); }
float snoise(const Vector2f& p) { return g_noise.get(Vector3f(p.x, p.y, 0.0f)); }
float snoise(const Vector3f& p) { return g_noise.get(p); }
float snoise(const Vector4f& p) { return g_noise.get(p); }

// The coordinates fixed at 0 have fade weight 0, so their upper corners add nothing and only the
// wrap along x shows in the result.
float snoise_tile(float x, unsigned int period)
{
    return g_noise.get(Vector3f(x, 0.0f, 0.0f), period, true);
}
float snoise_tile(const Vector2f& p, unsigned int period)
{
    return g_noise.get(Vector3f(p.x, p.y, 0.0f), period, true);
}
float snoise_tile(const Vector3f& p, unsigned int period) { return g_noise.get(p, period, true); }
float snoise_tile(const Vector4f& p, unsigned int period) { return g_noise.get(p, period, true); }

float turbulence(const Vector3f& p, float low, float high)
{
    // A start frequency of 0 or below would never reach `high` by doubling.
    if (!(low < high) || !(low > 0.0f))
        return -0.3f;
    // The shift is applied once, before the loop, so it is doubled together with x in each octave.
    Vector3f point(p.x + 123.456f, p.y, p.z);
    float sum = 0.0f;
    // The first octave samples the point itself whatever `low` is; f only sets the weight and the
    // number of octaves. With low = 1 and high = 8 the weights are 1, 1/2 and 1/4, at one, two and
    // four times the point.
    for (float f = low; f < high; f *= 2.0f) {
        sum += std::fabs(snoise(point)) / f;
        point.x *= 2.0f;
        point.y *= 2.0f;
        point.z *= 2.0f;
    }
    return sum - 0.3f;
}

} // namespace MATH
} // namespace QV
