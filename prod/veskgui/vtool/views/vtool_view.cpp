#include "prod/veskgui/vtool/views/vtool_view.h"

#include "prod/veskgui/library_manager/veskgui_library_manager.h"

#include <wx/settings.h>
#include <wx/sizer.h>

namespace QV {
namespace VTOOL {

Tool_view::Tool_view(wxWindow* parent, COMPILER::Graph_library_manager* manager) : wxWindow(parent, wxID_ANY)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetSizer(new wxBoxSizer(wxVERTICAL));
    Bind(wxEVT_SIZE, &Tool_view::on_size, this);
    Bind(wxEVT_CLOSE_WINDOW, &Tool_view::on_close, this);
    // Without a manager the panel waits for set_library_manager, which every maker of a view
    // calls next: a panel made now would be thrown away at once, its palettes with it.
    if (manager)
        set_library_manager(manager);
}

void Tool_view::set_library_manager(COMPILER::Graph_library_manager* manager)
{
    m_manager = manager;
    if (m_panel) {
        GetSizer()->Detach(m_panel);
        m_panel->Destroy();
        m_panel = nullptr;
    }
    m_panel_wanted = true;
    m_populated = false;
}

Tool_panel* Tool_view::panel()
{
    // The main window's palette pane starts hidden, and its panel is a good part of the
    // start: it is made when something first fills or changes it.
    if (!m_panel && m_panel_wanted) {
        m_panel = new Tool_panel(this, dynamic_cast<VESKGUI::Veskgui_library_manager*>(m_manager));
        m_panel->SetScrollbars(10, 10, 50, 50);
        GetSizer()->Add(m_panel, 10, wxEXPAND | wxALL, 4);
        Layout();
    }
    return m_panel;
}

void Tool_view::populate()
{
    VESKGUI::Veskgui_library_manager* manager = dynamic_cast<VESKGUI::Veskgui_library_manager*>(m_manager);
    // A second fill would show every palette twice.
    if (m_populated || !manager || !manager->get_toolbox() || !panel())
        return;
    m_panel->populate(manager->get_toolbox(), false, manager->get_toolbox()->get_collapse_map());
    m_populated = true;
}

void Tool_view::add_shader()
{
    populate();
    if (panel())
        m_panel->add_shader();
}

void Tool_view::node_class_added(const COMPILER::Graph_node_class* node_class)
{
    populate();
    if (!panel())
        return;
    m_panel->node_class_added(node_class);
    m_panel->refresh();
    m_panel->save();
}

void Tool_view::node_class_removed(const char* name)
{
    populate();
    if (!panel())
        return;
    m_panel->node_class_removed(name);
    m_panel->refresh();
    m_panel->save();
}

void Tool_view::add_to_toolbox(COMPILER::Graph_node_class* node_class, const char* palette_name)
{
    VESKGUI::Veskgui_library_manager* manager = dynamic_cast<VESKGUI::Veskgui_library_manager*>(m_manager);
    if (!node_class || !manager || !manager->get_toolbox() || !panel())
        return;
    populate();
    const COMPILER::Graph_node_class* used = manager->find_node_class(node_class->get_name());
    if (!used) {
        // The manager takes a copy; the class stays the caller's.
        COMPILER::Graph_class_map map;
        if (std::unique_ptr<COMPILER::Graph_node_class> copy = node_class->clone(map))
            manager->add_node_class(std::move(copy));
        used = manager->find_node_class(node_class->get_name());
    }
    if (!used)
        return;
    if (palette_name && *palette_name) {
        Palette* palette = manager->get_toolbox()->find_palette(palette_name);
        if (!palette)
            return;
        if (Palette_frame* frame = m_panel->find_palette_frame(palette_name))
            frame->append_item(palette->add_item(used));
    } else {
        m_panel->append_to_default(used, false);
    }
    m_panel->refresh();
}

Palette_frame* Tool_view::find_palette_frame(const char* name) const
{
    return m_panel ? m_panel->find_palette_frame(name) : nullptr;
}

void Tool_view::set_size(int x, int y, int width, int height)
{
    SetSize(x, y, width, height, wxSIZE_AUTO_WIDTH | wxSIZE_AUTO_HEIGHT);
}

void Tool_view::on_size(wxSizeEvent& event)
{
    Layout();
    if (m_panel)
        m_panel->refresh();
    event.Skip();
}

void Tool_view::on_close(wxCloseEvent& event)
{
    if (event.CanVeto()) {
        Hide();
        event.Veto();
        return;
    }
    event.Skip();
}

VESKGUI::Tool_view_factory palette_view_factory()
{
    return [](int, wxWindow* parent) -> VESKGUI::Api_tool_view* { return new Tool_view(parent, nullptr); };
}

} // namespace VTOOL
} // namespace QV
