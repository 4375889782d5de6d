/*
 * Builds a syntax tree of small shader classes, one per built-in operator, library function or
 * state variable and operand type, and has it translated into a compilation unit. generate_code
 * walks fixed type tables and calls Builder, whose methods name a class, ask wanted() whether to
 * make it, build its input block and result expression, and pass both to generate_shader, which
 * places and appends the declaration. A whole run records each class's line and offset; those
 * starts are kept once per process, so a class made alone gets the same positions. The modules for
 * syntax tree and translation must exist first, otherwise the entry points return null.
 */
#include "compiler/driver/builtin_node_classes.h"

#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/trans12/trans12.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV {
namespace COMPILER {

// Not the semantic pass's own "__generated__": the pass takes functions of that file as typed
// already and would leave the main methods unchecked and untyped.
const char* const BUILTIN_CLASS_FILE = "__builtin__";

namespace {

using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

St_node* node(Ist::Node_type type, const char* data = nullptr)
{
    // Null data selects the constructor without a data argument, so nodes that carry no text go
    // through the same helper.
    return data ? new St_node(type, BUILTIN_CLASS_FILE, data) : new St_node(type, BUILTIN_CLASS_FILE);
}

St_node* node(Ist::Node_type type, const char* data, std::initializer_list<St_node*> children)
{
    // Children are attached in list order, which is also the order in which place() later numbers
    // them.
    St_node* made = node(type, data);
    for (St_node* child : children)
        made->add_child(child);
    return made;
}

// The classes of one generation run, with the type objects they are made of.
class Builder {
public:
    // Where a class starts among all of them: its line, and the offset its first node follows.
    struct Start {
        // Counted from 1, as place() raises the line before it uses it.
        int line;
        // The first class, Math_float_add, has 34 nodes and uses offsets 1 to 68, so it starts at
        // {1, 0} and the next class at {2, 68}.
        int offset;
    };
    // Keyed by the normalized class name, so a lookup with other capitals finds nothing.
    typedef std::unordered_map<std::string, Start> Starts;

    // Every class, each start recorded in `starts` when given.
    Builder(const SYNTAX_TREE::Mod_syntax_tree& module, std::vector<std::string>* names, Starts* starts = nullptr)
        : m_module(module), m_names(names), m_starts(starts), m_list(node(Ist::DECLARATION_LIST))
    {
    }
    // The class `only` alone, placed as among all of them (`starts` of a whole run); the others
    // are never made.
    Builder(const SYNTAX_TREE::Mod_syntax_tree& module, const std::string& only, const Starts& starts)
        : m_module(module), m_names(nullptr), m_only(&only), m_only_start(starts.find(only)),
          m_only_end(starts.end()), m_list(node(Ist::DECLARATION_LIST))
    {
    }

    // Builder has no destructor and keeps its pointer, so the caller becomes responsible for the
    // list and must translate it or delete it.
    St_node* take() { return m_list; }

    const VSDK::IType* type(const char* name) const { return m_module.lookup_builtin_type(name); }
    const char* type_name(const VSDK::IType* type) const
    {
        // A null or unnamed type becomes an empty string, which keeps the callers' string
        // concatenation valid.
        const char* name = type ? m_module.get_builtin_type_name(type) : nullptr;
        return name ? name : "";
    }

    static bool is_integer_valued(const VSDK::IType* type)
    {
        // Vectors are judged by their element type, so int3 counts as integer just as int does.
        // The type must not be null.
        if (const VSDK::IType_vector* vector = type->as_vector())
            return vector->get_element_type()->is_integer();
        return type->is_integer();
    }
    static bool is_boolean_valued(const VSDK::IType* type)
    {
        if (const VSDK::IType_vector* vector = type->as_vector())
            return vector->get_element_type()->is_boolean();
        return type->is_boolean();
    }

    // A vector of bools as wide as the type, bool for scalars; aliases seen through.
    const VSDK::IType* corresponding_bool_type(const VSDK::IType* t) const
    {
        // Aliases have to go first, since the vector test below decides between a wide bool and a
        // plain one.
        while (t && t->as_alias())
            t = t->as_alias()->get_aliased_type();
        if (const VSDK::IType_vector* vector = t ? t->as_vector() : nullptr) {
            // The name is built from the element count: a vector of 3 looks up "bool3".
            const std::string name = "bool" + std::to_string(vector->get_size());
            return type(name.c_str());
        }
        return type("bool");
    }

