// The tracker of one shader definition: a named "shader" statement or one reference of a
// shader list. It binds the shader instance to its declaration, resolves each written
// parameter (and, inside braces and brackets, each member and element) against the declared
// types, converts the numbers read to the declared kind, writes every value inside the
// storage of its member only, and attaches each finished parameter to the instance.
#ifndef IMPEXP_QVTEXT_SHADER_DEF_H
#define IMPEXP_QVTEXT_SHADER_DEF_H

#include "base/attr/attribute.h"
#include "db/core/access.h"
#include "impexp/qvtext/values_container.h"
#include "scene/element/function.h"
#include "scene/element/material.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace IMPQV {

class Context;
class Scene_tracker;

class Shader_def_tracker {
public:
    Shader_def_tracker(Context& context, const std::string& name);
    ~Shader_def_tracker();
    Shader_def_tracker(const Shader_def_tracker&) = delete;
    Shader_def_tracker& operator=(const Shader_def_tracker&) = delete;

    const std::string& get_name() const { return m_name; }
    // Binds the instance (not owned) and its declaration; an instance without a declaration
    // takes this one.
    void set_function(FUNCTION::Function* function, DB::Tag decl);
    // The same for a material and its material declaration.
    void set_material(MATERIAL::Material* material, DB::Tag decl);
    FUNCTION::Function* get_function() const { return m_function; }
    MATERIAL::Material* get_material() const { return m_material; }
    // Bound to a function or a material: only then are values read.
    bool is_active() const { return m_arguments != nullptr; }
    bool is_input_valid() const { return m_frames.empty() || !m_frames.back().ignored; }

    // False, with a debug line, for a name the declaration lacks: its values are dropped.
    bool init_current_parameter(const char* name);
    void fini_current_parameter(bool incremental);
    void add_param_value(const bool* values, int count);
    void add_param_value(const double* values, int count);
    void add_param_value(const std::string& text);
    void add_param_value(DB::Tag tag);
    void assign(DB::Tag tag, const std::string& output);
    void assign_interface(const char* name);
    void start_struct();
    void stop_struct();
    void start_array();
    void stop_array();
    void start_array_element();
    void stop_array_element();
    // The declared type of the member being written, null when none.
    const ATTR::Type* get_current_type() const;

private:
    // One open parameter or member.
    struct Frame {
        const ATTR::Type* type = nullptr;
        std::string path;   // its dotted path inside the top-level parameter
        size_t start = 0;   // its storage in the attribute's value block
        size_t end = 0;
        size_t offset = 0;  // where its next value goes
        bool ignored = false;
        // An open static array: the index of its current element.
        bool in_array = false;
        size_t index = 0;
        bool new_element = false;
        Values_ptr elements; // an open dynamic array's elements
        // A member of an element of an open dynamic array of structs: its values go into
        // that array's current element, its start, end and offset counted from the element's.
        Values_container* element_sink = nullptr;
    };
    const ATTR::Type* element_type(const ATTR::Type* type) const;
    // False where the value has no place: nothing was written.
    bool store(const void* value, size_t bytes);
    void log_unexpected(const char* kind, int count, int number);

    Context& m_context;
    std::string m_name;
    FUNCTION::Function* m_function = nullptr;
    MATERIAL::Material* m_material = nullptr;
    DB::Access<FUNCDECL::Function_decl> m_decl;
    DB::Access<MATERIAL::Material_decl> m_material_decl;
    // The bound element's arguments and its declaration's inputs.
    ATTR::Attribute_set* m_arguments = nullptr;
    const ATTR::Attribute_set* m_inputs = nullptr;
    std::unique_ptr<ATTR::Attribute> m_attribute;
    std::vector<Frame> m_frames;
    // The paths of the open braces; members are looked up below the innermost. A brace of
    // an element of a dynamic array of structs names that array's elements, else null.
    std::vector<std::string> m_roots;
    std::vector<Values_container*> m_root_sinks;
};

// A value written as a name: the tag of that element for reference parameters, the text for
// string ones; anything else is reported.
void read_shader_param_values(Shader_def_tracker* tracker, const Scene_tracker& scene,
                              Context& context, const char* name);

} // namespace IMPQV
} // namespace QV

#endif
