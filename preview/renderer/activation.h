// Activations turn a shader-graph node into something the preview draws with. The built-in
// renderer owns one per shading back end ("GLSL", "CgFX", "None") and asks the current one
// for the activated node of the node a preview shows; the activated node sets the GL state up
// for each drawing pass.
//
// Vesk_activation_impl and Vesk_activated_node_impl hold what the GLSL and CgFX back ends
// share: activated nodes cached by the node's dotted name (the node, then its enclosing
// packaged-graph nodes), dropped by the change notifier; the state values (scene ambient,
// light states) the programs read when they bind; the parameter list of a node made from its
// compiled unit, which interactive edits write into without recompiling; and the three
// transforms of a node with their upload flags.
#ifndef PREVIEW_RENDERER_ACTIVATION_H
#define PREVIEW_RENDERER_ACTIVATION_H

#include "preview/renderer/matrix_ops.h"

#include "compiler/syntax_tree/syntax_tree_parameter_bindings.h"
#include "compiler/vsdk/interface_impl.h"
#include "hwrender/hwlib/hw_texture.h"
#include "preview/shared/notifier/graph_notifier.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QV {
namespace VSDK {

class ICompilation_unit;
class IGraph_node;
class IVesk_render_options;

// The renderer's redraw request, implemented by the editor's main frame.
class Invalidate_callback {
public:
    virtual void invalidate() = 0;

protected:
    ~Invalidate_callback() {}
};

class IActivated_node {
public:
    enum Transform_type { OBJECT_TO_WORLD = 0, WORLD_TO_CAMERA = 1, PROJECTION = 2 };
    enum Status { READY = 0, FAILED = 1, SOFTWARE = 2 };

    virtual unsigned get_parameter_count() const = 0;
    // Empty outside the list.
    virtual const char* get_parameter_name(unsigned i) const = 0;
    // The parameter's shape; null outside the list.
    virtual const COMPILER::Graph_type* get_parameter_type(unsigned i) const = 0;
    // Ignored outside the list.
    virtual void set_parameter_value(unsigned i, const COMPILER::Graph_value& value) = 0;
    // Ignored for a type outside 0 to 2.
    virtual void set_transform(Transform_type t, const double* m) = 0;
    virtual bool first_pass() = 0;
    // True when the object is to be drawn again.
    virtual bool next_pass() = 0;
    virtual int get_status() const = 0;

protected:
    ~IActivated_node() {}
};

// Interface id 21.
class IVesk_activation : public Interface {
public:
    static const int INTERFACE_ID = 21;

    virtual void set_invalidate_callback(Invalidate_callback* callback) = 0;
    virtual IActivated_node* activate(IGraph_node* node, const char* a, const char* b) = 0;
    // The activated node of debug record `index` as a shader of `kind` ("environment",
    // "volume", "light", anything else a surface), or null.
    virtual IActivated_node* activate_debug(IVesk_render_options* options, unsigned index, const char* kind) = 0;
    virtual void set_default_transform(IActivated_node::Transform_type t, const double* m) = 0;
    // Index -1: a scene-wide value; 0 and up: a light's.
    virtual void set_state_value(const char* name, const void* value, int index) = 0;
    virtual void set_environment_graph(IGraph_node* node) = 0;
    virtual void set_volume_graph(IGraph_node* node) = 0;
    virtual void set_light_list(IGraph_node** nodes, unsigned count) = 0;
    virtual void flush_caches() = 0;
    // False when a node compiled for that node name lacks the parameter.
    virtual bool interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                              const COMPILER::Graph_value& value) = 0;
    virtual int get_texture_type(const char* file_name, HWLIB::Hw_texture_type kind) = 0;

protected:
    ~IVesk_activation() override {}
};

// Texture parameters hold file names as the user gave them: the "texture" search path finds
// them, and a name it does not find is tried as it stands.
std::string find_preview_texture_file(const std::string& name);

// The byte size of a state value; 0 for a name that is none.
size_t get_state_var_size(const char* name);

// Whether a node is the sub-shader `held` (an environment, volume or light) or lies, at any
// depth, inside its packaged graph: a change of either changes what the sub-shader draws.
bool sub_shader_holds(IGraph_node* held, const COMPILER::Graph_node* node);
// Whether a node of that name lies, at any depth, inside the packaged graph of `held`; the
// editor names an inner node by its own name alone when one of its inputs is dragged.
bool sub_shader_holds_inner(IGraph_node* held, const char* name);
// What tells one sub-shader handed in from another: the node it wraps. Each look-up of a node
// makes a fresh wrapper, which may take the address of one just released, so the wrapper's own
// address says nothing about what it draws.
const void* sub_shader_identity(IGraph_node* node);
std::vector<const void*> sub_shader_identities(const std::vector<IGraph_node*>& nodes);

