// The photon map job and the emission fragments: how a light's photons are shared out between
// fragments and their runs of indexes, the scaling by the photons emitted (a light in a closed
// Lambert sphere gives the map the power of the closed form), the lights that are skipped, and
// the job's file and emission roads through a database with a scheduler.
#include "raytrace/photonmap/tracer/photon_map_job.h"

#include "raytrace/photonmap/testing/photon_file_writer.h"
#include "raytrace/photonmap/tracer/tests/photon_worlds.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "db/tx/database_impl.h"
#include "raytrace/irradcache/ic_map_job.h"
#include "sched/jobs/sched_impl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace PHOTONMAP {
namespace {

using namespace TESTING;

// Fragments trace through the sphere world, each with a shading context of its own.
class Sphere_contexts : public Photon_context_allocator {
public:
    // The scene intersector writes its hit records: one for each context.
    struct Context : Photon_trace_context {
        Context(const SWRCLIB::Intersector_sources& sources, float albedo) : m_intersector(sources), m_surfaces(albedo) {}
        SWRCLIB::Swrclib_context& get_context() override { return m_context; }
        PTLIB::Intersector& get_intersector() override { return m_intersector; }
        Photon_surface_source& get_surfaces() override { return m_surfaces; }
        SWRCLIB::Swrclib_context m_context;
        PTLIB::Scene_intersector m_intersector;
        Lambert_surfaces m_surfaces;
    };
    Sphere_contexts(float radius, float albedo, bool empty = false) : m_world(radius, empty), m_albedo(albedo) {}
    Photon_trace_context* alloc() override
    {
        // Fragments may ask for contexts from several scheduler threads at once, so the counters
        // are changed under the lock here and in destroy.
        std::lock_guard<std::mutex> hold(m_lock);
        ++made;
        return new Context(m_world.world.sources(), m_albedo);
    }
    void destroy(Photon_trace_context* context) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++destroyed;
        delete context;
    }
    Sphere_world m_world;
    float m_albedo;
    std::mutex m_lock;
    int made = 0, destroyed = 0;
};

// Adds in double, since adding tens of thousands of small floats to a growing float total would
// lose their low bits.
double total_red(const std::vector<Photon_particle>& photons)
{
    double sum = 0;
    for (const Photon_particle& p : photons)
        sum += double(decode_power(p.power).x);
    return sum;
}

