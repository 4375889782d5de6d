/*
 * Supplies test doubles for storing scene elements and a generator for OBJ text. The deferring
 * transaction hands out a tag before its element exists: store_deferred() notes the name under a
 * reserved tag, and overwrite_element() later stores the element and drops the note. In between,
 * the two lookup methods answer from the notes before they ask the base class.
 */
#include "impexp/testing/impexp_testing.h"

#include <cstdio>

namespace QV {
namespace IMPEXP {
namespace TESTING {

DB::Tag Storing_assembly::store_member(DB::Transaction* transaction, const char* name,
                                       SCENE::Scene_element_base* element, uint8_t privacy_level)
{
    // The caller's transaction takes precedence; the assembly's own is the fallback.
    DB::Transaction* t = transaction ? transaction : m_transaction;
    names.push_back(name ? name : "");
    return t->store(element, name, m_tag, privacy_level, 255);
}

DB::Tag Deferring_transaction::store_deferred(const char* name, DB::Tag, DB::Privacy_level,
                                             int64_t, const std::set<DB::Tag>*)
{
    const DB::Tag tag = reserve_tag();
    deferred[tag.get_uint()] = name ? name : "";
    // Counts all deferrals so far; overwrite_element() does not lower it.
    ++deferred_count;
    return tag;
}

// Takes over the element: one whose tag was not deferred, or was already filled, is deleted and
// not stored.
void Deferring_transaction::overwrite_element(DB::Tag tag, DB::Element_base* element)
{
    auto found = deferred.find(tag.get_uint());
    if (found == deferred.end()) {
        delete element;
        return;
    }
    // Copied because erase() destroys the string that found refers to.
    const std::string name = found->second;
    deferred.erase(found);
    store(tag, element, name.empty() ? nullptr : name.c_str());
}

// For a deferred tag the pointer leads into the noted string, so it holds only until
// overwrite_element() removes the entry.
const char* Deferring_transaction::tag_to_name(DB::Tag tag)
{
    auto found = deferred.find(tag.get_uint());
    if (found != deferred.end())
        return found->second.empty() ? nullptr : found->second.c_str();
    return Map_transaction::tag_to_name(tag);
}

DB::Tag Deferring_transaction::name_to_tag(const char* name)
{
    for (const auto& entry : deferred)
        if (name && entry.second == name)
            return DB::Tag(entry.first);
    return Map_transaction::name_to_tag(name);
}

std::string make_grid_obj(unsigned quads_x, unsigned quads_y, bool with_vt_vn)
{
    std::string text;
    // An estimate that spares reallocations; the string still grows if it is too low.
    text.reserve(size_t(quads_x + 1) * (quads_y + 1) * (with_vt_vn ? 96 : 40) +
                 size_t(quads_x) * quads_y * (with_vt_vn ? 60 : 30));
    char line[160];
    for (unsigned y = 0; y <= quads_y; ++y)
        for (unsigned x = 0; x <= quads_x; ++x) {
            // %d and %u only: integers do not depend on the locale.
            std::snprintf(line, sizeof line, "v %u.%03u %u.%03u 0.5\n", x / 8, (x % 8) * 125,
                          y / 8, (y % 8) * 125);
            text += line;
            if (with_vt_vn) {
                // Integer division keeps the coordinates below 1: with 4 quads, x = 1 gives 0.2499
                // and x = 4 gives 0.9999. The inner tests avoid dividing by 0 for an empty grid.
                std::snprintf(line, sizeof line, "vt 0.%04u 0.%04u\nvn 0 0 1\n",
                              x * 9999 / (quads_x ? quads_x : 1), y * 9999 / (quads_y ? quads_y : 1));
                text += line;
            }
        }
    const unsigned row = quads_x + 1;
    for (unsigned y = 0; y < quads_y; ++y)
        for (unsigned x = 0; x < quads_x; ++x) {
            // OBJ indices start at 1. With 2 quads per row, the first quad has corners 1, 2, 5 and
            // 4, split into 1 2 5 and 1 5 4. Both run counterclockwise, in agreement with the
            // normal 0 0 1.
            const unsigned a = y * row + x + 1, b = a + 1, c = a + row + 1, d = a + row;
            if (with_vt_vn)
                std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\nf %u/%u/%u %u/%u/%u %u/%u/%u\n",
                              a, a, a, b, b, b, c, c, c, a, a, a, c, c, c, d, d, d);
            else
                std::snprintf(line, sizeof line, "f %u %u %u\nf %u %u %u\n", a, b, c, a, c, d);
            text += line;
        }
    return text;
}

} // namespace TESTING
} // namespace IMPEXP
} // namespace QV
