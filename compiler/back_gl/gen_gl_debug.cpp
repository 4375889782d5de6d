// Debug mode: the visual shader debugger shows, for every pixel, the value one variable holds
// after one selected statement, as a colour. The fragment program gets a few uniforms the
// preview sets by name, a capture block after (or before) the selected statement, and the
// colour mapping that every display ends in.
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"
#include "compiler/vsdk/types.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace GEN_GL {

// Prints GLSL into the fragment program that captures one value per pixel and turns it into a
// colour. generate_debug_variables has to print first, because the later text calls the functions
// and names it declares. Before statements are printed, find_debug_shadow picks the declaration
// that hides an outer variable, and print_debug_shadow_copy and debug_expression rely on that
// choice. check_debug_statement sends the first matching statement through generate_debug,
// debug_expression and print_debug_colour, which ends in the printed log_debug. The member
// m_debug_emitted ties the paths together: once it is set, no second statement is captured and
// generate_debug_result prints nothing.
const char* const debug_map_to_color = "debug_map_to_color";
const char* const debug_range_min = "debug_range_min";
const char* const debug_range_max = "debug_range_max";
const char* const debug_wrap = "debug_wrap";
// A plain global in the shader, not a uniform, so it starts at 0 for every pixel and counts how
// often the selected statement has run there.
const char* const debug_loop_count = "debug_loop_count";
const char* const debug_loop_break = "debug_loop_break";
// Set to true by the printed capture block. While it is still false, the selected statement has
// not been captured for this pixel, and generate_debug_light_output prints a test on it to choose
// what to show.
const char* const debug_generated_flag = "debug_generated_flag";
const char* const debug_use_discard = "debug_use_discard";
const char* const debug_gamma = "debug_gamma";
// The same name is spelled out literally in the lines generate_debug_variables prints, so a change
// here has to be made there as well.
const char* const debug_fragcolor = "global_debug_fragcolor";
// print_debug_shadow_copy declares this local and debug_expression reads it; the two must agree on
// the name or the shader does not compile.
const char* const debug_shadowed_value = "debug_shadowed_value";

