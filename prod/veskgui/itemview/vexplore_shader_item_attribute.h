// The two flags of a toolbox entry: "system" (the user sees the entry as locked) and
// "readonly". A valid bitmap holds no other bit, so it is 0 to 3.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_ITEM_ATTRIBUTE_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_ITEM_ATTRIBUTE_H

#include <cstdint>
#include <string>

namespace QV {
namespace VEXPLORE {

enum Vexplore_shader_item_attribute_bitmap_e
{
    VEXPLORE_ATTRIBUTE_SYSTEM = 1,
    VEXPLORE_ATTRIBUTE_READONLY = 2
};

class Vexplore_shader_item_attribute
{
public:
    Vexplore_shader_item_attribute() : m_bitmap(0) {}
    virtual ~Vexplore_shader_item_attribute() {}

    void set_bit(int bit, bool on);
    bool get_bit(int bit) const { return (m_bitmap & bit) != 0; }
    std::int32_t get_attribute_bitmap() const { return m_bitmap; }
    // Refuses (and logs) a bitmap with a bit other than the two flags.
    bool set_attribute_bitmap(int bitmap);

    std::string serialize() const;
    // The whole text must be one decimal integer holding a valid bitmap.
    bool deserialize(const std::string& text);
    std::string to_string() const;

    static bool is_know_attribute_string(const std::string& name);
    static bool is_valid_bitmap(int bitmap);

    // 1 or 0 for a flag's name; -1 (logged) for any other name.
    int get_attribute(const std::string& name) const;
    bool set_attribute(const std::string& name, bool on);
    // "system", "readonly" or "system,readonly"; empty when no flag is set.
    std::string get_attribute_by_string() const;
    // Sets every flag named in the comma-separated list, clearing none; an unknown name
    // anywhere sets nothing.
    bool set_attribute_by_string(const std::string& text);

private:
    std::int32_t m_bitmap;
};

} // namespace VEXPLORE
} // namespace QV

#endif
