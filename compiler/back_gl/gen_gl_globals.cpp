// Which global functions the shader reaches (through its own unit and its imports), and the
// printing of their definitions, each before its first use.
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "base/log/log.h"
#include "base/system/module.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Node;

const St_node* plain_function_identifier(const St_node* definition)
{
    if (!definition || definition->get_node_type() != Node::FUNCTION_DEFINITION)
        return nullptr;
    const St_node* declaration = definition->get_child(Node::FUNCTION_DECLARATION);
    const St_node* declarator = declaration ? declaration->get_child(Node::FUNCTION_DECLARATOR) : nullptr;
    const St_node* identifier = declarator ? declarator->get_first_child() : nullptr;
    if (!identifier || identifier->get_sibling())
        return nullptr;
    return identifier;
}

namespace {

struct Unit_swap {
    Unit_swap(const VSDK::ICompilation_unit*& unit, const SYNTAX_TREE::Compilation_unit*& cu,
              const VSDK::ICompilation_unit* replacement)
        : m_unit(unit), m_cu(cu), m_saved_unit(unit), m_saved_cu(cu)
    {
        unit = replacement;
        cu = dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(replacement);
    }
    ~Unit_swap()
    {
        m_unit = m_saved_unit;
        m_cu = m_saved_cu;
    }
    const VSDK::ICompilation_unit*& m_unit;
    const SYNTAX_TREE::Compilation_unit*& m_cu;
    const VSDK::ICompilation_unit* m_saved_unit;
    const SYNTAX_TREE::Compilation_unit* m_saved_cu;
};

struct Import {
    std::string name;
    const VSDK::ICompilation_unit* unit;
};

std::vector<Import> imports_of(const VSDK::ICompilation_unit* unit)
{
    std::vector<Import> list;
    for (int i = 0; unit && i < unit->get_import_count(); ++i) {
        const char* name = unit->get_import_file_name(i);
        // The lookup hands out a reference; the importing unit keeps its own for the request.
        VSDK::ICompilation_unit* imported = unit->get_import_compilation_unit(i);
        if (imported)
            imported->release();
        list.push_back({name ? name : "", imported});
    }
    return list;
}

const SYNTAX_TREE::St_node_list& global_list_of(const VSDK::ICompilation_unit* unit)
{
    // The unit's own list, walked cell by cell: a lookup by position walks from the start. Not
    // copied, as the standard unit's holds thousands of cells and a shader prints a few.
    // Never destroyed, so a generation still running on another thread at exit finds it.
    static const SYNTAX_TREE::St_node_list* const none = new SYNTAX_TREE::St_node_list;
    const SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(unit);
    return cu ? cu->m_global_declarations : *none;
}

} // namespace

const St_node* Gl_code_generator::find_global_decl(const char* name, const SYNTAX_TREE::St_node_list& list) const
{
    if (!name)
        return nullptr;
    for (auto* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* identifier = plain_function_identifier(cell->node);
        if (identifier && text_of(identifier) == name)
            return cell->node;
    }
    return nullptr;
}

Gl_code_generator::Global_index Gl_code_generator::index_global_decls(const SYNTAX_TREE::St_node_list& list)
{
    // Looked up once per call found in the code: a scan of the list per call would make long
    // call chains quadratic.
    Global_index index;
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        if (const St_node* identifier = plain_function_identifier(cell->node))
            index.emplace(text_of(identifier), cell->node);
    return index;
}

bool Gl_code_generator::is_method(const char* name) const
{
    const SYNTAX_TREE::Compilation_unit::Shader_decl* shader = m_current_shader ? m_current_shader : m_selected;
    if (!name || !shader)
        return false;
    for (auto* cell = shader->methods.get_first(); cell; cell = cell->next) {
        const St_node* declaration = cell->node ? cell->node->get_child(Node::FUNCTION_DECLARATION) : nullptr;
        const St_node* declarator = declaration ? declaration->get_child(Node::FUNCTION_DECLARATOR) : nullptr;
        const St_node* last = declarator ? declarator->get_last_child() : nullptr;
        if (last && text_of(last) == name)
            return true;
    }
    return false;
}

