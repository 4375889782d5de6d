// The environment, error texts, user and temporary directories and the immediate exit after a
// fatal error.
#ifndef BASE_HAL_OS_H
#define BASE_HAL_OS_H

#include <string>

namespace QV {
namespace HAL {

// Whether the process has a standard error stream: always so here.
bool has_stderr();

// Shows a message to the user where there is no standard error stream; does nothing here.
void message_box(const char* title, const char* message);

// Flushes standard error and ends the process at once with status, without exit handlers or
// destructors of static objects.
[[noreturn]] void fatal_exit(int status);

// The calling thread's last C-library error number.
int get_errno();

// The system's text for an error number.
std::string strerror(int error);

// The value of an environment variable, "" when it is not set (a null name counts as not
// set). A value enclosed in double quotes loses them; a lone double quote gives "".
std::string get_env(const char* name);
std::string get_env(const std::string& name);

// The value of HOME, or "." when it is empty.
std::string get_userdata_dir();

// The first non-empty value of TMPDIR, TMP and TEMP, else "/tmp".
std::string get_tmpdir();

} // namespace HAL
} // namespace QV

#endif