    // The declaration of one input (with its default `d`) or of the output (no initialiser).
    St_node* make_param_decl(const VSDK::IType* t, const char* name, int d, bool no_initializer) const
    {
        St_node* identifier = node(Ist::INIT_IDENTIFIER, name);
        // Only inputs get a default; the output is assigned in main and has an identifier without
        // children.
        if (!no_initializer)
            identifier->add_child(make_initializer(t, d));
        return node(Ist::VARIABLE_DECLARATION, nullptr,
                    {node(Ist::VARIABLE_SPECIFIERS, nullptr, {node(Ist::SIMPLE_TYPE, type_name(t))}),
                     node(Ist::INIT_IDENTIFIER_LIST, nullptr, {identifier})});
    }

    St_node* make_initializer(const VSDK::IType* t, int d) const
    {
        const char* truth = d != 0 ? "true" : "false";
        const std::string number = std::to_string(d);
        // Tested before the atomic and vector cases because a color needs a constructor call with
        // four arguments. The last one stays 1 whatever the default: 0 gives Color(0, 0, 0, 1) and
        // 1 gives Color(1, 1, 1, 1).
        if (t->as_alias() && t->is_color()) {
            const char* c = d != 0 ? "1" : "0";
            return node(Ist::CONSTRUCTOR_CALL, nullptr,
                        {node(Ist::SIMPLE_TYPE, "Color"),
                         node(Ist::CALL_ARGUMENTS, nullptr,
                              {node(Ist::INT_LITERAL_DEC, c), node(Ist::INT_LITERAL_DEC, c),
                               node(Ist::INT_LITERAL_DEC, c), node(Ist::INT_LITERAL_DEC, "1")})});
        }
        if (const VSDK::IType_atomic* atomic = t->as_atomic()) {
            switch (atomic->get_code()) {
            case VSDK::IType_atomic::CODE_BOOL: return node(Ist::BOOL_LITERAL, truth);
            // Textures ignore the number and take a file name chosen by their dimension.
            case VSDK::IType_atomic::CODE_TEXTURE1D: return node(Ist::STRING_LITERAL, "default_1d.dds");
            case VSDK::IType_atomic::CODE_TEXTURECUBE: return node(Ist::STRING_LITERAL, "default_reflection.dds");
            case VSDK::IType_atomic::CODE_TEXTURE2D:
            case VSDK::IType_atomic::CODE_TEXTURE3D: return node(Ist::STRING_LITERAL, "default.dds");
            default: return node(Ist::INT_LITERAL_DEC, number.c_str());
            }
        }
        // Bool vectors are initialised from a single true or false, not from one literal per
        // element.
        if (const VSDK::IType_vector* vector = t->as_vector())
            if (vector->get_element_type()->is_boolean())
                return node(Ist::BOOL_LITERAL, truth);
        // Other types, float vectors among them, start from one integer literal, so a float3 with
        // default 1 is written as plain 1 and relies on the language converting it.
        return node(Ist::INT_LITERAL_DEC, number.c_str());
    }

    // Whether the class of that name is made; when it is the one class made, it takes its start.
    bool wanted(const std::string& name)
    {
        // A whole run makes each class and lets the line and offset run on from one class to the
        // next.
        if (!m_only)
            return true;
        // Only the candidate is normalized here; the requested name is compared as given and must
        // already be in normalized form. An unrecorded name matches nothing.
        if (m_only_start == m_only_end || normalize_builtin_class_name(name) != *m_only)
            return false;
        m_line = m_only_start->second.line - 1;
        m_offset = m_only_start->second.offset;
        return true;
    }

