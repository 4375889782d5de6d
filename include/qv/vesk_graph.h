// The public graph interface: what a host reads, builds and walks shader graphs with.
//
// A host gets an IVesk_graph from the root object (get_interface(3)), makes an empty graph
// library or loads one from a file or from text, finds node classes in it (among them the
// built-in classes such as "Math_float3_add"), makes nodes, wires them and walks their
// parameters and attachments. Every object these operations return carries one reference that
// belongs to the caller. An interface object keeps alive what it shows: a node or class handed
// out stays usable after it was removed from its library, and a library stays in memory until
// destroy() was called on one of its objects and every object made from it is released.
// Operations on a destroyed library, or on an iterator at its end, refuse with null, false or
// 0. Nothing here logs. The objects are used from one thread at a time.
#ifndef QV_VESK_GRAPH_H
#define QV_VESK_GRAPH_H

#include "compiler/vsdk/icompiler.h"
#include "qv/graph_event_handler.h"
#include "qv/value_iterator.h"

namespace QV {
namespace VSDK {

class IAttachment_iterator;
class IGraph_annotations;
class IGraph_library;
class IGraph_node;
class IGraph_node_class;

// The inputs or outputs of a node or a node class; a new iterator stands at its end.
// Interface id 14.
class IParameter_iterator : public Interface {
public:
    static const int INTERFACE_ID = 14;

    virtual void to_first() = 0;
    // Moves by n; at the end when that reaches the count. From the end, 1 starts again.
    virtual void to_next(int n) = 0;
    // To the next parameter after the current one with exactly that name (from the end: the
    // first of that name); the end when there is none. A null name does nothing.
    virtual void to_next(const char* name) = 0;
    virtual bool at_end() const = 0;
    // Null at the end.
    virtual const char* get_name() const = 0;
    // With one reference for the caller; null at the end.
    virtual IType* get_type() const = 0;
    // The name the parameter is exported under; its name when none is set.
    virtual const char* get_external_name() const = 0;
    virtual bool set_external_name(const char* name) = 0;
    virtual int get_attachment_count() const = 0;
    // A new iterator over the current parameter's attachments; null at the end.
    virtual IAttachment_iterator* get_attachments() = 0;
    // A new value iterator over a copy of the current parameter's value; null at the end and
    // for a parameter without value. Edits reach the parameter only through set_value.
    virtual IValue_iterator* get_value_iterator() = 0;
    // Stores the iterator's current value (of exactly the parameter's type) into the current
    // parameter, telling the owner's event handler first; false otherwise.
    virtual bool set_value(IValue_iterator* value) = 0;
    // The current parameter's value as a value block laid out by its type (see
    // value_iterator.h), borrowed: it stays valid until the next get_value() of this iterator
    // or the iterator's release, and later changes of the parameter do not show in it. Null at
    // the end and for a parameter without value.
    virtual const void* get_value() const = 0;
    // Stores a copy of a value block, which the caller lays out by the parameter's type, as
    // set_value(IValue_iterator*) does; false at the end, for a null block and for a type the
    // model cannot hold a value of.
    virtual bool set_value(const void* value) = 0;
    // The current parameter's annotations; null at the end.
    virtual IGraph_annotations* get_annotations() = 0;

protected:
    ~IParameter_iterator() override {}
};

// The attachments of one parameter; a new iterator stands at its end. Interface id 15.
class IAttachment_iterator : public Interface {
public:
    static const int INTERFACE_ID = 15;

    virtual void to_first() = 0;
    virtual void to_next(int n) = 0;
    // To the next attachment after the current one whose member is exactly that name.
    virtual void to_next(const char* member) = 0;
    virtual bool at_end() const = 0;
    // The member of the parameter it feeds ("x", "[2].r"); empty for the whole parameter.
    virtual const char* get_member_name() const = 0;
    // The parameter on the other side, with its member ("result", "result.x").
    virtual const char* get_target_name() const = 0;
    // The node on the other side with one reference for the caller; null when the other side
    // is the enclosing packaged graph's own interface.
    virtual IGraph_node* get_target_node() const = 0;

protected:
    ~IAttachment_iterator() override {}
};

// The annotations of one parameter, by index below get_count(). Interface id 22.
class IGraph_annotations : public Interface {
public:
    static const int INTERFACE_ID = 22;

