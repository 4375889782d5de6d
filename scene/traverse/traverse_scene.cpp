/*
 * Reads leaves out of a flat traversed scene, in which the top-level tables and those of the
 * sub-assemblies stay apart. Lights and objects are handed out as one run, the top-level ones
 * first and then assembly by assembly, while function leaves are found by a pair of assembly and
 * index.
 */
#include "scene/traverse/traverse_scene.h"

namespace QV {
namespace TRAVERSE {

std::uint32_t Flat_access_scene::get_light_count() const
{
    std::size_t count = m_scene->m_lights.size();
    for (const Flat_assembly& assembly : m_scene->m_assemblies)
        count += assembly.m_lights.size();
    // The cap keeps the count from wrapping in 32 bits and below all ones.
    return count > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<std::uint32_t>(count);
}

const Flat_assembly* Flat_access_scene::get_assembly(std::uint32_t index) const
{
    if (index == Leaf_id::TOP_LEVEL || index >= m_scene->m_assemblies.size())
        return nullptr;
    return &m_scene->m_assemblies[index];
}

const Leaf_func* Flat_access_scene::function_ptr(Leaf_id leaf) const
{
    if (leaf.m_index == 0 || leaf.m_index == Leaf_id::NO_LEAF)
        return nullptr;
    const std::vector<Leaf_func>* leaves = &m_scene->m_function_leaves;
    if (leaf.m_assembly != Leaf_id::TOP_LEVEL) {
        const Flat_assembly* assembly = get_assembly(leaf.m_assembly);
        if (!assembly)
            return nullptr;
        leaves = &assembly->m_function_leaves;
    }
    if (leaf.m_index > leaves->size())
        return nullptr;
    // Function indices start at 1: index 3 is element 2, and the range check above lets an index
    // equal to size() through.
    return &(*leaves)[leaf.m_index - 1];
}

void Light_cursor::set(Leaf_id leaf)
{
    m_leaf = nullptr;
    m_assembly = Leaf_id::TOP_LEVEL;
    const Traversed_scene& scene = m_scene->get_scene();
    std::size_t index = leaf.m_index;
    // With 3 top-level lights and assemblies of 2 and 4, index 6 becomes 3, then 1, which is the
    // second light of assembly 1; past the last light the leaf stays null.
    if (index < scene.m_lights.size()) {
        m_leaf = &scene.m_lights[index];
        return;
    }
    index -= scene.m_lights.size();
    for (std::size_t a = 0; a < scene.m_assemblies.size(); ++a) {
        const std::vector<Flat_light>& lights = scene.m_assemblies[a].m_lights;
        if (index < lights.size()) {
            m_leaf = &lights[index];
            m_assembly = static_cast<std::uint32_t>(a);
            return;
        }
        index -= lights.size();
    }
}

Object_cursor::Object_cursor(const Flat_access_scene& scene) : m_scene(&scene)
{
    settle();
}

void Object_cursor::next()
{
    if (!m_object)
        return;
    ++m_index;
    settle();
}

void Object_cursor::settle()
{
    const Traversed_scene& scene = m_scene->get_scene();
    m_object = nullptr;
    // m_assembly doubles as the phase: TOP_LEVEL until the top-level objects run out, then the
    // assembly being read.
    if (m_assembly == Leaf_id::TOP_LEVEL) {
        if (m_index < scene.m_objects.size()) {
            m_object = &scene.m_objects[m_index];
            return;
        }
        m_assembly = 0;
        m_index = 0;
    }
    for (; m_assembly < scene.m_assemblies.size(); ++m_assembly, m_index = 0) {
        const Flat_assembly& assembly = scene.m_assemblies[m_assembly];
        if ((scene.m_flags | assembly.m_flags) & FLAG_DISABLE)
            continue;
        if (m_index < assembly.m_objects.size()) {
            m_object = &assembly.m_objects[m_index];
            return;
        }
    }
}

} // namespace TRAVERSE
} // namespace QV
