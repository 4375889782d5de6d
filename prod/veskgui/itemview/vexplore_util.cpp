/*
 * Holds small helpers for the explorer: a log line, name checks, lower-case folding and the
 * copying of fields between a toolbox item and a path info. The two copy functions mirror each
 * other field by field, so a field added to one usually belongs in the other.
 */
#include "prod/veskgui/itemview/vexplore_util.h"

#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VEXPLORE {

void vexplore_out(const std::string& text)
{
    VWXHELPER::Vwxhelper_log::instance()->out(text);
}

namespace {

bool whole_match(const std::string& name, const char* pattern)
{
    // An empty name is refused before the regex is asked. The match counts only when the pattern
    // itself was reported valid.
    if (name.empty())
        return false;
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
    // The bytes of a multi-byte UTF-8 character lie above 'Z', or are negative where char is
    // signed, so they fail the range test and stay as they are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

void vexplore_set_shader_view_pathinfo_to_item(Vexplore_shader_item* item,
                                               const Vexplore_shader_view_pathinfo& pinfo)
{
    if (!item)
        return;
    item->set_key_id(pinfo.get_korvid_path());
    item->set_display_name(pinfo.get_leaf_name());
    item->set_icon_id(pinfo.get_icon_id());
    item->set_nodetype_id(pinfo.get_nodetype_id());
    // Starts from fresh flags, because the next call only switches bits on; a flag the path info
    // lacks would otherwise stay from before.
    item->attribute = Vexplore_shader_item_attribute();
    item->attribute.set_bit(pinfo.get_attribute().get_attribute_bitmap(), true);
    item->set_text_color(pinfo.get_text_color());
    item->set_collapsed_state(pinfo.get_collapsed_state());
}

void vexplore_set_item_to_shader_view_pathinfo(Vexplore_shader_view_pathinfo* pinfo,
                                               const Vexplore_shader_item& item)
{
    if (!pinfo)
        return;
    pinfo->set_korvid_path(item.get_key_id());
    pinfo->replace_leaf_name(item.get_display_name());
    pinfo->set_icon_id(item.get_icon_id());
    pinfo->set_nodetype_id(item.get_nodetype_id());
    pinfo->set_attribute(item.attribute);
    pinfo->set_text_color(item.get_text_color());
    pinfo->set_collapsed_state(item.get_collapsed_state());
}

} // namespace VEXPLORE
} // namespace QV
