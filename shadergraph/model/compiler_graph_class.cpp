/*
 * Keeps the classes that graph nodes are instances of, in two kinds: one whose parameters are
 * derived from a compiled source, and one that is itself a graph of inner nodes. A compiled source
 * knows the classes built on it, so a reload makes them derive their parameters again and then
 * bring their instances up to date. A graph class owns its inner nodes and caches a flattened
 * form, which edits to its nodes, interface or wiring drop. Cloning and comparing graphs go
 * through a map from original classes to their counterparts, so that nested and self-containing
 * graphs resolve. A helper for technique names joins overlapping sets into disjoint ones.
 */
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/model_log.h"
#include "shadergraph/model/compiler_library.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>

namespace QV {
namespace COMPILER {

namespace {

// The order is part of the interface, since get_material_component_name() hands these out by
// index. That method checks against a literal 9, so an entry added here needs the bound there
// raised too, while is_material_component() walks the array and adapts by itself.
const char* const material_components[] = {"surface", "surface_bsdf", "transparency", "ior", "displacement",
                                           "volume", "volume_bsdf", "volume_absorption", "volume_scattering"};
// Indexed by get_light_component_name(), whose literal bound of 3 has to match the length of this
// array.
const char* const light_components[] = {"light", "light_bsdf", "radiant_exitance"};

} // namespace

// ---------------------------------------------------------------------------------------------
// Graph_node_class

Graph_node_class::~Graph_node_class()
{
    // Instances are not owned here and may outlive their class, so their back pointers are cleared
    // rather than left dangling. Code that uses a node's class therefore has to be ready for null.
    for (Graph_node* node : m_instances)
        node->m_class = nullptr;
}

// Gives the index of the first typed annotation with this name, or -1. Entries without a type are
// passed over before their name is asked for. The index holds only until the annotation list
// changes.
int Graph_node_class::find_annotation(const std::string& name) const
{
    for (size_t i = 0; i < m_annotations.size(); ++i)
        if (m_annotations[i].type && m_annotations[i].get_name() == name)
            return static_cast<int>(i);
    return -1;
}

bool Graph_node_class::set_input_value(const std::string& name, const Graph_value& value)
{
    Graph_parameter* input = m_inputs.find(name);
    if (!input)
        return false;
    // The handler is told before the value is stored, so a handler that reads the input during the
    // call still sees the old value. An unknown name returns earlier and raises no event.
    if (m_handler)
        m_handler->parameter_value_changed(this, 0, name);
    input->set_value(value);
    return true;
}

// Unlike insert_parameter(), this raises no event, so a handler does not hear of parameters
// appended here.
int Graph_node_class::append_parameter(bool is_input, const Graph_parameter& parameter)
{
    return (is_input ? m_inputs : m_outputs).append(parameter);
}

void Graph_node_class::insert_parameter(bool is_input, int position, const Graph_parameter& parameter)
{
    (is_input ? m_inputs : m_outputs).insert(position, parameter);
    if (m_handler)
        m_handler->parameter_added(this, is_input ? 0 : 1, parameter.get_name());
}

// The event follows the removal, so a handler can no longer find the parameter in the list and has
// the name alone to go by. In these events 0 stands for the input side and 1 for the output side.
void Graph_node_class::remove_parameter_internal(bool is_input, const std::string& name)
{
    (is_input ? m_inputs : m_outputs).remove(name);
    if (m_handler)
        m_handler->parameter_deleted(this, is_input ? 0 : 1, name);
}

std::unique_ptr<Graph_node> Graph_node_class::create_instance(const std::string& name)
{
    // The caller owns the node; the class sees it only through its instance list.
    auto node = std::make_unique<Graph_node>(this, name);
    // Inputs whose default depends on something else are marked to ignore their value, so the
    // instance does not treat a copied default as one that was set. The outer test spares classes
    // without such defaults a lookup for each input.
    if (has_dependent_initializers())
        for (Graph_parameter& input : node->inputs())
            if (has_dependent_initializer(input.get_name()))
                input.set_ignore_value(true);
    return node;
}

void Graph_node_class::sync_instances()
{
    // A re-derived node may leave the list (its class dropped); count afresh every time.
    for (size_t i = 0; i < m_instances.size(); ++i)
        m_instances[i]->graph_node_class_changed();
}

void Graph_node_class::add_instance(Graph_node* node)
{
    m_instances.push_back(node);
    if (m_handler)
        m_handler->instance_created(this, node);
}

void Graph_node_class::remove_instance(const Graph_node* node)
{
    // Graphs are torn down newest node first, so the node is looked for from the end, where
    // taking it out moves nothing.
    auto it = std::find(m_instances.rbegin(), m_instances.rend(), node);
    // A reverse iterator's base() points one element past the one it refers to, so it is advanced
    // first. With {a, b, c} and c found at rbegin(), next(it).base() is the position of c itself.
    // A node that is not in the list changes nothing.
    if (it != m_instances.rend())
        m_instances.erase(std::next(it).base());
}

// ---------------------------------------------------------------------------------------------
// Source_node_class

Source_node_class::Source_node_class(std::shared_ptr<Compiled_korvid_source> source, const std::string& name,
                                     const Graph_type_table* types)
    : Graph_node_class(Kind::Source_code, name), m_source(std::move(source))
{
    // The type table is copied before setup_parameters() runs, because the parameters built there
    // are given a pointer to m_types.
    if (types)
        m_types = *types;
    if (!m_source)
        return;
    m_source_file = m_source->get_path();
    m_source->add_reference(this);
    setup_parameters();
}

Source_node_class::~Source_node_class()
{
    // The source holds plain pointers to its users and calls them on reload, so a class has to
    // sign off before it goes.
    if (m_source)
        m_source->remove_reference(this);
}

// Builds the parameter lists from the compiled declarations. It appends to what is already there,
// so a caller deriving them a second time must clear the lists first, as source_reloaded() does.
// Without a shader the lists stay as they are.
void Source_node_class::setup_parameters()
{
    const Korvid_shader_info* info = shader();
    if (!info)
        return;
    m_is_bsdf = info->kind == Korvid_shader_info::Bsdf;
    auto add = [this](const std::vector<Korvid_parameter_info>& declared, Graph_parameter_list& list) {
        // Every library holds its own copy of the built-in classes: lists grown one parameter
        // at a time would leave a quarter of their room empty in each.
        list.reserve(list.size() + declared.size());
        for (const Korvid_parameter_info& p : declared) {
            Graph_parameter parameter(p.type.get(), p.name, &m_types);
            if (!parameter.get_type())
                continue;   // a type no parameter can carry (a function, a sampler)
            if (p.has_default)
                parameter.set_value(p.default_value);
            parameter.annotations() = p.annotations;
            // A well-formed display_name annotation becomes the parameter's display name and also
            // stays among its annotations. One that does not fit is reported and taken out, so
            // later readers of the list do not meet it.
            const int shown = parameter.find_annotation("display_name");
            if (shown >= 0) {
                const Graph_annotation& annotation = parameter.annotations()[static_cast<size_t>(shown)];
                if (is_display_name_annotation(annotation)) {
                    // Copied out, so that the setter is not handed a reference into the
                    // parameter's own annotation list.
                    const std::string text = annotation.value.elements[0].text;
                    parameter.set_display_name(text);
                } else {
                    QV_GRAPH_WARNING("Annotation 'display_name' of parameter '%s' of class '%s' ignored: its first "
                                     "member is not a String",
                                     p.name.c_str(), get_name().c_str());
                    parameter.annotations().erase(parameter.annotations().begin() + shown);
                }
            }
            // Appended last, once type, value, annotations and display name are settled, because
            // the list receives the parameter as it stands at this point.
            list.append(parameter);
        }
    };
    add(info->inputs, inputs());
    add(info->outputs, outputs());
    annotations() = info->annotations;
}

void Source_node_class::source_reloaded()
{
    // After a failed compile the class keeps its earlier parameters, so its instances and their
    // wiring are not reduced to an empty interface.
    if (!m_source || m_source->has_errors())
        return;
    inputs().clear();
    outputs().clear();
    annotations().clear();
    setup_parameters();
    // Has to come after setup_parameters(), since the instances adjust themselves to the class as
    // they find it.
    sync_instances();
}

std::unique_ptr<Graph_node_class> Source_node_class::clone(Graph_class_map& map) const
{
    (void)map;
    if (!m_source)
        return nullptr;
    // The clone shares the compiled source and registers as another user of it. Its parameters are
    // derived afresh by the constructor, so a value given to this class through set_input_value()
    // is not carried over; copy() does take the parameter lists over as they are.
    return std::make_unique<Source_node_class>(m_source, get_name(), &m_types);
}

namespace {

// Parameters of two source classes, which may come from different libraries and so hold
// types of different tables: compared by the types' names.
bool same_declarations(const Graph_parameter_list& a, const Graph_parameter_list& b)
{
    // Position counts: the same parameters in another order are a different declaration.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Graph_parameter& x = a[i];
        const Graph_parameter& y = b[i];
        // Whether both sides have a type, and whether both have a value, is settled before either
        // is read, so two untyped or two valueless parameters compare equal without touching a
        // null type or an absent value.
        if (x.get_name() != y.get_name() || bool(x.get_type()) != bool(y.get_type()) ||
            (x.get_type() && x.get_type()->name != y.get_type()->name) || x.has_value() != y.has_value() ||
            (x.has_value() && x.get_value() != y.get_value()))
            return false;
    }
    return true;
}

} // namespace

bool Source_node_class::equivalent(const Graph_node_class* other, Graph_class_map* map) const
{
    (void)map;
    if (!other || other->get_kind() != Kind::Source_code || other->get_name() != get_name())
        return false;
    const auto* code = static_cast<const Source_node_class*>(other);
    // Sources are compared by path and not by pointer, so classes loaded separately from the same
    // file can still match.
    return code->m_source_file == m_source_file && same_declarations(inputs(), other->inputs()) &&
           same_declarations(outputs(), other->outputs());
}

void Source_node_class::copy(const Source_node_class& source)
{
    if (&source == this)
        return;
    // The reference moves only when the source differs. The old source is left before the pointer
    // is overwritten, as it could not be reached for that afterwards.
    if (source.m_source != m_source) {
        if (m_source)
            m_source->remove_reference(this);
        m_source = source.m_source;
        if (m_source)
            m_source->add_reference(this);
    }
    m_types = source.m_types;
    m_source_file = source.m_source_file;
    m_is_bsdf = source.m_is_bsdf;
    inputs() = source.inputs();
    outputs() = source.outputs();
    annotations() = source.annotations();
    sync_instances();
}

// Tells whether the class cannot be used by itself. A class without a shader, or one that is a
// technique, is abstract. Otherwise a main function makes it concrete, and without one it needs at
// least one technique: no main and an empty technique list gives true, no main and one technique
// gives false.
bool Source_node_class::is_abstract() const
{
    const Korvid_shader_info* info = shader();
    if (!info || info->kind == Korvid_shader_info::Technique)
        return true;
    if (info->has_main)
        return false;
    return info->techniques.empty();
}

bool Source_node_class::has_dependent_initializers() const
{
    const Korvid_shader_info* info = shader();
    if (!info)
        return false;
    for (const Korvid_parameter_info& p : info->inputs)
        if (p.dependent_default)
            return true;
    return false;
}

bool Source_node_class::has_dependent_initializer(const std::string& input) const
{
    const Korvid_shader_info* info = shader();
    if (!info)
        return false;
    for (const Korvid_parameter_info& p : info->inputs)
        if (p.name == input)
            return p.dependent_default;
    return false;
}

bool Source_node_class::is_state_variable_referenced(const std::string& name) const
{
    const Korvid_shader_info* info = shader();
    if (!info)
        return false;
    if (info->state_variables_used.count(name))
        return true;
    Korvid_source_compiler* compiler = m_source ? m_source->get_compiler() : nullptr;
    bool is_variable = compiler && compiler->is_state_variable(name);
    // The name "lights" gets a second chance through uses_lights, but only if the compiler does
    // not know it as a state variable; if it does, state_variables_used has already given the full
    // answer. Without a compiler the name counts as unknown, so uses_lights decides.
    return !is_variable && name == "lights" && info->uses_lights;
}

bool Source_node_class::is_state_function_referenced(const std::string& name) const
{
    const Korvid_shader_info* info = shader();
    return info && info->state_functions_used.count(name) != 0;
}

// ---------------------------------------------------------------------------------------------
// Message records

Korvid_message Korvid_message::unreadable_file(const std::string& path)
{
    Korvid_message message;
    message.code = 28;
    message.file = path;
    // The failure concerns the file as a whole, so line and offsets are -1 to say that there is no
    // position.
    message.line = -1;
    message.start_offset = -1;
    message.end_offset = -1;
    message.argument = path;
    message.text = "Unable to open file '" + path + "'.";
    return message;
}

// Errors go into both lists, other messages into the full list alone. A warning followed by an
// error leaves two entries in messages and one in errors.
void Korvid_error::append_message(const Korvid_message& message)
{
    messages.push_back(message);
    if (message.severity == Korvid_message::ERROR)
        errors.push_back(message);
}

// Files the message as an error whatever its severity says, unlike append_message().
void Korvid_error::append_error(const Korvid_message& error)
{
    errors.push_back(error);
    messages.push_back(error);
}

void Korvid_error::append_errors(const std::vector<Korvid_message>& list)
{
    for (const Korvid_message& error : list)
        append_error(error);
}

const Korvid_message& Korvid_error::first() const
{
    // Static, so that a reference can be returned even when both lists are empty. Errors win over
    // order: a warning that came before the first error is returned only if there are no errors.
    static const Korvid_message blank;
    if (!errors.empty())
        return errors.front();
    return messages.empty() ? blank : messages.front();
}

// ---------------------------------------------------------------------------------------------
// Compiled_korvid_source

const Korvid_shader_info* Compiled_korvid_source::find_shader(const std::string& name) const
{
    for (const Korvid_shader_info& shader : m_info.shaders)
        if (shader.name == name)
            return &shader;
    return nullptr;
}

// A class that adds itself twice is listed twice and would be called twice on reload;
// remove_reference() takes out one entry per call.
void Compiled_korvid_source::add_reference(Source_node_class* user) { m_users.push_back(user); }

void Compiled_korvid_source::remove_reference(Source_node_class* user)
{
    auto it = std::find(m_users.begin(), m_users.end(), user);
    if (it != m_users.end())
        m_users.erase(it);
}

void Compiled_korvid_source::reload()
{
    Korvid_source_info info;
    if (m_compiler) {
        // Compiled into a local description first, so the current one stays intact until the
        // result is known.
        m_compiler->compile_file(m_path, info);
    } else {
        info.errors.push_back(Korvid_message::unreadable_file(m_path));
    }
    // A failed compile keeps no shaders; the classes keep what they derived before.
    if (!info.errors.empty())
        info.shaders.clear();
    // Replaces the description before the users are called, since they read their shader from it.
    // Pointers obtained earlier from find_shader() point into the old list and must not be used
    // after this.
    m_info = std::move(info);
    // The loop runs over a copy, so a class that adds or removes a reference during its callback
    // does not disturb the iteration.
    const std::vector<Source_node_class*> users = m_users;
    for (Source_node_class* user : users)
        user->source_reloaded();
}

// ---------------------------------------------------------------------------------------------
// Technique sets

Technique_set_merger::Technique_set_merger(std::vector<Technique_set>& sets) : m_out(sets)
{
    // The caller's vector is read here and stays unchanged until finish() writes the result back
    // through m_out, so it has to outlive the merger.
    for (const Technique_set& set : sets)
        add(set);
}

// Adds one set while keeping the live sets disjoint: m_owner maps each name to the index of the
// one set that holds it. Given {a, b} and {c, d}, adding {b, c} finds owners 0 and 1, pours set 1
// into set 0 and leaves {a, b, c, d}. A set sharing no name with the others, an empty one
// included, becomes an entry of its own.
void Technique_set_merger::add(const Technique_set& set)
{
    if (m_finished)
        return;
    std::set<size_t> joined;
    for (const std::string& name : set) {
        auto owner = m_owner.find(name);
        if (owner != m_owner.end())
            joined.insert(owner->second);
    }
    size_t target;
    if (joined.empty()) {
        target = m_sets.size();
        m_sets.emplace_back();
        m_alive.push_back(true);
    } else {
        // The lowest index takes in the others, so a merged set keeps the place of its earliest
        // part in the result.
        target = *joined.begin();
        for (auto it = std::next(joined.begin()); it != joined.end(); ++it) {
            for (const std::string& name : m_sets[*it]) {
                m_sets[target].insert(name);
                m_owner[name] = target;
            }
            // The emptied slot stays and is only marked dead. Erasing it would shift the later
            // sets and make the indices in m_owner wrong.
            m_sets[*it].clear();
            m_alive[*it] = false;
        }
    }
    for (const std::string& name : set) {
        m_sets[target].insert(name);
        m_owner[name] = target;
    }
}

void Technique_set_merger::finish()
{
    if (m_finished)
        return;
    // Set before the sets are moved out; from here on add() and a second finish() do nothing, so
    // the emptied sets are not used again.
    m_finished = true;
    std::vector<Technique_set> result;
    for (size_t i = 0; i < m_sets.size(); ++i)
        if (m_alive[i])
            result.push_back(std::move(m_sets[i]));
    m_out = std::move(result);
}

void merge_technique_sets(std::vector<Technique_set>& sets)
{
    Technique_set_merger merger(sets);
    merger.finish();
}

void collect_techniques(const Korvid_source_info& source, const Korvid_shader_info& shader,
                        Technique_set_merger& merger)
{
    // Techniques nest (a technique of a technique); a work list walks them depth first in
    // name order, and a technique named twice on the way is walked once, so damaged
    // descriptions cannot loop.
    std::vector<const Korvid_shader_info*> pending{&shader};
    std::set<const Korvid_shader_info*> walked;
    while (!pending.empty()) {
        const Korvid_shader_info* current = pending.back();
        pending.pop_back();
        // The insert happens before the technique test, so a shader counts as walked even if it
        // has no techniques.
        if (!walked.insert(current).second || current->techniques.empty())
            continue;
        merger.add(Technique_set(current->techniques.begin(), current->techniques.end()));
        std::vector<std::string> names(current->techniques);
        std::sort(names.begin(), names.end());
        // Pushed in reverse because the list is taken from its end: for techniques b and a, b is
        // pushed first and a is walked first. A name without a matching shader adds nothing to the
        // walk, though it is already in the merged set.
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            for (const Korvid_shader_info& candidate : source.shaders)
                if (candidate.name == *name) {
                    pending.push_back(&candidate);
                    break;
                }
    }
}

// ---------------------------------------------------------------------------------------------
// Ambrel_node_class

Ambrel_node_class::~Ambrel_node_class()
{
    // Inner nodes are instances of other classes and go before this class's base part.
    destroy_newest_first(m_nodes);
}

Graph_node* Ambrel_node_class::add_node(std::unique_ptr<Graph_node> node)
{
    // Names are unique within a graph. A refused node is destroyed here, since the caller has
    // already handed over ownership, so a pointer kept to it must not be used after a null return.
    if (!node || find_node(node->get_name()))
        return nullptr;
    node->m_owner = this;
    m_nodes.push_back(std::move(node));
    // Dropped before the handler is called, so a handler that asks for the flattened form gets one
    // built with the new node.
    drop_flattened();
    if (Graph_event_handler* handler = get_event_handler())
        handler->node_added(this, m_nodes.back().get());
    return m_nodes.back().get();
}

// Hands ownership to the caller, or returns null if the node is not in this graph. The removed
// node is still alive while the handler runs, but has no owner any more.
std::unique_ptr<Graph_node> Ambrel_node_class::remove_node(Graph_node* node)
{
    std::unique_ptr<Graph_node> removed;
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
        if (it->get() == node) {
            removed = std::move(*it);
            m_nodes.erase(it);
            removed->m_owner = nullptr;
            drop_flattened();
            break;
        }
    if (Graph_event_handler* handler = get_event_handler())
        handler->node_removed(this, node);
    return removed;
}

// Sorts the owned nodes into the given order, which must name each of them exactly once. The whole
// order is checked before anything moves, so a false return leaves the nodes untouched. With nodes
// {a, b, c}, the order {c, a, a} fails at the second a because its slot is already taken.
bool reorder_owned_nodes(std::vector<std::unique_ptr<Graph_node>>& nodes, const std::vector<Graph_node*>& order)
{
    if (order.size() != nodes.size())
        return false;
    std::unordered_map<const Graph_node*, std::size_t> position;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        position[nodes[i].get()] = i;
    std::vector<bool> taken(nodes.size(), false);
    for (const Graph_node* node : order) {
        const auto found = position.find(node);
        if (found == position.end() || taken[found->second])
            return false;
        taken[found->second] = true;
    }
    std::vector<std::unique_ptr<Graph_node>> sorted;
    sorted.reserve(nodes.size());
    for (const Graph_node* node : order)
        sorted.push_back(std::move(nodes[position[node]]));
    nodes.swap(sorted);
    return true;
}

bool Ambrel_node_class::reorder_nodes(const std::vector<Graph_node*>& order)
{
    return reorder_owned_nodes(m_nodes, order);
}

void Ambrel_node_class::remove_all_nodes()
{
    Graph_event_handler* handler = get_event_handler();
    // The handler hears of each node while the whole graph is still there; destruction starts only
    // after the last event.
    for (const auto& node : m_nodes)
        if (handler)
            handler->node_removed(this, node.get());
    destroy_newest_first(m_nodes);
    drop_flattened();
}

Graph_node* Ambrel_node_class::find_node(const std::string& name) const
{
    for (const auto& node : m_nodes)
        if (node->get_name() == name)
            return node.get();
    return nullptr;
}

Graph_node* Ambrel_node_class::find_node_recursively(const std::string& name) const
{
    // Each graph answers its last direct match, or else the first answer of a nested graph
    // searched while it had none. Graphs nest through classes; an explicit stack with a bound
    // keeps a hostile nesting from exhausting the stack.
    struct Frame {
        const Ambrel_node_class* graph;
        size_t next;
        Graph_node* result;
    };
    std::vector<Frame> stack{{this, 0, nullptr}};
    for (;;) {
        // Fetched anew on each round, because pushing a frame may move the stack's storage. The
        // reference is not used after the push below.
        Frame& frame = stack.back();
        if (frame.next >= frame.graph->m_nodes.size()) {
            Graph_node* result = frame.result;
            stack.pop_back();
            if (stack.empty())
                return result;
            // A nested answer is only provisional for the parent. If a graph holds a nested graph
            // containing x and, after it, a node x of its own, the nested x is recorded first and
            // then replaced by the direct one.
            if (!stack.back().result)
                stack.back().result = result;
            continue;
        }
        Graph_node* node = frame.graph->m_nodes[frame.next++].get();
        if (node->get_name() == name) {
            frame.result = node;
            continue;
        }
        const Graph_node_class* node_class = node->get_class();
        // Once an answer is known, no further nested graph is entered, though the remaining direct
        // nodes are still compared. The limit of 256 frames also ends the descent into a graph
        // that contains itself.
        if (!frame.result && node_class && node_class->get_kind() == Kind::Ambrel && stack.size() < 256)
            stack.push_back({static_cast<const Ambrel_node_class*>(node_class), 0, nullptr});
    }
}

int Ambrel_node_class::append_parameter(bool is_input, const Graph_parameter& parameter)
{
    drop_flattened();
    return Graph_node_class::append_parameter(is_input, parameter);
}

void Ambrel_node_class::insert_parameter(bool is_input, int position, const Graph_parameter& parameter)
{
    drop_flattened();
    Graph_node_class::insert_parameter(is_input, position, parameter);
}

void Ambrel_node_class::remove_parameter_internal(bool is_input, const std::string& name)
{
    drop_flattened();
    Graph_node_class::remove_parameter_internal(is_input, name);
}

// Renames a class parameter together with the far ends of its inner wiring and the matching
// parameter on each instance. An unknown old name or an empty new one leaves things as they are.
void Ambrel_node_class::rename_parameter(bool is_input, const std::string& old_name, const std::string& new_name,
                                         const std::string& display_name)
{
    Graph_parameter* parameter = (is_input ? inputs() : outputs()).find(old_name);
    if (!parameter || new_name.empty())
        return;
    // Seen from inside, a class input is a source (its wiring goes to inner inputs or to class
    // outputs) and a class output a receiver.
    struct Side {
        Ambrel_node_class* graph;
        bool is_input;
    } side{this, is_input};
    // The far ends still refer to the old name, so they are rewritten before the parameter itself
    // is renamed. The callback picks the list in which the other end lives; a null node means that
    // the wire runs straight between a class input and a class output.
    parameter->rename_attachments(
        [](const Graph_attachment& attachment, void* context) -> Graph_parameter_list* {
            const Side* s = static_cast<const Side*>(context);
            if (attachment.node)
                return s->is_input ? &attachment.node->inputs() : &attachment.node->outputs();
            return s->is_input ? &s->graph->outputs() : &s->graph->inputs();
        },
        &side, nullptr, old_name, new_name);
    parameter->set_name(new_name);
    parameter->set_display_name(display_name);
    drop_flattened();
    for (Graph_node* node : instances())
        node->rename_parameter(old_name, new_name, display_name, is_input);
}

std::unique_ptr<Graph_node_class> Ambrel_node_class::clone(Graph_class_map& map) const
{
    auto copy = std::make_unique<Ambrel_node_class>(get_name(), false);
    // The copy registers itself nowhere, so entering it in the map or a library is left to the
    // caller, as deep_clone() does.
    copy->copy(*this, map);
    return copy;
}

// Replaces the contents of this graph with copies from the source. Inner nodes whose class is in
// the map become instances of the counterpart, while the others keep the class they had. The name
// is not copied.
void Ambrel_node_class::copy(const Ambrel_node_class& source, Graph_class_map& map)
{
    if (&source == this)
        return;
    m_is_graph = source.m_is_graph;
    destroy_newest_first(m_nodes);
    std::map<const Graph_node*, Graph_node*> nodes;
    for (const auto& inner : source.m_nodes) {
        std::unique_ptr<Graph_node> node = inner->clone();
        auto mapped = map.find(inner->get_class());
        if (mapped != map.end())
            node->set_class(mapped->second);
        node->m_owner = nullptr;
        // Recorded while the pointer is still at hand, as add_node() takes the node over in the
        // next step.
        nodes[inner.get()] = node.get();
        add_node(std::move(node));
    }
    // A second pass, because a node may be wired to one that comes later in the list, whose copy
    // does not exist until the first loop has ended.
    for (const auto& node : m_nodes)
        node->retarget_attachments(nodes);
    // The interface keeps its wiring to the inner nodes (now the copies) and nothing else.
    auto copy_interface = [&nodes](const Graph_parameter_list& from, Graph_parameter_list& to) {
        to.clear();
        for (const Graph_parameter& parameter : from) {
            Graph_parameter copy = parameter;
            for (Graph_attachment& attachment : copy.attachments()) {
                auto it = nodes.find(attachment.node);
                if (attachment.node && it != nodes.end())
                    attachment.node = it->second;
            }
            to.append(copy);
        }
    };
    copy_interface(source.inputs(), inputs());
    copy_interface(source.outputs(), outputs());
    m_user_types = source.m_user_types;
    set_data(source.get_data() ? source.get_data()->clone(this) : nullptr);
    drop_flattened();
    // Last, so that instances adjust to the finished interface.
    sync_instances();
}

void Ambrel_node_class::add_user_type(Graph_type_ptr type)
{
    if (!type)
        return;
    // Types are told apart by name alone, and the first one under a name stays. A repeat leaves
    // the flattened form in place, since nothing has changed.
    for (const Graph_type_ptr& known : m_user_types)
        if (known->name == type->name)
            return;
    m_user_types.push_back(std::move(type));
    drop_flattened();
}

Ambrel_node_class* Ambrel_node_class::deep_clone(Graph_library& library, Graph_class_map& map) const
{
    // Nested graphs are copied before the graphs that use them. The walk keeps its own stack,
    // so that a file nesting graphs deeply cannot exhaust the call stack, and enters each graph
    // once, so that a graph holding an instance of itself (at any depth) ends.
    struct Frame {
        const Ambrel_node_class* graph;
        size_t next;
    };
    std::set<const Ambrel_node_class*> entered{this};
    std::vector<Frame> stack{{this, 0}};
    Ambrel_node_class* result = nullptr;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.graph->m_nodes.size()) {
            // The position is advanced before anything is pushed, so that the walk goes on with
            // the next node when it returns to this graph.
            const Graph_node_class* node_class = frame.graph->m_nodes[frame.next++]->get_class();
            if (!node_class)
                continue;
            if (node_class->get_kind() == Kind::Ambrel) {
                const auto* inner = static_cast<const Ambrel_node_class*>(node_class);
                if (entered.insert(inner).second)
                    stack.push_back({inner, 0});
                continue;
            }
            std::unique_ptr<Graph_node_class> copy = node_class->clone(map);
            if (!copy)
                continue;
            // Taken before the copy is moved into the library, because it is needed for the lookup
            // if the library does not keep this copy.
            const std::string name = copy->get_name();
            // The library keeps the first copy of a name; the map then names the one it keeps.
            Graph_node_class* kept = library.add_class(std::move(copy));
            if (Graph_node_class* counterpart = kept ? kept : library.lookup_class(name))
                map[node_class] = counterpart;
            continue;
        }
        // Read out of the frame first, since pop_back() ends the frame's life.
        const Ambrel_node_class* graph = frame.graph;
        stack.pop_back();
        auto* kept = static_cast<Ambrel_node_class*>(library.add_class(graph->clone(map)));
        if (kept) {
            map[graph] = kept;
            // Inner nodes of a graph whose copy was still under way name the copy now.
            for (const auto& node : kept->m_nodes)
                if (const Graph_node_class* original = node->get_class()) {
                    // A graph that holds an instance of itself is not in the map while it is being
                    // cloned, so the copied node still names the original. With the map entry made
                    // just above, that node can be switched to the copy.
                    auto mapped = map.find(original);
                    if (original->get_kind() == Kind::Ambrel && mapped != map.end() && mapped->second != original)
                        node->set_class(mapped->second);
                }
        }
        // The stack runs empty only after the graph the walk began with, so this is its copy, or
        // null if the library did not keep it.
        if (stack.empty())
            result = kept;
    }
    return result;
}

