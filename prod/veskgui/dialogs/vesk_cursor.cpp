/*
 * Keeps the mouse cursor of several windows in step and lets busy periods nest. The manager
 * forwards set, push and pop to its registered clients, and each client has its own stack and base
 * shape, so a window returns to the shape it had before. A client registers itself on construction
 * and leaves on destruction. A token ties one push to one pop through its scope.
 */
#include "prod/veskgui/dialogs/vesk_cursor.h"

#include <wx/image.h>
#include <wx/window.h>

#include <algorithm>

namespace QV {
namespace VESKGUI {

// A white double-headed arrow with a black outline along the diagonal from the top left to
// the bottom right; the other diagonal is its mirror image.
const char* const Cursor_mgr::s_gtk_cursor_diagonal_NWSE_bits[] = {
    "17 17 3 1",
    "  c None",
    ". c black",
    "X c gray100",
    "........         ",
    ".XXXXXX.         ",
    ".XXXXX.          ",
    ".XXXX.           ",
    ".XXXXX.          ",
    ".XX.XXX.         ",
    ".X.  .XX.        ",
    "..    .XX.       ",
    "       .XX.      ",
    "        .XX.    .",
    "         .XX.  ..",
    "          .XXX.X.",
    "           .XXXX.",
    "          .XXXXX.",
    "         .XXXXXX.",
    "         ........",
    "                 "};

// The picture rows are those of the other array in reverse order, so a change to one needs the
// same change in the other.
const char* const Cursor_mgr::s_gtk_cursor_diagonal_NESW_bits[] = {
    "17 17 3 1",
    "  c None",
    ". c black",
    "X c gray100",
    "                 ",
    "         ........",
    "         .XXXXXX.",
    "          .XXXXX.",
    "           .XXXX.",
    "          .XXX.X.",
    "         .XX.  ..",
    "        .XX.    .",
    "       .XX.      ",
    "..    .XX.       ",
    ".X.  .XX.        ",
    ".XX.XXX.         ",
    ".XXXXX.          ",
    ".XXXX.           ",
    ".XXXXX.          ",
    ".XXXXXX.         ",
    "........         "};

Cursor_mgr* Cursor_mgr::instance()
{
    static Cursor_mgr manager;
    return &manager;
}

// One slot per shape, which relies on cursor_wait being the highest value. The slots start empty
// and get_cursor fills them on demand.
Cursor_mgr::Cursor_mgr() : m_cursors(cursor_wait + 1) {}

const wxCursor& Cursor_mgr::get_cursor(Vesk_cursor shape)
{
    // Values out of range use the arrow's slot, so 42 yields the arrow and the index stays valid.
    const int index = shape >= cursor_none && shape <= cursor_wait ? int(shape) : int(cursor_arrow);
    wxCursor& cursor = m_cursors[size_t(index)];
    if (cursor.IsOk())
        return cursor;
    switch (index) {
    case cursor_none: cursor = wxCursor(wxCURSOR_BLANK); break;
    case cursor_hand: cursor = wxCursor(wxCURSOR_HAND); break;
    case cursor_move: cursor = wxCursor(wxCURSOR_SIZING); break;
    case cursor_size_nwse:
    case cursor_size_nesw: {
        wxImage image(index == cursor_size_nwse ? s_gtk_cursor_diagonal_NWSE_bits
                                                : s_gtk_cursor_diagonal_NESW_bits);
        // The hot spot (8, 8) is the centre of the 17 by 17 picture.
        image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
        image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 8);
        cursor = wxCursor(image);
        break;
    }
    case cursor_size_ns: cursor = wxCursor(wxCURSOR_SIZENS); break;
    case cursor_size_we: cursor = wxCursor(wxCURSOR_SIZEWE); break;
    case cursor_no_entry: cursor = wxCursor(wxCURSOR_NO_ENTRY); break;
    case cursor_cross: cursor = wxCursor(wxCURSOR_CROSS); break;
    case cursor_wait: cursor = wxCursor(wxCURSOR_WAIT); break;
    default: cursor = wxCursor(wxCURSOR_ARROW); break;
    }
    return cursor;
}

// Leaves the stacks alone: a shape set during a busy period lasts only until the next pop. With
// hand as base, push wait, set cross, pop gives hand again.
void Cursor_mgr::set_cursor(Vesk_cursor shape)
{
    for (Cursor* client : m_clients)
        client->set_cursor(shape);
    do_set_cursor(shape);
}

void Cursor_mgr::push_cursor(Vesk_cursor shape)
{
    // The base is saved only by the first push; a nested one would overwrite it with the busy
    // shape.
    if (m_stack.empty())
        m_base = m_current;
    m_stack.push_back(shape);
    do_set_cursor(shape);
    for (Cursor* client : m_clients)
        client->push_cursor(shape);
}

Vesk_cursor Cursor_mgr::pop_cursor()
{
    // Returns before the clients are reached, so an unmatched pop changes nothing.
    if (m_stack.empty())
        return cursor_none;
    const Vesk_cursor top = m_stack.back();
    m_stack.pop_back();
    do_set_cursor(m_stack.empty() ? m_base : m_stack.back());
    for (Cursor* client : m_clients)
        client->pop_cursor();
    return top;
}

void Cursor_mgr::register_cursor_client(Cursor* client)
{
    m_clients.push_front(client);
    // Replays the pushes still open, so the newcomer is busy at once and has an entry for each
    // later pop.
    for (Vesk_cursor shape : m_stack)
        client->push_cursor(shape);
}

void Cursor_mgr::deregister_cursor_client(Cursor* client)
{
    auto before = m_clients.before_begin();
    // Erasing from a singly linked list needs the element in front, so before trails it by one.
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it, ++before)
        if (*it == client) {
            m_clients.erase_after(before);
            return;
        }
}

Cursor::Cursor(wxWindow* window) : m_window(window)
{
    Cursor_mgr::instance()->register_cursor_client(this);
}

// The manager keeps plain pointers and would otherwise call a dead object.
Cursor::~Cursor() { Cursor_mgr::instance()->deregister_cursor_client(this); }

const wxCursor& Cursor::get_cursor_from_id(Vesk_cursor shape)
{
    return Cursor_mgr::instance()->get_cursor(shape);
}

void Cursor::apply(Vesk_cursor shape)
{
    if (m_window)
        m_window->SetCursor(get_cursor_from_id(shape));
}

void Cursor::set_cursor(Vesk_cursor shape)
{
    // An unchanged shape is not applied again, so nested waits do not touch the window.
    if (shape == m_current)
        return;
    apply(shape);
    m_current = shape;
}

void Cursor::push_cursor(Vesk_cursor shape)
{
    if (m_stack.empty())
        m_base = m_current;
    m_stack.push_back(shape);
    set_cursor(shape);
}

Vesk_cursor Cursor::pop_cursor()
{
    if (m_stack.empty())
        return cursor_none;
    const Vesk_cursor top = m_stack.back();
    m_stack.pop_back();
    // From hand, two pushes of wait and two pops give wait, then hand.
    set_cursor(m_stack.empty() ? m_base : m_stack.back());
    return top;
}

Cursor_token::Cursor_token(Vesk_cursor shape) : m_shape(shape)
{
    Cursor_mgr::instance()->push_cursor(shape);
}

// Pops whatever is on top, so tokens must end in reverse order, as nested scopes do.
Cursor_token::~Cursor_token() { Cursor_mgr::instance()->pop_cursor(); }

} // namespace VESKGUI
} // namespace QV
