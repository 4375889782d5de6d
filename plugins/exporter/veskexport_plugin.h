// The plug-in object of the exporter plug-in: what the host's plug-in module files as an
// "Exporter_plugin" and asks for its exporters.
#ifndef PLUGINS_EXPORTER_VESKEXPORT_PLUGIN_H
#define PLUGINS_EXPORTER_VESKEXPORT_PLUGIN_H

#include "qv/exporter.h"

namespace QV {
namespace VESKEXPORT {

class Vesk_exporter_plugin : public VSDK::IExporter_plugin {
public:
    const char* get_name() const override { return "Vesk_exporter_plugin"; }
    const char* get_type() const override { return "Exporter_plugin"; }
    int get_version() const override { return 1; }
    const char* get_compiler() const override { return ""; }
    // The object lives until the process ends.
    void release() override {}
    int get_num_exporters() const override { return 8; }
    VSDK::IExporter* get_exporter(int index) override;
};

qv::base::Plugin* init_library(unsigned index);

} // namespace VESKEXPORT
} // namespace QV

extern "C" qv::base::Plugin* initializer(unsigned index, void* context);

#endif
