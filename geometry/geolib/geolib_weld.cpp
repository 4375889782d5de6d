/*
 * Runs a fixed sequence of passes in the constructors: check triangle indexes, weld equal
 * positions, find corners whose attributes differ, then give each triangle a material slot.
 * Positions are welded by sorting every transformed vector on its float bits; attributes are
 * compared as packed byte blocks whose layout is shared by all inputs. The passes leave their
 * tables in the Welder, and to_obj_tri turns those tables into the output mesh. It packs the
 * corners of seamed positions a second time to find their output vector, so packing and the order
 * of the seam chains have to stay the same in both passes.
 */
#include "geometry/geolib/geolib_weld.h"

#include "base/log/log.h"
#include "geometry/geolib/geolib_attributes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace QV {
namespace GEOLIB {

namespace {

const int GEOLIB_MODULE = 181;
const LOG::ILogger::Category GEO = LOG::ILogger::GEO;
// Reserved attributes and texture spaces 0 to 255.
const uint32_t WELDED_ID_LIMIT = 448;

// Equal floats then have equal bits, which the radix sort groups.
float canonical(float value)
{
    // The comparison holds for -0 as well, so bits 0x80000000 become 0x00000000. A value that is
    // not a number fails it and passes through unchanged.
    return value == 0.0f ? 0.0f : value;
}

// Copying the bytes reads the representation without breaking the aliasing rules, which a pointer
// cast would.
uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One vector on its way through the sort: the keys lie at bytes 0, 4 and 8, and vertex carries the
// vector's number across all inputs so that the result can be mapped back.
struct Vsort {
    float pos[3];
    uint32_t vertex;
};
static_assert(sizeof(Vsort) == 16, "the sort walks 16-byte records");

// The attribute's value is itself a pointer to the run array, so the pointer is copied out of the
// value bytes. A missing, differently typed, null or empty array gives null, which callers take as
// "no material indexes" and leave slot 0.
const ATTR::Rle_uint_array* rle_of(const ATTR::Attribute* attribute)
{
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR ||
        attribute->get_listsize() < 1 || !attribute->get_values(0))
        return nullptr;
    const ATTR::Rle_uint_array* array = nullptr;
    std::memcpy(&array, attribute->get_values(0), sizeof array);
    return array && !array->empty() ? array : nullptr;
}

// A per-vector attribute of the welded mesh, typed exactly as the attribute it came from.
class Welded_attribute : public SCENE::Attribute_object {
public:
    Welded_attribute(uint32_t id, const ATTR::Type& type, uint32_t count)
        : SCENE::Attribute_object(id, type, count, SCENE::OBJ_PER_VECTOR)
    {
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

Welder_mesh_input::Welder_mesh_input(const SCENE::Access_object<SCENE::Object_tri>& mesh)
    : m_mesh(mesh), m_attributes(std::make_shared<ATTR::Attribute_set>())
{
    init_attribute_set_from_access_object(m_mesh, *m_attributes);
    // Identity matrix: the multiples of 5, elements 0, 5, 10 and 15, are the diagonal of a 4 by 4
    // matrix.
    for (int i = 0; i < 16; ++i)
        m_transform[i] = i % 5 == 0 ? 1.0 : 0.0;
}

Welder_mesh_input::Welder_mesh_input(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                     const ATTR::Attribute_set& extra)
    : m_mesh(mesh), m_attributes(std::make_shared<ATTR::Attribute_set>(extra))
{
    init_attribute_set_from_access_object(m_mesh, *m_attributes);
    for (int i = 0; i < 16; ++i)
        m_transform[i] = i % 5 == 0 ? 1.0 : 0.0;
}

bool Welder_mesh_input::is_attribute_subset(const Welder_mesh_input& other) const
{
    return GEOLIB::is_attribute_subset(*m_attributes, *other.m_attributes, true);
}

bool Welder_mesh_input::is_compatible(const Welder_mesh_input& other) const
{
    // Two inputs are compatible when the subset test holds both ways.
    return is_attribute_subset(other) && other.is_attribute_subset(*this);
}

void Welder_mesh_input::read_material_tags_from_mesh()
{
    // Clearing comes first, so a mesh without a usable tag attribute ends with an empty list
    // rather than the tags of an earlier call. sort_materials then keeps slot 0 for that input's
    // triangles.
    m_material_tags.clear();
    const ATTR::Attribute* material = m_mesh.get_attribute(SCENE::ATTR_MATERIAL, false, true);
    if (!material || material->get_type_code() != ATTR::TYPE_TAG || !material->get_values(0))
        return;
    const char* values = material->get_values(0);
    for (uint32_t i = 0; i < material->get_arraysize(); ++i) {
        uint32_t tag;
        std::memcpy(&tag, values + size_t(i) * sizeof tag, sizeof tag);
        m_material_tags.append(DB::Tag(tag));
    }
}

// ---------------------------------------------------------------------------------------------

void sort_4bytes(unsigned char* data, size_t count, size_t record_size, size_t key_offset)
{
    if (count < 2)
        return;
    std::vector<unsigned char> buffer(count * record_size);
    unsigned char* from = data;
    unsigned char* to = buffer.data();
    // The passes go from the lowest byte to the highest. Each one keeps the order of records with
    // equal bytes, so after the last pass the records are ordered by the whole key.
    for (size_t byte = 0; byte < 4; ++byte) {
        size_t starts[256] = {};
        for (size_t i = 0; i < count; ++i)
            ++starts[from[i * record_size + key_offset + byte]];
        // Turns the counts into the first output place of each byte value: counts 2, 0, 3 become
        // starts 0, 2, 2.
        size_t next = 0;
        for (size_t& start : starts) {
            const size_t n = start;
            start = next;
            next += n;
        }
        // Scanning forward and advancing the start after each copy is what makes the sort stable;
        // weld_vtx and to_obj_tri both depend on that.
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* record = from + i * record_size;
            std::memcpy(to + starts[record[key_offset + byte]]++ * record_size, record, record_size);
        }
        // Four passes mean an even number of swaps, so the sorted records end in data and need no
        // copy back.
        std::swap(from, to);
    }
}

// ---------------------------------------------------------------------------------------------

Welder::Welder(const CONT::Array<Welder_mesh_input>& inputs)
{
    for (uint64_t i = 0; i < inputs.size(); ++i)
        m_inputs.push_back(inputs[i]);
    // The order matters: detect_seams reads the validity flags and the vertex map, and
    // sort_materials sizes its table by the triangle total that weld_vtx computes.
    mark_invalid_triangles();
    weld_vtx();
    detect_seams();
    sort_materials();
    if (LOG::mod_log)
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             meshes             ... %d",
                            static_cast<int>(m_inputs.size()));
}

Welder::Welder(const SCENE::Access_object<SCENE::Object_tri>& mesh)
{
    m_inputs.push_back(Welder_mesh_input(mesh));
    mark_invalid_triangles();
    weld_vtx();
    detect_seams();
    // m_materials stays empty on this path, so to_obj_tri appends no tags and the triangles carry
    // the mesh's own index values.
    slots_from_mesh();
}

Welder::~Welder() {}

bool Welder::is_input_meshes_valid() const
{
    for (const Welder_mesh_input& input : m_inputs)
        if (input.get_tri_count() < 1 || input.get_vector_count() < 1)
            return false;
    return true;
}

bool Welder::is_triangle_valid(size_t input, uint32_t triangle) const
{
    // The mesh is dereferenced without a test; mark_invalid_triangles asks only about triangles
    // below get_tri_count, which is 0 for a null mesh.
    const std::vector<uint32_t>& corners = m_inputs[input].m_mesh->get_corners();
    const uint32_t vectors = m_inputs[input].get_vector_count();
    for (uint32_t c = 0; c < 3; ++c)
        if (corners[size_t(triangle) * 3 + c] >= vectors)
            return false;
    return true;
}

void Welder::mark_invalid_triangles()
{
    m_valid.resize(m_inputs.size());
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        const uint32_t triangles = m_inputs[i].get_tri_count();
        // Flags are kept instead of removing triangles, so triangle numbers still match the
        // input's corners, per-vertex attributes and material runs.
        m_valid[i].assign(triangles, true);
        uint32_t dropped = 0;
        for (uint32_t t = 0; t < triangles; ++t)
            if (!is_triangle_valid(i, t)) {
                m_valid[i][t] = false;
                ++dropped;
            }
        if (dropped && LOG::mod_log)
            LOG::mod_log->warning(GEOLIB_MODULE, GEO, 5,
                                  "weld_mesh: input mesh[%d]: %u triangles name vectors beyond its "
                                  "%u vectors; they are dropped.",
                                  static_cast<int>(i), dropped, m_inputs[i].get_vector_count());
    }
}

