/*
 * Puts the editor's wx views behind reference-counted interfaces for a host program. Vesk_gui_impl
 * makes a view inside a wx window, or inside one created around an X window id, and returns a
 * wrapper for it. The wrappers look their view up again on each use and, once its window is gone,
 * do nothing or give a neutral answer. Wrappers of the same graph view share one state, found
 * through a map, and a second map counts the users of each renderer. A graph view made here must
 * end with destroy_graph_view, because a plain release does not lower that count.
 */
#include "prod/veskgui/guiapi/vesk_gui_impl.h"

#include "base/log/log.h"
#include "base/system/root/root.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/vesk_renderer.h"
#include "preview/module/mod_vrender.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/embed/embedded_window.h"
#include "prod/veskgui/project/project.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/interface.h"
#include "qv/vesk_compiler.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <wx/app.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <map>
#include <string>

namespace QV {
namespace VESKGUI {

using VSDK::IGraph_library;
using VSDK::IGraph_library_manager;
using VSDK::IGraph_node;
using VSDK::IGraph_view;
using VSDK::IParameter_view;
using VSDK::ITool_view;
using VSDK::IVesk_renderer;
using VSDK::Interface;

// What stays with a graph view while its window stands: the project made for it and the
// library the host handed in, which the project edits and so must not go before it.
struct Graph_view_state {
    // A plain pointer that is not to be used directly: live_view checks first that the window
    // still stands.
    Api_graph_view* view = nullptr;
    // Turns null by itself when the toolkit destroys the window, which is how the wrappers learn
    // of it.
    wxWeakRef<wxWindow> window;
    // Set just when the view came without a project; otherwise the project belongs to someone else
    // and this stays null.
    std::unique_ptr<Project> own_project;
    // Holds one counted reference, or null when no interface library is held for the view.
    IGraph_library* library = nullptr;

