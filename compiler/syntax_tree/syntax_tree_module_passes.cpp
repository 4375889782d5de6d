/*
 * Prepares a compilation unit's syntax tree for the semantic passes: it fills the unit's tables of
 * imports, shaders, types and global functions, and rewrites aliases, transform variables and
 * external_name annotations into plainer nodes. start_traverse is the entry; it takes the library
 * aliases first, then the imports, then the unit's own tree, and last reports methods that stayed
 * undefined. The traverse method dispatches on node type, and its handlers share context through
 * fields such as m_shader, m_struct, m_block and m_method, which are set around the walk over a
 * node's children and cleared afterwards. An alias is replaced only in nodes visited after its
 * typedef, so the order of the steps matters. Errors are logged on the unit and the walk goes on.
 */
#include "compiler/syntax_tree/syntax_tree_module_passes.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include <string>

namespace {

// The imports being compiled on this thread, outermost first. Names are compared as
// written; the depth bound also stops chains that spell one file in many ways.
class Import_guard {
public:
    // The constructor decides whether the import may proceed, and the caller must ask entered()
    // before compiling. A name already on the stack is refused, and so is any name once 64 imports
    // are open. With "a" importing "b" and "b" importing "a", the stack holds a, b when the second
    // "a" arrives and is turned away.
    explicit Import_guard(const char* name)
    {
        std::vector<std::string>& stack = active();
        m_entered = stack.size() < MAX_DEPTH;
        for (const std::string& open : stack)
            if (open == name)
                m_entered = false;
        if (m_entered)
            stack.emplace_back(name);
    }
    ~Import_guard()
    {
        // A refused guard pushed nothing, so popping here without the test would remove the entry
        // of an import that is still being compiled.
        if (m_entered)
            active().pop_back();
    }
    // A copy would pop the same entry twice, so the guard is tied to a single scope.
    Import_guard(const Import_guard&) = delete;
    Import_guard& operator=(const Import_guard&) = delete;

    bool entered() const { return m_entered; }

private:
    static const size_t MAX_DEPTH = 64;
    static std::vector<std::string>& active()
    {
        // One stack per thread: units compiled in parallel do not see each other's imports, while
        // nested compilations on the same thread share it.
        thread_local std::vector<std::string> stack;
        return stack;
    }

    bool m_entered;
};

} // namespace

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