TEST(Photon_fragments, a_lights_photons_are_shared_out_in_runs_that_never_overlap)
{
    // In these rows the target is the integer quotient store / count plus one: 30000 / 3 + 1 =
    // 10001, and 5 / 2^28 + 1 = 1, so even a tiny share asks for one photon. An emission limit of
    // 0 stays 0, which means no limit, while 50 shared by 3 becomes 17.
    struct Case {
        unsigned store, emit;
        std::uint64_t index, count;
        unsigned target, limit;
        // A run starts at the fragment's index times the run length, and its end is exclusive. The
        // lengths here are 2^30, 2^29, 2^29 and 4, so index 3 with length 4 covers 12 to 15 and
        // the next run would begin at 16.
        std::uint64_t first, end;
    } const cases[] = {
        {10000, 0, 0, 1, 10001, 0, 0, 1ull << 30},
        {10001, 0, 1, 2, 5001, 0, 1ull << 29, 1ull << 30},
        {30000, 50, 2, 3, 10001, 17, 1ull << 30, (1ull << 30) + (1ull << 29)},
        {5, 0, 3, 1ull << 28, 1, 0, 12, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        const Fragment_plan plan = plan_fragment(c.store, c.emit, c.index, c.count);
        EXPECT_EQ(plan.store_target, c.target);
        EXPECT_EQ(plan.emit_limit, c.limit);
        EXPECT_EQ(plan.first_index, c.first);
        EXPECT_EQ(plan.end_index, c.end);
    }
    // The count is rounded up: one photon beyond 10000 needs a second fragment, and a light that
    // stores nothing gets none.
    EXPECT_EQ(fragment_count(0), 0u);
    EXPECT_EQ(fragment_count(10000), 1u);
    EXPECT_EQ(fragment_count(10001), 2u);

    // A fragment stops at the end of its run even when its photons store nothing.
    LOG::TESTING::Log_capture log(0xFFF);
    // The empty world lets each path escape with its first ray, so the store target cannot be
    // reached and the end of the run is what stops the fragment.
    Sphere_contexts contexts(1.0f, 0.5f, true);
    auto light = point_light(1.0f);
    Photon_light l;
    l.source = light.get();
    l.gi_photons_store = 100;
    std::vector<std::vector<Photon_particle>> outputs(2);
    std::uint64_t shots = 0;
    Photon_emission_frag_job job(contexts, l, GLOBAL_PHOTON_MAP, PHOTONS_PER_FRAGMENT, outputs, shots);
    // Freed by the unique_ptr and not through destroy, so the allocator's two counters differ in
    // this test, which does not compare them.
    std::unique_ptr<Photon_trace_context> context(contexts.alloc());
    // Out of 2^28 fragments, number 1 owns the indexes 4 to 7, hence four photons. That is far
    // below the million failures in a row at which a light is given up.
    EXPECT_EQ(job.emit_photons(*context, 1, 1ull << 28), 4u);
    EXPECT_FALSE(job.gave_up());
}

TEST(Photon_fragments, the_map_of_a_light_in_a_closed_lambert_sphere_carries_the_closed_form_power)
{
    LOG::TESTING::Log_capture log(0xFFF);
    DB::TESTING::Map_transaction tx;
    const float rho = 0.5f;
    Sphere_contexts contexts(2.0f, rho);
    auto point = point_light(2.0f);
    auto disc = disc_light(3.0f, 0.2f);
    SWRCLIGHT::Light_desc sky;
    sky.shape = SWRCLIGHT::SHAPE_INFINITE;
    sky.emission = SWRCLIGHT::EMIT_PARALLEL;
    sky.flags = SWRCLIGHT::FLAG_AT_INFINITY;
    sky.colour = Spectrum(1.0f);
    auto infinite = SWRCLIGHT::Light::make_light(sky);

    std::vector<Photon_light> lights(4);
    lights[0].source = point.get();
    lights[0].gi_photons_store = 25000;
    lights[0].c_photons_store = 300;
    // Needed for the caustic pass below: nothing is stored there, so without a limit the light
    // would run until it is given up.
    lights[0].c_photons_emit = 2000;
    lights[1].source = nullptr; // no light-source object, so no emission distribution
    lights[1].gi_photons_store = 5;
    lights[2].source = infinite.get();
    lights[2].infinite = true;
    lights[3].source = disc.get();
    lights[3].gi_photons_store = 0; // stores nothing for this map: skipped quietly

    Photon_map_element element;
    const std::size_t n = emit_photon_map(&tx, contexts, lights, GLOBAL_PHOTON_MAP, &element);
    EXPECT_EQ(n, element.get_particles().size());
    EXPECT_GE(n, 25000u);
    // Three fragments with a target of 25000 / 3 + 1 = 8334 photons each may overshoot by the rest
    // of their last path. A path stores at most 38, its 39 surfaces less the first, so the most is
    // 3 x (8333 + 38) = 25113, below the bound of 25120.
    EXPECT_LT(n, 25000u + 3 * 40);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "skipping light without EDF for photon mapping."), 1);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "skipping infinite light for photon mapping."), 1);
    EXPECT_TRUE(log.contains("number of stored photons: "));
    // Three fragments, each with its own context, all given back.
    EXPECT_EQ(contexts.made, 1) << "fragments one after the other reuse one context";
    EXPECT_EQ(contexts.destroyed, contexts.made);

    // Every photon carries its power over the photons emitted: the map holds the light's power
    // times rho / (1 - rho).
    const double phi = 4 * PI * 2.0;
    // The first surface of a path stores nothing, so the sum begins with the light reflected once:
    // rho + rho^2 + ... = rho / (1 - rho), which is 1 for a rho of 0.5. The map should therefore
    // hold phi, about 25.1, and the tolerance of 4 percent, about 1, covers the sampling noise.
    EXPECT_NEAR(total_red(element.get_particles()), phi * rho / (1 - rho), 0.04 * phi);

    // The caustic map of the same lights: no mirror, no caustic photon, up to the emission limit.
    Photon_map_element caustic;
    EXPECT_EQ(emit_photon_map(&tx, contexts, lights, CAUSTIC_PHOTON_MAP, &caustic), 0u);
}

