/*
 * An owner fills the colours in the two lobe records of a hit and calls init_state, which balances
 * them, prepares both lobes and stores the weights that eval, pdf and sample read later, so it has
 * to run first. After that the record is only read. The base template holds the lobes and answers
 * densities; the derived one adds values and draws, and passes itself down as Derived so that the
 * batch density can reach its pdf without a virtual call. The batch methods sort the mask once and
 * hand single-lobe requests straight to that lobe.
 */
#ifndef SOFTSHADER_BSDF_SIMPLE_BRDF_H
#define SOFTSHADER_BSDF_SIMPLE_BRDF_H

// A diffuse and a glossy lobe joined into one BSDF: the colours are balanced so that no
// channel of their sum exceeds one, each lobe is weighted by its mean colour, values add,
// draws come from one lobe chosen by weight and densities are the weighted mixture.
//
//   using Plastic = Simple_brdf<Lambert_brdf, Lambert_state, Phong_brdf, Phong_state, No_fresnel>;

#include "softshader/bsdf/lambert.h"
#include "softshader/runtime/brdf_types.h"

#include <algorithm>

namespace QV {
namespace BRDF {

// The only Fresnel policy: no factor and no data.
struct No_fresnel
{
};

// The per-hit record of a combination: a word the owner keeps, the two lobe records, the weights.
template <typename DS, typename GS>
struct Simple_state : Brdf_state
{
    float leading;
    // Both lobe records need a Spectrum member named color, filled in before init_state, which
    // scales the two in place.
    DS diffuse_state;
    GS glossy_state;
    // The channel mean of each balanced colour. The two need not sum to one, so a lobe's share is
    // its weight over their sum: 0.3 and 0.1 stand for 0.75 and 0.25.
    float diffuse_weight;
    float glossy_weight;
};

template <typename D, typename DS, typename G, typename GS, typename Derived>
class Simple_brdf_base : public SHADER::Abstract_brdf<Derived>
{
public:
    using State = Simple_state<DS, GS>;

    Simple_brdf_base() : SHADER::Abstract_brdf<Derived>(sizeof(State), 0)
    {
        // The lobes are members and do not exist yet while the base class is constructed, so it
        // gets zero flags there and the real ones here, once both lobes can be asked.
        this->set_component_flags(m_glossy.get_component_flags() | m_diffuse.get_component_flags());
    }

    // Unlike the flags set by the constructor, this answer depends on the hit, as each lobe judges
    // its own record. The qualified calls bind at compile time and skip virtual dispatch.
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override
    {
        const State& s = of(state);
        return m_diffuse.D::get_components(geom, s.diffuse_state) | m_glossy.G::get_components(geom, s.glossy_state);
    }

    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override
    {
        const State& s = of(state);
        // The mixture sample draws from: the lobes by their selection weights.
        const float dw = selection_weight(s.diffuse_weight), gw = selection_weight(s.glossy_weight);
        // A lobe enters both sums or neither, so leaving one out renormalises over the other. With
        // weights 0.3 and 0.1 and densities 0.5 and 2, both bits give (0.15 + 0.2) / 0.4 = 0.875,
        // and the diffuse bit alone gives 0.15 / 0.3 = 0.5.
        float num = 0.0f, den = 0.0f;
        if (dw > 0.0f && (mask & SHADER::DIFFUSE_REFLECTION)) {
            num += dw * m_diffuse.D::pdf(geom, s.diffuse_state, out_dir, in_dir, adjoint, mask);
            den += dw;
        }
        if (gw > 0.0f && (mask & SHADER::GLOSSY_REFLECTION)) {
            num += gw * m_glossy.G::pdf(geom, s.glossy_state, out_dir, in_dir, adjoint, mask);
            den += gw;
        }
        // den stays zero when the mask or the weights rule out both lobes; the test avoids 0 / 0.
        return den > 0.0f ? num / den : 0.0f;
    }

