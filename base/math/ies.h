// IES photometric light profiles (IESNA LM-63, editions 1986, 1991 and 1995).
//
// A profile is read once, in its constructor: the candela table of the file is expanded by
// the file's symmetry, resampled into a regular grid over the horizontal and the vertical
// angle and normalised so that its largest value is 1. Bad input never fails the
// constructor; it is logged (module MAIN, category io) and leaves an empty profile whose
// lookups give 0.
#ifndef BASE_MATH_IES_H
#define BASE_MATH_IES_H

#include "base/disk/file.h"

#include <vector>

namespace QV {
namespace VSDK {

// The programming interface of a light profile. Angles are in radians.
class IVesk_light_profile {
public:
    // The first grid value (horizontal-major: sample (i, j) at i * resolution_y + j); null
    // when no grid was built.
    virtual const float* get_photometric_grid() = 0;
    virtual void get_grid_resolution(unsigned& resolution_x, unsigned& resolution_y) const = 0;
    // Start and start + (resolution - 1) x step in each direction.
    virtual void get_range(float& horizontal_min, float& horizontal_max, float& vertical_min,
                           float& vertical_max) const = 0;
    virtual float get_max_candela() const = 0;
    // The profile at two angles, bilinear between grid samples; times the maximum candela
    // unless `normalized`.
    virtual float lookup(float horizontal, float vertical, bool normalized) const = 0;
    virtual void reference() = 0;
    // Deletes the object with the last reference.
    virtual void release() = 0;
    virtual ~IVesk_light_profile() {}
};

class IVesk_light_profile_impl : public IVesk_light_profile {
public:
    // Keep the horizontal orientation of the file (otherwise it is mirrored).
    static const unsigned FLAG_KEEP_ORIENTATION = 1;
    // Type B: turn the horizontal angles by -90 degrees.
    static const unsigned FLAG_TYPE_B_TURN = 4;
    // Type C from 90 to 270 degrees: turn the horizontal angles by -180 degrees.
    static const unsigned FLAG_TYPE_C_TURN = 8;

    // Larger grids are refused (a dummy profile is built instead).
    static const unsigned long MAX_GRID_SAMPLES = 1ul << 24;

    // `degree` 1 resamples linearly, 3 with cubic Hermite interpolation. A resolution of 0
    // takes the file's angle count in that direction (at least 2).
    IVesk_light_profile_impl(const char* file, unsigned flags, unsigned degree,
                             unsigned resolution_x, unsigned resolution_y);
    ~IVesk_light_profile_impl() override;

    IVesk_light_profile_impl(const IVesk_light_profile_impl&) = delete;
    IVesk_light_profile_impl& operator=(const IVesk_light_profile_impl&) = delete;

    const float* get_photometric_grid() override;
    void get_grid_resolution(unsigned& resolution_x, unsigned& resolution_y) const override;
    void get_range(float& horizontal_min, float& horizontal_max, float& vertical_min,
                   float& vertical_max) const override;
    float get_max_candela() const override;
    float lookup(float horizontal, float vertical, bool normalized) const override;
    void reference() override;
    void release() override;

    float get_horizontal_start() const { return m_horizontal_start; }
    float get_vertical_start() const { return m_vertical_start; }
    float get_horizontal_step() const { return m_horizontal_step; }
    float get_vertical_step() const { return m_vertical_step; }

private:
    friend class Ies_reader;
    friend class Ies_grid_builder;

    int m_reference_count;
    DISK::File m_file;
    std::vector<float> m_grid;
    unsigned m_resolution_x;
    unsigned m_resolution_y;
    float m_horizontal_start;
    float m_vertical_start;
    float m_horizontal_step;
    float m_vertical_step;
    float m_max_candela;
};

// Identification lines of the 1991 and 1995 editions, and the standard quoted in messages.
extern const char* const IESNA_1991;
extern const char* const IESNA_1995;
extern const char* const ies_spec;

} // namespace VSDK
} // namespace QV

#endif
