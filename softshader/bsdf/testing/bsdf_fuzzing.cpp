/*
 * Turns a fuzzer's bytes into a hit, directions, masks and sample numbers, runs a BSDF's scalar
 * and batched operations on them, and aborts at the first answer that breaks a rule. Bytes is a
 * cursor that every read moves on, so the order of the reads decides what an input means.
 * exercise() writes the arguments and results of its latest calls into one global text buffer
 * before checking them, and require() prints that buffer when a check fails.
 */
#include "softshader/bsdf/testing/bsdf_fuzzing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace BRDF {
namespace TESTING {

using SHADER::Brdf_geom;
using SHADER::Spectrum;
using SHADER::Vector;

std::uint8_t Bytes::byte() { return m_at < m_size ? m_data[m_at++] : 0; }

float Bytes::number()
{
    // The bits are copied as they are, so v may be an infinity or not a number. With fewer than
    // four bytes left it stays 0.
    float v = 0.0f;
    if (m_at + 4 <= m_size)
        std::memcpy(&v, m_data + m_at, 4);
    // The cursor moves on even after a short read. With 6 bytes and the cursor at 4 it goes to 8,
    // so the last two bytes are dropped and byte() gives 0 from then on.
    m_at += 4;
    return v;
}

double Bytes::uniform()
{
    // Two statements fix which byte is the high one, as the operands of a sum have no set order.
    // The largest result is 255/256 + 255/65536 = 65535/65536, still below 1.
    const double high = byte() / 256.0;
    return high + byte() / 65536.0;
}

Vector Bytes::direction()
{
    // Declarators are initialised from left to right, so x, y and z take successive words. Reads
    // placed in the constructor's argument list would have no set order.
    const float x = number(), y = number(), z = number();
    Vector v(x, y, z);
    const float len = std::sqrt(dot(v, v));
    // A length that is not a number fails the first comparison and an infinite one fails the
    // second, so both end at the y axis, as near-zero vectors do.
    return len > 1e-6f && std::isfinite(len) ? v * (1.0f / len) : Vector(0.0f, 1.0f, 0.0f);
}

float Bytes::word(bool bounded)
{
    const float v = number();
    if (!bounded)
        return v;
    if (!std::isfinite(v))
        return 0.5f;
    // fmod keeps the sign, so 7.25 becomes 1.25 and -5.5 becomes -1.5. It has no finite answer for
    // an infinity, hence the test before it.
    return std::fmod(v, 2.0f);
}

namespace {

// What the checks were looking at, for the report of a broken one.
char g_context[512] = "";

void set_context(const char* call, const Vector& out, const Vector& in, unsigned mask, bool adjoint,
                 const Spectrum& value, float density)
{
    // Nine significant digits are enough to restore a float exactly, so a reported direction can
    // be used again as it is. A text too long for the buffer is cut and still terminated.
    std::snprintf(g_context, sizeof(g_context),
                  "%s: out (%.9g %.9g %.9g) in (%.9g %.9g %.9g) mask %#x adjoint %d value (%g %g %g) density %g",
                  call, out.x, out.y, out.z, in.x, in.y, in.z, mask, int(adjoint), value[0], value[1], value[2],
                  density);
}

} // namespace

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n%s\n", what, g_context);
        std::abort();
    }
}

#define REQUIRE(ok) require((ok), #ok)

namespace {

bool finite(const Spectrum& s) { return std::isfinite(s[0]) && std::isfinite(s[1]) && std::isfinite(s[2]); }

void frame(const Vector& v, Vector* u, Vector* w)
{
    // Both forms are perpendicular to v. Dropping the smaller of x and y keeps t away from zero:
    // for (0, 1, 0) the first form gives (0, 0, 1), where the second would give a zero vector.
    Vector t = std::fabs(v.y) > std::fabs(v.x) ? Vector(0.0f, -v.z, v.y) : Vector(v.z, 0.0f, -v.x);
    SHADER::normalize_in_place(&t);
    *u = t;
    *w = cross(t, v);
}

bool is_delta(unsigned component)
{
    return (component & (SHADER::SPECULAR_REFLECTION | SHADER::SPECULAR_TRANSMISSION)) != 0;
}

// A direction a draw may give: unit, or zero when nothing was drawn.
void check_draw(unsigned got, unsigned mask, const Vector& dir, float density)
{
    REQUIRE((got & ~mask) == 0);
    const float len2 = dot(dir, dir);
    if (got == 0)
        REQUIRE(len2 == 0.0f);
    else
        REQUIRE(std::fabs(len2 - 1.0f) < 1e-3f);
    // A delta draw reports its probability negated. The other branch lets a density that is not a
    // number pass, since that is ruled out only for bounded inputs, by the caller.
    if (got != 0)
        REQUIRE(is_delta(got) ? density < 0.0f && density >= -1.0f - 1e-6f : !(density < 0.0f));
}

} // namespace

Brdf_geom fuzz_geom(Bytes& bytes)
{
    const Vector ng = bytes.direction();
    Vector n = bytes.direction();
    // A shading normal on the far side or exactly in the tangent plane is replaced, so the two
    // normals have a positive cosine from here on.
    if (dot(n, ng) <= 0.0f)
        n = ng;
    Brdf_geom geom;
    geom.normal_geom = ng;
    geom.normal = n;
    frame(ng, &geom.tangent_geom, &geom.binormal_geom);
    frame(n, &geom.tangent, &geom.binormal);
    SHADER::set_iors(&geom, 1.5f, 1.0f);
    return geom;
}

