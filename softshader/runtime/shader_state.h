// What a running software shader sees of the renderer: its shading state, the frame and the
// camera it renders for, the data blocks of its parameters and the shader system, and the
// plug-in object through which a compiled shader makes its instances. Generated shaders are
// built against these classes; the renderers and the executable shaders of the programming
// interface implement them. Operations are virtual and their order is fixed.
#ifndef SOFTSHADER_RUNTIME_SHADER_STATE_H
#define SOFTSHADER_RUNTIME_SHADER_STATE_H

#include "qv/plugin.h"
#include "softshader/runtime/shader_interfaces.h"

#include <cstdint>

namespace QV {
namespace SHADER {

// What a shader asks a frame for.
enum class Frame_sym : int {
    ANIMATION_FRAME = 0,
    SHUTTER_DURATION,
    IMAGE_RESOLUTION_X,
    IMAGE_RESOLUTION_Y,
    WINDOW_LEFT,
    WINDOW_RIGHT,
    WINDOW_TOP,
    WINDOW_BOTTOM
};

// What a shader asks a camera for.
enum class Camera_sym : int {
    ORTHOGRAPHIC = 0,
    FOCAL_LENGTH,
    APERTURE,
    ASPECT_RATIO,
    CAMERA_OFFSET,
    DOF_FOCUS,
    DOF_RADIUS,
    NEAR_CLIP,
    FAR_CLIP
};

struct Vector2 {
    float x = 0.0f, y = 0.0f;
};
struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};
struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};
// Row after row.
struct Matrix4x4 {
    double m[16] = {};
};
struct Matrix3x3 {
    float m[9] = {};
};

// Messages of a running shader; the texts are finished.
class Log {
public:
    virtual void info(const char* text) = 0;
    virtual void warning(const char* text) = 0;
    virtual void error(const char* text) = 0;

protected:
    virtual ~Log() {}
};

class Camera {
public:
    virtual int get_int(Camera_sym symbol) const = 0;
    virtual float get_scalar(Camera_sym symbol) const = 0;
    virtual Vector2 get_vector2(Camera_sym symbol) const = 0;
    virtual Vector3 get_vector3(Camera_sym symbol) const = 0;
    virtual Vector4 get_vector4(Camera_sym symbol) const = 0;
    virtual Matrix4x4 get_world_to_camera() const = 0;
    virtual Matrix4x4 get_camera_to_world() const = 0;
    virtual void add_ref() = 0;
    virtual void release() = 0;

protected:
    virtual ~Camera() {}
};

class Frame {
public:
    virtual int get_int(Frame_sym symbol) const = 0;
    virtual float get_scalar(Frame_sym symbol) const = 0;
    virtual Vector2 get_vector2(Frame_sym symbol) const = 0;
    virtual Vector3 get_vector3(Frame_sym symbol) const = 0;
    virtual Vector4 get_vector4(Frame_sym symbol) const = 0;
    virtual Matrix4x4 get_world_to_raster() const = 0;
    virtual Matrix4x4 get_camera_to_raster() const = 0;
    virtual Matrix4x4 get_raster_to_world() const = 0;
    virtual Matrix4x4 get_raster_to_camera() const = 0;
    virtual const Camera* get_camera() const = 0;
    virtual void add_ref() = 0;
    virtual void release() = 0;

protected:
    virtual ~Frame() {}
};

// The differentials of the ray that reached the shading point.
struct Ray_differential {
    Vector3 origin_dx, origin_dy;
    Vector3 direction_dx, direction_dy;
};

// Objects a state hands out by pointer; a shader only passes them on.
class Sampler;
class Factory;
class Material_def;
class Light_def;
class qvState;
class Gather_output;

