#include "compiler/driver/graph_compiler_host.h"

#include "compiler/driver/builtin_node_classes.h"
#include "compiler/driver/mod_compiler.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <vector>

namespace QV {
namespace COMPILER {

Graph_compiler_units::~Graph_compiler_units()
{
    if (m_builtin)
        m_builtin->release();
    for (auto& entry : m_files)
        if (entry.second)
            entry.second->release();
}

const SYNTAX_TREE::Compilation_unit* Graph_compiler_units::get_class_unit(const Source_node_class& node_class)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (node_class.is_intrinsic()) {
        if (!m_builtin_made) {
            m_builtin_made = true;
            m_builtin = make_builtin_class_unit(nullptr);
            if (m_builtin && m_builtin->has_errors()) {
                m_builtin->release();
                m_builtin = nullptr;
            }
        }
        return m_builtin;
    }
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
    m_files.emplace(path, unit);
    return unit;
}

SYNTAX_TREE::Compilation_unit* Graph_compiler_units::get_standard_unit() { return Mod_compiler::get_std_cunit(); }

void Graph_compiler_units::forget(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_files.find(path);
    if (found == m_files.end())
        return;
    if (found->second)
        found->second->release();
    m_files.erase(found);
}

} // namespace COMPILER
} // namespace QV