bool Ambrel_node_class::equivalent(const Graph_node_class* other, Graph_class_map* map) const
{
    // A pair already in the map counts as equivalent, either because it was matched before or
    // because its comparison is still under way further up. This ends the recursion for graphs
    // that contain themselves.
    if (map) {
        auto it = map->find(this);
        if (it != map->end() && it->second == other)
            return true;
    }
    if (!other || other->get_kind() != Kind::Ambrel || other->get_name() != get_name())
        return false;
    const auto* graph = static_cast<const Ambrel_node_class*>(other);
    if (graph->m_nodes.size() != m_nodes.size() || graph->inputs().size() != inputs().size() ||
        graph->outputs().size() != outputs().size())
        return false;
    // The assumption that the two graphs match is entered in a local copy, so it does not reach
    // the caller's map if the comparison fails.
    Graph_class_map local = map ? *map : Graph_class_map();
    local[this] = const_cast<Ambrel_node_class*>(graph);
    // Nodes are paired by name, so their order in the two graphs does not matter. As the node
    // counts are already known to be equal, looking up this graph's nodes in the other is enough
    // when names are unique.
    std::unordered_map<std::string, const Graph_node*> by_name;
    for (const auto& node : graph->m_nodes)
        by_name.emplace(node->get_name(), node.get());
    for (const auto& node : m_nodes) {
        auto it = by_name.find(node->get_name());
        if (it == by_name.end() || !node->equivalent(it->second, local))
            return false;
    }
    return true;
}

