// The polygon object writer: one "object" block holding a group of the object's vectors
// (positions, normals, the first texture space), one vertex line per distinct corner and one
// primitive line per polygon with its holes. Strips, fans and hierarchical faces, which the
// group form has no line for, are written as the triangles they stand for.
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/material_labels.h"
#include "impexp/qvexport/object_lines.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_poly.h"

#include <cstring>
#include <map>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// Text is handed to the context once it grows past this many bytes, which keeps the buffer small
// for large objects.
const size_t FLUSH_SIZE = 1 << 16;

// One per-corner attribute appended to the vector list: where its vectors start and how a
// corner finds its own.
struct Corner_values {
    // Counted in whole vectors, not floats. With 8 positions in front, the normals get offset 8,
    // and a corner using normal 2 names vector 10.
    uint32_t offset = 0;
    // Points into the attribute, so it is valid only while the object's access is held. Null means
    // the attribute is numbered like the positions.
    const std::vector<uint32_t>* indices = nullptr; // shared: the index of each corner
    bool present = false;

    // `entry` is the corner's place in the connectivity, `position` the vector it uses. An
    // attribute with its own indexes is looked up by the former, a per-vector one by the latter.
    uint32_t index(uint32_t entry, uint32_t position) const
    {
        return offset + (indices ? (*indices)[entry] : position);
    }
};

// Appends an attribute's vectors (padded to three components) to `list` when it is one the
// corners can name; otherwise reports it and leaves it out.
Corner_values append_attribute(const ATTR::Attribute* attribute, uint32_t vectors, uint32_t entries,
                               const char* what, const std::string& object, std::vector<float>& list)
{
    // Returned as it is, with present false, when the attribute is missing or refused. The list is
    // untouched then, so the offsets of later attributes still hold.
    Corner_values values;
    if (!attribute)
        return values;
    const ATTR::Type& type = attribute->get_type();
    // Remains 0 for a type that cannot be read as one to three floats, which is reported as a
    // problem below.
    unsigned components = 0;
    if (type.get_code() == ATTR::TYPE_VECTOR3 && type.get_arraysize() == 1)
        components = 3;
    else if (type.get_code() == ATTR::TYPE_VECTOR2 && type.get_arraysize() == 1)
        components = 2;
    else if (type.get_code() == ATTR::TYPE_SCALAR && !type.get_child() && type.get_arraysize() >= 1 &&
             type.get_arraysize() <= 3)
        components = type.get_arraysize();
    const char* problem = nullptr;
    const uint32_t count = attribute->get_listsize();
    const std::vector<uint32_t>* indices = nullptr;
    if (!components)
        problem = "its values are not vectors";
    else if (!attribute->is_type_of(SCENE::Attribute_object::CLASS_ID))
        problem = "it is no per-corner attribute";
    else if (attribute->is_type_of(SCENE::Attribute_object_shared::CLASS_ID)) {
        indices = &static_cast<const SCENE::Attribute_object_shared*>(attribute)->get_indices();
        // Corner_values::index reads this array by corner without a check, so it must cover all
        // corners. Extra indexes do no harm, though the loop below tests them too.
        if (indices->size() < entries)
            problem = "it has fewer indexes than the object has corners";
        for (size_t i = 0; !problem && i < indices->size(); ++i)
            if ((*indices)[i] >= count)
                problem = "an index names no value";
    } else {
        const auto* plain = static_cast<const SCENE::Attribute_object*>(attribute);
        // Without indexes of its own, the attribute is looked up by position, so it must be bound
        // per vector and have a value for each of them.
        if (plain->get_per() == SCENE::OBJ_PER_PRIMITIVE)
            problem = "it is bound per face";
        else if (plain->get_per() != SCENE::OBJ_PER_VECTOR)
            problem = "it is not bound per vector";
        else if (count < vectors)
            problem = "it has fewer values than the object has vectors";
    }
    if (problem) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 23,
                             "object \"%s\": its %s are left out because %s", object.c_str(), what,
                             problem);
        return values;
    }
    values.present = true;
    // Taken before the values are appended. The list holds three floats per vector, so dividing by
    // 3 gives the number of the next one.
    values.offset = uint32_t(list.size() / 3);
    values.indices = indices;
    // Steps by the full size of the type, which may be larger than the floats read from it.
    const size_t stride = type.sizeof_all();
    for (uint32_t i = 0; i < count; ++i) {
        const float* v = reinterpret_cast<const float*>(attribute->get_values(0) + i * stride);
        // A two-component value such as (0.5, 1) is stored as (0.5, 1, 0), which keeps the list at
        // three floats per vector.
        for (unsigned c = 0; c < 3; ++c)
            list.push_back(c < components ? v[c] : 0.0f);
    }
    return values;
}

