// The light and shadow-map values generated GLSL programs read, and the per-program maps that
// locate and upload them.
//
// Values are written once per transaction and shared by every program; the transaction state
// may replace a values object (a different number of shadow slots, a new transaction), so a
// map reaches its values through a handle whose current object the owner swaps, and starts
// over (everything is sent again) when it finds a new one. Each value array or light field
// carries a change stamp, and a map sends what its own program has not received yet.
//
//   auto handle = make_values_handle(new Hwshd_glsl_shadow_2d_map_values(2));
//   Hwshd_glsl_shadow_2d_uniform_map map(handle);
//   map.locate_active_uniforms(&program);
//   handle->current->set_near(0, 0.1f);
//   program.activate(); map.set_uniform(&program);
#ifndef OPENGL_GLSL_HWSHD_GLSL_LIGHT_VALUES_H
#define OPENGL_GLSL_HWSHD_GLSL_LIGHT_VALUES_H

#include "base/stlext/pointers.h"
#include "opengl/glsl/hwshd_glsl_prog.h"

#include <qv/math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace SSHAD {
class Simplify_shader_light;
}
namespace HWSHADER {

// Which entries changed at their last setter call; indexes past 63 have no bit.
class Modified_bitset {
public:
    Modified_bitset(int size, bool all_set);
    // Out of [0, size): warning 61 and no change.
    void set_bit(int index, bool value);
    bool any() const { return m_bits != 0; }
    bool test(int index) const { return index >= 0 && index < 64 && (m_bits >> index & 1u); }
    int size() const { return m_size; }
    std::uint64_t bits() const { return m_bits; }

private:
    int m_size;
    std::uint64_t m_bits = 0;
};

// The owner's current values object, swapped when it is rebuilt.
template <class T>
struct Values_handle {
    STLEXT::Shared_ptr<T> current;
};

template <class T>
STLEXT::Shared_ptr<Values_handle<T>> make_values_handle(T* values)
{
    STLEXT::Shared_ptr<Values_handle<T>> handle(new Values_handle<T>);
    handle->current = STLEXT::Shared_ptr<T>(values);
    return handle;
}

// Per-slot arrays of one kind of shadow map (2-D or cube), each with its slots' change bits
// and a stamp that advances whenever a slot of the array changes.
class Hwshd_glsl_shadow_values {
public:
    struct Array {
        const char* uniform;     // the uniform array it feeds
        const char* description; // in range warnings
        unsigned type;           // GL type of the upload
        int components;
        std::vector<float> floats;
        std::vector<int> ints;
        Modified_bitset bits;
        std::uint64_t stamp;
    };

    int get_slot_count() const { return m_slots; }
    const std::vector<Array>& get_arrays() const { return m_arrays; }
    const char* get_sampler_uniform() const { return m_sampler; }

    void set_shadow_map_texture(int slot, const HWLIB::Hw_texture* texture);
    const HWLIB::Hw_texture* get_shadow_map_texture(int slot) const;

protected:
    Hwshd_glsl_shadow_values(int slots, const char* sampler);
    int add_array(const char* uniform, const char* description, unsigned type, int components);
    bool in_range(int slot, const char* description) const;
    void set_int(int array, int slot, int value);
    void set_float(int array, int slot, float value);
    void set_floats(int array, int slot, const float* values);
    void set_matrix(int array, int slot, const qv::math::Matrix<double, 4, 4>& value);

private:
    void mark(Array& a, int slot, bool changed);

    int m_slots;
    const char* m_sampler;
    std::vector<const HWLIB::Hw_texture*> m_textures;
    std::vector<Array> m_arrays;
    std::uint64_t m_clock = 1;
};

class Hwshd_glsl_shadow_2d_map_values : public Hwshd_glsl_shadow_values {
public:
    explicit Hwshd_glsl_shadow_2d_map_values(int slots);
    void set_technique(int slot, const int& value) { set_int(TECHNIQUE, slot, value); }
    void set_eye_to_light(int slot, const qv::math::Matrix<double, 4, 4>& value)
    {
        set_matrix(EYE_TO_LIGHT, slot, value);
    }
    void set_eye_to_shadow_map(int slot, const qv::math::Matrix<double, 4, 4>& value)
    {
        set_matrix(EYE_TO_SHADOW_MAP, slot, value);
    }
    void set_near(int slot, const float& value) { set_float(NEAR, slot, value); }
    void set_recipr_far_minus_near(int slot, const float& value) { set_float(RECIPR, slot, value); }
    void set_samples_sqrt(int slot, const float& value) { set_float(SAMPLES, slot, value); }
    void set_softness(int slot, const float& value) { set_float(SOFTNESS, slot, value); }
    void set_adaptive_sampling(int slot, const bool& value) { set_int(ADAPTIVE, slot, value ? 1 : 0); }
    // The size of a texel of the slot's map, for the soft-shadow kernel.
    void set_one_over_size(int slot, float x, float y)
    {
        const float v[2] = {x, y};
        set_floats(ONE_OVER_SIZE, slot, v);
    }

