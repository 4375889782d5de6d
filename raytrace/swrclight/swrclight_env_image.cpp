/*
 * Copies pixels between database images and flat RGBA float arrays laid out row by row, four
 * floats to a texel. Both directions address a pixel through the tile that create_tile returns for
 * it, using coordinates relative to that tile's origin. read_picture fills its outputs only after
 * every pixel has been read, and store_picture hands the image to the transaction only once it is
 * complete.
 */
#include "raytrace/swrclight/swrclight_env_image.h"

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "scene/element/dbimage.h"

namespace QV {
namespace SWRCLIGHT {

namespace {

// Texel numbers must stay below 2^30 for the sampler's trees.
const unsigned MAX_SIDE = 0x7FFF;

} // namespace

// 0x7FFF squared is 1073676289, just below 2^30, while a side of 32768 would reach it exactly;
// checking each side therefore bounds the product.
bool read_picture(DB::Transaction* transaction, DB::Tag tag, unsigned* width, unsigned* height,
                  std::vector<float>* rgba)
{
    if (!transaction || !tag.is_valid())
        return false;
    DB::Access<DBIMAGE::Image> image(tag, transaction);
    const DBIMAGE::Image* element = image.get_ptr();
    if (!element || image.is_empty_stand_in() || !element->get_img())
        return false;
    const DBIMAGE::Image_impl* body = element->get_img();
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    if (!level || body->get_level_count() == 0)
        return false;
    const unsigned w = level->get_resolution_x(), h = level->get_resolution_y();
    if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE)
        return false;
    // Collected in a local array so that a missing tile part way through leaves the caller's
    // width, height and rgba as they were.
    std::vector<float> pixels(std::size_t(4) * w * h, 0.0f);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const auto* tile = static_cast<const IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            if (!tile)
                return false;
            tile->get_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(),
                            &pixels[(std::size_t(y) * w + x) * 4]);
        }
    *width = w;
    *height = h;
    *rgba = std::move(pixels);
    return true;
}

DB::Tag store_picture(DB::Transaction* transaction, const std::vector<float>& rgba, unsigned width, unsigned height,
                      const char* name)
{
    // The exact size match keeps the pixel reads below inside rgba.
    if (!transaction || width == 0 || height == 0 || rgba.size() != std::size_t(4) * width * height)
        return DB::Tag();
    // Until the store call at the end this function owns the image, so each failure after this
    // point must delete it.
    auto* image = new DBIMAGE::Image(ATTR::TYPE_RGB_FP);
    DBIMAGE::Image_impl* body = image->get_img();
    if (!body->create_level(ATTR::TYPE_RGB_FP, width, height, 1, 0, width, height, false)) {
        delete image;
        return DB::Tag();
    }
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            if (!tile) {
                delete image;
                return DB::Tag();
            }
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(),
                            &rgba[(std::size_t(y) * width + x) * 4]);
            tile->set_loaded(true);
        }
    body->set_serialize_pixels(true);
    // The transaction takes the image over here, so it is neither deleted nor used afterwards.
    return transaction->store_for_reference_counting(image, name, DB::Tag(), 0, 255);
}

} // namespace SWRCLIGHT
} // namespace QV
