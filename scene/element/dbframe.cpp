/*
 * Keeps a rendered image as a grid of separately stored tiles, converts pixels between floats and
 * the tile's storage type, and streams both kinds of element. Framebuffer derives the grid from
 * the sizes and holds just the tags that set_tile_by_number enters. Fb_tile owns the pixel bytes,
 * and Access_fb_tile forwards image calls to a stored tile. Pixel layout is decided by type in
 * get_pixel, set_pixel and channels_of, so these three have to change together. When reading,
 * stream sizes are checked before buffers are allocated for them.
 */
#include "scene/element/dbframe.h"

#include "base/math/math_module.h"
#include "base/serial/serial.h"
#include "db/core/transaction.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace DBFRAME {

namespace {

// Scales 0..1 to 0..255 and truncates: 0.5 gives 127.5 and so 127. Values of 1 and above give 255.
// Negative values and NaN fail both comparisons and end as 0, which keeps them away from a cast
// that would be undefined for them.
unsigned char to_byte(float v)
{
    const float scaled = v * 255.0f;
    if (scaled >= 255.0f)
        return 255;
    if (scaled > 0.0f)
        return static_cast<unsigned char>(scaled);
    return 0;
}

// The 16-bit counterpart of to_byte, with the same clamping: 0.5 gives 32767.5 and is cut to
// 32767.
uint16_t to_word(float v)
{
    const float scaled = v * 65535.0f;
    if (scaled >= 65535.0f)
        return 65535;
    if (scaled > 0.0f)
        return static_cast<uint16_t>(scaled);
    return 0;
}

// The weights add up to 1, so a grey pixel keeps its value. Alpha is not read, and the result is
// not clamped.
float luminance(const float* rgba)
{
    return 0.27f * rgba[0] + 0.67f * rgba[1] + 0.06f * rgba[2];
}

// Rounds up so that a partial tile at the edge counts: 100 pixels in tiles of 32 give 3 full tiles
// and a rest of 4, hence 4, while 96 give exactly 3. The tile size must not be 0, which callers
// check before the division.
int tile_count(int size, int tile)
{
    int count = size / tile;
    // A size of 0 still gets one tile when tiles are larger than one pixel; with tiles of one
    // pixel it gets none.
    if (tile > 1 && (count == 0 || size % tile != 0))
        ++count;
    return count;
}

// Channels of one pixel as the stream carries them: their count and width in bytes, and
// whether they are floats. Types without channels carry their pixels as raw bytes.
struct Channels {
    int count;
    int width;
    bool is_float;
};

// The stream code picks its path from this: count 0 means raw bytes, width 1 goes out directly,
// and wider channels pass through a typed array. RGBE counts four channels because its exponent
// byte travels like the others.
Channels channels_of(Type_code type)
{
    switch (type) {
    case ATTR::TYPE_INT8: return {1, 1, false};
    case ATTR::TYPE_SCALAR: return {1, 4, true};
    case ATTR::TYPE_COLOR: return {4, 4, true};
    case ATTR::TYPE_RGB: return {3, 1, false};
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBE: return {4, 1, false};
    case ATTR::TYPE_RGB_16: return {3, 2, false};
    case ATTR::TYPE_RGBA_16: return {4, 2, false};
    case ATTR::TYPE_RGB_FP: return {3, 4, true};
    default: return {0, 0, false};
    }
}

} // namespace