    // An infinite or planar light's orthographic map keeps its depth coordinate, not the
    // distance from a point.
    void set_directional(int slot, bool value) { set_int(DIRECTIONAL, slot, value ? 1 : 0); }

    enum {
        TECHNIQUE, EYE_TO_LIGHT, EYE_TO_SHADOW_MAP, NEAR, RECIPR, SAMPLES, SOFTNESS, ADAPTIVE, ONE_OVER_SIZE,
        DIRECTIONAL
    };
};

class Hwshd_glsl_shadow_cube_map_values : public Hwshd_glsl_shadow_values {
public:
    explicit Hwshd_glsl_shadow_cube_map_values(int slots);
    void set_eye_to_light(int slot, const qv::math::Matrix<double, 4, 4>& value)
    {
        set_matrix(EYE_TO_LIGHT, slot, value);
    }
    void set_eye_to_shadow_map(int slot, const qv::math::Matrix<double, 4, 4>& value)
    {
        set_matrix(EYE_TO_SHADOW_MAP, slot, value);
    }
    void set_clip_values_in_x_direction(int slot, float a, float b, float c, float d);
    void set_clip_values_in_y_direction(int slot, float a, float b, float c, float d);
    void set_clip_values_in_z_direction(int slot, float a, float b, float c, float d);

    enum { EYE_TO_LIGHT, EYE_TO_SHADOW_MAP, CLIP_X, CLIP_Y, CLIP_Z };
};

// The shadow uniforms of one program: the sampler array gets the slots' texture units, every
// value array its slots' values. Each located array is sent on its own, so one array the
// linker dropped does not keep the others from the program.
class Hwshd_glsl_shadow_uniform_map {
public:
    typedef Values_handle<Hwshd_glsl_shadow_values> Handle;

    // Units of the program's slots are 0 until given; `program_slots` is the size the
    // program's arrays were declared with.
    Hwshd_glsl_shadow_uniform_map(STLEXT::Shared_ptr<Handle> values, int program_slots);

    // Locations and declared sizes from the program's table of active uniforms. Drivers list
    // an array of basic type once, as "name[0]" with its size; that entry is the whole array.
    void locate_active_uniforms(Hwshd_glsl_prog* program);
    bool is_complete() const { return m_complete; }
    int get_location(int array) const;
    int get_sampler_location() const { return m_sampler.location; }

    void set_texture_unit(int slot, int unit);
    int get_texture_unit(int slot) const;
    const HWLIB::Hw_texture* get_shadow_map(int slot) const;

    void set_uniform(const Hwshd_glsl_prog* program);

private:
    struct Located {
        int location = -1;
        int size = 0;
    };
    void follow_values();

    STLEXT::Shared_ptr<Handle> m_handle;
    STLEXT::Shared_ptr<Hwshd_glsl_shadow_values> m_values; // the object last sent from
    Located m_sampler;
    std::vector<Located> m_arrays;
    std::vector<std::uint64_t> m_sent;
    std::vector<int> m_texture_units;
    bool m_complete = false;
    bool m_units_sent = false;
};

// The camera-space state of one scene light, written once per transaction.
class Hwshd_glsl_light_state_values {
public:
    enum Field { POSITION, DIRECTION, CAMERA_TO_LIGHT, LIGHT_TO_CAMERA, TYPE, SPREAD, FIELD_COUNT };

    explicit Hwshd_glsl_light_state_values(int light_index = 0);

    // "kvd_light" + the light's index + "_".
    const std::string& get_name_prefix() const { return m_name_prefix; }

    void set_position(const qv::math::Vector<float, 3>& value);
    void set_direction(const qv::math::Vector<float, 3>& value);
    // Also stores its inverse as camera to light (a singular matrix is kept as it is).
    void set_light_to_camera(const qv::math::Matrix<double, 4, 4>& value);
    void set_type(int value);
    void set_spread(float value);
    void set_shadow_2d_index(int slot) { m_shadow_2d = slot; }
    void set_shadow_cube_index(int slot) { m_shadow_cube = slot; }

