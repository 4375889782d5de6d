#include "prod/veskgui/vtool/vtool_image_handler.h"

namespace QV {
namespace VTOOL {

Image_handler* Image_handler::instance()
{
    static Image_handler* const handler = new Image_handler();
    return handler;
}

Image_handler* initialize_image_handler() { return Image_handler::instance(); }

} // namespace VTOOL
} // namespace QV
