#include "plugins/exporter/exporter_swrc.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/interface_ref.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

#include <cstdio>

namespace QV {
namespace VESKEXPORT {

using namespace VSDK;

namespace {

const int ID_EXPORT_QV = 18224;
const int ID_EXPORT_CPP = 18225;

} // namespace

Exporter_swrc::Exporter_swrc() : Exporter_base("zelvan ray") {}

Exporter_swrc::~Exporter_swrc()
{
    if (get_top_panel())
        remove_ui(nullptr, true);
}

void Exporter_swrc::initialize()
{
    register_export_file("", "*", "Choose a zelvan ray export file", "Save a zelvan ray export file", "false");
}

int Exporter_swrc::create_window(wxWindow* panel, int width, IGraph_view*)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    create_common_ui(sizer);
    panel->PushEventHandler(&m_eventhandler);
    m_qv_checkbox = new wxCheckBox(panel, ID_EXPORT_QV, "Export qv file");
    sizer->Add(m_qv_checkbox, 0, wxLEFT, 10);
    sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_cpp_checkbox = new wxCheckBox(panel, ID_EXPORT_CPP, "Export cpp file");
    sizer->Add(m_cpp_checkbox, 0, wxLEFT | wxBOTTOM, 10);
    sizer->Add(0, 0, 10);
    init_ui();
    return finish_panel(panel, sizer, width);
}

void Exporter_swrc::init_ui()
{
    if (m_qv_checkbox)
        m_qv_checkbox->SetValue(export_qv);
    if (m_cpp_checkbox)
        m_cpp_checkbox->SetValue(export_cpp);
}

void Exporter_swrc::window_closing(wxWindow* panel, bool cancelled)
{
    if (panel && panel->GetEventHandler() == &m_eventhandler)
        panel->PopEventHandler(false);
    if (!cancelled && m_qv_checkbox && m_cpp_checkbox) {
        export_qv = m_qv_checkbox->GetValue();
        export_cpp = m_cpp_checkbox->GetValue();
    }
    m_qv_checkbox = m_cpp_checkbox = nullptr;
}

void Exporter_swrc::update_filename(const std::string& file, std::string& qv_file, std::string& cpp_file)
{
    std::string directory, name, extension;
    split_path(file, directory, name, extension);
    std::string stem = name;
    if (extension == "qv" || extension == "cpp")
        stem.erase(stem.size() - extension.size() - 1);
    std::string prefix;
    if (!directory.empty())
        prefix = directory == "/" ? directory : directory + "/";
    qv_file = prefix + stem + ".qv";
    cpp_file = prefix + stem + ".cpp";
}

std::string Exporter_swrc::get_src(IGenerated_shader* shader, const std::string& code_type)
{
    int index = -1;
    if (code_type == "cppfile")
        index = 0;
    else if (code_type == "qvfile")
        index = 1;
    if (index < 0) {
        const std::string text = "Internal Error! veskexport_swrc::get_src: no such code type. [" + code_type + "]\n";
        std::fputs(text.c_str(), stderr);
        return text;
    }
    std::string code, error;
    get_shader_source_code(shader, index, code, error);
    return code;
}

bool Exporter_swrc::export_shader(IVesk* root, IGraph_view* view)
{
    if (!one_node_selected(root, view))
        return false;
    const std::string export_file = get_export_file_name();
    if (export_file.empty()) {
        show_error("Error! no export file name is specified.");
        return false;
    }
    std::string qv_file, cpp_file;
    update_filename(export_file, qv_file, cpp_file);
    if (!export_qv && !export_cpp) {
        show_error("Error! Neither qv nor cpp file creation has been chosen.");
        return false;
    }
    const bool write_qv = export_qv && can_export(qv_file.c_str());
    const bool write_cpp = export_cpp && can_export(cpp_file.c_str());
    if (!write_qv && !write_cpp)
        return false;
    Ref<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    Ref<IGraph_node> node(view->get_selected_node(0));
    if (!compiler || !node) {
        show_error("Error! the host offers no compiler.");
        return false;
    }
    const char* name = node->get_name();
    const std::string shader_name = name && *name ? name : "default";
    Ref<ICompiler_errors> errors(compiler->create_errors());
    Ref<ICompilation_unit> unit(compiler->compile(node.get(), errors.get(), nullptr));
    if (!unit || (errors && errors->count() > 0)) {
        show_error(compile_failure_text("Error! ", errors.get()));
        return false;
    }
    Ref<ICompiler_options> options(compiler->create_options());
    if (!options)
        return false;
    const std::string type = get_shader_type(node.get());
    options->set("shader_type", type.empty() ? "surface" : type.c_str());
    options->set("shader_name", shader_name.c_str());
    Ref<IGenerated_shader> shader(generate(unit.get(), get_language(), options.get()));
    if (!shader) {
        show_error("Error! the software code generator made no code.");
        return false;
    }
    const std::string cpp = write_cpp ? get_src(shader.get(), "cppfile") : std::string();
    const std::string qv = write_qv ? get_src(shader.get(), "qvfile") : std::string();
    if ((write_cpp && cpp.empty()) || (write_qv && qv.empty())) {
        show_error("Error! the software code generator made no code.");
        return false;
    }
    std::string error;
    if ((write_qv && !save_buffer_to_file(qv_file, qv, error)) ||
        (write_cpp && !save_buffer_to_file(cpp_file, cpp, error))) {
        show_error("Error! " + error);
        return false;
    }
    return true;
}

namespace DETAIL {

void substitute(std::string& text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return;
    for (int count = 0; count < 20; ++count) {
        const std::string::size_type at = text.find(pattern);
        if (at == std::string::npos)
            return;
        text.replace(at, 2, replacement);
    }
}

void set_compile_flags(std::string&) {}

} // namespace DETAIL

} // namespace VESKEXPORT
} // namespace QV
