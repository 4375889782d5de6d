/*
 * Stores compiler messages and turns them into text. A constructor copies the place and the
 * arguments; build_error_string later finds the catalogue entry for the code, picks one of its
 * texts, gathers the values that text asks for and fills them in. get_error_string and
 * output_to_log both go through it with the stored file name. Each object owns its three strings,
 * and copying duplicates them.
 */
#include "compiler/syntax_tree/syntax_tree_error.h"

#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/system/module_ids.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/syntax_tree/syntax_tree_messages.inc"

namespace QV {
namespace SYNTAX_TREE {

namespace {

// Copied like a real name, so the destructor can delete[] `file` without telling the two apart.
const char unknown_file[] = "<unknown>";

// Searches linearly and gives null for a code without an entry, which build_error_string accepts.
const Catalogue_entry* find_entry(int code)
{
    for (const Catalogue_entry& entry : catalogue)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

// A severity other than WARNING or NOTE reads as an error.
const char* severity_word(int severity)
{
    if (severity == Compiler_error::WARNING)
        return "warning";
    if (severity == Compiler_error::NOTE)
        return "note";
    return "error";
}

// Fills the %s and %d placeholders of a catalogue text in order from `values`; the texts
// themselves are constants, arguments are copied verbatim and never read as formats.
void fill(std::string* out, const char* text, const std::string* values, size_t count)
{
    size_t next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            if (next < count)
                out->append(values[next]);
            // Advances even when the values have run out, so a surplus placeholder disappears from
            // the output.
            ++next;
            ++p;
            continue;
        }
        out->push_back(*p);
    }
}

} // namespace

Compiler_error::Compiler_error(const char* file_name, int line_, int start, int end,
                               Error_code code_, const char* argument_, int number_)
    : file(STRING::dup(file_name ? file_name : unknown_file)), line(line_), start_offset(start),
      end_offset(end), code(code_), argument(STRING::dup(argument_)), second_argument(nullptr),
      number(number_), severity(ERROR)
{
}

// A null node gives "<unknown>" as the file and -1 for the line and both offsets.
Compiler_error::Compiler_error(const St_node* node, Error_code code_, const char* argument_,
                               const char* second_argument_)
    : file(STRING::dup(node && node->get_file() ? node->get_file() : unknown_file)),
      line(node ? node->get_line() : -1), start_offset(node ? node->get_start_offset() : -1),
      end_offset(node ? node->get_end_offset() : -1), code(code_), argument(STRING::dup(argument_)),
      second_argument(STRING::dup(second_argument_)), number(0), severity(ERROR)
{
}

Compiler_error::Compiler_error(const St_node* node, Error_code code_, const char* argument_,
                               int number_)
    : file(STRING::dup(node && node->get_file() ? node->get_file() : unknown_file)),
      line(node ? node->get_line() : -1), start_offset(node ? node->get_start_offset() : -1),
      end_offset(node ? node->get_end_offset() : -1), code(code_), argument(STRING::dup(argument_)),
      second_argument(nullptr), number(number_), severity(ERROR)
{
}

// The pointers are nulled first because copy_from frees the old strings, and deleting null does
// nothing.
Compiler_error::Compiler_error(const Compiler_error& other)
    : file(nullptr), argument(nullptr), second_argument(nullptr)
{
    copy_from(other);
}

Compiler_error& Compiler_error::operator=(const Compiler_error& other)
{
    if (this != &other)
        copy_from(other);
    return *this;
}

void Compiler_error::copy_from(const Compiler_error& other)
{
    // All three copies are made before an old string is freed, so an exception while copying
    // leaves this object's own strings in place.
    char* new_file = STRING::dup(other.file);
    char* new_argument = STRING::dup(other.argument);
    char* new_second = STRING::dup(other.second_argument);
    delete[] file;
    delete[] argument;
    delete[] second_argument;
    file = new_file;
    argument = new_argument;
    second_argument = new_second;
    line = other.line;
    start_offset = other.start_offset;
    end_offset = other.end_offset;
    code = other.code;
    number = other.number;
    severity = other.severity;
}

Compiler_error::~Compiler_error()
{
    delete[] file;
    delete[] argument;
    delete[] second_argument;
}

void Compiler_error::build_error_string(const char* file_name, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return;
    std::string text;
    const Catalogue_entry* entry = find_entry(code);
    // A code without a catalogue entry still gets the prefix, with no text after it. Entries that
    // are not located go out without file, line and severity.
    bool located = !entry || entry->located;
    if (located) {
        std::string prefix[3] = {file_name ? file_name : "(null)", std::to_string(line),
                                 severity_word(severity)};
        fill(&text, "%s:%d: %s: ", prefix, 3);
    }
    if (entry) {
        // Some entries hold several texts. Code 74 picks by number: 1 takes text 0, 2 takes text
        // 1, anything else text 2. The others switch to text 1 when an optional argument is null.
        int choice = 0;
        switch (static_cast<int>(code)) {
        case 74:
            choice = number == 1 ? 0 : number == 2 ? 1 : 2;
            break;
        case 77:
        case 86:
        case 87:
        case 112:
        case 116:
            choice = second_argument ? 0 : 1;
            break;
        case 84:
            choice = argument ? 0 : 1;
            break;
        default:
            break;
        }
        const Catalogue_text& chosen = entry->texts[choice];
        // Room for three values, so a catalogue text may name at most three of the letters handled
        // below.
        std::string values[3];
        size_t count = 0;
        // Each letter adds one value in placeholder order: "ab" with argument "x" and no second
        // argument gives "x" and "(null)".
        for (const char* v = chosen.values; *v; ++v) {
            switch (*v) {
            case 'a':
                values[count++] = argument ? argument : "(null)";
                break;
            case 'b':
                values[count++] = second_argument ? second_argument : "(null)";
                break;
            case 'n':
                values[count++] = std::to_string(number);
                break;
            case 'v':
                values[count++] = LANGUAGE_VERSION;
                break;
            }
        }
        fill(&text, chosen.text, values, count);
    }
    size_t length = text.size();
    // Leaves one byte for the terminator: with size 10, a text of 25 characters is cut to 9.
    if (length > static_cast<size_t>(size - 1))
        length = size - 1;
    memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

char* Compiler_error::get_error_string() const
{
    char buffer[MESSAGE_LIMIT];
    build_error_string(file, buffer, MESSAGE_LIMIT);
    return STRING::dup(buffer);
}

void Compiler_error::output_to_log() const
{
    if (!LOG::mod_log)
        return;
    char buffer[MESSAGE_LIMIT];
    build_error_string(file, buffer, MESSAGE_LIMIT);
    // The message is passed as an argument to "%s", so a percent sign in it is not read as a
    // format.
    LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 1, "%s", buffer);
}

} // namespace SYNTAX_TREE
} // namespace QV