TEST(Photon_fragments, photons_move_light_by_light_scaled_and_clamped)
{
    Photon_map_element element;
    Photon_particle kept;
    // Stands for a photon of an earlier light. The new ones must be appended behind it, which is
    // why the checks below begin at index 1.
    encode_power(Vector3f(1, 1, 1), kept.power);
    element.get_particles().push_back(kept);
    std::vector<std::vector<Photon_particle>> outputs(2);
    Photon_particle a, b;
    encode_power(Vector3f(2, 4, 8), a.power);
    a.position = Vector3f(1, 0, 0);
    encode_power(Vector3f(0.5f, 0, 16), b.power);
    b.position = Vector3f(2, 0, 0);
    outputs[0].push_back(a);
    outputs[1].push_back(b);
    // A scale of 0.25 is what four emitted photons would give: (2, 4, 8) becomes (0.5, 1, 2), and
    // the blue 16 of the second photon becomes 4. The outputs must come back empty, or the next
    // light would move these photons again.
    rescale_and_move_photons(element, outputs, 0.25f);
    ASSERT_EQ(element.get_particles().size(), 3u);
    EXPECT_TRUE(outputs[0].empty() && outputs[1].empty());
    EXPECT_EQ(element.get_particles()[1].position.x, 1.0f);
    EXPECT_EQ(element.get_particles()[2].position.x, 2.0f);
    const Vector3f pa = decode_power(element.get_particles()[1].power);
    EXPECT_NEAR(pa.x, 0.5f, 0.01f);
    EXPECT_NEAR(pa.y, 1.0f, 0.01f);
    EXPECT_NEAR(pa.z, 2.0f, 0.01f);
    EXPECT_NEAR(decode_power(element.get_particles()[2].power).z, 4.0f, 0.02f);
    // Scaling by a negative number gives black, not a negative power.
    outputs[0].push_back(a);
    rescale_and_move_photons(element, outputs, -1.0f);
    const Vector3f black = decode_power(element.get_particles()[3].power);
    // Compared with a tiny bound and not with 0, which leaves room for what the packed power
    // decodes to.
    EXPECT_LE(black.x, 1e-30f);
}

// ---- the job on a database with a scheduler

Sphere_contexts* s_contexts = nullptr;
// The scene maker is a plain function pointer that carries no user data, so the fixture passes the
// light and the contexts through these file-level variables. They must be set before a job asks
// for its scene.
std::unique_ptr<SWRCLIGHT::Light> s_light;

class Sphere_scene : public Photon_scene {
public:
    Sphere_scene()
    {
        m_lights.resize(1);
        m_lights[0].source = s_light.get();
        // More than one fragment's worth, so the emission is split in two and can run on several
        // of the scheduler's threads.
        m_lights[0].gi_photons_store = 12000;
        m_lights[0].c_photons_store = 50;
        m_lights[0].c_photons_emit = 500;
    }
    const std::vector<Photon_light>& get_lights() const override { return m_lights; }
    Photon_context_allocator& get_contexts() override { return *s_contexts; }

private:
    std::vector<Photon_light> m_lights;
};

// Answers for tag 77 alone, so a job that passes on some other tag than its render data gets no
// scene.
std::unique_ptr<Photon_scene> make_sphere_scene(DB::Transaction*, DB::Tag render_data)
{
    if (render_data != DB::Tag(77))
        return nullptr;
    return std::unique_ptr<Photon_scene>(new Sphere_scene);
}

