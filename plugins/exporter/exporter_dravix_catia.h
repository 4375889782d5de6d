// The Dravix (HLSL) and CATIA (CgFX) exporters: the class checks the selection and the file,
// asks before replacing it, and hands the export to the root's export interface
// (qv/vesk_export.h), which compiles, generates and writes and answers an error text, which
// the class shows. The plug-in carries no copy of that road: the editor's is the one.
#ifndef PLUGINS_EXPORTER_EXPORTER_DRAVIX_CATIA_H
#define PLUGINS_EXPORTER_EXPORTER_DRAVIX_CATIA_H

#include "plugins/exporter/exporter_base.h"

namespace QV {
namespace VESKEXPORT {

class Exporter_target_function : public Exporter_base {
public:
    bool export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view) override;
    int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) override
    {
        (void)view;
        return create_file_row_window(panel, width);
    }
    void initialize() override;
    const char* get_language() const override { return m_language; }

protected:
    Exporter_target_function(const char* name, const char* language, const char* short_name, int target);

private:
    const char* m_language;
    std::string m_short_name;
    int m_target;
};

class Exporter_dravix : public Exporter_target_function {
public:
    Exporter_dravix();
};

class Exporter_catia : public Exporter_target_function {
public:
    Exporter_catia();
};

} // namespace VESKEXPORT
} // namespace QV

#endif
