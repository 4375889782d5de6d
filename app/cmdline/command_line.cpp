/*
 * Sorts the program's arguments into two dictionaries and answers the options that merely print
 * something. The parser reports nothing itself: it leaves problems as entries in the second
 * dictionary, and check_info_options turns them into a text and a status. Writing and ending the
 * process are left to handle_info_options, so the earlier stages can run inside a test. Default
 * values go in before parsing, because parsing overwrites them.
 */
#include "app/cmdline/command_line.h"

#include "base/config/config.h"
#include "base/hal/os.h"
#include "preview/shared/vsettings/vsettings_file_util.h"

#include <cstdio>
#include <cstring>

namespace QV {
namespace APP {

namespace {

// Both the default table and the parser loop over this list, so a name added here is accepted and
// starts as "0". The usage text and the checks in check_info_options are written out separately
// and do not follow it.
const char* const SWITCHES[] = {"copyright", "h", "help", "V", "version", "no-splash"};
const char* const ERROR_KEY = "<error>:";
const char* const UNKNOWN_KEY = "<unknown>:";

// Compares whole names with case: "V" is a switch, while "v" ends up among the unknown options.
bool is_switch(const std::string& key)
{
    for (const char* name : SWITCHES)
        if (key == name)
            return true;
    return false;
}

// A missing key counts as not set, so a dictionary without the defaults can be asked too.
bool set(const CONT::Dictionary& d, const char* key)
{
    const auto it = d.find(key);
    return it != d.end() && it->second.get_text() == "1";
}

} // namespace

void default_command_line_options(CONT::Dictionary& defaults)
{
    defaults.insert("command:", CONT::Dictionary_value(std::string("zelvanvesk")));
    for (const char* name : SWITCHES)
        defaults.insert(name, CONT::Dictionary_value(std::string("0")));
    defaults.insert("debug-option-file", CONT::Dictionary_value(std::string()));
}

void parse_command_line(int argc, const char* const* argv, CONT::Dictionary& defaults,
                        CONT::Dictionary& others)
{
    // Both dictionaries stay as they were, so "command:" keeps its default.
    if (argc < 1 || !argv)
        return;
    if (argv[0])
        defaults.insert("command:", CONT::Dictionary_value(std::string(argv[0])));
    // Counts plain words, not argument positions, so the numbers have no gaps: "zv a.xml
    // -no-splash b.xml" gives "arg_0:" and "arg_1:". collect_command_line_files stops at the first
    // gap.
    int files = 0;
    std::string unknown;
    for (int i = 1; i < argc; ++i) {
        // A null argument is treated like an empty word and becomes a file entry with an empty
        // name.
        const std::string word = argv[i] ? argv[i] : "";
        if (word.empty() || word[0] != '-') {
            others.insert("arg_" + std::to_string(files++) + ":", CONT::Dictionary_value(word));
            continue;
        }
        // One dash is removed, so "--help" leaves the key "-help", which is no switch and is
        // listed as unknown. A lone "-" gets a placeholder name that can be shown in the message.
        const std::string key = word.size() == 1 ? std::string("<empty_key>") : word.substr(1);
        if (is_switch(key)) {
            defaults.insert(key, CONT::Dictionary_value(std::string("1")));
        } else if (key == "debug-option-file") {
            // A file name is never taken from the next option, and a missing one is no
            // file called "1".
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] && argv[i + 1][0] != '-')
                defaults.insert(key, CONT::Dictionary_value(std::string(argv[++i])));
            else
                others.insert(ERROR_KEY, CONT::Dictionary_value(
                                             std::string("Error! The option -debug-option-file "
                                                         "needs the name of a settings file.\n")));
        } else {
            // Unknown options take no value: the words after them stay what they are. They
            // are kept only in the list of unknown ones, so that an option spelled like a
            // file entry ("-arg_0:") cannot stand in for a file.
            const std::string shown = "-" + key + " ";
            // Entries end in a space, and the search includes the space before them, so "-fo" is
            // still added after "-foo". The first entry has no space before it, which is why the
            // start of the list is compared separately.
            if (unknown.find(" " + shown) == std::string::npos && unknown.compare(0, shown.size(), shown) != 0)
                unknown += shown;
        }
    }
    // The key must stay absent when the list is empty, since check_info_options tests for its
    // presence and not its text.
    if (!unknown.empty())
        others.insert(UNKNOWN_KEY, CONT::Dictionary_value(unknown));
}

