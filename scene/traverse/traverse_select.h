// The select data of a traversed scene ('_SeD'): per select node of the scene graph, the
// leaves each of its children made, the disable bits those leaves had of their own, and the
// world box of everything below it. The traversal hides the leaves of every child and shows
// those of the chosen one.
#ifndef SCENE_TRAVERSE_TRAVERSE_SELECT_H
#define SCENE_TRAVERSE_TRAVERSE_SELECT_H

#include "db/core/element.h"
#include "db/core/types.h"
#include "scene/element/bbox.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRAVERSE {

// Where the leaves made for one child of a select begin in the three tables.
struct First_index {
    std::uint32_t objects = 0;
    std::uint32_t assemblies = 0;
    std::uint32_t lights = 0;
    bool operator==(const First_index& other) const
    {
        return objects == other.objects && assemblies == other.assemblies &&
               lights == other.lights;
    }
};

struct Select_info {
    SCENE::Bbox bbox = SCENE::Bbox::empty();
    DB::Tag select;
    std::uint32_t node = 0;
    bool disabled = false;
    std::vector<bool> object_bits;
    std::vector<bool> assembly_bits;
    std::vector<bool> light_bits;
    // One entry before each child and one after the last.
    std::vector<First_index> child_starts;
};

const unsigned int SELECT_DATA_CLASS_ID = 0x5F536544u; // '_SeD'

class Select_data : public DB::Element<Select_data, SELECT_DATA_CLASS_ID> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Counts the bytes cannot hold are refused (the reader fails, the records stay empty).
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override
    {
        return (8 + m_infos.capacity() * sizeof(Select_info)) & ~size_t(7);
    }
    std::string get_class_name() const override { return "Select_data"; }

    std::vector<Select_info> m_infos;
};

void register_select_data_class(SERIAL::Deserialization_manager* manager);

} // namespace TRAVERSE
} // namespace QV

#endif
