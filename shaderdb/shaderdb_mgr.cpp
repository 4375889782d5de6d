/*
 * Loads shaders into one compiled library, pairs database tags with shader names, and hands the
 * library to a back end to generate code. Source comes in as a file or a string, becomes a library
 * of its own, has its classes recorded in the database, and is then merged into the manager's
 * library. Functions, declarations and materials are turned into graph nodes on demand by a tree
 * helper that works through the same manager. Loading and generating hold a Vesk_block while they
 * touch the library; the tag directory has its own mutex, so plain tag and name lookups need no
 * block.
 */
#include "shaderdb/shaderdb_mgr.h"

#include "base/disk/disk.h"
#include "base/disk/replacement.h"
#include "base/hal/ospath.h"
#include "base/path/spath/search_path_context.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "shadergraph/model/compiler_library.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/vsdk/shader_kinds.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/graph_itype.h"
#include "shadergraph/model/graph_type.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_compile.h"
#include "shaderdb/shaderdb_dbtx.h"
#include "shaderdb/shaderdb_log.h"
#include "shaderdb/shaderdb_shader_key.h"
#include "shaderdb/shaderdb_textures.h"
#include "shaderdb/shaderdb_utils.h"
#include "scene/element/material.h"
#include "db/core/access.h"
#include "shaderdb/shaderdb_tree.h"
#include "scene/element/function.h"

#include "base/util/checksum.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <vector>

namespace QV {
namespace SHADERDB {

Tag_name_directory::~Tag_name_directory()
{
    clear();
}

// Both maps are written under one lock, so no lookup can run between the two writes and find only
// half of the pair. An invalid tag or an empty name is refused with false and changes nothing.
bool Tag_name_directory::insert(Tag tag, const std::string& name)
{
    if (!tag.is_valid() || name.empty())
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_tag_map[tag] = name;
    m_name_map[name] = tag;
    return true;
}

// An unknown name gives a default Tag, which callers tell apart with is_valid().
Tag Tag_name_directory::find(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_name_map.find(name);
    return it == m_name_map.end() ? Tag() : it->second;
}

// The name is returned as a copy, because a reference into the map could dangle once the lock is
// released and another thread removes the entry. Since insert refuses empty names, an empty result
// means the tag is not listed.
std::string Tag_name_directory::find(Tag tag) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_tag_map.find(tag);
    return it == m_tag_map.end() ? std::string() : it->second;
}

bool Tag_name_directory::has_element(Tag tag) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tag_map.count(tag) != 0;
}

bool Tag_name_directory::has_element(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_name_map.count(name) != 0;
}

void Tag_name_directory::remove(Tag tag)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_tag_map.find(tag);
    if (it == m_tag_map.end())
        return;
    // The name entry has to go first: its key is read through the iterator, which the erase on the
    // next line invalidates.
    m_name_map.erase(it->second);
    m_tag_map.erase(it);
}

void Tag_name_directory::remove(const std::string& name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_name_map.find(name);
    if (it == m_name_map.end())
        return;
    // The tag is copied out before the erase, which destroys the map node that holds it.
    Tag tag = it->second;
    m_name_map.erase(it);
    m_tag_map.erase(tag);
}

void Tag_name_directory::clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_tag_map.clear();
    m_name_map.clear();
}

// Without a graph interface the library stays null. Loading by file, string or tag and generating
// code test for that and report failure.
Graph_library_manager::Graph_library_manager(Shaderdb_module* module) : m_module(module)
{
    Vesk_block block;
    if (IVesk_graph* graph = get_vesk_access().get_graph())
        m_library.reset(graph->create_graph_library());
}

Graph_library_manager::~Graph_library_manager()
{
    // The library must be told to destroy itself while the reference is still held; once m_library
    // is reset there is nothing left to call. Libraries discarded elsewhere in this code are ended
    // the same way.
    if (m_library)
        m_library->destroy();
    m_directory.clear();
    m_library.reset();
}

Tag Graph_library_manager::get_tag_from_shader(const char* name) const
{
    if (!name)
        return Tag();
    return m_directory.find(std::string(name));
}

std::string Graph_library_manager::get_name_from_shader(Tag tag) const
{
    return m_directory.find(tag);
}

bool Graph_library_manager::has_shader(Tag tag) const
{
    return m_directory.has_element(tag);
}

// A null name is passed on as an empty one, which the directory refuses, so no entry is made.
void Graph_library_manager::insert_tag_name(Tag tag, const char* name)
{
    m_directory.insert(tag, name ? name : "");
}

void Graph_library_manager::add_parameter_mapping(Shader_parameter_mapping& mapping, const std::string& name)
{
    Vesk_block block;
    mapping.add_parameter_mapping(name, m_library.get());
}