namespace {

// Removes feeds of a class output (all, or those of one member) with their mirrors on inner
// nodes' outputs.
void detach_class_output(Graph_parameter& graph_output, const std::string& member, bool all)
{
    std::vector<Graph_attachment>& list = graph_output.attachments();
    // Walked from the end, so that erasing an entry does not shift those still to be visited.
    for (size_t i = list.size(); i-- > 0;) {
        // A copy, because the entry is erased before its fields are used to find the mirror.
        const Graph_attachment old = list[i];
        if (!all && old.member != member)
            continue;
        list.erase(list.begin() + static_cast<long>(i));
        // A feed with no node comes straight from a class input, and no mirror is recorded for
        // that kind of wire.
        if (!old.node)
            continue;
        std::string head, source_member;
        Graph_parameter::split_attachment_name(old.target, head, source_member);
        if (Graph_parameter* mirror = old.node->outputs().find(head))
            mirror->remove_attachment(nullptr, Graph_parameter::join_member(graph_output.get_name(), old.member),
                                      source_member);
    }
}

} // namespace

// Wires a class output to an output of an inner node or, with a null inner, to a class input. Both
// ends and their members are checked before the old wiring is touched, so a false return changes
// nothing.
bool Ambrel_node_class::set_internal_input_attachment(const std::string& output, Graph_node* inner,
                                                      const std::string& source, bool is_reference)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(output, head, member);
    Graph_parameter* graph_output = outputs().find(head);
    if (!graph_output || (!member.empty() && !member_type(graph_output->get_type(), member)))
        return false;
    std::string source_head, source_member;
    Graph_parameter::split_attachment_name(source, source_head, source_member);
    if (inner && inner->get_owner() != this)
        return false;
    Graph_parameter* from = inner ? inner->outputs().find(source_head) : inputs().find(source_head);
    if (!from || (!source_member.empty() && !member_type(from->get_type(), source_member)))
        return false;
    detach_class_output(*graph_output, member, true);
    graph_output->add_attachment(member, inner, Graph_parameter::join_member(source_head, source_member),
                                 is_reference);
    // The mirror lets the inner node's output know where it leads; its null node stands for the
    // enclosing graph.
    if (inner)
        from->add_attachment(source_member, nullptr, Graph_parameter::join_member(head, member), is_reference);
    internal_input_changed();
    return true;
}

