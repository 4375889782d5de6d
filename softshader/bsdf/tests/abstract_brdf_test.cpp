// The adapter's batched and hemisphere forms against the scalar operations they are built on.

#include "softshader/bsdf/abstract_brdf.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace QV::SHADER;
using QV::BRDF::TESTING::make_geom;
using QV::BRDF::TESTING::Uniform;

// Records what the adapter hands it: the masks it is called with and the density addresses.
class Spy_brdf : public Abstract_brdf<Spy_brdf>
{
public:
    // The spy declares glossy reflection alone, so the tests can pick masks that do or do not
    // share a bit with it.
    Spy_brdf() : Abstract_brdf(0, GLOSSY_REFLECTION) {}

    void eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
              unsigned mask) const override
    {
        // The mask is noted before the value is doubled, so a value that goes from 1 to 2 shows
        // exactly one call.
        masks.push_back(mask);
        *value *= Spectrum(2.0f);
    }
    float pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned mask) const override
    {
        masks.push_back(mask);
        // The same answer for every mask, even 0, so a 3 in the output can only have come from the
        // model.
        return 3.0f;
    }
    unsigned sample(const Brdf_geom&, const Brdf_state&, const Vector&, Vector* in_dir, double* samples,
                    Spectrum* value, float* pdf, bool, unsigned mask) const override
    {
        masks.push_back(mask);
        // The address is kept even when it is null, as the tests also check that a missing density
        // array stays missing for each entry.
        pdf_addresses.push_back(pdf);
        *in_dir = Vector(float(samples[0]), float(samples[1]), float(samples[2]));
        *value *= Spectrum(0.5f);
        if (pdf)
            *pdf = 4.0f;
        return GLOSSY_REFLECTION;
    }

    // The operations are const and the tests hold const spies, so the logs have to be mutable.
    mutable std::vector<unsigned> masks;
    mutable std::vector<float*> pdf_addresses;
};

// Counts the numbers it hands out.
class Counting_sequence : public QV::SAMP::Sample_sequence
{
public:
    double next() override
    {
        ++drawn;
        // The spy's weight does not depend on its numbers, so a constant will do; only the count
        // matters.
        return 0.25;
    }
    unsigned drawn = 0;
};

// Both normals point up, so the shading frame and the geometric frame are the same. Tests that
// need them apart make their own geometry.
const Brdf_geom geom = make_geom(Vector(0, 1, 0), Vector(0, 1, 0));
const Brdf_state no_state;
const Vector up(0.0f, 1.0f, 0.0f);

TEST(Abstract_brdf, one_mask_without_a_shared_bit_zeroes_the_batch_without_calling_the_model)
{
    const Spy_brdf spy;
    Vector dirs[2] = {up, up};
    // Every output starts at a value other than zero, so that a zero afterwards must have been
    // written by the adapter.
    Spectrum values[2] = {Spectrum(1.0f), Spectrum(1.0f)};
    float pdfs[2] = {7.0f, 7.0f};
    unsigned chosen[2] = {9, 9};
    double numbers[6] = {};
    spy.eval_simd(geom, no_state, up, dirs, values, 2, false, DIFFUSE_REFLECTION);
    // The last entry is the one looked at, which shows that the whole batch was handled and not
    // just its start.
    EXPECT_EQ(values[1][0], 0.0f);
    spy.pdf_simd(geom, no_state, up, dirs, pdfs, 2, false, DIFFUSE_REFLECTION);
    EXPECT_EQ(pdfs[1], 0.0f);
    // The pdf batch has just zeroed these. They need a value again to show below that
    // sample_simd() leaves densities alone.
    pdfs[0] = pdfs[1] = 7.0f;
    values[0] = values[1] = Spectrum(1.0f);
    spy.sample_simd(geom, no_state, up, dirs, numbers, values, pdfs, chosen, 2, false, DIFFUSE_REFLECTION);
    EXPECT_EQ(chosen[1], 0u);
    EXPECT_EQ(values[1][0], 0.0f);
    // The directions went in pointing up, so a y of 0 means that the entry was cleared.
    EXPECT_EQ(dirs[1].y, 0.0f);
    EXPECT_EQ(pdfs[1], 7.0f); // densities are left as they were
    EXPECT_TRUE(spy.masks.empty());
}

