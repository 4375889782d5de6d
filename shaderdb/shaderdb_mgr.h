// The shader database's two-way directory between database tags and the names under which
// the same shaders live in its graph library.
#ifndef SHADERDB_SHADERDB_MGR_H
#define SHADERDB_SHADERDB_MGR_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "qv/vesk.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace FUNCDECL {
class Function_decl;
}
namespace SHADERDB {

using DB::Tag;

class ITag_name_directory {
public:
    // False, changing nothing, for tag 0 or an empty name.
    virtual bool insert(Tag tag, const std::string& name) = 0;
    // 0 when the name is absent.
    virtual Tag find(const std::string& name) const = 0;
    // "" when the tag is absent.
    virtual std::string find(Tag tag) const = 0;
    virtual bool has_element(Tag tag) const = 0;
    virtual bool has_element(const std::string& name) const = 0;
    virtual ~ITag_name_directory() = default;
};

// The two maps are kept in step but need not be inverse to each other: an insert overwrites
// the entries of its tag and of its name and leaves an earlier pairing of either in the other
// map, so a name a tag once had still finds that tag. Every operation is one locked step; a
// sequence of them is not.
class Tag_name_directory : public ITag_name_directory {
public:
    Tag_name_directory() = default;
    Tag_name_directory(const Tag_name_directory&) = delete;
    Tag_name_directory& operator=(const Tag_name_directory&) = delete;
    ~Tag_name_directory() override;

    bool insert(Tag tag, const std::string& name) override;
    Tag find(const std::string& name) const override;
    std::string find(Tag tag) const override;
    bool has_element(Tag tag) const override;
    bool has_element(const std::string& name) const override;

    // Erases the tag and the name entry of the name it maps to, whatever tag that holds.
    void remove(Tag tag);
    // Erases the name and the tag entry of the tag it maps to, whatever name that holds.
    void remove(const std::string& name);
    void clear();

private:
    std::map<Tag, std::string> m_tag_map;
    std::map<std::string, Tag> m_name_map;
    mutable std::mutex m_lock;
};

class Shaderdb_module;
class Shaderdb_options;

// The shader database as renderers, the software-shader manager and scene importers see it.
class IShader_db {
public:
    // Loads the shaders of a Korvid source (".kvd", or its newer precompiled ".bkvd") or a
    // graph-library file (".xkvd"), found on the shader path, with the first letter in lower
    // case, or in the directories of the search-path context. True when they are in the
    // library, also when they were loaded before.
    virtual bool load_file_contents(const char* file, DB::Transaction* transaction, Tag context) = 0;
    // Loads shaders from text of the format ".kvd" or ".xkvd" (null: told from the text).
    virtual bool load_shader_from_string(const char* text, DB::Transaction* transaction, const char* format) = 0;
    // Loads a declaration element or a shader instance element of the database, with every
    // declaration and instance it references, into the library.
    virtual bool load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                                    DB::Transaction* transaction) = 0;
    virtual bool load_shader_instance(Tag tag, DB::Transaction* transaction) = 0;
    // Generated code of the requested shader for the back end ("GL", "FX", "Swrc"), one
    // reference for the caller, or null. Everything the request names is loaded first.
    virtual VSDK::IGenerated_shader* generate_shader(DB::Transaction* transaction, const char* back_end,
                                                     const Shaderdb_options& options) = 0;
    // 0 when the name is unknown.
    virtual Tag get_tag_from_shader(const char* name) const = 0;
    // "" when the tag is unknown.
    virtual std::string get_name_from_shader(Tag tag) const = 0;
    // Fills the mapping for the shader `name` from the current library.
    // Whether the shader of a function or declaration tag is a BSDF shader.
    virtual bool is_brdf_shader(Tag tag, DB::Transaction* transaction) = 0;
    // Whether code can be generated for the shader; on false the reason goes to `message`.
    virtual bool is_shader_compilable(Tag tag, DB::Transaction* transaction, std::string* message) = 0;
    virtual void add_parameter_mapping(Shader_parameter_mapping& mapping, const std::string& name) = 0;
    // Removes the class (with its instances) or the instance from the library, its element
    // from the database when a transaction is given, and its name from the directory.
    virtual void remove_shader_class(const char* name, DB::Transaction* transaction) = 0;
    virtual void remove_shader_instance(const char* name, DB::Transaction* transaction) = 0;

protected:
    ~IShader_db() = default;
};

class IGraph_library_manager : public IShader_db {
public:
    virtual ~IGraph_library_manager() = default;
    virtual bool has_shader(Tag tag) const = 0;
    // The current library, not referenced; it is replaced at every merge.
    virtual VSDK::IGraph_library* get_library() = 0;
    virtual void insert_tag_name(Tag tag, const char* name) = 0;
    // The new library takes the place of the current one and merges it into itself: its own
    // classes win over earlier ones of the same name.
    virtual void merge_graph_library(Interface_ptr<VSDK::IGraph_library> library) = 0;
};

