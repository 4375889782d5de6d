/*
 * Connects DDS files to the image module, showing each layer of each level as a single tile that
 * covers it whole. For reading, initialize takes the sizes and type from the header alone, and the
 * first read loads the complete picture and keeps it for later calls. For writing, layers are
 * collected until the last one arrives, and then the whole file is saved at once. Flat and volume
 * tiles have bottom-up rows, while cube faces keep the stored order; read_hw passes by the tiles
 * and loads the surfaces as they are, compressed blocks included.
 */
#include "image/dds/dds_plugin.h"

#include "base/disk/file.h"
#include "base/hal/os.h"
#include "image/core/image.h"
#include "image/core/log_macro.h"
#include "image/core/single_image_file.h"
#include "image/dds/dxt.h"

#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace DDS {

using ATTR::Type_code;
using IMAGE::Tile;

namespace {

class Image_file_dds : public IMAGE::Image_file {
public:
    // Takes ownership of the file. The number of layers to write is 6 for a cube map, whatever
    // res_z says, and the depth otherwise.
    Image_file_dds(DISK::File* file, int res_x, int res_y, int res_z, int levels, bool cubemap)
        : m_file(file), m_loaded(false), m_format(ATTR::TYPE_ILLEGAL), m_res_x(res_x), m_res_y(res_y),
          m_res_z(res_z), m_levels(levels), m_layers(cubemap ? 6 : res_z), m_cubemap(cubemap)
    {
    }

    bool initialize();
    // Gives up the file without deleting it, leaving its pointer holder as the owner. Afterwards
    // m_file is null, so initialize, read and write must not be called.
    void release_file() { (void)m_file.release(); }

    Type_code get_format() const override { return m_format; }
    int get_resolution_x(int level) const override { return shifted(m_res_x, level); }
    int get_resolution_y(int level) const override { return shifted(m_res_y, level); }
    // The six faces are layers, not depth, so their number does not shrink with the level.
    int get_resolution_z(int level) const override { return m_cubemap ? 6 : shifted(m_res_z, level); }
    int get_tilesize_x(int level) const override { return get_resolution_x(level); }
    int get_tilesize_y(int level) const override { return get_resolution_y(level); }
    int get_tilesize_z(int level) const override { return get_resolution_z(level); }
    int get_miplevels() const override { return m_levels; }
    bool get_is_cubemap() const override { return m_cubemap; }
    bool read(Tile* tile, int x, int y, int layer, int level) const override;
    bool write(const Tile* tile, int x, int y, int layer, int level) override;

private:
    // Mip extent at a level, at least 1: 5 becomes 2 at level 1 and 1 at level 3. Levels below 0
    // or above 30 skip the shift, which would not be defined for every such count, and give 1.
    static int shifted(int v, int level)
    {
        int s = level >= 0 && level < 31 ? v >> level : 0;
        return s > 0 ? s : 1;
    }

