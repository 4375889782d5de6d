/*
 * Reads, holds and writes DDS pictures as lists of byte surfaces. load has load_header turn the
 * file header into kind, format, component count and size, and these members then steer the size,
 * flip and reorder helpers, so they must be set before any of those run. Surfaces are read face by
 * face, each top level followed by its smaller levels, and save writes them back in that same
 * order. In memory, uncompressed 8-bit pixels are in R, G, B(, A) order, while save emits B, G,
 * R(, A) with matching masks. The flip argument means the same in load and save, so using one
 * value for both gives back the same picture.
 */
#include "image/dds/dds_image.h"

#include "base/disk/replacement.h"

#include "base/disk/file.h"
#include "image/core/log_macro.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace DDS {

namespace {

const SYSTEM::Module_id M = SYSTEM::M_DDS;
const LOG::ILogger::Category IO = LOG::ILogger::IO;

// Widest picture and most mip levels the loader takes; the mipmap holds 20 levels.
const std::uint32_t MAX_DIMENSION = 65535;
// A side of 65535 pixels halves down to 1 in 16 levels, so together with MAX_DIMENSION the full
// chain is the tighter limit.
const std::uint32_t MAX_LEVELS = 20;

// Packs the first character into the lowest byte, which is how a little-endian header field reads:
// "DXT1" gives 0x31545844. The casts through unsigned char keep characters above 127 from
// spreading sign bits over the other bytes.
std::uint32_t fourcc(const char* text)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// The next mip extent, rounded down but never below 1: 5 gives 2, 2 gives 1, and 1 stays 1.
unsigned int half(unsigned int v)
{
    return v > 1 ? v / 2 : 1;
}

} // namespace

// --- surfaces -------------------------------------------------------------------------

void Surface_dds::create(unsigned int width, unsigned int height, unsigned int depth,
                         std::uint64_t size, const unsigned char* pixels)
{
    // The old pixels go first, so the pixels argument must not point into this surface's own
    // buffer. The size is taken as given and not compared with the extents. A null pointer gives a
    // surface of that many zero bytes.
    clear();
    m_width = width;
    m_height = height;
    m_depth = depth;
    if (pixels)
        m_pixels.assign(pixels, pixels + size);
    else
        m_pixels.assign(static_cast<std::size_t>(size), 0);
}

void Surface_dds::clear()
{
    m_pixels.clear();
    m_width = m_height = m_depth = 0;
}

// A new top level drops the mip surfaces of the former picture, so add_mipmap has to come after
// this call.
void Texture_dds::create(unsigned int width, unsigned int height, unsigned int depth,
                         std::uint64_t size, const unsigned char* pixels)
{
    Surface_dds::create(width, height, depth, size, pixels);
    m_mipmaps.clear();
}

void Texture_dds::clear()
{
    Surface_dds::clear();
    m_mipmaps.clear();
}

// --- image ----------------------------------------------------------------------------

Image_dds::Image_dds()
    : m_format(DDS_NONE), m_components(0), m_component_size(0), m_kind(KIND_NONE), m_valid(false),
      m_type(ATTR::TYPE_ILLEGAL), m_mipmap_count(0)
{
}

// Component size, type and file name keep their old values here, so emptiness shows in is_valid,
// the kind and the texture count, not in those members.
void Image_dds::clear()
{
    m_format = DDS_NONE;
    m_components = 0;
    m_kind = KIND_NONE;
    m_valid = false;
    m_textures.clear();
    m_mipmap_count = 0;
}

// Counts 4 by 4 blocks, rounding partial ones up: 6 by 6 pixels make 2 by 2 blocks, 32 bytes for
// DXT1 and 64 for the other two. The largest accepted side gives 16384 * 16384 * 16 bytes, which
// is 2^32 and would wrap to 0 in 32 bits.
std::uint64_t Image_dds::size_dxtc(std::uint64_t width, std::uint64_t height) const
{
    return ((width + 3) / 4) * ((height + 3) / 4) * block_size();
}

// Rows are packed without padding, so the pitch in the header plays no part in how much is read.
std::uint64_t Image_dds::size_rgb(std::uint64_t width, std::uint64_t height) const
{
    return static_cast<std::uint64_t>(m_component_size) * m_components * width * height;
}

