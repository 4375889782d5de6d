// The outside compiler's command, made from the host's template without a shell: the template
// is split into words once (blanks separate words; single or double quotes keep blanks inside
// a word), the words that start a redirection "> file", "2> file", "2>&1" and "&> file" become what the spawn
// does with the output, and only then are the placeholders of each word replaced. A value is
// inserted as it is and never split, quoted or scanned for placeholders again, so a shader
// name or a directory cannot add words, redirections or commands.
//
//   Command_line line;
//   std::string error;
//   if (parse_command_template("g++ -shared -o %D %C > %O 2>&1", values, line, error))
//       run_command(line, ...);      // line.argv = {"g++", "-shared", "-o", "/t/x.so", "/t/x.cpp"}
#ifndef SOFTSHADER_LOADER_COMPILER_COMMAND_H
#define SOFTSHADER_LOADER_COMPILER_COMMAND_H

#include <string>
#include <vector>

namespace QV {
namespace SOFTSHAD {

// The values of the placeholders "%S", "%B", "%U", "%C", "%D", "%I", "%P", "%T", "%O"; "%M"
// stands for the empty text. Any other "%" stays as it is.
struct Placeholder_values {
    std::string shader_name;  // %S
    std::string file_stem;    // %B
    std::string user;         // %U
    std::string source_file;  // %C
    std::string library_file; // %D
    std::string support_dir;  // %I
    std::string path_prefix;  // %P
    std::string temp_dir;     // %T
    std::string log_file;     // %O
};

struct Command_line {
    std::vector<std::string> argv;
    // Where standard output goes; empty: the build's own log file is not written by the
    // spawn and output is dropped.
    std::string stdout_file;
    // Standard error goes where standard output goes ("2>&1" or "&>").
    bool stderr_to_stdout = false;
    // Where standard error goes otherwise; empty: dropped.
    std::string stderr_file;

    // The words joined by blanks, with the redirections, for the log.
    std::string to_text() const;
};

// Replaces every placeholder of `word` in one pass from left to right.
std::string substitute_placeholders(const std::string& word, const Placeholder_values& values);

// Splits `command_template`, takes its redirections and fills the placeholders. False, with
// `error` set, for an unterminated quote, a redirection without a target, or no program.
bool parse_command_template(const std::string& command_template, const Placeholder_values& values,
                            Command_line& line, std::string& error);

} // namespace SOFTSHAD
} // namespace QV

#endif
