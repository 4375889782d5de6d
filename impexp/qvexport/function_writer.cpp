// The shader function writer ("shader" statements with their parameter blocks), the
// declaration writer, and the shader groups that cameras, materials and lights write.
#include "base/attr/value_iterator.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qv/anonymous_shader.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/material.h"

#include <cstring>
#include <vector>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

bool names_elements(ATTR::Type_code code)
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

// One value inside a parameter: strings quoted, shader references by name, the rest as
// print_values writes them. "" when the value cannot be written.
std::string value_text(const ATTR::Type& type, const char* value, File_context* context)
{
    if (type.get_code() == ATTR::TYPE_STRING) {
        // The walk hands over the text pointer itself.
        if (!value || !is_legal_text(value))
            return std::string();
        return std::string(" \"") + value + "\"";
    }
    if (type.get_code() == ATTR::TYPE_SHADER) {
        if (!value)
            return std::string();
        uint32_t raw;
        std::memcpy(&raw, value, 4);
        const DB::Tag tag(raw);
        if (!tag.is_valid() || context->get_transaction()->get_class_id(tag) == 0)
            return std::string();
        return " \"" + context->reference_name(tag) + "\"";
    }
    const std::string text = print_values(type, value, context);
    if (text.empty())
        return text;
    return text[0] == ' ' ? text : " " + text;
}

void erase_last_comma(std::string& text)
{
    size_t end = text.find_last_not_of(" \t\n\r");
    if (end != std::string::npos && text[end] == ',')
        text.erase(end);
}

// The bracketed text of a whole parameter; "" when some value in it cannot be written.
std::string parameter_text(const ATTR::Attribute& attribute, File_context* context)
{
    const char* values = attribute.get_listsize() ? attribute.get_values(0) : nullptr;
    if (!values)
        return std::string();
    std::string text;
    std::vector<bool> first = {true};
    std::vector<bool> named;
    ATTR::Type_value_iterator it(&attribute.get_type(), values), end;
    for (; it != end; ++it) {
        if (it.is_array_end() || it.is_struct_end()) {
            erase_last_comma(text);
            text += it.is_array_end() ? " ]" : " }";
            if (!named.empty())
                named.pop_back();
            if (first.size() > 1)
                first.pop_back();
            continue;
        }
        const size_t mark = text.size();
        const bool was_first = first.back();
        if (first.back())
            first.back() = false;
        else
            text += ",";
        const bool member = !named.empty() && named.back();
        if (member)
            text += "\n\t\t\"" + it->get_name() + "\"";
        if (it.is_array_start()) {
            named.push_back(false);
            first.push_back(true);
            text += " [";
        } else if (it.is_struct_start()) {
            named.push_back(true);
            first.push_back(true);
            text += " {";
        } else {
            const std::string one = value_text(*it, it.get_value(), context);
            if (one.empty() && member && it->get_code() == ATTR::TYPE_STRING && !it.get_value()) {
                // A member without a text is left out of its braces: the reader gives a
                // member it is not told no text.
                text.resize(mark);
                first.back() = was_first;
                continue;
            }
            if (one.empty())
                return std::string();
            text += one;
        }
    }
    return text;
}

// "= shader" or "= shader.output", or an interface parameter, for an attachment of the
// whole parameter; "" when it cannot be said.
std::string attachment_text(const ATTR::Attachment& attachment, File_context* context)
{
    if (attachment.is_interface()) {
        const char* parameter = attachment.get_parameter();
        if (!parameter || !*parameter || !is_legal_text(parameter))
            return std::string();
        return std::string(" = interface \"") + parameter + "\"";
    }
    const DB::Tag shader = attachment.get_shader();
    if (!shader.is_valid() || context->get_transaction()->get_class_id(shader) == 0)
        return std::string();
    std::string name = context->reference_name(shader);
    if (const char* output = attachment.get_parameter())
        if (*output && is_legal_text(output))
            name += std::string(".") + output;
    return " = \"" + name + "\"";
}

std::string declaration_name(File_context* context, const FUNCTION::Function& function)
{
    return function.get_decl().is_valid() ? context->tag_to_name(function.get_decl())
                                          : std::string("<unknown>");
}

bool is_anonymous(File_context* context, DB::Tag tag)
{
    return IMPQV::is_shader_anonymous(context->get_transaction()->tag_to_name(tag));
}

} // namespace

std::string parameter_value_text(const ATTR::Attribute& attribute, File_context* context,
                                 bool* member_attachments)
{
    const ATTR::Attachment* whole = nullptr;
    for (size_t i = 0; i < attribute.get_attachments().size(); ++i) {
        const ATTR::Attachment& attachment = attribute.get_attachments()[i];
        if (!attachment.get_name())
            whole = &attachment;
        else if (member_attachments)
            *member_attachments = true;
    }
    return whole ? attachment_text(*whole, context) : parameter_text(attribute, context);
}

void collect_value_prereqs(File_context* context, const ATTR::Attribute_set& set, Tag_queue& queue)
{
    for (const auto& entry : set.get_attributes()) {
        const ATTR::Attribute& attribute = *entry.second;
        if (names_elements(attribute.get_type_code()) && attribute.get_listsize() &&
            attribute.get_arraysize() != 0) {
            const char* values = attribute.get_values(0);
            for (uint32_t i = 0; i < attribute.get_arraysize(); ++i) {
                uint32_t raw;
                std::memcpy(&raw, values + 4 * i, 4);
                context->enqueue_prereq(DB::Tag(raw), queue);
            }
        }
        for (size_t i = 0; i < attribute.get_attachments().size(); ++i) {
            const DB::Tag shader = attribute.get_attachments()[i].get_shader();
            if (shader.is_valid() && !is_anonymous(context, shader))
                context->enqueue_prereq(shader, queue);
        }
    }
}

