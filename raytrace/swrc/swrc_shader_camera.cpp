/*
 * Stores the scalar camera and frame values that shaders ask for by id, each object in a small
 * array of 32-bit slots. Two tables, filled once per process and shared by all instances, map an
 * id to its first slot. Getters and setters go through slot(), which turns an id without room into
 * -1; getters then answer zero and setters do nothing. Slots carry no type, so a value must be
 * read back as the type it was written with.
 */
#include "raytrace/swrc/swrc_shader_camera.h"

#include <cstring>
#include <mutex>

namespace QV {
namespace SWRC {

namespace {

using SHADER::Camera_sym;
using SHADER::Frame_sym;

// Slot per id and the floats the slot holds; the camera offset takes two.
const int CAMERA_IDS = 9;
// Indexed by id, not by position in the order list, so the nine camera ids must lie in 0 to 8.
int s_camera_slot[CAMERA_IDS];
int s_camera_width[CAMERA_IDS];
const int FRAME_IDS = Frame_sym::WINDOW_BOTTOM + 1;
int s_frame_slot[FRAME_IDS];
std::once_flag s_camera_once, s_frame_once;

void fill_camera_table()
{
    // This order is the slot layout: ORTHOGRAPHIC 0, FOCAL_LENGTH 1, APERTURE 2, ASPECT_RATIO 3,
    // CAMERA_OFFSET 4 and 5, DOF_FOCUS 6, DOF_RADIUS 7, NEAR_CLIP 8, FAR_CLIP 9. That uses exactly
    // the ten SLOTS of Swrc_camera, so a new or wider entry needs a larger array.
    const Camera_sym::Id order[CAMERA_IDS] = {Camera_sym::ORTHOGRAPHIC, Camera_sym::FOCAL_LENGTH,
                                              Camera_sym::APERTURE,     Camera_sym::ASPECT_RATIO,
                                              Camera_sym::CAMERA_OFFSET, Camera_sym::DOF_FOCUS,
                                              Camera_sym::DOF_RADIUS,   Camera_sym::NEAR_CLIP,
                                              Camera_sym::FAR_CLIP};
    int next = 0;
    for (Camera_sym::Id id : order) {
        s_camera_slot[id] = next;
        s_camera_width[id] = id == Camera_sym::CAMERA_OFFSET ? 2 : 1;
        next += s_camera_width[id];
    }
}

void fill_frame_table()
{
    // Slots follow the enum from IMAGE_RESOLUTION_X, which gets 0; the id after it gets 1, and so
    // on. Smaller ids get -1, which slot() must refuse.
    for (int id = 0; id < FRAME_IDS; ++id)
        s_frame_slot[id] = id >= Frame_sym::IMAGE_RESOLUTION_X ? id - Frame_sym::IMAGE_RESOLUTION_X : -1;
}

// Copies the bytes because reading a float through an integer pointer would break C++ aliasing
// rules; float_of is the exact inverse.
std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
float float_of(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void Swrc_camera::init()
{
    // call_once lets contexts on several threads build their first camera together: the others
    // wait until the table is complete.
    std::call_once(s_camera_once, fill_camera_table);
}

void Swrc_frame::init()
{
    std::call_once(s_frame_once, fill_frame_table);
}

Swrc_camera::Swrc_camera()
{
    init();
    // All-zero bits read as 0 and as 0.0f alike, so only the values with another default are set
    // below.
    std::memset(m_values, 0, sizeof m_values);
    set_scalar(Camera_sym::FOCAL_LENGTH, 1.0f);
    set_scalar(Camera_sym::APERTURE, 1.0f);
    set_scalar(Camera_sym::ASPECT_RATIO, 1.0f);
    set_scalar(Camera_sym::DOF_FOCUS, -1.0f);
    set_scalar(Camera_sym::FAR_CLIP, 1e36f);
}

int Swrc_camera::slot(int id, int width) const
{
    if (id < 0 || id >= CAMERA_IDS)
        return -1;
    const int at = s_camera_slot[id];
    // Checks the whole width, so that a wide getter cannot run off the array: three floats from
    // NEAR_CLIP would need slots 8 to 10, and 8 + 3 > 10 gives -1. Within the array a wide read
    // simply continues into the neighbouring ids' slots.
    return at + width <= SLOTS ? at : -1;
}

// Returns the raw slot without converting a float: FOCAL_LENGTH set to 1.0f would read here as
// 1065353216, its bit pattern.
int Swrc_camera::get_int(Camera_sym::Id id) const
{
    const int at = slot(id, 1);
    return at < 0 ? 0 : int(m_values[at]);
}

float Swrc_camera::get_scalar(Camera_sym::Id id) const
{
    const int at = slot(id, 1);
    return at < 0 ? 0.0f : float_of(m_values[at]);
}

SHADER::Vector2 Swrc_camera::get_vector2(Camera_sym::Id id) const
{
    const int at = slot(id, 2);
    return at < 0 ? SHADER::Vector2(0.0f) : SHADER::Vector2(float_of(m_values[at]), float_of(m_values[at + 1]));
}

SHADER::Vector3 Swrc_camera::get_vector3(Camera_sym::Id id) const
{
    const int at = slot(id, 3);
    return at < 0 ? SHADER::Vector3(0.0f)
                  : SHADER::Vector3(float_of(m_values[at]), float_of(m_values[at + 1]), float_of(m_values[at + 2]));
}

SHADER::Vector4 Swrc_camera::get_vector4(Camera_sym::Id id) const
{
    const int at = slot(id, 4);
    return at < 0 ? SHADER::Vector4(0.0f)
                  : SHADER::Vector4(float_of(m_values[at]), float_of(m_values[at + 1]), float_of(m_values[at + 2]),
                                    float_of(m_values[at + 3]));
}

void Swrc_camera::set_int(Camera_sym::Id id, int value)
{
    const int at = slot(id, 1);
    if (at >= 0)
        m_values[at] = std::uint32_t(value);
}

void Swrc_camera::set_scalar(Camera_sym::Id id, float value)
{
    const int at = slot(id, 1);
    if (at >= 0)
        m_values[at] = bits_of(value);
}

void Swrc_camera::set_vector2(Camera_sym::Id id, const qv::math::Vector<float, 2>& value)
{
    // Asks for both slots before writing, so a pair is stored whole or not at all.
    const int at = slot(id, 2);
    if (at < 0)
        return;
    m_values[at] = bits_of(value.x);
    m_values[at + 1] = bits_of(value.y);
}

Swrc_frame::Swrc_frame()
{
    // The camera member is already constructed at this point, and its constructor has filled the
    // camera table.
    init();
    std::memset(m_values, 0, sizeof m_values);
}

int Swrc_frame::slot(int id, int width) const
{
    if (id < 0 || id >= FRAME_IDS)
        return -1;
    const int at = s_frame_slot[id];
    // Needs the test for at >= 0 as well: an unmapped id holds -1, and -1 + width would pass the
    // upper bound alone.
    return at >= 0 && at + width <= SLOTS ? at : -1;
}

int Swrc_frame::get_int(Frame_sym::Id id) const
{
    const int at = slot(id, 1);
    return at < 0 ? 0 : int(m_values[at]);
}

float Swrc_frame::get_scalar(Frame_sym::Id id) const
{
    const int at = slot(id, 1);
    return at < 0 ? 0.0f : float_of(m_values[at]);
}

SHADER::Vector2 Swrc_frame::get_vector2(Frame_sym::Id id) const
{
    const int at = slot(id, 2);
    return at < 0 ? SHADER::Vector2(0.0f) : SHADER::Vector2(float_of(m_values[at]), float_of(m_values[at + 1]));
}

SHADER::Vector3 Swrc_frame::get_vector3(Frame_sym::Id id) const
{
    const int at = slot(id, 3);
    return at < 0 ? SHADER::Vector3(0.0f)
                  : SHADER::Vector3(float_of(m_values[at]), float_of(m_values[at + 1]), float_of(m_values[at + 2]));
}

SHADER::Vector4 Swrc_frame::get_vector4(Frame_sym::Id id) const
{
    const int at = slot(id, 4);
    return at < 0 ? SHADER::Vector4(0.0f)
                  : SHADER::Vector4(float_of(m_values[at]), float_of(m_values[at + 1]), float_of(m_values[at + 2]),
                                    float_of(m_values[at + 3]));
}

void Swrc_frame::set_int(Frame_sym::Id id, int value)
{
    const int at = slot(id, 1);
    if (at >= 0)
        m_values[at] = std::uint32_t(value);
}

void Swrc_frame::set_scalar(Frame_sym::Id id, float value)
{
    const int at = slot(id, 1);
    if (at >= 0)
        m_values[at] = bits_of(value);
}

void Swrc_frame::set_vector2(Frame_sym::Id id, const qv::math::Vector<float, 2>& value)
{
    const int at = slot(id, 2);
    if (at < 0)
        return;
    m_values[at] = bits_of(value.x);
    m_values[at + 1] = bits_of(value.y);
}

} // namespace SWRC
} // namespace QV
