// The map job and its particles fragments on a database with a scheduler, through trace
// contexts of a stand-in renderer: every ray meets the plane halfway across the scene box
// square to it, and a point goes into the map wherever the map built so far has no answer
// there, valued 1 everywhere (a flat field, as a furnace gives). The passes, their stop test,
// the log, the reuse of map files, extending a filtered map, the refusals, and the fragments'
// ranges, remote form and cancellation.
#include "raytrace/irradcache/ic_map_job.h"

#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_sample_sort.h"
#include "raytrace/irradcache/tests/ic_test_support.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "db/tx/database_impl.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/jobs/sched_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV {
namespace ICMAP {
namespace {

using ic_test::point;

struct World {
    // The radius of the points the stand-in inserts; 0 inserts nothing.
    float radius = 0.08f;
    std::atomic<unsigned> traces{0};
    std::atomic<unsigned> camera_traces{0};
    std::atomic<unsigned> contexts{0};
    std::mutex lock;
    std::vector<qv::math::Vector<float, 2>> rasters;
    std::vector<RDIFF::Ray_diff> rays;
};

// Stands in for the renderer's tracing state. It borrows both the World and the map: the factory
// that made the context keeps the World alive, and the job hands over the map before it traces.
class Plane_context : public IC_trace_context {
public:
    explicit Plane_context(World* world) : m_world(world) {}
    void set_ic_map(unsigned kind, IC_map* map) override
    {
        // The jobs that actually trace in these tests are final gather ones; other kinds are only
        // streamed.
        EXPECT_EQ(kind, unsigned(MAP_FINAL_GATHER));
        m_map = map;
    }
    void set_raster_coords(const qv::math::Vector<float, 2>& raster, const qv::math::Vector<float, 2>&,
                           const qv::math::Vector<float, 2>&) override
    {
        // Contexts on different threads append to the same list, so the order of the entries says
        // nothing about the order of the samples.
        std::lock_guard<std::mutex> hold(m_world->lock);
        m_world->rasters.push_back(raster);
    }
    void trace(const RDIFF::Ray_diff& ray, const SAMP::Sample_context& sample) override
    {
        // Camera rays are counted here and again in trace_through, so `traces` covers both kinds
        // of ray and `camera_traces` only those shot through the raster.
        ++m_world->camera_traces;
        trace_through(ray, sample);
    }
    void trace_through(const RDIFF::Ray_diff& ray, const SAMP::Sample_context&) override
    {
        ++m_world->traces;
        {
            std::lock_guard<std::mutex> hold(m_world->lock);
            m_world->rays.push_back(ray);
        }
        // A failed assertion returns from this method, so the lookup below is never reached
        // without a map.
        ASSERT_NE(m_map, nullptr);
        const Vector3f n(ray.direction.x, ray.direction.y, ray.direction.z);
        // Half the direction is added to the origin. In a box of height 1, a ray from (0.3, 0.7,
        // 0) along (0, 0, 1) gives the point (0.3, 0.7, 0.5). The ray direction also serves as the
        // normal.
        const Vector3f p(ray.origin.x + 0.5f * n.x, ray.origin.y + 0.5f * n.y, ray.origin.z + 0.5f * n.z);
        float value[3] = {0, 0, 0};
        // Looking up first is what makes later passes add fewer points, which the job's stop test
        // depends on. The lookup takes the radius squared, 0.04 for a radius of 0.2. With radius 0
        // the condition ends early, so nothing is looked up or inserted although the ray is still
        // counted.
        if (m_world->radius > 0.0f && !m_map->eval(p, n, m_world->radius * m_world->radius, value)) {
            const float one[3] = {1, 1, 1};
            m_map->insert(p, n, m_world->radius, 0.5f, one);
        }
    }

private:
    World* m_world;
    IC_map* m_map = nullptr;
};

// Lends trace contexts from a pool and takes them back for reuse. A copy has its own pool and lock
// but the same World, so counts from all copies add up in one place.
class Plane_factory : public IC_context_factory {
public:
    // Written into streams to name the class; it must be registered together with `factory` before
    // a job holding a Plane_factory can be read back.
    static const SERIAL::u32 ID = 0x78666374; // 'xfct'
    explicit Plane_factory(std::shared_ptr<World> world = std::make_shared<World>()) : m_world(std::move(world)) {}
    ~Plane_factory() override
    {
        // Only contexts in the pool are deleted, so each one has to be released before the factory
        // goes. The World is a member and outlives this body, so the contexts' pointers to it stay
        // good until they are gone.
        for (IC_trace_context* c : m_pool)
            delete c;
    }
    // An object made for reading a stream gets a World of its own: traces made through it do not
    // show up in the test's counters.
    static SERIAL::Serializable* factory() { return new Plane_factory; }
    SERIAL::u32 get_class_id() const override { return ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        // The radius is the only part of the World that travels; counters, rays and rasters stay
        // behind. `deserialize` has to read exactly what is written here.
        s->write(m_world->radius);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&m_world->radius);
        return this + 1;
    }
    // Shares the World but starts with an empty pool, so contexts are never passed between copies.
    IC_context_factory* copy() const override { return new Plane_factory(m_world); }
    IC_trace_context* get_context(DB::Transaction*) const override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A context is made only when none is idle, so the number made by one copy is the largest
        // number in use at once. A single thread that releases its context between fragments gets
        // the same one again.
        if (!m_pool.empty()) {
            IC_trace_context* c = m_pool.back();
            m_pool.pop_back();
            return c;
        }
        ++m_world->contexts;
        return new Plane_context(m_world.get());
    }
    void release_context(IC_trace_context* c) const override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pool.push_back(c);
    }
    // Appears at the front of the job's log lines, such as "fg map pass ", which the tests count.
    const char* get_name() const override { return "fg"; }
    // Gives write access even through a const factory, because the World is held by pointer; the
    // tests use it to set the radius and read the counters.
    World& world() const { return *m_world; }

