// One message of the compiler: where it applies, which catalogue text, its arguments and
// its severity.
#pragma once

namespace QV {
namespace SYNTAX_TREE {

class St_node;

class Compiler_error {
public:
    // Codes of the message catalogue; 70 is not assigned.
    enum Error_code : int {
        SYNTAX_ERROR = 1,
        BOOLEAN_ARRAY_SIZE = 2,
        ILLEGAL_ARRAY_SIZE = 3,
        ARRAY_SIZE_NOT_CONST = 4,
        UNKNOWN_TYPE = 5,
        UNKNOWN_VARIABLE = 9,
        UNKNOWN_FUNCTION = 13,
        NO_MATCHING_OVERLOAD = 15,
        AMBIGUOUS_CALL = 16,
        UNABLE_TO_OPEN_FILE = 28,
        UNABLE_TO_OPEN_IMPORT = 29,
        ENUM_NON_INTEGER = 34,
        FAILED_TO_OPEN_FILE = 81,
        INCOMPATIBLE_VERSION = 84,
        RECURSIVE_FUNCTION = 111,
        RECURSION_NOTE = 112,
        VERSION_NOT_FIRST = 118,
        FIRST_CODE = 1,
        LAST_CODE = 126
    };

    enum Severity { ERROR = 0, WARNING = 1, NOTE = 2 };

    static const int MESSAGE_LIMIT = 2048;

    Compiler_error(const char* file, int line, int start_offset, int end_offset, Error_code code,
                   const char* argument, int number);
    Compiler_error(const St_node* node, Error_code code, const char* argument,
                   const char* second_argument);
    Compiler_error(const St_node* node, Error_code code, const char* argument, int number);
    Compiler_error(const Compiler_error& other);
    Compiler_error& operator=(const Compiler_error& other);
    ~Compiler_error();

    // The message text for `file_name`, cut to size - 1 characters and NUL-terminated.
    void build_error_string(const char* file_name, char* buffer, int size) const;
    // A new array (freed by the caller with delete[]) of at most MESSAGE_LIMIT - 1 characters.
    char* get_error_string() const;
    void output_to_log() const;

    // The Korvid language version this compiler reads: the text that fills the
    // compiler-version placeholder of the version message, and what the driver reports.
    static constexpr const char* LANGUAGE_VERSION = "1.1";

    char* file;
    int line;
    int start_offset;
    int end_offset;
    Error_code code;
    char* argument;
    char* second_argument;
    int number;
    int severity;

private:
    void copy_from(const Compiler_error& other);
};

} // namespace SYNTAX_TREE
} // namespace QV
