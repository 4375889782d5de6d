/*
 * Copies a rectangle of pixels between a tiled canvas and a flat buffer, converting the pixel type
 * where the two differ. Reading and writing share transfer, which uses memcpy for equal types and
 * otherwise finds a converter through two nested type dispatches, first on the source, then on the
 * destination. Either way traverse does the walk and hands over runs of pixels that lie within one
 * row of one tile. A missing tile or an unsupported conversion makes the result false.
 */
#include "image/core/access_canvas.h"

#include "image/core/log_macro.h"
#include "image/core/pixel.h"

#include <cstring>
#include <vector>

namespace QV {
namespace IMAGE {

namespace {

struct Walk {
    Canvas* canvas;
    unsigned char* buffer; // writable only when the canvas is the destination's source
    bool canvas_is_source;
    bool flip;
    int x, y, width, height, stride;
    std::size_t canvas_pixel;
    std::size_t buffer_pixel;
};

// The tile walk for one segment step. Returns false when a tile was missing.
template <class Step>
bool traverse(const Walk& w, Step step)
{
    if (w.width <= 0 || w.height <= 0)
        return true;
    int tw = w.canvas->get_tile_size_x();
    int th = w.canvas->get_tile_size_y();
    if (tw <= 0 || th <= 0)
        return false;
    bool complete = true;
    // The stride counts pixels, not bytes; 0 means that the buffer rows follow each other without
    // gaps.
    std::size_t pitch = static_cast<std::size_t>(w.stride ? w.stride : w.width);
    int x_end = w.x + w.width;
    // A row can begin and end inside a tile, hence the 2 extra slots. With tiles 32 wide, x = 31
    // and width 34 touch three tiles, and 34 / 32 + 2 is 3.
    std::vector<Tile*> cache(static_cast<std::size_t>(w.width / tw) + 2, nullptr);
    // Kept apart from the cache so that a tile found missing is not requested again for every
    // pixel row.
    std::vector<bool> fetched(cache.size(), false);
    for (int cy = w.y; cy < w.y + w.height; ++cy) {
        // When flipped, the first canvas row goes with the last buffer row: for height 4 the
        // buffer rows run 3, 2, 1, 0.
        int r = w.flip ? w.height - 1 - (cy - w.y) : cy - w.y;
        unsigned char* row = w.buffer + static_cast<std::size_t>(r) * pitch * w.buffer_pixel;
        std::size_t i = 0;
        for (int cx = w.x; cx < x_end; ++i) {
            if (!fetched[i]) {
                cache[i] = w.canvas->get_tile(cx, cy, 0);
                fetched[i] = true;
            }
            int n = x_end - cx;
            // Pixels up to the right edge of the tile: with tw = 32 and cx = 40 that is 32 - 8 =
            // 24. Limiting n to this keeps a run inside one tile.
            int left = tw - cx % tw;
            if (left < n)
                n = left;
            if (Tile* tile = cache[i]) {
                unsigned char* t = static_cast<unsigned char*>(tile->get_data()) +
                                   (static_cast<std::size_t>(cy % th) * tw + cx % tw) * w.canvas_pixel;
                unsigned char* b = row + static_cast<std::size_t>(cx - w.x) * w.buffer_pixel;
                if (w.canvas_is_source)
                    step(t, b, static_cast<std::size_t>(n));
                else
                    step(b, t, static_cast<std::size_t>(n));
            } else {
                // The run is skipped and its destination pixels keep their old values. The walk
                // goes on, so a false result can still come with a partly filled destination.
                complete = false;
            }
            cx += n;
        }
        // The next row belongs to other tiles, or there is none. Each tile obtained is unpinned
        // once here and the cache is cleared, or stale tiles would be used for the next tile row.
        if ((cy + 1) % th == 0 || cy == w.y + w.height - 1) {
            for (std::size_t k = 0; k < cache.size(); ++k) {
                if (cache[k])
                    cache[k]->unpin();
                cache[k] = nullptr;
                fetched[k] = false;
            }
        }
    }
    return complete;
}

// Second dispatch step: F is already fixed as the source type, and run supplies the destination
// type T, so the converter for the pair is chosen once per transfer, not per pixel.
template <Type_code F>
struct Inner {
    const Walk* walk;
    bool result;
    template <Type_code T>
    void run()
    {
        result = traverse(*walk, [](const unsigned char* s, unsigned char* d, std::size_t n) {
            Pixel_segment_converter<F, T>()(s, d, n);
        });
    }
};

struct Outer {
    const Walk* walk;
    Type_code source;
    Type_code destination;
    bool result;
    template <Type_code F>
    void run()
    {
        Inner<F> inner{walk, false};
        if (!PIXEL::dispatch_type(destination, inner)) {
            QV_IMAGE_LOG(warning(SYSTEM::M_IMG, LOG::ILogger::IO, 2,
                                 "Conversion from type %s to %s is not supported.",
                                 ATTR::Type::type_name(source), ATTR::Type::type_name(destination)));
            // The dispatch on the source type has succeeded by now, so this failure reaches the
            // caller only through result.
            result = false;
            return;
        }
        result = inner.result;
    }
};

bool transfer(Canvas* canvas, unsigned char* buffer, bool canvas_is_source, bool flip,
              Type_code buffer_type, int x, int y, int width, int height, int stride)
{
    if (!canvas)
        return false;
    Type_code canvas_type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    canvas->get_format(&canvas_type, &components, 0);
    Walk w{canvas, buffer, canvas_is_source, flip, x, y, width, height, stride,
           ATTR::Type::sizeof_one(canvas_type), ATTR::Type::sizeof_one(buffer_type)};
    // Equal types are copied byte for byte and skip the dispatch, so this also works for a type
    // that has no converter.
    if (buffer_type == canvas_type) {
        std::size_t size = w.canvas_pixel;
        return traverse(w, [size](const unsigned char* s, unsigned char* d, std::size_t n) {
            std::memcpy(d, s, n * size);
        });
    }
    Type_code source = canvas_is_source ? canvas_type : buffer_type;
    Type_code destination = canvas_is_source ? buffer_type : canvas_type;
    Outer outer{&w, source, destination, false};
    if (!PIXEL::dispatch_type(source, outer)) {
        QV_IMAGE_LOG(warning(SYSTEM::M_IMG, LOG::ILogger::IO, 1,
                             "Conversion from type %s to %s is not supported.",
                             ATTR::Type::type_name(source), ATTR::Type::type_name(destination)));
        return false;
    }
    return outer.result;
}

} // namespace

// The canvas is the source here, so the buffer is only written. The unnamed last argument is
// ignored, as it is in write_rect.
bool Access_canvas::read_rect(unsigned char* buffer, bool flip, Type_code buffer_type, int x,
                              int y, int width, int height, int stride, int) const
{
    return transfer(m_canvas, buffer, true, flip, buffer_type, x, y, width, height, stride);
}

bool Access_canvas::write_rect(const unsigned char* buffer, bool flip, Type_code buffer_type,
                               int x, int y, int width, int height, int stride, int)
{
    // The walk only reads the buffer in this direction.
    return transfer(m_canvas, const_cast<unsigned char*>(buffer), false, flip, buffer_type, x, y,
                    width, height, stride);
}

} // namespace IMAGE
} // namespace QV