namespace {

// GLSL has determinant() only from 1.50 on; below that the debug display brings its own.
const char* const determinant_helpers =
    "float _determinant(mat2 m) {\n"
    "    return m[0][0]*m[1][1] - m[1][0]*m[0][1];\n"
    "}\n"
    "float _determinant(mat3 m) {\n"
    "    return dot(m[0], cross(m[1], m[2]));\n"
    "}\n"
    "float _determinant(mat4 m) {\n"
    "    float b00 = m[0][0]*m[1][1] - m[0][1]*m[1][0];\n"
    "    float b01 = m[0][0]*m[1][2] - m[0][2]*m[1][0];\n"
    "    float b02 = m[0][0]*m[1][3] - m[0][3]*m[1][0];\n"
    "    float b03 = m[0][1]*m[1][2] - m[0][2]*m[1][1];\n"
    "    float b04 = m[0][1]*m[1][3] - m[0][3]*m[1][1];\n"
    "    float b05 = m[0][2]*m[1][3] - m[0][3]*m[1][2];\n"
    "    float b06 = m[2][0]*m[3][1] - m[2][1]*m[3][0];\n"
    "    float b07 = m[2][0]*m[3][2] - m[2][2]*m[3][0];\n"
    "    float b08 = m[2][0]*m[3][3] - m[2][3]*m[3][0];\n"
    "    float b09 = m[2][1]*m[3][2] - m[2][2]*m[3][1];\n"
    "    float b10 = m[2][1]*m[3][3] - m[2][3]*m[3][1];\n"
    "    float b11 = m[2][2]*m[3][3] - m[2][3]*m[3][2];\n"
    "    return b00*b11 - b01*b10 + b02*b09 + b03*b08 - b04*b07 + b05*b06;\n"
    "}\n\n";

// Longest debug variable name turned into GLSL; the debugger names one variable with a few
// selections, so anything longer is no name it wrote.
const size_t MAX_DEBUG_NAME = 256;

// The cast matters: passing a negative char to isalpha is undefined, and bytes above 0x7f are
// negative where char is signed.
bool is_identifier_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A selection GLSL takes as a swizzle of a vector: one to four letters of one naming set.
bool is_swizzle(const std::string& text)
{
    if (text.empty() || text.size() > 4)
        return false;
    // All letters have to come from the same set: "xxy" passes, while "xg" fails because no single
    // set holds both letters.
    for (const char* set : {"xyzw", "rgba", "stpq"}) {
        bool all = true;
        for (char c : text)
            all = all && std::strchr(set, c) != nullptr;
        if (all)
            return true;
    }
    return false;
}

// The name as a log line may show it: control characters would break the line.
std::string printable(const std::string& name)
{
    // debug_expression refuses names longer than the limit, and generate_debug then logs them
    // through here, so the cut keeps such a name from flooding the log.
    std::string out = name.substr(0, MAX_DEBUG_NAME);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

// The element type of a vector, or the element of a matrix or an array, through aliases.
const VSDK::IType* element_of(const VSDK::IType* type)
{
    type = resolved(type);
    if (!type)
        return nullptr;
    if (const VSDK::IType_array* array = type->as_array())
        return array->get_element_type();
    if (const VSDK::IType_vector* vector = type->as_vector())
        return vector->get_element_type();
    // Any type other than an array or a vector gives null, which debug_expression treats as a type
    // it does not know. Matrices do not depend on this, as that method handles their subscripts
    // itself.
    return nullptr;
}

// A temporary the rewriting declares before a statement carries that statement's line, but
// it is not the statement the user picked. Its name is a number, which no Korvid name is.
bool is_generated_temporary(const SYNTAX_TREE::St_node* statement)
{
    if (statement->get_node_type() != VSDK::ISyntax_tree::VARIABLE_DECLARATION)
        return false;
    const SYNTAX_TREE::St_node* names = statement->get_child(VSDK::ISyntax_tree::INIT_IDENTIFIER_LIST);
    const SYNTAX_TREE::St_node* first = names ? names->get_first_child() : nullptr;
    const char* name = first ? first->get_data_str() : nullptr;
    // Only the first declared name is tested, and a declaration without a name counts as an
    // ordinary statement.
    return name && std::isdigit(static_cast<unsigned char>(name[0]));
}

// "x#2.y" is x.y of the x that two inner declarations of x hide: the mark goes, the depth
// is kept. A name without a well-formed mark comes back as it is, at depth 0.
void split_shadow_mark(const std::string& variable, std::string* plain, int* depth)
{
    *plain = variable;
    *depth = 0;
    // For "x#2.y" the scan stops at the mark with at = 1, the digits end at 3, the depth is 2 and
    // the plain name becomes "x" + ".y". The mark is only looked for right after the leading name,
    // so one behind a selection is ignored.
    size_t at = 0;
    while (at < variable.size() && is_identifier_char(variable[at]))
        ++at;
    if (at == 0 || at >= variable.size() || variable[at] != '#')
        return;
    size_t end = at + 1;
    long value = 0;
    // At most six digits are read, so the depth stays below a million and fits an int. A seventh
    // digit is left standing where only '.', '[' or the end may follow, and the test below then
    // rejects the mark.
    while (end < variable.size() && std::isdigit(static_cast<unsigned char>(variable[end])) && end - at <= 6)
        value = value * 10 + (variable[end++] - '0');
    // The mark ends the name: a selection or a subscript may follow, nothing else.
    if (end == at + 1 || (end < variable.size() && variable[end] != '.' && variable[end] != '['))
        return;
    *plain = variable.substr(0, at) + variable.substr(end);
    *depth = int(value);
}

bool is_statement(const SYNTAX_TREE::St_node* node)
{
    // The traits table decides what can be selected; the shadow search uses this to pass over
    // expressions and other nodes that merely share the line.
    return (SYNTAX_TREE::statement_traits(node->get_node_type()) & SYNTAX_TREE::TRACED) != 0;
}

// The identifier of name that a declaration statement declares, or null.
const SYNTAX_TREE::St_node* declared_identifier(const SYNTAX_TREE::St_node* statement, const std::string& name)
{
    if (!statement || statement->get_node_type() != VSDK::ISyntax_tree::VARIABLE_DECLARATION)
        return nullptr;
    const SYNTAX_TREE::St_node* names = statement->get_child(VSDK::ISyntax_tree::INIT_IDENTIFIER_LIST);
    // One declaration can introduce several names, so the whole list is searched. The null test
    // comes first because comparing a std::string with a null pointer is undefined.
    for (const SYNTAX_TREE::St_node* n = names ? names->get_first_child() : nullptr; n; n = n->get_sibling())
        if (n->get_data_str() && name == n->get_data_str())
            return n;
    return nullptr;
}

// The name a for loop's first clause declares: the clause is a type, the name and the value.
const SYNTAX_TREE::St_node* for_init_identifier(const SYNTAX_TREE::St_node* loop, const std::string& name)
{
    const SYNTAX_TREE::St_node* init = loop->get_child(VSDK::ISyntax_tree::FOR_INIT);
    const SYNTAX_TREE::St_node* condition = init ? init->get_first_child() : nullptr;
    // A first clause that is a mere expression declares nothing, so it cannot hide a variable.
    if (!condition || text_of(condition) == "expression")
        return nullptr;
    const SYNTAX_TREE::St_node* type = condition->get_first_child();
    const SYNTAX_TREE::St_node* identifier = type ? type->get_sibling() : nullptr;
    return identifier && text_of(identifier) == name ? identifier : nullptr;
}

} // namespace

// Without a debug unit the line is -1, which check_debug_statement and search_debug_shadow take as
// nothing selected.
int Gl_code_generator::get_debug_line() const { return m_debug_unit ? m_debug_unit->get_debug_line() : -1; }
// The shadow mark is already removed here, so a caller that has to tell an outer variable from the
// inner one of the same name must also ask get_debug_shadow_depth.
std::string Gl_code_generator::get_debug_variable_name() const
{
    std::string plain;
    int depth = 0;
    split_shadow_mark(m_debug_unit ? m_debug_unit->get_debug_variable_name() : std::string(), &plain, &depth);
    return plain;
}
int Gl_code_generator::get_debug_shadow_depth() const
{
    std::string plain;
    int depth = 0;
    split_shadow_mark(m_debug_unit ? m_debug_unit->get_debug_variable_name() : std::string(), &plain, &depth);
    return depth;
}
std::string Gl_code_generator::get_debug_file() const
{
    return m_debug_unit ? m_debug_unit->get_debug_file() : std::string();
}
const VSDK::IType* Gl_code_generator::get_debug_variable_type() const
{
    return m_debug_unit ? m_debug_unit->get_debug_variable_type() : nullptr;
}
int Gl_code_generator::get_debug_matrix_index() const
{
    return m_debug_unit ? m_debug_unit->get_debug_matrix_index() : 0;
}

// Prints the prologue of the debug program, and nothing at all outside debug mode. GLSL wants
// functions and globals declared before use, so this text has to come before any function that may
// receive a capture block.
void Gl_code_generator::generate_debug_variables()
{
    if (!m_debug)
        return;
    line("// ------------------------------------------------\n");
    line("//\n");
    line("// Variables and functions required for debugging\n");
    line("//\n");
    print_tabs(m_indent);
    print_code("uniform bool %s;\n", debug_map_to_color);
    print_tabs(m_indent);
    print_code("uniform float %s;\n", debug_range_min);
    print_tabs(m_indent);
    print_code("uniform float %s;\n", debug_range_max);
    print_tabs(m_indent);
    print_code("uniform bool %s;\n", debug_wrap);
    print_tabs(m_indent);
    print_code("int %s = 0;\n", debug_loop_count);
    print_tabs(m_indent);
    print_code("uniform int %s;\n", debug_loop_break);
    print_tabs(m_indent);
    print_code("bool %s = false;\n", debug_generated_flag);
    print_tabs(m_indent);
    print_code("uniform bool %s;\n", debug_use_discard);
    print_tabs(m_indent);
    print_code("uniform float %s;\n", debug_gamma);
    print_code("\n");
    print_code("vec4 apply_debug_gamma(vec4 c) {\n");
    // A gamma of 0 or less leaves the colour as it is, so a uniform that was never set, which GLSL
    // starts at 0, means no correction.
    print_code("    return (0.0 < %s) ? pow(c,vec4(%s)) : c;\n", debug_gamma, debug_gamma);
    print_code("}\n\n");
    if (m_glsl_version < 150)
        print_code("%s", determinant_helpers);
    // White is the colour left when nothing calls log_debug for a pixel. log_debug overwrites
    // rather than blends, so the last call wins.
    line("vec4 global_debug_fragcolor = vec4(1.0);\n");
    line("void log_debug(vec4 c)\n");
    line("{\n");
    line("    global_debug_fragcolor = c;\n");
    line("}\n");
    line("// ------------------------------------------------\n\n");
}

// Called for printed statements; the first one that matches the selected line and file gets the
// capture block, and m_debug_emitted stops further ones on the same line from getting another.
void Gl_code_generator::check_debug_statement(const SYNTAX_TREE::St_node* statement, int depth)
{
    if (!statement || m_debug_emitted)
        return;
    const int wanted = get_debug_line();
    if (wanted <= 0 || statement->get_line() != wanted || is_generated_temporary(statement))
        return;
    const std::string file = get_debug_file();
    // An empty file name lets the line alone decide. With a file name given, a statement that
    // knows no file cannot match.
    if (!file.empty()) {
        const char* own = statement->get_file();
        if (!own || file != own)
            return;
    }
    // Set before the block is printed, so a name that generate_debug refuses is reported once and
    // not again for the next statement on the line.
    m_debug_emitted = true;
    // Statements print at their own depth; the block lines up with the statement.
    const int indent = m_indent;
    // The indent is only ever raised for the block, and the old value is put back afterwards
    // because the surrounding printing goes on with it.
    if (depth > m_indent)
        m_indent = depth;
    generate_debug(get_debug_variable_name().c_str(), 0, get_debug_variable_type(), get_debug_matrix_index());
    m_indent = indent;
}

// Decides which declaration needs a copy of the outer variable in front of it. This must run
// before the statements are printed, since the copy has to stand ahead of the hiding declaration.
void Gl_code_generator::find_debug_shadow(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    // Cleared even when there is no shader, so that no node or type chosen for an earlier shader
    // is matched again.
    m_debug_shadow_statement = nullptr;
    m_debug_shadow_type.clear();
    m_debug_shadow_itype = nullptr;
    if (!shader)
        return;
    // The printers take the main method and the methods from the shader's own lists.
    std::vector<SYNTAX_TREE::St_node*> roots;
    if (shader->main_method)
        roots.push_back(shader->main_method);
    for (auto* cell = shader->methods.get_first(); cell; cell = cell->next)
        roots.push_back(cell->node);
    for (auto* cell = get_global_declarations().get_first(); cell; cell = cell->next)
        roots.push_back(cell->node);
    search_debug_shadow(roots, shader);
}

// Repeats the search over declarations of an imported unit, but only while no hiding statement is
// known and no block has been printed. There is no shader to pass, so an outer variable has to be
// a local found in the tree itself.
bool Gl_code_generator::find_imported_debug_shadow(const SYNTAX_TREE::St_node_list& printed)
{
    if (m_debug_shadow_statement || m_debug_emitted)
        return false;
    std::vector<SYNTAX_TREE::St_node*> roots;
    for (auto* cell = printed.get_first(); cell; cell = cell->next)
        roots.push_back(cell->node);
    search_debug_shadow(roots, nullptr);
    return m_debug_shadow_statement != nullptr;
}

// Finds the first statement on the selected line and works out which declaration of the name hides
// the wanted one. On success it sets the statement, the GLSL type name and the type together; on
// every failure it leaves all three as they were, and debug_expression then refuses the name.
void Gl_code_generator::search_debug_shadow(const std::vector<SYNTAX_TREE::St_node*>& roots,
                                            const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    const int depth = get_debug_shadow_depth();
    const int wanted = get_debug_line();
    if (!m_debug || depth <= 0 || wanted <= 0)
        return;
    const std::string variable = get_debug_variable_name();
    size_t at = 0;
    while (at < variable.size() && is_identifier_char(variable[at]))
        ++at;
    // Only the leading name takes part in hiding: for "x.y" the declarations of x are looked for.
    const std::string name = variable.substr(0, at);
    const std::string file = get_debug_file();
    for (SYNTAX_TREE::St_node* root : roots) {
        SYNTAX_TREE::St_node::Iterator it(root);
        for (it.to_first(); !it.at_end(); it.to_next()) {
            const SYNTAX_TREE::St_node* statement = it.get_current();
            if (!is_statement(statement) || statement->get_line() != wanted || is_generated_temporary(statement))
                continue;
            if (!file.empty() && (!statement->get_file() || file != statement->get_file()))
                continue;
            // The declarations of the name visible after the statement, innermost first, each
            // with the statement it is printed in.
            std::vector<std::pair<const SYNTAX_TREE::St_node*, const SYNTAX_TREE::St_node*>> visible;
            // The value is shown after the statement, so a name that the selected statement itself
            // declares is already the innermost one.
            if (const SYNTAX_TREE::St_node* own = declared_identifier(statement, name))
                visible.emplace_back(statement, own);
            // Climbs from the statement outwards. on_path is the child through which the walk came
            // up, which tells what stands before the statement in each enclosing node.
            const SYNTAX_TREE::St_node* on_path = statement;
            for (unsigned i = 0; i < it.get_ancestor_count(); ++i) {
                const SYNTAX_TREE::St_node* above = it.get_ancestor(i);
                if (above->get_node_type() == VSDK::ISyntax_tree::BLOCK) {
                    const SYNTAX_TREE::St_node* latest = nullptr;
                    const SYNTAX_TREE::St_node* latest_identifier = nullptr;
                    // Stops at the child that contains the statement, because later declarations
                    // are not yet visible there. At most one declaration per block is recorded,
                    // the last one before the statement.
                    for (const SYNTAX_TREE::St_node* c = above->get_first_child(); c && c != on_path; c = c->get_sibling())
                        if (const SYNTAX_TREE::St_node* identifier = declared_identifier(c, name)) {
                            latest = c;
                            latest_identifier = identifier;
                        }
                    if (latest)
                        visible.emplace_back(latest, latest_identifier);
                } else if (above->get_node_type() == VSDK::ISyntax_tree::FOR_LOOP &&
                           on_path != above->get_child(VSDK::ISyntax_tree::FOR_INIT)) {
                    if (const SYNTAX_TREE::St_node* identifier = for_init_identifier(above, name))
                        visible.emplace_back(above, identifier);
                }
                on_path = above;
            }
            // Depth counts hiding declarations, so at least that many must be visible. The search
            // ends here instead of trying another statement on the line.
            if (visible.size() < size_t(depth))
                return;
            // The outer variable is a local of its own, or else one of the shader's
            // parameters or members, and its declaration gives the copy's type.
            const SYNTAX_TREE::St_node* outer =
                visible.size() > size_t(depth) ? visible[size_t(depth)].second : nullptr;
            // The test on outer in the loop condition means a local found above wins, and that the
            // lists are tried in order: inputs, outputs, then members.
            if (shader)
                for (const SYNTAX_TREE::St_node_list* list : {&shader->inputs, &shader->outputs, &shader->members})
                    for (auto* cell = list->get_first(); cell && !outer; cell = cell->next)
                        outer = declared_identifier(cell->node, name);
            if (!outer)
                return;
            const VSDK::IType* type = expression_type(outer);
            if (!type && outer->get_declaration())
                type = outer->get_declaration()->get_type();
            type = resolved(type);
            // The copy is printed as a type name, a variable and a value, a form that has no place
            // for an array size, so arrays are left out along with types that have no name.
            if (!type || type->as_array() || !type->get_name())
                return;
            m_debug_shadow_type = remap_type(type->get_name());
            if (m_debug_shadow_type.empty())
                return;
            m_debug_shadow_itype = type;
            // Entry depth - 1 is the outermost of the hiding declarations: just before it the
            // plain name still means the wanted variable.
            m_debug_shadow_statement = visible[size_t(depth) - 1].first;
            return;
        }
    }
}

// Must be called before the statement is printed, in the same GLSL scope. After the statement the
// name would mean the inner variable, and in a narrower scope the capture block could not see the
// copy. The statement is recognised by its pointer, so it has to be the very node the search saw.
void Gl_code_generator::print_debug_shadow_copy(const SYNTAX_TREE::St_node* statement, int depth)
{
    if (!statement || statement != m_debug_shadow_statement)
        return;
    const std::string variable = get_debug_variable_name();
    size_t at = 0;
    while (at < variable.size() && is_identifier_char(variable[at]))
        ++at;
    print_tabs(depth);
    print_code("%s %s = %s;\n", m_debug_shadow_type.c_str(), debug_shadowed_value,
               remap_variable_id("kvd_" + variable.substr(0, at)).c_str());
}

// Looks for uses of the name, not for its declaration, and takes the type recorded for a use. Null
// means that no typed use was found, and debug_expression then works without a type.
const VSDK::IType* Gl_code_generator::find_variable_type(const std::string& name) const
{
    if (!m_debug_unit || !m_selected || name.empty())
        return nullptr;
    // A name can be declared in several functions; a use on the selected line is the one the
    // debugger means, any other use a fair guess.
    const VSDK::IType* any = nullptr;
    const int wanted = get_debug_line();
    // While an imported unit is printed, its own declarations are typed by its own list.
    auto look = [&](SYNTAX_TREE::St_node* root, const SYNTAX_TREE::Compilation_unit* unit) -> const VSDK::IType* {
        SYNTAX_TREE::St_node::Iterator it(root);
        for (it.to_first(); !it.at_end(); it.to_next()) {
            const SYNTAX_TREE::St_node* node = it.get_current();
            if (node->get_node_type() != VSDK::ISyntax_tree::VARIABLE_ID || name != node->get_data_str())
                continue;
            // The unit's own type list is asked first and the declaration only fills the gap; a
            // use with no type from either is skipped, so a later one can still answer.
            const VSDK::IType* type = unit->get_node_type(node);
            if (!type && node->get_declaration())
                type = node->get_declaration()->get_type();
            if (!type)
                continue;
            // Only a use on the selected line ends the search. Others are remembered through
            // `any`, first come first kept, and this lambda returns null for them so that the
            // remaining trees are still searched.
            if (node->get_line() == wanted)
                return type;
            if (!any)
                any = type;
        }
        return nullptr;
    };
    if (const VSDK::IType* type = look(m_selected->class_node, m_debug_unit))
        return type;
    const SYNTAX_TREE::Compilation_unit* globals = m_cu ? m_cu : m_debug_unit;
    for (auto* cell = globals->m_global_declarations.get_first(); cell; cell = cell->next)
        if (const VSDK::IType* type = look(cell->node, globals))
            return type;
    return any;
}

// Translates a name with selections into GLSL by walking it from left to right while tracking the
// type reached. Every character is checked against a narrow grammar of names, digits, '.' and
// '[]', so no other text reaches the program. If it returns false, *glsl and *type are untouched,
// though *state may have been set; on success *type may still be null.
bool Gl_code_generator::debug_expression(const std::string& variable, std::string* glsl, bool* state,
                                         const VSDK::IType** type) const
{
    if (variable.empty() || variable.size() > MAX_DEBUG_NAME || !is_identifier_start(variable[0]))
        return false;
    const std::string base = base_name_from_variable_name(variable);
    for (char c : base)
        if (!is_identifier_char(c))
            return false;
    const int id = SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(base.c_str())
                                                 : -1;
    // The type of the value reached so far; null once it is not known, and then a selection
    // that reads as a swizzle is taken as one and any other as a structure field.
    const VSDK::IType* at = nullptr;
    std::string out;
    *state = id != -1;
    // State variables are tried first, so their names win over a shader variable of the same name
    // and over a shadow mark.
    if (*state) {
        out = remap_state_variable(id);
        if (out.empty())
            return false;
        // These are arrays in the GLSL code, so the bare name shows element 0. With a selection or
        // subscript behind the name, the user's own text picks the element.
        if (base == variable && (id == SV_TEXTURE_TANGENT_U || id == SV_TEXTURE_TANGENT_V || id == SV_TANGENT_SPACE))
            out += "[0]";
        at = SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id);
    } else if (get_debug_shadow_depth() > 0) {
        // An outer variable an inner one hides: its copy, made where the hiding began.
        if (!m_debug_shadow_statement)
            return false;
        out = debug_shadowed_value;
        at = m_debug_shadow_itype;
    } else {
        out = remap_variable_id("kvd_" + base);
        at = find_variable_type(base);
    }
    // The walk goes on where the base name ends, which relies on the base being the leading part
    // of the variable text.
    size_t at_char = base.size();
    while (at_char < variable.size()) {
        const char c = variable[at_char];
        if (c == '.') {
            size_t end = at_char + 1;
            while (end < variable.size() && is_identifier_char(variable[end]))
                ++end;
            const std::string field = variable.substr(at_char + 1, end - at_char - 1);
            if (field.empty() || !is_identifier_start(field[0]))
                return false;
            const VSDK::IType* shape = resolved(at);
            const VSDK::IType_struct* record = shape ? shape->as_struct() : nullptr;
            // A known structure field wins over the swizzle reading, so a field that happens to be
            // called "x" gets the prefix like other shader names. If the structure is known but
            // lacks the field, the name is refused further down.
            if (record && record->find_field(field.c_str()) >= 0) {
                VSDK::IType* field_type = nullptr;
                record->get_field(record->find_field(field.c_str()), &field_type, nullptr, nullptr);
                out += "." + remap_variable_id("kvd_" + field);
                at = field_type;
            } else if (shape ? !shape->is_struct() && is_swizzle(field) : is_swizzle(field)) {
                out += "." + field;
                // One letter gives the element type. Several letters make a new vector for which
                // no type is at hand, so the type becomes unknown from here on.
                at = field.size() == 1 ? element_of(at) : nullptr;
            } else if (!shape) {
                out += "." + remap_variable_id("kvd_" + field);
            } else {
                return false;
            }
            at_char = end;
        } else if (c == '[') {
            const size_t close = variable.find(']', at_char);
            if (close == std::string::npos)
                return false;
            const std::string index = variable.substr(at_char + 1, close - at_char - 1);
            std::string glsl_index;
            // An index is either all digits or a single name; "i+1", "i.x" and an empty pair of
            // brackets are refused.
            if (!index.empty() && std::isdigit(static_cast<unsigned char>(index[0]))) {
                for (char d : index)
                    if (!std::isdigit(static_cast<unsigned char>(d)))
                        return false;
                glsl_index = index;
            } else if (!index.empty() && is_identifier_start(index[0])) {
                for (char d : index)
                    if (!is_identifier_char(d))
                        return false;
                // An index name is taken as a shader variable and is not looked up among the state
                // variables.
                glsl_index = remap_variable_id("kvd_" + index);
            } else {
                return false;
            }
            const VSDK::IType* shape = resolved(at);
            const VSDK::IType_matrix* matrix = shape ? shape->as_matrix() : nullptr;
            at_char = close + 1;
            if (matrix) {
                // A Korvid subscript picks a row; the GLSL matrix holds rows as its second index.
                const int columns = matrix->get_columns();
                // A row and a column together swap places: "m[1][2]" becomes element [2][1] of the
                // GLSL matrix. Both subscripts have to be consumed in one step, and the second may
                // only be digits.
                if (at_char < variable.size() && variable[at_char] == '[') {
                    const size_t second = variable.find(']', at_char);
                    if (second == std::string::npos)
                        return false;
                    const std::string column = variable.substr(at_char + 1, second - at_char - 1);
                    if (column.empty())
                        return false;
                    for (char d : column)
                        if (!std::isdigit(static_cast<unsigned char>(d)))
                            return false;
                    out += "[" + column + "][" + glsl_index + "]";
                    at = matrix->get_element_type();
                    at_char = second + 1;
                } else {
                    // A row lies across the GLSL columns, so it is gathered element by element.
                    // With three columns, "m[1]" becomes vec3(m[0][1],m[1][1],m[2][1]). Its type
                    // is unknown afterwards, so a following ".x" is read as a swizzle.
                    std::string row = "vec" + std::to_string(columns) + "(";
                    for (int k = 0; k < columns; ++k)
                        row += (k ? "," : "") + out + "[" + std::to_string(k) + "][" + glsl_index + "]";
                    out = row + ")";
                    at = nullptr;
                }
            } else {
                out += "[" + glsl_index + "]";
                at = element_of(at);
            }
        } else {
            return false;
        }
    }
    *glsl = out;
    if (type)
        *type = at;
    return true;
}

