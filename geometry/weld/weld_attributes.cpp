/*
 * Takes attribute values out of the input meshes as flat floats per corner and writes clustered
 * values back as an indexed attribute. The ids common to all inputs are found first, each
 * attribute is then unrolled mesh after mesh into one array, and a built partition of corner slots
 * is finally exported. Both ends number corners as 3 * triangle + corner, and value sizes are
 * counted in floats, with 0 meaning a type that cannot be welded this way.
 */
#include "geometry/weld/weld_attributes.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace WELD {

unsigned int floats_per_value(const ATTR::Type& type)
{
    const ATTR::Type* element = &type;
    if (type.get_code() == ATTR::TYPE_ARRAY) {
        element = type.get_child();
        if (!element || element->get_code() == ATTR::TYPE_ARRAY)
            return 0;
    }
    if (element->get_code() == ATTR::TYPE_STRUCT)
        return 0;
    // The array size comes from the outer type and the components from the element: a plain
    // three-component vector gives 1 * 3 = 3, an array of four of them 4 * 3 = 12.
    return type.get_arraysize() * ATTR::Type::component_count(element->get_code());
}

void get_common_attribute_ids(const std::vector<GEOLIB::Welder_mesh_input>& meshes, std::vector<unsigned>& ids)
{
    if (meshes.empty() || !meshes[0].m_attributes)
        return;
    for (const auto& entry : meshes[0].m_attributes->get_attributes()) {
        if (!entry.second || !entry.second->is_type_of(SCENE::Attribute_object::CLASS_ID))
            continue;
        bool everywhere = true;
        // The search stops at the first mesh that lacks the id, so there is one warning per
        // attribute, not one per mesh. Ids found only on later meshes are never looked at.
        for (size_t k = 1; k < meshes.size() && everywhere; ++k)
            everywhere = meshes[k].m_attributes && meshes[k].m_attributes->lookup(entry.first);
        if (everywhere) {
            ids.push_back(entry.first);
        } else if (LOG::mod_log) {
            LOG::mod_log->warning(SYSTEM::M_WELD, LOG::ILogger::GEO, 5,
                                  "skipping attribute %u, it is not available on all objects.", entry.first);
        }
    }
}

namespace {

// The matrix through which an attribute's float triples go, or false for none.
bool corner_transform(unsigned id, const qv::math::Matrix<double, 4, 4>& transform, qv::math::Matrix<double, 4, 4>* out)
{
    if (id == SCENE::ATTR_OBJ_MOTION) {
        *out = transform;
        return true;
    }
    if (id != SCENE::ATTR_OBJ_NORMAL)
        return false;
    // The inversion works in place, so it is done on a copy of the caller's matrix.
    qv::math::Matrix<double, 4, 4> inverse = transform;
    // A singular transform has no normal transform; its normals are carried as they are.
    if (!qv::math::Matrix_inverter<double>::invert(inverse))
        return false;
    // The transpose of the inverse keeps normals perpendicular under uneven scaling: with a scale
    // of 2 along x, the normal (1, 1, 0) becomes (0.5, 1, 0).
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            (*out)(r, c) = inverse(c, r);
    return true;
}

} // namespace