// Counts the top level too: 8 by 2 by 1 goes through 4 by 1, 2 by 1 and 1 by 1, which makes 4. The
// loop runs until the longest side has reached 1, while shorter sides wait at 1.
unsigned int Image_dds::full_chain(unsigned int width, unsigned int height, unsigned int depth)
{
    unsigned int n = 1;
    while (width > 1 || height > 1 || depth > 1) {
        width = half(width);
        height = half(height);
        depth = half(depth);
        ++n;
    }
    return n;
}

namespace {

// D3D_UNKNOWN sends load_header on to the ordinary flag tests; D3D_REFUSED means the number was
// recognised but has no matching pixel layout here, and ends the load.
enum Direct3d_layout { D3D_UNKNOWN, D3D_REFUSED, D3D_RGBA, D3D_L8, D3D_L16 };

// Some writers put a Direct3D format number where the pixel-format flags belong. The number
// is honoured only when the bit count agrees with it: the common flag words (0x40, 0x41,
// 0x20000) never are such numbers, but a few flag words are (0x20, palette indices, is 32),
// and a file whose bit count says otherwise is read by its flags. A table match without
// masks gets the masks of its Direct3D layout, so that channel reordering keeps the bytes.
Direct3d_layout direct3d_format(Dds_header* header)
{
    const std::uint32_t bits = header->pf_rgb_bit_count;
    const bool no_masks = !header->pf_r_mask && !header->pf_g_mask && !header->pf_b_mask && !header->pf_a_mask;
    switch (header->pf_flags) {
    case 32:   // A8B8G8R8: R, G, B, A bytes
    case 33:   // X8B8G8R8: R, G, B and a byte to ignore
        if (bits != 32)
            return D3D_UNKNOWN;
        // Masks the file does supply are kept. Without any, reorder_rgba would AND the bytes with
        // zero and blank the picture.
        if (no_masks) {
            header->pf_r_mask = 0xff;
            header->pf_g_mask = 0xff00;
            header->pf_b_mask = 0xff0000;
            // For 33 the alpha mask stays 0, which reorder_rgba takes as the sign to set the
            // fourth byte to 255.
            header->pf_a_mask = header->pf_flags == 32 ? 0xff000000u : 0;
        }
        return D3D_RGBA;
    case 50:   // L8
        if (bits != 8)
            return D3D_UNKNOWN;
        if (no_masks)
            header->pf_r_mask = 0xff;
        return D3D_L8;
    case 81:   // L16
        // No masks are needed here: load_header sets a component size of 2 for this layout, and
        // reorder_rgba leaves such surfaces alone.
        return bits == 16 ? D3D_L16 : D3D_UNKNOWN;
    // Unlike the cases above, these are refused whatever the bit count says.
    case 24: case 25: case 26: case 27:   // X1R5G5B5, A1R5G5B5, A4R4G4B4, R3G3B2
    case 34: case 35:                     // G16R16, A2R10G10B10
    case 40: case 41: case 51:            // A8P8, P8, A8L8
        return D3D_REFUSED;
    default:
        return D3D_UNKNOWN;
    }
}

} // namespace

