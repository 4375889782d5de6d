/*
 * Keeps the node classes of a shader editor in step with the files they were compiled from. The
 * toolbox owns the classes, while the records, one per source file and keyed by path with forward
 * slashes, hold plain pointers to them, so a class has to leave the records before the toolbox
 * gives it up. Classes come in with toolbox files, from compiled korvid files or singly, and a
 * later reload compares each recorded file status with the disk to add, keep or drop classes. The
 * rest of the program is reached through the callbacks of Library_host, most of which are tested
 * before use because they may be unset.
 */
#include "prod/veskgui/library_manager/veskgui_library_manager.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/driver/mod_compiler.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "prod/veskgui/vtool/vtool_io.h"
#include "shadergraph/model/compiler_io.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <set>

namespace QV {
namespace VESKGUI {

using COMPILER::Ambrel_node_class;
using COMPILER::Compiled_korvid_source;
using COMPILER::Graph_library;
using COMPILER::Graph_node_class;
using COMPILER::Korvid_error;
using COMPILER::Source_node_class;

namespace {

// Record keys depend on this form: "a\b.kvd" and "a/b.kvd" both become "a/b.kvd" and so find the
// same record. Case and relative parts such as ".." are left as they are.
std::string forward_slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The kind is tested before the static_cast, so a null pointer or a class of another kind gives
// null instead of a wrongly typed pointer.
Source_node_class* as_source(Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Source_code
               ? static_cast<Source_node_class*>(node_class)
               : nullptr;
}

// Class names that add_default_user_palette puts into a new toolbox, in this order. They are plain
// names here; the classes behind them are looked up when the toolbox is resolved.
const char* const DEFAULT_PALETTE[] = {
    "Color_brightness",    "Component_falloff", "Component_reflection", "Component_refraction",
    "Illumination_phong",  "Math_color_add",    "Math_color_multiply",  "Math_color_mix",
    "Normals_make_normal", "Texture_lookup_2d",
};

} // namespace

// Each callback tests mod_veskgui when it is called, not when the host is built, so a host may be
// made before the module exists and gives empty results while it is absent.
Library_host editor_module_library_host()
{
    Library_host host;
    host.userdata_dir = []() { return mod_veskgui ? mod_veskgui->userdata_dir() : std::string(); };
    host.path_search = [](const std::string& kind, const std::string& file) {
        return mod_veskgui ? mod_veskgui->path_search(kind, file) : std::string();
    };
    host.library_changed = []() {
        if (mod_veskgui)
            mod_veskgui->notify_kvd_shader_library_changed(nullptr);
    };
    host.search_paths = [](const std::string& kind) {
        return mod_veskgui ? VSETTINGS::get_path_list_from_path_module(kind, mod_veskgui->peek_path_module())
                           : std::vector<std::string>();
    };
    // Unlike the callbacks, the services are fetched once, here: a host built while mod_compiler
    // is null keeps default services for good.
    if (COMPILER::mod_compiler)
        host.services = COMPILER::mod_compiler->get_graph_library_services();
    return host;
}

// The status taken here is the baseline that file_changed compares against. A file that can not be
// read gets a default status, so that no half-filled one is kept.
Veskgui_library_manager::Library_record::Library_record(const std::string& file)
    : path(forward_slashes(file))
{
    if (!DISK::stat(path.c_str(), status, true))
        status = DISK::Stat();
}

// The record does not own the class; it has to be taken out again through remove_node_class before
// the class is destroyed.
void Veskgui_library_manager::Library_record::add_node_class(Source_node_class* node_class)
{
    if (node_class)
        classes.push_back(node_class);
}

// Compares addresses only and never looks into the class. An unknown class leaves the record as it
// was, which lets remove_from_records try the same class on every record.
void Veskgui_library_manager::Library_record::remove_node_class(const Graph_node_class* node_class)
{
    std::vector<Source_node_class*>::iterator found =
        std::find(classes.begin(), classes.end(), node_class);
    if (found != classes.end())
        classes.erase(found);
}

bool Veskgui_library_manager::Library_record::has_node_class(const Graph_node_class* node_class) const
{
    return std::find(classes.begin(), classes.end(), node_class) != classes.end();
}

Source_node_class* Veskgui_library_manager::Library_record::find_node_class(const std::string& name) const
{
    for (Source_node_class* node_class : classes)
        if (node_class->get_name() == name)
            return node_class;
    return nullptr;
}

// On success the caller also gets the new status in now, and stores it once the reload is done.
// Only a strictly later modification time counts: with 100 stored, 100 or 90 on disk is no change
// and 101 is. A file that is gone counts as unchanged, so its classes stay.
bool Veskgui_library_manager::Library_record::file_changed(DISK::Stat& now) const
{
    if (path.empty())
        return false;
    return DISK::stat(path.c_str(), now, true) && now.mtime > status.mtime;
}

// Sorts the shaders now in the file against the recorded classes by name. With classes A, B, C and
// names B, D, kept receives B, new_names receives D, and A and C are left over and go to removed.
// The record itself is not changed; the caller acts on the lists.
void Veskgui_library_manager::Library_record::check_shaders(
    const std::vector<std::string>& names, std::vector<std::string>& new_names,
    std::vector<Source_node_class*>& removed, std::vector<Source_node_class*>& kept) const
{
    // Works on a copy from which matches are taken out, so one class can answer for one name only
    // and what is left at the end is no longer in the file.
    std::vector<Source_node_class*> left = classes;
    for (const std::string& name : names) {
        std::vector<Source_node_class*>::iterator found =
            std::find_if(left.begin(), left.end(),
                         [&name](const Source_node_class* c) { return c->get_name() == name; });
        if (found == left.end()) {
            new_names.push_back(name);
            continue;
        }
        kept.push_back(*found);
        left.erase(found);
    }
    // Orders by address, so the sequence of removed classes does not follow the file.
    std::sort(left.begin(), left.end());
    removed.insert(removed.end(), left.begin(), left.end());
}

Veskgui_library_manager::Veskgui_library_manager(const Library_host& host) : m_host(host) {}

// The records point into the toolbox, so they are emptied before the toolbox destroys its classes.
Veskgui_library_manager::~Veskgui_library_manager()
{
    m_records.clear();
    m_toolbox.reset();
    m_deleted.clear();
}

// An absolute name is only tested for access and never searched for; any other name goes through
// the shader search of the host. An empty string means not found in both cases.
std::string Veskgui_library_manager::find_shader_file(const std::string& name) const
{
    if (DISK::is_path_absolute(name.c_str()))
        return DISK::access(name.c_str(), false, true) ? name : std::string();
    return m_host.path_search ? m_host.path_search("shader", name) : std::string();
}

Graph_node_class* Veskgui_library_manager::find_node_class(const std::string& name) const
{
    return m_toolbox ? m_toolbox->find_node_class(name.c_str()) : nullptr;
}

bool Veskgui_library_manager::has_intrinsics() const
{
    return m_toolbox && m_toolbox->has_intrinsics();
}

std::vector<std::string> Veskgui_library_manager::source_files() const
{
    std::vector<std::string> files;
    for (const auto& record : m_records)
        files.push_back(record.second.path);
    return files;
}

std::vector<Source_node_class*> Veskgui_library_manager::get_kvd_node_classes() const
{
    std::vector<Source_node_class*> classes;
    if (m_toolbox)
        m_toolbox->get_kvd_node_classes(classes);
    return classes;
}

std::vector<Ambrel_node_class*> Veskgui_library_manager::get_ambrel_classes() const
{
    std::vector<Ambrel_node_class*> classes;
    if (m_toolbox)
        m_toolbox->get_ambrel_classes(classes);
    return classes;
}

bool Veskgui_library_manager::is_default_node(const std::string& class_name,
                                              const std::string& directory) const
{
    return m_toolbox && m_toolbox->is_default_node(class_name, directory);
}

// Builds an independent copy of the classes in the toolbox. Source classes are listed before
// Ambrel classes, so that by the time a graph is cloned the map already leads from the source
// classes it uses to their copies.
std::unique_ptr<Graph_library> Veskgui_library_manager::create_graph_library() const
{
    std::unique_ptr<Graph_library> copy(new Graph_library(m_host.services));
    COMPILER::Graph_class_map map;
    std::vector<Graph_node_class*> order;
    for (Source_node_class* node_class : get_kvd_node_classes())
        order.push_back(node_class);
    for (Ambrel_node_class* node_class : get_ambrel_classes())
        order.push_back(node_class);
    for (Graph_node_class* node_class : order) {
        // A class that already has an entry must not be cloned again, or graphs could end up with
        // two different copies of it.
        if (map.count(node_class))
            continue;
        // A class whose clone comes back null gets no entry in the map and is left out of the
        // copy.
        if (std::unique_ptr<Graph_node_class> clone = node_class->clone(map)) {
            // Later copies of graphs that use this class take the copy.
            map[node_class] = clone.get();
            copy->add_class(std::move(clone));
        }
    }
    return copy;
}

Graph_library* Veskgui_library_manager::get_graph_library() const
{
    return m_toolbox ? m_toolbox->get_graph_library_ref() : nullptr;
}

// Asks the file records, not the toolbox, so only source classes that were recorded under a file
// are found. Use find_node_class to look through the toolbox.
bool Veskgui_library_manager::contains_node_class(const std::string& name) const
{
    for (const auto& record : m_records)
        if (record.second.find_node_class(name))
            return true;
    return false;
}

bool Veskgui_library_manager::contains_file(const std::string& path) const
{
    return m_records.count(forward_slashes(path)) != 0;
}

// Takes the class in either case: when the toolbox refuses it, it is destroyed and the caller's
// earlier pointers to it are no longer valid.
bool Veskgui_library_manager::add_node_class(std::unique_ptr<Graph_node_class> node_class)
{
    if (!node_class || !m_toolbox)
        return false;
    Graph_node_class* raw = node_class.get();
    if (!m_toolbox->add_node_class(std::move(node_class)))
        return false;
    // Recorded only once the library holds it: a refused class is gone.
    if (Source_node_class* source = as_source(raw))
        add_record(source->get_source_file(), source);
    return true;
}

// Names are unique across the recorded files: a class whose name is recorded under any file is
// refused, even when the new one comes from a different path. On refusal the class is destroyed,
// so a caller that needs its name for a message has to copy it first.
bool Veskgui_library_manager::add_kvd_node_class(std::unique_ptr<Source_node_class> node_class,
                                                 const std::string& path)
{
    if (!node_class || !m_toolbox || contains_node_class(node_class->get_name()))
        return false;
    // Ownership moves away in the next call, so the address is kept for the record.
    Source_node_class* raw = node_class.get();
    if (!m_toolbox->add_node_class(std::move(node_class)))
        return false;
    add_record(path, raw);
    return true;
}

// An Ambrel class goes into the library passed in, while a source class goes into this manager's
// own toolbox and records, for which its path must first be made absolute.
bool Veskgui_library_manager::add(Graph_library& library, std::unique_ptr<Graph_node_class> node_class)
{
    if (!node_class)
        return false;
    if (dynamic_cast<Ambrel_node_class*>(node_class.get()))
        return library.add_class(std::move(node_class)) != nullptr;
    Source_node_class* source = dynamic_cast<Source_node_class*>(node_class.get());
    if (!source)
        return false;
    std::string path = forward_slashes(source->get_source_file());
    // A path without a leading slash is looked up through the host. If nothing is found the class
    // is dropped, since a record under an unresolved path could not be watched for changes.
    if (path.empty() || path[0] != '/') {
        const std::string found = m_host.path_search ? m_host.path_search("shader", path) : std::string();
        if (found.empty()) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::IO, 3, "can not find path '%s'", path.c_str());
            return false;
        }
        path = forward_slashes(found);
    }
    // Ownership changes from the base type to the derived one: release gives up the old pointer
    // and the new unique_ptr takes the same object in the next statement. Nothing that can fail
    // may come between the two.
    node_class.release();
    return add_kvd_node_class(std::unique_ptr<Source_node_class>(source), path);
}

