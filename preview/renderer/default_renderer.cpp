/*
 * Keeps one preview scene (graph library, lights, environment and volume shader) and draws a debug
 * variable of it on a sample object through the selected back end. init and shut_down are counted
 * and bracket the rest: the first init makes the back ends and reserves display lists in the
 * current OpenGL context, the last shut_down lets them go. A load reads the new library first,
 * then clears the old scene, installs the library and resolves shader names against it. Setters
 * change the scene and ask for a redraw through the callback; render hands the scene's state to
 * the back end and then draws.
 */
#include "preview/renderer/default_renderer.h"

#include "preview/renderer/activation_cgfx.h"
#include "preview/renderer/activation_glsl.h"
#include "preview/renderer/activation_safe.h"
#include "preview/renderer/custom_object.h"
#include "base/path/path.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/sample_objects.h"
#include "preview/renderer/scene_settings.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "hwrender/cg/cg_translate.h"
#include "opengl/ext/ogl_gl.h"
#include "shadergraph/model/compiler_library.h"
#include "preview/shared/cg/cg_layer.h"
#include "preview/shared/cg/cg_runtime_layer.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/interface.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace QV {
namespace VRENDER {

using VSDK::IGraph_node;

namespace {

// The first text of the node's annotation of that name, else of its class's; empty when
// neither has one.
std::string node_or_class_annotation(IGraph_node* node, const char* name)
{
    const COMPILER::Graph_node* model = node ? VSDK::unwrap_graph_node(node) : nullptr;
    const COMPILER::Graph_annotation* annotation = model ? model->find_annotation(name) : nullptr;
    if (!annotation)
        return std::string();
    if (!annotation->value.text.empty())
        return annotation->value.text;
    return annotation->value.elements.empty() ? std::string() : annotation->value.elements[0].text;
}

// Gives -1 for any other text, including the empty one of a shader that states no light type; the
// callers decide what that means for the light.
int light_type_of(const std::string& text)
{
    return text == "spot" ? 1 : text == "infinite" ? 2 : text == "planar" ? 3 : -1;
}

} // namespace

constexpr unsigned Vesk_default_renderer::NO_LISTS;

// The factory runs only while there is no view yet; if it returns null, a later call tries again.
void Vesk_default_renderer::edit_settings(unsigned long long parent, const Scene_settings_view_factory& factory)
{
    if (!m_view && factory) {
        Scene_settings_view* view = factory(parent, this, m_callback);
        if (view)
            m_view = view;
    }
}

std::vector<IGraph_node*> Vesk_default_renderer::get_sub_shaders(const char* type) const
{
    std::vector<IGraph_node*> nodes;
    for (int i = 0; m_library && type && i < m_library->get_node_count(); ++i) {
        IGraph_node* node = m_library->get_node(i);
        if (!node)
            continue;
        // get_node's reference travels with a matching node, so the caller has to release every
        // node in the result. Nodes of other types are released here.
        if (get_shader_type(node) == type)
            nodes.push_back(node);
        else
            node->release();
    }
    return nodes;
}

// Arrives because set_graph_library installs this object as the library's event handler.
void Vesk_default_renderer::node_added(COMPILER::Graph_library*, COMPILER::Graph_node*)
{
    if (m_view)
        m_view->invalidate_ui();
}

namespace {

// A function-local static is made at its first use, so a maker can be set from other static
// initialisers whatever their order.
std::atomic<Vesk_default_renderer::Cg_layer_maker>& cg_layer_maker()
{
    static std::atomic<Vesk_default_renderer::Cg_layer_maker> maker{VESKGUI::make_cg_layer};
    return maker;
}

} // namespace

// Null brings back the default maker. A CgFX back end that init already made keeps its layer,
// whereas set_backend asks the current maker each time it runs.
void Vesk_default_renderer::set_cg_layer_maker(Cg_layer_maker maker)
{
    cg_layer_maker() = maker ? maker : VESKGUI::make_cg_layer;
}

Vesk_default_renderer& Vesk_default_renderer::get_singleton()
{
    static Vesk_default_renderer renderer;
    return renderer;
}

Vesk_default_renderer::Vesk_default_renderer() {}

Vesk_default_renderer::~Vesk_default_renderer()
{
    // At process exit the context, the compiler and the change notifier may be gone already:
    // what is still held is left to the end of the process, as the activations are.
    m_backends.clear();
}

// The callback is null before init and after the last shut_down, so setters may be called then
// without asking for a redraw.
void Vesk_default_renderer::call_back()
{
    if (m_callback)
        m_callback->invalidate();
}

void Vesk_default_renderer::init(Invalidate_callback* callback)
{
    // A nested start only counts: its callback is ignored and the first one stays in use. Each
    // successful start needs its own shut_down.
    if (m_init_count != 0) {
        ++m_init_count;
        return;
    }
    m_callback = callback;
    // The version and the entry points are those of the context current now.
    m_ext.reset(new OPENGL::Ogl_extensions);
    m_ext->init_gl_extensions();
    // The map takes over the reference of the new activation; shut_down releases it. An entry of
    // the same name is released before it is replaced.
    auto enter = [this](const char* name, VSDK::IVesk_activation* activation) {
        auto found = m_backends.find(name);
        if (found != m_backends.end())
            found->second->release();
        m_backends[name] = activation;
    };
    enter("CgFX", new VSDK::Vesk_cg_gl_activation(cg_layer_maker().load()()));
    // The presence of this entry is what set_backend tests before it lets GLSL stand in for CgFX.
    if (m_ext->gl_version >= GPU::Version_string("1.3"))
        enter("GLSL", new VSDK::Vesk_activation_glsl());
    enter("None", new VSDK::Vesk_activation_safe());
    std::string requested;
    if (VSETTINGS::Settings::instance()->get("default_backend", requested))
        set_backend(requested.c_str());
    else
        m_activation = m_backends["CgFX"];
    if (m_activation)
        m_activation->set_invalidate_callback(callback);
    // Display lists belong to the context they were made in: every start makes them afresh
    // in the caller's context (a later start may come with another context), after deleting
    // any still held in this one.
    release_display_lists();
    // One consecutive name per sample object, so a list is found as the base plus the object's
    // number. The names are only reserved here; sample_list fills the built-in ones on first use,
    // while the custom object's list is compiled right below.
    m_list_base = glGenLists(SAMPLE_COUNT);
    m_list_context = glXGetCurrentContext();
    m_lists_made = 0;
    update_custom_object();
    // Set last, once everything a nested start would take for granted is in place.
    m_init_count = 1;
}

// Compiles a built-in sample's list the first time it is asked for and afterwards just returns its
// name. With a base of 10, object 2 has list 12 and is marked by bit 4 in m_lists_made. The custom
// object's list is returned as it is, because update_custom_object fills it. In another context
// nothing is compiled, so the bit stays unset.
unsigned Vesk_default_renderer::sample_list(Sample_object object)
{
    if (m_list_base == NO_LISTS || object < PLANE || object >= SAMPLE_COUNT)
        return NO_LISTS;
    const unsigned list = m_list_base + unsigned(object);
    const unsigned bit = 1u << unsigned(object);
    // The names mean these lists only in the context they were made in.
    if (object == CUSTOM || (m_lists_made & bit) || !m_ext || glXGetCurrentContext() != m_list_context)
        return list;
    // Indexed by the enum's value, so the order here has to follow Sample_object and a new
    // built-in sample needs an entry before CUSTOM.
    void (*const generators[CUSTOM])(const OPENGL::Ogl_extensions&) = {generate_plane, generate_cube, generate_sphere,
                                                                       generate_torus, generate_terrain};
    // OpenGL does not nest list compilation, so sample_list must not be called while another list
    // is being built.
    glNewList(list, GL_COMPILE);
    generators[object](*m_ext);
    glEndList();
    m_lists_made |= bit;
    return list;
}

// Tells whether draw_sphere may be called; render falls back to the sphere's display list
// otherwise. glClientActiveTexture matters only when the sample carries texture attributes, as
// those arrays are set up per texture unit.
bool Vesk_default_renderer::sphere_buffer_usable() const
{
    if (!m_ext || m_list_base == NO_LISTS || glXGetCurrentContext() != m_list_context)
        return false;
    const OPENGL::Ogl_extensions& ext = *m_ext;
    return ext.glGenBuffers && ext.glBindBuffer && ext.glBufferData && ext.glDeleteBuffers &&
           (!has_sample_attributes(ext) || ext.glClientActiveTexture);
}

void Vesk_default_renderer::draw_sphere()
{
    const OPENGL::Ogl_extensions& ext = *m_ext;
    // Saves the array pointers, enables and buffer binding, so that the matching pop leaves the
    // caller's client state as it was.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The first draw builds the mesh and uploads it. Later draws need only its layout, so the
    // floats are freed once the buffer holds them.
    if (!m_sphere.name) {
        Sample_mesh mesh = make_sphere_mesh(ext);
        ext.glGenBuffers(1, &m_sphere.name);
        ext.glBindBuffer(GL_ARRAY_BUFFER, m_sphere.name);
        ext.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.floats.size() * sizeof(float)), mesh.floats.data(),
                         GL_STATIC_DRAW);
        // The last vertex has to be copied before the floats are dropped; its attributes are
        // restored as the current ones after each draw.
        m_sphere.last.assign(mesh.floats.end() - mesh.stride(), mesh.floats.end());
        mesh.floats = std::vector<float>();
        m_sphere.layout = std::move(mesh);
    }
    const Sample_mesh& layout = m_sphere.layout;
    ext.glBindBuffer(GL_ARRAY_BUFFER, m_sphere.name);
    point_sample_arrays(ext, layout);
    // The strips lie one after another in the buffer: with 40 vertices to a strip, strip 2 starts
    // at vertex 80.
    for (int strip = 0; strip < layout.strips; ++strip)
        glDrawArrays(GL_QUAD_STRIP, strip * layout.strip_length, layout.strip_length);
    glPopClientAttrib();
    // The list left the current normal and texture coordinates at the last vertex's, as the
    // same calls without a buffer do; a later draw that takes them finds them unchanged.
    set_current_attributes(ext, layout, m_sphere.last.data());
}