// The file must stand at its first byte. The header is filled by a raw read, so its fields come
// out right on a little-endian host. On success the members that size_of, flip and reorder_rgba
// depend on are set; on failure some of them may already have changed, and load then returns
// without marking the image valid.
bool Image_dds::load_header(DISK::File* file, Dds_header* header)
{
    char magic[4];
    if (file->read(magic, 4) != 4 || std::memcmp(magic, "DDS ", 4) != 0)
        return false;
    if (file->read(header, sizeof(Dds_header)) != static_cast<std::int64_t>(sizeof(Dds_header)))
        return false;
    const char* name = file->get_path().c_str();
    m_kind = KIND_FLAT;
    if (header->caps2 & 0x200)
        m_kind = KIND_CUBEMAP;
    // The volume test comes last and wins if both bits are set. A volume bit with a depth of 0
    // leaves the kind as it was.
    if ((header->caps2 & 0x200000) && header->depth != 0)
        m_kind = KIND_VOLUME;
    m_component_size = 1;
    m_format = DDS_NONE;
    unsigned int depth = header->depth ? header->depth : 1;
    // These limits also keep the later size products within 64 bits: 16 bytes a pixel times three
    // sides of 65535 stays below 2^52.
    if (header->width == 0 || header->height == 0 || header->width > MAX_DIMENSION ||
        header->height > MAX_DIMENSION || depth > MAX_DIMENSION) {
        QV_IMAGE_LOG(error(M, IO, 4, "The DDS file %s has a picture of %u by %u by %u pixels, which is not read",
                           name, header->width, header->height, depth));
        return false;
    }
    // Counts of 0 and 1 both mean the top level alone. A 256 by 256 picture that claims 12 levels
    // is cut to 9, since 256 halves to 1 in eight steps; without the cut, load would go on asking
    // for 1 by 1 surfaces the file need not have.
    unsigned int count = header->mipmap_count > 1 ? header->mipmap_count : 1;
    m_mipmap_count = std::min(std::min(count, full_chain(header->width, header->height,
                                                         m_kind == KIND_VOLUME ? depth : 1)),
                              MAX_LEVELS);
    bool known = false;
    if (header->pf_flags & 0x4) {
        std::uint32_t code = header->pf_fourcc;
        if (code == 111 || code == 112 || code == 113 || code == 115) {
            QV_IMAGE_LOG(error(M, IO, 1, "The floating point pixel format of %s is not supported", name));
            return false;
        }
        known = true;
        // Codes 114 and 116 stay DDS_NONE with four bytes a component, so they are sized and
        // flipped as plain rows and skipped by reorder_rgba.
        if (code == 114) {
            m_components = 1;
            m_type = ATTR::TYPE_SCALAR;
            m_component_size = 4;
        } else if (code == 116) {
            m_components = 4;
            m_type = ATTR::TYPE_COLOR;
            m_component_size = 4;
        } else if (code == fourcc("DXT1")) {
            m_format = DDS_DXT1;
            m_components = 3;
            m_type = ATTR::TYPE_RGB;
        } else if (code == fourcc("DXT3")) {
            m_format = DDS_DXT3;
            m_components = 4;
            m_type = ATTR::TYPE_RGBA;
        } else if (code == fourcc("DXT5")) {
            m_format = DDS_DXT5;
            m_components = 4;
            m_type = ATTR::TYPE_RGBA;
        } else {
            known = false;
        }
    }
    // None of the numbers in the table has bit 0x4 set, so leaving out files with that flag loses
    // no match.
    if (!known && !(header->pf_flags & 0x4))
        switch (direct3d_format(header)) {
        case D3D_REFUSED:
            QV_IMAGE_LOG(error(M, IO, 2, "The unsigned byte pixel format of %s is not supported", name));
            return false;
        case D3D_RGBA:
            m_components = 4;
            m_type = ATTR::TYPE_RGBA;
            known = true;
            break;
        case D3D_L8:
            m_components = 1;
            m_type = ATTR::TYPE_INT8;
            known = true;
            break;
        case D3D_L16:
            m_components = 1;
            m_component_size = 2;
            m_type = ATTR::TYPE_INT16;
            known = true;
            break;
        default:
            break;
        }
    if (!known) {
        // Together with the 24-bit and 8-bit cases below, this takes back what save writes: 0x41
        // with 32 bits, 0x40 with 24 bits, and 0x20000 with 8 bits. The 8-bit case looks at the
        // bit count alone.
        if ((header->pf_flags == 0x41 || header->pf_flags == 0x40) && header->pf_rgb_bit_count == 32) {
            m_components = 4;
            m_type = ATTR::TYPE_RGBA;
        } else if (header->pf_flags == 0x40 && header->pf_rgb_bit_count == 24) {
            m_components = 3;
            m_type = ATTR::TYPE_RGB;
        } else if (header->pf_rgb_bit_count == 8) {
            m_components = 1;
            m_type = ATTR::TYPE_INT8;
        } else {
            QV_IMAGE_LOG(error(M, IO, 3, "The pixel format of %s is not supported", name));
            return false;
        }
    }
    return true;
}