    ~Graph_view_state() { drop(); }
    Api_graph_view* live_view() const { return window ? view : nullptr; }
    // The new reference is taken before the old one is given back. If the same library is passed
    // again with a count of 1, it goes 1, 2, 1; the other order would reach 0 and destroy it.
    void hold_library(IGraph_library* held)
    {
        if (held)
            held->reference();
        if (library)
            library->release();
        library = held;
    }
    // The project goes before the library because it still edits it. Calling this twice does no
    // harm, which matters because the destroy handler and the destructor both do.
    void drop()
    {
        view = nullptr;
        own_project.reset();
        hold_library(nullptr);
    }
};

namespace {

// The map shares ownership of each state, so what is held for a view survives when its last
// wrapper is released and the view is wrapped again later.
std::map<Api_graph_view*, std::shared_ptr<Graph_view_state>>& view_states()
{
    static std::map<Api_graph_view*, std::shared_ptr<Graph_view_state>> states;
    return states;
}

// An entry exists while its count is above 0; destroy_graph_view erases it when the last user
// goes.
std::map<IVesk_renderer*, int>& renderer_user_counts()
{
    static std::map<IVesk_renderer*, int> counts;
    return counts;
}

// Finds the state shared by the wrappers of a view, or makes it. An entry whose window is gone
// does not count: a new view may have been allocated at the old address, and it gets a fresh state
// in place of the stale one.
std::shared_ptr<Graph_view_state> state_of(Api_graph_view* view)
{
    auto& states = view_states();
    auto found = states.find(view);
    if (found != states.end() && found->second->window)
        return found->second;
    std::shared_ptr<Graph_view_state> state(new Graph_view_state);
    state->view = view;
    state->window = view->get_window();
    states[view] = state;
    if (wxWindow* window = view->get_window()) {
        // The handler holds the state weakly, so that the window does not keep the project and
        // library alive through its own event table.
        std::weak_ptr<Graph_view_state> weak = state;
        window->Bind(wxEVT_DESTROY, [weak, view](wxWindowDestroyEvent& event) {
            // Lets the other handlers of the destroy event run as well.
            event.Skip();
            std::shared_ptr<Graph_view_state> gone = weak.lock();
            if (!gone)
                return;
            // Wrappers may still share this state, so it is emptied here and not just taken out of
            // the map.
            gone->drop();
            auto& all = view_states();
            auto entry = all.find(view);
            // Another state may have been stored under this address in the meantime; that one must
            // stay.
            if (entry != all.end() && entry->second == gone)
                all.erase(entry);
        });
    }
    return state;
}

// The fallback for a caller that brings no renderer of its own. Null without a preview module.
IVesk_renderer* first_renderer()
{
    VRENDER::Mod_vrender* module = VRENDER::Mod_vrender::instance();
    return module ? module->get_renderer(0) : nullptr;
}

// Views need the toolkit, which the library entry starts when it can open a display.
bool toolkit_running() { return wxTheApp != nullptr; }

// Keeps the text behind the pointer that get_preview_object returns for a custom object. The next
// such answer overwrites it, whichever view it is for.
std::string& preview_object_answer()
{
    static std::string answer;
    return answer;
}

// Indices 0, 5, 10 and 15 form the diagonal of a 4x4 matrix, so the result is the same whether the
// host reads it by rows or by columns. out needs room for 16 floats.
void identity(float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The GUI object

Interface* Vesk_gui_impl::get_interface(int id)
{
    // A matching id hands out a new reference that the caller must release; any other id gives
    // null and leaves the count as it is.
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

// Searches with find, because indexing the map would leave an entry with count 0 for each renderer
// asked about.
int Vesk_gui_impl::renderer_users(IVesk_renderer* renderer)
{
    auto& counts = renderer_user_counts();
    auto found = counts.find(renderer);
    return found == counts.end() ? 0 : found->second;
}

// The common end of both ways to create a graph view: makes the view, wraps it, gives it the
// library and enters it as a user of the renderer.
IGraph_view* Vesk_gui_impl::make_graph_view(wxWindow* parent, int id, IGraph_library* library)
{
    Api_graph_view* view = VESKGUI::make_graph_view(m_views, id, parent);
    if (!view)
        return nullptr;
    view->initialize();
    // The renderer given to this object comes first; the module's first renderer is looked up anew
    // for each view.
    m_renderer = m_given_renderer ? m_given_renderer : first_renderer();
    Graph_view_wrapper* wrapper = new Graph_view_wrapper(view, m_renderer);
    // Comes after the constructor, which may have adopted the renderer's library, so that the
    // library passed by the host wins.
    wrapper->set_graph_library(library);
    if (m_renderer) {
        // The renderer is initialised again for each view made, whereas shut_down comes once, with
        // the last user.
        m_renderer->init(nullptr);
        ++renderer_user_counts()[m_renderer];
        // Marks this wrapper as counted. Wrappers made in other ways lack the mark, and destroying
        // them leaves the count alone.
        wrapper->set_counts_as_renderer_user(true);
    }
    return wrapper;
}

IGraph_view* Vesk_gui_impl::create_graph_view(unsigned long long x_window, int id,
                                              IGraph_library* library)
{
    if (!x_window || !toolkit_running())
        return nullptr;
    // Creates a toolkit window around the host's X window id; the view is then built in it as in
    // any other parent.
    Api_window* plug = new Api_window(x_window);
    plug->Show(true);
    return make_graph_view(plug, id, library);
}

IGraph_view* Vesk_gui_impl::create_graph_view_wx(void* parent, int id, IGraph_library* library)
{
    if (!parent || !toolkit_running())
        return nullptr;
    // The pointer must have been a wxWindow* when it was turned into void*. The cast back adjusts
    // nothing, so a pointer to another base of the same object would go wrong.
    wxWindow* window = static_cast<wxWindow*>(parent);
    IGraph_view* view = make_graph_view(window, id, library);
    window->Show(true);
    return view;
}

ITool_view* Vesk_gui_impl::make_tool_view(wxWindow* parent, IGraph_library_manager* manager)
{
    // The panel takes any id, whatever the host asked for.
    Api_tool_view* view = VESKGUI::make_tool_view(m_views, wxID_ANY, parent);
    if (!view)
        return nullptr;
    view->get_window()->SetSize(wxSize(200, 700));
    // The manager is set first, so that the populate call that follows already finds it in place.
    view->set_library_manager(VSDK::unwrap_graph_lib_mgr(manager));
    view->populate_from_graph_lib();
    ITool_view* wrapper = wrap_tool_view(view);
    parent->Show(true);
    view->get_window()->Show(true);
    return wrapper;
}

// The requested id is left unnamed because the panel does not take it.
ITool_view* Vesk_gui_impl::create_tool_view(unsigned long long x_window, int,
                                            IGraph_library_manager* manager)
{
    if (!x_window || !toolkit_running())
        return nullptr;
    return make_tool_view(new Api_window(x_window), manager);
}

ITool_view* Vesk_gui_impl::create_tool_view_wx(void* parent, int, IGraph_library_manager* manager)
{
    if (!parent || !toolkit_running())
        return nullptr;
    return make_tool_view(static_cast<wxWindow*>(parent), manager);
}

// Unlike the tool view, this one passes the host's id on to the view.
IParameter_view* Vesk_gui_impl::make_parameter_view(wxWindow* parent, int id)
{
    Api_parameter_view* view = VESKGUI::make_parameter_view(m_views, id, parent);
    if (!view)
        return nullptr;
    IParameter_view* wrapper = wrap_parameter_view(view);
    parent->Show(true);
    view->get_window()->Show(true);
    return wrapper;
}

IParameter_view* Vesk_gui_impl::create_parameter_view(unsigned long long x_window, int id)
{
    if (!x_window || !toolkit_running())
        return nullptr;
    return make_parameter_view(new Api_window(x_window), id);
}

IParameter_view* Vesk_gui_impl::create_parameter_view_wx(void* parent, int id)
{
    if (!parent || !toolkit_running())
        return nullptr;
    return make_parameter_view(static_cast<wxWindow*>(parent), id);
}

// The type is checked before the value is read, so a string setting of "1" is refused and not
// converted. When the name is null or the type is wrong, value keeps what the caller put in.
bool Vesk_gui_impl::get_user_setting(const char* name, bool& value)
{
    if (!name)
        return false;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    return settings->get_setting_type(name) == VSETTINGS::Settings::BOOL && settings->get(name, value);
}

void Vesk_gui_impl::destroy_graph_view(IGraph_view* view)
{
    // A null pointer or a foreign implementation of the interface fails the cast, and the call
    // does nothing.
    Graph_view_wrapper* wrapper = dynamic_cast<Graph_view_wrapper*>(view);
    if (!wrapper)
        return;
    // Every graph view shares the preview module's renderer, so it shuts down only when
    // the last view made here that used it is destroyed; other holders of the wrapper keep
    // their references.
    if (wrapper->counts_as_renderer_user()) {
        // Cleared before anything else, so a second destroy through another reference cannot lower
        // the count again.
        wrapper->set_counts_as_renderer_user(false);
        IVesk_renderer* renderer = wrapper->get_renderer();
        auto& counts = renderer_user_counts();
        auto found = counts.find(renderer);
        // With two users the count goes from 2 to 1 and nothing more happens; the next destroy
        // takes it to 0, and the entry is erased and the renderer shut down.
        if (found != counts.end() && --found->second == 0) {
            counts.erase(found);
            renderer->shut_down();
        }
    }
    // Gives back the caller's one reference. The view's window is not destroyed here; it goes with
    // its parent.
    wrapper->release();
}

// The views of the running editor module; stand-ins without one.
VSDK::IVesk_gui* get_vesk_gui_interface(unsigned long long)
{
    // Passes no renderer, so views made through this object use the module's first one. The caller
    // owns the new object.
    return new Vesk_gui_impl(nullptr, mod_veskgui ? mod_veskgui->views() : Editor_views());
}

Interface* get_this_vesk_gui_interface() { return get_vesk_gui_interface(0); }

// ---------------------------------------------------------------------------------------
// Graph view

Graph_view_wrapper::Graph_view_wrapper(Api_graph_view* view, IVesk_renderer* renderer) : m_state(state_of(view))
{
    // A project already set on the view is kept. Otherwise one is made and owned by the shared
    // state, so it outlives this wrapper. This has to come before the library is updated, which
    // does nothing without a project.
    if (!view->get_project()) {
        m_state->own_project.reset(new Project());
        view->set_project(m_state->own_project.get());
    }
    m_renderer = renderer ? renderer : first_renderer();
    view->set_interactive_renderer(m_renderer);
    update_project_lib_from_renderer();
}

// Wraps a view that the host has already set up: no project is made, no renderer is set on the
// view and no library is adopted.
Graph_view_wrapper::Graph_view_wrapper(Api_graph_view* view, IVesk_renderer* renderer, Host_kept)
    : m_state(state_of(view))
{
    m_renderer = renderer;
}

// The view must already have a project, since this way of wrapping does not make one; without it
// the answer is null.
Graph_view_wrapper* Graph_view_wrapper::of_host_view(Api_graph_view* view, IVesk_renderer* renderer)
{
    return view && view->get_project() ? new Graph_view_wrapper(view, renderer, Host_kept()) : nullptr;
}

// Does not lower the renderer's user count, which is left to destroy_graph_view.
Graph_view_wrapper::~Graph_view_wrapper() = default;

Interface* Graph_view_wrapper::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

// The result is the address of the view in the guise of an interface pointer. It is meant to be
// cast back to Api_graph_view*; calling interface methods on it, release included, is not
// possible. No reference is added.
Interface* Graph_view_wrapper::get_interface_target()
{
    Api_graph_view* view = get_view();
    return view ? reinterpret_cast<Interface*>(view) : nullptr;
}

Api_graph_view* Graph_view_wrapper::get_view() const { return m_state->live_view(); }

// Answers null once the view is gone, even if the renderer still runs, so the light and scene
// queries fall back to their neutral answers as well.
IVesk_renderer* Graph_view_wrapper::renderer() const { return get_view() ? m_renderer : nullptr; }

// Makes the project edit the renderer's first library. Runs when a wrapper is made and after each
// load.
void Graph_view_wrapper::update_project_lib_from_renderer()
{
    Api_graph_view* view = get_view();
    IVesk_renderer* r = renderer();
    if (!view || !r || !view->get_project() || r->get_graph_library_count() == 0)
        return;
    const qv::base::Interface_ptr<IGraph_library> first(r->get_graph_library(0));
    COMPILER::Graph_library* library = VSDK::unwrap_graph_library(first.get());
    Project* project = view->get_project();
    // When the project already edits this library, as after a load that failed and left the old
    // one, the view keeps its zoom and layout.
    if (!library || library == project->get_graph_lib())
        return;
    view->unmaximize_all();
    project->set_graph_lib(library);
    // The earlier library is given up after the project has moved to the new one, so the project
    // does not point to a library that may be gone.
    m_state->hold_library(first.get());
    project->set_file_path(library->get_file_path());
    project->invalidate_views();
    view->zoom_extents(false, false);
    view->fit_nodes_to_parameters(true);
}

IGraph_library* Graph_view_wrapper::get_graph_library()
{
    Api_graph_view* view = get_view();
    if (!view || !view->get_project())
        return nullptr;
    // Only a library that came through the interface has an interface object to hand out:
    // the one held for the view, or the renderer's when the project edits its scene's library
    // (asked for each time, as the renderer replaces it with every scene it loads).
    if (!m_state->library) {
        IVesk_renderer* r = renderer();
        // The renderer lends its library; the caller gets a reference of its own.
        IGraph_library* current = r && r->get_graph_library_count() > 0 ? r->get_graph_library(0) : nullptr;
        // The renderer's library is handed out just when it is the one the project edits; any
        // other would show the host a graph that is not on the canvas.
        if (!current || VSDK::unwrap_graph_library(current) != view->get_project()->get_graph_lib())
            return nullptr;
        current->reference();
        return current;
    }
    // The project may have been given another library since this one was held, in which case null
    // is better than a wrong answer.
    if (VSDK::unwrap_graph_library(m_state->library) != view->get_project()->get_graph_lib())
        return nullptr;
    // The state keeps its own reference, and this one is the caller's to release.
    m_state->library->reference();
    return m_state->library;
}

// Distinguishes three cases: a library with a model behind it is adopted, null gives the project a
// placeholder, and a library that cannot be unwrapped changes nothing.
void Graph_view_wrapper::set_graph_library(IGraph_library* library)
{
    Api_graph_view* view = get_view();
    if (!view || !view->get_project())
        return;
    COMPILER::Graph_library* model = VSDK::unwrap_graph_library(library);
    Project* project = view->get_project();
    if (model) {
        project->set_graph_lib(model);
        m_state->hold_library(library);
    } else if (library == nullptr) {
        // The project changes to the placeholder first; after that the held library can be
        // released.
        project->make_placeholder_graph_lib();
        m_state->hold_library(nullptr);
    } else {
        return;
    }
    view->unmaximize_all();
    view->invalidate();
    view->fit_nodes_to_parameters(true);
}

// Makes a new wrapper on each call, which the caller releases. Two results for the same panel are
// different objects, so compare what unwrap_tool_view gives.
ITool_view* Graph_view_wrapper::get_tool_view()
{
    Api_graph_view* view = get_view();
    return view ? wrap_tool_view(view->get_tool_view()) : nullptr;
}

// Also takes over the panel's library manager as it is at this moment. Null clears the tool view
// but leaves the manager in place.
void Graph_view_wrapper::set_tool_view(ITool_view* tool_view)
{
    Api_graph_view* view = get_view();
    if (!view)
        return;
    Api_tool_view* panel = unwrap_tool_view(tool_view);
    view->set_tool_view(panel);
    if (panel)
        view->set_library_manager(panel->get_library_manager());
}

IGraph_library_manager* Graph_view_wrapper::get_graph_library_manager()
{
    Api_graph_view* view = get_view();
    return view ? VSDK::wrap_graph_lib_mgr(view->get_library_manager()) : nullptr;
}

void Graph_view_wrapper::set_graph_library_manager(IGraph_library_manager* manager)
{
    if (Api_graph_view* view = get_view())
        view->set_library_manager(VSDK::unwrap_graph_lib_mgr(manager));
}

// Answers whether the renderer has a library afterwards, not whether this file could be read. With
// scene.xkvd loaded, a failing load of other.xkvd still gives true.
bool Graph_view_wrapper::load_graph_library(const char* file)
{
    Api_graph_view* view = get_view();
    IVesk_renderer* r = renderer();
    if (!view || !r || !file)
        return false;
    // Without the editor module there is no compiler to make an error list, and the renderer gets
    // null for it.
    VSDK::IVesk* root = mod_veskgui ? mod_veskgui->get_vesk_interface() : nullptr;
    const qv::base::Interface_ptr<VSDK::IVesk_compiler> compiler(
        root ? static_cast<VSDK::IVesk_compiler*>(root->get_interface(VSDK::ID_VESK_COMPILER)) : nullptr);
    qv::base::Interface_ptr<VSDK::ICompiler_errors> errors(compiler ? compiler->create_errors() : nullptr);
    qv::base::Interface_ptr<IGraph_library_manager> manager(VSDK::wrap_graph_lib_mgr(view->get_library_manager()));
    r->load_scene(file, manager.get(), errors.get());
    // Has to follow the load, because the renderer may now have a different library from the one
    // the project edits.
    update_project_lib_from_renderer();
    return r->get_graph_library_count() > 0;
}

void Graph_view_wrapper::zoom_extents()
{
    if (Api_graph_view* view = get_view())
        view->zoom_extents(false, false);
}

void Graph_view_wrapper::layout_graph()
{
    if (Api_graph_view* view = get_view())
        view->do_layout();
}

void Graph_view_wrapper::set_size(int x, int y, int width, int height)
{
    Api_graph_view* view = get_view();
    if (!view)
        return;
    view->set_size(x, y, width, height);
    if (wxWindow* window = view->get_window())
        window->Refresh(false);
}

// With two lights, indices 0 and 1 pass and 2 does not. A true answer also means that m_renderer
// is not null, and the light queries below rely on that when they use it directly.
bool Graph_view_wrapper::valid_light(unsigned index) const
{
    IVesk_renderer* r = renderer();
    return r && index < r->get_light_count();
}

IGraph_node* Graph_view_wrapper::get_environment_shader()
{
    IVesk_renderer* r = renderer();
    return r ? r->get_environment_shader() : nullptr;
}

IGraph_node* Graph_view_wrapper::get_volume_shader()
{
    IVesk_renderer* r = renderer();
    return r ? r->get_volume_shader() : nullptr;
}

unsigned Graph_view_wrapper::get_render_light_count()
{
    IVesk_renderer* r = renderer();
    return r ? r->get_light_count() : 0;
}

IGraph_node* Graph_view_wrapper::get_render_light(unsigned index)
{
    return valid_light(index) ? m_renderer->get_light_shader(index) : nullptr;
}

// The renderer writes through an untyped pointer, so the variable must have the type that belongs
// to the name: an int here, a float or bool in the queries below. The starting 0 is the answer for
// a light that does not exist.
int Graph_view_wrapper::get_render_light_state_type(unsigned index)
{
    int value = 0;
    if (valid_light(index))
        m_renderer->get_light_state_value(index, "light_type", &value);
    return value;
}

float Graph_view_wrapper::get_render_light_state_spread(unsigned index)
{
    float value = 0;
    if (valid_light(index))
        m_renderer->get_light_state_value(index, "light_spread", &value);
    return value;
}

float Graph_view_wrapper::get_render_light_state_distance_limit(unsigned index)
{
    float value = 0;
    if (valid_light(index))
        m_renderer->get_light_state_value(index, "light_distance_limit", &value);
    return value;
}

// Needs room for three floats. A light past the end leaves them as they were, so a caller who
// cares should set them beforehand.
void Graph_view_wrapper::get_render_light_state_position(unsigned index, float* out)
{
    if (out && valid_light(index))
        m_renderer->get_light_state_value(index, "light_position", out);
}

void Graph_view_wrapper::get_render_light_state_direction(unsigned index, float* out)
{
    if (out && valid_light(index))
        m_renderer->get_light_state_value(index, "light_direction", out);
}

bool Graph_view_wrapper::get_render_light_state_worldspace(unsigned index)
{
    bool value = false;
    if (valid_light(index))
        m_renderer->get_light_state_value(index, "world_space", &value);
    return value;
}

unsigned Graph_view_wrapper::get_selected_node_count()
{
    Api_graph_view* view = get_view();
    return view ? unsigned(view->get_selected_nodes().size()) : 0;
}

// Goes from the selected model node to its interface object by name. When get_graph_library has
// nothing to hand out, the answer is null even though the selected count may be above 0.
IGraph_node* Graph_view_wrapper::get_selected_node(unsigned index)
{
    Api_graph_view* view = get_view();
    if (!view)
        return nullptr;
    // The bounds check and the access use the same list, since the selection is fetched once.
    const std::vector<COMPILER::Graph_node*> selected = view->get_selected_nodes();
    if (index >= selected.size() || !selected[index])
        return nullptr;
    // Nodes are handed out through the interface object of their library.
    const qv::base::Interface_ptr<IGraph_library> library(get_graph_library());
    if (!library)
        return nullptr;
    return library->get_node(selected[index]->get_name().c_str());
}

// Without a renderer out keeps its old contents.
void Graph_view_wrapper::get_scene_state_ambient(float* out)
{
    IVesk_renderer* r = renderer();
    if (r && out)
        r->get_state_value("scene_ambient", out);
}

IParameter_view* Graph_view_wrapper::get_parameter_view()
{
    Api_graph_view* view = get_view();
    return view ? wrap_parameter_view(view->get_parameter_view()) : nullptr;
}

// Connects both sides: the graph view learns of the editor, and the editor learns which graph view
// it serves.
void Graph_view_wrapper::set_parameter_view(IParameter_view* parameter_view)
{
    Api_graph_view* view = get_view();
    if (!view)
        return;
    Api_parameter_view* editor = unwrap_parameter_view(parameter_view);
    view->set_parameter_view(editor);
    if (editor)
        editor->set_graph_view(view);
}

// Kinds without a case of their own, 2 among them, become the sphere. The answers are literals, so
// the pointers stay valid.
const char* Graph_view_wrapper::object_name(int kind)
{
    switch (kind) {
    case 0:
        return "Plane";
    case 1:
        return "Cube";
    case 3:
        return "Torus";
    case 4:
        return "Terrain";
    default:
        return "Sphere";
    }
}

// Converting before the division keeps the fraction: 240 by 320 gives 0.75 and not 0. A height of
// 0 gives 1 instead of a division by zero.
float Graph_view_wrapper::aspect_ratio(unsigned width, unsigned height)
{
    return height ? float(width) / float(height) : 1.0f;
}

// Falls back to the sphere when the view, the node or its preview is missing. The built-in kinds
// get a fixed name; kind 5 is the custom object, whose path comes from a setting.
const char* Graph_view_wrapper::get_preview_object(IGraph_node* node)
{
    Api_graph_view* view = get_view();
    COMPILER::Graph_node* model = VSDK::unwrap_graph_node(node);
    int kind = 2;
    unsigned width = 0, height = 0;
    if (!view || !model || !view->get_node_preview(model, kind, width, height))
        return "Sphere";
    if (kind != 5)
        return object_name(kind);
    std::string custom;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    // The type is checked first, so that the value is read just when the setting is a string.
    if (settings->get_setting_type("custom_object") != VSETTINGS::Settings::STRING ||
        !settings->get("custom_object", custom)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1,
                                "Cannot find the custom default object");
        return "Sphere";
    }
    // A path of any length: the answer grows with it.
    std::string& answer = preview_object_answer();
    answer = "file:";
    if (mod_veskgui)
        answer += mod_veskgui->path_search("obj", custom);
    // The pointer holds until the next custom answer, so a host that needs the text for longer
    // must copy it.
    return answer.c_str();
}

// The node plays no part: the object's transform is the identity for all of them.
void Graph_view_wrapper::get_preview_object_transform(IGraph_node*, float* out)
{
    if (out)
        identity(out);
}

void Graph_view_wrapper::get_preview_camera_transform(IGraph_node* node, float* out)
{
    Api_graph_view* view = get_view();
    COMPILER::Graph_node* model = VSDK::unwrap_graph_node(node);
    if (!out)
        return;
    // The identity is written after a failed query, so it also replaces anything the query may
    // have left in out.
    if (!view || !model || !view->get_preview_view_tm(model, out))
        identity(out);
}

void Graph_view_wrapper::get_preview_projection_transform(IGraph_node* node, float* out)
{
    Api_graph_view* view = get_view();
    COMPILER::Graph_node* model = VSDK::unwrap_graph_node(node);
    if (!out)
        return;
    int kind = 0;
    unsigned width = 0, height = 0;
    // The order of the conditions matters: get_node_preview fills in the size from which the next
    // call's aspect ratio is computed. The kind is fetched along with it and not used.
    if (!view || !model || !view->get_node_preview(model, kind, width, height) ||
        !view->get_preview_proj_tm(model, aspect_ratio(width, height), out))
        identity(out);
}

void Graph_view_wrapper::add_graph_library_event_handler(COMPILER::Graph_event_handler*) {}

void Graph_view_wrapper::remove_graph_library_event_handler(COMPILER::Graph_event_handler*) {}

// The time belongs to the view, so the node is ignored and all previews share it.
float Graph_view_wrapper::get_preview_animation_time(IGraph_node*)
{
    Api_graph_view* view = get_view();
    return view ? view->get_animation_time() : 0.0f;
}

int Graph_view_wrapper::get_preview_animation_frame(IGraph_node*)
{
    Api_graph_view* view = get_view();
    return view ? view->get_animation_frame() : 0;
}

bool Graph_view_wrapper::get_is_light_on(unsigned index)
{
    // The light index is the renderer's to check.
    IVesk_renderer* r = renderer();
    return r ? r->get_is_light_on(index) : false;
}

void Graph_view_wrapper::delete_selected_nodes()
{
    Api_graph_view* view = get_view();
    if (!view)
        return;
    view->on_delete();
    view->invalidate();
}

// ---------------------------------------------------------------------------------------
// Tool view and parameter view

struct Tool_view_wrapper::Impl {
    // Valid just while the window below stands; get_view checks that.
    Api_tool_view* view;
    wxWeakRef<wxWindow> window;
};

// The view must not be null, since its window is asked for here; wrap_tool_view sees to that.
Tool_view_wrapper::Tool_view_wrapper(Api_tool_view* view) : m_impl(new Impl{view, view->get_window()}) {}
Tool_view_wrapper::~Tool_view_wrapper() = default;

Interface* Tool_view_wrapper::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

// Unlike the graph view, there is no shared state here: each wrapper watches the window by itself
// through its weak reference.
Api_tool_view* Tool_view_wrapper::get_view() const { return m_impl->window ? m_impl->view : nullptr; }

Interface* Tool_view_wrapper::get_interface_target()
{
    return get_view() ? reinterpret_cast<Interface*>(get_view()) : nullptr;
}

void Tool_view_wrapper::set_size(int x, int y, int width, int height)
{
    // With the two flags a width or height of -1 leaves that measure to the toolkit.
    if (Api_tool_view* view = get_view())
        view->get_window()->SetSize(x, y, width, height, wxSIZE_AUTO_WIDTH | wxSIZE_AUTO_HEIGHT);
}

struct Parameter_view_wrapper::Impl {
    Api_parameter_view* view;
    wxWeakRef<wxWindow> window;
};

Parameter_view_wrapper::Parameter_view_wrapper(Api_parameter_view* view)
    : m_impl(new Impl{view, view->get_window()})
{
}
Parameter_view_wrapper::~Parameter_view_wrapper() = default;

Interface* Parameter_view_wrapper::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

Api_parameter_view* Parameter_view_wrapper::get_view() const
{
    return m_impl->window ? m_impl->view : nullptr;
}

Interface* Parameter_view_wrapper::get_interface_target()
{
    return get_view() ? reinterpret_cast<Interface*>(get_view()) : nullptr;
}

void Parameter_view_wrapper::set_size(int x, int y, int width, int height)
{
    // Goes through the view's own set_size, whereas the tool view's wrapper sizes the window
    // directly.
    if (Api_parameter_view* view = get_view())
        view->set_size(x, y, width, height);
}

// ---------------------------------------------------------------------------------------
// Wrapping

void hold_graph_view_library(Api_graph_view* view, IGraph_library* library)
{
    // The library is stored in the state kept for the view, so it is held even when no wrapper
    // exists at the moment.
    if (view)
        state_of(view)->hold_library(library);
}

// Null gives null, because the wrapper's constructor uses the view at once. Otherwise each call
// makes a new wrapper, and for a graph view it joins the state that the view already has.
IGraph_view* wrap_graph_view(Api_graph_view* view) { return view ? new Graph_view_wrapper(view) : nullptr; }
ITool_view* wrap_tool_view(Api_tool_view* view) { return view ? new Tool_view_wrapper(view) : nullptr; }
IParameter_view* wrap_parameter_view(Api_parameter_view* view)
{
    return view ? new Parameter_view_wrapper(view) : nullptr;
}

// Null has three possible causes: no wrapper was passed, it is a foreign implementation, or the
// view's window is gone. Callers that store the result must not outlive the window with it.
Api_graph_view* unwrap_graph_view(IGraph_view* view)
{
    Graph_view_wrapper* wrapper = dynamic_cast<Graph_view_wrapper*>(view);
    return wrapper ? wrapper->get_view() : nullptr;
}

Api_tool_view* unwrap_tool_view(ITool_view* view)
{
    Tool_view_wrapper* wrapper = dynamic_cast<Tool_view_wrapper*>(view);
    return wrapper ? wrapper->get_view() : nullptr;
}

Api_parameter_view* unwrap_parameter_view(IParameter_view* view)
{
    Parameter_view_wrapper* wrapper = dynamic_cast<Parameter_view_wrapper*>(view);
    return wrapper ? wrapper->get_view() : nullptr;
}

} // namespace VESKGUI
} // namespace QV
