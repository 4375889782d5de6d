/*
 * Keeps a camera's settings, streams them, lists the elements its four groups refer to, and guards
 * its resolution. A resolution found in the configuration is taken at construction and sets a
 * flag; from then on the setters for resolution and offset log a message and change nothing. The
 * flag is part of the stream, so the lock travels with the camera. Serialization and
 * deserialization have to name the fields in the same order, since the stream is read back purely
 * by position.
 */
#include "scene/element/camera.h"

#include "base/config/any.h"
#include "base/config/config.h"
#include "base/serial/serial.h"
#include "scene/element/scene_module.h"

#include <cstdint>

namespace QV {
namespace CAMERA {

namespace {

// The integers of a configured list, when every entry is one.
bool read_int_list(const detail::any& value, std::vector<int>* out)
{
    // The pointer form of any_cast gives null for another type, so a value that is not a list is
    // turned down here without an exception.
    const CONFIG::Any_list* list = detail::any_cast<CONFIG::Any_list>(&value);
    if (!list)
        return false;
    for (const detail::any& entry : *list) {
        // Entries are not converted: one held as a float makes the whole list fail. Numbers before
        // it are already in *out by then, so callers must use *out only after a true result.
        if (const int* number = detail::any_cast<int>(&entry))
            out->push_back(*number);
        else
            return false;
    }
    return true;
}

// Without a logger the message is dropped, but the setter that called still refuses the change.
// The text is passed as an argument to "%s", so a percent sign in it would not be taken as a
// format.
void say_fixed(const char* text)
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_CAMERA, LOG::ILogger::DB, "%s", text);
}

} // namespace

Camera::Camera()
{
    if (const CONFIG::Config_registry* config = NSCENE::Scene_module::get_configuration_registry()) {
        std::vector<int> resolution;
        // An empty list passes read_int_list() and is excluded separately, because resolution[0]
        // is read next.
        if (read_int_list(config->get_value("resolution"), &resolution) && !resolution.empty()) {
            m_resolution_x = resolution[0];
            if (resolution.size() > 1)
                m_resolution_y = resolution[1];
            // A single number is enough to lock both axes: a list of just 800 sets x to 800,
            // leaves y at its default, and neither can be set afterwards. Entries after the second
            // are ignored.
            m_resolution_fixed = true;
        }
    }
}

const SERIAL::Serializable* Camera::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_orthographic);
    serializer->write(m_focal);
    serializer->write(m_aperture);
    serializer->write(m_aspect);
    serializer->write(m_dof_focus);
    serializer->write(m_dof_radius);
    serializer->write(m_clip_min);
    serializer->write(m_clip_max);
    serializer->write(m_offset_x);
    serializer->write(m_offset_y);
    // The casts pin the width in the stream to 32 bits, matching the int32_t pointers through
    // which deserialize() reads these seven values.
    serializer->write(static_cast<int32_t>(m_resolution_x));
    serializer->write(static_cast<int32_t>(m_resolution_y));
    serializer->write(static_cast<int32_t>(m_window_xl));
    serializer->write(static_cast<int32_t>(m_window_yl));
    serializer->write(static_cast<int32_t>(m_window_xh));
    serializer->write(static_cast<int32_t>(m_window_yh));
    serializer->write(static_cast<int32_t>(m_frame));
    serializer->write(m_frame_time);
    m_lens.serialize(serializer);
    m_volume.serialize(serializer);
    m_environment.serialize(serializer);
    m_output.serialize(serializer);
    serializer->write(m_resolution_fixed);
    return this + 1;
}

