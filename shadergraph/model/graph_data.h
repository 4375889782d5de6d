// Editor data attached to a library, a node class or a node: owned by the object it is
// attached to and deleted with it, never interpreted by the model. The model tells it of
// changes to its node and asks it for a copy when the node or class is copied.
#pragma once

#include <memory>
#include <string>

namespace QV {
namespace COMPILER {

class Graph_node;
class Graph_node_class;

class Graph_data {
public:
    enum Event_code {
        NAME_CHANGED = 0,            // first: old name, second: new name
        PARAMETER_CHANGED = 1,       // first: the parameter's name; empty for every parameter
        PARAMETER_LIST_CHANGED = 2,
        PREVIEWS_INVALID = 3         // the model never sends it
    };

    virtual ~Graph_data() = default;
    virtual void event(Event_code code, Graph_node* node, const std::string& first, const std::string& second)
    {
        (void)code, (void)node, (void)first, (void)second;
    }
    // Copies for a copied library, class or node; null by default (the copy has none).
    virtual std::unique_ptr<Graph_data> clone() const { return nullptr; }
    virtual std::unique_ptr<Graph_data> clone(Graph_node_class* node_class) const { (void)node_class; return nullptr; }
    virtual std::unique_ptr<Graph_data> clone(Graph_node* node) const { (void)node; return nullptr; }
};

} // namespace COMPILER
} // namespace QV
