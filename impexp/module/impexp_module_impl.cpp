/*
 * Keeps tables of importers and exporters by file extension, picks one for a file name, and starts
 * the reader and writer modules. init() reads the configuration flags, binds the modules, hands
 * shader declaration readers to the text and COLLADA registries, and installs the assembly
 * scene-file link once the required modules are up. The readers reach the shader database through
 * one static pointer, set in init() and cleared in exit(). Lookups return either a new object
 * built by a factory or a registered instance as a plain pointer.
 */
#include "impexp/module/impexp_module_impl.h"

#include "base/log/log.h"
#include "impexp/exportable/export_context.h"
#include "impexp/exportable/exportable.h"
#include "impexp/module/scene_file_load.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb_mgr.h"

#include <cstring>

namespace QV {
namespace IMPEXP {

using LOG::ILogger;
using LOG::mod_log;

namespace {

SYSTEM::Module_registration<Impexp_module_impl>
    s_registration(SYSTEM::M_PARS, Impexp_module::get_registration_name(), "PARS");

// The shader database the declaration readers load into; set while the module runs.
struct Shaderdb_user {
    static SHADERDB::Shaderdb_module* m_shaderdb_module;
};
SHADERDB::Shaderdb_module* Shaderdb_user::m_shaderdb_module = nullptr;

// Yields null before init(), after exit(), or when the module could not be obtained; the readers
// below turn that null into a false result.
SHADERDB::IShader_db* shader_db()
{
    return Shaderdb_user::m_shaderdb_module ? Shaderdb_user::m_shaderdb_module->get_shaderdb()
                                            : nullptr;
}

class Kvd_parser {
public:
    bool parse(DB::Transaction* transaction, const char* file, DB::Tag tag)
    {
        SHADERDB::IShader_db* db = shader_db();
        return db && db->load_file_contents(file, transaction, tag);
    }
};

// A graph library: the shader database tells the format by the file's extension.
class Xkvd_parser {
public:
    bool parse(DB::Transaction* transaction, const char* file, DB::Tag tag)
    {
        SHADERDB::IShader_db* db = shader_db();
        return db && db->load_file_contents(file, transaction, tag);
    }
};

// Unlike the two parsers, this reader takes the name of a declaration already in the scene, not a
// file path, and ignores the tag argument.
class Qv_ambr_decl_reader {
public:
    bool read(DB::Transaction* transaction, const char* name, DB::Tag)
    {
        SHADERDB::IShader_db* db = shader_db();
        if (!db || !transaction || !name)
            return false;
        // A name the scene does not hold names no declaration.
        const DB::Tag declaration = transaction->name_to_tag(name);
        if (!declaration.is_valid())
            return false;
        return db->load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl>(declaration), transaction);
    }
};

// The callbacks made in init() are given the addresses of these objects, so they need static
// storage. They hold no state, which lets s_kvd_parser serve both the text and the COLLADA
// registry.
Kvd_parser s_kvd_parser;
Xkvd_parser s_xkvd_parser;
Qv_ambr_decl_reader s_ambr_reader;

template <class H>
Reader_callback* bind(H* handler, bool (H::*function)(DB::Transaction*, const char*, DB::Tag))
{
    return new Member_reader_callback<H>(handler, function);
}

template <class T, SYSTEM::Module_variant V>
bool is_initialized(const SYSTEM::Access_module<T, V>& handle)
{
    return handle.get_status() == SYSTEM::INITIALIZED;
}

} // namespace

SYSTEM::Module_registration_entry* Impexp_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void read_flag(const CONFIG::Config_registry& registry, const std::string& key, bool& flag)
{
    // Works on a copy, so whatever a failed update_value() leaves there does not reach the
    // caller's flag.
    bool value = flag;
    if (CONFIG::update_value<bool>(registry, key, value))
        flag = value;
}

Impexp_module_impl::Impexp_module_impl() {}

Impexp_module_impl::~Impexp_module_impl()
{
    m_shaderdb.reset();
    m_impobj.reset();
    m_impqvb.reset();
    m_impdae.reset();
    m_expqvb.reset();
    m_expqv.reset();
    m_impqv.reset();
    m_importer_factories.clear();
    m_exporter_factories.clear();
    m_importers.clear();
    m_exporters.clear();
}

// The configuration is bound and read first because its flags decide whether the COLLADA and OBJ
// modules are bound at all. The result is false if a required module is not initialized; the
// exportables are set up even then.
bool Impexp_module_impl::init()
{
    m_config.bind();
    m_shaderdb.bind();
    CONFIG::Config_module* config = m_config.get();
    if (config && m_config.get_status() == SYSTEM::INITIALIZED &&
        config->is_initialization_complete()) {
        const CONFIG::Config_registry& registry = *config->get_configuration();
        read_flag(registry, "internal_dae_importer", m_internal_dae_importer);
        read_flag(registry, "internal_obj_importer", m_internal_obj_importer);
    }
    m_impqv.bind();
    m_expqv.bind();
    m_expqvb.bind();
    if (m_internal_dae_importer)
        m_impdae.bind();
    m_impqvb.bind();
    if (m_internal_obj_importer)
        m_impobj.bind();
    Exportable::init_exportables();
    // Set before the callbacks are registered, so a reader called from then on can find the
    // database.
    Shaderdb_user::m_shaderdb_module = m_shaderdb.get();
    // The status is tested before the handle is dereferenced, since an optional module may be
    // absent. With a null registry no reader is registered.
    if (is_initialized(m_shaderdb) && is_initialized(m_impqv) && m_impqv->get_registry()) {
        Registry* registry = m_impqv->get_registry();
        registry->register_cb(bind(&s_kvd_parser, &Kvd_parser::parse), "kvd");
        registry->register_cb(bind(&s_xkvd_parser, &Xkvd_parser::parse), "xkvd");
        registry->register_cb(bind(&s_ambr_reader, &Qv_ambr_decl_reader::read), "qv_ambr");
    }
    if (is_initialized(m_shaderdb) && is_initialized(m_impdae) && m_impdae->get_registry())
        m_impdae->get_registry()->register_cb(bind(&s_kvd_parser, &Kvd_parser::parse), "kvd");
    // The text importer and exporter count where the process holds them; the OBJ and COLLADA
    // importers are optional.
    const bool text_ok = (!m_impqv.is_bound() || is_initialized(m_impqv)) &&
                         (!m_expqv.is_bound() || is_initialized(m_expqv));
    // With the OBJ flag off, the state of m_impobj is not asked; with it on, an OBJ module that is
    // not initialized makes init() return false. The COLLADA module has no part in the result.
    const bool started = text_ok && is_initialized(m_expqvb) && is_initialized(m_impqvb) &&
                         is_initialized(m_config) && is_initialized(m_shaderdb) &&
                         (!m_internal_obj_importer || is_initialized(m_impobj));
    // Done last, so assemblies get the link only to a module that has fully started.
    if (started)
        install_assembly_scene_files();
    return started;
}

// The link goes first, so assemblies stop calling in. The static pointer is cleared before the
// handle is released, so a reader called later returns false instead of using a released module.
void Impexp_module_impl::exit()
{
    remove_assembly_scene_files();
    Exportable::exit_exportables();
    Shaderdb_user::m_shaderdb_module = nullptr;
    m_shaderdb.reset();
    m_config.reset();
}

// Builds a new importer that the caller owns. An unknown extension gives null without a log entry,
// which leaves the message to the caller, as in load_scene_file(); only a missing name is logged
// here.
std::unique_ptr<Importer> Impexp_module_impl::scene_importer(const char* file) const
{
    if (!file || !*file) {
        mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 3, "cannot import scene file, missing file name");
        return nullptr;
    }
    const Extension extension = file_extension(file);
    if (extension.kind != Extension::TEXT)
        return nullptr;
    auto found = m_importer_factories.find(extension.text);
    if (found == m_importer_factories.end())
        return nullptr;
    return std::unique_ptr<Importer>(found->second());
}

