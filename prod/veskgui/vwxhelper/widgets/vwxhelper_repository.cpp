/*
 * Builds the wx menu bar, menus, menu items, accelerators and tab notebooks that a resource text
 * describes. import checks the header, scans the tokens once for lexer errors, then reads the text
 * again and hands it over block by block: 'new' makes an object, 'modify' puts things under one.
 * Made objects are entered by id in a map for their kind, and their type name in m_symbols decides
 * what an 'add' line may put there. The text must therefore make an object before it refers to it.
 * The parsers leave error text in m_message and return false.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/core/vwxhelper_wxidmanager.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <wx/frame.h>

#include <cstdlib>

namespace QV {
namespace VWXHELPER {

namespace {

const char* const PREFIX = "Error! Vwxhelper_repository::";
// A text shorter than this is refused even when its header is right: "# zever 1" with its line end
// is 10 characters, so at least 14 more must follow.
const std::size_t HEADER_CHECK_LENGTH = 24;

// The start of an error message that names the method: prefix("import") gives "Error!
// Vwxhelper_repository::import: ".
std::string prefix(const char* operation) { return std::string(PREFIX) + operation + ": "; }

typedef Vwxhelper_lex Lex;

// A label as the toolkit can show it: it takes a tab for the start of a shortcut text (the
// accelerator writes those itself) and refuses an empty label on anything but a separator.
std::string toolkit_label(const std::string& label)
{
    // Works on a copy: "Open\tFile" comes back as "Open File", and an empty label comes back as
    // one space.
    std::string shown = label;
    for (char& c : shown)
        if (c == '\t')
            c = ' ';
    return shown.empty() ? std::string(" ") : shown;
}

// The object entered under id, or null.
template <class Table>
typename Table::mapped_type find_or_null(const Table& table, const std::string& id)
{
    // Looks up with find, since operator[] would enter a null pointer for an unknown id and cannot
    // be used on a const table.
    auto found = table.find(id);
    return found == table.end() ? nullptr : found->second;
}

} // namespace

// The uid goes with the text id whenever a wx id is asked for, so the number belongs to this
// repository's use of that id. Objects made by import are given m_main_window as it stands at that
// moment; a window set afterwards is not passed on to them here.
Vwxhelper_repository::Vwxhelper_repository()
    : m_repository_uid(Vwxhelper_wxidmanager::instance()->get_repository_uid()),
      m_main_window(nullptr), m_modified_id("<none>")
{
}

// Takes things down in order: functors and accelerators, which refer to menus, go before the
// menus, and the toolkit menus are dealt with apart from their Vwxhelper_menu wrappers. The maps
// hold plain pointers, so clearing them at the end frees no object.
Vwxhelper_repository::~Vwxhelper_repository()
{
    m_functors.clear();
    m_owned_accelerators.clear();
    // Toolkit menus of menus that hang nowhere belong to nobody else.
    std::vector<wxMenu*> loose;
    // The toolkit pointers are gathered while the wrappers still exist, because only a wrapper can
    // tell whether its menu hangs somewhere. An inserted menu is left out: the bar or menu that
    // holds it deletes it, and deleting it here too would free it twice.
    for (const auto& menu : m_owned_menus)
        if (menu->peek_wxmenu() && !menu->is_inserted())
            loose.push_back(menu->peek_wxmenu());
    m_owned_menus.clear();
    for (wxMenu* menu : loose)
        delete menu;
    // A frame destroys the menu bar attached to it, so only a bar without a frame is deleted here.
    // Deleting a bar also deletes the menus appended to it.
    for (wxMenuBar* bar : m_owned_menubars)
        if (!bar->GetFrame())
            delete bar;
    m_menubars.clear();
    m_menus.clear();
    m_tabnotebooks.clear();
    m_accelerators.clear();
    m_symbols.clear();
}

// Writes what has gathered in m_message but does not empty it; clear_message is a separate step,
// taken where a message must start afresh.
void Vwxhelper_repository::log_message() { Vwxhelper_log::instance()->out(m_message.str()); }

// The id set here is the target that the add_... methods read from m_modified_id. It stays set
// after the 'modify' block ends, until the next one replaces it.
void Vwxhelper_repository::set_current_modified_id(const std::string& id)
{
    Vwxhelper_log::instance()->vout("Vwxhelper_repository::set_current_modified_id to [" + id + "]\n");
    m_modified_id = id;
}

// Gives an empty string for an unknown id, which matches none of the parent types parse_add_line
// compares it with.
std::string Vwxhelper_repository::get_symbol_typename(const std::string& id) const
{
    auto found = m_symbols.find(id);
    return found == m_symbols.end() ? std::string() : found->second;
}

// Ids of all kinds share this one table, and the first entry wins: a later call with the same id
// logs a warning, changes nothing and returns false.
bool Vwxhelper_repository::add_symbol(const std::string& id, const std::string& type_name)
{
    if (m_symbols.count(id)) {
        Vwxhelper_log::instance()->out("Warning: symbol [" + id + "] exists.\n");
        return false;
    }
    m_symbols[id] = type_name;
    return true;
}

// Accepts a text that begins at its very first character with one of two magic words followed by
// version 1. It logs nothing itself; on failure the reason goes into message for the caller to
// use.
bool Vwxhelper_repository::check_header(const std::string& text, std::string& message)
{
    const std::string own = prefix("check_header");
    if (text.size() < HEADER_CHECK_LENGTH) {
        message = own + "resource string is too short. At least a header is needed.\n"
                        "for example, \"# zever 1\"\n";
        return false;
    }
    const std::string head = text.substr(0, HEADER_CHECK_LENGTH);
    for (const char* header : {"# zever ", "# yam "}) {
        if (head.compare(0, std::string(header).size(), header) != 0)
            continue;
        const std::string rest = vwxhelper_substring(head, header, "");
        // strtol stops at the first character that is not a digit, so resource text that follows
        // the number on the next line does no harm. With no number it yields 0, which is refused
        // as an unknown version.
        const long version = std::strtol(rest.c_str(), nullptr, 10);
        if (version == 1)
            return true;
        message = own + "Unknown version number " + std::to_string(version) + " (should be 1).\n";
        return false;
    }
    message = own + "can not find the magic. A header line, \"# zever 1\", is needed.\n";
    return false;
}

bool Vwxhelper_repository::import(const std::string& text)
{
    const std::string own = prefix("import");
    std::string header_message;
    if (!check_header(text, header_message)) {
        Vwxhelper_log::instance()->out(own + "illegal header. Is it a zider resouce file?\n" +
                                       header_message);
        return false;
    }
    std::string token;
    // The first pass makes nothing; it only runs through the tokens to the end. A lexer error
    // anywhere in the text is thus found before any object exists, while a parse error in the
    // second pass leaves behind whatever the earlier blocks made.
    m_lex.set_input_string(text);
    for (;;) {
        const int code = m_lex.get_next_token(token);
        if (code == Lex::TOKEN_EOS)
            break;
        if (code == Lex::TOKEN_ERROR) {
            clear_message();
            m_message << "Error: " << m_lex.get_status() << " at line " << line() << "\n";
            log_message();
            return false;
        }
    }
    // The first pass has used up the input, so the text is set again to start from its beginning.
    m_lex.set_input_string(text);
    reset_parser();
    for (;;) {
        const int code = m_lex.get_next_token_with_skip_comment(token);
        if (code == Vwxhelper_repository_lex::TOKEN_NEW || code == Vwxhelper_repository_lex::TOKEN_MODIFY) {
            const bool ok = code == Vwxhelper_repository_lex::TOKEN_NEW ? parse_new_block()
                                                                         : parse_modify_block();
            // The block parsers only fill m_message, so it is logged here once they have failed,
            // and the import ends.
            if (!ok) {
                log_message();
                return false;
            }
            continue;
        }
        if (code == Lex::TOKEN_EOS)
            return true;
        clear_message();
        m_message << own << "parse error.\n"
                  << "unexpected token [" << token << "] at line " << line() << "\n";
        log_message();
    }
}

// Reads "new type id;" or "new type id with { ... };" after the word 'new' has been taken, then
// makes the object for the type. Duplicate ids are refused before anything is allocated, except
// for the menu bar, where a repeated line is accepted and has no effect.
bool Vwxhelper_repository::parse_new_block()
{
    const std::string own = prefix("parse_new_block");
    std::string type, id, terminator;
    const int type_code = m_lex.get_next_token(type);
    // Once a read gives a code at or below TOKEN_EOS, that code is handed down the chain instead
    // of reading further, so the single test below covers all three tokens.
    const int id_code = type_code > Lex::TOKEN_EOS ? m_lex.get_next_token(id) : type_code;
    const int end_code = id_code > Lex::TOKEN_EOS ? m_lex.get_next_token(terminator) : id_code;
    if (type_code <= Lex::TOKEN_EOS || id_code <= Lex::TOKEN_EOS || end_code <= Lex::TOKEN_EOS) {
        m_message << own << "expected 'new' widget-type identifier at line " << line() << ".\n";
        return false;
    }
    CONT::Dictionary options;
    if (terminator == "with") {
        if (!parse_with_option_block(options))
            return false;
    } else if (terminator != ";") {
        m_message << own << "expected ';' or 'with' at line " << line() << "\n";
        return false;
    }
    if (type == "GVMenuBar") {
        if (id != "menu-bar") {
            m_message << own << "expected 'menu-bar' after 'new GVMenuBar' "
                      << "in the current implementation" << line() << ".\n";
            return false;
        }
        if (m_menubars.count("menu-bar"))
            return true;
        wxMenuBar* bar = new wxMenuBar();
        m_owned_menubars.push_back(bar);
        return set_menubar("menu-bar", bar);
    }
    if (type == "GVMenu") {
        if (m_menus.count(id)) {
            m_message << "duplicated GVMenu [" << id << "] at " << line() << "\n";
            return false;
        }
        // Tested before a wx id is drawn or a toolkit menu made, so a refused menu uses up
        // neither. Only 'new GVMenu' counts towards the limit; items and separators made by 'add'
        // lines do not.
        if (m_made_menus >= MAX_MENUS) {
            m_message << own << "the repository holds " << MAX_MENUS << " menus already; GVMenu ["
                      << id << "] at line " << line() << " is not made.\n";
            return false;
        }
        ++m_made_menus;
        const int wxid = Vwxhelper_wxidmanager::instance()->get_wxid(m_repository_uid, id);
        // The wrapper is put in the owning list first and entered by plain pointer afterwards, so
        // it is freed with the repository even if the entry is refused. Its display name "GVMenu:"
        // plus id serves until an 'add' line under another menu gives it a label.
        m_owned_menus.emplace_back(
            new Vwxhelper_menu(id, "GVMenu:" + id, wxid, new wxMenu(), m_main_window));
        return set_vwxhelpermenu(m_owned_menus.back().get());
    }
    if (type == "GVAccelerator") {
        if (m_accelerators.count(id)) {
            m_message << "duplicated GVAccelerator [" << id << "] " << line() << ".\n";
            return false;
        }
        m_owned_accelerators.emplace_back(
            new Vwxhelper_accelerator(id, m_main_window, m_repository_uid));
        m_owned_accelerators.back()->set_configuration(options);
        return set_accelerator_map(m_owned_accelerators.back().get());
    }
    if (type == "GVTabNotebook") {
        if (m_tabnotebooks.count(id)) {
            m_message << "duplicated GVTabNotebook [" << id << "] at line " << line() << "\n";
            return false;
        }
        Vwxhelper_tabnotebook* notebook =
            new Vwxhelper_tabnotebook(id, m_main_window, 400, 300, m_repository_uid);
        // The options go in before the notebook is registered, because set_tabnotebook_and_tabs
        // walks the tabs it has at that moment and refuses a notebook with none.
        notebook->apply_options(options);
        return set_tabnotebook_and_tabs(notebook);
    }
    m_message << own << "unexpedted token [" << type << "]. lexer status " << m_lex.get_status()
              << " at line " << line() << ".\n";
    return false;
}

// Reads "modify id { add ... };" after the word 'modify'. The id is not looked up here: an unknown
// one shows itself at the first 'add' line, which then finds no valid parent.
bool Vwxhelper_repository::parse_modify_block()
{
    const std::string own = prefix("parse_modify_block");
    std::string id, token;
    if (m_lex.get_next_token(id) != Lex::TOKEN_IDENTIFIER) {
        m_message << own << "expected modified-is after 'modify' at line " << line() << ".\n";
        return false;
    }
    if (m_lex.get_next_token(token) != Lex::TOKEN_OPEN_BRACE) {
        m_message << own << "expected '{' after 'modify " << id << "' at line " << line() << ".\n";
        return false;
    }
    set_current_modified_id(id);
    if (!parse_add_block())
        return false;
    if (m_lex.get_next_token(token) != Lex::TOKEN_SEMICOLON) {
        m_message << own << "expected ';' after '}' at line " << line() << ".\n";
        return false;
    }
    return true;
}

// Takes 'add' lines up to the closing brace, which it consumes; the semicolon after it is left for
// parse_modify_block. An empty block such as "modify x { };" fails, since the count is still 0.
bool Vwxhelper_repository::parse_add_block()
{
    const std::string own = prefix("parse_add_block");
    int count = 0;
    bool ok = false;
    for (;;) {
        std::string token;
        const int code = m_lex.get_next_token_with_skip_comment(token);
        if (code == Vwxhelper_repository_lex::TOKEN_ADD) {
            if (!parse_add_line()) {
                ok = false;
                break;
            }
            ++count;
            continue;
        }
        if (code == Lex::TOKEN_CLOSE_BRACE) {
            ok = true;
            break;
        }
        m_message << own << "expected 'add' or '}' in 'modify' (add_block), but [" << token
                  << "] at line " << line() << ".\n";
        ok = false;
        break;
    }
    if (count == 0) {
        m_message << own << "expected at least one 'add' line in 'modify' at line " << line() << ".\n";
        ok = false;
    }
    return ok;
}

// Reads, after the word 'add', a line such as: GVMenuItem item-open = "Open" with { ... }; and
// picks the method that adds it from the type of the object being modified. A GVMenuBar takes only
// GVMenu, a GVMenu takes menus, items and separators, and for a tab the widget type is passed on
// to the notebook.
bool Vwxhelper_repository::parse_add_line()
{
    const std::string own = prefix("parse_add_line");
    std::string type, id, equal, label_token, terminator;
    const int type_code = m_lex.get_next_token(type);
    const int id_code = type_code > Lex::TOKEN_EOS ? m_lex.get_next_token(id) : type_code;
    if (type_code <= Lex::TOKEN_EOS || id_code <= Lex::TOKEN_EOS) {
        m_message << own << "expected 'add' widget-type id '=' name ... at line " << line() << ".\n";
        return false;
    }
    const int equal_code = m_lex.get_next_token(equal);
    const int label_code = equal_code > Lex::TOKEN_EOS ? m_lex.get_next_token(label_token) : equal_code;
    const int end_code = label_code > Lex::TOKEN_EOS ? m_lex.get_next_token(terminator) : label_code;
    if (equal_code <= Lex::TOKEN_EOS || label_code <= Lex::TOKEN_EOS || end_code <= Lex::TOKEN_EOS ||
        equal_code != Lex::TOKEN_EQUAL) {
        m_message << own << "expected '=' in 'add' at line " << line() << ".\n";
        return false;
    }
    CONT::Dictionary options;
    if (terminator == "with") {
        if (!parse_with_option_block(options))
            return false;
    } else if (terminator != ";") {
        m_message << own << "expected ';' or 'with' in 'add' at line " << line() << ".\n";
        return false;
    }
    const std::string parent_type = get_symbol_typename(m_modified_id);
    std::string label;
    Vwxhelper_lex::strip_doublequotes(label_token, label);
    if (parent_type == "GVMenuBar") {
        if (type == "GVMenu") {
            // The result of adding a menu is not looked at, here or under another menu: one that
            // cannot be added leaves its parent as it was and the import goes on. A failed item,
            // separator or tab widget ends the import.
            add_menu_to_menubar(id, label, options);
            return true;
        }
        m_message << own << "GVMenuBar can only accept GVMenu widget. [" << id
                  << "] can not add. line = " << line() << ".\n";
        return false;
    }
    if (parent_type == "GVMenu") {
        if (type == "GVMenu") {
            add_menu_to_menu(id, label, options);
            return true;
        }
        if (type == "GVMenuItem")
            return add_menuitem_to_menu(id, label, options);
        if (type == "GVMenuSeparator")
            return add_menuseparator_to_menu(id, label);
        m_message << own << "unknown vwxhelper_widget_type [" << type << "] to add GVMenu at line "
                  << line() << ".\n";
        return false;
    }
    if (parent_type == "GVTabNotebook.Tab")
        return add_io_widget_to_one_tab(type, id, label, options);
    m_message << own << type << " [" << id << "] has no valid parent at line " << line() << ".\n";
    return false;
}

// Reads "{ key = "value"; ... };" after the word 'with' and consumes the last semicolon too, so
// callers must not expect another one. At least one option line is needed.
bool Vwxhelper_repository::parse_with_option_block(CONT::Dictionary& options)
{
    const std::string own = prefix("parse_with_option_block");
    std::string token;
    if (m_lex.get_next_token(token) != Lex::TOKEN_OPEN_BRACE) {
        m_message << own << "expected '{' after 'with' at line " << line() << ".\n";
        return false;
    }
    int count = 0;
    bool ok = false;
    for (;;) {
        const int code = m_lex.get_next_token_with_skip_comment(token);
        if (code == Lex::TOKEN_IDENTIFIER) {
            if (!parse_option_line(token, options))
                break;
            ++count;
            continue;
        }
        if (code == Lex::TOKEN_CLOSE_BRACE) {
            ok = true;
            break;
        }
        m_message << own << "expected 'identifier' or '}' in 'with option' block";
        break;
    }
    if (m_lex.get_next_token(token) != Lex::TOKEN_SEMICOLON) {
        m_message << own << "expected ';' after 'with {...}'";
        ok = false;
    }
    if (count == 0) {
        m_message << own << "expected at least one 'with option' line in 'with'";
        ok = false;
    }
    if (!ok) {
        // The messages of this method are written without a position, so the line number is added
        // once here, after whichever of them applied.
        m_message << " at line " << line() << ".\n";
        return false;
    }
    return true;
}

// Reads the rest of one option after its key, including the semicolon. Strings that follow one
// another are joined with nothing between them, so a long value can be spread over lines: key =
// "ab" "cd"; gives abcd. With no string at all the value is empty and is still accepted.
bool Vwxhelper_repository::parse_option_line(const std::string& key, CONT::Dictionary& options)
{
    const std::string own = prefix("parse_option_line");
    std::string token;
    if (m_lex.get_next_token(token) != Lex::TOKEN_EQUAL) {
        m_message << own << "expected '=' after id (" << key << ") in option line." << line() << ".\n";
        return false;
    }
    std::string value;
    for (;;) {
        const int code = m_lex.get_next_token_with_skip_comment(token);
        if (code == Lex::TOKEN_STRING) {
            std::string inner;
            Vwxhelper_lex::strip_doublequotes(token, inner);
            value += inner;
            continue;
        }
        if (code == Lex::TOKEN_SEMICOLON)
            break;
        m_message << own << "expected \"value\" after after '" << key << " = ' at line " << line()
                  << ".\n";
        return false;
    }
    Vwxhelper_log::instance()->vout("Verbose: accepted option: {" + key + ", " + value + "}\n");
    options.insert(key, CONT::Dictionary_value(value));
    return true;
}

// Finds a menu made by an earlier 'new GVMenu', or writes the reason to m_message and gives null.
// The caller passes its own prefix so that the message names it. Both the type name and the menu
// table must agree on the id.
Vwxhelper_menu* Vwxhelper_repository::existing_menu(const std::string& own, const std::string& id)
{
    Vwxhelper_menu* menu = get_symbol_typename(id) == "GVMenu" ? peek_vwxhelpermenu(id) : nullptr;
    if (!menu)
        m_message << own << "GVMenu [" << id << "] does not exist at line " << line() << ".\n";
    return menu;
}

bool Vwxhelper_repository::add_menu_to_menubar(const std::string& id, const std::string& label,
                                               CONT::Dictionary& options)
{
    const std::string own = prefix("add_menu_to_menubar");
    Vwxhelper_menu* menu = existing_menu(own, id);
    if (!menu)
        return false;
    wxMenuBar* bar = peek_menubar(m_modified_id);
    if (!bar)
        return false;
    if (menu->is_inserted()) {
        // The toolkit cannot show one menu in two places.
        Vwxhelper_log::instance()->out(own + "GVMenu [" + id + "] is inserted already at line " +
                                       line() + ".\n");
        return false;
    }
    menu->set_configuration(options);
    // The bar owns the toolkit menu from Append on. The wrapper is told so right after, as the
    // destructor relies on is_inserted to leave such menus alone.
    bar->Append(menu->peek_wxmenu(), to_wx(toolkit_label(label)));
    menu->set_in_menu_bar(true);
    return true;
}

bool Vwxhelper_repository::add_menu_to_menu(const std::string& id, const std::string& label,
                                            CONT::Dictionary& options)
{
    const std::string own = prefix("add_menu_to_menu");
    Vwxhelper_menu* menu = existing_menu(own, id);
    if (!menu)
        return false;
    Vwxhelper_menu* parent = peek_vwxhelpermenu(m_modified_id);
    if (!parent)
        return false;
    // The parent gives its reason for refusing as text, and an empty text means the menu may go
    // in. Asking first keeps the label of a refused menu unchanged.
    const std::string refused = parent->refuse_insertion(menu);
    if (!refused.empty()) {
        Vwxhelper_log::instance()->out(own + refused + " line " + line() + ".\n");
        return false;
    }
    menu->set_display_name(toolkit_label(label));
    if (!parent->insert_menu(m_main_window, menu))
        return false;
    menu->set_configuration(options);
    return true;
}

// Makes an item, inserts it in the menu being modified, then binds what its options name: a popup
// menu or a dialog, but not both, and a shortcut key. The popup, dialog and accelerator must have
// been made earlier in the text. A failure after the insertion ends the import with the item
// already in the menu.
bool Vwxhelper_repository::add_menuitem_to_menu(const std::string& id, const std::string& label,
                                                CONT::Dictionary& options)
{
    const std::string own = prefix("add_menuitem_to_menu");
    Vwxhelper_log* log = Vwxhelper_log::instance();
    Vwxhelper_menu* parent = peek_vwxhelpermenu(m_modified_id);
    if (!parent)
        return false;
    const int wxid = Vwxhelper_wxidmanager::instance()->get_wxid(m_repository_uid, id);
    const bool checkable = options.is_defined("CHECKABLE") && options.get<bool>("CHECKABLE", false);
    const bool check_value =
        options.is_defined("CHECKVALUE") && options.get<bool>("CHECKVALUE", false);
    // Owned from the start, so the item is freed with the repository even if the parent refuses
    // it. It is not entered in m_menus or m_symbols here, so a 'modify' block cannot name it the
    // way it names a GVMenu.
    m_owned_menus.emplace_back(
        new Vwxhelper_menu(id, toolkit_label(label), wxid, checkable, check_value));
    Vwxhelper_menu* item = m_owned_menus.back().get();
    if (!parent->insert_menu(m_main_window, item))
        return false;
    if (options.is_defined("POPUPMENU")) {
        log->vout("GVMenuItem: option PopupMenu is defined.\n");
        const std::string popup_id = options.get<std::string>("POPUPMENU", "");
        Vwxhelper_menu* popup = peek_vwxhelpermenu(popup_id);
        if (!popup) {
            m_message << own << "no POPUPMENU [" << popup_id << "] resident at line " << line() << "\n";
            return false;
        }
        // The repository keeps the functor and the item gets only a plain pointer to it, so the
        // functor must stay in m_functors as long as the item may be chosen.
        m_functors.emplace_back(
            new Vwxhelper_class_member_functor_arg1<Vwxhelper_menu*, void (Vwxhelper_menu::*)(const wxPoint&),
                                                    wxPoint>(popup, &Vwxhelper_menu::popup_menu,
                                                             wxDefaultPosition));
        item->set_functor_ref(m_functors.back().get());
    }
    if (options.is_defined("DIALOG")) {
        log->vout("GVMenuItem: option DIALOG is defined.\n");
        if (options.is_defined("POPUPMENU")) {
            m_message << "Error! Vwxhelper_repository::import:\n"
                      << "Can not exists both POPUPMENU and DIALOG at line " << line() << "\n";
            log_message();
            return false;
        }
        const std::string dialog_id = options.get<std::string>("DIALOG", "");
        Vwxhelper_tabnotebook* notebook = peek_tabnotebook(dialog_id);
        if (!notebook) {
            m_message << own << "no DIALOG [" << dialog_id << "] resident at line " << line() << "\n";
            return false;
        }
        m_functors.emplace_back(new_functor(notebook, &Vwxhelper_tabnotebook::show));
        item->set_functor_ref(m_functors.back().get());
    }
    if (options.is_defined("ACCELKEY")) {
        log->vout("GVMenuItem: option ACCELKEY is defined.\n");
        // Shortcuts go to the accelerator whose id is exactly "accelerator"; one made under
        // another id is not used by this option.
        Vwxhelper_accelerator* accelerator = peek_accelerator_map("accelerator");
        if (!accelerator) {
            m_message << own << "no accelerator resident at line " << line() << "\n";
            return false;
        }
        const Vwxhelper_key_sequence sequence(options.get<std::string>("ACCELKEY", ""),
                                              accelerator->get_key_sequence_default_format());
        if (!accelerator->add_accelerator(sequence, item))
            return false;
    }
    item->set_configuration(options);
    return true;
}

bool Vwxhelper_repository::add_menuseparator_to_menu(const std::string& id, const std::string& label)
{
    Vwxhelper_log::instance()->vout("Verbose: adding GVMenuSeparator [" + id + "]\n");
    Vwxhelper_menu* parent = peek_vwxhelpermenu(m_modified_id);
    if (!parent)
        return false;
    // A separator draws no number from the id manager, and its label is passed on as written,
    // since a separator may have an empty one.
    m_owned_menus.emplace_back(new Vwxhelper_menu(id, label, -2, false, false));
    return parent->insert_separator(m_owned_menus.back().get());
}

// The id in m_modified_id is the full id of the tab. The part before its dot finds the notebook,
// and the full id then tells the notebook which tab is meant. What the notebook writes to errors
// is added to the message.
bool Vwxhelper_repository::add_io_widget_to_one_tab(const std::string& type, const std::string& id,
                                                    const std::string& label,
                                                    CONT::Dictionary& options)
{
    Vwxhelper_log::instance()->vout("Verbose: adding vwxhelper_widget to a tab\n");
    Vwxhelper_tabnotebook* notebook = peek_tabnotebook_by_full_tabid(m_modified_id);
    std::stringstream errors;
    if (!notebook ||
        !notebook->new_add_io_widget_to_tab(m_modified_id, type, id, label, options, errors)) {
        m_message << prefix("add_io_widget_to_one_tab")
                  << "cannot add single io widget to tabnote. Type = [" << type << "], id = [" << id
                  << "] at line " << line() << "\n"
                  << errors.str() << "\n";
        return false;
    }
    return true;
}

// Puts an object in the table of its kind and its type name in m_symbols. Only a duplicate in the
// same table is refused; an id already used by another kind is entered, but m_symbols keeps the
// earlier type name. The table takes no ownership, so a refused object stays with the caller.
template <class Object>
bool Vwxhelper_repository::enter_once(std::map<std::string, Object*>& table, const std::string& id,
                                      Object* object, const char* caller, const char* kind)
{
    if (table.count(id)) {
        m_message << prefix(caller) << kind << " [" << id << "] already exists.\n";
        return false;
    }
    table[id] = object;
    add_symbol(id, kind);
    Vwxhelper_log::instance()->vout(std::string("Verbose: ") + caller + ": " + id + "\n");
    return true;
}

// A second bar under "menu-bar" counts as success but is not taken: the first one stays in the
// table and the caller keeps the new one. A duplicate under any other id is refused by enter_once.
bool Vwxhelper_repository::set_menubar(const std::string& id, wxMenuBar* bar)
{
    if (id == "menu-bar" && m_menubars.count(id))
        return true;
    return enter_once(m_menubars, id, bar, "set_menubar", "GVMenuBar");
}

bool Vwxhelper_repository::set_vwxhelpermenu(Vwxhelper_menu* menu)
{
    return enter_once(m_menus, menu->get_id(), menu, "set_menu", "GVMenu");
}

bool Vwxhelper_repository::set_accelerator_map(Vwxhelper_accelerator* accelerator)
{
    return enter_once(m_accelerators, accelerator->get_id(), accelerator, "set_accelerator",
                      "GVAccelerator");
}

// Enters the notebook and then the ids of its tabs, so that a 'modify' block can name a tab. On
// failure nothing is taken back: the notebook and the tabs entered before the clash remain.
bool Vwxhelper_repository::set_tabnotebook_and_tabs(Vwxhelper_tabnotebook* notebook)
{
    const std::string own = prefix("set_tabnotebook");
    const std::string id = notebook->get_id();
    if (!enter_once(m_tabnotebooks, id, notebook, "set_tabnotebook", "GVTabNotebook"))
        return false;
    if (notebook->size() == 0) {
        m_message << own << "GVTabNotebook [" << id << "] has no tabs.\n";
        return false;
    }
    for (auto tab = notebook->begin(); tab != notebook->end(); ++tab) {
        // Checked directly rather than through add_symbol, which would only warn: a tab id that is
        // already in use is an error here.
        if (m_symbols.count(tab->first)) {
            m_message << own << "GVTabNotebook.Tab [" << tab->first << "] already exists.\n";
            return false;
        }
        m_symbols[tab->first] = "GVTabNotebook.Tab";
        Vwxhelper_log::instance()->vout("Verbose: tab: " + tab->first + "\n");
    }
    return true;
}

wxMenuBar* Vwxhelper_repository::peek_menubar(const std::string& id) const
{
    return find_or_null(m_menubars, id);
}

Vwxhelper_menu* Vwxhelper_repository::peek_vwxhelpermenu(const std::string& id) const
{
    return find_or_null(m_menus, id);
}

Vwxhelper_accelerator* Vwxhelper_repository::peek_accelerator_map(const std::string& id) const
{
    return find_or_null(m_accelerators, id);
}

Vwxhelper_tabnotebook* Vwxhelper_repository::peek_tabnotebook(const std::string& id) const
{
    return find_or_null(m_tabnotebooks, id);
}

// Cuts the id at its first dot, so "settings.page.one" looks for the notebook "settings", and a
// notebook whose own id holds a dot cannot be found this way. An id without a dot is logged and
// gives null; an unknown notebook gives null without a message.
Vwxhelper_tabnotebook*
Vwxhelper_repository::peek_tabnotebook_by_full_tabid(const std::string& full_tab_id) const
{
    const std::size_t dot = full_tab_id.find('.');
    if (dot == std::string::npos) {
        Vwxhelper_log::instance()->out(prefix("peek_tabnotebook_by_full_tabid") + "[" + full_tab_id +
                                       "] is not in full tab id format.\n");
        return nullptr;
    }
    const std::string notebook_id = full_tab_id.substr(0, dot);
    Vwxhelper_log::instance()->vout("tabnoteid = " + notebook_id + " from " + full_tab_id + "\n");
    return peek_tabnotebook(notebook_id);
}

Vwxhelper_tab* Vwxhelper_repository::peek_tab_by_full_tabid(const std::string& full_tab_id) const
{
    // Tested here as well, so that the log names this method and the bad id is reported once.
    if (full_tab_id.find('.') == std::string::npos) {
        Vwxhelper_log::instance()->out(prefix("peek_tab_by_full_tabid") + "[" + full_tab_id +
                                       "] is not in full tab id format.\n");
        return nullptr;
    }
    Vwxhelper_tabnotebook* notebook = peek_tabnotebook_by_full_tabid(full_tab_id);
    // The notebook is asked with the whole id, not just the part after the dot, as its tabs are
    // listed under full ids.
    return notebook ? notebook->peek_tab(full_tab_id) : nullptr;
}

} // namespace VWXHELPER
} // namespace QV
