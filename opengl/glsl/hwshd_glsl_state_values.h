// The scene state generated GLSL programs read (the transforms of the drawn object, camera
// and shutter values, image and window sizes), one record per native GLSL path, and the map
// that feeds it to one linked program.
//
// Every value carries a change stamp. A map remembers, per value, the stamp it last sent to
// its own program, so each program receives a value once per change, whatever other
// programs did in between, and everything at its first upload:
//
//   Shared_ptr<Hwshd_glsl_state_values> values(new Hwshd_glsl_state_values);
//   Hwshd_glsl_scene_state_uniform_map map(values, program.get_active_uniform_variables());
//   values->set_object_to_world(m);          // per drawn object
//   program.activate(); map.set_uniform(&program);
#ifndef OPENGL_GLSL_HWSHD_GLSL_STATE_VALUES_H
#define OPENGL_GLSL_HWSHD_GLSL_STATE_VALUES_H

#include "base/stlext/pointers.h"
#include "opengl/glsl/hwshd_glsl_prog.h"

#include <qv/math.h>

#include <cstdint>

namespace QV {
namespace HWSHADER {

// name, setter argument, kind
#define VESK_GLSL_STATE_VALUES(X)                                     \
    X(object_to_world, OBJECT_TO_WORLD, MATRIX)                       \
    X(object_to_camera, OBJECT_TO_CAMERA, MATRIX)                     \
    X(object_to_raster, OBJECT_TO_RASTER, MATRIX)                     \
    X(object_to_ndc, OBJECT_TO_NDC, MATRIX)                           \
    X(world_to_object, WORLD_TO_OBJECT, MATRIX)                       \
    X(world_to_camera, WORLD_TO_CAMERA, MATRIX)                       \
    X(world_to_raster, WORLD_TO_RASTER, MATRIX)                       \
    X(camera_to_world, CAMERA_TO_WORLD, MATRIX)                       \
    X(camera_to_object, CAMERA_TO_OBJECT, MATRIX)                     \
    X(camera_to_raster, CAMERA_TO_RASTER, MATRIX)                     \
    X(ndc_to_object, NDC_TO_OBJECT, MATRIX)                           \
    X(raster_to_object, RASTER_TO_OBJECT, MATRIX)                     \
    X(raster_to_world, RASTER_TO_WORLD, MATRIX)                       \
    X(raster_to_camera, RASTER_TO_CAMERA, MATRIX)                     \
    X(ndc_to_raster, NDC_TO_RASTER, MATRIX)                           \
    X(refracted_ior, REFRACTED_IOR, FLOAT)                            \
    X(incident_ior, INCIDENT_IOR, FLOAT)                              \
    X(animation_time, ANIMATION_TIME, FLOAT)                          \
    X(animation_frame, ANIMATION_FRAME, FLOAT)                        \
    X(shutter_time, SHUTTER_TIME, FLOAT)                              \
    X(shutter_duration, SHUTTER_DURATION, FLOAT)                      \
    X(shutter_position, SHUTTER_POSITION, FLOAT)                      \
    X(shutter_open, SHUTTER_OPEN, FLOAT)                              \
    X(shutter_close, SHUTTER_CLOSE, FLOAT)                            \
    X(orthographic, ORTHOGRAPHIC, BYTE)                               \
    X(focal_length, FOCAL_LENGTH, FLOAT)                              \
    X(aperture, APERTURE, FLOAT)                                      \
    X(aspect_ratio, ASPECT_RATIO, FLOAT)                              \
    X(near_clip, NEAR_CLIP, FLOAT)                                    \
    X(far_clip, FAR_CLIP, FLOAT)                                      \
    X(camera_offset, CAMERA_OFFSET, VEC2)                             \
    X(dof_radius, DOF_RADIUS, FLOAT)                                  \
    X(image_x_resolution, IMAGE_X_RESOLUTION, INT)                    \
    X(image_y_resolution, IMAGE_Y_RESOLUTION, INT)                    \
    X(window_left, WINDOW_LEFT, INT)                                  \
    X(window_right, WINDOW_RIGHT, INT)                                \
    X(window_top, WINDOW_TOP, INT)                                    \
    X(window_bottom, WINDOW_BOTTOM, INT)                              \
    X(flip_normal, FLIP_NORMAL, FLOAT)                                \
    X(differential_scale, DIFFERENTIAL_SCALE, FLOAT)

class Hwshd_glsl_state_values {
public:
    enum Entry {
#define VESK_STATE_ENUM(name, id, kind) STATE_##id,
        VESK_GLSL_STATE_VALUES(VESK_STATE_ENUM)
#undef VESK_STATE_ENUM
        STATE_COUNT
    };
    enum Kind { MATRIX, FLOAT, BYTE, VEC2, INT };

