// The text scene parser: `qv_yyparse` reads statements from the context's files until the
// input ends, a render statement (or, in an assembly, a root statement) pauses it, or a
// statement fails; `Parser` is the importer's handle on one context and its files.
//
//   Parser parser(env, assembly);
//   parser.open("room.qv", nullptr);
//   parser.init(transaction);
//   while (parser.parse() && !parser.is_eof()) ...   // one render statement per call
#ifndef IMPEXP_QVTEXT_QV_PARSER_H
#define IMPEXP_QVTEXT_QV_PARSER_H

#include "impexp/qvtext/qv_context.h"

#include <string>

namespace QV {
namespace IMPQV {

class Grammar;

// What `qv_yyparse` answers.
enum Parse_result {
    PARSE_COMPLETE = 0,  // the input ended after whole statements
    PARSE_FAILED = 1,    // a syntax error, a closed transaction, or a stack too deep
    PARSE_RENDER = 100,  // paused after a render or root statement
    PARSE_FRAME = 101,   // paused after a frame block
};

int qv_yyparse(Context& context);
// The parser's own messages carry no file or line; the caller adds them.
void qv_yyerror(const char* text);
void echo(const char* text);
// The generated parser over one parse call's state.
int run_grammar(Grammar& grammar);

class Parser {
public:
    Parser(Import_env& env, SCENE::Assembly_base* assembly);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool open(const char* file_name, const char* scope_name);
    void init(DB::Transaction* transaction) { m_context.init(transaction); }
    // False when the step failed; true when it paused or the input ended (`is_eof`).
    bool parse();
    void close();
    bool is_eof() const { return m_eof; }
    void set_progress_frequency(unsigned frequency) { m_context.set_progress_frequency(frequency); }
    std::string get_current_file_name();
    DB::Tag get_rootgroup() const { return m_context.scene_tracker.get_rootgroup(); }
    DB::Tag get_camera_inst() const { return m_context.scene_tracker.get_camera_inst(); }
    DB::Tag get_options() const { return m_context.scene_tracker.get_options(); }
    Context& get_context() { return m_context; }

private:
    Context m_context;
    bool m_eof = true;
    bool m_namespace_pushed = false;
};

} // namespace IMPQV
} // namespace QV

#endif