class Vesk_activated_node_impl;

class Vesk_activation_impl : public Interface_impl<IVesk_activation>,
                             public VESKGUI::Graph_notifier::Clear_cache_callback {
public:
    Vesk_activation_impl();

    Interface* get_interface(int id) override;
    void set_invalidate_callback(Invalidate_callback* callback) override { m_invalidate = callback; }
    IActivated_node* activate(IGraph_node*, const char*, const char*) override { return nullptr; }
    void set_state_value(const char* name, const void* value, int index) override;
    void flush_caches() override;
    bool interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                      const COMPILER::Graph_value& value) override;
    // Drops every activated node, and with it the effects and GL programs made for it, while
    // what the scene's sub-shaders compiled stays; a later render activates its node again.
    // The GL context the programs were made in must be current.
    void release_nodes();

    // The notifier's callback: drops the node cached under the dotted name, except once after
    // an interactive change that reached its uniforms: the editor reports every drag step as
    // a change, and the program those steps keep is still the right one.
    void clear_cache(std::string key) override;

    // The node's name, then "." and each parent's that is not the node itself.
    static std::string build_hash_key(IGraph_node* node, const std::vector<IGraph_node*>* parents);
    void cache_active_node(const std::string& key, std::unique_ptr<Vesk_activated_node_impl> node);
    Vesk_activated_node_impl* get_cached_active_node(const std::string& key) const;
    size_t get_cache_size() const { return m_nodes.size(); }

    // Null for keys never stored.
    void* get_state_value(const char* name, int index) const;
    Invalidate_callback* get_invalidate_callback() const { return m_invalidate; }

protected:
    ~Vesk_activation_impl() override;
    template <class F>
    void for_each_cached_node(F f)
    {
        for (auto& entry : m_nodes)
            f(*entry.second);
    }

private:
    std::unordered_map<std::string, std::unique_ptr<Vesk_activated_node_impl>> m_nodes;
    // Cached nodes whose uniforms took the last interactive change.
    std::unordered_set<std::string> m_updated_in_place;
    std::unordered_map<std::string, std::vector<unsigned char>> m_state;
    Invalidate_callback* m_invalidate = nullptr;
};

class Vesk_activated_node_impl : public IActivated_node {
public:
    enum Subshader_type { ENVIRONMENT = 0, VOLUME = 1, LIGHT = 2, ALL = 3 };

    // Takes its own reference on the unit; the parameter list comes from the unit's shader
    // of that name (always with `force`, otherwise only when the unit has no errors).
    Vesk_activated_node_impl(ICompilation_unit* unit, const char* shader_name, bool force);
    virtual ~Vesk_activated_node_impl();
    Vesk_activated_node_impl(const Vesk_activated_node_impl&) = delete;
    Vesk_activated_node_impl& operator=(const Vesk_activated_node_impl&) = delete;

    unsigned get_parameter_count() const override { return unsigned(m_parameters.size()); }
    const char* get_parameter_name(unsigned i) const override;
    const COMPILER::Graph_type* get_parameter_type(unsigned i) const override;
    void set_parameter_value(unsigned i, const COMPILER::Graph_value& value) override;
    void set_transform(Transform_type t, const double* m) override;

    virtual void invalidate_caches(Subshader_type which) = 0;

    int get_parameter_index(const char* name) const;
    // The uniform the unit made of a node's input.
    std::string uniform_name(const char* owner, const char* input) const;
    const COMPILER::Graph_parameter_list& get_parameters() const { return m_parameters; }
    ICompilation_unit* get_unit() const { return m_unit; }
    const std::string& get_shader_name() const { return m_shader_name; }
    const VRENDER::Matrix4<double>& get_transform(int t) const { return m_transforms[t]; }
    bool is_uploaded(int t) const { return m_uploaded[t]; }
    void set_all_uploaded() { m_uploaded[0] = m_uploaded[1] = m_uploaded[2] = true; }
    void invalidate_all_tm() { m_uploaded[0] = m_uploaded[1] = m_uploaded[2] = false; }

private:
    void build_parameter_list(bool force);

    ICompilation_unit* m_unit;
    COMPILER::Graph_parameter_list m_parameters;
    std::string m_shader_name;
    VRENDER::Matrix4<double> m_transforms[3];
    bool m_uploaded[3] = {false, false, false};
};

// The inputs of the unit's shader of that name, with their literal defaults as values.
void build_parameter_list(ICompilation_unit* unit, const char* shader_name, COMPILER::Graph_parameter_list* list);
// Which uniform each graph input became in the unit; empty for a unit not made from a graph.
SYNTAX_TREE::Parameter_bindings get_parameter_bindings(ICompilation_unit* unit);

} // namespace VSDK
} // namespace QV

#endif
