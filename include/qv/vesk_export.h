// The effect exports for outside 3-D applications, as the root hands them out
// (get_interface(4)): a plug-in that offers these exports reaches the editor's one
// implementation through this object rather than carrying a copy of the compiler's road.
//
//   IVesk_export* exports = static_cast<IVesk_export*>(root->get_interface(4));
//   if (exports && !exports->export_effect(root, IVesk_export::DRAVIX, view, "/tmp/wood.fx", 0, false))
//       show(exports->get_error());
//   if (exports)
//       exports->release();
#ifndef QV_VESK_EXPORT_H
#define QV_VESK_EXPORT_H

#include "qv/vesk.h"

namespace QV {
namespace VSDK {

class IGraph_view;

class IVesk_export : public Interface {
public:
    // The root's id of this interface.
    static const int ROOT_INTERFACE_ID = 4;

    enum Target {
        DRAVIX = 0, // an HLSL effect for Dravix
        CATIA = 1   // a CgFX effect for CATIA followed by its light block
    };

    // Exports the view's one selected node to the file (full path, extension included),
    // compiling through the root's compiler interface.
    // parent_handle is the address of a toolkit window of the same process, or 0, the parent of
    // any question asked; without `interactive` a question becomes a failure. True when the
    // file was written; otherwise get_error() says why.
    virtual bool export_effect(IVesk* root, int target, IGraph_view* view, const char* file,
                               unsigned long long parent_handle, bool interactive) = 0;
    // The reason the last export failed (empty after one that succeeded); owned by this object
    // and valid until its next export.
    virtual const char* get_error() = 0;

protected:
    ~IVesk_export() override {}
};

} // namespace VSDK
} // namespace QV

#endif
