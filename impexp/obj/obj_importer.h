// The OBJ importer (module "IMPOBJ", extension "obj"): one triangle object of the file's
// positions and faces, a root group holding it, an instance of the root group, a camera with
// its instance and an options element, each stored through the assembly under the assembly's
// namespace ("room::obj_root_group").
#ifndef IMPEXP_OBJ_OBJ_IMPORTER_H
#define IMPEXP_OBJ_OBJ_IMPORTER_H

#include "base/disk/file_reader.h"
#include "impexp/core/impexp.h"
#include "impexp/obj/obj_parser.h"

#include <memory>
#include <string>

namespace QV {
namespace SCENE {
class Object;
class Object_tri;
class Object_triquad;
class Object_poly;
class Scene_element_base;
} // namespace SCENE
namespace IMPOBJ {

class Impobj_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit() {}
};

class Impobj_db {
public:
    Impobj_db(DB::Transaction* transaction, SCENE::Assembly_base* assembly,
              const std::string& scope_name = std::string());

    void store_scene(const Impobj_obj_data* data, unsigned char privacy);
    DB::Tag store_geometries(const Impobj_obj_data* data, unsigned char privacy);
    void assign_coordinates(SCENE::Object* object, const Impobj_obj_data* data);
    void assign_object_tri(SCENE::Object_tri* object, const Impobj_obj_data* data);
    void assign_object_triquad(SCENE::Object_triquad* object, const Impobj_obj_data* data);
    void assign_object_poly(SCENE::Object_poly* object, const Impobj_obj_data* data);
    DB::Tag store_option(unsigned char privacy);
    // The camera and its instance; answers the instance.
    DB::Tag store_camera(unsigned char privacy);
    DB::Tag make_element_persistent(SCENE::Scene_element_base* element, const char* name,
                                    unsigned char privacy);
    // The name within the assembly's namespace.
    std::string retrieve_final_name(const std::string& name) const;

    DB::Tag get_rootgroup() const { return m_root_group; }
    DB::Tag get_camera_inst() const { return m_camera_instance; }
    DB::Tag get_options() const { return m_options; }

private:
    DB::Transaction* m_transaction;
    SCENE::Assembly_base* m_assembly;
    std::string m_scope_name;
    DB::Tag m_root_group;
    DB::Tag m_camera_instance;
    DB::Tag m_options;
};

class Impobj_importer : public IMPEXP::Importer {
public:
    bool open(DB::Transaction* transaction, const char* file_name, DB::Tag path_context,
              SCENE::Assembly_base* assembly, const char* scope_name,
              std::set<std::string>* dir_list) override;
    bool read(DB::Transaction* transaction) override;
    void close() override {}
    bool is_parsing_complete() const override { return true; }
    DB::Tag get_rootgroup() const override { return m_root_group; }
    DB::Tag get_camera_inst() const override { return m_camera_instance; }
    DB::Tag get_options() const override { return m_options; }
    void finalize_scene(const Impobj_obj_data* data);

private:
    std::unique_ptr<RW::Reader> m_reader;
    DB::Transaction* m_transaction = nullptr;
    SCENE::Assembly_base* m_assembly = nullptr;
    std::string m_file_name;
    std::string m_scope_name;
    DB::Tag m_root_group;
    DB::Tag m_camera_instance;
    DB::Tag m_options;
};

} // namespace IMPOBJ
} // namespace QV

#endif
