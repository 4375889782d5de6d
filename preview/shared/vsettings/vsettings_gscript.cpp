#include "preview/shared/vsettings/vsettings_gscript.h"

#include "base/disk/disk.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace QV {
namespace VSETTINGS {

namespace {

VWXHELPER::Vwxhelper_log* facade() { return VWXHELPER::Vwxhelper_log::instance(); }

const char* const RUN_PREFIX = "Error! Vsettings_gscript::run_script_file: ";
const char* const HEADER_PREFIX = "Error! Vsettings_gscript::check_header: ";
const std::size_t HEADER_LENGTH = 10 + 16;

const char* const USAGE_PRINT_OPTION_ALL =
    "Usage: print_option_all object\n   print out object's options. object = {\"vesk\"}\n"
    "   Example: print_option \"examiner\";\n";
const char* const USAGE_PRINT_OPTION =
    "Usage: print_option object key\n   print out object's option with key.\n"
    "   Example: print_option \"examiner\" \"ZIderExaminer::Global_Draw_Mode\";\n";
const char* const USAGE_PRINT =
    "Usage: print \"message\"\n   print out the message.\n   Example: print \"hello world\";\n";
const char* const USAGE_SET_OPTION =
    "Usage: set_option object key value\n   set key value pair to the object.\n"
    "   Example: set_option \"app\" \"ZIderExaminer::Global_Draw_Mode\" \"2\";\n";
const char* const USAGE_VSETTINGS_PROC =
    "Usage: vsettings_proc action;\n   run vsettings processor's action with current option.\n"
    "   option = {\"initialize\"|\"step\"}.\n   Example: vsettings_proc \"initialize\";\n";
const char* const USAGE_SYSTEM_COMMAND =
    "Usage: system_command \"command\";\n   execute a system command.\n"
    "   Example: system_command \"sleep 10\";\n";
const char* const USAGE_VESKGUI_GUI_ACTIONS =
    "Usage: veskgui_gui_actions \"command\" \"arg0\" ... ;\n"
    "   execute a veskgui_gui_actions, only simple menu selection one.\n"
    "   Example: veskgui_gui_actions \"help\";\n";

// The version after a header word: blanks skipped, an optional sign, digits up to the first
// non-digit. No digits, or a value beyond a 32-bit int, reads as 0.
int read_version(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (!digits)
        return 0;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

// ---------------------------------------------------------------------------------------
// Commands without a shell

bool split_command_words(const std::string& command, std::vector<std::string>& words,
                         std::string& error)
{
    words.clear();
    std::string word;
    bool in_word = false;
    std::size_t i = 0;
    while (i < command.size()) {
        const char c = command[i];
        if (is_blank(c)) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
            ++i;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) {
                error = "unclosed single quote in [" + command + "]";
                return false;
            }
            word.append(command, i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < command.size()) {
                const char d = command[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < command.size() &&
                    (command[i + 1] == '"' || command[i + 1] == '\\')) {
                    word += command[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed) {
                error = "unclosed double quote in [" + command + "]";
                return false;
            }
        } else if (c == '\\') {
            if (i + 1 >= command.size()) {
                error = "trailing backslash in [" + command + "]";
                return false;
            }
            word += command[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (in_word)
        words.push_back(word);
    return true;
}

bool run_command_words(const std::vector<std::string>& words, std::string& error)
{
    if (words.empty()) {
        error = "no program named";
        return false;
    }
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    for (const std::string& word : words) {
        storage.emplace_back(new char[word.size() + 1]);
        std::memcpy(storage.back().get(), word.c_str(), word.size() + 1);
        argv.push_back(storage.back().get());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = words[0].find('/') == std::string::npos
                            ? posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ)
                            : posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (started != 0) {
        error = "can not start [" + words[0] + "]: " + std::strerror(started);
        return false;
    }
    int status = 0;
    pid_t done;
    do
        done = waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0) {
        error = "can not wait for [" + words[0] + "]: " + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0)
            return true;
        error = "[" + words[0] + "] exited with status " + std::to_string(WEXITSTATUS(status));
        return false;
    }
    if (WIFSIGNALED(status)) {
        error = "[" + words[0] + "] ended by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    error = "[" + words[0] + "] did not exit";
    return false;
}

bool Gscript_dispatcher::system_command(const std::string& command, std::string& error)
{
    std::vector<std::string> words;
    if (!split_command_words(command, words, error))
        return false;
    return run_command_words(words, error);
}

// ---------------------------------------------------------------------------------------
// Tokenizer

Vsettings_gscript_lex::Vsettings_gscript_lex()
{
    initialize_vwxhelper_lex();
    static const struct {
        const char* word;
        int code;
        const char* name;
    } keywords[] = {
        {"print_option_all", TOKEN_PRINT_OPTION_ALL, "Token_print_option_all"},
        {"print_option", TOKEN_PRINT_OPTION, "Token_print_option"},
        {"print", TOKEN_PRINT, "Token_print"},
        {"set_option", TOKEN_SET_OPTION, "Token_set_option"},
        {"vsettings_proc", TOKEN_VSETTINGS_PROC, "Token_vsettings_proc"},
        {"system_command", TOKEN_SYSTEM_COMMAND, "Token_system_command"},
        {"veskgui_gui_actions", TOKEN_VESKGUI_GUI_ACTIONS, "Token_veskgui_gui_actions"},
        {"exit", TOKEN_EXIT, "Token_exit"},
    };
    for (const auto& keyword : keywords) {
        peek_key_table()[keyword.word] = keyword.code;
        peek_token_table().push_back(keyword.name);
    }
}

// ---------------------------------------------------------------------------------------
// Interpreter

Vsettings_gscript::Vsettings_gscript(Gscript_dispatcher* dispatcher) : m_dispatcher(dispatcher) {}

bool Vsettings_gscript::open_script(const std::string& path)
{
    if (path.empty())
        return false;
    return DISK::read_file_to_string(path, m_script);
}

bool Vsettings_gscript::run_script_file(const std::string& path, std::string& error)
{
    if (!m_dispatcher) {
        error = std::string(RUN_PREFIX) + "no GUI actions resident.\n";
        return false;
    }
    m_script.clear();
    m_error.clear();
    if (!open_script(path)) {
        error = std::string(RUN_PREFIX) + "can not open [" + path + "].\n";
        return false;
    }
    return run_loaded(path, error);
}

bool Vsettings_gscript::run_script_text(const std::string& text, const std::string& path,
                                        std::string& error)
{
    if (!m_dispatcher) {
        error = std::string(RUN_PREFIX) + "no GUI actions resident.\n";
        return false;
    }
    m_script = text;
    m_error.clear();
    return run_loaded(path, error);
}

bool Vsettings_gscript::run_loaded(const std::string& path, std::string& error)
{
    std::string message;
    if (!check_header(m_script, message)) {
        error = std::string(RUN_PREFIX) + "can not find the header [" + path +
                "], is this gscript file?.\n" + message + "\n";
        return false;
    }
    m_lex.set_input_string(m_script);
    std::vector<std::string> arguments;
    for (;;) {
        std::string text;
        const int token = m_lex.get_next_token(text);
        if (token == VWXHELPER::Vwxhelper_lex::TOKEN_COMMENT)
            continue;
        if (token == VWXHELPER::Vwxhelper_lex::TOKEN_EOS || token == Vsettings_gscript_lex::TOKEN_EXIT)
            return true;
        if (is_command(token, text) && get_args(arguments) &&
            dispatch_command(token, text, arguments))
            continue;
        error = "error: " + m_lex.get_status() + "at line " + std::to_string(m_lex.get_line_number()) +
                "\n" + "Error type: " + m_error + "\n";
        return false;
    }
}

bool Vsettings_gscript::check_header(const std::string& text, std::string& message)
{
    if (text.size() < HEADER_LENGTH) {
        message = std::string(HEADER_PREFIX) +
                  "resource string is too short. At least a header is needed.\n" +
                  "for example, \"# gscript 1\"\n";
        return false;
    }
    const std::string head = text.substr(0, HEADER_LENGTH);
    for (const char* word : {"# gscript ", "# gsc "}) {
        const std::size_t length = std::strlen(word);
        if (head.compare(0, length, word) != 0)
            continue;
        const int version = read_version(head.substr(length));
        if (version == 1)
            return true;
        message = std::string(HEADER_PREFIX) + "Unknown version number " +
                  std::to_string(version) + " (should be 1).\n";
        return false;
    }
    message = std::string(HEADER_PREFIX) +
              "can not find the magic. A header line, e.g., \"# gscript 1\", is needed.\n";
    return false;
}

bool Vsettings_gscript::is_command(int token, const std::string& text)
{
    if (token >= Vsettings_gscript_lex::TOKEN_PRINT_OPTION_ALL && token <= Vsettings_gscript_lex::TOKEN_EXIT)
        return true;
    m_error = "Unknown command [" + text + "]\n";
    return false;
}

bool Vsettings_gscript::get_args(std::vector<std::string>& arguments)
{
    arguments.clear();
    for (;;) {
        std::string text;
        const int token = m_lex.get_next_token(text);
        switch (token) {
        case VWXHELPER::Vwxhelper_lex::TOKEN_COMMENT:
            continue;
        case VWXHELPER::Vwxhelper_lex::TOKEN_STRING: {
            const std::size_t first = text.find('"');
            const std::size_t last = text.rfind('"');
            arguments.push_back(first != std::string::npos && last > first
                                    ? text.substr(first + 1, last - first - 1)
                                    : text);
            continue;
        }
        case VWXHELPER::Vwxhelper_lex::TOKEN_SEMICOLON:
            return true;
        case VWXHELPER::Vwxhelper_lex::TOKEN_EOS:
        case VWXHELPER::Vwxhelper_lex::TOKEN_ERROR:
            m_error = "Unexpected end of input.\nArgument/command should be ended with semicolon.\n";
            return false;
        default:
            m_error = "Unexpected token: [" + text +
                      "]\nThe argument should be a list of double quoted string and ended with "
                      "';'.\nMissing doule quatations around '" +
                      text + "'?";
            return false;
        }
    }
}

bool Vsettings_gscript::dispatch_command(int token, const std::string& text,
                                         const std::vector<std::string>& arguments)
{
    switch (token) {
    case Vsettings_gscript_lex::TOKEN_PRINT_OPTION_ALL:
        return com_print_option_all(text, arguments);
    case Vsettings_gscript_lex::TOKEN_PRINT_OPTION:
        return com_print_option(text, arguments);
    case Vsettings_gscript_lex::TOKEN_PRINT:
        return com_print(text, arguments);
    case Vsettings_gscript_lex::TOKEN_SET_OPTION:
        return com_set_option(text, arguments);
    case Vsettings_gscript_lex::TOKEN_VSETTINGS_PROC:
        return com_vsettings_proc(text, arguments);
    case Vsettings_gscript_lex::TOKEN_SYSTEM_COMMAND:
        return com_system_command(text, arguments);
    case Vsettings_gscript_lex::TOKEN_VESKGUI_GUI_ACTIONS:
        return com_veskgui_gui_actions(text, arguments);
    default:
        m_error = "Unknown command [" + text + "]\n";
        return false;
    }
}

bool Vsettings_gscript::com_print_option_all(const std::string&, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        set_error_wrong_number_of_argument(int(arguments.size()), USAGE_PRINT_OPTION_ALL);
        return false;
    }
    if (arguments[0] != "app") {
        set_error_no_such_object(0, arguments[0], USAGE_PRINT_OPTION_ALL);
        return false;
    }
    std::string text;
    for (const auto& entry : m_dispatcher->i_peek_option())
        text += entry.first + " = " + entry.second.get_text() + "\n";
    facade()->out(text);
    return true;
}

bool Vsettings_gscript::com_print_option(const std::string&, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2) {
        set_error_wrong_number_of_argument(int(arguments.size()), USAGE_PRINT_OPTION);
        return false;
    }
    if (arguments[0] != "app") {
        set_error_no_such_object(0, arguments[0], USAGE_PRINT_OPTION);
        return false;
    }
    const CONT::Dictionary& values = m_dispatcher->i_peek_option();
    const auto found = values.find(arguments[1]);
    facade()->out(arguments[1] + " = " +
                  (found == values.end() ? std::string("<undefined>") : found->second.get_text()) +
                  "\n");
    return true;
}

bool Vsettings_gscript::com_print(const std::string&, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        set_error_wrong_number_of_argument(int(arguments.size()), USAGE_PRINT);
        return false;
    }
    facade()->out(arguments[0]);
    return true;
}

bool Vsettings_gscript::com_set_option(const std::string&, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 3) {
        set_error_wrong_number_of_argument(int(arguments.size()), USAGE_SET_OPTION);
        return false;
    }
    if (arguments[0] != "app") {
        set_error_no_such_object(0, arguments[0], USAGE_SET_OPTION);
        return false;
    }
    CONT::Dictionary values = m_dispatcher->i_peek_option();
    if (!values.is_defined(arguments[1]))
        facade()->out("Warning! no such key residents. Are you sure? [" + arguments[1] + "]\n");
    values.insert(arguments[1], CONT::Dictionary_value(arguments[2]));
    m_dispatcher->i_set_option(values);
    return true;
}

bool Vsettings_gscript::com_vsettings_proc(const std::string&, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        set_error_wrong_number_of_argument(int(arguments.size()), USAGE_VSETTINGS_PROC);
        return false;
    }
    bool ok;
    if (arguments[0] == "initialize") {
        ok = m_dispatcher->i_debug_vprocessor_initialize();
    } else if (arguments[0] == "step") {
        ok = m_dispatcher->i_debug_vprocessor_step();
    } else {
        set_error_illegal_argument(0, arguments[0], USAGE_VSETTINGS_PROC);
        return false;
    }
    if (!ok)
        m_error = m_dispatcher->i_get_last_error();
    return ok;
}

