// Korvid text compiled through the public compile path into units, and GL code generated from
// them by language name, for the tests, fuzz targets and benchmarks of the GLSL back end.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace GEN_GL {
namespace TESTING {

struct Unit_releaser {
    void operator()(SYNTAX_TREE::Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};
typedef std::unique_ptr<SYNTAX_TREE::Compilation_unit, Unit_releaser> Unit;

// Starts the logger and the compiler module while it exists.
class Compiler_session {
public:
    Compiler_session();
    ~Compiler_session();
    Compiler_session(const Compiler_session&) = delete;
    Compiler_session& operator=(const Compiler_session&) = delete;
    bool running() const { return m_running; }

    // The unit of the text, or null; `messages` gets the texts of parse and unit messages.
    // With `new_semantics` the newer analysis types the tree.
    Unit compile(const std::string& text, bool new_semantics, std::string* messages = nullptr) const;

private:
    bool m_running = false;
};

struct Gl_code {
    bool made = false;
    std::string language;
    int parts = 0;
    std::string vertex;
    std::string fragment;
    std::string vertex_extension;
    std::string fragment_extension;
};

// Asks the unit for "GL" code with these options.
Gl_code generate_gl(const SYNTAX_TREE::Compilation_unit* unit,
                    const std::map<std::string, std::string>& options);

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
