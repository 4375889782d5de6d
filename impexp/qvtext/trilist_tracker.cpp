/*
 * Builds one triangle object from a triangle list that arrives in pieces. Columns must be
 * activated before the data, because they fix the width of a vertex line. The old form keeps its
 * lines as vector indexes and turns them into points and normals when the first triangle arrives;
 * its texture coordinates gather per triangle and need finalize before retrieval. The new form
 * adds a point as soon as a line of floats is full. Materials gather as runs in triangle order,
 * and retrieve_object attaches them to the object.
 */
#include "impexp/qvtext/trilist_tracker.h"

#include "impexp/qvtext/qv_context.h"
#include "impexp/qvtext/qv_log.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace IMPQV {

namespace {

// Counts come from the file: storage is reserved up to this from them, and grows from there
// only as the data really arrives.
const uint32_t RESERVE_LIMIT = 1u << 20;

// Takes 64 bits so that callers can multiply counts without wrapping. An announced 4000000000
// reserves 1048576 entries, a count of 300 reserves 300.
uint32_t reservable(uint64_t n) { return uint32_t(std::min<uint64_t>(n, RESERVE_LIMIT)); }

ATTR::Attribute_ptr material_index_attribute(ATTR::Rle_uint_array* runs)
{
    ATTR::Attribute_ptr attribute(new SCENE::Attribute_object(
        SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // The value stored is the pointer itself, not the runs, so the array must outlive this call:
    // handle_materials gives up its ownership when it passes it.
    std::memcpy(attribute->set_values(0), &runs, sizeof runs);
    return attribute;
}

ATTR::Attribute_ptr material_attribute(const std::vector<DB::Tag>& tags)
{
    ATTR::Attribute_ptr attribute(
        new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG, uint32_t(tags.size())));
    char* values = attribute->set_values(0);
    for (size_t i = 0; i < tags.size(); ++i) {
        const uint32_t raw = tags[i].get_uint();
        std::memcpy(values + i * sizeof raw, &raw, sizeof raw);
    }
    return attribute;
}

} // namespace

// -------------------------------------------------------------------------------------------
// Shared by both forms

Trilist_tracker::~Trilist_tracker() {}

void Trilist_tracker::add_triangle(uint32_t a, uint32_t b, uint32_t c)
{
    // The first triangle closes the vertex data: do_update_object does not run again until after
    // clear. In the old form a vector first used by a later line gets no point.
    if (!m_updated) {
        m_updated = true;
        do_update_object();
    }
    do_add_triangle(a, b, c);
}

void Trilist_tracker::add_triangle(uint32_t a, uint32_t b, uint32_t c, DB::Tag material)
{
    // The triangle has to go in first, since add_material works out from the triangle count which
    // one is meant.
    add_triangle(a, b, c);
    if (material.is_valid())
        add_material(material);
}

void Trilist_tracker::add_triangle_index(uint32_t value)
{
    m_pending[m_pending_count++] = value;
    if (m_pending_count < (m_tagged ? 4u : 3u))
        return;
    // Reset before the calls, ready for the next group. Tagged input 7, 0, 1, 2 becomes triangle
    // (0, 1, 2) with label 7.
    m_pending_count = 0;
    if (m_tagged) {
        add_triangle(m_pending[1], m_pending[2], m_pending[3]);
        add_tagged(m_pending[0]);
    } else {
        add_triangle(m_pending[0], m_pending[1], m_pending[2]);
    }
}

void Trilist_tracker::add_tagged(uint32_t label)
{
    // Labels pair with triangles by position, so one may be added before or after its triangle.
    if (!m_material_indexes)
        m_material_indexes.reset(new ATTR::Rle_uint_array);
    m_material_indexes->push_back(label, 1);
}

void Trilist_tracker::add_material(DB::Tag material)
{
    if (!m_object)
        return;
    if (!m_material_indexes)
        m_material_indexes.reset(new ATTR::Rle_uint_array);
    const uint64_t triangles = m_object->get_tri_count();
    const uint64_t covered = m_material_indexes->size();
    // Triangles before this one without a name of their own take the name before them.
    if (triangles > covered + 1) {
        // There is one value per run, so the last is the latest index in use. With five triangles
        // and two covered, two are filled here and the fifth gets its own entry below. Before the
        // first material the fill is 0, the index that material is about to get, so leading
        // triangles share it.
        const uint32_t fill = m_materials.empty() || m_material_indexes->empty()
                                  ? 0
                                  : m_material_indexes->get_values()[m_material_indexes->get_run_count() - 1];
        m_material_indexes->push_back(fill, triangles - covered - 1);
    }
    const auto found = std::find(m_materials.begin(), m_materials.end(), material);
    // Taken before push_back, which may invalidate the iterator. A known material gives its old
    // position, a new one the current size, which is the place it is then put.
    const uint32_t index = uint32_t(found - m_materials.begin());
    if (found == m_materials.end())
        m_materials.push_back(material);
    // False when the last triangle already has an entry, so the first material named for it stays.
    if (triangles > m_material_indexes->size())
        m_material_indexes->push_back(index, 1);
}

void Trilist_tracker::handle_materials(SCENE::Object_tri* object)
{
    std::unique_ptr<ATTR::Rle_uint_array> runs(std::move(m_material_indexes));
    if (!object || !runs || runs->get_run_count() == 0 || (!m_tagged && m_materials.empty()))
        return;
    const uint64_t triangles = object->get_tri_count();
    // The runs must reach the last triangle: with ten triangles and seven entries, the last value
    // is repeated three times.
    if (runs->size() < triangles)
        runs->push_back(runs->get_values()[runs->get_run_count() - 1], triangles - runs->size());
    if (!m_tagged)
        object->get_attributes().attach(material_attribute(m_materials));
    object->get_attributes().attach(material_index_attribute(runs.release()));
}

SCENE::Object_tri* Trilist_tracker::retrieve_object()
{
    // The tracker no longer holds the object after this, so the materials are attached through the
    // returned pointer. For null, handle_materials just drops the runs.
    SCENE::Object_tri* object = do_retrieve_object();
    handle_materials(object);
    return object;
}

void Trilist_tracker::clear()
{
    m_object.reset();
    m_line_size = 0;
    m_texture_column = 0;
    m_tagged = false;
    m_materials.clear();
    m_material_indexes.reset();
    m_pending_count = 0;
    m_updated = false;
    // Runs last because it sets m_line_size to the form's own starting width, 1 or 3, in place of
    // the 0 above.
    do_clear();
}

// -------------------------------------------------------------------------------------------
// Old form: vertex lines of vector indexes

Trilist_tracker_old::Trilist_tracker_old(Context& context) : Trilist_tracker(context)
{
    // Column 0 of a line is the position index, so the optional columns start at 1 and a column
    // number of 0 can mean absent.
    m_line_size = 1;
}

Trilist_tracker_old::~Trilist_tracker_old() {}

uint32_t Trilist_tracker_old::take_columns(uint32_t n)
{
    const uint32_t first = m_line_size;
    // A layout wider than any vertex line a file could hold is a broken file: cap it.
    m_line_size = uint32_t(std::min<uint64_t>(uint64_t(m_line_size) + n, 1u << 16));
    return first;
}

void Trilist_tracker_old::activate_texture(uint32_t n)
{
    n = std::min<uint32_t>(n, 256);
    m_texture_column = take_columns(n);
    m_texture_count = n;
    m_spaces.assign(n, Space());
}

void Trilist_tracker_old::set_vector_count(uint32_t n)
{
    // An object still here was neither retrieved nor cleared; it is kept and added to. Otherwise
    // one is created now, as triangles without an object are dropped.
    if (m_object)
        qv_log(m_context, LOG_WARNING, 10, "Trilist object not properly cleaned-up");
    else
        create_object();
    m_vectors.reserve(reservable(n));
    m_vector_copy.reserve(reservable(n));
    m_announced_vectors = n;
}

void Trilist_tracker_old::set_vertex_count(uint32_t n)
{
    m_vertex_table.reserve(reservable(uint64_t(n) * m_line_size));
}

void Trilist_tracker_old::set_triangle_count(uint32_t n)
{
    if (m_object)
        m_object->edit_corners().reserve(reservable(uint64_t(n) * 3));
    m_announced_triangles = n;
}

void Trilist_tracker_old::add_vector(const float v[3])
{
    // Both lists are indexed alike. This one also holds the vector's point index, -1 until a
    // vertex line uses it as a position; the copy serves normals and texture coordinates.
    m_vectors.push_back(Vector{{v[0], v[1], v[2]}, -1});
    m_vector_copy.push_back(SCENE::Vector3(v[0], v[1], v[2]));
}

void Trilist_tracker_old::add_id(uint32_t index)
{
    if (index >= m_vectors.size()) {
        qv_log(m_context, LOG_WARNING, 11, "Some vertex references the non-existing vectors index %d",
               int(index));
        // A bad index is replaced, not skipped, since a dropped entry would shift the columns of
        // the lines after it. Vectors must come before the lines that name them.
        index = 0;
    }
    m_vertex_table.push_back(index);
}

void Trilist_tracker_old::do_update_object()
{
    if (!m_object)
        return;
    const size_t rows = m_vertex_table.size() / m_line_size;
    for (size_t r = 0; r < rows; ++r) {
        uint32_t v = m_vertex_table[r * m_line_size];
        if (v >= m_vectors.size()) {
            qv_log(m_context, LOG_ERROR, 16, "Wrong vector index in vertices array of current trilist");
            v = 0;
        }
        if (v >= m_vectors.size())
            continue; // no vector at all: the triangles fall back to the default
        // Points are numbered by first use and shared: lines naming vectors 5, 2 and 5 give points
        // 0 and 1, with vector 5 at 0 both times.
        if (m_vectors[v].index == -1) {
            const float* p = m_vectors[v].v;
            m_vectors[v].index = int32_t(m_object->add_vector(SCENE::Vector3(p[0], p[1], p[2])));
        }
    }
    if (m_line_size < 2)
        return;
    // Slot c - 1 belongs to column c, as the position has no slot. Slots left null are skipped at
    // retrieval with a warning.
    m_slots.assign(m_line_size - 1, ATTR::Attribute_ptr());
    if (m_normal_column)
        insert_normals();
    if (m_deriv_column)
        qv_log(m_context, LOG_WARNING, 18, "Trilist: derivs attribute creation is still missing");
    if (m_deriv2_column)
        qv_log(m_context, LOG_WARNING, 19, "Trilist: derivs2 attribute creation is still missing");
    if (m_motion_column)
        qv_log(m_context, LOG_WARNING, 20, "Trilist: motion attribute creation is still missing");
    if (m_bump_column)
        qv_log(m_context, LOG_WARNING, 21, "Trilist: bump attribute creation is still missing");
    if (m_user_column)
        qv_log(m_context, LOG_WARNING, 25, "Trilist: user attribute creation is still missing");
}

void Trilist_tracker_old::insert_normals()
{
    // A vector used as a normal gets an entry of its own in the normal list, apart from the
    // point index it may have as a position.
    std::vector<int32_t> normal_index(m_vectors.size(), -1);
    std::vector<SCENE::Vector3> normals;
    std::vector<int32_t> row_normal;
    const size_t rows = m_vertex_table.size() / m_line_size;
    for (size_t r = 0; r < rows; ++r) {
        uint32_t v = m_vertex_table[r * m_line_size + m_normal_column];
        if (v >= m_vectors.size()) {
            qv_log(m_context, LOG_ERROR, 17, "Wrong vector index in normals array of current trilist");
            v = 0;
        }
        if (v >= m_vectors.size())
            continue;
        // Normals shared by several lines are stored once: lines using vectors 4, 4 and 7 give two
        // entries, 4 at 0 and 7 at 1.
        if (normal_index[v] == -1) {
            normal_index[v] = int32_t(normals.size());
            normals.push_back(m_vector_copy[v]);
        }
    }
    if (normals.empty())
        return;
    // Kept for do_add_triangle, which turns a corner's vector index into its place in this list.
    m_normal_map = std::move(normal_index);
    auto* attribute = new SCENE::Attribute_object_shared(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                         uint32_t(normals.size()), 0);
    std::memcpy(attribute->set_values(0), normals.data(), normals.size() * sizeof(SCENE::Vector3));
    m_slots[m_normal_column - 1] = ATTR::Attribute_ptr(attribute);
}

int32_t Trilist_tracker_old::redirect(uint32_t row, uint32_t column) const
{
    // Widened before multiplying because the row comes from the file: 2000000000 times 4 does not
    // fit in 32 bits.
    const uint64_t entry = uint64_t(row) * m_line_size + column;
    if (entry >= m_vertex_table.size())
        return -1;
    const uint32_t v = m_vertex_table[entry];
    if (v >= m_vectors.size())
        return -1;
    return m_vectors[v].index;
}

void Trilist_tracker_old::do_add_triangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (!m_object)
        return;
    const uint32_t rows[3] = {a, b, c};
    int32_t p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = redirect(rows[i], 0);
    if (p[0] < 0 || p[1] < 0 || p[2] < 0) {
        qv_log(m_context, LOG_WARNING, 12,
               "Default triangle will be used due to incorrect indexing (original triangle (%d, %d, %d)",
               int(a), int(b), int(c));
        // One bad corner turns the whole triangle into (0, 0, 0), but it is still added, so the
        // triangle count and the material runs keep step.
        p[0] = p[1] = p[2] = 0;
    }
    m_object->add_tri(SCENE::Tri{{uint32_t(p[0]), uint32_t(p[1]), uint32_t(p[2])}});

