/*
 * Builds a shader's C++ source into a loaded library, and offers a trial compile of a fixed
 * source. build_cpp_library and test_cpp_compiler take the same path: create the folder, let
 * build_strings derive the file names and the command, remove leftovers, write the source, then
 * parse and run the command and look for the library. After a failed compile the compiler's log is
 * read back and reported before it may be deleted. The trial stops at the library's existence and
 * does not load it.
 */
#include "softshader/loader/cpp_build.h"

#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "shaderdb/shaderdb_utils.h"
#include "softshader/loader/compiler_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace SOFTSHAD {

namespace {

const SYSTEM::Module_id soft = SYSTEM::M_SOFT;
const LOG::ILogger::Category plug = LOG::ILogger::PLUG;

// A log this long is cut: the report exists to be read by somebody.
const std::uint64_t log_read_limit = 1u << 20;
const int report_line_limit = 2000;

// The text goes in as an argument of "%s", so a "%" in a path or a compiler message is not taken
// for a format. Without a logger the message is dropped.
void log_error(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(soft, plug, number, "%s", text.c_str());
}

// At most `limit` bytes of the file; false when it cannot be opened.
bool read_head(const std::string& path, std::string& text, std::uint64_t limit)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    text.clear();
    char buffer[8192];
    while (text.size() < limit) {
        // The last read is shortened to what is left of the limit, so the text cannot exceed it; 1
        // << 20 bytes are 128 full buffers of 8192.
        std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buffer, limit - text.size()));
        std::size_t got = std::fread(buffer, 1, want, file);
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    std::fclose(file);
    return true;
}

// lstat does not follow a link, so this says only that the name exists, not what kind of file it
// is.
bool file_exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string compiling_line(const Command_line& line)
{
    return line.to_text();
}

// Runs a parsed command; false with the reason when it did not exit with status 0.
bool run_compiler(const Command_line& line, const Sw_shader_settings& settings, std::string& why)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(soft, plug, "compiling: %s\n", compiling_line(line).c_str());
    std::chrono::milliseconds limit(std::chrono::seconds(settings.compile_time_limit));
    Run_result result = run_command(line, limit);
    if (result.succeeded())
        return true;
    // A compiler that exits with 0 but leaves no library does not come through here, so the
    // callers then see a failure with an empty `why`.
    why = "the compiler command " + result.describe(limit);
    return false;
}

// Passes on the first 2000 lines and drops the rest, counting over the object's whole life. It
// keeps a reference, so the next receiver must outlive it; the count is mutable because the
// operator is const.
class Counted_lines : public STRING::I_line_receiver {
public:
    explicit Counted_lines(const STRING::I_line_receiver& next) : m_next(next) {}
    void operator()(const char* line) const override
    {
        if (m_count++ < report_line_limit)
            m_next(line);
    }

private:
    const STRING::I_line_receiver& m_next;
    mutable int m_count = 0;
};

} // namespace

