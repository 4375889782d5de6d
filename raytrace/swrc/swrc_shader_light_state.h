// The light state a light shader runs against inside a render, counted and pooled, and the
// renderer's shadow test towards a light sample: one any-hit query (fast shadows), or, with
// software shaders on, a chain of shadow rays whose transparencies multiply (traced shadows).
// A chain that the shadow-depth limit or its fixed bound cuts short counts as blocked, never as
// a free path to the light.
#ifndef RAYTRACE_SWRC_SWRC_SHADER_LIGHT_STATE_H
#define RAYTRACE_SWRC_SWRC_SHADER_LIGHT_STATE_H

#include "raytrace/swrclib/swrclib_light_state.h"
#include "softshader/runtime/brdf_types.h"

#include <cstdint>

namespace QV {
namespace SWRC {

using SHADER::Spectrum;
using SHADER::Vector;
using SHADER::State_sym;
using SOFTSHAD::Vector4;

// The shadow-ray chains of one context end after this many rays, unless a context sets less.
const int DEFAULT_MAX_SHADOW_DEPTH = 5;
// The fixed bound of one traced chain.
const int MAX_SHADOW_CHAIN = 127;
// Visibility mask of fast shadow rays: "shadow_cast", "face_front", "face_back".
const std::uint32_t SHADOW_VISIBILITY = 0x600100u;

// A plane that cuts the scene for shadow rays: points with n . p > offset are cut away.
struct Section_plane {
    Vector normal;
    float offset = 0.0f;
};

// What the shadow test needs of the render context.
class Shadow_context {
public:
    virtual ~Shadow_context() = default;
    // Traced shadows follow the context's use of software shaders for shadows.
    virtual bool traced_shadows() const = 0;
    virtual int max_shadow_depth() const { return DEFAULT_MAX_SHADOW_DEPTH; }
    // The intersector of fast shadows; null: nothing blocks.
    virtual SWRCLIB::Intersector* get_intersector() { return nullptr; }
    virtual float ray_time() const { return 0.0f; }
    virtual const Section_plane* shadow_section() const { return nullptr; }
    virtual void count_shadow_ray() {}
    // Traces one shadow ray from parent between near and far; a counted state for the hit
    // (its IOR pushed), or null for a miss.
    virtual SWRCLIB::Swrclib_state* trace_shadow(const RDIFF::Ray_diff& ray, float near, float far,
                                                 SWRCLIB::Swrclib_state* parent)
    {
        (void)ray, (void)near, (void)far, (void)parent;
        return nullptr;
    }
    // What a traced shadow state lets through; black for an opaque surface.
    virtual Spectrum gather_transparency(SWRCLIB::Swrclib_state* state)
    {
        (void)state;
        return Spectrum(0.0f);
    }
    // Gives back a state trace_shadow made (its IOR popped).
    virtual void release_shadow_state(SWRCLIB::Swrclib_state* state) { (void)state; }
};

// The fraction of light from direction `to_light` at `distance` (0 or less: unbounded) that
// reaches the surface state's point.
Spectrum compute_shadowing(SWRCLIB::Swrclib_state* surface, Shadow_context* context, const Vector& to_light,
                           float distance);

class Swrc_light_state : public SWRCLIB::Swrclib_light_state {
public:
    explicit Swrc_light_state(Shadow_context* context = nullptr) : m_shadow_context(context) {}
    ~Swrc_light_state() override;

    // A counted reference on the surface state; null drops it.
    void take_surface(SWRCLIB::Swrclib_state* surface);
    void clear() { take_surface(nullptr); }

    // A light shader cannot ask for light.
    void direct_light(bool, bool, bool, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*,
                      SOFTSHAD::Spectrum*) override {}
    void indirect_light(bool, bool, bool, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*,
                        SOFTSHAD::Spectrum*) override {}
    // The shadow of the light sample this state describes.
    Vector4 shadowing() override;
    // An input of the surface's surface shader, of the type asked for.
    bool get_shader_parameter(const SOFTSHAD::String& name, SOFTSHAD::Type_code::Id type, void* destination) override;

    void add_ref() override { ++m_count; }
    // At the last reference a counted state is only cleared: its owner keeps it for reuse.
    void release() override;
    int get_count() const { return m_count; }

    // Whether shadowing() tests for shadows: the light's shadow flag and the surface's.
    bool shadow_switch = false;

private:
    Shadow_context* m_shadow_context;
    int m_count = 0;
};

} // namespace SWRC
} // namespace QV

#endif
