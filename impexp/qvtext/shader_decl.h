// The builder of one shader declaration statement: the grammar hands it the result's output
// parameters and the input parameters in reading order, structs and arrays nested on a stack
// and defaults remembered under the dotted name of their member; at the end it fills the
// declaration element with one "OUT_PARAM" output and one input per parameter.
#ifndef IMPEXP_QVTEXT_SHADER_DECL_H
#define IMPEXP_QVTEXT_SHADER_DECL_H

#include "base/attr/type.h"
#include "db/core/types.h"
#include "impexp/qvtext/values_container.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace ATTR {
class Attribute;
}
namespace FUNCDECL {
class Function_decl;
}
namespace IMPQV {

// One output parameter as the grammar reports it; an empty name is no name.
class Parm_type {
public:
    Parm_type(ATTR::Type_code type = ATTR::TYPE_ILLEGAL, const char* name = nullptr)
        : m_type(type), m_name(name ? name : "")
    {
    }
    ATTR::Type_code get_type() const { return m_type; }
    void set_type(ATTR::Type_code type) { m_type = type; }
    const char* get_name() const { return m_name.empty() ? nullptr : m_name.c_str(); }
    void set_name(const char* name) { m_name = name ? name : ""; }

private:
    ATTR::Type_code m_type;
    std::string m_name;
};

typedef std::vector<std::pair<std::string, Values_ptr>> Default_list;

class Struct_stack {
public:
    enum Type { STRUCT = 0, ARRAY = 1 };
    struct Struct {
        bool is_array = false;
        std::string name;
        std::vector<std::unique_ptr<ATTR::Type>> members;
    };

    void push(Type kind, const char* name);
    void pop();
    Struct& top() { return m_entries.back(); }
    bool is_empty() const { return m_entries.empty(); }
    size_t count() const { return m_entries.size(); }
    bool inside_array() const { return m_array_level != -1; }
    void append_type(std::unique_ptr<ATTR::Type> type);
    static std::unique_ptr<ATTR::Type> create_type_from_structure(Struct& entry);
    // The top entry's type; the entry is popped.
    std::unique_ptr<ATTR::Type> retrieve_latest();

private:
    std::vector<Struct> m_entries;
    long m_array_level = -1;
};

class Shader_decl {
public:
    // Deepest nesting of structs and arrays a declaration may have; the attribute types
    // beyond it could not be streamed.
    static const size_t MAX_NESTING = ATTR::Type::MAX_DEPTH;

    void insert_out_parameter(const Parm_type& parameter) { m_out.push_back(parameter); }
    size_t get_returns_count() const { return m_out.size(); }
    // False, and nothing opened, past the deepest nesting.
    bool init_struct(Struct_stack::Type kind, const char* name);
    void fini_struct(bool is_const, bool is_array);
    void store_input_parameter(std::unique_ptr<ATTR::Type> type, const Values_ptr& values);
    void store_input_parameter(std::unique_ptr<ATTR::Type> type, const Default_list& values);
    void set_in_types(FUNCDECL::Function_decl* decl);
    void set_out_type(FUNCDECL::Function_decl* decl);
    std::string get_current_name() const;

    void set_name(const char* name) { m_name = name ? name : ""; }
    const char* get_name() const { return m_name.empty() ? nullptr : m_name.c_str(); }
    void set_tag(DB::Tag tag) { m_tag = tag; }
    DB::Tag get_tag() const { return m_tag; }
    void dump() const {}

private:
    struct Input {
        std::unique_ptr<ATTR::Type> type;
        Default_list defaults;
    };
    std::vector<Parm_type> m_out;
    Struct_stack m_stack;
    // Compounds refused for their depth are counted, not stacked, so that their closing
    // braces still match.
    size_t m_refused = 0;
    std::vector<Input> m_in;
    std::string m_name;
    DB::Tag m_tag;
    std::vector<std::string> m_path;
    Default_list m_pending;
};

// Copies one value of a simple type into an attribute's value block at offset; a struct or
// array type copies nothing.
void add_default_values(ATTR::Attribute* attribute, const ATTR::Type* type, unsigned offset,
                        const void* values);

} // namespace IMPQV
} // namespace QV

#endif
