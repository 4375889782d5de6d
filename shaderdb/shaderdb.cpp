/*
 * Starts and stops the shader database module, manages its private temporary directory and turns
 * names and tags into identifiers for generated code. init brings up the compiler, the interface
 * root, the database and the traversal link in that order, and exit takes them down in reverse
 * before it removes the directory. Path settings go straight to the root under the SDK lock, while
 * m_lock guards the temporary directory strings. The naming functions share one character table
 * and do not depend on the module having been started.
 */
#include "shaderdb/shaderdb.h"

#include "base/config/config.h"
#include "base/hal/os.h"
#include "base/util/checksum.h"
#include "compiler/driver/mod_compiler.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_log.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_traverse_link.h"

#include <cctype>
#include <dirent.h>
#include <string>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV {
namespace SHADERDB {

namespace {

SYSTEM::Module_registration<Shaderdb_module_impl> s_registration(SYSTEM::M_SHDB, "SHADERDB", "SHDB");

const unsigned char* legal_characters()
{
    static unsigned char table[256];
    static std::once_flag once;
    // call_once lets several threads ask for the table before it exists. Counting in int up to 255
    // keeps the argument of isalnum non-negative; byte 0 maps to "_" too.
    std::call_once(once, [] {
        for (int c = 0; c < 256; ++c)
            table[c] = std::isalnum(c) ? static_cast<unsigned char>(c) : '_';
    });
    return table;
}

std::string decimal(std::uint32_t value)
{
    return std::to_string(value);
}

} // namespace

SYSTEM::Module_registration_entry* Shaderdb_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Shaderdb_module_impl::Shaderdb_module_impl() = default;

Shaderdb_module_impl::~Shaderdb_module_impl()
{
    if (m_shaderdb)
        exit();
}

bool Shaderdb_module_impl::init()
{
    // The compiler may run already for the editor; the database then only uses it.
    m_started_compiler = COMPILER::mod_compiler == nullptr;
    // The test above must come before this call, after which a compiler started here could not be
    // told from one already running.
    COMPILER::Mod_compiler::init();
    get_vesk_access().initialize_vesk_access();
    m_shaderdb = create_graph_library_manager(this);
    m_traverse_link = create_traverse_link(this);
    TRAVERSE::set_shader_db_link(m_traverse_link.get());
    return true;
}

void Shaderdb_module_impl::exit()
{
    // The traversal was given a bare pointer, so it is cleared before the link is destroyed; a
    // link someone else has set since then stays.
    if (TRAVERSE::get_shader_db_link() == m_traverse_link.get())
        TRAVERSE::set_shader_db_link(nullptr);
    m_traverse_link.reset();
    m_shaderdb.reset();
    get_vesk_access().exit_vesk_access();
    if (m_started_compiler)
        COMPILER::Mod_compiler::exit();
    m_started_compiler = false;
    std::lock_guard<std::mutex> hold(m_lock);
    remove_private_directory();
}

void Shaderdb_module_impl::remove_private_directory()
{
    // The sources the database wrote for classes compiled from text go with it; then only an
    // empty directory goes: what clients left there is theirs to clean up.
    if (!m_private_directory.empty()) {
        if (DIR* directory = opendir(m_private_directory.c_str())) {
            std::vector<std::string> sources;
            while (const dirent* entry = readdir(directory)) {
                const std::string name = entry->d_name;
                // Takes "u-7-source_2.kvd" but leaves "u-7-source_2.xkvd", whose last four
                // characters are "xkvd". Names are gathered first and unlinked after the scan, so
                // the directory does not change while readdir walks it.
                if (name.find("-source_") != std::string::npos && name.size() > 4 &&
                    name.compare(name.size() - 4, 4, ".kvd") == 0)
                    sources.push_back(m_private_directory + "/" + name);
            }
            closedir(directory);
            for (const std::string& source : sources)
                unlink(source.c_str());
        }
        // rmdir fails on a directory that is not empty, which is what keeps the clients' files.
        rmdir(m_private_directory.c_str());
    }
    m_private_directory.clear();
    m_private_parent.clear();
}

IShader_db* Shaderdb_module_impl::get_shaderdb()
{
    return m_shaderdb.get();
}

const IShader_db* Shaderdb_module_impl::get_shaderdb() const
{
    return m_shaderdb.get();
}

void Shaderdb_module_impl::set_temp_directory(const char* directory)
{
    // Null keeps the current setting, while an empty string makes the next get_temp_path_prefix
    // ask HAL for the directory.
    if (!directory)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_temp_directory = directory;
}

void Shaderdb_module_impl::set_shader_path(const char* paths)
{
    // Waits for the SDK lock, so the calling thread must not hold it already. Without a root, as
    // before init or after exit, the paths are dropped.
    Vesk_block block;
    if (IVesk* root = get_vesk_access().get_vesk())
        root->set_shader_path(paths);
}

void Shaderdb_module_impl::set_plugin_path(const char* paths)
{
    Vesk_block block;
    if (IVesk* root = get_vesk_access().get_vesk())
        root->set_plugin_path(paths);
}

std::string safe_path_component(const std::string& text)
{
    std::string out;
    // Dots and slashes both fall to the underscore: "../a" becomes "___a".
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return out;
}

// The user and the process id name the files, as callers expect, but they go into a directory
// of this process made with mkdtemp and mode 0700: no other user can plant or read a file
// there, and no environment variable can steer a name out of it.
std::string Shaderdb_module_impl::get_temp_path_prefix()
{
    std::string directory;
    {
        // Held just for the copy: the mutex is not recursive and is taken again below.
        std::lock_guard<std::mutex> hold(m_lock);
        directory = m_temp_directory;
    }
    if (directory.empty())
        directory = HAL::get_tmpdir();
    if (directory.empty() || directory[0] != '/')
        directory = "/tmp";
    // Without this, "/tmp/" and "/tmp" would count as different parents and cost the existing
    // directory; the size test keeps a lone "/".
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();

    std::string user = HAL::get_env("USER");
    if (user.empty())
        user = HAL::get_env("USERNAME");
    if (user.empty())
        user = std::to_string(static_cast<unsigned long>(getuid()));
    user = safe_path_component(user);

    std::lock_guard<std::mutex> hold(m_lock);
    if (m_private_directory.empty() || m_private_parent != directory) {
        // The folder made under the former temporary directory is left behind for good.
        remove_private_directory();
        std::string pattern = directory + "/shdb-" + user + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) {
            m_private_directory = buffer.data();
            m_private_parent = directory;
        } else {
            QV_SHDB_WARNING(2, "Cannot create a temporary directory in %s: %s", directory.c_str(),
                            std::strerror(errno));
            m_private_directory.clear();
            m_private_parent.clear();
            // No directory is recorded, so the next call tries again; callers have to take the
            // empty string as a failure.
            return std::string();
        }
    }
    // With user "dev" and process 42 the result looks like "/tmp/shdb-dev-a1B2c3/dev-42-".
    return m_private_directory + "/" + user + "-" + std::to_string(static_cast<long>(getpid())) + "-";
}