// Sets up a database with a real scheduler, a scene maker and a map folder. The last two are
// process-wide settings, which is why the destructor puts them back for the tests that follow.
class Photon_map_job_db : public ::testing::Test {
protected:
    Photon_map_job_db()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          scheduler(new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 4, 4))
    {
        manager->register_class(Photon_map_job::CLASS_ID, &Photon_map_job::factory);
        db->set_job_scheduler(scheduler.get());
        transaction = db->get_global_scope()->start_transaction();
        s_contexts = new Sphere_contexts(2.0f, 0.5f);
        s_light = point_light(1.0f);
        set_photon_scene_maker(&make_sphere_scene);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = "/tmp/vesk_photon_job_" + std::to_string(getpid());
        ::mkdir(folder.c_str(), 0700);
        ICMAP::set_map_folder(folder);
    }
    // The order matters. The file goes before its folder, since rmdir removes only empty
    // directories. The transaction ends while the database is open, the scheduler is detached and
    // stopped before the database closes, and the contexts and the light go last, when no job can
    // be using them.
    ~Photon_map_job_db() override
    {
        ICMAP::set_map_folder("");
        std::remove((folder + "/scene.pmap").c_str());
        ::rmdir(folder.c_str());
        set_photon_scene_maker(nullptr);
        transaction->commit();
        transaction->unpin();
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
        delete s_contexts;
        s_contexts = nullptr;
        s_light.reset();
    }
    std::unique_ptr<Photon_map_element> run(const Photon_map_job& job)
    {
        // What is stored is a job, but the access below asks for a map under the same tag: this
        // makes the scheduler run the job and hand out its result.
        const DB::Tag tag = transaction->store(new Photon_map_job(job));
        const DB::Access<Photon_map_element> map(tag, transaction);
        EXPECT_TRUE(map.get_ptr());
        // Copied because the access ends with this function, while the caller goes on reading the
        // map.
        return std::unique_ptr<Photon_map_element>(map.get_ptr() ? new Photon_map_element(*map) : nullptr);
    }
    void write_file()
    {
        photon_files::File file;
        file.has_caustic = true;
        photon_files::Record r;
        r.x = 1;
        r.exponent = 1;
        r.red = r.green = r.blue = 128;
        // Two global and three caustic records, so the number of photons read tells which of the
        // two maps was taken.
        file.global.records = {r, r};
        file.caustic.records = {r, r, r};
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a job opens it.
        std::ofstream(folder + "/scene.pmap", std::ios::binary) << file.bytes();
    }

    // Members are initialised in the order of their declaration: the database takes the manager
    // and the scheduler takes the database, so these must keep this order.
    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    std::unique_ptr<SCHED::Sched_impl> scheduler;
    DB::Transaction* transaction = nullptr;
    std::string folder;
};