// Stores three mantissa bytes and one shared exponent, taken from the largest channel. For (1,
// 0.5, 0.25) the maximum is 1, frexp gives 0.5 and exponent 1, the scale becomes 128, and the
// bytes are 128, 64, 32, 129.
void encode_rgbe(const float* rgb, unsigned char* out)
{
    // The constant has to come first: std::max then returns 0 for a NaN channel as well as for a
    // negative one.
    const float r = std::max(0.0f, rgb[0]), g = std::max(0.0f, rgb[1]), b = std::max(0.0f, rgb[2]);
    const float m = std::max(r, std::max(g, b));
    // Anything up to 2^-128 becomes four zero bytes. Values just above it have exponent -127 and
    // so exponent byte 1, which leaves exponent byte 0 to black.
    if (!(m > std::ldexp(1.0f, -128))) {
        std::memset(out, 0, 4);
        return;
    }
    // From 2^127 on, frexp returns at least 128, and the biased exponent 256 would wrap to 0 in a
    // byte. Such values, infinity included, saturate instead.
    if (m >= std::ldexp(1.0f, 127)) {
        std::memset(out, 255, 4);
        return;
    }
    int e = 0;
    const float f = std::frexp(m, &e);
    const float s = f * 256.0f / m;
    // The limit of 255 catches a product that rounding lifts to 256, which a byte cannot hold.
    out[0] = static_cast<unsigned char>(std::min(255.0f, r * s));
    out[1] = static_cast<unsigned char>(std::min(255.0f, g * s));
    out[2] = static_cast<unsigned char>(std::min(255.0f, b * s));
    out[3] = static_cast<unsigned char>(e + 128);
}

// ---------------------------------------------------------------------------------------------

Framebuffer::Framebuffer(Type_code type, int size_x, int size_y, int offset_x, int offset_y,
                         int tile_x, int tile_y)
    : m_type(type)
{
    setup(size_x, size_y, offset_x, offset_y, tile_x, tile_y);
}

void Framebuffer::setup(int size_x, int size_y, int offset_x, int offset_y, int tile_x, int tile_y)
{
    m_size_x = size_x;
    m_size_y = size_y;
    m_offset_x = offset_x;
    m_offset_y = offset_y;
    m_tile_size_x = tile_x;
    m_tile_size_y = tile_y;
    // Positive tile sizes are required for the division in tile_count. Without them, or with a
    // negative image size, the grid is a single tile; deserialize repeats this rule and has to
    // stay in step.
    if (tile_x > 0 && tile_y > 0 && size_x >= 0 && size_y >= 0) {
        m_tiles_x = tile_count(size_x, tile_x);
        m_tiles_y = tile_count(size_y, tile_y);
    } else {
        m_tiles_x = m_tiles_y = 1;
    }
    // Entries that already exist keep their index when the list is resized. deserialize therefore
    // relies on having cleared the list before it calls setup.
    m_tiles.resize(size_t(m_tiles_x) * size_t(m_tiles_y));
}

// Takes over the tile in either case: it is passed to the transaction, or deleted when the
// position lies outside the grid or there is no transaction. The caller must not use the pointer
// for its own cleanup afterwards.
DB::Tag Framebuffer::set_tile_by_number(DB::Transaction* transaction, int column, int row,
                                        DB::Element_base* tile, bool flag)
{
    if (column < 0 || row < 0 || column >= m_tiles_x || row >= m_tiles_y || !transaction) {
        delete tile;
        return DB::Tag();
    }
    const DB::Tag tag =
        transaction->store_for_reference_counting(tile, nullptr, DB::Tag(), 0, flag ? 1 : 0);
    // Tags lie row by row: in a grid of 4 columns, column 1 of row 2 is entry 1 + 2 * 4 = 9.
    m_tiles[size_t(column) + size_t(row) * size_t(m_tiles_x)] = tag;
    return tag;
}

void Framebuffer::get_references(std::set<DB::Tag>* result) const
{
    for (const DB::Tag& tag : m_tiles)
        if (tag.is_valid())
            result->insert(tag);
}

const SERIAL::Serializable* Framebuffer::serialize(SERIAL::Serializer* serializer) const
{
    // deserialize addresses these fields by position, so their order is part of the stream format.
    // The number of tags is not written separately, since it is the product of the two tile
    // counts.
    const int32_t fields[9] = {int32_t(m_type), m_size_x,  m_size_y,   m_tile_size_x, m_tile_size_y,
                               m_tiles_x,       m_tiles_y, m_offset_x, m_offset_y};
    serializer->write_array(fields, 9);
    for (const DB::Tag& tag : m_tiles)
        serializer->write(tag);
    return this + 1;
}

