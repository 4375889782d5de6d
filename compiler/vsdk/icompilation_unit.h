// A compiled unit as callers outside the compiler see it: its imports, types, global
// declarations and shaders, their syntax trees, and code generation by back-end name.
#pragma once

#include "compiler/vsdk/isyntax_tree.h"
#include "compiler/vsdk/itype.h"

namespace QV {
namespace VSDK {

class ICompiler_options;

class ICompilation_unit : public Interface {
public:
    static const int INTERFACE_ID = 17;

    // Null, or a new generated-shader object owned by the caller.
    virtual Interface* generate_shader(const char* language, ICompiler_options* options) = 0;
    virtual int get_import_count() const = 0;
    virtual const char* get_import_file_name(int index) const = 0;
    virtual ICompilation_unit* get_import_compilation_unit(int index) const = 0;
    virtual int get_type_definition_count() const = 0;
    virtual const char* get_type_definition_name(int index) const = 0;
    virtual IType* get_type_definition_type(int index) const = 0;
    virtual int get_global_declaration_count() const = 0;
    virtual ISyntax_tree* get_global_declaration_syntax_tree(int index) = 0;
    virtual int get_shader_count() const = 0;
    virtual const char* get_shader_name(int index) const = 0;
    virtual bool is_state_variable_referenced(const char* shader, const char* variable) = 0;
    virtual bool is_state_function_referenced(const char* shader, const char* function) = 0;
    virtual ISyntax_tree* get_shader_syntax_tree(int index) = 0;
    // Null, or a new node-class object owned by the caller.
    virtual Interface* create_class(const char* shader) = 0;
    virtual ISyntax_tree* create_node(ISyntax_tree::Node_type type) = 0;
    virtual void read_binary(const char* path) = 0;
    virtual void write_binary(const char* path) = 0;
    virtual void obfuscate() = 0;
    virtual int get_dependency_count() const = 0;
    virtual const char* get_dependency(int index) const = 0;
    virtual int get_scene_data_function_count(const char* shader, const char* scene_data) = 0;
    virtual IType_function* get_scene_data_function(const char* shader, const char* scene_data,
                                                    int index) = 0;

protected:
    ~ICompilation_unit() override {}
};

} // namespace VSDK
} // namespace QV
