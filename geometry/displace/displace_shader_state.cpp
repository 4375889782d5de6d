/*
 * Answers what a displacement shader asks about the vertex being displaced. Position and normal
 * come from values the displacer stored, while texture coordinates, derivatives and the tangent
 * frame are taken from the vertex on demand. The frame is worked out at the first query and kept,
 * and set_vertex does not discard it, so begin_setup has to run for each vertex before any query.
 * A stored symbol that was not set reads as zero.
 */
#include "geometry/displace/displace_shader_state.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "qv/math.h"

#include <cmath>

namespace QV {
namespace DISPLACE {

using SOFTSHAD::State_sym;
using SOFTSHAD::Vector3;
using SOFTSHAD::Vector4;

namespace {

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 triple(const float* p)
{
    // Null stands for absent data and gives the zero vector, so callers can pass on a vertex's
    // answer unchecked.
    return p ? Vector3(p[0], p[1], p[2]) : Vector3(0.0f);
}

void warn(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DISPLACE, LOG::ILogger::GEO, number, "%s", text);
}

// Which family of texture-space symbols an id is in, and the space; false for none.
bool texture_family(int id, int base, unsigned int* space)
{
    // A family covers 256 consecutive ids, so base + 2 yields space 2; on failure the space keeps
    // its old value.
    if (id < base || id > base + 255)
        return false;
    *space = unsigned(id - base);
    return true;
}

} // namespace

bool Displace_shader_state::is_storable(int id)
{
    return id == State_sym::POINT || id == State_sym::NORMAL;
}

void Displace_shader_state::begin_setup()
{
    SWSHADER::Shader_state::begin_setup();
    // Clearing the flags is enough: m_values keeps its old numbers, but both getters test m_set
    // before reading them.
    for (bool& set : m_set)
        set = false;
    m_frame_valid = false;
}

void Displace_shader_state::set_vector3(State_sym::Id symbol, const Vector3& value)
{
    const int id = int(symbol);
    // The range test comes first because id indexes both arrays; symbols that cannot be stored are
    // ignored without a warning.
    if (id < 0 || id >= STORED_SYMBOLS || !is_storable(id))
        return;
    m_values[id][0] = value.x;
    m_values[id][1] = value.y;
    m_values[id][2] = value.z;
    m_values[id][3] = 0.0f;
    m_set[id] = true;
}

Vector3 Displace_shader_state::stored_normal() const
{
    // This is the vertex's own normal, not the NORMAL value given to set_vector3, so the tangent
    // frame does not follow a normal stored in the state.
    return triple(m_vertex ? m_vertex->get_normal() : nullptr);
}

void Displace_shader_state::compute_frame() const
{
    if (m_frame_valid)
        return;
    m_frame_valid = true;
    const float* derivatives = m_vertex ? m_vertex->get_derivatives() : nullptr;
    const Vector3 du = triple(derivatives);
    const Vector3 dv = triple(derivatives ? derivatives + 3 : nullptr);
    const Vector3 n = stored_normal();
    // A missing normal or derivative, or derivatives that are parallel, makes this product 0, and
    // the frame is then built from the normal alone.
    if (dot(n, cross(du, dv)) != 0.0f) {
        Vector3 b = cross(du, n);
        const float reciprocal = 1.0f / std::sqrt(dot(b, b));
        // If the squared length underflows to 0 the reciprocal is infinite, and b keeps its
        // unscaled value.
        if (std::isfinite(reciprocal))
            b = Vector3(b.x * reciprocal, b.y * reciprocal, b.z * reciprocal);
        // The tangent is taken before the flip below, or it could point against du. With n =
        // (0,0,1), du = (2,0,0) and dv = (0,3,0), b is (0,-1,0) here and the tangent (1,0,0); b .
        // dv = -3 then turns the binormal to (0,1,0).
        m_tangent = cross(n, b);
        if (dot(b, dv) < 0.0f)
            b = Vector3(-b.x, -b.y, -b.z);
        m_binormal = b;
        return;
    }
    qv::math::Vector<float, 3> t, b;
    qv::math::make_basis(qv::math::Vector<float, 3>(n.x, n.y, n.z), &t, &b);
    m_tangent = Vector3(t.x, t.y, t.z);
    m_binormal = Vector3(b.x, b.y, b.z);
}

Vector3 Displace_shader_state::get_texture_tangent(unsigned int space) const
{
    if (space != 0)
        return Vector3(0.0f);
    compute_frame();
    return m_tangent;
}

Vector3 Displace_shader_state::get_texture_binormal(unsigned int space) const
{
    if (space != 0)
        return Vector3(0.0f);
    compute_frame();
    return m_binormal;
}

Vector3 Displace_shader_state::get_vector3(State_sym::Id symbol) const
{
    const int id = int(symbol);
    if (id >= 0 && id < STORED_SYMBOLS) {
        if (!m_set[id])
            return Vector3(0.0f);
        return Vector3(m_values[id][0], m_values[id][1], m_values[id][2]);
    }
    unsigned int space = 0;
    if (texture_family(id, State_sym::TEXTURE_TANGENT, &space)) {
        if (space == 0)
            return get_texture_tangent(0);
        warn(5, "texture_tangent supported for first texture space only");
    } else if (texture_family(id, State_sym::TEXTURE_BINORMAL, &space)) {
        if (space == 0)
            return get_texture_binormal(0);
        warn(6, "texture_binormal supported for first texture space only");
    } else if (texture_family(id, State_sym::TEXTURE_DU, &space)) {
        if (space == 0)
            return triple(m_vertex ? m_vertex->get_derivatives() : nullptr);
        warn(3, "texture derivatives supported for first texture space only");
    } else if (texture_family(id, State_sym::TEXTURE_DV, &space)) {
        if (space == 0) {
            const float* derivatives = m_vertex ? m_vertex->get_derivatives() : nullptr;
            return triple(derivatives ? derivatives + 3 : nullptr);
        }
        warn(4, "texture derivatives supported for first texture space only");
    }
    return Vector3(0.0f);
}

Vector4 Displace_shader_state::get_vector4(State_sym::Id symbol) const
{
    const int id = int(symbol);
    if (id >= 0 && id < STORED_SYMBOLS) {
        if (!m_set[id])
            return Vector4(0.0f);
        // The fourth component is 0 for a position as well as for a normal, as set_vector3 wrote
        // it.
        return Vector4(m_values[id][0], m_values[id][1], m_values[id][2], m_values[id][3]);
    }
    unsigned int space = 0;
    Vector4 out(0.0f);
    if (m_vertex && texture_family(id, State_sym::TEXTURE, &space)) {
        const float* coordinates = m_vertex->get_texcoord(space);
        const unsigned int dimension = m_vertex->get_texdim(space);
        // At most four components are copied and the rest stay 0, so a two-dimensional space gives
        // (u, v, 0, 0).
        for (unsigned int k = 0; coordinates && k < dimension && k < 4; ++k)
            out[int(k)] = coordinates[k];
    }
    return out;
}

SOFTSHAD::Matrix3x3f Displace_shader_state::get_tangent_space(int space) const
{
    if (space != 0)
        return SOFTSHAD::Matrix3x3f(SOFTSHAD::Matrix3x3f::IDENTITY_TAG);
    compute_frame();
    const Vector3 n = stored_normal();
    SOFTSHAD::Matrix3x3f m;
    const Vector3 columns[3] = {m_tangent, m_binormal, n};
    // Tangent, binormal and normal become the columns, so row 0 holds their three x components.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = columns[c][r];
    return m;
}

} // namespace DISPLACE
} // namespace QV