SERIAL::Serializable* Camera::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_orthographic);
    deserializer->read(&m_focal);
    deserializer->read(&m_aperture);
    deserializer->read(&m_aspect);
    deserializer->read(&m_dof_focus);
    deserializer->read(&m_dof_radius);
    deserializer->read(&m_clip_min);
    deserializer->read(&m_clip_max);
    deserializer->read(&m_offset_x);
    deserializer->read(&m_offset_y);
    // The order here is the stream order, x before y and the lower window corner before the upper.
    // A field added to serialize() needs its place at the same position.
    int32_t* ints[] = {&m_resolution_x, &m_resolution_y, &m_window_xl, &m_window_yl,
                       &m_window_xh,    &m_window_yh,    &m_frame};
    for (int32_t* value : ints)
        deserializer->read(value);
    deserializer->read(&m_frame_time);
    m_lens.deserialize(deserializer);
    m_volume.deserialize(deserializer);
    m_environment.deserialize(deserializer);
    m_output.deserialize(deserializer);
    // Overwrites what the constructor took from the local configuration, as the resolution itself
    // was overwritten above. The fields are read directly and not through the setters, so a locked
    // camera can still be deserialized into.
    deserializer->read(&m_resolution_fixed);
    // Renderers size images and divide by the resolution.
    SCENE::check_read(deserializer, m_resolution_x >= 1 && m_resolution_y >= 1,
                      "camera resolution below 1");
    return this + 1;
}

void Camera::dump() const
{
    LOG::ILogger* log = SCENE::logger();
    if (!log)
        return;
    log->info(SYSTEM::M_CAMERA, LOG::ILogger::DB,
              "   Camera: resolution %d %d, windows %d %d %d %d, offset %g %g", m_resolution_x,
              m_resolution_y, m_window_xl, m_window_yl, m_window_xh, m_window_yh, m_offset_x,
              m_offset_y);
    log->info(SYSTEM::M_CAMERA, LOG::ILogger::DB,
              "   Camera: ortho %s, focal %g, aperture %g, aspect %g",
              m_orthographic ? "on" : "off", m_focal, m_aperture, m_aspect);
    log->info(SYSTEM::M_CAMERA, LOG::ILogger::DB,
              "   Camera: frame %d time %g, clip %g %g, dof focus: %g, dof radius %g", m_frame,
              m_frame_time, m_clip_min, m_clip_max, m_dof_focus, m_dof_radius);
}

// One fixed set of four change kinds, whatever field was really altered.
DB::Journal_type Camera::get_journal_flags() const
{
    return SCENE::JOURNAL_CHANGE_FIELD | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_SHADER;
}

// Writes at most size tags in the order lens, volume, environment, output, and returns how many
// were written. With 2 lenses, no volume, 1 environment, 3 outputs and a size of 4, results gets
// both lenses, the environment and the first output. A return value equal to size therefore does
// not tell whether tags were left out.
unsigned int Camera::bundle(DB::Tag* results, unsigned int size) const
{
    unsigned int n = 0;
    const GROUP::Group* groups[] = {&m_lens, &m_volume, &m_environment, &m_output};
    for (const GROUP::Group* group : groups)
        for (size_t i = 0; i < group->count() && n < size; ++i)
            results[n++] = group->get(static_cast<unsigned int>(i));
    return n;
}

void Camera::get_scene_element_references(std::set<DB::Tag>* result) const
{
    m_lens.get_scene_element_references(result);
    m_volume.get_scene_element_references(result);
    m_environment.get_scene_element_references(result);
    m_output.get_scene_element_references(result);
}

// The lock is tested before the value is looked at. Otherwise values below 1 are raised to 1, so 0
// and -5 both give 1, which keeps the range that deserialize() checks for.
void Camera::set_resolution_x(int value)
{
    if (m_resolution_fixed) {
        say_fixed("The resolution was set via cmdline and cannot be changed.");
        return;
    }
    m_resolution_x = value < 1 ? 1 : value;
}

void Camera::set_resolution_y(int value)
{
    if (m_resolution_fixed) {
        say_fixed("The resolution was set via cmdline and cannot be changed.");
        return;
    }
    m_resolution_y = value < 1 ? 1 : value;
}

// The lock on the resolution covers the offset too, although the configured list holds no offset.
// An unlocked camera takes any value, negative ones included.
void Camera::set_offset_x(float value)
{
    if (m_resolution_fixed) {
        say_fixed("The resolution was set via cmdline and the offset cannot be changed.");
        return;
    }
    m_offset_x = value;
}

void Camera::set_offset_y(float value)
{
    if (m_resolution_fixed) {
        say_fixed("The resolution was set via cmdline and the offset cannot be changed.");
        return;
    }
    m_offset_y = value;
}

} // namespace CAMERA
} // namespace QV
