/*
 * Works out which other elements one element refers to, and reads typed values out of raw
 * attribute memory. init_exportables() must run before the context asks get_exportable(), which
 * picks the collector for a class id from a static table. A collector opens the element through
 * the context's transaction and passes the tags it finds to enqueue_prereq(), which drops invalid
 * and repeated ones; shader groups and function parameters go through two shared helpers. Array
 * values come in two layouts, records in place or a count with a pointer, and the retrieve
 * functions handle both by copying bytes out.
 */
#include "impexp/exportable/exportable.h"

#include "base/attr/value_iterator.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "impexp/qv/anonymous_shader.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object.h"

#include <cstring>

namespace QV {
namespace IMPEXP {

using LOG::ILogger;
using LOG::mod_log;

namespace {

const unsigned MATERIAL_ATTRIBUTE = 34;

// Decides which parameter values are read as 32-bit tags; a code left out of this list makes its
// references vanish from the export without a message.
bool is_tag_code(ATTR::Type_code code)
{
    switch (code) {
    case ATTR::TYPE_TAG:
    case ATTR::TYPE_TEXTURE1D:
    case ATTR::TYPE_TEXTURE2D:
    case ATTR::TYPE_TEXTURE3D:
    case ATTR::TYPE_TEXTURE_CUBE:
    case ATTR::TYPE_BRDF:
    case ATTR::TYPE_LIGHT:
    case ATTR::TYPE_LIGHT_PROFILE:
    case ATTR::TYPE_SHADER:
        return true;
    default:
        return false;
    }
}

std::string name_or_unknown(DB::Transaction* transaction, DB::Tag tag)
{
    const char* name = tag.is_valid() ? transaction->tag_to_name(tag) : nullptr;
    return name ? name : "<unknown>";
}

void queue_all(Export_context& context, const std::vector<DB::Tag>& tags, Tag_queue& queue)
{
    for (DB::Tag tag : tags)
        context.enqueue_prereq(tag, queue);
}

class Exportable_camera : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<CAMERA::Camera> camera(tag, context.get_transaction());
        if (!camera.get_ptr())
            return;
        collect_group_prereqs(context, &camera->get_lens(), queue);
        collect_group_prereqs(context, &camera->get_volume(), queue);
        collect_group_prereqs(context, &camera->get_environment(), queue);
        collect_group_prereqs(context, &camera->get_output(), queue);
    }
};

class Exportable_function : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<FUNCTION::Function> function(tag, context.get_transaction());
        if (!function.get_ptr())
            return;
        context.enqueue_prereq(function->get_decl(), queue);
        collect_parameter_prereqs(context, *function.get_ptr(), queue);
    }
};

class Exportable_function_decl : public Exportable {
public:
    // Queues nothing: a declaration counts as having no prerequisites, and the Ambrel kind only
    // adds a warning while the declaration itself is still listed.
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue&) override
    {
        DB::Access<FUNCDECL::Function_decl> decl(tag, context.get_transaction());
        if (decl.get_ptr() && decl->is_ambr_decl())
            mod_log->warning(SYSTEM::M_PARS, ILogger::IO, 7,
                             "shader declaration %s of Ambrel type is not supported.",
                             name_or_unknown(context.get_transaction(), tag).c_str());
    }
};

class Exportable_group : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<GROUP::Group> group(tag, context.get_transaction());
        if (!group.get_ptr())
            return;
        for (size_t i = 0; i < group->count(); ++i)
            context.enqueue_prereq(group->get(static_cast<unsigned>(i)), queue);
    }
};

class Exportable_instance : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Transaction* transaction = context.get_transaction();
        mod_log->debug(SYSTEM::M_PARS, ILogger::IO,
                       "Exportable_instance::collect_prereqs() now for \"%s\"",
                       name_or_unknown(transaction, tag).c_str());
        DB::Access<INSTANCE::Instance> instance(tag, transaction);
        if (!instance.get_ptr())
            return;
        // Leaving here also skips the materials, so an instance without an item contributes
        // nothing beyond itself.
        if (!instance->get_item().is_valid()) {
            mod_log->debug(SYSTEM::M_PARS, ILogger::IO,
                           "Cannot export the instance \"%s\" without an item,",
                           name_or_unknown(transaction, tag).c_str());
            return;
        }
        context.enqueue_prereq(instance->get_item(), queue);
        // Materials in either form: a static array of tags or a dynamic array of them.
        if (const ATTR::Attribute* material = instance->get_attributes().lookup(MATERIAL_ATTRIBUTE))
            queue_all(context, retrieve_tags_from_values(material->get_type(), material->get_values()),
                      queue);
    }
};

