/*
 * Keeps the debugging state of a source-code graph node: its compiled unit, the source lines that
 * can be selected, and the variables visible at the selected one. Compiling stores the unit,
 * reading the source turns it into a statement list (or a list of error lines), and the selected
 * entry gives the file and line at which the scope is looked up. The variables found there pass
 * the filter and become preview records, which expand into rows for members and elements. A new
 * selection or filter rebuilds the variable list before the preview caches are invalidated.
 * Compiling must come before reading, because reading uses the stored unit.
 */
#include "prod/veskgui/vdebug/kvd_node_ui.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_scope.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace QV {
namespace VGRAPH {

namespace {

using VSDK::ISyntax_tree;
using SYNTAX_TREE::St_node;

// Upper bound for the usage scan in the constructor, which also stops at the size of the unit's
// flag array, so neither limit is overrun.
const int STATE_ID_COUNT = 83;

// Lets the shared pointer give up its reference through release() instead of deleting the unit,
// which others may still hold.
struct Unit_releaser {
    void operator()(SYNTAX_TREE::Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};

// Scopes from the compiler are ended with destroy(), not delete; the null test covers a lookup
// that found no scope.
struct Scope_releaser {
    void operator()(SYNTAX_TREE::Scope* scope) const
    {
        if (scope)
            scope->destroy();
    }
};

// Kinds of value no preview can show.
bool is_unlisted(const VSDK::IType* t)
{
    // Expects a type with its aliases already skipped, as add_debug_variable passes it.
    return t->is_particle_map() || t->is_shader() || t->is_trace_options() || t->is_string() ||
           t->is_light_profile() || t->is_texture() || t->is_texture_sampler() || t->is_bsdf() ||
           t->is_function() || t->is_irradiance_options() || t->is_occlusion_options();
}

// Null when the syntax tree module is absent, so callers test the result before using it as a
// name.
const char* state_name(int id)
{
    return SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->state_id_to_state_name(id) : nullptr;
}

} // namespace

// Without the syntax tree module no name counts as a state variable, and each is then filtered as
// a local.
bool Debug_variable_filter::is_state_variable(const std::string& name)
{
    return SYNTAX_TREE::mod_syntax_tree && SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(name.c_str()) != -1;
}

// The two sets hold exceptions to opposite defaults: a state variable is hidden until it is in
// shown_states, a local is shown until it is in hidden_locals. With both sets empty, only locals
// appear.
bool Debug_variable_filter::is_variable_filtered(const std::string& name) const
{
    if (is_state_variable(name))
        return shown_states.count(name) == 0;
    return hidden_locals.count(name) != 0;
}

// Because the defaults are opposite, hiding erases a state name but inserts a local one. Repeating
// a call changes nothing.
void Debug_variable_filter::set_filter(const std::string& name, bool filtered)
{
    if (is_state_variable(name)) {
        if (filtered)
            shown_states.erase(name);
        else
            shown_states.insert(name);
    } else if (filtered) {
        hidden_locals.insert(name);
    } else {
        hidden_locals.erase(name);
    }
}

std::vector<std::string> Debug_variable_filter::get_state_list() const
{
    return std::vector<std::string>(shown_states.begin(), shown_states.end());
}

std::vector<std::string> Debug_variable_filter::get_local_list() const
{
    return std::vector<std::string>(hidden_locals.begin(), hidden_locals.end());
}

// Returns the node's existing debug state or makes one on first use. The node UI owns the state,
// so the returned pointer must not be deleted and is good only as long as that state stays
// attached. Null for a missing node and for a class that is not source code.
Kvd_node_ui* Kvd_node_ui::from(Graph_node_ui* ui)
{
    if (!ui || !ui->get_node())
        return nullptr;
    // A state of another type already attached gives null here; it is not replaced.
    if (Node_debug_state* state = ui->get_debug_state())
        return dynamic_cast<Kvd_node_ui*>(state);
    const COMPILER::Graph_node_class* c = ui->get_node()->get_class();
    if (!c || c->get_kind() != COMPILER::Graph_node_class::Kind::Source_code)
        return nullptr;
    std::unique_ptr<Kvd_node_ui> made(new Kvd_node_ui(ui));
    Kvd_node_ui* result = made.get();
    ui->set_debug_state(std::move(made));
    return result;
}

// Compiles first, then shows the state variables the shader uses, and reads the source last, since
// read_source builds the variable list through the filter set up here.
Kvd_node_ui::Kvd_node_ui(Graph_node_ui* owner) : node_ui(owner)
{
    const COMPILER::Source_node_class* c = get_kvd_class();
    SYNTAX_TREE::Compilation_unit* unit = compile_unit();
    if (c && unit) {
        // A unit with no declaration of the class name leaves the filter at its defaults.
        if (const SYNTAX_TREE::Compilation_unit::Shader_decl* decl = unit->get_shader_decl(c->get_name().c_str()))
            for (int id = 0; id < STATE_ID_COUNT && id < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS; ++id)
                if (decl->state_variable_usage[id] && state_name(id))
                    filter.set_filter(state_name(id), false);
    }
    read_source();
}

Kvd_node_ui::~Kvd_node_ui()
{
    preview_map.reset();
}

const COMPILER::Source_node_class* Kvd_node_ui::get_kvd_class() const
{
    const COMPILER::Graph_node* node = node_ui ? node_ui->get_node() : nullptr;
    const COMPILER::Graph_node_class* c = node ? node->get_class() : nullptr;
    if (!c || c->get_kind() != COMPILER::Graph_node_class::Kind::Source_code)
        return nullptr;
    // The kind test above is what makes this unchecked cast valid.
    return static_cast<const COMPILER::Source_node_class*>(c);
}

// Compiles the class's source file afresh and stores the result in m_unit. When there is no
// source-code class, file name, compiler or readable text, the earlier unit stays and is returned,
// which may be null. The returned pointer is borrowed from m_unit and must not be released by the
// caller.
SYNTAX_TREE::Compilation_unit* Kvd_node_ui::compile_unit()
{
    const COMPILER::Source_node_class* c = get_kvd_class();
    if (!c || c->get_source_file().empty() || !COMPILER::mod_compiler)
        return m_unit.get();
    std::unique_ptr<char[]> text(COMPILER::mod_compiler->read_source_file(c->get_source_file().c_str(), nullptr));
    if (!text)
        return m_unit.get();
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    SYNTAX_TREE::Compilation_unit* unit =
        COMPILER::mod_compiler->pre_compile(c->get_source_file().c_str(), text.get(), &messages);
    if (!unit) {
        // A source the parser cannot read at all still shows where it fails.
        unit = new SYNTAX_TREE::Compilation_unit();
        // A failed parse that left no message gets one naming the source file, so the list handed
        // to the loop below is not empty.
        if (messages.empty())
            messages.push_back(SYNTAX_TREE::Compiler_error(c->get_source_file().c_str(), 1, -1, -1,
                                                           SYNTAX_TREE::Compiler_error::UNABLE_TO_OPEN_FILE,
                                                           c->get_source_file().c_str(), 0));
    }
    // Only errors are copied into the unit; other severities are dropped, because read_source
    // switches to listing error lines as soon as the unit has errors.
    for (const SYNTAX_TREE::Compiler_error& m : messages)
        if (m.severity == SYNTAX_TREE::Compiler_error::ERROR)
            unit->log_error(m);
    // Replacing the pointer drops this state's reference to the previous unit, so raw pointers
    // into the old tree must not be kept across a compile.
    m_unit.reset(unit, Unit_releaser());
    m_source_path = c->get_source_file();
    return unit;
}

void Kvd_node_ui::source_code_changed()
{
    compile_unit();
    read_source();
}

// Rebuilds source_text, line_count and statements from the stored unit. With errors the statements
// are the error lines and the variable list is left alone; otherwise they come from the main
// method, the other methods and the reachable functions, and the variables are refreshed at the
// end.
void Kvd_node_ui::read_source()
{
    source_text.reset();
    const COMPILER::Source_node_class* c = get_kvd_class();
    SYNTAX_TREE::Compilation_unit* unit = m_unit.get();
    if (!c || !unit)
        return;
    const SYNTAX_TREE::Compilation_unit::Shader_decl* decl = unit->get_shader_decl(c->get_name().c_str());
    // A missing declaration is accepted only together with errors, since the error branch does not
    // need it; past that branch decl is therefore not null.
    if (!decl && !unit->has_errors())
        return;
    if (c->get_source_file().empty())
        return;
    source_text.reset(COMPILER::mod_compiler ? COMPILER::mod_compiler->read_source_file(c->get_source_file().c_str(), nullptr)
                                             : nullptr);
    if (!source_text) {
        LOG::mod_log->warning(SYSTEM::M_VGRAPH, LOG::ILogger::REND, 1, "no source code for node class '%s'",
                              c->get_name().c_str());
        return;
    }
    line_count = int(std::count(source_text.get(), source_text.get() + std::char_traits<char>::length(source_text.get()), '\n'));
    statements.clear();
    if (unit->has_errors()) {
        has_errors = true;
        for (const SYNTAX_TREE::Compiler_error& e : unit->get_errors()) {
            Statement_line_desc d;
            d.line = e.line;
            d.file = e.file ? e.file : c->get_source_file();
            statements.push_back(d);
        }
        return;
    }
    has_errors = false;
    // The block child of a function definition, or null for a missing definition or body, which
    // find_statements ignores.
    auto body = [](const St_node* definition) {
        return definition ? definition->get_child(ISyntax_tree::BLOCK) : nullptr;
    };
    find_statements(body(decl->main_method), false);
    for (const SYNTAX_TREE::St_node_list::Cell* cell = decl->methods.get_first(); cell; cell = cell->next)
        find_statements(body(cell->node), false);
    // The unit's own function definitions, those of files it includes among them, then those
    // of the units it imports, each unit once (imports may import each other).
    std::vector<const St_node*> pending;
    if (const St_node* root = unit->get_root())
        pending.push_back(root);
    std::vector<SYNTAX_TREE::Compilation_unit*> units{unit};
    // Walks by index because units grows inside the loop: each newly found unit is appended and
    // later has its own imports visited. If A imports B and B imports A, the second sight of A is
    // skipped and the loop ends.
    for (std::size_t u = 0; u < units.size(); ++u)
        for (int i = 0; i < units[u]->get_import_count(); ++i) {
            VSDK::ICompilation_unit* imported = units[u]->get_import_compilation_unit(i);
            if (!imported)
                continue;
            SYNTAX_TREE::Compilation_unit* known = static_cast<SYNTAX_TREE::Compilation_unit*>(imported);
            // The importing unit holds its imports as long as this state holds the unit.
            imported->release();
            if (std::find(units.begin(), units.end(), known) != units.end())
                continue;
            units.push_back(known);
            if (const St_node* root = known->get_root())
                pending.push_back(root);
        }
    std::vector<const St_node*> functions;
    while (!pending.empty()) {
        const St_node* n = pending.back();
        pending.pop_back();
        // Only declaration lists are entered, so functions are found at declaration level and
        // their bodies are not searched here.
        for (const St_node* child = n->get_first_child(); child; child = child->get_sibling()) {
            if (child->get_node_type() == ISyntax_tree::FUNCTION_DEFINITION)
                functions.push_back(child);
            else if (child->get_node_type() == ISyntax_tree::DECLARATION_LIST)
                pending.push_back(child);
        }
    }
    for (const St_node* f : functions)
        find_statements(body(f), false);
    update_scope_variables();
}

// Appends the statements below node, not node itself, using an explicit stack instead of
// recursion. For "a; if (c) b; d;" the order is a, the if, b, d. A loop statement carries the flag
// of its surroundings, and only its body is marked as in a loop.
void Kvd_node_ui::find_statements(const St_node* node, bool in_loop)
{
    if (!node)
        return;
    // Each entry walks one child chain; nested chains run before the rest of their own chain,
    // so statements come out in source order, each before the statements nested in it.
    struct Cursor {
        const St_node* next;
        bool in_loop;
        bool single;   // the statement alone, not the chain it starts
    };
    // A block's statements are its children; a case's statements follow its label as
    // siblings; a branch or loop body without braces is one statement.
    auto body = [](const St_node* n, bool flag) {
        if (n->get_node_type() == ISyntax_tree::BLOCK)
            return Cursor{n->get_first_child(), flag, false};
        return Cursor{n, flag, true};
    };
    std::vector<Cursor> stack{{node->get_first_child(), in_loop, false}};
    const std::string class_file = get_kvd_class() ? get_kvd_class()->get_source_file() : std::string();
    while (!stack.empty()) {
        Cursor& top = stack.back();
        if (!top.next) {
            stack.pop_back();
            continue;
        }
        const St_node* c = top.next;
        const bool loop = top.in_loop;
        // The cursor moves on before anything is pushed, since pushing may reallocate the stack
        // and leave top dangling. A single cursor ends here, so an unbraced branch does not go on
        // into its siblings.
        top.next = top.single ? nullptr : c->get_sibling();
        const int type = c->get_node_type();
        // A block gets no entry of its own; only the statements inside it can be selected.
        if (type != ISyntax_tree::BLOCK) {
            Statement_line_desc d;
            d.line = c->get_line();
            d.in_loop = loop;
            d.file = c->get_file() ? c->get_file() : class_file;
            statements.push_back(d);
        }
        std::vector<Cursor> nested;
        auto add = [&](const St_node* n, bool flag) {
            if (n)
                nested.push_back(body(n, flag));
        };
        switch (type) {
        case ISyntax_tree::BLOCK:
            add(c, loop);
            break;
        case ISyntax_tree::CONDITIONAL_STATEMENT:
            // Children 1 and 2 are the two branches; add ignores the second when there is no else.
            add(c->get_child(1), loop);
            add(c->get_child(2), loop);
            break;
        case ISyntax_tree::DO_WHILE_LOOP:
        case ISyntax_tree::WHILE_LOOP:
        case ISyntax_tree::FOREACH_LOOP:
            add(c->get_child(1), true);
            break;
        case ISyntax_tree::FOR_LOOP:
            add(c->get_child(3), true);
            break;
        case ISyntax_tree::SWITCH_STATEMENT:
            // Each case gets a cursor of its own that follows the sibling chain from its first
            // statement. Under a SWITCH_CASE child 1 is that statement, for other nodes child 0;
            // an empty case adds nothing.
            for (const St_node* s = c->get_child(1); s; s = s->get_sibling()) {
                const St_node* first = s->get_node_type() == ISyntax_tree::SWITCH_CASE ? s->get_child(1) : s->get_child(0);
                if (first)
                    nested.push_back(Cursor{first, loop, false});
            }
            break;
        default:
            break;
        }
        // Pushed in reverse so that the first nested chain is on top and is walked first: for an
        // if, the then branch comes out before the else branch.
        for (auto it = nested.rbegin(); it != nested.rend(); ++it)
            stack.push_back(*it);
    }
}

// Gives -1 for no selection or an index beyond the list. The range is tested on each call because
// read_source can shorten statements while selected_statement keeps its value.
int Kvd_node_ui::get_selected_line() const
{
    if (statements.empty() || selected_statement < 0 || std::size_t(selected_statement) >= statements.size())
        return -1;
    return statements[std::size_t(selected_statement)].line;
}

// Falls back to the class's own source file when nothing valid is selected. The file can differ
// from the class's, as statements of included and imported functions are listed too.
std::string Kvd_node_ui::get_selected_file() const
{
    if (get_selected_line() >= 0 && !statements[std::size_t(selected_statement)].file.empty())
        return statements[std::size_t(selected_statement)].file;
    const COMPILER::Source_node_class* c = get_kvd_class();
    return c ? c->get_source_file() : std::string();
}

void Kvd_node_ui::select_statement(int index)
{
    selected_statement = index;
    // Outside a loop the iteration count has no use and goes back to 0; within a loop it is kept,
    // so stepping through the body stays on the chosen iteration. An index out of range leaves it
    // as it is.
    if (index >= 0 && std::size_t(index) < statements.size() && !statements[std::size_t(index)].in_loop)
        loop_iterations = 0;
    update_scope_variables();
    invalidate_preview_caches();
}

// Rebuilds the full and the shown variable lists for the selected statement: state variables
// first, then the locals of the enclosing scopes. With no valid selection there is no scope, and
// only state variables are listed. Without a unit or class both lists stay as they were.
void Kvd_node_ui::update_scope_variables()
{
    SYNTAX_TREE::Compilation_unit* unit = m_unit.get();
    if (!unit || !get_kvd_class())
        return;
    std::unique_ptr<SYNTAX_TREE::Scope, Scope_releaser> scope;
    const int line = get_selected_line();
    if (COMPILER::mod_compiler && line >= 0)
        scope.reset(COMPILER::mod_compiler->get_scope_at_line(unit, get_selected_file().c_str(), line));
    all_scope_variables.clear();
    std::vector<Debug_variable> shown;
    if (SYNTAX_TREE::mod_syntax_tree) {
        auto add_state = [&](int id) {
            if (const char* name = state_name(id))
                add_debug_variable(name, name, SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id), shown,
                                   all_scope_variables);
        };
        for (int id = 0; id <= 64; ++id)
            add_state(id);
        // The node can be used without a test, as get_kvd_class() above returned a class and so
        // found a node. States 65 to 79 are offered for lights only and state 80 for volumes only.
        const std::string shader_type = node_ui->get_node()->get_shader_type();
        if (shader_type == "light")
            for (int id = 65; id <= 79; ++id)
                add_state(id);
        else if (shader_type == "volume")
            add_state(80);
    }
    // Innermost scope first; an outer local of a name listed already is shadowed and gets a
    // key of its own, so that its row and preview never stand for the inner one.
    std::unordered_map<std::string, int> seen;
    for (const SYNTAX_TREE::Scope* s = scope.get(); s; s = s->get_parent()) {
        std::vector<std::pair<std::string, VSDK::IType*>> variables = s->get_variables();
        // The scope keeps no order; name order keeps the rows from moving between reads.
        std::sort(variables.begin(), variables.end(),
                  [](const std::pair<std::string, VSDK::IType*>& a, const std::pair<std::string, VSDK::IType*>& b) {
                      return a.first < b.first;
                  });
        for (const auto& v : variables) {
            if (!v.second)
                continue;
            // Counts the accepted variables of this name so far. Three nested locals named x get
            // the keys "x", "x#1" and "x#2", from the innermost out, while all keep the plain name
            // x.
            int& count = seen[v.first];
            const std::string key = count ? v.first + "#" + std::to_string(count) : v.first;
            // A rejected variable does not raise the count, so the first one accepted keeps the
            // plain name as its key.
            if (add_debug_variable(v.first.c_str(), key, v.second, shown, all_scope_variables))
                ++count;
        }
    }
    // After the swap, shown holds the old records until the function returns, so the types they
    // refer to stay referenced while the preview map is synchronized.
    scope_variables.swap(shown);
    std::unordered_map<std::string, const VSDK::IType*> keep;
    // Hidden variables are left out of the keys passed on. The raw type pointers are backed by the
    // references in scope_variables.
    for (const Debug_variable& v : scope_variables)
        keep[v.key] = v.type.get();
    preview_map.synchronize(keep);
}

// Adds a record to all and, unless the filter hides it, to shown. True means accepted, even when
// hidden; false means the name or type is missing, excluded by filter_variable_list or of a kind
// that has no preview.
bool Kvd_node_ui::add_debug_variable(const char* name, const std::string& key, const VSDK::IType* type,
                                     std::vector<Debug_variable>& shown, std::vector<Debug_variable>& all)
{
    if (!name || !type || filter_variable_list(name))
        return false;
    const VSDK::IType* resolved = VSDK::skip_type_alias(type);
    // The kind is judged behind any alias, but the record keeps the type as declared.
    if (!resolved || is_unlisted(resolved))
        return false;
    Debug_variable record;
    record.name = name;
    record.key = key;
    record.type = COMPILER::Itype_ref::share(const_cast<VSDK::IType*>(type));
    // The filter goes by name, not by key, so shadowed locals of one name are hidden or shown
    // together.
    const bool hidden = filter.is_variable_filtered(name);
    if (const VSDK::IType_array* array = type->as_array()) {
        const std::string n = name;
        // States 8, 9 and 12, when declared as arrays, are listed as a single element. State 7
        // becomes an array of four float vectors of size 4, whose type is made once and reused by
        // later records.
        if (n == state_name(8) || n == state_name(9) || n == state_name(12)) {
            record.type = COMPILER::Itype_ref::share(array->get_element_type());
        } else if (n == state_name(7)) {
            if (!m_texture_coordinate_type)
                m_texture_coordinate_type = COMPILER::Itype_ref(VSDK::Type_array::get_instance(
                    VSDK::Type_vector::get_instance(VSDK::IType_atomic::CODE_FLOAT, 4), 4));
            record.type = m_texture_coordinate_type;
        }
    }
    if (!hidden)
        shown.push_back(record);
    all.push_back(record);
    return true;
}

// Appends one row per shown variable, followed by the members and elements of the expanded
// records, parents before children. With s and s.a expanded, the rows are s, s.a, s.a.c, s.b at
// depths 0, 1, 2, 1. The rows point to records obtained from preview_map, and existing entries of
// rows are kept.
void Kvd_node_ui::build_preview_data_list(std::string context, std::vector<Preview_variable_data*>* rows)
{
    if (!rows)
        return;
    for (const Debug_variable& v : scope_variables) {
        Preview_variable_data* data = preview_map.get_data(context, v.key, v.type.get());
        data->depth = 0;
        rows->push_back(data);
        // Members and elements of an expanded record follow it, at any depth.
        std::vector<Preview_variable_data*> pending{data};
        std::vector<Preview_variable_data*> ordered;
        while (!pending.empty()) {
            Preview_variable_data* d = pending.back();
            pending.pop_back();
            // The variable itself is in rows already, so only its descendants are collected.
            if (d != data)
                ordered.push_back(d);
            const VSDK::IType* t = VSDK::skip_type_alias(d->type.get());
            // A collapsed record ends the descent here, so its children are not even requested
            // from the map.
            if (!d->show_children || !t)
                continue;
            std::vector<Preview_variable_data*> children;
            if (const VSDK::IType_array* a = t->as_array()) {
                // An array without a fixed size has no known element count and stays one row.
                if (a->is_sized())
                    for (int i = 0; i < a->get_size(); ++i)
                        children.push_back(preview_map.get_data(context, d->name + "[" + std::to_string(i) + "]",
                                                                a->get_element_type()));
            } else if (const VSDK::IType_struct* s = t->as_struct()) {
                for (int i = 0; i < s->get_field_count(); ++i) {
                    VSDK::IType* field = nullptr;
                    const char* member = nullptr;
                    int offset = 0;
                    s->get_field(i, &field, &member, &offset);
                    children.push_back(preview_map.get_data(context, d->name + "." + (member ? member : ""), field));
                }
            }
            for (Preview_variable_data* child : children)
                child->depth = d->depth + 1;
            // Reverse order puts the first child on top of the stack, so a child's own descendants
            // come out before its next sibling.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
        }
        rows->insert(rows->end(), ordered.begin(), ordered.end());
    }
}

// Takes over only the two name sets, then rebuilds the list before the caches are invalidated, so
// the next previews match the new selection of variables.
void Kvd_node_ui::set_debug_variable_filter(Debug_variable_filter new_filter)
{
    filter.shown_states = new_filter.shown_states;
    filter.hidden_locals = new_filter.hidden_locals;
    update_scope_variables();
    invalidate_preview_caches();
}

// The stored value is one less than the count shown to the user: '1' stores 0, '9' stores 8 and
// '0' stands for ten and stores 9. Any other key returns false and changes nothing, leaving it to
// the caller.
bool Kvd_node_ui::set_loop_iterations_from_key(char key)
{
    if (key < '0' || key > '9')
        return false;
    loop_iterations = key == '0' ? 9u : unsigned(key - '1');
    invalidate_preview_caches();
    return true;
}

std::string Kvd_node_ui::loop_iterations_message() const
{
    // Widened before the 1 is added, so that the largest 32-bit value does not wrap round to 0 in
    // the message.
    return "Loop iterations set to " + std::to_string(std::uint64_t(loop_iterations) + 1);
}

} // namespace VGRAPH
} // namespace QV