    if (m_line_size >= 2 && m_normal_column && m_normal_column - 1 < m_slots.size() &&
        m_slots[m_normal_column - 1]) {
        auto& normals = static_cast<SCENE::Attribute_object_shared&>(*m_slots[m_normal_column - 1]);
        bool warned = false;
        for (int i = 0; i < 3; ++i) {
            const uint64_t entry = uint64_t(rows[i]) * m_line_size + m_normal_column;
            int32_t n = -1;
            if (entry < m_vertex_table.size() && m_vertex_table[entry] < m_normal_map.size())
                n = m_normal_map[m_vertex_table[entry]];
            if (n < 0) {
                if (!warned)
                    qv_log(m_context, LOG_WARNING, 13, "Default normal will be used due to incorrect indexing");
                warned = true;
                // Entry 0 exists because the slot is filled only when there is a normal. Three
                // indexes are pushed per triangle, bad or not, so entry 3 * t + i stays with
                // corner i of triangle t.
                n = 0;
            }
            normals.get_indices().push_back(uint32_t(n));
        }
    }

    if (m_texture_column) {
        for (uint32_t s = 0; s < m_spaces.size(); ++s) {
            Space& space = m_spaces[s];
            bool warned = false;
            for (int i = 0; i < 3; ++i) {
                const uint64_t entry = uint64_t(rows[i]) * m_line_size + m_texture_column + s;
                if (entry >= m_vertex_table.size() || m_vertex_table[entry] >= m_vectors.size()) {
                    if (!warned)
                        qv_log(m_context, LOG_WARNING, 15, "Default coords are used due to incorrect indices");
                    warned = true;
                    // Pushed even for a bad index, to keep three corners per triangle. If the
                    // space ends up with no vertex, finalize adds the one that 0 names.
                    space.corners.push_back(0);
                    continue;
                }
                // Keyed by the vectors in use: many spaces over many vectors stay small.
                const uint32_t v = m_vertex_table[entry];
                // emplace leaves an existing entry alone. Vector 9, first met when the space has
                // two vertices, gets number 2; a later corner with vector 9 finds 2 again and adds
                // no vertex.
                auto inserted = space.map.emplace(v, uint32_t(space.vertices.size()));
                if (inserted.second)
                    space.vertices.push_back(m_vector_copy[v]);
                space.corners.push_back(inserted.first->second);
            }
        }
    }
}

