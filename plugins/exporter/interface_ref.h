// Holds the one reference an interface call handed back, and drops it on every way out.
#ifndef PLUGINS_EXPORTER_INTERFACE_REF_H
#define PLUGINS_EXPORTER_INTERFACE_REF_H

#include "qv/interface.h"
#include "qv/vesk_compiler.h"

namespace QV {
namespace VESKEXPORT {

template <class T>
using Ref = qv::base::Interface_ptr<T>;

// The interface of the given id behind an object, with a reference of its own; null when the
// object is null or does not answer the id.
template <class T>
Ref<T> query(VSDK::Interface* object, int id)
{
    return Ref<T>(object ? static_cast<T*>(object->get_interface(id)) : nullptr);
}

} // namespace VESKEXPORT
} // namespace QV

#endif
