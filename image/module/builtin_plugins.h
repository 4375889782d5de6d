// The formats built into the library, registered by the image module's start in the order
// that fixes their ids: CT, DDS, OpenEXR, Radiance HDR, JPEG, PIC, PNG, TIFF.
#ifndef IMAGE_MODULE_BUILTIN_PLUGINS_H
#define IMAGE_MODULE_BUILTIN_PLUGINS_H

namespace QV {
namespace IMAGE {

class Image_module;

void register_builtin_plugins(Image_module& module);

} // namespace IMAGE
} // namespace QV

#endif
