#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_LIGHT_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_LIGHT_H

// A light source of the software renderer: points on the light for a shading point with their
// densities, ray hits on the light, the light's radiant exitance, an estimate of its power,
// and the light's emission distribution (EDF), a model of the BSDF interface that says how
// the emitted energy spreads over directions.
//
// Lights are made from a description of the scene light (Light_desc: shape, emission kind,
// frame, sizes, spread and the simplified colour) and are immutable afterwards, so every
// render thread reads them without locks. Densities of area samples are per unit area; a
// density of DIRAC_DELTA marks a delta light and is never divided by.

#include "scene/render/rdiff.h"
#include "softshader/runtime/brdf_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV {
namespace SWRCLIGHT {

using SHADER::Spectrum;
using SHADER::Vector;

// The event codes of light samples: a sample with a density per unit area or solid angle, and
// one from a delta distribution whose density is never divided by.
const unsigned LIGHT_SAMPLE = SHADER::DIFFUSE_EMISSION;
const unsigned DELTA_LIGHT_SAMPLE = SHADER::SPECULAR_EMISSION;

// The scene light's shape classes and emission kinds, as the ray-access view numbers them.
enum Light_shape : std::uint32_t {
    SHAPE_POINT = 0,
    SHAPE_RECTANGLE = 1,
    SHAPE_DISC = 2,
    SHAPE_SPHERE = 3,
    SHAPE_CYLINDER = 4,
    SHAPE_INFINITE = 5,
    SHAPE_OBJECT = 6,
    SHAPE_USER = 7
};
enum Light_emission : std::uint32_t { EMIT_POINT = 0, EMIT_AREA = 1, EMIT_SPOT = 2, EMIT_PARALLEL = 3 };
enum Light_flags : std::uint32_t { FLAG_AT_INFINITY = 2, FLAG_VISIBLE = 4, FLAG_DISABLED = 8 };

// Which light shader a light runs: (-1, leaf index) for a top-level light leaf.
struct Light_def
{
    std::int32_t assembly = -1;
    std::int32_t index = -1;
};

// What a light is made from.
struct Light_desc
{
    std::uint32_t shape = SHAPE_POINT;
    std::uint32_t emission = EMIT_POINT;
    std::uint32_t flags = 0;
    float spread_cos = 0.0f;
    float radius = 0.0f; // the area shape's radius
    float size_x = 0.0f; // half sizes of the area shape
    float size_y = 0.0f;
    // Row vectors: a local vector v maps to v.x row0 + v.y row1 + v.z row2; row 3 is the
    // position.
    double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Spectrum colour = Spectrum(0.0f); // the simplified light's colour times its intensity
    bool input_is_power = false;
    Light_def def;
    std::string name;
};

// A light state that can run the light's "radiant_exitance" shader; the light asks its state
// for this and falls back on its simplified colour when the state cannot.
class Exitance_source
{
public:
    virtual ~Exitance_source() {}
    // false when the shader cannot be evaluated.
    virtual bool eval_radiant_exitance(const Light_def& def, Spectrum* exitance) = 0;
};

class Light
{
public:
    Light();
    explicit Light(const Light_desc& desc);
    virtual ~Light();
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    // The light for the description, or null for object and user area shapes.
    static std::unique_ptr<Light> make_light(const Light_desc& desc);

    // A point on the light chosen for the shading point p with normal n; u holds three numbers
    // in [0, 1). The base form ignores p and n.
    virtual unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point,
                                      Vector* normal, float* density) const;
    virtual float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const;
    virtual unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const = 0;
    virtual float pdf_light(const Vector& point) const = 0;
    // The exitance at the point stored in the light state: its shader's, else the fallback.
    virtual Spectrum get_radiant_exitance(SHADER::State* state) const;
    // The emitted power: the mean of exitance over density of n points drawn on the light,
    // stratified in the first number and shifted by three numbers of the sequence (if any).
    virtual Spectrum estimate_power(SHADER::State* state, SAMP::Sample_sequence* sequence, unsigned n) const;
    virtual bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                           Vector* normal) const = 0;

    // The sampling wrappers: they store the point and normal in the light state and return
    // the radiance, the exitance over the density (not divided for a delta light). normal and
    // density may be null.
    unsigned sample_light(const double* u, Vector* point, Vector* normal, SHADER::State* state, Spectrum* radiance,
                          float* density) const;
    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              SHADER::State* state, Spectrum* radiance, float* density) const;

    // The spread cosine and the direction into the light state.
    void init_state(SHADER::State* state) const;
    // The simplified colour, per unit area when it gives the power.
    Spectrum get_radiant_exitance_fallback() const;

    const SHADER::Brdf* get_edf() const { return m_edf; }
    bool is_at_infinity() const { return m_at_infinity; }
    bool is_visible() const { return m_visible; }
    const Vector& get_position() const { return m_position; }
    const Vector& get_direction() const { return m_direction; }
    float get_area() const { return m_area; }
    float get_spread_cos() const { return m_spread_cos; }
    const Spectrum& get_power() const { return m_power; }
    const Light_def& get_light_def() const { return m_light_def; }

protected:
    // An EDF the light owns; a light that is its own EDF sets m_edf to itself instead.
    void set_owned_edf(std::unique_ptr<SHADER::Brdf> edf);
    // The EDF the emission kind calls for: point, Lambert, spot or parallel; none for others.
    void make_edf(std::uint32_t emission);

    bool m_at_infinity = false;
    bool m_visible = false;
    Vector m_position;
    Vector m_direction;
    float m_area = SHADER::Brdf::DIRAC_DELTA;
    const SHADER::Brdf* m_edf = nullptr;
    float m_spread_cos;
    Spectrum m_power = Spectrum(0.0f);
    bool m_input_is_power = false;
    Light_def m_light_def;

private:
    std::unique_ptr<SHADER::Brdf> m_owned_edf;
};

// The world image of a local vector under the description's frame, computed in double.
Vector world_vector(const Light_desc& desc, double x, double y, double z);

// The radiance that reaches the shading point from the light point stored in the light state
// (LIGHT_TO_SURFACE, LIGHT_DISTANCE). A light whose emission is only a delta distribution
// passes its exitance on unchanged, since such a distribution has no finite value to weigh it.
Spectrum eval_contribution(const Light& light, SHADER::State* state);

// Turns u and v into an orthonormal pair square to the unit vector n, as close to the given
// ones as it can; degenerate input takes a frame built from n alone.
void make_safe_basis(const Vector& n, Vector* u, Vector* v);

// Multiplies by the reciprocal length when that is finite; false (and v unchanged) otherwise.
bool normalize_safe(Vector* v);

} // namespace SWRCLIGHT
} // namespace QV

#endif
