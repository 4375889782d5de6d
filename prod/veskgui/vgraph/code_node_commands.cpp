/*
 * Opens the source file of a code node in an editor and brings its class up to date afterwards.
 * Editing resolves the node to its source class and path, then either runs the built-in editor
 * through the host and passes the result to internal_editor_closed, or starts an outside program
 * from an argument list. An outside start reloads nothing; reload_shader_source does that as a
 * separate command. Both ways of reloading first reload the class, then update its instances if
 * that worked, let their debug states read the source again, notify, redraw and show the messages.
 */
#include "prod/veskgui/vgraph/code_node_commands.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "preview/shared/notifier/graph_notifier.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "preview/shared/vsettings/vsettings.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Handed to posix_spawnp so that the started program gets this process's environment.
extern char** environ;

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_node;
using COMPILER::Source_node_class;

namespace {

// Null stands for a null node, a node without a class and a class of another kind alike, so
// callers need one test. The kind has to be compared first, because static_cast checks nothing at
// run time.
Source_node_class* source_class(Graph_node* node)
{
    COMPILER::Graph_node_class* node_class = node ? node->get_class() : nullptr;
    return node_class && node_class->get_kind() == COMPILER::Graph_node_class::Kind::Source_code
               ? static_cast<Source_node_class*>(node_class)
               : nullptr;
}

// "/work/a.kvd" gives "a.kvd"; a path without a slash comes back whole.
std::string file_name_of(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For messages only: nothing is quoted, so an argument holding a blank looks like two. The
// launcher gets the list itself.
std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

} // namespace

bool Spawn_launcher::start(const std::vector<std::string>& arguments, std::string& error)
{
    if (arguments.empty() || arguments[0].empty()) {
        error = "no program given";
        return false;
    }
    std::vector<char*> argv;
    // The pointers borrow the strings of arguments, which outlive the call. The const_cast is
    // there because posix_spawnp takes char* entries, though it does not change them.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The list has to end with a null pointer, as no count is passed.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, so result is what strerror
    // needs.
    const int result = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        error = std::strerror(result);
        return false;
    }
    // Nobody waits for the editor, but its exit is collected so that it leaves no zombie.
    std::thread([pid] {
        // pid is captured by value, since start returns while this thread still waits. The wait is
        // repeated when a signal interrupts it; another failure ends it.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Splits args into words first and puts the path in afterwards, so blanks in the path never split
// an argument. With editor "ed", args "-n  %S:1" and path "/a b.kvd" the result is "ed", "-n", "/a
// b.kvd:1". The editor string is not split, and quotes in args have no special meaning.
std::vector<std::string> Code_node_commands::external_editor_arguments(const std::string& editor,
                                                                       const std::string& args,
                                                                       const std::string& path, bool& placeholder)
{
    std::vector<std::string> arguments(1, editor);
    // "%S" holds no blank, so a match in the whole string always lies within one word.
    placeholder = args.find("%S") != std::string::npos;
    std::string::size_type at = 0;
    while (at < args.size()) {
        // Skips a whole run of blanks, so that two in a row make no empty argument.
        while (at < args.size() && (args[at] == ' ' || args[at] == '\t'))
            ++at;
        if (at >= args.size())
            break;
        std::string::size_type end = args.find_first_of(" \t", at);
        if (end == std::string::npos)
            end = args.size();
        const std::string word = args.substr(at, end - at);
        std::string argument;
        for (std::string::size_type i = 0; i < word.size();) {
            // At the word's last character compare sees one character against two and reports a
            // difference, so it needs no bounds check. The scan goes on behind the "%S" in word,
            // so a "%S" within the inserted path is left as it is.
            if (word.compare(i, 2, "%S") == 0) {
                argument += path;
                i += 2;
            } else {
                argument += word[i++];
            }
        }
        arguments.push_back(argument);
        at = end;
    }
    return arguments;
}

bool Code_node_commands::edit_shader_source(Graph_node* node, Code_node_host* host, VESKGUI::Project* project)
{
    if (!host)
        return false;
    Source_node_class* node_class = source_class(node);
    if (!node_class) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRAPH, LOG::ILogger::IO, 2, "could not find kvd_class!");
        return false;
    }
    const std::string path = node_class->get_source_file();
    if (path.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRAPH, LOG::ILogger::IO, 3, "could not find shader source");
        return false;
    }
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    bool external = false;
    // A missing setting counts as switched off. The built-in editor is modal, so the class has
    // been dealt with when this returns, and true says that the editor was run, whatever its
    // result.
    if (!settings->get(Mod_vgraph::m_use_external_editor_setting, external) || !external) {
        internal_editor_closed(node_class, host->launch_internal_editor(path, node_class), host, project);
        return true;
    }
    std::string editor;
    if (!settings->get(Mod_vgraph::m_external_editor_setting, editor)) {
        const char* text = "No external editor set (but settings specify to use an external editor)";
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, 4, "%s", text);
        host->show_error("Warning", text);
        return false;
    }
    // A missing setting means the path alone. One that is set is used as it stands: without a "%S"
    // a warning is logged and the program starts without the path.
    std::string args;
    if (!settings->get(Mod_vgraph::m_external_editor_args_setting, args))
        args = "%S";
    bool placeholder = false;
    const std::vector<std::string> arguments = external_editor_arguments(editor, args, path, placeholder);
    if (!placeholder && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, 6, "No '%%S' found in external editor args");
    // May end with this function: the thread that waits for the program holds the pid, not the
    // launcher.
    Spawn_launcher spawn;
    Process_launcher* launcher = host->launcher() ? host->launcher() : &spawn;
    std::string error;
    if (!launcher->start(arguments, error)) {
        const std::string line = joined(arguments);
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, "Execution of '%s' failed.", line.c_str());
        // A silent failure leaves the user waiting for an editor that never comes.
        host->show_error("zelvan vesk", "Execution of '" + line + "' failed: " + error);
        return false;
    }
    return true;
}