namespace {

// Typed null for the text arguments of an error that has nothing to fill in.
const char* const NO_TEXT = nullptr;

bool is_shader_keyword(const char* keyword)
{
    return keyword && (std::strcmp(keyword, "shader") == 0 ||
                       std::strcmp(keyword, "technique") == 0 ||
                       std::strcmp(keyword, "brdf") == 0);
}

// Null on either side compares unequal, even null with null, so callers can pass node text without
// testing it first.
bool equals(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Needs a non-null node. Literals of other kinds, such as floating point ones, give false and are
// refused as enum values.
bool is_int_literal(const St_node* node)
{
    const Ist::Node_type type = node->get_node_type();
    return type == Ist::INT_LITERAL_DEC || type == Ist::INT_LITERAL_OCT ||
           type == Ist::INT_LITERAL_HEX;
}

// Type names that may not be declared in an input block. The comparison is made after alias
// replacement, so an alias of one of these is refused too.
const char* const NOT_AN_INPUT[] = {
    "Light_iterator", "Light_iterator_options", "Sample_iterator",
    "Texture1D_sampler_float", "Texture1D_sampler_float2", "Texture1D_sampler_float3",
    "Texture1D_sampler_float4", "Texture1D_sampler_color", "Texture1D_sampler_spectrum",
    "Texture2D_sampler_float", "Texture2D_sampler_float2", "Texture2D_sampler_float3",
    "Texture2D_sampler_float4", "Texture2D_sampler_color", "Texture2D_sampler_spectrum",
    "Texture3D_sampler_float", "Texture3D_sampler_float2", "Texture3D_sampler_float3",
    "Texture3D_sampler_float4", "Texture3D_sampler_color", "Texture3D_sampler_spectrum",
    "TextureCUBE_sampler_float", "TextureCUBE_sampler_float2", "TextureCUBE_sampler_float3",
    "TextureCUBE_sampler_float4", "TextureCUBE_sampler_color", "TextureCUBE_sampler_spectrum",
    "Particle_map_options", "Trace_options", "Occlusion_options", "Irradiance_options"};

// The shorter list for output blocks: the texture samplers refused as inputs are not refused here.
const char* const NOT_AN_OUTPUT[] = {"Light_iterator",       "Light_iterator_options",
                                     "Sample_iterator",      "Particle_map_options",
                                     "Trace_options",        "Occlusion_options",
                                     "Irradiance_options"};

// The array is taken by reference so that N is deduced and the loop covers the whole table without
// a separate count. A null name is never listed.
template <size_t N>
bool listed(const char* const (&names)[N], const char* name)
{
    for (const char* candidate : names)
        if (equals(candidate, name))
            return true;
    return false;
}

// The transformation state variables, in id order from FIRST_TRANSFORM: each joins two
// spaces with "_to_".
const int FIRST_TRANSFORM = 45;
// The position in this table is the id minus FIRST_TRANSFORM, so rows must not be reordered. Id 45
// gives internal to object, id 50 gives row 5, world to object, and id 64 is the last, raster to
// camera.
const char* const TRANSFORM_SPACES[20][2] = {
    {"internal", "object"}, {"internal", "world"},  {"internal", "camera"},
    {"internal", "raster"}, {"world", "internal"},  {"world", "object"},
    {"world", "camera"},    {"world", "raster"},    {"object", "internal"},
    {"object", "world"},    {"object", "camera"},   {"object", "raster"},
    {"camera", "internal"}, {"camera", "world"},    {"camera", "object"},
    {"camera", "raster"},   {"raster", "internal"}, {"raster", "object"},
    {"raster", "world"},    {"raster", "camera"}};

// Yields -1 when the node does not carry exactly four bytes of data. That lies outside the
// transform range, so such a node is left as it is. The bytes are copied out because the data
// pointer need not be aligned for an int.
int state_id_of(const St_node* node)
{
    int id = -1;
    if (node->get_data_size() == 4 && node->get_data())
        std::memcpy(&id, node->get_data(), 4);
    return id;
}

} // namespace

// The two flags change few things: use_new_semantic keeps the shader qualifier on methods defined
// outside their class, and standard permits global variables and the declaration of reserved
// words.
Tree_traverser_prepass::Tree_traverser_prepass(bool use_new_semantic, Compilation_unit* unit,
                                               bool standard)
    : Tree_traverser_base(unit), m_use_new_semantic(use_new_semantic), m_standard(standard)
{
}

Tree_traverser_prepass::~Tree_traverser_prepass()
{
    m_pending_methods.clear();
    m_shader_index.clear();
}

void Tree_traverser_prepass::report(const St_node* node, int code, const char* argument)
{
    m_unit->log_error(Compiler_error(node, static_cast<Compiler_error::Error_code>(code),
                                     argument, NO_TEXT));
}

Compilation_unit::Shader_decl* Tree_traverser_prepass::lookup_shader_decl(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_shader_index.find(name);
    return found == m_shader_index.end() ? nullptr : found->second;
}

// Stores a heap copy of the declaration in the unit and indexes it by the text of the class node's
// first child. Callers must go on with the returned pointer, since changes to the argument no
// longer reach the unit. A class without a name is stored but not indexed, so a qualified
// definition cannot find it.
Compilation_unit::Shader_decl*
Tree_traverser_prepass::add_shader_decl(Compilation_unit::Shader_decl& decl)
{
    Compilation_unit::Shader_decl* stored = new Compilation_unit::Shader_decl(decl);
    m_unit->add_shader_decl(stored);
    const St_node* name = stored->class_node ? stored->class_node->get_first_child() : nullptr;
    const char* text = name ? node_text(name) : nullptr;
    if (text)
        m_shader_index.emplace(text, stored);
    return stored;
}

// Builds the text key that pairs a method's declaration with its definition: the declarator's
// names joined by "::", then the parameter types. Parameter names and the return type are left
// out. A method f(Color c, int n) defined for shader S gives "S::f(float4, int)".
std::string Tree_traverser_prepass::get_fcn_decl(const St_node* declaration)
{
    std::string signature;
    const St_node* declarator = declaration->get_child(Ist::FUNCTION_DECLARATOR);
    const St_node* first = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
    if (first) {
        const char* text = node_text(first);
        signature = text ? text : "";
        for (const St_node* part = first->get_sibling(); part; part = part->get_sibling()) {
            const char* more = node_text(part);
            signature += "::";
            signature += more ? more : "";
        }
    }
    const St_node* parameters = declaration->get_child(Ist::PARAMETER_LIST);
    if (!parameters)
        return signature + "()";
    signature += "(";
    for (const St_node* parameter = parameters->get_first_child(); parameter;
         parameter = parameter->get_sibling()) {
        const St_node* type = St_node::get_type_child(parameter);
        if (!type)
            continue;
        std::unique_ptr<char[]> name(type->build_type_name());
        const char* text = name ? name.get() : "";
        // Color and float4 are spelled the same way in the key, so a method declared with one and
        // defined with the other still matches.
        signature += std::strcmp(text, "Color") == 0 ? "float4" : text;
        const St_node* next = parameter->get_sibling();
        // The separator depends on whether the next parameter has a type child, so the last typed
        // parameter closes the list.
        signature += next && St_node::get_type_child(next) ? ", " : ")";
    }
    return signature;
}

// Returns true only when the constructor or destructor carries the shader's own name; the caller
// attaches it to the shader only then. The last child of the declarator is compared, so the form
// with a leading shader qualifier works as well. A definition without a usable declarator gives
// false with no error logged.
bool check_ctor_dtor(Compilation_unit* unit, const Compilation_unit::Shader_decl& shader,
                     St_node* definition)
{
    const St_node* head = definition->get_child(
        definition->get_node_type() == Ist::DESTRUCTOR_DEFINITION ? Ist::DESTRUCTOR_DECLARATION
                                                                  : Ist::CONSTRUCTOR_DECLARATION);
    const St_node* declarator = head ? head->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
    if (!declarator || !declarator->get_last_child())
        return false;
    const char* name = node_text(declarator->get_last_child());
    if (equals(name, shader.get_shader_name()))
        return true;
    // A main without a return type is parsed as a constructor, so it gets its own message here
    // instead of the one about a wrong name.
    if (equals(name, "main")) {
        unit->log_error(Compiler_error(definition, Compiler_error::MAIN_NOT_VOID,
                                       NO_TEXT, NO_TEXT));
        return false;
    }
    unit->log_error(Compiler_error(definition, Compiler_error::INVALID_CTOR_DTOR_NAME,
                                   name ? name : "", NO_TEXT));
    return false;
}

// Returns the type an alias stands for, or null if the name is no alias. One lookup is enough for
// chains, because traverse_typedef stores the already resolved base. The pointer refers to text
// held by the alias table, not to a copy.
const char* Tree_traverser_prepass::map_typedef(const char* name) const
{
    if (!name)
        return nullptr;
    const std::string_view key(name);
    // A clear bit proves that no alias has this name and saves the lookup for the many ordinary
    // names. A set bit may come from another name that falls on the same bit, so the index still
    // decides.
    if (!m_alias_sieve.test(alias_sieve_bit(key)))
        return nullptr;
    auto found = m_typedef_index.find(key);
    return found == m_typedef_index.end() ? nullptr : found->second->c_str();
}

// Must give the same bit when an alias is entered and when it is looked up, or known aliases would
// be missed. It mixes length, first and last character: "Color" gives 5 * 131 + 67 * 31 + 114 =
// 2846, reduced to the sieve size. The casts keep characters above 127 from turning negative.
std::size_t Tree_traverser_prepass::alias_sieve_bit(std::string_view name)
{
    if (name.empty())
        return 0;
    const std::size_t mixed = name.size() * 131u + static_cast<unsigned char>(name.front()) * 31u +
                              static_cast<unsigned char>(name.back());
    return mixed % ALIAS_SIEVE_BITS;
}

// Prefixes the name with the current shader, as in "S::name", and leaves it alone outside a
// shader. The name must not be null. An empty name yields the bare prefix "S::", which
// traverse_function_declaration uses to build its keys.
std::string Tree_traverser_prepass::qualified(const char* name) const
{
    const char* scope = m_shader ? m_shader->get_shader_name() : nullptr;
    return scope ? std::string(scope) + "::" + name : std::string(name);
}

void Tree_traverser_prepass::start_traverse()
{
    // The compiled-in library's aliases (Vector3, Scalar, ...) are known in every unit; its
    // other declarations are entered by the semantic passes.
    m_stdlib_decls.reset(m_unit->compiler().stdlib_decls());
    if (m_stdlib_decls)
        for (St_node* child = m_stdlib_decls->get_first_child(); child; child = child->get_sibling())
            if (child->get_node_type() == Ist::TYPEDEF)
                traverse(child);
    St_node* root = m_unit->get_root();
    if (!root)
        return;
    // Imports are handled ahead of the rest of the tree so that their aliases and structures are
    // known when the unit's own declarations are visited. Only those directly below the root are
    // looked at; traverse skips import nodes later on.
    if (root->get_node_type() == Ist::DECLARATION_LIST)
        for (St_node* child = root->get_first_child(); child; child = child->get_sibling())
            if (child->get_node_type() == Ist::IMPORT_DECLARATION)
                import_module(child);
    if (root->get_node_type() == Ist::IMPORT_DECLARATION)
        import_module(root);
    traverse(root);
    // An entry that still holds its node was declared in a shader but never matched by a
    // definition outside it. This can only be judged once the whole tree has been walked.
    for (const auto& pending : m_pending_methods)
        if (pending.second)
            report(pending.second, Compiler_error::DECLARED_NOT_DEFINED, pending.first.c_str());
}

// Compiles the named module, records it in the unit and takes over its types. The dependency list
// becomes flat: it receives the module's path and everything the module itself depends on. A
// module that comes back with errors is not added, even if a unit was returned.
void Tree_traverser_prepass::import_module(St_node* node)
{
    const char* name = node_text(node);
    if (!name || !*name)
        return;
    // A stored unit lists its imports before its tree is read again; the tree naming them once
    // more must not add them a second time on every read.
    if (std::any_of(m_unit->m_imports.begin(), m_unit->m_imports.end(),
                    [name](const Compilation_unit::Module_import_decl& import) {
                        return import.name == name;
                    }))
        return;
    // Compiling an import runs its prepass on this thread, so a module that imports itself,
    // directly or through others, would recurse without end.
    Import_guard guard(name);
    if (!guard.entered()) {
        const std::string text = std::string("import of \"") + name +
                                 "\" forms a cycle: it is already being compiled";
        report(node, Compiler_error::FREE_TEXT, text.c_str());
        return;
    }
    std::vector<Compiler_error> errors;
    std::string path;
    Compilation_unit* module = m_unit->compiler().get_compiled_module(name, &errors, &path);
    if (module && errors.empty()) {
        m_unit->add_import_decl(name, module);
        traverse_imports(module);
        if (!path.empty())
            m_unit->add_dependency(path.c_str());
        for (int i = 0; i < module->get_dependency_count(); ++i)
            m_unit->add_dependency(module->get_dependency(i));
        return;
    }
    // A file that could not be opened is reported at the import statement, and the remaining
    // errors are then dropped. In other cases the statement gets a general error, followed by the
    // module's own errors so that the cause can be seen.
    bool missing = false;
    for (const Compiler_error& error : errors)
        if (error.code == Compiler_error::UNABLE_TO_OPEN_FILE) {
            missing = true;
            report(node, Compiler_error::UNABLE_TO_OPEN_IMPORT, name);
        }
    if (missing)
        return;
    report(node, Compiler_error::IMPORT_HAS_ERRORS, name);
    for (const Compiler_error& error : errors)
        m_unit->log_error(error);
}

// Brings the aliases and structures of an imported module, and of the modules it imports in turn,
// into this unit. Only top-level declarations are considered. Dependencies found on the way are
// added to the module that names the import, not to m_unit.
void Tree_traverser_prepass::traverse_imports(Compilation_unit* imported)
{
    // Nested modules are walked with a work list; the import guard already bounds how many
    // modules the chain can hold while it is compiled.
    std::vector<Compilation_unit*> pending{imported};
    while (!pending.empty()) {
        Compilation_unit* module = pending.back();
        pending.pop_back();
        // A module reached by two routes is walked once. A second visit would report its typedefs
        // as redefined, and modules that import each other would keep the list from running empty.
        if (!module || !m_imported_units.insert(module).second)
            continue;
        St_node* root = module->get_root();
        for (St_node* n = root ? root->get_first_child() : nullptr; n; n = n->get_sibling()) {
            switch (n->get_node_type()) {
            case Ist::IMPORT_DECLARATION: {
                const char* name = node_text(n);
                std::vector<Compiler_error> errors;
                std::string path;
                Compilation_unit* nested =
                    name ? m_unit->compiler().get_compiled_module(name, &errors, &path)
                         : nullptr;
                if (nested && errors.empty()) {
                    pending.push_back(nested);
                    if (!path.empty())
                        module->add_dependency(path.c_str());
                    for (int i = 0; i < nested->get_dependency_count(); ++i)
                        module->add_dependency(nested->get_dependency(i));
                } else {
                    report(n, Compiler_error::IMPORT_HAS_ERRORS, name ? name : "");
                }
                break;
            }
            case Ist::TYPEDEF:
                traverse(n);
                break;
            case Ist::CLASS_DECLARATION:
                // Shaders are class declarations too, but traversing them would enter them among
                // this unit's own shaders.
                if (equals(node_text(n), "struct"))
                    traverse(n);
                break;
            default:
                break;
            }
        }
    }
}

// Rewriting happens mostly in place. The exception is a call through an alias of a built-in type,
// where traverse_function_call returns a new node that is to stand in for the old one. A null
// result means there is no replacement.
St_node* Tree_traverser_prepass::traverse(St_node* node)
{
    if (!node)
        return nullptr;
    switch (node->get_node_type()) {
    case Ist::INIT_IDENTIFIER:
        return traverse_declarator(node);
    case Ist::FUNCTION_DECLARATION:
    case Ist::CONSTRUCTOR_DECLARATION:
    case Ist::DESTRUCTOR_DECLARATION:
        return traverse_function_declaration(node);
    case Ist::FUNCTION_DEFINITION:
    case Ist::CONSTRUCTOR_DEFINITION:
    case Ist::DESTRUCTOR_DEFINITION:
        return traverse_function_definition(node);
    case Ist::VARIABLE_DECLARATION:
        return traverse_variable_declaration(node);
    case Ist::SIMPLE_TYPE:
        // The alias is overwritten in the tree, so later readers see only the underlying type
        // name. With Vec standing for float3, a node "Vec" becomes "float3".
        if (const char* base = map_typedef(node_text(node))) {
            const std::string copy = base;
            node->set_string_data(copy.c_str());
        }
        return nullptr;
    case Ist::CLASS_DECLARATION:
        return traverse_class_declaration(node);
    case Ist::CLASS_BLOCK:
        return traverse_class_block(node);
    case Ist::FUNCTION_CALL:
        return traverse_function_call(node);
    case Ist::STATE_VARIABLE_REFERENCE:
        return traverse_state_variable(node);
    case Ist::ENUM_DECLARATION:
        return traverse_enum_declaration(node);
    case Ist::ENUM_MEMBER:
        return traverse_enum_member(node);
    case Ist::TYPEDEF:
        return traverse_typedef(node);
    case Ist::IMPORT_DECLARATION:
        return nullptr;
    default:
        return traverse_children(node);
    }
}

// Handles one declared name. For a shader variable it turns an external_name annotation into an
// EXTERNAL_NAME child; for a structure it adds the field. Children go first, so array sizes and
// initializers have had their aliases replaced by then.
St_node* Tree_traverser_prepass::traverse_declarator(St_node* node)
{
    traverse_children(node);
    if (m_shader && !m_struct) {
        if (St_node* annotations = node->get_child(Ist::ANNOTATION_BLOCK)) {
            St_node* call = annotations->get_child(Ist::FUNCTION_CALL);
            // The block can hold other annotations, so the siblings are searched until the call
            // with the right name turns up, checking the node type each time.
            while (call && !(call->get_node_type() == Ist::FUNCTION_CALL &&
                             equals(node_text(call), "external_name")))
                call = call->get_sibling();
            if (call) {
                // A name that is already present wins, but the annotation is removed either way.
                // The block itself goes once it is empty, so no empty annotation block is left on
                // the variable.
                if (!node->get_child(Ist::EXTERNAL_NAME)) {
                    St_node* external = new St_node(Ist::EXTERNAL_NAME, node->get_file());
                    const St_node* arguments = call->get_child(Ist::CALL_ARGUMENTS);
                    const St_node* literal =
                        arguments ? arguments->get_child(Ist::STRING_LITERAL) : nullptr;
                    if (literal && node_text(literal))
                        external->set_string_data(node_text(literal));
                    node->add_child(external);
                }
                annotations->remove_child(call);
                call->delete_tree();
                if (!annotations->has_children()) {
                    node->remove_child(annotations);
                    annotations->delete_tree();
                }
            }
        }
    }
    const char* name = node_text(node);
    if (!m_standard && name && mod_syntax_tree && mod_syntax_tree->is_reserved_word(name))
        report(node, Compiler_error::REDEFINED_IDENTIFIER, name);
    // m_field_type is set only while traverse_variable_declaration walks a structure's field, so
    // other declarators do not become fields. In "float a, b[3];" this runs twice with the same
    // type and adds a float and an array of three.
    if (m_struct && m_field_type) {
        const St_node* first = node->get_first_child();
        // A first child other than an array dimension is an initializer. It is reported, yet the
        // field is still added, so later uses of the field do not fail as well.
        if (first && first->get_node_type() != Ist::ARRAY_DIMENSION)
            report(first, Compiler_error::STRUCT_MEMBER_INITIALIZER, name ? name : "");
        const St_node* dimension = node->get_child(Ist::ARRAY_DIMENSION);
        if (!dimension) {
            m_struct->add_field(m_field_type, name ? name : "");
        } else {
            // A negative size means that no length is known, and the field gets the array type
            // without a size.
            const int size = get_array_size(dimension);
            VSDK::Type_array* array = size < 0
                                          ? VSDK::Type_array::get_instance(m_field_type)
                                          : VSDK::Type_array::get_instance(m_field_type, size);
            m_struct->add_field(array, name ? name : "");
            array->release();
        }
    }
    return nullptr;
}

St_node* Tree_traverser_prepass::traverse_function_declaration(St_node* node)
{
    // The head of a definition passes through here too, with m_method or m_global_function set.
    // Without this test each method defined inside its shader would be entered as pending and then
    // reported as never defined.
    if (m_method || m_global_function)
        return traverse_children(node);
    if (m_shader) {
        // The key is taken before the children are traversed, while parameter types are still
        // spelled as in the source; definitions build theirs at the same stage. The shader prefix
        // makes "f(int)" inside S match a later "S::f(int)".
        m_pending_methods[qualified("") + get_fcn_decl(node)] = node;
    } else if (node->get_node_type() == Ist::FUNCTION_DECLARATION) {
        m_unit->m_global_declarations.append(node);
    }
    return traverse_children(node);
}

St_node* Tree_traverser_prepass::traverse_function_definition(St_node* node)
{
    const bool function = node->get_node_type() == Ist::FUNCTION_DEFINITION;
    St_node* head = node->get_first_child();
    // In a constructor or destructor head the declarator comes first, whereas a function head has
    // one child before it.
    St_node* declarator = head ? head->get_child(function ? 1 : 0) : nullptr;
    const int parts = declarator ? declarator->get_child_count() : 0;
    // One part is a plain name and two are a shader and a method name. Deeper qualification is
    // refused.
    if (parts != 1 && parts != 2) {
        report(node, Compiler_error::NESTED_TYPE, NO_TEXT);
        return nullptr;
    }
    St_node* qualifier = parts == 2 ? declarator->get_child(0) : nullptr;
    const char* name = node_text(declarator->get_child(parts - 1));
    if (!m_standard && name && mod_syntax_tree && mod_syntax_tree->is_reserved_word(name))
        report(node, Compiler_error::REDEFINED_IDENTIFIER, name);
    // Files the definition under its shader. A function named main fills its own slot instead of
    // joining the method list, and a constructor or destructor is stored only if check_ctor_dtor
    // accepts its name.
    auto attach = [&](Compilation_unit::Shader_decl* shader) {
        if (function) {
            if (equals(name, "main"))
                shader->main_method = node;
            else
                shader->methods.append(node);
        } else if (check_ctor_dtor(m_unit, *shader, node)) {
            shader->set_ctor_dtor(node);
        }
    };
    if (m_shader) {
        if (m_struct) {
            report(node, Compiler_error::STRUCT_METHODS, NO_TEXT);
            return nullptr;
        }
        attach(m_shader);
        m_method = node;
        traverse_children(node);
        m_method = nullptr;
        return nullptr;
    }
    if (m_struct) {
        report(node, Compiler_error::STRUCT_METHODS, NO_TEXT);
        return nullptr;
    }
    if (qualifier) {
        Compilation_unit::Shader_decl* owner = lookup_shader_decl(node_text(qualifier));
        if (!owner) {
            report(node, Compiler_error::STRUCT_METHODS, NO_TEXT);
            return nullptr;
        }
        if (function) {
            // The key must be built while the qualifier is still in the declarator, since it
            // supplies the "S::" part; the qualifier may be deleted further down.
            const std::string key = get_fcn_decl(head);
            auto found = m_pending_methods.find(key);
            if (found == m_pending_methods.end())
                report(node, Compiler_error::UNDECLARED_OUTSIDE, key.c_str());
            else
                found->second = nullptr;
        }
        attach(owner);
        if (!m_use_new_semantic) {
            declarator->remove_child(qualifier);
            qualifier->delete_tree();
        }
        m_method = node;
        // The body is walked as if it stood inside the shader, so names declared in it get the
        // shader's prefix. Resetting to null afterwards is right because this point is reached
        // only when no shader was open.
        m_shader = owner;
        traverse_children(node);
        m_method = nullptr;
        m_shader = nullptr;
        return nullptr;
    }
    m_unit->m_global_declarations.append(node);
    m_global_function = node;
    traverse_children(node);
    m_global_function = nullptr;
    return nullptr;
}

// The surrounding context decides what a variable is: a local, a structure field, a shader input,
// output or member, or a global. Globals are accepted only in standard mode and are an error
// elsewhere.
St_node* Tree_traverser_prepass::traverse_variable_declaration(St_node* node)
{
    if (m_method || m_global_function)
        return traverse_children(node);
    St_node* specifiers = node->get_child(Ist::VARIABLE_SPECIFIERS);
    if (m_struct) {
        St_node* type = specifiers ? make_type_reference_explicit(specifiers, m_shader) : nullptr;
        std::unique_ptr<char[]> written(type ? type->build_type_name() : nullptr);
        std::string name = written ? written.get() : "";
        if (const char* base = map_typedef(name.c_str()))
            name = base;
        VSDK::IType* found = m_unit->lookup_base_type(name.c_str(), false);
        if (!found) {
            const char* data = type ? node_text(type) : nullptr;
            report(node, Compiler_error::UNKNOWN_TYPE, data ? data : name.c_str());
            return nullptr;
        }
        // Set just for the walk over the children, where traverse_declarator adds one field of
        // this type for each declared name.
        m_field_type = found;
        traverse_children(node);
        m_field_type = nullptr;
        return nullptr;
    }
    if (m_shader) {
        const St_node* simple = specifiers ? specifiers->get_child(Ist::SIMPLE_TYPE) : nullptr;
        // This text belongs to the type node, whose string is replaced when the children are
        // traversed. The checks and reports below therefore come before that call and show the
        // name as the source has it.
        const char* written = simple ? node_text(simple) : nullptr;
        const char* base = map_typedef(written);
        const char* resolved = base ? base : written;
        if (equals(m_block, "input")) {
            // The variable is recorded before the check, so a refused type is reported but the
            // shader still lists the input.
            m_shader->inputs.append(node);
            if (listed(NOT_AN_INPUT, resolved))
                report(node, Compiler_error::BAD_INPUT, written);
        } else if (equals(m_block, "output")) {
            m_shader->outputs.append(node);
            if (listed(NOT_AN_OUTPUT, resolved))
                report(node, Compiler_error::BAD_OUTPUT, written);
        } else {
            m_shader->members.append(node);
        }
        return traverse_children(node);
    }
    if (m_standard) {
        m_unit->m_global_declarations.append(node);
        return traverse_children(node);
    }
    report(node, Compiler_error::GLOBAL_VARIABLE, NO_TEXT);
    return nullptr;
}

// Shader kinds open a shader scope, and class or struct opens a structure scope. Structures may
// sit inside a shader and then carry its name, as in "S::Data", but neither kind may be placed
// inside a structure, nor a shader inside a shader.
St_node* Tree_traverser_prepass::traverse_class_declaration(St_node* node)
{
    const char* kind = node_text(node);
    if (is_shader_keyword(kind)) {
        if (m_shader || m_struct) {
            report(node, Compiler_error::NESTED_TYPE, NO_TEXT);
            return nullptr;
        }
        Compilation_unit::Shader_decl declaration;
        declaration.class_node = node;
        // The shader is stored before its body is walked, because the handlers for its variables
        // and methods write straight into the stored declaration through m_shader.
        Compilation_unit::Shader_decl* stored = add_shader_decl(declaration);
        m_shader = stored;
        traverse_children(node);
        if (stored->get_class_type() == Compilation_unit::Shader_decl::CLASS_TECHNIQUE)
            if (Compilation_unit::Shader_decl* parent =
                    m_unit->get_parent_shader_decl(stored->get_parent_spec_node()))
                if (parent != stored)
                    parent->add_technique(stored);
        m_shader = nullptr;
        return nullptr;
    }
    if (!equals(kind, "class") && !equals(kind, "struct") && !equals(kind, "union"))
        return nullptr;
    if (!node->has_children()) {
        report(node, Compiler_error::UNNAMED_STRUCT, NO_TEXT);
        return nullptr;
    }
    if (m_struct) {
        report(node, Compiler_error::NESTED_TYPE, NO_TEXT);
        return nullptr;
    }
    if (equals(kind, "union")) {
        report(node, Compiler_error::UNION_UNSUPPORTED, NO_TEXT);
        return nullptr;
    }
    const char* name = node_text(node->get_first_child());
    if (!name) {
        report(node, Compiler_error::UNNAMED_STRUCT, NO_TEXT);
        return nullptr;
    }
    // Type names written in the source are replaced by what their alias stands for, so a
    // structure named like an alias could never be named: refuse it as a second type.
    if (map_typedef(name)) {
        report(node, Compiler_error::REDEFINED_TYPE, name);
        return nullptr;
    }
    const std::string full = qualified(name);
    VSDK::Type_struct* type = VSDK::Type_struct::get_instance(full.c_str());
    m_struct = type;
    traverse_children(node);
    // The structure joins the unit's type table after its fields have been added. The local
    // reference is then given up.
    m_unit->m_type_definitions.add(type);
    type->release();
    m_struct = nullptr;
    return nullptr;
}

St_node* Tree_traverser_prepass::traverse_class_block(St_node* node)
{
    // The body of a structure is a class block as well and has no input, output or member label,
    // so the name check applies to shader blocks only.
    if (!m_struct) {
        const char* name = node_text(node);
        if (!equals(name, "input") && !equals(name, "output") && !equals(name, "member")) {
            report(node, Compiler_error::UNKNOWN_BLOCK, name ? name : "");
            m_block = nullptr;
            return nullptr;
        }
        m_block = name;
    }
    traverse_children(node);
    // A structure declared within an input block must leave m_block alone, or the variables
    // following it would be filed as plain members.
    if (!m_struct)
        m_block = nullptr;
    return nullptr;
}

// Deals with calls whose name is an alias. If the alias stands for a built-in type, the call
// becomes a constructor call: with Vec for float3, "Vec(x)" turns into a CONSTRUCTOR_CALL holding
// the type float3 and the arguments. For other types only the name is replaced.
St_node* Tree_traverser_prepass::traverse_function_call(St_node* node)
{
    const char* base = map_typedef(node_text(node));
    if (!base)
        return traverse_children(node);
    if (mod_syntax_tree && mod_syntax_tree->lookup_builtin_type(base)) {
        St_node* type = new St_node(Ist::SIMPLE_TYPE, *node);
        type->set_string_data(base);
        St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, *node);
        call->add_child(type);
        // The old node keeps its arguments, so the new call needs a copy; sharing them would put
        // the same nodes under two parents.
        if (const St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS))
            call->add_child(arguments->copy(true));
        traverse_children(call);
        return call;
    }
    const std::string copy = base;
    node->set_string_data(copy.c_str());
    return traverse_children(node);
}