// The one shader database of the module: a single graph library with every loaded class and
// instance, and the directory between tags and names. Operations that touch the library hold
// the SDK lock (Vesk_block); the lookups rely on the directory's own lock.
class Graph_library_manager : public IGraph_library_manager {
public:
    explicit Graph_library_manager(Shaderdb_module* module);
    ~Graph_library_manager() override;

    bool load_file_contents(const char* file, DB::Transaction* transaction, Tag context) override;
    bool load_shader_from_string(const char* text, DB::Transaction* transaction, const char* format) override;
    bool load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                            DB::Transaction* transaction) override;
    bool load_shader_instance(Tag tag, DB::Transaction* transaction) override;
    VSDK::IGenerated_shader* generate_shader(DB::Transaction* transaction, const char* back_end,
                                             const Shaderdb_options& options) override;
    bool is_brdf_shader(Tag tag, DB::Transaction* transaction) override;
    bool is_shader_compilable(Tag tag, DB::Transaction* transaction, std::string* message) override;
    Tag get_tag_from_shader(const char* name) const override;
    std::string get_name_from_shader(Tag tag) const override;
    void add_parameter_mapping(Shader_parameter_mapping& mapping, const std::string& name) override;
    void remove_shader_class(const char* name, DB::Transaction* transaction) override;
    void remove_shader_instance(const char* name, DB::Transaction* transaction) override;

    bool has_shader(Tag tag) const override;
    VSDK::IGraph_library* get_library() override { return m_library.get(); }
    void insert_tag_name(Tag tag, const char* name) override;
    void merge_graph_library(Interface_ptr<VSDK::IGraph_library> library) override;

    // An instance element or a declaration element; anything else is refused with a warning.
    bool load_tag(Tag tag, DB::Transaction* transaction);
    // Loads every shader the request names and fills in its shader name and material.
    bool load_tags_from_options(Shaderdb_options& options, DB::Transaction* transaction);
    // The material of a function element, its node made and wired in the library; 0 without.
    Tag load_material_of_function(Tag tag, DB::Transaction* transaction);
    // The caller holds the SDK lock.
    bool load_compilation_unit(VSDK::ICompilation_unit* unit, Tag source, DB::Transaction* transaction,
                               const std::string& path);
    bool load_compilation_graph(Interface_ptr<VSDK::IGraph_library> library, Tag source,
                                DB::Transaction* transaction);
    void remove_shader_class_nolock(const char* name, DB::Transaction* transaction);
    void remove_shader_instance_nolock(const char* name, DB::Transaction* transaction);

    Tag_name_directory& get_directory() { return m_directory; }
    Shaderdb_module* get_module() const { return m_module; }

private:
    Interface_ptr<VSDK::IGraph_library> m_library;
    Tag_name_directory m_directory;
    Shaderdb_module* m_module;
};

std::unique_ptr<IGraph_library_manager> create_graph_library_manager(Shaderdb_module* module);

// A new library with one source-code class for every shader of the unit; null when the unit
// was not made by this process's compiler. The caller holds the SDK lock.
Interface_ptr<VSDK::IGraph_library> library_from_compilation_unit(VSDK::ICompilation_unit* unit,
                                                                  const std::string& path);

// A file below the temporary prefix that holds the Korvid text, written once (through a
// temporary file and a rename) and named by the text's checksum: classes compiled from a text
// keep a source file the graph compiler can read again. "" when it cannot be written.
std::string source_file_for_text(const std::string& prefix, const std::string& text);

namespace DETAIL {
// The search-path context's current directories; none while the search-path module is not
// running.
std::vector<std::string> context_directories(DB::Transaction* transaction, Tag context);

// Holds the root's shader path and extends it, for one compile, by the directory of the file
// (none for an empty path) and the directories of the scene's search-path context, so that
// imports resolve next to the file and in the scene's search path; the end puts the held path
// back.
class Shader_path_scope {
public:
    Shader_path_scope(VSDK::IVesk* root, DB::Transaction* transaction, Tag context, const std::string& path);
    ~Shader_path_scope();
    Shader_path_scope(const Shader_path_scope&) = delete;
    Shader_path_scope& operator=(const Shader_path_scope&) = delete;

private:
    VSDK::IVesk* m_root;
    std::string m_saved;
};
} // namespace DETAIL

// ".xkvd" for a text longer than five characters that begins with "<root", else ".kvd".
std::string retrieve_extension(const char* text);
// Logs each error of the list with the code, as "prefix: text" or, without a prefix, "text".
void report_errors(VSDK::ICompiler_errors* errors, const char* prefix, int code);

} // namespace SHADERDB
} // namespace QV

#endif