    // shader <name> { input: <inputs> output: <type> result; void main() { result = body; } }
    void generate_shader(const std::string& name, St_node* input_block, const VSDK::IType* result, St_node* body)
    {
        const std::string normalized = normalize_builtin_class_name(name);
        // Must happen before place(), while the counters still hold the end of the previous class.
        // If a name comes twice, emplace keeps the first start.
        if (m_starts)
            m_starts->emplace(normalized, Start{m_line + 1, m_offset});
        St_node* main_method = node(
            Ist::FUNCTION_DEFINITION, nullptr,
            {node(Ist::FUNCTION_DECLARATION, nullptr,
                  {node(Ist::SIMPLE_TYPE, "void"),
                   node(Ist::FUNCTION_DECLARATOR, nullptr, {node(Ist::IDENTIFIER, "main")})}),
             node(Ist::BLOCK, nullptr,
                  {node(Ist::EXPRESSION_STATEMENT, nullptr,
                        {node(Ist::ASSIGNMENT_EXPRESSION, "=", {node(Ist::VARIABLE_ID, "result"), body})})})});
        // The main method sits inside the output block, after the declaration of the result it
        // assigns to.
        St_node* output_block =
            node(Ist::CLASS_BLOCK, "output", {make_param_decl(result, "result", 0, true), main_method});
        St_node* declaration = node(Ist::CLASS_DECLARATION, "shader",
                                    {node(Ist::IDENTIFIER, normalized.c_str()),
                                     node(Ist::CLASS_BLOCK_LIST, nullptr, {input_block, output_block})});
        // The tree must be complete by now, since nodes added after this step would get no line or
        // offsets.
        place(declaration);
        // What the append returns is handed to the next append as its position; it is null for the
        // first class.
        m_last = m_list->append_child(declaration, m_last);
        if (m_names)
            m_names->push_back(normalized);
    }

    void binary_operator(const char* op, const VSDK::IType* left, int left_default, const VSDK::IType* right,
                         int right_default, const VSDK::IType* result)
    {
        const Operator* entry = find_operator(op);
        // The right type is added only when it differs from the left: float with float gives
        // Math_float_Add, float with int would give Math_float_int_Add.
        std::string name = std::string("Math_") + type_name(left);
        if (right != left)
            name += std::string("_") + type_name(right);
        name += entry->suffix;
        // Leaving before any node is made means that a skipped class costs only its name and has
        // nothing to free.
        if (!wanted(name))
            return;
        St_node* inputs = node(Ist::CLASS_BLOCK, "input",
                               {make_param_decl(left, "left", left_default, false),
                                make_param_decl(right, "right", right_default, false)});
        // The operator text goes into the node as data, because + and - share one node type, as do
        // * and / and the four ordering operators.
        St_node* body =
            node(entry->node_type, op, {node(Ist::VARIABLE_ID, "left"), node(Ist::VARIABLE_ID, "right")});
        generate_shader(name, inputs, result, body);
    }

    // One argument of a library function. The name serves both as the declared input and as the
    // variable passed in the call, so the two cannot drift apart.
    struct Input {
        const VSDK::IType* type;
        const char* name;
        int default_value;
    };

    // Math_[<name type>_]<Function>: the function called with the inputs in order, integer
    // arguments made floating when `cast` is set.
    void function(bool cast, const char* function_name, const VSDK::IType* result, const VSDK::IType* name_type,
                  std::initializer_list<Input> inputs)
    {
        std::string name = "Math";
        if (name_type)
            name += std::string("_") + type_name(name_type);
        name += "_";
        // Only the first letter is raised: tex2D on Color gives Math_Color_Tex2D, which
        // normalizing later turns into Math_color_tex2d. The function name must not be empty.
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(function_name[0])));
        name += function_name + 1;
        if (!wanted(name))
            return;
        St_node* block = node(Ist::CLASS_BLOCK, "input");
        St_node* arguments = node(Ist::CALL_ARGUMENTS);
        for (const Input& input : inputs) {
            block->add_child(make_param_decl(input.type, input.name, input.default_value, false));
            St_node* argument = node(Ist::VARIABLE_ID, input.name);
            // The declared input keeps its own type; only the argument in the call is wrapped, so
            // an int2 input stays int2 and is passed as float2(left).
            arguments->add_child(cast ? check_for_scalar_cast(input.type, argument) : argument);
        }
        generate_shader(name, block, result, node(Ist::FUNCTION_CALL, function_name, {arguments}));
    }

    St_node* check_for_scalar_cast(const VSDK::IType* t, St_node* argument) const
    {
        const char* target = nullptr;
        // Integer scalars and enums become float; the vector case below keeps the element count.
        if ((t->as_atomic() && t->is_integer()) || t->as_enum())
            target = "float";
        else if (const VSDK::IType_vector* vector = t->as_vector()) {
            if (vector->get_element_type()->is_integer()) {
                // Indexed by element count, with the unused slots 0 and 1 null, so int3 picks
                // "float3".
                static const char* const widths[] = {nullptr, nullptr, "float2", "float3", "float4"};
                const int size = vector->get_size();
                // The range test keeps the index inside the table; other sizes leave the target
                // null and the argument uncast.
                target = size >= 2 && size <= 4 ? widths[size] : nullptr;
            }
        }
        // Types that are not integers come back as the same node, with no extra constructor call.
        if (!target)
            return argument;
        return node(Ist::CONSTRUCTOR_CALL, nullptr,
                    {node(Ist::SIMPLE_TYPE, target), node(Ist::CALL_ARGUMENTS, nullptr, {argument})});
    }

