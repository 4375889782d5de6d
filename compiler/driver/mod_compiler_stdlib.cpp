// The standard-library declarations: operators, constructors, conversions, textures and
// samplers, intrinsic functions and state variables, built as a syntax tree from lists in
// code. The lists' iteration order is the order of the declarations.
#include "compiler/driver/mod_compiler.h"

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace QV {
namespace COMPILER {

using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Ist;
// The order of names in such a list becomes the order of the declarations made from it, so
// reordering a list reorders the library.
typedef Mod_compiler::Type_names Names;

namespace {

// Carried as the file name by every node that make() builds; the root itself is created with
// "standard" instead.
const char FILE_NAME[] = "stdlib.kvd";

// Tens of thousands of nodes name the same file: each takes it from one node that named it
// once, not by looking the name up again. Never freed, as nodes made from it may outlive
// every other static.
const St_node& file_node()
{
    // A function-local static is initialised once, even if several threads arrive here together.
    // Only the pointer is static, so no destructor runs for the node at exit.
    static const St_node* const node = new St_node(Ist::DECLARATION_LIST, FILE_NAME);
    return *node;
}

// Builds one node of the library and hands it over as a raw pointer, which the caller attaches to
// a parent or returns. Null data leaves the node without any, as for pure list nodes; an empty
// string still counts as data and is set.
St_node* make(Ist::Node_type type, const char* data)
{
    // Held by a unique_ptr until the data is set, so that an exception from set_data does not leak
    // the node.
    std::unique_ptr<St_node> node(new St_node(type, file_node()));
    if (data)
        node->set_data(data, -1);
    return node.release();
}

// The library's list grows to thousands of declarations, and a node finds its last child by
// walking its list: while the library is built, appends to its list start from the end the
// previous append left. Other lists are appended to as usual.
struct Library_list {
    // The list being built. append() compares it by address with the list it is given, so other
    // lists never use the stored end.
    St_node* list;
    // The value the latest append_child call returned, passed back in as the starting point of the
    // next one. Null until the first append.
    St_node* last;
};
// One per thread, so libraries built on different threads do not disturb each other's end
// position. Null when no Building_library is alive on this thread.
thread_local Library_list* t_library_list = nullptr;

// Scope guard that turns on the fast path of append() for one list. It does not own the list,
// which outlives it. While it is alive, children should reach that list through append(), since a
// child added directly would not move the stored end.
class Building_library {
public:
    // Saves the entry that was active before, so guards may nest: the inner list gets the fast
    // path until its guard ends, then the outer one resumes from its own stored end.
    explicit Building_library(St_node* list) : m_previous(t_library_list), m_entry{list, nullptr}
    {
        // Points into this very object, which is why the class cannot be copied: a copy's
        // destructor would reset the pointer while the original is still building.
        t_library_list = &m_entry;
    }
    ~Building_library() { t_library_list = m_previous; }
    Building_library(const Building_library&) = delete;
    Building_library& operator=(const Building_library&) = delete;

private:
    // Entry of the enclosing guard on this thread, or null for the outermost; put back by the
    // destructor.
    Library_list* m_previous;
    Library_list m_entry;
};

// Every declaration made by the helpers below enters its list here. The fast path applies only
// when the list is the one the active guard names; the public make_ functions, called with some
// other list, fall back to add_child and need no guard.
void append(St_node* list, St_node* child)
{
    Library_list* building = t_library_list;
    if (building && building->list == list)
        building->last = list->append_child(child, building->last);
    else
        list->add_child(child);
}

// "RxC", as matrix types are spelt.
std::string dimensions(int rows, int columns)
{
    return std::to_string(rows) + "x" + std::to_string(columns);
}

// V(B): B2, B3, B4.
Names vectors(const std::string& base)
{
    return {base + "2", base + "3", base + "4"};
}

// F(B): V(B), then B.
Names with_scalar(const std::string& base)
{
    return vectors(base) + Names{base};
}

// M(B): B2x2 .. B4x4, rows outer.
Names matrices(const std::string& base)
{
    // Rows vary slowest: float2x2, float2x3, float2x4, float3x2 and so on to float4x4, nine names
    // in all. None of them equals the base, so there is no scalar entry as in with_scalar().
    Names names;
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c)
            names.push_back(base + dimensions(r, c));
    return names;
}

// One matrix type name, rows first: matrix("float", 3, 2) is "float3x2", with three rows and two
// columns.
std::string matrix(const std::string& base, int rows, int columns)
{
    return base + dimensions(rows, columns);
}

// Size 1 gives the base itself, so vector("float", 1) is "float" and not "float1". The texture
// lookups rely on this for their one-dimensional coordinate.
std::string vector(const std::string& base, int size)
{
    return size == 1 ? base : base + std::to_string(size);
}

// Both parts are owned strings, so names put together on the fly, such as "p_0", stay alive until
// the declaration is built.
typedef std::vector<std::pair<std::string, std::string>> Parameters; // type, name

// A declaration with parameters of mode "in".
void add(St_node* list, const std::string& result, const std::string& name,
         const Parameters& parameters)
{
    // Passes count 0 because the number of parameters is known only at run time and cannot be
    // spread over variadic arguments. The parameter list is attached afterwards, giving the same
    // child order as the variadic route.
    St_node* declaration = Mod_compiler::make_function_declaration(result.c_str(), name.c_str(), 0);
    // With no parameters the declaration gets no PARAMETER_LIST child at all, the same shape
    // make_function_declaration gives for count 0.
    if (!parameters.empty()) {
        St_node* parameter_list = make(Ist::PARAMETER_LIST, nullptr);
        for (const auto& parameter : parameters)
            parameter_list->add_child(
                Mod_compiler::make_parameter(parameter.first.c_str(), parameter.second.c_str(), "in"));
        declaration->add_child(parameter_list);
    }
    append(list, declaration);
}

// A declaration whose first parameter has the given mode.
void add_first_mode(St_node* list, const std::string& result, const std::string& name,
                    const char* mode, const Parameters& parameters)
{
    // Created without a check for emptiness, unlike in add(): operators that write to their first
    // operand have at least that one parameter.
    St_node* parameter_list = make(Ist::PARAMETER_LIST, nullptr);
    for (size_t k = 0; k < parameters.size(); ++k)
        parameter_list->add_child(Mod_compiler::make_parameter(
            parameters[k].first.c_str(), parameters[k].second.c_str(), k == 0 ? mode : "in"));
    St_node* declaration = Mod_compiler::make_function_declaration(result.c_str(), name.c_str(), 0);
    declaration->add_child(parameter_list);
    append(list, declaration);
}

// A declaration with an explicit mode per parameter.
void add_modes(St_node* list, const std::string& result, const std::string& name,
               const std::vector<std::tuple<std::string, std::string, const char*>>& parameters)
{
    // Used where an output is not the first parameter, as in modf and sincos. The modes are plain
    // pointers, so they must outlast the call; the callers pass literals.
    St_node* parameter_list = make(Ist::PARAMETER_LIST, nullptr);
    for (const auto& p : parameters)
        parameter_list->add_child(Mod_compiler::make_parameter(
            std::get<0>(p).c_str(), std::get<1>(p).c_str(), std::get<2>(p)));
    St_node* declaration = Mod_compiler::make_function_declaration(result.c_str(), name.c_str(), 0);
    declaration->add_child(parameter_list);
    append(list, declaration);
}

// The target is "out", not "inout", because plain assignment does not read the old value. The
// result has the target's type, so assignment(list, "float3", "float") declares float3
// operator=(out float3 x, in float y).
void assignment(St_node* list, const std::string& target, const std::string& source)
{
    add_first_mode(list, target, "operator=", "out", {{target, "x"}, {source, "y"}});
}

// The target is "inout" because the operator reads the old value before it writes the new one. The
// result type is passed separately, though the callers here give the target's type.
void compound(St_node* list, const std::string& result, const std::string& op,
              const std::string& target, const std::string& source)
{
    add_first_mode(list, result, op, "inout", {{target, "x"}, {source, "y"}});
}

// Argument order is list, result, operator, left, right. All are strings, so swapped arguments
// compile without complaint and declare a different overload.
void binary(St_node* list, const std::string& result, const std::string& op,
            const std::string& left, const std::string& right)
{
    add(list, result, op, {{left, "x"}, {right, "y"}});
}

// ---------------------------------------------------------------------------------------------
// Operators

void add_operators(St_node* root, const Names& mat)
{
    // 1. Equality.
    for (const char* op : {"operator==", "operator!="}) {
        // Scalars compare only with their own type. A mixed pair such as int and float has no
        // overload here.
        for (const char* s : {"bool", "int", "half", "float", "double"})
            binary(root, "bool", op, s, s);
        for (int n = 2; n <= 4; ++n)
            for (const char* b : {"bool", "int", "float", "half", "double"}) {
                // Vectors compare component by component, so the result is a bool vector of the
                // same size. For int3 this gives bool3 from (int3, int3), (int, int3) and (int3,
                // int). Matrices and strings, below, give a single bool.
                const std::string t = vector(b, n);
                const std::string r = vector("bool", n);
                binary(root, r, op, t, t);
                binary(root, r, op, b, t);
                binary(root, r, op, t, b);
            }
        for (const std::string& m : mat)
            binary(root, "bool", op, m, m);
        binary(root, "bool", op, "String", "String");
    }
    // 2. Relational.
    for (const char* op : {"operator<", "operator<=", "operator>", "operator>="}) {
        // No bool here or in the vector loops below: bools can be tested for equality but have no
        // order.
        for (const char* s : {"int", "float", "half", "double"})
            binary(root, "bool", op, s, s);
        for (int n = 2; n <= 4; ++n) {
            const std::string r = vector("bool", n);
            for (const char* b : {"int", "half", "float", "double"})
                binary(root, r, op, vector(b, n), vector(b, n));
            // A second pass over the same bases, not merged into the one above: merging would keep
            // the same set of overloads but interleave them, changing the declaration order.
            for (const char* b : {"int", "half", "float", "double"}) {
                binary(root, r, op, b, vector(b, n));
                binary(root, r, op, vector(b, n), b);
            }
        }
        binary(root, "bool", op, "String", "String");
    }
    // 3. Logical.
    for (const char* t : {"bool2", "bool3", "bool4", "bool"}) {
        add(root, t, "operator!", {{t, "x"}});
        for (const char* op : {"operator&&", "operator||", "operator^^"}) {
            binary(root, t, op, t, t);
            // For plain bool the two mixed forms would repeat the (bool, bool) overload just
            // added, so they are made for the vectors only. bool2 gets three overloads per
            // operator, bool gets one.
            if (std::strcmp(t, "bool") != 0) {
                binary(root, t, op, "bool", t);
                binary(root, t, op, t, "bool");
            }
        }
    }
    // 4. Remainder.
    Mod_compiler::make_binary_operator_declarations(with_scalar("int"), "operator%", "int", root);
    // Over int2, int3, int4 and int this adds seven overloads: two for each vector, one for the
    // scalar. The binary form above adds ten.
    Mod_compiler::make_assignment_operator_declarations(with_scalar("int"), "operator%=", "int",
                                                        root);
    // 5. Increment and decrement.
    const Names num =
        with_scalar("int") + with_scalar("half") + with_scalar("float") + with_scalar("double");
    // The overloads with an extra int follow the C++ convention, where an unused int parameter
    // tells the postfix form from the prefix one. Both take the operand as "inout".
    for (const std::string& t : num) {
        add_first_mode(root, t, "operator++", "inout", {{t, "n"}});
        add_first_mode(root, t, "operator--", "inout", {{t, "n"}});
        add_first_mode(root, t, "operator++", "inout", {{t, "n"}, {"int", "dummy"}});
        add_first_mode(root, t, "operator--", "inout", {{t, "n"}, {"int", "dummy"}});
    }
    // 6. Plain assignment.
    for (const std::string& t : with_scalar("bool") + num)
        assignment(root, t, t);
    // Assigning a scalar to a vector, such as float3 from float. It runs over vectors(), not
    // with_scalar(), because float from float is already declared by the loop above.
    for (const char* b : {"bool", "int", "double", "float", "half"})
        for (const std::string& t : vectors(b))
            assignment(root, t, b);
    for (const std::string& m : mat)
        assignment(root, m, m);
    // 7. Products and scaling.
    const char* const reals[] = {"half", "float", "double"};
    // Matrix product: the left operand's columns must equal the right operand's rows, which the
    // shared k enforces. With r = 2, k = 3, c = 4 it declares float2x4 from float2x3 and float3x4.
    // Each base gets 27 overloads.
    for (const char* b : reals)
        for (int r = 2; r <= 4; ++r)
            for (int k = 2; k <= 4; ++k)
                for (int c = 2; c <= 4; ++c)
                    binary(root, matrix(b, r, c), "operator*", matrix(b, r, k), matrix(b, k, c));
    // Matrix times column vector: the vector has as many components as the matrix has columns, the
    // result as many as it has rows. For r = 3, c = 2, float3x2 times float2 gives float3.
    for (const char* b : reals)
        for (int r = 2; r <= 4; ++r)
            for (int c = 2; c <= 4; ++c)
                binary(root, vector(b, r), "operator*", matrix(b, r, c), vector(b, c));
    for (const char* b : reals)
        for (int r = 2; r <= 4; ++r)
            for (int c = 2; c <= 4; ++c) {
                // Row vector times matrix: the sizes swap roles, so float2 times float2x3 gives
                // float3.
                binary(root, vector(b, c), "operator*", vector(b, r), matrix(b, r, c));
                // The in-place form needs a result of the target's own size, which holds only for
                // square matrices. Without the test, float2 would be multiplied by a float2x3
                // whose result does not fit back into it.
                if (r == c)
                    compound(root, vector(b, r), "operator*=", vector(b, r), matrix(b, r, r));
            }
    // Scaling is declared here by hand, and section 9 leaves out operator*, because the general
    // helper would also pair each matrix type with itself. For square types that repeats a product
    // from above; for float2x3 times float2x3 no matrix product exists.
    for (const char* b : reals)
        for (const std::string& m : matrices(b)) {
            binary(root, m, "operator*", m, b);
            binary(root, m, "operator*", b, m);
        }
    // Square matrices only, for the same reason of size: the product has to fit into the left
    // operand. Scaling by a scalar, in the next loop, keeps the shape and so covers all nine.
    for (int n = 2; n <= 4; ++n)
        for (const char* b : reals)
            compound(root, matrix(b, n, n), "operator*=", matrix(b, n, n), matrix(b, n, n));
    for (const char* b : reals)
        for (const std::string& m : matrices(b))
            compound(root, m, "operator*=", m, b);
    // 8. Arithmetic on vectors and scalars.
    for (const char* op : {"operator+", "operator-", "operator*", "operator/"})
        for (const char* b : {"int", "half", "float", "double"})
            Mod_compiler::make_binary_operator_declarations(with_scalar(b), op, b, root);
    // 9. Arithmetic on matrices.
    for (const char* b : reals)
        for (const char* op : {"operator+", "operator-", "operator/"})
            Mod_compiler::make_binary_operator_declarations(matrices(b), op, b, root);
    // 10. Compound assignment on vectors and scalars.
    for (const char* op : {"operator+=", "operator-=", "operator*=", "operator/="})
        for (const char* b : {"int", "half", "float", "double"})
            Mod_compiler::make_assignment_operator_declarations(with_scalar(b), op, b, root);
    // 11. Compound assignment on matrices.
    for (const char* b : reals)
        for (const char* op : {"operator+=", "operator-=", "operator/="})
            Mod_compiler::make_assignment_operator_declarations(matrices(b), op, b, root);
    // 12. One-operand plus and minus.
    Mod_compiler::make_unary_operator_declarations(num, "operator+", root);
    // Like operator+ above, this covers the numeric scalars and vectors. Bool and the matrix types
    // are not in the list.
    Mod_compiler::make_unary_operator_declarations(num, "operator-", root);
}

// ---------------------------------------------------------------------------------------------
// Constructors and value types

void add_scalar_constructors(St_node* root)
{
    // Each row is a result type and the parameter types it can be built from, one constructor per
    // pair. A constructor is an ordinary function declaration whose name equals its result type.
    // Only bool also accepts object types such as textures, Shader and Bsdf.
    const std::vector<std::pair<const char*, std::vector<const char*>>> rows = {
        {"bool",
         {"bool", "int", "float", "half", "double", "texture1D", "texture2D", "texture3D",
          "textureCUBE", "Particle_map", "Light_profile", "Shader", "Bsdf"}},
        {"int", {"int", "bool", "float", "half", "double"}},
        {"half", {"float", "half", "double", "bool", "int"}},
        {"float", {"float", "half", "double", "bool", "int"}},
        {"double", {"float", "half", "double", "bool", "int"}},
    };
    // Makes 33 declarations: 13 for bool and five for each of the four numeric types. Each row
    // includes its own type, which gives the copy constructor.
    for (const auto& row : rows)
        for (const char* parameter : row.second)
            add(root, row.first, row.first, {{parameter, "x"}});
}

// Spectrum converts both ways with float3 and float4, by constructor and by assignment, while from
// float there is only a constructor. These float3 and float4 constructors come in addition to the
// ones from add_vector_constructors().
void add_spectrum(St_node* root)
{
    const std::string s = "Spectrum";
    add(root, s, s, {{s, "x"}});
    add(root, s, s, {{"float", "x"}});
    add(root, s, s, {{"float3", "x"}});
    add(root, "float3", "float3", {{s, "x"}});
    add(root, s, s, {{"float4", "x"}});
    add(root, "float4", "float4", {{s, "x"}});
    assignment(root, s, s);
    assignment(root, s, "float4");
    assignment(root, "float4", s);
    assignment(root, s, "float3");
    assignment(root, "float3", s);
    // Operator, left type, right type; the result is Spectrum even where one side is Color or
    // float. The pairs are spelt out because the set is not regular: float may stand on the left
    // of operator- and operator*, but not of operator/ or operator+.
    const std::vector<std::tuple<const char*, const char*, const char*>> mixed = {
        {"operator/", "Spectrum", "Spectrum"}, {"operator/", "Spectrum", "Color"},
        {"operator/", "Color", "Spectrum"},    {"operator/", "Spectrum", "float"},
        {"operator+", "Spectrum", "Spectrum"}, {"operator+", "Spectrum", "Color"},
        {"operator+", "Color", "Spectrum"},    {"operator-", "Spectrum", "Spectrum"},
        {"operator-", "Spectrum", "Color"},    {"operator-", "Color", "Spectrum"},
        {"operator-", "Spectrum", "float"},    {"operator-", "float", "Spectrum"},
        {"operator*", "Spectrum", "Spectrum"}, {"operator*", "Spectrum", "Color"},
        {"operator*", "Color", "Spectrum"},    {"operator*", "Spectrum", "float"},
        {"operator*", "float", "Spectrum"},
    };
    for (const auto& m : mixed)
        binary(root, s, std::get<0>(m), std::get<1>(m), std::get<2>(m));
    // Operator, target, source. The result follows the target, so Color /= Spectrum yields Color,
    // whereas the binary Color / Spectrum above yields Spectrum.
    const std::vector<std::tuple<const char*, const char*, const char*>> compounds = {
        {"operator/=", "Spectrum", "Spectrum"}, {"operator/=", "Spectrum", "Color"},
        {"operator/=", "Spectrum", "float"},    {"operator/=", "Color", "Spectrum"},
        {"operator+=", "Spectrum", "Spectrum"}, {"operator+=", "Spectrum", "Color"},
        {"operator+=", "Color", "Spectrum"},    {"operator-=", "Spectrum", "Spectrum"},
        {"operator-=", "Spectrum", "Color"},    {"operator-=", "Color", "Spectrum"},
        {"operator*=", "Spectrum", "Spectrum"}, {"operator*=", "Spectrum", "Color"},
        {"operator*=", "Spectrum", "float"},    {"operator*=", "Color", "Spectrum"},
    };
    for (const auto& c : compounds)
        compound(root, std::get<1>(c), std::get<0>(c), std::get<1>(c), std::get<2>(c));
    binary(root, "bool", "operator==", s, s);
    binary(root, "bool", "operator!=", s, s);
}

void add_handles(St_node* root, const Names& val, const Names& mat)
{
    // Ray gets a copy constructor and one from two float3 values, but no constructor without
    // parameters, so it does not go through plain() below.
    add(root, "Ray", "Ray", {{"Ray", "r"}});
    add(root, "Ray", "Ray", {{"float3", "o"}, {"float3", "d"}});
    assignment(root, "Ray", "Ray");
    binary(root, "bool", "operator==", "Ray", "Ray");
    binary(root, "bool", "operator!=", "Ray", "Ray");
    // The pair shared by many of these types: a constructor without parameters and a copy
    // constructor. Assignment and comparison are added separately, since the option and iterator
    // types get no equality operators.
    auto plain = [root](const char* t) {
        add(root, t, t, {});
        add(root, t, t, {{t, "x"}});
    };
    for (const char* t :
         {"Trace_options", "Occlusion_options", "Irradiance_options", "Light_iterator_options"}) {
        plain(t);
        assignment(root, t, t);
    }
    for (const char* t : {"Shader", "Bsdf"}) {
        plain(t);
        assignment(root, t, t);
        binary(root, "bool", "operator==", t, t);
        binary(root, "bool", "operator!=", t, t);
    }
    plain("Light_iterator");
    // The extra constructor from options comes after the plain pair and before the assignment,
    // which keeps all constructors of the type together.
    add(root, "Light_iterator", "Light_iterator", {{"Light_iterator_options", "options"}});
    assignment(root, "Light_iterator", "Light_iterator");
    add(root, "Sample_iterator", "Sample_iterator", {});
    add(root, "Sample_iterator", "Sample_iterator", {{"int", "n"}});
    add(root, "Sample_iterator", "Sample_iterator", {{"Sample_iterator", "x"}});
    assignment(root, "Sample_iterator", "Sample_iterator");
    add(root, "String", "String", {});
    add(root, "String", "String", {{"String", "s"}});
    // One String constructor for each scalar, vector and matrix type, plus Spectrum and Ray: 20 +
    // 27 + 2 = 49. String itself is not in these lists, so the copy constructor above is not
    // repeated.
    for (const std::string& t : val + mat + Names{"Spectrum", "Ray"})
        add(root, "String", "String", {{t, "x"}});
    binary(root, "String", "operator+", "String", "String");
    assignment(root, "String", "String");
    compound(root, "String", "operator+=", "String", "String");
    add(root, "Light_profile", "Light_profile", {});
    add(root, "Light_profile", "Light_profile", {{"String", "y"}});
    add(root, "Light_profile", "Light_profile", {{"Light_profile", "x"}});
    assignment(root, "Light_profile", "Light_profile");
    binary(root, "bool", "operator==", "Light_profile", "Light_profile");
    binary(root, "bool", "operator!=", "Light_profile", "Light_profile");
    plain("Particle_map");
    assignment(root, "Particle_map", "Particle_map");
    binary(root, "bool", "operator==", "Particle_map", "Particle_map");
    binary(root, "bool", "operator!=", "Particle_map", "Particle_map");
    plain("Particle_map_options");
    assignment(root, "Particle_map_options", "Particle_map_options");
}

// ---------------------------------------------------------------------------------------------
// Intrinsic functions

void add_intrinsics(St_node* root, const Names& nums, const Names& vals, const Names& real)
{
    // 1. Tests.
    for (const std::string& t : vals) {
        // The only group run over vals, the list that includes bool. Whatever the argument's size,
        // the result is one bool.
        add(root, "bool", "all", {{t, "x"}});
        add(root, "bool", "any", {{t, "x"}});
    }
    // 2. Sign and extremes.
    for (const std::string& t : nums) {
        add(root, t, "abs", {{t, "x"}});
        add(root, t, "max", {{t, "a"}, {t, "b"}});
        add(root, t, "min", {{t, "a"}, {t, "b"}});
        add(root, t, "sign", {{t, "x"}});
    }
    // 3. Functions of one kind of argument.
    for (const std::string& t : real) {
        for (const char* name : {"acos", "asin", "atan"})
            add(root, t, name, {{t, "x"}});
        add(root, t, "atan2", {{t, "y"}, {t, "x"}});
        for (const char* name :
             {"ceil", "cos", "degrees", "exp", "exp2", "floor", "frac", "log", "log2", "log10"})
            add(root, t, name, {{t, "x"}});
        // The second result comes back through an "out" parameter of the argument's type, which
        // add() cannot express, so this and sincos use add_modes().
        add_modes(root, t, "modf", {{t, "x", "in"}, {t, "i", "out"}});
        for (const char* name : {"radians", "round", "rsqrt", "saturate", "sin"})
            add(root, t, name, {{t, "x"}});
        // Both results leave through "out" parameters, hence the void result type.
        add_modes(root, "void", "sincos", {{t, "x", "in"}, {t, "s", "out"}, {t, "c", "out"}});
        add(root, t, "sqrt", {{t, "x"}});
        add(root, t, "step", {{t, "a"}, {t, "b"}});
        add(root, t, "tan", {{t, "x"}});
    }
    const char* const precise[] = {"float", "double", "half"};
    // Types that take a scalar as a mixed argument. The scalar base itself is left out, because
    // replacing float by float would repeat the uniform overload. Spectrum turns up once for each
    // base, so it accepts float, double and half scalars as distinct overloads.
    auto mixed_types = [](const char* base) { return vectors(base) + Names{"Spectrum"}; };
    // 4. Clamping.
    for (const std::string& t : nums)
        add(root, t, "clamp", {{t, "x"}, {t, "min"}, {t, "max"}});
    // Adds the three mixed forms to the uniform one above: scalar max, scalar min, or both. For
    // float3 they are (float3, float3, float), (float3, float, float3) and (float3, float, float).
    auto clamps = [root](const std::string& t, const std::string& b) {
        add(root, t, "clamp", {{t, "x"}, {t, "min"}, {b, "max"}});
        add(root, t, "clamp", {{t, "x"}, {b, "min"}, {t, "max"}});
        add(root, t, "clamp", {{t, "x"}, {b, "min"}, {b, "max"}});
    };
    for (const char* b : precise)
        for (const std::string& t : mixed_types(b))
            clamps(t, b);
    // Handled apart from the loop above because mixed_types("int") would also add Spectrum with
    // int bounds.
    for (const std::string& t : vectors("int"))
        clamps(t, "int");
    // 5. Interpolation.
    for (const std::string& t : real) {
        add(root, t, "fmod", {{t, "a"}, {t, "b"}});
        add(root, t, "lerp", {{t, "a"}, {t, "b"}, {t, "x"}});
        add(root, t, "smoothstep", {{t, "a"}, {t, "b"}, {t, "x"}});
    }
    for (const char* b : precise)
        for (const std::string& t : mixed_types(b)) {
            // Only the last argument may be a scalar here: the divisor of fmod, or the x of lerp
            // and smoothstep. The a and b of the latter two keep the full type.
            add(root, t, "fmod", {{t, "a"}, {b, "b"}});
            add(root, t, "lerp", {{t, "a"}, {t, "b"}, {b, "x"}});
            add(root, t, "smoothstep", {{t, "a"}, {t, "b"}, {b, "x"}});
        }
    // 6. Number tests.
    for (const char* b : precise) {
        // Both lists come from with_scalar(), so the same index means the same size: half2 goes
        // with bool2, and the last entries, half and bool, go together. The loop depends on that
        // shared order.
        const Names types = with_scalar(b);
        const Names results = with_scalar("bool");
        for (size_t k = 0; k < types.size(); ++k)
            for (const char* name : {"isnan", "is_nan", "isfinite", "is_finite"})
                add(root, results[k], name, {{types[k], "x"}});
    }
    // 7. Power.
    for (const std::string& t : nums)
        add(root, t, "pow", {{t, "a"}, {t, "b"}});
    for (const char* b : precise)
        for (const std::string& t : mixed_types(b))
            add(root, t, "pow", {{t, "a"}, {b, "b"}});
    // Separate from the loop above for the same reason as in clamping: Spectrum must not be paired
    // with int.
    for (const std::string& t : vectors("int"))
        add(root, t, "pow", {{t, "a"}, {"int", "b"}});
    // 8. Transpose.
    const int shapes[][2] = {{2, 2}, {3, 2}, {2, 3}, {2, 4}, {4, 2},
                             {3, 3}, {3, 4}, {4, 3}, {4, 4}};
    // Each shape is the argument's rows and columns, and the result swaps them: {3, 2} declares
    // float2x3 transpose(float3x2 tm). All nine shapes appear once, in an order that differs from
    // matrices().
    for (const char* b : precise)
        for (const auto& shape : shapes)
            add(root, matrix(b, shape[1], shape[0]), "transpose",
                {{matrix(b, shape[0], shape[1]), "tm"}});
    // 9. Cross product.
    for (const char* b : precise)
        add(root, vector(b, 3), "cross", {{vector(b, 3), "a"}, {vector(b, 3), "b"}});
    // 10. Metrics.
    for (const std::string& t : with_scalar("float")) {
        // The result is the scalar base whatever the vector size, so dot on float3 gives float.
        // Float is kept out of the loop below because it declares distance before length; int,
        // further down, gets dot only.
        add(root, "float", "distance", {{t, "x"}, {t, "y"}});
        add(root, "float", "length", {{t, "x"}});
        add(root, "float", "dot", {{t, "x"}, {t, "y"}});
    }
    for (const char* b : {"double", "half"})
        for (const std::string& t : with_scalar(b)) {
            add(root, b, "length", {{t, "x"}});
            add(root, b, "distance", {{t, "x"}, {t, "y"}});
            add(root, b, "dot", {{t, "x"}, {t, "y"}});
        }
    for (const std::string& t : with_scalar("int"))
        add(root, "int", "dot", {{t, "x"}, {t, "y"}});
    // 11. Orientation.
    for (const std::string& t : vectors("half") + vectors("float") + vectors("double")) {
        // Vectors only; the scalar types are not given these two functions.
        add(root, t, "faceforward", {{t, "n"}, {t, "i"}, {t, "ng"}});
        add(root, t, "normalize", {{t, "x"}});
    }
    // 12. and 13. Reflection and refraction.
    for (const char* b : precise)
        add(root, vector(b, 3), "reflect", {{vector(b, 3), "i"}, {vector(b, 3), "n"}});
    for (const char* b : precise)
        add(root, vector(b, 3), "refract",
            {{vector(b, 3), "i"}, {vector(b, 3), "n"}, {b, "eta"}});
    // 14. Texture lookups.
    const char* const textures[] = {"texture1D", "texture2D", "texture3D", "textureCUBE"};
    // Components of the coordinate for the texture at the same index: 1 gives a plain float, and a
    // cube map takes three, like a 3D texture.
    const int sizes[] = {1, 2, 3, 3};
    // Each lookup exists in two spellings, the second all in lower case. With four textures, three
    // precisions and two forms each, this makes 48 declarations.
    for (const auto& names : {std::vector<const char*>{"tex1D", "tex2D", "tex3D", "texCUBE"},
                              std::vector<const char*>{"tex1d", "tex2d", "tex3d", "texcube"}})
        for (int k = 0; k < 4; ++k)
            for (const char* b : precise) {
                const std::string c = vector(b, sizes[k]);
                add(root, "Color", names[k], {{textures[k], "tex"}, {c, "coord"}});
                // The second form adds two derivative coordinates of the same type as the
                // coordinate itself.
                add(root, "Color", names[k],
                    {{textures[k], "tex"}, {c, "coord"}, {c, "coord_dx"}, {c, "coord_dy"}});
            }
    // 15. Derivatives.
    for (const std::string& t : real) {
        add(root, t, "ddx", {{t, "a"}});
        add(root, t, "ddy", {{t, "a"}});
    }
}

// Types of the state variables by code; the names come from the syntax tree's table.
const struct {
    // The row's position is the state variable's code and must match the order of the names behind
    // St_node::get_state_variable_name. Inserting or removing a row in the middle shifts the type
    // of every later variable. Row 7, counting from 0, is a float4 array.
    const char* type;
    // True declares the variable as an array without a size.
    bool array;
} state_variables[] = {
    {"float3", false},   {"float3", false},   {"float3", false},   {"float3", false},
    {"float3", false},   {"float2", false},   {"float2", false},   {"float4", true},
    {"float3", true},    {"float3", true},    {"float", false},    {"float", false},
    {"float3x3", true},  {"bool", false},     {"String", false},   {"String", false},
    {"float", false},    {"bool", false},     {"float3", true},    {"float3", true},
    {"float", false},    {"float", false},    {"float3", false},   {"float", false},
    {"int", false},      {"float", false},    {"float", false},    {"float", false},
    {"float", false},    {"float", false},    {"bool", false},     {"float", false},
    {"float", false},    {"float", false},    {"float", false},    {"float", false},
    {"float2", false},   {"float", false},    {"float", false},    {"int", false},
    {"int", false},      {"int", false},      {"int", false},      {"int", false},
    {"int", false},      {"float4x4", false}, {"float4x4", false}, {"float4x4", false},
    {"float4x4", false}, {"float4x4", false}, {"float4x4", false}, {"float4x4", false},
    {"float4x4", false}, {"float4x4", false}, {"float4x4", false}, {"float4x4", false},
    {"float4x4", false}, {"float4x4", false}, {"float4x4", false}, {"float4x4", false},
    {"float4x4", false}, {"float4x4", false}, {"float4x4", false}, {"float4x4", false},
    {"float4x4", false}, {"float3", false},   {"float3", false},   {"float3", false},
    {"float", false},    {"float", false},    {"float3", false},   {"float2", false},
    {"float4", true},    {"float3", true},    {"float3", true},    {"String", false},
    {"float", false},    {"float", false},    {"float", false},    {"float", false},
    {"Color", false},
};

} // namespace

// Builds FUNCTION_DECLARATION with the result type, then a declarator holding the name, then, if
// count is above zero, a parameter list. The arguments after count must be exactly count pointers
// to St_node, as from make_parameter(); they become children of the new tree.
St_node* Mod_compiler::make_function_declaration(const char* result_type, const char* name,
                                                 int count, ...)
{
    St_node* declaration = make(Ist::FUNCTION_DECLARATION, nullptr);
    declaration->add_child(make(Ist::SIMPLE_TYPE, result_type));
    St_node* declarator = make(Ist::FUNCTION_DECLARATOR, nullptr);
    declarator->add_child(make(Ist::IDENTIFIER, name));
    declaration->add_child(declarator);
    if (count > 0) {
        St_node* parameters = make(Ist::PARAMETER_LIST, nullptr);
        va_list args;
        va_start(args, count);
        // va_arg reads each argument as St_node*, and nothing checks it. A wrong count or an
        // argument of another type is undefined behaviour.
        for (int k = 0; k < count; ++k)
            parameters->add_child(va_arg(args, St_node*));
        va_end(args);
        declaration->add_child(parameters);
    }
    return declaration;
}

// The node's own data is the parameter name and its first child is the type. Mode "in" is the
// default and leaves no trace in the tree. Any other mode adds a PARAMETER_MODE child, and a null
// mode adds one with an empty string, so null is not the same as "in".
St_node* Mod_compiler::make_parameter(const char* type, const char* name, const char* mode)
{
    St_node* parameter = make(Ist::PARAMETER_DECLARATION, name);
    parameter->add_child(make(Ist::SIMPLE_TYPE, type));
    if (!mode || std::strcmp(mode, "in") != 0)
        parameter->add_child(make(Ist::PARAMETER_MODE, mode ? mode : ""));
    return parameter;
}

// Builds the specifiers with the type, then an identifier list with a single entry. An array is
// marked by an ARRAY_DIMENSION child on the identifier, which carries no data and no size.
St_node* Mod_compiler::make_variable(const char* type, const char* name, bool is_array)
{
    St_node* declaration = make(Ist::VARIABLE_DECLARATION, nullptr);
    St_node* specifiers = make(Ist::VARIABLE_SPECIFIERS, nullptr);
    specifiers->add_child(make(Ist::SIMPLE_TYPE, type));
    declaration->add_child(specifiers);
    St_node* identifiers = make(Ist::INIT_IDENTIFIER_LIST, nullptr);
    St_node* identifier = make(Ist::INIT_IDENTIFIER, name);
    if (is_array)
        identifier->add_child(make(Ist::ARRAY_DIMENSION, nullptr));
    identifiers->add_child(identifier);
    declaration->add_child(identifiers);
    return declaration;
}

// One overload per type, with operand and result of that same type.
void Mod_compiler::make_unary_operator_declarations(Type_names types, const char* op,
                                                    St_node* list)
{
    for (const std::string& t : types)
        add(list, t, op, {{t, "x"}});
}

// For each type T declares T op T, scalar op T and T op scalar, all with result T. With int2,
// int3, int4 and int this makes 3 * 3 + 1 = 10 overloads.
void Mod_compiler::make_binary_operator_declarations(Type_names types, const char* op,
                                                     const char* scalar, St_node* list)
{
    for (const std::string& t : types) {
        binary(list, t, op, t, t);
        // Compares text, not pointers. When T is the scalar itself, the two mixed forms would be
        // copies of the one just added.
        if (t != scalar) {
            binary(list, t, op, scalar, t);
            binary(list, t, op, t, scalar);
        }
    }
}

// Declares T op T and T op scalar. Unlike the binary helper there is no form with the scalar on
// the left, since the result has to be stored into the left operand.
void Mod_compiler::make_assignment_operator_declarations(Type_names types, const char* op,
                                                         const char* scalar, St_node* list)
{
    for (const std::string& t : types) {
        compound(list, t, op, t, t);
        if (t != scalar)
            compound(list, t, op, t, scalar);
    }
}

// Adds the constructors of all five vector types of size n. Each can be built from one scalar,
// from every split of its components into scalars and smaller vectors, and from any vector of the
// same size. The branches cover n from 2 to 4.
void Mod_compiler::add_vector_constructors(St_node* list, int n)
{
    for (const char* b : {"bool", "int", "float", "half", "double"}) {
        const std::string t = vector(b, n);
        const std::string b2 = vector(b, 2);
        const std::string b3 = vector(b, 3);
        add(list, t, t, {{b, "x"}});
        // The branches list the splits in left-to-right order. For n = 4 these are 1+1+1+1, 2+1+1,
        // 1+2+1, 1+1+2, 2+2, 3+1 and 1+3.
        if (n == 2) {
            add(list, t, t, {{b, "x"}, {b, "y"}});
        } else if (n == 3) {
            add(list, t, t, {{b, "x"}, {b, "y"}, {b, "z"}});
            add(list, t, t, {{b2, "x"}, {b, "y"}});
            add(list, t, t, {{b, "x"}, {b2, "y"}});
        } else if (n == 4) {
            add(list, t, t, {{b, "x"}, {b, "y"}, {b, "z"}, {b, "w"}});
            add(list, t, t, {{b2, "x"}, {b, "y"}, {b, "z"}});
            add(list, t, t, {{b, "x"}, {b2, "y"}, {b, "z"}});
            add(list, t, t, {{b, "x"}, {b, "y"}, {b2, "z"}});
            add(list, t, t, {{b2, "x"}, {b2, "y"}});
            add(list, t, t, {{b3, "x"}, {b, "y"}});
            add(list, t, t, {{b, "x"}, {b3, "y"}});
        }
    }
    // Conversions between all base types at equal size, 25 per call. The pairs where both bases
    // match are the copy constructors, so none is added above.
    for (const char* r : {"bool", "int", "half", "float", "double"})
        for (const char* p : {"bool", "int", "half", "float", "double"})
            add(list, vector(r, n), vector(r, n), {{vector(p, n), "x"}});
}

// Adds the constructors of one matrix shape for each of the three bases: from single elements,
// from narrower bases, from row vectors and from matrices at least as large.
void Mod_compiler::add_matrix_constructors(St_node* list, int rows, int columns)
{
    // Ordered from narrow to wide. The loop over lower uses that order, so rearranging the array
    // changes which conversions exist.
    const char* const bases[] = {"half", "float", "double"};
    for (int k = 0; k < 3; ++k) {
        const char* b = bases[k];
        const std::string t = matrix(b, rows, columns);
        Parameters elements;
        // One scalar per element, so float2x3 takes six parameters, p_0 to p_5.
        for (int e = 0; e < rows * columns; ++e)
            elements.emplace_back(b, "p_" + std::to_string(e));
        add(list, t, t, elements);
        // Converts from narrower bases only: half gets none, float one from half, double one each
        // from half and float.
        for (int lower = 0; lower < k; ++lower)
            add(list, t, t, {{matrix(bases[lower], rows, columns), "m"}});
        Parameters row_vectors;
        // One vector per row, each as long as the matrix has columns: float2x3 takes r_0 and r_1,
        // both float3.
        for (int r = 0; r < rows; ++r)
            row_vectors.emplace_back(vector(b, columns), "r_" + std::to_string(r));
        add(list, t, t, row_vectors);
        // From any matrix of the same base with at least as many rows and columns. The first round
        // has the same shape and is the copy constructor. For 2x2 this gives nine overloads, for
        // 4x4 only one.
        for (int rr = rows; rr <= 4; ++rr)
            for (int cc = columns; cc <= 4; ++cc)
                add(list, t, t, {{matrix(b, rr, cc), "m"}});
    }
}

// For each texture dimension, declares the texture type itself and then its 14 sampler types. All
// constructors of a dimension's samplers come before their assignments, hence two loops over the
// same kinds.
void Mod_compiler::add_texture_samplers(St_node* list)
{
    // Blur has one component per texture coordinate, with three for the cube map. Within this
    // method the array hides the helper function dimensions().
    const struct {
        const char* dimension;
        const char* texture;
        const char* blur;
    } dimensions[] = {{"1D", "texture1D", "float"},
                      {"2D", "texture2D", "float2"},
                      {"3D", "texture3D", "float3"},
                      {"CUBE", "textureCUBE", "float3"}};
    const char* const kinds[] = {"half",   "half2",   "half3",   "half4",   "float",
                                 "float2", "float3",  "float4",  "double",  "double2",
                                 "double3", "double4", "spectrum", "color"};
    // Large enough for the longest name formed here, "TextureCUBE_sampler_spectrum" with 28
    // characters. Longer kinds must still fit, as snprintf would cut the name short without an
    // error.
    char sampler[64];
    for (const auto& d : dimensions) {
        const std::string x = d.texture;
        add(list, x, x, {{x, "x"}});
        add(list, x, x, {});
        assignment(list, x, x);
        binary(list, "bool", "operator==", x, x);
        binary(list, "bool", "operator!=", x, x);
        // True where blur is a vector, so that a single float can be offered as well. For 1D the
        // blur type is already float, and the extra overloads would repeat the ones before them.
        const bool scalar_blur = std::strcmp(d.dimension, "1D") != 0;
        for (const char* kind : kinds) {
            // Must give the same text as the format in the second loop, or the assignments would
            // name types that have no constructors.
            std::snprintf(sampler, sizeof sampler, "Texture%s_sampler_%s", d.dimension, kind);
            add(list, sampler, sampler, {{sampler, "x"}});
            add(list, sampler, sampler, {{x, "texture"}});
            add(list, sampler, sampler, {{x, "texture"}, {d.blur, "blur"}});
            add(list, sampler, sampler, {{x, "texture"}, {d.blur, "blur"}, {"String", "filter"}});
            if (scalar_blur) {
                add(list, sampler, sampler, {{x, "texture"}, {"float", "blur"}});
                add(list, sampler, sampler,
                    {{x, "texture"}, {"float", "blur"}, {"String", "filter"}});
            }
        }
        for (const char* kind : kinds) {
            std::snprintf(sampler, sizeof sampler, "Texture%s_sampler_%s", d.dimension, kind);
            assignment(list, sampler, sampler);
        }
    }
}

// Declares one variable per row of the table above, in code order; the name comes from the syntax
// tree and the type from the row.
void Mod_compiler::add_state_variable_declarations(St_node* list)
{
    int code = 0;
    for (const auto& variable : state_variables) {
        append(list, make_variable(variable.type, St_node::get_state_variable_name(code),
                                   variable.array));
        // Kept in step with the loop: every row uses up one code, starting from 0.
        ++code;
    }
}

// Builds the whole library as one tree and returns its root. The type lists are made once and
// passed to the groups, each of which appends its declarations to the root. The order of the calls
// below is the order of the declarations.
St_node* Mod_compiler::create_stdlib_declarations()
{
    St_node* root = new St_node(Ist::DECLARATION_LIST, "standard");
    // Has to exist before the first append to the root. It ends when the function returns, so no
    // pointer to the root stays behind in the thread's state.
    Building_library building(root);
    // The lists build on one another: num has the 16 numeric scalars and vectors, val adds the
    // four bool types, and nums and vals are these two with Spectrum added. real leaves out int
    // and includes Spectrum. mat holds the 27 matrix types.
    const Names num =
        with_scalar("int") + with_scalar("half") + with_scalar("float") + with_scalar("double");
    const Names nums = num + Names{"Spectrum"};
    const Names val = with_scalar("bool") + num;
    const Names vals = val + Names{"Spectrum"};
    const Names real =
        with_scalar("half") + with_scalar("float") + with_scalar("double") + Names{"Spectrum"};
    const Names mat = matrices("half") + matrices("float") + matrices("double");

    // Takes only the matrix list and forms its own scalar and vector lists, since its groups need
    // various mixes of bases.
    add_operators(root, mat);
    add_scalar_constructors(root);
    for (int n = 2; n <= 4; ++n)
        add_vector_constructors(root, n);
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c)
            add_matrix_constructors(root, r, c);
    add_spectrum(root);
    add_texture_samplers(root);
    add_handles(root, val, mat);
    add_intrinsics(root, nums, vals, real);
    add_state_variable_declarations(root);
    return root;
}

} // namespace COMPILER
} // namespace QV