// A null image is passed on as an empty string.
void Veskgui_library_manager::set_image(const std::string& class_name, const char* image)
{
    if (m_toolbox)
        m_toolbox->set_image(class_name.c_str(), image ? image : "");
}

const char* Veskgui_library_manager::find_image(const Graph_node_class* node_class) const
{
    return m_toolbox && node_class ? m_toolbox->find_image(node_class->get_name().c_str()) : nullptr;
}

// The name in failed is set only when writing the file fails. With no toolbox, or with one that is
// kept because of read errors, the result is also false but failed stays untouched, which lets the
// caller tell the cases apart.
bool Veskgui_library_manager::save_to_disk(std::string* failed)
{
    if (!m_toolbox)
        return false;
    // The user's toolbox read with errors (a shader of it that does not compile today): the
    // file stays as the user left it, and this run's changes to the toolbox are not saved.
    if (!m_unreadable_toolbox.empty()) {
        if (LOG::mod_log && !m_unreadable_toolbox_told)
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::IO, 11,
                                  "The toolbox '%s' could not be read without errors; it is kept as "
                                  "it is and not saved in this run",
                                  m_unreadable_toolbox.c_str());
        // Saving may be tried many times in a run; the flag limits the warning to the first try.
        // load_startup_toolbox clears it again.
        m_unreadable_toolbox_told = true;
        return false;
    }
    const std::function<std::string(const std::string&)> find = [this](const std::string& name) {
        return find_shader_file(name);
    };
    if (VTOOL::save_toolbox(*m_toolbox, find))
        return true;
    if (failed) {
        // Copying the path may change errno, so the value left by the failed save is put back for
        // the caller to report.
        const int error = errno;
        *failed = m_toolbox->get_file_path();
        errno = error;
    }
    return false;
}