    typedef qv::math::Matrix<float, 4, 4> Matrix4;
    typedef qv::math::Vector<float, 2> Vector2;

    // The uniform name of an entry ("object_to_world", ...); null outside the table.
    static const char* name(int entry);
    static Kind kind(int entry);

    // Every value zero and not yet sent anywhere.
    Hwshd_glsl_state_values();

    // Each setter stores a value that differs from the stored one and gives it a new stamp;
    // matrices differ where an element compares greater either way (NaN elements do not
    // count), floats where they compare unequal (NaN always does).
    void set_matrix(Entry entry, const Matrix4& value);
    void set_float(Entry entry, float value);
    void set_byte(Entry entry, unsigned char value);
    void set_vector2(Entry entry, const Vector2& value);
    void set_int(Entry entry, int value);

#define VESK_STATE_SETTER_MATRIX(name, id) \
    void set_##name(const Matrix4& value) { set_matrix(STATE_##id, value); }
#define VESK_STATE_SETTER_FLOAT(name, id) \
    void set_##name(const float& value) { set_float(STATE_##id, value); }
#define VESK_STATE_SETTER_BYTE(name, id) \
    void set_##name(const unsigned char& value) { set_byte(STATE_##id, value); }
#define VESK_STATE_SETTER_VEC2(name, id) \
    void set_##name(const Vector2& value) { set_vector2(STATE_##id, value); }
#define VESK_STATE_SETTER_INT(name, id) \
    void set_##name(const int& value) { set_int(STATE_##id, value); }
#define VESK_STATE_SETTER(name, id, kind) VESK_STATE_SETTER_##kind(name, id)
    VESK_GLSL_STATE_VALUES(VESK_STATE_SETTER)
#undef VESK_STATE_SETTER
#undef VESK_STATE_SETTER_MATRIX
#undef VESK_STATE_SETTER_FLOAT
#undef VESK_STATE_SETTER_BYTE
#undef VESK_STATE_SETTER_VEC2
#undef VESK_STATE_SETTER_INT

    // Whether the last setter call of the entry changed it (true until the first call).
    bool is_modified(Entry entry) const { return m_modified[entry]; }
    // Advances at every change of the entry; never 0.
    std::uint64_t get_stamp(Entry entry) const { return m_stamps[entry]; }
    const float* get_floats(Entry entry) const { return m_values[entry].floats; }
    int get_int(Entry entry) const { return m_values[entry].integer; }

private:
    struct Value {
        float floats[16];
        int integer;
    };
    void changed(Entry entry, bool differs);

    Value m_values[STATE_COUNT];
    bool m_modified[STATE_COUNT];
    std::uint64_t m_stamps[STATE_COUNT];
    std::uint64_t m_clock = 1;
};

class Hwshd_glsl_scene_state_uniform_map {
public:
    Hwshd_glsl_scene_state_uniform_map(STLEXT::Shared_ptr<Hwshd_glsl_state_values> values,
                                       const Hwshd_glsl_prog::Uniform_map& active_uniforms);

    // Completes the matrices taken from the OpenGL stacks that the program reads (object to
    // camera and to NDC and their inverses) and uploads to the current program every located value this map has
    // not sent since it last changed.
    void set_uniform(const Hwshd_glsl_prog* program);
    int get_location(Hwshd_glsl_state_values::Entry entry) const { return m_locations[entry]; }
    // After a relink the program holds none of the values any more.
    void forget_sent() { for (auto& s : m_sent) s = 0; }

private:
    STLEXT::Shared_ptr<Hwshd_glsl_state_values> m_values;
    int m_locations[Hwshd_glsl_state_values::STATE_COUNT];
    std::uint64_t m_sent[Hwshd_glsl_state_values::STATE_COUNT];
    // The stamps of object to camera and to NDC the inverses were last taken from.
    std::uint64_t m_derived_from[2] = {0, 0};
};

} // namespace HWSHADER
} // namespace QV

#endif
