// Runs the outside compiler: posix_spawn of the command's argv, no shell, in a process group
// of its own, with standard input from /dev/null and its output sent where the command's
// redirections say. A run that outlasts its time limit has its whole process group killed.
//
//   Run_result result = run_command(line, std::chrono::seconds(300));
//   if (!result.succeeded()) log(result.describe());
#ifndef SOFTSHADER_LOADER_COMPILER_RUN_H
#define SOFTSHADER_LOADER_COMPILER_RUN_H

#include "softshader/loader/compiler_command.h"

#include <chrono>
#include <string>

namespace QV {
namespace SOFTSHAD {

struct Run_result {
    enum Outcome { EXITED, SIGNALLED, TIMED_OUT, NOT_STARTED };
    Outcome outcome = NOT_STARTED;
    // The exit status, or the signal that ended the program.
    int code = 0;
    // Why the program could not be started.
    std::string error;

    bool succeeded() const { return outcome == EXITED && code == 0; }
    // "exited with status 1", "was stopped after the time limit of 300 seconds", ...
    std::string describe(std::chrono::milliseconds limit) const;
};

// The output files are created new (O_EXCL | O_NOFOLLOW); an existing one fails the start.
Run_result run_command(const Command_line& line, std::chrono::milliseconds limit);

} // namespace SOFTSHAD
} // namespace QV

#endif
