// The precomputed maps of a render data kept against the traversed options from update to
// update: which maps are kept, which get new jobs and which get empty elements, and the
// stream form another host reads.
#include "raytrace/swrc/swrc_map_manager.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "db/pager/pager.h"
#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/ic_map_job.h"
#include "raytrace/swrc/swrc_ic_context_factory.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/tracer/photon_map_job.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/element/dbimage.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace QV;
using namespace QV::SWRC;

// options_in gives these four maps the same mode, radius and sample counts, so one loop can check
// them all.
const Map_manager::Map IC_MAPS[] = {Map_manager::AO, Map_manager::DL, Map_manager::FG, Map_manager::GLOSSY};
// The photon maps are checked apart from the others because their rules differ: switched off, they
// get a new element at each update, where an irradiance-cache map keeps its tag.
const Map_manager::Map PHOTON_MAPS[] = {Map_manager::GLOBAL_PHOTON, Map_manager::CAUSTIC_PHOTON};

// Each test runs in its own database with one open transaction. The usual path is options_in,
// set_scene, update, then a copy of the manager, a change and a second update. Comparing the tags
// in the copy with the new ones shows which maps were replaced.
class Map_manager_db : public ::testing::Test {
protected:
    // The members are built in the order of their declaration: the database takes the manager, and
    // the transaction comes from the database, so manager, db and transaction must stay declared
    // in that order.
    Map_manager_db()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)), transaction(db->get_global_scope()->start_transaction())
    {
        // All classes are registered before a test stores its first element.
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        ICMAP::register_classes(manager);
        ICMAP::register_job_classes(manager);
        PHOTONMAP::register_photon_classes(manager);
        SWRC::register_factory_class(manager);
        // The tag is only reserved; no test here stores an element under it.
        render_data = transaction->reserve_tag();
    }
    ~Map_manager_db() override
    {
        // Teardown runs from the inside out. The transaction ends before the database closes, and
        // the manager goes last because the database was built on it.
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // Every effect in the given mode, with a radius the irradiance-cache maps build with.
    TRAVERSE::Leaf_options options_in(std::int32_t mode, float radius = 1.0f)
    {
        // Only these six options are set. The ibl option keeps its default, so a test of the
        // environment maps has to fill it itself.
        TRAVERSE::Leaf_options options;
        for (TRAVERSE::Option_trace* r : {&options.gi, &options.caust, &options.ao, &options.fg, &options.dl,
                                          &options.glossy}) {
            r->mode = mode;
            r->radius = radius;
            r->samples = 16.0f;
            r->samples_shading = 8.0f;
        }
        return options;
    }

    void set_scene(const TRAVERSE::Leaf_options& options)
    {
        // The scene and the camera leaf are handed to the transaction as raw pointers and not
        // deleted here.
        auto* scene = new TRAVERSE::Scene;
        scene->m_options = options;
        // Without an environment tag the scene gets neither functions nor a camera.
        if (environment.is_valid()) {
            // The camera's environment function takes the texture as its first tag.
            TRAVERSE::Leaf_func sky;
            sky.m_function = transaction->reserve_tag();
            sky.m_data = std::make_shared<TRAVERSE::Parameter_block>(8);
            const std::uint32_t texture = environment.get_uint();
            // The block is raw bytes, so the texture's tag goes in as its 32-bit number at the
            // start, filling four of the eight bytes.
            std::memcpy(sky.m_data->data(), &texture, sizeof texture);
            sky.m_inputs[1] = TRAVERSE::Leaf_func::Param_info(0, ATTR::TYPE_TAG);
            // An empty function takes index 0 so that the sky lands at index 1, the index the
            // camera leaf names below. Changing this order means changing that index too.
            PAGER::assign(&scene->m_functions, std::vector<TRAVERSE::Leaf_func>{TRAVERSE::Leaf_func(), sky},
                          transaction);
            auto* leaf = new TRAVERSE::Scene_leaf_camera;
            leaf->m_camera.m_environment_function = 1;
            scene->m_camera = transaction->store(leaf);
        }
        // The first call creates the scene's tag and later calls store under the same one, so an
        // update sees changed options on the same scene. A test that wants an unrelated scene
        // resets scene_tag first.
        if (scene_tag.is_valid())
            transaction->store(scene_tag, scene);
        else
            scene_tag = transaction->store(scene);
    }

    // With the first flag false the irradiance map is left as it is, which the partition map test
    // uses by calling the manager directly. The second flag is true in every call here.
    void update(Map_manager* maps) { maps->update(transaction, scene_tag, render_data, true, true); }

    // Declared first, the capture is built before the database and destroyed after it.
    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
    DB::Tag render_data;
    // Invalid until the first set_scene, which must therefore come before update.
    DB::Tag scene_tag;
    // Has to be set before set_scene, which reads it while building the scene.
    DB::Tag environment;
};

