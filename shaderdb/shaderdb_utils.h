// Line receivers that turn the plain-text output of outside compilers (the graphics driver's
// GLSL compiler, the Cg compiler, a C++ compiler for software shaders) into log lines: pick
// the lines that are messages, prefix them, pass continuation lines through and print the
// generated source lines around the line each message names. They chain: each hands what it
// passes to the next receiver.
#ifndef SHADERDB_SHADERDB_UTILS_H
#define SHADERDB_SHADERDB_UTILS_H

#include "base/string/string_util.h"
#include "base/system/module_ids.h"
#include "base/util/regex.h"
#include "db/core/transaction.h"

#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {
namespace LOGGING_HELPER {

using STRING::I_line_receiver;

// Logs each line as "%s". Severity is one of the logger's bits: 1 fatal, 2 error, 4 warning,
// 8 stat, 16 vstat, 32 progress, 512 debug, 1024 vdebug; any other value logs as info.
class Line_logger : public I_line_receiver {
public:
    Line_logger(int module, int severity, int category, int code)
        : m_module(module), m_severity(severity), m_category(category), m_code(code)
    {
    }
    void operator()(const char* line) const override;

private:
    int m_module;
    int m_severity;
    int m_category;
    int m_code;
};

// Passes the lines the pattern (POSIX extended) matches anywhere; drops the others.
class Pattern_filter : public I_line_receiver {
public:
    Pattern_filter(const char* pattern, const I_line_receiver& receiver);
    void operator()(const char* line) const override;

private:
    const I_line_receiver& m_receiver;
    REGEX::Regex m_pattern;
};

// Numbers lines from 1 and passes those from `first` to `last` (negative: no end) as
// "  [n] line".
class Line_range_filter : public I_line_receiver {
public:
    Line_range_filter(const I_line_receiver& receiver, long long first, long long last);
    void set_line_range(long long first, long long last);
    void operator()(const char* line) const override;

private:
    const I_line_receiver& m_receiver;
    long long m_first;
    long long m_last;
    mutable long long m_counter = 0;
};

// Picks compiler messages by a pattern whose first parenthesised subexpression captures the
// line number, passes the lines that continue a message, and after each message prints the
// source lines within `context_lines` of the line it names. The source must outlive the
// context. Call finish() after the last line.
class Compiler_message_context : public I_line_receiver {
public:
    Compiler_message_context(const char* message_pattern, const char* continuation_pattern,
                             const I_line_receiver& receiver, const char* source,
                             int context_lines);
    void set_message_prefix(const char* prefix);
    void operator()(const char* line) const override;
    void log_error_context() const;
    void finish() const { log_error_context(); }

private:
    const I_line_receiver& m_receiver;
    mutable Line_range_filter m_range;
    REGEX::Regex m_message;
    REGEX::Regex m_continuation;
    const char* m_source;
    int m_context_lines;
    mutable long long m_error_line = -1;
    std::string m_prefix = "Compiler error:  ";
};

} // namespace LOGGING_HELPER

// One line describing a shader instance or declaration for log messages:
// "<prefix> instance:'inst' tag<12> class:'decl'('lib_decl') tag<11>".
std::string get_shader_info(const std::string& prefix, DB::Tag tag, DB::Transaction* transaction);
std::string get_shader_class_info(DB::Tag declaration, DB::Transaction* transaction);

// The material a function belongs to; 0 for anything else.
DB::Tag get_material(DB::Tag tag, DB::Transaction* transaction);
// The lowest material shader type whose group the function heads, or -1.
int find_material_component_type(DB::Tag tag, DB::Transaction* transaction);
bool is_bsdf_material_component(DB::Tag tag, DB::Transaction* transaction);
// The name of that shader type, "" when the function is no component.
std::string get_material_component(DB::Tag tag, DB::Transaction* transaction);
// Appends the non-empty paths to the list text, separated by the path-list separator.
void transform_paths_into_path_list(std::string& result, const std::vector<std::string>& paths);

} // namespace SHADERDB
} // namespace QV

#endif
