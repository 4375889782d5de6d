/*
 * Starts the configuration module once: it settles the installation root, finds an "initrc" file
 * and stores that file's options in the module's registry. configure and read_commandline are the
 * two ways in; they differ in where the root comes from, and they share a mutex and a completion
 * flag, so whichever runs first does the work. The root goes into the global g_root_path, which
 * has to be set before read_config_file runs because the second candidate path is built from it.
 * Later changes to single options go through override, which replaces an entry where the file
 * reader would keep it.
 */
#include "base/config/config.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "base/hal/os.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstring>

namespace QV {
namespace CONFIG {

namespace {

QV::SYSTEM::Module_registration<Config_module_impl> s_registration(QV::SYSTEM::M_CONF, "CONFIG",
                                                                   "CONF");

const char* const CONFIG_FILE_NAME = "initrc";
// Longest prefix of a directory that goes into a configuration file path.
const size_t MAX_DIRECTORY_LENGTH = 960;
// Longest piece of a line handled as one line.
const int LINE_BUFFER_SIZE = 4096;

// Reads mod_log afresh on each call. It can be null, so callers test the result before they log.
QV::LOG::ILogger* logger()
{
    return QV::LOG::mod_log;
}

// Looks at the first character alone, so callers run skip_blanks first: "  # note" counts as a
// comment once its blanks are gone.
bool skip_line(const char* line)
{
    return *line == '\0' || *line == '\n' || *line == '\r' || *line == '#';
}

const char* skip_blanks(const char* line)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

// Opens a candidate configuration file. A directory of that name is no configuration file:
// it is passed over like a missing one.
bool open_candidate(QV::DISK::File& file, const std::string& path)
{
    if (!file.open(path.c_str(), QV::DISK::File::MODE_READ)) {
        if (logger())
            logger()->debug(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK,
                            "config file \"%s\" does not exist, ignoring", path.c_str());
        return false;
    }
    // The test follows the open because on some platforms a directory can be opened for reading.
    // The close matters too, since read_config_file passes the same File object on to the next
    // candidate.
    if (QV::DISK::is_directory(file.get_path().c_str(), true)) {
        file.close();
        if (logger())
            logger()->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK, 18,
                            "config file \"%s\" is a directory, ignoring", path.c_str());
        return false;
    }
    return true;
}

} // namespace

Config_module_impl::Config_module_impl()
    : m_gpu_option(2),
      m_gpu_flag(false),
      m_cuda_enabled(true),
      m_initialization_complete(false),
      m_korvid_trace_mode(false)
{
}

Config_module_impl::~Config_module_impl() {}

QV::SYSTEM::Module_registration_entry* Config_module::get_instance()
{
    return QV::SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// The scan ends at the first of the two options it meets: "-root /a -no_config" keeps /a, while
// "-no_config -root /a" leaves the root empty. A missing or empty -root argument falls back to
// QV_ROOT.
void Config_module_impl::retrieve_root_the_old_way(const char** argv)
{
    // Cleared up front because -no_config returns early and must leave an empty root, not one from
    // an earlier call.
    g_root_path.clear();
    bool from_command_line = false;
    if (argv) {
        for (const char** arg = argv; *arg; ++arg) {
            if (std::strcmp(*arg, "-no_config") == 0)
                return;
            if (std::strcmp(*arg, "-root") == 0) {
                if (arg[1]) {
                    g_root_path = arg[1];
                    from_command_line = true;
                } else if (logger()) {
                    logger()->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK, 1,
                                    "command-line option -root requires an argument");
                }
                break;
            }
        }
    }
    if (g_root_path.empty()) {
        g_root_path = QV::HAL::get_env("QV_ROOT");
        from_command_line = false;
    }
    const std::string origin = from_command_line ? std::string("-root command-line option")
                                                 : std::string("environment variable QV_ROOT");
    // Both checks come after the fallback to QV_ROOT, so a rejected -root path is not replaced by
    // the variable. "-root data" logs error 16 and ends with an empty root, which also skips the
    // directory check.
    if (!g_root_path.empty() && !QV::DISK::is_path_absolute(g_root_path.c_str())) {
        if (logger())
            logger()->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK, 16,
                            "root path \"%s\" read from %s is not an absolute path, ignoring",
                            g_root_path.c_str(), origin.c_str());
        g_root_path.clear();
    }
    if (!g_root_path.empty() && !QV::DISK::is_directory(g_root_path.c_str(), true)) {
        if (logger())
            logger()->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK, 17,
                            "root path \"%s\" read from %s is not a directory, ignoring",
                            g_root_path.c_str(), origin.c_str());
        g_root_path.clear();
    }
}