    void conditional(const VSDK::IType* t)
    {
        std::string name = std::string("Math_") + type_name(t) + "_conditional";
        if (!wanted(name))
            return;
        // The defaults 1 and 0 keep the two branches distinguishable: with the condition false by
        // default, an untouched float class yields 0.
        St_node* inputs = node(Ist::CLASS_BLOCK, "input",
                               {make_param_decl(type("bool"), "condition", 0, false),
                                make_param_decl(t, "true_value", 1, false),
                                make_param_decl(t, "false_value", 0, false)});
        St_node* body = node(Ist::CONDITIONAL_EXPRESSION, nullptr,
                             {node(Ist::VARIABLE_ID, "condition"), node(Ist::VARIABLE_ID, "true_value"),
                              node(Ist::VARIABLE_ID, "false_value")});
        generate_shader(name, inputs, t, body);
    }

    // False when the state variable is unknown to the language.
    bool state_ref(const char* variable)
    {
        // A negative id means an unknown name, and the type and state name are then not looked up
        // at all.
        const int id = m_module.variable_name_to_state_id(variable);
        const VSDK::IType* t = id >= 0 ? m_module.state_id_to_type(id) : nullptr;
        const char* name = id >= 0 ? m_module.state_id_to_state_name(id) : nullptr;
        if (!t || !name)
            return false;
        std::string class_name = std::string("State_") + name;
        // Index 6 is the first character after the six of "State_". For an empty state name it is
        // the terminating null, which toupper leaves as it is.
        class_name[6] = static_cast<char>(std::toupper(static_cast<unsigned char>(class_name[6])));
        // True although nothing is made, because false is kept for a variable the language does
        // not know.
        if (!wanted(class_name))
            return true;
        St_node* body = node(Ist::STATE_VARIABLE_REFERENCE);
        int number = id;
        // The reference holds the bytes of the numeric id, not a name, so a reader of this node
        // must take its data as an int.
        body->set_data(static_cast<int>(sizeof number), &number);
        generate_shader(class_name, node(Ist::CLASS_BLOCK, "input"), t, body);
        return true;
    }

    struct Operator {
        const char* text;
        const char* suffix;
        Ist::Node_type node_type;
    };
    static const Operator* find_operator(const char* op)
    {
        // Static, so the returned pointer stays valid. The suffix becomes part of the class name
        // and of the key in the recorded starts, so changing one renames the classes.
        static const Operator table[] = {
            {"+", "_Add", Ist::ADDITIVE_EXPRESSION},
            {"-", "_Subtract", Ist::ADDITIVE_EXPRESSION},
            {"*", "_Multiply", Ist::MULTIPLICATIVE_EXPRESSION},
            {"/", "_Divide", Ist::MULTIPLICATIVE_EXPRESSION},
            {"==", "_Equal", Ist::EQUALITY_EXPRESSION},
            {"!=", "_Not_Equal", Ist::EQUALITY_EXPRESSION},
            {"<", "_Less_Than", Ist::RELATIONAL_EXPRESSION},
            {">", "_Greater_Than", Ist::RELATIONAL_EXPRESSION},
            {"<=", "_Less_Than_or_Equal", Ist::RELATIONAL_EXPRESSION},
            {">=", "_Greater_Than_or_Equal", Ist::RELATIONAL_EXPRESSION},
            {"&&", "_And", Ist::AND_EXPRESSION},
            {"||", "_Or", Ist::OR_EXPRESSION},
        };
        for (const Operator& entry : table)
            if (std::strcmp(entry.text, op) == 0)
                return &entry;
        return &table[0];   // only the fixed tables below call this
    }

private:
    // Names resolve to the declarations before them in the text, so the nodes get the
    // places they would have in written source: pre-order, parents spanning their children,
    // one class per line.
    void place(St_node* root)
    {
        ++m_line;
        // An explicit stack replaces recursion. Each node is pushed twice: with false to open it
        // and number its start, with true to close it once its children are done.
        std::vector<std::pair<St_node*, bool>> pending{{root, false}};
        while (!pending.empty()) {
            St_node* n = pending.back().first;
            const bool done = pending.back().second;
            pending.pop_back();
            if (done) {
                // Start and end each use one offset, so a parent with one leaf gets 1 to 4 and the
                // leaf 2 to 3; a class takes twice as many offsets as it has nodes.
                n->set_end_offset(++m_offset);
                continue;
            }
            n->set_line(m_line);
            n->set_start_offset(++m_offset);
            // Pushed before the children, so it is popped only after all of them and the parent's
            // end lies beyond theirs.
            pending.push_back({n, true});
            std::vector<St_node*> children;
            for (St_node* c = n->get_first_child(); c; c = c->get_sibling())
                children.push_back(c);
            // Pushed in reverse because the stack hands back the last one first; this way the
            // first child is numbered first.
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                pending.push_back({*c, false});
        }
    }

