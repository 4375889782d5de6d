// What every export shares: compiling the selected node with the render settings' lights,
// environment and volume as one group, finding out what a node needs, naming, two options
// taken from the editor, file names, and reading and writing generated code. Everything is
// reached through programming-interface objects; each object obtained here is released
// before the function returns, objects passed in are not.
#ifndef PLUGINS_EXPORTER_EXPORT_ROUTINES_H
#define PLUGINS_EXPORTER_EXPORT_ROUTINES_H

#include "plugins/exporter/prompts.h"
#include "qv/vesk.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_gui.h"

#include <string>
#include <vector>

namespace QV {
namespace VESKEXPORT {

struct Group_compile {
    bool resolve_unsized_arrays = false;
    bool preserve_light_loop = false;
    bool world_internal_space = false;
    bool ignore_literal = false;
    bool interactive = true;
};

// The unit (one reference for the caller) or null: when the user declines to go on without
// the lights or environment the shader needs (a non-interactive call then sets `message`), or
// when the compiler built no unit or one with errors (the messages are in `errors`). `declined`
// tells the user's refusal apart.
VSDK::ICompilation_unit* compile_group(VSDK::IGraph_view* view, VSDK::IVesk* root, VSDK::ICompiler_errors* errors,
                                       VSDK::IGraph_node* node, const Group_compile& how, wxWindow* parent,
                                       Prompts& prompts, std::string& message, bool* declined = nullptr);

// Sets the flags when the node or a node upstream of it needs lights or an environment;
// never clears them. Each node is visited once, so a cycle of attachments ends, and the walk
// uses no recursion. The shaders' own references come from a compile of the node alone.
void determine_subshader_usage(VSDK::IVesk_compiler* compiler, VSDK::IGraph_node* node, bool& uses_lights,
                               bool& uses_environment);

bool is_material(VSDK::IGraph_node* node);
std::string get_shader_name(VSDK::IGraph_node* node);
// The node's "shader_type" annotation, else its class's; empty when neither has one.
std::string get_shader_type(VSDK::IGraph_node* node);

void set_scene_ambient_option(VSDK::ICompiler_options* options, VSDK::IGraph_view* view);

// The folders a "user_copyright.txt" is trusted from: the installation's shader folder
// (data/shaders) and the user's data folder (QV_VESK_USER_DATA), never the rest of the shader
// search path, which project files can extend.
std::vector<std::string> copyright_folders();
// The first "user_copyright.txt" of the folders, made safe for a comment, as the option
// "user_copyright"; nothing when there is none.
void set_user_copyright_option(VSDK::ICompiler_options* options, const std::vector<std::string>& folders);
// Text that cannot end the comment it is put in, with no control characters but line ends
// and tabs.
std::string comment_safe(const std::string& text);

// file with the extension (no dot) unless it has exactly that one already.
std::string add_extension(const std::string& file, const std::string& extension);

// Directory (empty for a bare name), full name and extension (after the last dot of the name).
void split_path(const std::string& file, std::string& directory, std::string& name, std::string& extension);

// One source part of generated code; false with an error text for a null shader or a part
// that does not exist.
bool get_shader_source_code(VSDK::IGenerated_shader* shader, int index, std::string& text, std::string& error);
// Writes the text to a temporary file beside `file` and renames it over `file`, so that a
// failed write leaves the old file as it was. False with "write open failed [file]" or
// "write failed [file]".
bool save_buffer_to_file(const std::string& file, const std::string& text, std::string& error);
// The effect of the shader into the file: part 0, or part 1 when part 0 is empty (as the
// effect back end gives it); refuses (false, nothing written) when both are empty.
bool write_code(const std::string& file, VSDK::IGenerated_shader* shader, std::string& error);

// The generated shader behind what generate_shader answered, with its own reference; null
// when there is none or it has no source part.
VSDK::IGenerated_shader* generate(VSDK::ICompilation_unit* unit, const char* language,
                                  VSDK::ICompiler_options* options);

// What the user is told of a failed compile: prefix + "the shader could not be compiled", with
// the compiler's messages when it gave any.
std::string compile_failure_text(const std::string& prefix, VSDK::ICompiler_errors* errors);

// The compiler's messages, one a line, for showing to the user.
std::string error_text(VSDK::ICompiler_errors* errors);

bool file_exists(const std::string& file);

} // namespace VESKEXPORT
} // namespace QV

#endif
