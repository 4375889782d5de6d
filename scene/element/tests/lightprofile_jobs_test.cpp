// Light profiles in a database with a scheduler: the store-time notifier and jobs, the file
// found on the search paths and read into a grid on first read, the texture made from the
// grid, the version check after edits, and the measured-BRDF reader job.
#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "base/path/spath/search_path_context.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/tx/database_impl.h"
#include "image/core/image.h"
#include "sched/jobs/sched_impl.h"
#include "scene/element/brdfdata.h"
#include "scene/element/dbimage.h"
#include "scene/element/lightprofile.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/element/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace QV;
using namespace QV::LIGHTPROFILE;
using DB::Tag;

namespace {

BRDFDATA::Color color(float r, float g, float b, float a)
{
    BRDFDATA::Color c;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    return c;
}

std::string seed_dir() { return std::string(VESK_TEST_SOURCE_DIR) + "/../fuzz/ies_seeds"; }

// Sets up a database with a scheduler for each test. Members are built in the order of their
// declaration: the log capture first, so that it hears everything, and the scheduler last, because
// it needs the database.
class Lightprofile_db_test : public ::testing::Test {
protected:
    Lightprofile_db_test()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)), global(db->get_global_scope()),
          scheduler(new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 1, 1))
    {
        // The element classes are registered before the scheduler is attached and before any test
        // stores an element.
        SCENE::TESTING::register_all(manager);
        db->set_job_scheduler(scheduler.get());
        EXPECT_NE(PATH::Path_module::s_module_ptr, nullptr);
    }
    ~Lightprofile_db_test() override
    {
        // The path module is reached through a static pointer and can outlast the fixture, so an
        // image path set by one test is cleared here before the next one runs.
        if (PATH::Path_module* paths = PATH::Path_module::s_module_ptr)
            paths->set_path("image", nullptr);
        // The order matters: the database lets go of the scheduler before that shuts down, then
        // closes, and the manager it was created with is released last.
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    DB::Transaction* start() { return global->start_transaction(); }
    // Commits and then gives up the transaction; accesses made with it must have ended before, and
    // the pointer must not be used afterwards.
    static void finish(DB::Transaction* t)
    {
        t->commit();
        t->unpin();
    }
    // Stores the profile in a transaction of its own and commits it, so that the tests read it
    // from a later transaction, as a renderer would. Storing also creates the notifier and the two
    // jobs.
    Tag store_profile(const std::string& file, uint32_t flags = 2)
    {
        DB::Transaction* t = start();
        const Tag tag = t->reserve_tag();
        t->store(tag, new Lightprofile("IES", file, flags, 1, 0, 0, Tag()), nullptr, Tag(), 0,
                 DB::JOURNAL_ALL, 255);
        finish(t);
        return tag;
    }
    // The count grows over the life of the scheduler, so tests compare two readings of it.
    uint64_t executed() { return scheduler->get_statistics().executed_jobs; }

    LOG::TESTING::Log_capture log;
    SYSTEM::Access_module<PATH::Path_module> paths;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Scope* global;
    std::unique_ptr<SCHED::Sched_impl> scheduler;
};

// The red channel of every texel of the texture's image, column by column; empty when the
// texture or its image is missing.
std::vector<float> texels(DB::Transaction* t, Tag texture_tag, unsigned* width, unsigned* height)
{
    // Goes from the texture to its image, the first miplevel and there to tile (0, 0), so it suits
    // images that fit into one tile. The sizes are written once the level is known; on an earlier
    // return they keep the caller's values.
    std::vector<float> out;
    DB::Access<TEXTURE::Texture> texture(texture_tag, t);
    if (!texture.get_ptr())
        return out;
    DB::Access<DBIMAGE::Image> image(texture->get_image(), t);
    if (!image.get_ptr())
        return out;
    const IMAGE::Miplevel* level = image->get_img()->get_miplevel(0);
    if (!level)
        return out;
    *width = level->get_resolution_x();
    *height = level->get_resolution_y();
    const IMAGE::Image_tile* tile = level->get_image(0)->get_image_tile(0, 0);
    if (!tile || !tile->is_loaded())
        return out;
    // x is the outer loop because the grid stores all vertical angles of one horizontal angle
    // together. This lets the result be compared directly with the candela values.
    for (unsigned x = 0; x < *width; ++x)
        for (unsigned y = 0; y < *height; ++y) {
            // The -1 entries show whether the tile wrote green and blue, which must be exactly 0.
            float rgba[4] = {-1, -1, -1, -1};
            tile->get_pixel(int(x), int(y), rgba);
            EXPECT_EQ(rgba[1], 0.0f);
            EXPECT_EQ(rgba[2], 0.0f);
            out.push_back(rgba[0]);
        }
    return out;
}

} // namespace

