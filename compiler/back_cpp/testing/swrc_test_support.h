// C++ code of the "Swrc" back end for the tests, fuzz targets and benchmarks: generated from
// compiled units by language name, built by g++ into plug-ins (several at once) and run by a
// host program, also built by g++, that loads each plug-in through its factory and runs its
// shading entry on a fixed shading state.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace GEN_SWRC {
namespace TESTING {

struct Swrc_code {
    bool made = false;
    std::string language;
    int parts = 0;
    std::string code;
    std::string declaration;
    std::string code_extension;
    std::string declaration_extension;
};

// Asks the unit for "Swrc" code with these options.
Swrc_code generate_swrc(const SYNTAX_TREE::Compilation_unit* unit, const std::map<std::string, std::string>& options);

// Whether g++ can be run.
bool have_gxx();
// Whether plug-ins and host are built with the sanitizers (the test build's own setting).
bool sanitizers_wanted();
// The folder of the runtime headers the generated code includes.
std::string runtime_include_dir();

// One g++ run: `source` written to `folder`/`name`.cpp and built into `name`.so.
struct Build {
    std::string name;
    std::string source;
    bool ok = false;
    std::string log;
    std::string library;
};
// Builds every plug-in, at most `jobs` at a time, with -std=c++17 -Wall -Werror -fPIC
// -shared, and with the sanitizers when `sanitize` is set.
void build_plugins(const std::string& folder, std::vector<Build>& builds, bool sanitize, int jobs);

// The host program (built once per folder): false with the compiler's log when it does not
// build.
bool build_host(const std::string& folder, bool sanitize, std::string* program, std::string* log);
// Runs the host on a plug-in: loads it, runs its entry and prints each output as
// "name: v0 v1 v2 v3"; a plug-in compiled as a BRDF prints "brdf: id" and "state: w0 ... w15"
// instead. `outputs` are the output names to print; `values` gets every printed line of
// numbers by its name.
bool run_host(const std::string& program, const std::string& library, const std::vector<std::string>& outputs,
              std::map<std::string, std::vector<float>>* values, std::string* log);

// A scratch folder under the build tree, made on first use.
std::string scratch_folder(const std::string& name);

} // namespace TESTING
} // namespace GEN_SWRC
} // namespace QV
