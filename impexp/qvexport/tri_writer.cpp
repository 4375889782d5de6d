// The triangle object writer: one "object" block holding a trilist whose vertices carry
// their position, normal and texture coordinates inline, after the mesh is re-indexed so
// that every per-vertex attribute shares the position index.
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/geolib/geolib_attribute_aligner.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/material_labels.h"
#include "impexp/qvexport/tri_writer.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// Text is gathered and handed to the file in pieces of about this size.
const size_t FLUSH_SIZE = 1 << 16;

// Floats of one per-vertex attribute: `components` per vertex, read where the value layout
// puts them.
struct Vertex_values {
    // The attribute is borrowed, not owned: whoever holds these values must keep the mesh they
    // came from alive while reading them.
    const ATTR::Attribute* attribute = nullptr;
    unsigned components = 0;
    size_t stride = 0;

    // There is no range check here. vertex_values has made sure that the attribute holds at least
    // as many values as the mesh has vertices, so a vertex below that count is in range.
    const float* at(uint32_t vertex) const
    {
        return reinterpret_cast<const float*>(attribute->get_values(0) + size_t(vertex) * stride);
    }
};

// Returns null for an attribute that may be read by vertex number, else the words that finish the
// warning "are left out because ...".
const char* binding_problem(const ATTR::Attribute& attribute)
{
    // An attribute without a binding of its own is let through; the size checks in vertex_values
    // still apply to it.
    if (!attribute.is_type_of(SCENE::Attribute_object::CLASS_ID))
        return nullptr;
    // The shared class derives from Attribute_object, so it passes the test above and has to be
    // caught here: its values are reached through one index per corner, not by vertex number.
    if (attribute.is_type_of(SCENE::Attribute_object_shared::CLASS_ID))
        return "it is still indexed";
    const auto& object = static_cast<const SCENE::Attribute_object&>(attribute);
    switch (object.get_per()) {
    case SCENE::OBJ_PER_VECTOR:
    case SCENE::OBJ_PER_VERTEX:
        return nullptr;
    case SCENE::OBJ_PER_PRIMITIVE:
        return "it is bound per face";
    default:
        return "it is not bound per vertex";
    }
}

// Reads an attribute as `vertices` values of 2 or 3 floats; a bad one is reported and left
// out.
bool vertex_values(const ATTR::Attribute* attribute, uint32_t vertices, const char* what,
                   bool allow_two, const std::string& object, Vertex_values* out)
{
    if (!attribute)
        return false;
    const ATTR::Type& type = attribute->get_type();
    // Stays 0 for a type the format cannot take, which the range test below then refuses. An array
    // of three scalars counts as a three-float vector.
    unsigned components = 0;
    if (type.get_code() == ATTR::TYPE_VECTOR3 && type.get_arraysize() == 1)
        components = 3;
    else if (type.get_code() == ATTR::TYPE_VECTOR2 && type.get_arraysize() == 1)
        components = 2;
    else if (type.get_code() == ATTR::TYPE_SCALAR && !type.get_child())
        components = type.get_arraysize();
    const char* problem = binding_problem(*attribute);
    // Normals pass allow_two as false, and write_tag relies on that: it reads three floats per
    // normal without looking at `components`.
    if (!problem && (components < 2 || components > 3 || (components == 2 && !allow_two)))
        problem = "its values are not vectors of the size the format takes";
    if (!problem && attribute->get_listsize() < vertices)
        problem = "it has fewer values than the mesh has vertices";
    if (problem) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 23,
                             "object \"%s\": its %s are left out because %s", object.c_str(), what,
                             problem);
        return false;
    }
    out->attribute = attribute;
    out->components = components;
    // The step between values is the type's full size, not four times `components`, so whatever
    // else a value carries is stepped over.
    out->stride = type.sizeof_all();
    return true;
}

// The triangle writer's rule for an id past the last run: the last run's value when tagged,
// the first material when named.
const Material_labels::Past_end TRIANGLE_PAST_END = {Material_labels::LAST_RUN, Material_labels::FIRST_MATERIAL};

