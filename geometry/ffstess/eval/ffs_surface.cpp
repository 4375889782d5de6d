/*
 * Copies single Bezier patches out of a surface's control net and halves them in u or v.
 * make_patch produces a dense array of (du + 1) x (dv + 1) points, and split_U and split_V run one
 * de Casteljau routine along its rows or columns, so a half has the layout of its input and can be
 * halved again. Weights take the same steps as the coordinates, which keeps homogeneous points and
 * their weights in agreement.
 */
#include "geometry/ffstess/eval/ffs_surface.h"

namespace QV {
namespace FFS {

namespace {

Vector3f half(const Vector3f& a, const Vector3f& b)
{
    return Vector3f((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
}
float half(float a, float b) { return (a + b) * 0.5f; }

// de Casteljau at the middle of the n + 1 values in[0], in[stride], ...
template <class T>
void split_line(const T* in, T* first, T* second, uint32_t n, uint32_t stride)
{
    first[0] = in[0];
    // second doubles as the working line: after each pass its entry 0 is the next point of the
    // first half. With n = 2 and the values 0, 2, 4, first becomes 0, 1, 2 and second 2, 3, 4.
    for (uint32_t r = 0; r < n; ++r)
        second[r * stride] = half(in[r * stride], in[(r + 1) * stride]);
    if (n >= 1)
        first[stride] = second[0];
    second[n * stride] = in[n * stride];
    for (uint32_t k = 2; k <= n; ++k) {
        for (uint32_t r = 0; r + k <= n; ++r)
            second[r * stride] = half(second[r * stride], second[(r + 1) * stride]);
        first[k * stride] = second[0];
    }
}

} // namespace

void Ffs_surface::make_patch(Vector3f* points, float* weights, uint32_t su, uint32_t sv) const
{
    const uint32_t du = m_surface->basis_u.degree, dv = m_surface->basis_v.degree;
    // Neighbouring patches share their border points: with 3 parameters and degree 3 a row has 2 *
    // 3 + 1 = 7 points, and patch 1 starts at point 3.
    const uint32_t row = (m_surface->param_u - 1) * du + 1;
    const uint32_t first = row * dv * sv + su * du;
    const Vector3f* net = m_object->get_vectors().data() + m_surface->ctl_index;
    // A plain object may hold no weights at all.
    const float* w = is_rational() ? m_object->get_weights().data() + m_surface->ctl_index : nullptr;
    for (uint32_t i = 0; i <= dv; ++i)
        for (uint32_t j = 0; j <= du; ++j) {
            points[i * (du + 1) + j] = net[first + i * row + j];
            if (w)
                weights[i * (du + 1) + j] = w[first + i * row + j];
        }
}

void Ffs_surface::split_U(const Vector3f* in, const float* in_w, Vector3f* first, float* first_w,
                          Vector3f* second, float* second_w) const
{
    const uint32_t du = m_surface->basis_u.degree, dv = m_surface->basis_v.degree;
    for (uint32_t i = 0; i <= dv; ++i) {
        const uint32_t at = i * (du + 1);
        split_line(in + at, first + at, second + at, du, 1);
        if (is_rational())
            split_line(in_w + at, first_w + at, second_w + at, du, 1);
    }
}

void Ffs_surface::split_V(const Vector3f* in, const float* in_w, Vector3f* first, float* first_w,
                          Vector3f* second, float* second_w) const
{
    const uint32_t du = m_surface->basis_u.degree, dv = m_surface->basis_v.degree;
    for (uint32_t j = 0; j <= du; ++j) {
        split_line(in + j, first + j, second + j, dv, du + 1);
        if (is_rational())
            split_line(in_w + j, first_w + j, second_w + j, dv, du + 1);
    }
}

} // namespace FFS
} // namespace QV
