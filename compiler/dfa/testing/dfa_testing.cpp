/*
 * Builds units for the optimiser's tests from Korvid text and answers simple questions about their
 * trees. compile() parses and translates the text, then the resolver makes two passes over the
 * tree: one declares functions by name, the other walks in source order with a stack of scopes and
 * ties uses to declarations. The modules have to be started first: without the translation module
 * compile() gives an empty unit. Tree walks here keep their own stack in a vector, so deep nesting
 * costs heap and not call stack.
 */
#include "compiler/dfa/testing/dfa_testing.h"

#include "base/log/log.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/trans12/trans12.h"

#include <cstring>
#include <functional>

namespace QV {
namespace DFA {
namespace TESTING {

using SYNTAX_TREE::Compilation_unit;
using SYNTAX_TREE::Declaration;
using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using SYNTAX_TREE::text_of;
typedef VSDK::ISyntax_tree Ist;

Modules::Modules()
{
    LOG::Vsdk_log::init();
    SYNTAX_TREE::Mod_syntax_tree::init();
    FRONT12::Mod_front12::init();
    TRANS12::Mod_trans12::init();
}

Modules::~Modules()
{
    TRANS12::Mod_trans12::exit();
    FRONT12::Mod_front12::exit();
    SYNTAX_TREE::Mod_syntax_tree::exit();
}

namespace {

// Ties names to declarations in one unit. Functions sit in one flat map by name, variables and
// parameters in the scope stack; both hold plain pointers, since adopt_declaration() hands
// ownership to the unit.
class Resolver {
public:
    explicit Resolver(Compilation_unit* unit) : m_unit(unit) {}

    void run(St_node* root)
    {
        // The outermost scope, for names declared outside any block. It also keeps m_scopes.back()
        // valid throughout the walk, as the other scopes are popped by their own leave steps.
        m_scopes.emplace_back();
        declare_functions(root);
        walk(root);
        m_scopes.clear();
    }

private:
    typedef std::map<std::string, Declaration*> Scope;

    Declaration* make(St_node* node, const char* name, unsigned kind)
    {
        std::unique_ptr<Declaration> made(new Declaration(m_count++, name, 0, node, nullptr));
        made->m_kind = kind;
        return m_unit->adopt_declaration(std::move(made));
    }

    // Searches from the innermost scope outwards, so an inner u hides an outer one. A null name is
    // turned away first because the map lookup builds a std::string from it.
    Declaration* lookup(const char* name) const
    {
        if (!name)
            return nullptr;
        for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
            auto found = scope->find(name);
            if (found != scope->end())
                return found->second;
        }
        return nullptr;
    }

    static const char* function_name(const St_node* declaration)
    {
        const St_node* declarator = declaration->get_child(Ist::FUNCTION_DECLARATOR);
        return declarator ? node_text(declarator->get_last_child()) : nullptr;
    }

    // Every function and method first, so that calls before a definition resolve.
    void declare_functions(St_node* root)
    {
        std::vector<St_node*> pending(1, root);
        // Children are pushed first to last and so popped last to first. Of two declarations with
        // one name, the later in the text is met first and creates the Declaration; the earlier
        // one then shares it.
        while (!pending.empty()) {
            St_node* node = pending.back();
            pending.pop_back();
            if (node->get_node_type() == Ist::FUNCTION_DECLARATION) {
                const char* name = function_name(node);
                Declaration* function = nullptr;
                if (name && m_functions.count(name)) {
                    function = m_functions[name];
                } else {
                    function = make(node, name, Declaration::KIND_FUNCTION);
                    if (name)
                        m_functions[name] = function;
                }
                node->set_declaration(function);
                // The list is filled once. Parameter nodes of a further declaration with the same
                // name stay without a declaration when the list already has entries, and walk()
                // checks for that.
                if (function->m_parameters.empty())
                    if (St_node* list = node->get_child(Ist::PARAMETER_LIST))
                        for (St_node* p = list->get_first_child(); p; p = p->get_sibling()) {
                            unsigned kind = Declaration::KIND_PARAMETER;
                            const char* mode = node_text(p->get_child(Ist::PARAMETER_MODE));
                            // No mode means in. strstr() matches parts of the word, so "in" sets
                            // the in bit, "out" the out bit, and "inout" contains both and sets
                            // both.
                            if (!mode || std::strstr(mode, "in"))
                                kind |= Declaration::KIND_MODE_IN;
                            if (mode && std::strstr(mode, "out"))
                                kind |= Declaration::KIND_MODE_OUT;
                            Declaration* parameter = make(p, node_text(p), kind);
                            p->set_declaration(parameter);
                            function->m_parameters.push_back(parameter);
                        }
                continue;
            }
            for (St_node* c = node->get_first_child(); c; c = c->get_sibling())
                pending.push_back(c);
        }
    }