    // One outgoing direction and one mask serve the whole batch, so the lobe choice is made once,
    // outside the loops. pdfs must have room for count entries.
    void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                  float* pdfs, unsigned count, bool adjoint, unsigned mask) const override
    {
        const State& s = of(state);
        switch (lobes_of(mask)) {
        case Lobes::both:
            if ((mask & this->get_component_flags()) == 0)
                std::fill(pdfs, pdfs + count, 0.0f);
            else
                for (unsigned i = 0; i < count; ++i)
                    pdfs[i] = static_cast<const Derived&>(*this).Derived::pdf(geom, state, out_dir, in_dirs[i],
                                                                              adjoint, mask);
            return;
        case Lobes::glossy:
            // With one lobe asked for, its weight would cancel out of the mixture (w * p / w), so
            // the lobe's own density is taken directly.
            if ((mask & m_glossy.get_component_flags()) == 0)
                std::fill(pdfs, pdfs + count, 0.0f);
            else
                for (unsigned i = 0; i < count; ++i)
                    pdfs[i] = m_glossy.G::pdf(geom, s.glossy_state, out_dir, in_dirs[i], adjoint, mask);
            return;
        case Lobes::diffuse:
            // The whole batch goes to the lobe in one call, mask included, which leaves the mask
            // test to the lobe.
            m_diffuse.D::pdf_simd(geom, s.diffuse_state, out_dir, in_dirs, pdfs, count, adjoint, mask);
            return;
        }
    }

    // The lobes, for an owner that layers the combination under a coat of its own.
    const D& diffuse_lobe() const { return m_diffuse; }
    const G& glossy_lobe() const { return m_glossy; }

protected:
    enum class Lobes { both, glossy, diffuse };
    // Looks only at the two reflection bits; other bits in the mask do not affect the split.
    static Lobes lobes_of(unsigned mask)
    {
        const bool diffuse = (mask & SHADER::DIFFUSE_REFLECTION) != 0, glossy = (mask & SHADER::GLOSSY_REFLECTION) != 0;
        if (diffuse && glossy)
            return Lobes::both;
        // A mask with neither bit also ends up as diffuse, so the diffuse lobe has to cope with
        // masks that do not name it.
        return glossy ? Lobes::glossy : Lobes::diffuse;
    }
    // An unchecked downcast: the caller must pass the State of this same combination, with the
    // same two lobe record types.
    static const State& of(const Brdf_state& state) { return static_cast<const State&>(state); }

    D m_diffuse;
    G m_glossy;
};

template <typename D, typename DS, typename G, typename GS, typename F>
class Simple_brdf : public Simple_brdf_base<D, DS, G, GS, Simple_brdf<D, DS, G, GS, F>>
{
    using Base = Simple_brdf_base<D, DS, G, GS, Simple_brdf<D, DS, G, GS, F>>;
    using Lobes = typename Base::Lobes;

public:
    using State = typename Base::State;

    // Turns the raw colours in the record into balanced ones plus weights. The order matters:
    // scale, let the lobes prepare, then take the means.
    void init_state(const SHADER::State& shading, const Brdf_geom& geom, Brdf_state* brdf_state) const override
    {
        State& s = static_cast<State&>(*brdf_state);
        Spectrum& dc = s.diffuse_state.color;
        Spectrum& gc = s.glossy_state.color;
        const float m = std::max(dc[0] + gc[0], std::max(dc[1] + gc[1], dc[2] + gc[2]));
        // One common factor keeps the hue of each colour and the ratio between them. If the
        // largest channel sum is 0.8 + 0.6, m is 1.4 and the two become about 0.571 and 0.429.
        // Sums up to one stay as they are.
        if (m > 1.0f) {
            dc *= 1.0f / m;
            gc *= 1.0f / m;
        }
        // The lobes are prepared after the scaling, so anything they derive from their colour sees
        // the balanced one.
        this->m_diffuse.D::init_state(shading, geom, &s.diffuse_state);
        this->m_glossy.G::init_state(shading, geom, &s.glossy_state);
        // dc and gc refer into the record, so the means are of the colours as they stand after the
        // lobes' own init_state.
        s.diffuse_weight = (dc[0] + dc[1] + dc[2]) / 3.0f;
        s.glossy_weight = (gc[0] + gc[1] + gc[2]) / 3.0f;
    }