namespace DETAIL {

// The paths are normalised just for the command; the code here opens and removes files by the
// fields as build_strings made them. The stem and the user are not paths and pass unchanged.
Placeholder_values Shader_compile_strings::placeholders(const std::string& shader_name) const
{
    Placeholder_values values;
    values.shader_name = shader_name;
    values.file_stem = file_stem;
    values.user = user;
    values.source_file = HAL::Ospath::normpath_only(source_file);
    values.library_file = HAL::Ospath::normpath_only(library_file);
    values.support_dir = HAL::Ospath::normpath_only(support_directory);
    values.path_prefix = HAL::Ospath::normpath_only(path_prefix);
    values.temp_dir = HAL::Ospath::normpath_only(temp_directory);
    values.log_file = HAL::Ospath::normpath_only(log_file);
    return values;
}

// With folder /t, user u, identity 4711-42-3 and shader s, the stem is "u-4711-42-3-", the prefix
// "/t/u-4711-42-3-" and the library "/t/u-4711-42-3-s.so". When the support directory is missing,
// it returns before the file names are set.
bool build_strings(const Sw_shader_settings& settings, const std::string& temp_directory,
                   const std::string& shader_name, const std::string& identity,
                   Shader_compile_strings& strings)
{
    strings = Shader_compile_strings();
    strings.temp_directory = temp_directory;
    if (settings.support_directory.empty()) {
        strings.support_directory = ".";
        log_error(20, "installation error: cannot find Korvid support files, normally found in "
                      "$QV_ROOT/etc/korvid unless $QV_ROOT/config/sitemain specifies another "
                      "directory. The -root command-line option, or the wrapper script, may "
                      "override the $QV_ROOT environment variable.");
        return false;
    }
    strings.support_directory = settings.support_directory;
    strings.user = build_user_name();
    strings.file_stem = strings.user + "-" + identity + "-";
    strings.path_prefix = strings.temp_directory + "/" + strings.file_stem;
    strings.library_file = strings.path_prefix + shader_name + ".so";
    int language = settings.get_shader_language(LANGUAGE_CPP);
    strings.source_file = strings.path_prefix + shader_name;
    if (language == LANGUAGE_CPP)
        strings.source_file += ".cpp";
    else if (language != LANGUAGE_LLVM)
        log_error(21, "Unknown shader_language (" + std::to_string(language) + ")");
    strings.log_file = strings.path_prefix + shader_name + ".log";
    strings.declaration_file = strings.path_prefix + shader_name + ".qv";
    if (language == LANGUAGE_CPP) {
        strings.command = settings.compiler_command;
        if (strings.command.empty())
            log_error(25, "no C++ compiler defined for Korvid, incorrect cplusplus_compiler "
                          "definition in $QV_ROOT/config/sitemain file? Cannot run software "
                          "shader \"" + shader_name + "\".");
    } else if (language != LANGUAGE_LLVM) {
        log_error(24, "Unknown shader_language (" + std::to_string(language) + ")");
    }
    // An empty command is the sign of failure here. It covers a missing template, an unknown
    // language and also LANGUAGE_LLVM, for which no command is set and no error is logged.
    return !strings.command.empty();
}

bool write_file(const std::string& path, const std::string& text)
{
    std::string stage;
    if (Build_directory::write_new_file(path, text, stage))
        return true;
    // `stage` names the step that failed; what is neither "open" nor "write" is reported as a
    // failed close.
    if (stage == "open")
        log_error(17, "failed to open \"" + path + "\" for writing");
    else if (stage == "write")
        log_error(18, "failed to write to \"" + path + "\"");
    else
        log_error(19, "failed to close \"" + path + "\"");
    return false;
}

void log_cpp_compile_errors(const std::string& log_file, const std::string& source,
                            const std::string& command)
{
    std::string text;
    if (!read_head(log_file, text, log_read_limit))
        return;
    using SHADERDB::LOGGING_HELPER::Compiler_message_context;
    using SHADERDB::LOGGING_HELPER::Line_logger;
    Line_logger all_lines(soft, 256, LOG::ILogger::TRAC, 0);
    Counted_lines counted_all(all_lines);
    // The markers go straight to all_lines, past the counter, so the end marker appears even when
    // lines were dropped.
    all_lines("<begin-of all C++ Compiler messages>");
    STRING::split_lines(text.c_str(), counted_all);
    all_lines("<end-of all C++ Compiler messages>");

    Line_logger errors(soft, 2, plug, 30);
    errors("<begin-of detailed C++ Compiler error messages>");
    {
        // The first pattern captures a number between colons, such as 12 in "x.cpp:12: error". The
        // new counter gives this pass its own 2000 lines, and the block ends the context before
        // the end marker is written.
        Compiler_message_context context(":([0-9]+):", "^  ", errors, source.c_str(), 1);
        context.set_message_prefix("C++ compiler error:  ");
        Counted_lines counted(context);
        STRING::split_lines(text.c_str(), counted);
        context.finish();
    }
    errors("<end-of detailed C++ compiler messages>");
    errors("<begin compiler command line>");
    STRING::split_lines(command.c_str(), errors);
    errors("<end compiler command line>");
}

bool test_cpp_compiler(Build_directory& directory, const Sw_shader_settings& settings, bool report)
{
    std::string error;
    if (!directory.create(settings.temp_directory, error)) {
        log_error(17, error);
        return false;
    }
    char now[64];
    // Fifteen digits hold the present seconds since the epoch with about five decimals, so
    // repeated trials of one process get different file names unless they start almost together.
    std::snprintf(now, sizeof now, "%.15g",
                  std::chrono::duration<double>(
                      std::chrono::system_clock::now().time_since_epoch()).count());
    std::string identity = std::to_string(long(getpid())) + "-" + now;
    const std::string name = "test-shader";
    Shader_compile_strings strings;
    if (!build_strings(settings, directory.path(), name, identity, strings))
        return false;
    const std::string source = "void t() {}\n";
    Build_directory::remove_file(strings.source_file);
    if (!write_file(strings.source_file, source))
        return false;
    Build_directory::remove_file(strings.library_file);
    Build_directory::remove_file(strings.log_file);
    Command_line line;
    std::string why;
    bool built = parse_command_template(strings.command, strings.placeholders(name), line, why) &&
                 run_compiler(line, settings, why) && file_exists(strings.library_file);
    if (!built && report) {
        log_error(26, "Cannot compile C++ shader \"" + name + "\" ");
        if (!why.empty())
            log_error(26, why);
        log_cpp_compile_errors(strings.log_file, source, line.to_text());
    }
    // With `report` set the files stay on disk, even after a success.
    if (!report) {
        Build_directory::remove_file(strings.source_file);
        Build_directory::remove_file(strings.log_file);
        Build_directory::remove_file(strings.library_file);
    }
    return built;
}

} // namespace DETAIL