// The new library takes over and absorbs the old one, not the reverse, so m_library names a
// different object afterwards and a raw pointer to the earlier library must not be kept across a
// load. A null argument leaves the current library in place, and with no earlier library the new
// one is simply adopted. No block is taken here; the file and string loaders that lead here
// already hold one.
void Graph_library_manager::merge_graph_library(Interface_ptr<VSDK::IGraph_library> library)
{
    if (!library)
        return;
    Interface_ptr<VSDK::IGraph_library> previous = std::move(m_library);
    m_library = std::move(library);
    if (previous) {
        m_library->merge(previous.get());
        previous->destroy();
    }
}

// Takes the block and leaves the work to the nolock form, which class removal also calls while it
// holds the block itself. A null or empty name does nothing.
void Graph_library_manager::remove_shader_instance(const char* name, DB::Transaction* transaction)
{
    if (!name || !*name)
        return;
    Vesk_block block;
    remove_shader_instance_nolock(name, transaction);
}

void Graph_library_manager::remove_shader_class(const char* name, DB::Transaction* transaction)
{
    if (!name || !*name)
        return;
    Vesk_block block;
    remove_shader_class_nolock(name, transaction);
}

// Takes the shader out of the library, the database and the directory, each step independent of
// whether the others found it. A null transaction skips the database step. The caller must hold a
// Vesk_block.
void Graph_library_manager::remove_shader_instance_nolock(const char* name, DB::Transaction* transaction)
{
    if (m_library) {
        Interface_ptr<VSDK::IGraph_node> node(m_library->get_node(name));
        if (node)
            m_library->remove_node(node.get());
    }
    if (transaction) {
        // The stored element is found through the directory, so this lookup has to come before the
        // directory entry is erased below.
        Tag tag = m_directory.find(std::string(name));
        if (tag.is_valid())
            transaction->remove(tag, false);
    }
    m_directory.remove(std::string(name));
}

// Instances are removed before their class, through the instance form, so that their database
// elements and directory entries go with them. The class's own element and directory entry are
// removed even when the library does not know the class. The caller must hold a Vesk_block.
void Graph_library_manager::remove_shader_class_nolock(const char* name, DB::Transaction* transaction)
{
    if (m_library) {
        Interface_ptr<VSDK::IGraph_node_class> node_class(m_library->get_class(name));
        if (node_class) {
            // The instance list shrinks as nodes go, so the names are taken first.
            std::vector<std::string> instances;
            // Names are copied as strings because each node reference ends with its pass of the
            // loop. Nodes without a name are passed over.
            for (int i = 0; i < node_class->get_instance_count(); ++i) {
                Interface_ptr<VSDK::IGraph_node> node(node_class->get_instance(i));
                if (node && node->get_name())
                    instances.push_back(node->get_name());
            }
            for (const std::string& instance : instances)
                remove_shader_instance_nolock(instance.c_str(), transaction);
            // The library keeps removed nodes for whoever still holds them, and a class with
            // nodes is not taken out: it then stays, without instances in the library.
            m_library->remove_class(node_class.get());
        }
    }
    if (transaction) {
        Tag tag = m_directory.find(std::string(name));
        if (tag.is_valid())
            transaction->remove(tag, false);
    }
    m_directory.remove(std::string(name));
}

// Tells the format from the first characters alone. "<root>" has six characters and gives ".xkvd";
// the bare five characters "<root" fail the length test and give ".kvd", as do null and text with
// a space before the tag.
std::string retrieve_extension(const char* text)
{
    if (text && std::strlen(text) > 5 && std::strncmp(text, "<root", 5) == 0)
        return ".xkvd";
    return ".kvd";
}

// Logs each compiler message as a separate error under the given number, with the prefix in front
// when there is one. A null error list is accepted and logs nothing.
void report_errors(VSDK::ICompiler_errors* errors, const char* prefix, int code)
{
    if (!errors)
        return;
    for (int i = 0; i < errors->count(); ++i) {
        const int length = errors->get_error_string_length(i);
        // One byte is added for the terminator: a length of 12 gives a 13-byte buffer, and a zero
        // or negative length still gives one byte, so back() below is valid. The last byte is then
        // cleared so that the text ends inside the buffer whatever was written.
        std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        errors->get_error_string(i, text.data(), static_cast<int>(text.size()));
        text.back() = '\0';
        // The message goes in as an argument, not as the format, so a percent sign in quoted
        // source text is printed as it is.
        if (prefix)
            QV_SHDB_ERROR(code, "%s: %s", prefix, text.data());
        else
            QV_SHDB_ERROR(code, "%s", text.data());
    }
}

