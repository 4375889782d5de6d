// The image part's entries: the format plug-ins of its component libraries, by name.

#include "prod/veskgui/entry/image_part.h"

#include "image/exr/exr_plugin.h"
#include "image/jpeg/jpeg_plugin.h"
#include "image/png/png_plugin.h"
#include "image/tiff/tiff_plugin.h"

#include <cstring>

// Names are matched exactly, case included: "png" gives a plug-in, while "PNG", "jpeg" and a null
// format give null. C linkage and default visibility let the runtime find the function through
// dlsym under its plain name.
extern "C" __attribute__((visibility("default"))) QV::IMAGE::Image_plugin* vesk_image_part_plugin(
    const char* format)
{
    if (!format)
        return nullptr;
    if (std::strcmp(format, "png") == 0)
        return QV::PNGLIB::plugin_factory();
    if (std::strcmp(format, "jpg") == 0)
        return QV::JPEG::plugin_factory();
    if (std::strcmp(format, "tif") == 0)
        return QV::TIFFLIB::plugin_factory();
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) qv::base::Plugin* vesk_image_part_exr()
{
    return QV::EXR::qv_exr_plugin_factory_internal(0, nullptr);
}
