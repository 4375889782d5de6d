// The body of every image reader's fuzz target: the bytes become a file, the plug-in opens
// it, and every level and layer it reports is read into a tile of its size and type, as the
// image module and the texel loader do.
#ifndef IMAGE_TESTING_FUZZ_READER_H
#define IMAGE_TESTING_FUZZ_READER_H

#include "image/core/plugin.h"

#include <cstddef>
#include <cstdint>

namespace QV {
namespace IMAGE {
namespace TESTING {

int fuzz_reader(const Image_plugin& plugin, const std::uint8_t* data, std::size_t size);

} // namespace TESTING
} // namespace IMAGE
} // namespace QV

#endif