    // Multiplies the lobes' sum into *value, keeping what the caller had there as a factor. If
    // neither lobe has a positive weight the result is zero.
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override
    {
        const State& s = Base::of(state);
        Spectrum sum(0.0f);
        if (s.diffuse_weight > 0.0f) {
            // Each lobe works on its own spectrum starting at one. Passing value itself would
            // chain the lobes as a product where a sum is wanted.
            Spectrum t(1.0f);
            this->m_diffuse.D::eval(geom, s.diffuse_state, out_dir, in_dir, &t, adjoint, mask);
            sum += t;
        }
        if (s.glossy_weight > 0.0f) {
            Spectrum t(1.0f);
            this->m_glossy.G::eval(geom, s.glossy_state, out_dir, in_dir, &t, adjoint, mask);
            sum += t;
        }
        *value *= sum;
    }

    using Base::eval_simd;
    // Mirrors pdf_simd: values holds incoming factors, one per direction, and the lobe split is
    // made once for the batch.
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override
    {
        const State& s = Base::of(state);
        switch (Base::lobes_of(mask)) {
        case Lobes::both:
            // Zero is written outright here, which is also what multiplying the incoming factors
            // by no contribution would give.
            if ((mask & this->get_component_flags()) == 0)
                std::fill(values, values + count, Spectrum(0.0f));
            else
                for (unsigned i = 0; i < count; ++i)
                    Simple_brdf::eval(geom, state, out_dir, in_dirs[i], &values[i], adjoint, mask);
            return;
        case Lobes::glossy:
            if ((mask & this->m_glossy.get_component_flags()) == 0)
                std::fill(values, values + count, Spectrum(0.0f));
            else
                for (unsigned i = 0; i < count; ++i)
                    this->m_glossy.G::eval(geom, s.glossy_state, out_dir, in_dirs[i], &values[i], adjoint, mask);
            return;
        case Lobes::diffuse:
            this->m_diffuse.D::eval_simd(geom, s.diffuse_state, out_dir, in_dirs, values, count, adjoint, mask);
            return;
        }
    }

    Spectrum eval_hemi(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                       SAMP::Sample_sequence* sequence, unsigned num_samples, bool adjoint,
                       unsigned mask) const override
    {
        const State& s = Base::of(state);
        // Both lobes draw from the same sequence, so the glossy call is finished in its own
        // statement first. Inside a single sum the order of the two calls would be unspecified,
        // and the numbers each lobe gets could change between compilers.
        const Spectrum glossy =
            this->m_glossy.G::eval_hemi(geom, s.glossy_state, out_dir, sequence, num_samples, adjoint, mask);
        return glossy +
               this->m_diffuse.D::eval_hemi(geom, s.diffuse_state, out_dir, sequence, num_samples, adjoint, mask);
    }