    const qv::math::Vector<float, 3>& get_position() const { return m_position; }
    const qv::math::Vector<float, 3>& get_direction() const { return m_direction; }
    const qv::math::Matrix<double, 4, 4>& get_camera_to_light() const { return m_camera_to_light; }
    const qv::math::Matrix<double, 4, 4>& get_light_to_camera() const { return m_light_to_camera; }
    int get_type() const { return m_type; }
    float get_spread() const { return m_spread; }
    int get_shadow_2d_index() const { return m_shadow_2d; }
    int get_shadow_cube_index() const { return m_shadow_cube; }
    bool is_modified(Field field) const { return m_modified[field]; }
    std::uint64_t get_stamp(Field field) const { return m_stamps[field]; }

private:
    void changed(Field field, bool differs);

    std::string m_name_prefix;
    qv::math::Vector<float, 3> m_position;
    qv::math::Vector<float, 3> m_direction;
    qv::math::Matrix<double, 4, 4> m_camera_to_light;
    qv::math::Matrix<double, 4, 4> m_light_to_camera;
    int m_type = -1;
    float m_spread = -1.0f;
    int m_shadow_2d = -1;
    int m_shadow_cube = -1;
    bool m_modified[FIELD_COUNT];
    std::uint64_t m_stamps[FIELD_COUNT];
    std::uint64_t m_clock = 1;
};

// One light's state uniforms in one program: prefix + "position", "direction",
// "transform_internal_to_light", "transform_light_to_internal", "type", "spread",
// "spread_cos", and the light's elements of the two link arrays.
class Hwshd_glsl_light_uniform_map {
public:
    typedef Values_handle<Hwshd_glsl_light_state_values> Handle;
    enum Location {
        POSITION, DIRECTION, INTERNAL_TO_LIGHT, LIGHT_TO_INTERNAL, TYPE, SPREAD, SPREAD_COS,
        LINK_2D, LINK_CUBE, LOCATION_COUNT
    };

    Hwshd_glsl_light_uniform_map(STLEXT::Shared_ptr<Handle> light, const int (&locations)[LOCATION_COUNT]);
    // The seven state locations of a prefix in a program; the links are left -1.
    static void locate(const Hwshd_glsl_prog::Uniform_map& active, const std::string& prefix,
                       int (&locations)[LOCATION_COUNT]);

    void set_uniform(const Hwshd_glsl_prog* program);
    int get_location(Location which) const { return m_locations[which]; }

private:
    STLEXT::Shared_ptr<Handle> m_handle;
    STLEXT::Shared_ptr<Hwshd_glsl_light_state_values> m_values;
    int m_locations[LOCATION_COUNT];
    std::uint64_t m_sent[Hwshd_glsl_light_state_values::FIELD_COUNT];
};

// One light's inputs of the built-in default light shader in one program, with the light's
// state uniforms: P + "_color" ... P + "_enabled" for the light-shader instance P, and
// L + "_position", "_direction", "_eye_to_light", "_type", "_spread", "_spread_cos" for the
// light name L. Everything located goes up at every call; a disabled light sends only that.
class Hwshd_glsl_default_light_variables {
public:
    typedef Values_handle<Hwshd_glsl_light_state_values> Handle;
    enum Location {
        COLOR, ATTENUATION_TYPE, ATTENUATION_START, ATTENUATION_STOP, ATTENUATION_DECAY, CONE,
        FACTOR, SHADOW, ENABLED, POSITION, DIRECTION, EYE_TO_LIGHT, TYPE, SPREAD, SPREAD_COS,
        LOCATION_COUNT
    };

    Hwshd_glsl_default_light_variables(const std::string& light_name,
                                       const std::string& parameter_prefix,
                                       const Hwshd_glsl_prog* program);
    void update_values(const SSHAD::Simplify_shader_light& light, bool enabled, bool shadow);
    void set_enable(bool enabled) { m_enabled = enabled; }
    int get_location(Location which) const { return m_locations[which]; }
    void set_uniform(const Hwshd_glsl_prog* program) const;

    // Assigned by the owner before the first upload.
    STLEXT::Shared_ptr<Handle> light_state;

private:
    qv::math::Color m_color;
    int m_attenuation_type = 0;
    float m_attenuation_start = 0.0f;
    float m_attenuation_stop = 0.0f;
    float m_attenuation_decay = 0.0f;
    float m_cone = 0.0f;
    float m_factor = 0.0f;
    bool m_shadow = false;
    bool m_enabled = false;
    int m_locations[LOCATION_COUNT];
};

} // namespace HWSHADER
} // namespace QV

#endif