private:
    std::shared_ptr<World> m_world;
    mutable std::mutex m_lock;
    mutable std::vector<IC_trace_context*> m_pool;
};

// Sets up a database with a scheduler, a scene and an empty map folder of its own for each test.
// The scene has a 64 x 32 camera and a unit box, so world rays meet their plane at 0.5 and camera
// passes have a known raster.
class Map_job_db : public ::testing::Test {
protected:
    Map_job_db()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          scheduler(new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 4, 4))
    {
        register_classes(manager);
        register_job_classes(manager);
        manager->register_class(Plane_factory::ID, &Plane_factory::factory);
        db->set_job_scheduler(scheduler.get());
        transaction = db->get_global_scope()->start_transaction();
        auto* camera = new CAMERA::Camera;
        camera->set_resolution_x(64);
        camera->set_resolution_y(32);
        auto* leaf = new TRAVERSE::Scene_leaf_camera;
        // The scene refers to the leaf by tag and the leaf to the camera by tag, so they are
        // stored from the inside out: each tag must exist before the object that holds it is
        // stored.
        leaf->m_camera.m_tag = transaction->store(camera);
        auto* scene = new TRAVERSE::Scene;
        scene->m_camera = transaction->store(leaf);
        scene->m_bbox.min = SCENE::make_vector3(0, 0, 0);
        scene->m_bbox.max = SCENE::make_vector3(1, 1, 1);
        scene_tag = transaction->store(scene);
        // The process ID keeps test programs that run side by side out of each other's files.
        // Leftovers under the same name are removed first, so no test starts with an old map file.
        folder = "/tmp/vesk_ic_map_job_" + std::to_string(getpid());
        std::remove((folder + "/scene.fgm").c_str());
        ::rmdir(folder.c_str());
        ::mkdir(folder.c_str(), 0700);
        set_map_folder(folder);
    }
    ~Map_job_db() override
    {
        // The order matters: the map folder is a global setting and is reset first, the
        // transaction ends before the database closes, the scheduler is detached before it is shut
        // down, and the manager, which the database was given, is released last.
        set_map_folder("");
        std::remove((folder + "/scene.fgm").c_str());
        ::rmdir(folder.c_str());
        transaction->commit();
        transaction->unpin();
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // Fixes the settings most tests share: spacing 4, accuracy 0.2, three values and no data bytes
    // a point, and no seed particles. A budget above zero shoots parallel rays through the scene's
    // box; the tests of camera passes use 0 and set up their job themselves.
    IC_map_job make_job(const Plane_factory& factory, IC_options::IC_type reuse, unsigned budget,
                        const std::string& file = "", DB::Typed_tag<IC_map_element> base = {})
    {
        IC_map_job job;
        job.set(&factory, scene_tag, MAP_FINAL_GATHER, reuse, 4.0f, 0.2f, budget, 3, 0, {}, base, file, 0);
        return job;
    }
    // The job stored under a tag and read back, as the shading code reads it.
    std::unique_ptr<IC_map_element> run(const IC_map_job& job)
    {
        // Storing the job and opening its tag as a map element is what runs it. The result is
        // copied out because the access ends with this call; the caller owns the copy.
        const DB::Tag tag = transaction->store(new IC_map_job(job));
        const DB::Access<IC_map_element> map(tag, transaction);
        EXPECT_TRUE(map.get_ptr());
        return std::unique_ptr<IC_map_element>(map.get_ptr() ? new IC_map_element(*map) : nullptr);
    }
    // Counts captured messages that contain the text, one for each message however often the text
    // occurs in it. Tests use it where a step must be reported exactly once or not at all.
    unsigned long count_lines(const std::string& part) const
    {
        unsigned long n = 0;
        for (const std::string& t : log.texts())
            n += t.find(part) != std::string::npos;
        return n;
    }

    // The order of these members is the order of their construction: the database needs the
    // manager, and the scheduler needs the database. The log comes first so that it captures what
    // the others report.
    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    std::unique_ptr<SCHED::Sched_impl> scheduler;
    DB::Transaction* transaction = nullptr;
    DB::Tag scene_tag;
    std::string folder;
};