// Calls beyond the matching number of inits do nothing, and so does each call but the last. The
// context used at init should be current for the last one, otherwise the sample lists and the
// sphere buffer are forgotten without being deleted.
void Vesk_default_renderer::shut_down()
{
    if (m_init_count <= 0)
        return;
    if (--m_init_count > 0)
        return;
    if (m_view)
        m_view->close_view();
    // Every activation goes, so that no later call reaches one that was released.
    m_activation = nullptr;
    for (auto& entry : m_backends)
        entry.second->release();
    m_backends.clear();
    // The references on scene nodes are dropped before the library they came from is destroyed.
    clear_lights();
    set_environment_shader(static_cast<IGraph_node*>(nullptr));
    set_volume_shader(static_cast<IGraph_node*>(nullptr));
    if (m_library) {
        m_library->destroy();
        m_library->release();
        m_library = nullptr;
    }
    release_display_lists();
    VSDK::Vesk_activated_node_safe::release_display_list();
    // Cleared at the end, since removing lights and shaders above still goes through call_back.
    m_callback = nullptr;
}

void Vesk_default_renderer::release_display_lists()
{
    if (m_list_base == NO_LISTS)
        return;
    // Names of another context may mean other lists there; the lists of a context that is
    // gone went with it.
    if (m_list_context && glXGetCurrentContext() == m_list_context) {
        glDeleteLists(m_list_base, SAMPLE_COUNT);
        if (m_sphere.name && m_ext)
            m_ext->glDeleteBuffers(1, &m_sphere.name);
    }
    // The bookkeeping is reset whether or not anything was deleted, so the next init starts with
    // fresh names and a new sphere upload.
    m_sphere = Sphere_buffer();
    m_list_base = NO_LISTS;
    m_list_context = nullptr;
    m_lists_made = 0;
}

