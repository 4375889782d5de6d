/*
 * Tests the runtime's BSDF base: how Brdf::init builds the shading and geometric frames, how a
 * component is drawn from weights or from a cumulative table, and the small helpers for flag names
 * and basis rotation. Hit_state feeds init fixed values and logs the symbols read, while
 * Null_model logs the virtual calls it receives, so a test can check both the result and the order
 * of the steps. The choice tests need neither and call the free functions directly with numbers
 * worked out by hand.
 */
#include <qv/korvid_runtime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace QV {
namespace SHADER {
namespace {

// A state answering the symbols a model's frames are built from, recording the order of
// the reads.
class Hit_state : public SOFTSHAD::State {
public:
    int get_int(State_sym::Id id) const override
    {
        // Logged before the answer is chosen, so a read of a symbol this state doesn't know shows
        // up too. The log is mutable because the getters are const.
        reads.push_back(id);
        return id == State_sym::INSIDE ? inside : 0;
    }
    float get_scalar(State_sym::Id id) const override
    {
        reads.push_back(id);
        // The two indices differ so that a swap of the sides shows in the result.
        return id == State_sym::INCIDENT_IOR ? 1.0f : id == State_sym::REFRACTED_IOR ? 1.5f : 0.0f;
    }
    Vector3 get_vector3(State_sym::Id id) const override
    {
        reads.push_back(id);
        if (id == State_sym::NORMAL)
            return normal;
        if (id == State_sym::NORMAL_GEOM)
            return normal_geom;
        return id == State_sym::TEXTURE_TANGENT ? texture_tangent : Vector3(0.0f);
    }
    const SOFTSHAD::Frame* get_frame() const override { return nullptr; }
    SOFTSHAD::Log* get_log() const override { return nullptr; }
    SOFTSHAD::Sampler* get_sampler() const override { return nullptr; }

    int inside = 0;
    Vector3 normal = Vector3(0.0f, 0.0f, 1.0f);
    // Of unit length, as 0.36 + 0.64 = 1, and tilted away from the shading normal, so that a
    // mix-up of the two frames is caught.
    Vector3 normal_geom = Vector3(0.0f, 0.6f, 0.8f);
    // Zero stands for a surface without a usable tangent; a test that wants one sets it.
    Vector3 texture_tangent = Vector3(0.0f);
    mutable std::vector<State_sym::Id> reads;
};

// A model whose scattering operations do nothing; it records the calls `init` makes.
class Null_model : public Brdf {
public:
    // 16 is the state size handed to the base, which the last test reads back through
    // get_state_size.
    explicit Null_model(unsigned int components) : Brdf(16, components) {}
    // The trailing space joins with the text of init_state to "inputs state"; a swapped, repeated
    // or dropped call gives another text.
    void get_inputs(SOFTSHAD::State*, Brdf_state*) const override { calls += "inputs "; }
    void init_state(const SOFTSHAD::State&, const Brdf_geom&, Brdf_state*) const override { calls += "state"; }
    void eval(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3&, Spectrum*, bool,
              unsigned int) const override {}
    void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, Spectrum*,
                   const unsigned int*, unsigned int, bool) const override {}
    void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, Spectrum*, unsigned int,
                   bool, unsigned int) const override {}
    Spectrum eval_hemi(const Brdf_geom&, const Brdf_state&, const Vector3&, SAMP::Sample_sequence*, unsigned int,
                       bool, unsigned int) const override
    {
        return Spectrum();
    }
    void eval_hemi_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, SAMP::Sample_sequence**, unsigned int,
                        Spectrum*, const unsigned int*, unsigned int, bool) const override {}
    float pdf(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3&, bool, unsigned int) const override
    {
        return 0.0f;
    }
    void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, float*, const unsigned int*,
                  unsigned int, bool) const override {}
    void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, float*, unsigned int, bool,
                  unsigned int) const override {}
    unsigned int sample(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                        bool, unsigned int) const override
    {
        return 0;
    }
    void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                     unsigned int*, const unsigned int*, unsigned int, bool) const override {}
    void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                     unsigned int*, unsigned int, bool, unsigned int) const override {}
    mutable std::string calls;
};