std::unique_ptr<Checked_library> build_cpp_library(Build_directory& directory,
                                                   const Cpp_build_request& request,
                                                   bool* configuration_fault)
{
    // Cleared first, so that it is defined on every return; it becomes true only when
    // build_strings fails.
    if (configuration_fault)
        *configuration_fault = false;
    const Sw_shader_settings& settings = request.settings;
    std::string error;
    if (!directory.create(settings.temp_directory, error)) {
        log_error(17, error + " " + request.shader_info);
        return nullptr;
    }
    DETAIL::Shader_compile_strings strings;
    if (!DETAIL::build_strings(settings, directory.path(), request.shader_name, request.identity,
                               strings)) {
        if (configuration_fault)
            *configuration_fault = true;
        return nullptr;
    }
    // Logged but not fatal: the empty source is still written and compiled.
    if (request.source.empty())
        log_error(4, "Generated cpp source is empty for shader " + request.shader_info + ".");

    // Files of an earlier build with this identity are ours (the folder is private): clear
    // them so that every file below is created new and an old library cannot pass for a
    // new one.
    for (const std::string* path : {&strings.source_file, &strings.declaration_file,
                                    &strings.library_file, &strings.log_file})
        Build_directory::remove_file(*path);
    if (!DETAIL::write_file(strings.source_file, request.source))
        return nullptr;
    // The result is ignored: a declaration that cannot be written is logged by write_file and does
    // not stop the build.
    if (settings.korvid_trace)
        DETAIL::write_file(strings.declaration_file, request.declaration);

    Command_line line;
    std::string why;
    bool compiled = parse_command_template(strings.command,
                                           strings.placeholders(request.shader_name), line, why) &&
                    run_compiler(line, settings, why) && file_exists(strings.library_file);
    if (!compiled) {
        log_error(5, "Cannot C++ compile shader " + request.shader_info + ".");
        if (!why.empty())
            log_error(5, why);
        // Must come before the clean-up below, because it reads the log file from disk. `line` is
        // passed as text after substitution, so the report shows the real file names.
        DETAIL::log_cpp_compile_errors(strings.log_file, request.source, line.to_text());
    }
    if (!settings.korvid_trace) {
        Build_directory::remove_file(strings.source_file);
        Build_directory::remove_file(strings.log_file);
    }
    if (!compiled) {
        // A failed command may still have left a library behind.
        if (!settings.korvid_trace)
            Build_directory::remove_file(strings.library_file);
        return nullptr;
    }
    // Opened before its name is removed, because opening needs the path; on POSIX systems a loaded
    // file stays usable through its mapping and open descriptor after the name is gone.
    std::unique_ptr<Checked_library> library = Checked_library::open(strings.library_file, why);
    if (!settings.korvid_trace)
        Build_directory::remove_file(strings.library_file);
    if (!library) {
        log_error(6, "Cannot load library '" + strings.library_file + "' containing shader " +
                         request.shader_info + ". (" + why + ")");
        return nullptr;
    }
    return library;
}

} // namespace SOFTSHAD
} // namespace QV
