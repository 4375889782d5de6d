// The import/export framework's interfaces: a scene-file reader (`Importer`) and writer
// (`Exporter`), the table of named shader-declaration readers (`Registry`), and the module
// interface through which readers and writers are found by a file's extension.
//
// Every reader and writer module registers a factory under its extension while it starts:
//
//   Impexp_module::s_module_ptr->register_importer("qvb", &make_importer);
//
// and a loader asks for a fresh object by file name:
//
//   std::unique_ptr<Importer> importer = impexp->scene_importer("room.qvb");
//
// The module implementation (impexp/module) starts the reader and writer modules; this layer
// holds only what they and their callers share, so that no reader depends on another.
#ifndef IMPEXP_CORE_IMPEXP_H
#define IMPEXP_CORE_IMPEXP_H

#include "base/config/config.h"
#include "base/system/module.h"
#include "db/core/transaction.h"
#include "db/core/types.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qv {
class IImporter;
class IExporter;
} // namespace qv

namespace QV {
namespace SCENE {
class Assembly_base;
}
namespace IMPEXP {

// Reads one scene file into an assembly. The loader calls open, then read while it answers
// true and is_parsing_complete() is false, then takes the three tags, then close.
class Importer {
public:
    virtual ~Importer() = default;
    virtual bool open(DB::Transaction* transaction, const char* file_name, DB::Tag path_context,
                      SCENE::Assembly_base* assembly, const char* scope_name,
                      std::set<std::string>* dir_list) = 0;
    virtual bool read(DB::Transaction* transaction) = 0;
    virtual void close() {}
    virtual bool pagein_tag(DB::Tag, long long) { return false; }
    virtual bool is_parsing_complete() const { return true; }
    virtual void set_ignore_verbosity(bool) {}
    virtual DB::Tag get_rootgroup() const { return DB::Tag(); }
    virtual DB::Tag get_camera_inst() const { return DB::Tag(); }
    virtual DB::Tag get_options() const { return DB::Tag(); }

    // Copied by the text importer into its environment; nothing sets it yet.
    bool m_inside_assembly = false;
};

// Writes one scene file.
class Exporter {
public:
    virtual ~Exporter() = default;
    virtual bool write(DB::Transaction* transaction, DB::Tag root_group, DB::Tag camera_inst,
                       DB::Tag options, const char* file_name, const char* scope_name) = 0;
    // A list of elements, with their prerequisites when recursive. The base writes nothing.
    virtual bool write(DB::Transaction* transaction, const std::vector<DB::Tag>& tags,
                       bool recursive, const char* file_name, const char* scope_name);
};

typedef Importer* (*Importer_factory)();
typedef Exporter* (*Exporter_factory)();

// A named shader-declaration reader: handle(transaction, file or name, context tag).
class Reader_callback {
public:
    virtual ~Reader_callback() = default;
    virtual const char* get_description() const { return "Event3r"; }
    virtual bool handle(DB::Transaction* transaction, const char* file_or_name, DB::Tag tag) = 0;
};

// Binds an object and one of its member functions as a reader.
template <class H>
class Member_reader_callback : public Reader_callback {
public:
    typedef bool (H::*Function)(DB::Transaction*, const char*, DB::Tag);
    Member_reader_callback(H* handler, Function function) : m_handler(handler), m_function(function)
    {
    }
    bool handle(DB::Transaction* transaction, const char* file_or_name, DB::Tag tag) override
    {
        return (m_handler->*m_function)(transaction, file_or_name, tag);
    }

private:
    H* m_handler;
    Function m_function;
};

// Named readers of one importer module; owns the callbacks it keeps.
class Registry {
public:
    virtual ~Registry() = default;
    // The first callback registered under a name stays; a later one is deleted.
    virtual void register_cb(Reader_callback* cb, const char* name) = 0;
    virtual Reader_callback* get_cb(const char* name) const = 0;
    static std::unique_ptr<Registry> create();
};

class Registry_impl : public Registry {
public:
    void register_cb(Reader_callback* cb, const char* name) override;
    Reader_callback* get_cb(const char* name) const override;

private:
    std::map<std::string, std::unique_ptr<Reader_callback>> m_callbacks;
};

// What the extension rule makes of a file name.
struct Extension {
    enum Kind { NONE, STAR, TEXT };
    Kind kind = NONE;
    std::string text; // without the dot, for TEXT
};
// Text after the last "." of the name, unless there is none, the dot ends the name or a "/"
// follows it; ".*" at the end is STAR. Only "/" separates directories.
Extension file_extension(const char* file);

class Impexp_module : public SYSTEM::IModule {
public:
    // Starts the module; only a process that links its implementation has it.
    static SYSTEM::Module_registration_entry* get_instance();
    // The registration name, through which code that does not link the implementation binds
    // the module as an optional one.
    static const char* get_registration_name() { return "IMPEXP"; }
    // The one running module object; readers and writers register through it.
    static Impexp_module* s_module_ptr;

    Impexp_module();
    ~Impexp_module() override;

    virtual std::unique_ptr<Importer> scene_importer(const char* file) const = 0;
    virtual qv::IImporter* get_scene_importer(const char* file) const = 0;
    virtual std::unique_ptr<Exporter> scene_exporter(const char* file) const = 0;
    virtual qv::IExporter* get_scene_exporter(const char* file) const = 0;
    virtual bool export_scene(DB::Transaction* transaction, DB::Tag root_group,
                              DB::Tag camera_inst, DB::Tag options, const char* file_name,
                              const char* scope_name) const = 0;
    virtual bool export_scene(DB::Transaction* transaction, const std::vector<DB::Tag>& tags,
                              bool recursive, const char* file_name,
                              const char* scope_name) const = 0;
    // The names of the tags and, when recursive, of everything they need; elements not
    // changed since `since` (all zero: no filter) are left out.
    virtual std::vector<std::string> get_export_elements(const std::vector<DB::Tag>& tags,
                                                         bool recursive,
                                                         DB::Transaction* transaction,
                                                         const DB::Tag_version& since) = 0;
    virtual void register_importer(const std::string& extension, Importer_factory factory) = 0;
    virtual void register_importer(const std::string& key, qv::IImporter* importer) = 0;
    virtual void register_exporter(const std::string& extension, Exporter_factory factory) = 0;
    virtual void register_exporter(const std::string& key, qv::IExporter* exporter) = 0;

    // The configuration, which the text importer and exporter read through this module.
    SYSTEM::Access_module<CONFIG::Config_module> m_config{true};
};

// Module interfaces of the neighbours this module starts and hands readers to. Their
// implementations register under these names; a process without them runs without them.
class Impqv_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "IMPQV"; }
    static SYSTEM::Module_registration_entry* get_instance()
    {
        return SYSTEM::Module_registration_entry::init_module(get_registration_name());
    }
    // The text importer's named readers; null before its init.
    virtual Registry* get_registry() = 0;
};

class Expqv_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "EXPQV"; }
    static SYSTEM::Module_registration_entry* get_instance()
    {
        return SYSTEM::Module_registration_entry::init_module(get_registration_name());
    }
};

class Impdae_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "COLLADA"; }
    static SYSTEM::Module_registration_entry* get_instance()
    {
        return SYSTEM::Module_registration_entry::init_module(get_registration_name());
    }
    Registry* get_registry() { return m_registry.get(); }

protected:
    std::unique_ptr<Registry> m_registry;
};

} // namespace IMPEXP
} // namespace QV

#endif