void Code_node_commands::source_read_again(const Source_node_class* node_class)
{
    // A source that no longer compiles shows its error lines in the instances' code views.
    if (!node_class)
        return;
    for (Graph_node* instance : node_class->instances())
        if (Graph_node_ui* ui = Graph_node_ui::from(instance))
            if (Node_debug_state* debug = ui->get_debug_state())
                debug->source_code_changed();
}

void Code_node_commands::record_compile_result(VESKGUI::Project* project, const Source_node_class* node_class,
                                               const std::vector<std::string>& messages)
{
    if (!project || !node_class)
        return;
    // A source that does not compile is not reloaded at all, so its messages alone mark it.
    if (messages.empty())
        project->remove_file_from_broken_shader_files(node_class->get_source_file());
    else
        project->add_file_to_broken_shader_files(node_class->get_source_file(), node_class->get_name());
}

void Code_node_commands::internal_editor_closed(Source_node_class* node_class, int result, Code_node_host* host,
                                                VESKGUI::Project* project)
{
    if (!node_class || !host)
        return;
    std::vector<std::string> messages;
    // With another result the class is left alone and messages stays empty, so just the
    // notification and the redraw follow.
    if (result == 0) {
        if (host->reload_class(node_class, messages))
            Canvas_edits::update_kvd_class_instances(node_class);
        source_read_again(node_class);
        record_compile_result(project, node_class, messages);
    }
    VESKGUI::Graph_notifier(true).notify(node_class);
    host->redraw();
    if (!messages.empty())
        host->show_compile_errors(file_name_of(node_class->get_source_file()), messages);
}

bool Code_node_commands::reload_shader_source(VESKGUI::Project* project, Graph_node* node, Code_node_host* host)
{
    Source_node_class* node_class = source_class(node);
    if (!node_class || !host)
        return false;
    std::vector<std::string> messages;
    // The answer and the messages are separate: the answer decides whether instances are updated
    // and is returned, while the messages decide whether the file is listed as broken and shown.
    const bool reloaded = host->reload_class(node_class, messages);
    if (reloaded)
        Canvas_edits::update_kvd_class_instances(node_class);
    source_read_again(node_class);
    VESKGUI::Graph_notifier(true).notify(node_class);
    host->redraw();
    const std::string path = node_class->get_source_file();
    record_compile_result(project, node_class, messages);
    if (!messages.empty())
        host->show_compile_errors(file_name_of(path), messages);
    host->refresh_search_results();
    return reloaded;
}

} // namespace VGRAPH
} // namespace QV
