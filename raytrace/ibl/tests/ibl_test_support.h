// Environments for the image-based-lighting tests: latitude-longitude pictures and cube maps
// stored in a transaction that keeps its elements in memory, with a colour per texel.
#ifndef RAYTRACE_IBL_TESTS_IBL_TEST_SUPPORT_H
#define RAYTRACE_IBL_TESTS_IBL_TEST_SUPPORT_H

#include "db/core/testing/map_transaction.h"
#include "scene/element/dbimage.h"

#include <qv/color.h>

#include <functional>

namespace ibl_test {

using Colour_of = std::function<qv::math::Color(unsigned x, unsigned y, unsigned layer)>;

inline QV::DBIMAGE::Image* picture(unsigned w, unsigned h, unsigned layers, const Colour_of& colour)
{
    using namespace QV;
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, w, h, layers, 0, 64, 64, false);
    const IMAGE::Miplevel* l = body->get_miplevel(0);
    for (unsigned k = 0; k < layers; ++k)
        for (unsigned y = 0; y < l->get_resolution_y(); ++y)
            for (unsigned x = 0; x < l->get_resolution_x(); ++x) {
                auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, k, 0, false));
                const qv::math::Color c = colour(x, y, k);
                const float rgba[4] = {c.r, c.g, c.b, c.a};
                tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
                tile->set_loaded(true);
            }
    body->set_miplevels_in_file(1);
    if (layers == 6)
        body->set_cubemap(true);
    return image;
}

inline QV::DB::Tag constant(QV::DB::TESTING::Map_transaction& t, unsigned w, unsigned h, float r, float g, float b)
{
    return t.store(picture(w, h, 1, [=](unsigned, unsigned, unsigned) { return qv::math::Color(r, g, b, 1); }));
}

// Radiance 1 where the direction's z is positive (texel columns of the right half), else 0.
inline QV::DB::Tag upper_sky(QV::DB::TESTING::Map_transaction& t, unsigned w, unsigned h)
{
    return t.store(picture(w, h, 1, [=](unsigned x, unsigned, unsigned) {
        const float v = x >= w / 2 ? 1.0f : 0.0f;
        return qv::math::Color(v, v, v, 1);
    }));
}

} // namespace ibl_test

#endif