TEST(Lightprofile, flags_are_normalised)
{
    LOG::TESTING::Log_capture log(0xFFF);
    struct Case {
        uint32_t given, stored;
        bool warned;
    };
    // The two lowest bits choose the sampling order. With neither set, 2 is added (4 becomes 6);
    // with both set, bit 0 is dropped and a warning given (7 becomes 6). The bits for 4 and 8 are
    // kept. Values of 16 and more fall back to 2 without a warning.
    const Case cases[] = {{0, 2, false},  {1, 1, false},   {2, 2, false},  {3, 2, true},
                          {4, 6, false},  {5, 5, false},   {6, 6, false},  {7, 6, true},
                          {8, 10, false}, {9, 9, false},   {10, 10, false}, {11, 10, true},
                          {12, 14, false}, {13, 13, false}, {14, 14, false}, {15, 14, true},
                          {16, 2, false}, {0xFFFFFFFFu, 2, false}};
    for (const Case& c : cases) {
        log.clear();
        Lightprofile profile;
        profile.set_flags(c.given);
        EXPECT_EQ(profile.get_flags(), c.stored) << c.given;
        // The logger hands each line of the three-line warning on as a line of its own.
        const std::vector<std::string> warnings = log.texts(LOG::SEV_WARNING);
        // The count is asserted before the lines are indexed below.
        ASSERT_EQ(warnings.size(), c.warned ? 3u : 0u) << c.given;
        if (c.warned) {
            EXPECT_EQ(warnings[0], "The lighprofile parameter 'flags' for setting the sampling "
                                   "order has been set to " + std::to_string(c.given) + ".");
            EXPECT_EQ(warnings[2], "Clockwise sampling order will be assumed.");
        }
    }
    EXPECT_EQ(Lightprofile().get_flags(), 2u);
    // The constructor applies the same rule as set_flags: 12 has neither order bit, so it becomes
    // 12 + 2 = 14.
    EXPECT_EQ(Lightprofile("IES", "a.ies", 12, 3, 4, 5, Tag(9)).get_flags(), 14u);
}

TEST(Lightprofile, stream_leaves_out_the_path_context_and_lists_references)
{
    // Each field gets a value different from its default or its neighbours, so that fields swapped
    // in the stream would show.
    Lightprofile profile("EULUMDAT", "a.ies", 1, 3, 4, 5, Tag(9));
    std::set<Tag> references;
    profile.get_references(&references);
    EXPECT_EQ(references, (std::set<Tag>{Tag(9)}));
    SERIAL::Buffer_serializer writer;
    profile.serialize(&writer);
    Lightprofile again;
    SERIAL::Buffer_deserializer reader(nullptr);
    // The reader works on the writer's buffer, so the writer has to stay alive until the reading
    // is done.
    reader.reset(writer.get_buffer(), writer.get_buffer_size());
    again.deserialize(&reader);
    ASSERT_TRUE(reader.is_valid());
    // The path context 9 is a reference of the profile but is not streamed, so it comes back as a
    // null tag while the other fields survive.
    EXPECT_EQ(again.get_path_context(), Tag());
    EXPECT_EQ(again.get_format(), "EULUMDAT");
    EXPECT_EQ(again.get_filename(), "a.ies");
    EXPECT_EQ(again.get_flags(), 1u);
    EXPECT_EQ(again.get_degree(), 3u);
    EXPECT_EQ(again.get_resolution_x(), 4u);
    EXPECT_EQ(again.get_resolution_y(), 5u);
}