void Welder::weld_vtx()
{
    m_tri_count = 0;
    m_vtx_count = 0;
    m_vertex_offsets.clear();
    for (const Welder_mesh_input& input : m_inputs) {
        // Vectors are numbered consecutively over all inputs. With inputs of 4 and 3 vectors the
        // offsets are 0 and 4, and vector 2 of the second input is vertex 6.
        m_vertex_offsets.push_back(m_vtx_count);
        m_tri_count += input.get_tri_count();
        m_vtx_count += input.get_vector_count();
    }

    std::vector<Vsort> sorted;
    sorted.reserve(m_vtx_count);
    uint32_t vertex = 0;
    for (const Welder_mesh_input& input : m_inputs) {
        const double* m = input.m_transform;
        for (const SCENE::Vector3& p : input.m_mesh.get_vectors()) {
            const double x = p.x, y = p.y, z = p.z;
            // The transform is computed in double and rounded to float once at the end, so
            // equality is decided on the rounded output positions.
            double tx = x * m[0] + y * m[4] + z * m[8] + m[12];
            double ty = x * m[1] + y * m[5] + z * m[9] + m[13];
            double tz = x * m[2] + y * m[6] + z * m[10] + m[14];
            const double w = x * m[3] + y * m[7] + z * m[11] + m[15];
            // A w of 1 needs no division and a w of 0 cannot be divided by; both keep the
            // coordinates as they are.
            if (w != 0.0 && w != 1.0) {
                const double r = 1.0 / w;
                tx *= r;
                ty *= r;
                tz *= r;
            }
            Vsort record;
            record.pos[0] = canonical(static_cast<float>(tx));
            record.pos[1] = canonical(static_cast<float>(ty));
            record.pos[2] = canonical(static_cast<float>(tz));
            // Counts in the same input and vector order as m_vertex_offsets, which is what lets a
            // corner find its entry in m_vertex_map.
            record.vertex = vertex++;
            sorted.push_back(record);
        }
    }
    unsigned char* raw = reinterpret_cast<unsigned char*>(sorted.data());
    // Three stable sorts leave the records ordered by z bits, then y, then x, so equal positions
    // are neighbours. This is not numeric order: with the sign in the top bit, negative values
    // come after positive ones. The output vectors follow this order.
    for (size_t offset : {0, 4, 8})
        sort_4bytes(raw, sorted.size(), sizeof(Vsort), offset);

    // A run is one welded position; a coordinate that is not a number equals nothing.
    auto starts_run = [&sorted](size_t i, size_t run) {
        if (i == 0)
            return true;
        // The test for not-a-number is needed because two such values can have identical bits.
        // Testing record i alone is enough: if only the run's first record holds one, the bits
        // differ anyway.
        for (int c = 0; c < 3; ++c)
            if (std::isnan(sorted[i].pos[c]) || bits_of(sorted[i].pos[c]) != bits_of(sorted[run].pos[c]))
                return true;
        return false;
    };
    m_vertex_map.assign(m_vtx_count, 0);
    m_vfinal.clear();
    size_t run = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (starts_run(i, run)) {
            run = i;
            Vfinal final;
            std::copy(sorted[i].pos, sorted[i].pos + 3, final.pos);
            final.seams = NO_SEAM;
            final.out_index = 0;
            m_vfinal.push_back(final);
        }
        // The current run is the last entry of m_vfinal, so every vertex of a run maps to the same
        // position.
        m_vertex_map[sorted[i].vertex] = static_cast<uint32_t>(m_vfinal.size() - 1);
    }
    m_welded_count = static_cast<uint32_t>(m_vfinal.size());
    if (LOG::mod_log) {
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "merger    :  total vtx          ... %d",
                            static_cast<int>(m_vtx_count));
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             total tri          ... %d",
                            static_cast<int>(m_tri_count));
    }
}

