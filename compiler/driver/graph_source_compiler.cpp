/*
 * Turns a compiled unit into the records a graph library builds node classes from: types, shaders,
 * parameters, default values and annotations. compile_file and intrinsic_shaders each obtain a
 * unit, hand it to describe_unit and release it, so the info must not point into the unit; types
 * go in with a reference of their own. Constants take one path: evaluate_literal has the evaluator
 * fill a memory block, and to_graph_value reads that block by its type into a Graph_value. A
 * default that cannot go that way is left out, and an annotation with such an argument is dropped.
 */
#include "compiler/driver/graph_source_compiler.h"

#include "base/path/path.h"
#include "base/string/string_util.h"
#include "base/system/module.h"
#include "compiler/driver/builtin_node_classes.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/syntax_tree/syntax_tree_eval.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/graph_itype.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace QV {
namespace COMPILER {

namespace {

using SYNTAX_TREE::Compilation_unit;
using SYNTAX_TREE::Compiler_error;
using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Ist;


// Deeper type nesting than this is no parameter a graph shows; it only bounds the walk.
constexpr int MAX_VALUE_DEPTH = 64;
// Unsized arrays of a literal default longer than this are not carried into the graph.
constexpr uint32_t MAX_DYNAMIC_ELEMENTS = 1u << 20;

// Lets a unique_ptr hold one reference on a unit: it is given back with release() on every return
// path, never deleted directly.
struct Unit_releaser {
    void operator()(Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};


// A value block laid out as `type` in the model's value form. False for what a literal cannot
// carry into a graph (shaders, samplers, functions).
bool to_graph_value(const VSDK::IType* type, const char* block, Graph_value& value, int depth)
{
    // Each alias, structure field and array element adds one to the depth: a value 64 steps below
    // the outermost is still read, one at 65 refuses the whole. On false, value may be partly
    // filled, so callers pass a temporary and move it out on success.
    if (!type || !block || depth > MAX_VALUE_DEPTH)
        return false;
    if (const VSDK::IType_alias* alias = type->as_alias())
        return to_graph_value(alias->get_aliased_type(), block, value, depth + 1);
    // Reads one scalar as a double, which holds every 32-bit integer and float exactly. memcpy is
    // used for the numbers because the address need not be aligned for them. A half takes the
    // float branch, so it must occupy four bytes in the block.
    auto number = [](VSDK::IType_atomic::Code code, const char* at, double& out) {
        switch (code) {
        case VSDK::IType_atomic::CODE_BOOL: out = *reinterpret_cast<const bool*>(at) ? 1 : 0; return true;
        case VSDK::IType_atomic::CODE_INT: { int32_t v; std::memcpy(&v, at, 4); out = v; return true; }
        case VSDK::IType_atomic::CODE_HALF:
        case VSDK::IType_atomic::CODE_FLOAT: { float v; std::memcpy(&v, at, 4); out = v; return true; }
        case VSDK::IType_atomic::CODE_DOUBLE: { double v; std::memcpy(&v, at, 8); out = v; return true; }
        default: return false;
        }
    };
    if (const VSDK::IType_atomic* atomic = type->as_atomic()) {
        const VSDK::IType_atomic::Code code = atomic->get_code();
        // The block holds a pointer to the characters, not the characters. They are copied here,
        // since evaluate_literal frees what the block points to right after the conversion; a null
        // pointer becomes empty text.
        if (type->is_string_valued() || code == VSDK::IType_atomic::CODE_STRING ||
            (code >= VSDK::IType_atomic::CODE_TEXTURE1D && code <= VSDK::IType_atomic::CODE_TEXTURECUBE)) {
            const char* text = nullptr;
            std::memcpy(&text, block, sizeof text);
            value.text = text ? text : "";
            return true;
        }
        if (code == VSDK::IType_atomic::CODE_SPECTRUM) {
            // Reads no further than the type's own size and no more than three floats. A size of
            // 12 gives three numbers and succeeds; a size of 8 gives two and is refused.
            const int count = type->size_of() / 4 < 3 ? type->size_of() / 4 : 3;
            for (int i = 0; i < count; ++i) {
                float v;
                std::memcpy(&v, block + 4 * i, 4);
                value.numbers.push_back(v);
            }
            return count == 3;
        }
        double v = 0;
        // Codes without a numeric reading, such as samplers, end here as values a literal cannot
        // carry.
        if (!number(code, block, v))
            return false;
        value.numbers.push_back(v);
        return true;
    }
    if (const VSDK::IType_vector* vector = type->as_vector()) {
        const VSDK::IType_atomic* element = vector->get_element_type();
        const int stride = element ? element->size_of() : 0;
        // Components lie one after another without gaps: with four-byte elements, component 2 is
        // read at byte 8. They become a flat list of numbers, not nested elements.
        for (int i = 0; i < vector->get_size(); ++i) {
            double v = 0;
            if (!element || !number(element->get_code(), block + stride * i, v))
                return false;
            value.numbers.push_back(v);
        }
        return true;
    }
    if (const VSDK::IType_matrix* matrix = type->as_matrix()) {
        const VSDK::IType_atomic* element = matrix->get_element_type();
        const int stride = element ? element->size_of() : 0;
        // The numbers keep the order they have in memory, with no padding expected between rows or
        // columns. A 3 by 4 matrix gives 12 of them.
        for (int i = 0; i < matrix->get_rows() * matrix->get_columns(); ++i) {
            double v = 0;
            if (!element || !number(element->get_code(), block + stride * i, v))
                return false;
            value.numbers.push_back(v);
        }
        return true;
    }
    if (type->as_enum()) {
        int32_t v;
        std::memcpy(&v, block, 4);
        value.numbers.push_back(v);
        return true;
    }
    if (const VSDK::IType_struct* structure = type->as_struct()) {
        for (int i = 0; i < structure->get_field_count(); ++i) {
            VSDK::IType* field = nullptr;
            const char* name = nullptr;
            int offset = 0;
            // The type supplies each offset, so padding between fields is skipped. Members are
            // stored by position and without names, and one field that cannot be converted refuses
            // the whole structure.
            structure->get_field(i, &field, &name, &offset);
            Graph_value member;
            if (!to_graph_value(field, block + offset, member, depth + 1))
                return false;
            value.elements.push_back(std::move(member));
        }
        return true;
    }
    if (const VSDK::IType_array* array = type->as_array()) {
        const VSDK::IType* element = array->get_element_type();
        const int stride = element ? element->size_of() : 0;
        // A stride of zero or less would make every element read from the same place or before the
        // block.
        if (!element || stride <= 0)
            return false;
        uint32_t count = 0;
        const char* elements = block;
        if (array->is_sized()) {
            count = array->get_size() > 0 ? static_cast<uint32_t>(array->get_size()) : 0;
        } else {
            // An unsized array is a header in the block: a four-byte element count at byte 0 and a
            // pointer to the elements at byte 8. The elements themselves lie outside the block.
            std::memcpy(&count, block, 4);
            std::memcpy(&elements, block + 8, sizeof elements);
            if (!elements)
                count = 0;
            // Tested before anything is read, so a huge count costs neither time nor memory.
            // Exactly 1048576 elements still pass; one more refuses the value.
            if (count > MAX_DYNAMIC_ELEMENTS)
                return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            Graph_value member;
            // The cast makes the product 64 bits wide on a 64-bit host. In 32 bits, a stride of
            // 16384 at index 262144 would wrap to 0 and read the first element again.
            if (!to_graph_value(element, elements + static_cast<size_t>(stride) * i, member, depth + 1))
                return false;
            value.elements.push_back(std::move(member));
        }
        return true;
    }
    return false;
}

// Evaluates a constant expression as `type` into the model's value form.
bool evaluate_literal(const Compilation_unit* unit, const St_node* expression, const VSDK::IType* type,
                      Graph_value& value)
{
    if (!SYNTAX_TREE::mod_syntax_tree || !expression || !type)
        return false;
    const int size = type->size_of();
    // The block has room even for a type that reports no size: 12 bytes give 28, zero gives 17. It
    // starts zeroed because free_dynamic_members walks it even after a failed evaluation and must
    // then find null pointers, not noise.
    std::vector<char> block(static_cast<size_t>(size > 0 ? size : 1) + 16, 0);
    const SYNTAX_TREE::Constant_name_table no_names;
    const bool evaluated =
        SYNTAX_TREE::mod_syntax_tree->evaluate_ast(unit, no_names, expression, type, block.data());
    Graph_value result;
    // Conversion has to come before the release below, as strings and unsized arrays are still
    // only pointed to from the block. The caller's value is replaced only on success.
    const bool converted = evaluated && to_graph_value(type, block.data(), result, 0);
    SYNTAX_TREE::free_dynamic_members(type, block.data());
    if (converted)
        value = std::move(result);
    return converted;
}

// A default that reads another input or the shading state is computed per shade, so it has
// no literal a node could hold.
bool is_dependent_default(const St_node* expression)
{
    // The walk keeps its own stack instead of recursing, so a deeply nested expression does not
    // use up the call stack. Order does not matter, since one matching node anywhere settles the
    // answer; a missing expression is not dependent.
    std::vector<const St_node*> pending;
    if (expression)
        pending.push_back(expression);
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        const int kind = node->get_node_type();
        if (kind == Ist::VARIABLE_ID || kind == Ist::STATE_VARIABLE_REFERENCE)
            return true;
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
    return false;
}

// One declared annotation: its parameters, which become the fields of the annotation's
// structure.
struct Annotation_decl {
    // Order counts: to_annotations matches call arguments to these by position.
    std::vector<std::pair<std::string, Itype_ref>> parameters;
};
typedef std::map<std::string, Annotation_decl> Annotation_decls;

// Resolves the type a parameter is declared with, looked up in the unit that declares it. The
// result is empty when the name is missing or unknown.
Itype_ref parameter_type(Compilation_unit* unit, const St_node* parameter)
{
    const std::string name = SYNTAX_TREE::unit_type_name(SYNTAX_TREE::unit_type_child(parameter));
    VSDK::IType* base = name.empty() ? nullptr : unit->lookup_base_type(name.c_str(), true);
    if (!base)
        return Itype_ref();
    if (const St_node* dimension = parameter->get_child(Ist::ARRAY_DIMENSION)) {
        const St_node* size = dimension->get_first_child();
        // Only a literal size is taken over: a literal 4 makes an array of 4, while an empty
        // dimension or one given by an expression passes -1, the unsized form.
        return Itype_ref(VSDK::Type_array::get_instance(
            base, size && size->is_literal_node() ? size->parse_to_int() : -1));
    }
    // share() takes a further reference because the looked-up type is not ours to give away;
    // constructing an Itype_ref directly takes over the reference it is given.
    return Itype_ref::share(base);
}

// The annotation declarations at the top level of the unit and of the units it imports.
void collect_annotation_decls(Compilation_unit* unit, Annotation_decls& decls)
{
    std::vector<Compilation_unit*> pending{unit};
    // Units already visited. Imports may meet again in a shared unit or form a circle, and without
    // this list the loop would repeat work or never end.
    std::vector<const Compilation_unit*> seen;
    while (!pending.empty()) {
        Compilation_unit* current = pending.back();
        pending.pop_back();
        if (!current || std::find(seen.begin(), seen.end(), current) != seen.end())
            continue;
        seen.push_back(current);
        const St_node* root = current->get_root();
        for (const St_node* node = root ? root->get_first_child() : nullptr; node; node = node->get_sibling()) {
            const char* text = SYNTAX_TREE::node_text(node);
            if (node->get_node_type() != Ist::FUNCTION_DECLARATION || !text || std::strcmp(text, "annotation") != 0)
                continue;
            const char* name = SYNTAX_TREE::unit_function_name(node);
            // The first declaration of a name stays. The unit itself is visited before its
            // imports, so its own annotation wins over an imported one of the same name.
            if (!name || decls.count(name))
                continue;
            Annotation_decl& decl = decls[name];
            const St_node* list = node->get_child(Ist::PARAMETER_LIST);
            for (const St_node* p = list ? list->get_first_child() : nullptr; p; p = p->get_sibling()) {
                const char* field = SYNTAX_TREE::node_text(p);
                // A parameter whose type does not resolve is kept with an empty type so that
                // positions stay right. Calls of that annotation are then dropped in
                // to_annotations.
                decl.parameters.emplace_back(field ? field : "", parameter_type(current, p));
            }
        }
        // The import list itself: the interface getter hands out a reference.
        for (const Compilation_unit::Module_import_decl& import : current->m_imports)
            pending.push_back(import.unit);
    }
}

// The annotations of a block: each call of a declared annotation whose arguments are all
// constants becomes a structure value named after the annotation.
std::vector<Graph_annotation> to_annotations(Compilation_unit* unit, const St_node* block,
                                             const Annotation_decls& decls)
{
    std::vector<Graph_annotation> annotations;
    for (const St_node* call = block ? block->get_first_child() : nullptr; call; call = call->get_sibling()) {
        const char* name = SYNTAX_TREE::node_text(call);
        auto decl = name ? decls.find(name) : decls.end();
        if (call->get_node_type() != Ist::FUNCTION_CALL || decl == decls.end())
            continue;
        // The structure type is built anew for each call, field by field along with the values, so
        // that fields and elements always have the same count and order.
        auto type = std::make_shared<Graph_type>();
        type->kind = Graph_type_kind::Struct;
        type->name = name;
        Graph_value value;
        const St_node* arguments = call->get_child(Ist::CALL_ARGUMENTS);
        const St_node* argument = arguments ? arguments->get_first_child() : nullptr;
        bool complete = true;
        for (const auto& parameter : decl->second.parameters) {
            Graph_type_ptr field = parameter.second ? from_itype(parameter.second.get()) : nullptr;
            Graph_value member;
            // Running out of arguments ends the annotation just as a failed evaluation does;
            // default values of annotation parameters are not consulted.
            if (!field || !argument || !evaluate_literal(unit, argument, parameter.second.get(), member)) {
                complete = false;
                break;
            }
            type->fields.push_back({parameter.first, field});
            value.elements.push_back(std::move(member));
            argument = argument->get_sibling();
        }
        // An argument left over means too many were given. With two parameters, a call with one
        // argument stops inside the loop and a call with three stops here; only exactly two give
        // an annotation.
        if (!complete || argument)
            continue;
        Graph_annotation annotation;
        annotation.type = type;
        annotation.value = std::move(value);
        annotations.push_back(std::move(annotation));
    }
    return annotations;
}

std::vector<Korvid_parameter_info> to_parameters(Compilation_unit* unit, const SYNTAX_TREE::St_node_list& declarations,
                                                 const Annotation_decls& decls)
{
    CONT::Array<Compilation_unit::Parameter_decl> records;
    // Declared types as written: the scene parser's names would make texture inputs plain
    // tags and drop their default file names.
    unit->node_decl_list_to_parameter_decl_list(declarations, &records, false);
    // Kept for the library's life, thousands of them in the built-in classes' description.
    std::vector<Korvid_parameter_info> parameters;
    parameters.reserve(static_cast<size_t>(records.get_count()));
    for (uint64_t i = 0; i < records.get_count(); ++i) {
        Compilation_unit::Parameter_decl& record = records[i];
        Korvid_parameter_info info;
        info.type = Itype_ref(record.type);   // the record's reference
        // The reference has moved into info.type, so the record must no longer name the type, or
        // it would have two owners of one reference.
        record.type = nullptr;
        info.name = record.name;
        if (record.default_value) {
            // The two flags are never set together. A default that reads an input gives
            // dependent_default alone, a constant gives has_default, and a constant that cannot be
            // evaluated or converted gives neither, like a parameter without a default.
            info.dependent_default = is_dependent_default(record.default_value);
            if (!info.dependent_default)
                info.has_default = evaluate_literal(unit, record.default_value, info.type.get(), info.default_value);
        }
        info.annotations = to_annotations(unit, record.annotations, decls);
        parameters.push_back(std::move(info));
    }
    return parameters;
}

Korvid_shader_info to_shader_info(Compilation_unit* unit, Compilation_unit::Shader_decl& shader,
                                  const Annotation_decls& decls)
{
    Korvid_shader_info info;
    const char* name = shader.get_shader_name();
    info.name = name ? name : "";
    // Classes that are neither techniques nor BSDFs are described as plain shaders.
    switch (shader.get_class_type()) {
    case Compilation_unit::Shader_decl::CLASS_TECHNIQUE: info.kind = Korvid_shader_info::Technique; break;
    case Compilation_unit::Shader_decl::CLASS_BRDF: info.kind = Korvid_shader_info::Bsdf; break;
    default: info.kind = Korvid_shader_info::Shader; break;
    }
    info.inputs = to_parameters(unit, shader.inputs, decls);
    info.outputs = to_parameters(unit, shader.outputs, decls);
    info.annotations =
        to_annotations(unit, shader.class_node ? shader.class_node->get_child(Ist::ANNOTATION_BLOCK) : nullptr, decls);
    info.has_main = shader.main_method != nullptr;
    SYNTAX_TREE::Technique_set techniques;
    // Names are added only when the shader yields a technique set; otherwise the list stays as it
    // was made.
    if (shader.get_technique_set(&techniques)) {
        CONT::Array<const char*> names;
        techniques.get_names(&names);
        for (uint64_t i = 0; i < names.get_count(); ++i)
            info.techniques.push_back(names[i]);
    }
    if (SYNTAX_TREE::mod_syntax_tree) {
        // The usage arrays are indexed by state id. Each id in use is turned into its name, and
        // ids the syntax tree module has no name for are left out.
        for (int id = 0; id < Compilation_unit::STATE_VARIABLE_FLAGS; ++id)
            if (shader.state_variable_usage[id])
                if (const char* variable = SYNTAX_TREE::mod_syntax_tree->state_id_to_state_name(id))
                    info.state_variables_used.insert(variable);
        for (int id = 0; id < Compilation_unit::STATE_FUNCTION_FLAGS; ++id)
            if (shader.state_function_usage[id])
                if (const char* function = SYNTAX_TREE::mod_syntax_tree->get_state_function_name(id))
                    info.state_functions_used.insert(function);
    }
    // Read straight from the flag, so it is right even when the syntax tree module is absent and
    // the name sets above stay empty.
    info.uses_lights = shader.state_variable_usage[Compilation_unit::STATE_LIGHTS];
    return info;
}

} // namespace

// The entry for callers that already have a value block. The block is only read and remains
// theirs, including what it points to, and value is untouched when the answer is false.
bool graph_value_from_block(const VSDK::IType* type, const char* block, Graph_value& value)
{
    Graph_value made;
    if (!to_graph_value(type, block, made, 0))
        return false;
    value = std::move(made);
    return true;
}

void Graph_source_compiler::compile_file(const std::string& path, Korvid_source_info& info)
{
    // Whatever the caller's record held is cleared first, so an early return leaves errors only
    // and no shaders from an earlier compile.
    info = Korvid_source_info();
    // The graph compiler keeps one unit per file: a file compiled again (a reload) must not
    // go on flattening into programs from the text it had before.
    if (mod_compiler)
        mod_compiler->get_graph_compiler_units().forget(path);
    std::vector<Compiler_error> messages;
    std::unique_ptr<Compilation_unit, Unit_releaser> unit(
        mod_compiler ? mod_compiler->pre_compile(path.c_str(), &messages, nullptr) : nullptr);
    if (!mod_compiler)
        messages.push_back(Compiler_error(path.c_str(), -1, -1, -1, Compiler_error::UNABLE_TO_OPEN_FILE,
                                          path.c_str(), 0));
    // Of the compile's messages only errors count here, so a file that merely warns still gives
    // its classes.
    for (const Compiler_error& message : messages)
        if (message.severity == Compiler_error::ERROR)
            info.errors.push_back(to_korvid_message(message));
    if (unit)
        for (const Compiler_error& message : unit->get_errors())
            info.errors.push_back(to_korvid_message(message));
    if (!unit && info.errors.empty()) {
        // The parse gave warnings only but left nothing to derive classes from.
        for (const Compiler_error& message : messages)
            info.errors.push_back(to_korvid_message(message));
        // Without a unit there must be at least one error, even if the compile said nothing at
        // all. The return below relies on this: describe_unit would otherwise be called with null.
        if (info.errors.empty())
            info.errors.push_back(to_korvid_message(Compiler_error(
                path.c_str(), -1, -1, -1, Compiler_error::UNABLE_TO_OPEN_FILE, path.c_str(), 0)));
    }
    if (!info.errors.empty())
        return;
    describe_unit(unit.get(), info);
}

void Graph_source_compiler::intrinsic_shaders(Korvid_source_info& info)
{
    info = Korvid_source_info();
    // Let go once described: the compiles of the classes' instances make units of their own
    // of the classes they use.
    std::unique_ptr<Compilation_unit, Unit_releaser> unit(mod_compiler ? make_builtin_class_unit(nullptr) : nullptr);
    if (!unit) {
        info.errors.push_back(to_korvid_message(Compiler_error(BUILTIN_CLASS_FILE, -1, -1, -1,
                                                               Compiler_error::UNABLE_TO_OPEN_FILE,
                                                               BUILTIN_CLASS_FILE, 0)));
        return;
    }
    // The built-in shaders are the system's own: a message here is a fault of the generator,
    // and the classes are made all the same, as a library cannot do without them.
    describe_unit(unit.get(), info);
}

// Needs a unit that is not null and leaves its reference with the caller. It appends to info
// without clearing it, so callers pass a fresh record. The default surface of the graph compiler
// is described through here as well.
void Graph_source_compiler::describe_unit(Compilation_unit* unit, Korvid_source_info& info)
{
    for (int i = 0; i < unit->get_type_definition_count(); ++i) {
        VSDK::IType* type = unit->get_type_definition_type(i);
        // Other definitions, aliases for example, are passed over. The types are shared because
        // the unit may be released while the record lives on.
        if (type && (type->is_struct() || type->is_enum()))
            info.user_types.push_back(Itype_ref::share(type));
    }
    Annotation_decls decls;
    // Gathered before the shaders, since every parameter list and annotation block below is
    // matched against these declarations.
    collect_annotation_decls(unit, decls);
    for (int i = 0; i < unit->get_shader_count(); ++i)
        if (Compilation_unit::Shader_decl* shader = unit->get_shader_decl(i))
            info.shaders.push_back(to_shader_info(unit, *shader, decls));
}

bool Graph_source_compiler::is_state_variable(const std::string& name) const
{
    // Zero is a valid state id, so only a negative answer means an unknown name. Without the
    // syntax tree module no name counts as a state variable.
    return SYNTAX_TREE::mod_syntax_tree &&
           SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(name.c_str()) >= 0;
}

std::string Graph_source_compiler::search(const std::string& kind, const std::string& name)
{
    if (kind.empty() || name.empty())
        return std::string();
    // Shader files are looked for by the compiler first, by its own search rules. If it finds
    // nothing, the request goes on to the path module like any other kind.
    if (kind == STRING::SHADER_PATH_NAME && mod_compiler) {
        std::string found = mod_compiler->find_shaderfile(name);
        if (!found.empty())
            return found;
    }
    PATH::Path_module* path = m_path.get();
    // An empty text stands for not found, whether the name is unknown or the path module could not
    // be had.
    return path ? path->path_search(kind.c_str(), name.c_str()) : std::string();
}

// The path module stays bound for the object's whole life, so search() can use it without binding
// again; the destructor lets it go.
Graph_source_compiler::Graph_source_compiler() : m_path(true) { m_path.bind(); }

Graph_source_compiler::~Graph_source_compiler() { m_path.reset(); }

} // namespace COMPILER
} // namespace QV
