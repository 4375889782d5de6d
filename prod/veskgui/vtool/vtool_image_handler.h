// The toolbox's icon image handler: one per process, made on first use and never destroyed.
// The editor module makes it at start-up so that it is there before any toolbox shows an icon.
#ifndef PROD_VESKGUI_VTOOL_VTOOL_IMAGE_HANDLER_H
#define PROD_VESKGUI_VTOOL_VTOOL_IMAGE_HANDLER_H

namespace QV {
namespace VTOOL {

class Image_handler
{
public:
    static Image_handler* instance();

private:
    Image_handler() {}
};

// Image_handler::instance().
Image_handler* initialize_image_handler();

} // namespace VTOOL
} // namespace QV

#endif