class Exportable_light : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<LIGHT::Light> light(tag, context.get_transaction());
        if (!light.get_ptr())
            return;
        collect_group_prereqs(context, &light->get_light_shader(), queue);
        // The light's own shaders win. The material under light_def is only a fallback for an
        // empty shader group, and its tag is not queued, just its light shaders and what they
        // need.
        if (light->get_light_shader().count() != 0 || !light->get_light_def().is_valid())
            return;
        DB::Access<MATERIAL::Material> material(light->get_light_def(), context.get_transaction());
        if (!material.get_ptr())
            return;
        collect_group_prereqs(context, material->get_group(MATERIAL::SHADER_LIGHT), queue);
        collect_group_prereqs(context, material->get_group(MATERIAL::SHADER_LIGHT_BSDF), queue);
    }
};

class Exportable_material : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<MATERIAL::Material> material(tag, context.get_transaction());
        if (!material.get_ptr())
            return;
        for (MATERIAL::Shader_type type : {MATERIAL::SHADER_SURFACE, MATERIAL::SHADER_VOLUME,
                                           MATERIAL::SHADER_ENVIRONMENT, MATERIAL::SHADER_DISPLACEMENT})
            collect_group_prereqs(context, material->get_group(type), queue);
    }
};

// The objects name their materials in the "material" attribute.
class Exportable_object : public Exportable {
public:
    void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) override
    {
        // One collector serves several object classes, so the element is opened untyped and cast
        // to the common base that carries the attributes.
        DB::Access_base access;
        const auto* element = dynamic_cast<const SCENE::Scene_element_base*>(
            access.set_access(tag, context.get_transaction(), 0));
        if (!element)
            return;
        if (const ATTR::Attribute* material = element->get_attributes().lookup(MATERIAL_ATTRIBUTE))
            queue_all(context, retrieve_tags_from_values(material->get_type(), material->get_values()),
                      queue);
    }
};

// Registered for classes without references. Without an entry, Export_context::collect_prereqs()
// would warn that the class has no implementation.
class Exportable_nothing : public Exportable {
public:
    void collect_prereqs(Export_context&, DB::Tag, Tag_queue&) override {}
};

} // namespace

// Shared by the whole process and filled only by init_exportables(); until then a lookup comes
// back empty. It has no lock of its own, so filling and clearing must not overlap lookups.
std::map<unsigned, std::shared_ptr<Exportable>> Exportable::m_exportables;

void Exportable::init_exportables()
{
    auto id = [](const char* c) { return SCENE::make_class_id(c[0], c[1], c[2], c[3]); };
    m_exportables[id("_Cam")] = std::make_shared<Exportable_camera>();
    m_exportables[id("_Fun")] = std::make_shared<Exportable_function>();
    m_exportables[id("_Dcl")] = std::make_shared<Exportable_function_decl>();
    m_exportables[id("_Grp")] = std::make_shared<Exportable_group>();
    m_exportables[id("_Ins")] = std::make_shared<Exportable_instance>();
    m_exportables[id("_Lit")] = std::make_shared<Exportable_light>();
    m_exportables[id("_Mtl")] = std::make_shared<Exportable_material>();
    for (const char* object : {"_ObF", "_ObP", "_ObS", "_ObT"})
        m_exportables[id(object)] = std::make_shared<Exportable_object>();
    m_exportables[id("_Opt")] = std::make_shared<Exportable_nothing>();
    m_exportables[id("_Tex")] = std::make_shared<Exportable_nothing>();
}

std::shared_ptr<Exportable> Exportable::get_exportable(unsigned class_id)
{
    // Uses find() rather than operator[], which would insert an empty entry for an unknown class.
    auto found = m_exportables.find(class_id);
    return found == m_exportables.end() ? std::shared_ptr<Exportable>() : found->second;
}

