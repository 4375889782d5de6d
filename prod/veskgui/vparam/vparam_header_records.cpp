/*
 * Creates and places the title bars of header rows, for groups and for arrays or structs. Placing
 * the record and listing its focus windows both go through m_title, so build_controls has to run
 * before either.
 */
#include "prod/veskgui/vparam/vparam_header_records.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"

namespace QV {
namespace VPARAM {

int header_height(const Collapsible_control* title)
{
    // A minimum height of 0, or the toolkit's -1 for one that was never set, also falls back to
    // one line.
    const int height = title ? title->GetMinSize().y : 0;
    return height > 0 ? height : RECORD_LINE_HEIGHT;
}

void Group_param_record::build_controls()
{
    m_title = own(new Group_collapsible_control(m_control, new_id(), record_text(m_row.label), m_row.name,
                                                m_row.state.open));
}

void Group_param_record::place_controls(int x, int y, int width)
{
    m_title->SetSize(x + 2, y, width - 2, controls_height());
    m_title->set_sub_ctrl_width(width - 2);
}

void Group_param_record::add_focus_targets(std::vector<wxWindow*>& out) const { out.push_back(m_title->title_panel()); }

void Array_struct_parameter_record::build_controls()
{
    const Graph_type* type = m_row.state.type.get();
    // A negative array_size marks an array without a fixed size; a struct, a fixed array or a
    // missing type gives false here.
    const bool unsized = type && type->kind == COMPILER::Graph_type_kind::Array && type->array_size < 0;
    m_title = own(new Array_collapsible_control(m_control, new_id(), record_text(m_row.label), m_row.name, unsized,
                                                m_row.state.open));
}

void Array_struct_parameter_record::place_controls(int x, int y, int width)
{
    m_title->SetSize(x + 2, y, width - 2, controls_height());
    m_title->set_sub_ctrl_width(width - 2);
}

void Array_struct_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    out.push_back(m_title->title_panel());
    if (m_title->size_button())
        out.push_back(m_title->size_button());
}

} // namespace VPARAM
} // namespace QV