TEST(Abstract_brdf, the_whole_mask_is_passed_on_and_per_entry_forms_call_for_every_entry)
{
    const Spy_brdf spy;
    Vector dirs[2] = {up, up};
    Spectrum values[2] = {Spectrum(1.0f), Spectrum(1.0f)};
    // One bit the spy has and one it lacks. The spy must see both, as the adapter may test the
    // mask but not trim it.
    const unsigned wide = GLOSSY_REFLECTION | DIFFUSE_TRANSMISSION;
    spy.eval_simd(geom, no_state, up, dirs, values, 2, false, wide);
    EXPECT_EQ(spy.masks, std::vector<unsigned>({wide, wide}));
    EXPECT_EQ(values[0][0], 2.0f);
    // The log only grows, so the calls of the first batch have to go before the next comparison.
    spy.masks.clear();
    // Neither mask shares a bit with the spy. The form with one mask would have answered by
    // itself, but the form with a mask per entry still calls the model.
    const unsigned masks[2] = {DIFFUSE_REFLECTION, 0};
    float pdfs[2];
    spy.pdf_simd(geom, no_state, up, dirs, pdfs, masks, 2, false);
    EXPECT_EQ(spy.masks, std::vector<unsigned>({DIFFUSE_REFLECTION, 0u}));
    EXPECT_EQ(pdfs[1], 3.0f);
}