bool Ambrel_node_class::remove_internal_input_attachment(const std::string& output)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(output, head, member);
    Graph_parameter* graph_output = outputs().find(head);
    if (!graph_output)
        return false;
    // Without a member the whole output is detached, with one only the feed of that member. The
    // method returns true even if there was nothing to detach; false means the output does not
    // exist.
    detach_class_output(*graph_output, member, member.empty());
    internal_input_changed();
    return true;
}

// Cuts the wires from a class input to inner nodes by searching the nodes' inputs. An attachment
// with a null node is fed by the class itself, and its target names the class input. If the given
// name has no member, feeds from its members go as well.
void Ambrel_node_class::remove_internal_output_attachment(const std::string& input)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(input, head, member);
    for (const std::unique_ptr<Graph_node>& node : m_nodes) {
        for (Graph_parameter& parameter : node->inputs()) {
            // Collected first: removing changes the list walked.
            std::vector<std::string> members;
            for (const Graph_attachment& attachment : parameter.attachments()) {
                if (attachment.node)
                    continue;
                std::string target_head, target_member;
                Graph_parameter::split_attachment_name(attachment.target, target_head, target_member);
                if (target_head == head && (member.empty() || target_member == member))
                    members.push_back(attachment.member);
            }
            for (const std::string& fed : members)
                node->remove_input_attachment(parameter.get_name(), fed);
        }
    }
    internal_output_changed();
}

