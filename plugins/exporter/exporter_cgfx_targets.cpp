/*
 * Exports one selected surface shader as a CgFX file, using a generator option list that the two
 * derived constructors supply as data. Control runs straight through export_shader(): check the
 * selection and the file, compile the node with its group, set the options, generate, write, and
 * stop at the first step that fails. The short name serves the chooser texts that initialize()
 * registers.
 */
#include "plugins/exporter/exporter_cgfx_targets.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/interface_ref.h"

namespace QV {
namespace VESKEXPORT {

using namespace VSDK;

// The pairs hold plain pointers, and moving the vector copies no text, so the strings must live as
// long as the exporter. Both derived constructors pass string literals, which last for the whole
// program.
Exporter_cgfx_target::Exporter_cgfx_target(const char* name, const char* short_name,
                                           std::vector<std::pair<const char*, const char*>> options)
    : Exporter_base(name), m_short_name(short_name), m_options(std::move(options))
{
}

void Exporter_cgfx_target::initialize()
{
    // For Vimbra this gives the wildcard "Vimbra CgFX (*.cgfx)|*.cgfx|" and the captions "Choose a
    // Vimbra CgFX file" and "Save a Vimbra CgFX file".
    register_export_file(m_short_name + " CgFX (*.cgfx)|*.cgfx|", "cgfx", "Choose a " + m_short_name + " CgFX file",
                         "Save a " + m_short_name + " CgFX file", "true");
}

bool Exporter_cgfx_target::export_shader(IVesk* root, IGraph_view* view)
{
    // This check must stay first: get_selected_node(0) below relies on a selected node, and root
    // and view are used further down without a test of their own.
    if (!one_node_selected(root, view))
        return false;
    const std::string export_file = get_export_file_name();
    if (export_file.empty()) {
        show_error("Error! no export file name is specified.");
        return false;
    }
    const std::string file = add_extension(export_file, "cgfx");
    if (!can_export(file.c_str()))
        return false;
    Ref<IGraph_node> node(view->get_selected_node(0));
    if (!node) {
        show_error("Error! the selected node is not available.");
        return false;
    }
    const std::string type = get_shader_type(node.get());
    // An empty type passes as a surface shader. Another type is refused before the compile, since
    // the option lists fix shader_type to "surface".
    if (!type.empty() && type != "surface") {
        show_error("Error! " + type + " shaders are not supported by this format.");
        return false;
    }
    Ref<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler) {
        show_error("Error! the host offers no compiler.");
        return false;
    }
    Ref<ICompiler_errors> errors(compiler->create_errors());
    Group_compile how;
    how.resolve_unsized_arrays = true;
    std::string message;
    bool declined = false;
    Ref<ICompilation_unit> unit(
        compile_group(view, root, errors.get(), node.get(), how, get_top_panel(), prompts(), message, &declined));
    if (!unit) {
        // After the user's refusal at the question about lights there is nothing more to say.
        if (!declined)
            show_error(compile_failure_text("Error! ", errors.get()));
        return false;
    }
    Ref<ICompiler_options> options(compiler->create_options());
    if (!options) {
        show_error("Error! the host offers no compiler options.");
        return false;
    }
    for (const auto& option : m_options)
        options->set(option.first, option.second);
    set_scene_ambient_option(options.get(), view);
    set_user_copyright_option(options.get(), get_copyright_folders());
    Ref<IGenerated_shader> shader(generate(unit.get(), "FX", options.get()));
    if (!shader) {
        show_error("Error! the FX code generator made no CgFX code.");
        return false;
    }
    std::string error;
    // Writing comes last, so a compile or generator failure returns before write_code() is
    // reached.
    if (!write_code(file, shader.get(), error)) {
        show_error("Error! " + error);
        return false;
    }
    return true;
}

// Tangent and binormal take TEXCOORD1 and TEXCOORD2, so texture set 0 keeps TEXCOORD0 and sets 1
// to 3 move up by two, to TEXCOORD3 to TEXCOORD5. Changing one binding means checking the other
// five, as two streams on one semantic would collide.
Exporter_vimbra::Exporter_vimbra()
    : Exporter_cgfx_target("Quentra Vimbra (CgFX)", "Vimbra",
                           {{"shader_type", "surface"},
                            {"format", "CgFX"},
                            {"vertex_shader_profile", "vp40"},
                            {"fragment_shader_profile", "fp40"},
                            {"two_sided", "false"},
                            {"eval_volume", "false"},
                            {"generate_samplers", "true"},
                            {"generate_umapped_annotations", "false"},
                            {"vs_binding_tangent", "TEXCOORD1"},
                            {"vs_binding_binormal", "TEXCOORD2"},
                            {"vs_binding_texcoord0", "TEXCOORD0"},
                            {"vs_binding_texcoord1", "TEXCOORD3"},
                            {"vs_binding_texcoord2", "TEXCOORD4"},
                            {"vs_binding_texcoord3", "TEXCOORD5"},
                            {"rotate_cube_map", "true"},
                            {"flip_tex2d_v", "false"},
                            {"alpha_transparency", "true"},
                            {"add_default_states", "true"}})
{
}

// Tangents come in through COLOR0 and binormals through BINORMAL, and the texture coordinate
// bindings are left unset. Unlike the Vimbra list, this one turns cube map rotation off and names
// world as the internal space.
Exporter_qrt::Exporter_qrt()
    : Exporter_cgfx_target("Quentra Pallux (CgFX)", "Qrt",
                           {{"shader_type", "surface"},
                            {"format", "CgFX"},
                            {"vertex_shader_profile", "vp40"},
                            {"fragment_shader_profile", "fp40"},
                            {"two_sided", "false"},
                            {"eval_volume", "false"},
                            {"generate_samplers", "true"},
                            {"generate_umapped_annotations", "false"},
                            {"vs_binding_tangent", "COLOR0"},
                            {"vs_binding_binormal", "BINORMAL"},
                            {"rotate_cube_map", "false"},
                            {"flip_tex2d_v", "false"},
                            {"alpha_transparency", "true"},
                            {"add_default_states", "true"},
                            {"internal_space", "world"}})
{
}

} // namespace VESKEXPORT
} // namespace QV
