#include "shaderdb/testing/scene_fixture.h"

#include "scene/element/function.h"

#include <cstring>

namespace QV {
namespace SHADERDB {
namespace TESTING {

ATTR::Attribute* scalar(const char* name, float value)
{
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, name);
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

ATTR::Attribute* int_array(const char* name, const std::vector<int>& values)
{
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_INT32, name, 0);
    char* slot = attribute->set_values(0);
    const std::uint32_t count = static_cast<std::uint32_t>(values.size());
    std::memcpy(slot, &count, sizeof count);
    char* elements = nullptr;
    if (!values.empty()) {
        elements = new char[values.size() * sizeof(int)];
        std::memcpy(elements, values.data(), values.size() * sizeof(int));
    }
    std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &elements, sizeof elements);
    return attribute;
}

Scene_fixture::Scene_fixture() : m_scene(std::make_shared<TRAVERSE::Traversed_scene>())
{
    m_scene->m_flags = TRAVERSE::FLAG_VISIBLE;
}

TRAVERSE::Flat_access_scene Scene_fixture::access() const
{
    return TRAVERSE::Flat_access_scene(std::make_shared<const TRAVERSE::Traversed_scene>(*m_scene),
                                  const_cast<DB::TESTING::Map_transaction*>(&m_transaction));
}

DB::Tag Scene_fixture::declare(const char* name, std::vector<ATTR::Attribute*> inputs)
{
    auto* declaration = new FUNCDECL::Function_decl;
    declaration->set_name(name);
    for (ATTR::Attribute* input : inputs)
        declaration->add_input(input);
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
    TRAVERSE::Leaf_func leaf;
    leaf.m_function = function;
    leaf.m_version = TRAVERSE::Leaf_func_version(1, counter);
    m_scene->m_function_leaves.push_back(leaf);
    return static_cast<std::uint32_t>(m_scene->m_function_leaves.size());
}

void Scene_fixture::add_object(std::uint32_t surface_leaf)
{
    TRAVERSE::Flat_object object;
    object.m_materials.m_material_count = 1;
    object.m_materials.m_functions[1].push_back(surface_leaf);
    m_scene->m_objects.push_back(object);
}

} // namespace TESTING
} // namespace SHADERDB
} // namespace QV