namespace DETAIL {

// Asks the search path module for the directories that apply to the context. The module is
// accessed only if it is registered and initialized; otherwise the list is empty and callers go on
// without extra directories.
std::vector<std::string> context_directories(DB::Transaction* transaction, Tag context)
{
    std::vector<std::string> directories;
    SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("SPATH");
    if (!entry || entry->get_status() != SYSTEM::INITIALIZED)
        return directories;
    SYSTEM::Access_module<SEARCH_PATH::Search_path_module> search;
    if (search.get())
        search->get_current_dirs(transaction, context, directories);
    return directories;
}

// Widens the compiler's shader path for as long as the object lives, so that a file can refer to
// others beside it or in the context's directories. The old entries come first, then the file's
// own directory, then the context's. With ":" as separator, an old path of /a and /b, the file
// /s/wood.kvd and one context directory /c give "/a:/b:/s:/c". Empty parts are skipped, and a null
// root makes the object do nothing.
Shader_path_scope::Shader_path_scope(IVesk* root, DB::Transaction* transaction, Tag context,
                                     const std::string& path)
    : m_root(root)
{
    if (!m_root)
        return;
    const std::string separator = HAL::Ospath::get_path_set_separator();
    int count = 0;
    const char** entries = m_root->get_shader_path(&count);
    for (int i = 0; entries && i < count; ++i) {
        if (!entries[i] || !*entries[i])
            continue;
        if (!m_saved.empty())
            m_saved += separator;
        // The old entries are joined into one string because the path is read as a list but set as
        // a single text; the destructor needs that form to put it back.
        m_saved += entries[i];
    }
    std::string extended = m_saved;
    std::vector<std::string> parts{path.empty() ? std::string() : HAL::Ospath::dirname(path)};
    for (const std::string& d : context_directories(transaction, context))
        parts.push_back(d);
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!extended.empty())
            extended += separator;
        extended += part;
    }
    m_root->set_shader_path(extended.empty() ? nullptr : extended.c_str());
}

// Puts the old path back, or null if it had no entries. Callers wrap the compile call in its own
// braces so that this happens before they go on.
Shader_path_scope::~Shader_path_scope()
{
    if (m_root)
        m_root->set_shader_path(m_saved.empty() ? nullptr : m_saved.c_str());
}

} // namespace DETAIL

using DETAIL::context_directories;
using DETAIL::Shader_path_scope;

