#include "preview/shared/vwxhelper/core/vwxhelper_key_sequence.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VWXHELPER {

std::unordered_map<std::string, int> Vwxhelper_key_sequence::m_wxsym2wxcode;
std::unordered_map<int, std::string> Vwxhelper_key_sequence::m_wxcode2wxsym;
std::unordered_map<int, std::string> Vwxhelper_key_sequence::m_wxcode2wxshortcutsym;
std::unordered_map<std::string, int> Vwxhelper_key_sequence::m_x11sym2wxcode;

namespace {

// A named key: its toolkit names (the first is printed), X11 names and shortcut symbol.
struct Named_key {
    int code;
    const char* wx[2];
    const char* x11[2];
    const char* shortcut;
};

// The key codes are those the toolkit's WXK_ constants had when the shortcut settings were
// first written; stored preferences hold them.
const Named_key NAMED_KEYS[] = {
    {8, {"WXK_BACK"}, {"BackSpace"}, "Back"},
    {9, {"WXK_TAB"}, {"Tab"}, "Tab"},
    {13, {"WXK_RETURN"}, {"Return"}, "Return"},
    {27, {"WXK_ESCAPE"}, {"Escape"}, "Esc"},
    {32, {"WXK_SPACE"}, {"space"}, "Space"},
    {127, {"WXK_DELETE"}, {"Delete"}, "Delete"},
    {301, {"WXK_LBUTTON"}, {"LButton"}, "Lbutton"},
    {302, {"WXK_RBUTTON"}, {"RButton"}, "Rbutton"},
    {303, {"WXK_CANCEL"}, {"Cancel"}, "Cancel"},
    {304, {"WXK_MBUTTON"}, {"MButton"}, "Mbutton"},
    {305, {"WXK_CLEAR"}, {"Clear"}, "Clear"},
    {306, {"WXK_SHIFT"}, {}, "Shift"},
    {308, {"WXK_CONTROL"}, {}, "Control"},
    {309, {"WXK_MENU"}, {"Menu"}, "Menu"},
    {310, {"WXK_PAUSE"}, {"Pause"}, "Pause"},
    {311, {"WXK_CAPITAL"}, {"Caps_Lock"}, "Capital"},
    {312, {"WXK_END"}, {"End"}, "End"},
    {313, {"WXK_HOME"}, {"Home"}, "Home"},
    {314, {"WXK_LEFT"}, {"Left"}, "Left"},
    {315, {"WXK_UP"}, {"Up"}, "Up"},
    {316, {"WXK_RIGHT"}, {"Right"}, "Right"},
    {317, {"WXK_DOWN"}, {"Down"}, "Down"},
    {318, {"WXK_SELECT"}, {"Select"}, "Select"},
    {319, {"WXK_PRINT"}, {"Print"}, "Print"},
    {320, {"WXK_EXECUTE"}, {"Execute"}, "Execute"},
    {321, {"WXK_SNAPSHOT"}, {"Snapshot"}, "Snapshot"},
    {322, {"WXK_INSERT"}, {"Insert"}, "Insert"},
    {323, {"WXK_HELP"}, {"Help"}, "Help"},
    {334, {"WXK_MULTIPLY"}, {}, "*"},
    {335, {"WXK_ADD"}, {}, "+"},
    {336, {"WXK_SEPARATOR"}, {"Separator"}, "Separator"},
    {337, {"WXK_SUBTRACT"}, {}, "-"},
    {338, {"WXK_DECIMAL"}, {}, "Decimal"},
    {339, {"WXK_DIVIDE"}, {}, "/"},
    {364, {"WXK_NUMLOCK"}, {"Num_Lock"}, "Numlock"},
    {365, {"WXK_SCROLL"}, {"Scroll_Lock"}, "Scroll"},
    {366, {"WXK_PAGEUP", "WXK_PRIOR"}, {"Page_Up", "Prior"}, "PgUp"},
    {367, {"WXK_PAGEDOWN", "WXK_NEXT"}, {"Page_Down", "Next"}, "PgDn"},
    {368, {"WXK_NUMPAD_SPACE"}, {"KP_Space"}, "Space"},
    {369, {"WXK_NUMPAD_TAB"}, {"KP_Tab"}, "Tab"},
    {370, {"WXK_NUMPAD_ENTER"}, {"KP_Enter"}, "Enter"},
    {375, {"WXK_NUMPAD_HOME"}, {"KP_Home"}, "Home"},
    {376, {"WXK_NUMPAD_LEFT"}, {"KP_Left"}, "Left"},
    {377, {"WXK_NUMPAD_UP"}, {"KP_Up"}, "Up"},
    {378, {"WXK_NUMPAD_RIGHT"}, {"KP_Right"}, "Right"},
    {379, {"WXK_NUMPAD_DOWN"}, {"KP_Down"}, "Down"},
    {380, {"WXK_NUMPAD_PAGEUP", "WXK_NUMPAD_PRIOR"}, {"KP_Page_Up", "KP_Prior"}, "PgUp"},
    {381, {"WXK_NUMPAD_PAGEDOWN", "WXK_NUMPAD_NEXT"}, {"KP_Page_Down", "KP_Next"}, "PgDn"},
    {382, {"WXK_NUMPAD_END"}, {"KP_End"}, "End"},
    {383, {"WXK_NUMPAD_BEGIN"}, {"KP_Begin"}, "Begin"},
    {384, {"WXK_NUMPAD_INSERT"}, {"KP_Insert"}, "Insert"},
    {385, {"WXK_NUMPAD_DELETE"}, {"KP_Delete"}, "Delete"},
    {386, {"WXK_NUMPAD_EQUAL"}, {"KP_Equal"}, "="},
    {387, {"WXK_NUMPAD_MULTIPLY"}, {"KP_Multiply"}, "*"},
    {388, {"WXK_NUMPAD_ADD"}, {"KP_Add"}, "+"},
    {389, {"WXK_NUMPAD_SEPARATOR"}, {"KP_Separator"}, "Separator"},
    {390, {"WXK_NUMPAD_SUBTRACT"}, {"KP_Subtract"}, "-"},
    {391, {"WXK_NUMPAD_DECIMAL"}, {"KP_Decimal"}, "Decimal"},
    {392, {"WXK_NUMPAD_DIVIDE"}, {"KP_Divide"}, "/"},
};

// The numbered runs: numpad digits, function keys and numpad function keys.
struct Numbered_run {
    int first_code;
    int count;
    const char* wx_prefix;
    const char* x11_prefix;
    const char* shortcut_prefix;
    int first_number;
};

const Numbered_run NUMBERED_RUNS[] = {
    {324, 10, "WXK_NUMPAD", "KP_", "", 0},
    {340, 24, "WXK_F", "F", "F", 1},
    {371, 4, "WXK_NUMPAD_F", "KP_F", "F", 1},
};

enum Table { WX_NAMES, WX_CODES, SHORTCUTS, X11_NAMES };

void fill(Table table)
{
    for (int code = 32; code <= 126; ++code) {
        const std::string one(1, char(code));
        switch (table) {
        case WX_NAMES:
            Vwxhelper_key_sequence::m_wxsym2wxcode[one] = code;
            break;
        case X11_NAMES:
            Vwxhelper_key_sequence::m_x11sym2wxcode[one] = code;
            break;
        case WX_CODES:
            Vwxhelper_key_sequence::m_wxcode2wxsym[code] = code == 32 ? "WXK_SPACE" : one;
            break;
        case SHORTCUTS:
            Vwxhelper_key_sequence::m_wxcode2wxshortcutsym[code] =
                code == 32 ? std::string("Space")
                           : std::string(1, char(code >= 'a' && code <= 'z' ? code - 32 : code));
            break;
        }
    }
    for (const Named_key& key : NAMED_KEYS) {
        switch (table) {
        case WX_NAMES:
            for (const char* name : key.wx)
                if (name)
                    Vwxhelper_key_sequence::m_wxsym2wxcode[name] = key.code;
            break;
        case X11_NAMES:
            for (const char* name : key.x11)
                if (name)
                    Vwxhelper_key_sequence::m_x11sym2wxcode[name] = key.code;
            break;
        case WX_CODES:
            if (key.code != 32)
                Vwxhelper_key_sequence::m_wxcode2wxsym[key.code] = key.wx[0];
            break;
        case SHORTCUTS:
            if (key.code != 32)
                Vwxhelper_key_sequence::m_wxcode2wxshortcutsym[key.code] = key.shortcut;
            break;
        }
    }
    for (const Numbered_run& run : NUMBERED_RUNS)
        for (int i = 0; i < run.count; ++i) {
            const int code = run.first_code + i;
            const std::string number = std::to_string(run.first_number + i);
            switch (table) {
            case WX_NAMES:
                Vwxhelper_key_sequence::m_wxsym2wxcode[run.wx_prefix + number] = code;
                break;
            case X11_NAMES:
                Vwxhelper_key_sequence::m_x11sym2wxcode[run.x11_prefix + number] = code;
                break;
            case WX_CODES:
                Vwxhelper_key_sequence::m_wxcode2wxsym[code] = run.wx_prefix + number;
                break;
            case SHORTCUTS:
                Vwxhelper_key_sequence::m_wxcode2wxshortcutsym[code] = run.shortcut_prefix + number;
                break;
            }
        }
}

int fold_letter(int code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }

} // namespace