void expect_vector(const Vector3& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-6f) << what;
    EXPECT_NEAR(v.y, y, 1e-6f) << what;
    EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

// Checks the three pairwise dot products and the three squared lengths. It doesn't tell a
// left-handed frame from a right-handed one, so the tests also compare single vectors.
bool orthonormal(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const float eps = 1e-5f;
    return std::fabs(dot(a, b)) < eps && std::fabs(dot(b, c)) < eps && std::fabs(dot(a, c)) < eps &&
           std::fabs(dot(a, a) - 1) < eps && std::fabs(dot(b, b) - 1) < eps && std::fabs(dot(c, c) - 1) < eps;
}

TEST(Brdf_base, init_builds_both_frames_on_the_side_of_the_hit)
{
    struct Case {
        const char* what;
        int inside;
        float normal_sign;
        float ior_inside, ior_outside;
    };
    // Inside the object both normals turn round and the two indices trade places: the incident 1.0
    // is then the inner one and the refracted 1.5 the outer one.
    const Case cases[] = {{"outside", 0, 1.0f, 1.5f, 1.0f}, {"inside", 1, -1.0f, 1.0f, 1.5f}};
    for (const Case& c : cases) {
        Hit_state state;
        state.inside = c.inside;
        Null_model model(SCT_RD | SCT_RG);
        Brdf_geom geom;
        // No BSDF state is passed; Null_model never uses that pointer, so null will do.
        model.init(&state, &geom, nullptr);
        EXPECT_EQ(model.calls, "inputs state") << c.what;
        expect_vector(geom.normal, 0, 0, c.normal_sign, c.what);
        expect_vector(geom.normal_geom, 0, 0.6f * c.normal_sign, 0.8f * c.normal_sign, c.what);
        // The state gives one scalar index, which has to reach all three entries. Exact comparison
        // works because 1.0 and 1.5 are exact floats that are copied and not computed.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(geom.ior_inside[i], c.ior_inside) << c.what;
            EXPECT_EQ(geom.ior_outside[i], c.ior_outside) << c.what;
        }
        EXPECT_TRUE(orthonormal(geom.normal, geom.tangent, geom.binormal)) << c.what;
        EXPECT_TRUE(orthonormal(geom.normal_geom, geom.tangent_geom, geom.binormal_geom)) << c.what;
        // The tangent runs across the larger of the normal's x and y: for (0, 0.6, 0.8) it is
        // (0, -0.8, 0.6) up to the side.
        expect_vector(geom.tangent_geom, 0, -0.8f * c.normal_sign, 0.6f * c.normal_sign, c.what);
        // Comparing the whole list also proves that nothing else was read: no texture tangent, as
        // this model lacks SCT_TANGENT_FROM_TEXTURE. The inner index is read before the outer one,
        // so the two symbols swap with the side.
        const std::vector<State_sym::Id> order = {State_sym::INSIDE, State_sym::NORMAL_GEOM, State_sym::NORMAL,
                                                  c.inside ? State_sym::INCIDENT_IOR : State_sym::REFRACTED_IOR,
                                                  c.inside ? State_sym::REFRACTED_IOR : State_sym::INCIDENT_IOR};
        EXPECT_EQ(state.reads, order) << c.what;
    }
}