// Walks the map to entry i, so the numbering is the map's order. The pointer is the key's own text
// and lives until shut_down clears the map. Out-of-range numbers give null, which lets a caller
// count up until the end.
const char* Vesk_default_renderer::get_backend(int i) const
{
    if (i < 0 || i >= int(m_backends.size()))
        return nullptr;
    auto it = m_backends.begin();
    std::advance(it, i);
    return it->first.c_str();
}

void Vesk_default_renderer::set_backend(const char* name)
{
    // Null counts as the empty name. The Cg check runs only where a GLSL entry exists, since that
    // is what it would switch to.
    std::string wanted = name ? name : "";
    // Without a Cg runtime the CgFX back end cannot make effects; GLSL draws instead.
    if (m_backends.count("GLSL"))
        wanted = VESKGUI::choose_preview_backend(wanted, *cg_layer_maker().load()());
    auto found = m_backends.find(wanted);
    if (found != m_backends.end()) {
        m_activation = found->second;
        m_backend_name = wanted;
        return;
    }
    // An unknown name selects CgFX and leaves m_backend_name as it was. Before init the map is
    // empty and no back end is selected, which render and the other users of m_activation allow
    // for.
    auto cg = m_backends.find("CgFX");
    m_activation = cg == m_backends.end() ? nullptr : cg->second;
}

// Stricter than init, which lists GLSL from OpenGL 1.3 on: the back end can be in the list and
// still be turned down here for a shading language below 1.50. Names other than GLSL pass without
// a check, null included.
bool Vesk_default_renderer::validate_backend(const char* name) const
{
    if (!name || std::strcmp(name, "GLSL") != 0)
        return true;
    return m_ext && m_ext->get_glsl_version() >= GPU::Version_string("1.50");
}

// Without a back end there is nothing to update and the answer is false.
bool Vesk_default_renderer::interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                                         const COMPILER::Graph_value& value)
{
    return m_activation ? m_activation->interactive_parameter_change(node, owner, parameter, value) : false;
}

// Reads the object named by the settings and compiles it into the CUSTOM list. Needs the context
// the lists were made in to be current, and does nothing while there are no lists.
void Vesk_default_renderer::update_custom_object()
{
    if (m_list_base == NO_LISTS)
        return;
    const unsigned list = m_list_base + CUSTOM;
    // The list is emptied first, so every early return below leaves a custom object that draws
    // nothing instead of the previous one.
    glNewList(list, GL_COMPILE);
    glEndList();
    std::string value;
    // A missing setting is reported as an error, whereas an empty value just means that no custom
    // object is chosen.
    if (!VSETTINGS::Settings::instance()->get("custom_object", value)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1, "%s", "Cannot find the custom default object");
        return;
    }
    if (value.empty())
        return;
    // The setting names a file of the "obj" search path (an existing absolute path stands
    // for itself); a name found nowhere reads as a file that cannot be opened.
    std::string found;
    {
        SYSTEM::Access_module<PATH::Path_module> paths(true);
        if (paths.bind() && paths.get())
            found = paths->path_search("obj", value.c_str());
    }
    if (!found.empty() && LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_VESK, LOG::ILogger::MISC, "Reading custom object: \"%s\".", found.c_str());
    // A regular file of bounded size only: a FIFO would hang the editor, /dev/zero never ends.
    const std::uint64_t MAX_OBJECT_BYTES = std::uint64_t(256) << 20;
    std::string text;
    const bool read = !found.empty() && DISK::read_file_to_string(found, text, MAX_OBJECT_BYTES);
    Obj_mesh mesh;
    std::string error;
    // A text with positions but no faces parses, yet has nothing to draw, so it is reported like a
    // file that cannot be read.
    if (!read || !parse_obj(text, &mesh, &error) || mesh.position_index.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1,
                                "Failed to read the custom object: \"%s\". Check Custom Objects in Preferences.",
                                value.c_str());
        return;
    }
    Fitted_object object;
    if (!fit_object(mesh, &object)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1,
                                "The object %s contains wrong triangles,cannot display it.", value.c_str());
        return;
    }
    // Compiling into the same name replaces the empty list made at the top.
    compile_object(object, list, *m_ext, has_sample_attributes(*m_ext));
}