std::string Veskgui_library_manager::get_toolbox_string() const
{
    return m_toolbox ? VTOOL::write_toolbox_string(*m_toolbox) : std::string();
}

// The first toolbox becomes the root and is owned by the manager; later ones are attached to it as
// children.
bool Veskgui_library_manager::add_toolbox(VTOOL::Toolbox* toolbox)
{
    if (!m_toolbox) {
        m_toolbox.reset(toolbox);
        return true;
    }
    return m_toolbox->add_child(toolbox);
}

// Reads and attaches a toolbox without recording its files or resolving its nodes. The caller must
// do both afterwards: add_toolbox does so at once, load_startup_toolbox once at its end.
VTOOL::Toolbox* Veskgui_library_manager::add_toolbox_internal(const std::string& path,
                                                              std::vector<Korvid_error>& errors)
{
    VTOOL::Toolbox_read_options options;
    options.services = m_host.services;
    options.manager = this;
    options.add_intrinsics = true;
    options.find_file = [this](const std::string& name) { return find_shader_file(name); };
    VTOOL::Xml_toolbox_reader reader(options);
    std::unique_ptr<VTOOL::Toolbox> toolbox = reader.read_toolbox(path);
    // Errors are handed on even when a toolbox was read, so a result that is not null does not
    // mean that the file was free of problems.
    errors.insert(errors.end(), reader.get_errors().begin(), reader.get_errors().end());
    if (!toolbox)
        return nullptr;
    VTOOL::Toolbox* raw = toolbox.release();
    add_toolbox(raw);
    return raw;
}