    // Returns the component of the lobe drawn from, or zero on failure. pdf may be null. The
    // density covers both lobes, since either could have produced the direction.
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override
    {
        // The order here and in weights must match, because the chosen index selects from both: 0
        // is diffuse, 1 is glossy.
        static const unsigned tps[2] = {SHADER::DIFFUSE_REFLECTION, SHADER::GLOSSY_REFLECTION};
        const State& s = Base::of(state);
        // Colours below zero give weights below zero, which no lobe can be chosen by.
        const float weights[2] = {selection_weight(s.diffuse_weight), selection_weight(s.glossy_weight)};
        float sum = 0.0f;
        const unsigned chosen = SHADER::choose_component(weights, tps, 2, samples[0], mask, &sum);
        if (chosen == 0) {
            // After a successful draw the value is divided by the chance of having picked this
            // lobe. Weights 0.3 and 0.1 with a sum of 0.4 give a chance of 0.75 and a factor of 4
            // / 3.
            if (!this->m_diffuse.D::sample(geom, s.diffuse_state, out_dir, in_dir, samples, value, pdf, adjoint, mask))
                return fail(in_dir, value);
            *value *= sum / weights[0];
            // The other lobe's density can only be asked for now that *in_dir is set. The
            // combination is the one pdf computes: for densities 0.5 here and 2 there, (0.5 * 0.3
            // + 0.2) / 0.4 = 0.875.
            if (pdf) {
                const float other = weights[1] > 0.0f
                                        ? weights[1] *
                                              this->m_glossy.G::pdf(geom, s.glossy_state, out_dir, *in_dir, adjoint, mask)
                                        : 0.0f;
                *pdf = (*pdf * weights[0] + other) / sum;
            }
            return SHADER::DIFFUSE_REFLECTION;
        }
        // The same steps with the roles of the lobes swapped.
        if (chosen == 1) {
            if (!this->m_glossy.G::sample(geom, s.glossy_state, out_dir, in_dir, samples, value, pdf, adjoint, mask))
                return fail(in_dir, value);
            *value *= sum / weights[1];
            if (pdf) {
                const float other =
                    weights[0] > 0.0f
                        ? weights[0] * this->m_diffuse.D::pdf(geom, s.diffuse_state, out_dir, *in_dir, adjoint, mask)
                        : 0.0f;
                *pdf = (*pdf * weights[1] + other) / sum;
            }
            return SHADER::GLOSSY_REFLECTION;
        }
        // Reached when the choice is neither index, so there is no lobe to draw from.
        return fail(in_dir, value);
    }

    using Base::sample_simd;
    void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dirs,
                     double* samples, Spectrum* values, float* pdfs, unsigned* sampled_components, unsigned count,
                     bool adjoint, unsigned mask) const override
    {
        const State& s = Base::of(state);
        const Lobes lobes = Base::lobes_of(mask);
        if (lobes == Lobes::diffuse) {
            this->m_diffuse.D::sample_simd(geom, s.diffuse_state, out_dir, in_dirs, samples, values, pdfs,
                                           sampled_components, count, adjoint, mask);
            return;
        }
        // The flags the mask has to share a bit with: those of the pair when both lobes are
        // wanted, else the glossy lobe's own.
        const unsigned allowed = lobes == Lobes::both ? this->get_component_flags() : this->m_glossy.get_component_flags();
        // Each entry gets the same result as a failed single draw. pdfs is not written, so callers
        // go by the zero component.
        if ((mask & allowed) == 0) {
            for (unsigned i = 0; i < count; ++i) {
                in_dirs[i] = Vector();
                values[i] = Spectrum(0.0f);
                sampled_components[i] = 0;
            }
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            // pdfs is optional for the batch, and a null pointer is passed on as null for each
            // draw.
            float* p = pdfs ? &pdfs[i] : nullptr;
            // Each draw owns three consecutive doubles, so draw 2 starts at samples[6] and the
            // array must hold 3 * count.
            sampled_components[i] =
                lobes == Lobes::both
                    ? Simple_brdf::sample(geom, state, out_dir, &in_dirs[i], samples + 3 * i, &values[i], p, adjoint,
                                          mask)
                    : this->m_glossy.G::sample(geom, s.glossy_state, out_dir, &in_dirs[i], samples + 3 * i,
                                               &values[i], p, adjoint, mask);
        }
    }

private:
    // The common failure result: a default direction, a black value and no component. The density
    // is left alone, so the zero return is the signal to test.
    static unsigned fail(Vector* in_dir, Spectrum* value)
    {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
};

} // namespace BRDF
} // namespace QV

#endif
