/*
 * Turns data dropped on a graph view into nodes of its graph. The drop target registers one
 * composite data object holding two payload types, and OnData hands a drop to one of two handlers
 * by the id of the format that arrived. Each handler has its payload checked first, then looks
 * classes up by name through the host and creates their nodes within a single undo step. The host
 * does all work on the graph; this code only decides what to ask of it and which drag result to
 * report.
 */
#include "prod/veskgui/vtool/vtool_dnd.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <vector>

namespace QV {
namespace VTOOL {

namespace {

const char* const UNDO_NAME = "Graph_view::create_node_from_library";

void info(const std::string& text)
{
    VWXHELPER::Vwxhelper_log::instance()->info(text);
}

// Closes the drop's undo step however the drop ends.
class Undo_step
{
public:
    // The host is used unchecked here and in the destructor, so callers test it for null before
    // making a step.
    explicit Undo_step(Graph_view_drop_host* host) : m_host(host) { m_host->begin_undo_step(UNDO_NAME); }
    ~Undo_step() { m_host->end_undo_step(); }
    // A copy would end the same step a second time.
    Undo_step(const Undo_step&) = delete;
    Undo_step& operator=(const Undo_step&) = delete;

private:
    Graph_view_drop_host* m_host;
};

} // namespace

bool is_dataformat_valid(const wxDataFormat& format)
{
    // Passing here means only that the format has a custom id; OnData compares the id itself
    // afterwards.
    if (format.GetType() == wxDF_PRIVATE)
        return true;
    info("Warning! is_dataformat_valid: linux Unknown type: " + std::to_string(static_cast<int>(format.GetType())) +
         std::string(format.GetId().utf8_str()) + "\n");
    return false;
}

Graph_view_drop_target::Graph_view_drop_target(Graph_view_drop_host* host)
    : m_host(host), m_palette_data(new Palette_data_object), m_vexplore_data(new VEXPLORE::Vexplore_dnd_data_object)
{
    // The composite owns both payload objects and the drop target owns the composite, so the two
    // members are borrowed pointers and must not be deleted. The true marks the palette format as
    // preferred.
    wxDataObjectComposite* composite = new wxDataObjectComposite;
    composite->Add(m_palette_data, true);
    composite->Add(m_vexplore_data);
    SetDataObject(composite);
}

wxDragResult Graph_view_drop_target::OnDragOver(wxCoord x, wxCoord y, wxDragResult)
{
    if (!m_host)
        return wxDragNone;
    // Repaints a square centred on the pointer: at (100, 80) it spans 75 to 125 across and 55 to
    // 105 down.
    m_host->refresh_area(x - 25, y - 25, 50, 50);
    return m_host->can_create_node_from_library(x, y) ? wxDragCopy : wxDragNone;
}

wxDragResult Graph_view_drop_target::OnData(wxCoord x, wxCoord y, wxDragResult suggested)
{
    // This must run first: it fills the composite, and the received format and both payloads are
    // read from there.
    if (!GetData())
        return wxDragNone;
    const wxDataFormat format = static_cast<wxDataObjectComposite*>(GetDataObject())->GetReceivedFormat();
    if (!is_dataformat_valid(format))
        return wxDragNone;
    const std::string id(format.GetId().utf8_str());
    if (id == "Vexplore_dnd_data_object")
        return process_vexplore_dnd_data_object(x, y, suggested);
    if (id == Palette_data_object::format_id)
        return process_palette_data(x, y, suggested);
    info("Warning! Graph_view_drop_target::OnData: Unknown drop Palette_drop_target " + id + "\n");
    return wxDragNone;
}

wxDragResult Graph_view_drop_target::process_palette_data(wxCoord x, wxCoord y, wxDragResult)
{
    Palette_drag_entry entry;
    std::string refusal;
    if (!palette_drag_accept(*m_palette_data, entry, refusal)) {
        info("Warning! Graph_view_drop_target::process_palette_data: refused: " + refusal + "\n");
        return wxDragNone;
    }
    const COMPILER::Graph_node_class* node_class = m_host ? m_host->find_node_class(entry.class_name) : nullptr;
    if (node_class) {
        // Opened only once a class is found, so an unknown name adds no empty undo step.
        Undo_step step(m_host);
        m_host->create_node_from_library(node_class, x, y, true, true, false);
    }
    return wxDragCopy;
}

wxDragResult Graph_view_drop_target::process_vexplore_dnd_data_object(wxCoord x, wxCoord y, wxDragResult)
{
    const std::string prefix = " Graph_view_drop_target::process_vexplore_dnd_data_object: ";
    const std::string text = m_vexplore_data->get_text_data();
    std::string refusal;
    if (!VEXPLORE::vexplore_dnd_accept_text(text, refusal)) {
        info("Warning!" + prefix + "refused: " + refusal + "\n");
        return wxDragNone;
    }
    std::vector<VEXPLORE::Vexplore_shader_view_pathinfo> records;
    if (!VEXPLORE::deserialize_pathinfo_vector(text, records)) {
        info("Warning!" + prefix + "fail to deserialize the data.\n" + text + "\n");
        return wxDragError;
    }
    if (!m_host || !m_host->has_library_manager()) {
        info("Error!" + prefix + "Can not get the library manager\n");
        return wxDragError;
    }
    // One directory among the records rejects the whole drop, before a step is opened or a node
    // made.
    for (const VEXPLORE::Vexplore_shader_view_pathinfo& record : records)
        if (record.get_nodetype_id() == "directory")
            return wxDragError;
    std::vector<const COMPILER::Graph_node_class*> classes;
    for (const VEXPLORE::Vexplore_shader_view_pathinfo& record : records) {
        const std::string name = record.get_leaf_name();
        if (const COMPILER::Graph_node_class* node_class = m_host->find_node_class(name)) {
            classes.push_back(node_class);
        } else if (LOG::mod_log) {
            // The name is an argument, never the format.
            LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::MISC, 3, "%s",
                                  ("Warning!Can not instantiate a node [" + name + "]\n").c_str());
        }
    }
    Undo_step step(m_host);
    // Unknown names were left out of classes, so they leave no gap in the cascade: the third class
    // found lands at x + 60, y + 60. A failure stops the loop, and the step still closes around
    // the nodes already made.
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const int offset = 30 * static_cast<int>(i);
        if (!m_host->create_node_from_library(classes[i], x + offset, y + offset, true, false, false))
            return wxDragError;
    }
    return wxDragCopy;
}

} // namespace VTOOL
} // namespace QV
