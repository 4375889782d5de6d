// The tokenizer of the editor's text languages (the GUI resource description and the command
// scripts). Nine token kinds are fixed; a language derives its tokenizer and adds keywords
// with codes from 9 up:
//
//   Vwxhelper_repository_lex lex;
//   lex.set_input_string(text);
//   std::string token;
//   for (int code; (code = lex.get_next_token(token)) > Vwxhelper_lex::TOKEN_EOS; ) ...
//
// Identifiers are an ASCII letter followed by letters, digits and "-", ".", ":", "_";
// strings are double-quoted on one line with the escapes \" \\ \n \r \t; comments run from
// "#" to the end of the line. A lexical error returns code 0 and sets the status text.
#ifndef PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_LEX_H
#define PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_LEX_H

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_lex
{
public:
    enum Token {
        TOKEN_ERROR = 0,
        TOKEN_EOS = 1,
        TOKEN_COMMENT = 2,
        TOKEN_STRING = 3,
        TOKEN_OPEN_BRACE = 4,
        TOKEN_CLOSE_BRACE = 5,
        TOKEN_SEMICOLON = 6,
        TOKEN_EQUAL = 7,
        TOKEN_IDENTIFIER = 8
    };

    Vwxhelper_lex();
    virtual ~Vwxhelper_lex();

    virtual void set_input_string(const std::string& text);
    virtual bool set_separators(const std::string& chars);
    virtual int get_next_token(std::string& token_text);
    virtual int get_next_token_with_skip_comment(std::string& token_text);
    virtual std::string get_status() const { return m_status; }
    virtual int get_line_number() const { return m_line; }
    virtual std::string lookup_token(int code) const;

    void initialize_vwxhelper_lex();
    void reset();
    int lookup_keyword(const std::string& text) const;
    // The text between the first and the last double quote of source; false (with a
    // warning, result a copy of source) when there are not two of them.
    static bool strip_doublequotes(const std::string& source, std::string& result);

    std::map<std::string, int>& peek_key_table() { return m_keywords; }
    std::vector<std::string>& peek_token_table() { return m_token_names; }
    void debug_dump_token_table() const;
    void debug_dump_key_table() const;

    char get_next_char() { return m_input[std::size_t(m_position++)]; }
    void unget_next_char() { --m_position; }
    bool is_end_of_string() const { return std::size_t(m_position) >= m_input.size(); }
    void set_eos() { m_position = int(m_input.size()); }
    bool is_separator(char c) const { return m_is_separator[static_cast<unsigned char>(c)]; }
    static bool is_end_of_line_char(char c) { return c == '\n'; }
    int find_close_double_quote(std::string& token_text);

private:
    void fill_separator_table();

    std::string m_input;
    int m_line;
    int m_position;
    std::string m_separators;
    // m_separators as a table: the scan asks about every character.
    bool m_is_separator[256];
    std::string m_status;
    std::map<std::string, int> m_keywords;
    std::vector<std::string> m_token_names;
};

// The resource language's tokenizer: the keywords "new" 9, "add" 10, "modify" 11, "with" 12.
class Vwxhelper_repository_lex : public Vwxhelper_lex
{
public:
    enum Keyword { TOKEN_NEW = 9, TOKEN_ADD = 10, TOKEN_MODIFY = 11, TOKEN_WITH = 12 };

    Vwxhelper_repository_lex();
    ~Vwxhelper_repository_lex() override;
};

} // namespace VWXHELPER
} // namespace QV

#endif