// Reads at most one file. The root's file is tried just when the home directory gave none, so the
// two are not merged.
void Config_module_impl::read_config_file()
{
    std::string home = QV::HAL::get_env("HOME");
    if (home.empty())
        home = QV::HAL::get_env("empty");

    QV::DISK::File file(true);
    std::string path;
    bool opened = false;
    if (!home.empty()) {
        // A longer directory is cut, not refused: with a 960-character prefix the path comes to
        // 960 + 1 + 6 = 967 characters.
        path = home.substr(0, MAX_DIRECTORY_LENGTH) + "/" + CONFIG_FILE_NAME;
        opened = open_candidate(file, path);
    }
    if (!opened) {
        if (g_root_path.empty()) {
            if (logger())
                logger()->debug(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK,
                                "no $QV_ROOT or -root, no %s file read", CONFIG_FILE_NAME);
            return;
        }
        path = g_root_path.substr(0, MAX_DIRECTORY_LENGTH) + "/config/" + CONFIG_FILE_NAME;
        if (!open_candidate(file, path))
            return;
    }
    if (logger())
        logger()->info(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK, "reading config file \"%s\"",
                       path.c_str());

    char buffer[LINE_BUFFER_SIZE];
    unsigned int completed_lines = 0;
    for (;;) {
        file.readline(buffer, sizeof buffer);
        if (file.get_error() != 0) {
            // A failing stream never reaches its end; stop instead of retrying forever.
            if (logger())
                logger()->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK, 19,
                                "reading config file \"%s\" failed: %s", path.c_str(),
                                QV::HAL::strerror(file.get_error()).c_str());
            break;
        }
        if (buffer[0] == '\0') {
            if (file.eof())
                break;
            continue; // a piece that begins with a NUL byte holds nothing to read
        }
        const unsigned int line_number = completed_lines + 1;
        // At least 1 here, since an empty buffer was handled above; the index length - 1 relies on
        // that.
        const size_t length = std::strlen(buffer);
        if (buffer[length - 1] == '\n')
            ++completed_lines;
        const char* line = skip_blanks(buffer);
        if (skip_line(line))
            continue;
        const Parsed_option option = parse(line);
        if (option.syntax_error && logger())
            logger()->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::MAIN, 20,
                            "config file \"%s\", line %u: option ignored", path.c_str(),
                            line_number);
        // add_value keeps a present key, so when a file sets the same key twice the earlier line
        // wins.
        if (!option.key.empty())
            m_configuration.add_value(option.key, option.value);
    }
    file.close();
}

void Config_module_impl::configure(const std::string& root)
{
    {
        // Held while the file is read, so a second thread waits and then finds the start already
        // done. The inner block releases it before the log step.
        std::lock_guard<std::mutex> lock(m_initialization_mutex);
        if (m_initialization_complete)
            return;
        g_root_path = root;
        // Sets the flag in its destructor, so the start counts as done even if reading throws. It
        // is declared after the lock and therefore destroyed before it, which keeps the write to
        // the flag under the mutex.
        struct Mark_complete {
            bool& flag;
            ~Mark_complete() { flag = true; }
        } mark{m_initialization_complete};
        read_config_file();
    }
    configure_log_module();
}

bool Config_module_impl::read_commandline(const char** argv)
{
    {
        std::lock_guard<std::mutex> lock(m_initialization_mutex);
        if (m_initialization_complete)
            return false;
        struct Mark_complete {
            bool& flag;
            ~Mark_complete() { flag = true; }
        } mark{m_initialization_complete};
        retrieve_root_the_old_way(argv);
        read_config_file();
    }
    configure_log_module();
    return true;
}

void Config_module_impl::configure_log_module()
{
    // The log module is optional and this system has no registration for it; a registered
    // and running one would be asked to apply the configuration through its interface.
    QV::SYSTEM::Module_registration_entry* log = QV::SYSTEM::Module_registration_entry::find("LOG");
    if (!log || log->get_reference_count() == 0)
        return;
}

// Takes the same syntax as a line of the file. An option without a usable value, such as one with
// empty quotes, still replaces the old entry and gives true; readers then keep their defaults.
bool Config_module_impl::override(const char* line)
{
    if (!line)
        return false;
    line = skip_blanks(line);
    if (skip_line(line))
        return false;
    const Parsed_option option = parse(line);
    // An empty key covers syntax errors as well; parse has already logged those.
    if (option.key.empty())
        return false;
    m_configuration.overwrite_value(option.key, option.value);
    return true;
}

std::string Config_module_impl::get_product_version() const
{
    std::string value;
    m_configuration.get_value("product_version", value);
    return value;
}

std::string Config_module_impl::get_product_name() const
{
    std::string value;
    m_configuration.get_value("product_name", value);
    return value;
}

// The flag is an optional second result; pass null when it is not wanted.
int Config_module_impl::get_gpu_option(bool* flag) const
{
    if (flag)
        *flag = m_gpu_flag;
    return m_gpu_option;
}

bool Config_module_impl::update(QV::SYSTEM::Module_id, const char* key, const char*,
                                std::string& value)
{
    // Checked before the call below, which builds a std::string from the key; doing that from null
    // is undefined.
    if (!key)
        return false;
    return m_configuration.get_value(key, value);
}

} // namespace CONFIG
} // namespace QV