// The materials of a triangle object's triangles, wherever its attributes are found.
struct Triangle_materials {
    template <typename Lookup>
    Triangle_materials(File_context* context, Lookup lookup)
        : ids(material_ids(lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX))), labels(context, lookup(RID_MATERIAL), ids)
    {
    }
    bool tagged() const { return labels.tagged(); }
    void append_label(uint32_t t, std::string& text)
    {
        // A tag is written bare and a name in quotes; an empty label adds nothing and the line
        // goes on with its corners.
        const std::string label = labels.next(ids, t, TRIANGLE_PAST_END);
        if (!label.empty())
            text += labels.tagged() ? label : "\"" + label + "\"";
    }

    // Must stay declared before `labels`: members are initialised in declaration order, and the
    // constructor of `labels` is given `ids`.
    const ATTR::Rle_uint_array* ids;
    Material_labels labels;
};

// Called after a complete line, so each piece handed over ends at a line break. What is left below
// the limit stays in `text`, and the caller has to write it at the end.
void flush_if_full(File_context* context, std::string& text)
{
    if (text.size() > FLUSH_SIZE) {
        context->write_text(text);
        text.clear();
    }
}

// The triangle block, alike in both trilist forms.
void write_triangles(File_context* context, Triangle_materials& materials,
                     const std::vector<uint32_t>& corners, std::string& text)
{
    text += "\t\t[\n";
    // Integer division: eight corners make two triangles and the last two corners are dropped. The
    // callers' headers use the same division, so the announced count matches the lines.
    const uint32_t triangle_count = uint32_t(corners.size() / 3);
    for (uint32_t t = 0; t < triangle_count; ++t) {
        text += "\t\t\t";
        materials.append_label(t, text);
        for (size_t c = 0; c < 3; ++c) {
            text += "  ";
            text += std::to_string(corners[3 * t + c]);
        }
        text += '\n';
        flush_if_full(context, text);
    }
    text += "\t\t]\n";
}

class Exportable_object_tri : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        enqueue_material_prereqs<SCENE::Object_tri>(context, tag, queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        SCENE::Access_object<SCENE::Object_tri> access(tag, context->get_transaction());
        if (!access.get_ptr())
            return;
        SCENE::Object_tri aligned;
        GEOLIB::Attribute_aligner aligner(access, &aligned);
        const bool realigned = aligner.run();
        // Vectors and corners must come from the same mesh. Realigning can renumber the corners,
        // so mixing the two sources would make them point at the wrong vertices.
        const std::vector<SCENE::Vector3>& vectors =
            realigned ? aligned.get_vectors() : access.get_vectors();
        const std::vector<uint32_t>& corners =
            realigned ? aligned.get_corners() : access->get_corners();
        // What the aligner did not make is the source's.
        auto lookup = [&](unsigned id) -> const ATTR::Attribute* {
            // The aligned copy goes first because its values follow its own vertex numbering. An
            // attribute found just in the source and still indexed is later refused by
            // binding_problem.
            if (realigned)
                if (const ATTR::Attribute* found = aligned.get_attributes().lookup(id))
                    return found;
            return access.get_attribute(id, true, true);
        };
        // References are relative to the element's namespace: open it before naming them.
        context->write_ns_intro(tag, nullptr);
        const std::string& name = context->get_element_name();
        const uint32_t vertex_count = uint32_t(vectors.size());
        const uint32_t triangle_count = uint32_t(corners.size() / 3);

        Triangle_materials materials(context, lookup);

        Vertex_values normals;
        const bool with_normals =
            vertex_values(lookup(SCENE::ATTR_OBJ_NORMAL), vertex_count, "normals", false, name, &normals);
        std::vector<Vertex_values> spaces;
        // Texture spaces have consecutive ids, and the first missing one ends the search. One that
        // is present but refused is skipped and the rest close up: with the second of three
        // refused, the file has two spaces.
        for (unsigned id = SCENE::ATTR_TEXTURE_0; id < SCENE::ATTR_TEXTURE_0 + 256; ++id) {
            const ATTR::Attribute* space = lookup(id);
            if (!space)
                break;
            Vertex_values values;
            if (vertex_values(space, vertex_count, "texture coordinates", true, name, &values))
                spaces.push_back(values);
        }

        context->write_element_intro(tag, "object", DB::Tag(), true);
        std::string text;
        text += materials.tagged() ? "\ttagged\n\ttrilist\n" : "\ttrilist\n";
        // With 4 vertices, normals, and spaces of two and three floats, this line becomes "vertex
        // 4 p n t 2 3". The vertex lines below must list their numbers in that order.
        text += "\t\tvertex " + std::to_string(vertex_count) + " p " +
                (with_normals ? "n" : "");
        if (!spaces.empty()) {
            text += " t";
            for (const Vertex_values& space : spaces)
                text += space.components == 2 ? " 2" : " 3";
        }
        text += "\n\t\ttriangle " + std::to_string(triangle_count) + "\n\t\t[\n";
        // One flag serves all numbers of the block. That relies on float_text leaving it alone for
        // a legal value: setting it back to true would hide an earlier NaN.
        bool legal = true;
        auto number = [&](float value) { text += float_text(value, &legal); };
        for (uint32_t v = 0; v < vertex_count; ++v) {
            text += "\t\t\t";
            for (size_t c = 0; c < 3; ++c) {
                if (c)
                    text += ' ';
                number(vectors[v][c]);
            }
            if (with_normals) {
                const float* n = normals.at(v);
                for (unsigned c = 0; c < 3; ++c) {
                    text += c ? " " : "  ";
                    number(n[c]);
                }
            }
            for (const Vertex_values& space : spaces) {
                const float* t = space.at(v);
                for (unsigned c = 0; c < space.components; ++c) {
                    text += c ? " " : "  ";
                    number(t[c]);
                }
            }
            text += '\n';
            flush_if_full(context, text);
        }
        text += "\t\t]\n";
        write_triangles(context, materials, corners, text);
        text += "\tend trilist\n";
        context->write_text(text);
        if (!legal)
            context->set_has_nan_values();
        context->write_element_exit(tag, "object", true);
    }
};