// Takes over the caller's reference on the new library and adds none. The old one is destroyed
// before the new one is stored, so the library already held must not be passed in again. Null just
// drops the current library.
void Vesk_default_renderer::set_graph_library(VSDK::IGraph_library* library)
{
    if (m_library) {
        // Detached first, so that nothing reported during destroy comes back into node_removed.
        m_library->set_event_handler(nullptr);
        m_library->destroy();
        m_library->release();
    }
    m_library = library;
    if (m_library)
        m_library->set_event_handler(this);
}

void Vesk_default_renderer::set_environment_shader(IGraph_node* node)
{
    // The new node is referenced before the old one is released, so passing the node already held
    // cannot drop its last reference. Null clears the shader.
    if (node)
        node->reference();
    if (m_environment)
        m_environment->release();
    m_environment = node;
    call_back();
}

void Vesk_default_renderer::set_volume_shader(IGraph_node* node)
{
    if (node)
        node->reference();
    if (m_volume)
        m_volume->release();
    m_volume = node;
    call_back();
}

void Vesk_default_renderer::set_environment_shader(const std::string& name)
{
    // The smart pointer owns the reference from get_node and drops it on return, while the setter
    // takes one of its own. Without a library the node is null and the shader is cleared.
    const qv::base::Interface_ptr<IGraph_node> node(m_library ? m_library->get_node(name.c_str()) : nullptr);
    set_environment_shader(node.get());
}

void Vesk_default_renderer::set_volume_shader(const std::string& name)
{
    const qv::base::Interface_ptr<IGraph_node> node(m_library ? m_library->get_node(name.c_str()) : nullptr);
    set_volume_shader(node.get());
}

IGraph_node* Vesk_default_renderer::get_volume_shader() const
{
    // The caller gets a reference of its own and must release it; the result is null when no
    // volume shader is set.
    if (m_volume)
        m_volume->reference();
    return m_volume;
}

IGraph_node* Vesk_default_renderer::get_environment_shader() const
{
    if (m_environment)
        m_environment->reference();
    return m_environment;
}

// Keeps the lights until a library is there to resolve them. The node pointers are dropped because
// this list holds no references; set_light_list finds the nodes again by shader_name.
void Vesk_default_renderer::set_deferred_light_list(const std::vector<Light_instance>& list)
{
    m_deferred_lights = list;
    for (Light_instance& light : m_deferred_lights)
        light.shader = nullptr;
}

// Must run after set_graph_library, as the names are looked up in m_library. An empty name or list
// leaves the current setting alone, and what was resolved is cleared so that a later load does not
// apply it again.
void Vesk_default_renderer::resolve_deferred_shaders()
{
    if (!m_deferred_environment.empty()) {
        set_environment_shader(m_deferred_environment);
        m_deferred_environment.clear();
    }
    if (!m_deferred_volume.empty()) {
        set_volume_shader(m_deferred_volume);
        m_deferred_volume.clear();
    }
    if (!m_deferred_lights.empty()) {
        set_light_list(m_deferred_lights);
        m_deferred_lights.clear();
    }
}

// Empties the scene but not the library. It also forgets the deferred names, so a caller that
// still needs them has to copy them first.
void Vesk_default_renderer::initialize_scene()
{
    m_deferred_lights.clear();
    m_deferred_volume.clear();
    m_deferred_environment.clear();
    clear_lights();
    if (m_view)
        m_view->clear_light_list_view();
    set_environment_shader(static_cast<IGraph_node*>(nullptr));
    set_volume_shader(static_cast<IGraph_node*>(nullptr));
    m_default_light[0] = m_default_light[1] = m_default_light[2] = 0;
}

