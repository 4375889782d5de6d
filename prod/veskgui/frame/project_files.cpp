/*
 * Moves a project's graph library between files, text and memory, and decides who owns it. With a
 * renderer, load_through_renderer() has it build the scene, and the project points at the
 * renderer's library; without one, the text is parsed here and adopt() stores the result in
 * m_library. Both routes hand the nodes' editor blocks to a Gui_data_reading, which the open
 * methods finish with true once the project has its new library, or with false on failure. Writing
 * first brings the render data up to date.
 */
#include "prod/veskgui/frame/project_files.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/scene_settings.h"

#include <cstdio>

namespace QV {
namespace VESKGUI {

COMPILER::Graph_read_options Project_files::read_options(COMPILER::Graph_library_manager* manager,
                                                         VGRAPH::Gui_data_reading& reading) const
{
    COMPILER::Graph_read_options options;
    options.manager = manager;
    options.add_intrinsics = true;
    // The callback holds reading by reference, so the options must not be used after it is gone.
    options.gui_data_callback = [&reading](COMPILER::Graph_node* node, const std::string& text) {
        reading.parse(node, text);
    };
    return options;
}

COMPILER::Graph_write_options Project_files::write_options()
{
    COMPILER::Graph_write_options options;
    options.gui_data_writer = [](const COMPILER::Graph_node& node, COMPILER::Gui_data_writer& writer) {
        VGRAPH::write_gui_data(&node, &writer);
    };
    return options;
}

COMPILER::Graph_library* Project_files::renderer_library() const
{
    if (!m_renderer || m_renderer->get_graph_library_count() == 0)
        return nullptr;
    return VSDK::unwrap_graph_library(m_renderer->get_graph_library(0));
}

bool Project_files::edits_renderer_library() const
{
    // The null test matters: without it, a renderer with no library would match a project with
    // none.
    COMPILER::Graph_library* library = renderer_library();
    return library && library == m_project.get_graph_lib();
}

bool Project_files::load_through_renderer(const char* path, const char* text, COMPILER::Graph_library_manager* manager,
                                          VGRAPH::Gui_data_reading& reading,
                                          std::vector<COMPILER::Korvid_error>& errors)
{
    // This method holds its own reference to the messages and gives it back at the end, after the
    // records are moved out and the count is read.
    COMPILER::Compiler_errors_wrapper* messages = new COMPILER::Compiler_errors_wrapper();
    VSDK::IGraph_library_manager* wrapped = manager ? VSDK::wrap_graph_lib_mgr(manager) : nullptr;
    // The load's own reader takes the editor's blocks, so a selection read goes where this
    // load says and nothing process-wide changes hands.
    VSDK::Graph_library_load load;
    load.path = path;
    load.text = text;
    load.manager = wrapped;
    load.errors = messages;
    load.gui_data = [&reading](COMPILER::Graph_node* node, const std::string& block) { reading.parse(node, block); };
    const bool loaded = m_renderer->load_scene_with(load);
    if (wrapped)
        wrapped->release();
    for (COMPILER::Korvid_error& record : messages->get_records())
        errors.push_back(std::move(record));
    const bool clean = messages->count() == 0;
    messages->release();
    // A load counts as good only if the renderer accepted it, reported no message at all and now
    // has a library to edit. A single message is therefore enough for false.
    return loaded && clean && renderer_library();
}

// Although const, this changes the library the project points at: its render_data is replaced. An
// empty scene text leaves the old value in place.
void Project_files::refresh_render_data() const
{
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    if (!library || !m_renderer)
        return;
    // Only the built-in renderer has a scene to write; another keeps what the file brought.
    const std::string scene = VRENDER::write_default_render_data(m_renderer, 1);
    if (!scene.empty())
        library->render_data = "<render_data>\n" + scene + "</render_data>";
}

bool Project_files::write_copy(const std::string& path) const
{
    if (!m_project.get_graph_lib())
        return false;
    const std::string text = to_string();
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    // The close is checked as well as the write, since buffered bytes may reach the disk only then
    // and fail there.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    // The tests run in order, so the rename happens only after a complete write and close. Until
    // then path is untouched, and a failure removes the temporary file.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void Project_files::install(std::unique_ptr<COMPILER::Graph_library> library)
{
    if (!library)
        return;
    // The path is saved and set again around adopt(), so it survives whatever the change of
    // library does to it. A null library has already returned, leaving the project alone.
    const std::string path = m_project.get_file_path();
    adopt(std::move(library));
    m_project.set_file_path(path);
}

void Project_files::adopt(std::unique_ptr<COMPILER::Graph_library> library)
{
    // The project lets go of the old library before it is freed.
    COMPILER::Graph_library* model = library.get();
    // The move empties the unique_ptr, which is why the raw pointer is taken before it. From here
    // the interface object owns the model.
    VSDK::IGraph_library* wrapped = VSDK::wrap_graph_library(std::move(library));
    m_project.set_graph_lib(model);
    m_library.reset(wrapped);
}

void Project_files::clear()
{
    // The placeholder comes first, so that the project no longer points at the library when
    // m_library drops it.
    m_project.make_placeholder_graph_lib();
    m_library.reset();
    m_project.set_file_path("");
}

void Project_files::make_new()
{
    clear();
    if (m_renderer) {
        VGRAPH::Gui_data_reading reading;
        std::vector<COMPILER::Korvid_error> errors;
        // With neither path nor text, the renderer sets up an empty scene. If that fails, its
        // messages are dropped and the project gets a plain empty library of its own below.
        if (load_through_renderer(nullptr, nullptr, nullptr, reading, errors)) {
            m_project.set_graph_lib(renderer_library());
            return;
        }
    }
    adopt(std::unique_ptr<COMPILER::Graph_library>(new COMPILER::Graph_library()));
}

bool Project_files::open_file(const std::string& path, COMPILER::Graph_library_manager* manager,
                              std::vector<COMPILER::Korvid_error>& errors)
{
    clear();
    // The caller's list may already hold entries, so failure is judged by growth: 2 before and 3
    // after means this load reported something.
    const std::size_t before = errors.size();
    VGRAPH::Gui_data_reading reading(m_selection);
    if (m_renderer) {
        // The renderer keeps its scene when the file does not load; the project stays empty.
        if (!load_through_renderer(path.c_str(), nullptr, manager, reading, errors)) {
            // A refusal without any message still adds a blank record, so the caller finds at
            // least one new entry whenever this returns false.
            if (errors.size() == before)
                errors.emplace_back();
            reading.finish(false);
            return false;
        }
        m_project.set_graph_lib(renderer_library());
        m_project.set_file_path(path);
        reading.finish(true);
        return true;
    }
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_file(path, read_options(manager, reading), &errors);
    // A library that came back with messages is refused too and freed on return; the project stays
    // cleared.
    if (!library || errors.size() != before) {
        if (!library && errors.size() == before)
            errors.emplace_back();
        reading.finish(false);
        return false;
    }
    adopt(std::move(library));
    m_project.set_file_path(path);
    reading.finish(true);
    return true;
}

bool Project_files::open_string(const std::string& text, COMPILER::Graph_library_manager* manager)
{
    std::vector<COMPILER::Korvid_error> errors;
    VGRAPH::Gui_data_reading reading(m_selection);
    if (m_renderer) {
        // The renderer lets go of the library the project edits once the text has loaded;
        // until then the project edits a placeholder, and gets its library back on failure.
        COMPILER::Graph_library* before = m_project.get_graph_lib();
        const std::string path = m_project.get_file_path();
        // If the project edits a library of its own instead, that one is not the renderer's to
        // free, and the project can keep it during the load.
        const bool own = edits_renderer_library();
        if (own)
            m_project.make_placeholder_graph_lib();
        if (!load_through_renderer(nullptr, text.c_str(), manager, reading, errors)) {
            reading.finish(false);
            if (own)
                m_project.set_graph_lib(before);
            return false;
        }
        m_library.reset();
        m_project.set_graph_lib(renderer_library());
        m_project.set_file_path(path);
        reading.finish(true);
        return true;
    }
    // The text is parsed completely before the project is touched, so a failure here has nothing
    // to undo.
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_string(text.c_str(), read_options(manager, reading), &errors);
    if (!library || !errors.empty()) {
        reading.finish(false);
        return false;
    }
    install(std::move(library));
    reading.finish(true);
    return true;
}

std::unique_ptr<COMPILER::Graph_library> Project_files::read_for_import(
    const std::string& path, COMPILER::Graph_library_manager* manager,
    std::vector<COMPILER::Korvid_error>& errors)
{
    // The merged nodes keep their editor state; their selection is not the project's.
    VGRAPH::Gui_data_reading reading;
    // The options are built by hand because this method is static and read_options() needs an
    // object.
    COMPILER::Graph_read_options options;
    options.manager = manager;
    options.add_intrinsics = true;
    options.gui_data_callback = [&reading](COMPILER::Graph_node* node, const std::string& text) {
        reading.parse(node, text);
    };
    // Unlike in open_file(), messages do not discard a library that came back, so a caller should
    // look at errors as well as at the pointer.
    std::unique_ptr<COMPILER::Graph_library> library = COMPILER::graph_library_from_file(path, options, &errors);
    reading.finish(false);
    return library;
}

bool Project_files::write(const std::string& path)
{
    // This must come before the write, which takes the render data from the library as it stands.
    // Without a library the refresh does nothing and the result is false.
    refresh_render_data();
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    return library && COMPILER::graph_library_to_file(*library, path, write_options());
}

std::string Project_files::to_string() const
{
    // Undo texts thus carry the renderer's current scene settings too. A project without a library
    // gives an empty string.
    refresh_render_data();
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    return library ? COMPILER::graph_library_to_string(*library, write_options()) : std::string();
}

} // namespace VESKGUI
} // namespace QV
