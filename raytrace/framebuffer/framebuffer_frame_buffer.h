// Frame buffers as database elements: a width, a height and row-major pixels. The colour
// buffer ('=COL') holds four floats per pixel; the progressive entries ('prfb') hold the
// running sums the progressive renderer accumulates.
//
// The stored form is the width and the height followed by every pixel, so that a buffer that
// crosses hosts arrives with its content. A reader refuses a size whose pixels the rest of the
// stream cannot hold before it allocates anything.
#pragma once

#include "base/serial/serial.h"
#include "db/core/element.h"

#include <cstdint>
#include <new>
#include <vector>

namespace QV {
namespace FRAMEBUFFER {

typedef SERIAL::Color Color;

// Seven floats per pixel: colour sums, the sample count and the sums of the sample
// brightness (the largest of red, green and blue) and of its square.
struct Progressive_fb_entry_t {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    float weight = 0.0f;
    float brightness = 0.0f;
    float brightness2 = 0.0f;
};

inline void write_pixel(SERIAL::Serializer* s, const Color& c) { s->write(c); }
inline void read_pixel(SERIAL::Deserializer* d, Color* c) { d->read(c); }
inline void write_pixel(SERIAL::Serializer* s, const Progressive_fb_entry_t& e)
{
    const float values[7] = {e.r, e.g, e.b, e.a, e.weight, e.brightness, e.brightness2};
    s->write_array(values, 7);
}
inline void read_pixel(SERIAL::Deserializer* d, Progressive_fb_entry_t* e)
{
    float values[7];
    d->read_array(values, 7);
    *e = Progressive_fb_entry_t{values[0], values[1], values[2], values[3],
                                values[4], values[5], values[6]};
}

template <typename Pixel, typename Scalar, unsigned int ID>
class Frame_buffer : public DB::Element<Frame_buffer<Pixel, Scalar, ID>, ID> {
public:
    typedef Pixel Pixel_type;
    typedef Scalar Scalar_type;
    // Stream bytes of one pixel: four or seven floats.
    static const uint64_t PIXEL_STREAM_BYTES = sizeof(Pixel) / sizeof(float) * 4;

    Frame_buffer() = default;
    Frame_buffer(uint32_t width, uint32_t height)
        : m_width(width), m_height(height), m_pixels(uint64_t(width) * height)
    {
    }
    ~Frame_buffer() override {}

    uint32_t get_width() const { return m_width; }
    uint32_t get_height() const { return m_height; }
    Pixel* get_pixels() { return m_pixels.data(); }
    const Pixel* get_pixels() const { return m_pixels.data(); }
    // Null outside the buffer.
    Pixel* get_pixel(uint64_t x, uint64_t y)
    {
        return x < m_width && y < m_height ? &m_pixels[y * m_width + x] : nullptr;
    }
    const Pixel* get_pixel(uint64_t x, uint64_t y) const
    {
        return x < m_width && y < m_height ? &m_pixels[y * m_width + x] : nullptr;
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        serializer->write(m_width);
        serializer->write(m_height);
        serialize_data(serializer);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        m_pixels.clear();
        m_pixels.shrink_to_fit();
        uint32_t width = 0, height = 0;
        deserializer->read(&width);
        deserializer->read(&height);
        m_width = m_height = 0;
        if (!deserializer->is_valid())
            return this + 1;
        const uint64_t count = uint64_t(width) * height;
        if (!deserializer->check_count(count, PIXEL_STREAM_BYTES, "frame buffer pixels"))
            return this + 1;
        m_width = width;
        m_height = height;
        deserialize_data(deserializer);
        if (!deserializer->is_valid()) {
            m_width = m_height = 0;
            m_pixels.clear();
        }
        return this + 1;
    }
    // Pixel bytes plus a fixed share for the element's own bookkeeping.
    size_t get_size() const override
    {
        return size_t(uint64_t(m_width) * m_height * sizeof(Pixel) + 48);
    }
    DB::Element_base* copy() const override { return new Frame_buffer(*this); }

    virtual void serialize_data(SERIAL::Serializer* serializer) const
    {
        for (const Pixel& p : m_pixels)
            write_pixel(serializer, p);
    }
    // Called with the size already read and checked against the stream.
    virtual void deserialize_data(SERIAL::Deserializer* deserializer)
    {
        m_pixels.resize(uint64_t(m_width) * m_height);
        for (Pixel& p : m_pixels) {
            if (!deserializer->is_valid())
                break;
            read_pixel(deserializer, &p);
        }
    }

protected:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<Pixel> m_pixels;
};

typedef Frame_buffer<Color, float, 0x3d434f4c> Color_frame_buffer;                      // '=COL'
typedef Frame_buffer<Progressive_fb_entry_t, float, 0x70726662> Progressive_entry_buffer; // 'prfb'

static_assert(sizeof(Progressive_fb_entry_t) == 28, "seven floats per entry");
static_assert(sizeof(Color) == 16, "four floats per colour");

} // namespace FRAMEBUFFER
} // namespace QV
