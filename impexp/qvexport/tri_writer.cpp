// The triangle object writer: one "object" block holding a trilist whose vertices carry
// their position, normal and texture coordinates inline, after the mesh is re-indexed so
// that every per-vertex attribute shares the position index.
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/geolib/geolib_attribute_aligner.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cstring>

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
    const ATTR::Attribute* attribute = nullptr;
    unsigned components = 0;
    size_t stride = 0;

    const float* at(uint32_t vertex) const
    {
        return reinterpret_cast<const float*>(attribute->get_values(0) + size_t(vertex) * stride);
    }
};

const char* binding_problem(const ATTR::Attribute& attribute)
{
    if (!attribute.is_type_of(SCENE::Attribute_object::CLASS_ID))
        return nullptr;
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
    unsigned components = 0;
    if (type.get_code() == ATTR::TYPE_VECTOR3 && type.get_arraysize() == 1)
        components = 3;
    else if (type.get_code() == ATTR::TYPE_VECTOR2 && type.get_arraysize() == 1)
        components = 2;
    else if (type.get_code() == ATTR::TYPE_SCALAR && !type.get_child())
        components = type.get_arraysize();
    const char* problem = binding_problem(*attribute);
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
    out->stride = type.sizeof_all();
    return true;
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
        const std::vector<SCENE::Vector3>& vectors =
            realigned ? aligned.get_vectors() : access.get_vectors();
        const std::vector<uint32_t>& corners =
            realigned ? aligned.get_corners() : access->get_corners();
        // What the aligner did not make is the source's.
        auto lookup = [&](unsigned id) -> const ATTR::Attribute* {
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

        std::vector<std::string> names;
        if (const ATTR::Attribute* material = lookup(RID_MATERIAL))
            for (DB::Tag m : material_tags(*material))
                names.push_back(context->reference_name(m));
        const ATTR::Rle_uint_array* ids = nullptr;
        if (const ATTR::Attribute* index = lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX))
            if (index->get_type_code() == ATTR::TYPE_RLE_UINT_PTR && index->get_listsize() &&
                index->get_values(0))
                std::memcpy(&ids, index->get_values(0), sizeof(ids));
        if (ids && ids->size() == 0)
            ids = nullptr;

        Vertex_values normals;
        const bool with_normals =
            vertex_values(lookup(SCENE::ATTR_OBJ_NORMAL), vertex_count, "normals", false, name, &normals);
        std::vector<Vertex_values> spaces;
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
        if (ids && names.empty())
            text += "\ttagged\n";
        text += "\ttrilist\n\t\tvertex " + std::to_string(vertex_count) + " p " +
                (with_normals ? "n" : "");
        if (!spaces.empty()) {
            text += " t";
            for (const Vertex_values& space : spaces)
                text += space.components == 2 ? " 2" : " 3";
        }
        text += "\n\t\ttriangle " + std::to_string(triangle_count) + "\n\t\t[\n";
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
            if (text.size() > FLUSH_SIZE) {
                context->write_text(text);
                text.clear();
            }
        }
        text += "\t\t]\n\t\t[\n";
        const std::string* last = nullptr;
        for (uint32_t t = 0; t < triangle_count; ++t) {
            text += "\t\t\t";
            if (ids) {
                if (names.empty()) {
                    text += std::to_string((*ids)[t]);
                } else {
                    const uint32_t id = t < ids->size() ? (*ids)[t] : 0;
                    const std::string& label = id < names.size() ? names[id] : names[0];
                    if (!label.empty() && (!last || *last != label)) {
                        text += "\"" + label + "\"";
                        last = &label;
                    }
                }
            }
            for (size_t c = 0; c < 3; ++c) {
                text += "  ";
                text += std::to_string(corners[3 * t + c]);
            }
            text += '\n';
            if (text.size() > FLUSH_SIZE) {
                context->write_text(text);
                text.clear();
            }
        }
        text += "\t\t]\n\tend trilist\n";
        context->write_text(text);
        if (!legal)
            context->set_has_nan_values();
        context->write_element_exit(tag, "object", true);
    }
};

} // namespace

std::shared_ptr<Exportable> make_object_tri_writer()
{
    return std::make_shared<Exportable_object_tri>();
}

} // namespace EXPQV
} // namespace QV
