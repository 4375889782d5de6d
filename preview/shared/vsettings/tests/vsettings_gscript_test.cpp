#include "preview/shared/vsettings/vsettings_gscript.h"

#include "preview/shared/vsettings/testing/gscript_recorder.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using QV::VSETTINGS::Vsettings_gscript;
using QV::VSETTINGS::TESTING::Gscript_recorder;
using QV::VWXHELPER::TESTING::Facade_capture;

const std::string HEADER_ERROR =
    "Error! Vsettings_gscript::run_script_file: can not find the header [t.gsc], is this gscript "
    "file?.\n";
const std::string USAGE_PRINT =
    "Usage: print \"message\"\n   print out the message.\n   Example: print \"hello world\";\n";
const std::string USAGE_PRINT_OPTION =
    "Usage: print_option object key\n   print out object's option with key.\n"
    "   Example: print_option \"examiner\" \"ZIderExaminer::Global_Draw_Mode\";\n";
const std::string USAGE_VSETTINGS_PROC =
    "Usage: vsettings_proc action;\n   run vsettings processor's action with current option.\n"
    "   option = {\"initialize\"|\"step\"}.\n   Example: vsettings_proc \"initialize\";\n";
const std::string USAGE_SYSTEM_COMMAND =
    "Usage: system_command \"command\";\n   execute a system command.\n"
    "   Example: system_command \"sleep 10\";\n";
const std::string USAGE_GUI_ACTIONS =
    "Usage: veskgui_gui_actions \"command\" \"arg0\" ... ;\n"
    "   execute a veskgui_gui_actions, only simple menu selection one.\n"
    "   Example: veskgui_gui_actions \"help\";\n";
const std::string USAGE_SET_OPTION =
    "Usage: set_option object key value\n   set key value pair to the object.\n"
    "   Example: set_option \"app\" \"ZIderExaminer::Global_Draw_Mode\" \"2\";\n";

// Pads a script to the length the header check asks for.
const std::string PAD = "\n# .......................\n";

std::string statement_error(int line, const std::string& type, const std::string& status = "")
{
    return "error: " + status + "at line " + std::to_string(line) + "\n" + "Error type: " + type + "\n";
}

struct Script_case {
    const char* name;
    std::string text;
    bool ok;
    std::string error;
    std::string logged;
    std::vector<std::string> calls;
};