    const SYNTAX_TREE::Mod_syntax_tree& m_module;
    St_node* m_last = nullptr;
    int m_line = 0;
    int m_offset = 0;
    // Null when the caller does not want the names; otherwise it receives them in generation
    // order.
    std::vector<std::string>* m_names;
    Starts* m_starts = nullptr;
    // Points at the caller's string, which must outlive the builder. Null means a whole run.
    const std::string* m_only = nullptr;
    // Both iterators point into the map given to the constructor, which must not be changed while
    // the builder is used. In a whole run they stay unset, and wanted() returns before reading
    // them.
    Starts::const_iterator m_only_start;
    Starts::const_iterator m_only_end;
    St_node* m_list;
};

// Order matters in these tables: it decides the order of the classes and with it their lines and
// offsets.
const char* const NUMERIC[] = {"float", "int", "float2", "float3", "float4", "int2", "int3", "int4", "Color"};
const char* const FLOAT_VALUED[] = {"float", "float2", "float3", "float4", "Color"};
const char* const FLOAT_VECTORS[] = {"float2", "float3", "float4", "Color"};
const char* const COMPARABLE[] = {"float", "int",  "float2", "float3", "float4", "int2", "int3",
                                  "int4",  "Color", "bool", "bool2",  "bool3",  "bool4"};
const char* const BOOLEAN[] = {"bool", "bool2", "bool3", "bool4"};
const char* const DOT_OPERANDS[] = {"float", "float2", "float3", "float4", "Color", "int2", "int3", "int4"};

// Names are resolved to state ids through the module at generation time; one it does not know
// produces no class.
const char* const STATE_VARIABLES[] = {
    "origin", "position", "direction", "ray_length", "normal", "dot_nd", "geometry_normal", "motion",
    "raster", "parametric_uv", "animation_frame", "animation_time", "shutter_time", "shutter_position",
    "shutter_open", "shutter_close", "shutter_duration", "backside", "importance", "incident_ior",
    "refracted_ior", "inside", "orthographic", "focal_length", "aperture", "aspect_ratio", "near_clip",
    "far_clip", "camera_offset", "dof_radius", "dof_focus", "image_x_resolution", "image_y_resolution",
    "window_left", "window_right", "window_top", "window_bottom"};