bool Vsettings_gscript::com_system_command(const std::string&, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        set_error_wrong_number_of_argument(int(arguments.size()), USAGE_SYSTEM_COMMAND);
        return false;
    }
    if (arguments[0].empty()) {
        set_error_illegal_argument(0, "[empty]", USAGE_SYSTEM_COMMAND);
        return false;
    }
    std::string reason;
    if (m_dispatcher->system_command(arguments[0], reason))
        return true;
    m_error = "Error! Vsettings_gscript::com_system_command: " + reason + "\n";
    return false;
}

bool Vsettings_gscript::com_veskgui_gui_actions(const std::string&,
                                                const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        set_error_wrong_number_of_argument(0, USAGE_VESKGUI_GUI_ACTIONS);
        return false;
    }
    return m_dispatcher->i_menu_action(arguments, m_error);
}

void Vsettings_gscript::set_error_no_such_object(int index, const std::string& name,
                                                 const std::string& usage)
{
    m_error = "Error! no such object, arg[" + std::to_string(index) + "], object name = " + name +
              ".\n" + usage;
}

void Vsettings_gscript::set_error_illegal_argument(int index, const std::string& text,
                                                   const std::string& usage)
{
    m_error = "Error! illegal argments, [" + std::to_string(index) + "] " + text + "\n" + usage;
}

void Vsettings_gscript::set_error_wrong_number_of_argument(int count, const std::string& usage)
{
    m_error = "Error! wrong number of argments, # of args = " + std::to_string(count) + "\n" + usage;
}

} // namespace VSETTINGS
} // namespace QV
