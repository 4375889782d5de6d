/*
 * Declares the virtual calls through which shaders are run and scattering models are evaluated,
 * with defaults that make every override optional. A model's operations are const and its per-hit
 * values live in a Brdf_state passed to each call, so one model can serve many hits. get_inputs
 * and init_state receive that block writable, and the evaluation, density and sampling calls read
 * it, so it has to be filled before them.
 */
#ifndef SOFTSHADER_RUNTIME_SHADER_INTERFACES_H
#define SOFTSHADER_RUNTIME_SHADER_INTERFACES_H

// The base classes of software shader instances and of the BSDFs they make. Instances come
// from loaded shader plug-ins or from the built-in shaders and are always destroyed through
// their virtual destructors.

#include "softshader/runtime/brdf_types.h"

#include <cstdint>

namespace QV {
namespace SHADER {

// Only pointers and references to these two are used here, so their definitions are not needed.
class State;
class Data_block;

// Instances are used through this base. The default release deletes the object, so an instance
// that keeps it must have been made with new and must not be touched after the call; one with
// other storage has to override release.
class Shader
{
public:
    virtual ~Shader() {}
    // Evaluates the shader, writing its outputs into `result`.
    virtual void main(State* state, Data_block* result)
    {
        (void)state;
        (void)result;
    }
    // Ends the instance.
    virtual void release() { delete this; }
    // These hooks do nothing by default, so a shader without constant or uniform data can leave
    // them out.
    virtual void initialize_constant() {}
    virtual void finalize_constant() {}
    virtual void initialize_uniform() {}
    virtual void finalize_uniform() {}
};

// A scattering model: sixteen operations in a fixed order, then the byte size of its per-hit
// block and its component set. Models write only the operations they need; the ones a model
// leaves out answer with zeros, so a stand-in that only tracks its own destruction still builds.
class Brdf
{
public:
    // The density a sample drawn from a delta component reports, times its choice probability.
    static constexpr float DIRAC_DELTA = -1.0f;

    // Both values default to 0: a model with no per-hit block and no components needs no
    // arguments.
    explicit Brdf(std::uint64_t state_size_ = 0, std::uint32_t components_ = 0)
        : state_size(state_size_), components(components_)
    {
    }
    virtual ~Brdf() {}

    virtual void get_inputs(State* state, Brdf_state* brdf_state) const
    {
        (void)state;
        (void)brdf_state;
    }
    virtual void init_state(const State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const
    {
        (void)state;
        (void)geom;
        (void)brdf_state;
    }
    virtual unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const
    {
        (void)geom;
        (void)state;
        // The default gives the same set for every hit. A model whose components depend on the
        // geometry or the per-hit block has to override this.
        return components;
    }
    virtual void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      Spectrum* value, bool adjoint, unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)in_dir, (void)adjoint, (void)mask;
        *value = Spectrum(0.0f);
    }
    // Evaluates one outgoing direction against `count` incoming ones, with a component mask for
    // each. The overload below applies a single mask to all of them. In C++, a model that
    // overrides just one overload hides the other from calls made through the model's own type,
    // though not through Brdf.
    virtual void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                           const Vector* in_dirs, Spectrum* values, const unsigned* masks, unsigned count,
                           bool adjoint) const
    {
        (void)geom, (void)state, (void)out_dir, (void)in_dirs, (void)masks, (void)adjoint;
        // Each of the `count` results is written, so callers need not clear the array first; a
        // count of 0 writes nothing.
        for (unsigned i = 0; i < count; ++i)
            values[i] = Spectrum(0.0f);
    }
    virtual void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                           const Vector* in_dirs, Spectrum* values, unsigned count, bool adjoint,
                           unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)in_dirs, (void)mask, (void)adjoint;
        for (unsigned i = 0; i < count; ++i)
            values[i] = Spectrum(0.0f);
    }
    // Takes no incoming direction: the sequence and the sample count are there for a model that
    // estimates its value over the hemisphere by sampling. The default draws nothing from the
    // sequence.
    virtual Spectrum eval_hemi(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                               SAMP::Sample_sequence* sequence, unsigned num_samples, bool adjoint,
                               unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)sequence, (void)num_samples, (void)adjoint, (void)mask;
        return Spectrum(0.0f);
    }
    // The batch form has one sequence, one mask and one result per entry, while num_samples
    // applies to all entries alike.
    virtual void eval_hemi_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                SAMP::Sample_sequence** sequences, unsigned num_samples, Spectrum* values,
                                const unsigned* masks, unsigned count, bool adjoint) const
    {
        (void)geom, (void)state, (void)out_dir, (void)sequences, (void)num_samples, (void)masks, (void)adjoint;
        for (unsigned i = 0; i < count; ++i)
            values[i] = Spectrum(0.0f);
    }
    // The density goes with the directions that sample draws, so a model that overrides one
    // normally has to override the other to match.
    virtual float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      bool adjoint, unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)in_dir, (void)adjoint, (void)mask;
        return 0.0f;
    }
    // As with eval_simd, this overload has a mask per direction and the next one a mask for all.
    virtual void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                          const Vector* in_dirs, float* pdfs, const unsigned* masks, unsigned count,
                          bool adjoint) const
    {
        (void)geom, (void)state, (void)out_dir, (void)in_dirs, (void)masks, (void)adjoint;
        for (unsigned i = 0; i < count; ++i)
            pdfs[i] = 0.0f;
    }
    virtual void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                          const Vector* in_dirs, float* pdfs, unsigned count, bool adjoint, unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)in_dirs, (void)mask, (void)adjoint;
        for (unsigned i = 0; i < count; ++i)
            pdfs[i] = 0.0f;
    }
    // The return value is the sampled component, and 0 means that nothing was sampled. In that
    // case the default sets the direction and value to empty ones but leaves `pdf` unwritten, so a
    // caller tests the component before reading the density.
    virtual unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                            double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)samples, (void)pdf, (void)adjoint, (void)mask;
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    // Each entry gets its own component in sampled_components, in place of the single return value
    // of sample. An entry with 0 there has no density written by this default.
    virtual void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                             Vector* in_dirs, double* samples, Spectrum* values, float* pdfs,
                             unsigned* sampled_components, const unsigned* masks, unsigned count,
                             bool adjoint) const
    {
        (void)geom, (void)state, (void)out_dir, (void)samples, (void)pdfs, (void)masks, (void)adjoint;
        for (unsigned i = 0; i < count; ++i) {
            in_dirs[i] = Vector();
            values[i] = Spectrum(0.0f);
            sampled_components[i] = 0;
        }
    }
    // The same batch with one mask for all entries; a model that wants both forms has to override
    // both, since neither default calls the other.
    virtual void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                             Vector* in_dirs, double* samples, Spectrum* values, float* pdfs,
                             unsigned* sampled_components, unsigned count, bool adjoint, unsigned mask) const
    {
        (void)geom, (void)state, (void)out_dir, (void)samples, (void)pdfs, (void)mask, (void)adjoint;
        for (unsigned i = 0; i < count; ++i) {
            in_dirs[i] = Vector();
            values[i] = Spectrum(0.0f);
            sampled_components[i] = 0;
        }
    }

    // Set by the constructor but public and not const, so a derived model can still settle it in
    // its own constructor body.
    std::uint64_t state_size;
    std::uint32_t components;
};

} // namespace SHADER
} // namespace QV

#endif
