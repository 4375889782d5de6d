/*
 * Tracks, between tokens, which files are open, which conditional branches are read, and the
 * importer's variables and message counts. Opening a file grows the file stack, the directory
 * stack and the environment's search contexts together, and pop_file shrinks them, so the two
 * calls must pair. For a conditional, handle_if goes first: when it returns false it has already
 * opened the section, otherwise handle_def or handle_equal has to. Section state changes through
 * set_reading, which keeps the count behind is_skip_active.
 */
#include "impexp/qvtext/qv_context.h"

#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/path/path.h"
#include "base/system/module_ids.h"

#include <sys/stat.h>

#include <cstring>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

bool is_absolute(const char* name) { return name && (name[0] == '/' || name[0] == '\\'); }

// Only regular files are read: a FIFO or device named by a scene would block or never end.
bool is_regular_file(const std::string& path)
{
    struct stat status;
    // stat follows symbolic links, so a link to a regular file passes.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// "maps/a.qv" gives "maps/" and "a.qv"; "a.qv" gives "a.qv" twice; null gives two empty strings.
std::pair<std::string, std::string> split_file_name(const char* path)
{
    const std::string text = path ? path : "";
    const size_t separator = text.find_last_of("/\\");
    if (separator == std::string::npos)
        return {text, text};
    return {text.substr(0, separator + 1), text.substr(separator + 1)};
}

Context::Context(Import_env& env, SCENE::Assembly_base* assembly)
    : scene_tracker(assembly), m_env(env)
{
    reset();
}

Context::~Context()
{
    // Has to come before clean_up, which empties the file stack counted here.
    if (!m_files.empty() && mod_log)
        mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 54,
                         "There are still %lu files open without proper closing.",
                         static_cast<unsigned long>(m_files.size()));
    clean_up();
    free_token_value();
    // free_token_value covers only `value`; the paused look-ahead owns its own arrays.
    delete[] pending_value.text;
    delete[] pending_value.bytes;
}

void Context::reset()
{
    ch = '\n';
    len = 0;
}

bool Context::open_file_trial(const char* name, DISK::File& file, std::string& found)
{
    if (!name) {
        if (!file.open(nullptr, DISK::File::MODE_READ))
            return false;
        // An empty path marks standard input, which the duplicate check in push_file passes over.
        found.clear();
        m_directories.push_back("<stdinput>");
        return true;
    }
    std::string candidate = name;
    // Including "maps/a.qv" from "/scenes/room.qv" tries "/scenes/maps/a.qv" first, then the name
    // as written. The outermost file has no includer, so its name is not joined.
    if (!m_files.empty() && !is_absolute(name) && !m_directories.empty())
        candidate = m_directories.back() + name;
    SYSTEM::Access_module<PATH::Path_module> paths;
    if (!paths.get())
        return false;
    found = paths->path_search("include", candidate.c_str());
    if (found.empty())
        found = paths->path_search("include", name);
    if (found.empty() || !is_regular_file(found))
        return false;
    if (!file.open(found.c_str(), DISK::File::MODE_READ))
        return false;
    m_directories.push_back(split_file_name(found.c_str()).first);
    const std::string directory = HAL::Ospath::dirname(found);
    if (!directory.empty() && m_env.get_dir_list())
        m_env.get_dir_list()->insert(directory);
    return true;
}

bool Context::push_file(const char* name)
{
    // Runs at every return below, refusals included.
    struct Reset {
        Context& context;
        ~Reset() { context.reset(); }
    } reset_at_end{*this};
    if (m_files.size() >= MAX_OPEN_FILES) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 34,
                           "cannot include \"%s\": more than %u files open", name ? name : "",
                           unsigned(MAX_OPEN_FILES));
        return false;
    }
    auto file = std::make_unique<DISK::File>(true);
    std::string found;
    if (!open_file_trial(name, *file, found))
        return false;
    // A file that includes itself, directly or not, would never end.
    for (const File_description& open : m_files)
        if (!found.empty() && open.path == found) {
            // open_file_trial has already pushed this file's directory; left there, later relative
            // includes would be sought from the refused file's folder.
            m_directories.pop_back();
            if (mod_log)
                mod_log->error(SYSTEM::M_IQV, ILogger::IO, 35,
                               "cannot include \"%s\": the file is open already", found.c_str());
            return false;
        }
    File_description description;
    description.file = std::move(file);
    description.path = found;
    m_files.push_back(std::move(description));
    // A file named relative to an absolute includer gets a context for its own folder.
    const std::string top = m_directories.back();
    const std::string folder = split_file_name(name).first;
    // `top` is the directory of the file just opened. For "/scenes/maps/a.qv", the name
    // "maps/a.qv" makes a context for "maps/", the full path one for "/scenes/maps/".
    if (is_absolute(top.c_str()) && !is_absolute(name)) {
        if (!folder.empty())
            m_env.create_new_context(folder);
    } else {
        m_env.create_new_context(top);
    }
    return true;
}

