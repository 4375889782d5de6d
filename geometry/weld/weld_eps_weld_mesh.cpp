/*
 * Builds the welded output mesh from the clusters. to_obj_tri makes each cluster an output vector,
 * rewrites the input triangles in cluster numbers and drops those that collapse, recording the
 * result both ways: triangle_map leads from an input triangle to its output triangle, and
 * orig_tris leads back. Materials, per-primitive values and per-corner values are carried over
 * along these tables, so both must be complete before attach_materials and weld_attributes run.
 * Flags and other per-object data come from the first input.
 */
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/geolib/geolib_attribute_aligner.h"
#include "geometry/geolib/geolib_attributes.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/weld/weld_eps_weld.h"

#include <cstring>
#include <memory>

namespace QV {
namespace WELD {

namespace {

// check_flags indexes this table with the attribute id, so the order of the names is tied to ids 0
// to 25.
const char* const FLAG_NAMES[26] = {
    "disable",          "visible",          "transparency_cast", "transparency_recv", "reflection_cast",
    "reflection_recv",  "refraction_cast",  "refraction_recv",   "shadow_cast",       "shadow_recv",
    "finalgather",      "finalgather_cast", "finalgather_recv",  "caustic",           "caustic_cast",
    "caustic_recv",     "globillum",        "globillum_cast",    "globillum_recv",    "motion",
    "movable",          "face_front",       "face_back",         "pickable",          "hull",
    "important"};

const ATTR::Rle_uint_array* runs_in(const ATTR::Attribute_set& attributes)
{
    const ATTR::Attribute* attribute = attributes.lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || attribute->get_listsize() < 1 ||
        !attribute->get_values(0))
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    // The attribute's bytes hold a pointer to the runs, not the runs themselves, so the pointer is
    // copied out of raw storage. The caller borrows the array and must not delete it.
    std::memcpy(&runs, attribute->get_values(0), sizeof runs);
    return runs && !runs->empty() ? runs : nullptr;
}

// A flag of an input: from its gathered attributes, else from its object's own set.
const ATTR::Attribute* flag_of(const GEOLIB::Welder_mesh_input& input, uint32_t id)
{
    const ATTR::Attribute* found = input.m_attributes ? input.m_attributes->lookup(id) : nullptr;
    if (!found && input.m_mesh.get_ptr())
        found = input.m_mesh->get_attributes().lookup(id);
    return found;
}

} // namespace

SCENE::Object_tri* Tolerance_welder::to_obj_tri(const Material_maps* material_maps, bool align,
                                                Representative_type type)
{
    std::unique_ptr<SCENE::Object_tri> output(new SCENE::Object_tri);
    // Without inputs there is nothing to read: the weld of nothing is an empty mesh.
    if (m_inputs.empty())
        return output.release();
    output->edit_corners().reserve(size_t(m_triangle_count) * 3);
    std::vector<Merged_points> clusters = number_clusters();
    output->edit_vectors().reserve(clusters.size());
    SCENE::Bbox box = SCENE::Bbox::empty();
    compute_cluster_representatives(clusters, box, type);
    // Vectors are added in cluster order, which makes a cluster's number also the index of its
    // output vector; the triangles below rely on that.
    for (const Merged_points& cluster : clusters)
        output->add_vector(cluster.position);

    // One entry per triangle of each input read: its output number, or -1 if it was dropped. Three
    // triangles of which the second collapses give 0, -1, 1. Inputs skipped below keep an empty
    // list.
    std::vector<std::vector<int>> triangle_map(m_inputs.size());
    std::vector<Orig_tri> orig_tris;
    for (uint32_t i = 0; i < m_inputs.size(); ++i) {
        if (!m_inputs[i].m_mesh.get_ptr() || m_inputs[i].m_mesh->get_corner_count() <= 2)
            continue;
        const std::vector<uint32_t>& corners = m_inputs[i].m_mesh->get_corners();
        const uint32_t vectors = m_inputs[i].get_vector_count();
        for (uint32_t t = 0; t < corners.size() / 3; ++t) {
            const uint32_t* v = &corners[size_t(t) * 3];
            // A triangle naming a vector its input lacks has no cluster to go to.
            if (v[0] >= vectors || v[1] >= vectors || v[2] >= vectors) {
                triangle_map[i].push_back(-1);
                continue;
            }
            const uint32_t a = m_cluster_index[i][v[0]], b = m_cluster_index[i][v[1]], c = m_cluster_index[i][v[2]];
            if (a == b || b == c || a == c) {
                triangle_map[i].push_back(-1);
                continue;
            }
            // The count before add_tri is the number the new triangle is about to get. orig_tris
            // grows in the same step, so its entry k describes output triangle k.
            triangle_map[i].push_back(int(output->get_tri_count()));
            output->add_tri(SCENE::Tri{{a, b, c}});
            orig_tris.push_back(Orig_tri{i, t});
        }
    }
    for (Merged_points& cluster : clusters)
        for (Orig_vertex& corner : cluster.corners) {
            // Setting bit 2 leaves the corner number in the low bits: corner 2 becomes 6 and
            // get_corner() still returns 2. The attribute passes need this mark, since a dropped
            // triangle has no output slot to look up.
            const std::vector<int>& map = triangle_map[corner.input];
            if (corner.triangle >= map.size() || map[corner.triangle] < 0)
                corner.corner |= 4u;
        }
    attach_materials(output.get(), orig_tris, material_maps);
    output->set_bbox(box);
    if (!orig_tris.empty())
        weld_attributes(output.get(), orig_tris, align, clusters, triangle_map);

    const ATTR::Attribute_set& first = *m_inputs[0].m_attributes;
    GEOLIB::copy_per_object_attributes(first, output->get_attributes());
    GEOLIB::copy_flags_and_parameters(first, output->get_attributes());
    // Flags and parameters of the first object itself, which its gathered set may lack.
    if (m_inputs[0].m_mesh.get_ptr())
        for (const auto& entry : m_inputs[0].m_mesh->get_attributes().get_attributes())
            if (entry.second && !entry.second->is_type_of(SCENE::Attribute_object::CLASS_ID) &&
                entry.first != SCENE::ATTR_MATERIAL && !output->get_attributes().lookup(entry.first))
                output->get_attributes().attach(ATTR::Attribute_ptr(entry.second->copy()));
    check_flags();
    return output.release();
}

// An input offers material indices as runs of its own or, if it has only material tags, as a
// temporary run of index 0 over all its triangles. Triangles of an input with neither get 0. If no
// input has materials, no attribute is attached.
void Tolerance_welder::attach_materials(SCENE::Object_tri* output, const std::vector<Orig_tri>& orig_tris,
                                        const Material_maps* material_maps) const
{
    std::vector<const ATTR::Rle_uint_array*> sources(m_inputs.size(), nullptr);
    std::vector<std::unique_ptr<ATTR::Rle_uint_array>> temporary(m_inputs.size());
    bool any = false;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        if (m_inputs[i].m_attributes)
            sources[i] = runs_in(*m_inputs[i].m_attributes);
        if (!sources[i] && m_inputs[i].m_material_tags.size() != 0) {
            temporary[i].reset(new ATTR::Rle_uint_array);
            temporary[i]->push_back(0, std::max<uint64_t>(1, m_inputs[i].get_tri_count()));
            sources[i] = temporary[i].get();
        }
        any = any || sources[i];
    }
    if (!any)
        return;
    auto* runs = new ATTR::Rle_uint_array;
    for (const Orig_tri& source : orig_tris) {
        uint32_t value = 0;
        if (sources[source.input]) {
            value = (*sources[source.input])[source.triangle];
            if (material_maps) {
                // A map replaces the input's index: with 0 to 3 and 1 to 4 mapped for this input,
                // index 1 becomes 4, and index 2, which the map lacks, becomes 0. Without maps the
                // index passes unchanged.
                uint32_t mapped = 0;
                if (source.input < material_maps->size()) {
                    const auto found = (*material_maps)[source.input].find(value);
                    if (found != (*material_maps)[source.input].end())
                        mapped = found->second;
                }
                value = mapped;
            }
        }
        runs->push_back(value, 1);
    }
    ATTR::Attribute_ptr attribute(
        new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // Only the pointer goes into the attribute, so the array must not be freed here.
    std::memcpy(attribute->set_values(0), &runs, sizeof runs);
    output->get_attributes().attach(attribute);
}

// Compares each further input with the first and merely logs; the output has taken its flags from
// the first input by then. An input that differs in three flags causes three messages.
void Tolerance_welder::check_flags() const
{
    for (size_t k = 1; k < m_inputs.size(); ++k)
        for (uint32_t id = 0; id < 26; ++id) {
            const ATTR::Attribute* mine = flag_of(m_inputs[k], id);
            const ATTR::Attribute* first = flag_of(m_inputs[0], id);
            bool differ = !mine != !first;
            if (mine && first) {
                const char* a = mine->get_values(0);
                const char* b = first->get_values(0);
                // A value missing on one side counts as a difference; where both are present,
                // their first bytes decide.
                differ = !a != !b || (a && b && a[0] != b[0]);
            }
            if (differ && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_WELD, LOG::ILogger::GEO, 4,
                                      "%s flag is not constant for all welded objects. using the flag from the first "
                                      "object.",
                                      FLAG_NAMES[id]);
        }
}

// The first input decides whether the attribute exists and what type it has. Output triangle k
// takes the value of the input triangle named by orig_tris[k]: an entry {1, 7} at k = 4 copies
// value 7 of input 1 to place 4.
void Tolerance_welder::merge_per_prim_attribute(SCENE::Object_tri* output, const std::vector<Orig_tri>& orig_tris,
                                                unsigned id)
{
    if (m_inputs.empty())
        return;
    std::vector<const ATTR::Attribute*> found(m_inputs.size(), nullptr);
    for (size_t i = 0; i < m_inputs.size(); ++i)
        found[i] = m_inputs[i].m_attributes ? m_inputs[i].m_attributes->lookup(id) : nullptr;
    if (!found[0])
        return;
    auto* made = new SCENE::Attribute_object(id, found[0]->get_type(), output->get_tri_count(), SCENE::OBJ_PER_PRIMITIVE);
    for (uint32_t k = 0; k < orig_tris.size(); ++k) {
        const ATTR::Attribute* from = found[orig_tris[k].input];
        // A source with fewer values, or of another size, leaves zero bytes.
        if (from && orig_tris[k].triangle < from->get_listsize() && from->get_type() == made->get_type())
            GEOLIB::copy_attribute_value(*from, orig_tris[k].triangle, *made, k);
    }
    output->get_attributes().attach(ATTR::Attribute_ptr(made));
}

// Chooses a treatment per attribute: derivatives may be left to on-demand computation, per-vertex
// and per-vector values are welded, and per-primitive values are copied triangle by triangle.
// Other kinds are skipped.
void Tolerance_welder::weld_attributes(SCENE::Object_tri* output, const std::vector<Orig_tri>& orig_tris, bool align,
                                       std::vector<Merged_points>& clusters,
                                       const std::vector<std::vector<int>>& triangle_map)
{
    std::vector<unsigned> ids;
    get_common_attribute_ids(m_inputs, ids);
    for (unsigned id : ids) {
        if (id == SCENE::ATTR_OBJ_DERIVS) {
            bool on_demand = false;
            for (GEOLIB::Welder_mesh_input& input : m_inputs) {
                const ATTR::Attribute* derivs = input.m_attributes->lookup(id);
                on_demand = on_demand || (derivs && derivs->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID));
                unsigned int coordinates = 0;
                input.m_mesh.get_texture(0, &coordinates, 0);
            }
            // One input with on-demand derivatives is enough for the output to get an on-demand
            // attribute too; otherwise they take the general path below.
            if (on_demand) {
                output->get_attributes().attach(ATTR::Attribute_ptr(new GEOLIB::Triquad_deriv_attr));
                continue;
            }
        }
        const ATTR::Attribute* first = m_inputs[0].m_attributes->lookup(id);
        if (!first || !first->is_type_of(SCENE::Attribute_object::CLASS_ID))
            continue;
        const SCENE::Object_per per = static_cast<const SCENE::Attribute_object*>(first)->get_per();
        if (per == SCENE::OBJ_PER_VERTEX || per == SCENE::OBJ_PER_VECTOR) {
            const unsigned int floats = floats_per_value(first->get_type());
            // A value without floats has nothing to weld.
            if (floats == 0 || first->get_type().sizeof_all() < floats * sizeof(float))
                continue;
            std::vector<float> values;
            std::vector<Attribute_value_ptr> slots;
            import_attribute(id, values, slots, orig_tris, clusters, triangle_map);
            // Groups corners whose values agree to within 1e-8, so that a group can be stored once
            // and referred to by index. The slots point into values, so that vector must not be
            // resized or destroyed before export_attribute is done.
            Value_partitioner partition(&slots, floats, 1e-8f, 50);
            partition.build_partition();
            // Per-vector input also comes out indexed per corner, because the corners of one
            // welded vector may keep different values.
            auto* made = new SCENE::Attribute_object_shared(id, first->get_type_code(), first->get_arraysize(),
                                                            partition.get_cell_count(), output->get_corner_count());
            export_attribute(id, floats, values, partition, made);
            output->get_attributes().attach(ATTR::Attribute_ptr(made));
        } else if (per == SCENE::OBJ_PER_PRIMITIVE) {
            merge_per_prim_attribute(output, orig_tris, id);
        }
    }
    // Alignment comes last, once the attributes above are attached, so that the aligner works on
    // the complete output.
    if (align) {
        SCENE::Access_object<SCENE::Object_tri> access(output, nullptr);
        GEOLIB::Attribute_aligner aligner(access, output);
        aligner.run();
    }
}

} // namespace WELD
} // namespace QV
