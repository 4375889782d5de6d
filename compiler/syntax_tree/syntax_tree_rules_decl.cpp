// Rules of the declaration nodes: they lead the walk from the root to the statements, keep
// the class and function being checked, and choose the check mode of constructor and
// destructor bodies.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "compiler/vsdk/types.h"

#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

// These rules walk the declaration part of the syntax tree and keep the current class name,
// function name and return type in the Compilation_unit while the nodes below are checked.
// Class-like declarations go through class_scope, and the input, output and member blocks through
// class_block, which compares members with the class name set there. A function's declaration has
// to be checked before its body, because it stores the name and return type the body is checked
// under. Constructors and destructors share one helper that sets a void return type and restores
// the previous function afterwards.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

void check_children(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    for (St_node* child = node ? node->get_first_child() : nullptr; child;
         child = child->get_sibling())
        unit->check(mode, child);
}

// Child 0 is taken as the class name and child 1 as the list of blocks. With members_direct the
// walk goes one level deeper and hands over the children of each block, so the block nodes
// themselves are not passed to the unit. Otherwise each block is passed to the unit as a whole.
bool class_scope(Check_mode mode, Compilation_unit* unit, St_node* node, bool members_direct)
{
    const St_node* name = node->get_first_child();
    const char* text = name ? node_text(name) : nullptr;
    // A nameless class gets an empty string; the null test matters because a std::string must not
    // be assigned from a null pointer.
    unit->m_current_class = name && text ? text : "";
    St_node* blocks = node->get_child(1);
    if (blocks && members_direct) {
        for (St_node* block = blocks->get_first_child(); block; block = block->get_sibling())
            check_children(mode, unit, block);
    } else if (blocks) {
        check_children(mode, unit, blocks);
    }
    // The name is emptied rather than put back to an earlier value, so it holds only while the
    // children of this class are walked.
    unit->m_current_class.clear();
    return true;
}

// The parameter unsized is both switch and message: with null, unsized arrays are accepted,
// otherwise its text is reported. The class name compared against is the one class_scope has set,
// so the rule depends on running inside it.
bool class_block(Check_mode mode, Compilation_unit* unit, St_node* node, const char* unsized)
{
    for (St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
        if (child->get_node_type() == Ist::VARIABLE_DECLARATION) {
            if (node_declares_name(unit, child, unit->m_current_class))
                report_rule(unit, child, Compiler_error::MEMBER_NAMED_AS_CLASS,
                            unit->m_current_class.c_str(), 0);
            if (unsized && node_declares_unsized_array(unit, child))
                report_rule(unit, child, Compiler_error::FREE_TEXT, unsized, 0);
        }
        // The member is still walked after a report, so errors inside its declaration come out as
        // well.
        unit->check(mode, child);
    }
    return true;
}

// A return in the body is checked as one of a void function named after the constructor or
// destructor; the function checked before it is current again afterwards.
bool ctor_dtor_definition(Compilation_unit* unit, St_node* node)
{
    const St_node* declaration = node->get_first_child();
    // The mode comes from the declaration's own text: "const" selects the const mode, anything
    // else the uniform mode. The mode handed to the two callers is ignored.
    const Check_mode mode = text_is(declaration, "const") ? CHECK_MODE_CONST : CHECK_MODE_UNIFORM;
    const std::string function = unit->m_current_function;
    RefPointer<IType> result = unit->m_current_return_type;
    const char* name = declaration ? declaration->get_name() : nullptr;
    unit->m_current_function = name ? name : "";
    unit->m_current_return_type =
        RefPointer<IType>(VSDK::Type_atomic::get_instance(VSDK::IType_atomic::CODE_VOID));
    // Name and return type must be in place before this call, since child 1, the body, is checked
    // against them.
    unit->check(mode, node->get_child(1));
    unit->m_current_function = function;
    unit->m_current_return_type = result;
    return true;
}

} // namespace