void Vwxhelper_key_sequence::init_wxsym2wxcode_tab() { fill(WX_NAMES); }
void Vwxhelper_key_sequence::init_wxcode2wxsym_tab() { fill(WX_CODES); }
void Vwxhelper_key_sequence::init_wxcode2wxshortcutsym_tab() { fill(SHORTCUTS); }
void Vwxhelper_key_sequence::init_x11sym2wxcode_tab() { fill(X11_NAMES); }

Vwxhelper_key_sequence::Vwxhelper_key_sequence(int keycode, int flag)
    : m_flag(0), m_keycode(NO_KEY)
{
    std::string flag_text;
    if (flag != 0)
        get_wxflagsymbol_from_wxmodifierflag(flag, flag_text);
    std::string name;
    if (!get_wxsymbol_from_wxkeycode(keycode, name)) {
        Vwxhelper_log::instance()->out("DEBUG: fail to find wxkeycode\n");
        return;
    }
    m_text = flag_text.empty() ? name : flag_text + "+" + name;
    m_flag = flag;
    m_keycode = keycode;
}

Vwxhelper_key_sequence::Vwxhelper_key_sequence(const std::string& text, const std::string& format)
    : m_flag(0), m_keycode(NO_KEY)
{
    set_key_sequence(text, format);
}

