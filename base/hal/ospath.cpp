/*
 * Splits, joins and normalises paths purely as text. The normalising functions build on each
 * other: backslashes become slashes, runs of slashes collapse, and only then are the components
 * resolved one by one. The splitting functions search for the last separator, dot or colon and cut
 * there, working from a copy of the input where an output may be the same string.
 */
#include "base/hal/ospath.h"

#include "base/util/tokenizer.h"

#include <vector>

namespace QV {
namespace HAL {

namespace {

// Replaces every occurrence of pattern, searching again from the place of each replacement, so
// that replacing "//" by "/" collapses a whole run of slashes in one call. The replacement
// must not contain the pattern.
std::string replace_all(const std::string& text, const std::string& pattern,
                        const std::string& replacement)
{
    if (text.empty())
        return std::string();
    std::string result = text;
    std::size_t pos = 0;
    while (pos < result.size() && result.size() - pos >= pattern.size()) {
        const std::size_t found = result.find(pattern, pos);
        if (found == std::string::npos)
            break;
        result.replace(found, pattern.size(), replacement);
        // Stays at the replacement instead of moving past it: "a///b" becomes "a//b", and the next
        // search from 1 finds the remaining pair.
        pos = found;
    }
    return result;
}

bool ends_with_slash(const std::string& text)
{
    return !text.empty() && text.back() == '/';
}

} // namespace

std::string Ospath::sep()
{
    return "/";
}

std::string Ospath::get_path_set_separator()
{
    return ":";
}

std::string Ospath::convert_to_forward_slashes(const std::string& path)
{
    return replace_all(path, "\\", "/");
}

std::string Ospath::convert_to_backward_slashes(const std::string& path)
{
    return replace_all(path, "/", "\\");
}

// The conversion has to come first, so that mixed runs collapse too: "a/\b" becomes "a//b" and
// then "a/b".
std::string Ospath::normpath_only(const std::string& path)
{
    return replace_all(convert_to_forward_slashes(path), "//", "/");
}

// Builds the result as text and keeps a parallel stack of its components, so that ".." can remove
// the last one. For "a/b/../c" the result goes from "a/b" to "a/" to "a/c".
std::string Ospath::normpath(const std::string& path)
{
    const std::string prepared = normpath_only(path);
    std::vector<std::string> components;
    UTIL::Tokenizer::parse(prepared, "/", components);

    std::string result;
    std::vector<std::string> kept;
    for (const std::string& component : components) {
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // Returns the original text, backslashes and all, even if earlier components were
            // already resolved: "a/../../b" comes back unchanged.
            if (kept.empty())
                return path;
            // The last kept component ends the result, at most followed by a slash, so the last
            // match is that component. The slash before it stays.
            const std::size_t at = result.rfind(kept.back());
            result.erase(at == std::string::npos ? 0 : at);
            kept.pop_back();
            continue;
        }
        kept.push_back(component);
        // After a ".." the result may already end with a slash; a second one must not be added.
        if (!result.empty() && !ends_with_slash(result))
            result += '/';
        result += component;
    }
    // For "/" the result is still empty here and gets only the leading slash below; otherwise it
    // would become "//".
    if (!result.empty() && ends_with_slash(prepared) && !ends_with_slash(result))
        result += '/';
    if (!prepared.empty() && prepared[0] == '/')
        result.insert(result.begin(), '/');
    return result;
}

std::string Ospath::join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + '/' + b;
}

void Ospath::split(const std::string& path, std::string& head, std::string& tail)
{
    // Head or tail may be the same object as path, and clearing them would then destroy the input.
    const std::string copy = path;
    head.clear();
    tail.clear();
    if (copy.empty())
        return;
    const std::size_t pos = copy.find_last_of("/\\");
    if (pos == std::string::npos) {
        tail = copy;
        return;
    }
    tail = copy.substr(pos + 1);
    head = copy.substr(0, pos + 1);
    // Drops the separator unless it is all there is: "a/b/" becomes "a/b", while "/" stays.
    if (head.size() > 1)
        head.pop_back();
}

std::string Ospath::dirname(const std::string& path)
{
    std::string head, tail;
    split(path, head, tail);
    return head;
}

std::string Ospath::basename(const std::string& path)
{
    std::string head, tail;
    split(path, head, tail);
    return tail;
}

void Ospath::split_only(const std::string& path, std::string& head, std::string& tail)
{
    const std::string copy = path;
    const std::size_t pos = copy.find_last_of("/\\");
    if (pos == std::string::npos) {
        head.clear();
        tail = copy;
        return;
    }
    head = copy.substr(0, pos);
    tail = copy.substr(pos + 1);
}

void Ospath::splitext(const std::string& path, std::string& root, std::string& ext)
{
    const std::string copy = path;
    root.clear();
    ext.clear();
    // Directories are not considered: "a.b/c" gives "a" and ".b/c".
    const std::size_t pos = copy.rfind('.');
    if (pos == std::string::npos)
        return;
    root = copy.substr(0, pos);
    ext = copy.substr(pos);
}

std::string Ospath::get_ext(const std::string& path)
{
    const std::size_t pos = path.rfind('.');
    return pos == std::string::npos ? std::string() : path.substr(pos);
}

void Ospath::splitdrive(const std::string& path, std::string& drive, std::string& rest)
{
    const std::string copy = path;
    drive.clear();
    rest.clear();
    if (copy.empty())
        return;
    // The last colon decides, so "a:b:c" gives "a:b:" and "c".
    const std::size_t pos = copy.rfind(':');
    if (pos == std::string::npos) {
        rest = copy;
        return;
    }
    drive = copy.substr(0, pos + 1);
    rest = copy.substr(pos + 1);
}

} // namespace HAL
} // namespace QV
