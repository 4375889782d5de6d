/*
 * Runs one parse step at a time over the context's files and reduces its outcome to success or
 * failure for the caller. A successful open has to come first, since the end-of-input flag starts
 * out set and only open lowers it. The context outlives the steps, so a paused parse goes on from
 * the files it holds, while the grammar state is built anew for each step.
 */
#include "impexp/qvtext/qv_parser.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvtext/qv_actions.h"
#include "impexp/qvtext/qv_log.h"

#include <cstring>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

void qv_yyerror(const char* text)
{
    if (!mod_log)
        return;
    // The generated parser says "memory exhausted" when its stack would pass its cap.
    if (std::strcmp(text, "memory exhausted") == 0)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, 42,
                       "yacc out of memory: the statements nest too deep to be read");
    else
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, 42, "%s", text);
}

void echo(const char* text)
{
    if (mod_log)
        mod_log->info(SYSTEM::M_IQV, ILogger::IO, "%s", text ? text : "");
}

int qv_yyparse(Context& context)
{
    Grammar grammar(context);
    const int result = run_grammar(grammar);
    // A nonzero result, such as the 2 a Bison parser gives for an exhausted stack, becomes
    // PARSE_FAILED. A pause travels separately in grammar.stop, where zero means the input ended.
    if (result != 0)
        return PARSE_FAILED;
    return grammar.stop ? grammar.stop : PARSE_COMPLETE;
}

Parser::Parser(Import_env& env, SCENE::Assembly_base* assembly) : m_context(env, assembly) {}

Parser::~Parser() { close(); }

bool Parser::open(const char* file_name, const char* scope_name)
{
    if (scope_name) {
        m_context.activate_assembly();
        m_context.push_namespace(scope_name);
        m_namespace_pushed = true;
    }
    if (!m_context.push_file(file_name))
        return false;
    m_eof = false;
    return true;
}

bool Parser::parse()
{
    if (m_eof) {
        qv_log(m_context, LOG_WARNING, 51, "EOF already reached");
        return true;
    }
    const int result = qv_yyparse(m_context);
    if (result == PARSE_COMPLETE) {
        m_eof = true;
        return true;
    }
    if (result == PARSE_RENDER || result == PARSE_FRAME)
        return true;
    if (m_context.transaction_closed) {
        qv_log(m_context, LOG_ERROR, 1, "Parsing aborted due to invalid transaction");
    } else {
        const File_description* file = m_context.top_file();
        qv_log(m_context, LOG_ERROR, 41, "The error was file %s, at line %d)",
               get_current_file_name().c_str(), file ? file->line : 0);
    }
    return false;
}

void Parser::close()
{
    // Clearing the flag keeps the destructor, which closes again, from popping the scope a second
    // time.
    if (m_namespace_pushed) {
        m_context.pop_namespace();
        m_namespace_pushed = false;
    }
    m_context.clean_up();
}

std::string Parser::get_current_file_name()
{
    const File_description* file = m_context.top_file();
    return file && file->file ? file->file->get_path() : std::string();
}

} // namespace IMPQV
} // namespace QV