// Adds an input's per-vertex and per-vector attributes to the common block layout. Fields follow
// each other in m_vattrs order: sizes 12 and 8 give offsets 0 and 12 and a block of 20 bytes.
void Welder::update_bsize(const ATTR::Attribute_set& attributes)
{
    for (const auto& entry : attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || !attribute->is_type_of(SCENE::Attribute_object::CLASS_ID) ||
            attribute->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID))
            continue;
        if (entry.first >= WELDED_ID_LIMIT)
            continue;
        const SCENE::Object_per per = static_cast<const SCENE::Attribute_object*>(attribute)->get_per();
        if (per != SCENE::OBJ_PER_VERTEX && per != SCENE::OBJ_PER_VECTOR)
            continue;
        const uint32_t size =
            static_cast<uint32_t>(attribute->get_arraysize() * attribute->get_type().sizeof_elem());
        if (size == 0)
            continue;
        // An id and size already listed share one field. The same id with another size gets a
        // field of its own, and resolve_vattrs fills whichever one fits the mesh.
        bool known = false;
        for (const Vattr& vattr : m_vattrs)
            known = known || (vattr.id == entry.first && vattr.size == size);
        if (known)
            continue;
        // The type is borrowed by pointer from the input's attribute, so m_inputs must stay alive
        // until to_obj_tri has used it.
        m_vattrs.push_back(Vattr{entry.first, &attribute->get_type(), size});
        m_block_size += size;
        if (LOG::mod_log)
            LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             vtx attr #%d       ... %s, %d bytes",
                                static_cast<int>(entry.first),
                                per == SCENE::OBJ_PER_VECTOR ? "PER_VECTOR" : "PER_VERTEX",
                                static_cast<int>(size));
    }
}