TEST_F(Map_job_db, passes_run_until_a_pass_adds_at_most_a_hundredth_of_the_points_and_the_field_stays_flat)
{
    Plane_factory factory;
    // Larger than the default 0.08, so a few passes cover the planes and the stop test is met long
    // before 40000 samples.
    factory.world().radius = 0.2f;
    const IC_map_job job = make_job(factory, 1, 40000, "scene.fgm");
    std::unique_ptr<IC_map_element> map = run(job);
    ASSERT_TRUE(map);
    ASSERT_FALSE(map->get_particles().empty());

    // Each pass's stored count against the points stored before it.
    std::vector<unsigned long> partial, total, shots;
    // sscanf returns 2 only when the text and both numbers match, so other messages are skipped.
    // The two lists then line up by pass: entry i of each belongs to pass i.
    for (const std::string& t : log.texts()) {
        unsigned long a = 0, b = 0;
        if (std::sscanf(t.c_str(), "  particles (partial) :  stored %lu / shot %lu", &a, &b) == 2)
            partial.push_back(a);
        if (std::sscanf(t.c_str(), "  particles (total)   :  stored %lu / shot %lu", &a, &b) == 2) {
            total.push_back(a);
            shots.push_back(b);
        }
    }
    // With a single pass there would be no earlier points to compare with, and the stop test would
    // go unchecked.
    ASSERT_GE(partial.size(), 2u);
    ASSERT_EQ(partial.size(), total.size());
    EXPECT_EQ(count_lines("fg map pass "), partial.size());
    for (std::size_t i = 0; i < partial.size(); ++i) {
        // The count before a pass is the total less what the pass added. A total of 101 after
        // adding 1 gives 100 before, and 1 / 100 meets the limit of 0.01, so the passes end there.
        // The first pass has 0 before it: it cannot count as converged, and the check on `before`
        // also avoids a division by zero.
        const unsigned long before = total[i] - partial[i];
        const bool converged = before > 0 && float(partial[i]) / float(before) <= 0.01f;
        SCOPED_TRACE("pass " + std::to_string(i) + ": " + std::to_string(partial[i]) + " after " +
                     std::to_string(before));
        // Checks both directions at once: a pass that meets the limit must be the last, and the
        // last must meet it.
        EXPECT_EQ(converged, i + 1 == partial.size());
    }
    EXPECT_LT(shots.back(), 40000u) << "the passes ended by the stop test, within the budget";
    EXPECT_EQ(map->get_particles().size(), total.back());
    for (const char* line : {"fg map construction started", "pre-map creation time :  ", "total build time      : ",
                             "filtering done        : ", "fg map construction done : ", "writing fg map to disk... done"})
        EXPECT_EQ(count_lines(line), 1u) << line;

    // Every point lies on a plane halfway across the box; filtering a flat field keeps it flat.
    for (const IC_particle& p : map->get_particles()) {
        const float x = p.position.x, y = p.position.y, z = p.position.z;
        EXPECT_TRUE(x == 0.5f || y == 0.5f || z == 0.5f);
    }
    // A weighted mean of ones is one apart from rounding, so a larger deviation would mean that
    // the weights are not divided out or that rows were mixed.
    for (float v : map->get_values())
        EXPECT_NEAR(v, 1.0f, 1e-5f);
    EXPECT_EQ(map->get_unfiltered_values().size(), map->get_values().size());
    // Nothing of the passes is left in the database.
    // Each pass's fragments share their factory copy's contexts, one a worker at most.
    EXPECT_GT(factory.world().contexts.load(), 0u);
    EXPECT_LE(factory.world().contexts.load(), 5u * partial.size());
}

TEST_F(Map_job_db, reuse_mode_two_returns_a_readable_map_file_unchanged)
{
    Plane_factory first;
    // This build leaves scene.fgm in the map folder for the cases below; its point count is what
    // an unchanged read must give back.
    std::unique_ptr<IC_map_element> built = run(make_job(first, 1, 3000, "scene.fgm"));
    ASSERT_TRUE(built);
    const std::size_t points = built->get_particles().size();
    ASSERT_GT(points, 0u);

    struct Case {
        IC_options::IC_type reuse;
        const char* file;
        bool traces;
    } const cases[] = {
        {2, "scene.fgm", false},  // the file's map as it is
        {2, "missing.fgm", true}, // a full build
        {0, "scene.fgm", true},   // the file extended
        {2, "", true},            // no file: nothing read
    };
    // The case that expects the file's own point count runs first, while no other case has used
    // the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reuse) + " " + c.file);
        log.clear();
        // A new factory starts with a trace count of zero, so any count above that belongs to this
        // case. The log is cleared for the same reason.
        Plane_factory factory;
        std::unique_ptr<IC_map_element> map = run(make_job(factory, c.reuse, 3000, c.file));
        ASSERT_TRUE(map);
        EXPECT_EQ(factory.world().traces.load() > 0, c.traces);
        if (!c.traces) {
            EXPECT_EQ(map->get_particles().size(), points);
            EXPECT_EQ(count_lines("map pass"), 0u);
            EXPECT_TRUE(log.contains("reading ic map \"" + folder + "/scene.fgm\" from disk... done"));
        }
        // An extended map starts its sample numbers past the file's points, which lookups
        // mostly answer already.
        if (c.reuse == 0) {
            // Extending keeps the points of the file and may add some, so the count can stay equal
            // but must not fall.
            EXPECT_GE(map->get_particles().size(), points);
        }
    }
    // The fixture removes only scene.fgm, and rmdir takes only an empty folder, so this file has
    // to go here.
    std::remove((folder + "/missing.fgm").c_str());
}