// Runs the same sequence for a whole run and for a single class, where wanted() drops all the
// others. The types named in the tables must be known to the module, since they are used without a
// null check.
void generate_code(Builder& b)
{
    using Input = Builder::Input;
    for (const char* name : NUMERIC) {
        const VSDK::IType* t = b.type(name);
        b.binary_operator("+", t, 0, t, 0, t);
        b.binary_operator("-", t, 0, t, 0, t);
        // Products and quotients default to 1, so an untouched division computes 1/1 and not 0/0.
        b.binary_operator("*", t, 1, t, 1, t);
        b.binary_operator("/", t, 1, t, 1, t);
        b.function(false, "abs", t, t, {Input{t, "input", 0}});
        b.function(false, "clamp", t, t, {Input{t, "input", 0}, Input{t, "min", 0}, Input{t, "max", 0}});
        // Leaves out int, int2, int3 and int4, so these three functions exist for the float types
        // and Color only.
        if (!Builder::is_integer_valued(t)) {
            b.function(true, "exp", t, t, {Input{t, "input", 0}});
            b.function(true, "exp2", t, t, {Input{t, "input", 0}});
            b.function(true, "fmod", t, t, {Input{t, "left", 0}, Input{t, "right", 0}});
        }
        b.function(false, "max", t, t, {Input{t, "left", 0}, Input{t, "right", 0}});
        b.function(false, "min", t, t, {Input{t, "left", 0}, Input{t, "right", 0}});
        b.function(false, "pow", t, t, {Input{t, "base", 0}, Input{t, "exponent", 1}});
        b.function(false, "sign", t, t, {Input{t, "input", 0}});
    }
    const VSDK::IType* float_type = b.type("float");
    for (const char* name : FLOAT_VALUED) {
        const VSDK::IType* t = b.type(name);
        const Input in{t, "input", 0};
        for (const char* f : {"acos", "asin", "atan"})
            b.function(false, f, t, t, {in});
        b.function(false, "atan2", t, t, {Input{t, "y", 0}, Input{t, "x", 0}});
        for (const char* f : {"ceil", "cos", "ddx", "ddy", "degrees"})
            b.function(false, f, t, t, {in});
        // The result is a scalar whatever the operand, so the result type differs from the type in
        // the class name; length below works the same way.
        b.function(false, "distance", float_type, t, {Input{t, "from", 0}, Input{t, "to", 0}});
        b.function(false, "floor", t, t, {in});
        b.function(false, "frac", t, t, {in});
        b.function(false, "length", float_type, t, {in});
        b.function(false, "lerp", t, t, {Input{t, "start", 0}, Input{t, "end", 0}, Input{t, "location", 0}});
        for (const char* f : {"log", "log2", "log10", "radians", "round", "rsqrt", "saturate", "sin"})
            b.function(false, f, t, t, {in});
        b.function(false, "smoothstep", t, t,
                   {Input{t, "start", 0}, Input{t, "end", 0}, Input{t, "location", 0}});
        b.function(false, "sqrt", t, t, {in});
        b.function(false, "step", t, t, {Input{t, "threshold", 0}, Input{t, "location", 0}});
        b.function(false, "tan", t, t, {in});
    }
    const VSDK::IType* bool_type = b.type("bool");
    for (const char* name : COMPARABLE) {
        const VSDK::IType* t = b.type(name);
        // The comparison result is as wide as the operands: float3 == float3 gives a bool3, float
        // == float a bool.
        const VSDK::IType* truth = b.corresponding_bool_type(t);
        b.function(false, "all", bool_type, t, {Input{t, "input", 0}});
        b.function(false, "any", bool_type, t, {Input{t, "input", 0}});
        b.binary_operator("==", t, 0, t, 0, truth);
        b.binary_operator("!=", t, 0, t, 0, truth);
        b.conditional(t);
        // Bools get equality and the conditional but no ordering operators.
        if (!Builder::is_boolean_valued(t))
            for (const char* op : {"<", ">", "<=", ">="})
                b.binary_operator(op, t, 0, t, 0, truth);
    }
    for (const char* name : FLOAT_VECTORS) {
        const VSDK::IType* t = b.type(name);
        b.function(false, "faceforward", t, t, {Input{t, "n", 0}, Input{t, "i", 0}, Input{t, "ng", 0}});
        b.function(false, "normalize", t, t, {Input{t, "input", 0}});
    }
    for (const char* name : DOT_OPERANDS) {
        const VSDK::IType* t = b.type(name);
        // The cast matters for int2, int3 and int4, which reach dot as float vectors; the float
        // types pass through unchanged.
        b.function(true, "dot", float_type, t, {Input{t, "left", 0}, Input{t, "right", 0}});
    }
    const VSDK::IType* color = b.type("Color");
    b.function(false, "tex1D", color, color, {Input{b.type("texture1D"), "texture", 0}, Input{float_type, "coordinate", 0}});
    b.function(false, "tex2D", color, color,
               {Input{b.type("texture2D"), "texture", 0}, Input{b.type("float2"), "coordinate", 0}});
    b.function(false, "tex3D", color, color,
               {Input{b.type("texture3D"), "texture", 0}, Input{b.type("float3"), "coordinate", 0}});
    b.function(false, "texCUBE", color, color,
               {Input{b.type("textureCUBE"), "texture", 0}, Input{b.type("float3"), "coordinate", 0}});
    for (const char* name : BOOLEAN) {
        const VSDK::IType* t = b.type(name);
        b.binary_operator("||", t, 0, t, 0, t);
        b.binary_operator("&&", t, 0, t, 0, t);
    }
    const VSDK::IType* float3 = b.type("float3");
    // These three exist for float3 only, so no type goes into the name and the class is called
    // Math_cross.
    b.function(false, "cross", float3, nullptr, {Input{float3, "left", 0}, Input{float3, "right", 0}});
    b.function(false, "reflect", float3, nullptr, {Input{float3, "i", 0}, Input{float3, "n", 0}});
    b.function(false, "refract", float3, nullptr,
               {Input{float3, "i", 0}, Input{float3, "n", 0}, Input{float_type, "eta", 0}});
    for (const char* variable : STATE_VARIABLES)
        b.state_ref(variable);
}

} // namespace