// Prints the block that captures the value. A type given by the caller wins over the one
// debug_expression found; with neither, the block still counts and sets the flag but logs no
// colour.
void Gl_code_generator::generate_debug(const char* variable, int unused, const VSDK::IType* type, int matrix_index)
{
    (void)unused;
    const std::string name = variable ? variable : "";
    std::string expression;
    bool state = false;
    const VSDK::IType* found = nullptr;
    if (!debug_expression(name, &expression, &state, &found)) {
        log_error(40, "The debug variable '%s' is no variable name of the shader; nothing is shown",
                  printable(name).c_str());
        return;
    }
    if (!type)
        type = found;
    if (!type)
        log_warning(41, "The debug variable '%s' has no type; the statement is marked as reached but no value is shown",
                    printable(name).c_str());
    print_tabs(m_indent);
    // The counter is compared before it goes up, so a debug_loop_break of 0 captures the first run
    // of the statement and 2 captures the third. The braces also keep local_debug_color apart from
    // other displays in the function.
    print_code("if(%s++ == %s) {\n", debug_loop_count, debug_loop_break);
    print_debug_colour(type, expression, matrix_index);
    print_tabs(m_indent);
    print_code("    %s = true;\n", debug_generated_flag);
    print_tabs(m_indent);
    print_code("}\n");
}