bool Vesk_default_renderer::finish_load(VSDK::IGraph_library* library, VSDK::ICompiler_errors* errors,
                                        bool from_file, const char* path)
{
    if ((errors && errors->count() > 0) || !library) {
        // The scene stays as it was: nothing has been cleared yet, and what the failed
        // text's render data said is forgotten.
        if (library) {
            library->destroy();
            library->release();
        }
        m_deferred_lights.clear();
        m_deferred_environment.clear();
        m_deferred_volume.clear();
        m_settings_read = false;
        return false;
    }
    // The scene the text carries: handed over by the reader installed for project texts, or
    // read here from the library's render data when no reader was installed.
    Scene_settings settings;
    bool have_settings = false;
    const COMPILER::Graph_library* model = VSDK::unwrap_graph_library(library);
    // have_settings is set only if the parse succeeds; when it fails, both flags stay false and
    // the settings file is tried next.
    if (!m_settings_read && model && !model->render_data.empty())
        m_settings_read = parse_scene_settings(model->render_data, &settings, nullptr) && (have_settings = true);
    // Else the settings file beside a project, read before the old scene goes so that a
    // failing file changes nothing either.
    std::string settings_path;
    bool from_settings_file = false;
    if (!m_settings_read && from_file && path) {
        const std::string text(path);
        const size_t dot = text.find_last_of('.');
        const size_t slash = text.find_last_of('/');
        // The dot has to come after the last slash, so that a dot in a directory name is not taken
        // for an extension. For "/work/room.xkvd" the settings file is "/work/room.xml".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && text.substr(dot) == ".xkvd") {
            settings_path = text.substr(0, dot) + ".xml";
            std::string error;
            have_settings = from_settings_file = read_scene_settings_file(settings_path, &settings, &error);
        }
    }
    // Copied because initialize_scene clears the deferred members, then put back for
    // resolve_deferred_shaders.
    const std::vector<Light_instance> lights = m_deferred_lights;
    const std::string environment = m_deferred_environment, volume = m_deferred_volume;
    initialize_scene();
    m_deferred_lights = lights;
    m_deferred_environment = environment;
    m_deferred_volume = volume;
    // Comes after initialize_scene, so the scene's references on the old nodes are gone before
    // their library is destroyed.
    set_graph_library(library);
    // A scene loaded from text leaves the remembered settings file untouched.
    if (from_file) {
        m_settings_file.clear();
        m_settings_file_found = false;
    }
    if (have_settings) {
        apply_scene_settings(settings, *this, from_settings_file);
        if (from_settings_file) {
            m_settings_file = settings_path;
            m_settings_file_found = true;
        }
    }
    resolve_deferred_shaders();
    invalidate();
    return true;
}

// A null path gives a new, empty library, which is a way to start an empty scene.
bool Vesk_default_renderer::load_scene(const char* path, VSDK::IGraph_library_manager* manager,
                                       VSDK::ICompiler_errors* errors)
{
    VSDK::Graph_library_load load;
    load.path = path;
    load.manager = manager;
    load.errors = errors;
    return load_library(load, true);
}

bool Vesk_default_renderer::load_scene_from_string(const char* text, VSDK::IGraph_library_manager* manager,
                                                   VSDK::ICompiler_errors* errors)
{
    VSDK::Graph_library_load load;
    load.text = text;
    load.manager = manager;
    load.errors = errors;
    return load_library(load, false);
}

// Text takes precedence: if it is set, the load does not count as coming from a file and no
// settings file beside it is looked for, even when a path is given too.
bool Vesk_default_renderer::load_scene_with(const VSDK::Graph_library_load& load)
{
    return load_library(load, !load.text);
}

bool Vesk_default_renderer::load_library(const VSDK::Graph_library_load& load, bool from_file)
{
    // Cleared ahead of the load, because finish_load tests the flag to see whether scene data was
    // already read during it.
    m_settings_read = false;
    VSDK::IGraph_library* library = nullptr;
    if (load.path || load.text) {
        library = VSDK::load_graph_library(load);
    } else {
        VSDK::IVesk_graph* graph = VSDK::get_vesk_graph_interface();
        library = graph->create_graph_library();
        // The interface is needed only to create the library and is released at once.
        graph->release();
    }
    return finish_load(library, load.errors, from_file, from_file ? load.path : nullptr);
}

void Vesk_default_renderer::release_programs()
{
    // An activation of another class, or none at all, gives null here and keeps what it has; the
    // steps below run regardless.
    if (auto* own = dynamic_cast<VSDK::Vesk_activation_impl*>(m_activation))
        own->release_nodes();
    // The effects' translations are kept by their text, so the compiler's built-in tables are
    // needed again only for an effect never translated.
    CGRT::release_compiler_tables();
    // The trees of the compiles that built the previews are gone, but their cells lie among
    // those of the units kept for later compiles.
    SYNTAX_TREE::trim_tree_cells();
#if defined(__GLIBC__)
    // The programs lay among blocks still in use: only handing their pages back makes the
    // process smaller.
    malloc_trim(0);
#endif
}

// Drops what the back end has cached and refreshes the settings view. Unlike call_back it does not
// ask the host for a redraw.
void Vesk_default_renderer::invalidate()
{
    if (m_activation)
        m_activation->flush_caches();
    if (m_view) {
        m_view->renew_light_list_view();
        m_view->invalidate_ui();
    }
}

// A node without the annotation counts as a surface shader, and so does a null node.
std::string Vesk_default_renderer::get_shader_type(IGraph_node* node)
{
    const std::string text = node_or_class_annotation(node, "shader_type");
    return text.empty() ? "surface" : text;
}

