/*
 * Keeps a list of texts, newest first, and shows it on a fixed set of items that already exist in
 * a popup menu. initialize finds those items and gives each a functor carrying its position; it
 * has to succeed before entries can be pushed. Changes to the list end in update_display, which
 * takes the items off the popup, puts back as many as there are entries and labels them. No menu
 * item is created or destroyed here, so the number of items found sets the capacity.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menuitem_queue.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>

namespace QV {
namespace VWXHELPER {

namespace {

const char* const INIT_PREFIX = "Error! Vwxhelper_menuitem_queue::initialize: ";
const char* const RESOURCE_TAIL = "Check your zider GUI resource file in your preference.\n"
                                  "The menuitem_queue assumes this resource exists.\n";

// The flag travels as the text "1" or "0", and Vwxhelper_menu::set_configuration reads it back as
// a bool.
CONT::Dictionary enable_option(bool enable)
{
    CONT::Dictionary options;
    options.insert("ENABLE", CONT::Dictionary_value(std::string(enable ? "1" : "0")));
    return options;
}

} // namespace

// A capacity of -1 marks a queue that is not ready; push_front_entry_with_keep_capacity turns
// entries away while the capacity is 0 or less.
Vwxhelper_menuitem_queue::Vwxhelper_menuitem_queue()
    : m_repository(nullptr), m_capacity(-1), m_popup_key("<uninitialized>"),
      m_clear_key("<uninitialized>"), m_keybase("<uninitialized>"), m_popup(nullptr),
      m_clear_item(nullptr), m_clear_item_first(true)
{
}

Vwxhelper_menuitem_queue::~Vwxhelper_menuitem_queue()
{
    // The items belong to the repository and outlive this queue; they must not keep calling
    // the functors deleted below.
    for (Vwxhelper_menu* item : m_items)
        for (const auto& functor : m_functors)
            if (item->peek_functor_ref() == functor.get())
                item->set_functor_ref(nullptr);
    // The comparison makes sure that only this queue's own functor is taken off; one that other
    // code has set on the item since then stays.
    if (m_clear_item)
        for (const auto& functor : m_functors)
            if (m_clear_item->peek_functor_ref() == functor.get())
                m_clear_item->set_functor_ref(nullptr);
    m_popup_key = m_clear_key = m_keybase = "destructed";
    m_entries.clear();
    m_items.clear();
    m_popup = nullptr;
    m_clear_item = nullptr;
    m_separator_id.clear();
    m_clear_item_first = true;
    m_functors.clear();
}

// Works once per object: a call that gets past the argument checks sets m_repository, and later
// calls are refused. The repository's menus must already be built, as the items are looked up here
// and their pointers kept.
bool Vwxhelper_menuitem_queue::initialize(Vwxhelper_repository* repository,
                                          const std::string& popup_key,
                                          const std::string& clear_key,
                                          const std::string& keybase, bool clear_item_first)
{
    Vwxhelper_log* log = Vwxhelper_log::instance();
    const std::string prefix = INIT_PREFIX;
    const char* refusal = nullptr;
    if (!repository)
        refusal = "null repository.\n";
    else if (popup_key.empty())
        refusal = "empty menuitem_queue_popupmenu_key.\n";
    else if (clear_key.empty())
        refusal = "empty menuitem_clear_key.\n";
    else if (keybase.empty())
        refusal = "empty menuitem_keybase.\n";
    else if (m_repository)
        refusal = "This has been already initialized.\n";
    if (refusal) {
        log->out(prefix + refusal);
        return false;
    }
    m_repository = repository;
    m_popup_key = popup_key;
    m_clear_key = clear_key;
    m_keybase = keybase;
    m_separator_id.clear();
    m_clear_item_first = clear_item_first;

    m_popup = repository->peek_vwxhelpermenu(popup_key);
    if (!m_popup) {
        log->out(prefix + "no such entry cache popup menu [" + popup_key + "] in the repository.\n" +
                 RESOURCE_TAIL);
        return false;
    }
    m_clear_item = m_popup->peek_menu(clear_key);
    if (!m_clear_item) {
        log->out(prefix + "no such clear menuitem key [" + clear_key + "] in the repository.\n" +
                 RESOURCE_TAIL);
        return false;
    }
    m_functors.emplace_back(new_functor(this, &Vwxhelper_menuitem_queue::clear));
    // The menu item holds a plain pointer while m_functors owns the functor, so the entry must
    // stay in m_functors as long as the item refers to it.
    m_clear_item->set_functor_ref(m_functors.back().get());

    m_capacity = 0;
    // Numbers run from 0 to the first gap. With items 0, 1 and 3 under the keybase the capacity is
    // 2, and item 3 is never used.
    for (int n = 0;; ++n) {
        const std::string id = keybase + std::to_string(n);
        Vwxhelper_menu* child = m_popup->peek_menu(id);
        if (!child)
            break;
        // Has to come before the next test, because a separator has no toolkit menu either and
        // would pass as a single item.
        if (child->is_separator()) {
            log->out(prefix + "Can not use a separator for the dynamic item entry [" + id +
                     "] must be a GVMenuItem.\n");
            break;
        }
        if (!child->is_one_menu_item()) {
            log->out(prefix + "Can not use a GVMenu for the dynamic item entry [" + id +
                     "] must be a GVMenuItem.\n");
            break;
        }
        m_item_ids.push_back(id);
        ++m_capacity;
        if (m_capacity >= MAX_ENTRY_ITEMS) {
            log->out(prefix + "hit the maximal count of menu item entry (" +
                     std::to_string(MAX_ENTRY_ITEMS) + "). More entries are ignored.\n");
            break;
        }
    }
    if (m_capacity == 0) {
        log->out(prefix + "no manuitem queue entry in the zider repository.\nAt least, [" + keybase +
                 "0] must be exist.\n");
        m_capacity = -1;
        return false;
    }
    // The separator is optional. An empty m_separator_id means that there is none, and the attach
    // and detach steps then skip it.
    if (m_popup->peek_menu(keybase + "separator"))
        m_separator_id = keybase + "separator";
    // Item i always shows entry i, so the position fixed in its functor is also the index into
    // m_entries when the item is chosen.
    for (std::size_t i = 0; i < m_item_ids.size(); ++i) {
        Vwxhelper_menu* item = m_popup->peek_menu(m_item_ids[i]);
        m_items.push_back(item);
        m_functors.emplace_back(
            new Vwxhelper_class_member_functor_arg1<Vwxhelper_menuitem_queue*,
                                                    void (Vwxhelper_menuitem_queue::*)(int), int>(
                this, &Vwxhelper_menuitem_queue::selected_action, int(i)));
        item->set_functor_ref(m_functors.back().get());
    }
    m_entries.clear();
    // With no entries yet this takes all numbered items off the popup and leaves the disabled
    // clear item, with the separator if there is one.
    update_display();
    return true;
}

// Moves a known text to the front instead of listing it twice, and drops the oldest beyond the
// capacity. With capacity 3 and A, B, C, pushing B gives B, A, C, while pushing D gives D, A, B.
void Vwxhelper_menuitem_queue::push_front_entry_with_keep_capacity(const std::string& entry)
{
    Vwxhelper_log* log = Vwxhelper_log::instance();
    if (m_capacity <= 0) {
        log->info(" Vwxhelper_menuitem_queue::push_front_entry_with_keep_capacity: "
                  "no capacity for menuitem queue. Check the zider resource file.\n");
        return;
    }
    if (entry.empty()) {
        log->out("An empty entry does not make sense.\n");
        return;
    }
    // The order would not change, so the menu is not rebuilt.
    if (!m_entries.empty() && m_entries.front() == entry) {
        log->out("The same with the last one is selected.\n");
        return;
    }
    // One erase is enough, since this step keeps each text in the list at most once.
    auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    if (found != m_entries.end())
        m_entries.erase(found);
    m_entries.push_front(entry);
    while (int(m_entries.size()) > m_capacity)
        m_entries.pop_back();
    update_display();
}

void Vwxhelper_menuitem_queue::re_push_front_entry_by_position(int position)
{
    if (!is_entry_valid(position))
        return;
    // A copy, because the erase below destroys the element. Erasing before the push also means
    // that position 0 is not stopped by the test for an equal front entry, so the display is
    // refreshed in that case too.
    const std::string entry = m_entries[std::size_t(position)];
    m_entries.erase(m_entries.begin() + position);
    push_front_entry_with_keep_capacity(entry);
}

void Vwxhelper_menuitem_queue::erase_entry_by_position(int position)
{
    if (!is_entry_valid(position))
        return;
    // The entries behind move up by one, and update_display renumbers them: what was "3. " becomes
    // "2. ".
    m_entries.erase(m_entries.begin() + position);
    update_display();
}

// The action of the clear item. The hook runs last, when the list is empty and the menu already
// shows it.
void Vwxhelper_menuitem_queue::clear()
{
    m_entries.clear();
    update_display();
    after_clear_action_hook();
}

std::string Vwxhelper_menuitem_queue::get_display_entry_by_position(int position) const
{
    // An empty result marks an invalid position without ambiguity, as empty texts are refused on
    // pushing.
    return is_entry_valid(position) ? m_entries[std::size_t(position)] : std::string();
}

void Vwxhelper_menuitem_queue::update_display()
{
    rebuild_menu();
    // With an empty list the clear item is disabled but stays in the menu.
    set_enable_clear_entry(!m_entries.empty());
    for (std::size_t i = 0; i < m_entries.size() && i < m_items.size(); ++i) {
        m_items[i]->set_configuration(enable_option(true));
        // Positions count from 0 and labels from 1, so entry 0 reads "1. " followed by its text.
        m_items[i]->set_display_name(std::to_string(i + 1) + ". " + m_entries[i]);
    }
}

// Attaching appends at the end, so the order can only be set by removing everything and adding it
// again in sequence: clear item, separator, entries, or the reverse grouping. Other items of the
// popup are not touched and end up above these.
void Vwxhelper_menuitem_queue::rebuild_menu()
{
    // Catches calls on a queue that was not initialized, before m_popup is used in the steps
    // below.
    if (!m_popup || m_items.empty()) {
        Vwxhelper_log::instance()->out(std::string("Error! Vwxhelper_menuitem_queue::rebuild_menu: "
                                                   "no popupmenu found.\n") +
                                       RESOURCE_TAIL);
        return;
    }
    detach_all();
    if (m_clear_item_first) {
        attach_clear_item();
        attach_separator_item();
    }
    for (std::size_t i = 0; i < m_entries.size() && i < m_items.size(); ++i)
        if (!m_items[i]->is_attached())
            m_popup->attach_item(m_items[i]);
    if (!m_clear_item_first) {
        attach_separator_item();
        attach_clear_item();
    }
}

// Each item is tested first because detach_item logs an error for one that is off already, which
// is normal for unused entries. Detached items remain children of the popup, so the lookups by id
// still find them.
void Vwxhelper_menuitem_queue::detach_all()
{
    for (Vwxhelper_menu* item : m_items)
        if (item->is_attached())
            m_popup->detach_item(item);
    if (Vwxhelper_menu* clear_item = m_popup->peek_menu(m_clear_key))
        if (clear_item->is_attached())
            m_popup->detach_item(clear_item);
    if (!m_separator_id.empty())
        if (Vwxhelper_menu* separator = m_popup->peek_menu(m_separator_id))
            if (separator->is_attached())
                m_popup->detach_item(separator);
}

// Relies on detach_all having run just before; attach_item refuses an item that is still attached.
void Vwxhelper_menuitem_queue::attach_clear_item()
{
    if (Vwxhelper_menu* clear_item = m_popup->peek_menu(m_clear_key))
        m_popup->attach_item(clear_item);
}

void Vwxhelper_menuitem_queue::attach_separator_item()
{
    if (m_separator_id.empty())
        return;
    if (Vwxhelper_menu* separator = m_popup->peek_menu(m_separator_id))
        m_popup->attach_item(separator);
}

void Vwxhelper_menuitem_queue::set_enable_clear_entry(bool enable)
{
    if (m_clear_item)
        m_clear_item->set_configuration(enable_option(enable));
    else
        Vwxhelper_log::instance()->out(std::string("Error! Vwxhelper_menuitem_queue::"
                                                   "set_enable_clear_entry: no clear item found.\n") +
                                       RESOURCE_TAIL);
}

} // namespace VWXHELPER
} // namespace QV