bool Image_dds::load(DISK::File* file, bool flip_rows)
{
    clear();
    Dds_header header;
    std::memset(&header, 0, sizeof header);
    if (!load_header(file, &header))
        return false;
    m_filename = file->get_path();
    // Cube faces get the opposite of the request: with flip_rows true, a flat picture is turned
    // over and cube faces stay as stored.
    bool effective = m_kind == KIND_CUBEMAP ? !flip_rows : flip_rows;
    unsigned int w = header.width, h = header.height, d = header.depth ? header.depth : 1;
    unsigned int faces = m_kind == KIND_CUBEMAP ? 6 : 1;
    // The size is taken once and compared with the read position before each surface, so that a
    // header claiming huge extents fails before memory is allocated for them.
    std::int64_t file_size = file->filesize();
    std::vector<unsigned char> bytes;
    // Reads one surface; false when the file holds fewer bytes than it needs.
    auto read_surface = [&](unsigned int sw, unsigned int sh, unsigned int sd, Surface_dds& surface) {
        std::uint64_t size = size_of(sw, sh) * sd;
        std::int64_t left = file_size - file->tell();
        if (size == 0 || left < 0 || size > static_cast<std::uint64_t>(left)) {
            QV_IMAGE_LOG(error(M, IO, 5, "The DDS file %s ends before its surfaces do", m_filename.c_str()));
            return false;
        }
        // One buffer serves all surfaces; create copies the bytes out of it, so the next read may
        // overwrite them.
        bytes.resize(static_cast<std::size_t>(size));
        if (file->read(bytes.data(), size) != static_cast<std::int64_t>(size)) {
            QV_IMAGE_LOG(error(M, IO, 5, "The DDS file %s ends before its surfaces do", m_filename.c_str()));
            return false;
        }
        surface.create(sw, sh, sd, size, bytes.data());
        if (effective)
            flip(surface);
        // Does nothing for block-compressed data or for components wider than a byte, so those
        // surfaces keep the file's bytes.
        reorder_rgba(surface, header);
        return true;
    };
    for (unsigned int t = 0; t < faces; ++t) {
        m_textures.push_back(Texture_dds());
        Texture_dds& texture = m_textures.back();
        Texture_dds top;
        if (!read_surface(w, h, d, top)) {
            // A file that ends early leaves an empty image, not one with some of its faces or
            // levels.
            clear();
            return false;
        }
        texture = top;
        // The extents are halved step by step just as full_chain does, so the level count and the
        // surface sizes agree. A depth of 1 stays 1.
        unsigned int mw = half(w), mh = half(h), md = half(d);
        for (unsigned int level = 1; level < m_mipmap_count; ++level) {
            Surface_dds surface;
            if (!read_surface(mw, mh, md, surface)) {
                clear();
                return false;
            }
            texture.add_mipmap(surface);
            mw = half(mw);
            mh = half(mh);
            md = half(md);
        }
    }
    // Turning cube faces over also exchanges up and down, so the +Y and -Y faces trade places.
    // save makes the same exchange when it writes.
    if (m_kind == KIND_CUBEMAP && effective)
        std::swap(m_textures[2], m_textures[3]);
    m_valid = true;
    return true;
}

// Exchanges n bytes one at a time. The two ranges must not overlap, which holds in flip because
// the two rows it passes are different ones.
void Image_dds::swap(void* a, void* b, unsigned int n)
{
    unsigned char* x = static_cast<unsigned char*>(a);
    unsigned char* y = static_cast<unsigned char*>(b);
    for (unsigned int i = 0; i < n; ++i)
        std::swap(x[i], y[i]);
}

// A DXT1 block is 8 bytes: two colours in bytes 0 to 3, then one index byte for each pixel row.
// Reversing bytes 4 to 7 turns the block over, and the colours must stay where they are.
void Image_dds::flip_blocks_dxtc1(unsigned char* blocks, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i, blocks += 8) {
        std::swap(blocks[4], blocks[7]);
        std::swap(blocks[5], blocks[6]);
    }
}

// A DXT3 block starts with 8 alpha bytes, two for each pixel row, so pairs are exchanged: 0-1 with
// 6-7 and 2-3 with 4-5. The colour half follows at byte 8, which puts its row indices at 12 to 15.
void Image_dds::flip_blocks_dxtc3(unsigned char* blocks, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i, blocks += 16) {
        swap(blocks + 0, blocks + 6, 2);
        swap(blocks + 2, blocks + 4, 2);
        std::swap(blocks[12], blocks[15]);
        std::swap(blocks[13], blocks[14]);
    }
}