TEST_F(Lightprofile_db_test, a_stored_profile_reads_its_file_into_the_grid_and_the_texture)
{
    const std::string file = seed_dir() + "/type_c_full.ies";
    const Tag tag = store_profile(file);
    DB::Transaction* t = start();
    // An ASSERT returns from the function around it. Inside a lambda it leaves just the lambda, so
    // the transaction is still finished after a failure.
    [&] {
    DB::Access<Lightprofile> profile(tag, t);
    ASSERT_NE(profile.get_ptr(), nullptr);
    // Storing gave the profile three separate elements. The notifier is a plain element, while the
    // other two are jobs that run when their result is first read.
    const Tag tags[] = {profile->get_notifier_tag(), profile->get_profile_tag(),
                        profile->get_sampler_tag()};
    EXPECT_EQ(std::set<Tag>(std::begin(tags), std::end(tags)).size(), 3u);
    EXPECT_TRUE(t->get_tag_is_job(tags[1]));
    EXPECT_TRUE(t->get_tag_is_job(tags[2]));
    {
        DB::Access<Lightprofile_change_notifier> notifier(tags[0], t);
        ASSERT_NE(notifier.get_ptr(), nullptr);
        EXPECT_EQ(notifier->get_profile(), tag);
        // Version 0 means that no results have been matched to a version of the profile yet; the
        // check follows with the first query below.
        EXPECT_EQ(notifier->get_profile_version().m_version, 0u);
    }

    // The grid is the file's: 5 horizontal planes and 3 vertical angles, peak 140.
    uint32_t nh = 0, nv = 0;
    // The first query for grid data runs the importer job, and the queries after it use the same
    // grid.
    profile->get_nb_angles(&nh, &nv, t);
    EXPECT_EQ(nh, 5u);
    EXPECT_EQ(nv, 3u);
    EXPECT_FLOAT_EQ(float(profile->get_candela_multiplier(t)), 140.0f);
    float phi = -1, theta = -1, dphi = -1, dtheta = -1;
    profile->get_starting_angles(&phi, &theta, t);
    profile->get_deltas(&dphi, &dtheta, t);
    EXPECT_GT(dphi, 0.0f);
    EXPECT_GT(dtheta, 0.0f);
    // Half a step in phi and one and a half steps in theta lie inside the grid, between the second
    // and third of its three vertical angles. The next line asks for an angle below the first one,
    // where the light gives nothing.
    EXPECT_GT(profile->sample(phi + dphi / 2, theta + dtheta * 1.5f, true, t), 0.0f);
    EXPECT_EQ(profile->sample(phi, theta - 0.1f, true, t), 0.0f);
    {
        // The version check brought the notifier to the profile's own version.
        DB::Access<Lightprofile_change_notifier> notifier(tags[0], t);
        EXPECT_EQ(notifier->get_profile_version(), t->get_tag_version(tag));
    }

    // The texture holds the same values, one texel per grid sample, in storage order.
    const Tag texture_tag = profile->get_texture(t);
    // The texture is the result of the sampler job, so its tag is that of the job and reading it
    // runs the job.
    EXPECT_EQ(texture_tag, tags[2]);
    std::vector<float> grid_values;
    {
        DB::Access<Lightprofile_photometric_grid> grid(profile->get_photometric_grid(t), t);
        // The values are copied so that they remain after the access to the grid has ended.
        grid_values = grid->get_candela_values();
    }
    unsigned w = 0, h = 0;
    EXPECT_EQ(texels(t, texture_tag, &w, &h), grid_values);
    // Horizontal angles run along the width and vertical ones along the height: 5 x 3 texels for
    // 15 grid values.
    EXPECT_EQ(w, nh);
    EXPECT_EQ(h, nv);
    {
        DB::Access<TEXTURE::Texture> texture(texture_tag, t);
        EXPECT_EQ(texture->get_flags(), 0xE8u);
        EXPECT_EQ(texture->get_repeat(), SCENE::make_vector3(1, 1, 0));
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(texture->get_transform()[i], TEXTURE::Matrix4x4f::identity()[i]);
        EXPECT_EQ(texture->get_crop_min(), SCENE::make_vector3(0, 0, 0));
        EXPECT_EQ(texture->get_crop_max(), SCENE::make_vector3(1, 1, 1));
    }

    // Once the results belong to the current version, reading again runs nothing.
    const uint64_t runs = executed();
    profile->get_texture(t);
    profile->get_nb_angles(&nh, &nv, t);
    texels(t, texture_tag, &w, &h);
    EXPECT_EQ(executed(), runs);
    EXPECT_FALSE(log.contains("cannot be found")) << log.texts().size();
    }(); // the accesses end before the transaction
    finish(t);
}

