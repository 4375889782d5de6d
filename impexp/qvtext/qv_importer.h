// The ".qv" importer and its module "IMPQV". The module registers the importer for the
// extension "qv" with the import/export module and owns the named readers of declaration
// files; the importer opens one scene file and parses it a render statement at a time.
//
//   std::unique_ptr<IMPEXP::Importer> importer = impexp->scene_importer("room.qv");
//   importer->open(transaction, "room.qv", context, assembly, "room", nullptr);
//   while (importer->read(transaction) && !importer->is_parsing_complete()) {}
//   Tag root = importer->get_rootgroup();
#ifndef IMPEXP_QVTEXT_QV_IMPORTER_H
#define IMPEXP_QVTEXT_QV_IMPORTER_H

#include "impexp/core/impexp.h"
#include "impexp/qvtext/import_env.h"
#include "impexp/qvtext/qv_parser.h"

#include <memory>

namespace QV {
namespace IMPQV {

class Impqv_module_impl : public IMPEXP::Impqv_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static Impqv_module_impl* s_module_ptr;
    // Progress lines every this many lines, from the configuration's "progress_frequency".
    static int m_progress;

    Impqv_module_impl();
    ~Impqv_module_impl() override;
    bool init();
    void exit() {}
    IMPEXP::Registry* get_registry() override { return m_registry.get(); }

private:
    std::unique_ptr<IMPEXP::Registry> m_registry;
};

class Importer : public IMPEXP::Importer {
public:
    Importer();
    ~Importer() override;

    bool open(DB::Transaction* transaction, const char* file_name, DB::Tag path_context,
              SCENE::Assembly_base* assembly, const char* scope_name,
              std::set<std::string>* dir_list) override;
    // True while the input is not complete and read is to be called again.
    bool read(DB::Transaction* transaction) override;
    void close() override;
    bool is_parsing_complete() const override;
    void set_ignore_verbosity(bool ignore) override { m_env->set_ignore_verbosity(ignore); }
    DB::Tag get_rootgroup() const override { return m_env->get_rootgroup(); }
    DB::Tag get_camera_inst() const override { return m_env->get_camera_inst(); }
    DB::Tag get_options() const override { return m_env->get_options(); }

    static void set_progress(int progress) { m_progress = progress; }

private:
    static int m_progress;
    std::unique_ptr<IMPEXP::Registry> m_own_registry; // when the module is not running
    std::unique_ptr<Import_env> m_env;
    std::unique_ptr<Parser> m_parser;
    // The last step failed: nothing more is read, and the scene is not reported.
    bool m_failed = false;
};

} // namespace IMPQV
} // namespace QV

#endif