// Bytes 0 and 1 are the alpha end points and stay put. The other six bytes hold 16 indices of 3
// bits, 12 bits a row, so rows do not end on byte boundaries and have to be moved as bit groups in
// one 48-bit number.
void Image_dds::flip_dxt5_alpha(unsigned char* block)
{
    std::uint64_t t = 0;
    for (int i = 0; i < 6; ++i)
        t |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    // The four terms move row 3 (bits 36 to 47) to row 0, row 2 to row 1, row 1 to row 2 and row 0
    // to row 3. The masks cut off the bits of neighbouring rows.
    std::uint64_t r = (t >> 36) | ((t >> 12) & 0xfff000ull) | ((t << 12) & 0xfff000000ull) |
                      ((t << 36) & 0xfff000000000ull);
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<unsigned char>(r >> (8 * i));
}

void Image_dds::flip_blocks_dxtc5(unsigned char* blocks, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i, blocks += 16) {
        flip_dxt5_alpha(blocks);
        std::swap(blocks[12], blocks[15]);
        std::swap(blocks[13], blocks[14]);
    }
}

// Turns over each depth slice by itself and leaves the order of slices alone. The kind is not
// looked at, so callers decide beforehand whether cube faces are to be flipped.
void Image_dds::flip(Surface_dds& surface) const
{
    unsigned char* pixels = surface.get_pixels();
    if (!pixels || surface.get_depth() == 0 || surface.get_height() == 0)
        return;
    if (m_format == DDS_NONE) {
        // Slice and row lengths are worked out from the bytes actually held, so this branch serves
        // any component count and size. With an odd height the middle row stays in place.
        std::uint64_t slice = surface.get_size() / surface.get_depth();
        std::uint64_t row = slice / surface.get_height();
        for (unsigned int s = 0; s < surface.get_depth(); ++s) {
            unsigned char* base = pixels + s * slice;
            for (unsigned int i = 0; i < surface.get_height() / 2; ++i)
                swap(base + i * row, base + (surface.get_height() - 1 - i) * row, static_cast<unsigned int>(row));
        }
        return;
    }
    // Partial blocks count as whole ones: a surface of 6 pixels has two block columns.
    unsigned int columns = (surface.get_width() + 3) / 4;
    unsigned int rows = (surface.get_height() + 3) / 4;
    unsigned int line = columns * block_size();
    std::uint64_t slice = size_dxtc(surface.get_width(), surface.get_height());
    auto flip_line = [&](unsigned char* p) {
        if (m_format == DDS_DXT1)
            flip_blocks_dxtc1(p, columns);
        else if (m_format == DDS_DXT3)
            flip_blocks_dxtc3(p, columns);
        else
            flip_blocks_dxtc5(p, columns);
    };
    for (unsigned int s = 0; s < surface.get_depth(); ++s) {
        unsigned char* base = pixels + s * slice;
        // A surface can be created with fewer bytes than its extents need, so a slice that would
        // run past the buffer ends the work.
        if ((s + 1) * slice > surface.get_size())
            break;
        // Moving a block row is only half of the flip; the pixel rows inside its blocks must be
        // reversed too. With a height of 12 there are 3 block rows: 0 and 2 are reversed inside
        // and exchanged, and row 1 is reversed in place below.
        for (unsigned int j = 0; j < rows / 2; ++j) {
            unsigned char* a = base + j * line;
            unsigned char* b = base + (rows - 1 - j) * line;
            flip_line(a);
            flip_line(b);
            swap(a, b, line);
        }
        if (rows % 2)
            flip_line(base + (rows / 2) * line);
    }
}

void Image_dds::flip_texture(Texture_dds& texture) const
{
    flip(texture);
    for (unsigned int i = 0; i < texture.get_num_mipmaps(); ++i)
        flip(texture.get_mipmap(i));
}

