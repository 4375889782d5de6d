// The drag data of a palette entry. Any X client can offer data in the "palette_data"
// format, so its 16 bytes carry no address: they name the one drag this process runs, and a
// drop acts only on that drag's entry, which the source keeps while its drag loop runs.
//
//   {
//       Palette_own_drag own(frame, "Math_color_mix", frame_is_read_only);
//       Palette_data_object data;
//       own.fill(data);
//       wxDropSource(data, frame).DoDragDrop(wxDrag_CopyOnly);
//   }
//   ...
//   Palette_drag_entry entry;
//   if (!palette_drag_accept(received, entry, error)) return wxDragNone;
#ifndef PROD_VESKGUI_VTOOL_VTOOL_PALETTE_DATA_H
#define PROD_VESKGUI_VTOOL_VTOOL_PALETTE_DATA_H

#include <wx/dataobj.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {
namespace VTOOL {

class Palette_data_object : public wxDataObjectSimple
{
public:
    static const char* const format_id;     // "palette_data"
    static const std::size_t payload_size = 16;

    Palette_data_object();
    std::size_t GetDataSize() const override { return payload_size; }
    bool GetDataHere(void* buffer) const override;
    // Takes exactly payload_size bytes; any other length is refused and leaves no token.
    bool SetData(std::size_t length, const void* buffer) override;
    std::size_t GetDataSize(const wxDataFormat&) const override { return GetDataSize(); }
    bool GetDataHere(const wxDataFormat&, void* buffer) const override { return GetDataHere(buffer); }
    bool SetData(const wxDataFormat&, std::size_t length, const void* buffer) override
    {
        return SetData(length, buffer);
    }

    void set_token(std::uint64_t process, std::uint64_t serial)
    {
        m_process = process;
        m_serial = serial;
    }
    std::uint64_t get_process() const { return m_process; }
    std::uint64_t get_serial() const { return m_serial; }

private:
    std::uint64_t m_process = 0;
    std::uint64_t m_serial = 0;
};

// What a drop learns of the dragged entry.
struct Palette_drag_entry {
    const void* source = nullptr;   // the frame the drag started from; compared, never used
    std::string class_name;
    bool source_read_only = false;
};

// While one exists, this process drags a palette entry. Drags do not nest; a second one
// replaces the first until it ends.
class Palette_own_drag
{
public:
    Palette_own_drag(const void* source, const std::string& class_name, bool source_read_only);
    ~Palette_own_drag();
    Palette_own_drag(const Palette_own_drag&) = delete;
    Palette_own_drag& operator=(const Palette_own_drag&) = delete;
    // Puts this drag's token into the data object the drag carries.
    void fill(Palette_data_object& data) const;

private:
    std::uint64_t m_serial;
};

// The entry of the drag this process runs, when the data names it; error says why not.
bool palette_drag_accept(const Palette_data_object& data, Palette_drag_entry& entry, std::string& error);

} // namespace VTOOL
} // namespace QV

#endif
