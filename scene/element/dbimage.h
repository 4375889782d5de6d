// Image elements: one mip-mapped picture in memory with the name of the file it came from.
// Its stream carries the layout and, for pictures whose first layer is one tile, the pixels.
#ifndef SCENE_ELEMENT_DBIMAGE_H
#define SCENE_ELEMENT_DBIMAGE_H

#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "scene/element/scene.h"

#include <memory>
#include <string>

namespace QV {
namespace DBIMAGE {

// A mipmap with the two facts the scene keeps about it.
class Image_impl : public IMAGE::Mipmap {
public:
    explicit Image_impl(ATTR::Type_code type = ATTR::TYPE_ILLEGAL);
    // Takes over the levels, pixel type and file of mipmap (none for null).
    explicit Image_impl(IMAGE::Mipmap* mipmap);
    // A copy with every level and pixel: an edit works on a copy.
    Image_impl(const Image_impl& other);
    Image_impl& operator=(const Image_impl& other) = delete;

    void serialize(SERIAL::Serializer* serializer) const;
    // Refuses layouts the image model could not hold or that would not fit in memory.
    void deserialize(SERIAL::Deserializer* deserializer);
    void dump() const;
    size_t get_size() const;

    bool get_serialize_pixels() const { return m_serialize_pixels; }
    void set_serialize_pixels(bool value) { m_serialize_pixels = value; }
    const char* get_relative_filename() const
    {
        return m_has_relative ? m_relative_filename.c_str() : nullptr;
    }
    void set_relative_filename(const char* name)
    {
        m_has_relative = name != nullptr;
        m_relative_filename = name ? name : "";
    }

private:
    bool m_serialize_pixels = false;
    bool m_has_relative = false;
    std::string m_relative_filename;
};

class Image : public SCENE::Scene_element<Image, SCENE::make_class_id('_', 'I', 'm', 'g')> {
public:
    Image() : m_impl(new Image_impl) {}
    explicit Image(IMAGE::Mipmap* mipmap) : m_impl(new Image_impl(mipmap)) {}
    explicit Image(ATTR::Type_code type) : m_impl(new Image_impl(type)) {}
    Image(const Image& other) : Element(other), m_impl(new Image_impl(*other.m_impl)) {}
    Image& operator=(const Image& other)
    {
        if (this != &other) {
            Scene_element_base::operator=(other);
            m_impl.reset(new Image_impl(*other.m_impl));
        }
        return *this;
    }

    // Only the body: the attribute set is not part of this element's stream.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override { m_impl->dump(); }
    size_t get_size() const override { return m_impl->get_size(); }
    DB::Journal_type get_journal_flags() const override
    {
        return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_FIELD;
    }
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    Image_impl* get_img() { return m_impl.get(); }
    const Image_impl* get_img() const { return m_impl.get(); }
    void set_img(IMAGE::Mipmap* mipmap) { m_impl.reset(new Image_impl(mipmap)); }
    const char* get_relative_filename() const { return m_impl->get_relative_filename(); }
    void set_relative_filename(const char* name) { m_impl->set_relative_filename(name); }
    bool get_serialize_pixels() const { return m_impl->get_serialize_pixels(); }
    void set_serialize_pixels(bool value) { m_impl->set_serialize_pixels(value); }
    // A one-level, one-tile image of the canvas's first layer; false (and no change) for a
    // canvas whose pixel type images cannot hold.
    bool create_from_canvas(const IMAGE::Canvas* canvas);

private:
    std::unique_ptr<Image_impl> m_impl;
};

} // namespace DBIMAGE
} // namespace QV

#endif
