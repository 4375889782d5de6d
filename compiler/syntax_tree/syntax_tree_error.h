// One message of the compiler: where it applies, which catalogue text, its arguments and
// its severity.
#pragma once

namespace QV {
namespace SYNTAX_TREE {

// Declares the record the compiler keeps for one message, and the codes that select its text. An
// object is made either from an explicit place or from a syntax tree node, and it keeps its own
// copies of the strings, so it can outlive the texts it was built from. The message text is not
// stored: it is put together from the fields on each request, so a change to the severity or
// number shows in the next one.
class St_node;

class Compiler_error {
public:
    // Codes of the message catalogue (syntax_tree_messages.inc holds their texts), named
    // after what the text says; 70 is not assigned. Hosts read the numbers through the
    // programming interface, so they never change.
    enum Error_code : int {
        SYNTAX_ERROR = 1,
        BOOLEAN_ARRAY_SIZE = 2,
        ILLEGAL_ARRAY_SIZE = 3,
        ARRAY_SIZE_NOT_CONST = 4,
        UNKNOWN_TYPE = 5,
        NOT_A_STRUCT = 6,
        MEMBER_NAMED_AS_CLASS = 7,
        UNKNOWN_MEMBER = 8,
        UNKNOWN_VARIABLE = 9,
        NESTED_TYPE = 10,
        NESTED_DECLARATION = 11,
        UNKNOWN_METHOD = 12,
        // The environment walk passes this code and the next one as the plain numbers 13 and 14.
        UNKNOWN_FUNCTION = 13,
        UNKNOWN_OPERATOR = 14,
        NO_MATCHING_OVERLOAD = 15,
        AMBIGUOUS_CALL = 16,
        STRUCT_METHODS = 17,
        UNNAMED_STRUCT = 18,
        STRUCT_MEMBER_INITIALIZER = 19,
        INDEX_NON_ARRAY = 20,
        NEGATIVE_INDEX = 21,
        INDEX_RANGE = 22,
        STRUCT_IN_STRUCT = 23,
        REDEFINED_VARIABLE = 24,
        REDEFINED_FUNCTION = 25,
        REDEFINED_METHOD = 26,
        REDEFINED_PARAMETER = 27,
        UNABLE_TO_OPEN_FILE = 28,
        UNABLE_TO_OPEN_IMPORT = 29,
        ARRAY_INIT_ELEMENT_TYPE = 30,
        ARRAY_INIT_OF_NON_ARRAY = 31,
        ARRAY_INIT_SIZE = 32,
        ARRAY_INIT_OUTSIDE_DECLARATION = 33,
        ENUM_NON_INTEGER = 34,
        REDEFINED_TYPE = 35,
        REDEFINED_ENUM_VALUE = 36,
        UNEXPECTED_ELSE = 37,
        UNEXPECTED_ENDIF = 38,
        MACRO_PARAMETER_COUNT = 39,
        UNEXPECTED_END_OF_FILE = 40,
        MACRO_DEFINITION_SYNTAX = 41,
        MACRO_EXPRESSION = 42,
        UNKNOWN_DIRECTIVE = 43,
        UNKNOWN_PARENT = 44,
        PARENT_VARIABLE_REDEFINED = 45,
        RETURN_IN_VOID = 46,
        RETURN_VALUE_EXPECTED = 47,
        RETURN_INCOMPATIBLE = 48,
        MISSING_RETURN = 49,
        TECHNIQUE_WITHOUT_MAIN = 50,
        TECHNIQUE_WITH_PARAMETERS = 51,
        UNKNOWN_BLOCK = 52,
        BRDF_UNSUPPORTED = 53,
        MEMBER_VARIABLES_UNSUPPORTED = 54,
        SHADER_EVENTS_UNSUPPORTED = 55,
        EMPTY_XKVD = 56,
        IMPORT_HAS_ERRORS = 57,
        // Used where the whole message is supplied by the caller, as for expressions nested too
        // deeply.
        FREE_TEXT = 58,
        INITIALIZER_TYPE = 59,
        ARRAY_INITIALIZER_SIZE = 60,
        INITIALIZER_NOT_CONSTANT = 61,
        TEST_NOT_BOOL = 62,
        FOREACH_TYPE = 63,
        SWITCH_TYPE = 64,
        CASE_TYPE = 65,
        DUPLICATE_CASE = 66,
        CONDITIONAL_TYPES = 67,
        BREAK_OUTSIDE = 68,
        CONTINUE_OUTSIDE = 69,
        ILLEGAL_INDEX = 71,
        CONSTRUCTOR_ARGUMENT = 72,
        CALL_ARGUMENT = 73,
        // The number stored with the error chooses among this entry's three texts.
        LEFT_OPERATOR_ARGUMENT = 74,
        CONSTRUCTOR_ARGUMENT_COUNT = 75,
        CALL_ARGUMENT_COUNT = 76,
        // Has a second wording for the case that no second argument is given, as do codes 86, 87,
        // 112 and 116.
        NO_SUCH_MEMBER = 77,
        SYSTEM_ERROR = 78,
        MISSING_SHADER_CLASS = 79,
        STATE_AS_ARGUMENT = 80,
        FAILED_TO_OPEN_FILE = 81,
        UNKNOWN_QUALIFIED_TYPE = 82,
        REDEFINED_IDENTIFIER = 83,
        // Here the first argument is the optional one, and a null selects the second wording.
        INCOMPATIBLE_VERSION = 84,
        LVALUE_REQUIRED = 85,
        BAD_INPUT = 86,
        BAD_OUTPUT = 87,
        INVALID_AMBREL_CLASS_NAME = 88,
        INVALID_CLASS_NAME = 89,
        INVALID_NODE_NAME = 90,
        INVALID_PARAMETER_NAME = 91,
        XML_FILE_ERROR = 92,
        XML_STRING_ERROR = 93,
        MACRO_REDEFINITION = 94,
        INVALID_IDENTIFIER = 95,
        INVALID_CTOR_DTOR_NAME = 96,
        MAIN_NOT_VOID = 97,
        UNDECLARED_OUTSIDE = 98,
        DECLARED_NOT_DEFINED = 99,
        NOT_READABLE = 100,
        PREVIOUS_DEFINITION = 101,
        SHADOWED_PARAMETER = 102,
        OPERATOR_FORM = 103,
        MIXED_SWIZZLE = 104,
        NOT_A_SWIZZLE = 105,
        SWIZZLE_RANGE = 106,
        ILLEGAL_ASSIGNMENT = 107,
        ILLEGAL_MAIN_ASSIGNMENT = 108,
        NOT_A_FUNCTION = 109,
        DIFFERENT_REDECLARATION = 110,
        RECURSIVE_FUNCTION = 111,
        RECURSION_NOTE = 112,
        UNHANDLED_CASE = 113,
        DEFAULT_WITHOUT_CASE = 114,
        UNREACHABLE = 115,
        DEPRECATED_USE = 116,
        INTERNAL_ERROR = 117,
        VERSION_NOT_FIRST = 118,
        EXTRA_QUALIFICATION = 119,
        NOT_A_DEFINITION = 120,
        UNION_UNSUPPORTED = 121,
        UNUSED_VARIABLE = 122,
        EXTERNAL_NOT_INPUT = 123,
        EXTERNAL_ANNOTATION_IGNORED = 124,
        EXTERNAL_NAME_USED = 125,
        GLOBAL_VARIABLE = 126,
        // The bounds repeat the values of the first and last codes. A new code at the end has to
        // move LAST_CODE with it, and a loop from one bound to the other also meets the unassigned
        // 70.
        FIRST_CODE = 1,
        LAST_CODE = 126
    };

