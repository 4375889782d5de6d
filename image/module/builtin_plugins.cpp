#include "image/module/builtin_plugins.h"

#include "image/module/image_module.h"
#include "image/module/plugin_ext.h"
#include "image/dds/dds_plugin.h"
#include "image/hdr/hdr_plugin.h"
#include "image/jpeg/jpeg_plugin.h"
#include "image/pic/pic_plugin.h"
#include "image/png/png_plugin.h"
#include "image/tiff/tiff_plugin.h"

namespace QV {
namespace IMAGE {

void register_builtin_plugins(Image_module& module)
{
    module.register_plugin(DDS::plugin_factory());
    module.register_plugin(HDR::plugin_factory());
    module.register_plugin(JPEG::plugin_factory());
    module.register_plugin(PIC::plugin_factory());
    module.register_plugin(PNGLIB::plugin_factory());
    module.register_plugin(TIFFLIB::plugin_factory());
}

} // namespace IMAGE
} // namespace QV
