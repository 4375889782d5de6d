// A hardware pixel format, and optionally the type of the client pixels, as the three GL
// values every upload, allocation and read-back needs (internal format, pixel format, data
// type) plus the byte size of one client pixel. An undefined value says the context cannot
// use the format.
#ifndef OPENGL_OGL_PIXMAP_FORMAT_H
#define OPENGL_OGL_PIXMAP_FORMAT_H

#include "base/attr/type.h"
#include "hwrender/hwlib/hw_pixmap_format.h"
#include "opengl/ext/ogl_ext.h"

namespace QV {
namespace OPENGL {

class Ogl_pixmap_format {
public:
    Ogl_pixmap_format() = default;
    // `ext` may be null: then neither the support test nor the alpha substitution is made.
    // Type code 0 takes the row's own type.
    Ogl_pixmap_format(int hw_format, const Ogl_extensions* ext, ATTR::Type_code type_code);

    bool is_undefined() const
    {
        return gl_internal_format == 0 && gl_format == 0 && gl_type == 0 && bytes_per_pixel == 0;
    }
    // Every field but the hardware format.
    bool operator==(const Ogl_pixmap_format& o) const;
    bool operator!=(const Ogl_pixmap_format& o) const { return !(*this == o); }

    // False only when the format needs an extension the context lacks.
    static bool is_format_supported(const Ogl_extensions* ext, int hw_format);

    unsigned hw_format = 0;
    unsigned type_code = 0;
    unsigned gl_internal_format = 0;
    unsigned gl_format = 0;
    unsigned gl_type = 0;
    unsigned bytes_per_pixel = 0;
};

} // namespace OPENGL
} // namespace QV

#endif