// Brings 8-bit pixels into R, G, B, A byte order as described by the header masks. Bytes 0x10 0x20
// 0x30 0x40 with a red mask of 0xff0000 and a blue mask of 0xff form 0x40302010 and come out as
// 0x30 0x20 0x10 0x40.
void Image_dds::reorder_rgba(Surface_dds& surface, const Dds_header& header) const
{
    if (m_format != DDS_NONE || m_component_size != 1 || header.pf_rgb_bit_count == 0)
        return;
    unsigned char* pixels = surface.get_pixels();
    if (!pixels || m_components == 0)
        return;
    const std::uint32_t masks[4] = {header.pf_r_mask, header.pf_g_mask, header.pf_b_mask, header.pf_a_mask};
    // Handles the four whole-byte positions; 0xff and any mask not listed get a shift of 0.
    auto shift_of = [](std::uint32_t mask) {
        return mask == 0xff0000 ? 16 : mask == 0xff000000u ? 24 : mask == 0xff00 ? 8 : 0;
    };
    // Files with no alpha bits in a 32-bit pixel (X8R8G8B8) are opaque.
    bool opaque = m_components == 4 && header.pf_a_mask == 0;
    std::uint64_t count = surface.get_size() / m_components;
    for (std::uint64_t p = 0; p < count; ++p) {
        unsigned char* px = pixels + p * m_components;
        std::uint32_t v = 0;
        // The whole pixel is gathered before any byte is written, since the loop after this one
        // overwrites the bytes it came from.
        for (unsigned int k = 0; k < m_components && k < 4; ++k)
            v |= static_cast<std::uint32_t>(px[k]) << (8 * k);
        for (unsigned int k = 0; k < m_components; ++k) {
            std::uint32_t mask = k < 4 ? masks[k] : 0;
            px[k] = static_cast<unsigned char>(((v & mask) >> shift_of(mask)) & 0xff);
        }
        if (opaque)
            px[3] = 255;
    }
}

// clear runs before the texture is copied in, so the argument must not be one of this image's own
// textures.
void Image_dds::create_texture_flat(unsigned int components, ATTR::Type_code type,
                                    const Texture_dds& texture, Dds_compress_fmt format)
{
    clear();
    m_format = format;
    m_components = components;
    m_type = type;
    m_kind = KIND_FLAT;
    m_textures.push_back(texture);
    // The count includes the top level, which the texture does not keep among its mipmaps.
    m_mipmap_count = texture.get_num_mipmaps() + 1;
    m_valid = true;
}

void Image_dds::create_texture_3d(unsigned int components, ATTR::Type_code type,
                                  const Texture_dds& texture, Dds_compress_fmt format)
{
    create_texture_flat(components, type, texture, format);
    m_kind = KIND_VOLUME;
}

// The faces come in file order, +X, -X, +Y, -Y, +Z, -Z. The level count is taken from the first
// face, so all six should have the same chain.
void Image_dds::create_texture_cubemap(unsigned int components, ATTR::Type_code type,
                                       const Texture_dds& t0, const Texture_dds& t1,
                                       const Texture_dds& t2, const Texture_dds& t3,
                                       const Texture_dds& t4, const Texture_dds& t5,
                                       Dds_compress_fmt format)
{
    clear();
    m_format = format;
    m_components = components;
    m_type = type;
    m_kind = KIND_CUBEMAP;
    const Texture_dds* faces[6] = {&t0, &t1, &t2, &t3, &t4, &t5};
    for (const Texture_dds* face : faces)
        m_textures.push_back(*face);
    m_mipmap_count = t0.get_num_mipmaps() + 1;
    m_valid = true;
}

// Writes the top level and then the mips from large to small, the order in which load reads them.
// An empty surface counts as written, and the first short write stops the rest.
bool Image_dds::write_texture(const Texture_dds& texture, DISK::File& file) const
{
    auto put = [&file](const void* data, std::uint64_t size) {
        return size == 0 || file.write(data, size) == static_cast<std::int64_t>(size);
    };
    bool ok = put(texture.get_pixels(), texture.get_size());
    for (unsigned int i = 0; ok && i < texture.get_num_mipmaps(); ++i) {
        const Surface_dds& s = texture.get_mipmap(i);
        ok = put(s.get_pixels(), s.get_size());
    }
    return ok;
}

