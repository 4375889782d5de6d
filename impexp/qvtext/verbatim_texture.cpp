/*
 * Collects the raw pixel bytes of an inline texture and builds an image from them. The constructor
 * derives the pixel type from kind and depth and, if the size is valid, the number of bytes
 * expected. add_data() may then be called repeatedly, and create_image() finally writes the bytes
 * into a single tile, flipping the row order and widening 16-bit scalars to floats. Two pixel
 * sizes run through the code, the one given in the data and the one stored in the image, and they
 * must not be mixed up.
 */
#include "impexp/qvtext/verbatim_texture.h"

#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "scene/element/dbimage.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace IMPQV {
namespace {

// Bytes of one pixel as the statement writes it: three 16-bit components for vector3i.
size_t given_pixel_size(ATTR::Type_code type)
{
    return type == ATTR::TYPE_VECTOR3I ? 6 : ATTR::Type::sizeof_one(type);
}

} // namespace

ATTR::Type_code Verbatim_texture_tracker::retrieve_type(int kind, int32_t depth)
{
    // Rows follow Tex_type, columns are 1, 2 and 4 bytes per component. Kind 2 with depth 2 gives
    // TYPE_VECTOR3I.
    static const ATTR::Type_code table[3][3] = {
        {ATTR::TYPE_RGBA, ATTR::TYPE_RGBA_16, ATTR::TYPE_COLOR},
        {ATTR::TYPE_INT8, ATTR::TYPE_INT16, ATTR::TYPE_SCALAR},
        {ATTR::TYPE_RGB, ATTR::TYPE_VECTOR3I, ATTR::TYPE_RGB_FP},
    };
    if (kind < 0 || kind > 2)
        return ATTR::TYPE_ILLEGAL;
    const int column = depth == 2 ? 1 : depth == 4 ? 2 : 0;
    return table[kind][column];
}

ATTR::Type_code Verbatim_texture_tracker::stored_type(ATTR::Type_code type)
{
    if (type == ATTR::TYPE_INT16)
        return ATTR::TYPE_SCALAR;
    if (type == ATTR::TYPE_VECTOR3I)
        return ATTR::TYPE_RGB_16;
    return type;
}

Verbatim_texture_tracker::Verbatim_texture_tracker(int32_t x, int32_t y, int32_t depth, int kind)
    : m_x(x), m_y(y), m_depth(depth), m_type(retrieve_type(kind, depth))
{
    // For an invalid texture m_needed stays 0, which makes add_data() ignore its input.
    if (is_valid(nullptr)) {
        m_needed = uint64_t(x) * uint64_t(y) * given_pixel_size(m_type);
        m_data.reserve(size_t(m_needed));
    }
}

bool Verbatim_texture_tracker::is_valid(const char** reason) const
{
    const char* why = nullptr;
    // The type is tested before the pixel sizes are asked for, so they are computed for a real
    // type only.
    if (m_x <= 0 || m_y <= 0)
        why = "its width and height must be above 0";
    else if (m_type == ATTR::TYPE_ILLEGAL)
        why = "its kind has no pixel type";
    else if (uint64_t(m_x) * uint64_t(m_y) *
                 std::max(ATTR::Type::sizeof_one(stored_type(m_type)), given_pixel_size(m_type)) >
             MAX_BYTES)
        why = "its pixels would take more than 256 MiB";
    if (reason)
        *reason = why;
    return !why;
}

void Verbatim_texture_tracker::add_data(const unsigned char* bytes, size_t count)
{
    if (!bytes || count == 0 || m_data.size() >= m_needed)
        return;
    // Clips the last piece: with 12 bytes needed and 10 held, a piece of 5 adds 2.
    count = size_t(std::min<uint64_t>(count, m_needed - m_data.size()));
    m_data.insert(m_data.end(), bytes, bytes + count);
}

DBIMAGE::Image* Verbatim_texture_tracker::create_image() const
{
    if (!is_valid(nullptr))
        return nullptr;
    const ATTR::Type_code type = stored_type(m_type);
    // The unique_ptr frees the mipmap on the early returns below; release() at the end passes it
    // to the image.
    std::unique_ptr<IMAGE::Mipmap> mipmap(new IMAGE::Mipmap(type, false));
    const unsigned width = unsigned(m_x), height = unsigned(m_y);
    if (!mipmap->create_level(type, width, height, 1, 0, width, height, false))
        return nullptr;
    IMAGE::Tile* tile = mipmap->create_tile(0, 0, 0, 0, true);
    if (!tile)
        return nullptr;
    const size_t given_pixel = given_pixel_size(m_type);
    const size_t stored_pixel = ATTR::Type::sizeof_one(type);
    const size_t row_given = size_t(width) * given_pixel;
    const size_t row_stored = size_t(width) * stored_pixel;
    auto* target = static_cast<unsigned char*>(tile->get_data());
    for (unsigned row = 0; row < height; ++row) {
        // The last row of the data is row 0 of the image.
        const size_t from = size_t(height - 1 - row) * row_given;
        // Short data leaves the top image rows unwritten, because those come from its end. The row
        // where the data stops is copied in part.
        if (from >= m_data.size())
            continue;
        const size_t available = std::min(row_given, m_data.size() - from);
        unsigned char* out = target + size_t(row) * row_stored;
        if (m_type == ATTR::TYPE_INT16) {
            // Each 2-byte value becomes a 4-byte float from 0 to 1: the value at byte 6 goes to
            // byte 12, and 65535 becomes 1.0. A single byte left at the end is skipped. memcpy is
            // used because the source need not be aligned.
            for (size_t i = 0; i + 2 <= available; i += 2) {
                uint16_t v;
                std::memcpy(&v, &m_data[from + i], 2);
                const float f = float(v) / 65535.0f;
                std::memcpy(out + i / 2 * 4, &f, 4);
            }
        } else {
            // A plain copy works here because the given and stored layouts of these types match.
            std::memcpy(out, &m_data[from], available);
        }
    }
    static_cast<IMAGE::Image_tile*>(tile)->set_loaded();
    mipmap->set_writable(true);
    mipmap->set_miplevels_in_file(1);
    return new DBIMAGE::Image(mipmap.release());
}

} // namespace IMPQV
} // namespace QV
