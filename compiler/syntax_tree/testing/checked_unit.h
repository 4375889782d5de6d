// Units built from Korvid text the way the default semantic pass leaves them, for the tests,
// fuzz target and benchmark of environment building and the checking rules:
//
//   QV::SYNTAX_TREE::TESTING::Checked_units units;        // starts what the passes need
//   Unit unit = units.compile("float f() { return 1; }");
//   EXPECT_TRUE(unit->get_messages().empty());
//
// The text is parsed by the front end and collected by the prepass; a small typer gives every
// declaration and expression its type index (the standard library's declarations, built as
// the compiler driver builds them, decide operator and intrinsic result types); then the
// unit gets the state functions, its environment and, unless asked otherwise, the checks.
// The typer knows the common shapes only: it stands in for the semantic pass's typing.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

struct Unit_releaser {
    void operator()(Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};
typedef std::unique_ptr<Compilation_unit, Unit_releaser> Unit;

// "file:line: error: text" of every message of the unit, in order.
std::vector<std::string> message_texts(const Compilation_unit& unit);

// Gives the declarations and expressions of a collected unit their type indices; `standard`
// (may be null) answers operator and intrinsic result types.
void type_unit(Compilation_unit* unit, const Compilation_unit* standard);

class Checked_units {
public:
    // Starts the logger and the syntax-tree module when they do not run yet, and builds the
    // standard unit.
    Checked_units();
    // Stops what the constructor started.
    ~Checked_units();
    Checked_units(const Checked_units&) = delete;
    Checked_units& operator=(const Checked_units&) = delete;

    // Null when the text does not parse (the parse messages then go to `parse_errors` when
    // given). With `check` false the unit has its environment but is not checked.
    Unit compile(const std::string& text, bool check = true,
                 std::vector<std::string>* parse_errors = nullptr) const;
    // Parsed, collected and typed only.
    Unit collect(const std::string& text, std::vector<std::string>* parse_errors = nullptr) const;
    // Parsed and collected, then run through the default semantic pass itself, which types
    // the unit and, when it is still clean, builds its environment and checks it.
    Unit pass(const std::string& text, std::vector<std::string>* parse_errors = nullptr) const;

    const Compilation_unit* get_standard() const { return m_standard; }

private:
    bool m_started_log = false;
    bool m_started_syntax_tree = false;
    Compilation_unit* m_standard = nullptr;
};

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
