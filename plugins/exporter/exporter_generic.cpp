/*
 * Exports the selected shader as CgFX, HLSL FX or GLSL with options the user edits in a panel. One
 * class serves all three: target_language picks the panel, the file types and the export routine.
 * Settings live in plain members; create_window() copies them into the controls and
 * window_closing() copies them back unless cancelled, so the export reads members alone.
 * export_shader() compiles and hands the unit to one of three routines, which set options,
 * generate and write. A control pointer is null when the target has no such control or the panel
 * has been closed.
 */
#include "plugins/exporter/exporter_generic.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/file_chooser.h"
#include "plugins/exporter/interface_ref.h"
#include "plugins/exporter/veskexport_log.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace QV {
namespace VESKEXPORT {

using namespace VSDK;

namespace {

// A free function, because the constructor needs the name for the base class before
// target_language is initialized. A value outside the enum gives null.
const char* target_name(Exporter_generic::Target_language target)
{
    switch (target) {
    case Exporter_generic::CGFX:
        return "Custom CgFX";
    case Exporter_generic::HLSL_FX:
        return "Custom HLSL FX";
    case Exporter_generic::GLSL:
        return "Custom GLSL";
    }
    return nullptr;
}

// The compiler options are set as text, so flags have to become words.
const char* truth(bool value) { return value ? "true" : "false"; }

} // namespace

void Exporter_generic::Event_dispatcher::on_choose_annotation_map_file(wxCommandEvent&)
{
    // The name "annotationfile" matches the group of settings that initialize() fills with a
    // wildcard, extensions and captions.
    File_chooser chooser(m_exporter.get_window(), &m_exporter, "annotationfile");
    std::string path;
    // The path lands in the text field, not in annotation_map. window_closing() takes it over from
    // there, so cancelling the panel discards it.
    if (chooser.get_save_file(path) && m_exporter.m_annotation_map_ctrl)
        m_exporter.m_annotation_map_ctrl->SetValue(wxString::FromUTF8(path.c_str()));
}

Exporter_generic::Exporter_generic(Target_language target)
    : Exporter_base(target_name(target)), target_language(target), m_event_dispatcher(*this)
{
    // CgFX starts with Cg profiles, the other targets with Direct3D shader model 3 ones. For GLSL
    // the two values have no effect, as export_glsl() does not pass them on.
    vertex_shader_profile = target == CGFX ? "vp40" : "vs_3_0";
    fragment_shader_profile = target == CGFX ? "fp40" : "ps_3_0";
}

Exporter_generic::~Exporter_generic()
{
    // The panel has to be taken down here: once this destructor ends, m_event_dispatcher is gone,
    // while the panel's browse button could still be bound to it.
    if (get_top_panel())
        remove_ui(nullptr, true);
}

const char* Exporter_generic::get_language() const
{
    switch (target_language) {
    case CGFX:
        return "CgFX";
    case HLSL_FX:
        return "HLSL";
    case GLSL:
        return "GLSL";
    }
    return nullptr;
}

// The texts end with a bar, so initialize() can append the all-files entry directly as the next
// one.
std::string Exporter_generic::get_exportfile_wildcard() const
{
    switch (target_language) {
    case CGFX:
        return "Custom CgFX (*.cgfx)|*.cgfx|";
    case HLSL_FX:
        return "Custom HLSL FX (*.fx)|*.fx|";
    case GLSL:
        return "Custom GLSL (*.gl;*.glsl)|*.gl;*.glsl|";
    }
    return std::string();
}

// Index 0 stands for the target's own file type; another index gives "*". The dot is part of the
// result here, whereas initialize() stores the extension settings without one.
std::string Exporter_generic::get_extension(int index) const
{
    if (index != 0)
        return "*";
    switch (target_language) {
    case CGFX:
        return ".cgfx";
    case HLSL_FX:
        return ".fx";
    case GLSL:
        return ".gl";
    }
    return "*";
}

std::string Exporter_generic::get_chooser_caption(const std::string& kind) const
{
    const std::string language = get_language() ? get_language() : "";
    // A kind other than "open" gets the save caption. For CgFX, "open" gives "Choose a CgFX file"
    // and "save" gives "Save a CgFX file".
    return (kind == "open" ? "Choose a " : "Save a ") + language + " file";
}

void Exporter_generic::initialize()
{
    const std::string base = get_base_setting_key();
    // Starting values for both choosers come first and are set for whatever target, before the
    // check that may end this method. Filter index 0 is the first wildcard entry.
    set_own_setting_value(base + "_exportfile_open", default_file_path());
    set_own_setting_value(base + "_exportfile_save", default_file_path());
    set_own_setting_value(base + "_exportfile_filter_index", "0");
    set_own_setting_value(base + "_annotationfile_open", "");
    set_own_setting_value(base + "_annotationfile_save", "");
    set_own_setting_value(base + "_annotationfile_filter_index", "0");
    // Past this check get_language() cannot return null, which the std::string built from it below
    // depends on.
    if (target_language != CGFX && target_language != HLSL_FX && target_language != GLSL) {
        Veskexport_log::instance()->out("Error! Exporter_generic::initialize: no such target language support.\n");
        return;
    }
    const std::string language = get_language();
    const std::string files = base + "::exportfile::";
    const char* extension = target_language == CGFX ? "cgfx" : target_language == HLSL_FX ? "fx" : "gl";
    set_exporter_setting(files + "wildcard", get_exportfile_wildcard() + get_exportfile_wildcard_all());
    // The numbers follow the wildcard entries: 0 for the target's own type, 1 for the entry
    // appended after it. A further wildcard entry would need its own number here.
    set_exporter_setting(files + "extension::0", extension);
    set_exporter_setting(files + "extension::1", "*");
    set_exporter_setting(files + "caption::open", "Choose a " + language + " file");
    set_exporter_setting(files + "caption::save", "Save a " + language + " file");
    // GLSL turns this off; its export works out two names with endings of their own in
    // update_glsl_filename().
    set_exporter_setting(files + "extension_autoadd", target_language == GLSL ? "false" : "true");
    // The GLSL panel has no annotation map field, so the chooser texts for one are left out.
    if (target_language == GLSL)
        return;
    const std::string maps = base + "::annotationfile::";
    set_exporter_setting(maps + "wildcard", "Annotation map file (*.axml)|*.axml|" + get_exportfile_wildcard_all());
    set_exporter_setting(maps + "extension::0", "axml");
    set_exporter_setting(maps + "extension::1", "*");
    set_exporter_setting(maps + "caption::open", "Choose a " + language + " annotation map file");
    set_exporter_setting(maps + "caption::save", "Save a " + language + " annotation map file");
    set_exporter_setting(maps + "extension_autoadd", "true");
}

// wxWidgets destroys the controls with their panel, so kept pointers would dangle. Null also means
// that the target has no such control, which create_window() and window_closing() test for. A new
// control pointer must be cleared here too.
void Exporter_generic::forget_controls()
{
    m_annotation_map_ctrl = m_vertex_profile_ctrl = m_fragment_profile_ctrl = m_glsl_version_ctrl = nullptr;
    m_vertex_space_ctrl = m_internal_space_ctrl = nullptr;
    m_two_sided_ctrl = m_face_forward_ctrl = m_rotate_cube_map_ctrl = m_flip_tex2d_v_ctrl = nullptr;
    m_sampler_states_ctrl = m_alpha_ctrl = m_oit_ctrl = m_depth_test_ctrl = m_depth_write_ctrl = nullptr;
    m_sas_ctrl = m_interfaces_ctrl = m_eval_volume_ctrl = nullptr;
}

namespace {

wxCheckBox* check_box(wxWindow* panel, int id, const char* label, const wxFont& font)
{
    wxCheckBox* box = new wxCheckBox(panel, id, label);
    box->SetFont(font);
    return box;
}

wxStaticText* label_text(wxWindow* panel, const char* text, const wxFont& font, long style = 0)
{
    wxStaticText* label = new wxStaticText(panel, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style);
    label->SetFont(font);
    return label;
}

// The sizer takes over the static box. Callers create the group before the controls it frames,
// because these are siblings under the same panel and the box has to lie behind them.
wxStaticBoxSizer* group(wxWindow* panel, const char* title, const wxFont& font)
{
    wxStaticBox* box = new wxStaticBox(panel, wxID_ANY, title);
    box->SetFont(font);
    return new wxStaticBoxSizer(box, wxVERTICAL);
}

wxChoice* choice(wxWindow* panel, int id, const wxArrayString& entries, const wxFont& font)
{
    wxChoice* list = new wxChoice(panel, id, wxDefaultPosition, wxDefaultSize, entries);
    list->SetFont(font);
    // The font is set first because the measurement uses it. The list gets at least twice the
    // width of "camera": a text 40 pixels wide gives a minimum of 80. The -1 leaves the height to
    // the control.
    list->SetMinSize(wxSize(2 * list->GetTextExtent("camera").GetWidth(), -1));
    return list;
}

} // namespace

// Lays out the panel for CgFX and HLSL FX without loading the settings; create_window() does that
// afterwards through the pointers stored here. Three parts depend on the target: "Two sided" and
// the interface boxes are made for CgFX, the SAS box for HLSL FX. Pointers of omitted controls
// keep the null that forget_controls() gave them.
void Exporter_generic::build_fx_panel(wxWindow* panel, wxBoxSizer* sizer)
{
    const wxFont font = get_os_specific_font(1, wxFONTWEIGHT_NORMAL);
    const int side = wxLEFT | wxRIGHT;
    wxBoxSizer* map_label = new wxBoxSizer(wxHORIZONTAL);
    map_label->Add(label_text(panel, "Annotation map file:", font), 1);
    sizer->Add(map_label, 0, wxEXPAND | wxLEFT, 5);
    wxBoxSizer* map_row = new wxBoxSizer(wxHORIZONTAL);
    m_annotation_map_ctrl = new wxTextCtrl(panel, ID_ANNOTATION_MAP, "", wxDefaultPosition, wxSize(200, -1));
    m_annotation_map_ctrl->SetFont(font);
    wxButton* map_button = create_browse_button(panel, ID_CHOOSE_ANNOTATION_MAP, font);
    map_row->Add(m_annotation_map_ctrl, 1, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 5);
    map_row->Add(map_button, 0, wxALL, 5);
    sizer->Add(map_row, 0, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* profiles = group(panel, "Profiles", font);
    wxFlexGridSizer* profile_grid = new wxFlexGridSizer(2, 5, 5);
    // The second column takes the spare width, so the text fields grow while the labels keep their
    // size.
    profile_grid->AddGrowableCol(1);
    m_vertex_profile_ctrl = new wxTextCtrl(panel, ID_VERTEX_PROFILE, "");
    m_vertex_profile_ctrl->SetFont(font);
    m_fragment_profile_ctrl = new wxTextCtrl(panel, ID_FRAGMENT_PROFILE, "");
    m_fragment_profile_ctrl->SetFont(font);
    const int label_flags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL;
    profile_grid->Add(label_text(panel, "Vertex shader profile:", font), 0, label_flags);
    profile_grid->Add(m_vertex_profile_ctrl, 1, wxEXPAND);
    profile_grid->Add(label_text(panel, "Fragment shader profile:", font), 0, label_flags);
    profile_grid->Add(m_fragment_profile_ctrl, 1, wxEXPAND);
    profiles->Add(profile_grid, 1, wxEXPAND | wxALL, 2);
    sizer->Add(profiles, 0, wxEXPAND | side, 10);

    wxStaticBoxSizer* spaces = group(panel, "Coordinate systems", font);
    wxFlexGridSizer* space_grid = new wxFlexGridSizer(2, 5, 5);
    wxArrayString vertex_spaces;
    // The position in this list is the value kept in vertex_stream_space, and
    // set_common_fx_options() turns it back into a name through a table in the same order.
    // Reordering one without the other would export the wrong space.
    for (const char* entry : {"object", "world", "camera", "screen"})
        vertex_spaces.Add(entry);
    wxArrayString internal_spaces;
    // World is 0 and camera is 1; set_common_fx_options() and the compile settings in
    // export_shader() rely on these numbers.
    for (const char* entry : {"world", "camera"})
        internal_spaces.Add(entry);
    m_vertex_space_ctrl = choice(panel, ID_VERTEX_SPACE, vertex_spaces, font);
    m_internal_space_ctrl = choice(panel, ID_INTERNAL_SPACE, internal_spaces, font);
    space_grid->Add(label_text(panel, "Vertex coordinate space:", font), 0, label_flags);
    space_grid->Add(m_vertex_space_ctrl);
    space_grid->Add(label_text(panel, "Internal space:", font), 0, label_flags);
    space_grid->Add(m_internal_space_ctrl);
    spaces->Add(space_grid, 1, wxEXPAND | wxALL, 2);
    sizer->Add(spaces, 0, wxEXPAND | side, 10);

    wxStaticBoxSizer* normals = group(panel, "Normals", font);
    wxBoxSizer* normal_row = new wxBoxSizer(wxHORIZONTAL);
    if (target_language == CGFX) {
        m_two_sided_ctrl = check_box(panel, ID_TWO_SIDED, "Two sided", font);
        normal_row->Add(m_two_sided_ctrl, 0, wxALL, 2);
    }
    m_face_forward_ctrl = check_box(panel, ID_FACE_FORWARD, "Face forward", font);
    normal_row->Add(m_face_forward_ctrl, 0, wxALL, 2);
    normals->Add(normal_row);
    sizer->Add(normals, 0, wxEXPAND | side, 10);

    wxStaticBoxSizer* texturing = group(panel, "Texturing", font);
    m_rotate_cube_map_ctrl = check_box(panel, ID_ROTATE_CUBE_MAP, "Rotate cube map", font);
    m_flip_tex2d_v_ctrl = check_box(panel, ID_FLIP_TEX2D_V, "Vertically flip tex2d lookup", font);
    m_sampler_states_ctrl = check_box(panel, ID_GENERATE_SAMPLER_STATES, "Generate sampler states", font);
    for (wxCheckBox* box : {m_rotate_cube_map_ctrl, m_flip_tex2d_v_ctrl, m_sampler_states_ctrl})
        texturing->Add(box, 0, wxALL, 2);
    sizer->Add(texturing, 0, wxEXPAND | side, 10);

    wxStaticBoxSizer* transparency = group(panel, "Transparency", font);
    m_alpha_ctrl = check_box(panel, ID_ALPHA_TRANSPARENCY, "Alpha transparency", font);
    m_oit_ctrl = check_box(panel, ID_USE_OIT, "Order independent transparency", font);
    transparency->Add(m_alpha_ctrl, 0, wxALL, 2);
    transparency->Add(m_oit_ctrl, 0, wxALL, 2);
    sizer->Add(transparency, 0, wxEXPAND | side, 10);

    wxStaticBoxSizer* depth = group(panel, "Depth buffer", font);
    wxBoxSizer* depth_row = new wxBoxSizer(wxHORIZONTAL);
    m_depth_test_ctrl = check_box(panel, ID_DEPTH_TEST, "Depth test", font);
    m_depth_write_ctrl = check_box(panel, ID_DEPTH_WRITE, "Depth write", font);
    depth_row->Add(m_depth_test_ctrl, 0, wxALL, 2);
    depth_row->Add(m_depth_write_ctrl, 0, wxALL, 2);
    depth->Add(depth_row);
    sizer->Add(depth, 0, wxEXPAND | side, 10);

    if (target_language == HLSL_FX) {
        wxStaticBoxSizer* sas = group(panel, "Microsoft SAS", font);
        m_sas_ctrl = check_box(panel, ID_SAS, "Enabled", font);
        sas->Add(m_sas_ctrl, 0, wxALL, 2);
        sizer->Add(sas, 0, wxEXPAND | side, 10);
    } else {
        // GLSL has its own builder, so this branch means CgFX.
        wxStaticBoxSizer* shared = group(panel, "Interfaces", font);
        m_interfaces_ctrl = check_box(panel, ID_INTERFACES, "Use interfaces", font);
        m_eval_volume_ctrl = check_box(panel, ID_EVAL_VOLUME, "Evaluate volume shader", font);
        shared->Add(m_interfaces_ctrl, 0, wxALL, 2);
        shared->Add(m_eval_volume_ctrl, 0, wxALL, 2);
        sizer->Add(shared, 0, wxEXPAND | side, 10);
    }
}

// The check boxes go into the same pointers that the effect panel uses, so one pair of load and
// store tables in create_window() and window_closing() serves both layouts.
void Exporter_generic::build_glsl_panel(wxWindow* panel, wxBoxSizer* sizer)
{
    const wxFont font = get_os_specific_font(1, wxFONTWEIGHT_NORMAL);
    wxBoxSizer* version_row = new wxBoxSizer(wxHORIZONTAL);
    m_glsl_version_ctrl = new wxTextCtrl(panel, ID_GLSL_VERSION, "");
    m_glsl_version_ctrl->SetFont(font);
    version_row->Add(label_text(panel, "GLSL version:", font, wxALIGN_RIGHT), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    version_row->Add(m_glsl_version_ctrl, 0, wxALL, 2);
    sizer->Add(version_row, 0, wxALIGN_CENTER_HORIZONTAL);
    wxBoxSizer* boxes = new wxBoxSizer(wxVERTICAL);
    m_alpha_ctrl = check_box(panel, ID_ALPHA_TRANSPARENCY, "Alpha transparency", font);
    m_oit_ctrl = check_box(panel, ID_USE_OIT, "Order independent transparency", font);
    m_two_sided_ctrl = check_box(panel, ID_TWO_SIDED, "Two sided", font);
    for (wxCheckBox* box : {m_alpha_ctrl, m_oit_ctrl, m_two_sided_ctrl})
        boxes->Add(box, 0, wxALL, 2);
    sizer->Add(boxes, 0, wxALIGN_CENTER_HORIZONTAL);
}

int Exporter_generic::create_window(wxWindow* panel, int width, IGraph_view*)
{
    // The builders assign just the controls they create; the others must be null for the tests
    // below.
    forget_controls();
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    create_common_ui(sizer);
    if (target_language == GLSL)
        build_glsl_panel(panel, sizer);
    else
        build_fx_panel(panel, sizer);
    auto load_text = [](wxTextCtrl* field, const std::string& text) {
        // ChangeValue() sets the text without sending a text event, which SetValue() would do.
        if (field)
            field->ChangeValue(wxString::FromUTF8(text.c_str()));
    };
    load_text(m_annotation_map_ctrl, annotation_map);
    load_text(m_vertex_profile_ctrl, vertex_shader_profile);
    load_text(m_fragment_profile_ctrl, fragment_shader_profile);
    load_text(m_glsl_version_ctrl, glsl_version);
    if (m_vertex_space_ctrl)
        m_vertex_space_ctrl->SetSelection(vertex_stream_space);
    if (m_internal_space_ctrl)
        m_internal_space_ctrl->SetSelection(internal_space);
    // Twelve settings paired with their boxes. window_closing() has the matching table, and a
    // setting added to one must be added to the other, or edits would be lost or the box would
    // open with a wrong state.
    const std::pair<wxCheckBox*, bool> boxes[] = {
        {m_two_sided_ctrl, two_sided},       {m_face_forward_ctrl, face_forward},
        {m_rotate_cube_map_ctrl, rotate_cube_map}, {m_flip_tex2d_v_ctrl, flip_tex2d_v},
        {m_sampler_states_ctrl, generate_sampler_states}, {m_alpha_ctrl, alpha_transparency},
        {m_oit_ctrl, use_oit},               {m_depth_test_ctrl, depth_test},
        {m_depth_write_ctrl, depth_write},   {m_sas_ctrl, hlsl_sas_conformance},
        {m_interfaces_ctrl, interfaces},     {m_eval_volume_ctrl, eval_volume}};
    for (const auto& box : boxes)
        if (box.first)
            box.first->SetValue(box.second);
    const int height = finish_panel(panel, sizer, width);
    // window_closing() must repeat the event type, function, handler object and id given here, or
    // the binding would not be found and undone.
    panel->Bind(wxEVT_BUTTON, &Event_dispatcher::on_choose_annotation_map_file, &m_event_dispatcher,
                ID_CHOOSE_ANNOTATION_MAP);
    // Remembers where the handler is bound, so that closing a different panel does not try to
    // unbind it there.
    m_connected_panel = panel;
    return height;
}

// A confirmed and a cancelled close both drop the binding and the pointers; the members change on
// confirmation alone. The controls must still exist at this point, since their values are read
// here.
void Exporter_generic::window_closing(wxWindow* panel, bool cancelled)
{
    if (m_connected_panel == panel && panel)
        panel->Unbind(wxEVT_BUTTON, &Event_dispatcher::on_choose_annotation_map_file, &m_event_dispatcher,
                      ID_CHOOSE_ANNOTATION_MAP);
    m_connected_panel = nullptr;
    if (!cancelled) {
        auto read_text = [](wxTextCtrl* field, std::string& text) {
            if (field)
                text = field->GetValue().ToStdString(wxConvUTF8);
        };
        read_text(m_annotation_map_ctrl, annotation_map);
        read_text(m_vertex_profile_ctrl, vertex_shader_profile);
        read_text(m_fragment_profile_ctrl, fragment_shader_profile);
        read_text(m_glsl_version_ctrl, glsl_version);
        // With no entry selected GetSelection() gives wxNOT_FOUND, which is -1, and the old index
        // is kept.
        if (m_vertex_space_ctrl && m_vertex_space_ctrl->GetSelection() >= 0)
            vertex_stream_space = m_vertex_space_ctrl->GetSelection();
        if (m_internal_space_ctrl && m_internal_space_ctrl->GetSelection() >= 0)
            internal_space = m_internal_space_ctrl->GetSelection();
        const std::pair<wxCheckBox*, bool*> boxes[] = {
            {m_two_sided_ctrl, &two_sided},       {m_face_forward_ctrl, &face_forward},
            {m_rotate_cube_map_ctrl, &rotate_cube_map}, {m_flip_tex2d_v_ctrl, &flip_tex2d_v},
            {m_sampler_states_ctrl, &generate_sampler_states}, {m_alpha_ctrl, &alpha_transparency},
            {m_oit_ctrl, &use_oit},               {m_depth_test_ctrl, &depth_test},
            {m_depth_write_ctrl, &depth_write},   {m_sas_ctrl, &hlsl_sas_conformance},
            {m_interfaces_ctrl, &interfaces},     {m_eval_volume_ctrl, &eval_volume}};
        for (const auto& box : boxes)
            if (box.first)
                *box.second = box.first->GetValue();
    }
    forget_controls();
}

// Turns the members into the options that CgFX and HLSL FX share; the callers set shader_type and
// format themselves. Settings whose box the panel lacks are passed too, with the value their
// member holds: hlsl_sas_conformance for CgFX, two_sided for HLSL FX.
void Exporter_generic::set_common_fx_options(ICompiler_options* options) const
{
    // An empty field means no annotation map, so the option is left unset instead of naming an
    // empty path.
    if (!annotation_map.empty())
        options->set("annotation_map", annotation_map.c_str());
    options->set("vertex_shader_profile", vertex_shader_profile.c_str());
    options->set("fragment_shader_profile", fragment_shader_profile.c_str());
    options->set("internal_space", internal_space == 1 ? "camera" : "world");
    static const char* const streams[] = {"object", "world", "camera", "screen"};
    // The range test guards the table access: 2 gives "camera", while 0, -1 and 4 give "object".
    options->set("vertex_stream_space",
                 vertex_stream_space >= 1 && vertex_stream_space <= 3 ? streams[vertex_stream_space] : "object");
    options->set("two_sided", truth(two_sided));
    options->set("face_forward", truth(face_forward));
    options->set("rotate_cube_map", truth(rotate_cube_map));
    options->set("flip_tex2d_v", truth(flip_tex2d_v));
    options->set("generate_sampler_states", truth(generate_sampler_states));
    options->set("alpha_transparency", truth(alpha_transparency));
    options->set("use_oit", truth(use_oit));
    options->set("depth_test", truth(depth_test));
    options->set("depth_write", truth(depth_write));
    options->set("hlsl_sas_conformance", truth(hlsl_sas_conformance));
    options->set("generate_samplers", "true");
    options->set("vs_binding_tangent", "TANGENT");
    options->set("vs_binding_binormal", "BINORMAL");
    options->set("add_default_states", "true");
    options->set("generate_umapped_annotations", "false");
}

// Derives both file names from one, dropping a final "_f" or "_v" so that choosing a file of an
// earlier export leads back to the same pair. "/tmp/metal_f.glsl" loses ".glsl" and then "_f", and
// gives "/tmp/metal_f.glsl" and "/tmp/metal_v.glsl". With a foreign extension the name is kept
// whole and "gl" is used: "wood.txt" gives "wood.txt_f.gl" and "wood.txt_v.gl".
void Exporter_generic::update_glsl_filename(const std::string& file, std::string& fragment_file,
                                            std::string& vertex_file)
{
    std::string directory, name, extension;
    split_path(file, directory, name, extension);
    std::string base = name;
    if (extension == "gl" || extension == "glsl")
        base.erase(base.size() - extension.size() - 1);
    else
        extension = "gl";
    // The length test keeps size() - 2 from wrapping around, which would make compare() throw. At
    // most one suffix goes, so "a_f_v" becomes "a_f".
    if (base.size() >= 2 && (base.compare(base.size() - 2, 2, "_f") == 0 || base.compare(base.size() - 2, 2, "_v") == 0))
        base.erase(base.size() - 2);
    std::string prefix;
    if (!directory.empty())
        prefix = directory == "/" ? directory : directory + "/";
    fragment_file = prefix + base + "_f." + extension;
    vertex_file = prefix + base + "_v." + extension;
}

// Last stage for both effect formats. can_export() is called after the code exists, so a generator
// failure ends the export before the file is asked about.
bool Exporter_generic::write_effect(const std::string& file, ICompilation_unit* unit, ICompiler_options* options,
                                    ICompiler_errors* errors)
{
    Ref<IGenerated_shader> shader(generate(unit, "FX", options));
    if (!shader) {
        show_error("Error! the FX code generator made no effect code.\n" + error_text(errors));
        return false;
    }
    if (!can_export(file.c_str()))
        return false;
    std::string error;
    if (!write_code(file, shader.get(), error)) {
        show_error("Error! " + error);
        return false;
    }
    return true;
}

bool Exporter_generic::export_cgfx(const std::string& export_file, ICompilation_unit* unit, IVesk_compiler* compiler,
                                   IGraph_node* node, IGraph_view* view)
{
    const std::string file = add_extension(export_file, "cgfx");
    Ref<ICompiler_options> options(compiler->create_options());
    if (!options) {
        show_error("Error! the host offers no compiler options.");
        return false;
    }
    // Without interfaces the node's type is not looked up and the shader goes out as "surface".
    // With them the type found is used, and an empty one falls back to "surface" as well.
    const std::string type = interfaces ? get_shader_type(node) : std::string();
    options->set("shader_type", type.empty() ? "surface" : type.c_str());
    options->set("format", "CgFX");
    options->set("interfaces", truth(interfaces));
    // Volume evaluation counts just together with interfaces: a ticked eval_volume with interfaces
    // off is passed as "false".
    options->set("eval_volume", truth(eval_volume && interfaces));
    set_common_fx_options(options.get());
    set_scene_ambient_option(options.get(), view);
    set_user_copyright_option(options.get(), get_copyright_folders());
    Ref<ICompiler_errors> errors(compiler->create_errors());
    return write_effect(file, unit, options.get(), errors.get());
}

bool Exporter_generic::export_hlsl(const std::string& export_file, ICompilation_unit* unit, IVesk_compiler* compiler)
{
    const std::string file = add_extension(export_file, "fx");
    Ref<ICompiler_options> options(compiler->create_options());
    if (!options) {
        show_error("Error! the host offers no compiler options.");
        return false;
    }
    options->set("shader_type", "surface");
    options->set("format", "HLSL");
    set_common_fx_options(options.get());
    set_user_copyright_option(options.get(), get_copyright_folders());
    Ref<ICompiler_errors> errors(compiler->create_errors());
    return write_effect(file, unit, options.get(), errors.get());
}

bool Exporter_generic::export_glsl(const std::string& export_file, ICompilation_unit* unit, IVesk_compiler* compiler)
{
    std::string fragment_file, vertex_file;
    update_glsl_filename(export_file, fragment_file, vertex_file);
    // Both files are cleared before anything is generated, and a refusal of either one ends the
    // export, because the two are made as a pair.
    if (!can_export(vertex_file.c_str()))
        return false;
    if (!can_export(fragment_file.c_str()))
        return false;
    Ref<ICompiler_options> options(compiler->create_options());
    if (!options) {
        show_error("Error! the host offers no compiler options.");
        return false;
    }
    options->set("shader_type", "surface");
    options->set("alpha_transparency", truth(alpha_transparency));
    options->set("two_sided", truth(two_sided));
    options->set("use_oit", truth(use_oit));
    options->set("glsl_version", glsl_version.c_str());
    set_user_copyright_option(options.get(), get_copyright_folders());
    // "GL" picks the generator here, where the effect formats use "FX". The result holds two
    // sources, the vertex shader at index 0 and the fragment shader at index 1.
    Ref<IGenerated_shader> shader(generate(unit, "GL", options.get()));
    std::string vertex, fragment, error;
    // The tests run from left to right, so no source is read from a null shader. An empty text
    // counts as a failure too.
    if (!shader || !get_shader_source_code(shader.get(), 0, vertex, error) ||
        !get_shader_source_code(shader.get(), 1, fragment, error) || vertex.empty() || fragment.empty()) {
        show_error("Error! the GLSL code generator made no vertex and fragment shader.");
        return false;
    }
    // Both files or neither: the pair is written only when both texts exist, and a failed
    // write of the second leaves the first in place (it is complete on its own).
    if (!save_buffer_to_file(vertex_file, vertex, error) || !save_buffer_to_file(fragment_file, fragment, error)) {
        show_error("Error! " + error);
        return false;
    }
    return true;
}

// Makes sure of the selection, the node, the file name and the compiler, then compiles by one of
// two routes and passes the unit on. The unit is held here; the export routines get a raw pointer
// for the length of the call and must not keep it.
bool Exporter_generic::export_shader(IVesk* root, IGraph_view* view)
{
    if (!one_node_selected(root, view))
        return false;
    Ref<IGraph_node> node(view->get_selected_node(0));
    if (!node) {
        show_error("Error! the selected node is not available.");
        return false;
    }
    const std::string export_file = get_export_file_name();
    if (export_file.empty()) {
        show_error("Error! no export file name is specified.");
        return false;
    }
    Ref<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler) {
        show_error("Error! the host offers no compiler.");
        return false;
    }
    Ref<ICompiler_errors> errors(compiler->create_errors());
    Ref<ICompilation_unit> unit;
    bool declined = false;
    // With interfaces the node is compiled by itself; otherwise compile_group() also gets the view
    // and may put a question to the user. declined stays false on the first route, so a failure
    // there is shown.
    if (target_language == CGFX && interfaces) {
        unit.reset(compiler->compile(node.get(), errors.get(), nullptr));
        // A unit that came with entries in the error list is dropped and reported like a failed
        // compile. If no error list could be created, the unit is taken as it is.
        if (unit && errors && errors->count() > 0)
            unit.reset();
    } else {
        Group_compile how;
        how.resolve_unsized_arrays = true;
        // Index 0 is world space, so this is true for world and false for camera.
        how.ignore_literal = internal_space == 0;
        std::string message;
        unit.reset(compile_group(view, root, errors.get(), node.get(), how, get_top_panel(), prompts(), message, &declined));
    }
    if (!unit) {
        // After the user's refusal at the question about lights there is nothing more to say.
        if (!declined)
            show_error(compile_failure_text("Error! ", errors.get()));
        return false;
    }
    switch (target_language) {
    case HLSL_FX:
        return export_hlsl(export_file, unit.get(), compiler.get());
    case GLSL:
        return export_glsl(export_file, unit.get(), compiler.get());
    case CGFX:
        // CgFX also needs the node, to look up its shader type, and the view, for the scene's
        // ambient option.
        return export_cgfx(export_file, unit.get(), compiler.get(), node.get(), view);
    }
    // Reached just with a target outside the enum; the three cases above return on their own.
    return false;
}

} // namespace VESKEXPORT
} // namespace QV
