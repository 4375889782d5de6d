/*
 * Gathers text helpers that mostly build on one another. Literal replacement rests on a
 * single-step function that reports where it stopped; the replace-all loop resumes from there, and
 * slash conversion is one use of that loop. The regular expression replacements share a compile
 * helper, integer lists are read through the word splitter, and the file search expands
 * environment variables before it splits its directory list. Apart from the copy buffer, which
 * lasts as long as the process, the functions keep no state of their own between calls.
 */
#include "preview/shared/vwxhelper/core/vwxhelper_string.h"

#include "base/disk/file.h"
#include "base/disk/replacement.h"
#include "base/hal/os.h"
#include "base/hal/ospath.h"
#include "base/string/string_util.h"
#include "base/util/regex.h"
#include "base/util/tokenizer.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cerrno>
#include <limits>

namespace QV {
namespace VWXHELPER {

namespace {

// The string is allocated once and never deleted, so it stays usable while static objects are
// being destroyed at exit.
std::string& copy_buffer()
{
    static std::string* buffer = new std::string();
    return *buffer;
}

const std::uint64_t NO_POSITION = std::numeric_limits<std::uint64_t>::max();

// Compiles "(" + pattern + ")"; true when it compiled with exactly the one group.
bool compile_grouped(REGEX::Regex& regex, const std::string& pattern)
{
    // Two matches means the whole match plus the added group, which fits the two-element arrays of
    // the callers. A pattern such as "(a)b" becomes "((a)b)", has one group more and is refused.
    const std::string grouped = "(" + pattern + ")";
    regex.reset(grouped.data(), grouped.data() + grouped.size(), REGEX::RX_EXTENDED);
    return bool(regex) && regex.nr_of_matches() == 2;
}

} // namespace

bool set_text_data_to_clipboard(const std::string& text)
{
    copy_buffer() = text;
    return true;
}

std::string get_text_data_from_clipboard() { return copy_buffer(); }

// The first failure is kept in a local code and put into errno at the end, because the calls in
// between may change errno. On success errno is set to 0 and error is left untouched.
bool vwxhelper_save_string_to_file(const std::string& path, const std::string& text,
                                   std::string& error)
{
    // Through a scratch file renamed over the target, so a failed save keeps the old file.
    // Each failure leaves errno telling why, for the caller's message to the user.
    const std::string prefix = "Error! vwxhelper_save_string_to_file: ";
    DISK::Replacement replacement(path.c_str());
    if (!replacement.create()) {
        error = prefix + "can not open [" + path + "]";
        errno = replacement.get_error();
        return false;
    }
    int failure = 0;
    {
        DISK::File file(true);
        if (!file.open_static(replacement.scratch_path().c_str(), DISK::File::MODE_WRITE)) {
            // The fallback matters when errno is 0: a failure of 0 would count as success below
            // and let the commit go ahead.
            failure = errno ? errno : EIO;
            error = prefix + "can not open [" + path + "]";
        } else if (file.write(text.data(), text.size()) != std::int64_t(text.size())) {
            // Taken before close(), which could overwrite errno. A short write may leave errno at
            // 0, and then ENOSPC stands in.
            failure = errno ? errno : ENOSPC;
            error = prefix + "write [" + path + "] failed";
            file.close();
        } else if (!file.close()) {
            // A failed close counts as a failed write, so the target is not replaced by a file
            // that may be incomplete.
            failure = errno ? errno : EIO;
            error = prefix + "write [" + path + "] failed";
        }
    }
    if (failure == 0 && !replacement.commit()) {
        failure = replacement.get_error();
        error = prefix + "write [" + path + "] failed";
    }
    errno = failure;
    return failure == 0;
}

// Compiles the pattern as given, without the added group, so unlike in the replacing functions
// groups are allowed here.
bool vwxhelper_regex_match(const std::string& text, const std::string& pattern, bool& valid)
{
    REGEX::Regex regex(pattern.data(), pattern.data() + pattern.size(), REGEX::RX_EXTENDED);
    valid = bool(regex);
    if (!valid)
        return false;
    return regex.match(text.data(), text.data() + text.size(), nullptr);
}

// The replacement is inserted literally. With "a12b", "[0-9]+" and "#" the match spans 1 to 3,
// giving "a#b" and the trace "[12]->[#]". Without a match the text comes back unchanged, valid
// stays true and trace is not written.
std::string vwxhelper_regex_substring(const std::string& text, const std::string& pattern,
                                      const std::string& replacement, bool& valid,
                                      std::string* trace)
{
    REGEX::Regex regex;
    valid = compile_grouped(regex, pattern);
    if (!valid)
        return std::string();
    REGEX::regmatch_t matches[2];
    if (!regex.match(text.data(), text.data() + text.size(), matches))
        return text;
    const std::size_t start = std::size_t(matches[0].rm_so);
    const std::size_t end = std::size_t(matches[0].rm_eo);
    if (trace)
        *trace = "[" + text.substr(start, end - start) + "]->[" + replacement + "]";
    return text.substr(0, start) + replacement + text.substr(end);
}

// Finished text moves to result and the search goes on in rest, so inserted text is not matched
// again. Unlike the single replacement, this one appends to trace and keeps what it already held.
std::string vwxhelper_regex_substring_all(const std::string& text, const std::string& pattern,
                                          const std::string& replacement, bool& valid,
                                          std::string* trace)
{
    REGEX::Regex regex;
    valid = compile_grouped(regex, pattern);
    if (!valid)
        return std::string();
    std::string result;
    std::string rest = text;
    REGEX::regmatch_t matches[2];
    while (regex.match(rest.data(), rest.data() + rest.size(), matches)) {
        const std::size_t start = std::size_t(matches[0].rm_so);
        std::size_t end = std::size_t(matches[0].rm_eo);
        if (trace)
            *trace += "[" + rest.substr(start, end - start) + "]->[" + replacement + "] ";
        result += rest.substr(0, start) + replacement;
        // Replacing "x*" by "-" in "ab" matches empty before "a" and before "b" and gives "-a-b".
        // For an empty match at the very end, rest is already copied to result and must be
        // cleared, or the return would append it twice.
        if (end == start) {
            // An empty match would be found again at the same place: step over one character.
            if (end >= rest.size()) {
                rest.clear();
                break;
            }
            result += rest[end];
            ++end;
        }
        rest = rest.substr(end);
        if (rest.empty())
            break;
    }
    return result + rest;
}

// Replacing "." by "::" in "a.b.c" finds index 1, returns "a::b.c" and sets position to 3, where
// the unsearched "b.c" begins. An empty search text matches at 0 and puts the replacement in
// front, unless the text is empty.
std::string vwxhelper_substring_internal(const std::string& text, const std::string& search,
                                         const std::string& replacement, std::uint64_t& position)
{
    position = NO_POSITION;
    if (text.empty() || text.size() < search.size())
        return text;
    const std::size_t found = text.find(search);
    if (found == std::string::npos)
        return text;
    position = found + replacement.size();
    return text.substr(0, found) + replacement + text.substr(found + search.size());
}

std::string vwxhelper_substring(const std::string& text, const std::string& search,
                                const std::string& replacement)
{
    std::uint64_t position;
    return vwxhelper_substring_internal(text, search, replacement, position);
}

std::string vwxhelper_substring_all(const std::string& text, const std::string& search,
                                    const std::string& replacement)
{
    // An empty search text would match at the start of rest each time without shortening it, and
    // the loop would not end.
    if (search.empty())
        return text;
    std::string result;
    std::string rest = text;
    for (;;) {
        std::uint64_t position;
        const std::string replaced = vwxhelper_substring_internal(rest, search, replacement, position);
        if (position == NO_POSITION) {
            result += replaced;
            return result;
        }
        // For "a.b.c" with "." and "::" the rounds add "a::", then "b::", and the last one,
        // without a match, adds "c".
        result += replaced.substr(0, std::size_t(position));
        rest = replaced.substr(std::size_t(position));
    }
}

std::string vwxhelper_convert_to_forward_slashes(const std::string& path)
{
    return vwxhelper_substring_all(path, "\\", "/");
}

// Takes off one slash at most: "a//" becomes "a/", and "/" becomes empty.
void vwxhelper_strip_trailing_slash(std::string& path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
}

void vwxhelper_convert_string_to_stringvector(const std::string& text,
                                              std::vector<std::string>& out)
{
    out.clear();
    std::vector<std::string> pieces;
    UTIL::Tokenizer::parse(text, " \t", pieces);
    for (const std::string& piece : pieces)
        if (!piece.empty())
            out.push_back(piece);
}

// Stops at the first word that is not an integer and keeps the values before it: "1 x 3" returns
// false with 1 in out. A text without words gives true and an empty list.
bool vwxhelper_convert_string_to_intvector(const std::string& text, std::vector<int>& out)
{
    std::vector<std::string> words;
    vwxhelper_convert_string_to_stringvector(text, words);
    out.clear();
    for (const std::string& word : words) {
        STLEXT::Likely<int> value = STRING::lexicographic_cast_s<int>(word);
        if (!value.is_valid())
            return false;
        out.push_back(value.get_value());
    }
    return true;
}

std::string vwxhelper_join_stringvector(const std::vector<std::string>& items,
                                        const std::string& separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

// Values are inserted without being searched again, so a "${" inside a value stays as it is. In
// "a${HOME}/b" dollar is 1 and close is 7, the name is the four characters from 3, and the scan
// resumes at 8. An unclosed "${" is copied through with the rest of the text.
std::string vwxhelper_replace_environment_variables(const std::string& text)
{
    std::string result;
    std::size_t position = 0;
    for (;;) {
        const std::size_t dollar = text.find("${", position);
        if (dollar == std::string::npos) {
            result += text.substr(position);
            return result;
        }
        const std::size_t close = text.find('}', dollar + 2);
        if (close == std::string::npos) {
            result += text.substr(position);
            return result;
        }
        result += text.substr(position, dollar - position);
        result += HAL::get_env(text.substr(dollar + 2, close - dollar - 2));
        position = close + 1;
    }
}

// The first directory in list order whose file opens for reading wins; an empty result means none
// did. Variables are expanded before the split, so one variable can supply several directories.
std::string vwxhelper_find_file_in_path(const std::string& directories, const std::string& file)
{
    const std::string prefix = "vwxhelper_find_file_in_path: ";
    Vwxhelper_log* log = Vwxhelper_log::instance();
    std::vector<std::string> items;
    UTIL::Tokenizer::parse(vwxhelper_replace_environment_variables(directories),
                           HAL::Ospath::get_path_set_separator(), items);
    for (const std::string& item : items) {
        // Empty items must be skipped before back() is called below, which is undefined on an
        // empty string.
        if (item.empty()) {
            log->vout(prefix + "found empty path in [" + directories +
                      "] after environment variable replace.\n");
            continue;
        }
        const std::string candidate = item + (item.back() == '/' ? "" : "/") + file;
        DISK::File probe(true);
        if (probe.open(candidate.c_str(), DISK::File::MODE_READ)) {
            log->vout(prefix + "found path [" + candidate + "].\n");
            probe.close();
            return candidate;
        }
        log->vout(prefix + "can not open [" + candidate + "]\n");
    }
    return std::string();
}

} // namespace VWXHELPER
} // namespace QV