TEST(Abstract_brdf, sample_batch_reads_three_numbers_an_entry_and_hands_on_density_slots)
{
    const Spy_brdf spy;
    Vector dirs[2];
    Spectrum values[2] = {Spectrum(1.0f), Spectrum(1.0f)};
    float pdfs[2] = {0.0f, 0.0f};
    unsigned chosen[2];
    // Entry i reads the numbers from 3 * i on, so entry 1 gets 0.4, 0.5 and 0.6, which the spy
    // copies into its direction.
    double numbers[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    spy.sample_simd(geom, no_state, up, dirs, numbers, values, pdfs, chosen, 2, false, GLOSSY_REFLECTION);
    EXPECT_FLOAT_EQ(dirs[1].x, 0.4f);
    EXPECT_FLOAT_EQ(dirs[1].z, 0.6f);
    // The model gets the addresses of the caller's own slots, not those of a temporary copy.
    EXPECT_EQ(spy.pdf_addresses, std::vector<float*>({&pdfs[0], &pdfs[1]}));
    spy.pdf_addresses.clear();
    // Without a density array every entry must get null. An address worked out from the null base
    // would differ for entry 1.
    spy.sample_simd(geom, no_state, up, dirs, numbers, values, nullptr, chosen, 2, false, GLOSSY_REFLECTION);
    EXPECT_EQ(spy.pdf_addresses, std::vector<float*>({nullptr, nullptr}));
}

TEST(Abstract_brdf, hemisphere_estimate_is_the_mean_weight_and_draws_three_numbers_a_sample)
{
    const Spy_brdf spy;
    Counting_sequence sequence;
    // Every weight is 0.5, so the mean of 8 is 0.5 too, and 8 samples of three numbers take 24
    // from the sequence.
    EXPECT_FLOAT_EQ(spy.eval_hemi(geom, no_state, up, &sequence, 8, false, GLOSSY_REFLECTION)[0], 0.5f);
    EXPECT_EQ(sequence.drawn, 24u);
    Counting_sequence untouched;
    // No samples must give 0, where a plain mean would divide 0 by 0, and the sequence must not be
    // advanced.
    EXPECT_EQ(spy.eval_hemi(geom, no_state, up, &untouched, 0, false, GLOSSY_REFLECTION)[0], 0.0f);
    EXPECT_EQ(untouched.drawn, 0u);
    QV::SAMP::Sample_sequence* sequences[2] = {&sequence, &untouched};
    const unsigned masks[2] = {GLOSSY_REFLECTION, GLOSSY_REFLECTION};
    Spectrum values[2] = {Spectrum(9.0f), Spectrum(9.0f)};
    // The 0 is the number of samples and the 2 the number of entries, so both values are
    // overwritten with 0.
    spy.eval_hemi_simd(geom, no_state, up, sequences, 0, values, masks, 2, false);
    EXPECT_EQ(values[1][0], 0.0f);
    // A count of 0 writes nothing.
    spy.eval_simd(geom, no_state, up, nullptr, values, 0u, false, GLOSSY_REFLECTION);
    EXPECT_EQ(values[0][0], 0.0f);
}

TEST(Abstract_brdf, each_batched_entry_equals_its_scalar_call)
{
    const QV::BRDF::Phong_brdf phong;
    QV::BRDF::Phong_state phong_state;
    phong_state.color = Spectrum(0.9f, 0.6f, 0.3f);
    phong_state.exponent = 8.0f;
    const QV::BRDF::Cook_torrance_brdf ct;
    QV::BRDF::Cook_torrance_state ct_state;
    ct_state.color = Spectrum(1.0f);
    ct_state.ior = Spectrum(1.5f);
    ct_state.unused = 0.0f;
    ct_state.roughness = 0.3f;
    const struct
    {
        const Brdf* brdf;
        const Brdf_state* state;
    } models[] = {{&phong, &phong_state}, {&ct, &ct_state}};
    const Vector out = [] {
        Vector v(0.3f, 0.8f, 0.2f);
        QV::SHADER::normalize_in_place(&v);
        return v;
    }();
    Uniform uniform(0x5eed0010u);
    const unsigned count = 16;
    for (const auto& m : models) {
        for (bool adjoint : {false, true}) {
            std::vector<Vector> dirs(count), drawn(count);
            std::vector<double> numbers(3 * count);
            for (unsigned i = 0; i < count; ++i) {
                // x and z lie in [-0.5, 0.5) and y in [0, 1), so these directions stay on the
                // upper side. The test of the lobes with their own batches covers both sides.
                dirs[i] = Vector(float(uniform() - 0.5), float(uniform()), float(uniform() - 0.5));
                QV::SHADER::normalize_in_place(&dirs[i]);
            }
            for (double& x : numbers)
                x = uniform();
            std::vector<Spectrum> values(count, Spectrum(1.0f)), weights(count, Spectrum(1.0f));
            std::vector<float> pdfs(count), densities(count);
            std::vector<unsigned> chosen(count);
            m.brdf->eval_simd(geom, *m.state, out, dirs.data(), values.data(), count, adjoint, GLOSSY_REFLECTION);
            m.brdf->pdf_simd(geom, *m.state, out, dirs.data(), pdfs.data(), count, adjoint, GLOSSY_REFLECTION);
            m.brdf->sample_simd(geom, *m.state, out, drawn.data(), numbers.data(), weights.data(), densities.data(),
                                chosen.data(), count, adjoint, GLOSSY_REFLECTION);
            // The scalar calls get the same inputs again. The results are compared for exact
            // equality, so a batched form may not round differently.
            for (unsigned i = 0; i < count; ++i) {
                Spectrum value(1.0f), weight(1.0f);
                m.brdf->eval(geom, *m.state, out, dirs[i], &value, adjoint, GLOSSY_REFLECTION);
                EXPECT_EQ(values[i][1], value[1]);
                EXPECT_EQ(pdfs[i], m.brdf->pdf(geom, *m.state, out, dirs[i], adjoint, GLOSSY_REFLECTION));
                Vector dir;
                float density = 0.0f;
                // The scalar draw reads the same three numbers as entry i of the batch, which is
                // what makes the two comparable.
                EXPECT_EQ(chosen[i], m.brdf->sample(geom, *m.state, out, &dir, &numbers[3 * i], &weight, &density,
                                                    adjoint, GLOSSY_REFLECTION));
                EXPECT_EQ(drawn[i].x, dir.x);
                EXPECT_EQ(weights[i][2], weight[2]);
                // A draw that chose no component need not write its density, so there is nothing
                // to compare in that case.
                if (chosen[i]) {
                    EXPECT_EQ(densities[i], density);
                }
            }
        }
    }
}

TEST(To_world, maps_the_local_axes_onto_the_frame)
{
    // v is the cross product of u and n, the way make_frame() builds it. Local y goes to the
    // normal, local x to u and local z to v.
    const Vector n(0, 0, 1), u(1, 0, 0), v(0, -1, 0);
    const struct
    {
        Vector local, world;
    } cases[] = {{Vector(0, 1, 0), n}, {Vector(1, 0, 0), u}, {Vector(0, 0, 1), v}};
    // The axes hold just zeros and ones, so the products are exact and the results can be compared
    // with ==.
    for (const auto& c : cases)
        EXPECT_TRUE(all(to_world(c.local, n, u, v) == c.world));
}

// The lobes with batches of their own: each entry is the scalar value, for every mask and
// directions on both sides of the surface.
TEST(Abstract_brdf, lobes_with_their_own_batches_equal_the_scalar_value)
{
    const QV::BRDF::Phong_brdf phong;
    QV::BRDF::Phong_state phong_state;
    phong_state.color = Spectrum(0.9f, 0.6f, 0.3f);
    phong_state.exponent = 8.0f;
    const QV::BRDF::Lambert_brdf lambert_r;
    const QV::BRDF::Lambert_btdf lambert_t;
    QV::BRDF::Lambert_state lambert_state;
    lambert_state.color = Spectrum(0.5f, 0.25f, 1.0f);
    const struct
    {
        const Brdf* brdf;
        const Brdf_state* state;
    } models[] = {{&phong, &phong_state}, {&lambert_r, &lambert_state}, {&lambert_t, &lambert_state}};
    // Hides the geometry shared by the other tests. The tilted shading normal lets a direction be
    // above one normal and below the other, where a batch could part from the scalar form.
    const Brdf_geom geom = make_geom(Vector(0, 1, 0), Vector(0.1f, 1.0f, -0.2f));
    Vector out(0.3f, 0.8f, 0.2f);
    QV::SHADER::normalize_in_place(&out);
    Uniform uniform(0x5eed0011u);
    const unsigned count = 40;
    std::vector<Vector> dirs(count);
    for (Vector& d : dirs) {
        // All three coordinates lie in [-0.5, 0.5), so the directions fall on both sides of the
        // surface and reach the reflecting and the transmitting lobes.
        d = Vector(float(uniform() - 0.5), float(uniform() - 0.5), float(uniform() - 0.5));
        QV::SHADER::normalize_in_place(&d);
    }
    for (const auto& m : models)
        for (bool adjoint : {false, true})
            for (unsigned mask : {0x1u, 0x2u, 0x10u, 0x11u, 0x77u, 0x100u}) {
                // Starting at 0.5 and not at 1 shows whether a batch treats the value it is given
                // as the scalar form does; one that overwrote it where the other scales would
                // differ.
                std::vector<Spectrum> values(count, Spectrum(0.5f));
                m.brdf->eval_simd(geom, *m.state, out, dirs.data(), values.data(), count, adjoint, mask);
                for (unsigned i = 0; i < count; ++i) {
                    Spectrum value(0.5f);
                    m.brdf->eval(geom, *m.state, out, dirs[i], &value, adjoint, mask);
                    // Each channel is compared, as the colours differ from one channel to the next
                    // and a mix-up would not show in one alone.
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(values[i][c], value[c]) << i << " mask " << mask;
                }
            }
}

// A hit whose texture tangent is given by the test; the normals point up.
class Tangent_state : public State
{
public:
    explicit Tangent_state(const Vector& tangent) : m_tangent(tangent) {}
    ~Tangent_state() override {}
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        if (symbol == State_sym::TEXTURE_TANGENT)
            return m_tangent;
        // Both normals are the z axis, which decides what the tangents in the test below mean: one
        // along z is parallel to the normal.
        return symbol == State_sym::NORMAL || symbol == State_sym::NORMAL_GEOM ? Vector3(0.0f, 0.0f, 1.0f)
                                                                                : Vector3();
    }
    float get_scalar(State_sym::Id) const override { return 1.0f; }
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }

