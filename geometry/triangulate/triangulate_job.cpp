#include "geometry/triangulate/triangulate_job.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attribute_aligner.h"
#include "geometry/triangulate/triangulate_poly_tessellator.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <memory>

namespace QV {
namespace TRIANGULATE {

namespace {

enum { WARN_ABORTED = 5 };

const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

} // namespace

const SERIAL::Serializable* Poly_triangulation_job::serialize(SERIAL::Serializer* serializer) const
{
    Object_job::serialize(serializer);
    serializer->write(m_keep_quads);
    serializer->write(m_flag);
    return this + 1;
}

SERIAL::Serializable* Poly_triangulation_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Object_job::deserialize(deserializer);
    deserializer->read(&m_keep_quads);
    deserializer->read(&m_flag);
    return this + 1;
}

void Poly_triangulation_job::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO,
                           "poly triangulation job of tag %u, %s", unsigned(m_object_tag.get_uint()),
                           m_keep_quads ? "quads kept" : "triangles only");
}

DB::Element_base* Poly_triangulation_job::execute(DB::Transaction* transaction) const
{
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, WARN_ABORTED,
                                  "Transaction is aborted: abort poly triangulation job of tag %d",
                                  int(m_object_tag.get_uint()));
        return new SCENE::Object_tri;
    }
    SCENE::Access_object<SCENE::Object_poly> polygon(m_object_tag, transaction);
    std::unique_ptr<SCENE::Object_tri> output;
    if (m_keep_quads)
        output.reset(new SCENE::Object_triquad(m_object_tag));
    else
        output.reset(new SCENE::Object_tri(m_object_tag));
    const SCENE::Object_poly* object = polygon.get_ptr();
    if (!object || !polygon.get_root())
        return output.release();
    const SCENE::Poly_connectivity& connectivity = object->get_connectivity();
    const bool empty = connectivity.is_pure() && connectivity.get_uniform_count() == 0;
    if (polygon.get_vectors().size() <= 1 || connectivity.get_prim_count() == 0 || empty)
        return output.release();

    {
        Poly_tessellator tessellator(polygon, output.get(), m_keep_quads);
        tessellator.run();
    }
    bool triquad = m_keep_quads;
    if (triquad && static_cast<SCENE::Object_triquad*>(output.get())->get_quad_corners().size() < 4) {
        std::unique_ptr<SCENE::Object_tri> plain(new SCENE::Object_tri);
        static_cast<SCENE::Object_triquad*>(output.get())->swap_to_object_tri(*plain);
        output = std::move(plain);
        triquad = false;
    }
    if (GAPLIB::get_approx_settings().enable_vertex_welding && !triquad) {
        SCENE::Access_object<SCENE::Object_tri> access(output.get(), transaction);
        std::unique_ptr<SCENE::Object_tri> welded(GEOLIB::Geolib_module::weld_mesh(access));
        if (welded) {
            output = std::move(welded);
            GEOLIB::Geolib_module::attach_derivatives(SCENE::Access_object<SCENE::Object_tri>(output.get(), transaction),
                                                      output.get());
        }
    } else if (!triquad) {
        SCENE::Access_object<SCENE::Object_tri> access(output.get(), transaction);
        GEOLIB::Geolib_module::make_hw_conform(access, output.get(), 0xFFFFFFFFu);
    } else if (!GEOLIB::Geolib_module::is_attribute_aligned(*output)) {
        GEOLIB::Attribute_aligner aligner(SCENE::Access_object<SCENE::Object_tri>(output.get(), transaction),
                                          output.get());
        aligner.run();
    }
    output->set_bbox(object->get_bbox());
    output->set_bbox_m(object->get_bbox_m());
    output->set_max_displace(object->get_max_displace());

    if (LOG::mod_log) {
        const char* name = transaction->tag_to_name(m_object_tag);
        if (!name)
            name = "<unnamed>";
        const uint32_t t = output->get_corner_count() / 3;
        const uint32_t q =
            triquad ? uint32_t(static_cast<SCENE::Object_triquad*>(output.get())->get_quad_corners().size() / 4) : 0;
        const bool parent = output->get_vector_source().is_valid();
        const uint32_t v = parent ? uint32_t(polygon.get_vectors().size()) : output->get_vector_count();
        const char* parent_word = parent ? "parent " : "";
        if (q > 0)
            LOG::mod_log->vdebug(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO,
                                 "\ttriangulated poly object \"%s\" with %d triangle%s and %d quadrangle%s, %d %svector%s.",
                                 name, int(t), plural(t), int(q), plural(q), int(v), parent_word, plural(v));
        else
            LOG::mod_log->vdebug(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO,
                                 "\ttriangulated poly object \"%s\" with %d triangle%s, %d %svector%s.", name,
                                 int(t), plural(t), int(v), parent_word, plural(v));
    }
    return output.release();
}

} // namespace TRIANGULATE
} // namespace QV
