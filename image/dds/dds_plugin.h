// The DDS format plug-in. Reading keeps the whole file in memory on the first tile read and
// hands out every mip level of every face or slice as one tile, decoding DXT data block row
// by block row into rgb or rgba tiles. Writing collects the layers of level 0 (copies, so the
// caller's tiles may go) and saves an uncompressed file when the last one arrives.
//
// Callers that upload DDS data to graphics hardware unchanged use read_hw.
#ifndef IMAGE_DDS_DDS_PLUGIN_H
#define IMAGE_DDS_DDS_PLUGIN_H

#include "image/core/plugin.h"
#include "image/dds/dds_image.h"

namespace QV {
namespace DDS {

class Image_plugin_dds : public IMAGE::Image_plugin {
public:
    Image_plugin_dds();

    bool test(const char* header, long long file_size) const override;
    IMAGE::Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int miplevels,
                              bool is_cubemap, int quality) const override;
    IMAGE::Image_file* get_image_file(DISK::File* file) const override;
    const char* get_name() const override { return "dds"; }
    bool get_supported_types(int index, ATTR::Type_code* type) const override;
    int get_priority() const override { return 3; }

    // Loads the file with its compressed data untouched (flat and volume images bottom-up).
    static bool read_hw(Image_dds* image, const char* filename);
};

IMAGE::Image_plugin* plugin_factory();

} // namespace DDS
} // namespace QV

#endif
