/*
 * Compiles the units that graph compiles read and keeps each one, failures included, so that a
 * later request does not compile the same source again. A class goes one of three ways: built-in
 * ones by name through builtin_class_unit, the default surface by identity, others by file path.
 * Callers get borrowed pointers; the object holds the references and gives them back in its
 * destructor or, for files, in forget(). m_lock guards the caches, and builtin_class_unit takes it
 * twice, around a build made without it.
 */
#include "compiler/driver/graph_compiler_host.h"

#include "compiler/driver/builtin_node_classes.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/korvid_source.h"

#include <vector>

namespace QV {
namespace COMPILER {

Graph_compiler_units::~Graph_compiler_units()
{
    // The node goes before its class, and the class before the unit it was described from, the
    // reverse of how get_default_surface made them.
    m_surface_node.reset();
    m_surface_class.reset();
    if (m_surface_unit)
        m_surface_unit->release();
    for (SYNTAX_TREE::Compilation_unit* unit : m_builtin_units)
        unit->release();
    if (m_builtin_set)
        m_builtin_set->release();
    for (auto& entry : m_files)
        if (entry.second)
            entry.second->release();
}

namespace {

const char* const DEFAULT_SURFACE_FILE = "kvd_builtin_surface.kvd";
const char* const DEFAULT_SURFACE =
    "shader Default_surface\n{\n  output:\n    Color result;\n\n    void main()\n    {\n"
    "        Spectrum direct_diffuse, direct_specular, direct_glossy;\n"
    "        Spectrum indirect_diffuse, indirect_specular, indirect_glossy;\n\n"
    "        direct_light  (  direct_diffuse,   direct_specular,   direct_glossy);\n"
    "        indirect_light(indirect_diffuse, indirect_specular, indirect_glossy);\n\n"
    "        result = direct_diffuse  + indirect_diffuse\n"
    "               + direct_specular + indirect_specular\n"
    "               + direct_glossy   + indirect_glossy;\n     }\n};\n";

} // namespace

const Graph_node* Graph_compiler_units::get_default_surface()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_surface_made)
        return m_surface_node.get();
    // Set before the attempt, so a missing compiler or a failed compile is remembered as null and
    // not tried again.
    m_surface_made = true;
    if (!mod_compiler)
        return nullptr;
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    SYNTAX_TREE::Compilation_unit* unit = mod_compiler->pre_compile(DEFAULT_SURFACE_FILE, DEFAULT_SURFACE, &messages);
    if (!unit)
        return nullptr;
    if (unit->has_errors() || !messages.empty()) {
        unit->release();
        return nullptr;
    }
    Korvid_source_info info;
    Graph_source_compiler::describe_unit(unit, info);
    auto source = std::make_shared<Compiled_korvid_source>(DEFAULT_SURFACE_FILE, std::move(info));
    m_surface_unit = unit;
    m_surface_class = std::make_unique<Source_node_class>(source, "Default_surface");
    m_surface_node = m_surface_class->create_instance("surface");
    return m_surface_node.get();
}

const SYNTAX_TREE::Compilation_unit* Graph_compiler_units::get_class_unit(const Source_node_class& node_class)
{
    // The default surface has a file name of its own, so it is never one of these.
    if (node_class.is_intrinsic())
        return builtin_class_unit(node_class.get_name());
    std::lock_guard<std::mutex> hold(m_lock);
    // Compared by address: this class was compiled from text in memory, so its path names no file
    // that could be compiled below.
    if (&node_class == m_surface_class.get())
        return m_surface_unit;
    const std::string path = node_class.get_source() ? node_class.get_source()->get_path() : node_class.get_source_file();
    if (path.empty() || !mod_compiler)
        return nullptr;
    auto found = m_files.find(path);
    if (found != m_files.end())
        return found->second;
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    SYNTAX_TREE::Compilation_unit* unit = mod_compiler->pre_compile(path.c_str(), &messages, nullptr);
    if (unit && (unit->has_errors() || !messages.empty())) {
        unit->release();
        unit = nullptr;
    }
    // A null is stored as well, so a broken file costs one compile until forget() drops the entry.
    m_files.emplace(path, unit);
    return unit;
}

const SYNTAX_TREE::Compilation_unit* Graph_compiler_units::builtin_class_unit(const std::string& name)
{
    bool whole_set = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_builtin_classes.find(name);
        if (found != m_builtin_classes.end())
            return found->second;
        if (m_builtin_set_made)
            return answer_from_whole_set(name);
        // Classes that failed have no unit and do not count. With eight units kept, the next new
        // name builds the whole set, while names answered before keep the units they have.
        whole_set = m_builtin_units.size() >= SEPARATE_BUILTIN_UNITS;
    }
    // Built outside the lock: compiles come to it holding the compiler's lock, which the
    // build may take, so holding ours meanwhile would order the two locks both ways.
    SYNTAX_TREE::Compilation_unit* made = whole_set ? make_builtin_class_unit(nullptr) : make_builtin_class_unit_of(name);
    std::lock_guard<std::mutex> hold(m_lock);
    if (whole_set) {
        // Another thread may have made the set while the lock was open; its unit then stays and
        // this one is let go.
        if (m_builtin_set_made) {
            if (made)
                made->release();
        } else {
            m_builtin_set_made = true;
            m_builtin_set = made;
        }
        return answer_from_whole_set(name);
    }
    if (made && made->has_errors()) {
        made->release();
        made = nullptr;
    }
    auto placed = m_builtin_classes.emplace(name, made);
    // The first thread to place the name wins. A later one gives its own unit back and answers
    // with the unit in the map, so pointers handed out earlier stay good.
    if (!placed.second) {
        if (made)
            made->release();
    } else if (made) {
        m_builtin_units.push_back(made);
    }
    return placed.first->second;
}

const SYNTAX_TREE::Compilation_unit* Graph_compiler_units::answer_from_whole_set(const std::string& name)
{
    const SYNTAX_TREE::Compilation_unit* unit =
        m_builtin_set && !m_builtin_set->has_errors() && m_builtin_set->get_shader_decl(name.c_str())
            ? m_builtin_set
            : nullptr;
    return m_builtin_classes.emplace(name, unit).first->second;
}

SYNTAX_TREE::Compilation_unit* Graph_compiler_units::get_standard_unit() { return Mod_compiler::get_std_cunit(); }

void Graph_compiler_units::forget(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_files.find(path);
    if (found == m_files.end())
        return;
    // get_class_unit lent this unit without a reference, so nobody may still be reading through
    // such a pointer. A null entry is erased too, which gives a file that failed before a new
    // attempt.
    if (found->second)
        found->second->release();
    m_files.erase(found);
}

} // namespace COMPILER
} // namespace QV