std::string Vesk_default_renderer::get_shader_light_type(IGraph_node* node)
{
    return node_or_class_annotation(node, "light_type");
}

void Vesk_default_renderer::node_removed(COMPILER::Graph_library*, COMPILER::Graph_node* node)
{
    // Wrappers of one node are told apart from others by the model's node behind them.
    auto gone = [node](IGraph_node* held) { return held && VSDK::unwrap_graph_node(held) == node; };
    // Runs from the last light down, because a removal shifts the lights behind it: of three
    // lights it visits 2, 1 and 0, and none is skipped.
    for (unsigned i = unsigned(m_lights.size()); i-- > 0;)
        if (m_lights[i].shader && gone(m_lights[i].shader))
            remove_light_instance(i);
    if (m_volume && gone(m_volume))
        set_volume_shader(static_cast<IGraph_node*>(nullptr));
    if (m_environment && gone(m_environment))
        set_environment_shader(static_cast<IGraph_node*>(nullptr));
    if (m_view)
        m_view->invalidate_ui();
}

// Any name but "scene_ambient" leaves `out` untouched, so the caller should fill in a default
// first. `out` needs room for the whole of m_ambient.
void Vesk_default_renderer::get_state_value(const char* name, void* out) const
{
    if (name && out && std::strcmp(name, "scene_ambient") == 0)
        std::memcpy(out, m_ambient, sizeof m_ambient);
}

void Vesk_default_renderer::set_scene_ambient(const float* color)
{
    std::memcpy(m_ambient, color, sizeof m_ambient);
    call_back();
}

// --- lights --------------------------------------------------------------------------------

IGraph_node* Vesk_default_renderer::get_light_shader(unsigned i) const
{
    // The index is not checked here or in the other methods that take a light's number: it must be
    // below the number of lights. The returned node carries a reference for the caller and may be
    // null.
    IGraph_node* node = m_lights[i].shader;
    if (node)
        node->reference();
    return node;
}

// `out` must match the value's type: three floats for position and direction, an int for the type,
// a bool for world_space and a float for the others. An unknown name writes nothing.
void Vesk_default_renderer::get_light_state_value(unsigned i, const char* name, void* out) const
{
    if (!name || !out)
        return;
    const Light_instance& light = m_lights[i];
    const std::string n(name);
    if (n == "light_position")
        std::memcpy(out, light.position, sizeof light.position);
    else if (n == "light_direction")
        std::memcpy(out, light.direction, sizeof light.direction);
    else if (n == "light_spread")
        std::memcpy(out, &light.spread, sizeof(float));
    else if (n == "light_type")
        std::memcpy(out, &light.type, sizeof(int));
    else if (n == "light_distance_limit")
        std::memcpy(out, &light.distance_limit, sizeof(float));
    else if (n == "world_space")
        *static_cast<bool*>(out) = !light.camera_space;
}

// A null node is allowed and adds a light that render skips until it gets a shader. A shader that
// states no known light type starts as type 0.
void Vesk_default_renderer::add_light_instance(IGraph_node* node)
{
    Light_instance light;
    if (node) {
        node->reference();
        light.shader = node;
        light.shader_name = node->get_name() ? node->get_name() : "";
        const int type = light_type_of(get_shader_light_type(node));
        light.type = type < 0 ? 0 : type;
    }
    m_lights.push_back(light);
    call_back();
}

// Lights behind this one move down by one, so indexes held elsewhere are stale afterwards; the
// view is told to rebuild its list for that reason.
void Vesk_default_renderer::remove_light_instance(unsigned i)
{
    if (m_lights[i].shader)
        m_lights[i].shader->release();
    m_lights.erase(m_lights.begin() + i);
    call_back();
    if (m_view) {
        m_view->renew_light_list_view();
        m_view->update_light_parameters();
    }
}

void Vesk_default_renderer::clear_lights()
{
    for (unsigned i = unsigned(m_lights.size()); i-- > 0;)
        remove_light_instance(i);
}

// Replaces all lights with copies of the entries, bound to nodes by name; entries whose node is
// not found are left out. `list` must not be m_lights itself, which is emptied first.
void Vesk_default_renderer::set_light_list(const std::vector<Light_instance>& list)
{
    clear_lights();
    for (const Light_instance& entry : list) {
        IGraph_node* node = m_library ? m_library->get_node(entry.shader_name.c_str()) : nullptr;
        if (!node)
            continue;
        Light_instance light = entry;
        // The reference from get_node becomes the light's own, so none is added here. The type
        // comes from the entry and not from the shader's annotation, which keeps a saved choice.
        light.shader = node;
        m_lights.push_back(light);
    }
    call_back();
}

// The comma runs the assignment first, so the new value is in place when the callback asks for a
// redraw.
void Vesk_default_renderer::set_light_on_off(unsigned i, bool on) { m_lights[i].on_off = on, call_back(); }
void Vesk_default_renderer::set_light_camera_space(unsigned i, bool on) { m_lights[i].camera_space = on, call_back(); }
void Vesk_default_renderer::set_light_type(unsigned i, int type) { m_lights[i].type = type, call_back(); }
void Vesk_default_renderer::set_light_spread(unsigned i, float spread) { m_lights[i].spread = spread, call_back(); }
void Vesk_default_renderer::set_light_distance_limit(unsigned i, float limit)
{
    m_lights[i].distance_limit = limit;
    call_back();
}

