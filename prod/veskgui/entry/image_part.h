// What the runtime asks of the image part (libveskcore_image.so): the format plug-ins over
// libpng, libjpeg, libtiff and OpenEXR, which the runtime registers as stand-ins and opens
// the first time a picture is read or written.
#ifndef PROD_VESKGUI_ENTRY_IMAGE_PART_H
#define PROD_VESKGUI_ENTRY_IMAGE_PART_H

namespace QV {
namespace IMAGE {
class Image_plugin;
} // namespace IMAGE
} // namespace QV
namespace qv {
namespace base {
class Plugin;
} // namespace base
} // namespace qv

// A new plug-in of the format named "png", "jpg" or "tif" (the names the plug-ins give), owned
// by the caller; null for others.
#define VESK_IMAGE_PART_PLUGIN "vesk_image_part_plugin"
typedef QV::IMAGE::Image_plugin* (*Vesk_image_part_plugin)(const char* format);
// A new OpenEXR plug-in of the public plug-in interface, released through release().
#define VESK_IMAGE_PART_EXR "vesk_image_part_exr"
typedef qv::base::Plugin* (*Vesk_image_part_exr)();

#endif
