// The programming-interface bases a syntax-tree node is handed out through.
#pragma once

#include "compiler/vsdk/itype.h"

namespace QV {
namespace SYNTAX_TREE {
// Being declared here is enough for the pointer that get_declaration returns, so this header does
// not pull in the definition of the class.
class Declaration;
}
namespace VSDK {

// One interface serves every kind of node. A reader asks get_node_type first and then picks the
// value accessor or the children that fit, without casting to a class per kind.
class ISyntax_tree : public Interface {
public:
    // Stored in serialised trees: the numbers must never change.
    enum Node_type {
        // This is the one number written out; the rest count up from it in the order listed, so
        // IDENTIFIER is 1 and ARRAY_DIMENSION is 4. Inserting, removing or reordering a kind
        // shifts the number of each one after it, and a stored tree would then read back as other
        // kinds.
        DECLARATION_LIST = 0,
        IDENTIFIER,
        INIT_IDENTIFIER_LIST,
        INIT_IDENTIFIER,
        ARRAY_DIMENSION,
        ARRAY_LITERAL,
        FUNCTION_DECLARATION,
        FUNCTION_DECLARATOR,
        PARAMETER_LIST,
        PARAMETER_DECLARATION,
        PARAMETER_MODE,
        FUNCTION_DEFINITION,
        VARIABLE_DECLARATION,
        VARIABLE_SPECIFIERS,
        TYPE_MODIFIER,
        STORAGE_CLASS_SPECIFIER,
        SIMPLE_TYPE,
        NESTED_TYPE,
        CLASS_DECLARATION,
        CLASS_BLOCK_LIST,
        CLASS_BLOCK,
        SUPERCLASS,
        BLOCK,
        CONDITIONAL_STATEMENT,
        CONDITION,
        EXPRESSION_STATEMENT,
        DO_WHILE_LOOP,
        WHILE_LOOP,
        FOR_LOOP,
        FOREACH_LOOP,
        RETURN_STATEMENT,
        BREAK_STATEMENT,
        CONTINUE_STATEMENT,
        FOR_INIT,
        FOR_CONDITION,
        FOR_ITERATOR,
        EXPRESSION_LIST,
        ASSIGNMENT_EXPRESSION,
        CONDITIONAL_EXPRESSION,
        OR_EXPRESSION,
        XOR_EXPRESSION,
        AND_EXPRESSION,
        EQUALITY_EXPRESSION,
        RELATIONAL_EXPRESSION,
        ADDITIVE_EXPRESSION,
        MULTIPLICATIVE_EXPRESSION,
        PRE_INCREMENT_EXPRESSION,
        PRE_DECREMENT_EXPRESSION,
        UNARY_EXPRESSION,
        POST_INCREMENT_EXPRESSION,
        POST_DECREMENT_EXPRESSION,
        SELECTION_EXPRESSION,
        INDEX_EXPRESSION,
        UNIFORM_OPERATOR_EXPRESSION,
        FUNCTION_CALL,
        METHOD_CALL,
        CONSTRUCTOR_CALL,
        CALL_ARGUMENTS,
        // Integer literals have three kinds, one per notation, so a test for one of them alone
        // misses the other two.
        INT_LITERAL_DEC,
        INT_LITERAL_OCT,
        INT_LITERAL_HEX,
        SCALAR_LITERAL,
        HALF_LITERAL,
        DOUBLE_LITERAL,
        BOOL_LITERAL,
        STRING_LITERAL,
        ENUM_MEMBER_REFERENCE,
        VARIABLE_ID,
        MEMBER_VARIABLE_ID,
        STATE_VARIABLE_REFERENCE,
        STATE_FUNCTION_REFERENCE,
        ENUM_DECLARATION,
        ENUM_MEMBER,
        SWITCH_STATEMENT,
        SWITCH_CASE,
        SWITCH_DEFAULT,
        ANNOTATION_BLOCK,
        IMPORT_DECLARATION,
        TYPEDEF,
        SKIP_STATEMENT,
        CONSTRUCTOR_DEFINITION,
        CONSTRUCTOR_DECLARATION,
        DESTRUCTOR_DEFINITION,
        DESTRUCTOR_DECLARATION,
        EXTERNAL_NAME,
        // One past the last kind and not a kind itself: EXTERNAL_NAME is 84, so this is 85. A new
        // kind belongs directly before it, which leaves the stored numbers alone and raises just
        // this one.
        NODE_TYPE_COUNT
    };

    virtual Node_type get_node_type() const = 0;
    virtual int get_data_size() const = 0;
    // The pointer carries neither type nor length: get_data_size has to be asked as well, and the
    // reader must know how the bytes are laid out.
    virtual const void* get_data() const = 0;
    virtual IType* get_type() const = 0;
    virtual bool get_bool_value() const = 0;
    virtual int get_int_value() const = 0;
    virtual double get_scalar_value() const = 0;
    virtual const char* get_string_value() const = 0;
    virtual int get_child_count() const = 0;
    virtual ISyntax_tree* get_child(int index) const = 0;
    // A caller that does more with the result than pass the pointer on needs the full class
    // definition.
    virtual SYNTAX_TREE::Declaration* get_declaration() const = 0;
    virtual void add_child(ISyntax_tree* child) = 0;
    virtual void set_data(int size, void* data) = 0;
    virtual void set_bool_data(bool value) = 0;
    virtual void set_int_data(int value) = 0;
    virtual void set_scalar_data(double value) = 0;
    virtual void set_string_data(const char* text) = 0;
    virtual int get_line() const = 0;
    virtual const char* get_file() const = 0;
    virtual ISyntax_tree* set_child(int index, ISyntax_tree* node) = 0;
    virtual ISyntax_tree* acquire_child(int index) = 0;
};

} // namespace VSDK
} // namespace QV

namespace QV {
namespace VSDK {

// A named thing of a compiled unit as callers outside the compiler see it. Declarations live
// as long as their unit's environment: reference and release change nothing.
class IDeclaration : public Interface {
public:
    virtual const char* get_id() const = 0;
    virtual int get_scope_depth() const = 0;
    virtual bool is_global() const = 0;
    virtual bool is_input() const = 0;
    virtual bool is_output() const = 0;
    virtual bool is_member() const = 0;
    virtual bool is_local() const = 0;
    virtual bool is_function() const = 0;
    virtual bool is_native() const = 0;
    virtual bool is_method() const = 0;
    virtual bool is_parameter() const = 0;
    virtual bool is_array() const = 0;
    virtual bool is_deprecated() const = 0;
    virtual bool is_const_reference() const = 0;
    virtual bool is_dynamic() const = 0;
    virtual bool has_mode_in() const = 0;
    virtual bool has_mode_out() const = 0;
    virtual int get_size() const = 0;
    virtual int get_position() const = 0;
    virtual IType* get_type() const = 0;
    // Unsigned, unlike the int counts of the type interfaces: for a count of 0,
    // get_parameter_count() - 1 wraps to 4294967295 instead of giving -1, so test for 0 before
    // counting down.
    virtual unsigned get_parameter_count() const = 0;
    virtual IDeclaration* get_parameter(unsigned index) const = 0;
    // Not const, so the tree cannot be reached through a const IDeclaration.
    virtual ISyntax_tree* get_syntax_tree() = 0;
    virtual bool is_static() const = 0;
    virtual int get_variadic() const = 0;

protected:
    // Protected, so a caller cannot delete a declaration through this interface; its lifetime
    // stays with the environment.
    ~IDeclaration() override {}
};

} // namespace VSDK
} // namespace QV
