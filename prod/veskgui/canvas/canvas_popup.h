// The canvas's popup menus as plain data, and the collaborators their commands reach. A popup
// is built as a list of items from the state at the click, so that what a right click offers
// can be read without showing a menu, then turned into a toolkit menu:
//
//   Popup_items items = view.build_popup();   // for the hit in the view's mouse data
//   wxMenu menu;
//   fill_menu(items, menu);
//
// The commands themselves are the model side's operations; what they ask of the user, of the
// toolbox, of the code-node tools and of the debugger goes through the hosts handed to the
// view (Canvas_popup_hosts).
#ifndef PROD_VESKGUI_CANVAS_CANVAS_POPUP_H
#define PROD_VESKGUI_CANVAS_CANVAS_POPUP_H

#include <string>
#include <vector>

class wxMenu;

namespace QV {
namespace COMPILER {
class Graph_node;
}
namespace VGRAPH {

class Name_prompt;
class Parameter_edit_host;
class Packaging_host;
class Code_node_host;
class Toolbox_host;

// One entry of a popup: an item with a command id, a separator, or a submenu (whose own id
// is -1 or 0 and sends nothing).
struct Popup_item {
    static Popup_item item(int id, const std::string& label, const std::string& help = std::string(),
                           bool enabled = true);
    static Popup_item separator();
    static Popup_item submenu(int id, const std::string& label, std::vector<Popup_item> children);

    int id = 0;
    std::string label;
    std::string help;
    bool enabled = true;
    bool is_separator = false;
    bool is_submenu = false;
    std::vector<Popup_item> children;
};
typedef std::vector<Popup_item> Popup_items;

// Appends the items to menu, submenus included.
void fill_menu(const Popup_items& items, wxMenu& menu);
// The labels of the items, one per line, separators as "-", a submenu's items indented by two
// blanks after its own label, disabled items in brackets: what a popup shows, for comparing.
std::string describe(const Popup_items& items);

// What the code popup's debug entries open; the visual debugger implements it.
class Canvas_debug_host {
public:
    virtual ~Canvas_debug_host() = default;
    // The debug options of the code node's class.
    virtual void show_debug_options(COMPILER::Graph_node* node) = 0;
    // Which of the code node's variables the debugger lists.
    virtual void show_debug_variable_filter(COMPILER::Graph_node* node) = 0;
    // Makes the code node's loops run count + 1 times in its debug previews, dropping those
    // previews; false when the node is no code node.
    virtual bool set_loop_count(COMPILER::Graph_node* node, int count)
    {
        (void)node, (void)count;
        return false;
    }
};

// Shows a popup and answers the id of the item chosen, 0 for none. The canvas shows toolkit
// menus at the pointer unless another presenter is handed over.
class Popup_presenter {
public:
    virtual ~Popup_presenter() = default;
    virtual int choose(const Popup_items& items, int x, int y) = 0;
};

// The collaborators of the popup commands; none is owned and each may be null. Without the
// name and parameter prompts or the packaging host the canvas asks through toolkit dialogs of
// its own over its window; without the others their entries do nothing.
struct Canvas_popup_hosts {
    Name_prompt* names = nullptr;
    Parameter_edit_host* parameters = nullptr;
    Packaging_host* packaging = nullptr;
    Code_node_host* code = nullptr;
    Toolbox_host* toolbox = nullptr;
    Canvas_debug_host* debug = nullptr;
    Popup_presenter* presenter = nullptr;
};

} // namespace VGRAPH
} // namespace QV

#endif
