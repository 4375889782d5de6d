// The Dravix (HLSL) and CATIA (CgFX) exporters: the class checks the selection and the file,
// asks before replacing it, and hands the export to a function that compiles, generates and
// writes, and answers success and an error text, which the class shows. The functions come
// from the library that builds these two exports; without them the exporters are not offered.
#ifndef PLUGINS_EXPORTER_EXPORTER_DRAVIX_CATIA_H
#define PLUGINS_EXPORTER_EXPORTER_DRAVIX_CATIA_H

#include "plugins/exporter/exporter_base.h"

namespace QV {
namespace VESKEXPORT {

// Exports the view's one selected node to the file (full path, extension included). Any
// dialog it shows has parent as its parent; when not interactive it fails rather than asks.
// False with the reason in error (cleared first).
typedef bool (*Target_export_function)(VSDK::IVesk* root, VSDK::IGraph_view* view, const std::string& file,
                                       wxWindow* parent, bool interactive, std::string& error);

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
    Exporter_target_function(const char* name, const char* language, const char* short_name,
                             Target_export_function function);

private:
    const char* m_language;
    std::string m_short_name;
    Target_export_function m_function;
};

class Exporter_dravix : public Exporter_target_function {
public:
    explicit Exporter_dravix(Target_export_function function);
};

class Exporter_catia : public Exporter_target_function {
public:
    explicit Exporter_catia(Target_export_function function);
};

// The export functions the plug-in offers the two exporters with; null until set.
void set_target_export_functions(Target_export_function dravix, Target_export_function catia);
Target_export_function dravix_export_function();
Target_export_function catia_export_function();

} // namespace VESKEXPORT
} // namespace QV

#endif