void Gl_code_generator::map_to_color_and_debug(const VSDK::IType* type, const char* expression, int matrix_index,
                                               bool is_state_expression)
{
    const std::string text = expression ? expression : "";
    // Names of shader variables get the prefix, while a state expression is remapped as it stands.
    print_debug_colour(type, remap_variable_id(is_state_expression ? text : "kvd_" + text), matrix_index);
}

// Stands in when no statement was captured: the shader's result is shown instead. It does nothing
// once a block has been printed, as that block's colour would be overwritten.
void Gl_code_generator::generate_debug_result(const VSDK::IType* type, const std::string& result)
{
    if (!m_debug || m_debug_emitted)
        return;
    // A line was selected but no statement has taken it, so the pixel can be discarded on request;
    // with debug_use_discard off, the result is displayed.
    if (get_debug_line() >= 0) {
        print_tabs(m_indent);
        print_code("if(!%s && %s) discard;\n", debug_generated_flag, debug_use_discard);
    }
    print_debug_colour(type, result, get_debug_matrix_index());
}

void Gl_code_generator::generate_debug_light_output(const VSDK::IType* type, const std::string& name)
{
    if (!m_debug || !type || name.empty())
        return;
    // The light's output would overwrite the value the capture block logged.
    if (m_debug_emitted) {
        // The test is made at run time: a pixel that never reached the selected statement still
        // gets the light's output, and one that did keeps its captured value.
        print_tabs(m_indent);
        print_code("if(!%s) {\n", debug_generated_flag);
    }
    map_to_color_and_debug(type, name.c_str(), get_debug_matrix_index(), false);
    if (m_debug_emitted) {
        print_tabs(m_indent);
        print_code("}\n");
    }
}

