/*
 * Stores the settings of one render call and hands them out through the interface. Records are
 * appended by copy and then read by index, unchecked in the getters, so callers compare against
 * the count first. Node pointers are stored unreferenced; the two node getters add a reference on
 * the way out, which the caller must release.
 */
#include "preview/renderer/render_options.h"

#include "qv/vesk_graph.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace VSDK {

Vesk_render_options_impl::Vesk_render_options_impl() {}

Interface* Vesk_render_options_impl::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

IGraph_node* Vesk_render_options_impl::get_debug_node(unsigned i) const
{
    IGraph_node* node = m_records[i].node;
    if (node)
        node->reference();
    return node;
}

IGraph_node* Vesk_render_options_impl::get_debug_parent_node(unsigned i, unsigned j) const
{
    IGraph_node* node = m_records[i].parent_nodes[j];
    if (node)
        node->reference();
    return node;
}

// The result points into the record array, so it holds only until a later add_debug_variable moves
// the block.
const Debug_variable_specifier* find_debug_node_record(IVesk_render_options* options, unsigned index)
{
    const auto* impl = dynamic_cast<Vesk_render_options_impl*>(options);
    if (!impl || index >= impl->get_debug_variable_count())
        return nullptr;
    const Debug_variable_specifier& record = impl->get_debug_record(index);
    return record.node ? &record : nullptr;
}

void Vesk_render_options_impl::add_debug_variable(const Debug_variable_specifier& variable)
{
    if (m_records.size() >= m_capacity) {
        // Copy first: the specifier may live in the block that is about to move.
        Debug_variable_specifier copy(variable);
        // The increment matters for small sizes, where half rounds to nothing: capacities run 1,
        // 2, 3, 4, 6, 9.
        m_capacity = std::max(m_capacity * 3 / 2, unsigned(m_records.size()) + 1);
        m_records.reserve(m_capacity);
        m_records.push_back(std::move(copy));
        return;
    }
    m_records.push_back(variable);
}

void Vesk_render_options_impl::set_camera_transform(const double* m)
{
    std::memcpy(m_camera, m, sizeof m_camera);
}

void Vesk_render_options_impl::set_projection_transform(const double* m)
{
    std::memcpy(m_projection, m, sizeof m_projection);
}

void Vesk_render_options_impl::set_light_position(unsigned slot, const float* xyz)
{
    // The slot wraps, so slot 9 overwrites slot 1.
    std::memcpy(m_lights[slot % LIGHT_SLOTS].position, xyz, 3 * sizeof(float));
}

void Vesk_render_options_impl::set_light_direction(unsigned slot, const float* xyz)
{
    std::memcpy(m_lights[slot % LIGHT_SLOTS].direction, xyz, 3 * sizeof(float));
}

} // namespace VSDK
} // namespace QV
