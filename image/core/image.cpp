/*
 * Converts between stored pixel types and four floats, and maps picture coordinates to the tiles
 * that hold them. An image turns a pixel position into one slot number, and lookup, creation and
 * copying all work on that number. Two arrays share this index: the shared pointers own the tiles,
 * while the atomic pointers let lookups run without touching a reference count. Both must change
 * together, with a tile finished before its atomic slot shows it. Copies are deep, so two images
 * never share tile storage.
 */
#include "image/core/image.h"

#include "image/core/pixel.h"

#include <cstring>

namespace QV {
namespace IMAGE {

namespace {

// Grey weights of single pixels written into grey tiles.
const float TILE_GREY_R = 0.27f;
const float TILE_GREY_G = 0.67f;
const float TILE_GREY_B = 0.06f;

// The three weights add up to 1, so a neutral colour keeps its value apart from rounding: (0.5,
// 0.5, 0.5) gives 0.5, while pure red gives 0.27.
inline float tile_luminance(const float* c)
{
    return (TILE_GREY_R * c[0] + TILE_GREY_G * c[1]) + TILE_GREY_B * c[2];
}

} // namespace

// --- Image_tile -----------------------------------------------------------------------

Image_tile::Image_tile(int tile_size_x, int tile_size_y, Type_code type, Image* image)
    : m_tile_size_x(tile_size_x), m_tile_size_y(tile_size_y),
      m_components(static_cast<int>(ATTR::Type::component_count(type))),
      m_bytes_per_component(0), m_bytes_per_pixel(static_cast<int>(ATTR::Type::sizeof_one(type))),
      m_size(0), m_loaded(false), m_image(image), m_origin_x(0), m_origin_y(0), m_layer(0),
      m_type(type)
{
    // Guards the division for a type that reports no components; the component size then stays 0.
    if (m_components > 0)
        m_bytes_per_component = m_bytes_per_pixel / m_components;
    // A tile with a non-positive side gets size 0. It still allocates one byte below, so the data
    // pointer is never null. For a 64 by 64 tile of 4-byte pixels the size is 16384.
    if (tile_size_x > 0 && tile_size_y > 0)
        m_size = static_cast<std::uint64_t>(tile_size_x) * static_cast<std::uint64_t>(tile_size_y) *
                 static_cast<std::uint64_t>(m_bytes_per_pixel);
    m_data.reset(new unsigned char[m_size ? m_size : 1]);
}

// The loaded flag is read here, before the bytes are copied. If it is set, its acquire load
// guarantees that the copied bytes are complete; if the source is finished later, the copy merely
// stays marked as not loaded. The image pointer starts out null because the copy belongs to no
// grid until Image::copy_from() places it in one.
Image_tile::Image_tile(const Image_tile& other)
    : Tile(), m_tile_size_x(other.m_tile_size_x), m_tile_size_y(other.m_tile_size_y),
      m_components(other.m_components), m_bytes_per_component(other.m_bytes_per_component),
      m_bytes_per_pixel(other.m_bytes_per_pixel), m_size(other.m_size),
      m_loaded(other.is_loaded()), m_image(nullptr), m_origin_x(other.m_origin_x),
      m_origin_y(other.m_origin_y), m_layer(other.m_layer), m_type(other.m_type)
{
    m_data.reset(new unsigned char[m_size ? m_size : 1]);
    std::memcpy(m_data.get(), other.m_data.get(), m_size);
}

Image_tile& Image_tile::operator=(const Image_tile& other)
{
    if (this == &other)
        return *this;
    // The new buffer is allocated before any member changes, so a failed allocation leaves this
    // tile as it was. The image pointer is not assigned: the tile stays in the image that holds
    // it.
    std::unique_ptr<unsigned char[]> data(new unsigned char[other.m_size ? other.m_size : 1]);
    std::memcpy(data.get(), other.m_data.get(), other.m_size);
    m_data = std::move(data);
    m_tile_size_x = other.m_tile_size_x;
    m_tile_size_y = other.m_tile_size_y;
    m_components = other.m_components;
    m_bytes_per_component = other.m_bytes_per_component;
    m_bytes_per_pixel = other.m_bytes_per_pixel;
    m_size = other.m_size;
    m_origin_x = other.m_origin_x;
    m_origin_y = other.m_origin_y;
    m_layer = other.m_layer;
    m_type = other.m_type;
    // Comes last because its release store publishes the bytes and the description written above.
    set_loaded(other.is_loaded());
    return *this;
}

Image_tile::~Image_tile() = default;

int Image_tile::get_format(Type_code* type, int* components) const
{
    if (type)
        *type = m_type;
    if (components)
        *components = m_components;
    return m_components;
}

// Grey types spread their one value over the first three floats. The integer, scalar and
// three-float cases without alpha leave c[3] as the caller set it, so a caller that needs alpha
// there must fill it in beforehand.
void Image_tile::get_pixel(int x, int y, float* c) const
{
    // Rows are packed without padding. In a tile 64 pixels wide with 4 bytes per pixel, pixel (3,
    // 2) starts at (2 * 64 + 3) * 4 = 524. There is no range check.
    const unsigned char* p =
        m_data.get() + (static_cast<std::size_t>(y) * m_tile_size_x + x) * m_bytes_per_pixel;
    using namespace PIXEL;
    switch (m_type) {
    case ATTR::TYPE_INT8: c[0] = c[1] = c[2] = p[0] * INV_255; break;
    case ATTR::TYPE_SCALAR: c[0] = c[1] = c[2] = load<float>(p, 0); break;
    case ATTR::TYPE_COLOR: std::memcpy(c, p, 16); break;
    case ATTR::TYPE_RGB:
        for (int i = 0; i < 3; ++i)
            c[i] = p[i] * INV_255;
        break;
    case ATTR::TYPE_RGBA:
        for (int i = 0; i < 4; ++i)
            c[i] = p[i] * INV_255;
        break;
    case ATTR::TYPE_RGBE: decode_rgbe(p, c); break;
    case ATTR::TYPE_RGB_16:
        for (unsigned i = 0; i < 3; ++i)
            c[i] = load<std::uint16_t>(p, i) * INV_65535;
        break;
    case ATTR::TYPE_RGBA_16:
        for (unsigned i = 0; i < 4; ++i)
            c[i] = load<std::uint16_t>(p, i) * INV_65535;
        break;
    case ATTR::TYPE_RGB_FP: std::memcpy(c, p, 12); break;
    default: break;
    }
}

// Mirrors get_pixel(), but grey types keep only the luminance, so colour is lost on the way:
// writing (1, 0, 0) to a scalar tile reads back as 0.27 in all three channels. The loaded flag is
// left to the caller.
void Image_tile::set_pixel(int x, int y, const float* c)
{
    unsigned char* p =
        m_data.get() + (static_cast<std::size_t>(y) * m_tile_size_x + x) * m_bytes_per_pixel;
    using namespace PIXEL;
    switch (m_type) {
    case ATTR::TYPE_INT8: p[0] = q8(255.0f * tile_luminance(c)); break;
    case ATTR::TYPE_SCALAR: store<float>(p, 0, tile_luminance(c)); break;
    case ATTR::TYPE_COLOR: std::memcpy(p, c, 16); break;
    case ATTR::TYPE_RGB:
        for (int i = 0; i < 3; ++i)
            p[i] = q8(255.0f * c[i]);
        break;
    case ATTR::TYPE_RGBA:
        for (int i = 0; i < 4; ++i)
            p[i] = q8(255.0f * c[i]);
        break;
    case ATTR::TYPE_RGBE: to_rgbe(c, p); break;
    case ATTR::TYPE_RGB_16:
        for (unsigned i = 0; i < 3; ++i)
            store<std::uint16_t>(p, i, q16(65535.0f * c[i]));
        break;
    case ATTR::TYPE_RGBA_16:
        for (unsigned i = 0; i < 4; ++i)
            store<std::uint16_t>(p, i, q16(65535.0f * c[i]));
        break;
    case ATTR::TYPE_RGB_FP: std::memcpy(p, c, 12); break;
    default: break;
    }
}

// --- Image ----------------------------------------------------------------------------

Image::Image()
    : m_type(ATTR::TYPE_ILLEGAL), m_size_x(0), m_size_y(0), m_tile_size_x(0), m_tile_size_y(0),
      m_tiles_x(0), m_tiles_y(0), m_offset_x(0), m_offset_y(0), m_level(nullptr)
{
}

Image::Image(Type_code type, int size_x, int size_y, int offset_x, int offset_y, int tile_size_x,
             int tile_size_y, Miplevel* level)
    : m_type(type), m_size_x(size_x), m_size_y(size_y), m_tile_size_x(0), m_tile_size_y(0),
      m_tiles_x(0), m_tiles_y(0), m_offset_x(offset_x), m_offset_y(offset_y), m_level(level)
{
    set_up(tile_size_x, tile_size_y);
}

void Image::set_up(int tile_size_x, int tile_size_y)
{
    // Clamping keeps a small picture from paying for a large tile: 50 pixels with a tile size of
    // 64 gives one tile of 50.
    m_tile_size_x = tile_size_x < m_size_x ? tile_size_x : m_size_x;
    m_tile_size_y = tile_size_y < m_size_y ? tile_size_y : m_size_y;
    if (m_tile_size_x <= 0 || m_tile_size_y <= 0) {
        // An empty image still gets a grid of one slot, but slot_of() refuses every position in
        // it, so the slot stays empty.
        m_tiles_x = m_tiles_y = 1;
    } else {
        m_tiles_x = m_size_x / m_tile_size_x;
        // Rounds up so that a partial tile at the edge is counted: 100 / 64 is 1 with 36 left
        // over, hence 2 tiles. The edge tile is still allocated at full size. A tile size of 1
        // always divides evenly and needs no such step.
        if (m_tile_size_x > 1 && (m_tiles_x == 0 || m_size_x % m_tile_size_x > 0))
            ++m_tiles_x;
        m_tiles_y = m_size_y / m_tile_size_y;
        if (m_tile_size_y > 1 && (m_tiles_y == 0 || m_size_y % m_tile_size_y > 0))
            ++m_tiles_y;
    }
    std::size_t n = static_cast<std::size_t>(m_tiles_x) * static_cast<std::size_t>(m_tiles_y);
    m_tiles.assign(n, STLEXT::Shared_ptr<Image_tile>());
    m_slots.reset(new std::atomic<Image_tile*>[n ? n : 1]);
    for (std::size_t i = 0; i < n; ++i)
        m_slots[i].store(nullptr, std::memory_order_relaxed);
}

// Leaves m_level alone: the copy constructor takes the source's level, assignment keeps the
// target's own, and a copied Miplevel sets it afterwards.
void Image::copy_from(const Image& other)
{
    m_type = other.m_type;
    m_size_x = other.m_size_x;
    m_size_y = other.m_size_y;
    m_offset_x = other.m_offset_x;
    m_offset_y = other.m_offset_y;
    m_tile_size_x = other.m_tile_size_x;
    m_tile_size_y = other.m_tile_size_y;
    m_tiles_x = other.m_tiles_x;
    m_tiles_y = other.m_tiles_y;
    std::size_t n = other.m_tiles.size();
    m_tiles.assign(n, STLEXT::Shared_ptr<Image_tile>());
    m_slots.reset(new std::atomic<Image_tile*>[n ? n : 1]);
    for (std::size_t i = 0; i < n; ++i) {
        m_slots[i].store(nullptr, std::memory_order_relaxed);
        if (other.m_tiles[i]) {
            Image_tile* copy = new Image_tile(*other.m_tiles[i]);
            // The tile's copy constructor cleared this pointer; it has to name the new owner
            // before the slot shows the tile.
            copy->m_image = this;
            m_tiles[i].reset(copy);
            m_slots[i].store(copy, std::memory_order_release);
        }
    }
}

Image::Image(const Image& other) : Canvas(), m_level(other.m_level)
{
    copy_from(other);
}

Image& Image::operator=(const Image& other)
{
    if (this != &other) {
        // Frees the old tiles while the slots still point at them, so no other thread may use this
        // image during an assignment.
        m_tiles.clear();
        copy_from(other);
    }
    return *this;
}

Image::~Image() = default;

long Image::slot_of(int x, int y) const
{
    // As unsigned numbers, negative coordinates become huge, so one comparison per axis rejects
    // both ends. It also rejects everything in a default-constructed image, whose slot array does
    // not exist.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(m_size_x) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(m_size_y))
        return -1;
    if (m_tile_size_x <= 0 || m_tile_size_y <= 0)
        return -1;
    // The offset shifts the position within the grid, which is why the result is checked again
    // against the tile counts. Without an offset, pixel (70, 10) in a grid 2 wide with tiles of 64
    // has column 1 and row 0, so slot 1.
    long col = (static_cast<long>(x) + m_offset_x) / m_tile_size_x;
    long row = (static_cast<long>(y) + m_offset_y) / m_tile_size_y;
    if (col < 0 || row < 0 || col >= m_tiles_x || row >= m_tiles_y)
        return -1;
    return row * m_tiles_x + col;
}

Image_tile* Image::get_image_tile(int x, int y) const
{
    long slot = slot_of(x, y);
    if (slot < 0)
        return nullptr;
    // Pairs with the release store in create_tile(): a thread that sees the pointer also sees the
    // tile's type, size and origin.
    return m_slots[slot].load(std::memory_order_acquire);
}

Tile* Image::get_tile(int x, int y, int) const
{
    return get_image_tile(x, y);
}

void Image::get_format(Type_code* type, int* components, int) const
{
    if (type)
        *type = m_type;
    if (components)
        *components = static_cast<int>(ATTR::Type::component_count(m_type));
}

Image_tile* Image::create_tile(int x, int y, int layer)
{
    long slot = slot_of(x, y);
    if (slot < 0)
        return nullptr;
    // Undoes the slot formula: slot 5 in a grid 3 wide is column 2, row 1, so with tiles of 64 the
    // origin is (128, 64).
    long col = slot % m_tiles_x;
    long row = slot / m_tiles_x;
    Image_tile* tile = new Image_tile(m_tile_size_x, m_tile_size_y, m_type, this);
    tile->m_origin_x = static_cast<int>(col * m_tile_size_x);
    tile->m_origin_y = static_cast<int>(row * m_tile_size_y);
    tile->m_layer = layer;
    STLEXT::Shared_ptr<Image_tile> held(tile);
    // The tile is complete apart from its pixels, so lookups may find it now. The slot changes
    // before the swap, so a replaced tile moves into `held` and loses this image's ownership only
    // once the slot no longer names it.
    m_slots[slot].store(tile, std::memory_order_release);
    m_tiles[slot].swap(held);
    return tile;
}

Type_code Image::get_attr_type() const
{
    return is_valid_color_format(m_type) ? m_type : ATTR::TYPE_ILLEGAL;
}

} // namespace IMAGE
} // namespace QV