// Frozen maps stay while the options stay; rebuilt and updated ones get new jobs each time.
TEST_F(Map_manager_db, unchanged_options_keep_frozen_maps_and_renew_the_others)
{
    // Mode 2 is frozen, 1 rebuilds and 3 updates.
    const struct {
        std::int32_t mode;
        bool kept;
    } cases[] = {{2, true}, {1, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // A new scene and a new manager for each mode, so no map is carried over from the case
        // before.
        scene_tag = DB::Tag();
        set_scene(options_in(c.mode));
        Map_manager maps;
        update(&maps);
        // The copy holds the tags of the first update while the second one changes maps.
        Map_manager before(maps);
        update(&maps);
        for (Map_manager::Map m : IC_MAPS) {
            // Validity comes first: two invalid tags would compare equal and look like a kept map.
            ASSERT_TRUE(maps.get(m).is_valid()) << m;
            EXPECT_TRUE(transaction->get_tag_is_job(maps.get(m))) << m;
            // One comparison serves both directions: mode 2 wants equal tags, modes 1 and 3 want
            // different ones.
            EXPECT_EQ(maps.get(m) == before.get(m), c.kept) << m;
            EXPECT_TRUE(maps.is_valid(m)) << m;
        }
        if (c.mode == 3)
            continue; // updating a photon map reads the old one: a traced map, left to the road tests
        for (Map_manager::Map m : PHOTON_MAPS) {
            EXPECT_TRUE(transaction->get_tag_is_job(maps.get(m))) << m;
            EXPECT_EQ(maps.get(m) == before.get(m), c.kept) << m;
        }
    }
}

TEST_F(Map_manager_db, switched_off_maps_are_empty_elements)
{
    // An unknown mode counts as off.
    for (std::int32_t mode : {0, 7, -1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        scene_tag = DB::Tag();
        // Radius and samples are those of the maps that do get jobs, so the mode alone switches
        // these off.
        set_scene(options_in(mode));
        Map_manager maps;
        update(&maps);
        Map_manager before(maps);
        update(&maps);
        // The manager stores the mode it settled on, so 7 and -1 read back as 0 too.
        EXPECT_EQ(maps.get_options().global_photon.mode, 0);
        // A photon map gets a new empty element at every update, an irradiance-cache map
        // keeps its one.
        for (Map_manager::Map m : PHOTON_MAPS) {
            EXPECT_EQ(transaction->get_class_id(maps.get(m)), unsigned(PHOTONMAP::Photon_map_element::CLASS_ID));
            EXPECT_NE(maps.get(m), before.get(m));
            EXPECT_FALSE(maps.is_valid(m));
        }
        for (Map_manager::Map m : IC_MAPS) {
            EXPECT_EQ(maps.get(m), before.get(m)) << m;
            // The tag leads to a real element, which a reader can open without first asking
            // whether the map is on.
            const DB::Access<ICMAP::IC_map_element> empty(maps.get(m), transaction);
            ASSERT_NE(empty.get_ptr(), nullptr);
            EXPECT_TRUE(empty->get_particles().empty());
            // An empty map still has its value dimension: one component for AO, three for the
            // other maps.
            EXPECT_EQ(empty->value_dimension(), m == Map_manager::AO ? 1u : 3u) << m;
        }
    }
}

TEST_F(Map_manager_db, a_radius_of_zero_gives_an_empty_map_of_the_maps_dimension)
{
    // Mode 1 with a radius of 1 gives jobs, so the zero radius is what makes these maps empty.
    set_scene(options_in(1, 0.0f));
    Map_manager maps;
    update(&maps);
    const DB::Access<ICMAP::IC_map_element> ao(maps.get_ao_map(), transaction);
    ASSERT_NE(ao.get_ptr(), nullptr);
    EXPECT_EQ(ao->value_dimension(), 1u);
    // The tag opens an element and yet the map is not valid: is_valid speaks of a usable map, not
    // of a tag that is set.
    EXPECT_FALSE(maps.is_valid(Map_manager::AO));
}

// A scene option of one map replaces that map only.
TEST_F(Map_manager_db, a_final_gather_option_replaces_the_final_gather_map_alone)
{
    // Frozen mode is needed here. In mode 1 the irradiance-cache maps would be renewed at each
    // update, and the effect of a single option could not be told apart.
    TRAVERSE::Leaf_options options = options_in(2);
    set_scene(options);
    Map_manager maps;
    update(&maps);
    const Map_manager before(maps);
    // The option is set as an attribute by name, not through the fg field, and must still arrive
    // in the manager's final gather options.
    options.get_attributes().set_bool_attrib(ATTR::Attribute::id_lookup("ext_fg_resample"), true, true);
    set_scene(options);
    update(&maps);
    EXPECT_NE(maps.get_fg_map(), before.get_fg_map());
    EXPECT_TRUE(maps.get_options().fg.resample);
    for (Map_manager::Map m : {Map_manager::AO, Map_manager::GLOSSY, Map_manager::GLOBAL_PHOTON})
        EXPECT_EQ(maps.get(m), before.get(m)) << m;
    // A changed radius likewise.
    options.ao.radius = 3.0f;
    set_scene(options);
    // Storing the scene does not touch the manager, so a copy taken here still holds the maps of
    // the previous update.
    const Map_manager second(maps);
    update(&maps);
    EXPECT_NE(maps.get_ao_map(), second.get_ao_map());
    EXPECT_EQ(maps.get_fg_map(), second.get_fg_map());
    // The AO radius of 3 is carried in build_float_a.
    EXPECT_EQ(maps.get_options().ao.build_float_a, 3.0f);
}

// The partition map follows the environment texture's versions and the IBL options; the
// irradiance map follows the partition map unless it is switched off.
TEST_F(Map_manager_db, the_partition_map_follows_its_texture_and_options)
{
    // The texture is stored before the scene so that set_scene can write its tag into the sky's
    // block.
    environment = transaction->store(new DBIMAGE::Image(ATTR::TYPE_COLOR));
    TRAVERSE::Leaf_options options = options_in(2);
    // Gives the ibl option mode 2, a radius of 1 and 16 samples.
    options.ibl = options.fg;
    set_scene(options);
    Map_manager maps;
    update(&maps);
    // Both must be jobs before their tags are worth comparing, as an empty element could also keep
    // its tag.
    ASSERT_TRUE(transaction->get_tag_is_job(maps.get_ibl_part_map()));
    ASSERT_TRUE(transaction->get_tag_is_job(maps.get_ibl_map()));
    const DB::Tag part = maps.get_ibl_part_map(), irradiance = maps.get_ibl_map();
    update(&maps);
    EXPECT_EQ(maps.get_ibl_part_map(), part);
    EXPECT_EQ(maps.get_ibl_map(), irradiance);

    // Rebuilding, the partition map stays while its texture does; a new version of the
    // texture gives a new partition map over it.
    options.ibl.mode = 1;
    set_scene(options);
    update(&maps);
    EXPECT_EQ(maps.get_ibl_part_map(), part);
    // The new image goes under the old tag and the scene is not stored again. The replacement can
    // only come from the texture's new version, since the tag in the sky's block is the same.
    transaction->store(environment, new DBIMAGE::Image(ATTR::TYPE_COLOR));
    update(&maps);
    EXPECT_NE(maps.get_ibl_part_map(), part);

    // Other IBL samples: a new partition map, and the irradiance map only while switched on.
    options.ibl.samples = 99.0f;
    set_scene(options);
    const Map_manager before(maps);
    // The first flag is false: the partition map is replaced for the new sample count while the
    // irradiance map keeps its tag.
    maps.update(transaction, scene_tag, render_data, false, true);
    EXPECT_NE(maps.get_ibl_part_map(), before.get_ibl_part_map());
    EXPECT_EQ(maps.get_ibl_map(), before.get_ibl_map());
    // The new count is in the options even though the irradiance map was held back.
    EXPECT_EQ(maps.get_options().ibl.ibl.samples, 99);
    // With the flag on again the irradiance map is replaced as well.
    update(&maps);
    EXPECT_NE(maps.get_ibl_map(), before.get_ibl_map());
}

TEST_F(Map_manager_db, without_an_environment_the_partition_map_is_empty)
{
    // Mode 1 asks for a build, so only the lack of an environment leaves the partition map empty.
    TRAVERSE::Leaf_options options = options_in(1);
    options.ibl = options.fg;
    set_scene(options);
    Map_manager maps;
    update(&maps);
    EXPECT_EQ(transaction->get_class_id(maps.get_ibl_part_map()), unsigned(IBL::IBL_map_element::CLASS_ID));
    EXPECT_FALSE(maps.is_valid(Map_manager::IBL_PART));
    EXPECT_EQ(maps.get_options().ibl.interpolation.type, 0);
}

TEST_F(Map_manager_db, the_stream_form_gives_back_the_tags_flags_and_options)
{
    // The values set here are recognisable after the round trip, so a field lost or read out of
    // order shows up below.
    TRAVERSE::Leaf_options options = options_in(2);
    options.fg.smoothing = 0.75f;
    options.glossy.depth = 3;
    options.ao.falloff_stop = 0.0f;
    set_scene(options);
    Map_manager maps;
    update(&maps);
    SERIAL::Buffer_serializer out;
    maps.serialize(&out);
    SERIAL::Buffer_deserializer in(manager);
    in.reset(out.get_buffer(), out.get_buffer_size());
    Map_manager read;
    read.deserialize(&in);
    ASSERT_TRUE(in.is_valid());
    // Nothing may be left over: a field written but not read would leave bytes behind.
    EXPECT_EQ(in.get_remaining(), 0u);
    // Goes through every map by index, the environment maps included.
    for (int m = 0; m < Map_manager::MAP_COUNT; ++m) {
        EXPECT_EQ(read.get(Map_manager::Map(m)), maps.get(Map_manager::Map(m))) << m;
        EXPECT_EQ(read.is_valid(Map_manager::Map(m)), maps.is_valid(Map_manager::Map(m))) << m;
    }
    EXPECT_EQ(read.get_options().fg.ic.smoothing, 0.75f);
    EXPECT_EQ(read.get_options().glossy.depth, 3);
    // The falloff stop of 0 set above is held as 1e36, and that value has to survive the stream.
    EXPECT_EQ(read.get_options().ao.build_float_c, 1e36f);
    EXPECT_EQ(read.get_options().global_photon.count, 8);

    // Cut anywhere, the stream leaves a manager as constructed.
    for (std::size_t n = 0; n + 1 < out.get_buffer_size(); n += 7) {
        // The cuts fall at 0, 7, 14 and so on, each at least two bytes short of the whole stream.
        SERIAL::Buffer_deserializer cut(manager);
        cut.reset(out.get_buffer(), n);
        // Starts from a filled manager, so tags left standing after a failed read would be
        // noticed.
        Map_manager partial(maps);
        partial.deserialize(&cut);
        EXPECT_FALSE(partial.get_fg_map().is_valid()) << n;
        std::set<DB::Tag> references;
        // Collecting the references covers the other maps' tags, not just the final gather one.
        partial.get_references(&references);
        EXPECT_TRUE(references.empty()) << n;
    }
}

} // namespace