SERIAL::Serializable* Framebuffer::deserialize(SERIAL::Deserializer* deserializer)
{
    int32_t f[9] = {};
    deserializer->read_array(f, 9);
    // Cleared before the validity test, so a failed read leaves no tags from earlier contents.
    m_tiles.clear();
    if (!deserializer->is_valid())
        return this + 1;
    m_type = Type_code(f[0]);
    // This state needs its own branch: the general rule gives a 1 by 1 grid for tile size 0, and
    // the stored counts of 0 would be refused.
    if (f[1] == 0 && f[2] == 0 && f[3] == 0 && f[4] == 0 && f[5] == 0 && f[6] == 0) {
        // A framebuffer made for reading and never set up.
        m_size_x = m_size_y = m_tile_size_x = m_tile_size_y = m_tiles_x = m_tiles_y = 0;
        m_offset_x = f[7];
        m_offset_y = f[8];
        return this + 1;
    }
    // The counts follow from the sizes; a stream that says otherwise is not believed.
    const bool sizes_ok = f[1] >= 0 && f[2] >= 0;
    // Recomputes the grid as setup does. An image of 100 by 50 in tiles of 32 must arrive with
    // counts 4 and 2.
    int tiles_x = 1, tiles_y = 1;
    if (sizes_ok && f[3] > 0 && f[4] > 0) {
        tiles_x = tile_count(f[1], f[3]);
        tiles_y = tile_count(f[2], f[4]);
    }
    // A count of 0 arises from size 0 with tiles of one pixel. The last condition refuses a grid
    // that is empty along one side only.
    if (!SCENE::check_read(deserializer,
                           sizes_ok && tiles_x == f[5] && tiles_y == f[6] &&
                               (tiles_x == 0) == (tiles_y == 0),
                           "framebuffer tile counts differ from its sizes"))
        return this + 1;
    const uint64_t count = uint64_t(tiles_x) * uint64_t(tiles_y);
    // Has to precede setup, which allocates the tag list for this count.
    if (!deserializer->check_count(count, 4, "framebuffer tiles"))
        return this + 1;
    // The stream holds tile sizes before offsets, while setup expects offsets first, hence the
    // jump in the indices.
    setup(f[1], f[2], f[7], f[8], f[3], f[4]);
    for (DB::Tag& tag : m_tiles)
        deserializer->read(&tag);
    // A stream that ends among the tags would leave the list partly filled, so the whole list is
    // dropped.
    if (!deserializer->is_valid())
        m_tiles.clear();
    return this + 1;
}

// ---------------------------------------------------------------------------------------------

Fb_tile::Fb_tile(int size_x, int size_y, Type_code type)
    : m_size_x(std::max(0, size_x)), m_size_y(std::max(0, size_y)),
      m_bytes_per_pixel(int(ATTR::Type::sizeof_one(type))), m_type(type)
{
    // A fresh tile is black and clear: a frame that writes only some pixels, or none, leaves
    // no stale memory in the others.
    m_pixels.reset(new unsigned char[buffer_bytes() ? buffer_bytes() : 1]());
}

// Makes a deep copy, so the two tiles can be written independently. A source without a buffer
// yields a copy without one.
Fb_tile::Fb_tile(const Fb_tile& other)
    : IMAGE::Tile(other), Element(other), m_size_x(other.m_size_x), m_size_y(other.m_size_y),
      m_bytes_per_pixel(other.m_bytes_per_pixel), m_type(other.m_type)
{
    if (other.m_pixels) {
        // At least one byte is allocated, so a tile of no pixels still has a buffer and differs
        // from a tile that has none.
        m_pixels.reset(new unsigned char[buffer_bytes() ? buffer_bytes() : 1]);
        std::memcpy(m_pixels.get(), other.m_pixels.get(), buffer_bytes());
    }
}

