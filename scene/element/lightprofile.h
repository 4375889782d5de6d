// Light profiles: the photometric grid an IES file becomes (candela values resampled onto a
// regular grid of angles and normalised), and the import that makes it from a file.
#ifndef SCENE_ELEMENT_LIGHTPROFILE_H
#define SCENE_ELEMENT_LIGHTPROFILE_H

#include "scene/element/scene.h"

#include <string>
#include <vector>

namespace QV {
namespace LIGHTPROFILE {

class Lightprofile_photometric_grid
    : public SCENE::Scene_element<Lightprofile_photometric_grid, SCENE::make_class_id('_', 'L', 'p', 'w')> {
public:
    Lightprofile_photometric_grid() { normalize(); }
    // Angles in radians; values horizontal-major (h x nb_vertical + v), normalised here.
    Lightprofile_photometric_grid(float phi, float dphi, float theta, float dtheta,
                                  uint32_t nb_horizontal, uint32_t nb_vertical,
                                  const std::vector<float>& values);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses grids whose value count is not nb_horizontal x nb_vertical.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override { return sizeof(*this) + m_values.size() * 4; }
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    // Divides every value by the largest one, which becomes the candela multiplier.
    void normalize();
    // The profile at (phi, theta), times the candela multiplier when scaled; 0 outside the
    // measured range and for a grid that cannot be sampled (no values, a value count that
    // does not match its angles, steps that are zero or not finite).
    float sample(float phi, float theta, bool scaled) const;

    void get_nb_angles(uint32_t& horizontal, uint32_t& vertical) const
    {
        horizontal = m_nb_horizontal;
        vertical = m_nb_vertical;
    }
    void get_starting_angles(float& phi, float& theta) const
    {
        phi = m_phi;
        theta = m_theta;
    }
    void get_deltas(float& dphi, float& dtheta) const
    {
        dphi = m_dphi;
        dtheta = m_dtheta;
    }
    void get_angle_range(float& phi_min, float& phi_max, float& theta_min, float& theta_max) const;
    const std::vector<float>& get_candela_values() const { return m_values; }
    double get_candela_multiplier() const { return m_candela_multiplier; }
    // For values that arrive normalised already.
    void set_candela_multiplier(double multiplier) { m_candela_multiplier = multiplier; }

private:
    float m_phi = 0.0f;
    float m_dphi = 0.0f;
    float m_theta = 0.0f;
    float m_dtheta = 0.0f;
    uint32_t m_nb_horizontal = 0;
    uint32_t m_nb_vertical = 0;
    std::vector<float> m_values;
    double m_candela_multiplier = 0.0;
};

// Reads an IES file into a grid (owned by the caller); the default grid, which samples 0,
// when the file cannot be read. Flags and degree as the light profile gives them; a
// resolution of 0 takes the file's angle count.
Lightprofile_photometric_grid* create_photometric_grid_from_ies(const std::string& file,
                                                                uint32_t flags, uint32_t degree,
                                                                uint32_t resolution_x,
                                                                uint32_t resolution_y);

} // namespace LIGHTPROFILE
} // namespace QV

#endif