// Copies the texture corners gathered so far, so it must follow the last triangle and come before
// retrieve_object. It does nothing if no triangle has set up the slots.
void Trilist_tracker_old::finalize()
{
    if (m_slots.empty())
        return;
    for (uint32_t s = 0; s < m_spaces.size(); ++s) {
        const uint32_t slot = m_texture_column - 1 + s;
        if (slot >= m_slots.size())
            break;
        Space& space = m_spaces[s];
        // A texture index names a vertex only when one exists: with none, 0 would name nothing.
        if (space.vertices.empty())
            space.vertices.push_back(SCENE::Vector3(0, 0, 0));
        auto* attribute = new SCENE::Attribute_object_shared(SCENE::ATTR_TEXTURE_0 + s, ATTR::TYPE_SCALAR, 3,
                                                             uint32_t(space.vertices.size()), 0);
        std::memcpy(attribute->set_values(0), space.vertices.data(),
                    space.vertices.size() * sizeof(SCENE::Vector3));
        attribute->get_indices() = space.corners;
        m_slots[slot] = ATTR::Attribute_ptr(attribute);
    }
}

void Trilist_tracker_old::do_check()
{
    if (!m_object)
        return;
    // A list that differs from its announced counts is dropped whole, and retrieve_object then
    // returns null.
    if (m_object->get_tri_count() != m_announced_triangles || m_vectors.size() != m_announced_vectors) {
        qv_log(m_context, LOG_WARNING, 82, "trilist object input seems corrupt - will be ignored");
        m_object.reset();
        do_clear();
        return;
    }
    if (m_normal_column && (m_normal_column - 1 >= m_slots.size() || !m_slots[m_normal_column - 1]))
        qv_log(m_context, LOG_DEBUG, 0, "Old Trilist object not exactly correct.");
}

