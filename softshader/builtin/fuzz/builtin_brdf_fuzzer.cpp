// Every built-in model id as generated code reaches it, through the shader system: an adapter
// writes the fuzzer's bytes as the input block (as many words as the model's state holds), the
// model converts and completes it at a hit whose state also comes from the bytes, and then
// answers values, densities and draws, scalar and batched, for hostile directions. Ids the
// system offers no model for give null and leave the adapter with the caller.
//
// Input: id byte (taken modulo 18, so 0 and 17 are asked for too), flag byte (1: inputs folded
// into a sensible range, 2: the gated model switched on, 4: the hit is inside), the geometric
// and shading normals and the texture tangent as three floats each, the two indices of
// refraction, eight words for any other state value, the input block, then what the checks
// draw on.
#include "softshader/bsdf/testing/bsdf_fuzzing.h"
#include "softshader/loader/shader_system_impl.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

namespace S = QV::SHADER;
using QV::BRDF::TESTING::Bytes;
using QV::BRDF::TESTING::require;

class Fuzz_state : public S::State
{
public:
    Fuzz_state(Bytes& bytes, bool bounded, bool inside) : m_inside(inside)
    {
        m_normal_geom = bytes.direction();
        m_normal = bytes.direction();
        m_tangent = S::Vector3(bytes.word(bounded), bytes.word(bounded), bytes.word(bounded));
        for (float& ior : m_ior) {
            ior = bytes.word(bounded);
            // The renderer's indices of refraction are positive; raw blocks try the rest.
            if (bounded)
                ior = 1.0f + std::fabs(ior);
        }
        for (float& w : m_other)
            w = bytes.word(bounded);
    }
    ~Fuzz_state() override {}

    int get_int(S::State_sym::Id symbol) const override
    {
        return symbol == S::State_sym::INSIDE ? int(m_inside) : int(other(unsigned(symbol)));
    }
    float get_scalar(S::State_sym::Id symbol) const override
    {
        if (symbol == S::State_sym::INCIDENT_IOR)
            return m_ior[0];
        if (symbol == S::State_sym::REFRACTED_IOR)
            return m_ior[1];
        return other(unsigned(symbol));
    }
    S::Vector3 get_vector3(S::State_sym::Id symbol) const override
    {
        switch (symbol) {
        case S::State_sym::NORMAL_GEOM:
            return m_normal_geom;
        case S::State_sym::NORMAL:
            return m_normal;
        case S::State_sym::TEXTURE_TANGENT:
            return m_tangent;
        default:
            return S::Vector3(other(unsigned(symbol)), other(unsigned(symbol) + 1), other(unsigned(symbol) + 2));
        }
    }
    const S::Frame* get_frame() const override { return nullptr; }
    S::Log* get_log() const override { return nullptr; }
    S::Sampler* get_sampler() const override { return nullptr; }

private:
    float other(unsigned symbol) const { return m_other[symbol % 8]; }

    bool m_inside;
    S::Vector3 m_normal_geom, m_normal, m_tangent;
    float m_ior[2];
    float m_other[8];
};

// Writes the block from the bytes, no further than the state size the model gave.
class Fuzz_adapter : public S::Kvd_brdf_adapter
{
public:
    Fuzz_adapter(Bytes& bytes, bool bounded) : m_bytes(bytes), m_bounded(bounded) {}
    ~Fuzz_adapter() override {}

    void set_size(std::size_t bytes) { m_size = bytes; }
    void main(S::State*, S::Brdf_state* result) override
    {
        float* words = reinterpret_cast<float*>(result);
        for (std::size_t i = 0; i < m_size / 4; ++i)
            words[i] = m_bytes.word(m_bounded);
    }
    void release() const override { ++m_releases; }
    int releases() const { return m_releases; }

private:
    Bytes& m_bytes;
    bool m_bounded;
    std::size_t m_size = 0;
    mutable int m_releases = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    const unsigned id = bytes.byte() % 18u;
    const std::uint8_t flags = bytes.byte();
    const bool bounded = (flags & 1u) != 0;
    Fuzz_state state(bytes, bounded, (flags & 4u) != 0);
    Fuzz_adapter adapter(bytes, bounded);
    QV::SOFTSHAD::Shader_system_impl system;
    system.set_builtin_brdf_switch((flags & 2u) ? 1 : 0);
    S::Shader_system& shader_system = system;
    S::Brdf* brdf = shader_system.get_builtin_brdf(id, &adapter);
    const bool offered = id >= 1 && id <= 16 && (id != QV::SOFTSHAD::Shader_system_impl::GATED_BRDF_ID || (flags & 2u));
    require((brdf != nullptr) == offered, "a model for exactly the ids offered");
    if (!brdf) {
        require(adapter.releases() == 0, "a refused adapter stays with the caller");
        return 0;
    }
    const std::size_t state_size = brdf->get_state_size();
    require(state_size > 0 && state_size <= 256, "a state size of the built-in layouts");
    adapter.set_size(state_size);
    // Whole words, aligned as the renderer's blocks are.
    std::vector<float> block(state_size / 4 + 1, 0.0f);
    S::Brdf_geom geom;
    brdf->init(&state, &geom, reinterpret_cast<S::Brdf_state*>(block.data()));
    QV::BRDF::TESTING::exercise(*brdf, geom, *reinterpret_cast<const S::Brdf_state*>(block.data()), bytes, bounded,
                                true);
    shader_system.release_builtin_brdf(brdf);
    require(adapter.releases() == 1, "the model released its adapter once");
    return 0;
}