// Works in two passes, because vertex lines come before primitive lines but are numbered only
// while the primitives are walked. The first pass fills the vector list, corner tuples and
// primitives in memory; the second writes them in that order.
class Exportable_object_poly : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        enqueue_material_prereqs<SCENE::Object_poly>(context, tag, queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        SCENE::Access_object<SCENE::Object_poly> access(tag, context->get_transaction());
        if (!access.get_ptr())
            return;
        // References are relative to the element's namespace: open it before naming them.
        context->write_ns_intro(tag, nullptr);
        const std::string& name = context->get_element_name();
        const SCENE::Poly_connectivity& connectivity = access->get_connectivity();
        const std::vector<SCENE::Vector3>& positions = access.get_vectors();
        const uint32_t vector_count = uint32_t(positions.size());
        // In a shared object corners refer to positions through the connectivity's vertex array.
        // Otherwise corner n simply uses position n, and that array is not read.
        const bool shared = connectivity.is_shared();
        const std::vector<uint32_t>& entries = connectivity.get_vertices();
        const uint32_t entry_count = shared ? uint32_t(entries.size()) : connectivity.get_vertex_count();
        uint32_t prim_count = connectivity.get_prim_count();
        // A uniform primitive size of 0 means there are no corners to take, whatever the primitive
        // count says.
        if (connectivity.is_pure() && connectivity.get_uniform_count() == 0)
            prim_count = 0;
        if (prim_count == 0 || entry_count == 0 || vector_count == 0) {
            if (mod_log)
                mod_log->info(SYSTEM::M_EQV, ILogger::IO, "Ignoring output of empty object %s",
                              name.c_str());
            return;
        }

        std::vector<float> list;
        // Room for the positions only; normals and texture coordinates make the list grow.
        list.reserve(size_t(vector_count) * 3);
        for (const SCENE::Vector3& v : positions)
            for (size_t c = 0; c < 3; ++c)
                list.push_back(v[c]);
        // One letter per tuple member, in the order in which the corner lambda pushes them:
        // position, normal, texture. The vertex lines pair letters and members by place, so both
        // orders must change together.
        std::string flags = "v";
        // Normals go in before texture coordinates, and each takes its offset from the list's
        // length: 8 positions and 6 normals put the texture coordinates at 14. A refused attribute
        // is only left out; the object is still written.
        const Corner_values normals = append_attribute(access.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, true),
                                                       vector_count, entry_count, "normals", name, list);
        if (normals.present)
            flags += 'n';
        const Corner_values textures = append_attribute(access.get_attribute(SCENE::ATTR_TEXTURE_0, true, true),
                                                        vector_count, entry_count,
                                                        "texture coordinates", name, list);
        if (textures.present)
            flags += 't';

        const ATTR::Rle_uint_array* ids =
            material_ids(access.get_attribute(SCENE::ATTR_OBJ_MATERIAL_INDEX, true, false));
        // A non-null id list becomes true here. If the object also has no material names, it is
        // tagged and its labels are ids.
        Material_labels labels(context, access.get_attribute(RID_MATERIAL, true, false), ids);
        const bool tagged = labels.tagged();

        // Corners: one vertex line per distinct tuple of vector indexes.
        std::vector<std::vector<uint32_t>> tuples;
        // Maps a tuple to the number of its vertex line. It is filled for shared objects only.
        std::map<std::vector<uint32_t>, uint32_t> known;
        // Gives the vertex number for a corner, adding a tuple if needed. Two corners with
        // position 3 and normal 10 share one vertex; with normals 10 and 11 they get two. It does
        // no range checks, so corners_ok must have passed the corner first.
        auto corner = [&](uint32_t entry) -> uint32_t {
            const uint32_t position = shared ? entries[entry] : entry;
            std::vector<uint32_t> tuple = {position};
            if (normals.present)
                tuple.push_back(normals.index(entry, position));
            if (textures.present)
                tuple.push_back(textures.index(entry, position));
            // In an unshared object each corner has a position of its own, so the search would
            // find no match and is spared.
            if (shared) {
                auto found = known.find(tuple);
                if (found != known.end())
                    return found->second;
                known.emplace(tuple, uint32_t(tuples.size()));
            }
            // The tuple's place in this list is its number, so the list must be written later in
            // this same order.
            tuples.push_back(tuple);
            return uint32_t(tuples.size() - 1);
        };
        // Finds a primitive's corners. With a uniform size of 4, primitive 2 starts at corner 8
        // and has 4 corners.
        auto range = [&](uint32_t p, uint32_t* first, uint32_t* count) {
            if (connectivity.is_pure()) {
                *first = p * connectivity.get_uniform_count();
                *count = connectivity.get_uniform_count();
            } else {
                const std::vector<uint32_t>& offsets = connectivity.get_offsets();
                *first = offsets[p];
                // The last primitive has no following offset and runs to the end of the corners.
                // Where offsets decrease, the count becomes 0 instead of wrapping around.
                const uint32_t end = p + 1 < offsets.size() ? offsets[p + 1] : entry_count;
                *count = end >= *first ? end - *first : 0;
            }
        };
        // Guards the lookups in the corner lambda: the corners must lie within the connectivity,
        // and their positions within the vectors. The sum is made in 64 bits so that a large
        // offset cannot wrap and pass. A count of 0 passes and is caught by the count checks
        // further on.
        auto corners_ok = [&](uint32_t first, uint32_t count) {
            if (uint64_t(first) + count > entry_count)
                return false;
            for (uint32_t c = 0; c < count; ++c)
                if ((shared ? entries[first + c] : first + c) >= vector_count)
                    return false;
            return true;
        };
        auto skipped = [&](uint32_t p, const char* why) {
            if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 24,
                                 "object \"%s\": primitive %u is left out because %s", name.c_str(),
                                 unsigned(p), why);
        };

        std::vector<Primitive> primitives;
        // Both arrays are read by primitive number. If either is too short, no primitive is taken,
        // and the object is written with its vectors alone.
        bool bad_kinds = connectivity.is_pure() ? false : connectivity.get_kinds().size() < prim_count ||
                                                              connectivity.get_offsets().size() < prim_count;
        if (bad_kinds)
            prim_count = 0;
        // A polygon past the id list's last run takes that run's value.
        auto label_of = [&](uint32_t p) {
            return labels.next(ids, p, {Material_labels::LAST_RUN, Material_labels::LAST_RUN});
        };
        // The polygon case advances p itself when it takes in holes, so one turn can use up
        // several primitives.
        for (uint32_t p = 0; p < prim_count; ++p) {
            const SCENE::Object_prim_type kind = connectivity.get_prim_kind(p);
            uint32_t first = 0, count = 0;
            range(p, &first, &count);
            // A polygon refused here leaves its holes to the following turns, where they are
            // reported as following no polygon.
            if (!corners_ok(first, count)) {
                skipped(p, "its corners name no vector");
                continue;
            }
            // Adds one triangle of the current primitive, with a, b and c counted from its first
            // corner. All triangles of a strip or fan ask for the label of the same p: ids repeat
            // on each, while a name appears at most on the first.
            auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
                Primitive primitive;
                primitive.label = label_of(p);
                // A braced list is evaluated from left to right, so new vertices are numbered in
                // corner order.
                primitive.vertices = {corner(first + a), corner(first + b), corner(first + c)};
                primitives.push_back(std::move(primitive));
            };
            switch (kind) {
            // Five corners give the triangles 0 1 2, 2 1 3 and 2 3 4. The loop adds to i rather
            // than subtracting from count, which would wrap for fewer than two corners.
            case SCENE::PRIM_TRI_STRIP:
                // Every second triangle of a strip turns the other way.
                for (uint32_t i = 0; i + 2 < count; ++i)
                    if (i % 2 == 0)
                        triangle(i, i + 1, i + 2);
                    else
                        triangle(i + 1, i, i + 2);
                if (count < 3)
                    skipped(p, "a strip needs three corners");
                break;
            case SCENE::PRIM_TRI_FAN:
                // Five corners give 0 1 2, 0 2 3 and 0 3 4.
                for (uint32_t i = 1; i + 1 < count; ++i)
                    triangle(0, i, i + 1);
                if (count < 3)
                    skipped(p, "a fan needs three corners");
                break;
            case SCENE::PRIM_TRI_HIRA:
            case SCENE::PRIM_QUAD_HIRA: {
                // The face's own corners come first; the finer levels below it have no form.
                const uint32_t own = kind == SCENE::PRIM_TRI_HIRA ? 3 : 4;
                if (count < own) {
                    skipped(p, "it has too few corners");
                    break;
                }
                // A quad is split along the diagonal from corner 0 to corner 2.
                triangle(0, 1, 2);
                if (own == 4)
                    triangle(0, 2, 3);
                break;
            }
            case SCENE::PRIM_TRI:
            case SCENE::PRIM_QUAD:
            case SCENE::PRIM_POLY:
            case SCENE::PRIM_POLY_CONVEX: {
                if (count < 3) {
                    skipped(p, "it has fewer than three corners");
                    break;
                }
                Primitive primitive;
                primitive.kind = kind == SCENE::PRIM_POLY ? 'p' : 'c';
                // Asked for before the loop below moves p on to the holes, and only after the
                // corner count is known to be enough. A label taken for a skipped polygon would
                // count as already named and be missing from the next one.
                primitive.label = label_of(p);
                for (uint32_t c = 0; c < count; ++c)
                    primitive.vertices.push_back(corner(first + c));
                // Holes belong to the polygon directly before them. This overwrites p, first and
                // count, so the outer corners must have been collected by now.
                while (p + 1 < prim_count && connectivity.get_prim_kind(p + 1) == SCENE::PRIM_POLY_HOLE) {
                    ++p;
                    range(p, &first, &count);
                    if (!corners_ok(first, count) || count < 3) {
                        skipped(p, "the hole's corners name no vector");
                        // Drops only this hole; the polygon and its other holes are kept.
                        continue;
                    }
                    std::vector<uint32_t> hole;
                    for (uint32_t c = 0; c < count; ++c)
                        hole.push_back(corner(first + c));
                    primitive.holes.push_back(std::move(hole));
                }
                primitives.push_back(std::move(primitive));
                break;
            }
            // Reached when the polygon before the hole was skipped, or when the hole follows
            // another kind of primitive.
            case SCENE::PRIM_POLY_HOLE:
                skipped(p, "a hole follows no polygon");
                break;
            default:
                skipped(p, "the group form has no line for its kind");
                break;
            }
        }

        context->write_element_intro(tag, "object", DB::Tag(), true);
        std::string text = tagged ? "\ttagged\n\tgroup\n" : "\tgroup\n";
        // Counts normals and texture coordinates along with the positions, so attributes can push
        // an object over the binary limit.
        const uint32_t all_vectors = uint32_t(list.size() / 3);
        // The limit itself is already binary: with a limit of 100, 99 vectors are text and 100 are
        // not.
        const bool as_text = int64_t(all_vectors) < int64_t(Expqv_module_impl::get_binary_vectors_limit());
        // Has to go out before the vectors, since write_vector writes to the context directly and
        // would otherwise overtake the buffered text.
        context->write_text(text);
        text.clear();
        // Gathers the result of all value checks. An illegal value does not stop the writing; it
        // is reported to the context once, at the end.
        bool legal = true;
        for (uint32_t v = 0; v < all_vectors; ++v) {
            const float* vector = &list[size_t(v) * 3];
            if (as_text) {
                float copy[3];
                // The text is made from the copy, not from the list.
                if (!checked_read(copy, vector))
                    legal = false;
                text += "\t\t\t" + float_text(copy[0]) + " " + float_text(copy[1]) + " " +
                        float_text(copy[2]) + "\n";
                if (text.size() > FLUSH_SIZE) {
                    context->write_text(text);
                    text.clear();
                }
            } else if (!write_vector(vector, context, false)) {
                legal = false;
            }
        }
        // An empty line divides the vectors from the vertex lines.
        text += "\n";
        for (const std::vector<uint32_t>& tuple : tuples) {
            text += "\t\t\t";
            for (size_t k = 0; k < tuple.size(); ++k) {
                // Position 3 with normal 10 gives "v 3  n 10". The letter depends only on the
                // place in the tuple, which works because all tuples of an object have the same
                // members.
                text += flags[k];
                text += ' ';
                text += std::to_string(tuple[k]);
                text += "  ";
            }
            text += "\n";
            if (text.size() > FLUSH_SIZE) {
                context->write_text(text);
                text.clear();
            }
        }
        for (const Primitive& primitive : primitives) {
            // Goes in the order of the first pass, on which the labels rely: a primitive without a
            // name takes the one named last before it.
            append_primitive(primitive, tagged, text, &legal);
            if (text.size() > FLUSH_SIZE) {
                context->write_text(text);
                text.clear();
            }
        }
        text += "\tend group\n";
        // Writes whatever is left below the flush size, so it must come after the last line and
        // before the element's exit.
        context->write_text(text);
        if (!legal)
            context->set_has_nan_values();
        context->write_element_exit(tag, "object", true);
    }
};

} // namespace

std::shared_ptr<Exportable> make_object_poly_writer()
{
    return std::make_shared<Exportable_object_poly>();
}

} // namespace EXPQV
} // namespace QV
