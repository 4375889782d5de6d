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
#include "qv/value_iterator.h"

namespace QV {
namespace VSDK {

class IAttachment_iterator;
class IGraph_annotations;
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

protected:
    ~IGraph_annotations() override {}
};

// Interface id 9.
class IGraph_node_class : public Interface {
public:
    static const int INTERFACE_ID = 9;
    enum Class_type { PACKAGED_GRAPH = 0, SOURCE_CODE = 1 };
    enum Parameter_type { INPUTS = 0, OUTPUTS = 1 };

    virtual const char* get_class_name() const = 0;
    virtual Class_type get_class_type() const = 0;
    // Null for another parameter type.
    virtual IParameter_iterator* get_parameters(int parameter_type) = 0;
    virtual int get_instance_count() const = 0;
    // Null outside 0 .. get_instance_count() - 1.
    virtual IGraph_node* get_instance(int index) = 0;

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
    // member of it), replacing what fed it before. False when a name is unknown, the source
    // lies in another library, or either node was removed from its library.
    virtual bool set_input_attachment(const char* input, IGraph_node* source, const char* output) = 0;
    // Removes what feeds the input or member; false when there is no such input.
    virtual bool remove_input_attachment(const char* input) = 0;

protected:
    ~IGraph_node() override {}
};

// Interface id 7.
class IGraph_library : public Interface {
public:
    static const int INTERFACE_ID = 7;

    // Its own classes and those of the libraries it imports.
    virtual int get_class_count() const = 0;
    virtual IGraph_node_class* get_class(int index) = 0;
    virtual IGraph_node_class* get_class(const char* name) = 0;
    virtual int get_node_count() const = 0;
    virtual IGraph_node* get_node(int index) = 0;
    virtual IGraph_node* get_node(const char* name) = 0;
    // A new node of the class (which must belong to this library) under the name; null when
    // the library refuses it (a name it has, a read-only library).
    virtual IGraph_node* create_node(IGraph_node_class* node_class, const char* name) = 0;
    // Takes the node out of the library together with its wiring; false when the library
    // does not hold it.
    virtual bool remove_node(IGraph_node* node) = 0;
    // Writes the library as a graph-library file (beside it first, then renamed over it).
    virtual bool save(const char* file) = 0;
    // Its file; empty when it has none.
    virtual const char* get_file_name() const = 0;
    // Ends the library: every object of it refuses from now on; the memory goes with the last
    // of them.
    virtual void destroy() = 0;

protected:
    ~IGraph_library() override {}
};

// Interface id 3.
class IVesk_graph : public Interface {
public:
    static const int INTERFACE_ID = 3;

    // The shared type objects, each with one reference for the caller. Atomic codes 0 to 13;
    // vector element codes bool, int, half, float and double with 2 to 4 components.
    virtual IType* create_type_atomic(IType_atomic::Code code) = 0;
    virtual IType* create_type_vector(IType_atomic::Code code, int size) = 0;
    virtual IType* create_type_color() = 0;

    // An empty library holding the built-in classes.
    virtual IGraph_library* create_graph_library() = 0;
    // Null when nothing could be read; the reasons then are in `errors` (when it is one made
    // by the compiler interface's create_errors()), which a read with messages fills anew.
    virtual IGraph_library* load_graph_library(const char* file, ICompiler_errors* errors) = 0;
    virtual IGraph_library* load_graph_library_from_string(const char* text, ICompiler_errors* errors) = 0;

protected:
    ~IVesk_graph() override {}
};

// A new graph interface object with one reference for the caller.
IVesk_graph* get_vesk_graph_interface();

} // namespace VSDK
} // namespace QV

#endif
