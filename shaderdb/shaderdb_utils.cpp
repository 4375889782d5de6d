/*
 * Turns compiler output into annotated log lines, and describes shader database elements in text
 * for messages. The logging half is a chain of line receivers: Compiler_message_context picks
 * messages out of a log, quotes the source around the reported line through a Line_range_filter,
 * and passes everything to a receiver such as Line_logger, which ends the chain in the module
 * logger. The filters keep their position between calls, so lines must arrive one at a time and in
 * order. The other half looks up tags through a transaction to name classes and instances and to
 * find which component of a material a shader serves.
 */
#include "shaderdb/shaderdb_utils.h"

#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/material.h"

#include <vector>

namespace QV {
namespace SHADERDB {
namespace LOGGING_HELPER {

// Severity values without a case are logged as info. The stat, vstat, debug, vdebug and info calls
// take no message code, so m_code is dropped for them. The text is passed as an argument to "%s"
// because compiler output may itself contain percent signs.
void Line_logger::operator()(const char* line) const
{
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;
    const char* text = line ? line : "";
    SYSTEM::Module_id module = static_cast<SYSTEM::Module_id>(m_module);
    LOG::ILogger::Category category = static_cast<LOG::ILogger::Category>(m_category);
    switch (m_severity) {
    case 1: log->fatal(module, category, m_code, "%s", text); break;
    case 2: log->error(module, category, m_code, "%s", text); break;
    case 4: log->warning(module, category, m_code, "%s", text); break;
    case 8: log->stat(module, category, "%s", text); break;
    case 16: log->vstat(module, category, "%s", text); break;
    case 32: log->progress(module, category, m_code, "%s", text); break;
    case 512: log->debug(module, category, "%s", text); break;
    case 1024: log->vdebug(module, category, "%s", text); break;
    default: log->info(module, category, "%s", text); break;
    }
}

Pattern_filter::Pattern_filter(const char* pattern, const I_line_receiver& receiver)
    : m_receiver(receiver), m_pattern(pattern ? pattern : "", REGEX::RX_EXTENDED)
{
}

void Pattern_filter::operator()(const char* line) const
{
    if (line && m_pattern && m_pattern.match(line, nullptr))
        m_receiver(line);
}

Line_range_filter::Line_range_filter(const I_line_receiver& receiver, long long first, long long last)
    : m_receiver(receiver)
{
    set_line_range(first, last);
}

// Restarts the count, so the next line received is number 1 again; this lets one filter be reused
// for several passes over a text. A negative first is raised to 0, while a negative last leaves
// the range open at the end.
void Line_range_filter::set_line_range(long long first, long long last)
{
    m_first = first < 0 ? 0 : first;
    m_last = last;
    m_counter = 0;
}

// Skipped lines are counted too, so the printed number is the line's position in the whole text.
// With a range of 3 to 4, the third line "x = y;" comes out as "  [3] x = y;".
void Line_range_filter::operator()(const char* line) const
{
    ++m_counter;
    if (m_counter < m_first)
        return;
    if (m_last >= 0 && m_counter > m_last)
        return;
    std::string out = "  [" + std::to_string(m_counter) + "] ";
    out += line ? line : "";
    m_receiver(out.c_str());
}

Compiler_message_context::Compiler_message_context(const char* message_pattern,
                                                   const char* continuation_pattern,
                                                   const I_line_receiver& receiver,
                                                   const char* source, int context_lines)
    : m_receiver(receiver),
      m_range(receiver, 0, -1),
      m_message(message_pattern ? message_pattern : "", REGEX::RX_EXTENDED),
      m_source(source),
      m_context_lines(context_lines)
{
    if (continuation_pattern)
        m_continuation.reset(continuation_pattern, REGEX::RX_EXTENDED);
}

void Compiler_message_context::set_message_prefix(const char* prefix)
{
    m_prefix = prefix ? prefix : "";
}

namespace {
// The decimal number at the start of [begin, end), saturated so that a hostile log cannot
// overflow the arithmetic of the context range.
long long read_line_number(const char* begin, const char* end)
{
    // The check runs after each digit, so value stays far below the long long limit, and adding or
    // subtracting an int context count later cannot overflow. Text without a leading digit gives
    // 0.
    const long long limit = 1000000000000LL;
    long long value = 0;
    for (const char* p = begin; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            return limit;
    }
    return value;
}
} // namespace

// A message that names a line stays pending in m_error_line while continuation lines pass through.
// The first other line prints the source excerpt and is then itself tested as a new message. If
// the log ends while a message is pending, its excerpt appears only when log_error_context is
// called.
void Compiler_message_context::operator()(const char* line) const
{
    if (!line)
        line = "";
    if (m_error_line >= 0) {
        if (m_continuation && m_continuation.match(line, nullptr)) {
            m_receiver(line);
            return;
        }
        log_error_context();
    }
    if (!m_message)
        return;
    // Entry 0 is the whole match and entry 1 the first group, which must capture the line number.
    // If it captures none, m_error_line stays negative: the message is forwarded without an
    // excerpt, and continuation lines after it are not recognised as such.
    std::vector<REGEX::regmatch_t> matches(m_message.nr_of_matches());
    if (!m_message.match(line, matches.data()))
        return;
    // A pattern without a group, or whose group took no part, names no line.
    if (matches.size() > 1 && matches[1].rm_so >= 0 && matches[1].rm_eo >= matches[1].rm_so)
        m_error_line = read_line_number(line + matches[1].rm_so, line + matches[1].rm_eo);
    std::string out = m_prefix + line;
    m_receiver(out.c_str());
}

void Compiler_message_context::log_error_context() const
{
    if (m_error_line < 0)
        return;
    if (m_context_lines >= 0) {
        m_range.set_line_range(m_error_line - m_context_lines, m_error_line + m_context_lines);
        STRING::split_lines(m_source, m_range);
        m_receiver("");
    }
    // Clearing the pending line keeps the same excerpt from being printed twice.
    m_error_line = -1;
}

} // namespace LOGGING_HELPER
} // namespace SHADERDB
} // namespace QV