// Follows the rules of scene_importer() and, unlike find_exporter(), does not fall back to the "*"
// entry.
std::unique_ptr<Exporter> Impexp_module_impl::scene_exporter(const char* file) const
{
    if (!file || !*file) {
        mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 5, "cannot export scene file, missing file name");
        return nullptr;
    }
    const Extension extension = file_extension(file);
    if (extension.kind != Extension::TEXT)
        return nullptr;
    auto found = m_exporter_factories.find(extension.text);
    if (found == m_exporter_factories.end())
        return nullptr;
    return std::unique_ptr<Exporter>(found->second());
}

// Returns the registered instance itself, the same object on repeated calls. Keys in this table
// carry the dot: "scene.obj" is looked up as ".obj", so an importer registered under "obj" would
// not be found.
qv::IImporter* Impexp_module_impl::get_scene_importer(const char* file) const
{
    if (!file || !*file) {
        mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 4, "cannot import scene file, missing file name");
        return nullptr;
    }
    const Extension extension = file_extension(file);
    const std::string shown = extension.kind == Extension::TEXT ? extension.text : "*";
    if (extension.kind == Extension::TEXT) {
        auto found = m_importers.find("." + extension.text);
        if (found != m_importers.end())
            return found->second;
    }
    mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 1, "cannot import file \"%s\", unknown extension \"%s\"",
                   file, shown.c_str());
    return nullptr;
}

