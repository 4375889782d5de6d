/*
 * Keeps the two flags of a toolbox entry in one small bitmap and converts them to and from a
 * decimal number and a comma-separated list of names. Names go through bit_of, numbers through
 * is_valid_bitmap; a refusal is logged and leaves the bitmap unchanged.
 */
#include "prod/veskgui/itemview/vexplore_shader_item_attribute.h"

#include "base/string/string_util.h"
#include "base/util/tokenizer.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <vector>

namespace QV {
namespace VEXPLORE {

namespace {

const char* const PREFIX = "Error! Vexplore_shader_item_attribute::";

// 0 stands for an unknown name, which works because no flag has the value 0. The comparison is
// exact, case included.
int bit_of(const std::string& name)
{
    if (name == "system")
        return VEXPLORE_ATTRIBUTE_SYSTEM;
    if (name == "readonly")
        return VEXPLORE_ATTRIBUTE_READONLY;
    return 0;
}

} // namespace

// Takes the bit as given, without the range check of set_attribute_bitmap, so callers must pass
// only the enum's values.
void Vexplore_shader_item_attribute::set_bit(int bit, bool on)
{
    if (on)
        m_bitmap |= bit;
    else
        m_bitmap &= ~bit;
}

bool Vexplore_shader_item_attribute::is_valid_bitmap(int bitmap)
{
    // 3 is both flags together (1 + 2); 4 or a negative number would carry some other bit.
    if (bitmap >= 0 && bitmap <= 3)
        return true;
    vexplore_out(std::string(PREFIX) + "is_valid: illigal bits are on.\n");
    return false;
}

bool Vexplore_shader_item_attribute::set_attribute_bitmap(int bitmap)
{
    if (!is_valid_bitmap(bitmap))
        return false;
    m_bitmap = bitmap;
    return true;
}

std::string Vexplore_shader_item_attribute::serialize() const
{
    return std::to_string(m_bitmap);
}

bool Vexplore_shader_item_attribute::deserialize(const std::string& text)
{
    const STLEXT::Likely<int> value = STRING::lexicographic_cast_s<int>(text);
    if (!value.is_valid()) {
        vexplore_out(std::string(PREFIX) + "deserialize_from_string: fail to concvert to int from [" +
                     text + "]\n");
        return false;
    }
    // A number can still be refused here: 3 sets both flags, 4 parses but returns false with the
    // old flags kept.
    return set_attribute_bitmap(value.get_value());
}

std::string Vexplore_shader_item_attribute::to_string() const
{
    return std::string("system: ") + (get_bit(VEXPLORE_ATTRIBUTE_SYSTEM) ? "1" : "0") +
           ", readonly: " + (get_bit(VEXPLORE_ATTRIBUTE_READONLY) ? "1" : "0") + ". ";
}

bool Vexplore_shader_item_attribute::is_know_attribute_string(const std::string& name)
{
    if (bit_of(name) != 0)
        return true;
    vexplore_out(std::string(PREFIX) + "is_know_attribute_string: unknown attrib_name [" + name +
                 "]\n");
    return false;
}

int Vexplore_shader_item_attribute::get_attribute(const std::string& name) const
{
    if (!is_know_attribute_string(name)) {
        vexplore_out(std::string(PREFIX) + "get_attribute: unknown attribute name [" + name +
                     "].\n");
        return -1;
    }
    return get_bit(bit_of(name)) ? 1 : 0;
}

bool Vexplore_shader_item_attribute::set_attribute(const std::string& name, bool on)
{
    if (!is_know_attribute_string(name)) {
        vexplore_out(std::string(PREFIX) + "set_attribute: unknown attribute name [" + name +
                     "].\n");
        return false;
    }
    set_bit(bit_of(name), on);
    return true;
}

std::string Vexplore_shader_item_attribute::get_attribute_by_string() const
{
    std::string text;
    if (get_bit(VEXPLORE_ATTRIBUTE_SYSTEM))
        text = "system";
    // The comma is written only behind system, so readonly alone comes out without one.
    if (get_bit(VEXPLORE_ATTRIBUTE_READONLY))
        text += text.empty() ? "readonly" : ",readonly";
    return text;
}

bool Vexplore_shader_item_attribute::set_attribute_by_string(const std::string& text)
{
    std::vector<std::string> names;
    UTIL::Tokenizer::parse(text, ",", names);
    // The names are all checked before the first is set, which keeps a list such as system,bogus
    // from being half applied.
    for (const std::string& name : names) {
        if (!is_know_attribute_string(name)) {
            vexplore_out(std::string(PREFIX) +
                         "set_attribute_by_srring: unknown attribute name.\n");
            return false;
        }
    }
    for (const std::string& name : names)
        set_attribute(name, true);
    return true;
}

} // namespace VEXPLORE
} // namespace QV