VTOOL::Toolbox* Veskgui_library_manager::add_toolbox(const std::string& path,
                                                     std::vector<Korvid_error>& errors)
{
    VTOOL::Toolbox* toolbox = add_toolbox_internal(path, errors);
    if (toolbox) {
        add_file_map(toolbox);
        // Resolving starts at the root, not at the new toolbox, as nodes may refer to classes that
        // live in another part of the tree.
        m_toolbox->resolve_node_classes();
    }
    return toolbox;
}

// Sets up records for classes that came in with a toolbox. Classes without a source file are
// passed over by add_record.
void Veskgui_library_manager::add_file_map(const VTOOL::Toolbox* toolbox)
{
    if (!toolbox)
        return;
    std::vector<Source_node_class*> classes;
    toolbox->get_kvd_node_classes(classes);
    for (Source_node_class* node_class : classes)
        add_record(node_class->get_source_file(), node_class);
}

// Must run before resolve_node_classes, since the items are added by name alone.
void Veskgui_library_manager::add_default_user_palette(VTOOL::Toolbox* toolbox)
{
    if (!toolbox)
        return;
    VTOOL::Palette* palette = toolbox->add_palette("commonly used");
    for (const char* name : DEFAULT_PALETTE)
        palette->add_item(name);
}

// Replaces the current toolbox with one read from the path. After a failed read m_toolbox is still
// a valid toolbox that carries the path, which load_startup_toolbox relies on to build a new one.
bool Veskgui_library_manager::load_toolbox_file(const std::string& path,
                                                std::vector<Korvid_error>& errors)
{
    m_toolbox.reset(VTOOL::Toolbox::create_empty_toolbox(path.c_str()));
    VTOOL::Toolbox_read_options options;
    options.services = m_host.services;
    options.manager = this;
    // Intrinsics are not added while reading here; load_startup_toolbox adds them itself when the
    // file brought no graph library.
    options.add_intrinsics = false;
    options.find_file = [this](const std::string& name) { return find_shader_file(name); };
    VTOOL::Xml_toolbox_reader reader(options);
    // The reader fills the toolbox already held by the manager instead of making its own, so
    // classes that reach the manager during reading find m_toolbox set.
    reader.set_toolbox(m_toolbox.get());
    const bool read = reader.read_file(path);
    errors.insert(errors.end(), reader.get_errors().begin(), reader.get_errors().end());
    return read;
}