TEST_F(Photon_map_job_db, reads_the_file_in_mode_0_and_emits_otherwise)
{
    write_file();
    struct Case {
        const char* what;
        const char* file;
        ZR_Photon_map_type type;
        std::uint32_t mode;
        std::size_t photons; // 0: emitted, checked below
        const char* line;
    } const cases[] = {
        {"the global map of the file", "scene.pmap", ZR_PHOTON_MAP_GLOBAL, 0, 2,
         "reading global photon map \"scene.pmap\" from disk... done"},
        {"the caustic map of the file", "scene.pmap", ZR_PHOTON_MAP_CAUSTIC, 0, 3,
         "reading caustic photon map \"scene.pmap\" from disk... done"},
        {"a file that is not there", "missing.pmap", ZR_PHOTON_MAP_GLOBAL, 0, 0,
         "reading global photon map \"missing.pmap\" from disk... failed"},
        {"a name outside the map folder", "../scene.pmap", ZR_PHOTON_MAP_GLOBAL, 0, 0,
         "reading global photon map \"../scene.pmap\" from disk... failed"},
        {"mode 1 emits and never opens the file", "scene.pmap", ZR_PHOTON_MAP_GLOBAL, 1, 0,
         "photon emission for global photon map... done."},
        {"no file emits", "", ZR_PHOTON_MAP_GLOBAL, 0, 0, "photon emission for global photon map... done."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture gathers lines across cases, and a "reading" line left from an earlier one
        // would upset the checks below.
        log.clear();
        Photon_map_job job;
        job.set(DB::Tag(77), DB::Tag(), {}, 0, c.file, c.type, c.mode);
        std::unique_ptr<Photon_map_element> map = run(job);
        ASSERT_TRUE(map);
        EXPECT_TRUE(log.contains(c.line)) << log.all_text();
        // The expected line also says which road the case takes, so a new row has to mention
        // "emission" exactly when it emits.
        const bool emits = std::string(c.line).find("emission") != std::string::npos;
        EXPECT_EQ(log.contains("reading "), !emits);
        if (emits) {
            EXPECT_GE(map->get_particles().size(), 12000u);
            EXPECT_TRUE(log.contains("building photon map structure for "));
        } else {
            // For the two failed reads the 0 in the table is the real count: an unreadable file
            // yields an empty map and does not fall back on emission.
            EXPECT_EQ(map->get_particles().size(), c.photons);
        }
    }

    // The caustic emission uses the caustic counts and policy: no mirror, no photon.
    log.clear();
    Photon_map_job caustic;
    caustic.set(DB::Tag(77), DB::Tag(), {}, 0, "", ZR_PHOTON_MAP_CAUSTIC, 1);
    std::unique_ptr<Photon_map_element> none = run(caustic);
    // A map without photons is still a result, so the job must deliver an empty element and not a
    // null one.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->get_particles().empty());
    EXPECT_TRUE(log.contains("photon emission for caustic photon map..."));
}

TEST(Photon_map_job, keeps_its_seven_fields_through_the_stream_and_refuses_other_map_types)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    register_photon_classes(manager);
    for (SERIAL::u32 id : {Photon_map_element::CLASS_ID, Photon_particles_element::CLASS_ID, Photon_map_job::CLASS_ID}) {
        std::unique_ptr<SERIAL::Serializable> made(manager->construct(id));
        ASSERT_TRUE(made) << std::hex << id;
        EXPECT_EQ(made->get_class_id(), id);
    }
    Photon_map_job job;
    // The three tags differ, so fields swapped in the stream would show, and 2^40 does not fit in
    // 32 bits, so a shortened shot count would show too.
    job.set(DB::Tag(5), DB::Tag(6), DB::Typed_tag<Photon_particles_element>(DB::Tag(7)), 1ull << 40, "maps/a.pmap",
            ZR_PHOTON_MAP_CAUSTIC, 1);
    EXPECT_TRUE(job.get_isshared());
    EXPECT_FALSE(job.get_islocal());
    SERIAL::Buffer_serializer out;
    out.serialize(&job, false);
    SERIAL::Buffer_deserializer in(manager);
    in.reset(out.get_buffer(), out.get_buffer_size());
    std::unique_ptr<SERIAL::Serializable> object(in.deserialize(false));
    auto* back = dynamic_cast<Photon_map_job*>(object.get());
    ASSERT_NE(back, nullptr) << in.get_error();
    EXPECT_EQ(back->get_render_data(), DB::Tag(5));
    EXPECT_EQ(back->get_second(), DB::Tag(6));
    EXPECT_EQ(DB::Tag(back->get_previous()), DB::Tag(7));
    EXPECT_EQ(back->get_previous_shots(), 1ull << 40);
    EXPECT_EQ(back->get_file_name(), "maps/a.pmap");
    EXPECT_EQ(back->get_map_type(), ZR_PHOTON_MAP_CAUSTIC);
    EXPECT_EQ(back->get_file_mode(), 1u);

    LOG::TESTING::Log_capture log(0xFFF);
    std::vector<std::uint8_t> bytes(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    // The stream ends with the map type and the file mode, four bytes each, so size - 8 + 3 is the
    // last byte of the type. The other bytes stay as written, which leaves the type as the one
    // reason to refuse.
    bytes[bytes.size() - 8 + 3] = 9; // the map type
    SERIAL::Buffer_deserializer bad(manager);
    bad.reset(bytes.data(), bytes.size());
    std::unique_ptr<SERIAL::Serializable> refused(bad.deserialize(false));
    EXPECT_FALSE(bad.is_valid());
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
} // namespace PHOTONMAP
} // namespace QV
