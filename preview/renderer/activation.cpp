/*
 * Keeps the cache of activated nodes and the per-node data that a shading back end builds on. A
 * node enters through cache_active_node under a dotted key and leaves through clear_cache,
 * release_nodes or a replacement under the same key. An interactive edit writes into the parameter
 * list of each cached node it matches and marks the key; that mark makes the next clear_cache
 * spare the node once. State values are copied into byte buffers sized by a fixed table. The
 * functions at the top search packaged graphs, so that a change deep inside a sub-shader can be
 * traced to it.
 */
#include "preview/renderer/activation.h"

#include "base/path/path.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "qv/vesk_graph.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <cstring>
#include <unordered_set>

namespace QV {
namespace VSDK {

namespace {

// Every node inside the packaged graph of the node, at any depth, each graph walked once.
template <typename Visit>
bool any_inner_node(const COMPILER::Graph_node* node, Visit visit)
{
    const COMPILER::Graph_node_class* top = node ? node->get_class() : nullptr;
    std::vector<const COMPILER::Graph_node_class*> pending{top};
    std::unordered_set<const COMPILER::Graph_node_class*> seen;
    while (!pending.empty()) {
        const COMPILER::Graph_node_class* at = pending.back();
        pending.pop_back();
        // Null classes, including a null start, and classes of another kind end their branch here,
        // which is also what makes the cast below valid. The `seen` test stops a class used by
        // several nodes from being walked twice.
        if (!at || at->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel || !seen.insert(at).second)
            continue;
        for (const auto& inner : static_cast<const COMPILER::Ambrel_node_class*>(at)->nodes()) {
            if (visit(*inner))
                return true;
            pending.push_back(inner->get_class());
        }
    }
    return false;
}

} // namespace

// Compares unwrapped nodes by address, so two wrappers of one node count as the same. A node
// without an owner lies in no graph, and the walk is skipped for it.
bool sub_shader_holds(IGraph_node* held, const COMPILER::Graph_node* node)
{
    const COMPILER::Graph_node* sub = held && node ? unwrap_graph_node(held) : nullptr;
    if (!sub)
        return false;
    return sub == node || (node->get_owner() && any_inner_node(sub, [node](const COMPILER::Graph_node& inner) {
                               return &inner == node;
                           }));
}

bool sub_shader_holds_inner(IGraph_node* held, const char* name)
{
    const COMPILER::Graph_node* sub = held && name ? unwrap_graph_node(held) : nullptr;
    return sub && any_inner_node(sub, [name](const COMPILER::Graph_node& inner) { return inner.get_name() == name; });
}

const void* sub_shader_identity(IGraph_node* node)
{
    const COMPILER::Graph_node* wrapped = node ? unwrap_graph_node(node) : nullptr;
    // A wrapper that yields no node is identified by its own address, and a null node by null, the
    // same value as for "nothing set".
    return wrapped ? static_cast<const void*>(wrapped) : static_cast<const void*>(node);
}

std::vector<const void*> sub_shader_identities(const std::vector<IGraph_node*>& nodes)
{
    std::vector<const void*> identities;
    identities.reserve(nodes.size());
    for (IGraph_node* node : nodes)
        identities.push_back(sub_shader_identity(node));
    return identities;
}

std::string find_preview_texture_file(const std::string& name)
{
    SYSTEM::Access_module<PATH::Path_module> paths(true);
    if (name.empty() || !paths.bind() || !paths.get())
        return name;
    const std::string found = paths->path_search("texture", name.c_str());
    return found.empty() ? name : found;
}

namespace {

struct State_size {
    const char* name;
    size_t size;
};

// The state values the preview hands to its activations, with the byte sizes of their
// Korvid types ("scene_ambient" is a Color).
const State_size STATE_SIZES[] = {
    {"animation_time", 4},     {"animation_frame", 4}, {"image_x_resolution", 4},
    {"image_y_resolution", 4}, {"aspect_ratio", 4},    {"near_clip", 4},
    {"far_clip", 4},           {"aperture", 4},        {"focal_length", 4},
    {"shutter_open", 4},       {"shutter_close", 4},   {"light_position", 12},
    {"light_direction", 12},   {"light_type", 4},      {"light_spread", 4},
    {"light_distance_limit", 4}, {"scene_ambient", 16},
};

// The key for ("light_type", 2) is "light_type2", while a negative index gives plain "light_type",
// so a scene-wide value and a light's value of one name do not collide.
std::string state_key(const char* name, int index)
{
    return index < 0 ? std::string(name) : std::string(name) + std::to_string(index);
}

} // namespace

size_t get_state_var_size(const char* name)
{
    if (!name)
        return 0;
    for (const State_size& entry : STATE_SIZES)
        if (std::strcmp(entry.name, name) == 0)
            return entry.size;
    return 0;
}

Vesk_activation_impl::Vesk_activation_impl()
{
    VESKGUI::Graph_notifier::register_notify_callback(this);
}

Vesk_activation_impl::~Vesk_activation_impl()
{
    // Unregistering comes first, so that no clear_cache call from the notifier can arrive once the
    // nodes are being destroyed.
    VESKGUI::Graph_notifier::unregister_notify_callback(this);
    m_nodes.clear();
}

Interface* Vesk_activation_impl::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    // The caller receives a reference of its own and has to release it.
    reference();
    return this;
}

// Node "noise" with parents "wood" and "scene" gives "noise.wood.scene". A parent without a name
// still adds its dot, and interactive_parameter_change relies on the node's own name ending at the
// first dot.
std::string Vesk_activation_impl::build_hash_key(IGraph_node* node, const std::vector<IGraph_node*>* parents)
{
    std::string key = node && node->get_name() ? node->get_name() : "";
    if (parents)
        for (IGraph_node* parent : *parents)
            if (parent && parent != node)
                key += std::string(".") + (parent->get_name() ? parent->get_name() : "");
    return key;
}

void Vesk_activation_impl::cache_active_node(const std::string& key, std::unique_ptr<Vesk_activated_node_impl> node)
{
    if (!node)
        return;
    m_nodes[key] = std::move(node);
    // A new node has taken no interactive change yet. A mark left by its predecessor would make
    // the next clear_cache keep it wrongly.
    m_updated_in_place.erase(key);
}

Vesk_activated_node_impl* Vesk_activation_impl::get_cached_active_node(const std::string& key) const
{
    auto found = m_nodes.find(key);
    return found == m_nodes.end() ? nullptr : found->second.get();
}

void Vesk_activation_impl::clear_cache(std::string key)
{
    // The mark is used up here: the first call after an interactive change removes only the mark,
    // and a second call for the same key drops the node.
    if (m_updated_in_place.erase(key) > 0)
        return;
    m_nodes.erase(key);
}

void Vesk_activation_impl::flush_caches()
{
    release_nodes();
}

void Vesk_activation_impl::release_nodes()
{
    m_nodes.clear();
    m_updated_in_place.clear();
}

// Writes the value into every cached node whose key starts with this name, whatever its parents,
// since one node can be cached in several contexts. With no match the result is true, as nothing
// needs a new program.
bool Vesk_activation_impl::interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                                        const COMPILER::Graph_value& value)
{
    if (!node || !owner || !parameter)
        return false;
    const std::string name(node);
    bool all = true;
    for (auto& entry : m_nodes) {
        const std::string& key = entry.first;
        const size_t dot = key.find('.');
        // The part before the first dot must equal the name as a whole: "wood.mat" matches "wood",
        // with its dot at 4, while "wood2.mat" does not. A key without a dot is compared in full.
        if (key.compare(0, dot, name) != 0 || (dot == std::string::npos ? key.size() : dot) != name.size())
            continue;
        const int index = entry.second->get_parameter_index(entry.second->uniform_name(owner, parameter).c_str());
        if (index < 0) {
            // Not a uniform of the program (folded into its code): the change needs a new one.
            all = false;
            // Without a mark, the next clear_cache drops this node, even if an earlier step of the
            // same drag had set one.
            m_updated_in_place.erase(key);
        } else {
            entry.second->set_parameter_value(unsigned(index), value);
            m_updated_in_place.insert(key);
        }
    }
    return all;
}

