#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENV_IMAGE_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENV_IMAGE_H

// Environment pictures as database images: the texels of an image's first mip-map level as
// RGBA floats, and a baked picture stored as an image that lives while something refers to
// it.

#include "db/core/types.h"

#include <string>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace SWRCLIGHT {

// The first level of the image under the tag, row by row; false (and nothing read) when the
// tag holds no image with pixels or the picture is too large to sample.
bool read_picture(DB::Transaction* transaction, DB::Tag image, unsigned* width, unsigned* height,
                  std::vector<float>* rgba);

// Stores width x height RGBA floats as a float RGB image under the name, kept while
// referenced; an invalid tag when it cannot.
DB::Tag store_picture(DB::Transaction* transaction, const std::vector<float>& rgba, unsigned width, unsigned height,
                      const char* name);

} // namespace SWRCLIGHT
} // namespace QV

#endif
