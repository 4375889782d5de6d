// Dynamic region lists of subdivision surfaces from untrusted bytes: a list read back with the
// region class registered, then every region of it bounded, tessellated at a level from its
// faces (at most 2), split into its kit, each part tessellated and split again, over a fixed
// 4 x 4 quad grid with two triangles. Region face numbers past the object's, ring counts past the face
// counts and cut streams must all end in a clear refusal or a mesh of the faces that exist.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/sdstess/sdstess_dynamic.h"

#include <cstdlib>
#include <memory>

using namespace QV;

namespace {

SCENE::Object_sds* grid()
{
    auto* object = new SCENE::Object_sds;
    for (unsigned j = 0; j <= 4; ++j)
        for (unsigned i = 0; i <= 4; ++i)
            object->add_vector(SCENE::make_vector3(float(i), float(j), float((i * j) % 3)));
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned i = 0; i < 4; ++i) {
            const uint32_t a = j * 5 + i;
            object->edit_quad_corners().insert(object->edit_quad_corners().end(), {a, a + 1, a + 6, a + 5});
        }
    object->edit_corners() = {0, 6, 1, 18, 24, 19};
    const float values[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    object->edit_base_quads().resize(16);
    object->edit_base_quads()[5].crease = object->add_crease(values, 4);
    object->bbox_recalculate(nullptr);
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
    if (size > 4096)
        return 0;
    static std::unique_ptr<SERIAL::Deserialization_manager> manager = [] {
        GAP::Dynamic_region_list::register_region_class(SDSTESS::Subdiv_dynamic_region::CLASS_ID);
        std::unique_ptr<SERIAL::Deserialization_manager> m(SERIAL::Deserialization_manager::create());
        m->register_class(SDSTESS::Subdiv_dynamic_region::CLASS_ID, &SDSTESS::Subdiv_dynamic_region::factory);
        return m;
    }();
    SERIAL::Buffer_deserializer in(manager.get());
    GAP::Dynamic_region_list list;
    if (!in.deserialize(&list, data, size) || list.size() > 8)
        return 0;
    GAP::TESTING::Job_transaction transaction;
    const DB::Tag tag = transaction.store(grid());
    DB::Access<SCENE::Object> object(DB::Typed_tag<SCENE::Object>(tag), &transaction);
    for (uint32_t r = 0; r < list.size(); ++r) {
        const auto* region = static_cast<const SDSTESS::Subdiv_dynamic_region*>(list[r]);
        if (region->m_region.tri_faces.size() + region->m_region.quad_faces.size() > 40)
            continue;
        GAP::Bbox3f box = GAP::empty_bbox(), motion = GAP::empty_bbox();
        region->get_bbox(object, nullptr, nullptr, &box, &motion);
        const uint32_t level = (region->m_region.tri_faces.size() + region->m_region.quad_faces.size()) % 3;
        std::unique_ptr<SCENE::Object_tri> mesh(region->tessellate(object, nullptr, level));
        for (uint32_t c : mesh->get_corners())
            if (c >= mesh->get_vector_count())
                std::abort();
        std::unique_ptr<GAP::Region_kit> kit(region->split(object, nullptr));
        if (!kit)
            std::abort();
        GAP::Bbox3f parts[2];
        kit->get_bbox(object, nullptr, nullptr, parts, nullptr);
        for (uint32_t part = 0; part < kit->get_part_count(); ++part) {
            std::unique_ptr<SCENE::Object_tri> piece(kit->tessellate(object, nullptr, part, 1));
            for (uint32_t c : piece->get_corners())
                if (c >= piece->get_vector_count())
                    std::abort();
            // A part may refuse to split; one that splits halves again.
            std::unique_ptr<GAP::Region_kit> sub(kit->split(object, nullptr, part));
            if (!sub)
                continue;
            GAP::Bbox3f quarters[2];
            sub->get_bbox(object, nullptr, nullptr, quarters, nullptr);
            for (uint32_t q = 0; q < sub->get_part_count(); ++q) {
                std::unique_ptr<SCENE::Object_tri> quarter(sub->tessellate(object, nullptr, q, 2));
                for (uint32_t c : quarter->get_corners())
                    if (c >= quarter->get_vector_count())
                        std::abort();
            }
        }
    }
    return 0;
}
