/*
 * Makes the scene element classes known to the deserialization manager, which needs a factory for
 * each class id it meets in a stream. One static table feeds both the registration and the id
 * list, so the two agree in content and order. Initialization takes hold of the attribute and data
 * modules before it registers anything, and shutdown releases them in reverse order.
 */
#include "scene/element/scene_old.h"

#include "base/attr/attr_module.h"
#include "base/serial/serial.h"
#include "sched/data/data_module.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/scene_poly_connectivity.h"

namespace QV {
namespace SCENE {

namespace {

SYSTEM::Module_registration<Scene_module> s_registration(SYSTEM::M_SCEN, "SCENE", "SCEN");

struct Registered_class {
    unsigned int id;
    SERIAL::Factory_function factory;
};

// A class added here is registered and listed without further changes, since both loops take their
// length from this table.
const Registered_class s_classes[] = {
    {Object_poly::CLASS_ID, &Object_poly::factory},
    {Object_ffs::CLASS_ID, &Object_ffs::factory},
    {Object_sds::CLASS_ID, &Object_sds::factory},
    {Attribute_object::CLASS_ID, &Attribute_object::factory},
    {Attribute_object_shared::CLASS_ID, &Attribute_object_shared::factory},
    {Attribute_object_triquad::CLASS_ID, &Attribute_object_triquad::factory},
    {Attribute_object_poly::CLASS_ID, &Attribute_object_poly::factory},
    {Object_tri::CLASS_ID, &Object_tri::factory},
    {Object_triquad::CLASS_ID, &Object_triquad::factory},
    {Poly_connectivity::CLASS_ID, &Poly_connectivity::factory},
};

} // namespace

Scene_module::~Scene_module()
{
    // Harmless after an explicit exit(), which leaves both pointers null.
    exit();
}

SYSTEM::Module_registration_entry* Scene_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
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
    // The extra element is never written and stays 0, which ends the list: 10 classes make an
    // array of 11. Being static, it outlives the call.
    static unsigned int ids[sizeof s_classes / sizeof s_classes[0] + 1] = {};
    for (size_t i = 0; i < sizeof s_classes / sizeof s_classes[0]; ++i)
        ids[i] = s_classes[i].id;
    return ids;
}

bool Scene_module::init()
{
    m_attr = new SYSTEM::Access_module<ATTR::Attr_module>;
    m_data = new SYSTEM::Access_module<DATA::Data_module>;
    // Without a data module the registration is skipped, yet initialization still reports success.
    if (DATA::Data_module* data = m_data->get())
        register_classes(data->get_deserialization_manager());
    return true;
}

void Scene_module::exit()
{
    delete m_data;
    m_data = nullptr;
    delete m_attr;
    m_attr = nullptr;
}

} // namespace SCENE
} // namespace QV
