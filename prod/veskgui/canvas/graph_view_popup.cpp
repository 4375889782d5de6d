// The canvas's popups: which one a right click opens, what each offers at the moment of the
// click, and the one handler all their items lead to. Every command works on the hit that the
// click left in the mouse data and reaches the model through its own undoable operation.
#include "prod/veskgui/canvas/graph_view.h"

#include "base/hal/ospath.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/vgraph/ambrel_dialogs/ambrel_dialogs.h"
#include "prod/veskgui/vgraph/ambrel_interface.h"
#include "prod/veskgui/vgraph/ambrel_packaging.h"
#include "prod/veskgui/canvas/mouse_ops.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/code_node_commands.h"
#include "prod/veskgui/vgraph/graph_renames.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vgraph/parameter_edits.h"
#include "prod/veskgui/vgraph/parameter_groups.h"
#include "prod/veskgui/vgraph/toolbox_sync.h"
#include "prod/veskgui/vgraph/wiring.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <cmath>
#include <map>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;
typedef Graph_node_ui UI;

Popup_item Popup_item::item(int id, const std::string& label, const std::string& help, bool enabled)
{
    Popup_item i;
    i.id = id;
    i.label = label;
    i.help = help;
    i.enabled = enabled;
    return i;
}

Popup_item Popup_item::separator()
{
    Popup_item i;
    i.is_separator = true;
    return i;
}

// The id given here only fills the item, since fill_menu appends a submenu without passing it to
// wx. Callers therefore pass 0 or -1, or an id from a numbered range when the submenu has to use
// up a slot in the list kept beside that range.
Popup_item Popup_item::submenu(int id, const std::string& label, std::vector<Popup_item> children)
{
    Popup_item i;
    i.id = id;
    i.label = label;
    i.is_submenu = true;
    i.children = std::move(children);
    return i;
}

// Works one menu at a time: all items of a level are appended before any of its submenus is
// filled. The work list holds pointers into the item tree, so items must stay alive and unchanged
// until the call returns. Nothing is kept afterwards, as wx holds its own labels.
void fill_menu(const Popup_items& items, wxMenu& menu)
{
    // Submenus are filled level by level through a work list, as a toolbox tree may be deep.
    std::vector<std::pair<const Popup_items*, wxMenu*>> work{{&items, &menu}};
    while (!work.empty()) {
        // The pair is copied before the pop. A reference to the last element would dangle after
        // pop_back, and the push_back for a submenu further down may also move the list's storage.
        const std::pair<const Popup_items*, wxMenu*> level = work.back();
        work.pop_back();
        for (const Popup_item& i : *level.first) {
            if (i.is_separator) {
                level.second->AppendSeparator();
                continue;
            }
            const wxString label = wxString::FromUTF8(i.label.c_str());
            const wxString help = wxString::FromUTF8(i.help.c_str());
            wxMenuItem* made = nullptr;
            if (i.is_submenu) {
                // Appending hands the new menu over to its parent menu, which deletes it, so there
                // is no matching delete here. It is appended while still empty and gets its items
                // when the work list reaches it.
                wxMenu* sub = new wxMenu();
                // A submenu item's own id sends nothing; wx wants one that is no command.
                made = level.second->AppendSubMenu(sub, label, help);
                work.push_back({&i.children, sub});
            } else {
                made = level.second->Append(i.id, label, help);
            }
            if (!i.enabled)
                made->Enable(false);
        }
    }
}

// Renders the item tree as text, one line per item, with two blanks of indent per level, "-" for a
// separator and square brackets around the label of a disabled item. A disabled "Custom" at the
// top level gives "[Custom]". Unlike fill_menu it goes depth first, so a submenu's children follow
// directly below its own line.
std::string describe(const Popup_items& items)
{
    std::string out;
    std::vector<std::pair<const Popup_items*, size_t>> stack{{&items, 0}};
    while (!stack.empty()) {
        // This reference is good only until the stack grows or shrinks. The position is therefore
        // advanced before the children are pushed, so that the walk resumes at the next sibling
        // once the submenu is done. The item reference below stays good, as it points into the
        // item tree and not into the stack.
        std::pair<const Popup_items*, size_t>& top = stack.back();
        if (top.second >= top.first->size()) {
            stack.pop_back();
            continue;
        }
        const Popup_item& i = (*top.first)[top.second++];
        // The stack holds one entry per open level, so its size less one is the depth: the top
        // level gets no blanks, and an item inside a submenu of a submenu gets four.
        out += std::string(2 * (stack.size() - 1), ' ');
        if (i.is_separator)
            out += "-";
        else
            out += i.enabled ? i.label : "[" + i.label + "]";
        out += "\n";
        if (i.is_submenu)
            stack.push_back({&i.children, 0});
    }
    return out;
}

namespace {

// Checks the kind before the cast, so a null class or a class of another kind gives null. Callers
// use the result both as the test for a code node and as the typed pointer.
COMPILER::Source_node_class* source_class(Graph_node_class* c)
{
    return c && c->get_kind() == Graph_node_class::Kind::Source_code ? static_cast<COMPILER::Source_node_class*>(c)
                                                                      : nullptr;
}

// A packaged class made as a material: its flag is the one the file form writes as "graph".
bool is_material(const Graph_node_class* c) { return COMPILER::is_graph_class(c); }

std::string blanks_for_underscores(std::string text)
{
    for (char& c : text)
        if (c == '_')
            c = ' ';
    return text;
}

// Replaces the first "%s" as plain text, without printf rules, so other percent signs in the
// pattern stay as they are. A pattern without "%s" comes back unchanged.
std::string format(const char* pattern, const std::string& a)
{
    std::string out(pattern);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, a);
    return out;
}

std::string format(const char* pattern, const std::string& a, const std::string& b)
{
    // The first call uses up the first placeholder, so the search that follows meets the second
    // one: "Add '%s' to '%s'" with "color" and "Wood" becomes "Add 'color' to '%s'" and then "Add
    // 'color' to 'Wood'".
    std::string out = format(pattern, a);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, b);
    return out;
}

void append_separator_unless_empty(Popup_items& items)
{
    if (!items.empty())
        items.push_back(Popup_item::separator());
}

// The state variables a node can be given as inputs, in menu order.
const char* const state_names[] = {"position", "normal"};

} // namespace

// The position of a name in this list is the offset of its menu id. "Color" at index 1 is offered
// as ID_NEW_INPUT_FIRST + 1 and ID_NEW_OUTPUT_FIRST + 1, and add_new_parameter turns the offset
// back into the name. The list may be reordered freely, but both id ranges must have room for all
// 28 entries.
const std::vector<std::string>& Graph_view::parameter_type_names()
{
    static const std::vector<std::string> names = {
        "float",    "Color",    "Spectrum", "bool",     "int",      "float2",   "float3",    "float4",
        "int2",     "int3",     "int4",     "bool2",    "bool3",    "bool4",    "float2x2",  "float2x3",
        "float3x2", "float3x3", "float3x4", "float4x3", "float4x4", "float4x2", "float2x4",  "texture1D",
        "texture2D", "texture3D", "textureCUBE", "String"};
    return names;
}

