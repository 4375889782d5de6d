// Bytes another X client offers as a palette entry's drag data: refused unless they name the
// drag this process runs, whatever their length and content.
#include "prod/veskgui/vtool/vtool_palette_data.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A drag of this process runs while the bytes arrive; only its own token may match.
    static int source = 0;
    QV::VTOOL::Palette_own_drag own(&source, "shader", false);
    QV::VTOOL::Palette_data_object own_data;
    own.fill(own_data);
    unsigned char token[QV::VTOOL::Palette_data_object::payload_size];
    own_data.GetDataHere(token);

    QV::VTOOL::Palette_data_object received;
    const bool taken = received.SetData(size, data);
    QV::VTOOL::Palette_drag_entry entry;
    std::string error;
    const bool accepted = QV::VTOOL::palette_drag_accept(received, entry, error);
    const bool is_token = size == sizeof token && std::string(reinterpret_cast<const char*>(data), size) ==
                                                       std::string(reinterpret_cast<const char*>(token), size);
    if (accepted != is_token || (taken != (size == sizeof token)) || (accepted && entry.source != &source))
        __builtin_trap();
    return 0;
}
