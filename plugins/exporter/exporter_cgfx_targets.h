// The Vimbra and Qrt exporters: a CgFX effect file of a surface shader with the option set
// and vertex-stream bindings the target application reads, written as generated.
#ifndef PLUGINS_EXPORTER_EXPORTER_CGFX_TARGETS_H
#define PLUGINS_EXPORTER_EXPORTER_CGFX_TARGETS_H

#include "plugins/exporter/exporter_base.h"

#include <utility>
#include <vector>

namespace QV {
namespace VESKEXPORT {

class Exporter_cgfx_target : public Exporter_base {
public:
    bool export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view) override;
    int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) override
    {
        (void)view;
        return create_file_row_window(panel, width);
    }
    void initialize() override;
    const char* get_language() const override { return "CgFX"; }

    // The code generator's options, in the order they are set.
    const std::vector<std::pair<const char*, const char*>>& options() const { return m_options; }

protected:
    Exporter_cgfx_target(const char* name, const char* short_name,
                         std::vector<std::pair<const char*, const char*>> options);

private:
    std::string m_short_name;
    std::vector<std::pair<const char*, const char*>> m_options;
};

class Exporter_vimbra : public Exporter_cgfx_target {
public:
    Exporter_vimbra();
};

class Exporter_qrt : public Exporter_cgfx_target {
public:
    Exporter_qrt();
};

} // namespace VESKEXPORT
} // namespace QV

#endif