// Maps what was hit to a popup kind. Ports, interface ports and rows of one side share a popup,
// and an element not named here falls through to the popup for creating nodes. DEBUG_FILTER is no
// menu: show_popup_menu turns it straight into a command.
Graph_view::Popup_kind Graph_view::popup_for(Element e)
{
    switch (e) {
    case UI::ELEM_NODE:
        return NODE_POPUP;
    case UI::ELEM_INPUT:
    case UI::ELEM_INTERFACE_INPUT:
    case UI::ELEM_INPUT_ROW:
        return INPUT_POPUP;
    case UI::ELEM_OUTPUT:
    case UI::ELEM_INTERFACE_OUTPUT:
    case UI::ELEM_OUTPUT_ROW:
        return OUTPUT_POPUP;
    case UI::ELEM_INPUT_PREVIEW:
    case UI::ELEM_OUTPUT_PREVIEW:
    case UI::ELEM_DEBUG_PREVIEW:
    case UI::ELEM_MATERIAL_PREVIEW:
        return PREVIEW_POPUP;
    case UI::ELEM_DEBUG_ROW:
        return DEBUG_FILTER;
    case UI::ELEM_CODE_LINE:
    case UI::ELEM_CODE:
        return CODE_POPUP;
    default:
        return CREATE_POPUP;
    }
}

// Returns a copy of the configured hosts in which missing name, parameter and packaging hosts are
// replaced by the canvas's own dialogs. A configured host takes precedence over the own one. The
// other hosts have no replacement here and may stay null, so handlers test them before use.
Canvas_popup_hosts Graph_view::own_popup_hosts()
{
    Canvas_popup_hosts hosts = m_hosts;
    if (!m_canvas_window)
        return hosts;
    // The own dialogs are made at the first call that finds a canvas window, which they need, and
    // are reused later. m_own holds plain pointers for lookup while m_own_hosts holds the shared
    // pointers that keep the objects alive, so an entry must not leave m_own_hosts while m_own
    // still points to it.
    if (!m_own.names) {
        std::shared_ptr<Canvas_prompts> prompts = std::make_shared<Canvas_prompts>(m_canvas_window);
        prompts->set_interactive_renderer(live_values());
        m_own.names = prompts.get();
        m_own.parameters = prompts.get();
        m_own_hosts.push_back(prompts);
    }
    if (!m_own.packaging) {
        // The material form offers the BSDFs of the shader library the canvas creates from.
        std::vector<const Graph_node_class*> classes;
        if (m_project && m_project->get_graph_lib())
            for (const auto& c : m_project->get_graph_lib()->classes())
                classes.push_back(c.get());
        std::shared_ptr<Canvas_packaging_host> host =
            std::make_shared<Canvas_packaging_host>(m_canvas_window, bsdf_map(classes));
        m_own.packaging = host.get();
        m_own_hosts.push_back(host);
    }
    if (!hosts.names)
        hosts.names = m_own.names;
    if (!hosts.parameters)
        hosts.parameters = m_own.parameters;
    if (!hosts.packaging)
        hosts.packaging = m_own.packaging;
    return hosts;
}

// Builds the items for the element stored in the mouse data, without showing them. Several of the
// builders also refill the lists that translate ids back to names and paths, so an id is to be
// read against the popup that was built last.
Popup_items Graph_view::build_popup()
{
    switch (popup_for(m_mouse_data.element)) {
    case NODE_POPUP:
        return node_body_popup();
    case INPUT_POPUP:
        return parameter_popup(UI::INPUTS);
    case OUTPUT_POPUP:
        return parameter_popup(UI::OUTPUTS);
    case PREVIEW_POPUP:
        return preview_popup();
    case CODE_POPUP:
        return code_popup();
    case DEBUG_FILTER:
        return Popup_items();
    case CREATE_POPUP:
        break;
    }
    return create_node_popup();
}

void Graph_view::show_popup_menu()
{
    // A click on a debug row opens the filter dialog at once, by running the same command that the
    // code popup offers as an item.
    if (popup_for(m_mouse_data.element) == DEBUG_FILTER) {
        run_popup_command(ID_DEBUG_FILTERS);
        return;
    }
    const Popup_items items = build_popup();
    if (items.empty())
        return;
    // The choice is run after the menu closed, while the click's hit is still held, and
    // with mouse handling back on for the dialogs the command may open.
    m_popup_choice = 0;
    m_in_popup = true;
    // A presenter, when set, takes the place of the wx menu and returns the chosen id itself. With
    // a wx menu the id arrives through on_popup_menu while the menu is open. With neither a
    // presenter nor a window, the choice stays 0.
    if (m_hosts.presenter) {
        m_popup_choice = m_hosts.presenter->choose(items, m_mouse_data.x, m_mouse_data.y);
    } else if (m_canvas_window) {
        wxMenu menu;
        fill_menu(items, menu);
        popup_menu(&menu);
    }
    m_in_popup = false;
    // The choice is taken out and the member cleared before the command runs, so nothing is left
    // over if the command leads to another popup. Zero stands for a menu closed without a choice,
    // so no selectable item may have the id 0.
    const int chosen = m_popup_choice;
    m_popup_choice = 0;
    if (chosen)
        run_popup_command(chosen);
}

void Graph_view::on_popup_menu(wxCommandEvent& event)
{
    // While show_popup_menu has its menu open the id is only noted, and the command runs after the
    // menu has closed. An event that arrives at another time runs its command directly.
    if (m_in_popup)
        m_popup_choice = event.GetId();
    else
        run_popup_command(event.GetId());
}