bool Vwxhelper_key_sequence::set_key_sequence(const std::string& text, const std::string& format)
{
    if (text.empty()) {
        m_text.clear();
        m_flag = 0;
        m_keycode = NO_KEY;
        return true;
    }
    if (format == "wxWidgets")
        return set_wx_key_sequence(text);
    if (format == "X11")
        return set_x11_key_sequence(text);
    Vwxhelper_log::instance()->out("Error! Vwxhelper_key_sequence::set_key_sequence: unknown key "
                                   "sequence format [" + format + "]\n");
    return false;
}

bool Vwxhelper_key_sequence::set_wx_key_sequence(const std::string& text)
{
    return parse(text, true, "set_wx_key_sequence");
}

bool Vwxhelper_key_sequence::set_x11_key_sequence(const std::string& text)
{
    return parse(text, false, "set_x11_key_sequence");
}

bool Vwxhelper_key_sequence::parse(const std::string& text, bool wx_notation, const char* operation)
{
    const std::string prefix = std::string("Error! Vwxhelper_key_sequence::") + operation + ": ";
    std::vector<std::string> tokens;
    plus_alternative_tokenizer(text, tokens);
    int flag = 0;
    std::string key_name;
    bool have_key = false;
    for (const std::string& token : tokens) {
        int bit = -1;
        if (wx_notation) {
            if (token.compare(0, 7, "wxACCEL") == 0) {
                if (!get_wxmodifierflag_from_one_wxsymbol(token, bit)) {
                    Vwxhelper_log::instance()->out(prefix + "no such modifier [" + token + "]\n");
                    return false;
                }
            }
        } else if (token == "Control") {
            bit = 2;
        } else if (token == "Alt") {
            bit = 1;
        } else if (token == "Shift") {
            bit = 4;
        }
        if (bit >= 0) {
            flag |= bit;
            continue;
        }
        if (have_key) {
            Vwxhelper_log::instance()->out(prefix + "Can not keep more than one sequence. [" + text +
                                           "]\n");
            return false;
        }
        key_name = token;
        have_key = true;
    }
    int keycode = NO_KEY;
    const bool found = wx_notation ? get_wxkeycode_from_wxsymbol(key_name, keycode)
                                   : get_wxkeycode_from_x11symbol(key_name, keycode);
    if (!have_key || !found) {
        Vwxhelper_log::instance()->out(prefix + "no such keycode [" + key_name + "]\n");
        return false;
    }
    m_text = text;
    m_flag = flag;
    m_keycode = keycode;
    return true;
}

std::string Vwxhelper_key_sequence::get_wx_shortcut_rep() const
{
    if (m_text.empty())
        return std::string();
    std::string modifiers;
    get_wxshortcutsymbol_from_wxmodifierflag(m_flag, modifiers);
    std::string symbol;
    if (!get_wxshortcutkeysymbol_from_wxkeycode(m_keycode, symbol)) {
        Vwxhelper_log::instance()->out("Error! Vwxhelper_key_sequence::get_wx_shortcut_rep: "
                                       "illegal keycode. can not convert. [" + m_text + "]\n");
        return std::string();
    }
    return modifiers.empty() ? symbol : modifiers + "+" + symbol;
}