    virtual int get_count() const = 0;
    // Null outside the list.
    virtual const char* get_name(int index) const = 0;
    // The first of that name, or -1.
    virtual int find(const char* name) const = 0;
    // A new value iterator over a copy of the annotation's value (a struct of its arguments);
    // null outside the list.
    virtual IValue_iterator* get_value_iterator(int index) = 0;
    // Its struct type with one reference for the caller; null outside the list.
    virtual IType* get_type(int index) const = 0;
    // Stores the iterator's current value, which must be of exactly the annotation's type;
    // false otherwise and outside the list.
    virtual bool set_value(int index, IValue_iterator* value) = 0;
    // The annotation's value as a value block laid out by its type, borrowed until the next
    // get_value() of this object or its release; null outside the list and without value.
    virtual const void* get_value(int index) const = 0;
    // Stores a copy of a block laid out by the annotation's type; a null block leaves the
    // annotation without value. False outside the list.
    virtual bool set_value(int index, const void* value) = 0;
    // The later annotations move down by one; an index outside the list does nothing.
    virtual void remove(int index) = 0;
    // Appends an annotation named name, also when the name is present already. A struct type
    // of that very name is the annotation's type; any other type becomes the single field
    // "param1" of a new struct of that name. The value (of the given type, or null for none)
    // is copied. False for a null name or type, or a value of another type.
    virtual bool append(const char* name, IType* type, IValue_iterator* value) = 0;

protected:
    ~IGraph_annotations() override {}
};

// Interface id 9. A packaged graph also answers id 10 with a new IAmbrel_node_class.
class IGraph_node_class : public Interface {
public:
    static const int INTERFACE_ID = 9;
    enum Class_type { PACKAGED_GRAPH = 0, SOURCE_CODE = 1 };
    // A packaged graph's inner nodes see its outputs as internal inputs, which they feed, and
    // its inputs as internal outputs, which feed them.
    enum Parameter_type { INPUTS = 0, OUTPUTS = 1, INTERNAL_INPUTS = 2, INTERNAL_OUTPUTS = 3 };

    virtual const char* get_class_name() const = 0;
    virtual Class_type get_class_type() const = 0;
    // Null for another parameter type, and for the internal lists of a source-code class.
    virtual IParameter_iterator* get_parameters(int parameter_type) = 0;
    // Appends an input or output of the type under the name, with a copy of the iterator's
    // current value (of exactly the type; null: none) as its default; the class's nodes get
    // it too. False for a name that is not letters, digits and "_" (not starting with a digit)
    // or that the list has, for a class compiled from Korvid source, a type
    // the graph cannot carry, a value of another type, and an internal list.
    virtual bool add_parameter(int parameter_type, const char* name, IType* type, IValue_iterator* value) = 0;
    // The class's own annotations.
    virtual IGraph_annotations* get_annotations() = 0;
    virtual int get_instance_count() const = 0;
    // Null outside 0 .. get_instance_count() - 1.
    virtual IGraph_node* get_instance(int index) = 0;
    // Whether the class's code uses the state variable ("lights", "texture_tangent", ...) or
    // calls the state function ("trace_environment", ...); false for a null name.
    virtual bool is_state_variable_referenced(const char* name) const = 0;
    virtual bool is_state_function_referenced(const char* name) const = 0;

protected:
    ~IGraph_node_class() override {}
};

// Interface id 8.
class IGraph_node : public Interface {
public:
    static const int INTERFACE_ID = 8;

    virtual const char* get_name() const = 0;
    virtual IGraph_node_class* get_class() = 0;
    virtual IParameter_iterator* get_parameters(int parameter_type) = 0;
    // Feeds the input (or a member of it: "in.x", "colors[2]") from the source's output (or a
    // member of it), replacing what fed it before; a null source feeds an inner node of a
    // packaged graph from the graph's input of the output's name. False when a name is
    // unknown, the source lies in another library or graph, a top-level node is given no
    // source, or either node was removed from its library.
    virtual bool set_input_attachment(const char* input, IGraph_node* source, const char* output) = 0;
    // Removes what feeds the input or member; false when there is no such input.
    virtual bool remove_input_attachment(const char* input) = 0;
    // The node's own annotations (its class's are its class's: get_class()->get_annotations()).
    virtual IGraph_annotations* get_annotations() = 0;
    // The text of the node's "shader_type" annotation, else of its class's; null when neither
    // has one. The text stays valid until the next call on this object.
    virtual const char* get_shader_type() const = 0;

protected:
    ~IGraph_node() override {}
};

// A packaged graph: a class whose instances compute what its inner nodes compute. Interface
// id 10; id 9 gives the class itself.
class IAmbrel_node_class : public Interface {
public:
    static const int INTERFACE_ID = 10;

