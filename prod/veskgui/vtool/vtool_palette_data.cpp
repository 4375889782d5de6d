/*
 * Ties a drop back to the palette drag this process runs, by token instead of by pointer. A
 * Palette_own_drag records the entry under a fresh serial, and fill() writes process id and serial
 * into the data object. The drop side passes what it received to palette_drag_accept(), which
 * hands out the recorded entry only on a match, so the Palette_own_drag must live until the drop
 * is handled.
 */
#include "prod/veskgui/vtool/vtool_palette_data.h"

#include <cstring>
#include <memory>
#include <unistd.h>

namespace QV {
namespace VTOOL {

namespace {

struct Live_drag {
    std::uint64_t serial;
    Palette_drag_entry entry;
};

// The drag in progress; null when this process drags no palette entry. Main thread only,
// like all toolkit drag and drop.
std::unique_ptr<Live_drag>& live_drag()
{
    static std::unique_ptr<Live_drag> drag;
    return drag;
}

// Counts from 1, so the zero token of an unfilled or refused data object matches no drag.
std::uint64_t next_serial()
{
    static std::uint64_t serial = 0;
    return ++serial;
}

std::uint64_t this_process() { return static_cast<std::uint64_t>(::getpid()); }

} // namespace

const char* const Palette_data_object::format_id = "palette_data";

Palette_data_object::Palette_data_object() : wxDataObjectSimple(wxDataFormat(wxString(format_id))) {}

bool Palette_data_object::GetDataHere(void* buffer) const
{
    if (!buffer)
        return false;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    // Both numbers go out in host byte order, which is enough because only the process that wrote
    // them accepts them.
    std::memcpy(bytes, &m_process, sizeof m_process);
    std::memcpy(bytes + sizeof m_process, &m_serial, sizeof m_serial);
    return true;
}

bool Palette_data_object::SetData(std::size_t length, const void* buffer)
{
    m_process = 0;
    m_serial = 0;
    if (!buffer || length != payload_size)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    std::memcpy(&m_process, bytes, sizeof m_process);
    std::memcpy(&m_serial, bytes + sizeof m_process, sizeof m_serial);
    return true;
}

Palette_own_drag::Palette_own_drag(const void* source, const std::string& class_name, bool source_read_only)
    : m_serial(next_serial())
{
    live_drag().reset(new Live_drag{m_serial, Palette_drag_entry{source, class_name, source_read_only}});
}

Palette_own_drag::~Palette_own_drag()
{
    // A later drag that replaced this one stays.
    if (live_drag() && live_drag()->serial == m_serial)
        live_drag().reset();
}

void Palette_own_drag::fill(Palette_data_object& data) const { data.set_token(this_process(), m_serial); }

bool palette_drag_accept(const Palette_data_object& data, Palette_drag_entry& entry, std::string& error)
{
    const std::unique_ptr<Live_drag>& drag = live_drag();
    if (!drag) {
        error = "this process drags no palette entry";
        return false;
    }
    // Serials start at 1 in each process, so two processes can both run a drag 1; the process id
    // tells them apart.
    if (data.get_process() != this_process() || data.get_serial() != drag->serial) {
        error = "the data names no drag of this process";
        return false;
    }
    entry = drag->entry;
    return true;
}

} // namespace VTOOL
} // namespace QV