void unroll_vertex_attribute(const GEOLIB::Welder_mesh_input& mesh, const qv::math::Matrix<double, 4, 4>& transform,
                             unsigned id, std::vector<float>& values, ATTR::Type& type)
{
    const ATTR::Attribute* found = mesh.m_attributes ? mesh.m_attributes->lookup(id) : nullptr;
    if (!found)
        return;
    type = found->get_type();
    const unsigned int floats = floats_per_value(type);
    const std::vector<uint32_t> none;
    const std::vector<uint32_t>& corners = mesh.m_mesh.get_ptr() ? mesh.m_mesh->get_corners() : none;
    const size_t triangles = corners.size() / 3;
    const size_t first = values.size();
    // The block is sized and zeroed before the remaining early returns, so a mesh that has the
    // attribute takes up its full share even if no value can be read. Otherwise the corners of
    // later meshes would shift. Four triangles with 2 floats per value add 3 * 4 * 2 = 24 floats.
    values.resize(first + 3 * triangles * floats, 0.0f);
    if (!floats || !found->is_type_of(SCENE::Attribute_object::CLASS_ID))
        return;
    const auto* attribute = static_cast<const SCENE::Attribute_object*>(found);
    const SCENE::Object_per per = attribute->get_per();
    if (per != SCENE::OBJ_PER_VERTEX && per != SCENE::OBJ_PER_VECTOR)
        return;
    qv::math::Matrix<double, 4, 4> m;
    const bool transformed = corner_transform(id, transform, &m);
    // The smaller size bounds the copy, so it neither reads past a stored value nor writes past
    // the buffer.
    const size_t bytes = std::min<size_t>(size_t(floats) * sizeof(float), type.sizeof_all());
    // Only whole triples of the value's floats are transformed.
    const size_t triples = std::min<size_t>(type.get_arraysize(), floats / 3);
    std::vector<float> value(floats);
    for (size_t k = 0; k < 3 * triangles; ++k) {
        const char* data = nullptr;
        // Per-vertex values are looked up by corner number, per-vector values by the vector that
        // the corner refers to.
        if (per == SCENE::OBJ_PER_VERTEX)
            data = attribute->get_vertex_data(static_cast<unsigned int>(k));
        else
            data = attribute->get_values(corners[k]);
        if (!data)
            continue;
        std::fill(value.begin(), value.end(), 0.0f);
        std::memcpy(value.data(), data, bytes);
        if (transformed)
            for (size_t t = 0; t < triples; ++t) {
                float* p = &value[3 * t];
                // The inputs are saved first because p is overwritten in place, and the second and
                // third sums still need the old x and y.
                const double x = p[0], y = p[1], z = p[2];
                p[0] = float(x * m[0] + y * m[4] + z * m[8]);
                p[1] = float(x * m[1] + y * m[5] + z * m[9]);
                p[2] = float(x * m[2] + y * m[6] + z * m[10]);
            }
        std::copy(value.begin(), value.end(), values.begin() + std::ptrdiff_t(first + k * floats));
    }
}

void export_attribute(unsigned int, unsigned int floats, std::vector<float>, Value_partitioner& partition,
                      SCENE::Attribute_object_shared* output)
{
    if (!output)
        return;
    std::vector<Attribute_value_ptr>& slots = partition.get_points();
    uint32_t cells = 0;
    // Empty cells get no value, so only occupied ones are counted. The list must be long enough
    // before values are written by number below, and it is never shortened.
    for (auto cell = partition.begin(); cell != partition.closing(); ++cell)
        if (partition.count(cell))
            ++cells;
    if (output->get_listsize() < cells)
        output->set_listsize(cells);
    const size_t value_size = output->get_type().sizeof_all();
    const size_t bytes = std::min<size_t>(value_size, size_t(floats) * sizeof(float));
    std::vector<float> mean(floats);
    std::vector<uint32_t>& indices = output->get_indices();
    uint32_t number = 0;
    for (auto cell = partition.begin(); cell != partition.closing(); ++cell) {
        // A cell's slots run from its own first to that of the next cell. For the last cell the
        // next one is closing(), which must therefore be readable and hold the end position.
        // Starts of 0, 3, 3 and an end of 5 give value 0 from slots 0 to 2, skip the empty cell,
        // and give value 1 from slots 3 and 4.
        auto next = cell;
        ++next;
        if (cell->first == next->first)
            continue;
        std::fill(mean.begin(), mean.end(), 0.0f);
        for (size_t k = cell->first; k < next->first; ++k)
            for (unsigned int f = 0; f < floats; ++f)
                mean[f] += slots[k].value[f];
        // Empty cells were skipped above, so the divisor is at least 1. Every slot weighs the same
        // in the mean.
        const float share = 1.0f / float(next->first - cell->first);
        for (float& f : mean)
            f *= share;
        if (bytes)
            std::memcpy(output->set_values(number), mean.data(), bytes);
        for (size_t k = cell->first; k < next->first; ++k) {
            // All slots of a cell receive the same number, which is how corners come to share a
            // value. The index list is not grown here, so it must already have three entries per
            // triangle; positions beyond it are passed over.
            const size_t position = size_t(slots[k].triangle) * 3 + slots[k].corner;
            if (position < indices.size())
                indices[position] = number;
        }
        ++number;
    }
}

} // namespace WELD
} // namespace QV
