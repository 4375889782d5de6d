/*
 * Writes the project's graph library out as text and brings it back, in memory or through a file.
 * A restore from text parses into a separate library, then tries to move only the differing input
 * values into the present one, and installs the parsed library when that is refused. Opening a
 * file skips the in-place attempt. Both ways keep the project's file path and, once reading has
 * begun, end by telling the editor data reader whether its library was installed.
 */
#include "prod/veskgui/vgraph/project_checkpoints.h"

#include "prod/veskgui/vgraph/command_mgr.h"

#include <cstdio>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_library;

namespace {

// Whether two values are one as the project text holds them: the reader keeps numbers in
// single precision, so a value set in double precision reads back a little different.
bool same_as_read(const COMPILER::Graph_value& a, const COMPILER::Graph_value& b)
{
    // The pairs still to compare wait in a list, so nested elements need no recursion. As float,
    // 0.1 and its single precision reading are equal, where as double they differ.
    std::vector<std::pair<const COMPILER::Graph_value*, const COMPILER::Graph_value*>> pending(1, {&a, &b});
    while (!pending.empty()) {
        const COMPILER::Graph_value& x = *pending.back().first;
        const COMPILER::Graph_value& y = *pending.back().second;
        pending.pop_back();
        if (x.text != y.text || x.numbers.size() != y.numbers.size() || x.elements.size() != y.elements.size())
            return false;
        for (std::size_t i = 0; i < x.numbers.size(); ++i)
            if (float(x.numbers[i]) != float(y.numbers[i]))
                return false;
        for (std::size_t i = 0; i < x.elements.size(); ++i)
            pending.push_back({&x.elements[i], &y.elements[i]});
    }
    return true;
}

} // namespace

bool restore_values_in_place(Graph_library& present, const Graph_library& target, const std::string& target_text,
                             const std::function<std::string()>& present_text, Interactive_change_target* r)
{
    if (!r || present.nodes().size() != target.nodes().size())
        return false;
    struct Change {
        COMPILER::Graph_node* node;
        COMPILER::Graph_parameter* parameter;
        bool had_value;
        COMPILER::Graph_value before, after;
    };
    std::vector<Change> changes;
    for (const auto& node : present.nodes()) {
        const COMPILER::Graph_node* other = target.lookup_node(node->get_name());
        if (!other || other->inputs().size() != node->inputs().size())
            return false;
        for (COMPILER::Graph_parameter& input : node->inputs()) {
            const COMPILER::Graph_parameter* then = other->inputs().find(input.get_name());
            if (!then)
                return false;
            // Back to the class's default is no value a uniform can take.
            if (!then->has_value()) {
                if (input.has_value())
                    return false;
                continue;
            }
            // An input without a value counts as changed whatever the target holds; had_value
            // records that, as a rollback must clear such an input rather than set it.
            if (!input.has_value() || !same_as_read(then->get_value(), input.get_value()))
                changes.push_back({node.get(), &input, input.has_value(), input.get_value(), then->get_value()});
        }
    }
    if (changes.empty())
        return false;
    // The values alone, unheard; whatever else differs (a wire, a place, an inner node, the
    // scene settings) shows in the text, and then the whole checkpoint is installed.
    for (const Change& change : changes)
        change.parameter->set_value(change.after);
    // The present library already holds the new values here, so equal texts show that nothing else
    // differs. Otherwise each input goes back to the value, or the lack of one, that it had.
    if (present_text() != target_text) {
        for (const Change& change : changes) {
            if (change.had_value)
                change.parameter->set_value(change.before);
            else
                change.parameter->clear_value();
        }
        return false;
    }
    // The renderer and the notifier hear of the values only now, when no rollback can follow.
    for (const Change& change : changes)
        Command_mgr::set_parameter_value_interactive(r, change.node, change.node, change.parameter, change.after);
    return true;
}

// The scene settings go in only when asked for and when a writer is set; checkpoint files are
// written without them.
COMPILER::Graph_write_options Project_checkpoint_host::write_options(bool with_render_data) const
{
    COMPILER::Graph_write_options options;
    options.gui_data_writer = [](const COMPILER::Graph_node& node, COMPILER::Gui_data_writer& writer) {
        write_gui_data(&node, &writer);
    };
    if (with_render_data && m_render_writer)
        options.render_data_writer = m_render_writer;
    return options;
}