// The older form's lists: each vector seen once, in the order the corners first use it,
// and each vertex the tuple of its corner's indexes into them.
class Old_trilist_collector {
public:
    // A shared attribute (one index per corner) of at least `size` floats per value, with
    // every index inside its values; else null, the attribute left out with a warning.
    struct Shared_values {
        const SCENE::Attribute_object_shared* attribute = nullptr;
        unsigned components = 0;
        size_t stride = 0;
        // Unchecked: shared_values has compared the index of each corner with the number of values
        // before accepting the attribute.
        const float* at(uint32_t index) const
        {
            return reinterpret_cast<const float*>(attribute->get_values(0) + size_t(index) * stride);
        }
    };

    // Keeps references to both arguments, which must outlive the collector.
    Old_trilist_collector(const SCENE::Access_object<SCENE::Object_tri>& access, const std::string& name)
        : m_access(access), m_name(name)
    {
    }

    // Fills the lists behind the getters and has to run once, before they are read: a second run
    // would append to them.
    void collect()
    {
        const std::vector<uint32_t>& corners = m_access->get_corners();
        const uint32_t corner_count = uint32_t(corners.size() / 3 * 3);
        const ATTR::Attribute* normal = m_access.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, true);
        // The exact class is asked for, since the lists need one index per corner. Normals of
        // another class are left out without a warning.
        if (normal && normal->get_class_id() == SCENE::Attribute_object_shared::CLASS_ID)
            m_with_normals = shared_values(normal, corner_count, 3, "normals", &m_normal_values);
        for (unsigned id = SCENE::ATTR_TEXTURE_0; id < SCENE::ATTR_TEXTURE_0 + 256; ++id) {
            const ATTR::Attribute* space = m_access.get_attribute(id, true, true);
            if (!space)
                break;
            // A space with unindexed values is passed over and the search goes on; a missing id or
            // an attribute of some other class ends it.
            if (space->get_class_id() == SCENE::Attribute_object::CLASS_ID)
                continue;
            if (space->get_class_id() != SCENE::Attribute_object_shared::CLASS_ID)
                break;
            Shared_values values;
            if (shared_values(space, corner_count, 2, "texture coordinates", &values))
                m_space_values.push_back(values);
        }
        m_texture_lists.resize(m_space_values.size());
        std::vector<std::map<uint32_t, uint32_t>> texture_maps(m_space_values.size());
        std::map<uint32_t, uint32_t> position_map, normal_map;
        std::map<std::vector<uint32_t>, uint32_t> vertex_of;
        const std::vector<SCENE::Vector3>& vectors = m_access.get_vectors();
        // Holds the position number first, then the normal's if there are normals, then one per
        // texture space. write_old_trilist unpacks it in this order, so the two must change
        // together.
        std::vector<uint32_t> tuple;
        for (uint32_t corner = 0; corner < corner_count; ++corner) {
            tuple.clear();
            const uint32_t vector = corners[corner];
            if (vector >= vectors.size()) {
                // A corner past the vectors: the mesh is broken, and nothing of it is written.
                m_broken = true;
                return;
            }
            // Positions are renumbered by first use: corners 7, 2, 7 give 0, 1, 0, and m_positions
            // holds vectors 7 and 2. Vectors that no corner uses drop out.
            tuple.push_back(list_index(position_map, vector, [&] { m_positions.push_back(vectors[vector]); }));
            if (m_with_normals) {
                const uint32_t index = m_normal_values.attribute->get_indices()[corner];
                tuple.push_back(list_index(normal_map, index, [&] {
                    const float* n = m_normal_values.at(index);
                    m_normals.push_back(SCENE::Vector3(n[0], n[1], n[2]));
                }));
            }
            for (size_t s = 0; s < m_space_values.size(); ++s) {
                const Shared_values& space = m_space_values[s];
                const uint32_t index = space.attribute->get_indices()[corner];
                tuple.push_back(list_index(texture_maps[s], index, [&] {
                    const float* t = space.at(index);
                    // The vector block takes three floats per line, so a two-float coordinate gets
                    // 0 as its third.
                    m_texture_lists[s].push_back(SCENE::Vector3(t[0], t[1], space.components > 2 ? t[2] : 0.0f));
                }));
            }
            // A tuple already seen keeps its number, a new one takes the next. Two triangles over
            // corners 0 1 2 and 0 2 3, with equal indexes at the corners they share, make four
            // vertices, not six.
            const auto found = vertex_of.emplace(tuple, uint32_t(m_tuples.size()));
            if (found.second)
                m_tuples.push_back(tuple);
            m_triangles.push_back(found.first->second);
        }
    }

    // To be asked before the lists are used: when true, they hold just what was gathered before
    // the bad corner.
    bool broken() const { return m_broken; }
    bool with_normals() const { return m_with_normals; }
    const std::vector<SCENE::Vector3>& positions() const { return m_positions; }
    const std::vector<SCENE::Vector3>& normals() const { return m_normals; }
    const std::vector<std::vector<SCENE::Vector3>>& texture_lists() const { return m_texture_lists; }
    const std::vector<std::vector<uint32_t>>& tuples() const { return m_tuples; }
    const std::vector<uint32_t>& triangles() const { return m_triangles; }