namespace {

// Whether path names a regular file now, asked without opening it.
bool is_regular_file(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file passes. A path that cannot be
    // examined counts as not regular.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Changes the first character of the whole string, not of the last path part: "Wood.kvd" becomes
// "wood.kvd", but "Maps/Wood.kvd" becomes "maps/Wood.kvd". The cast is needed because tolower is
// undefined for negative char values.
std::string lower_first(const std::string& name)
{
    std::string out = name;
    if (!out.empty())
        out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Finds the file, then either compiles it as source or reads it as a graph library, chosen by
// extension. The search tries the module's shader path first and the context's directories second.
// A file that is not found returns false without a message, while a compile or read failure is
// logged.
bool Graph_library_manager::load_file_contents(const char* file, DB::Transaction* transaction, Tag context)
{
    if (!file || !*file) {
        QV_SHDB_ERROR(4, "Invalid filename for shader source file.");
        return false;
    }
    Vesk_block block;
    if (!m_module || !m_library)
        return false;
    DISK::Stat status;
    std::string found = m_module->find_shaderfile(file, &status);
    // The second attempt lets a name such as "Wood.kvd" find a file stored as "wood.kvd". A match
    // with the exact name wins.
    if (found.empty())
        found = m_module->find_shaderfile(lower_first(file).c_str(), &status);
    if (found.empty()) {
        for (const std::string& directory : context_directories(transaction, context)) {
            // In each directory the name as given is tried before the one with a lowered first
            // letter. The first hit ends both loops and leaves its times in status, which the
            // comparison with a precompiled file relies on.
            for (const std::string& candidate :
                 {HAL::Ospath::normpath(HAL::Ospath::join(HAL::Ospath::normpath(directory), file)),
                  directory + "/" + lower_first(file)}) {
                if (DISK::stat(candidate.c_str(), status, true)) {
                    found = candidate;
                    break;
                }
            }
            if (!found.empty())
                break;
        }
    }
    if (found.empty())
        return false;
    // A folder, a device or a FIFO on the shader path would block or never end when read.
    if (!is_regular_file(found)) {
        QV_SHDB_ERROR(26, "Shader file %s is not a regular file.", found.c_str());
        return false;
    }
    // A source already stored under the path found counts as loaded, so a repeated request returns
    // true without compiling again. Without a transaction this cannot be known and the file is
    // loaded each time.
    if (transaction && transaction->name_to_tag(found.c_str()).is_valid())
        return true;
    QV_SHDB_LOG(progress(SYSTEM::M_SHDB, LOG::ILogger::IO, 1, "Loading shader file %s", found.c_str()));
    // The extension is taken from the requested name and lowered, so "Wood.KVD" is handled as
    // source. Extensions other than .kvd and .xkvd end in false at the bottom.
    const std::string format = lower(HAL::Ospath::get_ext(file));
    IVesk_compiler* compiler = get_vesk_access().get_compiler();
    IVesk_graph* graph = get_vesk_access().get_graph();
    if (format == ".kvd") {
        if (!compiler)
            return false;
        const std::string name = file;
        const std::size_t dot = name.rfind('.');
        // For "wood.kvd" this looks up "wood.bkvd" on the module's shader path.
        const std::string precompiled = (dot == std::string::npos ? name : name.substr(0, dot)) + ".bkvd";
        DISK::Stat precompiled_status;
        const std::string binary = m_module->find_shaderfile(precompiled.c_str(), &precompiled_status);
        Interface_ptr<VSDK::ICompilation_unit> unit;
        // The precompiled file must be strictly newer than the source. With equal times the source
        // is compiled, since an edit within the same time step could not be told apart.
        if (!binary.empty() && precompiled_status.mtime > status.mtime) {
            unit.reset(compiler->create_compilation_unit());
            if (unit)
                unit->read_binary(binary.c_str());
            // A precompiled file that gave no shader was not read: the source is compiled.
            if (unit && unit->get_shader_count() == 0)
                unit.reset();
        }
        if (!unit) {
            Interface_ptr<VSDK::ICompiler_errors> errors(compiler->create_errors());
            {
                Shader_path_scope scope(get_vesk_access().get_vesk(), transaction, context, found);
                unit.reset(compiler->compile_file(found.c_str(), errors.get(), nullptr));
            }
            report_errors(errors.get(), file, 5);
        }
        if (!unit) {
            QV_SHDB_ERROR(6, "Cannot compile. Shaders in %s will be ignored.", found.c_str());
            return false;
        }
        // The source is stored only once a unit exists, so a file that failed to compile leaves no
        // source element from this call. A unit read from the precompiled file is still recorded
        // against the source path.
        const Tag source = store_source_in_db(found.c_str(), transaction, context, ".kvd");
        return load_compilation_unit(unit.get(), source, transaction, found);
    }
    if (format == ".xkvd") {
        // The compiler is needed here too, because it makes the error list that the graph reader
        // fills.
        if (!graph || !compiler)
            return false;
        Interface_ptr<VSDK::ICompiler_errors> errors(compiler->create_errors());
        Interface_ptr<VSDK::IGraph_library> library;
        {
            Shader_path_scope scope(get_vesk_access().get_vesk(), transaction, context, found);
            library.reset(graph->load_graph_library(found.c_str(), nullptr, errors.get()));
        }
        report_errors(errors.get(), file, 9);
        if (!library) {
            QV_SHDB_ERROR(7, "Cannot load. Shaders in %s will be ignored.", found.c_str());
            return false;
        }
        const Tag source = store_source_in_db(found.c_str(), transaction, context, ".xkvd");
        return load_compilation_graph(library, source, transaction);
    }
    return false;
}

// Works like the file loader, but without a search: the text is compiled with the shader path as
// it stands, and there is no check for an earlier load of the same text.
bool Graph_library_manager::load_shader_from_string(const char* text, DB::Transaction* transaction,
                                                    const char* format)
{
    if (!text || !*text) {
        QV_SHDB_ERROR(18, "Invalid Korvid shader source string.");
        return false;
    }
    // A format given by the caller wins over what the text looks like. A value other than the two
    // known ones is logged and refused.
    const std::string kind = format ? format : retrieve_extension(text);
    Vesk_block block;
    IVesk_compiler* compiler = get_vesk_access().get_compiler();
    IVesk_graph* graph = get_vesk_access().get_graph();
    if (kind == ".kvd") {
        if (!compiler || !m_library)
            return false;
        Interface_ptr<VSDK::ICompiler_errors> errors(compiler->create_errors());
        Interface_ptr<VSDK::ICompilation_unit> unit(compiler->compile_string(text, errors.get(), nullptr));
        report_errors(errors.get(), nullptr, 21);
        if (!unit) {
            QV_SHDB_ERROR(23, "Cannot compile. Shaders from string will be ignored.");
            return false;
        }
        const Tag source = store_source_in_db(nullptr, text, transaction, Tag(), kind.c_str());
        // The text is also kept as a file under the module's temporary prefix, so its classes can
        // name a source path. Without a module the prefix is empty, no file is written, and the
        // path stays empty.
        return load_compilation_unit(unit.get(), source, transaction,
                                     source_file_for_text(m_module ? m_module->get_temp_path_prefix() : std::string(), text));
    }
    if (kind == ".xkvd") {
        if (!graph || !compiler || !m_library)
            return false;
        Interface_ptr<VSDK::ICompiler_errors> errors(compiler->create_errors());
        Interface_ptr<VSDK::IGraph_library> library(graph->load_graph_library_from_string(text, nullptr, errors.get()));
        report_errors(errors.get(), nullptr, 22);
        if (!library) {
            QV_SHDB_ERROR(24, "Cannot load. Shaders from string will be ignored.");
            return false;
        }
        // A library without classes counts as a failed load. It is destroyed before any source is
        // stored in the database.
        if (library->get_class_count() == 0) {
            library->destroy();
            return false;
        }
        const Tag source = store_source_in_db(nullptr, text, transaction, Tag(), kind.c_str());
        return load_compilation_graph(library, source, transaction);
    }
    QV_SHDB_ERROR(25, "Unknown format. Shaders from string will be ignored.");
    return false;
}

// Returns null if the unit, the graph interface or the compiler module is missing, or if the unit
// is not of the compiler's own class. The half-made library is destroyed before such a return. An
// empty path is recorded as "<string>".
Interface_ptr<VSDK::IGraph_library> library_from_compilation_unit(VSDK::ICompilation_unit* unit,
                                                                  const std::string& path)
{
    IVesk_graph* graph = get_vesk_access().get_graph();
    if (!unit || !graph)
        return Interface_ptr<VSDK::IGraph_library>();
    Interface_ptr<VSDK::IGraph_library> library(graph->create_graph_library());
    if (!library)
        return library;
    // The unit's shaders become source-code classes of the new library, as the library's own
    // reader makes them from a file: one shared description of the unit, one class per shader.
    auto* compiled = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(unit);
    COMPILER::Graph_library* target = VSDK::unwrap_graph_library(library.get());
    if (!compiled || !target || !COMPILER::mod_compiler) {
        library->destroy();
        return Interface_ptr<VSDK::IGraph_library>();
    }
    COMPILER::Korvid_source_info info;
    COMPILER::Graph_source_compiler::describe_unit(compiled, info);
    // The unit's own types are registered before the classes are made, because each class is given
    // the library's type table. A type that cannot be converted is skipped.
    for (const COMPILER::Itype_ref& type : info.user_types)
        if (COMPILER::Graph_type_ptr made = COMPILER::from_itype(type.get(), &target->types()))
            target->types().add(made);
    auto described = std::make_shared<COMPILER::Compiled_korvid_source>(
        path.empty() ? std::string("<string>") : path, std::move(info),
        COMPILER::mod_compiler->get_graph_library_services().compiler);
    // The shader list is read from the shared description, since info was moved into it and no
    // longer holds the data. Each class keeps a share of the description, which lives as long as
    // one of them does.
    for (const COMPILER::Korvid_shader_info& shader : described->get_info().shaders)
        target->add_class(std::make_unique<COMPILER::Source_node_class>(described, shader.name, &target->types()));
    return library;
}

// Keeps a text as a file and returns its path, or an empty string when there is no prefix or the
// file cannot be written. The same text gives the same path, so repeated loads reuse one file.
std::string source_file_for_text(const std::string& prefix, const std::string& text)
{
    if (prefix.empty())
        return std::string();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", ZLIB::crc32(text.data(), text.size()));
    // The name is built from the checksum as eight hex digits and the length in bytes: checksum
    // 0xbeef and 120 bytes give "source_0000beef_120.kvd".
    const std::string path = prefix + "source_" + hex + "_" + std::to_string(text.size()) + ".kvd";
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            // Two texts can share both checksum and length, so the content is compared in full
            // before the file is reused. On a mismatch the file is replaced by the new text.
            const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (held == text)
                return path;
        }
    }
    // The text is written to a scratch path and put in place by commit, so a failed write does not
    // leave a partial file under the final name.
    DISK::Replacement save(path.c_str());
    if (!save.create())
        return std::string();
    FILE* out = std::fopen(save.scratch_path().c_str(), "wb");
    if (!out)
        return std::string();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The result of fclose counts as well, because buffered bytes may reach the disk only then.
    // The file is closed even after a short write.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || !save.commit())
        return std::string();
    return path;
}

bool Graph_library_manager::load_compilation_unit(VSDK::ICompilation_unit* unit, Tag source,
                                                  DB::Transaction* transaction, const std::string& path)
{
    Interface_ptr<VSDK::IGraph_library> library = library_from_compilation_unit(unit, path);
    if (!library)
        return false;
    return load_compilation_graph(library, source, transaction);
}

// Records each class of the library in the database and the directory, then merges the library
// into the manager's. Without a transaction the classes still get their parameter names adjusted
// and are merged, but nothing is recorded. Only a null library gives false.
bool Graph_library_manager::load_compilation_graph(Interface_ptr<VSDK::IGraph_library> library, Tag source,
                                                   DB::Transaction* transaction)
{
    if (!library)
        return false;
    // The count is read again before each class.
    for (int i = 0; i < library->get_class_count(); ++i) {
        Interface_ptr<VSDK::IGraph_node_class> node_class(library->get_class(i));
        if (!node_class || !node_class->get_class_name())
            continue;
        // The name is copied into a string of its own before the next call works on the library.
        const std::string name = node_class->get_class_name();
        fix_long_parameter_names(get_vesk_access().get_graph(), library.get(), name.c_str());
        if (!transaction)
            continue;
        Tag declaration = transaction->name_to_tag(name.c_str());
        // A declaration already stored under this name keeps its tag, so elements that refer to it
        // stay valid; only its source tag is updated. A new one is stored and entered in the
        // directory.
        if (declaration.is_valid()) {
            update_fdecl_source_code_tag(source, transaction, declaration);
        } else {
            declaration = store_graph_node_class_in_db(source, transaction, node_class.get());
            m_directory.insert(declaration, name);
        }
        load_default_parameter_textures(declaration, node_class.get(), transaction);
    }
    // The merge comes last because it gives the library away, and the loop above still reads
    // classes from it.
    merge_graph_library(std::move(library));
    return true;
}

// The tree helper does the loading and works through this manager. With tracing on, the library is
// dumped afterwards whether or not the load succeeded, so the state after a failure can be
// examined.
bool Graph_library_manager::load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                                               DB::Transaction* transaction)
{
    Vesk_block block;
    if (!m_module || !m_library)
        return false;
    const bool trace = m_module->is_korvid_trace();
    const std::string prefix = m_module->get_temp_path_prefix();
    Shader_tree_helper helper(*this, trace, prefix);
    const bool loaded = helper.load_func_decl(declaration, transaction);
    if (trace)
        dump_graphlib(m_library.get(), prefix, "post_load_decl_",
                      get_shader_decl_name(transaction, declaration).c_str());
    return loaded;
}

