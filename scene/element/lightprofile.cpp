#include "scene/element/lightprofile.h"

#include "base/math/ies.h"
#include "base/serial/serial.h"

#include <cmath>

namespace QV {
namespace LIGHTPROFILE {

Lightprofile_photometric_grid::Lightprofile_photometric_grid(float phi, float dphi, float theta,
                                                             float dtheta, uint32_t nb_horizontal,
                                                             uint32_t nb_vertical,
                                                             const std::vector<float>& values)
    : m_phi(phi), m_dphi(dphi), m_theta(theta), m_dtheta(dtheta), m_nb_horizontal(nb_horizontal),
      m_nb_vertical(nb_vertical), m_values(values)
{
    normalize();
}

void Lightprofile_photometric_grid::normalize()
{
    m_candela_multiplier = 0.0;
    for (float value : m_values)
        if (double(value) > m_candela_multiplier)
            m_candela_multiplier = value;
    if (m_candela_multiplier > 0.0) {
        const float inverse = static_cast<float>(1.0 / m_candela_multiplier);
        for (float& value : m_values)
            value *= inverse;
    }
}

void Lightprofile_photometric_grid::get_angle_range(float& phi_min, float& phi_max,
                                                    float& theta_min, float& theta_max) const
{
    phi_min = m_phi;
    phi_max = m_nb_horizontal ? float(m_nb_horizontal - 1) * m_dphi + m_phi : m_phi;
    theta_min = m_theta;
    theta_max = m_nb_vertical ? float(m_nb_vertical - 1) * m_dtheta + m_theta : m_theta;
}

float Lightprofile_photometric_grid::sample(float phi, float theta, bool scaled) const
{
    if (m_values.empty())
        return 0.0f;
    // A grid from elsewhere whose counts or steps do not hold together gives nothing, not a
    // read beyond its values or a NaN.
    if (uint64_t(m_nb_horizontal) * m_nb_vertical != m_values.size() || !(m_dphi > 0.0f) ||
        !(m_dtheta > 0.0f) || !std::isfinite(m_dphi) || !std::isfinite(m_dtheta) ||
        !std::isfinite(phi) || !std::isfinite(theta))
        return 0.0f;
    const double two_pi = 2.0 * M_PI;
    double a = double(phi) - double(m_phi);
    a -= two_pi * std::floor(a / two_pi);
    if (a < 0.0 || a > 6.283175307179839)
        a = 0.0;
    const double h_real = std::floor(a / m_dphi);
    if (!(h_real < double(m_nb_horizontal) - 1.0))
        return 0.0f;
    const double v_real = std::ceil((double(theta) - m_theta) / m_dtheta);
    if (!(v_real > 0.0 && v_real < double(m_nb_vertical)))
        return 0.0f;
    const uint32_t h = static_cast<uint32_t>(h_real);
    const uint32_t v = static_cast<uint32_t>(v_real);
    const float t = std::min(1.0f, std::max(0.0f, float((a - h * double(m_dphi)) / m_dphi)));
    const float s = std::min(1.0f, std::max(0.0f, (float(v) * m_dtheta + m_theta - theta) / m_dtheta));
    const size_t i0 = size_t(h) * m_nb_vertical + v;
    const size_t i1 = size_t(h + 1) * m_nb_vertical + v;
    const float value = (1 - t) * ((1 - s) * m_values[i0] + s * m_values[i0 - 1]) +
                        t * ((1 - s) * m_values[i1] + s * m_values[i1 - 1]);
    // Values from elsewhere may be anything; a sample is a number or 0.
    const float result = scaled ? float(value * m_candela_multiplier) : value;
    return std::isfinite(result) ? result : 0.0f;
}

const SERIAL::Serializable* Lightprofile_photometric_grid::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_phi);
    serializer->write(m_dphi);
    serializer->write(m_theta);
    serializer->write(m_dtheta);
    serializer->write(m_nb_horizontal);
    serializer->write(m_nb_vertical);
    serializer->write(static_cast<uint32_t>(m_values.size()));
    serializer->write_array(m_values.data(), m_values.size());
    serializer->write(m_candela_multiplier);
    return this + 1;
}

SERIAL::Serializable* Lightprofile_photometric_grid::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_phi);
    deserializer->read(&m_dphi);
    deserializer->read(&m_theta);
    deserializer->read(&m_dtheta);
    deserializer->read(&m_nb_horizontal);
    deserializer->read(&m_nb_vertical);
    m_values.clear();
    uint32_t count = 0;
    deserializer->read(&count);
    if (deserializer->is_valid() && deserializer->check_count(count, 4, "candela values")) {
        m_values.resize(count);
        deserializer->read_array(m_values.data(), count);
    }
    deserializer->read(&m_candela_multiplier);
    if (deserializer->is_valid() &&
        !SCENE::check_read(deserializer, uint64_t(m_nb_horizontal) * m_nb_vertical == m_values.size(),
                           "candela value count differs from the angle counts"))
        m_values.clear();
    return this + 1;
}

void Lightprofile_photometric_grid::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_LIGHTPROFILE, LOG::ILogger::DB,
                  "   Lightprofile photometric data\n   Phi: %f, dPhi: %f, Theta: %f, dTheta: %f, \n"
                  "   #horizontal angles: %i, #vertical angles: %i, #candela values: %i",
                  m_phi, m_dphi, m_theta, m_dtheta, int(m_nb_horizontal), int(m_nb_vertical),
                  int(m_values.size()));
}

Lightprofile_photometric_grid* create_photometric_grid_from_ies(const std::string& file,
                                                                uint32_t flags, uint32_t degree,
                                                                uint32_t resolution_x,
                                                                uint32_t resolution_y)
{
    VSDK::IVesk_light_profile_impl* profile =
        new VSDK::IVesk_light_profile_impl(file.c_str(), flags, degree, resolution_x, resolution_y);
    unsigned rx = 0, ry = 0;
    profile->get_grid_resolution(rx, ry);
    const float* grid = profile->get_photometric_grid();
    Lightprofile_photometric_grid* made = nullptr;
    if (grid && rx > 0 && ry > 0) {
        std::vector<float> values(grid, grid + size_t(rx) * size_t(ry));
        // Angles that repeat in a file leave intervals of no width to resample across.
        for (float& value : values)
            if (!std::isfinite(value))
                value = 0.0f;
        made = new Lightprofile_photometric_grid(profile->get_horizontal_start(),
                                                 profile->get_horizontal_step(),
                                                 profile->get_vertical_start(),
                                                 profile->get_vertical_step(), rx, ry, values);
        // The reader hands its grid out normalised already; the peak is the file's.
        if (made->get_candela_multiplier() > 0.0)
            made->set_candela_multiplier(profile->get_max_candela());
    } else {
        made = new Lightprofile_photometric_grid;
    }
    profile->release();
    return made;
}

} // namespace LIGHTPROFILE
} // namespace QV