void Vesk_activation_impl::set_state_value(const char* name, const void* value, int index)
{
    const size_t size = get_state_var_size(name);
    if (size == 0 || !value)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    // Copies `size` bytes, so the caller's value must be at least that long, 12 bytes for
    // "light_position". The old buffer is replaced, so a pointer from get_state_value must not be
    // kept across a new value for the same key.
    m_state[state_key(name, index)] = std::vector<unsigned char>(bytes, bytes + size);
}

void* Vesk_activation_impl::get_state_value(const char* name, int index) const
{
    if (!name)
        return nullptr;
    auto found = m_state.find(state_key(name, index));
    return found == m_state.end() ? nullptr : const_cast<unsigned char*>(found->second.data());
}

Vesk_activated_node_impl::Vesk_activated_node_impl(ICompilation_unit* unit, const char* shader_name, bool force)
    : m_unit(unit), m_shader_name(shader_name ? shader_name : "")
{
    if (m_unit)
        m_unit->reference();
    for (auto& transform : m_transforms)
        transform = VRENDER::Matrix4<double>::identity();
    build_parameter_list(force);
}

Vesk_activated_node_impl::~Vesk_activated_node_impl()
{
    if (m_unit)
        m_unit->release();
}

void Vesk_activated_node_impl::build_parameter_list(bool force)
{
    SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(m_unit);
    // A unit with errors leaves the list empty unless forced, so get_parameter_index finds nothing
    // and interactive edits report that a new program is needed.
    if (!force && cu && cu->has_errors())
        return;
    // The qualifier is required: inside the class the member of the same name hides the
    // namespace's function.
    VSDK::build_parameter_list(m_unit, m_shader_name.c_str(), &m_parameters);
}

