// Which uniform a graph node's input became in a compiled unit.
//
// The graph compiler gives every input the name "<node>_<input>", made unique with a number
// where two nodes would meet on one name (node "a_b" with input "c", node "a" with input
// "b_c"). Only the compiler knows which of the two got the number, so it hands this table on
// with the unit, and whoever sets a uniform for a node's input asks here.
#ifndef COMPILER_SYNTAX_TREE_SYNTAX_TREE_PARAMETER_BINDINGS_H
#define COMPILER_SYNTAX_TREE_SYNTAX_TREE_PARAMETER_BINDINGS_H

#include <map>
#include <string>
#include <utility>

namespace QV {
namespace SYNTAX_TREE {

class Parameter_bindings {
public:
    // The first binding of an input stays: the compiler names an input once.
    void bind(const std::string& owner, const std::string& input, const std::string& name)
    {
        m_names.emplace(std::make_pair(owner, input), name);
    }
    // The uniform of the owner's input. A unit that was not made from a graph binds nothing;
    // its inputs keep the name the compiler gives an input that met no other.
    std::string uniform_name(const std::string& owner, const std::string& input) const
    {
        const auto found = m_names.find(std::make_pair(owner, input));
        return found != m_names.end() ? found->second : owner + "_" + input;
    }
    bool empty() const { return m_names.empty(); }

private:
    std::map<std::pair<std::string, std::string>, std::string> m_names;
};

} // namespace SYNTAX_TREE
} // namespace QV

#endif
