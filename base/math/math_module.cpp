// The math module: direction tables and the constant matrices.
#include "base/math/math_module.h"

#include <cmath>
#include <new>

namespace QV {
namespace MATH {

namespace {

SYSTEM::Module_registration<Math_module> s_registration(SYSTEM::M_MATH, "MATH", "MATH");

Matrix4x4f make_unit_f() { return Matrix4x4f::identity(); }
Matrix4x4d make_unit_d() { return Matrix4x4d::identity(); }

// Fills rings * per_ring unit directions, ring r at polar angle (from +z) r * theta_step and
// sector s of a ring at azimuth (s + 0.5) * phi_step. The angles depend only on the ring and
// on the sector, so their sines and cosines are taken once per ring and once per sector
// rather than once per entry; each entry is the same float product as with angles computed
// per entry, so the values are identical.
void fill_rings(Vector3f* table, unsigned int rings, unsigned int per_ring, float theta_step,
                float phi_step)
{
    // Sectors per ring never exceed 256, the most any table has.
    float cos_phi[256];
    float sin_phi[256];
    for (unsigned int s = 0; s < per_ring; ++s) {
        const float phi = (static_cast<float>(s) + 0.5f) * phi_step;
        cos_phi[s] = std::cos(phi);
        sin_phi[s] = std::sin(phi);
    }
    for (unsigned int r = 0; r < rings; ++r) {
        const float theta = static_cast<float>(r) * theta_step;
        const float sin_theta = std::sin(theta);
        const float cos_theta = std::cos(theta);
        Vector3f* ring = table + r * per_ring;
        for (unsigned int s = 0; s < per_ring; ++s)
            ring[s] = Vector3f(cos_phi[s] * sin_theta, sin_phi[s] * sin_theta, cos_theta);
    }
}

// Where level L starts in the one array of all level tables: levels 1 to L - 1 before it hold
// 2 + 4 + ... + 2^(L - 1) entries.
constexpr unsigned int level_offset(unsigned int level)
{
    return (1u << level) - 2;
}

// The tables hold the same values at every start, so a process builds them once, when they
// are first read (starting the module would otherwise cost most of the library's start).
struct Direction_tables {
    Vector3f directions[Math_module::DIRECTION_COUNT];
    Vector3f small_directions[Math_module::SMALL_DIRECTION_COUNT];
    // All level tables, level 1 first.
    Vector3f levels[level_offset(Math_module::MAX_LEVEL + 1)];

    Direction_tables()
    {
        // Theta steps of pi/255 over 256 rings, phi at the centres of 256 sectors.
        fill_rings(directions, 256, 256, 0.012319971f, 0.024543693f);
        fill_rings(small_directions, 16, 16, 0.20943952f, 0.3926991f);
        // Level 1 would have a single ring and so no theta step; it stays unfilled.
        for (unsigned int level = 2; level <= Math_module::MAX_LEVEL; ++level) {
            const unsigned int rings = 1u << (level / 2);
            const unsigned int per_ring = (1u << level) / rings;
            fill_rings(levels + level_offset(level), rings, per_ring,
                       3.1415927f / static_cast<float>(rings - 1),
                       6.2831855f / static_cast<float>(per_ring));
        }
    }
};

const Direction_tables& direction_tables()
{
    static const Direction_tables tables;
    return tables;
}

} // namespace

Math_module* Math_module::s_module_ptr = nullptr;

const Matrix4x4f Math_module::s_matrix4x4f_unit = make_unit_f();
const Matrix4x4d Math_module::s_matrix4x4d_unit = make_unit_d();
const Matrix4x4f Math_module::s_matrix4x4f_null;
const Matrix4x4d Math_module::s_matrix4x4d_null;

Math_module::Math_module() : m_running(false)
{
    s_module_ptr = this;
}

Math_module::~Math_module()
{
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

SYSTEM::Module_registration_entry* Math_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Math_module::init()
{
    random_init();
    m_running = true;
    return true;
}

void Math_module::exit()
{
    m_running = false;
}

const Vector3f* Math_module::get_direction_table() const
{
    return direction_tables().directions;
}

const Vector3f* Math_module::get_small_direction_table() const
{
    return direction_tables().small_directions;
}

const Vector3f* Math_module::get_level_table(unsigned int level) const
{
    if (level < 1 || level > MAX_LEVEL || !m_running)
        return nullptr;
    return direction_tables().levels + level_offset(level);
}

unsigned short to_packed_vector(const Vector3f& direction)
{
    unsigned short code = 0;
    to_packed_vector(direction, &code);
    return code;
}

const Vector3f& from_packed_vector(unsigned short code)
{
    return direction_tables().directions[code];
}

void to_packed_vector(const Vector3f& direction, unsigned short* code)
{
    // Rounding can leave a unit vector's z a hair outside [-1, 1].
    float z = direction.z;
    if (z > 1.0f)
        z = 1.0f;
    else if (z < -1.0f)
        z = -1.0f;

    unsigned int phi_index = 0;
    float theta;
    if (std::fabs(static_cast<double>(z)) > 0.9999990000000025) {
        // At the poles the azimuth means nothing.
        theta = std::acos(z);
    } else {
        float phi = std::atan2(direction.y, direction.x);
        if (phi < 0.0f)
            phi += 6.2831855f;
        const float scaled = std::floor(phi * 40.743664f);
        phi_index = scaled >= 255.0f ? 255u : (scaled > 0.0f ? static_cast<unsigned int>(scaled) : 0u);
        theta = std::acos(z);
    }
    const float theta_scaled = std::floor(theta * 81.16902f + 0.5f);
    unsigned int theta_index =
        theta_scaled >= 255.0f ? 255u : (theta_scaled > 0.0f ? static_cast<unsigned int>(theta_scaled) : 0u);
    *code = static_cast<unsigned short>(theta_index * 256 + phi_index);
}

double min_lower_1(double x)
{
    static const double s_below_one = 1.0 - std::ldexp(1.0, -52);
    return x < s_below_one ? x : s_below_one;
}

} // namespace MATH
} // namespace QV
