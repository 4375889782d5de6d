/*
 * Connects polygon triangulation to the rest of the system and turns whole meshes into plain
 * triangles. While the module is up, the gap module's builder table points here, so a polygon
 * object can be given a triangulation job without a direct call. Polygon meshes go through
 * Poly_tessellator and are then welded or made hardware conformant, depending on a setting.
 * Triquad meshes copy their triangles and pass each quad, wrapped in a Quadtess_data, to the quad
 * splitter, which can write back through add_tri.
 */
#include "geometry/triangulate/triangulate.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib.h"
#include "geometry/triangulate/triangulate_job.h"
#include "geometry/triangulate/triangulate_poly_tessellator.h"
#include "sched/data/data_module.h"

#include <memory>
#include <vector>

namespace QV {
namespace TRIANGULATE {

namespace {
SYSTEM::Module_registration<Triangulate_module> s_registration(SYSTEM::M_TRIANGULATE, "TRIANGULATE", "TRIA");
}

// Takes a corner of the quad, looks up its vertex number and then its position. A vertex number
// past the list gives the origin instead of a read out of bounds; k itself is not checked.
SCENE::Vector3 Quadtess_data::position(unsigned k) const
{
    const std::vector<SCENE::Vector3>& vectors = object->get_vectors();
    const uint32_t v = corners[k];
    return v < vectors.size() ? vectors[v] : SCENE::make_vector3(0, 0, 0);
}

// The arguments are positions within the quad, not vertex numbers. For corners {4, 5, 6, 7},
// add_tri(0, 2, 3) stores triangle 4, 6, 7. One material entry is added per triangle, which keeps
// the material list in step with the triangles.
void Quadtess_data::add_tri(uint16_t i0, uint16_t i1, uint16_t i2)
{
    SCENE::Tri tri;
    tri.v[0] = corners[i0];
    tri.v[1] = corners[i1];
    tri.v[2] = corners[i2];
    output->add_tri(tri);
    if (materials && materials->has_prim_attr())
        materials->append(quad_index, true, false);
}

SYSTEM::Module_registration_entry* Triangulate_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void Triangulate_module::register_classes(SERIAL::Deserialization_manager* manager)
{
    if (manager)
        manager->register_class(Poly_triangulation_job::CLASS_ID, &Poly_triangulation_job::factory);
}

bool Triangulate_module::init()
{
    if (DATA::mod_data)
        register_classes(DATA::mod_data->get_deserialization_manager());
    GAP::get_builders().poly_triangulation = [](DB::Transaction* transaction, DB::Tag tag, bool triangles_only,
                                                bool flag) -> SCHED::Job* {
        return create_poly_triangulation_job(transaction, tag, triangles_only, flag);
    };
    return true;
}

// Clears the entry set by init(), so the builder table no longer leads into this module.
void Triangulate_module::exit()
{
    GAP::get_builders().poly_triangulation = nullptr;
}

// Only the tag is handed to the job; the object behind it is not read here.
Poly_triangulation_job* Triangulate_module::create_poly_triangulation_job(DB::Transaction*, DB::Tag tag,
                                                                          bool triangles_only, bool flag)
{
    Poly_triangulation_job* job = new Poly_triangulation_job(tag, triangles_only, flag);
    job->set_isshared(true);
    return job;
}

SCENE::Object_tri* Triangulate_module::triangulate_poly_mesh(DB::Transaction* transaction,
                                                             const SCENE::Object_poly* polygon)
{
    // Callers must expect null: it is returned for no polygon, for vectors that live in another
    // object, for fewer than two vectors and for a mesh without primitives.
    if (!polygon || polygon->get_vector_source().is_valid() || polygon->get_vector_count() < 2)
        return nullptr;
    const SCENE::Poly_connectivity& connectivity = polygon->get_connectivity();
    if ((connectivity.is_pure() && connectivity.get_uniform_count() == 0) || connectivity.get_prim_count() == 0)
        return nullptr;
    std::unique_ptr<SCENE::Object_tri> output(new SCENE::Object_tri);
    output->get_attributes() = polygon->get_attributes();
    output->set_bbox(polygon->get_bbox());
    output->set_bbox_m(polygon->get_bbox_m());
    output->set_max_displace(polygon->get_max_displace());
    output->edit_vectors() = polygon->get_vectors();
    // The tessellator makes both anew for the triangles.
    ATTR::Attribute_set& set = output->get_attributes();
    set.detach(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    // The ids are collected first, because detaching inside the loop would change the set being
    // walked.
    std::vector<uint32_t> indexed;
    for (const auto& entry : set.get_attributes())
        if (entry.second && entry.second->get_class_id() == SCENE::Attribute_object_shared::CLASS_ID)
            indexed.push_back(entry.first);
    for (uint32_t id : indexed)
        set.detach(id);
    {
        SCENE::Access_object<SCENE::Object_poly> access(polygon, transaction);
        Poly_tessellator tessellator(access, output.get(), false);
        tessellator.run();
    }
    if (GAPLIB::get_approx_settings().enable_vertex_welding) {
        std::unique_ptr<SCENE::Object_tri> welded(
            GEOLIB::Geolib_module::weld_mesh(SCENE::Access_object<SCENE::Object_tri>(output.get(), transaction)));
        // If welding gives no mesh, the unwelded one is kept and no derivatives are attached.
        if (welded) {
            output = std::move(welded);
            GEOLIB::Geolib_module::attach_derivatives(SCENE::Access_object<SCENE::Object_tri>(output.get(), transaction),
                                                      output.get());
        }
    } else {
        SCENE::Access_object<SCENE::Object_tri> access(output.get(), transaction);
        GEOLIB::Geolib_module::make_hw_conform(access, output.get(), 0xFFFFFFFFu);
    }
    // Set a second time because welding may have put a different mesh in output.
    output->set_bbox(polygon->get_bbox());
    output->set_bbox_m(polygon->get_bbox_m());
    output->set_max_displace(polygon->get_max_displace());
    return output.release();
}

SCENE::Object_tri* Triangulate_module::triangulate_triquad(const SCENE::Access_object<SCENE::Object_triquad>& object)
{
    const SCENE::Object_triquad* q = object.get_ptr();
    if (!q)
        return new SCENE::Object_tri;
    // If the triquad itself borrows its vectors, the result refers to their owner directly. No
    // vectors are copied here.
    const DB::Tag parent = q->get_vector_source().is_valid() ? q->get_vector_source() : object.get_tag();
    std::unique_ptr<SCENE::Object_tri> output(new SCENE::Object_tri(parent));
    // Three corners per triangle and two triangles per quad: 10 triangles and 5 quads reserve 60.
    // The wide constants keep the product from overflowing 32 bits.
    output->edit_corners().reserve(size_t(3) * (q->get_tri_count() + 2ull * q->get_quad_count()));
    GEOLIB::Prim_attr_creator materials;
    materials.init_base(&q->get_attributes(), true);
    materials.init_output(&output->get_attributes(), false);
    const std::vector<uint32_t>& corners = q->get_corners();
    // Triangles go first and quads after, with materials appended in the same order, so entry n
    // belongs to output triangle n.
    for (uint32_t t = 0; t < q->get_tri_count(); ++t) {
        SCENE::Tri tri;
        for (int k = 0; k < 3; ++k)
            tri.v[k] = corners[3 * t + k];
        output->add_tri(tri);
        if (materials.has_prim_attr())
            materials.append(t, false, false);
    }
    const std::vector<uint32_t>& quads = q->get_quad_corners();
    for (uint32_t i = 0; i < q->get_quad_count(); ++i) {
        Quadtess_data data;
        data.object = &object;
        data.output = output.get();
        data.materials = &materials;
        data.quad_index = i;
        // Points into the source's own corner list, four entries per quad, so the source must
        // outlive the call.
        data.corners = quads.data() + 4 * size_t(i);
        TRIANGULATE::triangulate_quad(&data, false);
    }
    return output.release();
}

bool Triangulate_module::triangulate_quad(Quadtess_data* data)
{
    return TRIANGULATE::triangulate_quad(data, false);
}

} // namespace TRIANGULATE
} // namespace QV