    std::unique_ptr<DISK::File> m_file;
    // Filled by the first successful read; mutable because read is const.
    mutable Image_dds m_image;
    mutable bool m_loaded;
    Type_code m_format;
    int m_res_x, m_res_y, m_res_z;
    int m_levels;
    int m_layers;
    bool m_cubemap;
    // Copies of the layers handed to write, in arrival order.
    std::vector<std::vector<unsigned char>> m_tiles;
    Type_code m_tile_type = ATTR::TYPE_ILLEGAL;
};

// Needs the file at its start and leaves it behind the header, which is why read seeks back. The
// values given to the constructor are replaced by those of the header.
bool Image_file_dds::initialize()
{
    Image_dds image;
    Dds_header header;
    std::memset(&header, 0, sizeof header);
    if (!image.load_header(m_file.get(), &header))
        return false;
    m_levels = static_cast<int>(image.get_mipmap_count());
    m_format = image.get_type();
    m_res_x = static_cast<int>(header.width);
    m_res_y = static_cast<int>(header.height);
    m_cubemap = image.get_kind() == KIND_CUBEMAP;
    m_res_z = m_cubemap ? 6 : (header.depth ? static_cast<int>(header.depth) : 1);
    if (image.get_kind() == KIND_VOLUME) {
        if (m_levels > 1)
            QV_IMAGE_LOG(warning(SYSTEM::M_DDS, LOG::ILogger::IO, 1,
                                 "Mipmap levels in \"%s\" 3D textures will ignored", m_file->get_path().c_str()));
        // A volume offers its top level alone, even though Image_dds may load more.
        m_levels = 1;
    }
    if (m_levels < 1)
        m_levels = 1;
    m_layers = m_cubemap ? 6 : m_res_z;
    return true;
}

// The x and y positions are ignored, since one tile covers the whole layer. The tile must match
// the extents of the level exactly, and for uncompressed data its type as well, as nothing is
// scaled or converted here.
bool Image_file_dds::read(Tile* tile, int, int, int layer, int level) const
{
    if (!m_loaded) {
        // Compressed data is read as stored and its rows turned over while it is decoded:
        // flipping whole blocks cannot turn over a surface whose height is not a multiple of 4.
        bool compressed_flat = false;
        {
            Image_dds probe;
            Dds_header header;
            m_file->seek(0, SEEK_SET);
            if (!probe.load_header(m_file.get(), &header))
                return false;
            compressed_flat = probe.get_format() != DDS_NONE && probe.get_kind() != KIND_CUBEMAP;
        }
        m_file->seek(0, SEEK_SET);
        // Passing true turns uncompressed flat and volume rows bottom-up and leaves cube faces
        // alone, whether compressed or not. Compressed flat and volume data gets false and is
        // turned over further down.
        if (!m_image.load(m_file.get(), !compressed_flat))
            return false;
        // Set only after a complete load, so a failed one is tried again at the next read.
        m_loaded = true;
    }
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    if (level < 0 || layer < 0 || static_cast<unsigned>(level) >= m_image.get_mipmap_count())
        return false;
    // For a cube map the layer picks the texture and the slice is 0; for other kinds it picks the
    // slice inside texture 0.
    unsigned int texture = m_image.get_kind() == KIND_CUBEMAP ? static_cast<unsigned>(layer) : 0;
    if (texture >= m_image.get_num_textures())
        return false;
    const Texture_dds& t = m_image.get_texture(texture);
    if (level > 0 && static_cast<unsigned>(level) > t.get_num_mipmaps())
        return false;
    // Level 0 is the texture itself, so level 1 is entry 0 of its mipmaps.
    const Surface_dds& s = level == 0 ? static_cast<const Surface_dds&>(t) : t.get_mipmap(static_cast<unsigned>(level - 1));
    unsigned int tw = static_cast<unsigned>(tile->get_tilesize_x());
    unsigned int th = static_cast<unsigned>(tile->get_tilesize_y());
    if (tw != s.get_width() || th != s.get_height())
        return false;
    std::size_t pixel = ATTR::Type::sizeof_one(type);
    std::size_t row_bytes = static_cast<std::size_t>(tw) * pixel;
    unsigned char* out = static_cast<unsigned char*>(tile->get_data());
    unsigned int slice_index = m_image.get_kind() == KIND_CUBEMAP ? 0 : static_cast<unsigned>(layer);
    if (slice_index >= s.get_depth())
        return false;
    if (m_image.get_format() == DDS_NONE) {
        if (type != m_image.get_type())
            return false;
        std::uint64_t slice = row_bytes * th;
        // Checked against the bytes held before copying, so a slice that does not fit fails
        // instead of reading past the buffer.
        if ((slice_index + 1) * slice > s.get_size())
            return false;
        std::memcpy(out, s.get_pixels() + slice_index * slice, static_cast<std::size_t>(slice));
        return true;
    }
    if (type != ATTR::TYPE_RGB && type != ATTR::TYPE_RGBA)
        return false;
    std::uint64_t slice = m_image.size_dxtc(s.get_width(), s.get_height());
    if ((slice_index + 1) * slice > s.get_size())
        return false;
    bool bottom_up = m_image.get_kind() != KIND_CUBEMAP;
    Dxt_decompressor decoder;
    // The decoder is given both formats before start, then decodes one block row at a time, and
    // get_row hands out the four pixel rows of the latest one.
    decoder.set_source_format(m_image.get_format(), s.get_width(), s.get_height());
    decoder.set_target_format(static_cast<unsigned>(components), tw);
    decoder.start();
    const unsigned char* data = s.get_pixels() + slice_index * slice;
    for (unsigned int line = 0; line < decoder.get_block_rows(); ++line) {
        decoder.decompress_blockline(data, line);
        for (unsigned int r = 0; r < 4; ++r) {
            unsigned int row = line * 4 + r;
            if (row >= th)
                break;
            // With a height of 6 and bottom-up output, row 0 goes to 5 and row 5 goes to 0, so the
            // flip is exact for any height.
            unsigned int target = bottom_up ? th - 1 - row : row;
            std::memcpy(out + target * row_bytes, decoder.get_row(r), row_bytes);
        }
    }
    decoder.cleanup();
    return true;
}

// Other levels and surplus layers are accepted and ignored with true. The layer number is only
// checked for range: the order of arrival decides the place in the file, so callers must hand over
// layers in ascending order.
bool Image_file_dds::write(const Tile* tile, int, int, int layer, int level)
{
    // Level 0 of every layer, each as one tile of the whole layer.
    if (level != 0 || layer < 0 || layer >= m_layers || static_cast<int>(m_tiles.size()) >= m_layers)
        return true;
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    if (type != ATTR::TYPE_RGB && type != ATTR::TYPE_RGBA)
        return false;
    if (tile->get_tilesize_x() != m_res_x || tile->get_tilesize_y() != m_res_y || m_res_x <= 0 || m_res_y <= 0)
        return false;
    std::size_t bytes = static_cast<std::size_t>(m_res_x) * m_res_y * ATTR::Type::sizeof_one(type);
    const unsigned char* data = static_cast<const unsigned char*>(tile->get_data());
    // The pixels are copied because the file is not written until the last layer is here, perhaps
    // long after this tile has gone.
    m_tiles.emplace_back(data, data + bytes);
    m_tile_type = type;
    if (static_cast<int>(m_tiles.size()) < m_layers)
        return true;
    // Both accepted types use one byte a component, so the pixel size is also the component count:
    // 3 or 4.
    unsigned int b = static_cast<unsigned int>(ATTR::Type::sizeof_one(type));
    Image_dds image;
    if (m_cubemap) {
        std::vector<Texture_dds> faces;
        for (const std::vector<unsigned char>& t : m_tiles)
            faces.emplace_back(static_cast<unsigned>(m_res_x), static_cast<unsigned>(m_res_y), 1, t.size(), t.data());
        image.create_texture_cubemap(b, type, faces[0], faces[1], faces[2], faces[3], faces[4], faces[5], DDS_NONE);
    } else {
        // A volume is stored as one surface, its slices one behind the other.
        std::vector<unsigned char> all;
        for (const std::vector<unsigned char>& t : m_tiles)
            all.insert(all.end(), t.begin(), t.end());
        Texture_dds texture(static_cast<unsigned>(m_res_x), static_cast<unsigned>(m_res_y),
                            static_cast<unsigned>(m_res_z), all.size(), all.data());
        if (m_res_z == 1)
            image.create_texture_flat(b, type, texture, DDS_NONE);
        else
            image.create_texture_3d(b, type, texture, DDS_NONE);
    }
    // True turns the bottom-up rows of flat and volume pictures into the file's top-down order and
    // leaves cube faces as they came. save works by path, so m_file itself is not written to here.
    return image.save(m_file->get_path(), true);
}

} // namespace

