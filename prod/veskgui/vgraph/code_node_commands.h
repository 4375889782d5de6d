// The commands of a code node's popup: editing its class's source file, in the built-in code
// editor or in the outside editor the settings name, and reloading the file. After the source
// changed the class is compiled again, its nodes follow and the previews depending on it are
// made again; compiler messages are shown.
//
//   Code_node_commands::edit_shader_source(node, &host);
//   Code_node_commands::reload_shader_source(&project, node, &host);
//
// The outside editor is started as a program with an argument list, never through a shell:
// "external_editor" is the program, and each blank-separated word of "external_editor_args"
// one argument, in which every "%S" stands for the source path, whatever characters the path
// holds.
#ifndef PROD_VESKGUI_VGRAPH_CODE_NODE_COMMANDS_H
#define PROD_VESKGUI_VGRAPH_CODE_NODE_COMMANDS_H

#include "prod/veskgui/project/project.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// Starts a program without waiting for it.
class Process_launcher
{
public:
    virtual ~Process_launcher() {}
    // False, with error set, when the program could not be started.
    virtual bool start(const std::vector<std::string>& arguments, std::string& error) = 0;
};

// Starts programs with posix_spawnp, searching the PATH for a program named without a
// folder; a thread of its own collects each program's exit.
class Spawn_launcher : public Process_launcher
{
public:
    bool start(const std::vector<std::string>& arguments, std::string& error) override;
};

// What the code-node commands need of the canvas and the editor.
class Code_node_host
{
public:
    virtual ~Code_node_host() {}
    // Runs the built-in editor modally on the file; its result (0 after Ok).
    virtual int launch_internal_editor(const std::string& path, const COMPILER::Source_node_class* node_class) = 0;
    // Compiles the class's file again; false when the class could not be reloaded. The
    // printed compiler messages go to messages.
    virtual bool reload_class(COMPILER::Source_node_class* node_class, std::vector<std::string>& messages) = 0;
    virtual void show_error(const std::string& caption, const std::string& text) = 0;
    virtual void show_compile_errors(const std::string& file_name, const std::vector<std::string>& messages)
    {
        (void)file_name, (void)messages;
    }
    virtual void refresh_search_results() {}
    virtual void redraw() {}
    virtual Process_launcher* launcher() { return nullptr; }
};

class Code_node_commands
{
public:
    // The arguments that start the outside editor: the program, then each word of args with
    // every "%S" replaced by path. placeholder tells whether args held a "%S".
    static std::vector<std::string> external_editor_arguments(const std::string& editor, const std::string& args,
                                                              const std::string& path, bool& placeholder);

    // False when nothing was opened (no source class, no file, no editor, a failed start).
    // A project given keeps the file among its broken shader files while it fails to compile.
    static bool edit_shader_source(COMPILER::Graph_node* node, Code_node_host* host,
                                   VESKGUI::Project* project = nullptr);
    // After the built-in editor closed with result: the class is reloaded when it is 0.
    static void internal_editor_closed(COMPILER::Source_node_class* node_class, int result, Code_node_host* host,
                                       VESKGUI::Project* project = nullptr);
    static bool reload_shader_source(VESKGUI::Project* project, COMPILER::Graph_node* node, Code_node_host* host);
    // Every instance's debug state reads the class's source again, whether it compiled or not.
    static void source_read_again(const COMPILER::Source_node_class* node_class);
    // The class's file is listed as broken exactly when its compile gave messages.
    static void record_compile_result(VESKGUI::Project* project, const COMPILER::Source_node_class* node_class,
                                      const std::vector<std::string>& messages);
};

} // namespace VGRAPH
} // namespace QV

#endif
