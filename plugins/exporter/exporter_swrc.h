// The software-renderer exporter: the C++ source of the software shader and its text-scene
// declaration side by side from one export file name. The plug-in's exporter table does not
// offer it.
#ifndef PLUGINS_EXPORTER_EXPORTER_SWRC_H
#define PLUGINS_EXPORTER_EXPORTER_SWRC_H

#include "plugins/exporter/exporter_base.h"

class wxCheckBox;

namespace QV {
namespace VESKEXPORT {

class Exporter_swrc : public Exporter_base {
public:
    Exporter_swrc();
    ~Exporter_swrc() override;

    bool export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view) override;
    int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) override;
    void window_closing(wxWindow* panel, bool cancelled) override;
    void initialize() override;
    const char* get_language() const override { return "Swrc"; }

    void init_ui();
    static void update_filename(const std::string& file, std::string& qv_file, std::string& cpp_file);
    // "cppfile" is source part 0, "qvfile" part 1.
    static std::string get_src(VSDK::IGenerated_shader* shader, const std::string& code_type);

    bool export_qv = true;
    bool export_cpp = true;

private:
    wxEvtHandler m_eventhandler;
    wxCheckBox* m_qv_checkbox = nullptr;
    wxCheckBox* m_cpp_checkbox = nullptr;
};

namespace DETAIL {

// Replaces the two characters at each of the first 20 matches of pattern by replacement.
void substitute(std::string& text, const std::string& pattern, const std::string& replacement);
// Leaves the flags as they are.
void set_compile_flags(std::string& flags);

} // namespace DETAIL

} // namespace VESKEXPORT
} // namespace QV

#endif