// Offers renaming for the node, class commands for a packaged class, toolbox commands when there
// is a library, then state variables and new parameters. Without a node or a class the list stays
// empty and no menu is shown. It refills m_folder_paths and m_state_names, by which the handlers
// resolve the folder and state ids.
Popup_items Graph_view::node_body_popup()
{
    Popup_items items;
    Graph_node* node = m_mouse_data.node;
    Graph_node_class* c = node ? node->get_class() : nullptr;
    if (!c)
        return items;
    const std::string class_name = c->get_name();
    COMPILER::Graph_library_manager* library = get_library_manager();
    bool in_library = false, same_as_library = false;
    // The class is looked up in the library by name alone and then compared. A class whose name is
    // not in the library can be added, one that is there but differs can be synced, and an
    // equivalent one leaves the sync item grey.
    if (library)
        if (const Graph_node_class* known = library->find_node_class(class_name)) {
            in_library = true;
            same_as_library = c->equivalent(known, nullptr);
        }
    const Ambrel_node_class* graph = as_packaged(c);
    const std::string rename = format("Rename '%s'", node->get_name());
    items.push_back(Popup_item::item(ID_RENAME_NODE, rename, rename));
    if (graph) {
        const std::string rename_class = format("Rename node class '%s'", class_name);
        const std::string clone = format("Clone node class '%s'", class_name);
        items.push_back(Popup_item::item(ID_RENAME_CLASS, rename_class, rename_class));
        items.push_back(Popup_item::item(ID_CLONE_CLASS, clone, clone));
    }
    items.push_back(Popup_item::separator());
    const bool tool_view = m_hosts.toolbox && m_hosts.toolbox->has_tool_view();
    if (library) {
        std::vector<VEXPLORE::Node_info> folders;
        if (m_treeview)
            m_treeview->get_unlocked_directories_list(folders);
        m_folder_paths.clear();
        // Without a tree, or when the tree reports no folders, there is nowhere to choose from, so
        // a single item adds the class to the toolbox itself. It is grey when the library already
        // has the name or the host has no tool view.
        if (folders.empty()) {
            const std::string add = format("Add '%s' to toolbox", class_name);
            items.push_back(Popup_item::item(ID_ADD_TO_TOOLBOX, add, add, !in_library && tool_view));
        } else {
            // Folder items are reached through a path -> place map; the tree is built by
            // appending to the items found there, so children lists must not move: the
            // folders are first collected flat, then nested from the innermost outwards.
            struct Folder {
                Popup_item item;
                int parent = -1;
                // Counts what makes the folder worth opening: one for its own "<Add here>" item
                // and one for each direct subfolder. A folder left at zero is greyed out, which
                // happens to a locked folder without subfolders.
                int usable = 0;
            };
            std::vector<Folder> flat;
            std::map<std::string, int> by_path;
            for (const VEXPLORE::Node_info& f : folders) {
                // The next free id is derived from the length of m_folder_paths, so each id handed
                // out must be matched by exactly one path pushed. When the range is used up, the
                // remaining folders are left out of the menu.
                const int id = ID_FOLDER_FIRST + int(m_folder_paths.size());
                if (id > ID_FOLDER_LAST)
                    break;
                Folder folder;
                folder.item = Popup_item::submenu(id, f.name, {});
                // A parent is recognised only when it came earlier in the list. A folder whose
                // parent was not listed before it, or not at all, is placed at the top level.
                std::map<std::string, int>::const_iterator parent = by_path.find(f.parent_path);
                if (parent != by_path.end()) {
                    folder.parent = parent->second;
                    ++flat[size_t(parent->second)].usable;
                }
                m_folder_paths.push_back(f.path);
                // An unlocked folder takes two ids, one for the submenu and one for "<Add here>",
                // and both slots hold its path. With an unlocked folder A, a locked B and an
                // unlocked C, the offsets are A 0 and 1, B 2, C 3 and 4, and the paths are A, A,
                // B, C, C. The second id must still lie within the range, otherwise the folder
                // gets no such item.
                if (!f.locked && id + 1 <= ID_FOLDER_LAST) {
                    folder.item.children.push_back(Popup_item::item(id + 1, "<Add here>"));
                    m_folder_paths.push_back(f.path);
                    folder.usable = 1;
                }
                by_path[f.path] = int(flat.size());
                flat.push_back(folder);
            }
            // Children follow their parents in the walk, so from the back each folder is
            // complete when it is moved into its parent (placed before the parent's later
            // children, which were moved in before it).
            std::vector<std::vector<Popup_item>> nested(flat.size());
            Popup_items top;
            // The backward walk leaves each list of children reversed, and the inner loop reads it
            // from its end to restore the order. For children 1 and 2 of folder 0, nested[0]
            // receives 2 and then 1, and is emptied as 1, 2. "<Add here>" was put in earlier and
            // so remains the first child.
            for (size_t k = flat.size(); k-- > 0;) {
                Folder& f = flat[k];
                f.item.enabled = f.usable > 0;
                for (size_t j = nested[k].size(); j-- > 0;)
                    f.item.children.push_back(std::move(nested[k][j]));
                if (f.parent >= 0)
                    nested[size_t(f.parent)].push_back(std::move(f.item));
                else
                    top.push_back(std::move(f.item));
            }
            Popup_item add_to = Popup_item::submenu(-1, "Add to ", {});
            // The top-level folders were also gathered last to first, so they are read from the
            // back as well.
            for (size_t j = top.size(); j-- > 0;)
                add_to.children.push_back(std::move(top[j]));
            items.push_back(std::move(add_to));
        }
        const std::string sync = format("Sync toolbox from class '%s'", class_name);
        items.push_back(Popup_item::item(ID_SYNC_TOOLBOX, sync, sync, in_library && !same_as_library && tool_view));
        items.push_back(Popup_item::separator());
    }
    Popup_items state;
    if (build_state_variable_items(state))
        items.push_back(Popup_item::submenu(0, "Add state parameter", state));
    if (graph) {
        Popup_items in, out;
        const std::vector<std::string>& types = parameter_type_names();
        for (size_t i = 0; i < types.size(); ++i) {
            in.push_back(Popup_item::item(ID_NEW_INPUT_FIRST + int(i), types[i]));
            out.push_back(Popup_item::item(ID_NEW_OUTPUT_FIRST + int(i), types[i]));
        }
        items.push_back(Popup_item::submenu(0, "New input parameter", in));
        items.push_back(Popup_item::submenu(0, "New output parameter", out));
    }
    return items;
}

// Fills items with the state variables the node does not yet have as inputs, and records their
// names in m_state_names for add_state_variable. The result says that at least one variable
// applies to the node, not that an item was added: a node that already has them all gives true
// with an empty list.
bool Graph_view::build_state_variable_items(Popup_items& items)
{
    m_state_names.clear();
    items.clear();
    Graph_node* node = m_mouse_data.node;
    Graph_node_class* c = node ? node->get_class() : nullptr;
    if (!c)
        return false;
    // A graph class marked as material is offered no state variables. Code classes skip that test
    // and are judged by their source in the loop below.
    const COMPILER::Source_node_class* code = source_class(c);
    if (!code && is_material(c))
        return false;
    // A code node offers what its shader reads; a packaged node everything.
    const bool declared = code && code->get_source() && code->get_source()->find_shader(code->get_name());
    bool applied = false;
    for (const char* name : state_names) {
        if (declared && !code->is_state_variable_referenced(name))
            continue;
        applied = true;
        if (node->inputs().find(name))
            continue;
        // Names skipped above take up no id. If the node already has "position" as an input,
        // "normal" is the first name recorded and gets ID_STATE_FIRST itself.
        const int id = ID_STATE_FIRST + int(m_state_names.size());
        m_state_names.push_back(name);
        items.push_back(Popup_item::item(id, name, name));
    }
    return applied;
}