bool Vwxhelper_key_sequence::is_same_shortcut(const Vwxhelper_key_sequence& other) const
{
    return m_flag == other.m_flag && fold_letter(m_keycode) == fold_letter(other.m_keycode);
}

void Vwxhelper_key_sequence::plus_alternative_tokenizer(const std::string& text,
                                                        std::vector<std::string>& tokens)
{
    std::string rest = text;
    while (!rest.empty()) {
        if (rest[0] == '+') {
            tokens.push_back("+");
            rest.erase(0, 1);
            if (rest.empty())
                return;
        }
        const std::size_t plus = rest.find('+');
        if (plus == std::string::npos) {
            tokens.push_back(rest);
            return;
        }
        tokens.push_back(rest.substr(0, plus));
        rest = rest.substr(plus + 1);
    }
}

bool Vwxhelper_key_sequence::get_wxmodifierflag_from_one_wxsymbol(const std::string& name, int& flag)
{
    flag = 0;
    if (name == "wxACCEL_ALT")
        flag = 1;
    else if (name == "wxACCEL_SHIFT")
        flag = 4;
    else if (name == "wxACCEL_CTRL" || name == "wxACCEL_CMD")
        flag = 2;
    else if (name != "wxACCEL_NORMAL")
        return false;
    return true;
}

namespace {

std::string modifier_text(int flag, const char* control, const char* alt, const char* shift,
                          const char* none)
{
    std::string text;
    const struct {
        int bit;
        const char* name;
    } order[] = {{2, control}, {1, alt}, {4, shift}};
    for (const auto& entry : order)
        if (flag & entry.bit) {
            if (!text.empty())
                text += "+";
            text += entry.name;
        }
    return text.empty() ? none : text;
}

} // namespace

bool Vwxhelper_key_sequence::get_wxflagsymbol_from_wxmodifierflag(int flag, std::string& out)
{
    out = modifier_text(flag, "wxACCEL_CTRL", "wxACCEL_ALT", "wxACCEL_SHIFT", "wxACCEL_NORMAL");
    return true;
}

bool Vwxhelper_key_sequence::get_wxshortcutsymbol_from_wxmodifierflag(int flag, std::string& out)
{
    out = modifier_text(flag, "Ctrl", "Alt", "Shift", "");
    return true;
}

bool Vwxhelper_key_sequence::get_wxkeycode_from_wxsymbol(const std::string& name, int& keycode)
{
    keycode = NO_KEY;
    if (m_wxsym2wxcode.empty())
        init_wxsym2wxcode_tab();
    auto found = m_wxsym2wxcode.find(name);
    if (found == m_wxsym2wxcode.end())
        return false;
    keycode = found->second;
    return true;
}

bool Vwxhelper_key_sequence::get_wxkeycode_from_x11symbol(const std::string& name, int& keycode)
{
    keycode = NO_KEY;
    if (m_x11sym2wxcode.empty())
        init_x11sym2wxcode_tab();
    auto found = m_x11sym2wxcode.find(name);
    if (found == m_x11sym2wxcode.end())
        return false;
    keycode = found->second;
    return true;
}

bool Vwxhelper_key_sequence::get_wxsymbol_from_wxkeycode(int keycode, std::string& out)
{
    out.clear();
    if (m_wxcode2wxsym.empty())
        init_wxcode2wxsym_tab();
    auto found = m_wxcode2wxsym.find(keycode);
    if (found == m_wxcode2wxsym.end())
        return false;
    out = found->second;
    return true;
}

bool Vwxhelper_key_sequence::get_wxshortcutkeysymbol_from_wxkeycode(int keycode, std::string& out)
{
    out.clear();
    if (m_wxcode2wxshortcutsym.empty())
        init_wxcode2wxshortcutsym_tab();
    auto found = m_wxcode2wxshortcutsym.find(keycode);
    if (found == m_wxcode2wxshortcutsym.end())
        return false;
    out = found->second;
    return true;
}

bool Vwxhelper_key_sequence_set::has_key_sequenece(const Vwxhelper_key_sequence& sequence) const
{
    if (m_members.count(sequence))
        return true;
    if (m_has_one)
        return sequence.get_flag() == 0 || sequence.get_flag() == 4;
    return false;
}

} // namespace VWXHELPER
} // namespace QV