std::vector<const SCENE::Attribute_object*>
Welder::resolve_vattrs(const SCENE::Access_object<SCENE::Object_tri>& mesh) const
{
    // The result has one entry per m_vattrs entry, nulls included, because pack_vblk uses the same
    // index for both.
    std::vector<const SCENE::Attribute_object*> sources;
    for (const Vattr& vattr : m_vattrs) {
        const ATTR::Attribute* attribute = mesh.get_attribute(vattr.id, true, true);
        // The size has to match exactly since pack_vblk copies vattr.size bytes from each element.
        const bool usable = attribute && attribute->is_type_of(SCENE::Attribute_object::CLASS_ID) &&
                            attribute->get_arraysize() * attribute->get_type().sizeof_elem() == vattr.size;
        sources.push_back(usable ? static_cast<const SCENE::Attribute_object*>(attribute) : nullptr);
    }
    return sources;
}

void Welder::pack_vblk(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                       const std::vector<const SCENE::Attribute_object*>& sources, unsigned char* block,
                       uint32_t triangle, uint32_t corner) const
{
    if (m_block_size == 0)
        return;
    // Blocks are compared byte by byte, so fields without a source must have a fixed value;
    // zeroing also removes what the previous corner left in the scratch block.
    std::memset(block, 0, m_block_size);
    const uint32_t vertex = triangle * 3 + corner;
    size_t slot = 0;
    for (size_t a = 0; a < m_vattrs.size(); ++a) {
        if (const SCENE::Attribute_object* object = sources[a]) {
            // Per-vertex data is indexed by corner and per-vector data by the vector that the
            // corner names. Corner 1 of triangle 2 is vertex 7, and its vector is
            // get_corners()[7].
            const char* element = nullptr;
            if (object->get_per() == SCENE::OBJ_PER_VERTEX)
                element = object->get_vertex_data(vertex);
            else if (object->get_per() == SCENE::OBJ_PER_VECTOR)
                element = object->get_values(mesh->get_corners()[vertex]);
            if (element)
                std::memcpy(block + slot, element, m_vattrs[a].size);
        }
        // The offset advances for a missing attribute too, which keeps later fields at the same
        // place for every mesh.
        slot += m_vattrs[a].size;
    }
}

