/*
 * Carries material numbers from a base attribute set to an output set as run lists, one entry per
 * triangle or quad. The base has to be searched first, because the output gets runs only when the
 * base was found to have some; padding for primitives the output already held comes next, and
 * appending last. The run lists are borrowed from the two sets, so both must stay alive meanwhile.
 * Missing output runs turn appending into a no-op, while missing base runs read as material 0.
 */
#include "geometry/geolib/geolib_attr_creator.h"

#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace GEOLIB {

namespace {

const ATTR::Rle_uint_array* runs_of(const ATTR::Attribute* attribute)
{
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || attribute->get_listsize() < 1 ||
        !attribute->get_values(0))
        return nullptr;
    // The value stored in the attribute is itself a pointer, so its bytes are copied out; the
    // array stays owned by the attribute.
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, attribute->get_values(0), sizeof runs);
    return runs;
}

ATTR::Rle_uint_array* output_runs(ATTR::Attribute_set* output, uint32_t id)
{
    if (const ATTR::Attribute* present = output->lookup(id))
        return const_cast<ATTR::Rle_uint_array*>(runs_of(present));
    auto* runs = new ATTR::Rle_uint_array;
    ATTR::Attribute_ptr attribute(
        new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // The attribute owns the array from here on.
    std::memcpy(attribute->set_values(0), &runs, sizeof runs);
    output->attach(attribute);
    return runs;
}

} // namespace

void Prim_attr_creator::init_base(const ATTR::Attribute_set* base, bool quads)
{
    m_initialized = true;
    if (base) {
        m_base_material = runs_of(base->lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
        m_has_material = m_base_material != nullptr;
        if (quads) {
            m_base_quad_material = runs_of(base->lookup(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX));
            m_has_quad_material = m_base_quad_material != nullptr;
        }
    }
    m_has_prim_attr = m_has_material || m_has_quad_material;
}

void Prim_attr_creator::init_output(ATTR::Attribute_set* output, bool quads)
{
    if (!m_has_prim_attr || !output)
        return;
    m_material = output_runs(output, SCENE::ATTR_OBJ_MATERIAL_INDEX);
    // Quad runs are made even when the base has triangle materials only; its quads then append 0.
    if (quads)
        m_quad_material = output_runs(output, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX);
}

void Prim_attr_creator::cover_existing(uint64_t triangles, uint64_t quads)
{
    // With 10 triangles held and runs covering 4, six zeros go in. This must precede the first
    // append, or new materials would land on old triangles.
    if (m_material && m_material->size() < triangles)
        m_material->push_back(0, triangles - m_material->size());
    if (m_quad_material && m_quad_material->size() < quads)
        m_quad_material->push_back(0, quads - m_quad_material->size());
}

uint32_t Prim_attr_creator::base_material(uint64_t i, bool from_quad) const
{
    const ATTR::Rle_uint_array* runs = from_quad ? m_base_quad_material : m_base_material;
    if (!runs || runs->empty())
        return 0;
    return (*runs)[i];
}

void Prim_attr_creator::push(ATTR::Rle_uint_array* runs, uint32_t value, uint64_t count) const
{
    // The limit is inclusive: with a limit of 3, material 3 stays and 4 becomes 0.
    if (runs)
        runs->push_back(value > m_material_limit ? 0 : value, count);
}

void Prim_attr_creator::append(uint64_t i, bool from_quad, bool to_quad)
{
    if (m_has_prim_attr)
        push(to_quad ? m_quad_material : m_material, base_material(i, from_quad), 1);
}

void Prim_attr_creator::copy_triangle_runs(uint64_t count)
{
    if (!m_has_prim_attr || !m_material || count == 0)
        return;
    if (!m_base_material || m_base_material->empty()) {
        push(m_material, 0, count);
        return;
    }
    // Run by run; runs that end past the triangles are cut, and triangles past the last run
    // take its value, as a lookup would.
    uint64_t done = 0;
    const uint64_t runs = m_base_material->get_run_count();
    for (uint64_t r = 0; r < runs && done < count; ++r) {
        // The ends are cumulative: ends 3 and 8 with a count of 5 push three of the first value
        // and two of the second.
        const uint64_t end = std::min<uint64_t>(m_base_material->get_ends()[r], count);
        if (end > done) {
            push(m_material, m_base_material->get_values()[r], end - done);
            done = end;
        }
    }
    if (done < count)
        push(m_material, m_base_material->get_values()[runs - 1], count - done);
}

} // namespace GEOLIB
} // namespace QV
