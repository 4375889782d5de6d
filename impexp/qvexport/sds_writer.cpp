// The subdivision-surface object writer: one "object" block whose group holds the object's
// vectors, one vertex line per distinct corner and a subdivision surface "surf1" of the base
// triangles and quads with their creases and materials, then its approximations.
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvexport/material_labels.h"
#include "impexp/qvexport/object_lines.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_sds.h"

#include <cstring>
#include <map>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

const unsigned RID_APPROX = 35;
// Quads have a material list of their own, looked up apart from the one for triangles.
const unsigned RID_QUAD_MATERIAL_INDEX = 40;

// Gathers the whole object before writing it, through two levels of indexes: a face names entries
// of the vertex list, and each vertex names entries of one vector list that holds positions and
// texture coordinates. The three lists are then written in the order vectors, vertices, faces, so
// that each refers only to what stands above it.
class Exportable_object_sds : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        enqueue_material_prereqs<SCENE::Object_sds>(context, tag, queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<SCENE::Object_sds> object(tag, context->get_transaction());
        if (!object.get_ptr())
            return;
        // References are relative to the element's namespace: open it before naming them.
        context->write_ns_intro(tag, nullptr);
        const std::string& name = context->get_element_name();
        const ATTR::Attribute_set& set = object->get_attributes();
        const std::vector<SCENE::Vector3>& positions = object->get_vectors();
        const std::vector<uint32_t>& tris = object->get_corners();
        const std::vector<uint32_t>& quads = object->get_quad_corners();
        // The division drops corners left over at the end: 7 triangle corners make 2 triangles.
        const uint32_t tri_count = uint32_t(tris.size() / 3), quad_count = uint32_t(quads.size() / 4);
        auto warn = [&](int number, const std::string& what) {
            if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, number, "object \"%s\": %s",
                                 name.c_str(), what.c_str());
        };

        // Flat, three floats to a vector, so list.size() / 3 is the index the next vector will
        // get. Positions go in first and keep their own indexes.
        std::vector<float> list;
        for (const SCENE::Vector3& v : positions)
            list.insert(list.end(), {v[0], v[1], v[2]});
        // Texture coordinates named per corner of the base faces.
        const SCENE::Attribute_object_triquad* texture = nullptr;
        uint32_t texture_offset = 0;
        if (const ATTR::Attribute* space = set.lookup(SCENE::ATTR_TEXTURE_0)) {
            const ATTR::Type& type = space->get_type();
            // The number of floats to read for each texture value; 0 marks a type this writer does
            // not support. A scalar counts by its array size, so an array of two floats is read
            // like a two-component vector.
            const unsigned components =
                type.get_code() == ATTR::TYPE_VECTOR3 ? 3
                : type.get_code() == ATTR::TYPE_VECTOR2 ? 2
                : type.get_code() == ATTR::TYPE_SCALAR && !type.get_child() && type.get_arraysize() <= 3
                    ? type.get_arraysize()
                    : 0;
            // The class test has to come before the static_cast below, which does no checking
            // itself.
            if (!space->is_type_of(SCENE::Attribute_object_triquad::CLASS_ID) || !components) {
                warn(3, "its texture data has an unsupported sharing or type and is left out");
            } else {
                const auto* triquad = static_cast<const SCENE::Attribute_object_triquad*>(space);
                // Index lists may be longer than the faces need, but not shorter. Every index used
                // is checked before anything is added to the vector list, so the texture is taken
                // as a whole or not at all.
                bool ok = triquad->get_listsize() != 0 && triquad->get_indices().size() >= tris.size() &&
                          triquad->get_quad_indices().size() >= quads.size();
                for (size_t i = 0; ok && i < tris.size(); ++i)
                    ok = triquad->get_indices()[i] < triquad->get_listsize();
                for (size_t i = 0; ok && i < quads.size(); ++i)
                    ok = triquad->get_quad_indices()[i] < triquad->get_listsize();
                if (!ok) {
                    warn(3, "its texture indexes do not fit its faces and are left out");
                } else {
                    texture = triquad;
                    // Must be taken before the texture values are appended. With 8 positions the
                    // offset is 8, and texture index 5 is written as vector 13.
                    texture_offset = uint32_t(list.size() / 3);
                    const size_t stride = type.sizeof_all();
                    for (uint32_t i = 0; i < triquad->get_listsize(); ++i) {
                        const float* v = reinterpret_cast<const float*>(triquad->get_values(0) + i * stride);
                        // The vector list holds triples, so missing components are filled with
                        // zero: (0.5, 0.25) goes in as 0.5, 0.25, 0.
                        for (unsigned c = 0; c < 3; ++c)
                            list.push_back(c < components ? v[c] : 0.0f);
                    }
                }
            }
        }
        // One letter for each index of a vertex, in the same order; the vertex lines below depend
        // on both having the same length.
        const std::string flags = texture ? "vt" : "v";

        const ATTR::Rle_uint_array* tri_ids = material_ids(set.lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
        const ATTR::Rle_uint_array* quad_ids = material_ids(set.lookup(RID_QUAD_MATERIAL_INDEX));
        Material_labels labels(context, set.lookup(RID_MATERIAL), tri_ids || quad_ids);
        // The same value decides the "tagged" word in the header and is passed on for every
        // primitive, so the two agree.
        const bool tagged = labels.tagged();

        std::vector<std::vector<uint32_t>> tuples;
        // Maps a corner's index tuple to its place in tuples; the two grow together. Corners with
        // the same position but different texture indexes, such as {3, 13} and {3, 14}, become two
        // vertices, while a second {3, 13} reuses the first.
        std::map<std::vector<uint32_t>, uint32_t> known;
        std::vector<Primitive> faces;
        const std::vector<float>& creases = object->get_creases();
        // One flag for all faces, so that the log gets a single warning however many are affected.
        bool bad_faces = false;
        // Called for the triangles and then the quads. Both calls share the vertex map, so a
        // triangle and a quad that meet in the same corner use one vertex.
        auto add_faces = [&](const std::vector<uint32_t>& corners, uint32_t count, unsigned size,
                             const std::vector<uint32_t>* texture_indices,
                             const std::vector<SCENE::Object_sds::Baseface>& bases,
                             const ATTR::Rle_uint_array* ids) {
            for (uint32_t j = 0; j < count; ++j) {
                Primitive face;
                face.kind = 'p';
                bool ok = true;
                for (unsigned c = 0; c < size && ok; ++c) {
                    // The corner's place in the flat list: corner 1 of quad 2 is entry 4 * 2 + 1 =
                    // 9. The texture index list is read at the same place.
                    const uint32_t entry = size * j + c;
                    ok = corners[entry] < positions.size();
                    std::vector<uint32_t> tuple = {corners[entry]};
                    if (texture_indices)
                        tuple.push_back(texture_offset + (*texture_indices)[entry]);
                    auto found = known.find(tuple);
                    if (found == known.end()) {
                        found = known.emplace(tuple, uint32_t(tuples.size())).first;
                        tuples.push_back(tuple);
                    }
                    face.vertices.push_back(found->second);
                }
                if (!ok) {
                    bad_faces = true;
                    continue;
                }
                // A face past its id list's last run takes the first material.
                face.label = labels.next(ids, j, {Material_labels::FIRST_MATERIAL, Material_labels::FIRST_MATERIAL});
                // The list of base faces may be shorter than the faces; those past its end have no
                // crease, just like those marked unassigned.
                if (j < bases.size() && bases[j].crease != SCENE::UNASSIGNED) {
                    // The reference names the first of one value per edge: 6 on a quad takes
                    // values 6 to 9 and needs at least 10 in the list. The 64-bit type keeps the
                    // sum from wrapping. A face whose reference does not fit is kept without edge
                    // values.
                    const uint64_t first = bases[j].crease;
                    if (first + size <= creases.size())
                        face.edge_values.assign(creases.begin() + long(first), creases.begin() + long(first + size));
                    else
                        warn(29, "a crease reference names no crease values and is left out");
                }
                faces.push_back(std::move(face));
            }
        };
        add_faces(tris, tri_count, 3, texture ? &texture->get_indices() : nullptr, object->get_base_tris(),
                  tri_ids);
        add_faces(quads, quad_count, 4, texture ? &texture->get_quad_indices() : nullptr,
                  object->get_base_quads(), quad_ids);
        if (bad_faces)
            warn(24, "faces whose corners name no vector are left out");

        context->write_element_intro(tag, "object", DB::Tag(), true);
        std::string text = tagged ? "\ttagged\n\tgroup\n" : "\tgroup\n";
        // The text gathered so far must reach the context now, because write_vector() writes to
        // the context directly and the vectors would otherwise come before "group".
        context->write_text(text);
        text.clear();
        const uint32_t vector_count = uint32_t(list.size() / 3);
        // Texture vectors count too: 60 positions and 41 texture values make 101 and exceed a
        // limit of 100. The comparison is signed, so a negative limit rules out text rather than
        // turning into a huge number.
        const bool as_text = int64_t(vector_count) <= int64_t(Expqv_module_impl::get_binary_vectors_limit());
        // Collects the result of every vector and primitive. An illegal value does not stop the
        // writing; the context is told of it after the object's text is written.
        bool legal = true;
        for (uint32_t v = 0; v < vector_count; ++v)
            if (!write_vector(&list[size_t(v) * 3], context, as_text))
                legal = false;
        text += "\n";
        for (const std::vector<uint32_t>& tuple : tuples) {
            text += "\t\t";
            // With flags "vt" the tuple {3, 13} gives "v 3  t 13  ".
            for (size_t k = 0; k < tuple.size(); ++k)
                text += std::string(1, flags[k]) + " " + std::to_string(tuple[k]) + "  ";
            // A corner vector is told by the flag of a vertex that uses it.
            const std::vector<uint8_t>& corner_flags = object->get_corner_flags();
            // The flag belongs to the position, which is the tuple's first index, so all vertices
            // that share a corner position are marked. Positions past the end of the flag list are
            // not corners.
            if (tuple[0] < corner_flags.size() && corner_flags[tuple[0]] == 1)
                text += "corner";
            text += "\n";
        }
        text += "\t\tsubdivision surface \"surf1\"\n";
        for (const Primitive& face : faces)
            append_primitive(face, tagged, text, &legal);
        text += "\t\tend subdivision surface\n";
        if (const ATTR::Attribute* approx = set.lookup(RID_APPROX)) {
            if (approx->get_type().sizeof_all() < 10)
                warn(30, "its approximation has no records and is left out");
            else
                append_approximations(approximations(approx, Approximation::SUBDIVISION_SURFACE), {"surf1"}, {}, text);
        }
        text += "\tend group\n";
        context->write_text(text);
        if (!legal)
            context->set_has_nan_values();
        context->write_element_exit(tag, "object", true);
    }
};

} // namespace

std::shared_ptr<Exportable> make_object_sds_writer() { return std::make_shared<Exportable_object_sds>(); }

} // namespace EXPQV
} // namespace QV
