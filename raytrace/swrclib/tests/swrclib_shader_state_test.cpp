/*
 * Checks the shading values a state derives from a triangle hit, and the context that holds the
 * shader stack and allocates states. A test writes ray and hit between begin_setup() and
 * end_setup(), then reads symbols through typed getters, which may compute a value on demand and
 * keep it. Writing a point, origin or normal afterwards has to make the values that depend on it
 * stale, so several tests read a symbol, change an input and read again. Texture coordinates come
 * through an intersector from a small fake scene that counts its reads, which makes caching
 * visible.
 */
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIB {
namespace {

using S = State_sym;

// The state is built with a pointer to the context, so the context is declared first: it is
// constructed before the state and destroyed after it.
struct Hit_fixture : ::testing::Test {
    Swrclib_context context;
    Swrclib_state state{&context};

    // The triangle (0,0,0) (1,0,0) (0,1,0) in z = 0 with normals n0, n1, n2, hit at (u, v) by a
    // ray from (u, v, z) straight along -z (or +z from below).
    void set_hit(float u, float v, float z, Vector3f n0 = Vector3f(0, 0, 1), Vector3f n1 = Vector3f(0, 0, 1),
                 Vector3f n2 = Vector3f(0, 0, 1))
    {
        // Call this between begin_setup() and end_setup(), since end_setup() derives from what is
        // stored here.
        Intersection_state& hit = state.get_intersection();
        hit.ray.origin = RDIFF::Vector3f(u, v, z);
        // The ray runs towards the plane from either side: z = 2 gives direction -1, z = -3 gives
        // +1. Callers pass a z other than 0.
        hit.ray.direction = RDIFF::Vector3f(0, 0, z > 0 ? -1.0f : 1.0f);
        hit.hit_kind = Intersection_state::TOP_LEVEL_HIT;
        // With these corners the barycentric point (1-u-v)*p0 + u*p1 + v*p2 is (u, v, 0), so u and
        // v are also the x and y of the hit.
        hit.hit.u = u;
        hit.hit.v = v;
        // Corners, normals and plane are filled in by hand below, so the hit is marked as
        // finalised already.
        hit.finalized = true;
        hit.vertex_positions[0] = Vector3f(0, 0, 0);
        hit.vertex_positions[1] = Vector3f(1, 0, 0);
        hit.vertex_positions[2] = Vector3f(0, 1, 0);
        hit.vertex_normals[0] = n0;
        hit.vertex_normals[1] = n1;
        hit.vertex_normals[2] = n2;
        // Stays +z for a ray from below too; turning it towards the ray is left to the state and
        // is what the tests check.
        hit.geometric_normal = Vector3f(0, 0, 1);
        hit.plane_offset = 0.0f;
    }
};

// The tolerance is absolute and per component, which suits the values near unit size used here.
void expect_vec(const Vector3& a, const Vector3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(Hit_fixture, a_miss_leaves_nothing_to_derive)
{
    state.begin_setup();
    // No hit kind is set, so this is a miss; the ray's origin must still be readable as ORG.
    state.get_intersection().ray.origin = RDIFF::Vector3f(1, 2, 3);
    state.end_setup();
    EXPECT_EQ(state.get_scalar(S::RAY_LENGTH), 0.0f);
    EXPECT_EQ(state.get_vector3(S::ORG).y, 2.0f);
    // Symbols without a slot read as zero, also now that every flag is set.
    for (int id : {38, 39, 40, 42, 63}) {
        EXPECT_EQ(state.get_vector4(S::Id(id)).x, 0.0f) << id;
        EXPECT_EQ(state.get_int(S::Id(id)), 0) << id;
    }
    // A write to a symbol without a slot is dropped and must not land in another symbol's storage.
    state.set_vector3(S::Id(42), Vector3(5, 5, 5));
    EXPECT_EQ(state.get_vector3(S::Id(42)).x, 0.0f);
    // Without a hit there is no mesh to ask, so texture coordinates read as zero, while importance
    // starts at one.
    EXPECT_EQ(state.get_vector4(S::Id(S::TEXTURE + 3)).x, 0.0f);
    EXPECT_EQ(state.get_scalar(S::IMPORTANCE), 1.0f);
}

TEST_F(Hit_fixture, setup_fills_the_hits_geometry_facing_the_ray)
{
    struct Case {
        float z;
        float backside;
    } cases[] = {{2.0f, 0}, {-3.0f, 1}};
    for (const Case& c : cases) {
        // Both cases share one state, so the second setup must replace what the first one derived,
        // including values already read.
        state.begin_setup();
        set_hit(0.25f, 0.5f, c.z);
        state.end_setup();
        const float facing = c.z > 0 ? 1.0f : -1.0f;
        expect_vec(state.get_vector3(S::POINT), Vector3(0.25f, 0.5f, 0), "point");
        EXPECT_FLOAT_EQ(state.get_scalar(S::RAY_LENGTH), std::fabs(c.z));
        expect_vec(state.get_vector3(S::NORMAL_GEOM), Vector3(0, 0, facing), "geometric normal");
        expect_vec(state.get_vector3(S::NORMAL), Vector3(0, 0, facing), "normal");
        EXPECT_EQ(state.get_int(S::BACKSIDE), int(c.backside));
        // The normal is turned to face the ray, so the product is -1 from both sides: (0,0,1) .
        // (0,0,-1) above and (0,0,-1) . (0,0,1) below.
        EXPECT_FLOAT_EQ(state.get_scalar(S::DOT_ND), -1.0f);
        EXPECT_FLOAT_EQ(state.get_vector2(S::UV).y, 0.5f);
        EXPECT_EQ(state.get_ray_flags(), int(RAY_TYPE_EYE));
    }
}

TEST_F(Hit_fixture, writing_the_point_rederives_direction_length_and_dot_product)
{
    state.begin_setup();
    set_hit(0.0f, 0.0f, 2.0f);
    state.end_setup();
    // Read before the write so that a computed value exists which the write has to make stale.
    EXPECT_FLOAT_EQ(state.get_scalar(S::DOT_ND), -1.0f);
    // From the origin (0,0,2) to (3,0,-2) is (3,0,-4): length 5, direction (0.6,0,-0.8), and with
    // the normal (0,0,1) a dot product of -0.8.
    state.set_vector3(S::POINT, Vector3(3, 0, -2));
    expect_vec(state.get_vector3(S::DIR), Vector3(0.6f, 0, -0.8f), "direction");
    EXPECT_FLOAT_EQ(state.get_scalar(S::RAY_LENGTH), 5.0f);
    EXPECT_FLOAT_EQ(state.get_scalar(S::Id(SYM_RAY_LENGTH_DIFF)), 5.0f);
    EXPECT_FLOAT_EQ(state.get_scalar(S::DOT_ND), -0.8f);
    // Moving the origin does the same.
    state.set_vector3(S::ORG, Vector3(3, 0, 0));
    // From (3,0,0) to the point (3,0,-2) the distance is 2 straight down, so the dot product
    // returns to -1.
    EXPECT_FLOAT_EQ(state.get_scalar(S::RAY_LENGTH), 2.0f);
    EXPECT_FLOAT_EQ(state.get_scalar(S::DOT_ND), -1.0f);
}

TEST_F(Hit_fixture, a_point_on_the_origin_or_a_grazing_ray_gives_no_nan)
{
    state.begin_setup();
    set_hit(0.25f, 0.25f, 2.0f);
    state.end_setup();
    // The point now equals the ray's origin. Their difference is zero and cannot be normalised, so
    // the earlier direction has to stay.
    state.set_vector3(S::POINT, Vector3(0.25f, 0.25f, 2.0f));
    EXPECT_EQ(state.get_scalar(S::RAY_LENGTH), 0.0f);
    expect_vec(state.get_vector3(S::DIR), Vector3(0, 0, -1), "direction kept");
    EXPECT_FALSE(std::isnan(state.get_scalar(S::DOT_ND)));
    // A ray in the plane of its triangle: the hit's own distance.
    state.begin_setup();
    set_hit(0.25f, 0.25f, 2.0f);
    // N . D is zero here, so the plane equation would divide by zero. The stored 1.25 leads from x
    // = -1 to x = 0.25, which agrees with the point interpolated from u and v.
    state.get_intersection().ray.origin = RDIFF::Vector3f(-1, 0.25f, 0);
    state.get_intersection().ray.direction = RDIFF::Vector3f(1, 0, 0);
    state.get_intersection().hit.distance = 1.25;
    state.end_setup();
    EXPECT_FLOAT_EQ(state.get_scalar(S::RAY_LENGTH), 1.25f);
    expect_vec(state.get_vector3(S::POINT), Vector3(0.25f, 0.25f, 0), "point");
}

TEST_F(Hit_fixture, a_normal_stored_before_setup_ends_is_kept_but_faces_the_ray)
{
    state.begin_setup();
    set_hit(0.25f, 0.25f, 2.0f);
    // This normal has a dot product of +0.8 with the ray direction (0,0,-1), so it faces away and
    // end_setup() negates it, for the base normal as well.
    state.set_vector3(S::NORMAL, Vector3(0.6f, 0, -0.8f));
    state.end_setup();
    expect_vec(state.get_vector3(S::NORMAL), Vector3(-0.6f, 0, 0.8f), "normal");
    expect_vec(state.get_base_normal(), Vector3(-0.6f, 0, 0.8f), "base normal");
}

TEST_F(Hit_fixture, the_dot_product_slot_keeps_its_last_value_until_read_as_a_scalar)
{
    state.begin_setup();
    set_hit(0.25f, 0.25f, 2.0f);
    state.end_setup();
    // This read fills the slot with -1, the old value that the vector read below must still
    // return.
    EXPECT_FLOAT_EQ(state.get_scalar(S::DOT_ND), -1.0f);
    state.set_vector3(S::NORMAL, Vector3(0.6f, 0, 0.8f));
    // The order matters: the vector read returns the slot as it is, while the scalar read after it
    // recomputes (0.6,0,0.8) . (0,0,-1) = -0.8.
    EXPECT_FLOAT_EQ(state.get_vector3(S::Id(SYM_DOT_ND_DIFF)).x, -1.0f);
    EXPECT_FLOAT_EQ(state.get_scalar(S::DOT_ND), -0.8f);
}

TEST_F(Hit_fixture, degenerate_and_unnormalised_normals_are_reported_once)
{
    // The capture has to exist before the setup, so that a message logged on the way to the normal
    // is caught.
    LOG::TESTING::Log_capture capture(0xFFF);
    state.begin_setup();
    // Opposite vertex normals cancel at the midpoint of the first two.
    set_hit(0.5f, 0.0f, 2.0f, Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, 1));
    state.end_setup();
    // The zero sum cannot be normalised, so the geometric normal takes its place.
    expect_vec(state.get_vector3(S::NORMAL), Vector3(0, 0, 1), "fallback normal");
    EXPECT_TRUE(capture.contains("degenerate shading normals"));

    const std::size_t before = capture.size();
    // The literal rounds to 1.0f in single precision, so the normal has unit length and nothing is
    // logged.
    state.set_vector3(S::NORMAL, Vector3(0, 0, 1.00000001f));
    EXPECT_EQ(capture.size(), before);
    state.set_vector3(S::NORMAL, Vector3(0, 0, 2));
    EXPECT_TRUE(capture.contains("unnormalized normal"));
    // The message does not change the value: the normal is stored with length 2 as given.
    EXPECT_EQ(state.get_vector3(S::NORMAL).z, 2.0f);
    const std::size_t after = capture.size();
    state.set_vector3(S::NORMAL, Vector3(0, 0, 0.5f));
    EXPECT_EQ(capture.size(), after);
}

TEST_F(Hit_fixture, screen_derivatives_follow_the_ray_differentials)
{
    state.begin_setup();
    // Corner 1 alone has a different normal, so the normal changes with u and not with v.
    set_hit(0.25f, 0.25f, 2.0f, Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(0, 0, 1));
    RDIFF::Ray_diff& ray = state.get_intersection().ray;
    ray.dx.origin = RDIFF::Vector3f(0.01f, 0, 0);
    // The ray is 2 long, so the point moves by 0.01 + 2 * 0.005 = 0.02 per step in x; in y the
    // origin's 0.02 is all there is.
    ray.dx.direction = RDIFF::Vector3f(0.005f, 0, 0);
    ray.dy.origin = RDIFF::Vector3f(0, 0.02f, 0);
    state.end_setup();
    // The plane faces the ray head on: t does not change along x or y.
    EXPECT_NEAR(state.get_scalar(S::RAY_LENGTH_DX), 0.0f, 1e-7f);
    expect_vec(state.get_vector3(S::POINT_DX), Vector3(0.02f, 0, 0), "dP/dx");
    expect_vec(state.get_vector3(S::POINT_DY), Vector3(0, 0.02f, 0), "dP/dy");
    // Both edges have length 1 along x and y, so u and v change at the same rate as the point.
    EXPECT_NEAR(state.get_vector2(S::UV_DX).x, 0.02f, 1e-6f);
    EXPECT_NEAR(state.get_vector2(S::UV_DY).y, 0.02f, 1e-6f);
    // N1 - N0 = (1, 0, 0) scaled by du/dx.
    expect_vec(state.get_vector3(S::NORMAL_DX), Vector3(0.02f, 0, 0), "dN/dx");
    // N . dD/dx + dN/dx . D
    const Vector3 n = state.get_vector3(S::NORMAL);
    // dN/dx lies along x and D along z, so the second term is zero and n.x * 0.005 remains.
    EXPECT_NEAR(state.get_scalar(S::DOT_ND_DX), n.x * 0.005f, 1e-6f);
}

TEST_F(Hit_fixture, depths_by_ray_type_and_the_tangent_frame_fallback)
{
    state.begin_setup();
    set_hit(0.25f, 0.25f, 2.0f);
    state.end_setup();
    // The depths are plain counters that can be set after setup; the ray type picks which one is
    // returned.
    state.reflection_depth = 3;
    state.refraction_depth = 2;
    EXPECT_EQ(state.get_trace_depth(RAY_TYPE_REFLECT), 3);
    EXPECT_EQ(state.get_trace_depth(RAY_TYPE_REFRACT), 2);
    EXPECT_EQ(state.get_trace_depth(RAY_TYPE_TRANSPARENT), 0);
    // Without texture coordinates the parametrisation is degenerate: the default derivatives,
    // and the frame they span with the normal, the binormal turned towards dP/dv.
    expect_vec(state.get_vector3(S::Id(S::TEXTURE_DU + 2)), Vector3(1, 0, 0), "dP/du");
    expect_vec(state.get_vector3(S::Id(S::TEXTURE_DV + 2)), Vector3(0, 1, 0), "dP/dv");
    const Vector3 t = state.get_vector3(S::Id(S::TEXTURE_TANGENT + 2));
    const Vector3 b = state.get_vector3(S::Id(S::TEXTURE_BINORMAL + 2));
    expect_vec(t, Vector3(1, 0, 0), "tangent");
    expect_vec(b, Vector3(0, 1, 0), "binormal");
    // Row 0 of the frame is the tangent and row 2 the normal, here (0,0,1).
    const SOFTSHAD::Matrix3x3f frame = state.get_tangent_space(2);
    EXPECT_FLOAT_EQ(frame[0][0], t.x);
    EXPECT_FLOAT_EQ(frame[2][2], 1.0f);
    // An id this far past the tangent base names no tangent and must read as zero, not as some
    // other symbol's slot.
    EXPECT_EQ(state.get_vector3(S::Id(S::TEXTURE_TANGENT + 256)).x, 0.0f);
}

TEST(Make_basis, gives_an_orthonormal_frame)
{
    // The three axes are included because a frame built by crossing the normal with a fixed axis
    // collapses when the two are parallel.
    const Vector3 normals[] = {Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0.6f, 0.8f, 0)};
    for (const Vector3& n : normals) {
        Vector3 u, v;
        make_basis(n, &u, &v);
        EXPECT_NEAR(MATH::dot(u, n), 0.0f, 1e-6f);
        EXPECT_NEAR(MATH::dot(v, n), 0.0f, 1e-6f);
        EXPECT_NEAR(MATH::dot(u, u), 1.0f, 1e-6f);
        EXPECT_NEAR(MATH::dot(v, v), 1.0f, 1e-6f);
    }
}

TEST(Swrclib_context, shader_stack_and_states)
{
    Swrclib_context context;
    EXPECT_EQ(context.get_current_shader_name(), nullptr);
    {
        // A null shader still takes a place on the stack: the depth is 1 while the current name
        // stays null. Leaving the scope pops it.
        Shader_stack_guard guard(&context, nullptr);
        EXPECT_EQ(context.get_shader_depth(), 1u);
        EXPECT_EQ(context.get_current_shader_name(), nullptr);
    }
    EXPECT_EQ(context.get_shader_depth(), 0u);
    // Popping an empty stack must leave the unsigned depth at 0 and not wrap it round.
    context.pop_shader();
    EXPECT_EQ(context.get_shader_depth(), 0u);
    SWSHADER::Shader_state* state = context.alloc_state();
    ASSERT_NE(dynamic_cast<Swrclib_state*>(state), nullptr);
    // The reference taken here is given back at once, and the pointer is not used after that.
    state->add_ref();
    state->release();
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

// One triangle whose texture space s has the corner coordinates (s, 0), (s + 2, 0), (s, 4):
// u runs along the first edge at half its rate, v along the second at a quarter of it.
class One_triangle : public Hit_scene {
public:
    // The ids are ignored and the arrays are lent, not copied here, so this object must outlive
    // the use of the returned mesh.
    bool get_hit_mesh(std::uint64_t, std::uint64_t, std::uint64_t, Hit_mesh* out) override
    {
        out->positions = positions;
        out->position_count = 3;
        out->corners = corners;
        out->corner_count = 3;
        return true;
    }
    // Adding s to the first coordinate makes spaces distinguishable: space 1 has corners (1,0),
    // (3,0), (1,4) and space 9 has (9,0), (11,0), (9,4).
    bool get_corner_texture(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, unsigned s,
                            Vector4f out[3]) override
    {
        ++reads;
        const float f = float(s);
        out[0] = Vector4f();
        out[1] = Vector4f();
        out[2] = Vector4f();
        out[0].x = f, out[1].x = f + 2, out[2].x = f, out[2].y = 4;
        return true;
    }
    // The same triangle as in set_hit(), so positions from the mesh and from the hit agree.
    Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    std::uint32_t corners[3] = {0, 1, 2};
    int reads = 0;
};

TEST_F(Hit_fixture, texture_coordinates_interpolate_and_spaces_sharing_a_cache_entry_stay_apart)
{
    One_triangle mesh;
    Intersector_sources sources;
    sources.hits = &mesh;
    Intersector intersector(sources);
    state.begin_setup();
    set_hit(0.25f, 0.5f, 2.0f);
    state.get_intersection().intersector = &intersector;
    state.get_intersection().hit.subassembly_index = 0;
    state.get_intersection().hit.leaf_index = 0;
    state.get_intersection().hit.region_index = 0;
    state.get_intersection().hit.triangle_index = 0;
    state.end_setup();
    // The spaces are read alternately and twice, so an entry matched by its place alone would hand
    // one space the other's coordinates.
    for (int round = 0; round < 2; ++round)
        for (unsigned space : {1u, 9u}) {
            const Vector4 t = state.get_vector4(S::Id(S::TEXTURE + int(space)));
            // The corner weights are 0.25, 0.25 and 0.5: x is 0.25s + 0.25(s + 2) + 0.5s = s +
            // 0.5, and y is 0.5 * 4 = 2.
            EXPECT_FLOAT_EQ(t.x, float(space) + 0.5f) << space;
            EXPECT_FLOAT_EQ(t.y, 2.0f) << space;
        }
    // A second read of the same space comes from the cache.
    const int reads = mesh.reads;
    // Space 9 was the last one read in the loop, so its entry is still in place.
    state.get_vector3(S::Id(S::TEXTURE + 9));
    EXPECT_EQ(mesh.reads, reads);
    // dP/du and dP/dv of the parametrisation: the edges over their texture lengths.
    expect_vec(state.get_vector3(S::Id(S::TEXTURE_DU + 1)), Vector3(0.5f, 0, 0), "dP/du");
    expect_vec(state.get_vector3(S::Id(S::TEXTURE_DV + 1)), Vector3(0, 0.25f, 0), "dP/dv");
    expect_vec(state.get_vector3(S::Id(S::TEXTURE_TANGENT + 1)), Vector3(1, 0, 0), "tangent");
    expect_vec(state.get_vector3(S::Id(S::TEXTURE_BINORMAL + 1)), Vector3(0, 1, 0), "binormal");
    // A new shading point makes every cached entry stale.
    const int before = mesh.reads;
    // Reading the derivatives of space 1 has not displaced the coordinates of space 9.
    state.get_vector3(S::Id(S::TEXTURE + 9));
    EXPECT_EQ(mesh.reads, before);
    // An entry counts for the serial it was filled under, so the new serial forces exactly one
    // more read of the mesh, although the hit itself is unchanged.
    state.set_serial(state.get_serial() + 1);
    state.get_vector3(S::Id(S::TEXTURE + 9));
    EXPECT_EQ(mesh.reads, before + 1);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
