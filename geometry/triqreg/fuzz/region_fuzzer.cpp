// Reads a dynamic region ('_TDr', '_TDl', '_TDs'), a preprocessing, flat-normal or
// subdivision job, or a region's derivative attribute from untrusted bytes, as a swapped-out
// region list or a job from another host arrives; the first byte picks the class. A read ends
// in a refusal or in an object that writes back to bytes that read to the same bytes again. A
// region that was read is bounded, split into kits two levels down and tessellated on a small
// mesh, at levels and on screen, whatever faces it names.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"
#include "geometry/triqreg/triqreg_dynamic.h"
#include "geometry/triqreg/triqreg_jobs.h"
#include "geometry/triqreg/triqreg_subdiv_job.h"
#include "geometry/triqreg/triqreg_tess_job.h"
#include "scene/element/scene_object_tri.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace QV;

namespace {

SERIAL::Serializable* make(uint8_t kind)
{
    switch (kind % 7) {
    case 0:
        return new TRIQREG::Triq_dynamic_region;
    case 1:
        return new TRIQREG::Triqlist_dynamic_region;
    case 2:
        return new TRIQREG::Sorted_triqlist_dynamic_region;
    case 3:
        return new TRIQREG::Triquad_prep_job;
    case 4:
        return new TRIQREG::Triquad_face_normal_job;
    case 5:
        return new TRIQREG::Triquad_subdiv_tess_job;
    default:
        return new TRIQREG::Triquad_region_deriv_attr;
    }
}

struct Mesh_world {
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag;
    Mesh_world()
    {
        auto* mesh = new SCENE::Object_triquad;
        for (int i = 0; i < 9; ++i)
            mesh->add_vector(SCENE::make_vector3(float(i % 3), float(i / 3), float(i % 2)));
        mesh->add_tri(SCENE::Tri{{0, 1, 4}});
        mesh->add_tri(SCENE::Tri{{0, 4, 3}});
        mesh->add_tri(SCENE::Tri{{1, 2, 9}});
        mesh->add_quad(SCENE::Quad{{3, 4, 7, 6}});
        mesh->add_quad(SCENE::Quad{{4, 5, 8, 7}});
        mesh->bbox_recalculate(nullptr);
        tag = transaction.store(mesh, "mesh");
        auto* lens = new CAMERA::Camera;
        lens->set_focal(1);
        lens->set_aperture(2);
        lens->set_aspect(1);
        lens->set_resolution_x(64);
        lens->set_resolution_y(64);
        lens->set_clip_min(2);
        camera = transaction.store(lens);
    }
    DB::Tag camera;
};

void walk(const GAP::Region_kit& kit, const DB::Access<SCENE::Object>& object, int depth)
{
    if (kit.get_part_count() > 4)
        abort();
    GAP::Bbox3f boxes[4], motion[4];
    for (int i = 0; i < 4; ++i)
        boxes[i] = motion[i] = GAP::empty_bbox();
    kit.get_bbox(object, nullptr, nullptr, boxes, motion);
    for (uint32_t p = 0; p < kit.get_part_count(); ++p) {
        std::unique_ptr<SCENE::Object_tri> mesh(kit.tessellate(object, nullptr, p, 1));
        if (depth > 0) {
            std::unique_ptr<GAP::Region_kit> part(kit.split(object, nullptr, p));
            if (part)
                walk(*part, object, depth - 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    static Mesh_world world;
    std::unique_ptr<SERIAL::Serializable> object(make(data[0]));
    SERIAL::Buffer_deserializer reader(nullptr);
    if (!reader.deserialize(object.get(), data + 1, size - 1))
        return 0;
    if (auto* list = dynamic_cast<TRIQREG::Triqlist_dynamic_region*>(object.get())) {
        // Every face took four bytes of the input.
        if (list->get_faces().size() * 4 > size)
            abort();
        if (!dynamic_cast<TRIQREG::Sorted_triqlist_dynamic_region*>(list) &&
            list->get_faces().size() > TRIQREG::Triqlist_dynamic_region::MAX_FACES)
            abort();
    }
    SERIAL::Buffer_serializer writer;
    object->serialize(&writer);
    std::unique_ptr<SERIAL::Serializable> again(make(data[0]));
    SERIAL::Buffer_deserializer second(nullptr);
    if (!second.deserialize(again.get(), writer.get_buffer(), writer.get_buffer_size()))
        abort();
    SERIAL::Buffer_serializer rewriter;
    again->serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    if (auto* job = dynamic_cast<TRIQREG::Triquad_subdiv_tess_job*>(object.get()))
        if (job->get_level() > TRIQREG::MAX_SUBDIVISION_LEVEL)
            abort();
    if (auto* region = dynamic_cast<GAP::Dynamic_region*>(object.get())) {
        const DB::Access<SCENE::Object> mesh(DB::Typed_tag<SCENE::Object>(world.tag), &world.transaction);
        GAP::Bbox3f box = GAP::empty_bbox(), motion = GAP::empty_bbox();
        region->get_bbox(mesh, nullptr, nullptr, &box, &motion);
        std::unique_ptr<SCENE::Object_tri> tessellated(region->tessellate(mesh, nullptr, 2));
        // Seen from 2.5 in front with the near plane at 2: faces are cut as well as refined.
        GAP::Matrix4x4d obj2cam = GAP::Matrix4x4d::identity();
        obj2cam(3, 2) = -2.5;
        const DB::Access<CAMERA::Camera> camera(DB::Typed_tag<CAMERA::Camera>(world.camera), &world.transaction);
        std::unique_ptr<SCENE::Object_tri> on_screen(region->tessellate(mesh, nullptr, obj2cam, camera, 3.0f));
        std::unique_ptr<GAP::Region_kit> kit(region->split(mesh, nullptr));
        if (kit)
            walk(*kit, mesh, 2);
    }
    return 0;
}
