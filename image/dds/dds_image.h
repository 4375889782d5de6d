// DirectDraw Surface images in the file's own layout: one flat texture, one volume texture or
// the six faces of a cube map (+X, -X, +Y, -Y, +Z, -Z), each with its chain of mip surfaces,
// uncompressed or DXT1/3/5 block-compressed. Compressed data stays compressed so that it can
// go to graphics hardware unchanged; Dxt_decompressor turns it into pixel rows.
//
// The loader trusts no header number: the mip count is cut to the mip chain and to the
// mipmap's level table, every surface size is computed in 64 bits and must fit in what is
// left of the file, and pictures of no pixels are refused.
#ifndef IMAGE_DDS_DDS_IMAGE_H
#define IMAGE_DDS_DDS_IMAGE_H

#include "base/attr/type.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace DISK {
class File;
}
namespace DDS {

enum Dds_compress_fmt { DDS_NONE = 0, DDS_DXT1 = 1, DDS_DXT3 = 2, DDS_DXT5 = 3 };
enum Dds_kind { KIND_NONE = 0, KIND_FLAT = 1, KIND_VOLUME = 2, KIND_CUBEMAP = 3 };

// The 124 bytes behind the magic, little-endian in the file.
struct Dds_header {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pitch_or_linear_size;
    std::uint32_t depth;
    std::uint32_t mipmap_count;
    std::uint32_t reserved1[11];
    std::uint32_t pf_size;
    std::uint32_t pf_flags;
    std::uint32_t pf_fourcc;
    std::uint32_t pf_rgb_bit_count;
    std::uint32_t pf_r_mask;
    std::uint32_t pf_g_mask;
    std::uint32_t pf_b_mask;
    std::uint32_t pf_a_mask;
    std::uint32_t caps1;
    std::uint32_t caps2;
    std::uint32_t caps3;
    std::uint32_t caps4;
    std::uint32_t reserved2;
};
static_assert(sizeof(Dds_header) == 124, "the DDS header is 124 bytes");

class Surface_dds {
public:
    Surface_dds() : m_width(0), m_height(0), m_depth(0) {}
    Surface_dds(unsigned int width, unsigned int height, unsigned int depth, std::uint64_t size,
                const unsigned char* pixels)
    {
        create(width, height, depth, size, pixels);
    }
    virtual ~Surface_dds() = default;
    Surface_dds(const Surface_dds&) = default;
    Surface_dds& operator=(const Surface_dds&) = default;

    virtual void create(unsigned int width, unsigned int height, unsigned int depth,
                        std::uint64_t size, const unsigned char* pixels);
    virtual void clear();

    unsigned int get_width() const { return m_width; }
    unsigned int get_height() const { return m_height; }
    unsigned int get_depth() const { return m_depth; }
    std::uint64_t get_size() const { return m_pixels.size(); }
    const unsigned char* get_pixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    unsigned char* get_pixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }

private:
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_depth;
    std::vector<unsigned char> m_pixels;
};

class Texture_dds : public Surface_dds {
public:
    Texture_dds() = default;
    Texture_dds(unsigned int width, unsigned int height, unsigned int depth, std::uint64_t size,
                const unsigned char* pixels)
        : Surface_dds(width, height, depth, size, pixels)
    {
    }

    void create(unsigned int width, unsigned int height, unsigned int depth, std::uint64_t size,
                const unsigned char* pixels) override;
    void clear() override;

    unsigned int get_num_mipmaps() const { return static_cast<unsigned int>(m_mipmaps.size()); }
    const Surface_dds& get_mipmap(unsigned int index) const { return m_mipmaps[index]; }
    Surface_dds& get_mipmap(unsigned int index) { return m_mipmaps[index]; }
    void add_mipmap(const Surface_dds& surface) { m_mipmaps.push_back(surface); }

private:
    std::vector<Surface_dds> m_mipmaps;
};

class Image_dds {
public:
    Image_dds();

    // Reads magic and header from the current position and sets kind, component size,
    // components, type and format; false for a file this reader does not take.
    bool load_header(DISK::File* file, Dds_header* header);
    // Reads the whole image; with flip, flat and volume images get bottom-up rows (cube faces
    // keep the file's orientation).
    bool load(DISK::File* file, bool flip);
    bool save(const std::string& filename, bool flip) const;
    void clear();

    void create_texture_flat(unsigned int components, ATTR::Type_code type, const Texture_dds& texture,
                             Dds_compress_fmt format);
    void create_texture_3d(unsigned int components, ATTR::Type_code type, const Texture_dds& texture,
                           Dds_compress_fmt format);
    void create_texture_cubemap(unsigned int components, ATTR::Type_code type, const Texture_dds& t0,
                                const Texture_dds& t1, const Texture_dds& t2, const Texture_dds& t3,
                                const Texture_dds& t4, const Texture_dds& t5, Dds_compress_fmt format);

    Dds_compress_fmt get_format() const { return m_format; }
    unsigned int get_components() const { return m_components; }
    unsigned char get_component_size() const { return m_component_size; }
    Dds_kind get_kind() const { return m_kind; }
    bool is_valid() const { return m_valid; }
    ATTR::Type_code get_type() const { return m_type; }
    const std::string& get_filename() const { return m_filename; }
    unsigned int get_num_textures() const { return static_cast<unsigned int>(m_textures.size()); }
    const Texture_dds& get_texture(unsigned int index) const { return m_textures[index]; }
    Texture_dds& get_texture(unsigned int index) { return m_textures[index]; }
    // The number of levels the header asks for, cut as the loader cuts it.
    unsigned int get_mipmap_count() const { return m_mipmap_count; }

    // One slice of a surface, in bytes (64-bit: header sizes are not trusted).
    std::uint64_t size_dxtc(std::uint64_t width, std::uint64_t height) const;
    std::uint64_t size_rgb(std::uint64_t width, std::uint64_t height) const;
    std::uint64_t size_of(std::uint64_t width, std::uint64_t height) const
    {
        return m_format != DDS_NONE ? size_dxtc(width, height) : size_rgb(width, height);
    }

    void flip(Surface_dds& surface) const;
    void flip_texture(Texture_dds& texture) const;
    static void flip_blocks_dxtc1(unsigned char* blocks, unsigned int count);
    static void flip_blocks_dxtc3(unsigned char* blocks, unsigned int count);
    static void flip_blocks_dxtc5(unsigned char* blocks, unsigned int count);
    static void flip_dxt5_alpha(unsigned char* block);
    void reorder_rgba(Surface_dds& surface, const Dds_header& header) const;
    static void swap(void* a, void* b, unsigned int n);

    // Levels a chain from width, height and depth can have (down to 1 by 1 by 1).
    static unsigned int full_chain(unsigned int width, unsigned int height, unsigned int depth);

private:
    bool write_texture(const Texture_dds& texture, DISK::File& file) const;
    unsigned int block_size() const { return m_format == DDS_DXT1 ? 8 : 16; }

    Dds_compress_fmt m_format;
    unsigned int m_components;
    unsigned char m_component_size;
    Dds_kind m_kind;
    bool m_valid;
    ATTR::Type_code m_type;
    std::string m_filename;
    std::vector<Texture_dds> m_textures;
    unsigned int m_mipmap_count;
};

} // namespace DDS
} // namespace QV

#endif