TEST_F(Lightprofile_db_test, an_edit_gives_new_jobs_whose_results_follow_the_edit)
{
    const Tag tag = store_profile(seed_dir() + "/type_c_full.ies");
    DB::Transaction* t = start();
    // The tags and the image of the first version are kept to show that the edit replaces them
    // instead of reusing them.
    Tag before[3];
    Tag first_image;
    {
        DB::Access<Lightprofile> profile(tag, t);
        before[0] = profile->get_notifier_tag();
        before[1] = profile->get_profile_tag();
        before[2] = profile->get_sampler_tag();
        DB::Access<TEXTURE::Texture> texture(profile->get_texture(t), t);
        // Reading the texture here runs the jobs of the first version, so there are old results
        // that the edit must not bring back.
        first_image = texture->get_image();
    }
    finish(t);

    t = start();
    {
        DB::Edit<Lightprofile> edit(tag, t);
        ASSERT_NE(edit.get_ptr(), nullptr);
        // A file of a single plane: two columns of three angles.
        *edit = Lightprofile("IES", seed_dir() + "/single_plane.ies", 2, 1, 0, 0, Tag());
    }
    finish(t);

    t = start();
    {
        DB::Access<Lightprofile> profile(tag, t);
        EXPECT_NE(profile->get_notifier_tag(), before[0]);
        EXPECT_NE(profile->get_profile_tag(), before[1]);
        EXPECT_NE(profile->get_sampler_tag(), before[2]);
        EXPECT_NE(profile->get_sampler_tag(), Tag());
        // Taken before the texture is first read in this transaction, so that the difference
        // counts exactly the jobs this reading causes.
        const uint64_t runs = executed();
        const Tag texture_tag = profile->get_texture(t);
        unsigned w = 0, h = 0;
        const std::vector<float> values = texels(t, texture_tag, &w, &h);
        EXPECT_EQ(executed(), runs + 2); // the new texture job and the importer it reads
        uint32_t nh = 0, nv = 0;
        profile->get_nb_angles(&nh, &nv, t);
        EXPECT_EQ(w, nh);
        EXPECT_EQ(h, nv);
        // Two horizontal and three vertical angles give 6 texels, which proves that the texture
        // comes from the new file and not from the first one with 15.
        EXPECT_EQ(values.size(), size_t(nh) * nv);
        DB::Access<TEXTURE::Texture> texture(texture_tag, t);
        EXPECT_NE(texture->get_image(), first_image);
        // The image of the earlier run is still there.
        DB::Access<DBIMAGE::Image> old_image(first_image, t);
        EXPECT_NE(old_image.get_ptr(), nullptr);
    }
    finish(t);
}

TEST_F(Lightprofile_db_test, files_are_found_on_the_image_path_and_a_missing_one_gives_the_dummy)
{
    // The profiles below name files without a directory, so this path decides whether they are
    // found.
    paths->set_path("image", seed_dir().c_str());
    const Tag found = store_profile("type_c_quarter.ies");
    const Tag missing = store_profile("absent.ies");
    const Tag unnamed = store_profile("");
    DB::Transaction* t = start();
    {
        DB::Access<Lightprofile> profile(found, t);
        uint32_t nh = 0, nv = 0;
        profile->get_nb_angles(&nh, &nv, t);
        EXPECT_GT(nh, 0u);
        EXPECT_GT(profile->get_candela_multiplier(t), 0.0);
    }
    // Checked before the missing files are read, as those do log this message.
    EXPECT_FALSE(log.contains("cannot be found"));
    struct Case {
        Tag tag;
        const char* name;
    };
    for (const Case& c : {Case{missing, "\"absent.ies\""}, Case{unnamed, "\"unknown\""}}) {
        log.clear();
        DB::Access<Lightprofile> profile(c.tag, t);
        // Starting from 9 shows that the call really writes 0 for a file that is missing.
        uint32_t nh = 9, nv = 9;
        profile->get_nb_angles(&nh, &nv, t);
        EXPECT_EQ(nh, 0u);
        EXPECT_EQ(nv, 0u);
        EXPECT_EQ(profile->get_candela_multiplier(t), 0.0);
        EXPECT_EQ(profile->sample(0.5f, 0.5f, true, t), 0.0f);
        const std::vector<std::string> errors = log.texts(LOG::SEV_ERROR);
        // Three queries have run by now, yet the error is logged once: the dummy grid is kept as
        // the result and the file is not searched for again.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("The IES lightprofile file ") + c.name +
                                 " cannot be found. A dummy IES lightprofile will be added to "
                                 "the scene database.");
        // Its texture is a single black texel.
        unsigned w = 0, h = 0;
        EXPECT_EQ(texels(t, profile->get_texture(t), &w, &h), std::vector<float>{0.0f});
        EXPECT_EQ(w, 1u);
        EXPECT_EQ(h, 1u);
    }
    finish(t);
}