private:
    // A new index gets the map's size before insertion as its number. That is also its place in
    // the list, provided `append` adds exactly one element and nothing else grows that list.
    template <typename Append>
    static uint32_t list_index(std::map<uint32_t, uint32_t>& map, uint32_t index, Append append)
    {
        const auto found = map.emplace(index, uint32_t(map.size()));
        if (found.second)
            append();
        return found.first->second;
    }

    bool shared_values(const ATTR::Attribute* attribute, uint32_t corner_count, unsigned least,
                       const char* what, Shared_values* out) const
    {
        const auto* shared = static_cast<const SCENE::Attribute_object_shared*>(attribute);
        const ATTR::Type& type = attribute->get_type();
        unsigned components = 0;
        if (type.get_code() == ATTR::TYPE_VECTOR3 && type.get_arraysize() == 1)
            components = 3;
        else if (type.get_code() == ATTR::TYPE_VECTOR2 && type.get_arraysize() == 1)
            components = 2;
        else if (type.get_code() == ATTR::TYPE_SCALAR && !type.get_child())
            components = type.get_arraysize();
        // The order of the tests matters: the indexes are counted before the loop reads one per
        // corner. A single index past the values drops the whole attribute, not one corner.
        const char* problem = nullptr;
        if (components < least || components > 3)
            problem = "its values are not vectors of the size the format takes";
        else if (shared->get_indices().size() < corner_count)
            problem = "it has fewer indexes than the mesh has corners";
        else
            for (uint32_t c = 0; c < corner_count && !problem; ++c)
                if (shared->get_indices()[c] >= attribute->get_listsize())
                    problem = "an index lies past its values";
        if (problem) {
            if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 23,
                                 "object \"%s\": its %s are left out because %s", m_name.c_str(), what,
                                 problem);
            return false;
        }
        out->attribute = shared;
        out->components = components;
        out->stride = type.sizeof_all();
        return true;
    }

    const SCENE::Access_object<SCENE::Object_tri>& m_access;
    const std::string& m_name;
    bool m_broken = false;
    bool m_with_normals = false;
    Shared_values m_normal_values;
    std::vector<Shared_values> m_space_values;
    std::vector<SCENE::Vector3> m_positions, m_normals;
    std::vector<std::vector<SCENE::Vector3>> m_texture_lists;
    std::vector<std::vector<uint32_t>> m_tuples;
    std::vector<uint32_t> m_triangles;
};

} // namespace

