// A model index names one item of one model by model, row, column and item. It owns nothing:
// an index whose item has been erased from its model is stale and must not be used.
//
// Identity is the item alone: two indexes of the same item are equal whatever their model,
// row and column.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_MODEL_INDEX_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_MODEL_INDEX_H

#include <cstdint>

namespace QV {
namespace VEXPLORE {

class Vexplore_abstract_item_model;
class Vexplore_standard_item;

class Vexplore_model_index
{
public:
    Vexplore_model_index() : m_model(nullptr), m_row(-1), m_column(-1), m_item(nullptr) {}
    Vexplore_model_index(const Vexplore_abstract_item_model* model, int row, int column,
                         Vexplore_standard_item* item)
        : m_model(model), m_row(row), m_column(column), m_item(item)
    {
    }
    Vexplore_model_index(const Vexplore_model_index& other) = default;
    Vexplore_model_index& operator=(const Vexplore_model_index& other) = default;
    // Leaves the fields reading as invalid, so a use after destruction shows as such.
    virtual ~Vexplore_model_index();

    bool is_valid() const { return m_model != nullptr; }
    int get_row_index() const { return m_row; }
    int get_column_index() const { return m_column; }
    std::uintptr_t get_internal_id() const { return reinterpret_cast<std::uintptr_t>(m_item); }
    Vexplore_standard_item* peek_internal_pointer() const { return m_item; }
    const Vexplore_abstract_item_model* peek_model() const { return m_model; }
    bool equals(const Vexplore_model_index& other) const { return m_item == other.m_item; }

private:
    const Vexplore_abstract_item_model* m_model;
    int m_row;
    int m_column;
    Vexplore_standard_item* m_item;
};

// Orders by the items' display names, byte by byte as unsigned values; a prefix sorts first.
// Both indexes must carry an item.
struct Less_than_model_index_display_name
{
    bool operator()(const Vexplore_model_index& a, const Vexplore_model_index& b) const;
};

} // namespace VEXPLORE
} // namespace QV

#endif