// Sets up the toolbox for a session: picks the paths, reads the user's file, falls back to the
// default toolbox where no graph library came with it, then resolves and records the classes. It
// does not report failure; m_toolbox is set afterwards and problems are in errors.
void Veskgui_library_manager::load_startup_toolbox(std::vector<Korvid_error>& errors,
                                                   const char* name)
{
    m_toolbox.reset();
    m_unreadable_toolbox.clear();
    m_unreadable_toolbox_told = false;
    const std::string directory = m_host.userdata_dir ? m_host.userdata_dir() : std::string();
    std::string toolbox_path, library_path;
    // The toolbox and its library share a base name: directory "/data" and name "demo" give
    // "/data/demo.tbx" and "/data/demo.xkvd". Without a name the base is "user_toolbox", and
    // without a directory as well the files are relative to the working directory.
    if (name) {
        toolbox_path = directory + "/" + name + ".tbx";
        library_path = directory + "/" + name + ".xkvd";
    } else if (directory.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::MISC, 9,
                                  "Can not determine user application data directory (HOME or "
                                  "QV_VESK_USER_DATA invalid?) -- your toolbox will not be saved");
        toolbox_path = "user_toolbox.tbx";
        library_path = "user_toolbox.xkvd";
    } else {
        toolbox_path = directory + "/user_toolbox.tbx";
        library_path = directory + "/user_toolbox.xkvd";
    }

    // Collected apart from errors, because the failure to read a file that does not exist yet is
    // normal on a first start and must not be shown to the user.
    std::vector<Korvid_error> toolbox_errors;
    const bool read = load_toolbox_file(toolbox_path, toolbox_errors);
    const bool exists = DISK::access(toolbox_path.c_str(), false, true);
    bool creating = false;
    // Three cases meet here. A missing file that fails to read only leads to a new toolbox. An
    // existing file that reads with errors is used but not written back. An existing file that
    // fails to read altogether is kept on disk as well, while a new toolbox serves for this run.
    if (!read || (exists && !toolbox_errors.empty())) {
        if (exists) {
            // The user's own file: its problems are shown, and it is kept (see save_to_disk).
            m_unreadable_toolbox = toolbox_path;
            errors.insert(errors.end(), toolbox_errors.begin(), toolbox_errors.end());
        }
        if (!read) {
            if (LOG::mod_log)
                LOG::mod_log->stat(SYSTEM::M_VESK, LOG::ILogger::IO,
                                   "Could not load current toolbox, creating a new one (which "
                                   "will be saved as '%s'",
                                   toolbox_path.c_str());
            creating = true;
        }
    }
    // A toolbox that was read with its graph library is left alone; only one without it gets a new
    // library with the intrinsics and the path chosen above.
    if (!m_toolbox->get_graph_library_ref()) {
        Graph_library* library = new Graph_library(m_host.services);
        library->add_intrinsics();
        library->set_file_path(library_path);
        m_toolbox->set_graph_library_ref(library);
        // With children present, the user's file already refers to other toolboxes, so the default
        // one is not added on top.
        if (m_toolbox->get_num_children() == 0) {
            const std::string found =
                m_host.path_search ? m_host.path_search("shader", "vesk_toolbox.tbx") : std::string();
            if (found.empty()) {
                if (LOG::mod_log)
                    LOG::mod_log->stat(SYSTEM::M_VESK, LOG::ILogger::IO,
                                       "Could not find default vesk toolbox, nodes will have to "
                                       "be added manually");
            } else {
                if (LOG::mod_log)
                    LOG::mod_log->stat(SYSTEM::M_VESK, LOG::ILogger::IO,
                                       "No graph library present, adding default toolbox file "
                                       "'%s'...",
                                       "vesk_toolbox.tbx");
                // The toolbox is set by now, so the default one is attached as a child and the
                // user's file stays the root.
                add_toolbox_internal(found, errors);
            }
        }
    }
    if (creating)
        add_default_user_palette(m_toolbox.get());
    // Comes after the default toolbox and the palette were added, so that their names are resolved
    // and their source files recorded too.
    m_toolbox->resolve_node_classes();
    add_file_map(m_toolbox.get());
}

// Returns null when the file can not be read, with the reasons in errors; otherwise the caller
// owns the manager. In contrast to load_default_file there is no fallback: no default toolbox, no
// palette and no new graph library.
Veskgui_library_manager* Veskgui_library_manager::load_file(const Library_host& host,
                                                            const std::string& path,
                                                            std::vector<Korvid_error>& errors)
{
    std::unique_ptr<Veskgui_library_manager> manager(new Veskgui_library_manager(host));
    if (!manager->load_toolbox_file(path, errors))
        return nullptr;
    manager->m_toolbox->resolve_node_classes();
    return manager.release();
}

// The caller owns the result, which is not null even when the toolbox could not be read; look at
// errors for what went wrong.
Veskgui_library_manager* Veskgui_library_manager::load_default_file(const Library_host& host,
                                                                    std::vector<Korvid_error>& errors,
                                                                    const char* name)
{
    Veskgui_library_manager* manager = new Veskgui_library_manager(host);
    manager->load_startup_toolbox(errors, name);
    return manager;
}

// Classes of one file gather in one record. The file status is read when the record is first made,
// so adding another class later does not move the baseline for file_changed.
void Veskgui_library_manager::add_record(const std::string& path, Source_node_class* node_class)
{
    if (path.empty() || !node_class)
        return;
    const std::string key = forward_slashes(path);
    std::map<std::string, Library_record>::iterator found = m_records.find(key);
    if (found == m_records.end())
        found = m_records.insert(std::make_pair(key, Library_record(key))).first;
    found->second.add_node_class(node_class);
}

