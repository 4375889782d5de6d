// The camera and frame that software shaders read through their shading state: the camera's
// projection and depth of field, the image resolution and render window, and the matrices
// between world, camera and raster space. Each render context owns one frame with its camera,
// fills both whenever its view is set, and lends them to the shaders of its thread, which
// only read them.
//
//   const SHADER::Frame* frame = state->get_frame();
//   float focal = frame->get_camera()->get_scalar(SHADER::Camera_sym::FOCAL_LENGTH);
#ifndef RAYTRACE_SWRC_SWRC_SHADER_CAMERA_H
#define RAYTRACE_SWRC_SWRC_SHADER_CAMERA_H

#include <qv/korvid_runtime.h>
#include <qv/math.h>

#include <cstdint>

namespace QV {
namespace SWRC {

class Swrc_context;

using Shader_matrix = qv::math::Matrix<double, 4, 4>;

class Swrc_camera : public SHADER::Camera {
public:
    Swrc_camera();
    ~Swrc_camera() override = default;

    // Ids without a slot, and getters wider than the slots left, answer zeros.
    int get_int(SHADER::Camera_sym::Id id) const override;
    float get_scalar(SHADER::Camera_sym::Id id) const override;
    SHADER::Vector2 get_vector2(SHADER::Camera_sym::Id id) const override;
    SHADER::Vector3 get_vector3(SHADER::Camera_sym::Id id) const;
    SHADER::Vector4 get_vector4(SHADER::Camera_sym::Id id) const;
    const Shader_matrix& get_world_to_camera() const { return m_world_to_camera; }
    const Shader_matrix& get_camera_to_world() const { return m_camera_to_world; }
    // The render context owns the camera: shaders never do.
    void add_ref() const {}
    void release() const {}

    void set_int(SHADER::Camera_sym::Id id, int value);
    void set_scalar(SHADER::Camera_sym::Id id, float value);
    void set_vector2(SHADER::Camera_sym::Id id, const qv::math::Vector<float, 2>& value);
    void set_world_to_camera(const Shader_matrix& m) { m_world_to_camera = m; }
    void set_camera_to_world(const Shader_matrix& m) { m_camera_to_world = m; }
    void set_context(Swrc_context* context) { m_context = context; }

    // Fills the table from ids to slots; once, before the first camera is read.
    static void init();

private:
    static const int SLOTS = 10;
    // The slot of the id and how many floats follow it; -1 for an id without one.
    int slot(int id, int width) const;

    Swrc_context* m_context = nullptr;
    std::uint32_t m_values[SLOTS];
    Shader_matrix m_world_to_camera = Shader_matrix::identity();
    Shader_matrix m_camera_to_world = Shader_matrix::identity();
};

class Swrc_frame : public SHADER::Frame {
public:
    Swrc_frame();
    ~Swrc_frame() override = default;

    // The animation and shutter ids have no slot: zero.
    int get_int(SHADER::Frame_sym::Id id) const override;
    float get_scalar(SHADER::Frame_sym::Id id) const override;
    SHADER::Vector2 get_vector2(SHADER::Frame_sym::Id id) const;
    SHADER::Vector3 get_vector3(SHADER::Frame_sym::Id id) const;
    SHADER::Vector4 get_vector4(SHADER::Frame_sym::Id id) const;
    const Shader_matrix& get_world_to_raster() const { return m_world_to_raster; }
    const Shader_matrix& get_camera_to_raster() const { return m_camera_to_raster; }
    const Shader_matrix& get_raster_to_world() const { return m_raster_to_world; }
    const Shader_matrix& get_raster_to_camera() const { return m_raster_to_camera; }
    const SHADER::Camera* get_camera() const override { return &m_camera; }
    Swrc_camera* get_internal_camera() { return &m_camera; }
    const Swrc_camera& get_swrc_camera() const { return m_camera; }
    void add_ref() const {}
    void release() const {}

    void set_int(SHADER::Frame_sym::Id id, int value);
    void set_scalar(SHADER::Frame_sym::Id id, float value);
    void set_vector2(SHADER::Frame_sym::Id id, const qv::math::Vector<float, 2>& value);
    void set_world_to_raster(const Shader_matrix& m) { m_world_to_raster = m; }
    void set_camera_to_raster(const Shader_matrix& m) { m_camera_to_raster = m; }
    void set_raster_to_world(const Shader_matrix& m) { m_raster_to_world = m; }
    void set_raster_to_camera(const Shader_matrix& m) { m_raster_to_camera = m; }
    void set_context(Swrc_context* context)
    {
        m_context = context;
        m_camera.set_context(context);
    }

    static void init();

private:
    static const int SLOTS = 6;
    int slot(int id, int width) const;

    Swrc_camera m_camera;
    Swrc_context* m_context = nullptr;
    std::uint32_t m_values[SLOTS];
    Shader_matrix m_world_to_raster = Shader_matrix::identity();
    Shader_matrix m_camera_to_raster = Shader_matrix::identity();
    Shader_matrix m_raster_to_world = Shader_matrix::identity();
    Shader_matrix m_raster_to_camera = Shader_matrix::identity();
};

} // namespace SWRC
} // namespace QV

#endif
