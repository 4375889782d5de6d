/*
 * Turns a model's functions for a single direction into loops over arrays of directions. The batch
 * calls come in two forms: one hands each element its own mask, the other takes a single mask,
 * tests it once against the component flags and fills in zeros without asking the model if nothing
 * matches. The hemispherical estimate averages the model's own samples, and its batch form repeats
 * that for each mask. Control always runs from the virtual entry point through the cast to the
 * model and into its scalar code.
 */
#ifndef SOFTSHADER_BSDF_ABSTRACT_BRDF_H
#define SOFTSHADER_BSDF_ABSTRACT_BRDF_H

// The adapter between the BSDF base and a model T: it gives T the batched and hemispherical
// operations built from T's scalar eval, pdf and sample. The calls to T are bound at compile
// time, so a batch costs the caller one virtual call and the model's code is expanded in the
// loop.
//
//   class My_brdf : public QV::SHADER::Abstract_brdf<My_brdf> { ... eval, pdf, sample ... };

#include "softshader/runtime/brdf_types.h"

namespace QV {
namespace SHADER {

// A local direction (x along the first tangent, y along the normal, z along the second
// tangent) in world coordinates; not normalised.
inline Vector to_world(const Vector& local, const Vector& normal, const Vector& tangent_u, const Vector& tangent_v)
{
    // The local direction (0, 1, 0) gives the normal itself. Length is kept only if the three axes
    // are orthonormal.
    return Vector((tangent_u.x * local.x + tangent_v.x * local.z) + normal.x * local.y,
                  (tangent_u.y * local.x + tangent_v.y * local.z) + normal.y * local.y,
                  (tangent_u.z * local.x + tangent_v.z * local.z) + normal.z * local.y);
}

// T has to derive from Abstract_brdf<T> with itself as the argument, since model() casts to it
// without a check, and has to supply the scalar eval, pdf and sample.
template <typename T>
class Abstract_brdf : public Brdf
{
public:
    Abstract_brdf(std::uint64_t state_size_, std::uint32_t components_) : Brdf(state_size_, components_) {}

    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, const unsigned* masks, unsigned count, bool adjoint) const override
    {
        // Naming T in the call switches off virtual dispatch. An override of eval in a class
        // derived from T would therefore not be reached from here.
        for (unsigned i = 0; i < count; ++i)
            model().T::eval(geom, state, out_dir, in_dirs[i], &values[i], adjoint, masks[i]);
    }

    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override
    {
        // With no component in common each result is black, whatever values held on entry.
        if ((mask & get_component_flags()) == 0) {
            for (unsigned i = 0; i < count; ++i)
                values[i] = Spectrum(0.0f);
            return;
        }
        for (unsigned i = 0; i < count; ++i)
            model().T::eval(geom, state, out_dir, in_dirs[i], &values[i], adjoint, mask);
    }

    // Averages num_samples samples drawn by the model. Each value starts at 1/num_samples and the
    // model scales it by its sample weight, so the sum is already the mean: four samples start at
    // 0.25, and a weight of 0.8 each gives 4 * 0.2 = 0.8. With no samples the result is black,
    // returned before the division.
    Spectrum eval_hemi(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                       SAMP::Sample_sequence* sequence, unsigned num_samples, bool adjoint,
                       unsigned mask) const override
    {
        Spectrum sum(0.0f);
        if (num_samples == 0)
            return sum;
        const float w = 1.0f / float(num_samples);
        for (unsigned n = 0; n < num_samples; ++n) {
            Spectrum value(w);
            double numbers[3];
            sequence->sample(numbers, 3);
            // The sampled direction is needed only as a place for the model to write to, and the
            // density is not asked for.
            Vector scratch;
            model().T::sample(geom, state, out_dir, &scratch, numbers, &value, nullptr, adjoint, mask);
            sum += value;
        }
        return sum;
    }

    void eval_hemi_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                        SAMP::Sample_sequence** sequences, unsigned num_samples, Spectrum* values,
                        const unsigned* masks, unsigned count, bool adjoint) const override
    {
        // Each element has its own sequence and mask, while out_dir and the sample count are
        // shared. A model that defines its own eval_hemi has that one called here.
        for (unsigned j = 0; j < count; ++j)
            values[j] = model().T::eval_hemi(geom, state, out_dir, sequences[j], num_samples, adjoint, masks[j]);
    }

    void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                  float* pdfs, const unsigned* masks, unsigned count, bool adjoint) const override
    {
        for (unsigned i = 0; i < count; ++i)
            pdfs[i] = model().T::pdf(geom, state, out_dir, in_dirs[i], adjoint, masks[i]);
    }

    void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                  float* pdfs, unsigned count, bool adjoint, unsigned mask) const override
    {
        if ((mask & get_component_flags()) == 0) {
            for (unsigned i = 0; i < count; ++i)
                pdfs[i] = 0.0f;
            return;
        }
        for (unsigned i = 0; i < count; ++i)
            pdfs[i] = model().T::pdf(geom, state, out_dir, in_dirs[i], adjoint, mask);
    }

    // The samples array holds three numbers per direction and must be 3 * count long: element 2
    // reads entries 6, 7 and 8. The pdfs array may be null, in which case the model is asked for
    // no density.
    void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dirs,
                     double* samples, Spectrum* values, float* pdfs, unsigned* sampled_components,
                     const unsigned* masks, unsigned count, bool adjoint) const override
    {
        for (unsigned i = 0; i < count; ++i)
            sampled_components[i] = model().T::sample(geom, state, out_dir, &in_dirs[i], samples + 3 * i, &values[i],
                                                      pdfs ? &pdfs[i] : nullptr, adjoint, masks[i]);
    }

    void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dirs,
                     double* samples, Spectrum* values, float* pdfs, unsigned* sampled_components, unsigned count,
                     bool adjoint, unsigned mask) const override
    {
        if ((mask & get_component_flags()) == 0) {
            for (unsigned i = 0; i < count; ++i) {
                // A component of 0 tells the caller that the element has no sample.
                sampled_components[i] = 0;
                values[i] = Spectrum(0.0f);
                in_dirs[i] = Vector();
            }
            return;
        }
        for (unsigned i = 0; i < count; ++i)
            sampled_components[i] = model().T::sample(geom, state, out_dir, &in_dirs[i], samples + 3 * i, &values[i],
                                                      pdfs ? &pdfs[i] : nullptr, adjoint, mask);
    }

private:
    // The cast is resolved at compile time and holds only because T is the class that derives from
    // this base.
    const T& model() const { return static_cast<const T&>(*this); }
};

} // namespace SHADER
} // namespace QV

#endif