COMPILER::Graph_read_options Project_checkpoint_host::read_options(Gui_data_reading& reading) const
{
    COMPILER::Graph_read_options options;
    options.manager = m_manager;
    // The callback holds reading by reference, so the options must not be used after it is gone.
    options.gui_data_callback = [&reading](COMPILER::Graph_node* node, const std::string& text) {
        reading.parse(node, text);
    };
    options.render_data_callback = m_render_reader;
    return options;
}

std::string Project_checkpoint_host::project_text(VSDK::IVesk_renderer*& renderer)
{
    renderer = m_renderer;
    if (!m_project || !m_project->get_graph_lib())
        return std::string();
    return COMPILER::graph_library_to_string(*m_project->get_graph_lib(), write_options(true));
}

bool Project_checkpoint_host::install(std::unique_ptr<Graph_library> library)
{
    // An installer takes over ownership and m_owned stays untouched. Without one the host owns the
    // library the project edits, so the host has to outlive that use.
    if (m_installer) {
        m_installer(std::move(library));
        return true;
    }
    // The project moves to the new library before the old one goes.
    std::unique_ptr<Graph_library> old = std::move(m_owned);
    m_owned = std::move(library);
    m_project->set_graph_lib(m_owned.get());
    return true;
}

bool Project_checkpoint_host::restore_project_text(const std::string& text, VSDK::IVesk_renderer* renderer)
{
    // project_text gives an empty string for a project without a library, so an empty text holds
    // nothing to restore.
    if (!m_project || renderer != m_renderer || text.empty())
        return false;
    Gui_data_reading reading(m_selection);
    std::vector<COMPILER::Korvid_error> errors;
    std::unique_ptr<Graph_library> library =
        COMPILER::graph_library_from_string(text.c_str(), read_options(reading), &errors);
    // A text that reads with errors (a source file that no longer compiles) still restores:
    // the errors are the source file's, and the checkpoint holds what the project held.
    if (!library) {
        reading.finish(false);
        return false;
    }
    // The present project is written through project_text, with the same options as a checkpoint,
    // so that the two texts can be compared. The new library is only read here and can still be
    // installed if the attempt is refused.
    if (m_project->get_graph_lib() &&
        restore_values_in_place(*m_project->get_graph_lib(), *library, text,
                                [this] {
                                    VSDK::IVesk_renderer* written_with = nullptr;
                                    return project_text(written_with);
                                },
                                m_live)) {
        reading.finish(false);
        return true;
    }
    // The path is taken before the install and set again after it, so the project keeps its own
    // file path whatever the install does to it.
    const std::string file = m_project->get_file_path();
    const bool installed = install(std::move(library));
    m_project->set_file_path(file);
    reading.finish(installed);
    return installed;
}

bool Project_checkpoint_host::write_project_file(const std::string& path)
{
    if (!m_project || !m_project->get_graph_lib())
        return false;
    // Written beside the target and renamed over it; graph_library_to_file would also make
    // the checkpoint the library's own file path.
    const std::string text = COMPILER::graph_library_to_string(*m_project->get_graph_lib(), write_options(false));
    FILE* file = std::fopen((path + ".tmp").c_str(), "wb");
    if (!file)
        return false;
    // fclose runs even after a short write, and its result counts because buffered bytes may fail
    // only on the flush. The rename is tried only when both succeeded, and on any failure the .tmp
    // file is removed.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename((path + ".tmp").c_str(), path.c_str()) != 0) {
        std::remove((path + ".tmp").c_str());
        return false;
    }
    return true;
}

bool Project_checkpoint_host::open_project_file(const std::string& path)
{
    if (!m_project)
        return false;
    Gui_data_reading reading(m_selection);
    std::vector<COMPILER::Korvid_error> errors;
    std::unique_ptr<Graph_library> library = COMPILER::graph_library_from_file(path, read_options(reading), &errors);
    if (!library) {
        reading.finish(false);
        return false;
    }
    // The project keeps the path it had, not that of the checkpoint file just read.
    const std::string file = m_project->get_file_path();
    const bool installed = install(std::move(library));
    m_project->set_file_path(file);
    reading.finish(installed);
    return installed;
}

} // namespace VGRAPH
} // namespace QV