SCENE::Object_tri* Trilist_tracker_old::do_retrieve_object()
{
    if (!m_object)
        return nullptr;
    for (ATTR::Attribute_ptr& slot : m_slots) {
        if (slot)
            m_object->get_attributes().attach(slot);
        else
            qv_log(m_context, LOG_WARNING, 9, "Empty attribute will be ignored.");
    }
    m_slots.clear();
    return m_object.release();
}

// do_check calls this without the base's clear, so it resets the base's line size and texture
// column itself.
void Trilist_tracker_old::do_clear()
{
    m_vectors.clear();
    m_vector_copy.clear();
    m_vertex_table.clear();
    m_slots.clear();
    m_spaces.clear();
    m_normal_map.clear();
    m_normal_column = m_deriv_column = m_deriv2_column = m_motion_column = m_bump_column =
        m_user_column = 0;
    m_motion_count = m_bump_count = m_texture_count = m_user_count = 0;
    m_announced_vectors = m_announced_triangles = 0;
    m_texture_column = 0;
    m_line_size = 1;
}

// -------------------------------------------------------------------------------------------
// New form: vertex lines of floats

Trilist_tracker_new::Trilist_tracker_new(Context& context) : Trilist_tracker(context)
{
    m_line_size = 3;
}

Trilist_tracker_new::~Trilist_tracker_new() {}