void Context::pop_file()
{
    if (!m_files.empty())
        m_files.pop_back();
    if (!m_directories.empty())
        m_directories.pop_back();
    m_env.pop_context();
    reset();
}

void Context::clean_up()
{
    m_files.clear();
    scalars.clear();
    scalar_count = 0;
    scalars_expected = false;
}

// Pointers are nulled so that a second call, or the destructor, frees nothing twice.
void Context::free_token_value()
{
    delete[] value.text;
    value.text = nullptr;
    delete[] value.bytes;
    value.bytes = nullptr;
    value.byte_count = 0;
}

// Counts a section only when its state really changes. Adding size_t(-1) wraps around to subtract
// one: 3 becomes 2.
void Context::set_reading(Section& section, bool reading)
{
    if (section.reading != reading)
        m_unread_sections += reading ? size_t(-1) : 1;
    section.reading = reading;
}

void Context::open_section(bool condition)
{
    // Pushed as being read, so that a false condition is a change and set_reading counts it.
    m_sections.push_back(Section{true, condition, false});
    set_reading(m_sections.back(), condition);
}

// True means the condition still has to be evaluated. In skipped text it is not: a whole-skipped
// section is pushed just so that the matching endif has something to pop.
bool Context::handle_if()
{
    if (!is_skip_active())
        return true;
    m_sections.push_back(Section{true, true, true});
    set_reading(m_sections.back(), false);
    return false;
}

void Context::handle_def(const char* name, bool want_defined)
{
    open_section((get_variable(name) != nullptr) == want_defined);
}

// An unset variable or a null text compares as unequal, so the "not equal" form then reads its
// branch.
void Context::handle_equal(const char* name, const char* value_text, bool want_equal)
{
    const char* held = get_variable(name);
    const bool equal = held && value_text && std::strcmp(held, value_text) == 0;
    open_section(equal == want_equal);
}

void Context::handle_else()
{
    if (m_sections.empty() || m_sections.back().whole)
        return;
    Section& section = m_sections.back();
    // Read only if no earlier branch was; marking it read makes any further branch of the section
    // skip.
    set_reading(section, !section.any_read);
    section.any_read = true;
}

void Context::handle_elseif(const char* name, const char* value_text)
{
    if (m_sections.empty() || m_sections.back().whole)
        return;
    Section& section = m_sections.back();
    // Once a branch has been read, later conditions are not even looked at.
    if (section.any_read) {
        set_reading(section, false);
        return;
    }
    const char* held = get_variable(name);
    // Without a text the test is whether the variable is defined; an empty value still counts as
    // defined.
    const bool holds = value_text ? held && std::strcmp(held, value_text) == 0 : held != nullptr;
    set_reading(section, holds);
    section.any_read = holds;
}

void Context::handle_endif()
{
    if (m_sections.empty())
        return;
    // Takes a skipped section out of the unread count before it goes; otherwise everything after
    // the endif would stay skipped.
    set_reading(m_sections.back(), true);
    m_sections.pop_back();
}

int Context::issue_msg(int level, int number)
{
    if (level < 0 || level > 4)
        return 0;
    // A number not seen before starts at 0 in the map, so the first call returns 0 and the second
    // 1.
    return m_messages[level][number]++;
}

void Context::set_variable(const char* name, const char* value_text)
{
    if (!name)
        return;
    if (value_text)
        m_variables[name] = value_text;
    else
        m_variables.erase(name);
}

// The pointer refers to the stored string and holds only until that variable is set again or
// erased.
const char* Context::get_variable(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_variables.find(name);
    return found == m_variables.end() ? nullptr : found->second.c_str();
}

} // namespace IMPQV
} // namespace QV
