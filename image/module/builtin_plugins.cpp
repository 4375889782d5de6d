/*
 * Fills the registry with the eight built-in formats, one call after the other. On an empty
 * registry CT gets id 1 and TIFF id 8, so a format put in between would shift the ids behind it.
 */
#include "image/module/builtin_plugins.h"

#include "image/module/image_module.h"
#include "image/module/plugin_ext.h"
#include "image/ct/ct_plugin.h"
#include "image/dds/dds_plugin.h"
#include "image/exr/exr_plugin.h"
#include "image/hdr/hdr_plugin.h"
#include "image/jpeg/jpeg_plugin.h"
#include "image/pic/pic_plugin.h"
#include "image/png/png_plugin.h"
#include "image/tiff/tiff_plugin.h"

namespace QV {
namespace IMAGE {

namespace {

// The CT and EXR factories give public plug-ins, which the adapter turns into an Image_plugin. The
// cast holds only for a plug-in that implements qv::IImage_plugin.
Image_plugin* internal(qv::base::Plugin* plugin)
{
    Image_plugin_ext* adapter =
        new Image_plugin_ext(static_cast<qv::IImage_plugin*>(plugin), Image_plugin_ext::OWNED);
    adapter->set_internal(true);
    return adapter;
}

} // namespace

void register_builtin_plugins(Image_module& module)
{
    module.register_plugin(internal(CT::qv_ct_plugin_factory_internal(0, nullptr)));
    module.register_plugin(DDS::plugin_factory());
    module.register_plugin(internal(EXR::qv_exr_plugin_factory_internal(0, nullptr)));
    module.register_plugin(HDR::plugin_factory());
    module.register_plugin(JPEG::plugin_factory());
    module.register_plugin(PIC::plugin_factory());
    module.register_plugin(PNGLIB::plugin_factory());
    module.register_plugin(TIFFLIB::plugin_factory());
}

} // namespace IMAGE
} // namespace QV
