// What the plug-ins of one-picture formats share.
//
// - Single_image_file: an image file of one level of one picture, not a cube map, read and
//   written as one tile. It owns the DISK::File it was made on and keeps the geometry its
//   format's header gives; the format reads and writes the pixels.
// - open_image_file: the reading road of every plug-in: an image file whose header reads
//   is handed out, otherwise the file goes back to the caller and the answer is null.
#ifndef IMAGE_CORE_SINGLE_IMAGE_FILE_H
#define IMAGE_CORE_SINGLE_IMAGE_FILE_H

#include "base/disk/file.h"
#include "image/core/plugin.h"

#include <memory>

namespace QV {
namespace IMAGE {

class Single_image_file : public Image_file {
public:
    Type_code get_format() const override { return m_format; }
    int get_resolution_x(int level) const override { return m_res_x >> level; }
    int get_resolution_y(int level) const override { return m_res_y >> level; }
    int get_resolution_z(int) const override { return m_res_z; }
    int get_tilesize_x(int) const override { return m_tile_x; }
    int get_tilesize_y(int) const override { return m_tile_y; }
    int get_tilesize_z(int) const override { return m_tile_z; }
    int get_miplevels() const override { return 1; }
    bool get_is_cubemap() const override { return false; }

    // Gives up the file without closing it, for an open that failed.
    void release_file() { (void)m_file.release(); }

protected:
    // The tile sizes stay 0 until the format's header has been read.
    Single_image_file(DISK::File* file, int res_x, int res_y, int res_z)
        : m_file(file), m_format(ATTR::TYPE_ILLEGAL), m_res_x(res_x), m_res_y(res_y), m_res_z(res_z),
          m_tile_x(0), m_tile_y(0), m_tile_z(0)
    {
    }

    const char* path() const { return m_file->get_path().c_str(); }

    std::unique_ptr<DISK::File> m_file;
    Type_code m_format;
    int m_res_x, m_res_y, m_res_z;
    int m_tile_x, m_tile_y, m_tile_z;
};

// File needs bool initialize() (reads the header) and void release_file().
template <class File>
Image_file* open_image_file(std::unique_ptr<File> image)
{
    if (image->initialize())
        return image.release();
    image->release_file();
    return nullptr;
}

} // namespace IMAGE
} // namespace QV

#endif
