// Moves a rectangle of pixels between a caller's buffer and a canvas, in either direction,
// converting every pixel when the buffer's type differs from the canvas's.
//
//   QV::IMAGE::Access_canvas access(&image);
//   access.read_rect(buffer, false, ATTR::TYPE_RGBA, x, y, width, height, 0, 0);
//
// The buffer holds `height` rows of `width` pixels with a pitch of `stride` pixels (0 means
// `width`); with `flip` its first row is the rectangle's bottom row. The pair of types is
// chosen once per call; rows are moved a tile segment at a time, and each tile is fetched
// once per tile row and unpinned at the end of it.
//
// The caller keeps the rectangle inside the canvas and makes sure its tiles exist; a missing
// tile is passed over (its pixels are not moved) and the result is false.
#ifndef IMAGE_CORE_ACCESS_CANVAS_H
#define IMAGE_CORE_ACCESS_CANVAS_H

#include "base/attr/type.h"
#include "image/core/image.h"

namespace QV {
namespace IMAGE {

class Access_canvas {
public:
    Access_canvas() : m_canvas(nullptr) {}
    explicit Access_canvas(Canvas* canvas) : m_canvas(canvas) {}

    bool read_rect(unsigned char* buffer, bool flip, Type_code buffer_type, int x, int y,
                   int width, int height, int stride, int layer) const;
    bool write_rect(const unsigned char* buffer, bool flip, Type_code buffer_type, int x, int y,
                    int width, int height, int stride, int layer);

private:
    Canvas* m_canvas;
};

} // namespace IMAGE
} // namespace QV

#endif