void Gl_code_generator::find_function_references(const St_node* node, const Global_index& globals)
{
    // One stack for the node and the definitions it reaches: call chains can be long.
    std::vector<const St_node*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        const St_node* current = pending.back();
        pending.pop_back();
        if (current->get_node_type() == Node::FUNCTION_CALL) {
            const std::string name = text_of(current);
            if (!m_referenced_functions.count(name)) {
                m_referenced_functions.insert(name);
                auto found = globals.find(name);
                if (found != globals.end())
                    pending.push_back(found->second);
            }
        }
        for (const St_node* child = current->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
}

void Gl_code_generator::find_function_references(const SYNTAX_TREE::St_node_list& list)
{
    const Global_index globals = index_global_decls(list);
    for (auto* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* identifier = plain_function_identifier(cell->node);
        if (identifier && m_referenced_functions.count(text_of(identifier)))
            find_function_references(cell->node, globals);
    }
}

void Gl_code_generator::find_imported_function_references(const VSDK::ICompilation_unit* unit)
{
    // Imports of imports, depth first, with a stack of our own; each unit once.
    std::vector<const VSDK::ICompilation_unit*> pending{unit};
    std::vector<std::vector<Import>> levels;
    levels.push_back(imports_of(unit));
    std::vector<size_t> positions{0};
    while (!levels.empty()) {
        if (positions.back() >= levels.back().size()) {
            levels.pop_back();
            positions.pop_back();
            continue;
        }
        const Import import = levels.back()[positions.back()++];
        if (!import.unit || m_imported_units.count(import.unit) || import.name == "standard")
            continue;
        m_imported_units.insert(import.unit);
        {
            Unit_swap swap(m_unit, m_cu, import.unit);
            find_function_references(global_list_of(import.unit));
        }
        levels.push_back(imports_of(import.unit));
        positions.push_back(0);
    }
}

void Gl_code_generator::init_function_references(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    if (!shader)
        return;
    const Global_index globals = index_global_decls(global_list_of(m_unit));
    find_function_references(shader->main_method, globals);
    for (auto* cell = shader->methods.get_first(); cell; cell = cell->next)
        find_function_references(cell->node, globals);
    m_imported_units.clear();
    find_imported_function_references(m_unit);
}

bool Gl_code_generator::will_print(const St_node* node) const
{
    if (!node)
        return false;
    if (node->get_node_type() == Node::FUNCTION_DECLARATION) {
        // Asked of every declaration of the standard unit: read in place, no string made.
        const char* text = node_text(node);
        return text && std::strcmp(text, "native") == 0;
    }
    if (node->get_node_type() != Node::FUNCTION_DEFINITION)
        return false;
    const St_node* declaration = node->get_child(Node::FUNCTION_DECLARATION);
    const char* name = declaration ? declaration->get_name() : nullptr;
    return name && m_referenced_functions.count(name);
}

SYNTAX_TREE::St_node_list Gl_code_generator::printed_globals(const SYNTAX_TREE::St_node_list& list) const
{
    // An imported library is large and the shader calls a few of its functions: only what
    // generate_global_decls prints is worth rewriting.
    SYNTAX_TREE::St_node_list kept;
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        if (will_print(cell->node))
            kept.append(cell->node);
    return kept;
}

void Gl_code_generator::generate_global_decls(const SYNTAX_TREE::St_node_list& list)
{
    for (auto* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* node = cell->node;
        if (!node)
            continue;
        if (!will_print(node))
            continue;
        if (node->get_node_type() == Node::FUNCTION_DECLARATION)
            generate_function_declaration(node, nullptr, true);
        else
            generate_function(node);
    }
    print_code("\n");
}

void Gl_code_generator::generate_import_decls(const VSDK::ICompilation_unit* unit)
{
    // Post-order over the imports (what a unit imports is printed before it), walked with a
    // stack of our own.
    struct Level {
        std::vector<Import> imports;
        size_t next;
        const VSDK::ICompilation_unit* unit; // printed when its imports are done; null for the root
    };
    std::vector<Level> levels;
    levels.push_back({imports_of(unit), 0, nullptr});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.imports.size()) {
            const VSDK::ICompilation_unit* done = level.unit;
            levels.pop_back();
            if (done) {
                Unit_swap swap(m_unit, m_cu, done);
                SYNTAX_TREE::St_node_list rewritten = transform_list(printed_globals(global_list_of(done)));
                const bool hides = find_imported_debug_shadow(rewritten);
                generate_global_decls(rewritten);
                delete_trees(rewritten);
                if (hides)
                    m_debug_shadow_statement = nullptr;
            }
            continue;
        }
        const Import import = level.imports[level.next++];
        if (!import.unit || m_imported_units.count(import.unit))
            continue;
        m_imported_units.insert(import.unit);
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_GEN_GL, LOG::ILogger::COMP, "Processing import %s", import.name.c_str());
        levels.push_back({imports_of(import.unit), 0, import.unit});
    }
}

void Gl_code_generator::report_recursion(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    // GLSL has no recursion: a cycle among the functions and methods printed is reported,
    // once per function on it, instead of leaving the driver's error as the only word.
    std::map<std::string, std::vector<std::string>> calls;
    auto add = [&](const std::string& name, const St_node* definition) {
        std::vector<std::string>& callees = calls[name];
        std::vector<const St_node*> pending{definition};
        while (!pending.empty()) {
            const St_node* node = pending.back();
            pending.pop_back();
            if (node->get_node_type() == Node::FUNCTION_CALL || node->get_node_type() == Node::METHOD_CALL)
                callees.push_back(text_of(node));
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
                pending.push_back(child);
        }
    };
    for (auto* cell = get_global_declarations().get_first(); cell; cell = cell->next)
        if (const St_node* identifier = plain_function_identifier(cell->node))
            if (m_referenced_functions.count(text_of(identifier)))
                add(text_of(identifier), cell->node);
    for (auto* cell = shader ? shader->methods.get_first() : nullptr; cell; cell = cell->next) {
        const St_node* head = cell->node ? cell->node->get_child(Node::FUNCTION_DECLARATION) : nullptr;
        if (head && head->get_name())
            add(head->get_name(), cell->node);
    }
    // Depth-first colouring with a stack of our own: 1 on the path, 2 done.
    std::map<std::string, int> colour;
    for (const auto& start : calls) {
        if (colour[start.first])
            continue;
        std::vector<std::pair<std::string, size_t>> path{{start.first, 0}};
        colour[start.first] = 1;
        while (!path.empty()) {
            auto& top = path.back();
            const std::vector<std::string>& callees = calls[top.first];
            if (top.second >= callees.size()) {
                colour[top.first] = 2;
                path.pop_back();
                continue;
            }
            const std::string callee = callees[top.second++];
            if (!calls.count(callee))
                continue;
            if (colour[callee] == 1)
                log_error(11, "Recursive call of %s cannot be translated to GLSL, which has no recursion",
                          callee.c_str());
            else if (colour[callee] == 0) {
                colour[callee] = 1;
                path.push_back({callee, 0});
            }
        }
    }
}

} // namespace GEN_GL
} // namespace QV