qv::IExporter* Impexp_module_impl::get_scene_exporter(const char* file) const
{
    if (!file || !*file) {
        mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 5, "cannot export scene file, missing file name");
        return nullptr;
    }
    const Extension extension = file_extension(file);
    const std::string shown = extension.kind == Extension::TEXT ? extension.text : "*";
    if (extension.kind == Extension::TEXT) {
        auto found = m_exporters.find("." + extension.text);
        if (found != m_exporters.end())
            return found->second;
    }
    mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 6, "cannot export file \"%s\", unknown extension \"%s\"",
                   file, shown.c_str());
    return nullptr;
}

// Tries the extension itself, then the default format under "*" with a warning. "out/scene.qv"
// gives "qv", while "scene", "scene." and "out.v1/scene" give "*", which finds the default in the
// first lookup and so logs no warning. The name must not be null, because strrchr() reads it; both
// export_scene() overloads check that first.
std::unique_ptr<Exporter> Impexp_module_impl::find_exporter(const char* file) const
{
    const char* dot = std::strrchr(file, '.');
    const char* slash = std::strrchr(file, '/');
    std::string extension = "*";
    // A dot before the last slash belongs to a directory name, not to the file.
    if (dot && dot[1] != '\0' && !(slash && slash > dot))
        extension = dot + 1;
    auto found = m_exporter_factories.find(extension);
    if (found != m_exporter_factories.end())
        return std::unique_ptr<Exporter>(found->second());
    auto fallback = m_exporter_factories.find("*");
    if (fallback != m_exporter_factories.end()) {
        mod_log->warning(SYSTEM::M_PARS, ILogger::DISK, 1,
                         "exporting file \"%s\": unknown extension \"%s\", using default format \"%s\"",
                         file, extension.c_str(), fallback->first.c_str());
        return std::unique_ptr<Exporter>(fallback->second());
    }
    mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 2, "cannot export file \"%s\", unknown extension \"%s\"",
                   file, extension.c_str());
    return nullptr;
}

bool Impexp_module_impl::export_scene(DB::Transaction* transaction, DB::Tag root_group,
                                      DB::Tag camera_inst, DB::Tag options, const char* file_name,
                                      const char* scope_name) const
{
    if (!file_name || !*file_name) {
        mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 4, "cannot export scene file, missing file name");
        return false;
    }
    // The exporter lives only for this call. When it is null, find_exporter() has already logged
    // why.
    std::unique_ptr<Exporter> exporter = find_exporter(file_name);
    return exporter &&
           exporter->write(transaction, root_group, camera_inst, options, file_name, scope_name);
}

bool Impexp_module_impl::export_scene(DB::Transaction* transaction,
                                      const std::vector<DB::Tag>& tags, bool recursive,
                                      const char* file_name, const char* scope_name) const
{
    if (!file_name || !*file_name) {
        mod_log->error(SYSTEM::M_PARS, ILogger::DISK, 4, "cannot export scene file, missing file name");
        return false;
    }
    std::unique_ptr<Exporter> exporter = find_exporter(file_name);
    return exporter && exporter->write(transaction, tags, recursive, file_name, scope_name);
}

std::vector<std::string> Impexp_module_impl::get_export_elements(const std::vector<DB::Tag>& tags,
                                                                 bool recursive,
                                                                 DB::Transaction* transaction,
                                                                 const DB::Tag_version& since)
{
    Export_context context(transaction, recursive, since);
    for (DB::Tag tag : tags)
        context.collect_tag(tag);
    return context.get_elements();
}

// The key is the bare extension, without a dot. A second registration under the same key replaces
// the first.
void Impexp_module_impl::register_importer(const std::string& extension, Importer_factory factory)
{
    m_importer_factories[extension] = factory;
}

// The key must start with the dot that get_scene_importer() puts before the extension. Only the
// pointer is stored, so the importer must outlive its table entry.
void Impexp_module_impl::register_importer(const std::string& key, qv::IImporter* importer)
{
    m_importers[key] = importer;
}

// The key "*" sets the default format that find_exporter() falls back to.
void Impexp_module_impl::register_exporter(const std::string& extension, Exporter_factory factory)
{
    m_exporter_factories[extension] = factory;
}

void Impexp_module_impl::register_exporter(const std::string& key, qv::IExporter* exporter)
{
    m_exporters[key] = exporter;
}

} // namespace IMPEXP
} // namespace QV
