// Triangle/quad meshes from untrusted bytes, with a fuzzed approximation record, through the
// parametric tessellator (whole mesh or a face list, shared or not), its border pass, the
// object-space and camera-distance tessellators and the free list splits: no crash, bounded
// work, and every face names a vector of its mesh.
//
// Bytes: flags, the const_u as a float, vector count, the vectors (three small integers each),
// triangle count and quad count with their corners, then face-list entries.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "geometry/triqtess/triqtess_adaptive.h"
#include "geometry/triqtess/triqtess_screen_space.h"
#include "geometry/triqtess/triqtess_tessellator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace QV;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    float real()
    {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
};

void check(const SCENE::Object_tri* mesh, uint32_t extra)
{
    if (!mesh)
        return;
    const uint32_t n = mesh->get_vector_count() + extra;
    for (uint32_t v : mesh->get_corners())
        if (v >= n)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
    if (size > 2048)
        return 0;
    Reader r{data, size};
    const uint8_t flags = r.byte();
    const float const_u = r.real();
    bool clamped = false;
    // The level as the context would ask for it, bounded here to keep each run short.
    const uint32_t level = TRIQTESS::parametric_level(const_u, &clamped) % 4;
    std::unique_ptr<SCENE::Object_triquad> base(new SCENE::Object_triquad);
    const uint32_t vectors = r.byte() % 40;
    for (uint32_t v = 0; v < vectors; ++v) {
        const float x = float(r.byte() % 8), y = float(r.byte() % 8), z = float(r.byte() % 8);
        base->edit_vectors().push_back(SCENE::make_vector3(x, y, z));
    }
    // Corner numbers may name vectors past the end.
    const uint32_t tris = r.byte() % 24, quads = r.byte() % 24;
    for (uint32_t t = 0; t < tris; ++t)
        base->add_tri({{uint32_t(r.byte() % (vectors + 2)), uint32_t(r.byte() % (vectors + 2)),
                        uint32_t(r.byte() % (vectors + 2))}});
    for (uint32_t q = 0; q < quads; ++q)
        base->add_quad({{uint32_t(r.byte() % (vectors + 2)), uint32_t(r.byte() % (vectors + 2)),
                         uint32_t(r.byte() % (vectors + 2)), uint32_t(r.byte() % (vectors + 2))}});
    if (flags & 8) {
        // A per-vector attribute with fewer values than vectors.
        auto* a = new SCENE::Attribute_object(300, ATTR::TYPE_SCALAR, 1, vectors / 2, SCENE::OBJ_PER_VECTOR);
        base->get_attributes().attach(ATTR::Attribute_ptr(a));
    }
    std::vector<uint32_t> faces;
    while (r.at < r.size && faces.size() < 64) {
        const uint8_t b = r.byte();
        faces.push_back((b & 0x80 ? TRIQTESS::QUAD_FACE : 0u) | (b & 0x3F));
    }
    const bool shared = flags & 1;
    const SCENE::Access_object<SCENE::Object_tri> access(base.get(), nullptr);
    {
        TRIQTESS::Parametric_tessellator tess(access, level, shared && !(flags & 2));
        if (flags & 2) {
            // A region of the listed faces, then the border pass over the same list.
            tess.run(faces.data(), uint32_t(faces.size()));
            std::unique_ptr<SCENE::Object_tri> region(tess.dump_tessellation(false));
            check(region.get(), 0);
            const uint32_t joint = region ? region->get_vector_count() : 0;
            SCENE::Object_tri border;
            tess.switch_to_border_tessellation(&border);
            std::vector<uint8_t> tri_flags(tris), quad_flags(quads);
            for (uint32_t t = 0; t < tris; ++t)
                tri_flags[t] = uint8_t(t * 37 + flags);
            for (uint32_t q = 0; q < quads; ++q)
                quad_flags[q] = uint8_t(q * 53 + flags);
            tess.run_border_tessellation(faces.data(), uint32_t(faces.size()), tri_flags.data(), quad_flags.data());
            if (tess.dump_tessellation(false))
                check(&border, tess.get_border_start() > joint ? tess.get_border_start() : joint);
        } else {
            tess.run(nullptr, 0);
            std::unique_ptr<SCENE::Object_tri> whole(tess.dump_tessellation(false));
            check(whole.get(), 0);
        }
    }
    {
        // Adaptive refinement by the same record's length: the depth limit bounds each face.
        DB::TESTING::Map_transaction transaction;
        const DB::Tag tag = transaction.store(new SCENE::Object_tri);
        SCENE::Approx approx;
        approx.method = (flags & 16) ? SCENE::Approx::DIST_RATIO : SCENE::Approx::LENGTH_3D;
        // Lengths below a fraction of the 0..7 grid would only meet the depth limit.
        approx.const_u = std::isfinite(const_u) && std::fabs(const_u) < 1.0f ? 1.0f : const_u;
        GAPLIB::Default_gap_context context(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction),
                                            approx, GAPLIB::Matrix4x4d::identity(), DB::Tag(), nullptr);
        const bool list = flags & 32;
        TRIQTESS::Object_space_tessellator tess(access, context, shared && !list);
        tess.run(faces.data(), uint32_t(list ? faces.size() : 0));
        std::unique_ptr<SCENE::Object_tri> adaptive(tess.dump_tessellation(false));
        check(adaptive.get(), 0);
        if (list) {
            const uint32_t joint = adaptive ? adaptive->get_vector_count() : 0;
            SCENE::Object_tri border;
            tess.switch_to_border_tessellation(&border);
            std::vector<uint8_t> tri_flags(tris), quad_flags(quads);
            for (uint32_t t = 0; t < tris; ++t)
                tri_flags[t] = uint8_t(t * 29 + flags);
            for (uint32_t q = 0; q < quads; ++q)
                quad_flags[q] = uint8_t(q * 41 + flags);
            tess.run_border_tessellation(faces.data(), uint32_t(faces.size()), tri_flags.data(), quad_flags.data());
            if (tess.dump_tessellation(false))
                check(&border, tess.get_border_start() > joint ? tess.get_border_start() : joint);
        }
    }
    {
        // Camera distance, the mesh a little in front of the camera; without a camera the length
        // is the ratio of an edge to its distance, kept coarse enough for short runs.
        DB::TESTING::Map_transaction transaction;
        GAPLIB::Dynamic_region_context context(&transaction, DB::Tag(), 0);
        DB::Access<CAMERA::Camera> no_camera;
        no_camera.set(DB::Typed_tag<CAMERA::Camera>(DB::Tag()), &transaction);
        const float pixels = std::isfinite(const_u) && std::fabs(const_u) >= 0.3f ? const_u : 0.3f;
        context.m_approx = GAPLIB::Camera_dist_approx_evaluator(no_camera, pixels);
        context.m_obj2cam = GAPLIB::Matrix4x4d::identity();
        context.m_obj2cam(3, 2) = -double(2 + (flags >> 6));
        TRIQTESS::Camera_dist_tessellator tess(access, context);
        const bool list = flags & 32;
        tess.run(faces.data(), uint32_t(list ? faces.size() : 0));
        std::unique_ptr<SCENE::Object_tri> refined(tess.dump_tessellation(false));
        check(refined.get(), 0);
    }
    {
        // Pixel lengths, the near plane cutting through the 0..7 grid placed a little in front
        // of the camera; the single-face run of dynamic regions on the first face.
        DB::TESTING::Map_transaction transaction;
        const DB::Tag tag = transaction.store(new SCENE::Object_tri);
        auto* camera = new CAMERA::Camera;
        camera->set_focal(1);
        camera->set_aperture(2);
        camera->set_aspect(1);
        camera->set_resolution_x(64);
        camera->set_resolution_y(64);
        camera->set_clip_min(float(1 + (flags >> 6)));
        camera->set_orthographic(flags & 8);
        DB::Access<CAMERA::Camera> camera_access(DB::Typed_tag<CAMERA::Camera>(transaction.store(camera)),
                                                 &transaction);
        SCENE::Approx approx;
        approx.method = SCENE::Approx::LENGTH_PIXEL;
        // Fewer pixels than a few would only meet the depth limit.
        approx.const_u = std::isfinite(const_u) && std::fabs(const_u) < 4.0f ? 4.0f : const_u;
        GAPLIB::Matrix4x4d obj2cam = GAPLIB::Matrix4x4d::identity();
        obj2cam(3, 2) = -6;
        GAPLIB::Default_gap_context context(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction),
                                            approx, obj2cam, DB::Tag(), &camera_access);
        const bool list = flags & 32;
        TRIQTESS::Screen_space_tessellator tess(access, context, shared && !list);
        tess.run(faces.data(), uint32_t(list ? faces.size() : 0));
        std::unique_ptr<SCENE::Object_tri> refined(tess.dump_tessellation(false));
        check(refined.get(), 0);
        if (list) {
            const uint32_t joint = refined ? refined->get_vector_count() : 0;
            SCENE::Object_tri border;
            tess.switch_to_border_tessellation(&border);
            std::vector<uint8_t> tri_flags(tris), quad_flags(quads);
            for (uint32_t t = 0; t < tris; ++t)
                tri_flags[t] = uint8_t(t * 23 + flags);
            for (uint32_t q = 0; q < quads; ++q)
                quad_flags[q] = uint8_t(q * 31 + flags);
            tess.run_border_tessellation(faces.data(), uint32_t(faces.size()), tri_flags.data(), quad_flags.data());
            if (tess.dump_tessellation(false))
                check(&border, tess.get_border_start() > joint ? tess.get_border_start() : joint);
        }
        if (!faces.empty()) {
            TRIQTESS::Screen_space_tessellator single(access, context, false);
            single.run(faces[0]);
            std::unique_ptr<SCENE::Object_tri> one(single.dump_tessellation(false));
            check(one.get(), 0);
        }
    }
    {
        TRIQTESS::Data_manager dm(access, false, flags & 4);
        TRIQTESS::do_list_4_1_split(&dm, faces.data(), uint32_t(faces.size()), level);
        std::unique_ptr<SCENE::Object_tri> split(dm.dump_tessellation(false));
        check(split.get(), 0);
    }
    return 0;
}