// Expects a block that differs from the position's own block; detect_seams has tested that. A
// block already in the chain adds nothing.
void Welder::add_vsblk(uint32_t position, const unsigned char* block)
{
    Vfinal& final = m_vfinal[position];
    for (uint32_t seam = final.seams; seam != NO_SEAM; seam = m_seam_next[seam])
        if (std::memcmp(seam_block(seam), block, m_block_size) == 0)
            return;
    // Counts positions that have at least one seam, while m_seam_vtx_count counts the extra
    // blocks. A position with three distinct blocks adds 1 to the first and 2 to the second.
    if (final.seams == NO_SEAM)
        ++m_seam_count;
    const uint32_t seam = static_cast<uint32_t>(m_seam_next.size());
    m_seam_blocks.insert(m_seam_blocks.end(), block, block + m_block_size);
    // New blocks go to the head of the chain. If B and then C join a position whose own block is
    // A, the chain reads C, B.
    m_seam_next.push_back(final.seams);
    final.seams = seam;
    ++m_seam_vtx_count;
}

void Welder::detect_seams()
{
    // The layout must be complete before any block is packed, because m_block_size is the stride
    // of both block arrays.
    for (const Welder_mesh_input& input : m_inputs)
        update_bsize(*input.m_attributes);
    m_blocks.assign(size_t(m_block_size) * m_welded_count, 0);
    m_ref_counts.assign(m_welded_count, 0);
    // One spare byte keeps the block pointers valid when no attribute is welded.
    std::vector<unsigned char> scratch(m_block_size + 1);
    m_blocks.resize(m_blocks.size() + 1);
    uint32_t counted = 0;
    const uint32_t quarter = m_tri_count / 4;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        const Welder_mesh_input& input = m_inputs[i];
        const std::vector<uint32_t>& corners = input.m_mesh->get_corners();
        const uint32_t triangles = input.get_tri_count();
        const std::vector<const SCENE::Attribute_object*> sources = resolve_vattrs(input.m_mesh);
        for (uint32_t t = 0; t < triangles; ++t) {
            ++counted;
            if (m_valid[i][t]) {
                for (uint32_t c = 0; c < 3; ++c) {
                    const uint32_t p = m_vertex_map[m_vertex_offsets[i] + corners[size_t(t) * 3 + c]];
                    pack_vblk(input.m_mesh, sources, scratch.data(), t, c);
                    unsigned char* own = &m_blocks[size_t(p) * m_block_size];
                    // A count of zero means that no corner has reached this position yet, so the
                    // first valid corner supplies its own block. Later corners are compared with
                    // it and become seams when they differ.
                    if (m_ref_counts[p] == 0)
                        std::memcpy(own, scratch.data(), m_block_size);
                    else if (std::memcmp(own, scratch.data(), m_block_size) != 0)
                        add_vsblk(p, scratch.data());
                    // Only corners of valid triangles are counted, so a position used by dropped
                    // triangles alone stays unreferenced and is not written.
                    ++m_ref_counts[p];
                }
            }
            // The size test must come first: with fewer than 4 triangles quarter is 0 and the
            // remainder would divide by zero.
            if (m_tri_count > 1000000 && counted % quarter == 0 && LOG::mod_log)
                LOG::mod_log->progress(GEOLIB_MODULE, GEO, 3, "merging ... %d%%",
                                       static_cast<int>(uint64_t(counted) * 100 / m_tri_count));
        }
    }
    m_unref_count = static_cast<uint32_t>(std::count(m_ref_counts.begin(), m_ref_counts.end(), 0u));
    if (LOG::mod_log) {
        const uint32_t final_count = get_final_count();
        // Gives the change in vector count as a signed percentage. The unsigned subtraction wraps
        // and the casts bring the sign back: 6 vectors left of 8 gives 75 - 100, logged as -25.
        const int percent = m_vtx_count ? static_cast<int>(uint32_t(uint64_t(final_count) * 100 / m_vtx_count - 100)) : 0;
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             welded vtx         ... %d",
                            static_cast<int>(m_welded_count));
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             seams vtx          ... %d (%d vector attributes)",
                            static_cast<int>(m_seam_count), static_cast<int>(m_vattrs.size()));
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             unref vtx          ... %d",
                            static_cast<int>(m_unref_count));
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             final vtx          ... %d (%d%%)",
                            static_cast<int>(final_count), percent);
    }
}

