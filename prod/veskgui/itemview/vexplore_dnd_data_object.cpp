/*
 * Holds the dragged text in a data object and keeps, in one slot for the whole process, the text
 * of the drag now running. A Vexplore_dnd_own_drag fills the slot when constructed and empties it
 * when destroyed, so a drop has to be checked while that object lives. The check passes only a
 * text equal to the slot's, byte for byte.
 */
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"

#include <cstring>
#include <memory>

namespace QV {
namespace VEXPLORE {

namespace {

// The text of the drag in progress; null when this process drags nothing. Main thread only,
// like all toolkit drag and drop.
std::unique_ptr<std::string>& own_drag_text()
{
    static std::unique_ptr<std::string> text;
    return text;
}

} // namespace

Vexplore_dnd_data_object::Vexplore_dnd_data_object()
    : wxDataObjectSimple(wxDataFormat(wxString("Vexplore_dnd_data_object")))
{
}

void Vexplore_dnd_data_object::set_text_data(const std::string& text)
{
    // Takes the same path as received data, so the text is kept up to its first zero byte and
    // within the size limit.
    SetData(text.size(), text.c_str());
}

size_t Vexplore_dnd_data_object::GetDataSize(const wxDataFormat&) const
{
    // Must match what GetDataHere copies: a text of 5 bytes needs 6 with its terminator.
    return m_text_data.size() + 1;
}

bool Vexplore_dnd_data_object::GetDataHere(const wxDataFormat&, void* buffer) const
{
    if (!buffer)
        return false;
    std::memcpy(buffer, m_text_data.c_str(), m_text_data.size() + 1);
    return true;
}

bool Vexplore_dnd_data_object::SetData(const wxDataFormat&, size_t length, const void* buffer)
{
    return SetData(length, buffer);
}

bool Vexplore_dnd_data_object::SetData(size_t length, const void* buffer)
{
    if (!buffer)
        return false;
    const char* bytes = static_cast<const char*>(buffer);
    if (length > VEXPLORE_DND_MAX_TEXT)
        length = VEXPLORE_DND_MAX_TEXT;
    // The search stays within length, so a buffer without a terminator is not overrun. For "noise"
    // and its zero byte, length is 6 and size becomes 5.
    const void* zero = std::memchr(bytes, '\0', length);
    const std::size_t size = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                                  : length;
    m_text_data.assign(bytes, size);
    return true;
}

Vexplore_dnd_own_drag::Vexplore_dnd_own_drag(const std::string& text)
{
    own_drag_text().reset(new std::string(text));
}

Vexplore_dnd_own_drag::~Vexplore_dnd_own_drag()
{
    own_drag_text().reset();
}

bool vexplore_dnd_accept_text(const std::string& received, std::string& error)
{
    const std::unique_ptr<std::string>& own = own_drag_text();
    if (!own) {
        error = "the drag was not started by this editor.";
        return false;
    }
    if (received.size() != own->size()) {
        error = "the dropped data has " + std::to_string(received.size()) +
                " bytes, the drag carried " + std::to_string(own->size()) + ".";
        return false;
    }
    if (received != *own) {
        error = "the dropped data is not what the drag carried.";
        return false;
    }
    return true;
}

} // namespace VEXPLORE
} // namespace QV
