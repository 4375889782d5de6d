// The text scene scanner: the tokens of a ".qv" file, one per call, for the grammar, with the
// format's preprocessing on the way ("$" directives at the start of a line, "#" comments,
// conditional regions, included files). Everything it keeps between calls is the Context's.
#ifndef IMPEXP_QVTEXT_QV_SCANNER_H
#define IMPEXP_QVTEXT_QV_SCANNER_H

#include "impexp/qvtext/qv_context.h"

#include <string>

namespace QV {
namespace IMPQV {

// Token numbers; the grammar's generator uses the same.
enum Token : int {
    T_SYMBOL = 257,
    T_INTEGER = 258,
    T_FLOATING = 259,
    T_STRING = 260,
    T_BYTE_STRING = 261,
    T_BINARY = 262,
    T_FIRST_KEYWORD = 263,
    T_CODE = 304,
    T_ARROW = 425,
    T_LAST_KEYWORD = 575,
};

// The next token; -1 at the end of the outermost file, and on every call after it.
int qv_yylex(Context* context);
// Reads one character of the innermost file into the look-ahead and returns it.
int nextchar(Context* context);
// The keyword token of `text`, or T_SYMBOL with a copy of the text as the value.
int check_keys(const char* text, Context* context);
// The keyword token of `text`, or 0 when it is none.
int keyword_token(const char* text);
// "<file>, line <n>: <text>" as an error of the text importer.
void log_error(Context* context, const char* text, int number);
// A string argument in double quotes or angle brackets, at most 1024 characters, into
// `buffer` (1025 bytes at least).
bool extract_string(Context* context, char* buffer);
// The include step of "$include": whether it succeeded, and the name read.
bool push_file(Context* context, std::string& name);
void check_def(Context* context, bool want_defined);
void check_equal(Context* context, bool want_equal);
void check_elseif(Context* context, bool with_value);

} // namespace IMPQV
} // namespace QV

#endif