Popup_items Graph_view::parameter_popup(UI::Input_output side)
{
    Popup_items items;
    // Remembered for run_popup_command, which later looks the clicked parameter up among the
    // inputs or the outputs according to this side. It is set before the test for a node, so the
    // side matches the popup even when the list comes back empty.
    m_popup_side = side;
    Graph_node* node = m_mouse_data.node;
    if (!node)
        return items;
    const bool inputs = side == UI::INPUTS;
    items.push_back(Popup_item::item(ID_SELECT_ALL, "Select all parameters"));
    items.push_back(Popup_item::item(ID_DESELECT_ALL, "Deselect all parameters"));
    items.push_back(Popup_item::item(ID_INVERT_SELECTION, "Invert parameter selection"));
    items.push_back(Popup_item::separator());
    items.push_back(Popup_item::item(ID_EXPAND_ALL, "Expand all parameters"));
    items.push_back(Popup_item::item(ID_COLLAPSE_ALL, "Collapse all parameters"));

    const Graph_parameter_list& list = inputs ? node->inputs() : node->outputs();
    const Preview_variable_data* d = m_mouse_data.preview_data;
    // The parameter is found by the row's root name, so a row for a part of a parameter leads to
    // the whole parameter. If there is no row, or no such parameter on this side, the items
    // specific to one parameter are left out and the general ones remain.
    const Graph_parameter* p = d ? list.find(d->root_name) : nullptr;
    const UI* ui = UI::from(node);
    Ambrel_node_class* a = as_packaged(node->get_class());
    const Ambrel_node_class* owner = node->get_owner();
    if (d && p) {
        // These describe the clicked row: whether it stands for the whole parameter or for a part
        // of it, whether that very part has an attachment, whether the parameter exists on the
        // node without being declared by its class, and whether it belongs to the selection.
        const bool whole = d->name == p->get_name();
        const bool attached = p->find_attachment_by_member(d->get_variable_member_name()) >= 0;
        const Graph_parameter_list& declared = inputs ? node->get_class()->inputs() : node->get_class()->outputs();
        const bool foreign = !declared.find(p->get_name());
        const bool selected = ui->get_parameter_selected(p->get_name());
        // Adding, removing and renaming share one section. The item for adding brings its own
        // separator and clears this flag, so the remove item puts one in only when it opens the
        // section.
        bool needs_separator = true;
        const char* remove_selected = "Remove selected parameters";
        const int remove_id = inputs ? ID_REMOVE_INPUT : ID_REMOVE_OUTPUT;
        // Both calls lie behind a test of a, which must stay so because the first line reads the
        // interface through it. Renaming is offered only for a parameter that the packaged class
        // itself declares, not for one that merely exists on the node.
        auto rename_step = [&] {
            const Graph_parameter_list& face = inputs ? a->inputs() : a->outputs();
            if (a && face.find(p->get_name())) {
                const std::string rename = format("Rename '%s'", p->get_display_name());
                items.push_back(Popup_item::item(inputs ? ID_RENAME_INPUT : ID_RENAME_OUTPUT, rename, rename));
            }
        };
        if (a && selected) {
            items.push_back(Popup_item::separator());
            items.push_back(Popup_item::item(ID_GROUP, "Group selected parameters...",
                                             "Place selected parameters into a named group"));
            items.push_back(Popup_item::item(ID_UNGROUP, "Ungroup selected parameters",
                                             "Remove selected parameters from their group"));
        }
        // When the clicked parameter is selected, the items speak for the whole selection, so all
        // selected parameters of this side are examined. One that is attached as a whole withdraws
        // the item for adding, and one that the class declares withdraws removal from a node that
        // is not packaged.
        if (selected) {
            bool whole_attached = false, class_declared = false;
            for (const Graph_parameter& q : list)
                if (ui->get_parameter_selected(q.get_name())) {
                    whole_attached = whole_attached || q.find_attachment_by_member("") >= 0;
                    class_declared = class_declared || declared.find(q.get_name());
                }
            if (owner && !whole_attached) {
                const std::string add =
                    format("Add selected parameters to '%s'", blanks_for_underscores(owner->get_name()));
                items.push_back(Popup_item::separator());
                items.push_back(Popup_item::item(ID_ADD_TO_AMBREL, add, add));
                needs_separator = false;
            }
            if (a) {
                if (needs_separator)
                    items.push_back(Popup_item::separator());
                items.push_back(Popup_item::item(remove_id, remove_selected));
                rename_step();
            } else if (inputs && !class_declared) {
                // A node that is not packaged can lose inputs only, and only those its class does
                // not declare, such as an added state variable. For a packaged class the branch
                // above offers removal on both sides, whatever the selection contains.
                if (needs_separator)
                    items.push_back(Popup_item::separator());
                items.push_back(Popup_item::item(remove_id, remove_selected));
            }
        } else {
            const bool bsdf = p->get_type() && p->get_type()->kind == COMPILER::Graph_type_kind::Bsdf;
            // The clicked row can be added to the enclosing class if there is one, if this part is
            // not attached yet, and if the parameter is not of a BSDF type. The label shows the
            // display name for a whole parameter and the row's own name for a part.
            if (owner && !attached && !bsdf) {
                const std::string add = format("Add '%s' to '%s'",
                                               blanks_for_underscores(whole ? p->get_display_name() : d->name),
                                               blanks_for_underscores(owner->get_name()));
                items.push_back(Popup_item::separator());
                items.push_back(Popup_item::item(ID_ADD_TO_AMBREL, add, add));
                needs_separator = false;
            }
            if (a || foreign) {
                if (needs_separator)
                    items.push_back(Popup_item::separator());
                const std::string remove = format("Remove '%s'", p->get_name());
                items.push_back(Popup_item::item(remove_id, remove, remove));
                if (a)
                    rename_step();
            }
        }
    }
    // Attaching by name starts from a port, so it is offered on the output ports themselves and
    // not on output rows, though both open this popup.
    if (m_mouse_data.element == UI::ELEM_OUTPUT || m_mouse_data.element == UI::ELEM_INTERFACE_OUTPUT) {
        append_separator_unless_empty(items);
        items.push_back(Popup_item::item(ID_ATTACH_BY_NAME, "Attach by name ..."));
    }
    Popup_items state;
    if (build_state_variable_items(state)) {
        append_separator_unless_empty(items);
        items.push_back(Popup_item::submenu(0, "Add state parameter", state));
    }
    return items;
}