// The shading state of one evaluation. Symbols are the state-variable numbers of the language;
// coordinate systems are the numbers get_coordsystem answers; textures and light profiles are
// the ids the renderer gave them.
class State {
public:
    virtual int get_int(int symbol) const = 0;
    virtual float get_scalar(int symbol) const = 0;
    virtual Vector2 get_vector2(int symbol) const = 0;
    virtual Vector3 get_vector3(int symbol) const = 0;
    virtual Vector4 get_vector4(int symbol) const = 0;
    virtual int get_dim(int symbol) const = 0;
    virtual Matrix3x3 get_tangent_space(int index) const = 0;
    virtual int get_ray_flags() const = 0;
    virtual int get_trace_depth(int kind) const = 0;
    virtual void get_ray_diff(Ray_differential* out) const = 0;
    virtual void set_int(int symbol, int value) = 0;
    virtual void set_scalar(int symbol, float value) = 0;
    virtual void set_vector2(int symbol, const Vector2& value) = 0;
    virtual void set_vector3(int symbol, const Vector3& value) = 0;
    virtual void set_vector4(int symbol, const Vector4& value) = 0;
    // The light reaching the point, summed over the lights or from the one light given, split
    // into `count` results by the named kinds (null for all).
    virtual void direct_light(const char* type, Color* results, int count) = 0;
    virtual void direct_light(const void* light, const char* type, Color* results, int count) = 0;
    virtual void indirect_light(const char* type, Color* results, int count) = 0;
    virtual bool trace(const Vector3& origin, const Vector3& direction, Color* result) = 0;
    virtual float occlusion(const Vector3& point, const Vector3& normal) = 0;
    virtual Color irradiance(const Vector3& point, const Vector3& normal) = 0;
    virtual Color shadowing(const Vector3& point) = 0;
    virtual bool get_shader_parameter(const char* name, void* value) = 0;
    virtual bool call_shader(const char* name, void* result) = 0;
    virtual Matrix4x4 get_internal_to_world() const = 0;
    virtual Matrix4x4 get_world_to_internal() const = 0;
    virtual Matrix4x4 get_internal_to_object() const = 0;
    virtual Matrix4x4 get_object_to_internal() const = 0;
    virtual Matrix4x4 get_internal_to_camera() const = 0;
    virtual Matrix4x4 get_camera_to_internal() const = 0;
    virtual Matrix4x4 get_internal_to_raster() const = 0;
    virtual Matrix4x4 get_raster_to_internal() const = 0;
    virtual Matrix4x4 get_world_to_object() const = 0;
    virtual Matrix4x4 get_object_to_world() const = 0;
    virtual Matrix4x4 get_world_to_camera() const = 0;
    virtual Matrix4x4 get_camera_to_world() const = 0;
    virtual Matrix4x4 get_world_to_raster() const = 0;
    virtual Matrix4x4 get_raster_to_world() const = 0;
    virtual Matrix4x4 get_object_to_camera() const = 0;
    virtual Matrix4x4 get_camera_to_object() const = 0;
    virtual Matrix4x4 get_object_to_raster() const = 0;
    virtual Matrix4x4 get_raster_to_object() const = 0;
    virtual Matrix4x4 get_camera_to_raster() const = 0;
    virtual Matrix4x4 get_raster_to_camera() const = 0;
    virtual Matrix4x4 get_internal_to_light() const = 0;
    virtual Matrix4x4 get_light_to_internal() const = 0;
    virtual Vector3 transform_point(int from, int to, const Vector3& point) const = 0;
    virtual Vector3 transform_vector(int from, int to, const Vector3& vector) const = 0;
    virtual Vector3 transform_normal(int from, int to, const Vector3& normal) const = 0;
    virtual Matrix4x4 get_transform(int from, int to) const = 0;
    // All bits set when the system is unknown.
    virtual int get_coordsystem(const char* name) const = 0;
    virtual int get_internal_coordsystem() const = 0;
    // Each lookup plain, and with the coordinate's derivatives along x and y of the raster.
    virtual Color tex1D(std::uint64_t texture, float coordinate) = 0;
    virtual Color tex1D(std::uint64_t texture, float coordinate, float dx, float dy) = 0;
    virtual Color tex2D(std::uint64_t texture, const Vector2& coordinate) = 0;
    virtual Color tex2D(std::uint64_t texture, const Vector2& coordinate, const Vector2& dx,
                        const Vector2& dy) = 0;
    virtual Color tex3D(std::uint64_t texture, const Vector3& coordinate) = 0;
    virtual Color tex3D(std::uint64_t texture, const Vector3& coordinate, const Vector3& dx,
                        const Vector3& dy) = 0;
    virtual Color texCUBE(std::uint64_t texture, const Vector3& direction) = 0;
    virtual Color texCUBE(std::uint64_t texture, const Vector3& direction, const Vector3& dx,
                          const Vector3& dy) = 0;
    virtual const Frame* get_frame() const = 0;
    virtual Sampler* get_sampler() = 0;
    virtual Factory* get_factory() = 0;
    virtual Log* get_log() const = 0;
    virtual void add_ref() = 0;
    virtual void release() = 0;
    // The profile's value towards the point, or at the given angles (phi, theta).
    virtual Color lookup_light_profile(std::uint64_t profile, bool normalized) = 0;
    virtual Color lookup_light_profile(std::uint64_t profile, const Vector2& angles,
                                       bool normalized) = 0;
    virtual bool get_ray_data(const char* name, void* value) = 0;
    // Null clears every value.
    virtual void clear_ray_data(const char* name) = 0;
    virtual void set_volume_input(const Color& value) = 0;
    virtual bool exists_scene_data(const char* name) const = 0;
    virtual bool get_scene_data(const char* name, void* value) const = 0;
    virtual const Material_def* get_material_def() const = 0;
    virtual const Light_def* get_light_def() const = 0;
    virtual qvState* get_qvState() = 0;
    virtual Gather_output* get_gather_output() = 0;

protected:
    virtual ~State() {}
};

// The parameter values of a shader by name, laid out as the language's value blocks.
class Data_block {
public:
    virtual void* get_field(const char* name) = 0;
    virtual const void* get_field(const char* name) const = 0;
    virtual void set_result(const char* name) = 0;
    virtual ~Data_block() {}
};

class Shader_system {
public:
    virtual Brdf* get_builtin_brdf(int index, void* adapter) = 0;
    virtual void release_builtin_brdf(Brdf* brdf) = 0;
    // A new id for the text on every call; ids are never reused.
    virtual std::uint64_t register_string(const char* text) = 0;
    virtual void deregister_string(const char* text) = 0;
    virtual ~Shader_system() {}
};

// The plug-in of one compiled software shader.
class Software_shader_plugin : public qv::base::Plugin {
public:
    // A new running instance over the inputs, or null.
    virtual Shader* new_instance(Shader_system* system, Data_block* inputs) = 0;
    virtual Brdf* new_brdf_instance(Shader_system* system, Data_block* inputs) = 0;
    virtual const char* get_runtime_version() const = 0;
    virtual void delete_brdf_instance(Brdf* brdf) = 0;
};

} // namespace SHADER
} // namespace QV

#endif