TEST_F(Map_job_db, an_extended_map_is_filtered_from_its_unfiltered_values_once)
{
    // A filtered base map: its values are a blur, its unfiltered values the points' own.
    auto* base = new IC_map_element;
    base->set_value_dimension(3);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        base->get_particles().push_back(point(u(rng), u(rng), 0.5f, Vector3f(0, 0, 1), 0.15f, 0.5f));
        // The two lists differ on purpose. Filtering from the constant 0.5 would give 0.5
        // everywhere, while filtering from the random values gives varied blends, so the result
        // tells which list was used.
        for (int k = 0; k < 3; ++k) {
            base->get_unfiltered_values().push_back(u(rng));
            base->get_values().push_back(0.5f);
        }
    }
    base->init();
    // Copied before the base is handed to the transaction. The points' own values take the place
    // of the blurred ones, and init() builds the map again from them.
    IC_map_element raw(*base);
    raw.get_values() = raw.get_unfiltered_values();
    raw.init();
    const DB::Typed_tag<IC_map_element> base_tag(transaction->store(base));

    Plane_factory blind;
    // Without new points the result holds just the 300 base points, so a difference can only come
    // from how they are filtered.
    blind.world().radius = 0.0f; // the passes add nothing
    std::unique_ptr<IC_map_element> map = run(make_job(blind, 1, 90, "", base_tag));
    ASSERT_TRUE(map);
    ASSERT_EQ(map->get_particles().size(), 300u);
    // The same points filtered once from their own values.
    DB::TESTING::Map_transaction local;
    IC_map_element expected(raw);
    expected.get_unfiltered_values() = expected.get_values();
    // Uses the accuracy of 0.2 that make_job gives the job, so both sides blend over the same
    // neighbourhoods. Filtering twice would smooth further and miss the 1e-5 tolerance.
    filter_map(&local, &expected, 0.2f, 256);
    ASSERT_EQ(map->get_values().size(), expected.get_values().size());
    for (std::size_t i = 0; i < 300; ++i) {
        // Match points by position: both went through one build of the same points.
        const IC_particle& p = map->get_particles()[i];
        std::size_t j = 0;
        // Exact comparison of floats works here because positions are only moved around and never
        // computed again. If no point matches, j ends at 300 and the assertion below stops the
        // test before the list is read past its end.
        while (j < 300 && !(expected.get_particles()[j].position == p.position))
            ++j;
        ASSERT_LT(j, 300u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(map->get_values()[3 * i + k], expected.get_values()[3 * j + k], 1e-5f) << i;
    }
    // The base map is the caller's and stays.
    const DB::Access<IC_map_element> still(base_tag, transaction);
    EXPECT_TRUE(still.get_ptr());
}

