// The options of a compile, its message lists as the programming interface shows them, and
// the log object handed to code-generator plug-ins.
#pragma once

#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/vsdk/icompiler.h"
#include "compiler/vsdk/interface_impl.h"
#include "compiler/vsdk/shader_kinds.h"
#include "shadergraph/model/korvid_source.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

// The kind of shader the options are preset for.
enum Shader_type {
    SHADER_GENERIC = VSDK::SHADER_KIND_GENERIC,
    SHADER_SURFACE = VSDK::SHADER_KIND_SURFACE,
    SHADER_LIGHT = VSDK::SHADER_KIND_LIGHT,
    SHADER_ENVIRONMENT = VSDK::SHADER_KIND_ENVIRONMENT,
    SHADER_VOLUME = VSDK::SHADER_KIND_VOLUME,
    SHADER_DISPLACEMENT = VSDK::SHADER_KIND_DISPLACEMENT,
    SHADER_LENS = VSDK::SHADER_KIND_LENS
};

class Compiler_options : public VSDK::Interface_impl<VSDK::ICompiler_options> {
public:
    Compiler_options() {}
    // Presets "shader_type" (for the kinds 0 to 6 only), "generate_main" and "shader_name"
    // (the empty text for a null name).
    Compiler_options(Shader_type type, bool generate_main, const char* shader_name);

    VSDK::Interface* get_interface(int id) override;

    void set(const char* key, const char* value) override;
    const char* get(const char* key) const override;
    bool test(const char* key, const char* value) const override;
    void set_interface_option(const char* key, VSDK::Interface* value) override;
    VSDK::Interface* get_interface_option(const char* key) const override;
    int get_option_count() const override { return static_cast<int>(m_options.size()); }
    bool get_option(int index, const char** key, const char** value) const override;

private:
    ~Compiler_options() override;

    // Ordered by byte comparison of the keys.
    std::map<std::string, std::string> m_options;
    std::map<std::string, VSDK::Interface*> m_interfaces;
};

// A compiler message as the message records keep it (the records the graph model's reader
// hands out too), with the text it is shown with.
Korvid_message to_korvid_message(const SYNTAX_TREE::Compiler_error& message);

class Compiler_errors_wrapper : public VSDK::Interface_impl<VSDK::ICompiler_errors> {
public:
    Compiler_errors_wrapper() {}

    VSDK::Interface* get_interface(int id) override;

    int count() const override;
    int get_error_code(int index) const override { return error_at(index).code; }
    int get_line(int index) const override { return error_at(index).line; }
    int get_start_offset(int index) const override { return error_at(index).start_offset; }
    int get_end_offset(int index) const override { return error_at(index).end_offset; }
    int get_error_string_length(int index) const override;
    void get_error_string(int index, char* buffer, int length) const override;
    int get_msg_count() const override;
    int get_msg_error_code(int index) const override { return message_at(index).code; }
    int get_msg_line(int index) const override { return message_at(index).line; }
    int get_msg_start_offset(int index) const override { return message_at(index).start_offset; }
    int get_msg_end_offset(int index) const override { return message_at(index).end_offset; }
    int get_msg_string_length(int index) const override;
    void get_msg_string(int index, char* buffer, int length) const override;
    int get_msg_severity(int index) const override;

    // The records, in order; callers append to them.
    std::list<Korvid_error>& get_records() { return m_records; }
    void clear_messages() { m_records.clear(); }

private:
    ~Compiler_errors_wrapper() override {}

    // The index-th entry of the records' lists laid end to end; a shared blank message
    // outside them.
    const Korvid_message& error_at(int index) const;
    const Korvid_message& message_at(int index) const;

    std::list<Korvid_error> m_records;
};

// Passes plug-in messages to the process's logger as finished texts under the compiler
// module: errors with number 6, warnings with number 1, information without one.
class Log_wrapper : public VSDK::Interface_impl<VSDK::ILog> {
public:
    // The longest text passed on, without its terminating zero.
    static const int TEXT_LIMIT = 1023;

    Log_wrapper() {}

    // The logger behind it is no interface object, so the target is the wrapper itself.
    VSDK::Interface* get_interface(int id) override;

    void info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) override __attribute__((format(printf, 2, 3)));

private:
    ~Log_wrapper() override {}
};

} // namespace COMPILER
} // namespace QV
