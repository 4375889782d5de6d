// Korvid text to units the optimiser can analyse, for tests and benchmarks.
//
// compile() parses and translates the text and then attaches a declaration to every declared
// name and to every use of one (variables, parameters, functions and methods, with scopes),
// the way the semantic pass records them; a name without declaration that is a state variable
// ("position", "normal", ...) becomes a state-variable reference. The declarations belong to
// the unit. Parameters declared "out" or "inout" carry those modes.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/vsdk/icompiler.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace DFA {
namespace TESTING {

struct Unit_release {
    void operator()(SYNTAX_TREE::Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};
typedef std::unique_ptr<SYNTAX_TREE::Compilation_unit, Unit_release> Unit;

// Starts the logger, the syntax-tree and the translation modules for its lifetime.
class Modules {
public:
    Modules();
    ~Modules();
    Modules(const Modules&) = delete;
    Modules& operator=(const Modules&) = delete;
};

// Parses, translates (with `standard` as the standard unit when given) and resolves names.
// Parse messages go to `errors` when given.
Unit compile(const std::string& text, SYNTAX_TREE::Compilation_unit* standard = nullptr,
             std::vector<std::string>* errors = nullptr);

// Attaches declarations to the names of a translated unit's tree.
void resolve_names(SYNTAX_TREE::Compilation_unit* unit);

// The tree as one line: "TYPE:data(child child)"; types by their printed names.
std::string tree_text(const SYNTAX_TREE::St_node* root);

// Nodes of a type, with the given data text when one is given.
int count_nodes(const SYNTAX_TREE::St_node* root, int type, const char* text = nullptr);
// Assignment expressions whose target's base variable is named `name`.
int count_assignments(const SYNTAX_TREE::St_node* root, const char* name);
// Function definitions (and methods) named `name`.
bool has_function(const SYNTAX_TREE::St_node* root, const char* name);

// Compiler options held in a map.
class Options : public VSDK::ICompiler_options {
public:
    Options() = default;
    Options(std::initializer_list<std::pair<const std::string, std::string>> values)
        : m_values(values)
    {
    }
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int) override { return nullptr; }
    VSDK::Interface* get_interface_target() override { return this; }
    void set(const char* key, const char* value) override;
    const char* get(const char* key) const override;
    bool test(const char* key, const char* value) const override;
    void set_interface_option(const char*, VSDK::Interface*) override {}
    VSDK::Interface* get_interface_option(const char*) const override { return nullptr; }
    int get_option_count() const override { return static_cast<int>(m_values.size()); }
    bool get_option(int index, const char** key, const char** value) const override;

private:
    std::map<std::string, std::string> m_values;
};

} // namespace TESTING
} // namespace DFA
} // namespace QV