bool Graph_library_manager::load_shader_instance(Tag tag, DB::Transaction* transaction)
{
    Vesk_block block;
    if (!m_module || !m_library)
        return false;
    const bool trace = m_module->is_korvid_trace();
    const std::string prefix = m_module->get_temp_path_prefix();
    Shader_tree_helper helper(*this, trace, prefix);
    const bool loaded = helper.load_shader_tree(tag, transaction);
    if (trace)
        dump_graphlib(m_library.get(), prefix, "post_load_inst_", get_shader_inst_name(transaction, tag).c_str());
    return loaded;
}

bool Graph_library_manager::load_tag(Tag tag, DB::Transaction* transaction)
{
    // The class is looked up only for a valid tag and a non-null transaction. Anything other than
    // a function or a function declaration gets a warning and false.
    const unsigned int class_id = tag.is_valid() && transaction ? transaction->get_class_id(tag) : 0;
    if (class_id == FUNCTION::Function::CLASS_ID)
        return load_shader_instance(tag, transaction);
    if (class_id == FUNCDECL::Function_decl::CLASS_ID)
        return load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl>(tag), transaction);
    QV_SHDB_WARNING(6, "Graph_library_manager: can only generate shaders from tags of functions or function declarations.");
    return false;
}

// Makes sure the material a function belongs to has a node in the library, and returns the
// material's tag. An invalid tag means that the function has no material or that the material's
// class is not in the library.
Tag Graph_library_manager::load_material_of_function(Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid() || !transaction || transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return Tag();
    Tag material;
    Tag material_decl;
    {
        // The inner scope ends the access to the function before further elements are opened; only
        // the two tags are carried out of it.
        DB::Access<FUNCTION::Function> function(tag, transaction);
        if (!function.get_ptr() || function.is_empty_stand_in())
            return Tag();
        material = function->get_material();
        material_decl = function->get_material_decl();
    }
    if (!material.is_valid())
        return Tag();
    // A material already listed in the directory is taken as loaded, and its node is not built
    // again.
    if (has_shader(material))
        return material;
    const std::string instance = get_shader_inst_name(transaction, material);
    std::string decl_name;
    if (material_decl.is_valid() && transaction->get_class_id(material_decl) == MATERIAL::Material_decl::CLASS_ID) {
        DB::Access<MATERIAL::Material_decl> decl(material_decl, transaction);
        if (decl.get_ptr())
            decl_name = decl->get_name();
    }
    Vesk_block block;
    if (!m_library || !m_module)
        return Tag();
    Interface_ptr<VSDK::IGraph_node_class> node_class(m_library->get_class(decl_name.c_str()));
    if (!node_class)
        return Tag();
    // An existing node of this name is reused, so a second call does not create a duplicate.
    Interface_ptr<VSDK::IGraph_node> node(m_library->get_node(instance.c_str()));
    if (!node)
        node.reset(m_library->create_node(node_class.get(), instance.c_str()));
    const bool trace = m_module->is_korvid_trace();
    const std::string prefix = m_module->get_temp_path_prefix();
    Shader_tree_helper helper(*this, trace, prefix);
    // Failure to load the attached shaders is only a warning. The material's tag is still
    // returned, and the caller goes on with it.
    if (!node || !helper.load_material_tree(node.get(), DB::Typed_tag<MATERIAL::Material>(material), transaction))
        QV_SHDB_WARNING(54, "Could not load shaders attached to material inputs of '%s'.", instance.c_str());
    if (trace)
        dump_graphlib(m_library.get(), prefix, "post_load_material_inst_", instance.c_str());
    return material;
}

