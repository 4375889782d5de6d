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
#include <vector>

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

class Light_state_pool;

class Swrc_light_state : public SWRCLIB::Swrclib_light_state {
public:
    explicit Swrc_light_state(Shadow_context* context = nullptr) : m_shadow_context(context) {}
    ~Swrc_light_state() override;
    Swrc_light_state(const Swrc_light_state&) = delete;
    Swrc_light_state& operator=(const Swrc_light_state&) = delete;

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
    // At the last reference a counted state is cleared and goes back to its pool; one without
    // a pool stays with its owner for reuse.
    void release() override;
    int get_count() const { return m_count; }
    // The light's frames, kept in the state itself so that a held state keeps its own.
    void set_light_frames(const SWRCLIB::Transform_matrix& world_to_light, const SWRCLIB::Transform_matrix& light_to_world)
    {
        m_world_to_light = world_to_light;
        m_light_to_world = light_to_world;
        set_matrices(&m_world_to_light, &m_light_to_world);
    }
    // The serial its pool gave it when it was last handed out; 0 outside a pool.
    std::uint32_t get_serial() const { return m_serial; }

    // Whether shadowing() tests for shadows: the light's shadow flag and the surface's.
    bool shadow_switch = false;

private:
    friend class Light_state_pool;
    Shadow_context* m_shadow_context;
    int m_count = 0;
    Light_state_pool* m_pool = nullptr;
    std::uint32_t m_serial = 0;
    SWRCLIB::Transform_matrix m_world_to_light = SWRCLIB::Transform_matrix::identity();
    SWRCLIB::Transform_matrix m_light_to_world = SWRCLIB::Transform_matrix::identity();
};

// The light states of one render thread. The state given back last is handed out first, each
// time with the next serial; a state a light shader still holds a reference on stays out, so
// the next light sample never writes into it. The pool owns every state it made.
class Light_state_pool {
public:
    explicit Light_state_pool(Shadow_context* shadows) : m_shadows(shadows) {}
    ~Light_state_pool();
    Light_state_pool(const Light_state_pool&) = delete;
    Light_state_pool& operator=(const Light_state_pool&) = delete;

    // A state with one reference; its last release gives it back.
    Swrc_light_state* alloc();
    std::size_t made() const { return m_all.size(); }
    std::size_t free_count() const { return m_free.size(); }

private:
    friend class Swrc_light_state;
    void give_back(Swrc_light_state* state) { m_free.push_back(state); }

    Shadow_context* m_shadows;
    std::vector<Swrc_light_state*> m_all;
    std::vector<Swrc_light_state*> m_free;
    std::uint32_t m_serial = 0;
};

} // namespace SWRC
} // namespace QV

#endif