const char* Vesk_activated_node_impl::get_parameter_name(unsigned i) const
{
    return i < m_parameters.size() ? m_parameters[i].get_name().c_str() : "";
}

const COMPILER::Graph_type* Vesk_activated_node_impl::get_parameter_type(unsigned i) const
{
    return i < m_parameters.size() ? m_parameters[i].get_type().get() : nullptr;
}

void Vesk_activated_node_impl::set_parameter_value(unsigned i, const COMPILER::Graph_value& value)
{
    if (i < m_parameters.size())
        m_parameters[i].set_value(value);
}

void Vesk_activated_node_impl::set_transform(Transform_type t, const double* m)
{
    if (t < 0 || t > 2 || !m)
        return;
    std::memcpy(m_transforms[t].elements, m, 16 * sizeof(double));
    // The flag goes down even when the matrix is unchanged; it stays down until set_all_uploaded.
    m_uploaded[t] = false;
}

int Vesk_activated_node_impl::get_parameter_index(const char* name) const
{
    return name ? m_parameters.get_index(name) : -1;
}

// Appends to `list` without clearing it, so a caller that reuses a list has to empty it first.
// `shader` points into `info`, which therefore has to live until the loop over the inputs ends.
void build_parameter_list(ICompilation_unit* unit, const char* shader_name, COMPILER::Graph_parameter_list* list)
{
    SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(unit);
    if (!cu || !list || !shader_name)
        return;
    COMPILER::Korvid_source_info info;
    COMPILER::Graph_source_compiler::describe_unit(cu, info);
    const COMPILER::Korvid_shader_info* shader = nullptr;
    for (const COMPILER::Korvid_shader_info& candidate : info.shaders)
        if (candidate.name == shader_name)
            shader = &candidate;
    if (!shader)
        return;
    for (const COMPILER::Korvid_parameter_info& input : shader->inputs) {
        COMPILER::Graph_parameter parameter(input.type.get(), input.name);
        // An input without a type is left out, so list positions can differ from input positions:
        // of three inputs whose second has no type, the third gets index 1.
        if (!parameter.get_type())
            continue;
        if (input.has_default)
            parameter.set_value(input.default_value);
        parameter.annotations() = input.annotations;
        list->append(parameter);
    }
}

SYNTAX_TREE::Parameter_bindings get_parameter_bindings(ICompilation_unit* unit)
{
    const SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(unit);
    return cu ? cu->get_parameter_bindings() : SYNTAX_TREE::Parameter_bindings();
}

std::string Vesk_activated_node_impl::uniform_name(const char* owner, const char* input) const
{
    const SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(m_unit);
    static const SYNTAX_TREE::Parameter_bindings none;
    return (cu ? cu->get_parameter_bindings() : none).uniform_name(owner ? owner : "", input ? input : "");
}

} // namespace VSDK
} // namespace QV
