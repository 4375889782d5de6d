#include "plugins/exporter/veskexport_plugin.h"

#include "plugins/exporter/exporter_cgfx_targets.h"
#include "plugins/exporter/exporter_dravix_catia.h"
#include "plugins/exporter/exporter_fxcomposer.h"
#include "plugins/exporter/exporter_generic.h"

#include <memory>
#include <vector>

namespace QV {
namespace VESKEXPORT {

VSDK::IExporter* Vesk_exporter_plugin::get_exporter(int index)
{
    Exporter_base* exporter = nullptr;
    switch (index) {
    case 0:
        exporter = new Exporter_dravix();
        break;
    case 1:
        exporter = new Exporter_catia();
        break;
    case 2:
        exporter = new Exporter_fxcomposer();
        break;
    case 3:
        exporter = new Exporter_vimbra();
        break;
    case 4:
        exporter = new Exporter_qrt();
        break;
    case 5:
        exporter = new Exporter_generic(Exporter_generic::CGFX);
        break;
    case 6:
        exporter = new Exporter_generic(Exporter_generic::HLSL_FX);
        break;
    case 7:
        exporter = new Exporter_generic(Exporter_generic::GLSL);
        break;
    default:
        return nullptr;
    }
    exporter->initialize();
    // The host never deletes an exporter; the plug-in keeps them until it is unloaded.
    static std::vector<std::unique_ptr<Exporter_base>> made;
    made.emplace_back(exporter);
    return exporter;
}

qv::base::Plugin* init_library(unsigned index)
{
    // One object for the life of the process: the host never deletes it.
    static Vesk_exporter_plugin plugin;
    return index == 0 ? &plugin : nullptr;
}

} // namespace VESKEXPORT
} // namespace QV

extern "C" __attribute__((visibility("default"))) qv::base::Plugin* initializer(unsigned index, void*)
{
    return QV::VESKEXPORT::init_library(index);
}