std::string usage_text(const std::string& install_dir, const std::string& executable_dir)
{
    return "Usage: zelvanvesk [Options] [project_file.xml]\n"
           "Options:\n"
           "-copyright:  print copyright\n"
           "-h|-help:    print this help text\n"
           "-V|-version: print version number\n"
           "-no-splash:  no splash screen at the startup\n"
           "[file]:      read a project file from path [file]\n"
           "-debug-option-file option_file:\n"
           "             the contents of this file can override the user_prefs contents\n"
           "-----\n"
           "vesk installed  directory [" +
           install_dir + "]\nvesk executable directory [" + executable_dir + "]\n";
}

std::string copyright_text()
{
    return "zelvan vesk, a shader authoring environment for the Korvid shading language.\n"
           "Copyright (C) the zelvanvesk developers. All rights reserved.\n"
           "zelvan vesk and Korvid are trademarks of their owners. The program is provided\n"
           "as is, without warranty of any kind; see the documentation of the installation\n"
           "for the licences of the libraries it uses.\n";
}

Info_outcome check_info_options(const CONT::Dictionary& defaults, const CONT::Dictionary& others)
{
    Info_outcome out;
    // Wrapped in a lambda so that the two directories are looked up only when the usage is
    // printed.
    const auto usage = [] {
        return usage_text(VSETTINGS::get_vesk_install_dir(), VSETTINGS::get_executable_dir());
    };
    const auto error = others.find(ERROR_KEY);
    const auto unknown = others.find(UNKNOWN_KEY);
    // Tested before the information options, so "-root /opt -h" ends with EXIT_USAGE rather than
    // as a plain request for help.
    if (error != others.end() || unknown != others.end()) {
        out.ends = true;
        out.status = EXIT_USAGE;
        if (unknown != others.end())
            out.text += "Error! Unknown option(s): " + unknown->second.get_text() + "\n";
        if (error != others.end())
            out.text += error->second.get_text();
        out.text += usage();
        return out;
    }
    // One answer per run: "-h -V" prints the usage and no version. The status keeps its default of
    // 0 in this and the following branches.
    if (set(defaults, "h") || set(defaults, "help")) {
        out.ends = true;
        out.text = usage();
    } else if (set(defaults, "V") || set(defaults, "version")) {
        out.ends = true;
        out.text = CONFIG::get_version_string("zelvan vesk", "1.1") + "\n";
    } else if (set(defaults, "copyright")) {
        out.ends = true;
        out.text = copyright_text();
    }
    return out;
}

void handle_info_options(const CONT::Dictionary& defaults, const CONT::Dictionary& others)
{
    const Info_outcome out = check_info_options(defaults, others);
    if (!out.ends)
        return;
    // Written by length and not as a format string, so a percent sign in an option typed by the
    // user comes out unchanged.
    std::fwrite(out.text.data(), 1, out.text.size(), stderr);
    std::fflush(stderr);
    HAL::fatal_exit(out.status);
}

std::vector<std::string> collect_command_line_files(const CONT::Dictionary& others)
{
    std::vector<std::string> files;
    // Looking the entries up by number gives the order of the command line whatever order the
    // dictionary keeps; sorted as text, "arg_10:" would come before "arg_2:".
    for (int i = 0;; ++i) {
        const auto it = others.find("arg_" + std::to_string(i) + ":");
        if (it == others.end())
            break;
        files.push_back(it->second.get_text());
    }
    return files;
}

} // namespace APP
} // namespace QV