TEST(Brdf_base, texture_tangent_orients_the_frame_and_a_model_without_geometry_has_none)
{
    {
        Hit_state state;
        // Length 2 shows that the result is normalised. With N = (0, 0, 1), N x T is (0, 2, 0),
        // which becomes the binormal (0, 1, 0); N x binormal is then (-1, 0, 0), so the tangent
        // points against the texture's.
        state.texture_tangent = Vector3(2.0f, 0.0f, 0.0f);
        Null_model model(SCT_RG | SCT_TANGENT_FROM_TEXTURE);
        Brdf_geom geom;
        model.init(&state, &geom, nullptr);
        expect_vector(geom.binormal, 0, 1, 0, "binormal = normalize(N x T)");
        expect_vector(geom.tangent, -1, 0, 0, "tangent = N x binormal");
    }
    {
        // A zero texture tangent falls back to the frame of the normal alone.
        Hit_state state;
        // With a normal along x the tangent (0, 0, -1) crossed with the normal gives the binormal
        // (0, -1, 0).
        state.normal = Vector3(1.0f, 0.0f, 0.0f);
        Null_model model(SCT_RG | SCT_TANGENT_FROM_TEXTURE);
        Brdf_geom geom;
        model.init(&state, &geom, nullptr);
        expect_vector(geom.tangent, 0, 0, -1, "make_basis of (1, 0, 0)");
        expect_vector(geom.binormal, 0, -1, 0, "t x n");
    }
    {
        Hit_state state;
        Null_model model(SCT_ED | SCT_NO_GEOMETRY);
        Brdf_geom geom;
        // Marker values: init has to overwrite the vectors with zero but leave the indices alone,
        // and the checks below tell the two apart.
        geom.ior_inside[0] = geom.ior_outside[0] = 7;
        geom.normal = geom.tangent_geom = Vector3(5.0f);
        model.init(&state, &geom, nullptr);
        EXPECT_EQ(model.calls, "inputs state");
        expect_vector(geom.normal, 0, 0, 0, "no geometry");
        expect_vector(geom.tangent_geom, 0, 0, 0, "no geometry");
        EXPECT_EQ(geom.ior_inside[0], 7.0f) << "the indices stay";
        // Not even INSIDE is read, although both model hooks still run.
        EXPECT_TRUE(state.reads.empty());
    }
    {
        // A zero normal gives zero frames instead of a division by zero.
        Hit_state state;
        state.normal = state.normal_geom = Vector3(0.0f);
        Null_model model(SCT_RD);
        Brdf_geom geom;
        model.init(&state, &geom, nullptr);
        expect_vector(geom.tangent, 0, 0, 0, "zero normal");
        expect_vector(geom.binormal_geom, 0, 0, 0, "zero normal");
    }
}

// A draw scales xi by the summed weight of the components in the mask and takes the one whose
// interval holds the result. An interval includes its lower edge: 0.25 picks the second component,
// 0.2 the first. With SCT_RG alone the total is 0.75, and 0.9 still gives index 1, as indices
// count the masked-out entries too. A mask that matches nothing and an xi of 1 both give
// NO_COMPONENT.
TEST(Brdf_base, weighted_choice_of_a_component)
{
    const float weights[2] = {0.25f, 0.75f};
    const unsigned int components[2] = {SCT_RD, SCT_RG};
    struct Case {
        double xi;
        unsigned int mask;
        unsigned int chosen;
        float total;
    };
    const Case cases[] = {
        {0.5, SCT_RD | SCT_RG, 1, 1.0f}, {0.25, SCT_RD | SCT_RG, 1, 1.0f}, {0.2, SCT_RD | SCT_RG, 0, 1.0f},
        {0.9, SCT_RG, 1, 0.75f},         {0.0, SCT_TS, NO_COMPONENT, 0.0f}, {1.0, SCT_RD | SCT_RG, NO_COMPONENT, 1.0f},
    };
    for (const Case& c : cases) {
        // Starts at an impossible value, so that the case with a total of 0 proves the total is
        // written even when nothing is chosen.
        float total = -1;
        EXPECT_EQ(choose_component(weights, components, 2, c.xi, c.mask, &total), c.chosen) << c.xi;
        EXPECT_EQ(total, c.total) << c.xi;
        EXPECT_EQ(component_sum(weights, components, 2, c.mask), c.total) << c.xi;
    }

    double xi = 0.5;
    float total = 0;
    EXPECT_EQ(choose_component_reuse(weights, components, 2, SCT_RD | SCT_RG, &xi, &total), 1u);
    // The reused number is the place of xi within the chosen interval: 0.5 lies 0.25 into an
    // interval 0.75 wide, which gives one third.
    EXPECT_DOUBLE_EQ(xi, (0.5 - 0.25) / 0.75);
    xi = 0.25;
    EXPECT_EQ(choose_component_reuse(weights, components, 2, SCT_RD | SCT_RG, &xi, &total), 1u);
    EXPECT_EQ(xi, 0.0);
    xi = 0.7;
    EXPECT_EQ(choose_component_reuse(weights, components, 2, SCT_TD, &xi, &total), NO_COMPONENT);
    EXPECT_EQ(total, 0.0f);
    EXPECT_EQ(xi, 0.7) << "a zero total leaves the number";

    // A number so close to 1 that the rescaled one would reach 1 stays below it.
    const float one[1] = {1.0f};
    const unsigned int rd[1] = {SCT_RD};
    // The largest double below 1. The exact value expected below pins down where the result is
    // capped, beyond its being less than 1.
    xi = std::nextafter(1.0, 0.0);
    EXPECT_EQ(choose_component_reuse(one, rd, 1, SCT_RD, &xi, &total), 0u);
    EXPECT_EQ(xi, 0x1.ffffffffffffep-1);
    EXPECT_LT(xi, 1.0);
}