// For a node whose class is not source code the list stays empty, and show_popup_menu then opens
// nothing. The labels show the file name without its folder.
Popup_items Graph_view::code_popup()
{
    Popup_items items;
    const COMPILER::Source_node_class* code = m_mouse_data.node ? source_class(m_mouse_data.node->get_class()) : nullptr;
    if (!code)
        return items;
    const std::string file = HAL::Ospath::basename(code->get_source_file());
    items.push_back(Popup_item::item(ID_EDIT_SOURCE, "Edit '" + file + "'"));
    items.push_back(Popup_item::item(ID_RELOAD_SOURCE, "Reload '" + file + "'"));
    items.push_back(Popup_item::separator());
    items.push_back(Popup_item::item(ID_DEBUG_OPTIONS, "Debug options..."));
    items.push_back(Popup_item::item(ID_DEBUG_FILTERS, "Debug variable filters..."));
    return items;
}

// The menu order differs from the id order: "Cube" with 6276 stands before "Sphere" with 6275.
// What counts is the id, from whose offset set_preview_object picks the object, so items can be
// moved but not renumbered on their own. "Custom" is grey while find_custom_object returns an
// empty result.
Popup_items Graph_view::preview_popup()
{
    Popup_items items;
    items.push_back(Popup_item::item(6274, "Plane"));
    items.push_back(Popup_item::item(6276, "Cube"));
    items.push_back(Popup_item::item(6275, "Sphere"));
    items.push_back(Popup_item::item(6277, "Torus"));
    items.push_back(Popup_item::item(6279, "Terrain"));
    items.push_back(Popup_item::item(6278, "Custom", std::string(), !find_custom_object().empty()));
    return items;
}

// Offers new packages first, then the library's classes in the folder structure of the toolbox
// tree. The selection item appears only if top-level nodes are selected. Without a library or a
// tree structure, the menu ends before the classes.
Popup_items Graph_view::create_node_popup()
{
    Popup_items items;
    items.push_back(Popup_item::item(ID_CREATE_AMBREL, "Create new Ambrel", "Create new Ambrel"));
    if (!get_top_level_selected_node_list(m_mouse_data).empty())
        items.push_back(Popup_item::item(ID_CREATE_AMBREL_FROM_SELECTION, "Create new Ambrel from selection",
                                         "Create new Ambrel from selection"));
    items.push_back(Popup_item::item(ID_CREATE_MATERIAL, "Create new Material", "Create new Material"));
    // Cleared before the early returns, so that after a popup without classes no id resolves to a
    // name from an earlier one: create_node rejects an index beyond the list.
    m_class_names.clear();
    COMPILER::Graph_library_manager* library = get_library_manager();
    if (!library)
        return items;
    items.push_back(Popup_item::separator());
    std::vector<VEXPLORE::Node_info> entries;
    if (!m_treeview || !m_treeview->get_treeview_structure(entries))
        return items;
    // Each folder's items are collected flat with the index of the folder that holds them;
    // nesting follows from the back, children before their parents.
    struct Entry {
        Popup_item item;
        int parent = -1;
    };
    std::vector<Entry> flat;
    std::map<std::string, int> folders;
    for (const VEXPLORE::Node_info& e : entries) {
        // Folders and classes draw on the same id range, and m_class_names gets one name for
        // either, so the offset of an id is its index there. Once the range is used up, the
        // remaining entries are left out.
        const int id = create_node_id + int(m_class_names.size());
        if (id > create_node_last_id)
            break;
        std::map<std::string, int>::const_iterator parent = folders.find(e.parent_path);
        const int into = parent != folders.end() ? parent->second : -1;
        Entry entry;
        entry.parent = into;
        if (e.is_shader) {
            // A class is listed only inside a folder already met and only if the library can find
            // it. The entry is skipped before its name is recorded, so the next one gets the same
            // id and the ids stay in step with m_class_names. A folder without a known parent goes
            // to the top level instead.
            if (into < 0 || !library->find_node_class(e.name))
                continue;
            entry.item = Popup_item::item(id, e.name);
        } else {
            entry.item = Popup_item::submenu(id, e.name, {});
            folders[e.path] = int(flat.size());
        }
        m_class_names.push_back(e.name);
        flat.push_back(std::move(entry));
    }
    std::vector<std::vector<Popup_item>> nested(flat.size());
    Popup_items top;
    // Same nesting as in node_body_popup: children are gathered in reverse and read from the back,
    // so the menu shows the order in which the tree listed them.
    for (size_t k = flat.size(); k-- > 0;) {
        Entry& e = flat[k];
        for (size_t j = nested[k].size(); j-- > 0;)
            e.item.children.push_back(std::move(nested[k][j]));
        if (e.parent >= 0)
            nested[size_t(e.parent)].push_back(std::move(e.item));
        else
            top.push_back(std::move(e.item));
    }
    for (size_t j = top.size(); j-- > 0;)
        items.push_back(std::move(top[j]));
    return items;
}

void Graph_view::build_create_node_popup(wxMenu& menu) { fill_menu(create_node_popup(), menu); }

namespace {

// The toolbox class of the node's class, copied from the project, handed to the toolbox
// tree's folder when one is given.
void add_to_toolbox(VESKGUI::Project* project, Toolbox_host* toolbox, VEXPLORE::ITree_view* tree, Graph_node* node,
                    const std::string* folder)
{
    if (!toolbox || !node)
        return;
    // Adding to a folder, adding to the toolbox itself and syncing the toolbox from a class all
    // come through here. The flag is false for this direction and true in
    // sync_project_from_toolbox. The class is placed in a folder only if the sync returned one and
    // both tree and folder were given.
    Graph_node_class* stored = Toolbox_sync::sync_toolbox(project, toolbox, node, false);
    if (stored && tree && folder)
        tree->add_node_to_container(stored, *folder);
}

} // namespace

// What a command of the canvas popup acts on, gathered once before its entry's handler runs.
// Each handler answers whether the canvas is drawn again after it.
struct Graph_view::Popup_command {
    // There is no constructor, so run_popup_command fills the members by position and their order
    // here must match the list there. The hosts, creation helper and position refer to locals of
    // that call, so a handler must not keep them beyond its return.
    Graph_view& view;
    const int id;
    Mouse_data& m;
    Graph_node* const node;
    const Canvas_popup_hosts& hosts;
    Node_creation& creation;
    const float* const position;
    const bool inputs;
    // Points into the node's own list and is null when there is no node, no row or no match. When
    // it is set, node and m.preview_data are set too, which is why handlers that test it use both
    // without another test. An edit of the list may invalidate it, so they copy the name first.
    const Graph_parameter* const parameter;

    using Handler = bool (*)(Popup_command&);
    // The ids first to last, both included, run the handler.
    struct Entry {
        int first;
        int last;
        Handler run;
    };
    static Handler find(int id);

