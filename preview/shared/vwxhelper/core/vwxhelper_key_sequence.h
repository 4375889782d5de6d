// One keyboard shortcut: modifier flags (1 Alt, 2 Control, 4 Shift) and a toolkit key code
// (32 to 126 for printable keys, a WXK_ value otherwise, 300 for none), kept with the text it
// was made from. Two notations are read, "wxWidgets" ("wxACCEL_CTRL+WXK_F1") and "X11"
// ("Control+Alt+s"); the menu shortcut text ("Ctrl+Alt+S") is printed for labels.
//
//   Vwxhelper_key_sequence save("Control+s", "X11");
//   save.get_wx_shortcut_rep();   // "Ctrl+S"
//
// operator== compares flag and key code, never the texts. Failures are reported through the
// GUI log facade and leave the sequence unchanged.
#ifndef PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_KEY_SEQUENCE_H
#define PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_KEY_SEQUENCE_H

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_key_sequence
{
public:
    static const int NO_KEY = 300;

    Vwxhelper_key_sequence() : m_flag(0), m_keycode(NO_KEY) {}
    Vwxhelper_key_sequence(int keycode, int flag);
    Vwxhelper_key_sequence(const std::string& text, const std::string& format);

    bool set_key_sequence(const std::string& text, const std::string& format);
    bool set_wx_key_sequence(const std::string& text);
    bool set_x11_key_sequence(const std::string& text);

    std::string get_wx_shortcut_rep() const;
    std::string to_string() const { return m_text; }
    int get_flag() const { return m_flag; }
    int get_keycode() const { return m_keycode; }
    bool is_empty() const { return m_keycode == NO_KEY; }
    bool operator==(const Vwxhelper_key_sequence& other) const
    {
        return m_flag == other.m_flag && m_keycode == other.m_keycode;
    }
    bool operator!=(const Vwxhelper_key_sequence& other) const { return !(*this == other); }

    // Whether the toolkit takes both for one shortcut: it does not tell letters apart by
    // case, so "Control+a" and "Control+A" are one key.
    bool is_same_shortcut(const Vwxhelper_key_sequence& other) const;

    static void plus_alternative_tokenizer(const std::string& text, std::vector<std::string>& tokens);
    static bool get_wxmodifierflag_from_one_wxsymbol(const std::string& name, int& flag);
    static bool get_wxflagsymbol_from_wxmodifierflag(int flag, std::string& out);
    static bool get_wxshortcutsymbol_from_wxmodifierflag(int flag, std::string& out);
    static bool get_wxkeycode_from_wxsymbol(const std::string& name, int& keycode);
    static bool get_wxkeycode_from_x11symbol(const std::string& name, int& keycode);
    static bool get_wxsymbol_from_wxkeycode(int keycode, std::string& out);
    static bool get_wxshortcutkeysymbol_from_wxkeycode(int keycode, std::string& out);

    static void init_wxsym2wxcode_tab();
    static void init_wxcode2wxsym_tab();
    static void init_wxcode2wxshortcutsym_tab();
    static void init_x11sym2wxcode_tab();

    static std::unordered_map<std::string, int> m_wxsym2wxcode;
    static std::unordered_map<int, std::string> m_wxcode2wxsym;
    static std::unordered_map<int, std::string> m_wxcode2wxshortcutsym;
    static std::unordered_map<std::string, int> m_x11sym2wxcode;

private:
    bool parse(const std::string& text, bool wx_notation, const char* operation);

    std::string m_text;
    int m_flag;
    int m_keycode;
};

class Vwxhelper_key_sequence_set
{
public:
    struct lessthan_key_sequence {
        bool operator()(const Vwxhelper_key_sequence& a, const Vwxhelper_key_sequence& b) const
        {
            return a.to_string() < b.to_string();
        }
    };
    typedef std::set<Vwxhelper_key_sequence, lessthan_key_sequence> Set;

    Vwxhelper_key_sequence_set() : m_has_one(false) {}
    explicit Vwxhelper_key_sequence_set(bool has_one) : m_has_one(has_one) {}
    virtual ~Vwxhelper_key_sequence_set() {}

    std::pair<Set::iterator, bool> insert(const Vwxhelper_key_sequence& sequence)
    {
        return m_members.insert(sequence);
    }
    void erase(const Vwxhelper_key_sequence& sequence) { m_members.erase(sequence); }
    // A member of the same text; with the has-one flag also every sequence without modifiers
    // or with Shift alone.
    bool has_key_sequenece(const Vwxhelper_key_sequence& sequence) const;
    void clear()
    {
        m_members.clear();
        m_has_one = false;
    }
    void set_has_one_key_sequence_set(bool on) { m_has_one = on; }
    bool is_has_one_key_sequence_set() const { return m_has_one; }
    Set& peek_key_sequenece_set() { return m_members; }

private:
    Set m_members;
    bool m_has_one;
};

} // namespace VWXHELPER
} // namespace QV

#endif