void Vesk_default_renderer::set_light_position(unsigned i, const float* p)
{
    std::memcpy(m_lights[i].position, p, 3 * sizeof(float));
    call_back();
}

void Vesk_default_renderer::set_light_direction(unsigned i, const float* d)
{
    std::memcpy(m_lights[i].direction, d, 3 * sizeof(float));
    call_back();
}

void Vesk_default_renderer::set_light_shader(unsigned i, IGraph_node* node)
{
    Light_instance& light = m_lights[i];
    if (light.shader)
        light.shader->release();
    light.shader = node;
    if (node) {
        node->reference();
        light.shader_name = node->get_name() ? node->get_name() : "";
        const int type = light_type_of(get_shader_light_type(node));
        // A shader that states no known type gives -1 and the light keeps the type it had, unlike
        // add_light_instance, which falls back to 0.
        if (type > 0)
            light.type = type;
    } else {
        light.shader_name.clear();
    }
    call_back();
}

// Moves the selected lights in the plane of the screen, a tenth of a unit for each unit of dx and
// dy: a dx of 5 moves them by 0.5.
void Vesk_default_renderer::manipulate_selected_lights(float dx, float dy, const double* view)
{
    Matrix4<float> m;
    for (int k = 0; k < 16; ++k)
        m[size_t(k)] = float(view[k]);
    Matrix_inverter<float>::invert(m);
    // The first two rows of the inverted view are the camera's right and up axes in world space.
    // World-space lights move along these, while camera-space lights take dx and dy directly.
    const float r0[3] = {m[0], m[1], m[2]};
    const float r1[3] = {m[4], m[5], m[6]};
    dx *= 0.1f;
    dy *= 0.1f;
    bool any_on = false;
    for (const Light_instance& light : m_lights)
        any_on = any_on || light.on_off;
    for (Light_instance& light : m_lights) {
        if (!light.selected)
            continue;
        if (light.camera_space) {
            light.position[0] += dx;
            light.position[1] += dy;
        } else {
            for (int k = 0; k < 3; ++k)
                light.position[k] += r0[k] * dx;
            for (int k = 0; k < 3; ++k)
                light.position[k] += r1[k] * dy;
        }
    }
    if (!any_on) {
        m_default_light[0] += dx;
        m_default_light[1] += dy;
    }
    if (m_view)
        m_view->invalidate_ui();
    call_back();
}

// --- the render pass -----------------------------------------------------------------------

void Vesk_default_renderer::setup_subshaders()
{
    // The order and the filter must match the light loop in render: there the state of the j-th
    // light that is on and has a shader is sent under index j, which has to mean the j-th node of
    // this list.
    std::vector<IGraph_node*> nodes;
    for (const Light_instance& light : m_lights)
        if (light.on_off && light.shader)
            nodes.push_back(light.shader);
    m_activation->set_light_list(nodes.empty() ? nullptr : nodes.data(), unsigned(nodes.size()));
    m_activation->set_environment_graph(m_environment);
    m_activation->set_volume_graph(m_volume);
}