TEST_F(Lightprofile_db_test, a_file_on_no_search_path_is_found_in_the_profile_context)
{
    SYSTEM::Access_module<SEARCH_PATH::Search_path_module> spath;
    ASSERT_TRUE(spath.get());
    // The contexts' directories are resolved against the local one.
    spath->create_local_context({"/"});
    DB::Transaction* t = start();
    const Tag context = spath->create_context(t, {seed_dir()}, Tag());
    const Tag tag = t->reserve_tag();
    // Stored by hand because store_profile passes a null context. The context is created in the
    // same transaction, so its tag is already valid for the profile.
    t->store(tag, new Lightprofile("IES", "type_b_half.ies", 2, 1, 0, 0, context), nullptr,
             Tag(), 0, DB::JOURNAL_ALL, 255);
    finish(t);

    t = start();
    {
        DB::Access<Lightprofile> profile(tag, t);
        EXPECT_EQ(profile->get_path_context(), context);
        std::set<Tag> references;
        profile->get_references(&references);
        EXPECT_EQ(references.count(context), 1u);
        // A multiplier above 0 shows that the real file was read, since the dummy used for a
        // missing file has 0.
        EXPECT_GT(profile->get_candela_multiplier(t), 0.0);
    }
    EXPECT_FALSE(log.contains("cannot be found"));
    finish(t);
}

TEST_F(Lightprofile_db_test, brdf_reader_job_reads_the_referenced_file)
{
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const std::string dir = std::string(VESK_TEST_BINARY_DIR) + "/brdf_job_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // Marker, zero word, one specular block of two samples.
    std::string bytes(7, '\xFF');
    bytes += std::string(1, '\0') + std::string(4, '\0');
    // Appends the low byte first, so 0x8800 becomes 00 88 00 00.
    auto word = [&bytes](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes += char((w >> (8 * i)) & 0xFF);
    };
    // Copies the bits of the float into a word, so that it is written without any conversion.
    auto real = [&word](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        word(w);
    };
    word(0x8800u);
    word(7);
    word(2);
    // Two samples of three floats each. The negative value is there to show that it is raised to 0
    // on reading.
    for (float f : {0.5f, 0.25f, -1.0f, 1.0f, 2.0f, 3.0f})
        real(f);
    const std::string file = dir + "/two.brdf";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a job opens it.
    std::ofstream(file, std::ios::binary) << bytes;

    DB::Transaction* t = start();
    Tag jobs[2];
    const std::string names[2] = {file, dir + "/absent.brdf"};
    // One job gets the file just written and the other a name that does not exist. Creating a job
    // does not need the file; it is opened when the grid is first read.
    for (int i = 0; i < 2; ++i) {
        auto* fileref = new BRDFDATA::Brdf_fileref;
        fileref->set_filename(names[i]);
        const Tag ref = t->store(fileref);
        jobs[i] = BRDFDATA::create_brdf_data_reader_job(t, ref);
        EXPECT_TRUE(t->get_tag_is_job(jobs[i]));
    }
    finish(t);

    t = start();
    {
        DB::Access<BRDFDATA::Brdf_data_grid> grid(jobs[0], t);
        ASSERT_NE(grid.get_ptr(), nullptr);
        ASSERT_EQ(grid->get_specular().size(), 2u);
        // The third float was -1 and is now 0, and alpha, which the file does not hold, is 1.
        EXPECT_EQ(grid->get_specular()[0], color(0.5f, 0.25f, 0.0f, 1.0f));
        EXPECT_EQ(grid->get_specular()[1], color(1.0f, 2.0f, 3.0f, 1.0f));
        EXPECT_TRUE(grid->get_diffuse().empty());
    }
    {
        DB::Access<BRDFDATA::Brdf_data_grid> grid(jobs[1], t);
        // A missing file still yields a grid, so readers need not handle null: it has one red
        // diffuse and one white specular sample.
        ASSERT_NE(grid.get_ptr(), nullptr);
        EXPECT_EQ(grid->get_diffuse(), std::vector<BRDFDATA::Color>{color(1, 0, 0, 1)});
        EXPECT_EQ(grid->get_specular(), std::vector<BRDFDATA::Color>{color(1, 1, 1, 1)});
    }
    finish(t);
    std::system(("rm -rf '" + dir + "'").c_str());
}
