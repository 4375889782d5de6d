// A placeholder exporter that shows a fixed test panel and exports nothing; the plug-in's
// exporter table does not offer it.
#ifndef PLUGINS_EXPORTER_EXPORTER_DEFAULT_H
#define PLUGINS_EXPORTER_EXPORTER_DEFAULT_H

#include "plugins/exporter/exporter_base.h"

namespace QV {
namespace VESKEXPORT {

class Exporter_default : public Exporter_base {
public:
    Exporter_default() : Exporter_base("default exporter") {}

    bool export_shader(VSDK::IVesk*, VSDK::IGraph_view*) override { return true; }
    int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) override;
    void initialize() override {}
    const char* get_language() const override { return "none"; }
};

} // namespace VESKEXPORT
} // namespace QV

#endif
