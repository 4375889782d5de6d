// The OpenEXR format: scan-line and tiled files with R, G and B channels (and optionally A)
// of one type are read into tiles, level by level for mip-mapped tiled files; tiles of the
// whole picture are written as scan-line files (HALF channels from 8-bit pixels, FLOAT from
// the others, ZIP compression); rows are encoded in memory as one file per call.
//
// The library does all coding; its exceptions never leave the plug-in, which prints its
// messages to standard error. Header sizes beyond 65535 are refused by the library's limits.
#ifndef IMAGE_EXR_EXR_PLUGIN_H
#define IMAGE_EXR_EXR_PLUGIN_H

#include "qv/image_plugin.h"

namespace QV {
namespace EXR {

// Index 0 gives a new plug-in, owned by the caller (released through release()).
qv::base::Plugin* qv_exr_plugin_factory_internal(unsigned int index, void* context);

} // namespace EXR
} // namespace QV

#endif
