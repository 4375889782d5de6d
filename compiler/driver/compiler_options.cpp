// Compile options, message lists and the plug-ins' log object.
#include "compiler/driver/compiler_options.h"

#include "base/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace QV {
namespace COMPILER {

using SYNTAX_TREE::Compiler_error;

namespace {

bool usable_key(const char* key)
{
    return key && *key;
}

const Korvid_message& blank_message()
{
    static const Korvid_message blank = to_korvid_message(
        Compiler_error(nullptr, -1, -1, -1, static_cast<Compiler_error::Error_code>(0), nullptr, 0));
    return blank;
}

// The index-th entry of the chosen list of every record, laid end to end.
template <class List_of>
const Korvid_message& entry_at(const std::list<Korvid_error>& records, int index, List_of list)
{
    if (index < 0)
        return blank_message();
    size_t remaining = static_cast<size_t>(index);
    for (const Korvid_error& record : records) {
        const std::vector<Korvid_message>& entries = list(record);
        if (remaining < entries.size())
            return entries[remaining];
        remaining -= entries.size();
    }
    return blank_message();
}

const std::vector<Korvid_message>& errors_of(const Korvid_error& record)
{
    return record.errors;
}

const std::vector<Korvid_message>& messages_of(const Korvid_error& record)
{
    return record.messages;
}

int text_length(const Korvid_message& message)
{
    return static_cast<int>(message.text.size());
}

void copy_text(const Korvid_message& message, char* buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    const size_t size = message.text.size();
    const size_t kept = size < static_cast<size_t>(length - 1) ? size : length - 1;
    std::memcpy(buffer, message.text.data(), kept);
    buffer[kept] = '\0';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Options

Compiler_options::Compiler_options(Shader_type type, bool generate_main, const char* shader_name)
{
    if (const char* kind = VSDK::shader_kind_name(type))
        m_options["shader_type"] = kind;
    m_options["generate_main"] = generate_main ? "true" : "false";
    // Stored also when empty, which set() would refuse.
    m_options["shader_name"] = shader_name ? shader_name : "";
}

Compiler_options::~Compiler_options()
{
    for (auto& entry : m_interfaces)
        if (entry.second)
            entry.second->release();
}

VSDK::Interface* Compiler_options::get_interface(int id)
{
    if (id != VSDK::ID_COMPILER_OPTIONS)
        return nullptr;
    reference();
    return static_cast<VSDK::ICompiler_options*>(this);
}

void Compiler_options::set(const char* key, const char* value)
{
    if (!usable_key(key))
        return;
    if (value && *value)
        m_options[key] = value;
    else
        m_options.erase(key);
}

const char* Compiler_options::get(const char* key) const
{
    if (!usable_key(key))
        return nullptr;
    auto found = m_options.find(key);
    return found == m_options.end() ? nullptr : found->second.c_str();
}

bool Compiler_options::test(const char* key, const char* value) const
{
    const char* stored = get(key);
    return stored && value && std::strcmp(stored, value) == 0;
}

void Compiler_options::set_interface_option(const char* key, VSDK::Interface* value)
{
    if (!key)
        return;
    // Taken before the old one goes, so that setting the same interface again keeps it alive.
    if (value)
        value->reference();
    VSDK::Interface*& slot = m_interfaces[key];
    if (slot)
        slot->release();
    slot = value;
}

VSDK::Interface* Compiler_options::get_interface_option(const char* key) const
{
    if (!key)
        return nullptr;
    auto found = m_interfaces.find(key);
    if (found == m_interfaces.end() || !found->second)
        return nullptr;
    found->second->reference();
    return found->second;
}

bool Compiler_options::get_option(int index, const char** key, const char** value) const
{
    if (index < 0 || index >= get_option_count())
        return false;
    auto entry = m_options.begin();
    std::advance(entry, index);
    if (key)
        *key = entry->first.c_str();
    if (value)
        *value = entry->second.c_str();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Message lists

Korvid_message to_korvid_message(const Compiler_error& message)
{
    Korvid_message record;
    record.code = static_cast<int>(message.code);
    record.file = message.file ? message.file : "";
    record.line = message.line;
    record.start_offset = message.start_offset;
    record.end_offset = message.end_offset;
    record.argument = message.argument ? message.argument : "";
    record.number = message.number;
    record.severity = message.severity;
    std::unique_ptr<char[]> text(message.get_error_string());
    record.text = text ? text.get() : "";
    return record;
}

VSDK::Interface* Compiler_errors_wrapper::get_interface(int id)
{
    if (id != VSDK::ID_COMPILER_ERRORS)
        return nullptr;
    reference();
    return static_cast<VSDK::ICompiler_errors*>(this);
}

int Compiler_errors_wrapper::count() const
{
    size_t total = 0;
    for (const Korvid_error& record : m_records)
        total += record.errors.size();
    return static_cast<int>(total);
}

int Compiler_errors_wrapper::get_msg_count() const
{
    size_t total = 0;
    for (const Korvid_error& record : m_records)
        total += record.messages.size();
    return static_cast<int>(total);
}

const Korvid_message& Compiler_errors_wrapper::error_at(int index) const
{
    return entry_at(m_records, index, &errors_of);
}

const Korvid_message& Compiler_errors_wrapper::message_at(int index) const
{
    return entry_at(m_records, index, &messages_of);
}

int Compiler_errors_wrapper::get_error_string_length(int index) const
{
    return text_length(error_at(index));
}

void Compiler_errors_wrapper::get_error_string(int index, char* buffer, int length) const
{
    copy_text(error_at(index), buffer, length);
}

int Compiler_errors_wrapper::get_msg_string_length(int index) const
{
    return text_length(message_at(index));
}

void Compiler_errors_wrapper::get_msg_string(int index, char* buffer, int length) const
{
    copy_text(message_at(index), buffer, length);
}

int Compiler_errors_wrapper::get_msg_severity(int index) const
{
    const int severity = message_at(index).severity;
    return severity == Korvid_message::WARNING || severity == Korvid_message::NOTE ? severity : 0;
}

// ---------------------------------------------------------------------------------------------
// Log object

namespace {

void pass_on(int number, int severity, const char* format, va_list args)
{
    char text[Log_wrapper::TEXT_LIMIT + 1];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    if (LOG::vsdk_log)
        LOG::vsdk_log->message(SYSTEM::M_COMP, LOG::ILogger::COMP, number, severity, text);
}

} // namespace

VSDK::Interface* Log_wrapper::get_interface(int id)
{
    if (id != VSDK::ID_LOG)
        return nullptr;
    reference();
    return static_cast<VSDK::ILog*>(this);
}

void Log_wrapper::info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pass_on(0, LOG::SEV_INFO, format, args);
    va_end(args);
}

void Log_wrapper::warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pass_on(1, LOG::SEV_WARNING, format, args);
    va_end(args);
}

void Log_wrapper::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pass_on(6, LOG::SEV_ERROR, format, args);
    va_end(args);
}

} // namespace COMPILER
} // namespace QV
