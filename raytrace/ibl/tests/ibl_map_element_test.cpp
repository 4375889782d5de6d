// The IBL map job and element: partitions of a constant environment, the tables against
// closed forms and quadrature, the stream forms, copies and damaged streams.
#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/ibl/mod_ibl.h"
#include "raytrace/ibl/tests/ibl_test_support.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace QV;
using namespace QV::IBL;

const double PI = 3.14159265358979323846;

// The bytes are copied because the serializer holding the buffer is destroyed on return.
std::vector<std::uint8_t> stream_of(const SERIAL::Serializable& s)
{
    SERIAL::Buffer_serializer out;
    s.serialize(&out);
    return std::vector<std::uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// Reads into an object the caller made and reports whether the stream was still valid afterwards.
// The object is kept on failure, so a test can check what a refused stream leaves in it.
template <class T>
bool read_into(T* object, const std::vector<std::uint8_t>& bytes)
{
    SERIAL::Buffer_deserializer in(nullptr);
    in.deserialize(object, bytes.data(), bytes.size());
    return in.is_valid();
}

// One map per environment, built once: the builds are the slow part.
struct Built {
    // Declared before the element and so destroyed after it; the element's texture tag was made in
    // this transaction.
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<IBL_map_element> element;
    std::size_t particles = 0;
};

// The maps live as long as the test program, and only those a test asked for are built.
std::unique_ptr<Built> s_constant, s_sky;

// Released before static destruction, while the image caches they hold into still exist.
struct Release_maps : ::testing::Environment {
    void TearDown() override
    {
        s_constant.reset();
        s_sky.reset();
    }
};
::testing::Environment* const s_release = ::testing::AddGlobalTestEnvironment(new Release_maps);

// Builds on first use and hands the same object to later callers. The radiance differs per
// channel, so mixed-up channels show in the expected values.
Built& constant_map()
{
    if (!s_constant) {
        Built* r = new Built;
        s_constant.reset(r);
        IBL_map_job job;
        job.set(ibl_test::constant(r->transaction, 128, 64, 0.5f, 1.0f, 2.0f), IBL_options());
        r->element.reset(job.build(&r->transaction));
        r->particles = 128 * 64;
    }
    return *s_constant;
}

Built& sky_map()
{
    if (!s_sky) {
        Built* r = new Built;
        s_sky.reset(r);
        IBL_map_job job;
        job.set(ibl_test::upper_sky(r->transaction, 256, 128), IBL_options());
        r->element.reset(job.build(&r->transaction));
        r->particles = 256 * 128;
    }
    return *s_sky;
}

std::vector<float> lambert_of(const IBL_map_element& e)
{
    std::vector<float> t;
    e.get_lambertian_table(t, IBL_options());
    return t;
}

// Entries run by view bin, then normal bin, then channel: 256 * 256 * 3 = 196608 floats for one
// exponent.
std::vector<float> glossy_of(const IBL_map_element& e, float exponent)
{
    std::vector<float> t;
    e.get_glossy_table(t, exponent, IBL_options());
    return t;
}

// Each region names a cluster, whose index range says which particles it covers. The sorted ranges
// have to join without gap or overlap, the values have to add up to the light of the whole sphere,
// and the cells have to tile the unit square.
TEST(IBL_map, constant_environment_gives_disjoint_covering_partitions)
{
    const Built& b = constant_map();
    const IBL_map_element& e = *b.element;
    const Index_ranges& ranges = e.get_index_ranges();
    ASSERT_EQ(ranges.size(), e.get_map().bvh.node_count);
    for (int p = 0; p < PARTITION_COUNT; ++p) {
        const auto& partition = e.get_ibl_partitions()[p];
        ASSERT_EQ(partition.size(), 256u) << p;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> covered;
        double sum[3] = {0, 0, 0};
        double area = 0;
        for (std::size_t j = 0; j < partition.size(); ++j) {
            const IBL_partition_node& r = partition[j];
            ASSERT_EQ(r.id.particle, -1);
            covered.push_back(ranges[r.id.cluster]);
            for (int c = 0; c < 3; ++c)
                sum[c] += r.value[c];
            area += double(r.cell.max[0] - r.cell.min[0]) * double(r.cell.max[1] - r.cell.min[1]);
            const float u = (r.cell.min[0] + r.cell.max[0]) / 2, v = (r.cell.min[1] + r.cell.max[1]) / 2;
            EXPECT_EQ(locate(e.get_ibl_kd_trees()[p], u, v), std::int64_t(j)) << p;
        }
        // Once sorted by start, comparing neighbours is enough: each range must begin where the
        // one before it ends.
        std::sort(covered.begin(), covered.end());
        EXPECT_EQ(covered.front().first, 0u) << p;
        EXPECT_EQ(covered.back().second, b.particles) << p;
        for (std::size_t k = 1; k < covered.size(); ++k)
            ASSERT_EQ(covered[k].first, covered[k - 1].second) << "partition " << p << " overlaps or has a gap";
        // A constant radiance L over the whole sphere gives 4 * PI * L, so about 6.283, 12.566 and
        // 25.133. The tolerance doubles along with the radiance.
        EXPECT_NEAR(sum[0], 4 * PI * 0.5, 1e-3) << p;
        EXPECT_NEAR(sum[1], 4 * PI * 1.0, 2e-3) << p;
        EXPECT_NEAR(sum[2], 4 * PI * 2.0, 4e-3) << p;
        EXPECT_NEAR(area, 1.0, 1e-5) << "the cells of partition " << p << " tile the square";
    }
}

// The cosine integrates to PI over a hemisphere, so the channels should be about 1.571, 3.142 and
// 6.283 for any normal. The 3 percent margin allows for summing regions instead of integrating.
TEST(IBL_map, lambertian_table_of_a_constant_environment_is_pi_times_its_radiance)
{
    const std::vector<float> t = lambert_of(*constant_map().element);
    ASSERT_EQ(t.size(), 768u);
    const float c[3] = {0.5f, 1.0f, 2.0f};
    for (int n = 0; n < 256; ++n)
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(t[3 * n + k], PI * c[k], 0.03 * PI * c[k]) << "bin " << n << " channel " << k;
    IBL_options off;
    // The factor is passed when the table is made, so the stored partitions need no rebuild for
    // the table to turn black.
    off.diffuse = 0;
    std::vector<float> zero;
    constant_map().element->get_lambertian_table(zero, off);
    EXPECT_EQ(*std::max_element(zero.begin(), zero.end()), 0.0f);
}

// The closed form gives PI for a normal straight up, PI / 2 at the horizon and 0 straight down.
// The tolerance is absolute, since a relative one would shrink to nothing near the bottom.
TEST(IBL_map, upper_sky_irradiance)
{
    const std::vector<float> t = lambert_of(*sky_map().element);
    for (int n = 0; n < 256; ++n) {
        const double cos_theta = bin_direction(n).z;
        const double want = PI * (1 + cos_theta) / 2;
        EXPECT_NEAR(t[3 * n], want, 0.03 * PI) << "bin " << n;
    }
}

// Parameters handed to the GSL callbacks through their void pointer. theta is no input:
// integrand_theta sets it before each inner integration and integrand_phi reads it.
struct Lobe {
    Vector3f n, v;
    double exponent;
    int outer_index;
    double theta;
};

// Cosine term times the mirror lobe for one light direction w. With n equal to v the mirror
// direction is n itself, so exponent 1 integrates to 2 * PI / 3, about 2.094. With exponent 0 the
// power is 1 even where rw is clamped to 0, which leaves the plain cosine.
double integrand_phi(double phi, void* p)
{
    const Lobe& l = *static_cast<const Lobe*>(p);
    const double st = std::sin(l.theta);
    const double w[3] = {st * std::cos(phi), st * std::sin(phi), std::cos(l.theta)};
    const double nw = l.n.x * w[0] + l.n.y * w[1] + l.n.z * w[2];
    const double vn = double(l.v.x) * l.n.x + double(l.v.y) * l.n.y + double(l.v.z) * l.n.z;
    if (nw <= 0 || vn * nw <= 0)
        return 0;
    const double r[3] = {2 * vn * l.n.x - l.v.x, 2 * vn * l.n.y - l.v.y, 2 * vn * l.n.z - l.v.z};
    const double rw = r[0] * w[0] + r[1] * w[1] + r[2] * w[2];
    // The factor st turns steps in theta and phi into solid angle. The clamp matters because pow
    // gives NaN for a negative base with a fractional exponent.
    return nw * std::pow(std::max(0.0, rw), l.exponent) * st;
}

// The inner integral over phi at one theta. It allocates a workspace of its own because the outer
// integration is still using the other one while this callback runs.
double integrand_theta(double theta, void* p)
{
    Lobe& l = *static_cast<Lobe*>(p);
    l.theta = theta;
    gsl_integration_workspace* ws = gsl_integration_workspace_alloc(200);
    gsl_function f{&integrand_phi, p};
    double result = 0, error = 0;
    gsl_integration_qag(&f, 0, 2 * PI, 1e-7, 1e-5, 200, GSL_INTEG_GAUSS21, ws, &result, &error);
    gsl_integration_workspace_free(ws);
    return result;
}

// Integrates over the full sphere, because the normal may point anywhere and the integrand drops
// what lies behind it. The inner absolute tolerance, 1e-7, is tighter than the outer 1e-6, so that
// inner error disturbs the outer rule less.
double glossy_reference(const Vector3f& n, const Vector3f& v, double exponent)
{
    // GSL's default handler aborts the program on an error. The switch is global and stays off
    // after this call.
    gsl_set_error_handler_off();
    Lobe l{n, v, exponent, 0, 0};
    gsl_integration_workspace* ws = gsl_integration_workspace_alloc(200);
    gsl_function f{&integrand_theta, &l};
    double result = 0, error = 0;
    gsl_integration_qag(&f, 0, PI, 1e-6, 1e-5, 200, GSL_INTEG_GAUSS21, ws, &result, &error);
    gsl_integration_workspace_free(ws);
    return result;
}

TEST(IBL_map, glossy_table_of_a_constant_environment_against_quadrature)
{
    const IBL_map_element& e = *constant_map().element;
    struct Case {
        int normal, view;
        float exponent;
    };
    const Case cases[] = {{0, 0, 1}, {0, 20, 1}, {100, 100, 1}, {100, 103, 2}, {200, 180, 4}, {37, 70, 0}};
    // A table covers all pairs of normal and view, so it is made once per exponent and the cases
    // are filtered to match.
    for (float exponent : {0.0f, 1.0f, 2.0f, 4.0f}) {
        const std::vector<float> t = glossy_of(e, exponent);
        ASSERT_EQ(t.size(), 196608u);
        for (const Case& c : cases) {
            if (c.exponent != exponent)
                continue;
            const double want =
                glossy_reference(bin_direction(c.normal), bin_direction(c.view), exponent) * 1.0; // green is 1
            // The view is the outer index: normal 100 and view 103 land at (103 * 256 + 100) * 3 +
            // 1 = 79405.
            const float got = t[(std::size_t(c.view) * 256 + c.normal) * 3 + 1];
            EXPECT_NEAR(got, want, 0.04 * want + 0.01)
                << "normal " << c.normal << " view " << c.view << " exponent " << exponent;
        }
    }
    IBL_options off;
    off.glossy = 0;
    std::vector<float> zero;
    e.get_glossy_table(zero, 3, off);
    EXPECT_EQ(*std::max_element(zero.begin(), zero.end()), 0.0f);
}

// A single region of value 1 along +z makes the entries computable by hand.
TEST(IBL_tables, one_region_overhead)
{
    std::vector<IBL_partition_node> one(1);
    one[0].direction = Vector3f(0, 0, 1);
    one[0].value[0] = one[0].value[1] = one[0].value[2] = 1;
    std::vector<float> t;
    lambertian_table(one, 1.0f, t);
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    for (int column = 0; column < 16; ++column) {
        // Row 7 lies 84 degrees from +z, a cosine of about 0.1045. Row 8 lies at 96 degrees, so
        // from there on the region is behind the surface and adds exactly 0.
        EXPECT_NEAR(t[3 * (7 * 16 + column)], std::cos(84 * PI / 180), 1e-5) << column;
        for (int row = 8; row < 16; ++row)
            EXPECT_EQ(t[3 * (row * 16 + column) + 2], 0.0f) << row << " " << column;
    }
    std::vector<float> g;
    glossy_table(one, 1.0f, 0.5f, g);
    // Normal, view and region all point along +z, so cosine and lobe are both 1 and the factor 0.5
    // remains.
    EXPECT_NEAR(g[0], 0.5f, 1e-6f);
    // A view below the horizon of normal 0 sees nothing.
    EXPECT_EQ(g[(std::size_t(200) * 256 + 0) * 3], 0.0f);
    // An exponent that is no number is taken as the flattest lobe, never a NaN table.
    glossy_table(one, std::numeric_limits<float>::quiet_NaN(), 1.0f, g);
    for (float x : g)
        ASSERT_FALSE(std::isnan(x));
    // g still holds the previous table, so an empty partition has to overwrite it with zeros, not
    // just leave it alone.
    glossy_table({}, 3.0f, 1.0f, g);
    EXPECT_EQ(g.size(), 196608u);
    EXPECT_EQ(*std::max_element(g.begin(), g.end()), 0.0f);
}

// The tables are compared exactly, without a tolerance: the stream and the copy must both hand
// over the same floats in the same region order.
TEST(IBL_element, tables_survive_the_stream_and_copies)
{
    const IBL_map_element& e = *constant_map().element;
    const std::vector<float> lambert = lambert_of(e), glossy = glossy_of(e, 2);
    IBL_map_element back;
    ASSERT_TRUE(read_into(&back, stream_of(e)));
    EXPECT_EQ(back.get_texture(), e.get_texture());
    EXPECT_EQ(lambert_of(back), lambert);
    EXPECT_EQ(glossy_of(back, 2), glossy);
    const std::unique_ptr<IBL_map_element> copy(static_cast<IBL_map_element*>(e.copy()));
    EXPECT_EQ(lambert_of(*copy), lambert);
    EXPECT_EQ(copy->get_ibl_partition(Vector3f(1, 0, 0)).size(), 256u);
    ASSERT_EQ(copy->get_ibl_kd_tree().size(), e.get_ibl_kd_tree().size());
    for (std::size_t k = 0; k < e.get_ibl_kd_tree().size(); ++k) {
        EXPECT_EQ(copy->get_ibl_kd_tree()[k].child, e.get_ibl_kd_tree()[k].child);
        EXPECT_EQ(copy->get_ibl_kd_tree()[k].split, e.get_ibl_kd_tree()[k].split);
    }
    // The partitions and their trees are counted in the size.
    std::size_t regions = 0;
    for (const auto& p : e.get_ibl_partitions())
        regions += p.size() * sizeof(IBL_partition_node);
    EXPECT_GT(copy->get_size(), regions);
    EXPECT_EQ(copy->get_size(), e.get_size());
    std::set<DB::Tag> refs;
    e.get_scene_element_references(&refs);
    EXPECT_EQ(refs, std::set<DB::Tag>{e.get_texture()});
}

TEST(IBL_element, fresh_and_empty_elements)
{
    IBL_map_element fresh;
    EXPECT_EQ(fresh.get_map().options.child_limit, 8u);
    EXPECT_EQ(fresh.get_map().options.use_bih, 0);
    EXPECT_TRUE(fresh.get_ibl_partition().empty());
    EXPECT_EQ(lambert_of(fresh), std::vector<float>(768, 0.0f));
    std::set<DB::Tag> refs;
    fresh.get_scene_element_references(&refs);
    EXPECT_TRUE(refs.empty());
    // A tag without pixels gives a map without clusters and nothing else.
    DB::TESTING::Map_transaction t;
    IBL_map_job job;
    job.set(DB::Tag(), IBL_options());
    std::unique_ptr<IBL_map_element> none(job.build(&t));
    EXPECT_EQ(none->get_map().bvh.node_count, 0u);
    EXPECT_TRUE(none->get_kd_tree().empty());
    for (const auto& p : none->get_ibl_partitions())
        EXPECT_TRUE(p.empty());
    // A map with no nodes is valid, so the checks that refuse damaged trees have to let it
    // through.
    IBL_map_element back;
    EXPECT_TRUE(read_into(&back, stream_of(*none)));
}

TEST(IBL_element, damaged_streams_are_refused_whole)
{
    LOG::TESTING::Log_capture log;
    DB::TESTING::Map_transaction t;
    IBL_map_job job;
    job.set(ibl_test::constant(t, 16, 8, 1, 1, 1), IBL_options());
    std::unique_ptr<IBL_map_element> e(job.build(&t));
    const std::vector<std::uint8_t> good = stream_of(*e);
    // Every cut-off stream: either refused with only the tag kept, or (at the very end) whole.
    for (std::size_t n = 0; n < good.size(); n += 1 + n / 64) {
        IBL_map_element back;
        const bool ok = read_into(&back, std::vector<std::uint8_t>(good.begin(), good.begin() + long(n)));
        EXPECT_FALSE(ok) << n;
        EXPECT_EQ(back.get_map().bvh.node_count, 0u) << n;
        EXPECT_TRUE(back.get_ibl_partition().empty()) << n;
    }
    // Child links that break the tree.
    // Where the root's record begins: after the element base, the tag, the options, the
    // map's options and the node count.
    const std::size_t nodes_at = [&] {
        // The leading fields are written again just to measure them. Their widths count, not their
        // values, so this list must follow any change to the element's stream layout.
        SERIAL::Buffer_serializer prefix;
        e->SCENE::Scene_element_base::serialize(&prefix);
        prefix.write(e->get_texture());
        e->get_options().serialize(&prefix);
        for (int k = 0; k < 4; ++k)
            prefix.write(SERIAL::u32(0));
        prefix.write(1.0f);
        prefix.write(1.0f);
        prefix.write(SERIAL::i32(0));
        prefix.write(SERIAL::u32(0));
        return prefix.get_buffer_size();
    }();
    ASSERT_GT(nodes_at, 0u);
    struct Case {
        const char* name;
        std::uint32_t skip;
        std::uint32_t count;
    };
    // The root's count and skip sit after its box.
    const Case cases[] = {{"self loop", 0, 2}, {"past the end", 1u << 30, 2}, {"three children", 1, 3},
                          {"a shared child", 2, 2}};
    // For the root at index 0, a skip of 1 puts the children at nodes 1 and 2. A skip of 0 makes
    // the root its own child, and 2 leaves node 1 without a parent.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        // The box is four floats, 16 bytes, so the count sits at offset 16 and the skip at 24. The
        // four bytes between them are left alone.
        std::memcpy(&bad[nodes_at + 16], &c.count, 4);
        std::memcpy(&bad[nodes_at + 24], &c.skip, 4);
        IBL_map_element back;
        EXPECT_FALSE(read_into(&back, bad)) << c.name;
        EXPECT_EQ(back.get_texture(), e->get_texture()) << c.name;
        EXPECT_EQ(back.get_map().bvh.node_count, 0u) << c.name;
    }
}