    static bool create_node(Popup_command& c)
    {
        // An id below the range would wrap to a huge index here and fail the bounds test as well.
        // The class is looked up again by name, since the popup kept only names; if it is no
        // longer in the library, nothing is created.
        const size_t index = size_t(c.id - create_node_id);
        if (index >= c.view.m_class_names.size() || c.view.m_class_names[index].empty())
            return false;
        COMPILER::Graph_library_manager* library = c.view.get_library_manager();
        const Graph_node_class* node_class = library ? library->find_node_class(c.view.m_class_names[index]) : nullptr;
        if (node_class)
            c.creation.create_node_from_library(node_class, c.position, c.view.m_popup_container, true);
        return true;
    }
    static bool add_to_toolbox_folder(Popup_command& c)
    {
        // Either of a folder's two ids leads to the same path, because node_body_popup stored the
        // path once for each.
        const size_t index = size_t(c.id - ID_FOLDER_FIRST);
        if (index < c.view.m_folder_paths.size())
            add_to_toolbox(c.view.m_project, c.hosts.toolbox, c.view.m_treeview, c.node, &c.view.m_folder_paths[index]);
        return false;
    }
    static bool add_state_variable(Popup_command& c)
    {
        const size_t index = size_t(c.id - ID_STATE_FIRST);
        if (index >= c.view.m_state_names.size() || !c.node)
            return false;
        // Both state variables the popup offers are points of three floats.
        const COMPILER::Graph_type_ptr type = COMPILER::Graph_type_table::builtins().find("float3");
        // The reference is held in a local because only its plain pointer is passed on; it has to
        // live until the call below has returned.
        const COMPILER::Itype_ref itype = type ? COMPILER::to_itype(*type) : COMPILER::Itype_ref();
        Canvas_edits::add_state_variable(c.node, c.view.m_state_names[index], itype.get(), -1, c.view.m_project);
        return false;
    }
    static bool set_enumeration_value(Popup_command& c)
    {
        // The offset of the id is the position of the chosen enumeration value. The edit itself
        // decides whether the canvas is drawn again.
        return Canvas_edits::set_enumeration_value(c.node, c.m.parameter_index, c.id - ID_ENUM_VALUE_FIRST,
                                                   c.view.m_project, c.view.live_values());
    }
    static bool add_new_parameter(Popup_command& c)
    {
        // Input and output ids arrive through a single table entry that spans both ranges, so the
        // side is told by comparing with the first output id. This needs all input ids to lie
        // below the output ids.
        const bool input = c.id < ID_NEW_OUTPUT_FIRST;
        const size_t index = size_t(c.id - (input ? ID_NEW_INPUT_FIRST : ID_NEW_OUTPUT_FIRST));
        Ambrel_node_class* graph = c.node ? as_packaged(c.node->get_class()) : nullptr;
        if (index >= parameter_type_names().size() || !graph || !c.hosts.parameters)
            return false;
        const std::string& type_name = parameter_type_names()[index];
        std::string internal, display;
        // The prompt suggests a name made from type and side, such as "float3 input". Cancelling
        // ends the command before the class is touched.
        if (!c.hosts.parameters->ask_parameter_names("", type_name + (input ? " input" : " output"), true, internal,
                                                     display))
            return false;
        std::string error;
        // An empty result alone is not reported: a message is shown only if an error text came
        // with it.
        if (Ambrel_interface::add_new_parameter(c.view.m_project, graph, type_name, input, internal, display, error)
                .empty() &&
            !error.empty())
            c.hosts.parameters->show_message(error);
        return true;
    }
    static bool set_preview_object(Popup_command& c)
    {
        // Translates the offset of the id into the object number. The two orders differ: offset 1
        // gives object 2, offset 2 gives 1, offset 4 gives 5 and offset 5 gives 4. There are six
        // entries, so the id range registered in find must not span more than six ids.
        static const int objects[] = {0, 2, 1, 3, 5, 4};
        c.view.set_preview_object(c.m.preview_data, objects[c.id - ID_PREVIEW_PLANE]);
        return false;
    }
    static bool create_ambrel(Popup_command& c)
    {
        // Three ids share this handler, and comparing the id sets the two flags: from the
        // selection, or as a material. For the plain "Create new Ambrel" both are false.
        if (c.hosts.packaging)
            Ambrel_packaging(c.view.m_project, c.hosts.packaging, &c.creation)
                .create_ambrel(c.view.m_popup_container, c.id == ID_CREATE_AMBREL_FROM_SELECTION,
                               c.id == ID_CREATE_MATERIAL, c.position);
        return true;
    }
    static bool add_to_toolbox_root(Popup_command& c)
    {
        // Without tree and folder the class goes into the toolbox but is not placed in a folder.
        // The items "Add to toolbox" and "Sync toolbox from class" both end here.
        add_to_toolbox(c.view.m_project, c.hosts.toolbox, nullptr, c.node, nullptr);
        return true;
    }
    static bool sync_project_from_toolbox(Popup_command& c)
    {
        if (c.hosts.toolbox && c.node)
            Toolbox_sync::sync_toolbox(c.view.m_project, c.hosts.toolbox, c.node, true);
        return true;
    }
    static bool clone_class(Popup_command& c)
    {
        if (c.hosts.names && c.node)
            Graph_renames::clone_node_class(c.view.m_project, c.node, c.hosts.names, &c.creation, c.position,
                                            c.view.m_popup_container);
        return true;
    }
    static bool rename_node(Popup_command& c)
    {
        if (c.hosts.names && c.node)
            Graph_renames::rename_node(c.view.m_project, c.node, c.hosts.names);
        return true;
    }
    static bool rename_class(Popup_command& c)
    {
        if (c.hosts.names && c.node)
            Graph_renames::rename_node_class(c.view.m_project, c.node, c.hosts.names);
        return true;
    }
    static bool add_to_ambrel(Popup_command& c)
    {
        if (c.parameter) {
            // Copied: the export changes the lists the parameter lies in.
            const std::string name = c.parameter->get_name();
            const std::string member = c.m.preview_data->get_variable_member_name();
            Ambrel_interface::export_parameter(c.node, c.inputs, name, member);
            c.view.m_project->invalidate_views();
        }
        return true;
    }
    static bool remove_parameter(Popup_command& c)
    {
        if (c.parameter) {
            const std::string name = c.parameter->get_name();
            // One id serves both "Remove selected parameters" and the removal of a single one, and
            // the name passed is that of the clicked parameter in either case. Whether the
            // selection goes along is therefore decided in Parameter_edits, not here.
            Parameter_edits::remove_parameters(c.view.m_project, c.node, c.id == ID_REMOVE_INPUT, name);
        }
        return true;
    }
    static bool rename_parameter(Popup_command& c)
    {
        if (c.parameter && c.hosts.parameters) {
            const std::string name = c.parameter->get_name();
            Parameter_edits::rename_parameter(c.view.m_project, c.node, c.id == ID_RENAME_INPUT, name,
                                              c.hosts.parameters);
        }
        return true;
    }
    static bool edit_array_size(Popup_command& c)
    {
        // The index is tested for being negative before the cast, as -1 would turn into a huge
        // unsigned value. The upper bound is tested against the inputs, since the address of an
        // input is taken next.
        if (c.node && c.hosts.parameters && c.m.parameter_index >= 0 &&
            size_t(c.m.parameter_index) < c.node->inputs().size())
            Parameter_edits::edit_array_size(c.view.m_project, c.node, &c.node->inputs()[size_t(c.m.parameter_index)],
                                             c.hosts.parameters);
        return true;
    }
    static bool edit_parameter(Popup_command& c)
    {
        // Input rows only: outputs have no value of their own.
        if (c.node && c.inputs && c.hosts.parameters && c.m.preview_data) {
            VESKGUI::Project* project = c.view.m_project;
            const COMPILER::Graph_library* library = project ? project->get_graph_lib() : nullptr;
            // The finder uses the search service of the project's library, or null without a
            // library. It lives on the stack and is passed by address for the duration of the edit
            // only.
            const COMPILER::File_finder finder(library ? library->get_services().search : nullptr);
            Parameter_edits::edit_parameter(project, c.node, c.m.parameter_index,
                                            c.m.preview_data->get_variable_member_name(), c.id == ID_EDIT_WITH_DIALOG,
                                            c.hosts.parameters, &finder);
            c.view.invalidate();
        }
        return true;
    }
    static bool reload_source(Popup_command& c)
    {
        if (c.hosts.code && c.node)
            Code_node_commands::reload_shader_source(c.view.m_project, c.node, c.hosts.code);
        // The tree's search results are refreshed whether or not there was a code host to do the
        // reload.
        if (c.view.m_treeview)
            c.view.m_treeview->refresh_search_results();
        return true;
    }
    static bool edit_source(Popup_command& c)
    {
        if (c.hosts.code && c.node)
            Code_node_commands::edit_shader_source(c.node, c.hosts.code, c.view.m_project);
        return true;
    }
    static bool debug_options(Popup_command& c)
    {
        if (c.hosts.debug && c.node)
            c.hosts.debug->show_debug_options(c.node);
        return true;
    }
    static bool debug_filters(Popup_command& c)
    {
        if (c.hosts.debug && c.node)
            c.hosts.debug->show_debug_variable_filter(c.node);
        return true;
    }
    static bool group(Popup_command& c)
    {
        if (c.node && c.hosts.names) {
            std::string name;
            // A cancelled prompt and an empty name both leave the groups as they are. The name
            // must not be passed on empty-handed, because a null name is how ungroup asks for
            // removal.
            if (c.hosts.names->ask("Group name", name) && !name.empty())
                Parameter_groups::add_remove_group(c.node, c.inputs, name.c_str(), c.m.context);
        }
        return true;
    }
    static bool ungroup(Popup_command& c)
    {
        if (c.node) {
            // The token is in scope for the whole edit, so the change is recorded under this name.
            // The null in place of a group name takes the selected parameters out of their group.
            VUNDO::Undo_token token("ungroup parameters");
            Parameter_groups::add_remove_group(c.node, c.inputs, nullptr, c.m.context);
        }
        return true;
    }
    static bool select_parameters(Popup_command& c)
    {
        // The command id itself is passed on, so Parameter_edits tells select, deselect and invert
        // apart by the same three ids.
        if (c.node)
            Parameter_edits::select_parameters(c.node, c.id);
        return true;
    }
    static bool expand_collapse(Popup_command& c)
    {
        if (c.node)
            Parameter_edits::expand_collapse_parameters(c.node, c.m.context, c.id == ID_EXPAND_ALL);
        return true;
    }
    static bool attach_by_name(Popup_command& c)
    {
        c.view.attach_by_name();
        return true;
    }
};

