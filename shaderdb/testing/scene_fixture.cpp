/*
 * Turns the plain records a test fills in into stored database elements and a traversed scene. The
 * attribute helpers allocate inputs that are handed on to a declaration or an instance, whose tag
 * then goes into a function leaf, whose index in turn goes into an object's material. Opening the
 * scene translates the records into traversal leaves and stores inner scenes and the camera first,
 * because the outer scene refers to them by tag. All elements live in the one transaction the
 * fixture owns, so the fixture must outlive the accesses made from it.
 */
#include "db/pager/pager.h"
#include "shaderdb/testing/scene_fixture.h"

#include "scene/element/function.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cstring>
#include <memory>

namespace QV {
namespace SHADERDB {
namespace TESTING {

namespace {
const unsigned int MATERIAL_SHADER_LIGHT = 7;
}

ATTR::Attribute* scalar(const char* name, float value)
{
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, name);
    // The attribute hands out raw bytes, so the value is copied in bytewise rather than written
    // through a float pointer.
    std::memcpy(attribute->set_values(0), &value, sizeof value);
    return attribute;
}

ATTR::Attribute* color(const char* name, float r, float g, float b, float a)
{
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_COLOR, name);
    const float rgba[4] = {r, g, b, a};
    std::memcpy(attribute->set_values(0), rgba, sizeof rgba);
    return attribute;
}

ATTR::Attribute* wired(ATTR::Attribute* attribute, DB::Tag source, const char* output, const char* member)
{
    attribute->add_attachment(ATTR::Attachment(member, source, output, false));
    return attribute;
}

// The slot holds the element count at its start and, at the fixed offset, a pointer to a separate
// block with the elements. Values 4, 5, 6 store the count 3 and a block of three ints; an empty
// list stores 0 and a null pointer.
ATTR::Attribute* int_array(const char* name, const std::vector<int>& values)
{
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_INT32, name, 0);
    char* slot = attribute->set_values(0);
    const std::uint32_t count = static_cast<std::uint32_t>(values.size());
    std::memcpy(slot, &count, sizeof count);
    char* elements = nullptr;
    if (!values.empty()) {
        // After the pointer is copied into the slot, the attribute holds the only reference to
        // this block; nothing here frees it.
        elements = new char[values.size() * sizeof(int)];
        std::memcpy(elements, values.data(), values.size() * sizeof(int));
    }
    std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &elements, sizeof elements);
    return attribute;
}

namespace {

// Slot 0 of a function table is the default record.
void write_functions(TRAVERSE::Scene* scene, const std::vector<TRAVERSE::Leaf_func>& leaves,
                     DB::Transaction* transaction)
{
    // Starting with one default record shifts the leaves by one, so the first leaf added gets
    // index 1 and index 0 stays free to mean none.
    std::vector<TRAVERSE::Leaf_func> records(1);
    records.insert(records.end(), leaves.begin(), leaves.end());
    PAGER::assign(&scene->m_functions, records, transaction);
}

std::vector<TRAVERSE::Leaf_object> objects_of(const std::vector<Object_record>& records)
{
    std::vector<TRAVERSE::Leaf_object> objects;
    for (const Object_record& record : records) {
        TRAVERSE::Leaf_object object;
        object.m_flags = record.m_flags;
        object.m_flags_present = record.m_set_mask;
        object.m_materials = record.m_materials;
        objects.push_back(object);
    }
    return objects;
}

} // namespace

TRAVERSE::Leaf_func function_leaf(DB::Tag function, std::uint32_t counter)
{
    TRAVERSE::Leaf_func leaf;
    leaf.m_function = function;
    leaf.m_version = TRAVERSE::Leaf_func_version(1, counter);
    return leaf;
}

Scene_fixture::Scene_fixture()
{
    // add_object sets no flags of its own, so the visibility of its objects comes from this
    // scene-wide value.
    m_scene.m_flags = TRAVERSE::FLAG_VISIBLE;
}

