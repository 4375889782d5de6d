/*
 * Turns a command template into an argument vector plus redirection targets, and turns the result
 * back into text for the log. split_words first cuts the template and remembers quoting;
 * parse_command_template then walks the words once, putting redirections into the Command_line
 * fields and the rest into argv. Substitution is applied to a word whose limits and role are
 * already settled, so a value containing a blank or ">" stays plain text.
 */
#include "softshader/loader/compiler_command.h"

namespace QV {
namespace SOFTSHAD {

namespace {

// The pointer refers into `values`, so it is good only as long as that object. Null means an
// unknown letter, which the caller copies as text; 'M' is handled by the caller before it asks
// here.
const std::string* placeholder_value(char letter, const Placeholder_values& values)
{
    switch (letter) {
    case 'S': return &values.shader_name;
    case 'B': return &values.file_stem;
    case 'U': return &values.user;
    case 'C': return &values.source_file;
    case 'D': return &values.library_file;
    case 'I': return &values.support_dir;
    case 'P': return &values.path_prefix;
    case 'T': return &values.temp_dir;
    case 'O': return &values.log_file;
    default: return nullptr;
    }
}

// One word of the template before substitution, and whether any part of it was quoted (a
// quoted ">" is an argument, not a redirection).
struct Raw_word {
    std::string text;
    bool quoted = false;
};

// Inside a quote just the same quote character ends it, and a quote may open in mid-word: -I"a
// b"/c becomes the one word -Ia b/c. A backslash has no special meaning.
bool split_words(const std::string& text, std::vector<Raw_word>& words, std::string& error)
{
    Raw_word word;
    bool in_word = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word.text += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word)
                words.push_back(word);
            word = Raw_word();
            in_word = false;
            continue;
        }
        // Set before the quote test, so that '' yields an empty word instead of none.
        in_word = true;
        if (c == '\'' || c == '"') {
            quote = c;
            word.quoted = true;
            continue;
        }
        word.text += c;
    }
    if (quote) {
        error = "unterminated quote in the compiler command";
        return false;
    }
    if (in_word)
        words.push_back(word);
    return true;
}

} // namespace

std::string substitute_placeholders(const std::string& word, const Placeholder_values& values)
{
    std::string result;
    result.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        // An unknown letter is not skipped: only the "%" is copied and the letter gets its own
        // turn. With the shader name x, "%%S" gives "%x".
        if (word[i] == '%' && i + 1 < word.size()) {
            char letter = word[i + 1];
            if (letter == 'M') {
                ++i;
                continue;
            }
            if (const std::string* value = placeholder_value(letter, values)) {
                result += *value;
                ++i;
                continue;
            }
        }
        result += word[i];
    }
    return result;
}

bool parse_command_template(const std::string& command_template, const Placeholder_values& values,
                            Command_line& line, std::string& error)
{
    line = Command_line();
    std::vector<Raw_word> words;
    if (!split_words(command_template, words, error))
        return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Raw_word& word = words[i];
        if (!word.quoted) {
            const std::string& w = word.text;
            // Must be tested before "2>", which would match as well and take "&1" for a file name.
            if (w == "2>&1") {
                line.stderr_to_stdout = true;
                continue;
            }
            // The target follows the operator in the same word or as the next word.
            std::string* target = nullptr;
            std::size_t length = 0;
            bool both = false;
            if (w.compare(0, 2, "2>") == 0) {
                target = &line.stderr_file;
                length = 2;
            } else if (w.compare(0, 2, "&>") == 0) {
                target = &line.stdout_file;
                length = 2;
                both = true;
            } else if (w.compare(0, 1, ">") == 0) {
                target = &line.stdout_file;
                length = 1;
            }
            if (target) {
                std::string raw = w.substr(length);
                if (raw.empty()) {
                    if (i + 1 >= words.size()) {
                        error = "redirection '" + w + "' without a file in the compiler command";
                        return false;
                    }
                    // The next word is taken even if it was quoted, so a file name may contain
                    // blanks.
                    raw = words[++i].text;
                }
                *target = substitute_placeholders(raw, values);
                // Tested after substitution, since "> %M" leaves nothing, and an empty name in
                // Command_line would mean that the output is dropped.
                if (target->empty()) {
                    error = "redirection '" + w + "' to an empty file name in the compiler command";
                    return false;
                }
                if (both)
                    line.stderr_to_stdout = true;
                continue;
            }
        }
        line.argv.push_back(substitute_placeholders(word.text, values));
    }
    if (line.argv.empty() || line.argv[0].empty()) {
        error = "the compiler command names no program";
        return false;
    }
    return true;
}

std::string Command_line::to_text() const
{
    std::string text;
    for (const std::string& word : argv) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    if (!stdout_file.empty())
        text += " > " + stdout_file;
    // The same precedence as in run_command: with the flag set, stderr_file is ignored.
    if (stderr_to_stdout)
        text += " 2>&1";
    else if (!stderr_file.empty())
        text += " 2> " + stderr_file;
    return text;
}

} // namespace SOFTSHAD
} // namespace QV
