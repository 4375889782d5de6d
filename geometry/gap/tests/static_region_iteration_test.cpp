// The scene access walks the static region lists the approximation stores for the top-level
// objects of a traversed scene.
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_static_region.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"
#include "scene/traverse/traverse_static_regions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace QV {
namespace GAP {
namespace {

TEST(Static_region_iteration, the_regions_of_the_top_level_objects_come_in_object_order)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    // Classes are registered before the database is created on this manager, so that the database
    // finds them all in place.
    SCENE::TESTING::register_all(manager);
    TRAVERSE::register_traversal_classes(manager);
    Gap_module::register_classes(manager);
    DBTX::Database_impl* db = new DBTX::Database_impl(manager, 4, false);
    DB::Transaction* transaction = db->get_global_scope()->start_transaction();
    {
        // Object 0 has two regions, object 1 none, object 2 one.
        const std::vector<std::vector<uint32_t>> materials = {{3, 4}, {}, {9}};
        auto* scene = new TRAVERSE::Scene;
        PAGER::Created_pages run;
        TRAVERSE::Object_vector::Page::Access_cache cache(transaction);
        for (const std::vector<uint32_t>& of_object : materials) {
            auto* list = new Static_region_list;
            // The material index serves as the marker that tells the regions apart in the result;
            // the boxes and the tag are the same for all.
            for (uint32_t material : of_object)
                list->append(Static_region(empty_bbox(), empty_bbox(), DB::Tag(77), 1, material));
            TRAVERSE::Leaf_object object;
            object.m_static_region_list = transaction->store(list);
            PAGER::push_back(scene->m_objects, run, transaction, cache, object);
        }
        // The scene is stored last, when its object vector is complete.
        const TRAVERSE::Access_scene access(transaction->store(scene), transaction);

        std::vector<std::pair<uint32_t, uint32_t>> seen;
        typedef TRAVERSE::Static_region_iterator<Static_region_list> Iterator;
        const Iterator end = access.static_regions_end<Static_region_list>();
        // The cap of ten entries, against three expected, makes an iterator that never meets the
        // end fail the comparison rather than hang the test.
        for (Iterator it = access.static_regions_begin<Static_region_list>();
             it != end && seen.size() < 10; ++it)
            seen.emplace_back(it.get_object_id().m_index, (*it).material_index);
        // Object 1 has an empty list, so the walk must step from object 0 straight to object 2.
        EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {0, 4}, {2, 9}}));
        // The end iterator stands one past the last of the three objects.
        EXPECT_EQ(end.get_object_id().m_index, 3u);
    }
    // The inner block has closed the page cache, the scene access and the iterators by now, so
    // none of them outlives the transaction.
    transaction->commit();
    transaction->unpin();
    db->close();
    // Released after the database is closed, because the database was built on this manager.
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
} // namespace GAP
} // namespace QV
