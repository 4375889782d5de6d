// A most-recent-first list of texts shown on a fixed run of resource menu items ("...-item-0",
// "...-item-1", ...) of one popup menu, with a separator and a clear item. Items beyond the
// number of entries are taken out of the menu; choosing a shown item calls selected_action
// with its position. A derived class decides what a selection does.
//
// The queue must go before the repository that owns the menu items; when it goes it unbinds
// the functors it gave those items, so that a later choice finds no freed functor.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_MENUITEM_QUEUE_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_MENUITEM_QUEUE_H

#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_menuitem_queue
{
public:
    static const int MAX_ENTRY_ITEMS = 64;

    Vwxhelper_menuitem_queue();
    virtual ~Vwxhelper_menuitem_queue();
    Vwxhelper_menuitem_queue(const Vwxhelper_menuitem_queue&) = delete;
    Vwxhelper_menuitem_queue& operator=(const Vwxhelper_menuitem_queue&) = delete;

    virtual void selected_action(int position) = 0;
    virtual void after_clear_action_hook() {}

    bool initialize(Vwxhelper_repository* repository, const std::string& menuitem_queue_popupmenu_key,
                    const std::string& menuitem_clear_key, const std::string& menuitem_keybase,
                    bool clear_item_first);
    void push_front_entry_with_keep_capacity(const std::string& entry);
    void re_push_front_entry_by_position(int position);
    void erase_entry_by_position(int position);
    void clear();
    std::string get_display_entry_by_position(int position) const;
    bool is_entry_valid(int position) const
    {
        return position >= 0 && position < int(m_entries.size());
    }
    int get_current_entry_size() const { return int(m_entries.size()); }
    int get_entry_capacity() const { return m_capacity; }
    void update_display();
    Vwxhelper_repository* peek_repository() const { return m_repository; }

    void rebuild_menu();
    void detach_all();
    void attach_clear_item();
    void attach_separator_item();
    void set_enable_clear_entry(bool enable);

private:
    Vwxhelper_repository* m_repository;
    int m_capacity;
    std::string m_popup_key;
    std::string m_clear_key;
    std::string m_keybase;
    std::vector<std::string> m_item_ids;
    std::vector<Vwxhelper_menu*> m_items;
    Vwxhelper_menu* m_popup;
    Vwxhelper_menu* m_clear_item;
    std::deque<std::string> m_entries;
    std::vector<std::unique_ptr<Vwxhelper_functor>> m_functors;
    std::string m_separator_id;
    bool m_clear_item_first;
};

} // namespace VWXHELPER
} // namespace QV

#endif
