// The Dravix and CATIA exports handed out as the root's export interface (qv/vesk_export.h),
// so that the exporter plug-in, which carries none of the system, runs these very exports:
//
//   root->set_export_accessor(&SHADER_EXPORT::get_export_interface);
#ifndef PROD_VESKGUI_SHADER_EXPORT_EXPORT_INTERFACE_H
#define PROD_VESKGUI_SHADER_EXPORT_EXPORT_INTERFACE_H

#include "qv/vesk_export.h"

namespace QV {
namespace SHADER_EXPORT {

// A new export interface with one reference for the caller.
VSDK::Interface* get_export_interface();

} // namespace SHADER_EXPORT
} // namespace QV

#endif
