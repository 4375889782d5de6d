// Textures: an image element with how it is looked up (default filter, blur, coordinate
// transform, repeat, wrapping and mirroring per axis, crop window).
#ifndef SCENE_ELEMENT_TEXTURE_H
#define SCENE_ELEMENT_TEXTURE_H

#include "scene/element/bbox.h"
#include "scene/element/scene.h"

#include "qv/math.h"

namespace QV {
namespace TEXTURE {

enum Texture_flags : uint32_t {
    NO_IMAGE_BUNDLE = 0x1,
    FLAG_2 = 0x2,
    TRANSFORM = 0x4,
    REPEAT = 0x8,
    CROP = 0x10,
    TORUS_X = 0x20,
    TORUS_Y = 0x40,
    TORUS_Z = 0x80,
    ALT_X = 0x100,
    ALT_Y = 0x200,
    ALT_Z = 0x400
};

typedef qv::math::Matrix<float, 4, 4> Matrix4x4f;

class Texture : public SCENE::Scene_element<Texture, SCENE::make_class_id('_', 'T', 'e', 'x')> {
public:
    Texture();

    // Only the own fields: the attribute set is not part of this element's stream.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override { return SCENE::JOURNAL_CHANGE_FIELD; }
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;
    // Brings the derived flags up to date and drops mirroring without wrapping.
    void prepare_store(DB::Transaction* transaction, DB::Tag tag) override;

    // Clamp to [0, 1] and update the crop flag.
    void set_crop_min(const SCENE::Vector3& value);
    void set_crop_max(const SCENE::Vector3& value);
    const SCENE::Vector3& get_crop_min() const { return m_crop_min; }
    const SCENE::Vector3& get_crop_max() const { return m_crop_max; }

    DB::Tag get_image() const { return m_image; }
    void set_image(DB::Tag tag) { m_image = tag; }
    int32_t get_filter() const { return m_filter; }
    void set_filter(int32_t filter) { m_filter = filter; }
    float get_blur() const { return m_blur; }
    void set_blur(float blur) { m_blur = blur; }
    uint32_t get_flags() const { return m_flags; }
    void set_flags(uint32_t flags) { m_flags = flags; }
    const Matrix4x4f& get_transform() const { return m_transform; }
    void set_transform(const Matrix4x4f& transform) { m_transform = transform; }
    const SCENE::Vector3& get_repeat() const { return m_repeat; }
    void set_repeat(const SCENE::Vector3& repeat) { m_repeat = repeat; }

private:
    void update_crop_flag();

    DB::Tag m_image;
    int32_t m_filter = 0;
    float m_blur = 1.0f;
    uint32_t m_flags = TORUS_X | TORUS_Y | TORUS_Z;
    Matrix4x4f m_transform;
    SCENE::Vector3 m_repeat;
    SCENE::Vector3 m_crop_min;
    SCENE::Vector3 m_crop_max;
};

} // namespace TEXTURE
} // namespace QV

#endif