uint32_t Trilist_tracker_new::take_columns(uint32_t n)
{
    const uint32_t first = m_line_size;
    m_line_size = uint32_t(std::min<uint64_t>(uint64_t(m_line_size) + n, 1u << 16));
    return first;
}

// Columns 0 to 2 hold the position, so normals activated first take 3 to 5; a texture space of two
// then begins at 6 and the line is 8 floats wide.
void Trilist_tracker_new::activate_normals() { m_normal_column = take_columns(3); }

void Trilist_tracker_new::activate_derivs()
{
    // The floats are still in the data, so their columns are taken to keep later ones in place;
    // add_vector_component does not store them.
    m_deriv_column = take_columns(3);
    qv_log(m_context, LOG_WARNING, 2, "surface derivatives are currently not supported.");
}

void Trilist_tracker_new::activate_derivs2()
{
    m_deriv2_column = take_columns(3);
    qv_log(m_context, LOG_WARNING, 3, "surface 2nd derivatives are currently not supported.");
}

void Trilist_tracker_new::activate_motion(uint32_t n)
{
    m_motion_column = take_columns(uint32_t(std::min<uint64_t>(uint64_t(n) * 3, 1u << 16)));
    qv_log(m_context, LOG_WARNING, 1, "motion vectors currently not supported.");
}

