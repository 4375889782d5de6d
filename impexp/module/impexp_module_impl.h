// The import/export module "IMPEXP": the tables of importer and exporter factories by
// extension, the start of the reader and writer modules, and the shader-declaration readers
// it hands to the text and COLLADA importers.
#ifndef IMPEXP_MODULE_IMPEXP_MODULE_IMPL_H
#define IMPEXP_MODULE_IMPEXP_MODULE_IMPL_H

#include "impexp/core/impexp.h"
#include "impexp/obj/obj_importer.h"
#include "impexp/qvb/qvb_reader.h"
#include "impexp/qvb/qvb_writer.h"
#include "shaderdb/shaderdb.h"

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace IMPEXP {

// Reads a configuration flag as the configuration reads booleans ("yes", "true", "on", 1,
// a number other than 0); a missing key or another kind of value leaves `flag` unchanged.
void read_flag(const CONFIG::Config_registry& registry, const std::string& key, bool& flag);

class Impexp_module_impl : public Impexp_module {
public:
    Impexp_module_impl();
    ~Impexp_module_impl() override;

    bool init();
    void exit();

    std::unique_ptr<Importer> scene_importer(const char* file) const override;
    qv::IImporter* get_scene_importer(const char* file) const override;
    std::unique_ptr<Exporter> scene_exporter(const char* file) const override;
    qv::IExporter* get_scene_exporter(const char* file) const override;
    bool export_scene(DB::Transaction* transaction, DB::Tag root_group, DB::Tag camera_inst,
                      DB::Tag options, const char* file_name,
                      const char* scope_name) const override;
    bool export_scene(DB::Transaction* transaction, const std::vector<DB::Tag>& tags,
                      bool recursive, const char* file_name, const char* scope_name) const override;
    std::vector<std::string> get_export_elements(const std::vector<DB::Tag>& tags, bool recursive,
                                                 DB::Transaction* transaction,
                                                 const DB::Tag_version& since) override;
    void register_importer(const std::string& extension, Importer_factory factory) override;
    void register_importer(const std::string& key, qv::IImporter* importer) override;
    void register_exporter(const std::string& extension, Exporter_factory factory) override;
    void register_exporter(const std::string& key, qv::IExporter* exporter) override;

    bool is_internal_dae_importer() const { return m_internal_dae_importer; }
    bool is_internal_obj_importer() const { return m_internal_obj_importer; }

private:
    std::unique_ptr<Exporter> find_exporter(const char* file) const;

    std::map<std::string, Importer_factory> m_importer_factories;
    std::map<std::string, Exporter_factory> m_exporter_factories;
    std::map<std::string, qv::IImporter*> m_importers;
    std::map<std::string, qv::IExporter*> m_exporters;
    bool m_internal_dae_importer = false;
    bool m_internal_obj_importer = false;
    SYSTEM::Access_module<Impqv_module, SYSTEM::OPTIONAL> m_impqv{true};
    SYSTEM::Access_module<Expqv_module, SYSTEM::OPTIONAL> m_expqv{true};
    SYSTEM::Access_module<EXPQVB::Expqvb_module> m_expqvb{true};
    SYSTEM::Access_module<Impdae_module, SYSTEM::OPTIONAL> m_impdae{true};
    SYSTEM::Access_module<IMPQVB::Impqvb_module> m_impqvb{true};
    SYSTEM::Access_module<IMPOBJ::Impobj_module> m_impobj{true};
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> m_shaderdb{true};
};

} // namespace IMPEXP
} // namespace QV

#endif
