// The Radiance picture format: RGBE pixels with run-length encoded scanlines. A file is read
// as one rgbe tile of the whole picture and written from one; rows are also encoded in
// memory as an image stream. Other pixel types are converted by the image module.
//
// Messages go under module id 47, which no module registers.
#ifndef IMAGE_HDR_HDR_PLUGIN_H
#define IMAGE_HDR_HDR_PLUGIN_H

#include "image/core/plugin.h"

namespace QV {
namespace HDR {

IMAGE::Image_plugin* plugin_factory();

// Encodes one scanline of width RGBE pixels into out (room for 4 + 8 * width bytes); returns
// the number of bytes put.
long rle_encode_scanline(const unsigned char* row, unsigned char* out, int width);

// Copies source up to and including its first newline, at most length bytes; the count.
int readln(const char* source, int length, char* line);

} // namespace HDR
} // namespace QV

#endif
