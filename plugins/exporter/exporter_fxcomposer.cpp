/*
 * Compiles the selected surface shader once and generates up to two effect files from that one
 * unit, CgFX first and then HLSL. Two public flags say which are wanted; create_window() loads
 * them into check boxes and window_closing() stores them back, so export_shader() never touches a
 * control. update_filename() derives both paths from the single export name. A create_window()
 * call must be matched by window_closing(), which takes the pushed event handler off the panel
 * again.
 */
#include "plugins/exporter/exporter_fxcomposer.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/interface_ref.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

namespace QV {
namespace VESKEXPORT {

using namespace VSDK;

Exporter_fxcomposer::Exporter_fxcomposer() : Exporter_base("FX Composer (HLSL/CgFX)") {}

Exporter_fxcomposer::~Exporter_fxcomposer()
{
    if (get_top_panel())
        remove_ui(nullptr, true);
}

void Exporter_fxcomposer::initialize()
{
    // One filter entry lists both extensions, since a single name stands for the pair;
    // update_filename() settles the real endings.
    register_export_file("FX Composer files (*.fx;*.cgfx)|*.fx;*.cgfx|", "*", "Choose a FX Composer file",
                         "Save a FX Composer file", "false");
}

int Exporter_fxcomposer::create_window(wxWindow* panel, int width, IGraph_view*)
{
    const wxFont font = get_os_specific_font(1, wxFONTWEIGHT_NORMAL);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    create_common_ui(sizer);
    // The handler is a member, not a heap object, and wxWidgets requires it to be popped before
    // the panel is destroyed; window_closing() does that.
    panel->PushEventHandler(&m_eventhandler);
    m_hlsl_checkbox = new wxCheckBox(panel, ID_EXPORT_HLSL, "Export HLSL FX file");
    m_hlsl_checkbox->SetFont(font);
    sizer->Add(m_hlsl_checkbox, 0, wxLEFT, 10);
    sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_cgfx_checkbox = new wxCheckBox(panel, ID_EXPORT_CGFX, "Export CgFX file");
    m_cgfx_checkbox->SetFont(font);
    sizer->Add(m_cgfx_checkbox, 0, wxLEFT | wxBOTTOM, 10);
    // A stretching spacer takes the spare height below the boxes.
    sizer->Add(0, 0, 10);
    m_cgfx_checkbox->SetValue(export_cgfx);
    m_hlsl_checkbox->SetValue(export_hlsl);
    return finish_panel(panel, sizer, width);
}

void Exporter_fxcomposer::window_closing(wxWindow* panel, bool cancelled)
{
    // Pop just when this handler is on top of the panel's chain, as otherwise a different handler
    // would be removed. The false keeps wxWidgets from deleting it, which would free a member.
    if (panel && panel->GetEventHandler() == &m_eventhandler)
        panel->PopEventHandler(false);
    // A cancelled panel leaves the flags as they were; the null tests cover a close with no check
    // boxes created.
    if (!cancelled && m_cgfx_checkbox && m_hlsl_checkbox) {
        export_cgfx = m_cgfx_checkbox->GetValue();
        export_hlsl = m_hlsl_checkbox->GetValue();
    }
    // The panel owns the boxes, so the pointers would dangle once it is gone.
    m_cgfx_checkbox = m_hlsl_checkbox = nullptr;
}

// Drops a known extension and builds both names in the same directory. With "/tmp/metal.fx" the
// name "metal.fx" has 8 characters, 8 - 2 - 1 leaves the 5 of "metal", and the results are
// "/tmp/metal.cgfx" and "/tmp/metal.fx". A foreign extension stays in the stem: "metal.txt" gives
// "metal.txt.cgfx" and "metal.txt.fx".
bool Exporter_fxcomposer::update_filename(const std::string& file, std::string& cgfx_file, std::string& fx_file)
{
    std::string directory, name, extension;
    split_path(file, directory, name, extension);
    std::string stem = name;
    if (extension == "fx" || extension == "cgfx")
        stem.erase(stem.size() - extension.size() - 1);
    std::string prefix;
    // The root directory is already a slash; adding another would give "//metal.fx".
    if (!directory.empty())
        prefix = directory == "/" ? directory : directory + "/";
    cgfx_file = prefix + stem + ".cgfx";
    fx_file = prefix + stem + ".fx";
    return true;
}

namespace {

void set_fixed_options(ICompiler_options* options, bool cgfx, bool flip)
{
    options->set("shader_type", "surface");
    options->set("format", cgfx ? "CgFX" : "HLSL");
    options->set("vertex_shader_profile", cgfx ? "vp40" : "vs_3_0");
    options->set("fragment_shader_profile", cgfx ? "fp40" : "ps_3_0");
    options->set("two_sided", "true");
    if (cgfx)
        options->set("eval_volume", "false");
    options->set("generate_samplers", "true");
    options->set("generate_umapped_annotations", "false");
    options->set("vs_binding_tangent", "TANGENT");
    options->set("vs_binding_binormal", "BINORMAL");
    options->set("rotate_cube_map", "true");
    options->set("flip_tex2d_v", flip ? "true" : "false");
    options->set("alpha_transparency", "true");
    options->set("add_default_states", "true");
    options->set("internal_space", "world");
}

} // namespace

bool Exporter_fxcomposer::export_shader(IVesk* root, IGraph_view* view)
{
    if (!one_node_selected(root, view))
        return false;
    const std::string export_file = get_export_file_name();
    if (export_file.empty()) {
        show_error("Error: no export file name is specified.");
        return false;
    }
    std::string cgfx_file, fx_file;
    update_filename(export_file, cgfx_file, fx_file);
    if (!export_cgfx && !export_hlsl) {
        show_error("Error: Neither CgFX nor HLSL FX file creation has been chosen.");
        return false;
    }
    // The flag comes first, so can_export() is not called for an unwanted format. A refusal for
    // one file drops that file alone, and the export goes on with the other.
    const bool write_cgfx = export_cgfx && can_export(cgfx_file.c_str());
    const bool write_hlsl = export_hlsl && can_export(fx_file.c_str());
    if (!write_cgfx && !write_hlsl)
        return false;
    Ref<IGraph_node> node(view->get_selected_node(0));
    if (!node) {
        show_error("Error: the selected node is not available.");
        return false;
    }
    const std::string type = get_shader_type(node.get());
    if (!type.empty() && type != "surface") {
        show_error("Error: " + type + " shaders are not supported by this format.");
        return false;
    }
    Ref<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler) {
        show_error("Error: the host offers no compiler.");
        return false;
    }
    Ref<IVesk_gui> gui(static_cast<IVesk_gui*>(root->get_interface(IVesk_gui::INTERFACE_ID)));
    Ref<ICompiler_errors> errors(compiler->create_errors());
    Group_compile how;
    how.resolve_unsized_arrays = true;
    how.world_internal_space = true;
    std::string message;
    bool declined = false;
    Ref<ICompilation_unit> unit(
        compile_group(view, root, errors.get(), node.get(), how, get_top_panel(), prompts(), message, &declined));
    if (!unit) {
        // After the user's refusal at the question about lights there is nothing more to say.
        if (!declined)
            show_error(compile_failure_text("Error: ", errors.get()));
        return false;
    }
    bool flip = false;
    // Without this host setting the two formats part ways: CgFX is left unflipped and HLSL is
    // flipped. A setting that is found applies to both alike.
    const bool found = gui && gui->get_user_setting("cg_flip_tex2d_v", flip);
    bool written = true;
    // Only the formats whose files may be written are generated: the others would be thrown away.
    for (int pass = 0; pass < 2; ++pass) {
        const bool cgfx = pass == 0;
        if (!(cgfx ? write_cgfx : write_hlsl))
            continue;
        Ref<ICompiler_options> options(compiler->create_options());
        if (!options) {
            show_error("Error: the host offers no compiler options.");
            return false;
        }
        set_fixed_options(options.get(), cgfx, cgfx ? found && flip : (found ? flip : true));
        set_scene_ambient_option(options.get(), view);
        set_user_copyright_option(options.get(), get_copyright_folders());
        Ref<IGenerated_shader> shader(generate(unit.get(), "FX", options.get()));
        const std::string& file = cgfx ? cgfx_file : fx_file;
        std::string error;
        if (!shader) {
            show_error(std::string("Error: the FX code generator made no ") + (cgfx ? "CgFX" : "HLSL") + " code.");
            // A failed format does not end the loop, so the HLSL file can still be written after a
            // CgFX failure; the result is false all the same.
            written = false;
        } else if (!write_code(file, shader.get(), error)) {
            show_error("Error: " + error);
            written = false;
        }
    }
    return written;
}

} // namespace VESKEXPORT
} // namespace QV