// Writes the older form: one block of vectors, then vertices as tuples of indexes into it, then
// triangles of vertex numbers. It reads the source mesh directly, without the aligner, because it
// needs the separate indexes per corner.
void write_old_trilist(File_context* context, DB::Tag tag)
{
    SCENE::Access_object<SCENE::Object_tri> access(tag, context->get_transaction());
    if (!access.get_ptr())
        return;
    context->write_ns_intro(tag, nullptr);
    const std::string name = context->get_element_name();
    Old_trilist_collector lists(access, name);
    lists.collect();
    // Decided before write_element_intro, so a broken mesh leaves no half-written object behind.
    if (lists.broken()) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 23,
                             "object \"%s\" is left out because a corner lies past its vectors",
                             name.c_str());
        return;
    }
    Triangle_materials materials(context, [&](unsigned id) { return access.get_attribute(id, true, true); });
    // Each list's vectors follow the ones before it in the one vector block.
    const uint32_t normal_offset = uint32_t(lists.positions().size());
    // With 4 positions, 1 normal and 4 texture coordinates, the normals start at 4, the texture
    // space at 5, and the total is 9.
    std::vector<uint32_t> texture_offsets;
    uint32_t total = normal_offset + uint32_t(lists.normals().size());
    for (const std::vector<SCENE::Vector3>& space : lists.texture_lists()) {
        texture_offsets.push_back(total);
        total += uint32_t(space.size());
    }

    context->write_element_intro(tag, "object", DB::Tag(), true);
    std::string text = materials.tagged() ? "\ttagged\n\ttrilist\n" : "\ttrilist\n";
    text += "\t\tvector [" + std::to_string(total) + "]\n\t\tvertex [" +
            std::to_string(lists.tuples().size()) + "] p " + (lists.with_normals() ? "n " : "");
    if (!texture_offsets.empty()) {
        text += "t ";
        // The number here counts the spaces, unlike write_tag's header, which lists the floats per
        // space; a single space is written as "t" alone.
        if (texture_offsets.size() != 1)
            text += std::to_string(texture_offsets.size());
    }
    text += "\n\t\ttriangle [" + std::to_string(lists.triangles().size() / 3) + "]\n\t\t[\n";
    bool legal = true;
    auto vector_line = [&](const SCENE::Vector3& v) {
        text += "\t\t\t" + float_text(v[0], &legal) + ' ' + float_text(v[1], &legal) + ' ' +
                float_text(v[2], &legal) + '\n';
        flush_if_full(context, text);
    };
    // The three loops must follow the order in which the offsets were computed.
    for (const SCENE::Vector3& p : lists.positions())
        vector_line(p);
    for (const SCENE::Vector3& n : lists.normals())
        vector_line(n);
    for (const std::vector<SCENE::Vector3>& space : lists.texture_lists())
        for (const SCENE::Vector3& t : space)
            vector_line(t);
    text += "\t\t]\n\t\t[\n";
    for (const std::vector<uint32_t>& tuple : lists.tuples()) {
        // With offsets 4 and 5, the tuple 2, 0, 3 is written as "2 4 8". `i` steps past a normal
        // just when there is one, as collect() built the tuple.
        size_t i = 0;
        text += "\t\t\t" + std::to_string(tuple[i++]);
        if (lists.with_normals())
            text += ' ' + std::to_string(tuple[i++] + normal_offset);
        for (uint32_t offset : texture_offsets)
            text += ' ' + std::to_string(tuple[i++] + offset);
        text += '\n';
        flush_if_full(context, text);
    }
    text += "\t\t]\n";
    write_triangles(context, materials, lists.triangles(), text);
    text += "\tend trilist\n";
    context->write_text(text);
    if (!legal)
        context->set_has_nan_values();
    context->write_element_exit(tag, "object", true);
}