// Prints the display of one value, chosen by its type. The text of the value is pasted once per
// component and takes ".x" or an operator directly behind it, so it has to be free of side effects
// and bind as tightly as a plain name or call.
void Gl_code_generator::print_debug_colour(const VSDK::IType* type, const std::string& value, int matrix_index)
{
    const char* e = value.c_str();
    print_tabs(m_indent);
    print_code("\n");
    if (!type)
        return;
    if (type->is_color()) {
        print_tabs(m_indent);
        // Maps the range onto 0 to 1: with a minimum of 0 and a maximum of 2, a component of 0.5
        // becomes 0.25.
        print_code("vec4 local_debug_color = (%s-vec4(%s))/(vec4(%s)-vec4(%s));\n", e, debug_range_min,
                   debug_range_max, debug_range_min);
        print_tabs(m_indent);
        print_code("    local_debug_color.a = 1.0;");
        print_tabs(m_indent);
        print_code("if(%s && %s)\n", debug_map_to_color, debug_wrap);
        // Marks components outside 0 to 1: if only x is clipped, vec4(1.0) minus (1,0,0,0) logs
        // (0,1,1,1). Alpha was set to 1.0 just before, so it does not count as clipped. saturate
        // is no GLSL built-in, so the program has to define it.
        for (const char* text :
             {"{\n", "    vec4 local_debug_clip = vec4(0.0);\n",
              "    vec4 local_saturated_debug_color = saturate(local_debug_color);\n",
              "    local_debug_clip.x = (local_saturated_debug_color.x != local_debug_color.x) ? 1.0 : 0.0;\n",
              "    local_debug_clip.y = (local_saturated_debug_color.y != local_debug_color.y) ? 1.0 : 0.0;\n",
              "    local_debug_clip.z =(local_saturated_debug_color.z != local_debug_color.z) ? 1.0 : 0.0;\n",
              "    local_debug_clip.w =(local_saturated_debug_color.w != local_debug_color.w)? 1.0 : 0.0;\n", "\n",
              "    local_debug_color.a = 0.0;\n", "    if((local_debug_clip.x == 1.0)\n",
              "    || (local_debug_clip.y == 1.0)\n", "    || (local_debug_clip.z == 1.0)\n",
              "    || (local_debug_clip.w == 1.0))\n", "        log_debug(vec4(1.0)-local_debug_clip);\n",
              "    else\n", "        log_debug(apply_debug_gamma(local_debug_color));\n", "}\n", "else\n"})
            line(text);
        print_tabs(m_indent);
        // Both sides of the conditional need the same type in GLSL, so this branch relies on a
        // colour being a vec4 there.
        print_code("    log_debug(%s ? apply_debug_gamma(local_debug_color) : %s);\n", debug_map_to_color, e);
        return;
    }
    type = resolved(type);
    // 0 nothing shown; 1 to 4 numeric components; -1 to -4 boolean components.
    int components = 0;
    // Half and double values are floats in GLSL, and an enumeration is an int there.
    auto numeric = [](int code) {
        return code == VSDK::IType_atomic::CODE_INT || code == VSDK::IType_atomic::CODE_HALF ||
               code == VSDK::IType_atomic::CODE_FLOAT || code == VSDK::IType_atomic::CODE_DOUBLE;
    };
    if (type->is_spectrum()) {
        components = 3;
    } else if (type->is_enum()) {
        components = 1;
    } else if (const VSDK::IType_atomic* atomic = type->as_atomic()) {
        const int code = atomic->get_code();
        components = code == VSDK::IType_atomic::CODE_BOOL ? -1 : numeric(code) ? 1 : 0;
    } else if (const VSDK::IType_vector* vector = type->as_vector()) {
        const int size = vector->get_size();
        const int code = vector->get_element_type() ? vector->get_element_type()->get_code() : -1;
        if (size >= 2 && size <= 4) {
            if (code == VSDK::IType_atomic::CODE_BOOL)
                components = -size;
            else if (numeric(code))
                components = size;
        }
    } else if (const VSDK::IType_matrix* matrix = type->as_matrix()) {
        print_debug_matrix(matrix, value, matrix_index);
        return;
    }
    // Booleans ignore the range and the colour mapping: true shows as 1.0 and false as 0.0. A
    // bool2 fills red and green, leaving blue 0.0 and alpha 1.0.
    if (components < 0) {
        print_tabs(m_indent);
        switch (-components) {
        case 1:
            print_code("log_debug(%s ? vec4(1.0) : vec4(0.0));\n", e);
            break;
        case 2:
            print_code("log_debug(vec4(float(%s.x),float(%s.y),0.0,1.0));\n", e, e);
            break;
        case 3:
            print_tabs(m_indent);
            print_code("log_debug(vec4(float(%s.x),float(%s.y),float(%s.z),1.0));\n", e, e, e);
            break;
        default:
            print_tabs(m_indent);
            print_code("log_debug(vec4(float(%s.x),float(%s.y),float(%s.z),float(%s.w)));\n", e, e, e, e);
            break;
        }
        return;
    }
    // Types with no numeric reading, such as structures and strings, log nothing; a surrounding
    // capture block still marks the statement as reached.
    if (components == 0)
        return;
    print_tabs(m_indent);
    print_code("if(%s)\n", debug_map_to_color);
    line("{\n");
    print_tabs(m_indent);
    const char* min = debug_range_min;
    const char* max = debug_range_max;
    switch (components) {
    case 1:
        // A single value is spread over all channels and so appears as grey, while two and three
        // components leave the unused channels at 0.0 and alpha at 1.0 before the range is
        // applied.
        print_code("    vec4 local_debug_color = (vec4(float(%s))-vec4(%s))/(vec4(%s)-vec4(%s));\n", e, min, max, min);
        break;
    case 2:
        print_code("    vec4 local_debug_color = (vec4(float(%s.x), float(%s.y), 0.0, 1.0)-vec4(%s))/(vec4(%s)-vec4(%s));\n",
                   e, e, min, max, min);
        break;
    case 3:
        print_code("    vec4 local_debug_color = (vec4(float(%s.x), float(%s.y), float(%s.z), 1.0)-vec4(%s))/"
                   "(vec4(%s)-vec4(%s));\n",
                   e, e, e, min, max, min);
        break;
    default:
        print_code("    vec4 local_debug_color = (vec4(float(%s.x),float(%s.y),float(%s.z),float(%s.w))-vec4(%s))/"
                   "(vec4(%s)-vec4(%s));\n",
                   e, e, e, e, min, max, min);
        break;
    }
    print_tabs(m_indent);
    print_code("    local_debug_color.a = 1.0;");
    print_tabs(m_indent);
    // GLSL's mod takes the floor, so wrapping turns 1.25 into 0.25 and -0.25 into 0.75.
    print_code("    if(%s)\n", debug_wrap);
    line("        log_debug(apply_debug_gamma(abs(mod(local_debug_color, 1.0))));\n");
    line("    else\n");
    line("        log_debug(apply_debug_gamma(local_debug_color) );\n");
    line("}\n");
    line("else\n");
    // Without colour mapping the raw value is logged, with neither range nor gamma, so the number
    // itself can be read back.
    print_tabs(m_indent);
    switch (components) {
    case 1:
        print_code("    log_debug(vec4(float(%s)));\n", e);
        break;
    case 2:
        print_code("    log_debug(vec4(float(%s.x), float(%s.y), 0.0, 1.0));\n", e, e);
        break;
    case 3:
        print_code("    log_debug(vec4(float(%s.x),float(%s.y),float(%s.z),1.0));\n", e, e, e);
        break;
    default:
        print_code("    log_debug(vec4(float(%s.x),float(%s.y),float(%s.z),float(%s.w)));\n", e, e, e, e);
        break;
    }
}

