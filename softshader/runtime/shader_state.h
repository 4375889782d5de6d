// The state every software shader of the runtime receives: state variables read and written by
// symbol through a pair of tables (where each value lies in the state object, and which of them
// shaders may write), transforms between the coordinate spaces loaded on first use and cached
// until the next setup, and texture lookups through the state's context. What needs a renderer
// (lights, tracing, frame and sampler) keeps the neutral answers of the interface; the render
// core's states and the displacement state derive from this one with tables of their own.
//
//   Shader_state* state = context.alloc_state();
//   state->add_ref();
//   state->begin_setup();
//   state->set_vector3(State_sym::POINT, p);
//   state->end_setup();
//   shader->main(state, outputs);
//   state->release();                   // back into the context's pool
#ifndef SOFTSHADER_RUNTIME_SHADER_STATE_H
#define SOFTSHADER_RUNTIME_SHADER_STATE_H

#include "softshader/runtime/object_pools.h"

#include <qv/korvid_runtime.h>

#include <cstdint>

namespace QV {
namespace SWSHADER {

class Shader_context;

using SOFTSHAD::State_sym;
using SOFTSHAD::Tag;
using SOFTSHAD::Vector2;
using SOFTSHAD::Vector3;
using SOFTSHAD::Vector4;

// A transform between two spaces: M[row][column], applied to a row vector on its left.
struct Transform_matrix {
    double m[4][4];
    static const Transform_matrix& identity();
};

class Shader_state : public SHADER::Pool<SHADER::State>::Pooled {
public:
    // Symbols 0 to 63 have table entries; texture-space and light symbols are a subclass's.
    static const int TABLE_SIZE = 64;
    static const int SPACE_COUNT = 5;

    // A per-texture-space value a subclass caches: it counts when both stamp and index match.
    struct Texture_coord {
        std::int32_t stamp = -1;
        std::int32_t index = -1;
        alignas(16) unsigned char value[48] = {};
    };
    enum Texture_coord_group { TEXTURE_COORD = 0, TEXTURE_DU, TEXTURE_DV, TEXTURE_TANGENT, TEXTURE_BINORMAL };

    // Null tables choose the defaults, which place POINT and NORMAL in members of this class.
    Shader_state(Shader_context* context, const unsigned* offsets = nullptr, const bool* writeable = nullptr);
    // A prototype without context or tables, only for measuring where the members lie.
    Shader_state();
    ~Shader_state() override {}

    // Fills the default tables; the runtime module runs it once as it starts.
    static void init();

    int get_int(State_sym::Id symbol) const override;
    float get_scalar(State_sym::Id symbol) const override;
    Vector2 get_vector2(State_sym::Id symbol) const override;
    Vector3 get_vector3(State_sym::Id symbol) const override;
    Vector4 get_vector4(State_sym::Id symbol) const override;
    void set_int(State_sym::Id symbol, int value) override;
    void set_scalar(State_sym::Id symbol, float value) override;
    void set_vector2(State_sym::Id symbol, const Vector2& value) override;
    void set_vector3(State_sym::Id symbol, const Vector3& value) override;
    void set_vector4(State_sym::Id symbol, const Vector4& value) override;
    int get_ray_flags() const override { return 0; }

    // The cached transform in the interface's form (a matrix for column vectors); the identity
    // when either space lies outside 0 to 4, without loading anything.
    SOFTSHAD::Matrix4x4f get_transform(int from, int to) const override;

    // Colour lookups through the context's samplers, with the fast filter.
    Vector4 tex1D(Tag texture, float c) override;
    Vector4 tex2D(Tag texture, const Vector2& c) override;
    Vector4 tex3D(Tag texture, const Vector3& c) override;
    Vector4 texCUBE(Tag texture, const Vector3& c) override;
    Vector4 tex2D(Tag texture, const Vector2& c, const Vector2& dx, const Vector2& dy) override;
    using SHADER::State::tex1D;
    using SHADER::State::tex2D;
    using SHADER::State::tex3D;
    using SHADER::State::texCUBE;

    // The sizes of the texture's image, from the context.
    bool get_texture_size(Tag texture, int* width, int* height, int* depth) override;

    // The profile's value through the context, as a grey spectrum; black for tag 0 without
    // asking the context.
    SOFTSHAD::Spectrum lookup_light_profile(SOFTSHAD::Light_profile_tag profile, const Vector2& angles,
                                            bool normalized = false) override;
    using SHADER::State::lookup_light_profile;

    const SOFTSHAD::Frame* get_frame() const override { return nullptr; }
    // The context's log; null for a prototype.
    SOFTSHAD::Log* get_log() const override;
    SOFTSHAD::Sampler* get_sampler() const override { return nullptr; }

    // At the last reference clear() runs, then the state goes back to its pool.
    void release() override;

    // What a subclass drops at the last release.
    virtual void clear() {}
    // Forgets every set value and every cached transform: the values must be written again
    // before they can be read.
    virtual void begin_setup();
    virtual void end_setup() {}
    // The transform from one space to another, valid until the next begin_setup. Object and
    // light space are those of the context's current object and light when its scene has
    // those leaves; a pair with one of them missing is the unit matrix, and every other space
    // is world space.
    virtual const Transform_matrix* load_transform(int from, int to) const;

    // The cached matrix [from][to], loaded on first use; null when a space is outside 0 to 4.
    const Transform_matrix* get_cached_transform(int from, int to) const;

    Shader_context* get_context() const { return m_context; }
    std::uint32_t get_serial() const { return m_serial; }
    void set_serial(std::uint32_t serial) { m_serial = serial; }
    Texture_coord& get_texture_coord(Texture_coord_group group, int space)
    {
        return m_texture_coords[int(group) * 8 + (space & 7)];
    }

    // The valid flag of a symbol with a table entry, for states that derive values lazily.
    bool is_set(int symbol) const { return symbol >= 0 && symbol < TABLE_SIZE && m_set[symbol]; }
    void mark_set(int symbol, bool set)
    {
        if (symbol >= 0 && symbol < TABLE_SIZE)
            m_set[symbol] = set;
    }

    static const unsigned* get_default_offsets() { return s_offset_table; }
    static const bool* get_default_writeable() { return s_writeable_table; }

private:
    static void init_offset_table();
    // The matrices between a space and world space: through the current object or light for
    // object and light space; false when the context has no such leaf.
    bool get_world_frame(int space, Transform_matrix* to_world, Transform_matrix* from_world) const;
    // Where a symbol with table entries lies, or null when it holds no value now.
    const unsigned char* value_of(int symbol) const;
    unsigned char* writeable_value_of(int symbol);

    Shader_context* m_context = nullptr;
    std::uint32_t m_serial = 0;
    float m_point[4] = {};
    float m_normal[4] = {};
    mutable const Transform_matrix* m_transforms[SPACE_COUNT][SPACE_COUNT] = {};
    mutable Transform_matrix m_loaded[SPACE_COUNT][SPACE_COUNT];
    alignas(16) unsigned char m_scratch[16] = {};
    const unsigned* m_offsets = nullptr;
    const bool* m_writeable = nullptr;
    bool m_set[TABLE_SIZE] = {};
    Texture_coord m_texture_coords[40];

    static unsigned s_offset_table[TABLE_SIZE];
    static bool s_writeable_table[TABLE_SIZE];
};

} // namespace SWSHADER
} // namespace QV

#endif
