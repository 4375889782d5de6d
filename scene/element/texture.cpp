/*
 * Keeps a texture's lookup settings and the flag bits that follow from them in step. The crop
 * setters refresh their flag at once, while the transform and repeat flags are worked out in
 * prepare_store, so they can be stale between a setter call and the store. Reading a stream takes
 * the flags and the crop window as they come, without clamping or recomputing. The image is held
 * by tag, which both bundle and the reference set report.
 */
#include "scene/element/texture.h"

#include "base/serial/serial.h"

#include <algorithm>

namespace QV {
namespace TEXTURE {

namespace {

// Limits each component to [0, 1]. The argument order matters for NaN: std::max(0, NaN) keeps its
// first argument, so NaN becomes 0.
SCENE::Vector3 clamped(const SCENE::Vector3& value)
{
    SCENE::Vector3 out;
    for (size_t i = 0; i < 3; ++i)
        out[i] = std::min(1.0f, std::max(0.0f, value[i]));
    return out;
}

} // namespace

Texture::Texture()
    : m_transform(Matrix4x4f::identity()), m_crop_max(SCENE::make_vector3(1.0f, 1.0f, 1.0f))
{
}

void Texture::update_crop_flag()
{
    // Exact comparison works because clamping yields exactly 0 or 1 at the ends: a minimum of -1
    // is stored as 0 and counts as uncropped.
    const bool whole = m_crop_min[0] == 0.0f && m_crop_min[1] == 0.0f && m_crop_min[2] == 0.0f &&
                       m_crop_max[0] == 1.0f && m_crop_max[1] == 1.0f && m_crop_max[2] == 1.0f;
    if (whole)
        m_flags &= ~uint32_t(CROP);
    else
        m_flags |= CROP;
}

void Texture::set_crop_min(const SCENE::Vector3& value)
{
    m_crop_min = clamped(value);
    update_crop_flag();
}

void Texture::set_crop_max(const SCENE::Vector3& value)
{
    m_crop_max = clamped(value);
    update_crop_flag();
}

void Texture::prepare_store(DB::Transaction*, DB::Tag)
{
    const Matrix4x4f identity = Matrix4x4f::identity();
    bool transformed = false;
    // Any element that differs from the identity at all counts as a transform; there is no
    // tolerance.
    for (size_t i = 0; i < 16; ++i)
        transformed = transformed || m_transform[i] != identity[i];
    m_flags = transformed ? (m_flags | TRANSFORM) : (m_flags & ~uint32_t(TRANSFORM));
    const bool repeated = m_repeat[0] != 1.0f || m_repeat[1] != 1.0f || m_repeat[2] != 1.0f;
    m_flags = repeated ? (m_flags | REPEAT) : (m_flags & ~uint32_t(REPEAT));
    // Passing the stored values through their own setters clamps a window that came from a stream
    // and corrects a CROP bit changed through set_flags.
    set_crop_min(m_crop_min);
    set_crop_max(m_crop_max);
    struct Axis {
        uint32_t alt;
        uint32_t torus;
        int number;
        const char* text;
    };
    static const Axis axes[] = {
        {ALT_X, TORUS_X, 395, "ALT_X flag was set without TORUS_X, it will be ignored"},
        {ALT_Y, TORUS_Y, 396, "ALT_Y flag was set without TORUS_Y, it will be ignored"},
        {ALT_Z, TORUS_Z, 397, "ALT_Z flag was set without TORUS_Z, it will be ignored"},
    };
    for (const Axis& axis : axes) {
        // The bit is cleared even when there is no logger to warn. Once cleared, a later call
        // finds nothing to report for that axis.
        if ((m_flags & axis.alt) && !(m_flags & axis.torus)) {
            if (LOG::ILogger* log = SCENE::logger())
                log->warning(SYSTEM::M_SCEN, LOG::ILogger::DB, axis.number, "%s", axis.text);
            m_flags &= ~axis.alt;
        }
    }
}

const SERIAL::Serializable* Texture::serialize(SERIAL::Serializer* serializer) const
{
    // The stream has no field markers, so this order and the order in deserialize must change
    // together.
    serializer->write(m_image);
    serializer->write(m_filter);
    serializer->write(m_blur);
    serializer->write(m_flags);
    serializer->write(m_transform);
    serializer->write(m_repeat);
    serializer->write(m_crop_min);
    serializer->write(m_crop_max);
    return this + 1;
}

SERIAL::Serializable* Texture::deserialize(SERIAL::Deserializer* deserializer)
{
    // Attributes are not in the stream; clearing them keeps those of the object's earlier state
    // from mixing with the fields read.
    m_attributes.clear();
    deserializer->read(&m_image);
    deserializer->read(&m_filter);
    deserializer->read(&m_blur);
    deserializer->read(&m_flags);
    deserializer->read(&m_transform);
    deserializer->read(&m_repeat);
    deserializer->read(&m_crop_min);
    deserializer->read(&m_crop_max);
    return this + 1;
}

void Texture::dump() const
{
    LOG::ILogger* log = SCENE::logger();
    if (!log)
        return;
    const Matrix4x4f& m = m_transform;
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
              "   Texture: image %x, filter %d, blur %g, transform %g %g %g %g, %g %g %g %g, %g %g "
              "%g %g, %g %g %g %g",
              m_image.get_uint(), m_filter, m_blur, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
              m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
              "   Texture: flags %#x, repeat %g %g %g, crop %g %g %g - %g %g %g", m_flags,
              m_repeat[0], m_repeat[1], m_repeat[2], m_crop_min[0], m_crop_min[1], m_crop_min[2],
              m_crop_max[0], m_crop_max[1], m_crop_max[2]);
}

// Gives at most one tag and writes nothing when the image tag is invalid, bundling is switched off
// or there is no room.
unsigned int Texture::bundle(DB::Tag* results, unsigned int size) const
{
    if (!m_image.is_valid() || (m_flags & NO_IMAGE_BUNDLE) || size == 0)
        return 0;
    results[0] = m_image;
    return 1;
}

// Ignores NO_IMAGE_BUNDLE on purpose of meaning: not bundling an image does not end the dependency
// on it.
void Texture::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_image.is_valid())
        result->insert(m_image);
}

} // namespace TEXTURE
} // namespace QV