// Loads what the options refer to and completes them: a missing shader name is filled from the
// directory, and the material tag is set from the shader's function. A failed main shader ends the
// call at once. Failed environment, volume or light shaders are each logged and the rest are still
// tried, so one call reports them all before it returns false.
bool Graph_library_manager::load_tags_from_options(Shaderdb_options& options, DB::Transaction* transaction)
{
    const Tag shader = options.get_opt_shader_tag();
    // An invalid tag means that no shader was asked for and is not an error, here and for the
    // other roles below.
    if (shader.is_valid() && !load_tag(shader, transaction))
        return false;
    const std::string name = get_name_from_shader(shader);
    if (options.get_opt_shader_name().empty()) {
        QV_SHDB_WARNING(8, "shader name was not set %s", name.c_str());
        options.set_opt_shader_name(name);
    }
    const Tag material = load_material_of_function(shader, transaction);
    if (material.is_valid())
        options.set_opt_material_tag(material);
    bool ok = true;
    if (options.get_opt_environment_tag().is_valid() && !load_tag(options.get_opt_environment_tag(), transaction)) {
        QV_SHDB_WARNING(9, "environment shader tag load failed");
        ok = false;
    }
    if (options.get_opt_volume_tag().is_valid() && !load_tag(options.get_opt_volume_tag(), transaction)) {
        QV_SHDB_WARNING(20, "volume shader tag load failed");
        ok = false;
    }
    const Shaderdb_options::Tag_range lights = options.get_opt_light_tags();
    const std::vector<Tag> light_tags(lights.first, lights.second);
    for (Tag light : light_tags) {
        if (light.is_valid() && !load_tag(light, transaction)) {
            QV_SHDB_WARNING(23, "light shader tag load failed");
            ok = false;
        }
    }
    return ok;
}