void exercise(const SHADER::Brdf& brdf, const Brdf_geom& geom, const SHADER::Brdf_state& state, Bytes& bytes,
              bool bounded, bool batched)
{
    const Vector ng = geom.normal_geom, n = geom.normal;
    // Densities per projected solid angle grow without bound toward the tangent planes.
    auto clear = [&](const Vector& v) { return std::fabs(dot(v, ng)) > 1e-3f && std::fabs(dot(v, n)) > 1e-3f; };
    const int rounds = 4;
    Vector outs[rounds], ins[rounds];
    unsigned masks[rounds];
    bool adjoint = false;
    for (int round = 0; round < rounds; ++round) {
        const Vector out = bytes.direction(), in = bytes.direction();
        const unsigned mask = bytes.byte() | (unsigned(bytes.byte()) << 8);
        adjoint = bytes.byte() & 1u;
        outs[round] = out;
        ins[round] = in;
        masks[round] = mask;
        Spectrum value(1.0f);
        brdf.eval(geom, state, out, in, &value, adjoint, mask);
        const float p = brdf.pdf(geom, state, out, in, adjoint, mask);
        set_context("eval and pdf", out, in, mask, adjoint, value, p);
        REQUIRE(!(p < 0.0f));
        double numbers[3] = {bytes.uniform(), bytes.uniform(), bytes.uniform()};
        Vector dir;
        Spectrum weight(1.0f);
        // A draw that gives nothing may leave this untouched, and the finiteness check below reads
        // it even then.
        float density = 0.0f;
        const unsigned got = brdf.sample(geom, state, out, &dir, numbers, &weight, &density, adjoint, mask);
        // The report still describes eval and pdf here, so this check has to come before the next
        // set_context().
        if (bounded && clear(out) && clear(in))
            REQUIRE(finite(value) && std::isfinite(p));
        set_context("sample", out, dir, mask, adjoint, weight, density);
        check_draw(got, mask, dir, density);
        if (bounded && clear(out)) {
            // With nothing drawn dir is zero and clear(dir) is false, so that case is let in by
            // name.
            if (got == 0 || clear(dir))
                REQUIRE(finite(weight) && std::isfinite(density));
        }
    }
    if (!batched)
        return;
    // The batched forms from the first direction toward all four.
    const Vector out = outs[0];
    Spectrum values[rounds];
    float pdfs[rounds];
    for (Spectrum& v : values)
        v = Spectrum(1.0f);
    brdf.eval_simd(geom, state, out, ins, values, masks, rounds, adjoint);
    brdf.pdf_simd(geom, state, out, ins, pdfs, masks, rounds, adjoint);
    for (int i = 0; i < rounds; ++i) {
        set_context("eval_simd and pdf_simd, masks", out, ins[i], masks[i], adjoint, values[i], pdfs[i]);
        REQUIRE(!(pdfs[i] < 0.0f));
        if (bounded && clear(out) && clear(ins[i]))
            REQUIRE(finite(values[i]) && std::isfinite(pdfs[i]));
    }
    // The first batch has already scaled these entries, so they go back to one.
    for (Spectrum& v : values)
        v = Spectrum(1.0f);
    brdf.eval_simd(geom, state, out, ins, values, rounds, adjoint, masks[0]);
    brdf.pdf_simd(geom, state, out, ins, pdfs, rounds, adjoint, masks[0]);
    for (int i = 0; i < rounds; ++i) {
        set_context("eval_simd and pdf_simd, one mask", out, ins[i], masks[0], adjoint, values[i], pdfs[i]);
        REQUIRE(!(pdfs[i] < 0.0f));
        if (bounded && clear(out) && clear(ins[i]))
            REQUIRE(finite(values[i]) && std::isfinite(pdfs[i]));
    }
    double numbers[3 * rounds];
    for (double& x : numbers)
        x = bytes.uniform();
    Vector dirs[rounds];
    Spectrum weights[rounds];
    float densities[rounds];
    unsigned got[rounds];
    // A draw that gives nothing may leave its density as it was.
    for (int i = 0; i < rounds; ++i) {
        weights[i] = Spectrum(1.0f);
        densities[i] = 0.0f;
    }
    brdf.sample_simd(geom, state, out, dirs, numbers, weights, densities, got, masks, rounds, adjoint);
    for (int i = 0; i < rounds; ++i) {
        set_context("sample_simd, masks", out, dirs[i], masks[i], adjoint, weights[i], densities[i]);
        check_draw(got[i], masks[i], dirs[i], densities[i]);
        if (bounded && clear(out) && (got[i] == 0 || clear(dirs[i])))
            REQUIRE(finite(weights[i]) && std::isfinite(densities[i]));
    }
    // A draw that gives nothing may leave its density as it was.
    for (int i = 0; i < rounds; ++i) {
        weights[i] = Spectrum(1.0f);
        densities[i] = 0.0f;
    }
    brdf.sample_simd(geom, state, out, dirs, numbers, weights, densities, got, rounds, adjoint, masks[0]);
    for (int i = 0; i < rounds; ++i) {
        set_context("sample_simd, one mask", out, dirs[i], masks[0], adjoint, weights[i], densities[i]);
        check_draw(got[i], masks[0], dirs[i], densities[i]);
        if (bounded && clear(out) && (got[i] == 0 || clear(dirs[i])))
            REQUIRE(finite(weights[i]) && std::isfinite(densities[i]));
    }
}

} // namespace TESTING
} // namespace BRDF
} // namespace QV
