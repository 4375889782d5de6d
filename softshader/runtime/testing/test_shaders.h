// Shaders and BSDFs for tests of who frees them: each counts its destruction.
#pragma once

#include "softshader/runtime/softshader_module.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace QV {
namespace SOFTSHAD {
namespace TESTING {

// Ends as a plug-in's instances end, through release().
class Test_shader : public SHADER::Shader
{
public:
    // The counter is borrowed and the destructor writes to it unchecked, so it must be non-null
    // and outlive the shader.
    explicit Test_shader(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    void main(SHADER::State*, SHADER::Data_block*) override {}
    // The instance must come from new, and nothing may touch it after this call. Shader_releaser
    // ends here too, so a Shader_holder that goes out of scope raises the count by one.
    void release() const override { delete this; }
    // Public, so a test can free an instance that no holder took.
    ~Test_shader() override { ++*m_destroyed; }

private:
    // Atomic, so that instances destroyed on different threads are all counted.
    std::atomic<int>* m_destroyed;
};

// A model that scatters nothing: every operation answers zero.
class Test_brdf : public SHADER::Brdf
{
public:
    // There is no release() here as in Test_shader: a plain delete ends the BSDF and raises the
    // count, and the same rule about the counter's lifetime holds.
    explicit Test_brdf(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~Test_brdf() override { ++*m_destroyed; }

    using Vector3 = SHADER::Vector3;
    using Spectrum = SHADER::Spectrum;
    using Geom = SHADER::Brdf_geom;
    using State = SHADER::Brdf_state;

    void eval(const Geom&, const State&, const Vector3&, const Vector3&, Spectrum* value, bool,
              unsigned) const override
    {
        *value = Spectrum(0.0f);
    }
    // The unnamed array before the count is ignored, so all count entries of values are
    // overwritten, whatever it holds.
    void eval_simd(const Geom&, const State&, const Vector3&, const Vector3*, Spectrum* values, const unsigned*,
                   unsigned count, bool) const override
    {
        zero(values, count);
    }
    void eval_simd(const Geom&, const State&, const Vector3&, const Vector3*, Spectrum* values, unsigned count,
                   bool, unsigned) const override
    {
        zero(values, count);
    }
    Spectrum eval_hemi(const Geom&, const State&, const Vector3&, SAMP::Sample_sequence*, unsigned, bool,
                       unsigned) const override
    {
        return Spectrum(0.0f);
    }
    void eval_hemi_simd(const Geom&, const State&, const Vector3&, SAMP::Sample_sequence**, unsigned,
                        Spectrum* values, const unsigned*, unsigned count, bool) const override
    {
        zero(values, count);
    }
    float pdf(const Geom&, const State&, const Vector3&, const Vector3&, bool, unsigned) const override
    {
        return 0.0f;
    }
    void pdf_simd(const Geom&, const State&, const Vector3&, const Vector3*, float* pdfs, const unsigned*,
                  unsigned count, bool) const override
    {
        std::fill(pdfs, pdfs + count, 0.0f);
    }
    void pdf_simd(const Geom&, const State&, const Vector3&, const Vector3*, float* pdfs, unsigned count, bool,
                  unsigned) const override
    {
        std::fill(pdfs, pdfs + count, 0.0f);
    }
    // Writes a zero weight and a zero density and returns 0 as the sampled component; the
    // direction and the random numbers stay as the caller left them.
    unsigned sample(const Geom&, const State&, const Vector3&, Vector3*, double*, Spectrum* weight, float* pdf,
                    bool, unsigned) const override
    {
        *weight = Spectrum(0.0f);
        *pdf = 0.0f;
        return 0;
    }
    void sample_simd(const Geom&, const State&, const Vector3&, Vector3*, double*, Spectrum* weights, float* pdfs,
                     unsigned* sampled, const unsigned*, unsigned count, bool) const override
    {
        none_sampled(weights, pdfs, sampled, count);
    }
    void sample_simd(const Geom&, const State&, const Vector3&, Vector3*, double*, Spectrum* weights, float* pdfs,
                     unsigned* sampled, unsigned count, bool, unsigned) const override
    {
        none_sampled(weights, pdfs, sampled, count);
    }

private:
    // A count of zero writes nothing.
    static void zero(Spectrum* values, unsigned count) { std::fill(values, values + count, Spectrum(0.0f)); }
    // The array form of what sample answers: the zero in sampled matches its return value of 0, so
    // both forms report that no component was drawn.
    static void none_sampled(Spectrum* weights, float* pdfs, unsigned* sampled, unsigned count)
    {
        zero(weights, count);
        std::fill(pdfs, pdfs + count, 0.0f);
        std::fill(sampled, sampled + count, 0u);
    }

    std::atomic<int>* m_destroyed;
};

// Stands for a loaded software shader: it takes its BSDFs back and frees them itself.
class Test_software_shader : public Software_shader
{
public:
    void release_brdf_shader_instance(SHADER::Brdf* brdf) override
    {
        // The address is noted before the delete, since a pointer's value is not to be relied on
        // afterwards.
        m_released.push_back(brdf);
        delete brdf;
    }
    // The BSDFs in the order they came back. They are already freed, so a test may count the
    // entries but must not follow the pointers.
    std::vector<SHADER::Brdf*> m_released;
};

} // namespace TESTING
} // namespace SOFTSHAD
} // namespace QV