    int state_variable(const char* name) const
    {
        for (int i = 0; name && i < St_node::STATE_VARIABLE_COUNT; ++i)
            if (std::strcmp(St_node::get_state_variable_name(i), name) == 0)
                return i;
        return -1;
    }

    // Scopes open with blocks, function definitions and classes; a declared name is visible
    // from the end of its declarator on.
    void walk(St_node* root)
    {
        // A node is taken up once to open it and, for scopes and declared identifiers, a second
        // time with leave set, after its children.
        struct Step {
            St_node* node;
            bool leave;
        };
        std::vector<Step> pending(1, Step{root, false});
        while (!pending.empty()) {
            const Step step = pending.back();
            pending.pop_back();
            St_node* node = step.node;
            if (step.leave) {
                // The children, with the initial value, have been walked by now, so in "float u =
                // u;" the u on the right was looked up before the new u entered the scope.
                if (node->get_node_type() == Ist::INIT_IDENTIFIER) {
                    Declaration* variable = make(node, node_text(node), Declaration::KIND_LOCAL);
                    node->set_declaration(variable);
                    if (node_text(node))
                        m_scopes.back()[node_text(node)] = variable;
                } else {
                    m_scopes.pop_back();
                }
                continue;
            }
            const Ist::Node_type type = node->get_node_type();
            std::vector<St_node*> children;
            for (St_node* c = node->get_first_child(); c; c = c->get_sibling())
                children.push_back(c);
            switch (type) {
            case Ist::BLOCK:
            case Ist::FUNCTION_DEFINITION:
            case Ist::CLASS_DECLARATION:
            case Ist::FOR_LOOP:
                m_scopes.emplace_back();
                // Goes on the stack below the children, so the scope closes after the last of
                // them. In a for loop the loop variable therefore ends with the loop.
                pending.push_back(Step{node, true});
                break;
            case Ist::INIT_IDENTIFIER:
                // Declared after its initial value.
                pending.push_back(Step{node, true});
                break;
            case Ist::PARAMETER_DECLARATION:
                // declare_functions() made the declaration; here the name only becomes visible, in
                // the innermost open scope. For a definition that is its own scope, opened before
                // its children were walked.
                if (node->get_declaration() && node_text(node))
                    m_scopes.back()[node_text(node)] = node->get_declaration();
                continue;
            case Ist::VARIABLE_ID:
                // Declared names are tried first, so a local called normal hides the state
                // variable of that name.
                if (Declaration* found = lookup(node_text(node))) {
                    node->set_declaration(found);
                } else {
                    const int number = state_variable(node_text(node));
                    if (number >= 0) {
                        node->set_node_type(Ist::STATE_VARIABLE_REFERENCE);
                        // The data changes from the name to the four bytes of the index. Whoever
                        // reads this node later must go by its type, as count_assignments() does.
                        node->set_data(reinterpret_cast<const char*>(&number), 4);
                    }
                }
                continue;
            case Ist::FUNCTION_CALL: {
                // Functions are looked up by name alone, wherever they stand in the text. A call
                // whose name is not in the map is left without a declaration; its arguments are
                // still walked.
                auto found = m_functions.find(text_of(node));
                if (found != m_functions.end())
                    node->set_declaration(found->second);
                break;
            }
            default:
                break;
            }
            // Pushed last to first, so they are popped in source order. Scoping rests on this: a
            // declaration has to be walked before the uses that follow it.
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                pending.push_back(Step{*c, false});
        }
    }