// Returns the first entry whose range contains the id, or null for an id that belongs to no
// command. Ranges include both ends and must not overlap, or the later entry would not be reached.
// A new command needs an entry here besides its menu item.
Graph_view::Popup_command::Handler Graph_view::Popup_command::find(int id)
{
    static const Entry entries[] = {
        {create_node_id, create_node_last_id, create_node},
        {ID_FOLDER_FIRST, ID_FOLDER_LAST, add_to_toolbox_folder},
        {ID_STATE_FIRST, ID_STATE_LAST, add_state_variable},
        {ID_ENUM_VALUE_FIRST, ID_ENUM_VALUE_LAST, set_enumeration_value},
        {ID_NEW_INPUT_FIRST, ID_NEW_OUTPUT_LAST, add_new_parameter},
        {ID_PREVIEW_PLANE, ID_PREVIEW_CUSTOM, set_preview_object},
        {ID_CREATE_AMBREL, ID_CREATE_AMBREL, create_ambrel},
        {ID_CREATE_MATERIAL, ID_CREATE_MATERIAL, create_ambrel},
        {ID_CREATE_AMBREL_FROM_SELECTION, ID_CREATE_AMBREL_FROM_SELECTION, create_ambrel},
        {ID_ADD_TO_TOOLBOX, ID_ADD_TO_TOOLBOX, add_to_toolbox_root},
        {ID_SYNC_TOOLBOX, ID_SYNC_TOOLBOX, add_to_toolbox_root},
        {ID_SYNC_PROJECT_FROM_TOOLBOX, ID_SYNC_PROJECT_FROM_TOOLBOX, sync_project_from_toolbox},
        {ID_CLONE_CLASS, ID_CLONE_CLASS, clone_class},
        {ID_RENAME_NODE, ID_RENAME_NODE, rename_node},
        {ID_RENAME_CLASS, ID_RENAME_CLASS, rename_class},
        {ID_ADD_TO_AMBREL, ID_ADD_TO_AMBREL, add_to_ambrel},
        {ID_REMOVE_INPUT, ID_REMOVE_INPUT, remove_parameter},
        {ID_REMOVE_OUTPUT, ID_REMOVE_OUTPUT, remove_parameter},
        {ID_RENAME_INPUT, ID_RENAME_INPUT, rename_parameter},
        {ID_RENAME_OUTPUT, ID_RENAME_OUTPUT, rename_parameter},
        {ID_EDIT_ARRAY_SIZE, ID_EDIT_ARRAY_SIZE, edit_array_size},
        {ID_EDIT_WITH_PICKER, ID_EDIT_WITH_PICKER, edit_parameter},
        {ID_EDIT_WITH_PICKER_TOO, ID_EDIT_WITH_PICKER_TOO, edit_parameter},
        {ID_EDIT_WITH_DIALOG, ID_EDIT_WITH_DIALOG, edit_parameter},
        {ID_RELOAD_SOURCE, ID_RELOAD_SOURCE, reload_source},
        {ID_EDIT_SOURCE, ID_EDIT_SOURCE, edit_source},
        {ID_DEBUG_OPTIONS, ID_DEBUG_OPTIONS, debug_options},
        {ID_DEBUG_FILTERS, ID_DEBUG_FILTERS, debug_filters},
        {ID_GROUP, ID_GROUP, group},
        {ID_UNGROUP, ID_UNGROUP, ungroup},
        {ID_SELECT_ALL, ID_SELECT_ALL, select_parameters},
        {ID_DESELECT_ALL, ID_DESELECT_ALL, select_parameters},
        {ID_INVERT_SELECTION, ID_INVERT_SELECTION, select_parameters},
        {ID_EXPAND_ALL, ID_EXPAND_ALL, expand_collapse},
        {ID_COLLAPSE_ALL, ID_COLLAPSE_ALL, expand_collapse},
        {ID_ATTACH_BY_NAME, ID_ATTACH_BY_NAME, attach_by_name},
    };
    for (const Entry& entry : entries)
        if (id >= entry.first && id <= entry.last)
            return entry.run;
    return nullptr;
}

