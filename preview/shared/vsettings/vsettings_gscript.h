// The command-script ("gscript", ".gsc") interpreter. A script is a header line "# gscript 1"
// (or "# gsc 1") and statements: a command keyword, double-quoted arguments and ";".
//
//   Gui_actions_gscript_dispatcher dispatcher(actions);   // or any Gscript_dispatcher
//   Vsettings_gscript script(&dispatcher);
//   std::string error;
//   if (!script.run_script_file(path, error)) report(error);
//
// The commands reach the editor only through the dispatcher, so a dispatcher that records
// calls runs a script without touching anything.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_GSCRIPT_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_GSCRIPT_H

#include "base/attr/dict/dictionary.h"
#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

// What the commands of a script act on: the GUI action dispatcher's programmable surface.
class Gscript_dispatcher
{
public:
    virtual ~Gscript_dispatcher() {}
    // The settings registry's dictionary.
    virtual CONT::Dictionary& i_peek_option() = 0;
    // Writes the values into the registry.
    virtual void i_set_option(const CONT::Dictionary& options) = 0;
    virtual bool i_debug_vprocessor_initialize() = 0;
    virtual bool i_debug_vprocessor_step() = 0;
    virtual std::string i_get_last_error() const = 0;
    virtual bool i_menu_action(const std::vector<std::string>& arguments, std::string& error) = 0;
    // Runs a command line and waits; true when it exits with status 0. The words are split
    // as run_command_words says and no shell sees the text. A failure sets error.
    virtual bool system_command(const std::string& command, std::string& error);
};

// Splits a command line into words: blanks separate words, single quotes keep everything up
// to the next single quote, double quotes keep everything up to the next unescaped double
// quote, and a backslash outside single quotes takes the next character as it is. False with
// a message for an unclosed quote or a trailing backslash.
bool split_command_words(const std::string& command, std::vector<std::string>& words,
                         std::string& error);

// Starts the program words[0] (found on PATH when it has no "/") with the words as its
// arguments, without a shell, and waits for it. True when it exits with status 0; otherwise
// false with the reason in error.
bool run_command_words(const std::vector<std::string>& words, std::string& error);

// The tokenizer of scripts: the shared tokenizer with the command keywords.
class Vsettings_gscript_lex : public VWXHELPER::Vwxhelper_lex
{
public:
    enum Keyword {
        TOKEN_PRINT_OPTION_ALL = 9,
        TOKEN_PRINT_OPTION = 10,
        TOKEN_PRINT = 11,
        TOKEN_SET_OPTION = 12,
        TOKEN_VSETTINGS_PROC = 13,
        TOKEN_SYSTEM_COMMAND = 14,
        TOKEN_VESKGUI_GUI_ACTIONS = 15,
        TOKEN_EXIT = 16
    };

    Vsettings_gscript_lex();
};

class Vsettings_gscript
{
public:
    // The dispatcher is not owned; null makes every run fail.
    explicit Vsettings_gscript(Gscript_dispatcher* dispatcher);

    // Runs one script file; true when its end or "exit" was reached, else false with the
    // report of the first failure in error. Commands run before a failure keep their effect.
    bool run_script_file(const std::string& path, std::string& error);
    // As run_script_file, for a script already read; path only names it in messages.
    bool run_script_text(const std::string& text, const std::string& path, std::string& error);

    bool open_script(const std::string& path);
    bool check_header(const std::string& text, std::string& message);
    bool get_args(std::vector<std::string>& arguments);
    bool is_command(int token, const std::string& text);
    bool dispatch_command(int token, const std::string& text,
                          const std::vector<std::string>& arguments);

    bool com_print_option_all(const std::string& command, const std::vector<std::string>& arguments);
    bool com_print_option(const std::string& command, const std::vector<std::string>& arguments);
    bool com_print(const std::string& command, const std::vector<std::string>& arguments);
    bool com_set_option(const std::string& command, const std::vector<std::string>& arguments);
    bool com_vsettings_proc(const std::string& command, const std::vector<std::string>& arguments);
    bool com_system_command(const std::string& command, const std::vector<std::string>& arguments);
    bool com_veskgui_gui_actions(const std::string& command,
                                 const std::vector<std::string>& arguments);

    void set_error_no_such_object(int index, const std::string& name, const std::string& usage);
    void set_error_illegal_argument(int index, const std::string& text, const std::string& usage);
    void set_error_wrong_number_of_argument(int count, const std::string& usage);

    const std::string& get_error() const { return m_error; }

private:
    bool run_loaded(const std::string& path, std::string& error);

    Gscript_dispatcher* m_dispatcher;
    Vsettings_gscript_lex m_lex;
    std::string m_script;
    std::string m_error;
};

} // namespace VSETTINGS
} // namespace QV

#endif