TEST(Gscript, runs_scripts_and_reports_the_first_failure)
{
    const std::vector<Script_case> cases = {
        {"header only is too short", "# gscript 1\n", false,
         HEADER_ERROR +
             "Error! Vsettings_gscript::check_header: resource string is too short. At least a "
             "header is needed.\nfor example, \"# gscript 1\"\n\n",
         "", {}},
        {"header padded to the length passes", "# gscript 1\n# .............\n", true, "", "", {}},
        {"short header word", "# gsc 1" + PAD + "print \"hi\";", true, "", "Info: hi", {}},
        {"wrong version", "# gsc 2" + PAD, false,
         HEADER_ERROR + "Error! Vsettings_gscript::check_header: Unknown version number 2 (should be 1).\n\n",
         "", {}},
        {"version no number", "# gscript x" + PAD, false,
         HEADER_ERROR + "Error! Vsettings_gscript::check_header: Unknown version number 0 (should be 1).\n\n",
         "", {}},
        {"version beyond an int", "# gscript 99999999999" + PAD, false,
         HEADER_ERROR + "Error! Vsettings_gscript::check_header: Unknown version number 0 (should be 1).\n\n",
         "", {}},
        {"blank before the header", " # gscript 1" + PAD, false,
         HEADER_ERROR + "Error! Vsettings_gscript::check_header: can not find the magic. A header "
                        "line, e.g., \"# gscript 1\", is needed.\n\n",
         "", {}},
        {"byte-order mark before the header", "\xEF\xBB\xBF# gscript 1" + PAD, false,
         HEADER_ERROR + "Error! Vsettings_gscript::check_header: can not find the magic. A header "
                        "line, e.g., \"# gscript 1\", is needed.\n\n",
         "", {}},
        {"unknown command", "# gscript 1\n\nfoo \"a\";" + PAD, false,
         statement_error(3, "Unknown command [foo]\n"), "", {}},
        {"statement starting with a string", "# gscript 1" + PAD + "\"a\";", false,
         statement_error(3, "Unknown command [\"a\"]\n"), "", {}},
        {"statement starting with a brace", "# gscript 1" + PAD + "{", false,
         statement_error(3, "Unknown command [{]\n"), "", {}},
        {"statement starting with a semicolon", "# gscript 1" + PAD + ";", false,
         statement_error(3, "Unknown command [;]\n"), "", {}},
        {"wrong argument count", "# gscript 1" + PAD + "print \"a\" \"b\";", false,
         statement_error(3, "Error! wrong number of argments, # of args = 2\n" + USAGE_PRINT), "", {}},
        {"missing quotes", "# gscript 1" + PAD + "print hello;", false,
         statement_error(3, "Unexpected token: [hello]\nThe argument should be a list of double "
                            "quoted string and ended with ';'.\nMissing doule quatations around "
                            "'hello'?"),
         "", {}},
        {"missing semicolon at the end", "# gscript 1" + PAD + "print \"a\"", false,
         statement_error(3, "Unexpected end of input.\nArgument/command should be ended with semicolon.\n"),
         "", {}},
        {"unknown escape", "# gscript 1" + PAD + "print \"a\\q\";", false,
         statement_error(3, "Unexpected end of input.\nArgument/command should be ended with semicolon.\n",
                         "Error! unknown escape sequence."),
         "", {}},
        {"no such object", "# gscript 1" + PAD + "print_option \"vesk\" \"k\";", false,
         statement_error(3, "Error! no such object, arg[0], object name = vesk.\n" + USAGE_PRINT_OPTION),
         "", {}},
        {"undefined key", "# gscript 1" + PAD + "print_option \"app\" \"nokey\";", true, "",
         "Info: nokey = <undefined>\n", {}},
        {"defined key", "# gscript 1" + PAD + "print_option \"app\" \"vesk::a\";", true, "",
         "Info: vesk::a = 1\n", {}},
        {"whole registry", "# gscript 1" + PAD + "print_option_all \"app\";", true, "",
         "Info: vesk::a = 1\n", {}},
        {"set a new key", "# gscript 1" + PAD + "set_option \"app\" \"vesk::new\" \"5\";", true, "",
         "Info: Warning! no such key residents. Are you sure? [vesk::new]\n", {"set_option"}},
        {"set with two arguments", "# gscript 1" + PAD + "set_option \"app\" \"k\";", false,
         statement_error(3, "Error! wrong number of argments, # of args = 2\n" + USAGE_SET_OPTION), "", {}},
        {"exit ends the run", "# gscript 1" + PAD + "exit foo bar \"; ;", true, "", "", {}},
        {"statement over lines with comments",
         "# gscript 1" + PAD + "print # first\n  \"x\" # between\n ;\nfoo;", false,
         statement_error(6, "Unknown command [foo]\n"), "Info: x", {}},
        {"processor actions", "# gscript 1" + PAD + "vsettings_proc \"initialize\";vsettings_proc \"step\";",
         true, "", "", {"initialize", "step"}},
        {"illegal processor action", "# gscript 1" + PAD + "vsettings_proc \"run\";", false,
         statement_error(3, "Error! illegal argments, [0] run\n" + USAGE_VSETTINGS_PROC), "", {}},
        {"empty system command", "# gscript 1" + PAD + "system_command \"\";", false,
         statement_error(3, "Error! illegal argments, [0] [empty]\n" + USAGE_SYSTEM_COMMAND), "", {}},
        {"system command through the dispatcher", "# gscript 1" + PAD + "system_command \"ls -l\";", true,
         "", "", {"system_command[ls -l]"}},
        {"menu action", "# gscript 1" + PAD + "veskgui_gui_actions \"help\" \"x\";", true, "", "",
         {"menu[help][x]"}},
        {"menu action without arguments", "# gscript 1" + PAD + "veskgui_gui_actions;", false,
         statement_error(3, "Error! wrong number of argments, # of args = 0\n" + USAGE_GUI_ACTIONS), "", {}},
    };
    for (const Script_case& c : cases) {
        SCOPED_TRACE(c.name);
        Facade_capture log;
        Gscript_recorder recorder;
        recorder.options.insert("vesk::a", QV::CONT::Dictionary_value(std::string("1")));
        Vsettings_gscript script(&recorder);
        std::string error;
        EXPECT_EQ(script.run_script_text(c.text, "t.gsc", error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.take(), c.logged);
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

TEST(Gscript, failures_of_the_dispatcher_become_the_error_type)
{
    Facade_capture log;
    Gscript_recorder recorder;
    recorder.processor_result = false;
    recorder.last_error = "no processor\n";
    recorder.menu_result = false;
    recorder.menu_error = "no such menu";
    recorder.command_result = false;
    recorder.command_error = "[false] exited with status 1";
    Vsettings_gscript script(&recorder);
    std::string error;
    EXPECT_FALSE(script.run_script_text("# gscript 1" + PAD + "vsettings_proc \"step\";", "t.gsc", error));
    EXPECT_EQ(error, statement_error(3, "no processor\n"));
    EXPECT_FALSE(script.run_script_text("# gscript 1" + PAD + "veskgui_gui_actions \"x\";", "t.gsc", error));
    EXPECT_EQ(error, statement_error(3, "no such menu"));
    EXPECT_FALSE(script.run_script_text("# gscript 1" + PAD + "system_command \"false\";", "t.gsc", error));
    EXPECT_EQ(error, statement_error(3, "Error! Vsettings_gscript::com_system_command: [false] exited "
                                        "with status 1\n"));
}

TEST(Gscript, set_option_hands_the_whole_registry_with_the_new_value)
{
    Facade_capture log;
    Gscript_recorder recorder;
    recorder.options.insert("vesk::a", QV::CONT::Dictionary_value(std::string("1")));
    Vsettings_gscript script(&recorder);
    std::string error;
    ASSERT_TRUE(script.run_script_text("# gscript 1" + PAD + "set_option \"app\" \"vesk::a\" \"x y\";",
                                       "t.gsc", error));
    EXPECT_EQ(recorder.options.size(), 1u);
    EXPECT_EQ(recorder.options.get<std::string>("vesk::a", ""), "x y");
    EXPECT_EQ(log.take(), "");
}

TEST(Gscript, files_are_read_or_reported)
{
    Gscript_recorder recorder;
    Vsettings_gscript script(&recorder);
    std::string error;
    EXPECT_FALSE(script.run_script_file("", error));
    EXPECT_EQ(error, "Error! Vsettings_gscript::run_script_file: can not open [].\n");
    EXPECT_FALSE(script.run_script_file("/nonexistent/x.gsc", error));
    EXPECT_EQ(error, "Error! Vsettings_gscript::run_script_file: can not open [/nonexistent/x.gsc].\n");
    Vsettings_gscript alone(nullptr);
    EXPECT_FALSE(alone.run_script_file("x.gsc", error));
    EXPECT_EQ(error, "Error! Vsettings_gscript::run_script_file: no GUI actions resident.\n");
}

// The real command runner: the words go to the program as they are, no shell reads them.
TEST(Gscript, system_command_runs_the_program_without_a_shell)
{
    const std::string dir = ::testing::TempDir() + "gscript_command";
    ::mkdir(dir.c_str(), 0700);
    const std::string made = dir + "/made";
    const std::string odd = dir + "/a;b $(echo c)";
    std::remove(made.c_str());
    std::remove(odd.c_str());
    const std::string path = dir + "/touch.gsc";
    {
        std::ofstream out(path);
        out << "# gscript 1\nsystem_command \"touch " << made << "\";\n"
            << "system_command \"touch '" << odd << "'\";\n";
    }
    struct Direct : QV::VSETTINGS::Gscript_dispatcher {
        QV::CONT::Dictionary values;
        QV::CONT::Dictionary& i_peek_option() override { return values; }
        void i_set_option(const QV::CONT::Dictionary&) override {}
        bool i_debug_vprocessor_initialize() override { return false; }
        bool i_debug_vprocessor_step() override { return false; }
        std::string i_get_last_error() const override { return ""; }
        bool i_menu_action(const std::vector<std::string>&, std::string&) override { return false; }
    } direct;
    Vsettings_gscript script(&direct);
    std::string error;
    ASSERT_TRUE(script.run_script_file(path, error)) << error;
    struct stat info;
    EXPECT_EQ(::stat(made.c_str(), &info), 0);
    // The separator and the substitution are part of one file name.
    EXPECT_EQ(::stat(odd.c_str(), &info), 0);

    const std::vector<std::pair<std::string, std::string>> failing = {
        {"false", "Error! Vsettings_gscript::com_system_command: [false] exited with status 1\n"},
        {"/nonexistent/prog", "Error! Vsettings_gscript::com_system_command: can not start "
                              "[/nonexistent/prog]: No such file or directory\n"},
        {"touch 'open", "Error! Vsettings_gscript::com_system_command: unclosed single quote in "
                        "[touch 'open]\n"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(script.run_script_text("# gscript 1" + PAD + "system_command \"" + c.first + "\";",
                                            "t.gsc", error));
        EXPECT_EQ(error, statement_error(3, c.second));
    }
    std::remove(made.c_str());
    std::remove(odd.c_str());
    std::remove(path.c_str());
}

TEST(Gscript, command_lines_split_into_words)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"touch a b", {"touch", "a", "b"}},
        {"  touch\t a  ", {"touch", "a"}},
        {"echo 'a b' \"c \\\" d\" e\\ f", {"echo", "a b", "c \" d", "e f"}},
        {"echo ''", {"echo", ""}},
        {"a'b'\"c\"", {"abc"}},
        {"echo $HOME;ls|wc", {"echo", "$HOME;ls|wc"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(QV::VSETTINGS::split_command_words(c.first, words, error));
        EXPECT_EQ(words, c.second);
    }
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(QV::VSETTINGS::split_command_words("echo \"a", words, error));
    EXPECT_EQ(error, "unclosed double quote in [echo \"a]");
    EXPECT_FALSE(QV::VSETTINGS::split_command_words("echo a\\", words, error));
    EXPECT_EQ(error, "trailing backslash in [echo a\\]");
}

} // namespace
