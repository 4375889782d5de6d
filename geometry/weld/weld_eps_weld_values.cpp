/*
 * Gathers the values of one attribute for all output corners and welds them where they agree.
 * import_attribute gives each output corner a slot with a sum and a count, and three passes over
 * the clusters work on the slots. The first stores each surviving corner's own value, the second
 * adds values of dropped corners to close neighbours, and the third averages a vertex whose
 * corners all lie within the tolerance. Sums become means after the second and the third pass.
 * Normals and motion vectors are taken to world space as they are read.
 */
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/weld/weld_eps_weld.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace WELD {

namespace {

// Brings one input's normals or motion vectors into world space.
struct Attribute_transformer {
    std::vector<float> scratch; // three floats per vector of one value
    double matrix[4][4] = {};
    bool active = false;
};

// The inverse of a 4 x 4 matrix by Gauss-Jordan elimination; a singular matrix leaves what
// the elimination reached, as an inverter whose failure is not looked at would.
void invert(const double m[16], double out[4][4])
{
    double a[4][8];
    // The left half starts as m and the right half as the identity; the row operations that turn
    // the left into the identity turn the right into the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m[4 * r + c] : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0.0)
            continue;
        for (int k = 0; k < 8; ++k)
            std::swap(a[c][k], a[pivot][k]);
        // Copied first, since the loop overwrites a[c][c] with 1 on its way.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0.0) {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][c + 4];
}

// Covers the upper left 3 x 3 part. The caller uses only the sign, which is negative for a mirror
// such as a scale of -1 along x.
double determinant3(const double m[16])
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Logs each tenth of a pass's way through the clusters once.
class Progress {
public:
    Progress(const char* line, size_t clusters) : m_line(line), m_clusters(clusters) {}
    void at(size_t k)
    {
        if (m_clusters < 2 || !LOG::mod_log)
            return;
        // Whole tenths by integer division: with 21 clusters, k = 1 gives 0, k = 2 gives 10 and k
        // = 20 gives 100. A single cluster would divide by zero and is turned away above.
        const unsigned long p = 10ul * ((10ul * k) / (m_clusters - 1));
        if (p == m_last)
            return;
        m_last = p;
        LOG::mod_log->vstat(SYSTEM::M_WELD, LOG::ILogger::GEO, m_line, p);
    }

private:
    const char* m_line;
    size_t m_clusters;
    unsigned long m_last = ~0ul;
};

} // namespace

void Tolerance_welder::import_attribute(unsigned id, std::vector<float>& values, std::vector<Attribute_value_ptr>& slots,
                                        const std::vector<Orig_tri>& orig_tris, std::vector<Merged_points>& clusters,
                                        const std::vector<std::vector<int>>& triangle_map)
{
    std::vector<Attribute_transformer> transformers(m_inputs.size());
    std::vector<const ATTR::Attribute*> attributes(m_inputs.size(), nullptr);
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        attributes[i] = m_inputs[i].m_attributes ? m_inputs[i].m_attributes->lookup(id) : nullptr;
        const double* m = m_inputs[i].m_transform;
        Attribute_transformer& transformer = transformers[i];
        if (id == SCENE::ATTR_OBJ_NORMAL) {
            // Normals need the transposed inverse to stay perpendicular under uneven scaling: a
            // scale of 2 along x multiplies a normal's x by 0.5. The result is not brought back to
            // unit length here.
            double inverse[4][4];
            invert(m, inverse);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    transformer.matrix[r][c] = inverse[c][r];
            // A mirroring transform turns the faces over; their normals follow.
            if (determinant3(m) < 0)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        transformer.matrix[r][c] = -transformer.matrix[r][c];
            transformer.active = true;
        } else if (id == SCENE::ATTR_OBJ_MOTION) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    transformer.matrix[r][c] = m[4 * r + c];
            transformer.active = true;
        }
        if (transformer.active && attributes[i])
            transformer.scratch.assign(size_t(attributes[i]->get_arraysize()) * 3, 0.0f);
    }
    const unsigned int n = attributes[0] ? floats_per_value(attributes[0]->get_type()) : 0;
    const size_t slot_count = orig_tris.size() * 3;
    // All floats are allocated in one piece before the slots take pointers into it; resizing
    // values later would leave those dangling. Slot 7 is corner 1 of output triangle 2.
    values.assign(slot_count * n, 0.0f);
    slots.resize(slot_count);
    // Every slot points at its floats from the start, so that none is left without them.
    for (size_t j = 0; j < slot_count; ++j)
        slots[j] = Attribute_value_ptr{uint8_t(j % 3), uint32_t(j / 3), 1, values.data() + j * n};

    // The value of an input corner, in world space for normals and motion; null when the
    // corner has none.
    auto value_of = [&](const Orig_vertex& corner) -> const float* {
        // The pointer returned leads into the attribute's own storage or, for transformed values,
        // into the input's scratch buffer. The next call for the same input overwrites that
        // buffer, so callers use or copy the value at once.
        const ATTR::Attribute* attribute = attributes[corner.input];
        if (!attribute || !attribute->is_type_of(SCENE::Attribute_object::CLASS_ID) ||
            attribute->get_type().sizeof_all() < n * sizeof(float))
            return nullptr;
        const auto* object = static_cast<const SCENE::Attribute_object*>(attribute);
        const char* raw = nullptr;
        const size_t k = size_t(corner.triangle) * 3 + corner.get_corner();
        if (object->get_per() == SCENE::OBJ_PER_VERTEX) {
            // A shared attribute goes through an index per corner, so both the corner and the
            // value it names are checked; otherwise the corner number is itself the value's place.
            if (object->is_type_of(SCENE::Attribute_object_shared::CLASS_ID)) {
                const auto& indices = static_cast<const SCENE::Attribute_object_shared*>(object)->get_indices();
                if (k >= indices.size() || indices[k] >= object->get_listsize())
                    return nullptr;
            } else if (k >= object->get_listsize()) {
                return nullptr;
            }
            raw = object->get_vertex_data(static_cast<unsigned int>(k));
        } else if (object->get_per() == SCENE::OBJ_PER_VECTOR) {
            uint32_t v;
            if (corner_vector(corner, &v) && v < object->get_listsize())
                raw = object->get_values(v);
        }
        if (!raw)
            return nullptr;
        Attribute_transformer& transformer = transformers[corner.input];
        if (!transformer.active)
            return reinterpret_cast<const float*>(raw);
        const size_t count = std::min(transformer.scratch.size(), size_t(n));
        std::memcpy(transformer.scratch.data(), raw, count * sizeof(float));
        for (size_t v = 0; v + 3 <= count; v += 3) {
            // All three components are read before the first is written, because the result
            // replaces them in place. Row 3 of the matrix is not used, so a translation does not
            // change these vectors.
            const double x = transformer.scratch[v], y = transformer.scratch[v + 1], z = transformer.scratch[v + 2];
            for (int c = 0; c < 3; ++c)
                transformer.scratch[v + c] = float(x * transformer.matrix[0][c] + y * transformer.matrix[1][c] +
                                                   z * transformer.matrix[2][c]);
        }
        return transformer.scratch.data();
    };
    // For surviving corners only: a dropped triangle maps to -1 and has no slot.
    auto slot_of = [&](const Orig_vertex& corner) -> Attribute_value_ptr& {
        return slots[size_t(triangle_map[corner.input][corner.triangle]) * 3 + corner.get_corner()];
    };
    auto normalise = [&]() {
        for (Attribute_value_ptr& slot : slots) {
            if (slot.count == 1)
                continue;
            if (slot.count != 0)
                for (unsigned int f = 0; f < n; ++f)
                    slot.value[f] /= float(slot.count);
            slot.count = 1;
        }
    };

    Progress first("Import attribute: Pass 1: %3lu%%", clusters.size());
    for (size_t k = 0; k < clusters.size(); ++k) {
        first.at(k);
        for (const Orig_vertex& corner : clusters[k].corners) {
            if (corner.is_dropped())
                continue;
            // The slot starts at zero and belongs to this one corner, so adding stores the value;
            // a corner without a value leaves zeros.
            Attribute_value_ptr& slot = slot_of(corner);
            if (const float* v = value_of(corner))
                for (unsigned int f = 0; f < n; ++f)
                    slot.value[f] += v[f];
        }
    }

    const float tolerance = m_options->get_tolerance(id);
    const float limit = tolerance * tolerance;
    Progress second("Import attribute: Pass 2: %3lu%%", clusters.size());
    std::vector<float> dropped(n);
    for (size_t k = 0; k < clusters.size(); ++k) {
        second.at(k);
        for (const Orig_vertex& corner : clusters[k].corners) {
            if (!corner.is_dropped())
                continue;
            const float* v = value_of(corner);
            if (!v)
                continue;
            std::copy(v, v + n, dropped.begin());
            Attribute_value_ptr* best = nullptr;
            float best_distance = 0;
            for (const Orig_vertex& live : clusters[k].corners) {
                if (live.is_dropped())
                    continue;
                Attribute_value_ptr& slot = slot_of(live);
                // The slot may already hold several values, so the comparison uses their mean so
                // far: a sum of 6 with a count of 3 compares as 2. The outcome can thus depend on
                // the order of the corners.
                const float share = 1.0f / float(slot.count);
                float d = 0;
                for (unsigned int f = 0; f < n; ++f) {
                    const float e = slot.value[f] * share - dropped[f];
                    d += e * e;
                }
                // The nearest corner strictly within the tolerance wins, so a tolerance of 0 hands
                // nothing over. If none qualifies, the dropped value does not reach the output.
                if (d < limit && (!best || d < best_distance)) {
                    best = &slot;
                    best_distance = d;
                }
            }
            if (best) {
                for (unsigned int f = 0; f < n; ++f)
                    best->value[f] += dropped[f];
                ++best->count;
            }
        }
    }
    normalise();

    Progress third("Import attribute: Pass 3: %3lu%%", clusters.size());
    std::vector<Attribute_value_ptr*> live;
    for (size_t k = 0; k < clusters.size(); ++k) {
        third.at(k);
        live.clear();
        for (const Orig_vertex& corner : clusters[k].corners)
            if (!corner.is_dropped())
                live.push_back(&slot_of(corner));
        // Finds the widest gap among the corners, since the vertex is averaged as a whole or not
        // at all: with a tolerance of 1, values 0, 0.6 and 1.2 stay apart although neighbours are
        // close enough.
        float widest = -1;
        for (size_t r = 0; r < live.size(); ++r)
            for (size_t s = r; s < live.size(); ++s) {
                float d = 0;
                for (unsigned int f = 0; f < n; ++f) {
                    const float e = live[s]->value[f] - live[r]->value[f];
                    d += e * e;
                }
                widest = std::max(widest, d);
            }
        // Any two corners farther apart than the tolerance keep the vertex discontinuous.
        if (limit < widest || live.size() < 2)
            continue;
        // The first corner collects sum and count, and a second loop hands both to the others once
        // they are complete. Values 1, 2 and 3 leave a sum of 6 and a count of 3 in each slot,
        // which normalise turns into 2.
        Attribute_value_ptr& head = *live[0];
        for (size_t s = 1; s < live.size(); ++s) {
            for (unsigned int f = 0; f < n; ++f)
                head.value[f] += live[s]->value[f];
            head.count += live[s]->count;
        }
        for (size_t s = 1; s < live.size(); ++s) {
            std::copy(head.value, head.value + n, live[s]->value);
            live[s]->count = head.count;
        }
    }
    normalise();
}

} // namespace WELD
} // namespace QV
