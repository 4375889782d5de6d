#ifndef SOFTSHADER_BSDF_NULL_BSDF_H
#define SOFTSHADER_BSDF_NULL_BSDF_H

// A BSDF that gives nothing: the render core's stand-in where a surface scatters no light.
// Built with state size 0 and the empty component set, so every one-mask batch takes the
// zeroing path without calling the model.

#include "softshader/bsdf/abstract_brdf.h"

namespace QV {
namespace BRDF {

class Null_bsdf : public SHADER::Abstract_brdf<Null_bsdf>
{
public:
    Null_bsdf() : Abstract_brdf(0, 0) {}

    void eval(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const SHADER::Vector&, const SHADER::Vector&,
              SHADER::Spectrum* value, bool, unsigned) const override
    {
        *value = SHADER::Spectrum(0.0f);
    }
    float pdf(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const SHADER::Vector&, const SHADER::Vector&, bool,
              unsigned) const override
    {
        return 0.0f;
    }
    // The density is left as it was: nothing was drawn.
    unsigned sample(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const SHADER::Vector&,
                    SHADER::Vector* in_dir, double*, SHADER::Spectrum* value, float*, bool, unsigned) const override
    {
        *in_dir = SHADER::Vector();
        *value = SHADER::Spectrum(0.0f);
        return 0;
    }
};

} // namespace BRDF
} // namespace QV

#endif