    Compilation_unit* m_unit;
    std::vector<Scope> m_scopes;
    std::map<std::string, Declaration*> m_functions;
    int m_count = 0;
};

} // namespace

void resolve_names(Compilation_unit* unit)
{
    if (unit && unit->get_root())
        Resolver(unit).run(unit->get_root());
}

Unit compile(const std::string& text, Compilation_unit* standard, std::vector<std::string>* errors)
{
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    FRONT12::Parser_korvid_12 parser;
    St_node* tree = parser.parse(text.c_str(), "t.kvd", &messages, nullptr, nullptr);
    if (errors)
        for (const SYNTAX_TREE::Compiler_error& message : messages) {
            char buffer[512];
            message.build_error_string("t.kvd", buffer, sizeof buffer);
            errors->push_back(buffer);
        }
    // Messages alone do not stop the work: a tree that came with errors is still translated, and
    // the caller has to look at the errors list to tell.
    if (!tree || !TRANS12::mod_trans12)
        return Unit();
    Unit unit(TRANS12::mod_trans12->translate(tree, nullptr, nullptr, standard, nullptr, false));
    resolve_names(unit.get());
    return unit;
}

// A space parts siblings, except right after an opening bracket: a node A with the children B,
// holding x, and C prints as "A(B:x C)". A null root gives an empty string.
std::string tree_text(const St_node* root)
{
    std::string out;
    struct Step {
        const St_node* node;
        bool close;
    };
    std::vector<Step> pending(1, Step{root, false});
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        if (step.close) {
            out += ")";
            continue;
        }
        const St_node* node = step.node;
        if (!node)
            continue;
        if (!out.empty() && out.back() != '(')
            out += " ";
        out += St_node::get_node_type_name(node->get_node_type());
        if (const char* text = node_text(node)) {
            out += ":";
            out += text;
        }
        if (!node->get_first_child())
            continue;
        out += "(";
        // Pushed before the children and so popped after them, which closes the bracket once the
        // whole subtree is printed.
        pending.push_back(Step{nullptr, true});
        std::vector<const St_node*> children;
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling())
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back(Step{*c, false});
    }
    return out;
}

namespace {

// Visits a node before its children, but later siblings before earlier ones. The callers count or
// search, so the order does not matter to them.
void each_node(const St_node* root, const std::function<void(const St_node*)>& visit)
{
    std::vector<const St_node*> pending(1, root);
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        visit(node);
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling())
            pending.push_back(c);
    }
}

} // namespace

int count_nodes(const St_node* root, int type, const char* text)
{
    int count = 0;
    each_node(root, [&](const St_node* node) {
        if (node->get_node_type() == type &&
            (!text || (node_text(node) && std::strcmp(node_text(node), text) == 0)))
            ++count;
    });
    return count;
}

int count_assignments(const St_node* root, const char* name)
{
    int count = 0;
    each_node(root, [&](const St_node* node) {
        if (node->get_node_type() != Ist::ASSIGNMENT_EXPRESSION)
            return;
        const St_node* target = node->get_first_child();
        // Steps down to the base variable: for "a[1] = 2.0" the index expression leads to a, so
        // the write counts for a.
        while (target && (target->get_node_type() == Ist::SELECTION_EXPRESSION ||
                          target->get_node_type() == Ist::INDEX_EXPRESSION))
            target = target->get_first_child();
        if (target && target->get_node_type() == Ist::STATE_VARIABLE_REFERENCE) {
            // resolve_names() stored an index here in place of a name, so it is turned back into
            // the name for the comparison. memcpy() makes no demand on the alignment of the data.
            int number = -1;
            std::memcpy(&number, target->get_data(), 4);
            if (std::strcmp(St_node::get_state_variable_name(number), name) == 0)
                ++count;
            return;
        }
        if (node_text(target) && std::strcmp(node_text(target), name) == 0)
            ++count;
    });
    return count;
}

bool has_function(const St_node* root, const char* name)
{
    bool found = false;
    each_node(root, [&](const St_node* node) {
        if (node->get_node_type() != Ist::FUNCTION_DEFINITION)
            return;
        const St_node* declaration = node->get_first_child();
        const St_node* declarator =
            declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
        const char* text = declarator ? node_text(declarator->get_last_child()) : nullptr;
        found = found || (text && std::strcmp(text, name) == 0);
    });
    return found;
}

void Options::set(const char* key, const char* value)
{
    if (!key || !*key)
        return;
    // An empty value removes the key, so get() then gives null, as for an option never set.
    if (!value || !*value)
        m_values.erase(key);
    else
        m_values[key] = value;
}

const char* Options::get(const char* key) const
{
    if (!key)
        return nullptr;
    auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : found->second.c_str();
}

bool Options::test(const char* key, const char* value) const
{
    const char* present = get(key);
    return present && value && std::strcmp(present, value) == 0;
}

bool Options::get_option(int index, const char** key, const char** value) const
{
    if (index < 0 || index >= static_cast<int>(m_values.size()))
        return false;
    // Options are numbered in the order of their keys, not in the order they were set. The out
    // parameters are left untouched when the index is out of range.
    auto it = m_values.begin();
    std::advance(it, index);
    *key = it->first.c_str();
    *value = it->second.c_str();
    return true;
}

} // namespace TESTING
} // namespace DFA
} // namespace QV
