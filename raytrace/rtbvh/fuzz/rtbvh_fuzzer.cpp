// Reads a region-hierarchy job or element from untrusted bytes, as it arrives from another
// host or a swap file: the first byte picks the class, the rest is its body. A job that was
// read stays local, writes back to bytes that read to the same bytes again, and is run on a
// small transaction whose tags name a traversed scene, a mesh and a region list, so that a
// hostile scene tag meets elements of every kind.
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/rtbvh/rtbvh.h"
#include "raytrace/rtreg/testing/rt_region_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace QV;

SERIAL::Deserialization_manager* manager()
{
    static SERIAL::Deserialization_manager* m = [] {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        SERIAL::Deserialization_manager* made = SERIAL::Deserialization_manager::create();
        made->register_class(RTBVH::Bvh_element::CLASS_ID, &RTBVH::Bvh_element::factory);
        made->register_class(RTBVH::Bvh_job::CLASS_ID, &RTBVH::Bvh_job::factory);
        return made;
    }();
    return m;
}

struct World {
    World()
    {
        auto* mesh = new SCENE::Object_tri;
        for (int i = 0; i < 3; ++i)
            mesh->add_vector(SCENE::make_vector3(float(i == 1), float(i == 2), 0));
        mesh->add_tri(SCENE::Tri{{0, 1, 2}});
        const DB::Tag object = transaction.store(mesh);
        auto* list = new GAP::Dynamic_region_list;
        list->append(new RTREG::testing::Mesh_region(object, {0}));
        list->append(new RTREG::testing::Mesh_region(object, {0, 0}));
        TRAVERSE::Leaf_object& leaf = builder.add_leaf(object);
        leaf.m_dynamic_region_list = transaction.store(list);
        // A leaf whose list tag names the mesh, and one that names the scene's own pages.
        builder.add_leaf(object).m_dynamic_region_list = object;
        builder.add_leaf(object).m_dynamic_region_list = DB::Tag(1);
        builder.store(&transaction);
    }
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder builder;
};

SERIAL::Serializable* make(uint8_t selector)
{
    if (selector % 2 == 0)
        return new RTBVH::Bvh_job;
    return new RTBVH::Bvh_element;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static World world;
    std::unique_ptr<SERIAL::Serializable> object(make(data[0]));
    SERIAL::Buffer_deserializer reader(manager());
    if (!reader.deserialize(object.get(), data + 1, size - 1))
        return 0;
    SERIAL::Buffer_serializer writer;
    object->serialize(&writer);
    std::unique_ptr<SERIAL::Serializable> again(make(data[0]));
    SERIAL::Buffer_deserializer second(manager());
    if (!second.deserialize(again.get(), writer.get_buffer(), writer.get_buffer_size()))
        abort();
    SERIAL::Buffer_serializer rewriter;
    again->serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    if (auto* job = dynamic_cast<RTBVH::Bvh_job*>(object.get())) {
        if (!job->get_islocal())
            abort();
        std::unique_ptr<DB::Element_base> result(job->execute(&world.transaction));
        const auto* element = dynamic_cast<const RTBVH::Bvh_element*>(result.get());
        if (!element || element->get_bvh()->item_count != element->get_region_count())
            abort();
    } else if (writer.get_buffer_size() != 0) {
        abort();
    }
    return 0;
}
