// The scene-settings reader on any text: what it accepts, written out again, must read back
// to the same file.
#include "preview/renderer/scene_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::VRENDER::Scene_settings scene;
    std::string error;
    if (!QV::VRENDER::parse_scene_settings(text, &scene, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const std::string written = QV::VRENDER::write_scene_settings(scene);
    QV::VRENDER::Scene_settings again;
    if (!QV::VRENDER::parse_scene_settings(written, &again, &error))
        std::abort();
    if (QV::VRENDER::write_scene_settings(again) != written)
        std::abort();
    return 0;
}