VSDK::IGenerated_shader* Graph_library_manager::generate_shader(DB::Transaction* transaction, const char* back_end,
                                                                const Shaderdb_options& options)
{
    // The tag loader writes into the options, so it works on a copy and the caller's object stays
    // as it was.
    Shaderdb_options request = options;
    if (!load_tags_from_options(request, transaction)) {
        QV_SHDB_WARNING(31, "Could not find all shaders to compile with Korvid.");
        return nullptr;
    }
    // The block is taken after the tags are loaded, because the load methods take one of their
    // own.
    Vesk_block block;
    IVesk_compiler* compiler = get_vesk_access().get_compiler();
    if (!compiler || !m_library)
        return nullptr;
    Interface_ptr<VSDK::ICompiler_options> compiler_options(compiler->create_options());
    if (!compiler_options || !create_compiler_options(m_directory, request, compiler_options.get()))
        return nullptr;
    const std::string language = back_end ? back_end : "";
    // The material flag is set only for the GL and FX back ends, and only when the surface shader
    // belongs to a material whose name is in the directory. A back end of "GL" with a volume
    // shader, for instance, is compiled without it.
    if ((language == "GL" || language == "FX") && request.get_opt_material_tag().is_valid() &&
        !get_name_from_shader(request.get_opt_material_tag()).empty() &&
        VSDK::find_shader_kind(request.get_opt_shader_type().c_str()) == VSDK::SHADER_KIND_SURFACE)
        compiler_options->set("compile_as_material", "true");
    return generate_korvid_shader(language.c_str(), compiler, compiler_options.get(), m_library.get(), nullptr);
}

