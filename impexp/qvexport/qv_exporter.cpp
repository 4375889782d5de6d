/*
 * Turns scene elements into .qv text. Both write() overloads build a File_context for the one
 * call, open its scene file, write the header comment, hand over the tags, close the open
 * namespace and return what finish() reports. The whole-scene overload also opens a declaration
 * file, which must happen before the header is written because the header includes it, and adds a
 * render statement at the end. init() fills two static settings that element writers read through
 * getters. The scene-graph printer stands apart and writes to the log only.
 */
#include "impexp/qvexport/qv_exporter.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/scene.h"

#include <set>
#include <vector>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// A file-scope object: its name is what get_instance() passes on to start the module, so it has to
// be constructed before get_instance() is first called.
SYSTEM::Module_registration<Expqv_module_impl> s_registration(SYSTEM::M_EQV, "EXPQV", "EQV");

std::string base_name(const std::string& path)
{
    // "out/room.qv" gives "room.qv". A path that ends in a slash gives an empty string, which the
    // header writer tests for.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string now_text()
{
    const std::time_t now = std::time(nullptr);
    // ctime_r() needs room for 26 characters. It fills the caller's buffer, unlike ctime(), whose
    // one static buffer would be shared by exports running in several threads.
    char buffer[64] = "";
    ctime_r(&now, buffer);
    std::string text = buffer;
    // ctime_r() ends its text with a newline; left in, it would put an empty line into the middle
    // of the header comment.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

Expqv_module_impl* Expqv_module_impl::s_module_ptr = nullptr;
// The largest vector count an object still writes as text, itself included: with 100, an object of
// 101 vectors takes the other form. It is static, so one value holds for all exports.
int Expqv_module_impl::m_binary_vectors_limit = 100;
bool Expqv_module_impl::m_export_beautification = false;

SYSTEM::Module_registration_entry* Expqv_module_impl::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// Makes a new exporter on each call. The class adds no fields: what one export has to remember is
// kept in its File_context.
IMPEXP::Exporter* exporter_factory() { return new Exporter; }

Expqv_module_impl::Expqv_module_impl()
{
    s_module_ptr = this;
    // The import/export module exists already: its init is what starts this module.
    if (IMPEXP::Impexp_module* impexp = IMPEXP::Impexp_module::s_module_ptr) {
        impexp->register_exporter("qv", &exporter_factory);
        impexp->register_exporter("*", &exporter_factory);
    }
    // Stands outside the condition, so the exportables are set up even when there is no
    // import/export module to register with.
    Exportable::init_exportables();
}

Expqv_module_impl::~Expqv_module_impl()
{
    // The test keeps the destruction of an older instance from clearing the pointer that a newer
    // one has set.
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

bool Expqv_module_impl::init()
{
    m_attr.bind();
    // The defaults are set again here, so that values read by an earlier init() do not survive
    // when this one finds no configuration.
    m_binary_vectors_limit = 100;
    m_export_beautification = false;
    IMPEXP::Impexp_module* impexp = IMPEXP::Impexp_module::s_module_ptr;
    if (impexp) {
        CONFIG::Config_module* config = impexp->m_config.get();
        // The registry is read only when the configuration module is initialized and has completed
        // its own setup. Otherwise the defaults stand, and init() still succeeds.
        if (config && impexp->m_config.get_status() == SYSTEM::INITIALIZED &&
            config->is_initialization_complete()) {
            const CONFIG::Config_registry& registry = *config->get_configuration();
            CONFIG::update_value<int>(registry, "write_binary_vectors_limit", m_binary_vectors_limit);
            CONFIG::update_value<bool>(registry, "export_beautification", m_export_beautification);
        }
    }
    return true;
}

void Expqv_module_impl::exit() { m_attr.reset(); }

// Gives, for example, "  Element room::top (tag 7) of type Group" for an indent of two blanks. The
// type word is the caller's, so the cycle line can use the same form.
std::string print_tag_string(const std::string& indent, DB::Transaction* transaction,
                             const std::string& type, DB::Tag tag)
{
    const char* name = transaction->tag_to_name(tag);
    return indent + "Element " + (name ? name : "<unnamed>") + " (tag " +
           std::to_string(tag.get_uint()) + ") of type " + type;
}

void print_scene_graph(DB::Tag tag, DB::Transaction* transaction)
{
    if (!mod_log || !transaction)
        return;
    mod_log->info(SYSTEM::M_MAIN, ILogger::IO, "\n*** Print Layout ***");
    struct Entry {
        DB::Tag tag;
        size_t depth;
    };
    std::vector<Entry> stack = {{tag, 0}};
    // The elements from the start down to the current one: path[d] is the element at depth d. The
    // walk needs it because the stack also holds siblings that are still waiting.
    std::vector<DB::Tag> path;
    while (!stack.empty()) {
        // Copied rather than referenced, because the pop and the later pushes would leave a
        // reference into the vector dangling.
        const Entry entry = stack.back();
        stack.pop_back();
        // Cuts the path back to the entry's own ancestors: after a branch that reached depth 4, an
        // entry at depth 2 keeps path[0] and path[1].
        path.resize(entry.depth);
        const std::string indent(entry.depth, ' ');
        // Only the ancestors are searched. An element placed in two branches is therefore printed
        // in both, while one that contains itself is logged once more and not expanded, which is
        // what ends the walk.
        if (std::find(path.begin(), path.end(), entry.tag) != path.end()) {
            mod_log->info(SYSTEM::M_MAIN, ILogger::IO, "%s",
                          print_tag_string(indent, transaction, "cycle", entry.tag).c_str());
            continue;
        }
        path.push_back(entry.tag);
        const unsigned class_id = transaction->get_class_id(entry.tag);
        static const struct {
            const char* id;
            const char* word;
        } WORDS[] = {{"_Cam", "Camera"},  {"_Grp", "Group"},   {"_Ins", "Instance"},
                     {"_Lit", "Light"},   {"_ObP", "Object_poly"}, {"_Opt", "Options"}};
        // Stays in place for a class id that is not in the table, so such an element still gets
        // its line.
        const char* word = "unhandled";
        for (const auto& w : WORDS)
            if (class_id == SCENE::make_class_id(w.id[0], w.id[1], w.id[2], w.id[3]))
                word = w.word;
        mod_log->info(SYSTEM::M_MAIN, ILogger::IO, "%s",
                      print_tag_string(indent, transaction, word, entry.tag).c_str());
        std::vector<DB::Tag> children;
        if (class_id == GROUP::Group::CLASS_ID) {
            DB::Access<GROUP::Group> group(entry.tag, transaction);
            // The pointer is tested in the loop condition, so a group that cannot be accessed
            // counts as having no members.
            for (size_t i = 0; group.get_ptr() && i < group->count(); ++i)
                children.push_back(group->get(unsigned(i)));
        } else if (class_id == INSTANCE::Instance::CLASS_ID) {
            DB::Access<INSTANCE::Instance> instance(entry.tag, transaction);
            if (instance.get_ptr() && instance->get_item().is_valid())
                children.push_back(instance->get_item());
        }
        // In member order: the first member is taken from the stack first.
        for (size_t i = children.size(); i-- > 0;)
            stack.push_back({children[i], entry.depth + 1});
    }
}

std::string get_decl_file_name(const std::string& scene_path)
{
    // Too short to lose two characters; without this test size() - 2 would wrap around.
    if (scene_path.size() < 2)
        return "shader_decl.qv";
    // Two characters go, not three, so the dot stays: "out/room.qv" becomes "out/room." and then
    // "out/room.shader_decl.qv".
    return scene_path.substr(0, scene_path.size() - 2) + "shader_decl.qv";
}

std::string get_scene_file_name(const char* file_name)
{
    std::string name = file_name ? file_name : "default_file.qv";
    // "room" becomes "room.qv", and "room.QV" becomes "room.QV.qv" because case counts. A bare
    // ".qv" has no stem and becomes ".qv.qv". The length test also keeps size() - 3 from wrapping.
    if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".qv") != 0)
        name += ".qv";
    return name;
}

void Exporter::write_header_comment(File_context& context)
{
    context.write_text(std::string("#\n# .qv file generated by truvex build ") +
                       SYSTEM::Module::get_platform_version() + " (" +
                       SYSTEM::Module::get_platform_date() + ") on " +
                       SYSTEM::Module::get_platform_os() + "\n");
    context.write_text("# written " + now_text() + "\n#\n\n");
    // Only a declaration file that exists is named: the include of a missing one would
    // stop the import.
    const std::string decl = base_name(context.get_decl_filename());
    // The include names the file without its directory, since the declaration file is created
    // beside the scene file.
    if (context.has_decl_file() && !decl.empty() && is_legal_text(decl.c_str()))
        context.write_text("$include \"" + decl + "\"\n");
}

bool Exporter::write(DB::Transaction* transaction, DB::Tag root_group, DB::Tag camera_instance,
                     DB::Tag options, const char* file_name, const char* skip_prefix)
{
    const std::string name = get_scene_file_name(file_name);
    if (mod_log)
        mod_log->progress(SYSTEM::M_EQV, ILogger::IO, 0, "writing zelvan ray .qv scene file \"%s\"",
                          name.c_str());
    File_context context(transaction, name.c_str(), skip_prefix ? skip_prefix : "");
    int error = 0;
    if (!context.open_scene_file(&error)) {
        if (mod_log)
            mod_log->error(SYSTEM::M_EQV, ILogger::IO, 1, "cannot create scene file \"%s\": %s",
                           name.c_str(), std::strerror(error));
        return false;
    }
    const std::string decl = get_decl_file_name(name);
    // A declaration file that cannot be created costs only a warning: the export goes on, without
    // the include line.
    if (!context.open_decl_file(decl, &error) && mod_log)
        mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 14, "cannot create shader decl file \"%s\": %s",
                         decl.c_str(), std::strerror(error));

    write_header_comment(context);
    // Each of the three is written with its prerequisites, and all before the render statement
    // that refers to them.
    context.write_tag(options, true);
    context.write_tag(camera_instance, true);
    context.write_tag(root_group, true);
    context.finalize_ns();
    // The render statement names the three from the top, whatever namespace was open.
    context.write_text("render \"" + context.tag_to_name(root_group) + "\" \"" +
                       context.tag_to_name(camera_instance) + "\" \"" +
                       context.tag_to_name(options) + "\"\n");
    // The heading is written even when no declaration follows it. The tail is put together after
    // the last write_tag(), because element writers report problems to the context while they run.
    std::string tail = "\n\n# List of shader declarations with no locatable Korvid source - please "
                       "add corresponding headers manually.\n";
    for (const std::string& decl_name : context.get_shader_decls_no_files())
        tail += "#\t" + decl_name + "\n";
    if (context.has_geometry_errors())
        tail += "\n#!\n#! Warning: This file was created from invalid geometry! Some of its "
                "geometric data is not valid.\n#!\n";
    context.write_text(tail);
    return context.finish();
}

bool Exporter::write(DB::Transaction* transaction, const std::vector<DB::Tag>& tags,
                     bool with_prerequisites, const char* file_name, const char* skip_prefix)
{
    // The file name is passed on as given, with no extension added. This form opens no declaration
    // file and writes neither render statement nor tail; an empty tag list leaves just the header.
    File_context context(transaction, file_name, skip_prefix ? skip_prefix : "");
    int error = 0;
    if (!context.open_scene_file(&error)) {
        if (mod_log)
            mod_log->error(SYSTEM::M_EQV, ILogger::IO, 7, "cannot create qv scene file \"%s\": %s",
                           file_name ? file_name : "", std::strerror(error));
        return false;
    }
    write_header_comment(context);
    for (DB::Tag tag : tags)
        context.write_tag(tag, with_prerequisites);
    // Closed so that what follows in a file this one is joined to stands at the top.
    context.finalize_ns();
    return context.finish();
}

} // namespace EXPQV
} // namespace QV
