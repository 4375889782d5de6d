// What a compilation unit needs of the compiler driver, which sits above this library, and the
// tie that lets a unit outlive the compiler that made it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {
class Generated_shader;
} // namespace COMPILER
namespace VSDK {
class ICompiler_options;
} // namespace VSDK

namespace SYNTAX_TREE {

class Compilation_unit;
class Compiler_error;
class St_node;

// The tie between a compiler and the units it made. Units hold it through their services and
// may live on after the compiler stops; the compiler cuts it first, so that no call of a unit
// can reach a compiler that is gone, or the next compiler started in its place.
class Compiler_link {
public:
    // `compiler` is what every operation of the services is handed while the link holds.
    explicit Compiler_link(void* compiler) : m_compiler(compiler) {}
    Compiler_link(const Compiler_link&) = delete;
    Compiler_link& operator=(const Compiler_link&) = delete;

    // From now on no call reaches the compiler. Returns once the calls that other threads are
    // making through the link have come back, so the compiler may then stop. A thread that
    // cuts from inside a call of its own would wait for itself: the compiler cuts before it
    // stops, outside any call.
    void cut();
    bool is_cut() const;

private:
    friend class Compiler_call;
    // The compiler, counted as in use until `leave`; null once cut, and then not counted.
    void* enter() const;
    void leave() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    void* m_compiler;
    mutable int m_calls = 0;
};

// The driver's operations, each handed the compiler of `link` (null without a link). Whoever
// creates a unit hands them over, and a copy of a unit keeps those of its original. An
// operation left out (null), and every operation once the link is cut, answers as a unit
// without a compiler: names resolve to existing files only, there is no standard unit,
// imports cannot be compiled, the default semantic pass runs without the standard library's
// declarations and no back end answers.
struct Compiler_services {
    std::string (*find_shaderfile)(void* compiler, const std::string& name) = nullptr;
    Compilation_unit* (*get_std_cunit)(void* compiler) = nullptr;
    Compilation_unit* (*get_compiled_module)(void* compiler, const char* name,
                                             std::vector<Compiler_error>* errors,
                                             std::string* path) = nullptr;
    bool (*use_new_semantic)(void* compiler) = nullptr;
    void (*run_semantic_analyses)(void* compiler, Compilation_unit* unit) = nullptr;
    COMPILER::Generated_shader* (*generate_shader)(void* compiler, const Compilation_unit* unit,
                                                   const char* language,
                                                   const VSDK::ICompiler_options* options) =
        nullptr;
    // A new copy of the standard library's declarations (owned by the caller), or null; the
    // default pass takes one per walk.
    St_node* (*stdlib_decls)(void* compiler) = nullptr;

    // The compiler the operations reach; empty for operations that need none.
    std::shared_ptr<Compiler_link> link;
};

// One use of a unit's compiler: while it lives, that compiler cannot stop under it. Made on
// the stack for a call or a whole pass, never kept.
class Compiler_call {
public:
    explicit Compiler_call(const Compiler_services& services);
    ~Compiler_call();
    Compiler_call(const Compiler_call&) = delete;
    Compiler_call& operator=(const Compiler_call&) = delete;

    // False when the unit's compiler has stopped: every operation answers as without one.
    bool reaches_compiler() const { return m_reached; }

    std::string find_shaderfile(const std::string& name) const;
    // Borrowed from the compiler.
    Compilation_unit* get_std_cunit() const;
    // Borrowed from the compiler's module cache.
    Compilation_unit* get_compiled_module(const char* name, std::vector<Compiler_error>* errors,
                                          std::string* path) const;
    bool use_new_semantic() const;
    void run_semantic_analyses(Compilation_unit* unit) const;
    // Null when no back end answers; when the compiler has stopped, the log says so.
    COMPILER::Generated_shader* generate_shader(const Compilation_unit* unit,
                                                const char* language,
                                                const VSDK::ICompiler_options* options) const;
    St_node* stdlib_decls() const;

private:
    // A copy, link included: a unit given other services meanwhile cannot end the call.
    const Compiler_services m_services;
    void* m_compiler = nullptr;
    bool m_reached = true;
};

} // namespace SYNTAX_TREE
} // namespace QV