// Rewrites a transform variable as a call, so that world_to_camera becomes get_transform("world",
// "camera"). The node is changed in place, and its data then holds a function id instead of a
// variable id. Other state variables keep their form.
St_node* Tree_traverser_prepass::traverse_state_variable(St_node* node)
{
    const int id = state_id_of(node);
    if (id >= FIRST_TRANSFORM && id < FIRST_TRANSFORM + 20 && mod_syntax_tree) {
        const char* const* spaces = TRANSFORM_SPACES[id - FIRST_TRANSFORM];
        const int function = mod_syntax_tree->function_name_to_state_func_id("get_transform");
        node->set_node_type(Ist::STATE_FUNCTION_REFERENCE);
        node->set_data(reinterpret_cast<const char*>(&function), 4);
        St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, *node);
        for (int i = 0; i < 2; ++i) {
            St_node* space = new St_node(Ist::STRING_LITERAL, *node);
            space->set_string_data(spaces[i]);
            arguments->add_child(space);
        }
        node->add_child(arguments);
    }
    return traverse_children(node);
}

St_node* Tree_traverser_prepass::traverse_enum_declaration(St_node* node)
{
    if (m_struct) {
        report(node, Compiler_error::NESTED_TYPE, NO_TEXT);
        return nullptr;
    }
    const char* name = node_text(node);
    if (!name)
        return nullptr;
    // Types are unique within a shader or within the global scope, so two shaders can each have an
    // enum of the same name.
    const std::string full = qualified(name);
    if (m_unit->m_type_definitions.lookup(full.c_str())) {
        report(node, Compiler_error::REDEFINED_TYPE, name);
        return nullptr;
    }
    VSDK::Type_enum* type = VSDK::Type_enum::get_instance(full.c_str());
    m_unit->m_type_definitions.add(type);
    Enum_type* record = new Enum_type(type, m_shader ? m_shader->get_shader_name() : nullptr);
    type->release();
    m_enum = record;
    // Numbering restarts for each enum, so a first member without a value gets 0.
    m_next_enum_value = 0;
    traverse_children(node);
    m_unit->m_enum_types.add(record);
    m_enum = nullptr;
    return nullptr;
}

