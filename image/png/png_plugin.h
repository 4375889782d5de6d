// The PNG format: 8-bit grey, 8-bit palette, 8 and 16-bit RGB and RGBA files read as one tile
// of the whole picture (int8, rgb, rgba, rgb_16, rgba_16); rgb, rgba, rgb_16 and rgba_16
// tiles written; rows encoded in memory as an image stream.
//
// libpng reads and writes through the image file's DISK::File. Its errors (a damaged or
// truncated file, sizes beyond its limits) end the operation with false through libpng's
// jump buffer and are logged under PNG; the process never aborts.
#ifndef IMAGE_PNG_PNG_PLUGIN_H
#define IMAGE_PNG_PNG_PLUGIN_H

#include "image/core/plugin.h"

namespace QV {
namespace PNGLIB {

// The plug-in object; the caller owns it.
IMAGE::Image_plugin* plugin_factory();

// Samples, bits per sample and PNG colour type of a written pixel type (0, 8 and 0 with an
// error for the others).
unsigned int get_samples_per_pixel(ATTR::Type_code type);
unsigned int get_pixel_depth(ATTR::Type_code type);
int get_color_type(ATTR::Type_code type);

} // namespace PNGLIB
} // namespace QV

#endif
