// The PIC format, read only: a 104-byte big-endian header, a chain of channel packets, then
// the pixels line by line from the top in mixed run-length encoding. A file is read as one rgb
// or rgba tile of the whole picture. Files whose first packet is uncompressed or purely
// run-length encoded are refused when read.
#ifndef IMAGE_PIC_PIC_PLUGIN_H
#define IMAGE_PIC_PIC_PLUGIN_H

#include "image/core/plugin.h"

namespace QV {
namespace PIC {

IMAGE::Image_plugin* plugin_factory();

} // namespace PIC
} // namespace QV

#endif
