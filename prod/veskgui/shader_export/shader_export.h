// Effect files for outside 3-D applications, made from the node selected in a graph view
// through the programming interface only, so that the editor and the exporter plug-in share
// them:
//
//   std::string error;
//   if (!SHADER_EXPORT::export_dravix_shader(root, view, "/tmp/wood.fx", parent, true, error))
//       show(error);
//
// Every interface object these functions obtain is released before they return; objects the
// caller passes in are not. A parent window may be null; with `interactive` false nothing is
// shown and a question becomes a failure.
#ifndef PROD_VESKGUI_SHADER_EXPORT_SHADER_EXPORT_H
#define PROD_VESKGUI_SHADER_EXPORT_SHADER_EXPORT_H

#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VSDK {
class ICompilation_unit;
class ICompiler_errors;
class ICompiler_options;
class IGenerated_shader;
class IGraph_node;
class IGraph_view;
class IVesk;
} // namespace VSDK

namespace SHADER_EXPORT {

// An HLSL effect (shader models 3) for Dravix; errors begin "Error exporting shader: ".
bool export_dravix_shader(VSDK::IVesk* root, VSDK::IGraph_view* view, const std::string& file,
                          wxWindow* parent, bool interactive, std::string& error);
// A CgFX effect (profiles vp40 and fp40) for CATIA followed by the CATIA light block; errors
// begin "Error! export_catia_shader: ".
bool export_catia_shader(VSDK::IVesk* root, VSDK::IGraph_view* view, const std::string& file,
                         wxWindow* parent, bool interactive, std::string& error);

// The graph compiler's switches an export sets for its group compile.
struct Group_compile_switches {
    bool resolve_unsized_arrays = false;
    // The light loops stay loops over the renderer's lights: no render lights are needed.
    bool preserve_light_loop = false;
    // The light values are given in world space rather than camera space.
    bool world_internal_space = false;
    bool ignore_literal = false;
};

// The view's graph library compiled for the node together with the view's render lights,
// environment and volume shader; null when the compiler gives no unit or lights or an
// environment the node needs are missing (a question when interactive, else a failure with
// the reason in message).
VSDK::ICompilation_unit* compile_group(VSDK::IGraph_view* view, VSDK::IVesk* root,
                                       VSDK::ICompiler_errors* errors, VSDK::IGraph_node* node,
                                       const Group_compile_switches& switches, wxWindow* parent,
                                       bool interactive, std::string& message);
// Sets the flags when the node or a node upstream of it needs lights or an environment;
// never clears them. The graph is walked with a list of its own, not by recursion.
void determine_subshader_usage(VSDK::IGraph_node* node, bool& uses_lights, bool& uses_environment);
// Whether the node's class is a packaged graph made as a material.
bool is_material(VSDK::IGraph_node* node);
// The node's name, with "_surface" for a material.
std::string get_shader_name(VSDK::IGraph_node* node);
// Per render light i of the view "light_state" + i + "_type", "_spread" and "_distance_limit",
// and "lights" = their names joined by ", " (C locale, six decimals).
void set_render_light_options(VSDK::ICompiler_options* options, VSDK::IGraph_view* view);
// "scene_ambient" = float4(r,g,b,a) of the view's ambient colour, two decimals, C locale.
void set_scene_ambient_option(VSDK::ICompiler_options* options, VSDK::IGraph_view* view);
// "user_copyright" = the first readable "user_copyright.txt" of copyright_folders(), made safe
// for the comment it goes in (comment_safe); nothing when there is none.
void set_user_copyright_option(VSDK::IVesk* root, VSDK::ICompiler_options* options);
void set_user_copyright_option(VSDK::ICompiler_options* options, const std::vector<std::string>& folders);
// The folders the copyright text is trusted from: the installation's shader folder and the
// user's data folder (QV_VESK_USER_DATA), never the rest of the shader path.
std::vector<std::string> copyright_folders();
// Text that cannot end the comment it is put in, with no control characters but line ends
// and tabs.
std::string comment_safe(const std::string& text);
// file + "." + extension, unless the file has that very extension (case counts).
std::string add_extension(const std::string& file, const std::string& extension);

// One source part of generated code; errors begin "Error! Exporter_base::get_shader_source_code: ".
bool get_shader_source_code(VSDK::IGenerated_shader* shader, int index, std::string& code,
                            std::string& error);
// Replaces the file with the text through a scratch file renamed over it; "write open failed ["
// + file + "]" or "write failed [" + file + "]" otherwise, with the old file left whole.
bool save_buffer_to_file(const std::string& file, const std::string& text, std::string& error);
// The part of generated code that holds the effect: the first part with text (0 when none has
// any). An effect is one file, and the FX back end does not put it in the first part.
int effect_part(VSDK::IGenerated_shader* shader);
// The effect part of the shader written to the file; false without a message.
bool write_code(const std::string& file, VSDK::IGenerated_shader* shader);

// The headers and the light block the exports add, for callers and tests.
extern const char* const DRAVIX_SHORT_HEADER;
const std::string& dravix_long_header();
extern const char* const CATIA_TANGENT_HEADER;
// 124 lines, each padded with blanks to 94 characters and ended by "\n".
const std::string& catia_light_block();

} // namespace SHADER_EXPORT
} // namespace QV

#endif