// One declaration can introduce several names, so each is compared: for "float a, b" the name "b"
// matches at the second identifier. A missing declaration or list gives false.
bool node_declares_name(const Compilation_unit*, const St_node* declaration,
                        const std::string& name)
{
    const St_node* list = declaration ? declaration->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
    for (const St_node* id = list ? list->get_first_child() : nullptr; id; id = id->get_sibling())
        if (id->get_node_type() == Ist::INIT_IDENTIFIER && text_is(id, name.c_str()))
            return true;
    return false;
}

// A name counts if its own brackets are empty and no array literal follows, or if its type is
// itself an unsized array. So "int a[]" is found by the first test, while a literal rules out the
// first test only and the type is still asked.
bool node_declares_unsized_array(const Compilation_unit* unit, const St_node* declaration)
{
    const St_node* list = declaration ? declaration->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
    for (const St_node* id = list ? list->get_first_child() : nullptr; id;
         id = id->get_sibling()) {
        if (id->get_node_type() != Ist::INIT_IDENTIFIER)
            continue;
        const St_node* dimension = id->get_child(Ist::ARRAY_DIMENSION);
        if (dimension && !dimension->get_first_child() && !id->get_child(Ist::ARRAY_LITERAL))
            return true;
        if (type_declares_unsized_array(get_type(unit, id)))
            return true;
    }
    return false;
}

bool check_declaration_list(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    check_children(mode, unit, node);
    return true;
}

// Walks no children; it only prepares the state for the body. The parts of child 1 are joined with
// "::", so parts "A" and "f" give "A::f".
bool check_function_declaration(Check_mode, Compilation_unit* unit, St_node* node)
{
    std::string name;
    const St_node* declarator = node->get_child(1);
    for (const St_node* part = declarator ? declarator->get_first_child() : nullptr; part;
         part = part->get_sibling()) {
        if (part != declarator->get_first_child())
            name += "::";
        const char* text = node_text(part);
        name += text ? text : "";
    }
    unit->m_current_function = name;
    IType* type = get_type(unit, node);
    // The raw pointer gets a reference of its own before RefPointer takes it over. The void type
    // in ctor_dtor_definition is wrapped directly, without this extra step.
    if (type)
        type->reference();
    unit->m_current_return_type = RefPointer<IType>(type);
    return true;
}

bool check_function_definition(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // The order matters: check_function_declaration stores the function name and return type, and
    // the body in child 1 relies on them.
    unit->check(mode, node->get_first_child());
    unit->check(mode, node->get_child(1));
    return true;
}

bool check_constructor_definition(Check_mode, Compilation_unit* unit, St_node* node)
{
    return ctor_dtor_definition(unit, node);
}

bool check_destructor_definition(Check_mode, Compilation_unit* unit, St_node* node)
{
    return ctor_dtor_definition(unit, node);
}

bool check_variable_declaration(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // Only the declared names are walked; other children, such as the type, are passed over.
    St_node* list = node->get_child(Ist::INIT_IDENTIFIER_LIST);
    for (St_node* id = list ? list->get_first_child() : nullptr; id; id = id->get_sibling())
        if (id->get_node_type() == Ist::INIT_IDENTIFIER)
            unit->check(mode, id);
    return true;
}

bool check_enum_declaration(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    check_children(mode, unit, node);
    return true;
}

bool check_shader_declaration(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // If the node's text is another word, the result is false and class_scope does not run,
    // leaving the current class untouched.
    return text_is(node, "shader") && class_scope(mode, unit, node, false);
}

bool check_brdf_declaration(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    return text_is(node, "brdf") && class_scope(mode, unit, node, false);
}

bool check_struct_declaration(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    return text_is(node, "struct") && class_scope(mode, unit, node, true);
}

bool check_input_block(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // Null lets inputs be unsized arrays, which the output and member blocks refuse.
    return text_is(node, "input") && class_block(mode, unit, node, nullptr);
}

bool check_output_block(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    return text_is(node, "output") &&
           class_block(mode, unit, node, "outputs may not be unsized arrays");
}

bool check_member_block(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    return text_is(node, "member") &&
           class_block(mode, unit, node, "members may not be unsized arrays");
}

} // namespace SYNTAX_TREE
} // namespace QV