void Trilist_tracker_new::activate_bump(uint32_t n)
{
    m_bump_column = take_columns(uint32_t(std::min<uint64_t>(uint64_t(n) * 3, 1u << 16)));
    m_bump_count = n;
}

void Trilist_tracker_new::set_texture_dim(uint32_t d)
{
    if (m_texture_dims.size() >= 256)
        return;
    d = std::min<uint32_t>(d, 16);
    // The start column is not needed: spaces lie one after another from m_texture_column, which
    // activate_texture must set first.
    take_columns(d);
    m_texture_dims.push_back(d);
}

void Trilist_tracker_new::activate_user()
{
    m_user_column = m_line_size;
    qv_log(m_context, LOG_WARNING, 5, "user vectors currently not supported.");
}

void Trilist_tracker_new::set_user_dim(uint32_t d)
{
    take_columns(d);
    m_user_dim = d;
}

void Trilist_tracker_new::add_vector_component(float x)
{
    // The first float creates the object, so the vertex count, normals and texture sizes must be
    // set by then for the storage to fit them.
    if (!m_object) {
        create_object();
        m_object->edit_vectors().reserve(reservable(m_vertex_count));
        if (has_normals())
            m_normals.reserve(reservable(m_vertex_count));
        m_texture_values.assign(m_texture_dims.size(), std::vector<float>());
        for (size_t s = 0; s < m_texture_dims.size(); ++s)
            m_texture_values[s].reserve(reservable(uint64_t(m_vertex_count) * m_texture_dims[s]));
    }
    m_line.push_back(x);
    // At a width of 8, the eighth float completes a line and adds one point. An unfinished line
    // waits in m_line for the next call.
    if (m_line.size() < m_line_size)
        return;
    m_object->add_vector(SCENE::Vector3(m_line[0], m_line[1], m_line[2]));
    if (has_normals())
        m_normals.push_back(SCENE::Vector3(m_line[m_normal_column], m_line[m_normal_column + 1],
                                           m_line[m_normal_column + 2]));
    size_t column = m_texture_column;
    for (size_t s = 0; s < m_texture_dims.size(); ++s)
        for (uint32_t d = 0; d < m_texture_dims[s]; ++d)
            m_texture_values[s].push_back(m_line[column++]);
    m_line.clear();
}

void Trilist_tracker_new::setup_binary_vector_data(Context& context)
{
    context.scalar_count = uint64_t(m_line_size) * m_vertex_count;
    context.scalars_expected = true;
}

void Trilist_tracker_new::handle_binary_vector_data(Context& context)
{
    for (uint32_t word : context.scalars) {
        float x;
        // The word holds a float's bits, so it is copied, not converted. From here binary data
        // takes the same path as text.
        std::memcpy(&x, &word, sizeof x);
        add_vector_component(x);
    }
    context.scalars.clear();
}

