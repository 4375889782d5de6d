// The C++ build of one generated shader: the generated source is written into the module
// run's private folder, the host's command template is run on it without a shell and within
// a time limit, and the library it made is loaded after its checks. Every failure is logged
// once under module SOFT with the shader information at the end.
//
//   Build_directory directory;                    // one per module run
//   Cpp_build_request request{settings, "_SHDB_tag_42", "4711-42-3", source, declaration, info};
//   std::unique_ptr<Checked_library> library = build_cpp_library(directory, request);
#ifndef SOFTSHADER_LOADER_CPP_BUILD_H
#define SOFTSHADER_LOADER_CPP_BUILD_H

#include "softshader/loader/build_directory.h"
#include "softshader/loader/checked_library.h"
#include "softshader/loader/compiler_command.h"
#include "softshader/runtime/sw_shader_configuration.h"

#include <memory>
#include <string>

namespace QV {
namespace SOFTSHAD {
namespace DETAIL {

// The texts of one build. `temp_directory` is the private folder of the module run.
struct Shader_compile_strings {
    std::string temp_directory;
    std::string support_directory;
    std::string user;
    std::string file_stem;
    std::string path_prefix;
    std::string library_file;
    std::string source_file;
    std::string log_file;
    std::string declaration_file;
    std::string command;

    Placeholder_values placeholders(const std::string& shader_name) const;
};

// Fills the texts; true when a command template is set. Logs errors 20, 21, 24 and 25.
bool build_strings(const Sw_shader_settings& settings, const std::string& temp_directory,
                   const std::string& shader_name, const std::string& identity,
                   Shader_compile_strings& strings);

// Writes a new file; errors 17, 18 and 19 name the path.
bool write_file(const std::string& path, const std::string& text);

// The compiler report after a failed compile: the whole log at info, then each message with
// the source lines around the line it names, then the command line (error 30). An unreadable
// log reports nothing; a huge one is cut.
void log_cpp_compile_errors(const std::string& log_file, const std::string& source,
                            const std::string& command);

// Compiles "void t() {}" with the configured command; true when a library came out.
bool test_cpp_compiler(Build_directory& directory, const Sw_shader_settings& settings, bool report);

} // namespace DETAIL

struct Cpp_build_request {
    Sw_shader_settings settings;
    // "_SHDB_tag_42": the part of every file name after the stem.
    std::string shader_name;
    // Process id, tag and version: "4711-42-3".
    std::string identity;
    std::string source;
    std::string declaration;
    // The shader information that ends each message.
    std::string shader_info;
};

// Null when the build failed; the failure was logged. `configuration_fault`, when given,
// tells whether the configuration stopped the build (no support directory, no template,
// an unknown language) before anything was compiled.
std::unique_ptr<Checked_library> build_cpp_library(Build_directory& directory,
                                                   const Cpp_build_request& request,
                                                   bool* configuration_fault = nullptr);

} // namespace SOFTSHAD
} // namespace QV

#endif