// Does no range check; callers keep x and y inside the tile. In an RGB tile 10 pixels wide, pixel
// (3, 2) starts at byte (3 + 2 * 10) * 3 = 69.
unsigned char* Fb_tile::pixel(int x, int y) const
{
    return m_pixels.get() + (size_t(x) + size_t(y) * size_t(m_size_x)) * size_t(m_bytes_per_pixel);
}

// Either pointer may be null. The component count is 1 whatever the pixel type, since a pixel
// counts as one value of that type.
int Fb_tile::get_format(Type_code* type, int* components) const
{
    if (type)
        *type = m_type;
    if (components)
        *components = 1;
    return 1;
}

// Writes just the channels the type has: for grey, RGB and RGBE types rgba[3] keeps what the
// caller put there. Without a buffer, or for a type with no case here, the whole array stays
// untouched, so callers that need defined values fill it first.
void Fb_tile::get_pixel(int x, int y, float* rgba) const
{
    if (!m_pixels)
        return;
    const unsigned char* p = pixel(x, y);
    float values[4];
    switch (m_type) {
    case ATTR::TYPE_INT8:
        rgba[0] = rgba[1] = rgba[2] = p[0] / 255.0f;
        break;
    case ATTR::TYPE_SCALAR:
        // Copied with memcpy because the buffer is an array of bytes; reading it through a float
        // pointer would break the aliasing rules.
        std::memcpy(values, p, 4);
        rgba[0] = rgba[1] = rgba[2] = values[0];
        break;
    case ATTR::TYPE_COLOR:
        std::memcpy(rgba, p, 16);
        break;
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
        for (int i = 0; i < (m_type == ATTR::TYPE_RGB ? 3 : 4); ++i)
            rgba[i] = p[i] / 255.0f;
        break;
    case ATTR::TYPE_RGBE: {
        const float f = MATH::s_rgbe_powers[p[3]];
        // encode_rgbe truncates each mantissa, so adding a half puts the result in the middle of
        // the step the byte stands for.
        for (int i = 0; i < 3; ++i)
            rgba[i] = (p[i] + 0.5f) * f;
        break;
    }
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
        for (int i = 0; i < (m_type == ATTR::TYPE_RGB_16 ? 3 : 4); ++i) {
            uint16_t w;
            std::memcpy(&w, p + 2 * i, 2);
            rgba[i] = w / 65535.0f;
        }
        break;
    case ATTR::TYPE_RGB_FP:
        std::memcpy(rgba, p, 12);
        break;
    default:
        break;
    }
}

// The reverse of get_pixel, with the same need for coordinates inside the tile. Channels the type
// lacks are dropped, and integer types clamp to 0..1 while float types store values as they are.
void Fb_tile::set_pixel(int x, int y, const float* rgba)
{
    if (!m_pixels)
        return;
    unsigned char* p = pixel(x, y);
    switch (m_type) {
    case ATTR::TYPE_INT8:
        // Colour is reduced to grey first: pure red gives 0.27 * 255 = 68.85 and is stored as 68.
        p[0] = to_byte(luminance(rgba));
        break;
    case ATTR::TYPE_SCALAR: {
        const float l = luminance(rgba);
        std::memcpy(p, &l, 4);
        break;
    }
    case ATTR::TYPE_COLOR:
        std::memcpy(p, rgba, 16);
        break;
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
        for (int i = 0; i < (m_type == ATTR::TYPE_RGB ? 3 : 4); ++i)
            p[i] = to_byte(rgba[i]);
        break;
    case ATTR::TYPE_RGBE:
        // Alpha is lost here, as the fourth byte holds the shared exponent.
        encode_rgbe(rgba, p);
        break;
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
        for (int i = 0; i < (m_type == ATTR::TYPE_RGB_16 ? 3 : 4); ++i) {
            const uint16_t w = to_word(rgba[i]);
            std::memcpy(p + 2 * i, &w, 2);
        }
        break;
    case ATTR::TYPE_RGB_FP:
        std::memcpy(p, rgba, 12);
        break;
    default:
        break;
    }
}