void Exportable::exit_exportables() { m_exportables.clear(); }

// Follows a group's functions one level: it does not descend into the declarations or attached
// shaders it queues. Those are expanded later, when the context takes them off the queue. An
// anonymous function is not queued from here, so its parameters must be read now or their tags
// would be lost.
void collect_group_prereqs(Export_context& context, const GROUP::Group* group, Tag_queue& queue)
{
    if (!group)
        return;
    DB::Transaction* transaction = context.get_transaction();
    for (size_t i = 0; i < group->count(); ++i) {
        const DB::Tag member = group->get(static_cast<unsigned>(i));
        DB::Access<FUNCTION::Function> function(member, transaction);
        if (!function.get_ptr() || function.is_empty_stand_in())
            continue;
        context.enqueue_prereq(function->get_decl(), queue);
        // A function without a name counts as anonymous too, because is_shader_anonymous(nullptr)
        // is true.
        if (!IMPQV::is_shader_anonymous(member.is_valid() ? transaction->tag_to_name(member) : nullptr))
            context.enqueue_prereq(member, queue);
        // For a named function the same tags come up again when it is expanded itself, and
        // enqueue_prereq() drops them then.
        collect_parameter_prereqs(context, *function.get_ptr(), queue);
    }
}

void collect_parameter_prereqs(Export_context& context, const FUNCTION::Function& function,
                               Tag_queue& queue)
{
    for (const auto& entry : function.get_input().get_attributes()) {
        const ATTR::Attribute& parameter = *entry.second;
        // Attached shaders come before the parameter's own value, so a structure with an
        // attachment queues the shader first and the textures inside it after.
        for (uint64_t i = 0; i < parameter.get_attachments().size(); ++i)
            context.enqueue_prereq(parameter.get_attachments()[i].get_shader(), queue);
        const ATTR::Type_code code = parameter.get_type_code();
        // An array of tags carries the type code of its elements, so this branch takes static and
        // dynamic arrays alike; only structures and nested arrays need the walk below.
        if (is_tag_code(code)) {
            queue_all(context, retrieve_tags_from_values(parameter.get_type(), parameter.get_values()),
                      queue);
        } else if (code == ATTR::TYPE_STRUCT || code == ATTR::TYPE_ARRAY) {
            for (ATTR::Skipping_type_value_iter it(&parameter.get_type(), parameter.get_values()), end;
                 it != end; ++it)
                if (is_tag_code(it->get_code()) && it.get_value()) {
                    uint32_t raw = 0;
                    // Copied rather than cast, because the bytes need not be aligned for a 32-bit
                    // read.
                    std::memcpy(&raw, it.get_value(), sizeof raw);
                    context.enqueue_prereq(DB::Tag(raw), queue);
                }
        }
    }
}

std::vector<DB::Tag> retrieve_tags_from_values(const ATTR::Type& type, const char* values)
{
    std::vector<DB::Tag> tags;
    if (!values)
        return tags;
    const unsigned components = ATTR::Type::component_count(type.get_code());
    const char* from = values;
    uint64_t count = 0;
    if (type.get_arraysize() > 0) {
        count = uint64_t(type.get_arraysize()) * components;
    } else if (type.get_code() != ATTR::TYPE_ARRAY) {
        int32_t n = 0;
        std::memcpy(&n, values, sizeof n);
        const char* elements = nullptr;
        std::memcpy(&elements, values + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof elements);
        // A negative count must stop here: converted to uint64_t it would become a huge number of
        // reads.
        if (n <= 0 || !elements)
            return tags;
        count = uint64_t(n) * components;
        from = elements;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t raw = 0;
        std::memcpy(&raw, from + i * sizeof raw, sizeof raw);
        if (raw)
            tags.push_back(DB::Tag(raw));
    }
    return tags;
}