private:
    Vector m_tangent;
};

// A texture tangent along the normal, or one that is not a number, spans no frame, and one
// too long or too short to square (even denormal) still has its direction: the shading frame is orthonormal either way, so
// drawn directions stay of unit length.
TEST(Brdf_init, a_texture_tangent_that_spans_no_frame_leaves_an_orthonormal_frame)
{
    struct Anisotropic_spy : Spy_brdf
    {
        // The base constructor has set its flags by now, so this call adds ANISOTROPIC before
        // init() is run.
        Anisotropic_spy() { set_component_flags(GLOSSY_REFLECTION | ANISOTROPIC); }
    } model;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: two tangents along the normal, one that is not a number, a plain one, one whose
    // square overflows a float (1.5e29 squared is about 2e58), one whose square is denormal, one
    // that is denormal itself and squares to 0, and one only 1e-7 off the normal.
    for (const Vector& tangent : {Vector(0.0f, 0.0f, 2.0f), Vector(0.0f, 0.0f, -0.5f), Vector(nan, 0.0f, 0.0f),
                                  Vector(1.0f, 0.0f, 0.0f), Vector(-1.6e27f, -4.6e24f, 1.5e29f),
                                  Vector(-2.97e-22f, -5.55e-23f, 0.0f), Vector(-2.3e-43f, -8.8e-44f, 8.8e-44f),
                                  Vector(1e-7f, 0.0f, 1.0f)}) {
        Tangent_state state(tangent);
        Brdf_geom geom;
        unsigned char block[4];
        model.init(&state, &geom, reinterpret_cast<Brdf_state*>(block));
        for (const Vector* v : {&geom.tangent, &geom.binormal, &geom.normal}) {
            // A component that is not a number fails this as well, because no difference from it
            // is within the tolerance.
            EXPECT_NEAR(dot(*v, *v), 1.0f, 1e-6f) << tangent.x;
        }
        // Unit lengths and three zero dot products together make the frame orthonormal.
        EXPECT_NEAR(dot(geom.tangent, geom.normal), 0.0f, 1e-6f) << tangent.x;
        EXPECT_NEAR(dot(geom.binormal, geom.normal), 0.0f, 1e-6f) << tangent.x;
        EXPECT_NEAR(dot(geom.tangent, geom.binormal), 0.0f, 1e-6f) << tangent.x;
    }
}

} // namespace
