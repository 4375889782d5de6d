// What the parameter editor shows of the selected nodes: one summary per parameter that all
// of them share with equal types (indeterminate when their values differ, with the soft and
// hard ranges of every node), the record kind each type gets, member paths into values, and
// the rows of the editor (members of open structs and arrays and the entries of parameter
// groups, indented by depth, with their control ids).
//
//   Shared_parameters shared;
//   collect_shared_parameters({a, b}, shared);        // selection order
//   Row_builder rows(open_states);
//   rows.add_parameter("p", "p", shared.states["p"], 0);
//
// Names: a struct member is parent + "." + field, an array element parent + "[" + index +
// "]", a vector component parent + "." + one of x, y, z, w; the base name is the text before
// the first "." or "[".
#ifndef PROD_VESKGUI_VPARAM_VPARAM_PARAM_STATE_H
#define PROD_VESKGUI_VPARAM_VPARAM_PARAM_STATE_H

#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VPARAM {

using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using COMPILER::Graph_type;
using COMPILER::Graph_type_ptr;
using COMPILER::Graph_value;

enum class Record_kind { None, Scalar, Integer, Bool, Enumeration, Vector, Color, Texture, Array_struct, Group };

// The record a parameter of the type gets; None for the types the editor does not edit
// (half, double, matrices, strings, spectra, shaders, BSDFs).
Record_kind record_kind_for(const Graph_type* type);
const char* record_kind_name(Record_kind kind);

typedef std::pair<float, float> Range;

struct Param_state {
    bool shared = true;
    bool indeterminate = false;
    bool open = false;
    bool ignore_value = false;     // shows the inherited class default
    bool attached = false;         // fed as a whole by a wire
    int spacing = 0;
    std::vector<Range> soft_ranges;
    std::vector<Range> hard_ranges;
    Graph_type_ptr type;
    const Graph_value* value = nullptr;   // the first node's; null when it holds none
};

struct Shared_parameters {
    std::map<std::string, Param_state> states;
    std::vector<std::string> names;           // in order of first appearance
    std::vector<std::string> display_names;
};

// Whether two possibly missing values are equal; two missing values are.
bool values_equal(const Graph_value* a, const Graph_value* b);

// The "hard_range" annotation (else "soft_range") as a pair; false when absent or not a
// struct of two numbers. Integer parameters get truncated ends; ends that are not finite
// floats, or a minimum above the maximum, give no range.
bool get_range(const Graph_parameter& parameter, Range& range, bool& is_hard);

void collect_shared_parameters(const std::vector<const Graph_node*>& selection, Shared_parameters& out);

// The merged limits of a state: the range every node allows (hard) or the one that covers
// every node's (soft). False without ranges.
bool merged_limits(const Param_state& state, Range& limits, bool& is_hard);

std::string base_name(const std::string& name);

// Member paths are relative to the value (".a[2].x").
// The value of that member; for a component selection of a vector the numbers of those
// components. False when the path does not resolve within the value.
bool read_member(const Graph_type_ptr& type, const Graph_value& value, const std::string& path, Graph_value& out);
// Replaces that member of whole by member; component selections of vectors (".x", ".rgb")
// take that many numbers from member. False, with whole unchanged, when the path does not
// resolve within the value or member has the wrong shape.
bool replace_member(const Graph_type_ptr& type, Graph_value& whole, const std::string& path,
                    const Graph_value& member);

// The enumerators of an enumeration type as the node's class declares them.
struct Enum_record {
    std::string name;
    int value;
};
std::vector<Enum_record> enum_entries(const Graph_node* node, const Graph_type& type);

// One record of the editor, in display order.
struct Editor_row {
    std::string name;       // full name
    std::string label;
    Record_kind kind = Record_kind::None;
    unsigned long depth = 0;
    bool header = false;    // group, struct and array headers
    Param_state state;
    std::vector<int> ids;   // the control ids of the record's windows
};

// The records of one rebuild, with the open state of every header kept by full name across
// rebuilds. Control ids start at 17194 with each builder.
class Row_builder {
public:
    enum { FIRST_CONTROL_ID = 17194, GROUP_ITEM_DISPLACEMENT = 5 };

    explicit Row_builder(std::map<std::string, bool>& open_states) : m_open(open_states) {}

    // The record (and, while open, the member records) of one parameter.
    void add_parameter(const std::string& name, const std::string& label, const Param_state& state,
                       unsigned long depth);
    // The records of a group tree; parameters without a state are left out.
    void add_group(const VGRAPH::Graph_node_ui::Group_tree& tree, const std::map<std::string, Param_state>& states,
                   unsigned long depth);
    // Ids are handed to the last row added.
    int create_control_id();

    const std::vector<Editor_row>& rows() const { return m_rows; }
    std::vector<Editor_row>& rows() { return m_rows; }
    // The open state of a header; a name met for the first time is entered as closed.
    bool get_open_state(const std::string& name);

private:
    std::map<std::string, bool>& m_open;
    std::vector<Editor_row> m_rows;
    int m_next_id = FIRST_CONTROL_ID;
};

// The selection's title: a line break, then nothing, the one node's name, or "(n) " and the
// names joined by ", ". Cut to max_bytes - 3 bytes and "..." when it is at least max_bytes
// long, never inside a UTF-8 character.
std::string selection_title(const std::vector<const Graph_node*>& selection);
std::string cut_title(const std::string& text, size_t max_bytes);

} // namespace VPARAM
} // namespace QV

#endif
