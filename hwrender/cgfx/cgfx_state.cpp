/*
 * Orders wrapping use stamps and keeps the camera and object matrices together with their
 * inverses. The matrices are row by row, and a product applies its left factor first, so world to
 * camera times camera to raster gives world to raster. Both setters compute into local arrays and
 * write the members only when every inversion has succeeded, so a failure leaves the previous
 * state whole. An object's raster matrices build on the scene's, so the camera has to be set
 * before the object transform.
 */
#include "hwrender/cgfx/cgfx_state.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace QV {
namespace HWSHADER {

namespace HWSHD_CGFX {

bool is_older_stamp(std::uint32_t a, std::uint32_t b)
{
    // At a distance of exactly 2^31 the greater stamp counts as the older.
    if (a == b)
        return false;
    // The shorter way round the 32-bit circle decides, so the order survives a wrap: 0xFFFFFFFF is
    // older than 1, since their difference 0xFFFFFFFE is at least 2^31. It is a consistent order
    // only among stamps spanning less than 2^31.
    if (a < b)
        return b - a < 0x80000000u;
    return a - b >= 0x80000000u;
}

void set_identity(float m[16])
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void multiply(float a[16], const float b[16])
{
    // The result replaces a, whose rows are still being read, so it is gathered apart first. This
    // also allows both arguments to be the same matrix.
    float out[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += double(a[r * 4 + k]) * double(b[k * 4 + c]);
            out[r * 4 + c] = float(sum);
        }
    std::memcpy(a, out, sizeof out);
}

bool invert(const float in[16], float out[16])
{
    // Gauss-Jordan with partial pivoting, in double.
    double m[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            m[r][c] = c < 4 ? double(in[r * 4 + c]) : (c - 4 == r ? 1.0 : 0.0);
            // A NaN has to be stopped here, as comparisons with it are false and it would pass the
            // pivot test below.
            if (c < 4 && !std::isfinite(m[r][c]))
                return false;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-300)
            return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(m[pivot][c], m[col][c]);
        // Read before the loop, which turns the pivot itself into 1.
        const double scale = 1.0 / m[col][col];
        for (int c = 0; c < 8; ++c)
            m[col][c] *= scale;
        // Rows above the pivot are cleared as well as those below, so the left half ends as the
        // identity and the right half is the inverse without back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == col || m[r][col] == 0.0)
                continue;
            const double f = m[r][col];
            for (int c = 0; c < 8; ++c)
                m[r][c] -= f * m[col][c];
        }
    }
    float result[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            result[r * 4 + c] = float(m[r][c + 4]);
            // An inverse finite in double can still overflow float: a diagonal entry of 1e-40
            // gives 1e40, beyond the float maximum of about 3.4e38. As out is written only after
            // this check, it may be the same array as in.
            if (!std::isfinite(result[r * 4 + c]))
                return false;
        }
    std::memcpy(out, result, sizeof result);
    return true;
}

} // namespace HWSHD_CGFX

Cgfx_state::Cgfx_state()
{
    // The set includes ndc_to_raster, which set_camera() leaves alone.
    for (float* m : {world_to_camera, camera_to_world, camera_to_raster, raster_to_camera, world_to_raster,
                     raster_to_world, ndc_to_raster})
        HWSHD_CGFX::set_identity(m);
}

bool Cgfx_state::set_camera(const float world_to_camera_in[16], const float camera_to_raster_in[16])
{
    float to_world[16], to_camera[16], raster[16], back[16];
    if (!HWSHD_CGFX::invert(world_to_camera_in, to_world) || !HWSHD_CGFX::invert(camera_to_raster_in, to_camera))
        return false;
    std::memcpy(raster, world_to_camera_in, sizeof raster);
    HWSHD_CGFX::multiply(raster, camera_to_raster_in);
    // The inverse of the product, so that the two are inverses also where float rounding
    // would make the product of the separate inverses drift.
    if (!HWSHD_CGFX::invert(raster, back))
        return false;
    std::memcpy(world_to_camera, world_to_camera_in, sizeof world_to_camera);
    std::memcpy(camera_to_world, to_world, sizeof camera_to_world);
    std::memcpy(camera_to_raster, camera_to_raster_in, sizeof camera_to_raster);
    std::memcpy(raster_to_camera, to_camera, sizeof raster_to_camera);
    std::memcpy(world_to_raster, raster, sizeof world_to_raster);
    std::memcpy(raster_to_world, back, sizeof raster_to_world);
    return true;
}

void Cgfx_object_state::reset()
{
    for (float* m : {object_to_world, world_to_object, object_to_raster, raster_to_object})
        HWSHD_CGFX::set_identity(m);
    object_label = 0;
    // Forces the next set_transform() to compute, even for the matrix and camera it saw last.
    m_made = false;
}

bool Cgfx_object_state::set_transform(const float object_to_world_in[16], const Cgfx_state& scene)
{
    // The renderer sets the transform at every draw; an object drawn again under the same
    // camera keeps its products and inverses.
    if (m_made && std::memcmp(object_to_world_in, m_made_from, sizeof m_made_from) == 0 &&
        std::memcmp(scene.world_to_raster, m_made_with, sizeof m_made_with) == 0)
        return true;
    float to_object[16], raster[16], back[16];
    if (!HWSHD_CGFX::invert(object_to_world_in, to_object))
        return false;
    std::memcpy(raster, object_to_world_in, sizeof raster);
    HWSHD_CGFX::multiply(raster, scene.world_to_raster);
    if (!HWSHD_CGFX::invert(raster, back))
        return false;
    std::memcpy(object_to_world, object_to_world_in, sizeof object_to_world);
    std::memcpy(world_to_object, to_object, sizeof world_to_object);
    std::memcpy(object_to_raster, raster, sizeof object_to_raster);
    std::memcpy(raster_to_object, back, sizeof raster_to_object);
    // The inputs are recorded only on success, so they always belong to the matrices held.
    std::memcpy(m_made_from, object_to_world_in, sizeof m_made_from);
    std::memcpy(m_made_with, scene.world_to_raster, sizeof m_made_with);
    m_made = true;
    return true;
}

} // namespace HWSHADER
} // namespace QV