// The numeric options all have different values, so two fields swapped between writing and reading
// would show.
TEST(IBL_job, stream_and_flags)
{
    IBL_options o;
    o.diffuse = 0.25f;
    o.glossy = 2;
    o.specular = 3;
    o.max_error = 0.5f;
    o.samples = 64;
    o.jitter = false;
    o.desaturation = 0.75f;
    o.gamma = 2.2f;
    o.irradiance_legacy = true;
    IBL_map_job job;
    job.set(DB::Tag(42), o);
    IBL_map_job back;
    ASSERT_TRUE(read_into(&back, stream_of(job)));
    EXPECT_EQ(back.get_texture(), DB::Tag(42));
    const IBL_options& b = back.get_options();
    EXPECT_EQ(b.diffuse, 0.25f);
    EXPECT_EQ(b.glossy, 2.0f);
    EXPECT_EQ(b.specular, 3.0f);
    EXPECT_EQ(b.max_error, 0.5f);
    EXPECT_EQ(b.samples, 64);
    EXPECT_FALSE(b.jitter);
    EXPECT_EQ(b.desaturation, 0.75f);
    EXPECT_EQ(b.gamma, 2.2f);
    EXPECT_TRUE(b.irradiance_legacy);
    EXPECT_FALSE(job.get_isflushable());
    EXPECT_TRUE(job.get_isshared());
    EXPECT_TRUE(job.get_islocal());
    EXPECT_FALSE(job.get_isparent());
    DB::Tag tags[2];
    EXPECT_EQ(job.pre_exec(tags, 2), 1u);
    EXPECT_EQ(tags[0], DB::Tag(42));
    const std::vector<std::uint8_t> bytes = stream_of(job);
    IBL_map_job cut;
    // One missing byte is enough to refuse the stream. Unlike the element, which keeps the tag it
    // read, the job falls back to an empty one.
    EXPECT_FALSE(read_into(&cut, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1)));
    EXPECT_EQ(cut.get_texture(), DB::Tag());
}

