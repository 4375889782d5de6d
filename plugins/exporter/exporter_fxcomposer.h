// The FX Composer exporter: an HLSL effect file, a CgFX effect file or both, side by side,
// from one export file name, with a fixed option set.
#ifndef PLUGINS_EXPORTER_EXPORTER_FXCOMPOSER_H
#define PLUGINS_EXPORTER_EXPORTER_FXCOMPOSER_H

#include "plugins/exporter/exporter_base.h"

class wxCheckBox;

namespace QV {
namespace VESKEXPORT {

class Exporter_fxcomposer : public Exporter_base {
public:
    Exporter_fxcomposer();
    // Closes an open panel while the handler this class pushed on it still exists.
    ~Exporter_fxcomposer() override;

    bool export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view) override;
    int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) override;
    void window_closing(wxWindow* panel, bool cancelled) override;
    void initialize() override;
    const char* get_language() const override { return "Cg and HLSL"; }

    static bool update_filename(const std::string& file, std::string& cgfx_file, std::string& fx_file);

    // Which formats are written; not settings, they hold until the program ends.
    bool export_hlsl = true;
    bool export_cgfx = true;

private:
    wxEvtHandler m_eventhandler;
    wxCheckBox* m_hlsl_checkbox = nullptr;
    wxCheckBox* m_cgfx_checkbox = nullptr;
};

} // namespace VESKEXPORT
} // namespace QV

#endif