// True means that the file was compiled, not that a class was added: with every class refused as a
// duplicate the result is still true and classes has nothing new. A false result without new
// errors is what add_shader_to_library takes as a file that is already present.
bool Veskgui_library_manager::read_korvid_file(const std::string& file,
                                               std::vector<Source_node_class*>& classes,
                                               std::vector<Korvid_error>& errors)
{
    if (file.empty())
        return false;
    const std::string path = forward_slashes(file);
    if (m_records.count(path)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::MISC, 7,
                                  "A file named '%s' already exists, skipping...", path.c_str());
        return false;
    }
    // Compiled into a library of its own, from which the classes move into the toolbox's.
    Graph_library compiled(m_host.services);
    if (!compiled.read_korvid(path, errors))
        return false;
    // The pointers are copied out first because remove_class below changes the list that would
    // otherwise be walked.
    std::vector<const Graph_node_class*> order;
    for (const std::unique_ptr<Graph_node_class>& node_class : compiled.classes())
        order.push_back(node_class.get());
    for (const Graph_node_class* node_class : order) {
        std::unique_ptr<Graph_node_class> owned = compiled.remove_class(node_class);
        std::unique_ptr<Source_node_class> source(static_cast<Source_node_class*>(owned.release()));
        // A refused class is destroyed inside add_kvd_node_class, so the name for the warning is
        // copied beforehand. The raw pointer is used only on success.
        const std::string name = source->get_name();
        Source_node_class* raw = source.get();
        if (add_kvd_node_class(std::move(source), path)) {
            classes.push_back(raw);
        } else if (LOG::mod_log) {
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::MISC, 8,
                                  "We already have the class '%s', skipping...", name.c_str());
        }
    }
    // Told once per compiled file, after its classes are in, and not once per class.
    if (m_host.library_changed)
        m_host.library_changed();
    return true;
}

// With delete_empty a record that holds no class is erased and its file is no longer watched.
// Without it the empty record stays, so that reload_changed_files can bring back shaders that
// return to the file.
void Veskgui_library_manager::remove_from_records(const Graph_node_class* node_class,
                                                  bool delete_empty)
{
    for (std::map<std::string, Library_record>::iterator it = m_records.begin();
         it != m_records.end();) {
        it->second.remove_node_class(node_class);
        if (delete_empty && it->second.classes.empty())
            it = m_records.erase(it);
        else
            ++it;
    }
}

// Destroys the class: the pointer handed back by the toolbox is dropped at the end of the
// statement. The overload that takes a pointer keeps the class on the list of deleted ones
// instead.
bool Veskgui_library_manager::remove_node_class(const std::string& name)
{
    Graph_node_class* node_class = find_node_class(name);
    if (!node_class || !m_toolbox)
        return false;
    // Has to come before the toolbox lets go of the class, or the records would hold a pointer to
    // a destroyed object.
    remove_from_records(node_class, true);
    return m_toolbox->remove_node_class(node_class) != nullptr;
}

// The class object outlives its removal: it moves to m_deleted, so pointers to it stay valid until
// delete_class_from_deleted_classes_list drops it or the manager ends. The result is false when
// the toolbox did not hold the class.
bool Veskgui_library_manager::remove_node_class(Graph_node_class* node_class, bool delete_empty)
{
    if (!node_class)
        return false;
    remove_from_records(node_class, delete_empty);
    std::unique_ptr<Graph_node_class> owned =
        m_toolbox ? m_toolbox->remove_node_class(node_class) : nullptr;
    if (Source_node_class* source = as_source(node_class))
        COMPILER::broken_source_files().insert(
            COMPILER::Broken_file_with_xkvd_type{source->get_source_file(), 2});
    if (!owned)
        return false;
    // Put in front so that a search by name meets the latest deletion first;
    // get_file_path_of_deleted_class depends on this.
    m_deleted.push_front(std::move(owned));
    return true;
}

// Matches by name, not by address, so older deleted classes of the same name go as well.
void Veskgui_library_manager::delete_class_from_deleted_classes_list(const Graph_node_class* node_class)
{
    if (!node_class)
        return;
    // A copy is needed, as the class passed in may itself be on the list and be destroyed while
    // the list is still being searched.
    const std::string name = node_class->get_name();
    m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                   [&name](const std::unique_ptr<Graph_node_class>& deleted) {
                                       return deleted->get_name() == name;
                                   }),
                    m_deleted.end());
}

