// The library's BSDF models offered to generated code by built-in id. A generated plug-in
// brings only an adapter that writes the declaration's inputs at a hit; the model wrapped
// around it converts that block in place into its own state before its own init_state runs.
//
//   Brdf* brdf = get_builtin_brdf(1, adapter);   // Lambert plus Phong, now owning the adapter
//   ... brdf->init(state, &geom, block) ...      // block of brdf->get_state_size() bytes
//   release_builtin_brdf(brdf);                  // releases the adapter too
#ifndef SOFTSHADER_BUILTIN_KVD_BRDF_H
#define SOFTSHADER_BUILTIN_KVD_BRDF_H

#include "softshader/runtime/brdf_types.h"

#include <cstdint>

namespace QV {
namespace SOFTSHAD {

// Rewrites an input block in place into a model's state.
using Kvd_conversion = void (*)(SHADER::Brdf_state* block);

// Model T with its inputs from generated code. The state size covers both the input block and
// the model's own state, so one buffer takes the block and then the converted state.
template <typename T>
class Kvd_brdf : public T
{
public:
    Kvd_brdf(SHADER::Kvd_brdf_adapter* adapter, Kvd_conversion conversion, std::uint64_t state_size)
        : m_adapter(adapter), m_conversion(conversion)
    {
        this->set_state_size(static_cast<unsigned long>(state_size));
    }
    Kvd_brdf(const Kvd_brdf&) = delete;
    Kvd_brdf& operator=(const Kvd_brdf&) = delete;
    ~Kvd_brdf() override { m_adapter->release(); }

    void get_inputs(SHADER::State* state, SHADER::Brdf_state* result) const override
    {
        m_adapter->main(state, result);
        if (m_conversion)
            m_conversion(result);
    }

private:
    SHADER::Kvd_brdf_adapter* m_adapter;
    Kvd_conversion m_conversion;
};

// A new BSDF of the built-in model `id` that owns `adapter`; null, with the adapter left to the
// caller, for an id this library has no model for.
SHADER::Brdf* get_builtin_brdf(unsigned int id, SHADER::Kvd_brdf_adapter* adapter);
// Destroys a BSDF of get_builtin_brdf; null is ignored.
void release_builtin_brdf(SHADER::Brdf* brdf);

// The in-place conversions, one per input layout.
void kvd2builtin_phong(SHADER::Brdf_state* block);
void kvd2builtin_legacy_phong(SHADER::Brdf_state* block);
void kvd2builtin_oren_nayar(SHADER::Brdf_state* block);
void kvd2builtin_legacy_oren_nayar(SHADER::Brdf_state* block);
void kvd2builtin_legacy_cook_torrance(SHADER::Brdf_state* block);
void kvd2builtin_ashikhmin(SHADER::Brdf_state* block);
void kvd2builtin_legacy_ashikhmin(SHADER::Brdf_state* block);
void kvd2builtin_carpaint(SHADER::Brdf_state* block);
void kvd2builtin_mirror(SHADER::Brdf_state* block);
void kvd2builtin_glass(SHADER::Brdf_state* block);
void kvd2builtin_thinglass(SHADER::Brdf_state* block);
void kvd2builtin_lambert(SHADER::Brdf_state* block);
void kvd2builtin_honda(SHADER::Brdf_state* block);
void kvd2builtin_xrite(SHADER::Brdf_state* block);
void kvd2builtin_architectural(SHADER::Brdf_state* block);
// The architectural block with the combined weighting, its index from a reflectance when asked.
void kvd2builtin_archcomp(SHADER::Brdf_state* block);

} // namespace SOFTSHAD
} // namespace QV

#endif
