// The front end of the Korvid compiler: the module through which the compiler driver turns
// source text into a syntax tree, the parser plug-in that runs lexer, preprocessor and parser
// for one parse, the compiled-in standard library, and file reading for the front end.
#pragma once

#include "base/path/path.h"
#include "base/system/module.h"
#include "compiler/front12/preprocessor/front12_preprocessor.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "qv/plugin.h"

#include <antlr/TokenRefCount.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class St_node;
}

namespace FRONT12 {

class Korvid_parser;

// The standard library's Korvid text, parsed under the name "stdlib.kvd".
extern const char* kvd_stdlib;

class Parser12_plugin : public qv::base::Plugin {
public:
    // `symbols` is a Korvid_preprocessor::Preprocessor_symbols table, or null.
    virtual SYNTAX_TREE::St_node* parse(const char* text, const char* file_name,
                                        std::vector<SYNTAX_TREE::Compiler_error>* errors,
                                        void* symbols,
                                        std::set<std::string>* dependencies) const = 0;
    virtual const char* language_name() const = 0;
};

class Parser_korvid_12 : public Parser12_plugin {
public:
    const char* get_name() const override { return "Parser_korvid_12"; }
    const char* get_type() const override { return "Parser12_plugin"; }
    int get_version() const override { return 1; }
    const char* get_compiler() const override { return ""; }
    // The module owns the plug-in and deletes it itself.
    void release() override {}

    // Lexer, preprocessor and parser over `text`. On failure the messages replace `*errors`
    // (or go to the log without a list) and the result is null; on success `errors` is left
    // alone and `symbols`, when given, receives the macro table that holds at the end.
    SYNTAX_TREE::St_node* parse(const char* text, const char* file_name,
                                std::vector<SYNTAX_TREE::Compiler_error>* errors, void* symbols,
                                std::set<std::string>* dependencies) const override;
    const char* language_name() const override { return "korvid 1/2"; }

    // One expression without preprocessing; what follows the expression is ignored unless
    // `whole_text` asks for the text to be that one expression and nothing more.
    SYNTAX_TREE::St_node* parse_expression(const char* text,
                                           std::vector<SYNTAX_TREE::Compiler_error>* errors,
                                           bool whole_text = false) const;
};

class Mod_front12 : public SYSTEM::Module {
public:
    typedef Korvid_preprocessor::Preprocessor_symbols Preprocessor_symbols;

    // The shader search of the compiler driver, which sits above the front end: the path
    // under which a Korvid file of that name is found, or the empty string. Without one only a
    // file of the name itself is found.
    typedef std::string (*Shader_file_finder)(const std::string& name);

    // Whoever starts the front end hands over its shader search; a start without one keeps
    // the search the running module has. The search goes with the module.
    static bool init(Shader_file_finder finder = nullptr);
    static void exit();
    static bool is_compiler_enabled() { return true; }

    // `unused` is ignored; the tree belongs to the caller.
    SYNTAX_TREE::St_node* parse(const char* text, const char* file_name, const char* unused,
                                std::vector<SYNTAX_TREE::Compiler_error>* errors,
                                Preprocessor_symbols* symbols,
                                std::set<std::string>* dependencies) const;
    SYNTAX_TREE::St_node* parse_expression(const char* text,
                                           std::vector<SYNTAX_TREE::Compiler_error>* errors,
                                           bool whole_text = false) const;

    // The whole file found through the shader search as a new NUL-terminated buffer (freed
    // with delete[]), or null; `found_path`, when given, receives the path read.
    char* read_source_file(const char* file_name, std::string* found_path);
    // The path under which the shader search finds a Korvid file of that name, or empty.
    std::string find_shaderfile(const std::string& name) const;

    void parse_stdlib();
    const Preprocessor_symbols* get_stdlib_preprocessor_symbols();
    // A new copy of the standard library's declarations without source positions, or null.
    SYNTAX_TREE::St_node* get_stdlib_decls();

    // The preprocessor's way back into the front end and the compiler driver.
    Korvid_preprocessor::Host* get_preprocessor_host() { return m_host.get(); }

private:
    Mod_front12();
    ~Mod_front12() override;

    std::unique_ptr<Parser_korvid_12> m_parser_plugin;
    SYNTAX_TREE::St_node* m_stdlib_decls;
    std::unique_ptr<Preprocessor_symbols> m_stdlib_symbols;
    // The first users of the standard library may arrive on several threads at once.
    std::once_flag m_stdlib_once;
    SYSTEM::Access_module<PATH::Path_module> m_path_module;
    std::unique_ptr<Korvid_preprocessor::Host> m_host;
    // Set by a start while other threads may be parsing.
    std::atomic<Shader_file_finder> m_shader_file_finder{nullptr};
};

extern Mod_front12* mod_front12;

// An include directive that reaches the parser: splices the included file's declarations into
// `target`, or records message 81 in the parser when the file cannot be read.
void parse_include_file(Korvid_parser* parser, const char* file_name, antlr::RefToken token,
                        const char* name, SYNTAX_TREE::St_node* target,
                        Mod_front12::Preprocessor_symbols* symbols,
                        std::set<std::string>* dependencies);

} // namespace FRONT12
} // namespace QV