TEST(Brdf_base, a_component_too_small_for_its_weight_to_be_a_float_is_never_drawn)
{
    // Its weight would come out as infinity, and its density as zero. The draw goes to the next
    // component, with a number in [0, 1); a component alone is drawn whatever its weight.
    const unsigned int flags[3] = {SCT_RD, SCT_RS, SCT_RG};
    const unsigned int every = SCT_RD | SCT_RS | SCT_RG;
    // The weight in question is the total divided by the component's own weight. In the first row
    // 7e37 / 2e-11 is about 3.5e48, beyond the float maximum of about 3.4e38, so index 2 is drawn
    // though xi falls on index 1. In the fourth row xi = 0.5 lands just where the tiny component
    // begins. In the last row the ratio is 1, so the small weight does no harm.
    const struct {
        float weights[3];
        double xi;
        unsigned int chosen;
    } cases[] = {
        {{0.0f, 2e-11f, 7e37f}, 0.0, 2u},
        {{1e-30f, 1e-30f, 3e38f}, 0.0, 2u},
        {{0.0f, 1e-45f, 1.0f}, 0.0, 2u},
        {{0.5f, 1e-45f, 0.5f}, 0.5, 2u},
        {{1e-30f, 0.0f, 0.0f}, 0.3, 0u},
    };
    for (const auto& c : cases) {
        float total = 0;
        EXPECT_EQ(choose_component(c.weights, flags, 3, c.xi, every, &total), c.chosen) << c.weights[1];
        // A copy, since the reusing form overwrites its number and has to start from the same xi
        // as the plain form.
        double reused = c.xi;
        EXPECT_EQ(choose_component_reuse(c.weights, flags, 3, every, &reused, &total), c.chosen) << c.weights[1];
        // NO_COMPONENT is no valid index, so the weight below may be looked up only for a real
        // choice.
        if (c.chosen != NO_COMPONENT) {
            EXPECT_GE(reused, 0.0) << c.weights[1];
            EXPECT_LT(reused, 1.0) << c.weights[1];
            // The very ratio that must not overflow, computed in float as a caller would get it.
            EXPECT_TRUE(std::isfinite(total / c.weights[c.chosen])) << c.weights[1];
        }
    }
}

