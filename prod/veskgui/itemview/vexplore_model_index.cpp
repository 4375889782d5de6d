#include "prod/veskgui/itemview/vexplore_model_index.h"

#include "prod/veskgui/itemview/vexplore_standard_item.h"

#include <string>

namespace QV {
namespace VEXPLORE {

Vexplore_model_index::~Vexplore_model_index()
{
    m_model = nullptr;
    m_row = -2;
    m_column = -2;
    m_item = nullptr;
}

bool Less_than_model_index_display_name::operator()(const Vexplore_model_index& a,
                                                    const Vexplore_model_index& b) const
{
    // std::string compares through char_traits<char>, which compares as unsigned char.
    return a.peek_internal_pointer()->get_display_name() <
           b.peek_internal_pointer()->get_display_name();
}

} // namespace VEXPLORE
} // namespace QV
