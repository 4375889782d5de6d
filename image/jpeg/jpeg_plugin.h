// The JPEG format: a file is read as one rgb tile of the whole picture (grey files expand to
// rgb) and written from one at a chosen quality (0 means 75); rgba rows are encoded in memory
// as an image stream, delivered in chunks of 1024 bytes.
//
// libjpeg reads and writes through the image file's DISK::File. Its errors come back to the
// failing operation through the error manager's jump buffer and end it with false and a
// message under JPEG; its warnings (damaged data it can still decode) go to standard error.
#ifndef IMAGE_JPEG_JPEG_PLUGIN_H
#define IMAGE_JPEG_JPEG_PLUGIN_H

#include "image/core/plugin.h"

namespace QV {
namespace JPEG {

IMAGE::Image_plugin* plugin_factory();

} // namespace JPEG
} // namespace QV

#endif