void Ambrel_node_class::internal_input_changed()
{
    for (const auto& node : m_nodes)
        if (Graph_data* data = node->get_data())
            data->event(Graph_data::PARAMETER_CHANGED, node.get(), std::string(), std::string());
    drop_flattened();
}

// Builds the flattened form on first use and returns the same one until an edit drops it, so the
// flattener passed in matters only when nothing is cached. The class owns the result, and callers
// should not hold the pointer across changes to the graph.
Flattened_graph* Ambrel_node_class::get_flattened(Graph_flattener& flattener)
{
    if (!m_flattened)
        m_flattened = flattener.flatten(*this);
    return m_flattened.get();
}

const char* Ambrel_node_class::get_material_component_name(int index)
{
    // An index outside the list gives null, so a caller can count up from 0 until null to go
    // through the names.
    return index >= 0 && index < 9 ? material_components[index] : nullptr;
}

const char* Ambrel_node_class::get_light_component_name(int index)
{
    return index >= 0 && index < 3 ? light_components[index] : nullptr;
}

bool Ambrel_node_class::is_material_component(const std::string& name)
{
    for (const char* component : material_components)
        if (name == component)
            return true;
    return false;
}

bool Ambrel_node_class::is_light_component(const std::string& name)
{
    for (const char* component : light_components)
        if (name == component)
            return true;
    return false;
}

} // namespace COMPILER
} // namespace QV