// Takes the most recently deleted class of that name. The path is left as it was when there is
// none, or when it is not a source class, so the caller should set it beforehand.
void Veskgui_library_manager::get_file_path_of_deleted_class(const std::string& name,
                                                             std::string& path) const
{
    for (const std::unique_ptr<Graph_node_class>& deleted : m_deleted)
        if (deleted->get_name() == name) {
            if (const Source_node_class* source = as_source(deleted.get()))
                path = source->get_source_file();
            return;
        }
}

// Reports what a reload did: changed has the classes whose shader is still in the file, added the
// new ones, removed the names of those that went. All four lists are appended to. Kept classes
// remain the same objects, so pointers to them stay valid.
void Veskgui_library_manager::reload_changed_files(std::vector<Source_node_class*>& changed,
                                                   std::vector<Source_node_class*>& added,
                                                   std::vector<std::string>& removed,
                                                   std::vector<Korvid_error>& errors)
{
    // Keys first: a reload adds classes and may touch the records.
    std::vector<std::string> keys;
    for (const auto& record : m_records)
        keys.push_back(record.first);
    for (const std::string& key : keys) {
        std::map<std::string, Library_record>::iterator found = m_records.find(key);
        if (found == m_records.end())
            continue;
        DISK::Stat now;
        if (!found->second.file_changed(now))
            continue;
        const std::string path = found->second.path;

        // Classes of one file may share one compiled source; the set lets each source in once, so
        // it is not reloaded for every class. The shared pointers also keep a source alive while
        // its classes are being removed.
        std::set<Compiled_korvid_source*> seen;
        std::vector<std::shared_ptr<Compiled_korvid_source>> sources;
        for (Source_node_class* node_class : found->second.classes)
            if (node_class->get_source() && seen.insert(node_class->get_source().get()).second)
                sources.push_back(node_class->get_source());
        std::sort(sources.begin(), sources.end());

        // The types the classes of the file resolve their parameters in.
        const COMPILER::Graph_type_table* types =
            get_graph_library() ? &get_graph_library()->types() : nullptr;
        bool fresh = false;
        Graph_library compiled(m_host.services);
        if (sources.empty()) {
            // Every class of the file went in an earlier reload: compile it anew.
            if (compiled.read_korvid(path, errors)) {
                for (const std::unique_ptr<Graph_node_class>& node_class : compiled.classes())
                    if (Source_node_class* source = as_source(node_class.get())) {
                        if (source->get_source())
                            sources.push_back(source->get_source());
                        break;
                    }
                // A source compiled just now is already up to date, so the loop below skips its
                // reload. If the compile gave no source, the loop has nothing to do.
                fresh = !sources.empty();
            }
        }
        for (const std::shared_ptr<Compiled_korvid_source>& source : sources) {
            if (!fresh)
                source->reload();
            if (source->has_errors()) {
                Korvid_error record;
                record.file = path;
                record.append_errors(source->get_info().errors);
                errors.push_back(record);
            }
            std::vector<std::string> names;
            for (const COMPILER::Korvid_shader_info& shader : source->get_info().shaders)
                names.push_back(shader.name);
            std::vector<std::string> new_names;
            std::vector<Source_node_class*> gone, kept;
            // The iterator is still good here: adding to a std::map does not invalidate it, and
            // the removals below pass false and so do not erase the record.
            found->second.check_shaders(names, new_names, gone, kept);
            for (const std::string& name : new_names) {
                std::unique_ptr<Source_node_class> node_class(new Source_node_class(source, name, types));
                Source_node_class* raw = node_class.get();
                if (add_kvd_node_class(std::move(node_class), path))
                    added.push_back(raw);
            }
            for (Source_node_class* node_class : gone) {
                // The name is taken before the class leaves the toolbox.
                removed.push_back(node_class->get_name());
                remove_node_class(node_class, false);
            }
            changed.insert(changed.end(), kept.begin(), kept.end());
        }
        found = m_records.find(key);
        // The new status is stored even if the compile had errors, so a broken file is not
        // compiled again until it is written again. It was read before compiling, so a later write
        // still shows as a newer time.
        if (found != m_records.end())
            found->second.status = now;
    }
}

// Walks the user types of each compiled source and returns the first enum of that name, or null.
// Where two sources define the same enum name, the order of the classes decides.
VSDK::IType* Veskgui_library_manager::get_enum_type(const std::string& name) const
{
    for (const Source_node_class* node_class : get_kvd_node_classes()) {
        if (!node_class->get_source())
            continue;
        for (const COMPILER::Itype_ref& type : node_class->get_source()->get_info().user_types)
            if (type && type->is_enum() && name == type->get_name())
                return type.get();
    }
    return nullptr;
}

