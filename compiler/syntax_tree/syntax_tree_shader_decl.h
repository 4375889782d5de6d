// The record a unit keeps of each shader, technique or brdf class: its declaring node and
// member lists, constructors and destructors, child techniques and state usage; and the set of
// technique names with which a shader's technique is chosen.
#pragma once

#include "base/cont/array.h"
#include "base/cont/map.h"
#include "base/cont/set.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

namespace QV {
namespace SYNTAX_TREE {

class Technique_set {
public:
    // Duplicates are ignored.
    void add(const char* name);
    bool find(const char* name) const;
    // Appends the names in ascending order.
    void get_names(CONT::Array<const char*>* out) const;
    void merge(const Technique_set& other);
    bool intersect(const Technique_set& other) const;
    uint32_t get_count() const { return m_names.get_count(); }
    // Merges overlapping sets until the sets are pairwise disjoint.
    static void merge_sets(CONT::Array<Technique_set>* sets);

private:
    CONT::Set<const char*, &compare_strings> m_names;
};

class Compilation_unit::Shader_decl {
public:
    enum Class_kind { CLASS_SHADER = 0, CLASS_TECHNIQUE = 1, CLASS_BRDF = 2 };
    typedef CONT::Map<const char*, Shader_decl*, &compare_strings> Technique_map;

    Shader_decl();
    Shader_decl(const Shader_decl& other);
    Shader_decl& operator=(const Shader_decl& other);
    ~Shader_decl();

    const char* get_shader_name() const;
    int get_class_type() const;
    St_node* get_parent_spec_node() const;
    const char* get_parent_name() const;
    void set_ctor_dtor(St_node* definition);
    void add_member_method(St_node* method);
    St_node* get_member_method(const char* name) const;
    void add_technique(Shader_decl* technique);
    bool get_technique_set(Technique_set* out) const;
    const Shader_decl* get_technique_decl(const Technique_set& wanted) const;
    void copy(Copy_helper* helper, Shader_decl** result) const;

    St_node* class_node;
    St_node_list inputs;
    St_node_list outputs;
    St_node_list members;
    St_node* main_method;
    St_node_list methods;
    St_node* const_constructor;
    St_node* const_destructor;
    St_node* constructor;
    St_node* destructor;
    bool state_variable_usage[STATE_VARIABLE_FLAGS];
    bool state_function_usage[STATE_FUNCTION_FLAGS];
    bool calls_shader;
    Technique_map techniques;
    Scene_data_usage scene_data_usage;
};

} // namespace SYNTAX_TREE
} // namespace QV
