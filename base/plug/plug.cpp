/*
 * Loads plug-in libraries, records the plug-ins they offer and hands these out by name or
 * position. Loading asks the library's factory for one plug-in after another, lists those of the
 * right version and then tells the listeners. The tables of libraries, plug-ins, names and
 * listeners are shared, and m_lock guards them during loading, unloading and lookup; listeners are
 * called after it is released. Reference counts tie the lifetimes together: a plug-in's record
 * pins its library, so the library's code outlasts the plug-ins made from it.
 */
#include "base/plug/plug_module_impl.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"

#include <algorithm>

namespace QV {
namespace PLUG {

namespace {

SYSTEM::Module_registration<Plug_module_impl> s_registration(SYSTEM::M_PLUG, "PLUG", "PLUG");

// The result may be null, so every use tests it before logging.
LOG::ILogger* logger() { return LOG::mod_log; }

const LOG::ILogger::Category CAT = LOG::ILogger::PLUG;
const SYSTEM::Module_id MOD = SYSTEM::M_PLUG;

} // namespace

SYSTEM::Module_registration_entry* Plug_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// The size test comes first because the subtraction would wrap round for a text shorter than the
// suffix. An empty suffix matches every text.
bool Is_end_of(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---------------------------------------------------------------------------------------------
// Records

Loaded_library::Loaded_library(const std::string& path, LINK::Dynamic_library* library)
    : m_path(path), m_library(library)
{
}

// The record owns the library handle. It is null for plug-ins registered from a function, and
// deleting null does nothing.
Loaded_library::~Loaded_library() { delete m_library; }

Loaded_plugin::Loaded_plugin(qv::base::Plugin* plugin, Loaded_library* library,
                             const char* plugin_namespace)
    : m_plugin(plugin), m_library(library),
      m_namespace(plugin_namespace ? plugin_namespace : "")
{
    // Keeps the library alive as long as this record exists; the destructor gives the pin back.
    m_library->pin();
}

Loaded_plugin::~Loaded_plugin()
{
    // The plug-in goes while the library is still pinned, because the code that release() runs
    // lies in that library.
    if (m_plugin)
        m_plugin->release();
    // The library's list must not keep a pointer to a record that is gone: unloading the
    // library later walks that list.
    std::vector<Loaded_plugin*>& siblings = m_library->m_plugins;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // This must be the last step: it may delete the library record, along with the list edited
    // just above.
    m_library->unpin();
}

// ---------------------------------------------------------------------------------------------
// Module

Plug_module_impl::Plug_module_impl() : m_link_module(true) {}

Plug_module_impl::~Plug_module_impl()
{
    // Listed plug-ins and their libraries stay: objects handed out may still be in use, so
    // their code stays mapped until the process ends.
    for (Plugin_listener* listener : m_listeners)
        delete listener;
    m_listeners.clear();
    m_link_module.reset();
}

bool Plug_module_impl::init()
{
    // Nothing can be loaded without the link module, so its failure to start becomes this module's
    // failure.
    m_link_module.bind();
    return m_link_module.get_status() == SYSTEM::INITIALIZED;
}

void Plug_module_impl::exit() { m_link_module.reset(); }

// Returns false for a path already listed, a refused file name, a failed load or a missing entry
// point. A library that loads but offers no plug-ins still counts as success and stays listed. A
// null path is never loaded.
bool Plug_module_impl::load_library(const char* path, bool remove_file,
                                    const char* plugin_namespace, bool report_errors)
{
    THREAD::Lock::Block block(&m_lock);
    if (path) {
        const std::string given(path);
        for (const Loaded_library* library : m_libraries) {
            // Paths are compared as text, so two spellings of the same file count as different
            // libraries. A repeated path returns here, before the file could be removed.
            if (library->m_path == given) {
                if (logger())
                    logger()->error(MOD, CAT, 4, "library %s: already loaded", path);
                return false;
            }
        }
    }

    std::string working;
    LINK::Dynamic_library* library = nullptr;
    bool attempted = false;
    if (m_link_module.get_status() != SYSTEM::INITIALIZED) {
        if (logger())
            logger()->error(MOD, CAT, 3,
                            "LINK module cannot be loaded. PLUG module initialization fails.");
    } else if (path && is_valid_lib_filename(path)) {
        working = path;
        if (logger())
            logger()->info(MOD, CAT, "attempting to load library \"%s\".", path);
        library = m_link_module->load_library(working, remove_file, report_errors);
        attempted = true;
    }

    // The file is removed after any attempt, successful or not. It stays in place if its name was
    // refused or the link module is not running.
    if (remove_file && attempted)
        DISK::file_remove(working.c_str(), true);

    if (!library)
        return false;

    // The second symbol is looked up only when the first is missing, so a library that has both is
    // entered through qv_plugin_factory.
    void* entry = library->get_symbol("qv_plugin_factory");
    if (!entry)
        entry = library->get_symbol("initializer");
    if (!entry) {
        if (logger())
            logger()->error(MOD, CAT, 1,
                            "%s: symbols \"qv_plugin_factory\" or \"initializer\" not found",
                            working.c_str());
        // No record owns the library yet, so it has to be deleted here. From register_plugins on,
        // the record does that.
        delete library;
        return false;
    }

    std::vector<qv::base::Plugin*> accepted;
    register_plugins(working, library, reinterpret_cast<Plugin_factory_function>(entry),
                     plugin_namespace, accepted);
    // Gives up the lock early, since notify takes it itself and then calls listeners, which must
    // run without it.
    block.set(nullptr);
    notify(working, accepted, plugin_namespace);
    return true;
}

// Registers plug-ins whose factory is already in the process, so the record has no library handle.
// Unlike load_library it does not look for an earlier entry of the same name, and it returns true
// even when nothing was accepted.
bool Plug_module_impl::load_library_from_function(const char* name, Plugin_factory_function factory,
                                                  const char* plugin_namespace)
{
    const std::string path(name ? name : "");
    std::vector<qv::base::Plugin*> accepted;
    {
        THREAD::Lock::Block block(&m_lock);
        register_plugins(path, nullptr, factory, plugin_namespace, accepted);
    }
    notify(path, accepted, plugin_namespace);
    return true;
}

// Lists plug-ins that were already created. No version is checked and no listener is told, unlike
// when a factory is used. The records take over the caller's references to the plug-ins.
void Plug_module_impl::add_plugins(const char* path, LINK::Dynamic_library* library,
                                   std::vector<qv::base::Plugin*>& plugins,
                                   const char* plugin_namespace)
{
    Loaded_library* record = new Loaded_library(path ? path : "", library);
    m_libraries.push_back(record);
    for (qv::base::Plugin* plugin : plugins) {
        if (!plugin)
            continue;
        list_plugin(plugin, record, plugin_namespace);
        if (logger())
            logger()->info(MOD, CAT, "library \"%s\": loaded %s plugin \"%s\"",
                           record->m_path.c_str(), plugin->get_type(), plugin->get_name());
    }
}

// Both callers hold m_lock. The library is listed before the factory is asked, so it counts and
// can be unloaded even if the factory is null or gives nothing.
void Plug_module_impl::register_plugins(const std::string& path, LINK::Dynamic_library* library,
                                        Plugin_factory_function factory,
                                        const char* plugin_namespace,
                                        std::vector<qv::base::Plugin*>& accepted)
{
    Loaded_library* record = new Loaded_library(path, library);
    m_libraries.push_back(record);
    if (!factory)
        return;
    // Only a null ends the loop; a refused plug-in does not. If index 1 has the wrong version and
    // index 3 gives null, the plug-ins at 0 and 2 are accepted.
    for (unsigned int index = 0;; ++index) {
        qv::base::Plugin* plugin = factory(index, nullptr);
        if (!plugin)
            break;
        const int version = plugin->get_plugin_system_version();
        if (version != qv::base::Plugin::PLUGIN_SYSTEM_VERSION) {
            if (logger())
                logger()->error(MOD, CAT, 2,
                                "library \"%s\": found plugin with unsupported plugin system "
                                "version %d. The plugin is not loaded!",
                                path.c_str(), version);
            // A refused plug-in was never listed, so no record would release it later.
            plugin->release();
            continue;
        }
        list_plugin(plugin, record, plugin_namespace);
        if (library && logger())
            logger()->info(MOD, CAT, "library \"%s\": loaded %s plugin \"%s\"", path.c_str(),
                           plugin->get_type(), plugin->get_name());
        accepted.push_back(plugin);
    }
}

Loaded_plugin* Plug_module_impl::list_plugin(qv::base::Plugin* plugin, Loaded_library* library,
                                             const char* plugin_namespace)
{
    Loaded_plugin* record = new Loaded_plugin(plugin, library, plugin_namespace);
    m_plugins.push_back(record);
    const char* name = plugin->get_name();
    // A later plug-in of the same name takes over the entry. The earlier one can then be reached
    // only by position.
    m_names[name ? name : ""] = record;
    library->m_plugins.push_back(record);
    return record;
}

// Must be called without m_lock, which it takes for a moment itself. Each plug-in is announced to
// all listeners before the next one.
void Plug_module_impl::notify(const std::string& path, const std::vector<qv::base::Plugin*>& plugins,
                              const char* plugin_namespace)
{
    if (plugins.empty())
        return;
    // Listeners are only ever added, and deleted with the module, so a copy of the pointers
    // taken under the lock stays valid while they are called without it.
    std::vector<Plugin_listener*> listeners;
    {
        THREAD::Lock::Block block(&m_lock);
        listeners = m_listeners;
    }
    for (qv::base::Plugin* plugin : plugins)
        for (Plugin_listener* listener : listeners)
            listener->handle(plugin, path.c_str(), plugin_namespace);
}

// Drops one reference, with m_lock held by the caller. A count of 1 means this is the last, so the
// record leaves the tables before it is deleted. From a count of 2, the first call leaves it
// listed and the second removes it.
void Plug_module_impl::release_internal(qv::base::Plugin* plugin)
{
    auto it = std::find_if(m_plugins.begin(), m_plugins.end(),
                           [plugin](const Loaded_plugin* record) { return record->m_plugin == plugin; });
    if (it == m_plugins.end())
        return;
    Loaded_plugin* record = *it;
    if (record->get_ref_count() == 1) {
        m_plugins.erase(it);
        // The name entry goes whichever record it points to: with two plug-ins of one name,
        // releasing either leaves the name unlisted, while the other stays listed by position.
        const char* raw_name = plugin->get_name();
        m_names.erase(std::string(raw_name ? raw_name : ""));
    }
    // This may delete the record and release the plug-in, which is why the name was read
    // beforehand.
    record->unpin();
}

// Takes one reference from each plug-in of the library and forgets the path, which may then be
// loaded again. A plug-in that somebody still holds stays listed until it is released. An unknown
// path is ignored.
void Plug_module_impl::unload_library(const char* path)
{
    if (!path)
        return;
    THREAD::Lock::Block block(&m_lock);
    const std::string wanted(path);
    auto it = std::find_if(m_libraries.begin(), m_libraries.end(),
                           [&wanted](const Loaded_library* library) { return library->m_path == wanted; });
    if (it == m_libraries.end())
        return;
    Loaded_library* library = *it;
    // Releasing a record may delete it, which takes it off the library's list; walk a copy.
    const std::vector<Loaded_plugin*> plugins = library->m_plugins;
    // The plug-in pointers are collected up front, because a record in the copied list may be
    // deleted once the releases start.
    std::vector<qv::base::Plugin*> objects;
    for (const Loaded_plugin* record : plugins)
        objects.push_back(record->m_plugin);
    for (qv::base::Plugin* object : objects)
        release_internal(object);
    library->m_plugins.clear();
    m_libraries.erase(it);
    // Gives up the list's own reference. Records that are still held keep their pins, so the
    // library goes with the last of them.
    library->unpin();
}

unsigned int Plug_module_impl::get_plugin_count()
{
    THREAD::Lock::Block block(&m_lock);
    return static_cast<unsigned int>(m_plugins.size());
}

unsigned int Plug_module_impl::get_library_count()
{
    THREAD::Lock::Block block(&m_lock);
    return static_cast<unsigned int>(m_libraries.size());
}

// The plug-in is pinned before the lock is released, so the caller must return it through
// release_plugin.
qv::base::Plugin* Plug_module_impl::get_plugin(const char* name)
{
    if (!name)
        return nullptr;
    THREAD::Lock::Block block(&m_lock);
    auto it = m_names.find(name);
    if (it == m_names.end())
        return nullptr;
    it->second->pin();
    return it->second->m_plugin;
}

// Pins like the lookup by name. Removing a plug-in moves the later ones down by one, so an index
// is good only until the next removal.
qv::base::Plugin* Plug_module_impl::get_plugin(unsigned int index)
{
    THREAD::Lock::Block block(&m_lock);
    if (index >= m_plugins.size())
        return nullptr;
    m_plugins[index]->pin();
    return m_plugins[index]->m_plugin;
}

// An empty namespace is reported as null, so it looks the same as none given. The text belongs to
// the record and lasts only as long as the record does.
const char* Plug_module_impl::get_plugin_namespace(unsigned int index)
{
    THREAD::Lock::Block block(&m_lock);
    if (index >= m_plugins.size() || m_plugins[index]->m_namespace.empty())
        return nullptr;
    return m_plugins[index]->m_namespace.c_str();
}

// Plug-ins registered from a function under a null or empty name have no path and give null here.
const char* Plug_module_impl::get_plugin_library_path(unsigned int index)
{
    THREAD::Lock::Block block(&m_lock);
    if (index >= m_plugins.size() || m_plugins[index]->m_library->m_path.empty())
        return nullptr;
    return m_plugins[index]->m_library->m_path.c_str();
}

// The counterpart of get_plugin, to be called once for each plug-in obtained. A pointer that is
// not listed is ignored.
void Plug_module_impl::release_plugin(qv::base::Plugin* plugin)
{
    if (!plugin)
        return;
    THREAD::Lock::Block block(&m_lock);
    release_internal(plugin);
}

// Judges the name alone and never opens the file. A .dll ending is refused, as is a name marked
// for another platform.
bool Plug_module_impl::is_valid_lib_filename(const std::string& path) const
{
    if (HAL::Ospath::get_ext(path) == ".dll")
        return false;
    return !is_not_our_platform(path);
}

bool Plug_module_impl::is_not_our_platform(const std::string& path) const
{
    std::string root, ext;
    HAL::Ospath::splitext(path, root, ext);
    // Returning false means the name is not refused. That is also the answer when there is no link
    // module to supply the platform names.
    if (root.empty())
        return false;
    if (m_link_module.get_status() != SYSTEM::INITIALIZED)
        return false;
    const std::vector<std::string> platforms = m_link_module->get_platforms();
    const std::string ours = LINK::Link_module_impl::get_platform_name();
    // A file is foreign only if its name without the extension ends in a known platform other than
    // the running one. A name with no platform at the end is accepted.
    for (const std::string& platform : platforms)
        if (platform != ours && Is_end_of(root, platform))
            return true;
    return false;
}

// Takes ownership: the module's destructor deletes the listener, so it must come from new and be
// added only once. It hears only about libraries loaded afterwards.
void Plug_module_impl::add_plugin_listener_event(Plugin_listener* listener)
{
    if (!listener)
        return;
    THREAD::Lock::Block block(&m_lock);
    m_listeners.push_back(listener);
}

} // namespace PLUG
} // namespace QV
