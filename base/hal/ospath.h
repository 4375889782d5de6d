// Path-string operations on "/"-separated paths. They work on text only and never touch the
// file system. Output parameters are always overwritten and may be the input itself.
#ifndef BASE_HAL_OSPATH_H
#define BASE_HAL_OSPATH_H

#include <string>

namespace QV {
namespace HAL {

class Ospath
{
public:
    // "/"
    static std::string sep();
    // ":", the separator of path lists.
    static std::string get_path_set_separator();

    static std::string convert_to_forward_slashes(const std::string& path);
    static std::string convert_to_backward_slashes(const std::string& path);

    // Forward slashes, and every run of separators collapsed to one "/".
    static std::string normpath_only(const std::string& path);

    // Removes "." components and resolves ".." against the component before it; accepts "\"
    // as a separator. A ".." with nothing left to remove returns the path exactly as given.
    // A trailing separator and a leading one are kept: "a/b/.." gives "a/", "/a/.." gives "/".
    static std::string normpath(const std::string& path);

    // a + "/" + b, or the other part when one is empty. Separators already present are not
    // looked at: "a/" and "b" give "a//b".
    static std::string join(const std::string& a, const std::string& b);

    // Cuts at the last separator ("/" or "\"): head "a/b" and tail "c" for "a/b/c". The head
    // keeps a lone root separator: "/x" gives "/" and "x".
    static void split(const std::string& path, std::string& head, std::string& tail);
    static std::string dirname(const std::string& path);
    static std::string basename(const std::string& path);

    // Cuts at the last "/" or "\" without keeping a root: "/a" gives "" and "a".
    static void split_only(const std::string& path, std::string& head, std::string& tail);

    // Cuts before the last "." anywhere in the path; without any ".", both are empty.
    static void splitext(const std::string& path, std::string& root, std::string& ext);

    // The text from the last "." on, the "." included; "" without any ".".
    static std::string get_ext(const std::string& path);

    // Cuts after the last ":": "c:/x" gives "c:" and "/x"; without ":", drive is "".
    static void splitdrive(const std::string& path, std::string& drive, std::string& rest);
};

} // namespace HAL
} // namespace QV

#endif
