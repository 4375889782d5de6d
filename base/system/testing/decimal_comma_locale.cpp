#include "base/system/testing/decimal_comma_locale.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace QV {
namespace SYSTEM {
namespace TESTING {

namespace {

const char* const BUILT_NAME = "vesk_comma.UTF-8";

bool has_decimal_comma()
{
    const std::lconv* conventions = std::localeconv();
    return conventions && conventions->decimal_point && std::string(conventions->decimal_point) == ",";
}

// Runs a program without a shell, its output dropped; its exit status, or -1 when it did not
// run to an end.
int run_quietly(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Decimal_comma_locale::Decimal_comma_locale()
{
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    m_previous_numeric = numeric ? numeric : "C";
    const char* locpath = std::getenv("LOCPATH");
    m_had_locpath = locpath != nullptr;
    m_previous_locpath = locpath ? locpath : "";
    for (const char* installed : {"de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, installed) && has_decimal_comma()) {
            m_active = true;
            return;
        }
    m_active = build() && std::setlocale(LC_NUMERIC, BUILT_NAME) && has_decimal_comma();
    if (!m_active && m_problem.empty())
        m_problem = "the built locale does not load";
}

bool Decimal_comma_locale::build()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk_locale_XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        m_problem = "no private folder for the locale";
        return false;
    }
    m_folder = pattern;
    // Only the numeric category is defined: setlocale(LC_NUMERIC, ...) loads nothing else.
    const std::string source = m_folder + "/comma";
    {
        std::ofstream out(source);
        out << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        if (!out) {
            m_problem = "cannot write the locale source";
            return false;
        }
    }
    // -c writes the locale although the other categories are missing; it then exits with 1
    // for the warnings about them. Whether the result works is checked by loading it.
    const int status = run_quietly({"localedef", "-c", "-i", source, "-f", "UTF-8", m_folder + "/" + BUILT_NAME});
    if (status != 0 && status != 1) {
        m_problem = "localedef could not build a decimal-comma locale (status " + std::to_string(status) + ")";
        return false;
    }
    setenv("LOCPATH", m_folder.c_str(), 1);
    return true;
}

Decimal_comma_locale::~Decimal_comma_locale()
{
    std::setlocale(LC_NUMERIC, m_previous_numeric.c_str());
    if (m_had_locpath)
        setenv("LOCPATH", m_previous_locpath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

} // namespace TESTING
} // namespace SYSTEM
} // namespace QV
