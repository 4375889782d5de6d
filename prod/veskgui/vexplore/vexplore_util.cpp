/*
 * Gives the explorer its log output, its name checks, which share one regex helper, and its
 * lower-case folding.
 */
#include "prod/veskgui/vexplore/vexplore_util.h"

#include "prod/veskgui/vwxhelper/core/vwxhelper_string.h"
#include "prod/veskgui/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VEXPLORE {

void vexplore_out(const std::string& text)
{
    VWXHELPER::Vwxhelper_log::instance()->out(text);
}

namespace {

bool whole_match(const std::string& name, const char* pattern)
{
    if (name.empty())
        return false;
    // Starts false, so a name passes only when the helper both reports a match and sets the flag.
    // Under the shader pattern "_a1" fits and "1a" does not.
    bool valid = false;
    return VWXHELPER::vwxhelper_regex_match(name, pattern, valid) && valid;
}

} // namespace

bool vexplore_is_valid_shader_name(const std::string& name)
{
    return whole_match(name, "^[a-zA-Z_][a-zA-Z0-9_]*$");
}

bool vexplore_is_valid_folder_name(const std::string& name)
{
    return whole_match(name, "^[a-zA-Z_ ][a-zA-Z0-9_ ]*$");
}

std::string vexplore_to_lower(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace VEXPLORE
} // namespace QV
