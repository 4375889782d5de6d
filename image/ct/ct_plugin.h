// The CT format: an 8-byte big-endian header (subtype, 0, width, height, 0, 0) and the raw
// pixels of one picture in the tile's row order, 16-bit and float components big-endian.
// Subtypes: 3 rgba, 14 rgbe, 6 rgba_16, 11 color. A file is recognised by its subtype and
// its exact length. The plug-in is written against the public image interface and logs
// nothing: failures are its results.
#ifndef IMAGE_CT_CT_PLUGIN_H
#define IMAGE_CT_CT_PLUGIN_H

#include "qv/image_plugin.h"

namespace QV {
namespace CT {

// Index 0 gives a new plug-in, owned by the caller (released through release()).
qv::base::Plugin* qv_ct_plugin_factory_internal(unsigned int index, void* context);

} // namespace CT
} // namespace QV

#endif