TEST_F(Map_job_db, settings_and_scenes_that_leave_nothing_to_sample_are_refused)
{
    auto* bare = new TRAVERSE::Scene; // an empty box, no camera
    const DB::Tag bare_tag = transaction->store(bare);
    struct Case {
        const char* what;
        DB::Tag scene;
        // NaN is listed as well because it compares false with everything: a check for spacing <=
        // 0 would let it through, so the setting must be tested for being positive.
        float spacing;
        unsigned budget;
        const char* message;
    } const cases[] = {
        {"zero spacing", scene_tag, 0.0f, 0, "the sample spacing is not a positive number"},
        {"negative spacing", scene_tag, -2.0f, 0, "the sample spacing is not a positive number"},
        {"spacing not a number", scene_tag, std::nanf(""), 0, "the sample spacing is not a positive number"},
        {"empty box", bare_tag, 4.0f, 100, "the scene's box is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        Plane_factory factory;
        IC_map_job job;
        job.set(&factory, c.scene, MAP_FINAL_GATHER, 1, c.spacing, 0.2f, c.budget, 3, 0, {}, {}, "refused.fgm", 0);
        // The job is run directly, without storing it, and the caller owns the result. A refusal
        // still gives an element, empty but of the right type, so readers of the map need no
        // special case.
        std::unique_ptr<DB::Element_base> result(job.execute(transaction));
        auto* map = dynamic_cast<IC_map_element*>(result.get());
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(map->get_particles().empty());
        EXPECT_EQ(factory.world().traces.load(), 0u);
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(count_lines("map construction started"), 0u);
        // Nothing may be written on a refusal, or a later run could read the empty map as a
        // finished one.
        EXPECT_NE(access((folder + "/refused.fgm").c_str(), F_OK), 0);
    }

    // A raster within spacing^2: g = 1, P = 1, N = min(8, R) = 1, one pass of one sample.
    auto* tiny = new CAMERA::Camera;
    tiny->set_resolution_x(1);
    tiny->set_resolution_y(1);
    auto* tiny_leaf = new TRAVERSE::Scene_leaf_camera;
    tiny_leaf->m_camera.m_tag = transaction->store(tiny);
    auto* small = new TRAVERSE::Scene;
    // Only the camera is set; the box stays as in the bare scene above. With budget 0 the samples
    // come from the raster, so the empty box does not stop this job.
    small->m_camera = transaction->store(tiny_leaf);
    log.clear();
    Plane_factory factory;
    factory.world().radius = 0.0f;
    IC_map_job job;
    job.set(&factory, transaction->store(small), MAP_FINAL_GATHER, 1, 4.0f, 0.2f, 0, 3, 0, {}, {}, "tiny.fgm", 0);
    std::unique_ptr<DB::Element_base> result(job.execute(transaction));
    EXPECT_EQ(count_lines("fg map pass "), 1u);
    // One pixel gives exactly one camera ray, and with radius 0 that ray adds no point.
    EXPECT_EQ(factory.world().camera_traces.load(), 1u);
    // Passes that add no point save nothing.
    EXPECT_NE(access((folder + "/tiny.fgm").c_str(), F_OK), 0);
}

TEST_F(Map_job_db, camera_passes_double_and_trace_through_the_raster)
{
    // 64 x 32 pixels at spacing 4: g = 128, P = 128, N = 1024; passes 128, 256, 512, 128.
    Plane_factory factory;
    // With no points stored, no pass can meet the stop test, so the passes run until the samples
    // are used up and their sizes can be checked.
    factory.world().radius = 0.0f;
    IC_map_job job;
    job.set(&factory, scene_tag, MAP_FINAL_GATHER, 1, 4.0f, 0.2f, 0, 3, 0, {}, {}, "", 0);
    std::unique_ptr<DB::Element_base> result(job.execute(transaction));
    // 64 * 32 = 2048 pixels at one sample for 4 * 4 pixels give a first pass of 128. Doubling
    // gives 128 + 256 + 512 = 896; the fourth pass would be 1024 but gets only the 128 that are
    // left of 1024.
    EXPECT_EQ(factory.world().camera_traces.load(), 1024u);
    EXPECT_EQ(count_lines("fg map pass "), 4u);
    ASSERT_EQ(factory.world().rasters.size(), 1024u);
    // The upper bounds are exclusive: a coordinate of 64 or 32 would already lie in a pixel
    // outside the raster.
    for (const auto& r : factory.world().rasters) {
        EXPECT_GE(r.x, 0.0f);
        EXPECT_LT(r.x, 64.0f);
        EXPECT_GE(r.y, 0.0f);
        EXPECT_LT(r.y, 32.0f);
    }
    for (const RDIFF::Ray_diff& ray : factory.world().rays) {
        const float length = std::sqrt(ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y +
                                       ray.direction.z * ray.direction.z);
        EXPECT_NEAR(length, 1.0f, 1e-5f);
        // The differentials of a unit direction stay square to it.
        for (const RDIFF::Vector3f& d : {ray.dx.direction, ray.dy.direction})
            EXPECT_NEAR(d.x * ray.direction.x + d.y * ray.direction.y + d.z * ray.direction.z, 0.0f, 1e-5f);
    }
}

TEST(Map_file_path, names_stay_inside_the_map_folder)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Refusal goes by whole path components: "..fgm" merely starts with two dots and is accepted,
    // while ".." as a component is refused wherever it stands, even in "a/..", which leads back to
    // the folder itself. Absolute names are refused, subfolders are allowed, and a slash at the
    // end of the folder is not doubled.
    struct Case {
        const char* folder;
        const char* name;
        const char* path; // null: refused
    } const cases[] = {
        {"maps", "scene.fgm", "maps/scene.fgm"},
        {"maps/", "a/b.fgm", "maps/a/b.fgm"},
        {"", "scene.fgm", "scene.fgm"},
        {"maps", "..fgm", "maps/..fgm"},
        {"maps", "/etc/passwd", nullptr},
        {"maps", "../scene.fgm", nullptr},
        {"maps", "a/../../b", nullptr},
        {"maps", "a/..", nullptr},
        {"maps", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker that shows whether the output is touched: on refusal the caller's string must
        // stay as it was.
        std::string path = "unchanged";
        EXPECT_EQ(map_file_path(c.folder, c.name, &path), c.path != nullptr);
        EXPECT_EQ(path, c.path ? c.path : "unchanged");
    }
    EXPECT_TRUE(log.contains("leaves the map folder"));
}

// ---- the particles fragments, on a plain transaction with the inputs stored as elements

struct Fragments {
    // Owns the stored inputs, so this object has to outlive the jobs that refer to them by tag.
    DB::TESTING::Map_transaction tx;
    DB::Tag scene, samples;
    DB::Typed_tag<IC_map_element> sampling;

    // Prepares what a fragment reads: a scene with a box, an order for `count` samples and a map
    // to look points up in. The order comes from the real sort job, run directly, so the samples
    // are the ones a full build would use.
    explicit Fragments(unsigned count)
    {
        auto* s = new TRAVERSE::Scene;
        s->m_bbox.min = SCENE::make_vector3(0, 0, 0);
        // The box is twice as long in x as in y and z, so the two axes cannot be confused when the
        // origins are checked. Its height of 1 keeps the points at z = 0.5.
        s->m_bbox.max = SCENE::make_vector3(2, 1, 1);
        scene = tx.store(s);
        std::unique_ptr<DB::Element_base> order(IC_samples_sort_job(scene, count, 0, 16, 2).execute(&tx));
        samples = tx.store(order.release());
        auto* empty = new IC_map_element;
        // Must equal the three values a point that `set` gives the job; with no points in it, this
        // map answers no lookup.
        empty->set_value_dimension(3);
        empty->init();
        sampling = DB::Typed_tag<IC_map_element>(tx.store(empty));
    }
    // Shoots along axis 2, which is z, with three values and no data bytes a point. Only the
    // factory and the division into fragments vary between tests.
    void set(IC_particles_frag_job& job, const Plane_factory& factory, unsigned count, unsigned fragment)
    {
        job.set(&factory, scene, samples, MAP_FINAL_GATHER, 1.0f, 0.2f, 2, 3, 0, sampling, count, fragment);
    }
};

TEST(IC_particles_frag_job, fragments_cover_their_ranges_and_merge_in_fragment_order)
{
    // 100 samples in fragments of 16 need seven: six full ones cover 96, and the last gets the
    // remaining 4.
    const unsigned count = 100, fragment = 16, fragments = 7;
    Fragments f(count);
    Plane_factory factory;
    factory.world().radius = 1e-4f; // every sample adds a point
    IC_particles_frag_job job;
    f.set(job, factory, count, fragment);
    // Makes one output slot for each fragment, so it has to come before any fragment runs; a
    // fragment then writes only to its own slot.
    job.pre_execute(&f.tx, fragments);
    f.tx.execute_fragmented(&job, fragments);
    ASSERT_EQ(job.get_outputs().size(), fragments);
    for (unsigned i = 0; i < fragments; ++i)
        EXPECT_EQ(job.get_outputs()[i].points.size(), i + 1 < fragments ? fragment : count - 6 * fragment) << i;
    // The caller owns the merged element. When no fragment added a point the result is null, as
    // the second half of this test checks, so it must be tested before use.
    std::unique_ptr<IC_particles_element> merged(job.post_execute());
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->get_particles().size(), count);
    EXPECT_EQ(merged->get_values().size(), 3 * count);
    // Runs through the slots in order while k counts on across them, so the merged order does not
    // depend on which fragment finished first.
    std::size_t k = 0;
    for (const auto& out : job.get_outputs())
        for (const IC_particle& p : out.points)
            EXPECT_EQ(merged->get_particles()[k++].position, p.position);
    // World mode along z: every ray starts on the box's lower face, up the axis.
    for (const RDIFF::Ray_diff& ray : factory.world().rays) {
        EXPECT_EQ(ray.origin.z, 0.0f);
        EXPECT_GE(ray.origin.x, 0.0f);
        EXPECT_LE(ray.origin.x, 2.0f);
        EXPECT_EQ(ray.direction, RDIFF::Vector3f(0, 0, 1));
    }
    EXPECT_EQ(factory.world().contexts.load(), 1u) << "one context serves the fragments of one thread";

    // A pass that adds nothing merges into nothing.
    Plane_factory blind;
    blind.world().radius = 0.0f;
    IC_particles_frag_job none;
    f.set(none, blind, count, fragment);
    none.pre_execute(&f.tx, fragments);
    f.tx.execute_fragmented(&none, fragments);
    EXPECT_EQ(none.post_execute(), nullptr);
    // The samples are still traced; only the points are missing.
    EXPECT_EQ(blind.world().traces.load(), count);
}