TEST(IBL_job, execute_gives_the_element_and_sample_count_sets_region_count)
{
    DB::TESTING::Map_transaction t;
    IBL_options o;
    o.samples = 64;
    IBL_map_job job;
    job.set(ibl_test::constant(t, 64, 32, 1, 1, 1), o);
    std::unique_ptr<DB::Element_base> result(static_cast<const SCHED::Job&>(job).execute(&t));
    // This has to hold before the cast below, which is unchecked.
    ASSERT_EQ(result->get_class_id(), SCENE::make_class_id('*', 'I', 'B', 'M'));
    const auto& map = static_cast<const IBL_map_element&>(*result);
    EXPECT_EQ(map.get_options().samples, 64);
    for (const auto& p : map.get_ibl_partitions())
        EXPECT_EQ(p.size(), 64u);
}

TEST(IBL_module, starts_the_particle_map_module)
{
    SYSTEM::Module_registration_entry* pmap = SYSTEM::Module_registration_entry::find("PARTICLEMAP");
    ASSERT_NE(pmap, nullptr);
    {
        // The particle map module is checked inside this scope because the access object is what
        // holds the IBL module started.
        SYSTEM::Access_module<IBL::Mod_ibl> ibl;
        EXPECT_EQ(pmap->get_status(), SYSTEM::INITIALIZED);
    }
}

} // namespace

namespace {

TEST(IBL_module, registers_both_classes_under_their_ids)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    register_classes(manager);
    struct Case {
        char a, b, c, d;
        const char* name;
    };
    for (const Case& c : {Case{'*', 'I', 'B', 'M', "element"}, Case{'=', 'I', 'B', 'M', "job"}}) {
        std::unique_ptr<SERIAL::Serializable> made(manager->construct(SCENE::make_class_id(c.a, c.b, c.c, c.d)));
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->get_class_id(), SCENE::make_class_id(c.a, c.b, c.c, c.d)) << c.name;
    }
    // An id alone does not prove the type, so the objects are made again and checked by
    // dynamic_cast.
    std::unique_ptr<SERIAL::Serializable> element(manager->construct(SCENE::make_class_id('*', 'I', 'B', 'M')));
    EXPECT_NE(dynamic_cast<IBL_map_element*>(element.get()), nullptr);
    std::unique_ptr<SERIAL::Serializable> job(manager->construct(SCENE::make_class_id('=', 'I', 'B', 'M')));
    EXPECT_NE(dynamic_cast<IBL_map_job*>(job.get()), nullptr);
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
