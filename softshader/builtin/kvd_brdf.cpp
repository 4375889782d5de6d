#include "softshader/builtin/kvd_brdf.h"

#include "softshader/bsdf/architectural.h"
#include "softshader/bsdf/ashikhmin.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/bsdf/specular.h"
#include "softshader/bsdf/thinglass.h"
#include "softshader/bsdf/xrite.h"

#include <cmath>
#include <cstring>
#include <new>

namespace QV {
namespace SOFTSHAD {

namespace {

using SHADER::Brdf;
using SHADER::Brdf_state;
using SHADER::Kvd_brdf_adapter;

// The block as 32-bit words; the largest input layout has 30.
const int MAX_WORDS = 32;

struct Words
{
    float w[MAX_WORDS];
};

// Every conversion reads the whole input before it writes, so it works on a copy of the words
// that main wrote and stores the result over them.
Words read(const Brdf_state* block, int count)
{
    Words words;
    std::memcpy(words.w, block, sizeof(float) * static_cast<std::size_t>(count));
    return words;
}
float* out(Brdf_state* block) { return reinterpret_cast<float*>(block); }

// A colour of the input (r, g, b, a at `from`) times a weight, stored as three words at `to`.
void put_weighted(float* state, int to, const Words& in, int from, float weight)
{
    for (int c = 0; c < 3; ++c)
        state[to + c] = in.w[from + c] * weight;
}
void put_colour(float* state, int to, const Words& in, int from) { put_weighted(state, to, in, from, 1.0f); }

// A flag is the first byte of its word, whatever the other three hold.
bool flag(const Words& in, int word)
{
    unsigned char first;
    std::memcpy(&first, &in.w[word], 1);
    return first != 0;
}
void put_flag(float* state, int word, bool value)
{
    const unsigned char first = value ? 1 : 0;
    std::memcpy(&state[word], &first, 1);
}

} // namespace

void kvd2builtin_phong(Brdf_state* block)
{
    const Words in = read(block, 11);
    float* s = out(block);
    put_weighted(s, 1, in, 0, in.w[9]);
    put_weighted(s, 4, in, 4, in.w[10]);
    s[7] = in.w[8];
}
void kvd2builtin_legacy_phong(Brdf_state* block) { kvd2builtin_phong(block); }

void kvd2builtin_oren_nayar(Brdf_state* block)
{
    const Words in = read(block, 12);
    float* s = out(block);
    put_weighted(s, 1, in, 0, in.w[5]);
    put_weighted(s, 7, in, 7, in.w[6]);
    s[10] = in.w[11];
}
void kvd2builtin_legacy_oren_nayar(Brdf_state* block) { kvd2builtin_oren_nayar(block); }

void kvd2builtin_legacy_cook_torrance(Brdf_state* block)
{
    const Words in = read(block, 15);
    float* s = out(block);
    put_weighted(s, 1, in, 0, in.w[13]);
    put_weighted(s, 4, in, 4, in.w[14]);
    for (int k = 0; k < 5; ++k)
        s[7 + k] = in.w[8 + k];
}

void kvd2builtin_ashikhmin(Brdf_state* block)
{
    const Words in = read(block, 12);
    float* s = out(block);
    put_weighted(s, 0, in, 0, in.w[10]);
    put_weighted(s, 3, in, 4, in.w[11]);
    s[6] = in.w[8];
    s[7] = in.w[9];
}
void kvd2builtin_legacy_ashikhmin(Brdf_state* block) { kvd2builtin_ashikhmin(block); }

void kvd2builtin_carpaint(Brdf_state* block)
{
    const Words in = read(block, 27);
    float* s = out(block);
    put_colour(s, 0, in, 0);
    put_colour(s, 3, in, 4);
    put_colour(s, 6, in, 8);
    s[9] = in.w[12];
    s[10] = in.w[13];
    put_colour(s, 11, in, 14);
    s[14] = in.w[18];
    put_colour(s, 15, in, 19);
    for (int k = 0; k < 4; ++k)
        s[18 + k] = in.w[23 + k];
}

void kvd2builtin_mirror(Brdf_state* block)
{
    const Words in = read(block, 5);
    put_weighted(out(block), 0, in, 0, in.w[4]);
}
void kvd2builtin_lambert(Brdf_state* block) { kvd2builtin_mirror(block); }

// The glass model reads the colour where main wrote it.
void kvd2builtin_glass(Brdf_state*) {}
// Generated code writes the Honda block in the model's own layout.
void kvd2builtin_honda(Brdf_state*) {}

void kvd2builtin_thinglass(Brdf_state* block)
{
    const Words in = read(block, 13);
    float* s = out(block);
    put_colour(s, 0, in, 0);
    put_colour(s, 3, in, 4);
    put_colour(s, 6, in, 8);
    s[9] = in.w[12];
}

void kvd2builtin_xrite(Brdf_state* block)
{
    const Words in = read(block, 16);
    float* s = out(block);
    put_colour(s, 0, in, 0);
    put_colour(s, 3, in, 4);
    put_colour(s, 6, in, 12);
    put_colour(s, 9, in, 8);
}

void kvd2builtin_architectural(Brdf_state* block)
{
    const Words in = read(block, 27);
    float* s = out(block);
    put_weighted(s, 1, in, 0, in.w[4]);
    s[4] = in.w[5];
    put_weighted(s, 7, in, 19, in.w[23]);
    put_weighted(s, 10, in, 6, in.w[10]);
    // A metal tints its reflection with the diffuse colour as given, before its weight.
    if (flag(in, 12))
        for (int c = 0; c < 3; ++c)
            s[10 + c] *= in.w[c];
    put_weighted(s, 13, in, 13, in.w[17]);
    s[16] = BRDF::Architectural_bsdf::gloss_to_rough_refl(in.w[11]);
    s[17] = BRDF::Architectural_bsdf::gloss_to_rough_trans(in.w[18]);
    s[18] = 1.0f - in.w[24];
    s[19] = 2.0f * in.w[25];
    s[20] = in.w[26];
    put_flag(s, 21, false);
}

void kvd2builtin_archcomp(Brdf_state* block)
{
    const Words in = read(block, 30);
    kvd2builtin_architectural(block);
    float* s = out(block);
    if (!flag(in, 27)) {
        // The index whose reflectance at normal incidence is the one given; a reflectance of
        // 1 or more, or one whose root is not a number, stands for a conductor.
        const float g = std::sqrt(in.w[28]);
        s[20] = g < 1.0f ? (1.0f + g) / (1.0f - g) : 10000.0f;
    }
    put_flag(s, 21, true);
    if (!flag(in, 29))
        for (int c = 0; c < 3; ++c)
            s[7 + c] = 0.0f;
    s[18] = BRDF::Architectural_bsdf::aniso_to_iso(in.w[24], s[19]);
}

namespace {

using Lambert_phong = BRDF::Simple_brdf<BRDF::Lambert_brdf, BRDF::Lambert_state, BRDF::Phong_brdf,
                                        BRDF::Phong_state, BRDF::No_fresnel>;
using Oren_nayar_phong = BRDF::Simple_brdf<BRDF::Oren_nayar_brdf, BRDF::Oren_nayar_state, BRDF::Phong_brdf,
                                           BRDF::Phong_state, BRDF::No_fresnel>;
using Lambert_cook_torrance = BRDF::Simple_brdf<BRDF::Lambert_brdf, BRDF::Lambert_state, BRDF::Cook_torrance_brdf,
                                                BRDF::Cook_torrance_state, BRDF::No_fresnel>;

template <typename T>
Brdf* make(Kvd_brdf_adapter* adapter, Kvd_conversion conversion, std::uint64_t state_size)
{
    return new (std::nothrow) Kvd_brdf<T>(adapter, conversion, state_size);
}

struct Row
{
    Brdf* (*create)(Kvd_brdf_adapter*, Kvd_conversion, std::uint64_t);
    Kvd_conversion conversion;
    std::uint64_t state_size;
};

// By id from 1.
const Row ROWS[16] = {
    {make<Lambert_phong>, kvd2builtin_phong, 44},
    {make<BRDF::Ashikhmin_brdf>, kvd2builtin_ashikhmin, 48},
    {make<Oren_nayar_phong>, kvd2builtin_oren_nayar, 52},
    {make<BRDF::Carpaint_brdf>, kvd2builtin_carpaint, 156},
    {make<BRDF::Specular_brdf>, kvd2builtin_mirror, 20},
    {make<BRDF::Specular_bsdf>, kvd2builtin_glass, 20},
    {make<BRDF::Thinglass_brdf>, kvd2builtin_thinglass, 52},
    {make<BRDF::Architectural_bsdf>, kvd2builtin_architectural, 208},
    {make<BRDF::Architectural_bsdf>, kvd2builtin_archcomp, 208},
    {make<BRDF::Lambert_brdf>, kvd2builtin_lambert, 20},
    {make<BRDF::Honda_brdf>, kvd2builtin_honda, 224},
    {make<BRDF::Xrite_brdf>, kvd2builtin_xrite, 64},
    {make<Lambert_phong>, kvd2builtin_legacy_phong, 44},
    {make<BRDF::Ashikhmin_brdf>, kvd2builtin_legacy_ashikhmin, 48},
    {make<Lambert_cook_torrance>, kvd2builtin_legacy_cook_torrance, 60},
    {make<Oren_nayar_phong>, kvd2builtin_legacy_oren_nayar, 52},
};

} // namespace

Brdf* get_builtin_brdf(unsigned int id, Kvd_brdf_adapter* adapter)
{
    if (id < 1 || id > 16 || !adapter)
        return nullptr;
    const Row& row = ROWS[id - 1];
    return row.create(adapter, row.conversion, row.state_size);
}

void release_builtin_brdf(Brdf* brdf)
{
    delete brdf;
}

} // namespace SOFTSHAD
} // namespace QV