TEST(IC_particles_frag_job, a_remote_fragment_fills_its_slot_as_a_local_run_does)
{
    const unsigned count = 40, fragment = 16;
    Fragments f(count);
    // A remote answer names its class in the stream, so reading it needs a manager that knows the
    // map elements. The jobs themselves are not streamed here, so their classes are not
    // registered.
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    register_classes(manager);
    Plane_factory factory;
    factory.world().radius = 1e-4f;
    IC_particles_frag_job local, remote;
    f.set(local, factory, count, fragment);
    f.set(remote, factory, count, fragment);
    // 40 samples in fragments of 16 make three: 16, 16 and 8.
    local.pre_execute(&f.tx, 3);
    remote.pre_execute(&f.tx, 3);
    for (unsigned i = 0; i < 3; ++i) {
        local.execute_fragment(&f.tx, i, 3);
        SERIAL::Buffer_serializer out;
        // One job object plays both sides. This call writes the fragment's result to the stream
        // instead of to a slot, and receive_remote_result then reads it into slot i, which must
        // match the locally filled one exactly.
        remote.execute_fragment_remote(&out, &f.tx, i, 3);
        SERIAL::Buffer_deserializer in(manager);
        in.reset(out.get_buffer(), out.get_buffer_size());
        remote.receive_remote_result(&in, &f.tx, i, 3);
        ASSERT_EQ(remote.get_outputs()[i].points.size(), local.get_outputs()[i].points.size()) << i;
        for (std::size_t k = 0; k < local.get_outputs()[i].points.size(); ++k)
            EXPECT_EQ(remote.get_outputs()[i].points[k].position, local.get_outputs()[i].points[k].position);
        EXPECT_EQ(remote.get_outputs()[i].values, local.get_outputs()[i].values);
    }
    // A peer's answer of another layout, or something else, leaves the slot alone.
    IC_particles_element other;
    // One value a point does not fit the job's three. Accepting it would put every later value row
    // out of step in the merge.
    other.set_value_dimension(1);
    other.get_particles().push_back(point(0, 0, 0, Vector3f(0, 0, 1)));
    other.get_values().push_back(1.0f);
    SERIAL::Buffer_serializer out;
    out.serialize(&other, false);
    SERIAL::Buffer_deserializer in(manager);
    in.reset(out.get_buffer(), out.get_buffer_size());
    LOG::TESTING::Log_capture log(0xFFF);
    remote.receive_remote_result(&in, &f.tx, 0, 3);
    // Slot 0 keeps the 16 points it received above; a bad answer neither clears nor replaces them.
    EXPECT_EQ(remote.get_outputs()[0].points.size(), local.get_outputs()[0].points.size());
    EXPECT_TRUE(log.contains("do not fit the pass's"));
    SERIAL::Deserialization_manager::release(manager);
}

