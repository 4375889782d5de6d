#include "geometry/triqreg/triqreg_tess_job.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib.h"
#include "geometry/triangulate/triangulate.h"
#include "geometry/triqtess/triqtess_adaptive.h"
#include "geometry/triqtess/triqtess_screen_space.h"
#include "geometry/triqtess/triqtess_tessellator.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cmath>
#include <memory>

namespace QV {
namespace TRIQREG {

namespace {

enum { WARN_ABORTED = 1, WARN_DIST_RATIO = 2 };

std::unique_ptr<TRIQTESS::Tessellator> create_tessellator(const SCENE::Access_object<SCENE::Object_tri>& object,
                                                          const GAPLIB::Default_gap_context& context,
                                                          bool whole_object)
{
    const SCENE::Approx& approx = context.get_approx();
    if (approx.method == SCENE::Approx::PARAMETRIC)
        return std::unique_ptr<TRIQTESS::Tessellator>(
            new TRIQTESS::Parametric_tessellator(object, context, whole_object));
    if (approx.method == SCENE::Approx::DIST_RATIO && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, WARN_DIST_RATIO,
                              "dist-ratio approximation not yet supported");
    // Without a camera there is no window to measure in; object-space lengths are then finer
    // than asked for near the camera, never coarser.
    if (approx.method == SCENE::Approx::LENGTH_PIXEL && context.m_view.m_camera.get_ptr())
        return std::unique_ptr<TRIQTESS::Tessellator>(
            new TRIQTESS::Screen_space_tessellator(object, context, whole_object));
    return std::unique_ptr<TRIQTESS::Tessellator>(
        new TRIQTESS::Object_space_tessellator(object, context, whole_object));
}

} // namespace

bool asks_for_refinement(const SCENE::Approx& approx)
{
    if (approx.method == SCENE::Approx::PARAMETRIC)
        return std::isfinite(approx.const_u) && std::trunc(approx.const_u) != 0;
    if (approx.method == SCENE::Approx::LENGTH_3D)
        return approx.const_u != 1e36f;
    return true;
}

Triquad_tess_job::Triquad_tess_job(const GAPLIB::Default_gap_context& context, const uint32_t* primitives,
                                   uint32_t count)
{
    m_scene_tag = context.m_scene.get_scene_tag();
    m_leaf_index = context.m_leaf_index;
    const SCENE::Object* object = context.m_object.get_ptr();
    const uint32_t ntri = object && object->is_type_of(SCENE::Object_tri::CLASS_ID)
                              ? static_cast<const SCENE::Object_tri*>(object)->get_tri_count()
                              : 0;
    m_faces.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = primitives[i];
        m_faces.push_back(p < ntri ? p : ((p - ntri) | QUAD_BIT));
    }
}

const SERIAL::Serializable* Triquad_tess_job::serialize(SERIAL::Serializer* serializer) const
{
    Leaf_object_job::serialize(serializer);
    serializer->write(m_faces);
    return this + 1;
}

SERIAL::Serializable* Triquad_tess_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf_object_job::deserialize(deserializer);
    // The array reader checks the count against the bytes left before making room.
    deserializer->read(&m_faces);
    return this + 1;
}

uint32_t Triquad_tess_job::get_ntri(const GAPLIB::Default_gap_context& context) const
{
    const SCENE::Object* object = context.m_object.get_ptr();
    if (!object || !object->is_type_of(SCENE::Object_tri::CLASS_ID))
        return 0;
    const SCENE::Object_tri* mesh = static_cast<const SCENE::Object_tri*>(object);
    const bool triquad = object->is_type_of(SCENE::Object_triquad::CLASS_ID);
    uint64_t base = m_faces.size() ? m_faces.size() : mesh->get_tri_count();
    uint64_t quads = 0;
    if (triquad) {
        if (m_faces.size()) {
            for (uint64_t i = 0; i < m_faces.size(); ++i)
                quads += (m_faces[i] & QUAD_BIT) ? 1 : 0;
        } else {
            quads = static_cast<const SCENE::Object_triquad*>(mesh)->get_quad_corners().size() / 4;
            base += quads;
        }
    }
    const SCENE::Approx& approx = context.get_approx();
    uint64_t n = base + quads;
    if (approx.method == SCENE::Approx::PARAMETRIC) {
        bool clamped = false;
        const uint32_t level = TRIQTESS::parametric_level(approx.const_u, &clamped);
        n <<= 2 * level;
    }
    return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

DB::Element_base* Triquad_tess_job::execute(DB::Transaction* transaction) const
{
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, WARN_ABORTED,
                                  "Invalid transaction: aborted triquad tessellation job with leaf index %d",
                                  int(m_leaf_index));
        return new SCENE::Object_tri;
    }
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    const SCENE::Object* source = context.m_object.get_ptr();
    if (!source || !source->is_type_of(SCENE::Object_tri::CLASS_ID))
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_tri> object(context.m_object.get_tag(), transaction);
    const SCENE::Object_tri* mesh = object.get_ptr();
    if (!mesh)
        return new SCENE::Object_tri;

    if (m_faces.size() || asks_for_refinement(context.get_approx())) {
        std::unique_ptr<TRIQTESS::Tessellator> tessellator = create_tessellator(object, context, m_faces.size() == 0);
        tessellator->run(m_faces.data(), uint32_t(m_faces.size()));
        std::unique_ptr<SCENE::Object_tri> result(tessellator->dump_tessellation(false));
        if (result)
            return result.release();
        // Nothing refined: the region's base faces stand as they are.
        TRIQTESS::Parametric_tessellator base(object, 0, m_faces.size() == 0);
        base.run(m_faces.data(), uint32_t(m_faces.size()));
        result.reset(base.dump_tessellation(false));
        return result ? result.release() : new SCENE::Object_tri;
    }

    std::unique_ptr<SCENE::Object_tri> result;
    if (mesh->is_type_of(SCENE::Object_triquad::CLASS_ID)) {
        SCENE::Access_object<SCENE::Object_triquad> triquad(context.m_object.get_tag(), transaction);
        result.reset(TRIANGULATE::Triangulate_module::triangulate_triquad(triquad));
        if (result)
            object.set(result.get());
    }
    if (GAPLIB::get_approx_settings().enable_vertex_welding) {
        std::unique_ptr<SCENE::Object_tri> welded(GEOLIB::Geolib_module::weld_mesh(object));
        if (welded) {
            result = std::move(welded);
            object.set(result.get());
        }
    }
    if (!result) {
        const DB::Tag parent = mesh->get_vector_source();
        result.reset(new SCENE::Object_tri(parent.is_valid() ? parent : context.m_object.get_tag()));
    }
    result->set_bbox(mesh->get_bbox());
    result->set_bbox_m(mesh->get_bbox_m());
    result->set_max_displace(mesh->get_max_displace());
    GEOLIB::Geolib_module::make_hw_conform(object, result.get(), context.get_nmaterial());
    if (result->get_corner_count() <= 2)
        GEOLIB::Geolib_module::copy_triangles(object, result.get());
    return result.release();
}

SCHED::Job* Triquad_tess_job_creator::create(const GAPLIB::Default_gap_context& context, const uint32_t* primitives,
                                             uint32_t count) const
{
    Triquad_tess_job* job = new Triquad_tess_job(context, primitives, count);
    job->set_isshared(true);
    job->set_islocal(true);
    return job;
}

} // namespace TRIQREG
} // namespace QV