// Tells whether the third components of `count` vectors from `first` on lie within 0.0001 of zero.
// The range is cut at the end of the list, and an empty range gives true. A `first` of 0 gives
// true without looking at a vector.
bool is_tex_2dim(const std::vector<SCENE::Vector3>& vectors, size_t count, size_t first)
{
    if (first == 0)
        return true;
    for (size_t i = first; i < first + count && i < vectors.size(); ++i)
        if (std::fabs(vectors[i][2]) > 0.0001f)
            return false;
    return true;
}

// One shared attribute bound per vertex is enough for true; a mesh that could not be accessed
// gives false.
bool has_shared_attribs(const SCENE::Access_object<SCENE::Object_tri>& access)
{
    if (!access.get_ptr())
        return false;
    for (const auto& entry : access->get_attributes().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (attribute && attribute->is_type_of(SCENE::Attribute_object_shared::CLASS_ID) &&
            static_cast<const SCENE::Attribute_object*>(attribute)->get_per() == SCENE::OBJ_PER_VERTEX)
            return true;
    }
    return false;
}

// Snaps tiny values to zero: 0.000005 becomes 0 and 0.00002 stays. It also turns -0.0 into 0,
// while NaN fails both comparisons and is returned as it is.
float improve(float x) { return x >= -0.00001f && x <= 0.00001f ? 0.0f : x; }

void dump_tris(const SCENE::Access_object<SCENE::Object_tri>& access)
{
    if (!access.get_ptr() || !mod_log)
        return;
    const std::vector<uint32_t>& corners = access->get_corners();
    const std::vector<SCENE::Vector3>& vectors = access.get_vectors();
    const ATTR::Attribute* normal = access.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, true);
    // The code below reads three floats per normal, so normals of another layout are treated as
    // absent.
    if (normal && (normal->get_type().get_code() != ATTR::TYPE_VECTOR3 || normal->get_type().get_arraysize() != 1))
        normal = nullptr;
    const auto* shared = normal && normal->is_type_of(SCENE::Attribute_object_shared::CLASS_ID)
                             ? static_cast<const SCENE::Attribute_object_shared*>(normal)
                             : nullptr;
    // A corner's normal: by the corner's own index where the normals are shared, else by its
    // vector; none where the index lies outside the values.
    auto normal_of = [&](size_t corner, uint32_t vector) -> const float* {
        if (!normal)
            return nullptr;
        uint32_t index = vector;
        if (shared) {
            if (corner >= shared->get_indices().size())
                return nullptr;
            index = shared->get_indices()[corner];
        }
        return index < normal->get_listsize() ? reinterpret_cast<const float*>(normal->get_values(index)) : nullptr;
    };
    for (size_t t = 0; t + 3 <= corners.size(); t += 3) {
        // Six floats per corner, position then normal: corner 1 fills v[6] to v[11]. What cannot
        // be found stays 0 and is logged as 0.
        float v[18] = {};
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t vector = corners[t + c];
            if (vector < vectors.size())
                for (size_t k = 0; k < 3; ++k)
                    v[6 * c + k] = vectors[vector][k];
            if (const float* n = normal_of(t + c, vector))
                for (size_t k = 0; k < 3; ++k)
                    v[6 * c + 3 + k] = n[k];
        }
        mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 13,
                         "\n(%f %f %f, %f %f %f), (%f %f %f, %f %f %f), (%f %f %f, %f %f %f)", v[0], v[1],
                         v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                         v[15], v[16], v[17]);
    }
}

// The writer class is local to this source file, so callers elsewhere get it through this function
// as a plain Exportable.
std::shared_ptr<Exportable> make_object_tri_writer()
{
    return std::make_shared<Exportable_object_tri>();
}

} // namespace EXPQV
} // namespace QV