// Gives the one spelling used for declarations, recorded starts and the list of names.
// Math_float3_Less_Than becomes Math_float3_less_than; applying it again changes nothing, and an
// empty name stays empty.
std::string normalize_builtin_class_name(const std::string& name)
{
    std::string normalized = name;
    // The cast to unsigned char is required, since tolower and toupper are undefined for negative
    // char values.
    for (char& c : normalized)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!normalized.empty())
        normalized[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(normalized[0])));
    return normalized;
}

namespace {

// Where each class starts in a whole generation. The classes, their types and so their shapes
// are fixed for the process: the first whole generation records the places, and every class
// made alone later takes its own from them.
std::once_flag g_starts_recorded;

Builder::Starts& class_starts()
{
    // Allocated once and never deleted, so the map stays usable even while static objects are
    // destroyed at exit. It is written only under g_starts_recorded and only read afterwards.
    static Builder::Starts* starts = new Builder::Starts;
    return *starts;
}

} // namespace

St_node* make_builtin_class_declarations(std::vector<std::string>* names)
{
    if (!SYNTAX_TREE::mod_syntax_tree)
        return nullptr;
    Builder::Starts starts;
    Builder builder(*SYNTAX_TREE::mod_syntax_tree, names, &starts);
    generate_code(builder);
    // Comes after generate_code, when the local map is full. Only the first call moves it; later
    // calls drop their own copy. The builder must not generate anything more after this, as it
    // still points at the local map.
    std::call_once(g_starts_recorded, [&starts] { class_starts() = std::move(starts); });
    return builder.take();
}

namespace {

// The classes' bodies call operators and library functions only: their units need no state
// functions, which were most of the environment of a unit of one class.
SYNTAX_TREE::Compilation_unit* translate_builtin_classes(St_node* tree)
{
    // Passes on the null of a failed declaration step, so make_builtin_class_unit needs no check
    // of its own between the two.
    if (!tree)
        return nullptr;
    return TRANS12::mod_trans12->translate(tree, nullptr, nullptr, Mod_compiler::get_std_cunit(), nullptr, false,
                                           nullptr, false);
}

} // namespace

SYNTAX_TREE::Compilation_unit* make_builtin_class_unit(std::vector<std::string>* names)
{
    // Checked before the tree is built, so that no tree is made that could not be translated.
    if (!TRANS12::mod_trans12 || !mod_compiler)
        return nullptr;
    return translate_builtin_classes(make_builtin_class_declarations(names));
}

SYNTAX_TREE::Compilation_unit* make_builtin_class_unit_of(const std::string& class_name)
{
    // The syntax tree module is tested here too, because this function dereferences it directly
    // and does not go through make_builtin_class_declarations.
    if (!TRANS12::mod_trans12 || !mod_compiler || !SYNTAX_TREE::mod_syntax_tree)
        return nullptr;
    // Describing the classes made the whole generation that records the places, unless this
    // comes first.
    std::call_once(g_starts_recorded, [] {
        // Writes straight into the shared map, which is allowed because the once flag keeps other
        // callers waiting until it is complete.
        Builder whole(*SYNTAX_TREE::mod_syntax_tree, nullptr, &class_starts());
        generate_code(whole);
        // Only the recorded starts are needed from this run, so its tree is freed at once.
        whole.take()->delete_tree();
    });
    // Must follow the recording, as the constructor looks the class up in the map immediately.
    Builder builder(*SYNTAX_TREE::mod_syntax_tree, class_name, class_starts());
    generate_code(builder);
    St_node* tree = builder.take();
    // An empty list means that no class has this name, or that it was not given in normalized
    // form; "Math_float_Add" ends here while "Math_float_add" is found.
    if (!tree->get_first_child()) {
        tree->delete_tree();
        return nullptr;
    }
    return translate_builtin_classes(tree);
}

} // namespace COMPILER
} // namespace QV
