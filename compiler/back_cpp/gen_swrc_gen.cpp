// The generator object and the top of the source layout: banner, head block, namespace
// frame, the numbered wrapper functions and the order in which the other writers are called.
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "base/log/log.h"
#include "base/system/module.h"
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using VSDK::IType;
typedef VSDK::ISyntax_tree Node;

std::string comment_safe(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char* p = text; *p; ++p) {
        out += *p;
        // A blank between the two characters keeps "*/" from ending the comment and "/*"
        // from opening one inside it (which -Wcomment reports), and "??" from spelling a
        // trigraph (which -Wtrigraphs reports).
        if ((*p == '*' && p[1] == '/') || (*p == '/' && p[1] == '*') || (*p == '?' && p[1] == '?'))
            out += ' ';
    }
    return out;
}

// Turns raw bytes into the inside of a C string literal; the surrounding quotes are left to the
// caller. Null gives an empty string, and the scan stops at the first zero byte.
std::string escape_string_literal(const char* text)
{
    std::string out;
    if (!text)
        return out;
    // Reading through unsigned char keeps bytes above 127 positive. A byte of 0xC3 is 195 here and
    // prints as \303; as a negative char it would fall below 0x20 and be widened to a much longer
    // octal number.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        // The continue statements belong to the for loop, so a character with a named escape skips
        // the octal test below. Control characters without a case here, such as 11 and 13, reach
        // that test and come out as \013 and \015.
        switch (c) {
        case 7: out += "\\a"; continue;
        case 8: out += "\\b"; continue;
        case 9: out += "\\t"; continue;
        case 10: out += "\\n"; continue;
        case 12: out += "\\f"; continue;
        case '"': out += "\\\""; continue;
        case '\'': out += "\\'"; continue;
        case '\\': out += "\\\\"; continue;
        // Two question marks would spell a trigraph that g++ warns about.
        case '?': out += "\\?"; continue;
        default: break;
        }
        if (c < 0x20 || c >= 0x7f) {
            // Three octal digits always end the escape, whatever character follows.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// build_type_name hands over a new char array. The unique_ptr frees it once its text has been
// copied into the returned string; a null node or a null name gives an empty string.
std::string built_type_name(const St_node* node)
{
    if (!node)
        return std::string();
    std::unique_ptr<char[]> name(node->build_type_name());
    return name ? name.get() : "";
}

// Looks for the type under the VARIABLE_SPECIFIERS child when there is one and otherwise directly
// under the declaration, so both node shapes can be passed.
const St_node* type_node_of(const St_node* declaration)
{
    if (!declaration)
        return nullptr;
    const St_node* specifiers = declaration->get_child(Node::VARIABLE_SPECIFIERS);
    return St_node::get_type_child(specifiers ? specifiers : declaration);
}

// Replaces each byte outside ASCII letters, digits and underscore with an underscore, so the
// length stays the same and a two-byte UTF-8 character becomes two underscores. Different inputs
// can give the same result: "a-b" and "a.b" both become "a_b". A leading digit is kept, so the
// caller has to put a prefix in front.
std::string identifier_safe(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            c = '_';
    return out;
}

namespace {

// Common end of the three log methods: severity 0 is an error, 1 a warning, and other values are
// debug output, which drops the number. Without a log module the message is discarded.
void vlog(int severity, int number, const char* format, va_list args)
{
    // Longer messages are cut to 2047 characters. The finished text is then passed on through
    // "%s", so a percent sign that came in with an argument is not read as a conversion a second
    // time.
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    if (!LOG::mod_log)
        return;
    if (severity == 0)
        LOG::mod_log->error(SYSTEM::M_GEN_SWRC, LOG::ILogger::COMP, number, "%s", buffer);
    else if (severity == 1)
        LOG::mod_log->warning(SYSTEM::M_GEN_SWRC, LOG::ILogger::COMP, number, "%s", buffer);
    else
        LOG::mod_log->debug(SYSTEM::M_GEN_SWRC, LOG::ILogger::COMP, "%s", buffer);
}

// Decimal integer as C's atoi reads it, saturated; 0 for null or a text without digits.
long read_number(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    return value;
}

// One row ties a state variable's source name to its numeric id and to the symbol text for that
// id. The constructor spreads the rows over two maps, name to id and id to symbol, so a repeated
// name or id would let the later row win.
struct State_symbol {
    const char* name;
    int id;
    const char* symbol;
};

const State_symbol state_symbols[] = {
    {"origin", 0, "ORG"},
    {"direction", 3, "DIR"},
    {"position", 6, "POINT"},
    {"normal", 9, "NORMAL"},
    {"geometry_normal", 12, "NORMAL_GEOM"},
    {"motion", 15, "MOTION"},
    {"raster", 21, "RASTER"},
    {"ray_length", 24, "RAY_LENGTH"},
    {"dot_nd", 28, "DOT_ND"},
    {"backside", 32, "BACKSIDE"},
    {"refracted_ior", 33, "REFRACTED_IOR"},
    {"incident_ior", 34, "INCIDENT_IOR"},
    {"inside", 41, "INSIDE"},
    {"importance", 36, "IMPORTANCE"},
    {"volume_input", 38, "VOLUME_INPUT"},
    {"texture_coordinate", 1000, "TEXTURE"},
    {"texture_tangent", 4000, "TEXTURE_TANGENT"},
    {"texture_binormal", 7000, "TEXTURE_BINORMAL"},
    {"texture_du", 10000, "TEXTURE_DU"},
    {"texture_dv", 13000, "TEXTURE_DV"},
    {"light_position", 50000, "LIGHT_POINT"},
    {"light_direction", 50003, "LIGHT_DIRECTION"},
    {"light_normal", 50006, "LIGHT_NORMAL"},
    {"light_uv", 50009, "LIGHT_UV"},
    {"light_spread", 50012, "LIGHT_SPREAD"},
    {"light_type", 50013, "LIGHT_TYPE"},
    {"light_dot_nl", 50015, "LIGHT_DOT_NL"},
    {"light_distance", 50018, "LIGHT_DISTANCE"},
    {"light_texture_coordinate", 51000, "LIGHT_TEXTURE"},
    {"light_texture_tangent", 54000, "LIGHT_TEXTURE_TANGENT"},
    {"light_texture_binormal", 57000, "LIGHT_TEXTURE_BINORMAL"},
    {"light_texture_du", 60000, "LIGHT_TEXTURE_DU"},
    {"light_texture_dv", 63000, "LIGHT_TEXTURE_DV"},
};

const St_node* arguments_of(const St_node* call)
{
    return call ? call->get_child(Node::CALL_ARGUMENTS) : nullptr;
}

// A null call or a call without an argument node counts as having no arguments, so the loops over
// it simply do not run.
int argument_count(const St_node* call)
{
    const St_node* arguments = arguments_of(call);
    return arguments ? arguments->get_child_count() : 0;
}

} // namespace

void Swrc_code_generator::log_error(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(0, number, format, args);
    va_end(args);
}

void Swrc_code_generator::log_warning(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(1, number, format, args);
    va_end(args);
}

void Swrc_code_generator::log_debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(2, 0, format, args);
    va_end(args);
}

// The dynamic_cast gives null for a unit of another class, and generate_code then returns without
// output. Members are initialised in the order the class declares them, so m_main_unit has to be
// declared ahead of m_unit, which copies it.
Swrc_code_generator::Swrc_code_generator(Swrc_code_generator_plugin* plugin, const VSDK::ICompilation_unit* unit,
                                         const VSDK::ICompiler_options* options)
    : m_main_unit(dynamic_cast<const Compilation_unit*>(unit)), m_plugin(plugin), m_unit(m_main_unit),
      m_options(options), m_request(BACK12::Request_options::read(options))
{
    for (const State_symbol& row : state_symbols) {
        m_state_var_ids[row.name] = row.id;
        m_state_var_names[row.id] = row.symbol;
    }
    setup_zr_maps();
}

// generate_code calls delete_rewritten_shader at its normal end, so this second call has to find
// nothing left to free in that case. It matters when generate_code left early or was not run.
Swrc_code_generator::~Swrc_code_generator()
{
    delete_rewritten_shader();
    delete_trees(m_global_decls);
    if (m_input_temps)
        m_input_temps->delete_tree();
}

// Appends printf-style text to m_code. The first argument is a format, so text from the user or
// the source program must go in through "%s"; passed as the format, a percent sign in it would be
// taken for a conversion.
void Swrc_code_generator::print_code(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf returns the full length without the terminator. Output of 2047 characters still
    // fits the 2048-byte buffer, while 2048 characters take the heap path below.
    if (length < static_cast<int>(sizeof buffer)) {
        m_code.append(buffer, static_cast<size_t>(length));
        return;
    }
    std::unique_ptr<char[]> big(new char[static_cast<size_t>(length) + 1]);
    // The first pass has used up the argument list, so it is started again before the text is
    // formatted a second time. The extra byte holds the terminator, which is not appended to the
    // code.
    va_start(args, format);
    std::vsnprintf(big.get(), static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    m_code.append(big.get(), static_cast<size_t>(length));
}

void Swrc_code_generator::print_tabs(int n)
{
    if (n > 0)
        m_code.append(static_cast<size_t>(n), '\t');
}

// Keeps the names of wrappers from different requests apart: index "3" gives "_3", so the first
// log wrapper becomes log_0_3. Without a shader index the suffix is empty.
std::string Swrc_code_generator::index_suffix() const
{
    return m_shader_index ? std::string("_") + identifier_safe(m_shader_index) : std::string();
}

// The comparison is on the text "0", not on a number. A missing index means a single request,
// which counts as first and last at once.
bool Swrc_code_generator::is_first_request() const
{
    return !m_shader_index || std::strcmp(m_shader_index, "0") == 0;
}

// Indexes start at 0, so with a count of "4" the request with index "3" is the last one. If either
// option is absent the request is treated as the last.
bool Swrc_code_generator::is_last_request() const
{
    if (!m_shader_index || !m_shader_count)
        return true;
    return read_number(m_shader_count) - 1 == read_number(m_shader_index);
}

// Writes the output for one request into m_code. Parts that may exist once over a series of
// requests depend on is_first_request and is_last_request; the rest is repeated with suffixed
// names. The order of the calls is the layout of the emitted source, so moving a call can put a
// use ahead of its declaration.
void Swrc_code_generator::generate_code()
{
    // Both values are kept as plain pointers. They have to be set before index_suffix,
    // is_first_request or is_last_request is used, since those read the members directly.
    m_shader_count = m_options ? m_options->get("shader_count") : nullptr;
    m_shader_index = m_options ? m_options->get("shader_index") : nullptr;
    if (!m_main_unit || m_main_unit->get_shader_count() == 0)
        return;
    m_compile_as_brdf = m_options && m_options->test("compile_as_brdf", "true");
    if (m_compile_as_brdf)
        log_debug("Compiling as BRDF");
    // This has to run before the steps below, which read m_shader_decl. If there is no declaration
    // afterwards, nothing is written.
    transform_source();
    if (!m_shader_decl)
        return;
    determine_primary_output(m_shader_decl);
    update_state_usage();
    gen_qv_declaration();

    if (is_first_request()) {
        generate_header();
        print_code("#include <climits>\n#include <cfloat>\n#include <cstdio>\n#ifdef _WIN32\n"
                   "#define snprintf _snprintf\n#endif\n#include <qv/korvid_runtime.h>\n\n\n");
        // The check comes after the runtime include so that the preprocessor sees the version
        // macro from the headers. An undefined macro counts as 0 in an #if, so it would trip the
        // #error for a nonzero version as well.
        print_code("#if (%d!=QV_KORVID_RUNTIME_VERSION)\n", runtime_version);
        print_code("/* If this error message is shown, the korvid_runtime\n"
                   "   headers do not match the Korvid compiler.\n"
                   "   Please obtain a correct version of the headers.\n*/\n"
                   "#error header version mismatch\n#endif\n\n");
        print_code("namespace QV {\n\nusing namespace MATH;\n\n"
                   "inline Vector4 illumination(Scalar NdotL,Scalar NdotH,Scalar m)\n{\n"
                   "    if(NdotL < 0.0)\n        return Vector4(1.0,0.0,0.0,1.0);\n    else\n"
                   "        return Vector4(1.0,NdotL,(NdotH < 0.0) ? 0.0 : pow(NdotH,m),1.0);\n}\n\n}\n");
        gen_zr_includes();
    }
    // These namespaces stay open until after generate_plugin. The empty SOFTSHAD block declares
    // the name under QV_RAY, because the using directive for it below needs a declared namespace.
    print_code("namespace QV {\n\n#ifdef QV_RAY\nnamespace SOFTSHAD {\n}\n#endif\n\nnamespace SHADER {\n\n");
    static const char* const usings[] = {"ARRAY", "MATH", "COLOR", "KVDCOLOR", "TEXTURE", "LIGHT_PROFILE",
                                         "SHADER", "RDIFF", "STRING", "SOFTSHAD"};
    for (const char* name : usings)
        print_code("using namespace %s;\n", name);
    print_code("using qv::math::max;\nusing qv::math::min;\n\n");

    if (is_first_request()) {
        generate_user_types(unit_types());
        m_processed_units.clear();
        generate_import_decls(m_main_unit);
    }
    gen_zr_arg_struct();
    gen_zr_userdata_struct();
    if (!m_compile_as_brdf)
        gen_zr_result();

    // Prototypes come before the shader body so that it can call wrappers defined after it. The
    // position in the list is the number in the wrapper's name, so the lists must keep their order
    // and length until the definitions are written; an entry added in between would get a
    // definition but no prototype.
    for (const std::vector<St_node*>* list : {&m_log_calls, &m_trace_calls, &m_scene_data_calls})
        for (size_t n = 0; n < list->size(); ++n)
            print_code("%s;\n\n", gen_helper_func_signature_str((*list)[n], static_cast<int>(n)).c_str());
    // Writes the head up to, but not including, the closing parenthesis, so the same text serves
    // the prototype, ended with ");", and the definition. Call arguments come in groups of three
    // with the mode first: six arguments give var_0 and var_1, with their modes read at positions
    // 0 and 3.
    auto shader_call_head = [this](const St_node* entry, size_t n) {
        print_code("inline bool shader_call_%d%s(\n\tState* state,\n\tTag shader", static_cast<int>(n),
                   index_suffix().c_str());
        const St_node* method = entry ? entry->get_child(1) : nullptr;
        const St_node* arguments = arguments_of(method);
        const int count = arguments ? arguments->get_child_count() / 3 : 0;
        for (int j = 0; j < count; ++j) {
            const char* mode = SYNTAX_TREE::node_text(arguments->get_child(3 * j));
            const bool input = mode && std::strcmp(mode, "input") == 0;
            print_code(",\n\t%s var_%d", input ? "Variable_in_struct" : "Variable_out_struct", j);
        }
    };
    // Like shader_call_head, this leaves the parameter list open for the caller to close. Each
    // argument of the call becomes one string parameter, numbered from 0.
    auto category_head = [this](const St_node* entry, size_t n) {
        print_code("inline void light_iterator_options_set_categories_%d%s(\n"
                   "\tLight_iterator_options& light_iterator_options",
                   static_cast<int>(n), index_suffix().c_str());
        const int count = argument_count(entry ? entry->get_child(1) : nullptr);
        for (int j = 0; j < count; ++j)
            print_code(",\n\tconst char* cat_%d", j);
    };
    for (size_t n = 0; n < m_shader_calls.size(); ++n) {
        shader_call_head(m_shader_calls[n], n);
        print_code(");\n\n");
    }
    for (size_t n = 0; n < m_light_category_calls.size(); ++n) {
        category_head(m_light_category_calls[n], n);
        print_code(");\n\n");
    }

    // Global declarations are written once for the series and ahead of the shader.
    if (is_first_request())
        generate_global_decls(m_global_decls);
    generate_shader(m_shader_decl);

    // Wrapper definitions.
    for (size_t n = 0; n < m_log_calls.size(); ++n) {
        const St_node* call = m_log_calls[n];
        const int count = argument_count(call);
        print_code("\n%s\n{\n\tchar buffer[2048];\n", gen_helper_func_signature_str(call, static_cast<int>(n)).c_str());
        // The shader's format text is data: the runtime's formatter checks every conversion
        // against the type of its argument and never writes through one.
        print_code("\tformat_log_message(buffer,2048,format");
        // Argument 0 of the call is the format itself, so the values start at 1. The names arg_1,
        // arg_2 and so on must match those produced by gen_helper_func_signature_str.
        for (int i = 1; i < count; ++i)
            print_code(",arg_%d", i);
        print_code(");\n");
        const int id = call ? call->get_int_value() : -1;
        // Of the ids the signature builder accepts for logging, 13 is the one that reaches the
        // "progress" fallback.
        const char* level = id == 10 ? "error" : id == 11 ? "warning" : id == 12 ? "info" : "progress";
        print_code("\tstate->get_log()->%s(buffer);\n}\n\n", level);
    }
    for (size_t n = 0; n < m_trace_calls.size(); ++n) {
        const St_node* call = m_trace_calls[n];
        const int count = argument_count(call);
        // The first output sits at position 4 and takes two arguments, so this must agree with the
        // loop in gen_helper_func_signature_str. With eight arguments (8 - 3) / 2 is 2, and that
        // loop also runs twice, for positions 4 and 6.
        const int outputs = count > 3 ? (count - 3) / 2 : 0;
        print_code("%s\n{\n", gen_helper_func_signature_str(call, static_cast<int>(n)).c_str());
        for (int k = 0; k < outputs; ++k)
            print_code("\tVariable_out out_%d(output_%d,type_%d,result_%d);\n", k, k, k, k);
        // The array is filled from the out_ locals declared just above, so it has to follow them
        // in the emitted body.
        generate_array_init(1, "Variable_out_struct", "main_out_reqs", "out_", outputs);
        print_code("\tGather_result_struct out_reqs[1] = {\n\t\tGather_result(0,%d,main_out_reqs)\n\t};\n", outputs);
        print_code("\treturn state->trace(\n\t\t\tray,\n\t\t\topt,\n\t\t\t1,\n\t\t\tout_reqs);\n}\n\n");
    }
    for (size_t n = 0; n < m_scene_data_calls.size(); ++n) {
        const St_node* call = m_scene_data_calls[n];
        // The first three arguments are not accessors. A call with five arguments has two, passed
        // as access_0 and access_1.
        const int accessors = argument_count(call) > 3 ? argument_count(call) - 3 : 0;
        const bool get = call && call->get_int_value() == 28;
        print_code("%s\n{\n", gen_helper_func_signature_str(call, static_cast<int>(n)).c_str());
        if (accessors > 0) {
            print_code("\tData_member accessors[%d] = {\n", accessors);
            for (int j = 0; j < accessors; ++j)
                print_code("\t\tData_member(access_%d),\n", j);
            print_code("\t};\n");
        }
        // The two forms differ in name and last argument: id 28 calls get_scene_data with result,
        // the other calls scene_data with deflt. Without accessors no array was written, so a
        // count of 0 goes with a "0" pointer.
        print_code("\treturn %sscene_data(\n\t\tstate,\n\t\tsource,\n\t\tdata_type,\n\t\t%d,\n\t\t%s,\n\t\ttype,\n\t\t%s);\n}\n\n",
                   get ? "get_" : "", accessors, accessors > 0 ? "accessors" : "0", get ? "result" : "deflt");
    }
    for (size_t n = 0; n < m_shader_calls.size(); ++n) {
        const St_node* entry = m_shader_calls[n];
        shader_call_head(entry, n);
        print_code(")\n{\n");
        const St_node* arguments = arguments_of(entry ? entry->get_child(1) : nullptr);
        const int count = arguments ? arguments->get_child_count() / 3 : 0;
        // Positions are collected by direction but keep their original number, so modes input,
        // output, input give inputs var_0 and var_2 and output var_1.
        std::vector<int> ins, outs;
        for (int j = 0; j < count; ++j) {
            const char* mode = SYNTAX_TREE::node_text(arguments->get_child(3 * j));
            if (mode && std::strcmp(mode, "input") == 0)
                ins.push_back(j);
            else if (mode && std::strcmp(mode, "output") == 0)
                outs.push_back(j);
        }
        // An initialised array without elements is not valid C++, so an empty direction gets no
        // array, and the io fields receive "0" with a count of 0.
        if (!ins.empty()) {
            print_code("\tVariable_in_struct inputs[] = {\n");
            for (int j : ins)
                print_code("\t\tvar_%d,\n", j);
            print_code("\t};\n");
        }
        if (!outs.empty()) {
            print_code("\tVariable_out_struct outputs[] = {\n");
            for (int j : outs)
                print_code("\t\tvar_%d,\n", j);
            print_code("\t};\n");
        }
        print_code("\tShader_io_struct io;\n\tio.m_shader = shader;\n\tio.m_inputs = %s;\n\tio.m_inputs_count = %d;\n"
                   "\tio.m_outputs = %s;\n\tio.m_outputs_count = %d;\n\treturn state->call_shader(&io);\n}\n\n",
                   ins.empty() ? "0" : "inputs", static_cast<int>(ins.size()), outs.empty() ? "0" : "outputs",
                   static_cast<int>(outs.size()));
    }
    for (size_t n = 0; n < m_light_category_calls.size(); ++n) {
        const St_node* entry = m_light_category_calls[n];
        category_head(entry, n);
        print_code(")\n{\n");
        const int count = argument_count(entry ? entry->get_child(1) : nullptr);
        generate_array_init(1, "const char*", "categories", "cat_", count);
        print_code("\tlight_iterator_options.set_categories(%d,categories);\n}\n\n", count);
    }

    // Still inside the SHADER namespace; the line after it closes both namespaces, and the
    // initializer and interface writers run outside them.
    generate_plugin();
    print_code("\n}\n\n}\n\n");
    if (is_last_request())
        generate_initializer();
    gen_zr_interface();
    // The rewritten shader is released only here, after the last writer has run.
    delete_rewritten_shader();
}

void Swrc_code_generator::generate_header()
{
    print_code("/%s\n", std::string(78, '*').c_str());
    // Pads to 78 columns and puts the closing star in column 79, in line with the top border.
    // Longer text is not cut; the star then follows it directly.
    auto box_line = [this](const std::string& text) {
        std::string line = " * " + text;
        if (line.size() < 78)
            line.append(78 - line.size(), ' ');
        print_code("%s*\n", line.c_str());
    };
    box_line(comment_safe((std::string("Swrc_code_generator build ") + SYSTEM::Module::get_platform_version() + " " +
                           SYSTEM::Module::get_platform_date() + " " + SYSTEM::Module::get_platform_os())
                              .c_str()));
    print_code(" *%s*\n", std::string(76, ' ').c_str());
    box_line("Generated by the zelvanvesk Korvid compiler.");
    if (!m_request.user_copyright.empty()) {
        print_code(" *%s*\n", std::string(76, ' ').c_str());
        print_code("%s\n", comment_safe(m_request.user_copyright.c_str()).c_str());
    }
    print_code(" %s/\n\n", std::string(78, '*').c_str());
    print_code("/* Option settings:\n");
    const int count = m_options ? m_options->get_option_count() : 0;
    for (int i = 0; i < count; ++i) {
        const char* key = nullptr;
        const char* value = nullptr;
        if (m_options->get_option(i, &key, &value))
            print_code("\t%s : %s\n", comment_safe(key).c_str(), comment_safe(value).c_str());
    }
    print_code("*/\n\n");
}

// Returns the head of a wrapper without a semicolon or body. generate_code uses it for both the
// prototype and the definition, which keeps the two identical. The wrapper number comes first and
// the request suffix second.
std::string Swrc_code_generator::gen_helper_func_signature_str(const St_node* node, int number)
{
    std::string out;
    // This check logs but does not stop. A null node goes on with id -1, reaches the default case,
    // logs a second error and yields an empty string.
    if (!node || node->get_node_type() != Node::STATE_FUNCTION_REFERENCE)
        log_error(666, "attempting to generate wrapper non-state function (%d)", node ? node->get_node_type() : -1);
    const int id = node ? node->get_int_value() : -1;
    const St_node* arguments = arguments_of(node);
    const int count = arguments ? arguments->get_child_count() : 0;
    const std::string suffix = std::to_string(number) + index_suffix();
    auto type_name_of = [this](const St_node* argument) -> std::string {
        const IType* type = node_type(argument);
        return type ? type->get_name() : "";
    };
    switch (id) {
    case 4: {
        out = "inline bool trace_" + suffix + "(\n\tState* state,\n\tconst RDIFF::Ray_diff_base &ray,\n"
              "\tconst Trace_options_struct &opt";
        // Outputs are numbered from 0 while their arguments start at position 4 in steps of two,
        // so position 6 gives output_1, type_1 and result_1.
        for (int p = 4; p < count; p += 2) {
            const std::string k = std::to_string((p - 4) / 2);
            out += ",\n\tVariable_def output_" + k + ",\n\tType_code::Id type_" + k + ",\n\tvoid* result_" + k;
        }
        out += ")";
        break;
    }
    case 10:
    case 11:
    case 12:
    case 13: {
        out = "inline void log_" + suffix + "(\n\tState* state,\n\tconst char* format";
        if (count < 2) {
            out += ")";
            break;
        }
        out += ",\n";
        for (int i = 1; i < count; ++i) {
            // Strings are passed as const char*, while other types go through the usual type
            // mapping. The last parameter closes the list itself, which is why a call with only a
            // format was finished earlier.
            const std::string type = type_name_of(arguments->get_child(i));
            if (type == "String")
                out += "\tconst char* arg_" + std::to_string(i);
            else
                out += "\t" + generate_name_str(remap_type(type)) + " arg_" + std::to_string(i);
            out += i + 1 < count ? ",\n" : ")";
        }
        break;
    }
    case 27:
    case 28: {
        const bool get = id == 28;
        // The value type comes from argument 1 for id 28, where the result is returned through a
        // reference. For id 27 the call node itself carries the type, used for both the return
        // value and the default.
        const std::string type =
            generate_name_str(remap_type(type_name_of(get ? (arguments ? arguments->get_child(1) : nullptr) : node)));
        out = get ? "inline bool get_scene_data_" + suffix : "inline " + type + " scene_data_" + suffix;
        out += "(\n\tState* state,\n\tState::Data_source source,\n\tState::Data_type data_type,\n";
        for (int i = 3; i < count; ++i) {
            // Aliases are removed first so that an alias of an integer type still gives an Uint32
            // index. Accessors of other types, or of unknown type, are passed as names.
            const IType* t = VSDK::skip_type_alias(node_type(arguments->get_child(i)));
            out += std::string("\t") + (t && t->is_integer() ? "Uint32" : "const char*") + " access_" +
                   std::to_string(i - 3) + ",\n";
        }
        out += "\tType_code::Id type,\n";
        out += get ? "\t" + type + "& result)" : "\tconst " + type + "& deflt)";
        break;
    }
    default:
        log_error(667, "attempting to generate wrapper for call %d", id);
        break;
    }
    return out;
}

// Searches the output declarations for the requested name and records the type node found there.
// One declaration can introduce several names, hence the inner loop over its identifier list. If
// nothing matches, the name stays set and the type stays null, so users of the type must allow for
// null.
void Swrc_code_generator::determine_primary_output(const Shader_decl* decl)
{
    m_primary_output = m_request.primary_output;
    m_primary_output_type = nullptr;
    for (auto* cell = decl ? decl->outputs.get_first() : nullptr; cell; cell = cell->next) {
        const St_node* declaration = cell->node;
        const St_node* list = declaration ? declaration->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
        for (const St_node* name = list ? list->get_first_child() : nullptr; name; name = name->get_sibling()) {
            const char* text = SYNTAX_TREE::node_text(name);
            if (text && m_primary_output == text) {
                const St_node* specifiers = declaration->get_child(Node::VARIABLE_SPECIFIERS);
                m_primary_output_type = specifiers ? specifiers->get_child(Node::SIMPLE_TYPE) : nullptr;
            }
        }
    }
    if (m_primary_output.empty())
        log_warning(3, "Primary output not set for shader %s", m_shader_name ? m_shader_name : "");
}

// Copies the usage flags of the current shader and then adds the unit's debug variable. It has to
// follow transform_source, because without a shader declaration the flags are cleared.
void Swrc_code_generator::update_state_usage()
{
    for (int i = 0; i < Compilation_unit::STATE_VARIABLE_FLAGS; ++i)
        m_state_used[i] = m_shader_decl && m_shader_decl->state_variable_usage[i];
    m_unit_state_id = -1;
    const std::string& debug = m_main_unit ? m_main_unit->get_debug_variable_name() : std::string();
    if (!debug.empty() && SYNTAX_TREE::mod_syntax_tree) {
        m_unit_state_id = SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(debug.c_str());
        // The id is kept in m_unit_state_id even when it lies outside the flag array; the range
        // test protects only the array access.
        if (m_unit_state_id >= 0 && m_unit_state_id < Compilation_unit::STATE_VARIABLE_FLAGS) {
            m_state_used[m_unit_state_id] = true;
            // Flag 11 brings in flags 1 and 2, whether it was set by the shader or by the debug
            // variable just above.
            if (m_state_used[11])
                m_state_used[1] = m_state_used[2] = true;
        }
    }
}

// With depth 1, type "const char*", name "categories", prefix "cat_" and count 2 this writes an
// array of size 2 holding cat_0 and cat_1, with the elements one tab deeper. The comma after the
// last element is legal in a braced initialiser.
void Swrc_code_generator::generate_array_init(int depth, const char* type, const char* name, const char* prefix,
                                              int count)
{
    print_tabs(depth);
    print_code("%s %s[%d] = {\n", type, name, count);
    for (int i = 0; i < count; ++i) {
        print_tabs(depth + 1);
        print_code("%s%d,\n", prefix, i);
    }
    print_tabs(depth);
    print_code("};\n");
}

// ---- state symbols and helpers shared by the writers

bool Swrc_code_generator::state_var_name_to_sym_id(const std::string& name, int* id) const
{
    auto found = m_state_var_ids.find(name);
    if (found == m_state_var_ids.end())
        return false;
    *id = found->second;
    return true;
}

// Indexing the map inserts an empty string for an unknown id, so the lookup can change the map and
// the method cannot be const. An empty result means there is no symbol.
std::string Swrc_code_generator::sym_id_to_name(int id)
{
    return m_state_var_names[id];
}

// Compares node addresses, not contents, so two equal calls at different places in the tree have
// different positions. A node that is not in the list gives -1.
int Swrc_code_generator::list_position(const std::vector<St_node*>& list, const St_node* node)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == node)
            return static_cast<int>(i);
    return -1;
}

// Types are looked up in m_unit, so the node should belong to that unit. Null means no node or no
// unit, and callers such as the signature builder check for it.
const IType* Swrc_code_generator::node_type(const St_node* node) const
{
    if (!node || !m_unit)
        return nullptr;
    return m_unit->get_node_type(node);
}

int Swrc_code_generator::type_index(const char* name) const
{
    if (!m_unit || !name)
        return -1;
    return m_unit->get_instance_type_list().lookup_index(name);
}

bool Swrc_code_generator::has_inputs() const
{
    return m_shader_decl && m_shader_decl->inputs.get_count() > 0;
}

} // namespace GEN_SWRC
} // namespace QV