bool Image_dds::save(const std::string& filename, bool flip_rows) const
{
    if (m_textures.empty())
        return false;
    const Texture_dds& t0 = m_textures[0];
    Dds_header h;
    std::memset(&h, 0, sizeof h);
    bool compressed = m_format != DDS_NONE;
    bool mips = t0.get_num_mipmaps() > 0;
    h.size = 124;
    h.flags = 0x1007 | (compressed ? 0x80000u : 0x8u) | (m_kind == KIND_VOLUME ? 0x800000u : 0u) |
              (mips ? 0x20000u : 0u);
    h.height = t0.get_height();
    h.width = t0.get_width();
    h.pitch_or_linear_size = compressed ? static_cast<std::uint32_t>(t0.get_size())
                                        : ((t0.get_width() * m_components + 3) / 4) * 4;
    h.depth = m_kind == KIND_VOLUME ? t0.get_depth() : 0;
    // Zero stands for no chain; load reads it as one level.
    h.mipmap_count = mips ? t0.get_num_mipmaps() + 1 : 0;
    h.pf_size = 32;
    if (compressed)
        h.pf_flags = 0x4;
    else if (m_components == 1)
        h.pf_flags = 0x20000;
    else
        h.pf_flags = 0x40 | (m_components == 4 ? 0x1u : 0u);
    if (compressed)
        h.pf_fourcc = fourcc(m_format == DDS_DXT1 ? "DXT1" : m_format == DDS_DXT3 ? "DXT3" : "DXT5");
    // Uncompressed pixels are described as one byte a component.
    h.pf_rgb_bit_count = compressed ? 0 : m_components * 8;
    // Colour pixels go out in the B, G, R(, A) byte order that every reader of the format
    // takes, whether or not it honours the masks.
    bool swizzle = !compressed && (m_components == 3 || m_components == 4);
    if (!compressed) {
        h.pf_r_mask = swizzle ? 0xff0000 : 0xff;
        if (m_components >= 2) {
            h.pf_g_mask = 0xff00;
            h.pf_b_mask = swizzle ? 0xff : 0xff0000;
        }
        if (m_components == 4)
            h.pf_a_mask = 0xff000000u;
    }
    h.caps1 = (m_kind == KIND_CUBEMAP || m_kind == KIND_VOLUME) ? 0x1008 : 0x1000;
    if (mips)
        h.caps1 |= 0x400008;
    // The cube value contains the 0x200 bit and the volume value is the 0x200000 bit that
    // load_header tests.
    h.caps2 = m_kind == KIND_CUBEMAP ? 0xfe00 : m_kind == KIND_VOLUME ? 0x200000 : 0;
    bool effective = m_kind == KIND_CUBEMAP ? !flip_rows : flip_rows;
    // Written beside the file and renamed over it: a failed save keeps the old file.
    DISK::Replacement replacement(filename.c_str());
    // Declared after the replacement, so on an early return the file object is destroyed before
    // it.
    DISK::File file(true);
    if (!replacement.create() || !file.open_static(replacement.scratch_path().c_str(),
                                                   DISK::File::MODE_WRITE))
        return false;
    bool ok = file.write("DDS ", 4) == 4 &&
              file.write(&h, sizeof h) == static_cast<std::int64_t>(sizeof h);
    // Exchanges the first and third byte of each pixel: R, G, B becomes B, G, R. The red mask of
    // 0xff0000 set above lets reorder_rgba undo this on loading.
    auto to_bgr = [&](Surface_dds& surface) {
        unsigned char* p = surface.get_pixels();
        for (std::uint64_t i = 0; p && i + m_components <= surface.get_size(); i += m_components)
            std::swap(p[i], p[i + 2]);
    };
    // Works on a copy, as save is const and the image must keep its row and channel order.
    auto prepare = [&](Texture_dds& copy) {
        if (effective)
            flip_texture(copy);
        if (swizzle) {
            to_bgr(copy);
            for (unsigned int i = 0; i < copy.get_num_mipmaps(); ++i)
                to_bgr(copy.get_mipmap(i));
        }
    };
    if (m_kind != KIND_CUBEMAP) {
        Texture_dds copy = t0;
        prepare(copy);
        ok = ok && write_texture(copy, file);
    } else {
        for (unsigned int i = 0; ok && i < m_textures.size(); ++i) {
            unsigned int source = i;
            // 5 - i maps 2 to 3 and 3 to 2, the counterpart of the face exchange at the end of
            // load.
            if (effective && (i == 2 || i == 3))
                source = 5 - i;
            Texture_dds copy = m_textures[source];
            prepare(copy);
            ok = write_texture(copy, file);
        }
    }
    // close stands first so that it runs even after a failed write, and its own failure counts
    // too. Only a file that is complete and closed is committed over the old one.
    ok = file.close() && ok;
    return ok && replacement.commit();
}

} // namespace DDS
} // namespace QV
