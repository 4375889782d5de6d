// Feeds arbitrary bytes to the layered models, and to the built-in models whose inputs have no
// range to be limited to (Lambert, mirror, glass, thin glass), as the input block generated
// code writes, then asks for values, densities and draws, scalar and batched, with directions
// taken from the same bytes. Whatever the block holds: a draw gives a unit or zero direction
// and a component within the mask, a density is not negative unless it is a delta draw's, and
// with inputs of a sensible size no answer away from the tangent planes is infinite or not a
// number.
#include "softshader/bsdf/architectural.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/testing/bsdf_fuzzing.h"
#include "softshader/bsdf/thinglass.h"
#include "softshader/bsdf/xrite.h"

#include <cstdint>
#include <vector>

namespace {

using namespace QV::BRDF;
using QV::BRDF::TESTING::Bytes;

template <typename T, typename Init>
void run(Bytes& bytes, bool bounded, Init&& init)
{
    const T brdf;
    std::vector<float> block(brdf.get_state_size() / 4 + 1, 0.0f);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = bytes.word(bounded);
    init(reinterpret_cast<Brdf_state*>(block.data()));
    const Brdf_geom geom = TESTING::fuzz_geom(bytes);
    TESTING::exercise(brdf, geom, *reinterpret_cast<const Brdf_state*>(block.data()), bytes, bounded, true);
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