// Gathers the hosts, the place for new nodes and the clicked parameter, then runs the handler for
// the id. It reads the hit in the mouse data, so that must still be the one from the click that
// opened the popup. An id without a handler does nothing more than update the stored position and
// container.
void Graph_view::run_popup_command(int id)
{
    if (!m_project)
        return;
    Mouse_data& m = m_mouse_data;
    Graph_node* node = m.node;
    const Canvas_popup_hosts hosts = own_popup_hosts();
    // Where nodes made from the popup go: the click, in the viewport it hit, cut towards
    // zero to whole units.
    {
        Viewport root;
        Node_list nodes;
        setup_root_viewport(root, nodes);
        // A click outside any recorded viewport uses the root viewport built just above. That one
        // dies with this block, so the position and the container are copied into members before
        // it ends.
        const Viewport* where = m.viewport ? m.viewport : &root;
        const Vec2 p = where->from_window(m.press_x, m.press_y);
        // Truncation moves towards zero and not downwards: a click at (12.7, -3.6) gives (12, -3),
        // where rounding down would give -4.
        m_popup_position = Vec2(std::trunc(p.x), std::trunc(p.y));
        m_popup_container = where->node;
    }
    const Popup_command::Handler handler = Popup_command::find(id);
    if (!handler)
        return;
    const float position[2] = {m_popup_position.x, m_popup_position.y};
    Node_creation creation(m_project, m_creation_host.get());
    const bool inputs = m_popup_side == UI::INPUTS;
    // The side comes from the last parameter popup that was built, not from the id. Handlers such
    // as remove_parameter and rename_parameter take the side for the edit from the id, and the two
    // agree as long as the id came from that popup.
    const Graph_parameter_list* list = node ? (inputs ? &node->inputs() : &node->outputs()) : nullptr;
    const Graph_parameter* parameter = list && m.preview_data ? list->find(m.preview_data->root_name) : nullptr;
    Popup_command command{*this, id, m, node, hosts, creation, position, inputs, parameter};
    if (handler(command))
        invalidate();
}

// Renames the parameter or the group that a row stands for. A parameter goes through the same edit
// as the popup command; a group exists in the packaged class, so a node of another kind is left
// alone.
void Graph_view::rename_row(Graph_node* node, Preview_variable_data* row, bool input)
{
    const Canvas_popup_hosts hosts = own_popup_hosts();
    if (!m_project || !node || !row)
        return;
    if (!row->is_group()) {
        if (hosts.parameters)
            Parameter_edits::rename_parameter(m_project, node, input, row->root_name, hosts.parameters);
        invalidate();
        return;
    }
    Ambrel_node_class* graph = as_packaged(node->get_class());
    if (!graph || !hosts.names)
        return;
    const std::string key = row->name;
    // Only the last part of the dotted key is offered for editing: "Surface.Bump" gives "Bump".
    // Without a dot rfind returns npos, and npos + 1 wraps to 0, so the whole key is offered. The
    // full key is kept to identify the group.
    std::string name = key.substr(key.rfind('.') + 1);
    if (!hosts.names->ask("new group name:", name))
        return;
    {
        // One token covers both steps, the renaming in the class and the update of the groups at
        // its instances, so that they belong to the same undo step. The views are refreshed after
        // the block has closed it.
        VUNDO::Undo_token token("rename group");
        Parameter_groups::rename_group(graph, key, name, input);
        Ambrel_interface::update_ambr_instance_groups(graph, input);
    }
    m_project->invalidate_views();
}

bool Graph_view::set_code_node_loop_count(Graph_node* node, int count)
{
    // The count is passed to the debug host last, after the node is known to be a code node and a
    // host is present. The host comes directly from m_hosts, as own_popup_hosts supplies no
    // replacement for it. False means that nothing was changed or redrawn.
    if (!node || !source_class(node->get_class()) || !m_hosts.debug || !m_hosts.debug->set_loop_count(node, count))
        return false;
    invalidate();
    return true;
}

void Graph_view::attach_by_name()
{
    Mouse_data& m = m_mouse_data;
    const Canvas_popup_hosts hosts = own_popup_hosts();
    Graph_node* node = m.node;
    if (!node || !hosts.names)
        return;
    // An interface output is the inner side of a packaged node's input: from within the graph it
    // feeds values to the nodes inside. Its name is therefore looked up among the node's inputs.
    const Graph_parameter_list& outputs = m.element == UI::ELEM_INTERFACE_OUTPUT ? node->inputs() : node->outputs();
    const std::string output = m.preview_data ? m.preview_data->root_name : m.name;
    const Graph_parameter* p = outputs.find(output);
    if (!p)
        return;
    Node_list candidates;
    // The candidates are the nodes that the clicked port can feed: those inside the graph for an
    // interface output, otherwise those in the viewport that was hit.
    if (m.element == UI::ELEM_INTERFACE_OUTPUT) {
        const Ambrel_node_class* graph = as_packaged(node->get_class());
        if (!graph)
            return;
        for (const auto& inner : graph->nodes())
            candidates.push_back(inner.get());
    } else {
        candidates = get_node_list(m.viewport);
    }
    // The prompt starts with the output's own name, since inputs of the same name are the likely
    // targets. Cancelling or clearing the text makes no attachments.
    std::string answer = output;
    if (!hosts.names->ask("Create attachments from '" + output +
                              "' to all compatible input parameters named the following:",
                          answer) ||
        answer.empty())
        return;
    // Held in a local so that the plain pointer passed to the wiring stays valid throughout the
    // call.
    const COMPILER::Itype_ref type = p->get_itype();
    Wiring::attach_by_name(candidates, answer, node, m.element, outputs.get_index(output), output, type.get(),
                           m_project);
    invalidate();
}

} // namespace VGRAPH
} // namespace QV