void Welder::sort_materials()
{
    // Slot 0 is the default, and the all-ones vertexes mark a triangle as not written until
    // to_obj_tri fills them in.
    m_tfinal.assign(m_tri_count, Tfinal{0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}});
    size_t k = 0;
    for (const Welder_mesh_input& input : m_inputs) {
        const ATTR::Rle_uint_array* runs = rle_of(input.m_attributes->lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
        const uint32_t triangles = input.get_tri_count();
        for (uint32_t t = 0; t < triangles; ++t, ++k) {
            if (!runs || input.m_material_tags.size() == 0)
                continue;
            const uint32_t l = (*runs)[t];
            // An index beyond the input's tags falls back to its first tag.
            const DB::Tag tag = l < input.m_material_tags.size() ? input.m_material_tags[l]
                                                                 : input.m_material_tags[0];
            // Slots are numbered in order of first use and shared between inputs. If the first
            // input uses tags A and B and the second B and C, the slots are A 0, B 1 and C 2.
            uint32_t slot = 0;
            while (slot < m_materials.size() && !(m_materials[slot] == tag))
                ++slot;
            if (slot == m_materials.size())
                m_materials.append(tag);
            m_tfinal[k].material = slot;
        }
    }
    if (LOG::mod_log)
        LOG::mod_log->vstat(GEOLIB_MODULE, GEO, "             materials          ... %d",
                            static_cast<int>(m_materials.size()));
}

void Welder::slots_from_mesh()
{
    m_tfinal.assign(m_tri_count, Tfinal{0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}});
    const ATTR::Rle_uint_array* runs =
        rle_of(m_inputs[0].m_mesh.get_attribute(SCENE::ATTR_OBJ_MATERIAL_INDEX, true, true));
    if (!runs)
        return;
    // The indexes are taken over as they are, with no renumbering and no tag lookup.
    for (uint32_t t = 0; t < m_tri_count; ++t)
        m_tfinal[t].material = (*runs)[t];
}