const SERIAL::Serializable* Fb_tile::serialize(SERIAL::Serializer* serializer) const
{
    const int32_t fields[4] = {m_size_x, m_size_y, m_bytes_per_pixel, int32_t(m_type)};
    serializer->write_array(fields, 4);
    // A default-constructed tile ends after its four header fields, with sizes of 0 and no pixel
    // type, a combination deserialize accepts as an empty tile.
    if (!m_pixels)
        return this + 1;
    const size_t pixels = size_t(m_size_x) * size_t(m_size_y);
    const Channels c = channels_of(m_type);
    if (c.count == 0) {
        // Kinds without channels (rgbea among them) travel as their bytes.
        serializer->write(reinterpret_cast<const char*>(m_pixels.get()), buffer_bytes());
        return this + 1;
    }
    const size_t values = pixels * size_t(c.count);
    const unsigned char* data = m_pixels.get();
    if (values == 0) {
        // A tile of no pixels: nothing follows.
    } else if (c.width == 1) {
        serializer->write_array(data, values);
    } else if (c.is_float) {
        // The copy gives write_array properly typed elements instead of a byte buffer. A 2 by 2
        // tile of TYPE_COLOR passes 16 floats, which are 64 bytes.
        std::vector<float> floats(values);
        std::memcpy(floats.data(), data, values * 4);
        serializer->write_array(floats.data(), values);
    } else {
        std::vector<uint16_t> words(values);
        std::memcpy(words.data(), data, values * 2);
        serializer->write_array(words.data(), values);
    }
    return this + 1;
}

SERIAL::Serializable* Fb_tile::deserialize(SERIAL::Deserializer* deserializer)
{
    int32_t f[4] = {};
    deserializer->read_array(f, 4);
    // The old contents go before the first check, so each early return below leaves an empty tile
    // with no pixel type.
    m_pixels.reset();
    m_size_x = m_size_y = m_bytes_per_pixel = 0;
    m_type = ATTR::TYPE_ILLEGAL;
    if (!deserializer->is_valid())
        return this + 1;
    // Codes beyond the type table would be cut to fit the code's type: they name no type.
    Type_code type = f[3] > 0 && f[3] < int32_t(ATTR::TYPE_CODE_COUNT) ? Type_code(f[3]) : ATTR::TYPE_ILLEGAL;
    // Derived from the type and later compared with the stream's figure, so the buffer size
    // matches what get_pixel and set_pixel address.
    const int bytes_per_pixel = type != ATTR::TYPE_ILLEGAL ? int(ATTR::Type::sizeof_one(type)) : 0;
    // A type of no size (a string, a structure) is no pixel type: sizes given with it would
    // promise pixels no byte backs, and a reader walking them would walk for ever.
    if (bytes_per_pixel == 0)
        type = ATTR::TYPE_ILLEGAL;
    // The buffer holds what the pixel type needs; the stream's own byte count must agree.
    if (!SCENE::check_read(deserializer, f[0] >= 0 && f[1] >= 0 && f[2] == bytes_per_pixel,
                           "tile sizes negative or bytes per pixel not those of its type"))
        return this + 1;
    // A tile of no pixel type holds no pixels; its sizes would promise what no byte backs.
    if (type == ATTR::TYPE_ILLEGAL) {
        SCENE::check_read(deserializer, f[0] == 0 && f[1] == 0, "tile of no pixel type with a size");
        return this + 1;
    }
    // A tile of no width holds no rows either: a size the bytes do not back is refused.
    if (!SCENE::check_read(deserializer, (f[0] == 0) == (f[1] == 0), "tile empty along one side only"))
        return this + 1;
    const uint64_t bytes = uint64_t(f[0]) * uint64_t(f[1]) * uint64_t(bytes_per_pixel);
    const Channels c = channels_of(type);
    if (!deserializer->check_count(bytes, 1, "tile pixels"))
        return this + 1;
    // Members take the new layout only now, after the checks have passed.
    m_size_x = f[0];
    m_size_y = f[1];
    m_bytes_per_pixel = bytes_per_pixel;
    m_type = type;
    // Left uninitialised because the reads below fill it; if one of them fails, the buffer is
    // discarded at the end.
    m_pixels.reset(new unsigned char[bytes ? size_t(bytes) : 1]);
    const size_t values = size_t(m_size_x) * size_t(m_size_y) * size_t(c.count);
    if (values == 0 && c.count != 0) {
        // A tile of no pixels: nothing follows.
    } else if (c.count == 0) {
        if (bytes)
            deserializer->read(reinterpret_cast<char*>(m_pixels.get()), size_t(bytes));
    } else if (c.width == 1) {
        deserializer->read_array(m_pixels.get(), values);
    } else if (c.is_float) {
        // Mirrors serialize: values are read as typed elements and then copied into the byte
        // buffer.
        std::vector<float> floats(values);
        deserializer->read_array(floats.data(), values);
        std::memcpy(m_pixels.get(), floats.data(), values * 4);
    } else {
        std::vector<uint16_t> words(values);
        deserializer->read_array(words.data(), values);
        std::memcpy(m_pixels.get(), words.data(), values * 2);
    }
    // A stream that ends within the pixels must not leave a partly filled tile, so sizes and type
    // are reset together with the buffer.
    if (!deserializer->is_valid()) {
        m_pixels.reset();
        m_size_x = m_size_y = m_bytes_per_pixel = 0;
        m_type = ATTR::TYPE_ILLEGAL;
    }
    return this + 1;
}