namespace {

// The message of a compilability answer: the text, the tag and, when it has one, its name.
std::string shader_info_text(const char* message, Tag tag, DB::Transaction* transaction)
{
    // With the message "Invalid type of shader tag" and tag 12 stored as "wood", the result is
    // "Invalid type of shader tag tag:12 name:'wood'." The name is left out when there is none or
    // no transaction to ask.
    std::string out = std::string(message) + " tag:" + std::to_string(tag.get_uint());
    const char* name = tag.is_valid() && transaction ? transaction->tag_to_name(tag) : nullptr;
    if (name && *name)
        out += std::string(" name:'") + name + "'";
    return out + ".";
}

} // namespace

// A function that sits in a BSDF component of its material is accepted at once. Otherwise the
// answer comes from the class of its declaration, which is loaded first if the directory does not
// list it. Tags of other kinds give false.
bool Graph_library_manager::is_brdf_shader(Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid() || !transaction)
        return false;
    Tag declaration;
    std::string component;
    const unsigned int class_id = transaction->get_class_id(tag);
    if (class_id == FUNCTION::Function::CLASS_ID) {
        component = get_material_component(tag, transaction);
        if (!component.empty() && is_bsdf_material_component(tag, transaction))
            return true;
        DB::Access<FUNCTION::Function> function(tag, transaction);
        declaration = function.get_ptr() ? Tag(function->get_decl()) : Tag();
        if (!declaration.is_valid())
            return false;
    } else if (class_id == FUNCDECL::Function_decl::CLASS_ID) {
        declaration = tag;
    } else {
        return false;
    }
    if (!has_shader(declaration) &&
        !load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl>(declaration), transaction))
        return false;
    Vesk_block block;
    if (!m_library)
        return false;
    Interface_ptr<VSDK::IGraph_node_class> node_class(m_library->get_class(get_name_from_shader(declaration).c_str()));
    // The component must be empty here: a function placed in a material component that is not a
    // BSDF one is refused even if its class is marked as BRDF. A declaration has no component, so
    // only its class decides.
    return node_class && SHADERDB::is_brdf_shader(node_class.get()) && component.empty();
}

// Checks the tag, then its declaration, then the class in the library, and stops at the first
// refusal. Declarations not yet listed are loaded on the way, so the call can change the library.
// The message is written only on refusal and may be null.
bool Graph_library_manager::is_shader_compilable(Tag tag, DB::Transaction* transaction, std::string* message)
{
    auto refuse = [&](const char* text) {
        if (message)
            *message = shader_info_text(text, tag, transaction);
        return false;
    };
    if (!tag.is_valid() || !transaction)
        return refuse("Invalid shader tag");
    Tag declaration;
    bool function = false;
    Tag material;
    const unsigned int class_id = transaction->get_class_id(tag);
    if (class_id == FUNCTION::Function::CLASS_ID) {
        function = true;
        DB::Access<FUNCTION::Function> access(tag, transaction);
        declaration = access.get_ptr() ? Tag(access->get_decl()) : Tag();
        material = access.get_ptr() ? Tag(access->get_material()) : Tag();
        // A function can carry a declaration tag that points to another kind of element, so the
        // class is checked before the tag is used as a function declaration.
        if (!declaration.is_valid() || transaction->get_class_id(declaration) != FUNCDECL::Function_decl::CLASS_ID)
            return refuse("Invalid shader declaration tag.");
    } else if (class_id == FUNCDECL::Function_decl::CLASS_ID) {
        declaration = tag;
    } else {
        return refuse("Invalid type of shader tag");
    }
    if (!has_shader(declaration) &&
        !load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl>(declaration), transaction))
        return refuse("Could not load shader declaration into shaderdb");
    bool brdf = false;
    {
        Vesk_block block;
        if (!m_library)
            return refuse("Could not load shader declaration into shaderdb");
        Interface_ptr<VSDK::IGraph_node_class> node_class(
            m_library->get_class(get_name_from_shader(declaration).c_str()));
        // A class that is not in the library cannot be compiled, whatever the directory says.
        if (!node_class)
            return refuse("Could not load shader declaration into shaderdb");
        brdf = SHADERDB::is_brdf_shader(node_class.get());
    }
    // Only a function with a material can fail here. A BRDF declaration passed directly, or a BRDF
    // function without a material, has no component to check and is accepted.
    if (brdf && function && material.is_valid() && !is_bsdf_material_component(tag, transaction))
        return refuse("Shader has BDRF annotation, but invalid material definition node, it cannot be compiled");
    return true;
}

std::unique_ptr<IGraph_library_manager> create_graph_library_manager(Shaderdb_module* module)
{
    return std::unique_ptr<IGraph_library_manager>(new Graph_library_manager(module));
}

} // namespace SHADERDB
} // namespace QV
