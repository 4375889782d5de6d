// Bytes offered by any X client as toolbox drag data: taken into the data object, written
// back out, and checked against a drag of this process.
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::VEXPLORE;
    Vexplore_dnd_data_object object;
    if (!object.SetData(object.GetFormat(), size, data))
        std::abort();
    const std::string text = object.get_text_data();
    if (text.size() > size || text.find('\0') != std::string::npos)
        std::abort();
    std::vector<char> out(object.GetDataSize(object.GetFormat()));
    if (!object.GetDataHere(object.GetFormat(), out.data()) || out.back() != '\0')
        std::abort();
    std::string error;
    if (vexplore_dnd_accept_text(text, error))
        std::abort();
    {
        // Half the input as our own drag: accepted exactly when the offer is that text.
        const std::string own_text(reinterpret_cast<const char*>(data), size / 2);
        Vexplore_dnd_own_drag own(own_text);
        if (vexplore_dnd_accept_text(text, error) != (text == own_text))
            std::abort();
    }
    return 0;
}