TEST(IC_particles_frag_job, after_cancel_no_fragment_starts_another_sample)
{
    const unsigned count = 64;
    Fragments f(count);
    Plane_factory factory;
    factory.world().radius = 1e-4f;
    IC_particles_frag_job job;
    f.set(job, factory, count, 16);
    job.pre_execute(&f.tx, 4);
    // Fragment 0 is complete before the cancellation, so its 16 samples are the only ones traced;
    // fragment 1 checks for the cancellation before its first sample.
    job.execute_fragment(&f.tx, 0, 4);
    job.cancel();
    job.execute_fragment(&f.tx, 1, 4);
    EXPECT_EQ(factory.world().traces.load(), 16u);
    // Merging after a cancellation still works and returns what had been gathered.
    std::unique_ptr<IC_particles_element> merged(job.post_execute());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->get_particles().size(), 16u);

    // A samples element that is not valid: the fragment adds nothing.
    auto* invalid = new IC_samples_element;
    // The order has entries and the default radius would add points, so the flag, which is never
    // set, is the only reason for the fragment to stop.
    invalid->order = {0, 1, 2};
    Plane_factory other;
    IC_particles_frag_job bail;
    bail.set(&other, f.scene, f.tx.store(invalid), MAP_FINAL_GATHER, 1.0f, 0.2f, 2, 3, 0, f.sampling, 3, 16);
    bail.pre_execute(&f.tx, 1);
    LOG::TESTING::Log_capture log(0xFFF);
    bail.execute_fragment(&f.tx, 0, 1);
    EXPECT_EQ(other.world().traces.load(), 0u);
    EXPECT_TRUE(log.contains("Empty samples element, bailing out."));
}