St_node* Tree_traverser_prepass::traverse_enum_member(St_node* node)
{
    const char* name = node_text(node);
    if (!name || !m_enum)
        return nullptr;
    // The key has the shader's name but not the enum's, so two enums in one scope cannot share a
    // member name.
    const std::string full = qualified(name);
    if (m_unit->m_enum_values.lookup(full.c_str())) {
        report(node, Compiler_error::REDEFINED_ENUM_VALUE, name);
        return nullptr;
    }
    m_unit->m_enum_values.add(full.c_str(), m_enum);
    const St_node* given = node->get_first_child();
    // A minus sign arrives as a unary node around the literal, so it is noted here and the literal
    // itself is examined below.
    bool negative = false;
    if (given && given->get_node_type() == Ist::UNARY_EXPRESSION && given->get_first_child() &&
        given->get_first_child()->is_literal_node()) {
        const char* op = node_text(given);
        negative = op && op[0] == '-';
        given = given->get_first_child();
    }
    int value;
    if (!given || !given->is_literal_node()) {
        value = m_next_enum_value;
        m_next_enum_value = static_cast<int>(static_cast<unsigned>(value) + 1u);
    } else if (is_int_literal(given)) {
        const int parsed = given->parse_to_int();
        // Negation and increment are done unsigned because signed overflow would be undefined. A
        // member given -5 makes the next one -4, and one after 2147483647 wraps to the smallest
        // int.
        value = negative ? static_cast<int>(0u - static_cast<unsigned>(parsed)) : parsed;
        m_next_enum_value = static_cast<int>(static_cast<unsigned>(value) + 1u);
    } else {
        // The member still enters the enum, with value 0, so uses of its name resolve. The running
        // counter is not touched.
        report(node, Compiler_error::ENUM_NON_INTEGER, name);
        value = 0;
    }
    m_enum->add_member(name, value);
    return nullptr;
}

