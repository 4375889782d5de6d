// Node classes made from the shaders of a compiled unit, and the programming-interface
// wrappers that hand them and generated shaders to the outside.
#pragma once

#include "compiler/vsdk/interface_impl.h"
#include "qv/generated_shader.h"
#include "qv/vesk_compiler.h"

#include <atomic>
#include <string>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
}
namespace COMPILER {

class Generated_shader;
class Kvd_node_class;

// The compiled unit shared by the source-code node classes made from it. It lives while
// anyone holds a reference: the unit itself (null) or one of its classes.
class Precompiled_src_code {
public:
    explicit Precompiled_src_code(SYNTAX_TREE::Compilation_unit* unit);

    void add_reference(Kvd_node_class* user);
    // The last reference dropped deletes the object.
    void remove_reference(Kvd_node_class* user);

    SYNTAX_TREE::Compilation_unit* get_unit() const { return m_unit; }
    int get_reference_count() const { return m_references; }

private:
    ~Precompiled_src_code() = default;

    SYNTAX_TREE::Compilation_unit* m_unit;
    int m_references;
};

// A node class for one shader of a precompiled unit.
class Kvd_node_class {
public:
    // Created with one reference.
    Kvd_node_class(Precompiled_src_code* source, const char* shader);

    void reference() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void release();

    Precompiled_src_code* get_source() const { return m_source; }
    const char* get_shader_name() const { return m_shader.c_str(); }
    // The file name the shader's unit was compiled under; empty when none was set.
    const std::string& get_file_name() const { return m_file; }
    void set_file_name(const std::string& file) { m_file = file; }

private:
    ~Kvd_node_class();

    Precompiled_src_code* m_source;
    std::string m_shader;
    std::string m_file;
    std::atomic<int> m_count;
};

} // namespace COMPILER

namespace VSDK {

// Always succeeds: the programming interface is used from one thread at a time.
void check_global_vsdk_lock();
// The lock a host sharing the interface between its threads holds around its calls; plain
// flags that no operation of the interface consults.
void enable_vsdk_lock();
bool is_vsdk_lock_enabled();
void acquire_vsdk_lock();
void release_vsdk_lock();
bool is_vsdk_locked();

class Kvd_node_class_wrapper : public Interface_impl<IKvd_node_class> {
public:
    // Takes its own reference on the class.
    explicit Kvd_node_class_wrapper(COMPILER::Kvd_node_class* node_class);

    // Id 11 gives the wrapper itself.
    Interface* get_interface(int id) override;
    const char* get_file_name() const override;
    COMPILER::Kvd_node_class* get_node_class() const { return m_class; }

protected:
    ~Kvd_node_class_wrapper() override;

private:
    COMPILER::Kvd_node_class* m_class;
};

// A generated shader handed out through the programming interface. The wrapper owns the
// shader and deletes it when its last reference goes.
// The class an IKvd_node_class of this system wraps; null for any other object.
COMPILER::Kvd_node_class* unwrap_kvd_node_class(const IKvd_node_class* node_class);

class Generated_shader_wrapper : public Interface_impl<IGenerated_shader> {
public:
    explicit Generated_shader_wrapper(COMPILER::Generated_shader* shader) : m_shader(shader) {}

    // 16: the wrapper itself. For software code whose plug-in shader answers
    // get_interface_target() with the id's value: that plug-in shader. One reference added;
    // null for every other id.
    Interface* get_interface(int id) override;
    COMPILER::Generated_shader* get_generated_shader() const { return m_shader; }

    const char* get_language() const override;
    ICompiler_options* get_compilation_options() const override;
    int get_source_code_count() const override;
    const char* get_source_code_ext(int index) const override;
    int get_source_code_size(int index) const override;
    void get_source_code(int index, char* buffer, int size) const override;

protected:
    ~Generated_shader_wrapper() override;

private:
    COMPILER::Generated_shader* m_shader;
};

} // namespace VSDK
} // namespace QV
