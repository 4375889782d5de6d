// What the toolbox panel reads of the editor's shader-library manager; the manager
// implements it.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_LIBRARY_MANAGER_IF_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_LIBRARY_MANAGER_IF_H

#include <string>

namespace QV {
namespace VEXPLORE {

class Vexplore_library_manager_if
{
public:
    virtual ~Vexplore_library_manager_if() {}
    // The manager's palette toolbox as version-1 toolbox text.
    virtual std::string get_toolbox_string() const = 0;
};

} // namespace VEXPLORE
} // namespace QV

#endif