Image_plugin_dds::Image_plugin_dds()
{
    m_extensions = {"dds", "DDS"};
}

// The header must hold at least four bytes.
bool Image_plugin_dds::test(const char* header, long long) const
{
    return std::memcmp(header, "DDS ", 4) == 0;
}

// The returned object owns the file. Its format stays TYPE_ILLEGAL, as only initialize sets it;
// write goes by the type of the tiles.
IMAGE::Image_file* Image_plugin_dds::create(DISK::File* file, int res_x, int res_y, int layers,
                                           int miplevels, bool is_cubemap, int) const
{
    return new Image_file_dds(file, res_x, res_y, layers, miplevels, is_cubemap);
}

// The zeros are placeholders until initialize reads the real values from the header.
IMAGE::Image_file* Image_plugin_dds::get_image_file(DISK::File* file) const
{
    return IMAGE::open_image_file(std::unique_ptr<Image_file_dds>(new Image_file_dds(file, 0, 0, 0, 0, false)));
}

bool Image_plugin_dds::get_supported_types(int index, Type_code* type) const
{
    // The writer stores 8-bit pixels; other types are converted by the image module.
    if (index == 0)
        *type = ATTR::TYPE_RGBA;
    else if (index == 1)
        *type = ATTR::TYPE_RGB;
    else
        return false;
    return true;
}

// Loads with flip on, so flat and volume pictures become bottom-up and compressed ones are turned
// over block by block without decoding. The file is closed whether or not the load succeeds.
bool Image_plugin_dds::read_hw(Image_dds* image, const char* filename)
{
    std::unique_ptr<DISK::File> file(new DISK::File(true));
    if (!file->open(filename, DISK::File::MODE_READ)) {
        QV_IMAGE_LOG(error(SYSTEM::M_IMG, LOG::ILogger::IO, 4, "cannot re-open texture image file \"%s\": %s",
                           filename ? filename : "", HAL::strerror(file->get_error()).c_str()));
        return false;
    }
    file->seek(0, SEEK_SET);
    bool ok = image->load(file.get(), true);
    file->close();
    return ok;
}

IMAGE::Image_plugin* plugin_factory()
{
    return new Image_plugin_dds();
}

} // namespace DDS
} // namespace QV
