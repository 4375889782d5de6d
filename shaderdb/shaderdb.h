// The shader database module ("SHDB"): it owns the process's shader database, keeps the
// settings the database and its clients share (temporary directory, shader and plug-in paths,
// the Korvid trace flag), finds shader files on the shader path and names shaders legally and
// uniquely in the graph library and in generated code.
#ifndef SHADERDB_SHADERDB_H
#define SHADERDB_SHADERDB_H

#include "base/disk/disk.h"
#include "base/system/module.h"
#include "db/core/transaction.h"

#include <memory>
#include <mutex>
#include <string>

namespace QV {
namespace TRAVERSE {
class Shader_db_link;
}
namespace SHADERDB {

using DB::Tag;
using DB::Transaction;

class IShader_db;
class IGraph_library_manager;

class Shaderdb_module : public SYSTEM::IModule {
public:
    // Starts the module when needed and returns its registration.
    static SYSTEM::Module_registration_entry* get_instance();

    virtual ~Shaderdb_module() = default;
    // Owned by the module; null before init and after exit.
    virtual IShader_db* get_shaderdb() = 0;
    virtual const IShader_db* get_shaderdb() const = 0;
    virtual void set_temp_directory(const char* directory) = 0;
    virtual void set_shader_path(const char* paths) = 0;
    virtual void set_plugin_path(const char* paths) = 0;
    // The start of every temporary file name of the database and its clients.
    virtual std::string get_temp_path_prefix() = 0;
    virtual bool is_korvid_trace() const = 0;
    // The path of a shader file (absolute, or found on the shader path) whose status can be
    // read; empty otherwise.
    virtual std::string find_shaderfile(const char* name, DISK::Stat* status) const = 0;
    // ".kvd" and ".xkvd" exactly.
    virtual bool is_valid_format(const std::string& extension) const = 0;
};

class Shaderdb_module_impl : public Shaderdb_module {
public:
    Shaderdb_module_impl();
    ~Shaderdb_module_impl() override;

    bool init();
    void exit();

    IShader_db* get_shaderdb() override;
    const IShader_db* get_shaderdb() const override;
    IGraph_library_manager* get_manager() { return m_shaderdb.get(); }
    void set_temp_directory(const char* directory) override;
    void set_shader_path(const char* paths) override;
    void set_plugin_path(const char* paths) override;
    std::string get_temp_path_prefix() override;
    bool is_korvid_trace() const override;
    std::string find_shaderfile(const char* name, DISK::Stat* status) const override;
    bool is_valid_format(const std::string& extension) const override;

private:
    // With m_lock held.
    void remove_private_directory();

    std::unique_ptr<IGraph_library_manager> m_shaderdb;
    // What the scene traversal reaches the database through while the module runs.
    std::unique_ptr<TRAVERSE::Shader_db_link> m_traverse_link;
    std::mutex m_lock;
    std::string m_temp_directory;
    // The private directory temporary files go into, made on first need under the temporary
    // directory it was made for.
    std::string m_private_directory;
    std::string m_private_parent;
    // Whether init started the compiler, which exit then stops; a compiler someone else
    // started stays running.
    bool m_started_compiler = false;
};

// Every byte that is not an ASCII letter or digit becomes "_", in place.
void fix_shadername(std::string& name);
void fix_shadername(char* name);
// The name made legal; over 55 characters it is first replaced by "crc", its CRC-32 in hex,
// "_" and its last 8 characters. "UNKNOWN_NAME" for null.
std::string make_shader_name(const char* name);
// "_SHDB_tag_<tag>", "NULL_TAG_shader_inst" for tag 0.
std::string get_shader_inst_name(Transaction* transaction, Tag tag);
// The instance name and "_": the start of its parameters' names in generated code.
std::string get_shader_name_prefix(Transaction* transaction, Tag tag);
// The declaration's database name made legal; "__SHADERDB_qv_tag_<tag>" when it has none,
// "NULL_TAG_shader_decl" for tag 0.
std::string get_shader_decl_name(Transaction* transaction, Tag tag);
std::string make_parameter_name(const std::string& prefix, const std::string& name);

// A user or directory name made safe as one path component: no separators, no "..".
std::string safe_path_component(const std::string& text);

} // namespace SHADERDB
} // namespace QV

#endif