void write_function_params(File_context* context, const FUNCTION::Function& function,
                           const std::string& indent)
{
    std::vector<std::pair<std::string, std::string>> kept;
    std::string comments;
    for (const auto& entry : function.get_input().get_attributes()) {
        const ATTR::Attribute& attribute = *entry.second;
        const char* raw = attribute.get_name();
        const std::string name = raw && is_legal_text(raw) ? raw : std::string();
        bool member_attachments = false;
        const std::string value = parameter_value_text(attribute, context, &member_attachments);
        if (member_attachments && mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 25,
                             "Shader parameter %s in shader \"%s\": attachments to its members "
                             "are not written.",
                             name.c_str(), declaration_name(context, function).c_str());
        if (!value.empty() && !name.empty()) {
            kept.emplace_back(name, value);
            continue;
        }
        if (mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 9,
                             "Incomplete shader parameter %s in shader \"%s\" will be ignored.",
                             name.c_str(), declaration_name(context, function).c_str());
        if (Expqv_module_impl::get_export_beautification())
            comments += indent + "\t# Incomplete shader parameter \"" + name + "\" will be ignored.\n";
    }
    std::string text = "\t(\n" + comments;
    for (size_t i = 0; i < kept.size(); ++i)
        text += indent + "\t \"" + kept[i].first + "\"" + kept[i].second +
                (i + 1 < kept.size() ? ",\n" : "\n");
    text += indent + ")\n";
    context->write_text(text);
}

void write_function_ref(File_context* context, const GROUP::Group* group)
{
    if (!group)
        return;
    for (size_t i = 0; i < group->count(); ++i) {
        const DB::Tag member = group->get(unsigned(i));
        if (!is_anonymous(context, member)) {
            context->write_text("= \"" + context->reference_name(member) + "\" ");
            continue;
        }
        DB::Access<FUNCTION::Function> function(member, context->get_transaction());
        if (!function.get_ptr())
            continue;
        const DB::Tag decl = function->get_decl();
        context->write_text("\"" + (decl.is_valid() ? context->reference_name(decl) : std::string("unknown")) +
                            "\" ");
        write_function_params(context, *function, "\t");
    }
}

void collect_param_prereqs(File_context* context, const FUNCTION::Function& function, Tag_queue& queue)
{
    collect_value_prereqs(context, function.get_input(), queue);
    if (function.get_material_decl().is_valid())
        context->enqueue_prereq(function.get_material_decl(), queue);
}

void collect_group_prereqs(File_context* context, const GROUP::Group* group, Tag_queue& queue)
{
    if (!group)
        return;
    for (size_t i = 0; i < group->count(); ++i) {
        const DB::Tag member = group->get(unsigned(i));
        DB::Access<FUNCTION::Function> function(member, context->get_transaction());
        if (!function.get_ptr())
            continue;
        context->enqueue_prereq(function->get_decl(), queue);
        collect_param_prereqs(context, *function, queue);
        if (!is_anonymous(context, member))
            context->enqueue_prereq(member, queue);
    }
}

namespace {

class Exportable_function : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<FUNCTION::Function> function(tag, context->get_transaction());
        if (!function.get_ptr())
            return;
        context->enqueue_prereq(function->get_decl(), queue);
        collect_param_prereqs(context, *function, queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<FUNCTION::Function> function(tag, context->get_transaction());
        if (!function.get_ptr() || function->get_material_decl().is_valid())
            return;
        // A statement without a declaration would not read back.
        if (!function->get_decl().is_valid() ||
            context->get_transaction()->get_class_id(function->get_decl()) == 0) {
            if (mod_log)
                mod_log->error(SYSTEM::M_EQV, ILogger::IO, 8,
                               "shader \"%s\" has no declaration and is left out",
                               context->get_element_name().c_str());
            return;
        }
        context->write_element_intro(tag, "shader", function->get_decl(), true);
        write_function_params(context, *function, "\t");
        context->write_element_exit(tag, "shader", false);
    }
};

class Exportable_function_decl : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue&) override
    {
        DB::Access<FUNCDECL::Function_decl> decl(tag, context->get_transaction());
        if (decl.get_ptr() && decl->is_ambr_decl() && mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 7,
                             "shader declaration %s of Ambrel type is not supported.",
                             context->tag_to_name(tag).c_str());
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<FUNCDECL::Function_decl> decl(tag, context->get_transaction());
        if (!decl.get_ptr())
            return;
        std::string source;
        if (decl->get_source_code().is_valid())
            if (const char* name = context->get_transaction()->tag_to_name(decl->get_source_code()))
                source = remove_leading_empty_ns(name);
        context->add_shader_decl(decl->get_name(), source);
    }
};

} // namespace

std::shared_ptr<Exportable> make_function_writer() { return std::make_shared<Exportable_function>(); }
std::shared_ptr<Exportable> make_function_decl_writer()
{
    return std::make_shared<Exportable_function_decl>();
}

} // namespace EXPQV
} // namespace QV