namespace QV {
namespace SHADERDB {

namespace {
std::string quoted_database_name(DB::Tag tag, DB::Transaction* transaction)
{
    const char* name = transaction->tag_to_name(tag);
    return name ? std::string("'") + name + "'" : std::string();
}
} // namespace

// The database name is added only when it differs from the declaration's own name, as in
// class:'a'('b') tag<12>. If the declaration cannot be read, the tag alone still identifies it.
std::string get_shader_class_info(DB::Tag declaration, DB::Transaction* transaction)
{
    std::string out = "class:";
    if (transaction && declaration.is_valid()) {
        DB::Access<FUNCDECL::Function_decl> decl(declaration, transaction);
        if (decl.get_ptr() && !decl.is_empty_stand_in()) {
            const std::string own = decl->get_name();
            if (!own.empty())
                out += "'" + own + "'";
            const char* stored = transaction->tag_to_name(declaration);
            if (stored && own != stored)
                out += std::string("('") + stored + "')";
        }
    }
    out += " tag<" + std::to_string(declaration.get_uint()) + ">";
    return out;
}

std::string get_shader_info(const std::string& prefix, DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid())
        return prefix + " <null_tag>";
    std::string out = prefix.empty() ? std::string() : prefix + " ";
    // The class id is checked before the element is accessed as a Function or a declaration, since
    // the tag may refer to any kind of element.
    const unsigned int class_id = transaction ? transaction->get_class_id(tag) : 0;
    if (class_id == FUNCTION::Function::CLASS_ID) {
        DB::Access<FUNCTION::Function> function(tag, transaction);
        if (function.get_ptr()) {
            out += "instance:" + quoted_database_name(tag, transaction) + " tag<" +
                   std::to_string(tag.get_uint()) + "> ";
            return out + get_shader_class_info(function->get_decl(), transaction);
        }
    } else if (class_id == FUNCDECL::Function_decl::CLASS_ID) {
        return out + get_shader_class_info(tag, transaction);
    }
    return out + "<non-shader>";
}

DB::Tag get_material(DB::Tag tag, DB::Transaction* transaction)
{
    if (!transaction || !tag.is_valid() || transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return DB::Tag();
    DB::Access<FUNCTION::Function> function(tag, transaction);
    return function.get_ptr() ? DB::Tag(function->get_material()) : DB::Tag();
}

// Only the first entry of each group is compared, so a shader further down a group gives -1. If a
// shader leads several groups, the lowest type wins.
int find_material_component_type(DB::Tag tag, DB::Transaction* transaction)
{
    const DB::Tag material_tag = get_material(tag, transaction);
    if (!material_tag.is_valid())
        return -1;
    DB::Access<MATERIAL::Material> material(material_tag, transaction);
    if (!material.get_ptr())
        return -1;
    for (int type = 0; type < MATERIAL::SHADER_TYPE_COUNT; ++type) {
        const GROUP::Group* group = material->get_group(static_cast<MATERIAL::Shader_type>(type));
        if (group && group->count() > 0 && group->get(0) == tag)
            return type;
    }
    return -1;
}

bool is_bsdf_material_component(DB::Tag tag, DB::Transaction* transaction)
{
    const int type = find_material_component_type(tag, transaction);
    return type == MATERIAL::SHADER_SURFACE_BSDF || type == MATERIAL::SHADER_VOLUME_BSDF ||
           type == MATERIAL::SHADER_LIGHT_BSDF;
}

std::string get_material_component(DB::Tag tag, DB::Transaction* transaction)
{
    const int type = find_material_component_type(tag, transaction);
    // The -1 for "not found" must be handled before the cast, as it is no Shader_type.
    return type < 0 ? std::string() : MATERIAL::shader_type_to_name(static_cast<MATERIAL::Shader_type>(type));
}

// Appends to what result already holds. With ":" as separator, "a" and the paths "", "b" give
// "a:b"; skipping empty paths avoids doubled separators.
void transform_paths_into_path_list(std::string& result, const std::vector<std::string>& paths)
{
    const std::string separator = HAL::Ospath::get_path_set_separator();
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        if (!result.empty())
            result += separator;
        result += path;
    }
}

} // namespace SHADERDB
} // namespace QV
