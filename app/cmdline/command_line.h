// The command line of the program: every option is a word after one "-". The switches
// ("copyright", "h", "help", "V", "version", "no-splash") are set by being there and never
// take the next word; "debug-option-file" takes the next word as its file. Other words are
// project files, opened in their order.
//
//   Dictionary defaults, others;
//   default_command_line_options(defaults);
//   parse_command_line(argc, argv, defaults, others);
//   handle_info_options(defaults, others);          // may end the process
//   for (const std::string& file : collect_command_line_files(others)) ...
#ifndef APP_CMDLINE_COMMAND_LINE_H
#define APP_CMDLINE_COMMAND_LINE_H

#include "base/attr/dict/dictionary.h"

#include <string>
#include <vector>

namespace QV {
namespace APP {

// Exit status of a command line the program cannot run with.
constexpr int EXIT_USAGE = 2;

// The option table with its defaults: "command:" "zelvanvesk", the switches "0",
// "debug-option-file" "".
void default_command_line_options(CONT::Dictionary& defaults);

// Known options replace their defaults; other words go to `others` as "arg_<n>:" (project
// files, n from 0). Unknown options are listed under "<unknown>:" and a faulty line (an
// option that needs a value without one) is recorded under "<error>:" in `others`.
void parse_command_line(int argc, const char* const* argv, CONT::Dictionary& defaults,
                        CONT::Dictionary& others);

// What the information options ask for.
struct Info_outcome {
    bool ends = false; // the process ends with `status` after writing `text`
    int status = 0;
    std::string text;  // for standard error
};
// Checked in this order: a faulty line and unknown options (usage, non-zero status), "h" or
// "help" (usage), "V" or "version", "copyright"; nothing else ends the process.
Info_outcome check_info_options(const CONT::Dictionary& defaults, const CONT::Dictionary& others);
// Writes and ends the process as check_info_options says; returns when nothing ends it.
void handle_info_options(const CONT::Dictionary& defaults, const CONT::Dictionary& others);

std::vector<std::string> collect_command_line_files(const CONT::Dictionary& others);

// The usage text, with the installation and executable directories filled in.
std::string usage_text(const std::string& install_dir, const std::string& executable_dir);
std::string copyright_text();

} // namespace APP
} // namespace QV

#endif
