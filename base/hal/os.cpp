/*
 * Gives access to environment variables, error texts and default directories, and ends the process
 * at once when asked. Both directory functions read their variables through get_env, so
 * surrounding quotes are removed and an empty variable counts the same as an unset one.
 */
#include "base/hal/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace QV {
namespace HAL {

bool has_stderr()
{
    return true;
}

void message_box(const char*, const char*) {}

void fatal_exit(int status)
{
    // _exit does not flush C streams, so without this buffered error output would be lost.
    if (has_stderr())
        std::fflush(stderr);
    ::_exit(status);
}

int get_errno()
{
    return errno;
}

namespace {

// strerror_r comes in two forms; each overload takes the result of one of them.
[[maybe_unused]] const char* error_text_result(int result, const char* buffer)
{
    // The POSIX form returns a status and fills the buffer.
    return result == 0 ? buffer : nullptr;
}

// The GNU form returns the text itself, which need not lie in the buffer. Only one overload is
// used on a given system.
[[maybe_unused]] const char* error_text_result(const char* result, const char*)
{
    return result;
}

} // namespace

std::string strerror(int error)
{
    char buffer[1024];
    buffer[0] = '\0';
    const char* text = error_text_result(::strerror_r(error, buffer, sizeof buffer), buffer);
    if (!text)
        return "Unknown error " + std::to_string(error);
    return text;
}

std::string get_env(const char* name)
{
    if (!name)
        return std::string();
    const char* value = std::getenv(name);
    if (!value)
        return std::string();
    std::string result = value;
    // Here the first and last character are the same one, so the pair test below must not see it
    // as enclosed.
    if (result.size() == 1 && result[0] == '"')
        return std::string();
    if (result.size() >= 2 && result.front() == '"' && result.back() == '"')
        result = result.substr(1, result.size() - 2);
    return result;
}

std::string get_env(const std::string& name)
{
    return get_env(name.c_str());
}

std::string get_userdata_dir()
{
    const std::string home = get_env("HOME");
    return home.empty() ? std::string(".") : home;
}

std::string get_tmpdir()
{
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const std::string value = get_env(name);
        if (!value.empty())
            return value;
    }
    return "/tmp";
}

} // namespace HAL
} // namespace QV
