/*
 * Connects the scene classes to the rest of the process as a registered module. Its init acquires
 * the path, attribute, data and configuration modules through owned handles, passes the attribute
 * tables from scene.cpp to the attribute module and registers a factory per element class for
 * deserialization. A static pointer to the live module lets code such as the Options constructor
 * reach the configuration without holding a module handle. The handles exist between init and
 * exit, and lookups outside that span yield null.
 */
#include "scene/element/scene_module.h"

#include "base/attr/attr_module.h"
#include "base/config/config.h"
#include "base/path/path.h"
#include "base/serial/serial.h"
#include "sched/data/data_module.h"
#include "scene/element/brdfdata.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/dbframe.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/lightprofile.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene.h"
#include "scene/element/select.h"
#include "scene/element/texture.h"

namespace QV {
namespace NSCENE {

// Set by the constructor and cleared by the destructor; atomic because lookups may come from other
// threads.
std::atomic<Scene_module*> Scene_module::s_module_ptr{nullptr};

namespace {

SYSTEM::Module_registration<Scene_module> s_registration(SYSTEM::M_NSCE, "NSCENE", "NSCE");

struct Registered_class {
    unsigned int id;
    SERIAL::Factory_function factory;
};

// Both register_classes and get_class_ids walk this table, so one row here makes a class known to
// both. Its order is the order of registration and of the returned ids.
const Registered_class s_classes[] = {
    {CAMERA::Camera::CLASS_ID, &CAMERA::Camera::factory},
    {DBASSEMBLY::Assembly::CLASS_ID, &DBASSEMBLY::Assembly::factory},
    {DBIMAGE::Image::CLASS_ID, &DBIMAGE::Image::factory},
    {FUNCDECL::Function_decl::CLASS_ID, &FUNCDECL::Function_decl::factory},
    {FUNCSOURCE::Function_source_code::CLASS_ID, &FUNCSOURCE::Function_source_code::factory},
    {FUNCTION::Function::CLASS_ID, &FUNCTION::Function::factory},
    {GROUP::Group::CLASS_ID, &GROUP::Group::factory},
    {INSTANCE::Instance::CLASS_ID, &INSTANCE::Instance::factory},
    {LIGHT::Light::CLASS_ID, &LIGHT::Light::factory},
    {MATERIAL::Material::CLASS_ID, &MATERIAL::Material::factory},
    {MATERIAL::Material_decl::CLASS_ID, &MATERIAL::Material_decl::factory},
    {OPTIONS::Options::CLASS_ID, &OPTIONS::Options::factory},
    {SELECT::Select::CLASS_ID, &SELECT::Select::factory},
    {TEXTURE::Texture::CLASS_ID, &TEXTURE::Texture::factory},
    // The light-profile classes, in the order their own registration uses.
    {LIGHTPROFILE::Lightprofile::CLASS_ID, &LIGHTPROFILE::Lightprofile::factory},
    {LIGHTPROFILE::Lightprofile_change_notifier::CLASS_ID,
     &LIGHTPROFILE::Lightprofile_change_notifier::factory},
    {LIGHTPROFILE::Lightprofile_photometric_grid::CLASS_ID,
     &LIGHTPROFILE::Lightprofile_photometric_grid::factory},
    {LIGHTPROFILE::Lightprofile_ies_importer_job::CLASS_ID,
     &LIGHTPROFILE::Lightprofile_ies_importer_job::factory},
    {LIGHTPROFILE::Lightprofile_texture_generator_job::CLASS_ID,
     &LIGHTPROFILE::Lightprofile_texture_generator_job::factory},
    {DBFRAME::Framebuffer::CLASS_ID, &DBFRAME::Framebuffer::factory},
    {DBFRAME::Fb_tile::CLASS_ID, &DBFRAME::Fb_tile::factory},
    {BRDFDATA::Brdf_fileref::CLASS_ID, &BRDFDATA::Brdf_fileref::factory},
    {BRDFDATA::Brdf_data_grid::CLASS_ID, &BRDFDATA::Brdf_data_grid::factory},
    {BRDFDATA::Brdf_job::CLASS_ID, &BRDFDATA::Brdf_job::factory},
    {ANIMATED_MESH::Animated_mesh::CLASS_ID, &ANIMATED_MESH::Animated_mesh::factory},
};

template <class T>
void release(T*& handle)
{
    // Deleting null does nothing, and the reset makes a repeated release harmless. That matters
    // because the destructor calls exit even when exit has already run.
    delete handle;
    handle = nullptr;
}

} // namespace

Scene_module::Scene_module()
{
    s_module_ptr.store(this);
}

Scene_module::~Scene_module()
{
    exit();
    Scene_module* self = this;
    // Clears the pointer only while it still names this module, so destroying an old module does
    // not unset a newer one. The exchange needs a variable it can overwrite on failure, hence the
    // local copy of this.
    s_module_ptr.compare_exchange_strong(self, nullptr);
}

SYSTEM::Module_registration_entry* Scene_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

const CONFIG::Config_registry* Scene_module::get_configuration_registry()
{
    Scene_module* module = s_module_ptr.load();
    // A constructed module has no configuration handle before init reaches its last step, nor
    // after exit.
    if (!module || !module->m_config)
        return nullptr;
    CONFIG::Config_module* config = module->m_config->get();
    return config ? config->get_configuration() : nullptr;
}

void Scene_module::register_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    for (const Registered_class& entry : s_classes)
        manager->register_class(entry.id, entry.factory);
}

const unsigned int* Scene_module::get_class_ids()
{
    // The extra element stays zero and ends the list: 25 classes give 26 entries. The array is
    // static, so callers must not free it.
    static unsigned int ids[sizeof s_classes / sizeof s_classes[0] + 1] = {};
    for (size_t i = 0; i < sizeof s_classes / sizeof s_classes[0]; ++i)
        ids[i] = s_classes[i].id;
    return ids;
}

bool Scene_module::init()
{
    // The handles are assigned over whatever the pointers held, so exit has to run before init is
    // called again.
    m_path = new SYSTEM::Access_module<PATH::Path_module>;
    m_attr = new SYSTEM::Access_module<ATTR::Attr_module>;
    if (ATTR::Attr_module* attr = m_attr->get()) {
        // Reserved names are set first, so that the ids the deprecated names refer to are already
        // known to the attribute module.
        for (const SCENE::Reserved_attribute* row = SCENE::get_reserved_attributes(); row->name;
             ++row)
            attr->set_reserved_attr(row->id, row->name, row->type, DB::Journal_type(row->journal),
                                    row->global, detail::any());
        for (const SCENE::Deprecated_attribute* row = SCENE::get_deprecated_attributes();
             row->name; ++row)
            attr->set_deprecated_attr_name(row->id, row->name);
        // User attributes have no row with change bits of their own, so this sets one value, 0x04,
        // for them as a group.
        attr->set_user_attr_journal_flags(SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE);
    }
    m_data = new SYSTEM::Access_module<DATA::Data_module>;
    // An unavailable data module skips the registration, just as an unavailable attribute module
    // skips the tables above; init returns true in either case.
    if (DATA::Data_module* data = m_data->get())
        register_classes(data->get_deserialization_manager());
    m_config = new SYSTEM::Access_module<CONFIG::Config_module>;
    return true;
}

void Scene_module::exit()
{
    // The data handle is released before the attribute handle, the reverse of their creation. The
    // configuration handle goes last, so the registry can still be looked up while the others are
    // being released.
    release(m_path);
    release(m_data);
    release(m_attr);
    release(m_config);
}

} // namespace NSCENE
} // namespace QV