// Erases and reorders m_tfinal, which the writing loop addresses by original triangle number, so a
// second call would not start from the same table.
SCENE::Object_tri* Welder::to_obj_tri(CONT::Array<DB::Tag>* materials)
{
    const uint32_t final_count = get_final_count();
    std::vector<ATTR::Attribute_ptr> outputs;
    uint32_t next_texture = SCENE::ATTR_TEXTURE_0;
    for (const Vattr& vattr : m_vattrs) {
        // Ids from ATTR_TEXTURE_0 upward are renumbered without gaps in m_vattrs order: spaces 2
        // and 5 become 0 and 1. Lower ids are kept.
        const uint32_t id = vattr.id < SCENE::ATTR_TEXTURE_0 ? vattr.id : next_texture++;
        outputs.push_back(ATTR::Attribute_ptr(new Welded_attribute(id, *vattr.type, final_count)));
    }

    std::unique_ptr<SCENE::Object_tri> mesh(new SCENE::Object_tri);
    mesh->edit_corners().reserve(size_t(m_tri_count) * 3);
    mesh->edit_vectors().reserve(final_count);
    SCENE::Bbox box = SCENE::Bbox::empty();

    auto write_block = [&](uint32_t vector, const unsigned char* block) {
        // Splits a block in the order in which pack_vblk filled it, so the running offset meets
        // the same fields.
        size_t slot = 0;
        for (size_t a = 0; a < m_vattrs.size(); ++a) {
            if (char* target = outputs[a]->set_values(vector))
                std::memcpy(target, block + slot, m_vattrs[a].size);
            slot += m_vattrs[a].size;
        }
    };
    uint32_t vector = 0;
    for (uint32_t p = 0; p < m_welded_count; ++p) {
        if (m_ref_counts[p] == 0)
            continue;
        Vfinal& final = m_vfinal[p];
        const SCENE::Vector3 position = SCENE::make_vector3(final.pos[0], final.pos[1], final.pos[2]);
        // The position's own block is written at out_index and its seam blocks follow directly in
        // chain order. With out_index 10 and chain C, B, the own block is vector 10, C is 11 and B
        // is 12.
        final.out_index = vector;
        mesh->add_vector(position);
        box.add(position);
        write_block(vector++, &m_blocks[size_t(p) * m_block_size]);
        for (uint32_t seam = final.seams; seam != NO_SEAM; seam = m_seam_next[seam]) {
            mesh->add_vector(position);
            write_block(vector++, seam_block(seam));
        }
    }
    for (const ATTR::Attribute_ptr& output : outputs)
        mesh->get_attributes().attach(output);

    std::vector<unsigned char> scratch(m_block_size + 1);
    uint32_t k = 0;
    const uint32_t quarter = m_tri_count / 4;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        const Welder_mesh_input& input = m_inputs[i];
        const std::vector<uint32_t>& corners = input.m_mesh->get_corners();
        const uint32_t triangles = input.get_tri_count();
        const std::vector<const SCENE::Attribute_object*> sources = resolve_vattrs(input.m_mesh);
        for (uint32_t t = 0; t < triangles; ++t) {
            if (m_valid[i][t]) {
                for (uint32_t c = 0; c < 3; ++c) {
                    const Vfinal& final = m_vfinal[m_vertex_map[m_vertex_offsets[i] + corners[size_t(t) * 3 + c]]];
                    uint32_t out = final.out_index;
                    // Without seams all corners share one vector, so packing is skipped.
                    if (final.seams != NO_SEAM) {
                        pack_vblk(input.m_mesh, sources, scratch.data(), t, c);
                        // r counts along the chain just as the vectors were written. When no seam
                        // matches, the corner has the position's own block and out keeps
                        // out_index.
                        uint32_t r = 1;
                        for (uint32_t seam = final.seams; seam != NO_SEAM; seam = m_seam_next[seam], ++r)
                            if (std::memcmp(seam_block(seam), scratch.data(), m_block_size) == 0) {
                                out = final.out_index + r;
                                break;
                            }
                    }
                    m_tfinal[k].v[c] = out;
                }
            }
            // Advances for dropped triangles as well, to stay in step with the material slots
            // stored per input triangle.
            ++k;
            if (m_tri_count > 1000000 && k % quarter == 0 && LOG::mod_log)
                LOG::mod_log->progress(GEOLIB_MODULE, GEO, 1, "writing ... %d%%",
                                       static_cast<int>(uint64_t(k) * 100 / m_tri_count));
        }
    }
    // Dropped triangles keep all-ones vertexes; they leave before the sort.
    m_tfinal.erase(std::remove_if(m_tfinal.begin(), m_tfinal.end(),
                                  [](const Tfinal& t) { return t.v[0] == 0xFFFFFFFFu; }),
                   m_tfinal.end());
    // Material is the first field, hence key offset 0. Triangles of one material become neighbours
    // and keep their input order: slots 1, 0, 1, 0 become 0, 0, 1, 1, which needs two runs instead
    // of four.
    sort_4bytes(reinterpret_cast<unsigned char*>(m_tfinal.data()), m_tfinal.size(), sizeof(Tfinal), 0);

    auto* runs = new ATTR::Rle_uint_array;
    for (const Tfinal& t : m_tfinal) {
        mesh->add_tri(SCENE::Tri{{t.v[0], t.v[1], t.v[2]}});
        runs->push_back(t.material, 1);
    }
    // Tags are appended, so slot s is element s only when the caller's list was empty before.
    if (materials)
        for (uint64_t s = 0; s < m_materials.size(); ++s)
            materials->append(m_materials[s]);
    ATTR::Attribute_ptr material_index(new SCENE::Attribute_object(
        SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // Stores the pointer itself as the attribute's value, the form that rle_of reads back.
    std::memcpy(material_index->set_values(0), &runs, sizeof runs);
    mesh->get_attributes().attach(material_index);
    mesh->set_bbox(box);
    return mesh.release();
}

} // namespace GEOLIB
} // namespace QV