// Looks for a node that uses the class in any graph of the toolbox and in the graphs nested in
// them. If graph G holds a node of graph H, and H holds a node of class C, then C counts as used
// even when H is not itself listed in the toolbox.
bool Veskgui_library_manager::node_class_referenced(const Graph_node_class* node_class) const
{
    if (!node_class)
        return false;
    // Graphs read from files may hold themselves: each is walked once, without recursion.
    std::vector<const Ambrel_node_class*> pending;
    std::set<const Ambrel_node_class*> seen;
    for (const Ambrel_node_class* graph : get_ambrel_classes())
        if (seen.insert(graph).second)
            pending.push_back(graph);
    while (!pending.empty()) {
        const Ambrel_node_class* graph = pending.back();
        pending.pop_back();
        for (const auto& node : graph->nodes()) {
            const Graph_node_class* used = node->get_class();
            if (used == node_class)
                return true;
            const Ambrel_node_class* inner = dynamic_cast<const Ambrel_node_class*>(used);
            // A graph is marked as seen when it is queued, not when it is walked, so it can not be
            // waiting twice; this is what ends the loop for graphs that contain each other.
            if (inner && seen.insert(inner).second)
                pending.push_back(inner);
        }
    }
    return false;
}

void Veskgui_library_manager::check_shader_path() const
{
    if (!m_host.search_paths || !LOG::mod_log)
        return;
    for (const std::string& folder : m_host.search_paths("shader"))
        LOG::mod_log->info(SYSTEM::M_VESK, LOG::ILogger::IO, "shader path: '%s'", folder.c_str());
}

// When the user cancels, files is empty, the result is 0 and added and present are untouched.
int add_shader_to_library_with_filechooser(wxWindow* parent, Veskgui_library_manager& library,
                                           std::vector<std::string>& added, std::vector<std::string>& present,
                                           std::vector<std::string>& files,
                                           const std::function<void(const std::vector<Korvid_error>&)>& show_errors)
{
    VSETTINGS::File_chooser chooser(parent, "shader_files", "open");
    files.clear();
    if (!chooser.get_open_files(files))
        return 0;
    return add_shader_to_library(library, files, added, present, show_errors);
}

// Adds several files and goes on after one that fails. Errors are collected and shown in one call
// at the end, so the user is not stopped for each file.
int add_shader_to_library(Veskgui_library_manager& library, const std::vector<std::string>& files,
                          std::vector<std::string>& added, std::vector<std::string>& present,
                          const std::function<void(const std::vector<Korvid_error>&)>& show_errors)
{
    std::vector<Source_node_class*> classes;
    std::vector<Korvid_error> collected;
    bool any_added = false;
    for (const std::string& file : files) {
        std::vector<Korvid_error> file_errors;
        if (library.read_korvid_file(file, classes, file_errors)) {
            any_added = true;
        } else if (!file_errors.empty()) {
            collected.insert(collected.end(), file_errors.begin(), file_errors.end());
        } else {
            // A file the library has already: say what it holds.
            Graph_library again(library.get_host().services);
            std::vector<Korvid_error> dropped;
            if (again.read_korvid(forward_slashes(file), dropped))
                for (const std::unique_ptr<Graph_node_class>& node_class : again.classes())
                    present.push_back(node_class->get_name());
        }
    }
    if (!collected.empty() && show_errors)
        show_errors(collected);
    // No file was read, so there is nothing to check against the shader path. The names in present
    // have been filled by then and tell the caller why.
    if (!any_added)
        return 0;

    std::vector<std::string> outside;
    for (Source_node_class* node_class : classes) {
        added.push_back(node_class->get_name());
        // When crop_path returns a path as long as the one given, no search folder was cut from
        // its front: the file lies outside the shader path and can only be saved by its absolute
        // name.
        const std::string& path = node_class->get_source_file();
        if (DISK::is_path_absolute(path.c_str()) &&
            COMPILER::File_finder(library.get_host().services.search).crop_path("shader", path).size() == path.size())
            outside.push_back(path);
    }
    if (!outside.empty() && LOG::mod_log) {
        std::string text;
        if (outside.size() == 1) {
            text = "The file '" + outside[0] + "' is not in the shader path.\nIt";
        } else {
            text = "The following files are not in the shader path.\n";
            for (const std::string& path : outside)
                text += path + "\n";
            text += "They";
        }
        // Goes on from the "It" or "They" that ends the text so far, so both forms share the rest
        // of the sentence.
        text += " will be written to the toolbox file with an absolute pathname,\n"
                "and may not be easily transferable to another machine.\n"
                "Modify your shader path to include this path to prevent this behavior";
        // The text contains file names, so it is passed as an argument and not as the format; a
        // percent sign in a path would otherwise be read as a conversion.
        LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::IO, 7, "%s", text.c_str());
    }
    // Counts the whole list, including names that were in added before the call, so pass it empty
    // to get the number for this call.
    return int(added.size());
}

} // namespace VESKGUI
} // namespace QV