    virtual int get_node_count() const = 0;
    // Null outside 0 .. get_node_count() - 1.
    virtual IGraph_node* get_node(int index) = 0;
    // Moves a node that was removed from the class's library into the graph; false for any
    // other node and for a name an inner node has.
    virtual bool add_node(IGraph_node* node) = 0;
    // Takes an inner node out of the graph together with its wiring; it then is a removed
    // node of the library. False when the graph does not hold it.
    virtual bool remove_node(IGraph_node* node) = 0;
    // Feeds the class's output (or a member: "result.x") from an inner node's output; a null
    // node feeds it from one of the class's own inputs. False when a name is unknown.
    virtual bool set_internal_input_attachment(const char* output, IGraph_node* node, const char* source) = 0;
    virtual bool remove_internal_input_attachment(const char* output) = 0;
    // Lets the graph's parameters use a structure or enumeration that no class declares;
    // ignored for a null type, a type of another kind and a name the graph knows already.
    virtual void add_user_type(IType* type) = 0;
    // Whether the class was made as a graph (rather than as a packaged material).
    virtual bool is_graph() const = 0;
    virtual bool set_class_name(const char* name) = 0;

protected:
    ~IAmbrel_node_class() override {}
};

// Interface id 7.
class IGraph_library : public Interface {
public:
    static const int INTERFACE_ID = 7;

    // Its own classes and those of the libraries it imports.
    virtual int get_class_count() const = 0;
    virtual IGraph_node_class* get_class(int index) = 0;
    virtual IGraph_node_class* get_class(const char* name) = 0;
    // A new class of the type under the name, empty: parameters are added through the model.
    // Null when the library refuses it (a name it has, a read-only library).
    virtual IGraph_node_class* create_class(IGraph_node_class::Class_type type, const char* name) = 0;
    // Adds a copy of a class of another library; false when this library refuses it.
    virtual bool add_class(IGraph_node_class* node_class) = 0;
    // Takes one of the library's own classes out; false when it does not hold it or nodes of
    // the class remain in the library.
    virtual bool remove_class(IGraph_node_class* node_class) = 0;
    virtual int get_node_count() const = 0;
    virtual IGraph_node* get_node(int index) = 0;
    virtual IGraph_node* get_node(const char* name) = 0;
    // A new node of the class (which must belong to this library) under the name; null when
    // the library refuses it (a name it has, a read-only library).
    virtual IGraph_node* create_node(IGraph_node_class* node_class, const char* name) = 0;
    // Takes the node out of the library together with its wiring; false when the library
    // does not hold it.
    virtual bool remove_node(IGraph_node* node) = 0;
    // Puts a node removed from this library back; false for any other node or a name the
    // library has.
    virtual bool add_node(IGraph_node* node) = 0;
    // Moves the classes, nodes and imports of the other library into this one and leaves the
    // other empty; a class whose name this library has stays behind, its nodes then use this
    // library's class. False for a null or destroyed other, the library itself, a read-only
    // library, a library merged into the other before, and an other that imports a library
    // this one imports already or that imports this one.
    virtual bool merge(IGraph_library* other) = 0;
    // Reads a Korvid source file (".kvd", one class per shader) or a graph-library file
    // (".xkvd") into the library; any other name does nothing. A ".kvd" file adds nothing
    // when errors holds any record afterwards. False when nothing was read.
    virtual bool merge(const char* file, ICompiler_errors* errors) = 0;
    // Copies the named top-level node of the source and every node upstream of it, with
    // their classes, into this library; attachments among the copies follow the copies.
    // False for this library itself as source and for a name the source lacks.
    virtual bool clone_graph(IGraph_library* source, const char* node_name) = 0;
    // Writes the library as a graph-library file (beside it first, then renamed over it).
    virtual bool save(const char* file) = 0;
    // Its file; empty when it has none.
    virtual const char* get_file_name() const = 0;
    // The handler that hears of changes to the library's classes and nodes (not owned: it must
    // outlive its installation); null when none is installed.
    virtual COMPILER::Graph_event_handler* get_event_handler() const = 0;
    virtual void set_event_handler(COMPILER::Graph_event_handler* handler) = 0;
    // Ends the library: every object of it refuses from now on; the memory goes with the last
    // of them.
    virtual void destroy() = 0;

protected:
    ~IGraph_library() override {}
};

// The editor's toolbox: where a load finds the classes a graph uses but does not declare.
// Interface id 23.
class IGraph_library_manager : public Interface {
public:
    static const int INTERFACE_ID = 23;

protected:
    ~IGraph_library_manager() override {}
};

// Interface id 3.
class IVesk_graph : public Interface {
public:
    static const int INTERFACE_ID = 3;