// Enters an alias together with its fully resolved base. After "typedef float A; typedef A B;" the
// entry for B holds "float", not "A", so map_typedef never has to follow a chain.
St_node* Tree_traverser_prepass::traverse_typedef(St_node* node)
{
    const St_node* type = St_node::get_type_child(node);
    if (!type)
        return nullptr;
    std::unique_ptr<char[]> written(type->build_type_name());
    const std::string old = written ? written.get() : "";
    const char* mapped = map_typedef(old.c_str());
    // The type must be an alias or already known to the unit. Checking now puts the error at the
    // typedef and not at each later use.
    if (!mapped && !m_unit->lookup_base_type(old.c_str(), false)) {
        const char* data = node_text(type);
        report(type, Compiler_error::UNKNOWN_QUALIFIED_TYPE, data ? data : old.c_str());
        return nullptr;
    }
    const St_node* alias_node = type->get_sibling();
    const char* alias = alias_node ? node_text(alias_node) : nullptr;
    if (!alias)
        return nullptr;
    if (m_typedef_index.count(alias)) {
        report(alias_node, Compiler_error::REDEFINED_IDENTIFIER, alias);
        return nullptr;
    }
    const std::string base = mapped ? mapped : old;
    const auto added = m_typedefs.emplace(alias, base).first;
    // The index holds the address of the stored base text, so an entry of m_typedefs must stay in
    // place as long as the index is in use. The sieve bit has to be set as well, or map_typedef
    // would reject the alias before looking it up.
    m_typedef_index.emplace(added->first, &added->second);
    m_alias_sieve.set(alias_sieve_bit(added->first));
    // The unit answers the alias by name too, for whoever reads types off the unit later.
    VSDK::IType* aliased = m_unit->lookup_base_type(base.c_str(), false);
    // An entry already in the unit under this name is kept, not replaced.
    if (aliased && !m_unit->m_type_definitions.lookup(alias)) {
        VSDK::IType* entry = VSDK::Type_alias::get_instance(aliased, alias, 0);
        m_unit->m_type_definitions.add(entry);
        entry->release();
    }
    return nullptr;
}

} // namespace SYNTAX_TREE
} // namespace QV
