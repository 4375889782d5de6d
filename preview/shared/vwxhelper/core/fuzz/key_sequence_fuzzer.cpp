// Shortcut texts as the preference file holds them, in both notations; what parses must
// print, and must parse again from its toolkit form.
#include "preview/shared/vwxhelper/core/vwxhelper_key_sequence.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using QV::VWXHELPER::Vwxhelper_key_sequence;
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* format : {"X11", "wxWidgets"}) {
        Vwxhelper_key_sequence sequence;
        if (!sequence.set_key_sequence(text, format))
            continue;
        sequence.get_wx_shortcut_rep();
        if (sequence.is_empty())
            continue;
        Vwxhelper_key_sequence built(sequence.get_keycode(), sequence.get_flag());
        Vwxhelper_key_sequence again(built.to_string(), "wxWidgets");
        if (again != sequence)
            __builtin_trap();
    }
    return 0;
}
