// Raster sampling contexts: the successive points of the two-dimensional (0, 2)-sequence
// (van der Corput by Sobol dimension 1) that fall into one pixel of a 128 x 128 tile, as
// offsets from the pixel centre, with a sample context for the sample's further dimensions.
//
//   auto factory = SAMP::Raster_context_factory::create();
//   double dx, dy;
//   factory->context_get(x, y, sample, &dx, &dy);      // dx, dy in [-0.5, 0.5)
#ifndef OPENGL_SOFTSAMP_RASTER_CONTEXT_FACTORY_H
#define OPENGL_SOFTSAMP_RASTER_CONTEXT_FACTORY_H

#include "opengl/samp/samp_halton.h"

#include <memory>

namespace QV {
namespace SAMP {

class Raster_context_factory {
public:
    virtual ~Raster_context_factory() = default;
    static std::unique_ptr<Raster_context_factory> create();

    // Point number `sample` of pixel (x, y) (both taken modulo 128): its offsets from the
    // pixel centre where the pointers are not null, and a context at dimension 1 whose index
    // is the point's index in the sequence.
    virtual Sample_context context_get(int x, int y, unsigned sample, double* dx, double* dy) const = 0;
};

} // namespace SAMP
} // namespace QV

#endif
