// The toolkit data object that carries toolbox entries through drag and drop: the path-info
// list text followed by one zero byte, in the custom format "Vexplore_dnd_data_object".
//
// Any X client can offer data in that format, so a drop must only act on a drag that this
// process started, with exactly the text it put in. The drag source holds a
// Vexplore_dnd_own_drag while its drag runs; the drop side asks vexplore_dnd_accept_text:
//
//   {
//       Vexplore_dnd_own_drag own(text);
//       wxDropSource source(data_object, tree);
//       source.DoDragDrop(wxDrag_DefaultMove);
//   }
//   ...
//   if (!vexplore_dnd_accept_text(data_object.get_text_data(), error)) return wxDragNone;
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_DND_DATA_OBJECT_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_DND_DATA_OBJECT_H

#include <wx/dataobj.h>

#include <cstddef>
#include <string>

namespace QV {
namespace VEXPLORE {

// The most text a drop takes; a larger offer is cut here and then refused as not our own.
const std::size_t VEXPLORE_DND_MAX_TEXT = 64u * 1024u * 1024u;

class Vexplore_dnd_data_object : public wxDataObjectSimple
{
public:
    Vexplore_dnd_data_object();

    void set_text_data(const std::string& text);
    std::string get_text_data() const { return m_text_data; }

    size_t GetDataSize(const wxDataFormat& format) const override;
    bool GetDataHere(const wxDataFormat& format, void* buffer) const override;
    bool SetData(const wxDataFormat& format, size_t length, const void* buffer) override;
    // The text up to the first zero byte, reading at most length bytes (and at most
    // VEXPLORE_DND_MAX_TEXT).
    bool SetData(size_t length, const void* buffer) override;

private:
    std::string m_text_data;
};

// While one exists, this process is dragging text. Drags do not nest; a second one replaces
// the first until it ends.
class Vexplore_dnd_own_drag
{
public:
    explicit Vexplore_dnd_own_drag(const std::string& text);
    ~Vexplore_dnd_own_drag();
    Vexplore_dnd_own_drag(const Vexplore_dnd_own_drag&) = delete;
    Vexplore_dnd_own_drag& operator=(const Vexplore_dnd_own_drag&) = delete;
};

// Whether a dropped text is the one this process is dragging now; error says why not.
bool vexplore_dnd_accept_text(const std::string& received, std::string& error);

} // namespace VEXPLORE
} // namespace QV

#endif
