// Path strings from outside text.

#include "base/hal/os.h"
#include "base/hal/ospath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using QV::HAL::Ospath;

// Runs the path functions on arbitrary bytes, zero bytes included, and aborts when a result breaks
// one of their rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);

    const std::string normal = Ospath::normpath(path);
    // Normalising never lengthens a path beyond its leading separator.
    if (normal.size() > path.size() + 1)
        std::abort();
    const std::string collapsed = Ospath::normpath_only(path);
    if (collapsed.find("//") != std::string::npos || collapsed.find('\\') != std::string::npos)
        std::abort();

    std::string head, tail;
    Ospath::split(path, head, tail);
    if (head.size() + tail.size() > path.size())
        std::abort();
    Ospath::split_only(path, head, tail);
    // The one separator that is cut out accounts for the 1: "a/b" gives 1 + 1 + 1 = 3. An empty
    // head proves nothing, as the path may have had no separator at all.
    if (!head.empty() && head.size() + tail.size() + 1 != path.size())
        std::abort();
    std::string root, ext;
    Ospath::splitext(path, root, ext);
    if (!ext.empty() && root + ext != path)
        std::abort();
    if (Ospath::get_ext(path) != ext)
        std::abort();
    std::string drive, rest;
    Ospath::splitdrive(path, drive, rest);
    if (drive + rest != path)
        std::abort();
    // The results of these calls are dropped; they are run only to expose crashes. The head and
    // tail come from split_only.
    Ospath::join(head, tail);
    Ospath::dirname(path);
    Ospath::basename(path);
    Ospath::convert_to_backward_slashes(path);

    // Names end at a terminator.
    QV::HAL::get_env(path.c_str());
    return 0;
}
