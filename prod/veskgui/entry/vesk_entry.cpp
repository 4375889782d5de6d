// Entry point of the embeddable library. A host application loads veskcore and calls
// initialize_vesk to obtain the root object of the programming interface; it owns the one
// reference it gets, and the last release stops the base modules again.

#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

namespace {

// Every get_interface(2) on the root hands out a new compiler object.
QV::VSDK::Interface* compiler_accessor()
{
    return QV::VSDK::get_vesk_compiler_interface();
}

// Every get_interface(3) hands out a new graph interface object.
QV::VSDK::Interface* graph_accessor()
{
    return QV::VSDK::get_vesk_graph_interface();
}

} // namespace

extern "C" __attribute__((visibility("default"))) QV::VSDK::IVesk* initialize_vesk(void)
{
    if (!QV::VSDK::IVesk_impl::init_veskbase_modules())
        return nullptr;
    QV::VSDK::IVesk_impl* root = new QV::VSDK::IVesk_impl;
    root->set_exit_callback(&QV::VSDK::IVesk_impl::exit_veskbase_modules);
    root->set_compiler_accessor(&compiler_accessor);
    root->set_graph_accessor(&graph_accessor);
    return root;
}