// ---------------------------------------------------------------------------------------------

Access_fb_tile::Access_fb_tile(DB::Tag tag, DB::Transaction* transaction)
    : m_access(DB::Typed_tag<Fb_tile>(tag), transaction)
{
}

// The count starts at 0, so whoever creates the object pins it once before handing it on.
void Access_fb_tile::pin()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_pins;
}

void Access_fb_tile::unpin()
{
    // The decision is made under the lock, but the delete waits until the lock is released,
    // because the mutex is a member and must not be destroyed while held. Only the step from 1 to
    // 0 deletes; an unpin at count 0 does nothing. After the last unpin the pointer is dead.
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        last = m_pins == 1;
        if (m_pins > 0)
            --m_pins;
    }
    if (last)
        delete this;
}

// If the access holds no tile, rgba is left unchanged, as Fb_tile does when it has no buffer.
void Access_fb_tile::get_pixel(int x, int y, float* rgba) const
{
    if (m_access.get_ptr())
        m_access->get_pixel(x, y, rgba);
}

// Without a tile the return value is 0 and the type illegal, whereas a stored tile answers 1.
int Access_fb_tile::get_format(Type_code* type, int* components) const
{
    if (m_access.get_ptr())
        return m_access->get_format(type, components);
    if (type)
        *type = ATTR::TYPE_ILLEGAL;
    if (components)
        *components = 0;
    return 0;
}

// A missing tile reports size 0, so a loop over its pixels ends at once.
int Access_fb_tile::get_tilesize_x() const
{
    return m_access.get_ptr() ? m_access->get_tilesize_x() : 0;
}

int Access_fb_tile::get_tilesize_y() const
{
    return m_access.get_ptr() ? m_access->get_tilesize_y() : 0;
}

// The pointer leads into the stored tile's own buffer, so keep this object pinned while using it.
const void* Access_fb_tile::get_data() const
{
    return m_access.get_ptr() ? m_access->get_data() : nullptr;
}

} // namespace DBFRAME
} // namespace QV