// Shows a matrix in one of two ways, chosen at run time: a single summary colour when colour
// mapping is on, else the chosen row as raw values.
void Gl_code_generator::print_debug_matrix(const VSDK::IType_matrix* matrix, const std::string& value, int row)
{
    const char* e = value.c_str();
    const int rows = matrix->get_rows();
    const int columns = matrix->get_columns();
    // Sizes outside 2 to 4 have no GLSL matrix type, and a row has to fit into the four channels.
    if (rows < 2 || rows > 4 || columns < 2 || columns > 4)
        return;
    if (row < 0 || row >= rows) {
        log_warning(42, "Debug matrix index %d is not a row of the %dx%d matrix '%s'; row 0 is shown", row, rows,
                    columns, e);
        row = 0;
    }
    print_tabs(m_indent);
    print_code("if(%s)\n", debug_map_to_color);
    print_tabs(m_indent);
    // A square matrix puts the absolute value of its determinant into red. Below GLSL 1.50 this
    // calls the helper that generate_debug_variables prints under the same version test, so the
    // two conditions must stay alike. A matrix that is not square has no determinant and shows its
    // first element as grey.
    if (rows == columns)
        print_code("    log_debug(vec4(abs(%s(%s)),0.0,0.0,1.0));\n",
                   m_glsl_version < 150 ? "_determinant" : "determinant", e);
    else
        print_code("    log_debug(vec4(%s[0][0],%s[0][0],%s[0][0],1.0));\n", e, e, e);
    line("else\n");
    // The GLSL matrix is filled column by column from the Korvid rows: Korvid row i is
    // element i of every GLSL column.
    print_tabs(m_indent);
    // For row 1 of a matrix with three columns this logs (m[0][1], m[1][1], m[2][1], 1.0); with
    // four columns the last element takes the alpha channel.
    switch (columns) {
    case 2:
        print_code("    log_debug(vec4(%s[0][%i],%s[1][%i],0.0,1.0));\n", e, row, e, row);
        break;
    case 3:
        print_code("    log_debug(vec4(%s[0][%i],%s[1][%i],%s[2][%i],1.0));\n", e, row, e, row, e, row);
        break;
    default:
        print_code("    log_debug(vec4(%s[0][%i],%s[1][%i],%s[2][%i],%s[3][%i]));\n", e, row, e, row, e, row, e, row);
        break;
    }
}

} // namespace GEN_GL
} // namespace QV
