/*
 * Keeps a tree of menu nodes in step with the toolkit's menus and runs a node's functor when its
 * item is chosen. insert_menu checks the request, appends a toolkit item, records the child by id
 * and registers it with the window's Window_commands; a menu event is then looked up there by
 * toolkit id and ends in callback(). detach_item and attach_item only take the toolkit item off
 * the menu and put it back, so they need an earlier insertion and leave the child's parent, id and
 * command registration alone. The window table is shared by all menus, and a node's destructor
 * takes the node out of it.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <vector>

namespace QV {
namespace VWXHELPER {

namespace {

// Has to equal the toolkit's wxID_SEPARATOR, which insert_separator gives its items, because
// is_separator recognises a separator by comparing with this number.
const int SEPARATOR_ID = -2;

// The menu choices of all items on one window reach them through one handler, bound once on
// the window for every id. The toolkit removes a handler's connections one at a time, each a
// search through the window's whole table, so one connection per item made destroying a menu
// of 50,000 items take minutes.
class Window_commands : public wxEvtHandler
{
public:
    // The window's commands, made and bound on first use.
    static Window_commands* of(wxWindow* window, bool make)
    {
        std::map<wxWindow*, std::unique_ptr<Window_commands>>& all = windows();
        auto found = all.find(window);
        if (found != all.end())
            return found->second.get();
        // Removal asks with make false, so a menu that outlives its window gets null here instead
        // of binding a new handler to a dead window.
        if (!make)
            return nullptr;
        // An object retired by on_destroy is freed only at this point, so the commands of a closed
        // window stay allocated until another window gets its first item.
        graveyard().clear();
        Window_commands* commands = new Window_commands(window);
        all[window].reset(commands);
        window->Bind(wxEVT_MENU, &Window_commands::on_menu, commands);
        // Without this the table would keep the address of a dead window, and a later window
        // allocated at the same address would be given commands that are not bound to it.
        window->Bind(wxEVT_DESTROY, &Window_commands::on_destroy, commands);
        return commands;
    }

    // Several menus may share one toolkit id. They are kept in order of registration: after adding
    // A and then B under id 5 a choice runs B, and once B is removed it runs A again.
    void add(int wxid, Vwxhelper_menu* menu) { m_items[wxid].push_back(menu); }
    void remove(int wxid, Vwxhelper_menu* menu)
    {
        auto found = m_items.find(wxid);
        if (found == m_items.end())
            return;
        std::vector<Vwxhelper_menu*>& menus = found->second;
        // Searches from the back and erases one entry only, so of two registrations of the same
        // menu the older would remain.
        for (auto it = menus.end(); it != menus.begin();) {
            --it;
            if (*it == menu) {
                menus.erase(it);
                break;
            }
        }
        // Dropping the empty list keeps unused ids out of the map; on_menu then passes their
        // events on.
        if (menus.empty())
            m_items.erase(found);
    }

private:
    explicit Window_commands(wxWindow* window) : m_window(window) {}

    static std::map<wxWindow*, std::unique_ptr<Window_commands>>& windows()
    {
        // Allocated once and never deleted, so a menu destroyed while the program exits can still
        // look up its window.
        static auto* all = new std::map<wxWindow*, std::unique_ptr<Window_commands>>();
        return *all;
    }
    // Commands of destroyed windows, freed outside their own handlers.
    static std::vector<std::unique_ptr<Window_commands>>& graveyard()
    {
        static auto* dead = new std::vector<std::unique_ptr<Window_commands>>();
        return *dead;
    }

    // The item connected last to the id runs, as when each item had its own connection;
    // other ids go on to the window's other handlers.
    void on_menu(wxCommandEvent& event)
    {
        auto found = m_items.find(event.GetId());
        if (found == m_items.end() || found->second.empty()) {
            event.Skip();
            return;
        }
        // The event is not skipped here, so it counts as handled. Nothing read from m_items is
        // used after the call, which leaves the callback free to insert or remove menus.
        found->second.back()->callback();
    }

    void on_destroy(wxWindowDestroyEvent& event)
    {
        event.Skip();
        // Destroy events are command events and travel up from child windows. Without this test
        // the closing of a child control would cut off the menus of the whole window.
        if (event.GetEventObject() != m_window)
            return;
        std::map<wxWindow*, std::unique_ptr<Window_commands>>& all = windows();
        auto found = all.find(m_window);
        if (found == all.end() || found->second.get() != this)
            return;
        m_items.clear();
        // This handler is a member of the object being retired. Moving the pointer out before the
        // erase keeps the object alive until the function returns; erasing first would delete it
        // while it runs.
        graveyard().push_back(std::move(found->second));
        all.erase(found);
    }

    wxWindow* m_window;
    std::map<int, std::vector<Vwxhelper_menu*>> m_items;
};

// Levels below a menu, itself counted, walked without recursion.
int tree_height(const Vwxhelper_menu* root)
{
    int height = 0;
    // Open nodes with their levels, the root being 1. Command items and separators count as a
    // level too: a menu with a sub-menu that holds one item gives 3.
    std::vector<std::pair<const Vwxhelper_menu*, int>> open{{root, 1}};
    while (!open.empty()) {
        const Vwxhelper_menu* menu = open.back().first;
        const int level = open.back().second;
        open.pop_back();
        height = std::max(height, level);
        for (auto it = menu->menu_begin(); it != menu->menu_end(); ++it)
            open.emplace_back(it->second, level + 1);
    }
    return height;
}

// Prints a fixed word instead of an address, so the text of to_string does not depend on where the
// objects lie in memory.
const char* marker(const void* pointer) { return pointer ? "resident" : "(null)"; }

} // namespace

void Vwxhelper_menu::Event_dispatcher::on_menu_command(wxCommandEvent&)
{
    if (m_owner)
        m_owner->callback();
}

// The toolkit menu is what makes a node a popup: is_one_menu_item() tests m_menu alone, so passing
// null here yields a node that is treated as a command item.
Vwxhelper_menu::Vwxhelper_menu(const std::string& id, const std::string& display_name, int wxid,
                               wxMenu* menu, wxWindow* parent)
    : m_id(id), m_display_name(display_name), m_wxid(wxid), m_functor(nullptr), m_menu(menu),
      m_parent_window(parent), m_own_item(nullptr), m_submenu_item(nullptr), m_checkable(false),
      m_check_value(false), m_dispatcher(new Event_dispatcher(this)), m_command_window(nullptr),
      m_attached(false), m_parent(nullptr), m_in_menu_bar(false)
{
}

// Command items and separators are built alike; which of them a node becomes depends on whether it
// goes through insert_menu or insert_separator.
Vwxhelper_menu::Vwxhelper_menu(const std::string& id, const std::string& display_name, int wxid,
                               bool checkable, bool check_value)
    : m_id(id), m_display_name(display_name), m_wxid(wxid), m_functor(nullptr), m_menu(nullptr),
      m_parent_window(nullptr), m_own_item(nullptr), m_submenu_item(nullptr),
      m_checkable(checkable), m_check_value(check_value), m_dispatcher(new Event_dispatcher(this)),
      m_command_window(nullptr), m_attached(false), m_parent(nullptr), m_in_menu_bar(false)
{
}

// Children are not deleted, as the map holds plain pointers. An attached toolkit item is left to
// the wxMenu that owns it, and the test of m_parent limits the delete to items that were inserted
// through this class.
Vwxhelper_menu::~Vwxhelper_menu()
{
    // A detached toolkit item belongs to no toolkit menu any more.
    if (!m_attached && m_own_item && m_parent)
        delete m_own_item;
    // The window may be gone by now, so its address serves only as a key for the lookup and is not
    // dereferenced.
    if (m_command_window)
        if (Window_commands* commands = Window_commands::of(m_command_window, false))
            commands->remove(m_wxid, this);
}

std::string Vwxhelper_menu::get_classname() const
{
    static const std::string name = "Vwxhelper_menu";
    return name;
}

bool Vwxhelper_menu::is_separator() const
{
    // Needs the toolkit item, so a separator answers false until insert_separator has run.
    return m_own_item && m_own_item->GetId() == SEPARATOR_ID;
}

std::string Vwxhelper_menu::full_message(const Vwxhelper_menu* child) const
{
    return "menu [" + m_id + "] holds " + std::to_string(MAX_MENU_ITEMS) +
           " items already; [" + child->m_id + "] is not added.";
}

// Only checks and changes nothing, so it can be asked in advance. It does not look for a duplicate
// id; insert_menu does that itself. The null test comes first because the later ones read the
// child.
std::string Vwxhelper_menu::refuse_insertion(const Vwxhelper_menu* child) const
{
    if (!child)
        return "no menu given.";
    if (!m_menu)
        return "this is one menu item, can not insert anything into this.";
    if (child == this)
        return "a menu can not be inserted into itself.";
    if (child->is_inserted())
        return "menu [" + child->m_id + "] is inserted already.";
    if (m_children.size() >= MAX_MENU_ITEMS)
        return full_message(child);
    int depth = 1;
    // Counts the levels down to this menu, 1 when it has no parent, and looks for a loop on the
    // way. An ancestor with a parent of its own was already refused as inserted, so the match
    // found here is the outermost menu.
    for (const Vwxhelper_menu* above = m_parent; above; above = above->m_parent) {
        if (above == child)
            return "menu [" + child->m_id + "] can not be inserted into its own sub-menu [" + m_id +
                   "].";
        ++depth;
    }
    // With this menu at level 98, a child of height 2 makes 100 levels and is accepted; at level
    // 99 it would make 101 and is refused. A single item has height 1.
    if (depth + tree_height(child) > MAX_MENU_DEPTH)
        return "menu [" + child->m_id + "] would nest menus deeper than " +
               std::to_string(MAX_MENU_DEPTH) + " levels in [" + m_id + "].";
    return std::string();
}

// Every refusal comes before the first change, so a false result leaves both menus as they were.
// The caller keeps ownership of the child, which must stay alive while it is listed here.
bool Vwxhelper_menu::insert_menu(wxWindow* window, Vwxhelper_menu* child)
{
    Vwxhelper_log* log = Vwxhelper_log::instance();
    // A null child passes this test and is reported by refuse_insertion. A second child with the
    // same id would replace the first in the map.
    if (child && m_children.count(child->m_id)) {
        log->out("Error! menu [" + child->m_id + "] exists.\n");
        return false;
    }
    const std::string refused = refuse_insertion(child);
    if (!refused.empty()) {
        log->out("Error! Vwxhelper_menu::insert_menu: " + refused + "\n");
        return false;
    }
    m_children[child->m_id] = child;
    child->m_parent = this;
    if (!child->is_one_menu_item()) {
        wxMenuItem* item = wxMenuItemBase::New(m_menu, child->m_wxid, to_wx(child->m_display_name),
                                               wxString(), wxITEM_NORMAL, child->m_menu);
        child->m_submenu_item = m_menu->Append(item);
        // For a sub-menu this stays null and the toolkit item goes into m_submenu_item;
        // detach_item and set_configuration choose between the two by the kind of node.
        child->m_own_item = nullptr;
    } else {
        wxMenuItem* item =
            wxMenuItemBase::New(m_menu, child->m_wxid, to_wx(child->m_display_name), wxString(),
                                child->m_checkable ? wxITEM_CHECK : wxITEM_NORMAL, nullptr);
        child->m_own_item = m_menu->Append(item);
        // The toolkit accepts Check() only on a checkable item, hence the test before the stored
        // state is shown.
        if (child->m_own_item && child->m_own_item->IsCheckable())
            child->m_own_item->Check(child->check_value());
    }
    child->m_attached = true;
    // With a null window the item appears in the menu, but no menu choice is routed to it; only a
    // direct callback() runs its functor.
    if (window) {
        if (child->m_command_window)
            if (Window_commands* old = Window_commands::of(child->m_command_window, false))
                old->remove(child->m_wxid, child);
        Window_commands::of(window, true)->add(child->m_wxid, child);
        child->m_command_window = window;
        // Null when the window does not implement the undo interface. Otherwise it is the same
        // object seen through another base, so the pointer captured below lives as long as the
        // window that holds the binding.
        Vwxhelper_undo_redo_source* source = dynamic_cast<Vwxhelper_undo_redo_source*>(window);
        if (source && child->m_id == "edit-undo")
            window->Bind(wxEVT_UPDATE_UI,
                         [source](wxUpdateUIEvent& event) { source->on_update_ui_undo(event); },
                         child->m_wxid);
        if (source && child->m_id == "edit-redo")
            window->Bind(wxEVT_UPDATE_UI,
                         [source](wxUpdateUIEvent& event) { source->on_update_ui_redo(event); },
                         child->m_wxid);
    }
    return true;
}

// Takes no window, because a separator cannot be chosen and needs no command registration. A null
// child or a parent that is a single item is refused without a message, the other cases with one.
bool Vwxhelper_menu::insert_separator(Vwxhelper_menu* child)
{
    if (!child || !m_menu)
        return false;
    if (m_children.count(child->m_id)) {
        Vwxhelper_log::instance()->out("Error! menu [" + child->m_id + "] exists.\n");
        return false;
    }
    if (child->is_inserted()) {
        Vwxhelper_log::instance()->out("Error! Vwxhelper_menu::insert_separator: separator [" +
                                       child->m_id + "] is inserted already.\n");
        return false;
    }
    if (m_children.size() >= MAX_MENU_ITEMS) {
        Vwxhelper_log::instance()->out("Error! Vwxhelper_menu::insert_separator: " +
                                       full_message(child) + "\n");
        return false;
    }
    m_children[child->m_id] = child;
    child->m_parent = this;
    child->m_own_item = m_menu->Append(
        wxMenuItemBase::New(m_menu, wxID_SEPARATOR, wxString(), wxString(), wxITEM_SEPARATOR));
    child->m_attached = true;
    return true;
}

// The child must not be null. It stays in m_children with its parent set, so peek_menu still finds
// it and attach_item can bring it back.
bool Vwxhelper_menu::detach_item(Vwxhelper_menu* child)
{
    const std::string prefix = "Error! Vwxhelper_menu::detach_item: ";
    Vwxhelper_log* log = Vwxhelper_log::instance();
    if (!child->m_attached) {
        log->out(prefix + "already detached.\n");
        return false;
    }
    if (is_one_menu_item()) {
        log->out(prefix + "this is one menu item, can not detach anything from this.\n");
        return false;
    }
    wxMenuItem* item = child->is_one_menu_item() ? child->m_own_item : child->m_submenu_item;
    // All separators share one id, so finding the id does not prove that this very item is in the
    // menu; the parent test ties the child to this menu.
    if (!item || !m_menu->FindChildItem(item->GetId()) || child->m_parent != this) {
        log->out(prefix + "not found the item [" + child->m_id + "]\n");
        return false;
    }
    // Remove() takes the item out without deleting it. From here on the node is responsible for
    // it, until attach_item returns it to the menu or the destructor deletes it.
    if (!m_menu->Remove(item)) {
        log->out(prefix + "fail to remove the item with unknown reason. [" + child->m_id + "]\n");
        return false;
    }
    child->m_attached = false;
    return true;
}

// Appends at the end and not at the former place, so callers that care about the order must attach
// the items in that order. The child must have been inserted into this menu before.
bool Vwxhelper_menu::attach_item(Vwxhelper_menu* child)
{
    const std::string prefix = "Error! Vwxhelper_menu::attach_item: ";
    Vwxhelper_log* log = Vwxhelper_log::instance();
    if (child->m_attached) {
        log->out(prefix + "already attached.\n");
        return false;
    }
    if (is_one_menu_item()) {
        log->out(prefix + "this is one menu item, can not attach anything to this.\n");
        return false;
    }
    if (child->m_parent != this) {
        log->out(prefix + "not a child of this menu [" + child->m_id + "]\n");
        return false;
    }
    if (child->is_one_menu_item()) {
        child->m_own_item = m_menu->Append(child->m_own_item);
    } else {
        // The toolkit item that carried the sub-menu was removed with it; a new one takes it.
        delete child->m_submenu_item;
        wxMenuItem* item = wxMenuItemBase::New(m_menu, child->m_wxid, to_wx(child->m_display_name),
                                               wxString(), wxITEM_NORMAL, child->m_menu);
        child->m_submenu_item = m_menu->Append(item);
        child->m_own_item = nullptr;
    }
    child->m_attached = true;
    return true;
}

// Looks among the direct children only and does not descend into sub-menus.
Vwxhelper_menu* Vwxhelper_menu::peek_menu(const std::string& id) const
{
    Children::const_iterator found = m_children.find(id);
    return found == m_children.end() ? nullptr : found->second;
}

// The functor is not owned. Whoever deletes it must first call set_functor_ref(nullptr), or a
// later choice would call a dead object.
void Vwxhelper_menu::callback()
{
    if (m_functor)
        m_functor->callback();
    else
        Vwxhelper_log::instance()->out("Vwxhelper_menu:[" + m_id + "] has no callback functor.\n");
}

void Vwxhelper_menu::set_display_name(const std::string& name)
{
    m_display_name = name;
    // Only a single item is relabelled at once; for a sub-menu just the stored name changes.
    // Separators have no label to set.
    if (m_own_item && !is_separator())
        m_own_item->SetItemLabel(to_wx(name));
}

void Vwxhelper_menu::popup_menu(const wxPoint& position)
{
    if (m_menu && m_parent_window)
        m_parent_window->PopupMenu(m_menu, position);
}

// Call this after the insertion: the settings go to the toolkit item, and before it exists ENABLE
// and HELP on a command item are dropped without a message. Keys that are not defined leave the
// present state alone.
void Vwxhelper_menu::set_configuration(const CONT::Dictionary& options)
{
    Vwxhelper_log* log = Vwxhelper_log::instance();
    if (options.is_defined("ENABLE")) {
        if (!is_one_menu_item())
            log->out("Error! Vwxhelper_menu::set_configuration: Can not set ENABLE opt to GVMenu "
                     "in current implementation.\n");
        else if (m_own_item)
            m_own_item->Enable(options.get<bool>("ENABLE", false));
    }
    if (options.is_defined("HELP")) {
        const wxString help = to_wx(options.get<std::string>("HELP", ""));
        if (is_one_menu_item()) {
            if (m_own_item)
                m_own_item->SetHelp(help);
        } else if (m_submenu_item) {
            // This item exists only when the menu was inserted into another menu; one that hangs
            // directly in a menu bar takes the branch with the message.
            m_submenu_item->SetHelp(help);
        } else {
            log->out("Error! Vwxhelper_menu::set_configuration: Can not set HELP opt to GVMenu. "
                     "No menu's menu item found. Have you inserted a menu?\n");
        }
    }
}

void Vwxhelper_menu::get_configuration(CONT::Dictionary* options)
{
    if (!options)
        return;
    // CHECKVALUE comes from check_value() and is therefore false for an item that is not
    // checkable, while to_string prints the stored flag as it is.
    options->insert("CHECKABLE", CONT::Dictionary_value(m_checkable));
    options->insert("CHECKVALUE", CONT::Dictionary_value(check_value()));
    if (is_one_menu_item() && m_own_item)
        options->insert("ENABLE", CONT::Dictionary_value(m_own_item->IsEnabled()));
    Vwxhelper_log::instance()->vout("Warning! Vwxhelper_menu::get_configuration: Can not get all "
                                    "the configuration. (e.g., POPUPMENU, DIALOG, ACCELKEY)\n");
}

std::string Vwxhelper_menu::to_string() const
{
    std::string text;
    text += "ID:            " + get_id() + "\n";
    text += "displayname:   [" + get_display_name() + "]\n";
    text += "wxID:          " + std::to_string(get_wxid()) + "\n";
    text += std::string("functor: ") + marker(m_functor) + ", menu: " + marker(m_menu) +
            ", parent: " + marker(m_parent_window) + ", event_dispatcher: " +
            marker(m_dispatcher.get()) + "\n";
    text += "keysequence:   [" + m_key_sequence.to_string() + "]\n";
    text += std::string("menu_type:     ") + (m_own_item ? "one" : "popup") + " menu\n";
    text += std::string("checkable:     ") + (m_checkable ? "true" : "false") +
            ", state (valid only if checkable is true) = " + (m_check_value ? "on" : "off") + "\n";
    text += std::string("attach state: ") + (m_attached ? "true" : "false");
    return text;
}

} // namespace VWXHELPER
} // namespace QV