TEST(Brdf_base, all_nine_components_can_be_chosen)
{
    const unsigned int flags[9] = {SCT_RD, SCT_RG, SCT_RS, SCT_TD, SCT_TG, SCT_TS, SCT_ED, SCT_EG, SCT_ES};
    const float weights[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const unsigned int every = SCT_RD | SCT_RG | SCT_RS | SCT_TD | SCT_TG | SCT_TS | SCT_ED | SCT_EG | SCT_ES;
    for (unsigned int k = 0; k < 9; ++k) {
        // The middle of the k-th of nine equal intervals: for k = 3, 3.5 / 9 scaled by the total 9
        // is 3.5, which lies halfway through [3, 4), so the reused number comes to 0.5.
        const double xi = (k + 0.5) / 9.0;
        float total = 0;
        EXPECT_EQ(choose_component(weights, flags, 9, xi, every, &total), k);
        EXPECT_EQ(total, 9.0f);
        double reused = xi;
        EXPECT_EQ(choose_component_reuse(weights, flags, 9, every, &reused, &total), k);
        EXPECT_NEAR(reused, 0.5, 1e-6);
    }
    // Repeated flags beyond nine entries are chosen as well.
    std::vector<float> many(20, 0.5f);
    std::vector<unsigned int> same(20, SCT_RG);
    float total = 0;
    // The total is 20 * 0.5 = 10 and 0.99 scales to 9.9, inside the last interval [9.5, 10), hence
    // index 19.
    EXPECT_EQ(choose_component(many.data(), same.data(), 20, 0.99, SCT_RG, &total), 19u);
    EXPECT_EQ(total, 10.0f);
}

TEST(Brdf_base, choice_from_a_cumulative_table)
{
    // Running sums that end at 1, not single weights; the intervals are 0.25, 0.25 and 0.5 wide.
    const float cdf[3] = {0.25f, 0.5f, 1.0f};
    struct Case {
        double xi;
        unsigned int chosen;
        double rescaled;
    };
    // 0.375 lies 0.125 into the second interval, which is 0.25 wide, and so rescales to 0.5. A
    // number on an edge belongs to the interval above and becomes 0. At 1.0 nothing is chosen and
    // the number stays.
    const Case cases[] = {{0.125, 0, 0.5}, {0.25, 1, 0.0}, {0.375, 1, 0.5}, {0.75, 2, 0.5}, {1.0, NO_COMPONENT, 1.0}};
    for (const Case& c : cases) {
        double xi = c.xi;
        EXPECT_EQ(choose_component(cdf, 3, &xi), c.chosen) << c.xi;
        EXPECT_NEAR(xi, c.rescaled, 1e-6) << c.xi;
    }
    double xi = 0.3;
    // An empty table chooses nothing and leaves the number untouched.
    EXPECT_EQ(choose_component(cdf, 0, &xi), NO_COMPONENT);
    EXPECT_EQ(xi, 0.3);
}

TEST(Brdf_base, component_names_and_basis_rotation)
{
    EXPECT_EQ(sct_to_string(SCT_RD | SCT_TD), "RD, TD");
    EXPECT_EQ(sct_to_string(SCT_RD | SCT_RG | SCT_RS), "RD, RG, RS");
    // An option flag beside the components adds no name.
    EXPECT_EQ(sct_to_string(SCT_ES | SCT_TANGENT_FROM_TEXTURE), "ES");
    EXPECT_EQ(sct_to_string(0), "invalid");
    // Zero is reported as invalid, while a nonzero value without a named component gives the empty
    // text.
    EXPECT_EQ(sct_to_string(0x8), "");

    Vector3 t(1.0f, 0.0f, 0.0f), b(0.0f, 0.0f, 1.0f);
    rotate_basis(Vector3(0.0f, 1.0f, 0.0f), &t, &b, 0.0f);
    expect_vector(t, 1, 0, 0, "no turn");
    expect_vector(b, 0, 0, 1, "no turn");
    // Turns the pair in place, starting from the vectors the zero turn left: the tangent moves
    // onto the old binormal (0, 0, 1), and the binormal onto the negated old tangent.
    rotate_basis(Vector3(0.0f, 1.0f, 0.0f), &t, &b, float(M_PI / 2));
    expect_vector(t, 0, 0, 1, "quarter turn: the binormal");
    expect_vector(b, -1, 0, 0, "quarter turn: minus the tangent");
    EXPECT_EQ(Brdf::VEC_UP.y, 1.0f);
    EXPECT_EQ(Null_model(SCT_RD).get_state_size(), 16u);
}

} // namespace
} // namespace SHADER
} // namespace QV