    // The constructors that take a place or a node set ERROR, so a warning or note has its
    // severity field changed after construction.
    enum Severity { ERROR = 0, WARNING = 1, NOTE = 2 };

    // Size in bytes of the buffer a message is built in, terminator included, so 2047 characters
    // remain for the text.
    static const int MESSAGE_LIMIT = 2048;

    // A null file name is replaced by "<unknown>".
    Compiler_error(const char* file, int line, int start_offset, int end_offset, Error_code code,
                   const char* argument, int number);
    Compiler_error(const St_node* node, Error_code code, const char* argument,
                   const char* second_argument);
    // Differs from the constructor above only in the type of the last argument. A literal 0
    // selects this one, while nullptr selects the one with a second text and leaves the number 0.
    Compiler_error(const St_node* node, Error_code code, const char* argument, int number);
    Compiler_error(const Compiler_error& other);
    Compiler_error& operator=(const Compiler_error& other);
    ~Compiler_error();

    // The message text for `file_name`, cut to size - 1 characters and NUL-terminated.
    void build_error_string(const char* file_name, char* buffer, int size) const;
    // A new array (freed by the caller with delete[]) of at most MESSAGE_LIMIT - 1 characters.
    char* get_error_string() const;
    // Does nothing when there is no log module.
    void output_to_log() const;

    // The Korvid language version this compiler reads: the text that fills the
    // compiler-version placeholder of the version message, and what the driver reports.
    static constexpr const char* LANGUAGE_VERSION = "1.1";

    // Owned by the object, like the two arguments below, and freed with delete[]. Code that
    // replaces one of these pointers must free the old array and store one made with new[].
    char* file;
    // -1 when the error was made from a null node, as are the two offsets.
    int line;
    int start_offset;
    int end_offset;
    Error_code code;
    // May be null; the text then shows "(null)" or, for some codes, uses another wording.
    char* argument;
    char* second_argument;
    // Printed where a text asks for it, and also the selector among the texts of code 74.
    int number;
    // Holds a Severity value and affects only the word in the message prefix.
    int severity;

private:
    // Frees the strings held so far, so the three pointers must be null or owned before it is
    // called.
    void copy_from(const Compiler_error& other);
};

} // namespace SYNTAX_TREE
} // namespace QV