bool Shaderdb_module_impl::is_korvid_trace() const
{
    // The registration is looked up and its status tested before the module is accessed, so asking
    // for the flag while the configuration is not running yields false.
    SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("CONFIG");
    if (!entry || entry->get_status() != SYSTEM::INITIALIZED)
        return false;
    SYSTEM::Access_module<CONFIG::Config_module> config;
    return config.get_status() == SYSTEM::INITIALIZED && config->get_korvid_trace_mode();
}

std::string Shaderdb_module_impl::find_shaderfile(const char* name, DISK::Stat* status) const
{
    if (!name || !*name)
        return std::string();
    std::string candidate;
    if (DISK::is_path_absolute(name)) {
        candidate = name;
    } else {
        IVesk* root = get_vesk_access().get_vesk();
        if (!root)
            return std::string();
        int count = 0;
        const char** directories = root->get_shader_path(&count);
        candidate = DISK::find_file_on_paths(name, directories ? count : 0, directories);
    }
    if (candidate.empty())
        return std::string();
    // The status is read even when the caller wants none, since a file that cannot be examined
    // counts as not found.
    DISK::Stat local;
    if (!DISK::stat(candidate.c_str(), status ? *status : local, true))
        return std::string();
    return candidate;
}

bool Shaderdb_module_impl::is_valid_format(const std::string& extension) const
{
    return extension == ".kvd" || extension == ".xkvd";
}

void fix_shadername(std::string& name)
{
    const unsigned char* table = legal_characters();
    // The length stays, but different names can meet: "a.b" and "a-b" both become "a_b".
    for (char& c : name)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

void fix_shadername(char* name)
{
    if (!name)
        return;
    const unsigned char* table = legal_characters();
    for (char* p = name; *p; ++p)
        *p = static_cast<char>(table[static_cast<unsigned char>(*p)]);
}

std::string make_shader_name(const char* name)
{
    std::string out = name ? name : "UNKNOWN_NAME";
    // A name of exactly 55 characters is not shortened. The CRC is taken before illegal characters
    // are replaced, so it still tells apart long names that differ only in those. The short form
    // has at most 3 + 8 + 1 + 8 = 20 characters.
    if (out.size() > 55) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", ZLIB::crc32(out.data(), out.size()));
        out = std::string("crc") + hex + "_" + out.substr(out.size() - 8);
    }
    fix_shadername(out);
    return out;
}

std::string get_shader_inst_name(Transaction*, Tag tag)
{
    if (!tag.is_valid())
        return "NULL_TAG_shader_inst";
    return "_SHDB_tag_" + decimal(tag.get_uint());
}

std::string get_shader_name_prefix(Transaction* transaction, Tag tag)
{
    return get_shader_inst_name(transaction, tag) + "_";
}

std::string get_shader_decl_name(Transaction* transaction, Tag tag)
{
    if (!tag.is_valid())
        return "NULL_TAG_shader_decl";
    const std::string fallback = "__SHADERDB_qv_tag_" + decimal(tag.get_uint());
    // An element whose version carries tag 0 is caught here, before its name is asked for. The
    // fallback contains the tag number, so it differs from element to element.
    if (!transaction || transaction->get_tag_version(tag).m_tag == 0)
        return fallback;
    const char* name = transaction->tag_to_name(tag);
    if (!name)
        return fallback;
    std::string out = name;
    fix_shadername(out);
    return out;
}

std::string make_parameter_name(const std::string& prefix, const std::string& name)
{
    // "_SHDB_tag_7_" and "s.a" give "_SHDB_tag_7_s_a".
    std::string out = prefix + name;
    fix_shadername(out);
    return out;
}

} // namespace SHADERDB
} // namespace QV