namespace {

// Calls take(record) for the records of `count` values; `size` is what one record needs.
template <class Take>
void for_each_record(const ATTR::Type& type, const char* values, unsigned long count, size_t size,
                     Take take)
{
    if (!values || type.get_code() == ATTR::TYPE_ARRAY)
        return;
    const size_t stride = type.sizeof_elem();
    // The stride comes from the type and may exceed `size`, which leaves padding unread. If it
    // were smaller, take() would read into the next record or past the end; floats of 4 bytes
    // asked for as 12-byte vectors stop here.
    if (stride < size)
        return;
    if (type.get_arraysize() > 0) {
        const size_t n = type.get_arraysize();
        // Static values lie back to back, so the record index runs on across them. With n = 2 and
        // a 12-byte stride, record 0 of value 1 starts at (1 * 2 + 0) * 12 = 24.
        for (unsigned long value = 0; value < count; ++value)
            for (size_t i = 0; i < n; ++i)
                take(values + (value * n + i) * stride);
        return;
    }
    // One header is read however large `count` is, and its elements are passed on once per value:
    // one vector with count 2 gives that vector twice.
    int32_t n = 0;
    std::memcpy(&n, values, sizeof n);
    const char* elements = nullptr;
    std::memcpy(&elements, values + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof elements);
    if (n <= 0 || !elements)
        return;
    for (unsigned long value = 0; value < count; ++value)
        for (int32_t i = 0; i < n; ++i)
            take(elements + size_t(i) * stride);
}

} // namespace

std::vector<SCENE::Vector3> retrieve_gvector3_from_values(const ATTR::Type& type,
                                                          const char* values, unsigned long count)
{
    std::vector<SCENE::Vector3> vectors;
    for_each_record(type, values, count, 3 * sizeof(float), [&](const char* record) {
        float xyz[3];
        std::memcpy(xyz, record, sizeof xyz);
        vectors.push_back(SCENE::make_vector3(xyz[0], xyz[1], xyz[2]));
    });
    return vectors;
}

std::vector<SCENE::Approx> retrieve_approx_from_values(const ATTR::Type& type, const char* values,
                                                       unsigned long count)
{
    // The stored record: const_u and const_v as floats, then method and sharp as bytes.
    std::vector<SCENE::Approx> records;
    // Needs 10 bytes: the floats at offsets 0 and 4, the bytes at 8 and 9. Copying field by field
    // keeps the reading independent of how SCENE::Approx is laid out in memory.
    for_each_record(type, values, count, 2 * sizeof(float) + 2, [&](const char* record) {
        SCENE::Approx approx;
        std::memcpy(&approx.const_u, record, sizeof(float));
        std::memcpy(&approx.const_v, record + sizeof(float), sizeof(float));
        approx.method = static_cast<uint8_t>(record[2 * sizeof(float)]);
        approx.sharp = static_cast<uint8_t>(record[2 * sizeof(float) + 1]);
        records.push_back(approx);
    });
    return records;
}

std::vector<std::string> retrieve_elem_names_from_values(const ATTR::Type& type, const char* values,
                                                         DB::Transaction* transaction)
{
    std::vector<std::string> names;
    // Zero tags were dropped already and get no entry, so positions here need not match array
    // positions. An unknown name still takes one, as an empty text.
    for (DB::Tag tag : retrieve_tags_from_values(type, values)) {
        const char* name = transaction ? transaction->tag_to_name(tag) : nullptr;
        std::string text = name ? name : "";
        const size_t scope = text.rfind("::");
        names.push_back(scope == std::string::npos ? text : text.substr(scope + 2));
    }
    return names;
}

// Renames three types and passes others through unchanged, as it does "int64". A tag has no type
// name of its own here and turns into a text starting with '#'.
std::string correct_type_name(const std::string& type_name)
{
    if (type_name == "int32")
        return "integer";
    if (type_name == "vector3")
        return "vector";
    if (type_name == "tag")
        return "# unresolved shader parameter";
    return type_name;
}

// Gives pairs of type and name in the set's own order. Structures are left out with a warning, so
// the list can be shorter than the set.
std::vector<std::pair<std::string, std::string>> retrieve_input(const ATTR::Attribute_set& set)
{
    std::vector<std::pair<std::string, std::string>> input;
    for (const auto& entry : set.get_attributes()) {
        const std::string type = correct_type_name(ATTR::Type::type_name(entry.second->get_type_code()));
        if (type == "struct") {
            mod_log->warning(SYSTEM::M_PARS, ILogger::IO, 8,
                             "shader declaration parameters of type \"struct\" not supported.");
            continue;
        }
        const char* name = entry.second->get_name();
        input.emplace_back(type, name ? name : "");
    }
    return input;
}

