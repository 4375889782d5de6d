// Feeds arbitrary bytes to the layered models, and to the built-in models whose inputs have no
// range to be limited to (Lambert, mirror, glass, thin glass), as the input block generated code writes, then
// asks for values, densities and draws with directions taken from the same bytes. Whatever the
// block holds: a draw gives a unit or zero direction and a component within the mask, a
// density is not negative unless it is a delta draw's, and with inputs of a sensible size no
// answer away from the tangent planes is infinite or not a number.
#include "softshader/bsdf/architectural.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/thinglass.h"
#include "softshader/bsdf/xrite.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace QV::BRDF;
namespace S = QV::SHADER;

class Bytes
{
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t byte()
    {
        return m_at < m_size ? m_data[m_at++] : 0;
    }
    float number()
    {
        float v = 0.0f;
        if (m_at + 4 <= m_size)
            std::memcpy(&v, m_data + m_at, 4);
        m_at += 4;
        return v;
    }
    double uniform() { return byte() / 256.0 + byte() / 65536.0; }
    Vector direction()
    {
        Vector v(number(), number(), number());
        const float len = std::sqrt(dot(v, v));
        return len > 1e-6f && std::isfinite(len) ? v * (1.0f / len) : Vector(0.0f, 1.0f, 0.0f);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

bool finite(const Spectrum& s) { return std::isfinite(s[0]) && std::isfinite(s[1]) && std::isfinite(s[2]); }

#include <cstdio>
// The broken condition goes to stderr, so that a found input says what it broke.
#define require(ok)                                                                                               \
    do {                                                                                                          \
        if (!(ok)) {                                                                                              \
            std::fprintf(stderr, "broken: %s\n", #ok);                                                            \
            abort();                                                                                              \
        }                                                                                                         \
    } while (0)

// One word of the input block: raw, or folded into [-2, 2] where the outputs must stay finite.
float word(Bytes& bytes, bool bounded)
{
    const float v = bytes.number();
    if (!bounded)
        return v;
    if (!std::isfinite(v))
        return 0.5f;
    return std::fmod(v, 2.0f);
}

void exercise(const S::Brdf& brdf, const Brdf_state& state, Bytes& bytes, bool bounded)
{
    const Vector ng = bytes.direction();
    Vector n = bytes.direction();
    if (dot(n, ng) <= 0.0f)
        n = ng;
    Brdf_geom geom;
    geom.normal_geom = ng;
    geom.normal = n;
    auto frame = [](const Vector& v, Vector* u, Vector* w) {
        Vector t = std::fabs(v.y) > std::fabs(v.x) ? Vector(0.0f, -v.z, v.y) : Vector(v.z, 0.0f, -v.x);
        S::normalize_in_place(&t);
        *u = t;
        *w = cross(t, v);
    };
    frame(ng, &geom.tangent_geom, &geom.binormal_geom);
    frame(n, &geom.tangent, &geom.binormal);
    S::set_iors(&geom, 1.5f, 1.0f);
    for (int round = 0; round < 4; ++round) {
        const Vector out = bytes.direction(), in = bytes.direction();
        const unsigned mask = bytes.byte() | (unsigned(bytes.byte()) << 8);
        const bool adjoint = bytes.byte() & 1u;
        Spectrum value(1.0f);
        brdf.eval(geom, state, out, in, &value, adjoint, mask);
        const float p = brdf.pdf(geom, state, out, in, adjoint, mask);
        require(!(p < 0.0f));
        double numbers[3] = {bytes.uniform(), bytes.uniform(), bytes.uniform()};
        Vector dir;
        Spectrum weight(1.0f);
        float density = 0.0f;
        const unsigned got = brdf.sample(geom, state, out, &dir, numbers, &weight, &density, adjoint, mask);
        require((got & ~mask) == 0);
        const float len2 = dot(dir, dir);
        require(got == 0 ? true : std::fabs(len2 - 1.0f) < 1e-3f);
        if (got == 0)
            require(len2 == 0.0f);
        const bool delta = (got & (S::SPECULAR_REFLECTION | S::SPECULAR_TRANSMISSION)) != 0;
        if (got != 0)
            require(delta ? density < 0.0f && density >= -1.0f - 1e-6f : !(density < 0.0f));
        // Densities per projected solid angle grow without bound toward the tangent planes.
        auto clear = [&](const Vector& v) { return std::fabs(dot(v, ng)) > 1e-3f && std::fabs(dot(v, n)) > 1e-3f; };
        if (bounded && clear(out)) {
            if (clear(in))
                require(finite(value) && std::isfinite(p));
            if (got == 0 || clear(dir))
                require(finite(weight) && std::isfinite(density));
        }
    }
}

template <typename T, typename Init>
void run(Bytes& bytes, bool bounded, Init&& init)
{
    const T brdf;
    std::vector<float> block(brdf.get_state_size() / 4 + 1, 0.0f);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = word(bytes, bounded);
    init(reinterpret_cast<Brdf_state*>(block.data()));
    exercise(brdf, *reinterpret_cast<const Brdf_state*>(block.data()), bytes, bounded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    const std::uint8_t which = bytes.byte();
    const bool bounded = (which & 0x80u) != 0;
    const Brdf_geom flat = [] {
        Brdf_geom g;
        g.normal_geom = g.normal = Vector(0.0f, 1.0f, 0.0f);
        g.tangent_geom = g.tangent = Vector(1.0f, 0.0f, 0.0f);
        g.binormal_geom = g.binormal = Vector(0.0f, 0.0f, 1.0f);
        return g;
    }();
    switch (which & 7u) {
    case 0:
        run<Honda_brdf>(bytes, bounded, [](Brdf_state* s) { Honda_brdf::derive(static_cast<Honda_state*>(s)); });
        break;
    case 1:
        run<Xrite_brdf>(bytes, bounded, [](Brdf_state* s) {
            Xrite_state* x = static_cast<Xrite_state*>(s);
            // The channel indexes are init_state's to write, whatever the block held.
            Xrite_brdf::derive(x);
        });
        break;
    case 2:
        run<Carpaint_brdf>(bytes, bounded, [&](Brdf_state* s) {
            Carpaint_brdf::derive(static_cast<Carpaint_state*>(s), Vector(0.25f, 0.5f, 0.75f), 2.0f);
        });
        break;
    case 3:
        run<Architectural_bsdf>(bytes, bounded, [&](Brdf_state* s) {
            Architectural_bsdf::derive(static_cast<Architectural_state*>(s), flat);
        });
        break;
    case 4:
        run<Lambert_brdf>(bytes, bounded, [](Brdf_state*) {});
        break;
    case 5:
        run<Specular_brdf>(bytes, bounded, [](Brdf_state*) {});
        break;
    case 6:
        run<Specular_bsdf>(bytes, bounded, [](Brdf_state*) {});
        break;
    default:
        run<Thinglass_brdf>(bytes, bounded, [](Brdf_state*) {});
        break;
    }
    return 0;
}