    // The type objects, each with one reference for the caller; null for arguments that
    // name no type. Atomic codes 0 to 13; vector element codes bool, int, half, float and
    // double with 2 to 4 components; matrix elements half, float and double with 0 to 4 rows
    // and columns. Shared objects are the same object for the same arguments; the others are
    // new objects that nevertheless equal each other.
    virtual IType* create_type_any() = 0;
    virtual IType* create_type_atomic(IType_atomic::Code code) = 0;
    virtual IType* create_type_vector(IType_atomic::Code code, int size) = 0;
    virtual IType* create_type_matrix(IType_atomic::Code code, int rows, int columns) = 0;
    virtual IType* create_type_color() = 0;
    virtual IType* create_type_color3() = 0;
    // The error and the any type are answered themselves.
    virtual IType* create_type_alias(IType* type, const char* name) = 0;
    virtual IType* create_type_array(IType* element) = 0;
    virtual IType* create_type_array(IType* element, int size) = 0;
    virtual IType* create_type_constructor(const char* name) = 0;
    virtual IType* create_type_function(IType* return_type, const char* name) = 0;
    // Empty: fields and values are added through the type's add_field and add_value.
    virtual IType* create_type_struct(const char* name) = 0;
    virtual IType* create_type_enum(const char* name) = 0;
    // Of a texture code (6 to 9).
    virtual IType* create_type_texture_sampler(IType_atomic::Code texture, IType* return_type) = 0;
    virtual IType* create_type_ray() = 0;
    virtual IType* create_type_light_profile() = 0;
    virtual IType* create_type_particle_map() = 0;
    virtual IType* create_type_particle_map_options() = 0;
    virtual IType* create_type_trace_options() = 0;
    virtual IType* create_type_occlusion_options() = 0;
    virtual IType* create_type_irradiance_options() = 0;
    virtual IType* create_type_light_iterator() = 0;
    virtual IType* create_type_light_iterator_options() = 0;
    virtual IType* create_type_sample_iterator() = 0;

    // An empty library holding the built-in classes.
    virtual IGraph_library* create_graph_library() = 0;
    // Null when nothing could be read; the reasons then are in `errors` (when it is one made
    // by the compiler interface's create_errors()), which a read with messages fills anew.
    virtual IGraph_library* load_graph_library(const char* file, ICompiler_errors* errors) = 0;
    virtual IGraph_library* load_graph_library_from_string(const char* text, ICompiler_errors* errors) = 0;
    // The same, with the classes that the text uses but does not declare copied from the
    // toolbox (null: none).
    virtual IGraph_library* load_graph_library(const char* file, IGraph_library_manager* toolbox,
                                               ICompiler_errors* errors) = 0;
    virtual IGraph_library* load_graph_library_from_string(const char* text, IGraph_library_manager* toolbox,
                                                           ICompiler_errors* errors) = 0;
    // The toolbox library at the path through the loader the editor installed; null without
    // one. errors is emptied first and then holds what the loader reported.
    virtual IGraph_library_manager* load_toolbox(const char* path, ICompiler_errors* errors) = 0;

protected:
    ~IVesk_graph() override {}
};

// A new graph interface object with one reference for the caller.
IVesk_graph* get_vesk_graph_interface();

} // namespace VSDK
} // namespace QV

#endif
