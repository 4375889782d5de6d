// One logical mouse cursor for all of the editor's canvas windows. Code sets the shape (hover
// feedback) or pushes and pops it (busy periods); the manager forwards every change to each
// registered window client, which applies it to its window.
//
//   Cursor cursor(canvas);                 // for the life of the canvas's owner
//   { Wait_cursor busy; open_project(); }  // every client shows the busy cursor meanwhile
#ifndef PROD_VESKGUI_DIALOGS_VESK_CURSOR_H
#define PROD_VESKGUI_DIALOGS_VESK_CURSOR_H

#include <wx/cursor.h>

#include <deque>
#include <forward_list>
#include <vector>

class wxWindow;

namespace QV {
namespace VESKGUI {

enum Vesk_cursor : int {
    cursor_none = 0,
    cursor_arrow = 1,
    cursor_hand = 2,
    cursor_move = 3,
    cursor_size_nwse = 4,
    cursor_size_nesw = 5,
    cursor_size_ns = 6,
    cursor_size_we = 7,
    cursor_no_entry = 8,
    cursor_cross = 9,
    cursor_wait = 10
};

class Cursor;

class Cursor_mgr {
public:
    static Cursor_mgr* instance();

    void set_cursor(Vesk_cursor shape);
    void push_cursor(Vesk_cursor shape);
    // The popped shape; cursor_none (0) when nothing was pushed.
    Vesk_cursor pop_cursor();
    // A new client takes every pushed shape at once.
    void register_cursor_client(Cursor* client);
    void deregister_cursor_client(Cursor* client);
    void do_set_cursor(Vesk_cursor shape) { m_current = shape; }

    Vesk_cursor get_current() const { return m_current; }
    size_t depth() const { return m_stack.size(); }
    // The toolkit cursor of a shape.
    const wxCursor& get_cursor(Vesk_cursor shape);

    static const char* const s_gtk_cursor_diagonal_NWSE_bits[];
    static const char* const s_gtk_cursor_diagonal_NESW_bits[];

private:
    Cursor_mgr();

    std::forward_list<Cursor*> m_clients;
    Vesk_cursor m_current = cursor_arrow;
    std::vector<Vesk_cursor> m_stack;
    Vesk_cursor m_base = cursor_arrow;
    std::vector<wxCursor> m_cursors; // by shape, made on first use
};

// The client of one window; destroyed before its window.
class Cursor {
public:
    explicit Cursor(wxWindow* window);
    virtual ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void set_cursor(Vesk_cursor shape);
    void push_cursor(Vesk_cursor shape);
    Vesk_cursor pop_cursor();
    static const wxCursor& get_cursor_from_id(Vesk_cursor shape);

    Vesk_cursor get_current() const { return m_current; }

protected:
    // Puts the shape on the window.
    virtual void apply(Vesk_cursor shape);

private:
    wxWindow* m_window;
    Vesk_cursor m_current = cursor_arrow;
    Vesk_cursor m_base = cursor_arrow;
    std::deque<Vesk_cursor> m_stack;
};

// Pushes a shape for its lifetime.
class Cursor_token {
public:
    explicit Cursor_token(Vesk_cursor shape);
    ~Cursor_token();
    Cursor_token(const Cursor_token&) = delete;
    Cursor_token& operator=(const Cursor_token&) = delete;
    Vesk_cursor shape() const { return m_shape; }

private:
    Vesk_cursor m_shape;
};

class Wait_cursor {
public:
    Wait_cursor() : m_token(cursor_wait) {}

private:
    Cursor_token m_token;
};

} // namespace VESKGUI
} // namespace QV

#endif