TRAVERSE::Access_scene Scene_fixture::access() const
{
    // Opening a scene leaves the records untouched but has to store elements, which needs a
    // transaction that is not const.
    DB::Transaction* transaction = const_cast<DB::TESTING::Map_transaction*>(&m_transaction);
    // The pointer owns the scene while it is being filled; release() below hands it to the
    // transaction.
    std::unique_ptr<TRAVERSE::Scene> scene(new TRAVERSE::Scene);
    scene->m_valid = true;
    scene->m_options.flag_values = m_scene.m_flags;
    scene->m_options.flag_override = m_scene.m_override_mask;
    write_functions(scene.get(), m_scene.m_function_leaves, transaction);
    PAGER::assign(&scene->m_objects, objects_of(m_scene.m_objects), transaction);
    std::vector<TRAVERSE::Leaf_light> lights;
    for (const Light_record& record : m_scene.m_lights) {
        TRAVERSE::Leaf_light light;
        light.m_flags = record.m_flags;
        light.m_flags_present = record.m_set_mask;
        light.m_materials.m_material_count = 1;
        // Only the first function of a light record is used. A light with an empty list keeps its
        // single material but gets no light shader.
        if (!record.m_functions.empty()) {
            light.m_materials.set_shader_kind_present(MATERIAL_SHADER_LIGHT, true);
            light.m_materials.m_functions[MATERIAL_SHADER_LIGHT][0] = record.m_functions[0];
        }
        lights.push_back(light);
    }
    PAGER::assign(&scene->m_lights, lights, transaction);
    std::vector<TRAVERSE::Leaf_assembly> assemblies;
    for (const Assembly_record& record : m_scene.m_assemblies) {
        std::unique_ptr<TRAVERSE::Scene> inner(new TRAVERSE::Scene);
        inner->m_valid = true;
        inner->m_top_level = false;
        // Each inner scene has its own function table with its own default record, so index 1 here
        // and index 1 in the outer scene are different leaves.
        write_functions(inner.get(), record.m_function_leaves, transaction);
        PAGER::assign(&inner->m_objects, objects_of(record.m_objects), transaction);
        TRAVERSE::Leaf_assembly assembly;
        assembly.m_flags = record.m_flags;
        assembly.m_flags_present = record.m_set_mask;
        assembly.m_override_flags = record.m_override_mask;
        assembly.m_material_propagation = record.m_override_materials ? 1 : 0;
        assembly.m_materials = record.m_materials;
        // The inner scene is stored before the leaf is added to the list, since the leaf carries
        // its tag.
        assembly.m_scene =
            transaction->store_for_reference_counting(inner.release(), nullptr, DB::Tag(), 0, 255);
        assemblies.push_back(assembly);
    }
    PAGER::assign(&scene->m_assemblies, assemblies, transaction);
    // Slots map one to one to the assemblies: three assemblies give slots 0, 1, 2.
    for (std::uint64_t i = 0; i < assemblies.size(); ++i)
        scene->m_assembly_slots.push_back(i);
    auto* camera = new TRAVERSE::Scene_leaf_camera;
    camera->m_camera.m_volume_function = m_scene.m_camera.m_volume;
    camera->m_camera.m_environment_function = m_scene.m_camera.m_environment;
    scene->m_camera = transaction->store_for_reference_counting(camera, nullptr, DB::Tag(), 0, 255);
    const DB::Tag tag =
        transaction->store_for_reference_counting(scene.release(), nullptr, DB::Tag(), 0, 255);
    return TRAVERSE::Access_scene(tag, transaction);
}

DB::Tag Scene_fixture::declare(const char* name, std::vector<ATTR::Attribute*> inputs)
{
    auto* declaration = new FUNCDECL::Function_decl;
    declaration->set_name(name);
    for (ATTR::Attribute* input : inputs)
        declaration->add_input(input);
    // The name matches the default output of wired(), so instances can be connected without naming
    // an output.
    declaration->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "result"));
    return m_transaction.store(declaration, name);
}

DB::Tag Scene_fixture::instance(DB::Tag declaration, std::vector<ATTR::Attribute*> inputs, DB::Tag tag)
{
    auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration));
    for (ATTR::Attribute* input : inputs)
        function->get_input().attach(ATTR::Attribute_ptr(input));
    if (tag.is_valid()) {
        m_transaction.store(tag, function);
        return tag;
    }
    return m_transaction.store(function);
}

std::uint32_t Scene_fixture::add_leaf(DB::Tag function, std::uint32_t counter)
{
    m_scene.m_function_leaves.push_back(function_leaf(function, counter));
    // The size after the push is the leaf's index, because write_functions puts the default record
    // in front: the first call returns 1.
    return static_cast<std::uint32_t>(m_scene.m_function_leaves.size());
}

void Scene_fixture::add_object(std::uint32_t surface_leaf)
{
    Object_record object;
    object.m_materials.m_material_count = 1;
    object.m_materials.m_functions[1].push_back(surface_leaf);
    m_scene.m_objects.push_back(object);
}

} // namespace TESTING
} // namespace SHADERDB
} // namespace QV