void Vesk_default_renderer::render(VSDK::IVesk_render_options* options, void*)
{
    // Only debug variable 0 is drawn; without one, or without a back end, the OpenGL state is left
    // alone.
    if (!options || !m_activation || options->get_debug_variable_count() == 0)
        return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    if (options->get_debug_map_to_color(0)) {
        // The backdrop, a grey ramp from 0.6 at the bottom to 0.4 at the top, is drawn without
        // depth writes so that the object is not hidden behind it.
        glDepthMask(GL_FALSE);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_QUADS);
        glColor4f(0.6f, 0.6f, 0.6f, 1);
        glVertex2f(-1, -0.5f);
        glColor4f(0.4f, 0.4f, 0.4f, 1);
        glVertex2f(-1, 0.5f);
        glVertex2f(1, 0.5f);
        glColor4f(0.6f, 0.6f, 0.6f, 1);
        glVertex2f(1, -0.5f);
        glEnd();
        glDepthMask(GL_TRUE);
    }
    // Sub-shaders, transforms and state values are handed over before activate_debug further down.
    setup_subshaders();
    const Sample_object object = Sample_object(sample_object_of(options->get_debug_target_name(0)));
    const bool buffered = object == SPHERE && sphere_buffer_usable();
    // Looked up before any pass begins, so a list still to be compiled is built outside the
    // effect's passes.
    const unsigned list = buffered ? NO_LISTS : sample_list(object);
    const auto draw_object = [&] {
        if (buffered)
            draw_sphere();
        else
            glCallList(list);
    };
    m_activation->set_default_transform(VSDK::IActivated_node::WORLD_TO_CAMERA, options->get_camera_transform());
    m_activation->set_default_transform(VSDK::IActivated_node::PROJECTION, options->get_projection_transform());
    const float time = options->get_animation_time();
    const int frame = options->get_animation_frame();
    const int width = int(options->get_image_width()), height = int(options->get_image_height());
    const float aspect = float(width) / float(height);
    const float near_clip = float(options->get_near_clip()), far_clip = float(options->get_far_clip());
    const float aperture = 35.0f;
    // The factor is pi / 180, as the option is in degrees.
    const float fov = float(options->get_fov() * 0.017453292519943295);
    // Half the aperture of 35 over the tangent of half the angle: a field of view of 90 degrees
    // gives 17.5, one of 45 degrees about 42.2.
    const float focal = float(17.5 / std::tan(double(fov) / 2));
    // Index -1 marks values that belong to no light; per-light values use 0 and up.
    m_activation->set_state_value("animation_time", &time, -1);
    m_activation->set_state_value("animation_frame", &frame, -1);
    m_activation->set_state_value("image_x_resolution", &width, -1);
    m_activation->set_state_value("image_y_resolution", &height, -1);
    m_activation->set_state_value("aspect_ratio", &aspect, -1);
    m_activation->set_state_value("near_clip", &near_clip, -1);
    m_activation->set_state_value("far_clip", &far_clip, -1);
    m_activation->set_state_value("aperture", &aperture, -1);
    m_activation->set_state_value("focal_length", &focal, -1);
    float c[16];
    const double* camera = options->get_camera_transform();
    for (int k = 0; k < 16; ++k)
        c[k] = float(camera[k]);
    int j = 0;
    for (const Light_instance& light : m_lights) {
        if (!light.on_off || !light.shader)
            continue;
        float p[3] = {light.position[0], light.position[1], light.position[2]};
        float d[3] = {light.direction[0], light.direction[1], light.direction[2]};
        // World-space lights are brought into camera space. The position is multiplied with w = 1
        // and picks up the translation in c[12] to c[14]; the direction uses only the upper three
        // rows. With a camera that just translates by (0, 0, -5), a light at (0, 2, 0) goes out as
        // (0, 2, -5) and its direction stays the same.
        if (!light.camera_space) {
            const float in[4] = {light.position[0], light.position[1], light.position[2], 1.0f};
            for (int k = 0; k < 3; ++k) {
                p[k] = 0;
                for (int i = 0; i < 4; ++i)
                    p[k] += c[4 * i + k] * in[i];
                d[k] = 0;
                for (int i = 0; i < 3; ++i)
                    d[k] += c[4 * i + k] * light.direction[i];
            }
        }
        m_activation->set_state_value("light_position", p, j);
        m_activation->set_state_value("light_direction", d, j);
        m_activation->set_state_value("light_type", &light.type, j);
        m_activation->set_state_value("light_spread", &light.spread, j);
        m_activation->set_state_value("light_distance_limit", &light.distance_limit, j);
        // Counts only the lights sent, so skipped ones leave no gap in the indexes.
        ++j;
    }
    if (j == 0) {
        const float direction[3] = {0, 0, -1};
        const int type = 0;
        const float spread = 0.7853982f, limit = 1000.0f;
        m_activation->set_state_value("light_position", m_default_light, 0);
        m_activation->set_state_value("light_direction", direction, 0);
        m_activation->set_state_value("light_type", &type, 0);
        m_activation->set_state_value("light_spread", &spread, 0);
        m_activation->set_state_value("light_distance_limit", &limit, 0);
    }
    m_activation->set_state_value("scene_ambient", m_ambient, -1);
    std::string kind;
    // get_shader_type never returns an empty text, so the kind stays empty, and null is passed on,
    // only when there is no debug node.
    if (const qv::base::Interface_ptr<IGraph_node> node{options->get_debug_node(0)})
        kind = get_shader_type(node.get());
    VSDK::IActivated_node* activated = m_activation->activate_debug(options, 0, kind.empty() ? nullptr : kind.c_str());
    if (activated) {
        const int status = activated->get_status();
        if (status == VSDK::IActivated_node::READY) {
            // first_pass sets up the first pass, so the object is drawn once before next_pass is
            // asked; it is then drawn again for each further pass.
            activated->first_pass();
            do
                draw_object();
            while (activated->next_pass());
        } else {
            // An object that is not ready appears as a wireframe, blue for the SOFTWARE status and
            // red for any other. No effect supplies the transforms here, so they are loaded into
            // the fixed-function matrices.
            if (status == VSDK::IActivated_node::SOFTWARE)
                glColor4f(0, 0, 1, 1);
            else
                glColor4f(1, 0, 0, 1);
            // Line mode stays set after this call; the next render goes back to filled polygons at
            // its start.
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixd(options->get_camera_transform());
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixd(options->get_projection_transform());
            draw_object();
        }
    }
    glEnable(GL_LIGHTING);
    glBegin(GL_QUADS);
    // The four corners coincide, so the quad covers no pixels and only sends a primitive through
    // with lighting on.
    for (int k = 0; k < 4; ++k)
        glVertex3f(0, 0, 0);
    glEnd();
    glDisable(GL_LIGHTING);
    // The caller gets the context back with depth testing, depth writes and culling off and
    // blending on, which is why render sets its depth state anew each time.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
}

} // namespace VRENDER
} // namespace QV