// Each field gets a value unlike its default or its neighbours, so a field that is dropped or read
// in the wrong order shows.
TEST(IC_map_jobs, keep_their_fields_through_the_stream_and_refuse_hostile_ones)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    register_classes(manager);
    register_job_classes(manager);
    manager->register_class(Plane_factory::ID, &Plane_factory::factory);
    Plane_factory factory;
    factory.world().radius = 0.25f;
    IC_map_job job;
    job.set(&factory, DB::Tag(7), MAP_GLOSSY, 2, 3.5f, 0.1f, 99, 3, 4, DB::Typed_tag<IC_particles_element>(DB::Tag(8)),
            DB::Typed_tag<IC_map_element>(DB::Tag(9)), "maps/x.fgm", 1);
    EXPECT_TRUE(job.get_isparent());
    EXPECT_FALSE(job.get_islocal());
    EXPECT_TRUE(job.get_isshared());
    SERIAL::Buffer_serializer out;
    out.serialize(&job, false);
    SERIAL::Buffer_deserializer in(manager);
    in.reset(out.get_buffer(), out.get_buffer_size());
    // Here the stream names the class and the manager creates the object, unlike reading into an
    // existing one. The job's class and that of the factory inside it must both be registered.
    std::unique_ptr<SERIAL::Serializable> object(in.deserialize(false));
    auto* back = dynamic_cast<IC_map_job*>(object.get());
    ASSERT_NE(back, nullptr) << in.get_error();
    ASSERT_NE(back->get_factory(), nullptr);
    EXPECT_STREQ(back->get_factory()->get_name(), "fg");
    // The factory read back has its own World, whose radius would be 0.08 had the stream not
    // carried the 0.25.
    EXPECT_EQ(static_cast<const Plane_factory*>(back->get_factory())->world().radius, 0.25f);
    EXPECT_EQ(back->get_scene(), DB::Tag(7));
    EXPECT_EQ(back->get_map_kind(), unsigned(MAP_GLOSSY));
    EXPECT_EQ(back->get_reuse_mode(), 2);
    EXPECT_EQ(back->get_sample_spacing(), 3.5f);
    EXPECT_EQ(back->get_accuracy(), 0.1f);
    EXPECT_EQ(back->get_sample_budget(), 99u);
    EXPECT_EQ(back->get_value_dimension(), 3u);
    EXPECT_EQ(back->get_data_dimension(), 4u);
    EXPECT_EQ(DB::Tag(back->get_seed()), DB::Tag(8));
    EXPECT_EQ(DB::Tag(back->get_base()), DB::Tag(9));
    EXPECT_EQ(back->get_file_name(), "maps/x.fgm");
    EXPECT_EQ(back->get_file_mode(), 1);
    // Not an argument of `set`: this is the job's own default, the hundredth that ends the passes.
    EXPECT_EQ(back->get_convergence_threshold(), 0.01f);

    IC_particles_frag_job frag;
    frag.set(&factory, DB::Tag(3), DB::Tag(4), MAP_DIRECT_LIGHT, 2.0f, 0.3f, 1, 3, 0,
             DB::Typed_tag<IC_map_element>(DB::Tag(5)), 1000, 256);
    SERIAL::Buffer_serializer fout;
    fout.serialize(&frag, false);
    SERIAL::Buffer_deserializer fin(manager);
    fin.reset(fout.get_buffer(), fout.get_buffer_size());
    std::unique_ptr<SERIAL::Serializable> fobject(fin.deserialize(false));
    auto* fback = dynamic_cast<IC_particles_frag_job*>(fobject.get());
    ASSERT_NE(fback, nullptr) << fin.get_error();
    EXPECT_NE(fback->get_factory(), nullptr);
    EXPECT_EQ(fback->get_scene(), DB::Tag(3));
    EXPECT_EQ(fback->get_samples(), DB::Tag(4));
    EXPECT_EQ(fback->get_map_kind(), unsigned(MAP_DIRECT_LIGHT));
    EXPECT_EQ(fback->get_axis(), 1);
    EXPECT_EQ(fback->get_sample_count(), 1000u);
    EXPECT_EQ(fback->get_fragment_size(), 256u);
    EXPECT_FALSE(fback->is_local_only());

    // Map kinds outside 1 to 5 and truncated streams are refused.
    LOG::TESTING::Log_capture log(0xFFF);
    IC_map_job bad;
    // Only the kind, 9, is out of range, so it alone can cause the refusal.
    bad.set(&factory, DB::Tag(7), 9, 1, 1.0f, 0.1f, 0, 3, 0, {}, {}, "", 0);
    SERIAL::Buffer_serializer bout;
    bout.serialize(&bad, false);
    SERIAL::Buffer_deserializer bin(manager);
    bin.reset(bout.get_buffer(), bout.get_buffer_size());
    std::unique_ptr<SERIAL::Serializable> refused(bin.deserialize(false));
    // The verdict is taken from the reader and not from the returned pointer, which is held only
    // so that whatever comes back is freed.
    EXPECT_FALSE(bin.is_valid());
    SERIAL::Buffer_deserializer cut(manager);
    // These are the bytes that were read without error above, less the last three, so the missing
    // end is the only thing wrong with them.
    cut.reset(fout.get_buffer(), fout.get_buffer_size() - 3);
    std::unique_ptr<SERIAL::Serializable> short_job(cut.deserialize(false));
    EXPECT_FALSE(cut.is_valid());
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
} // namespace ICMAP
} // namespace QV