std::string retrieve_output(const ATTR::Attribute_set&) { return "color"; }

void print_value(const char* value, ATTR::Type_code code)
{
    if (!value)
        return;
    if (code == ATTR::TYPE_INT32) {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        mod_log->info(SYSTEM::M_PARS, ILogger::IO, "\tint of value %d", v);
    } else if (code == ATTR::TYPE_SCALAR) {
        float v;
        std::memcpy(&v, value, sizeof v);
        mod_log->info(SYSTEM::M_PARS, ILogger::IO, "\tfloat of value %f", double(v));
    } else if (code == ATTR::TYPE_DSCALAR) {
        double v;
        std::memcpy(&v, value, sizeof v);
        mod_log->info(SYSTEM::M_PARS, ILogger::IO, "\tdouble of value %f", v);
    }
}

// The return value tells whether the attribute exists; the flag itself is in `out`. The lookups
// differ in what a miss leaves behind: this one and the string one reset `out`, the int, float and
// color ones leave it untouched, so callers of those must set a default first.
bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, bool* out)
{
    *out = false;
    const ATTR::Attribute* a = set ? set->lookup(id) : nullptr;
    if (!a)
        return false;
    // A dynamic array has no element in place, so its flag stays false.
    if (a->get_values() && a->get_type().get_arraysize() > 0)
        *out = *a->get_values() != 0;
    return true;
}

bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, int* out, unsigned count)
{
    const ATTR::Attribute* a = set ? set->lookup(id) : nullptr;
    if (!a)
        return false;
    const unsigned size = a->get_type().get_arraysize();
    // Entries past the array size are set to 0, not left over from the caller: two floats 2.75 and
    // -1.5 read as three ints give 2, -1, 0. The conversion cuts toward zero.
    for (unsigned i = 0; i < count; ++i) {
        out[i] = 0;
        if (i >= size || !a->get_values())
            continue;
        if (a->get_type_code() == ATTR::TYPE_INT32) {
            std::memcpy(&out[i], a->get_values() + i * 4, 4);
        } else if (a->get_type_code() == ATTR::TYPE_SCALAR) {
            float v;
            std::memcpy(&v, a->get_values() + i * 4, 4);
            out[i] = static_cast<int>(v);
        }
    }
    return true;
}

bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, float* out)
{
    const ATTR::Attribute* a = set ? set->lookup(id) : nullptr;
    if (!a)
        return false;
    *out = 0;
    // An attribute without values, or of a type other than int32 and scalar, reads as 0 and still
    // counts as found.
    if (!a->get_values())
        return true;
    if (a->get_type_code() == ATTR::TYPE_INT32) {
        int32_t v;
        std::memcpy(&v, a->get_values(), 4);
        *out = float(v);
    } else if (a->get_type_code() == ATTR::TYPE_SCALAR) {
        std::memcpy(out, a->get_values(), 4);
    }
    return true;
}

bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, SERIAL::Color* out)
{
    const ATTR::Attribute* a = set ? set->lookup(id) : nullptr;
    // Here a wrong type or missing values also count as not found, unlike in the number lookups.
    if (!a || a->get_type_code() != ATTR::TYPE_COLOR || !a->get_values())
        return false;
    // Requires SERIAL::Color to begin with four floats in a row.
    std::memcpy(out, a->get_values(), sizeof(float) * 4);
    return true;
}

bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, std::string* out)
{
    out->clear();
    const ATTR::Attribute* a = set ? set->lookup(id) : nullptr;
    if (!a || a->get_type_code() != ATTR::TYPE_STRING || !a->get_values())
        return false;
    // The slot stores a pointer to the text. A null one gives an empty string and still returns
    // true.
    const char* text = nullptr;
    std::memcpy(&text, a->get_values(), sizeof text);
    *out = text ? text : "";
    return true;
}

} // namespace IMPEXP
} // namespace QV