void Trilist_tracker_new::setup_binary_triangle_data(Context& context)
{
    if (!m_tagged)
        qv_log(m_context, LOG_ERROR, 18, "binary triangles/no tagged mode");
    context.scalar_count = uint64_t(m_triangle_count) * 3;
    context.scalars_expected = true;
}

void Trilist_tracker_new::handle_binary_triangle_data(Context& context)
{
    // Triangles before any vertex have no object to go to.
    if (m_object) {
        // Cut to whole triangles, so 10 words leave 9. The swap hands over the buffer without a
        // copy and replaces the corners the object had, which the clear below then drops.
        context.scalars.resize(context.scalars.size() / 3 * 3);
        m_object->edit_corners().swap(context.scalars);
    }
    context.scalars.clear();
}

void Trilist_tracker_new::setup_binary_material_data(Context& context)
{
    if (!m_tagged)
        qv_log(m_context, LOG_ERROR, 8, "binary triangles/no tagged mode");
    context.scalar_count = m_triangle_count;
    context.scalars_expected = true;
}

void Trilist_tracker_new::handle_binary_material_data(Context& context)
{
    for (uint32_t word : context.scalars)
        add_tagged(word);
    context.scalars.clear();
}

void Trilist_tracker_new::do_add_triangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (m_object)
        m_object->add_tri(SCENE::Tri{{a, b, c}});
}

void Trilist_tracker_new::do_check()
{
    if (!m_object)
        return;
    // An unfinished last line adds no point, so it shows up here as a short count.
    if (m_object->get_vector_count() != m_vertex_count || m_object->get_tri_count() != m_triangle_count) {
        qv_log(m_context, LOG_WARNING, 86, "trilist object input seems corrupt - will be ignored");
        m_object.reset();
    }
}

SCENE::Object_tri* Trilist_tracker_new::do_retrieve_object()
{
    if (!m_object)
        return nullptr;
    const uint32_t points = m_object->get_vector_count();
    if (points > 0) {
        if (has_normals() && !m_normals.empty()) {
            // Each full line gave one point and one normal, so element i belongs to point i and no
            // index list is needed.
            auto* normals = new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                        uint32_t(m_normals.size()), SCENE::OBJ_PER_VECTOR);
            std::memcpy(normals->set_values(0), m_normals.data(), m_normals.size() * sizeof(SCENE::Vector3));
            m_object->get_attributes().attach(ATTR::Attribute_ptr(normals));
        }
        for (size_t s = 0; s < m_texture_dims.size() && s < m_texture_values.size(); ++s) {
            const uint32_t d = m_texture_dims[s];
            const std::vector<float>& values = m_texture_values[s];
            if (d == 0 || values.size() < d)
                continue;
            auto* texture = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0 + uint32_t(s), ATTR::TYPE_SCALAR, d,
                                                        uint32_t(values.size() / d), SCENE::OBJ_PER_VECTOR);
            std::memcpy(texture->set_values(0), values.data(), values.size() / d * d * sizeof(float));
            m_object->get_attributes().attach(ATTR::Attribute_ptr(texture));
        }
    }
    return m_object.release();
}

// Retrieval leaves the normals and the layout behind, so a tracker used again needs clear first,
// or the old normals would mix with the next list's.
void Trilist_tracker_new::do_clear()
{
    m_normal_column = m_deriv_column = m_deriv2_column = m_motion_column = m_bump_column =
        m_user_column = 0;
    m_bump_count = m_user_dim = 0;
    m_vertex_count = m_triangle_count = 0;
    m_texture_dims.clear();
    m_texture_values.clear();
    m_normals.clear();
    m_line.clear();
    m_texture_column = 0;
    m_line_size = 3;
}

} // namespace IMPQV
} // namespace QV
