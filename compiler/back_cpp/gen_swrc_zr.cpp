// The ray tracer's side of the generated source (everything under QV_RAY): parameter and
// result structures, user data, exported entry points and the evaluation of the ray tracer's
// parameters into the shader's inputs; and the scene-file declaration of the shader.
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using VSDK::IType;
typedef VSDK::ISyntax_tree Node;

namespace {

// Returns the first declarator of a declaration such as float a, b; and callers reach the rest
// through get_sibling. Null is accepted, because the lists made by transform_list can hold null
// nodes.
const St_node* first_declarator(const St_node* declaration)
{
    const St_node* list = declaration ? declaration->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
    return list ? list->get_first_child() : nullptr;
}

struct Field_info {
    const IType* type;
    std::string name;
};

// The fields in order of declaration, with aliases of the struct type skipped but those of the
// field types kept. A null type or one that is no struct gives an empty list, so callers can loop
// without a test.
std::vector<Field_info> fields_of(const IType* type)
{
    std::vector<Field_info> out;
    const IType* t = VSDK::skip_type_alias(type);
    const VSDK::IType_struct* s = t ? t->as_struct() : nullptr;
    for (int i = 0; s && i < s->get_field_count(); ++i) {
        IType* ft = nullptr;
        const char* name = nullptr;
        int offset = 0;
        s->get_field(i, &ft, &name, &offset);
        out.push_back({ft, name ? name : ""});
    }
    return out;
}

// Numbers in the declaration are written in the C locale, whatever the process's locale.
std::string c_locale_double(double value, const char* format)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    char buffer[64];
    // The one format in use, %1.20g, gives at most 20 significant digits, which fits the buffer
    // and is more than the 17 a double needs to be read back unchanged.
    std::snprintf(buffer, sizeof buffer, format, value);
    // snprintf follows LC_NUMERIC: a decimal comma is turned back into a point.
    std::string text = buffer;
    const char* point = std::localeconv()->decimal_point;
    if (point && std::strcmp(point, ".") != 0) {
        // Whole numbers such as 2 are printed without a point, so there may be nothing to replace.
        // With a decimal comma 0,5 becomes 0.5.
        const size_t at = text.find(point);
        if (at != std::string::npos)
            text.replace(at, std::strlen(point), ".");
    }
    return text;
}

// Reads with the classic locale, so 0.5 means one half under a decimal comma as well. Text that is
// no number, or one beyond the range of double, gives 0.0.
double parse_c_double(const std::string& text)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    return stream.fail() ? 0.0 : value;
}

} // namespace

// ---- maps

void Swrc_code_generator::setup_zr_maps()
{
    // Maps a type name to the word for it in the scene-file declaration; remap_type_qv reads it.
    // Types that are not listed keep their own name.
    static const char* const qv[][2] = {
        {"bool", "boolean"},     {"int", "integer"},       {"float", "scalar"},      {"Color", "color"},
        {"Spectrum", "color"},   {"bool2", "vector"},      {"bool3", "vector"},      {"int2", "vector"},
        {"int3", "vector"},      {"float2", "vector"},     {"float3", "vector"},     {"bool4", "color"},
        {"int4", "color"},       {"float4", "color"},      {"String", "string"},     {"float2x2", "transform"},
        {"float3x2", "transform"}, {"float2x3", "transform"}, {"float3x3", "transform"}, {"float4x2", "transform"},
        {"float2x4", "transform"}, {"float4x3", "transform"}, {"float3x4", "transform"}, {"float4x4", "transform"},
        {"texture1D", "color texture"}, {"texture2D", "color texture"}, {"texture3D", "color texture"},
        {"textureCUBE", "color texture"},
    };
    for (const auto& row : qv)
        m_qv_types[row[0]] = row[1];
    // Maps a type name to the ray tracer's C type for it. gen_zr_struct later adds the structures
    // it has written, so a name found in m_zr_types also means that its structure needs no second
    // definition.
    static const char* const zr[][2] = {
        {"bool", "qvBoolean"}, {"int", "qvSint4"},   {"half", "qvScalar"},  {"float", "qvScalar"},
        {"double", "qvScalar"}, {"Color", "qvColor"}, {"Spectrum", "qvColor"},
    };
    for (const auto& row : zr)
        m_zr_types[row[0]] = row[1];
    // Two and three components share qvVector, four use qvColor: int2 and float3 become qvVector,
    // bool4 becomes qvColor.
    for (const char* e : {"bool", "int", "half", "float", "double"}) {
        m_zr_types[std::string(e) + "2"] = "qvVector";
        m_zr_types[std::string(e) + "3"] = "qvVector";
        m_zr_types[std::string(e) + "4"] = "qvColor";
    }
    for (const char* e : {"half", "float", "double"})
        for (int r = 2; r <= 4; ++r)
            for (int c = 2; c <= 4; ++c)
                m_zr_types[std::string(e) + std::to_string(r) + "x" + std::to_string(c)] = "qvMatrix";
    for (const char* t : {"String", "texture1D", "texture2D", "texture3D", "textureCUBE", "Particle_map", "Light_profile"})
        m_zr_types[t] = "qvTag";
    // Keyed by the ray tracer's type, not the source type, so the types that share a C type share
    // the function that evaluates it.
    static const char* const evals[][2] = {
        {"qvBoolean", "qv_eval_boolean"}, {"qvSint4", "qv_eval_integer"}, {"qvScalar", "qv_eval_scalar"},
        {"qvColor", "qv_eval_color"},     {"qvVector", "qv_eval_vector"}, {"qvMatrix", "qv_eval_transform"},
        {"qvTag", "qv_eval_tag"},
    };
    for (const auto& row : evals)
        m_zr_evals[row[0]] = row[1];
}

// Modifiers are stripped before the lookup. Unknown names, such as those of the unit's enums,
// become int.
std::string Swrc_code_generator::remap_type_zr(const std::string& name) const
{
    auto found = m_zr_types.find(strip_type_modifiers(name));
    return found != m_zr_types.end() ? found->second : "int";
}

// Goes by way of the C type: float3 gives qvVector and then qv_eval_vector. Types without an
// evaluator, such as structures, get qv_eval_void, the macro that gen_zr_inputs_eval defines.
std::string Swrc_code_generator::remap_eval_zr(const std::string& name) const
{
    auto found = m_zr_evals.find(remap_type_zr(name));
    return found != m_zr_evals.end() ? found->second : "qv_eval_void";
}

std::string Swrc_code_generator::remap_type_qv(const std::string& name) const
{
    const std::string stripped = strip_type_modifiers(name);
    auto found = m_qv_types.find(stripped);
    return found != m_qv_types.end() ? found->second : stripped;
}

// Turns a type name or an access path into part of an identifier: state::x gives state__x and
// m.w[i] gives m_w_i_. Null gives an empty string.
std::string Swrc_code_generator::elide_punctuation(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '.' || c == ':' || c == '[' || c == ']')
            c = '_';
    return out;
}

// ---- outputs

const St_node* Swrc_code_generator::get_output(const char* name) const
{
    // Compares each declarator, as one output declaration can declare several names. The result
    // belongs to the rewritten shader.
    if (!m_shader_decl || !name)
        return nullptr;
    for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next)
        for (const St_node* d = first_declarator(cell->node); d; d = d->get_sibling())
            if (text_of(d) == name)
                return d;
    return nullptr;
}

// ---- structures

void Swrc_code_generator::gen_zr_struct(int n, const IType* type, const std::string& outer, const char* prefix)
{
    // Writes the definition without a closing semicolon, so the caller can follow it with a member
    // name or end it itself. The fields of nested structures are written by recursion, inside this
    // one, which is why the qualified name q is built from outer.
    const IType* t = VSDK::skip_type_alias(type);
    const std::string sn = identifier_safe(elide_punctuation(("zr_" + std::string(t ? t->get_name() : "")).c_str()));
    const std::string q = outer + "::" + sn;
    print_tabs(n);
    print_code("struct %s {\n", sn.c_str());
    // Registered before the fields are written: later uses of the type, in further fields too,
    // then refer to the name and do not define it again.
    if (t)
        m_zr_types[t->get_name()] = q;
    for (const Field_info& f : fields_of(t)) {
        const IType* ft = VSDK::skip_type_alias(f.type);
        const bool array = ft && ft->is_array();
        // An array field takes three members: the offset of the first element, the count, and the
        // data declared with one element. float w[4] with prefix v_ becomes int i_w; int n_w;
        // qvScalar v_w[1]; and gen_zr_assign_input_array reads the elements from v_w + i_w
        // onwards.
        if (array) {
            print_tabs(n + 1);
            print_code("int i_%s;\n", f.name.c_str());
            print_tabs(n + 1);
            print_code("int n_%s;\n", f.name.c_str());
            ft = VSDK::skip_type_alias(ft->as_array()->get_element_type());
        }
        if (ft && ft->is_struct()) {
            if (m_zr_types.count(ft->get_name())) {
                print_tabs(n + 1);
                print_code("zr_%s", generate_name_str(ft->get_name()).c_str());
            } else if (m_depth < MAX_DEPTH) {
                ++m_depth;
                gen_zr_struct(n + 1, ft, q, prefix);
                --m_depth;
            }
            print_code(" %s%s", prefix, f.name.c_str());
        } else {
            print_tabs(n + 1);
            print_code("%s %s%s", generate_name_str(remap_type_zr(ft ? ft->get_name() : "")).c_str(), prefix,
                       f.name.c_str());
        }
        print_code("%s;\n", array ? "[1]" : "");
    }
    print_tabs(n);
    print_code("}");
}

// The members follow the order of the inputs, and gen_qv_declaration lists the parameters in the
// same order; the two must stay in step, as both describe the same parameters to the ray tracer.
void Swrc_code_generator::gen_zr_arg_struct()
{
    const std::string a = "kvd_" + std::string(m_shader_name ? m_shader_name : "") + "_args";
    print_code("#ifdef QV_RAY\nstruct %s {\n", a.c_str());
    for (auto* cell = m_shader_decl->inputs.get_first(); cell; cell = cell->next) {
        const std::string tn = built_type_name(type_node_of(cell->node));
        // Only the unit's own types are found here. Built-in types give null and are translated by
        // name.
        const IType* u = m_main_unit ? m_main_unit->m_type_definitions.lookup(tn.c_str()) : nullptr;
        const IType* ur = VSDK::skip_type_alias(u);
        for (const St_node* d = first_declarator(cell->node); d; d = d->get_sibling()) {
            const std::string name = text_of(d);
            const bool array = d->get_child(Node::ARRAY_DIMENSION) != nullptr;
            if (array)
                print_code("\tint i_%s;\n\tint n_%s;\n", name.c_str(), name.c_str());
            if (ur && ur->is_struct()) {
                if (m_zr_types.count(ur->get_name()))
                    print_code("\tzr_%s", generate_name_str(ur->get_name()).c_str());
                else
                    gen_zr_struct(1, ur, a, "v_");
            } else {
                print_code("\t%s", generate_name_str(remap_type_zr(tn)).c_str());
            }
            print_code(" v_%s%s;\n", name.c_str(), array ? "[1]" : "");
        }
    }
    // The extra parameter comes last, under the same condition as in gen_qv_declaration and
    // gen_zr_state_input_eval. If one of the three changed alone, the struct, the declaration and
    // the reading code would no longer agree.
    if (m_compile_as_brdf || m_state_used[2])
        print_code("\tqvVector korvid_connected_normal;\n");
    print_code("};\n#endif\n\n");
}

// Writes the structure in which the ray tracer receives the results. A shader without outputs gets
// a single placeholder member, so the structure is not empty. Array outputs are left out.
void Swrc_code_generator::gen_zr_result()
{
    const std::string r = "kvd_" + std::string(m_shader_name ? m_shader_name : "") + "_result";
    print_code("#ifdef QV_RAY\nstruct %s {\n", r.c_str());
    if (m_shader_decl->outputs.get_count() == 0)
        print_code("\t\tVector4 none;\n");
    for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next) {
        const std::string tn = built_type_name(type_node_of(cell->node));
        const IType* ur = VSDK::skip_type_alias(m_main_unit ? m_main_unit->m_type_definitions.lookup(tn.c_str()) : nullptr);
        for (const St_node* d = first_declarator(cell->node); d; d = d->get_sibling()) {
            if (d->get_child(Node::ARRAY_DIMENSION))
                continue;
            if (ur && ur->is_struct()) {
                // gen_zr_struct puts the qualified name into m_zr_types, and the member below it
                // is declared with that name, so the definition has to come first. A structure
                // already written for the arguments is used again under its name there.
                if (!m_zr_types.count(ur->get_name())) {
                    gen_zr_struct(1, ur, r, "");
                    print_code(";\n");
                }
                print_code("\t%s %s;\n", remap_type_zr(ur->get_name()).c_str(), text_of(d).c_str());
            } else {
                print_code("\t%s %s;\n", generate_name_str(remap_type_zr(tn)).c_str(), text_of(d).c_str());
            }
        }
    }
    print_code("};\n\n#endif\n\n");
}

void Swrc_code_generator::gen_zr_includes()
{
    print_code("\n#ifdef QV_RAY\n#include <cstring>\n#endif\n\n");
}

// The data kept per shader instance: the arguments it was created for and the object that does the
// work. The object pointer starts at 0; the init function written by gen_zr_interface sets it
// after construction.
void Swrc_code_generator::gen_zr_userdata_struct()
{
    const std::string s = m_shader_name ? m_shader_name : "";
    const std::string d = "kvd_" + s + "_data", a = "kvd_" + s + "_args";
    print_code("#ifdef QV_RAY\nstruct %s : public QV::MEM::Allocatable {\n\t%s*\targs;\n", d.c_str(), a.c_str());
    print_code(m_compile_as_brdf ? "\tBrdf*\tbrdf;\n" : "\tShader*\tshader;\n");
    print_code("\n\t%s(%s* a)\n\t: args(a),%s {}\n};\n#endif\n\n", d.c_str(), a.c_str(),
               m_compile_as_brdf ? "brdf(0)" : "shader(0)");
}

// The text ends in an open else, so the caller must write a statement or block right after it. In
// the branch written here the inputs are evaluated afresh on each call into a local Inputs, with
// the arguments reached through the user pointer.
void Swrc_code_generator::gen_zr_main_method_pass_body()
{
    const std::string s = m_shader_name ? m_shader_name : "";
    print_code("\t\tif (m_use_rayglue) {\n\t\t\tqvState* qvstate = state->get_qvState();\n"
               "\t\t\tQV::SHADER::kvd_%s_data** user_ptr;\n\t\t\tqv_query(qvQ_FUNC_USERPTR,qvstate,0,&user_ptr);\n"
               "\t\t\tkvd_%s_args* args = (*user_ptr)->args;\n\t\t\tInputs graph_inputs;\n",
               s.c_str(), s.c_str());
    if (has_inputs())
        print_code("\t\t\tget_inputs(state,args,&graph_inputs);\n");
    print_code("\t\t\tmain(state,&graph_inputs,result);\n\t\t}\n\t\telse\n");
}

// Lets the parameter korvid_connected_normal replace the state's normal. The Store line comes
// first so that it takes the old normal before the assignment. Shaders that are no brdf and do not
// have the flag have no such parameter.
void Swrc_code_generator::gen_zr_state_input_eval(int n)
{
    if (!m_compile_as_brdf && !m_state_used[2])
        return;
    print_tabs(n);
    print_code("QV::SHADER::Store<qvVector> old_normal(state->normal);\n");
    gen_zr_input_eval_zr(n, "state->normal", "qvVector", "args->korvid_connected_normal");
}

// When nothing is set for the parameter, target keeps the value it had.
void Swrc_code_generator::gen_zr_input_eval_zr(int n, const char* target, const char* type, const char* source)
{
    print_tabs(n);
    print_code("if (qv_is_set(state,&%s)) {\n", source);
    print_tabs(n + 1);
    print_code("%s = *static_cast<%s*>(qv_eval_set(state,&%s));\n", target, type, source);
    print_tabs(n);
    print_code("}\n");
}

// Writes the C entry points. The generated init and exit work in two ways: without args for the
// shader as a whole, where the plugin object is created or released, and with args for one
// instance. The instance branches use the plugin pointer, so the call without args has to come
// first on init and last on exit.
void Swrc_code_generator::gen_zr_interface()
{
    const std::string s = m_shader_name ? m_shader_name : "";
    const std::string g = "g_" + s + "_plugin", c = "QV::SHADER::Kvd_" + s;
    const std::string a = "kvd_" + s + "_args", d = "kvd_" + s + "_data";
    print_code("\n#ifdef QV_RAY\n\nusing namespace QV::SHADER;\n\n");
    print_code("static QV::SHADER::%s* %s;\n\n", plugin_class_name(s.c_str()).c_str(), g.c_str());
    print_code("extern \"C\" {\n\n");
    // The same ray_interface_version goes into the scene-file declaration, so the library and its
    // declaration agree.
    print_code("QV_DLL_EXPORT int %s_version(void)\n{\n\treturn %u;\n}\n\n", s.c_str(), ray_interface_version);
    print_code("QV_DLL_EXPORT void %s_init(\n\tqvState* state,\n\tQV::SHADER::%s* args,\n\tqvBoolean* inst_init)\n{\n",
               s.c_str(), a.c_str());
    print_code("\tif(args) {\n\t\tQV::SHADER::%s** user_ptr;\n\t\tqv_query(qvQ_FUNC_USERPTR,state,0,&user_ptr);\n"
               "\t\t*user_ptr = new QV::SHADER::%s(args);\n",
               d.c_str(), d.c_str());
    if (m_compile_as_brdf) {
        print_code("\t\t(*user_ptr)->brdf = %s->new_brdf_instance(qv::shader::Access_korvid()->getSystem(),0);\n", g.c_str());
    } else {
        print_code("\t\t(*user_ptr)->shader = %s->new_instance(qv::shader::Access_korvid()->getSystem(),0);\n", g.c_str());
        print_code("\t\t%s* shader = \n\t\tstatic_cast<%s*>((*user_ptr)->shader);\n", c.c_str(), c.c_str());
        print_code("\t\tqv::shader::Access_state tx_state(state);\n");
        // Inputs come before initialize_constant and initialize_uniform, so that both find
        // m_inputs filled. The exit function finalizes in the opposite order, uniform before
        // constant.
        if (has_inputs())
            print_code("\t\tshader->%s::get_inputs(tx_state.get(),args,&shader->m_inputs);\n", c.c_str());
        print_code("\t\tshader->initialize_constant(tx_state.get());\n\t\tshader->initialize_uniform(tx_state.get());\n");
    }
    // Setting *inst_init tells the ray tracer that instances want an init call of their own; the
    // other functions rely on the user data that call creates.
    print_code("\t} else {\n\t\t*inst_init = qvTRUE;\n\t\t%s = new QV::SHADER::%s;\n"
               "\t\t%s->register_strings(qv::shader::Access_korvid()->getSystem());\n\t}\n}\n\n",
               g.c_str(), plugin_class_name(s.c_str()).c_str(), g.c_str());
    print_code("QV_DLL_EXPORT void %s_exit(\n\tqvState* state,\n\tQV::SHADER::%s* args)\n{\n", s.c_str(), a.c_str());
    print_code("\tif(args) {\n\t\tQV::SHADER::%s** user_ptr;\n\t\tqv_query(qvQ_FUNC_USERPTR,state,0,&user_ptr);\n",
               d.c_str());
    if (m_compile_as_brdf)
        print_code("\t\t%s->delete_brdf_instance(qv::shader::Access_korvid()->getSystem(),(*user_ptr)->brdf);\n", g.c_str());
    else
        print_code("\t\t%s* shader = \n\t\tstatic_cast<%s*>((*user_ptr)->shader);\n"
                   "\t\tqv::shader::Access_state tx_state(state);\n\t\tshader->finalize_uniform(tx_state.get());\n"
                   "\t\tshader->finalize_constant(tx_state.get());\n\t\tshader->release();\n",
                   c.c_str(), c.c_str());
    print_code("\t\tdelete *user_ptr;\n\t} else {\n\t\t%s->deregister_strings(qv::shader::Access_korvid()->getSystem());\n"
               "\t\t%s->release();\n\t\t%s = 0;\n\t}\n}\n\n",
               g.c_str(), g.c_str(), g.c_str());
    if (m_compile_as_brdf) {
        // The same generated function allocates and releases: a call with *result at 0 creates the
        // Bsdf, a call with it set gives it back.
        print_code("QV_DLL_EXPORT qvBoolean %s_bsdf(\n\tqv::shader::Bsdf** result,\n\tqvState* state,\n\tQV::SHADER::%s* args)\n{\n"
                   "\tif (0 == *result) {\n\t\tQV::SHADER::%s** user_ptr;\n\t\tqv_query(qvQ_FUNC_USERPTR,state,0,&user_ptr);\n"
                   "\t\tqv_base_assert((*user_ptr)->args == args);\n"
                   "\t\t*result = qv::shader::Access_korvid()->allocBsdf(state,(*user_ptr)->brdf);\n\t}\n\telse {\n"
                   "\t\tqv::shader::Access_korvid()->releaseBsdf(state,*result);\n\t}\n\treturn qvTRUE;\n}\n\n",
                   s.c_str(), a.c_str(), d.c_str());
        print_code("QV_DLL_EXPORT qvBoolean %s(\n\tqvColor* result,\n\tqvState* state,\n\tQV::SHADER::%s* args)\n{\n",
                   s.c_str(), a.c_str());
        // Before runBsdf, so that the brdf already sees the replaced normal.
        gen_zr_state_input_eval(1);
        print_code("\tQV::SHADER::%s** user_ptr;\n\tqv_query(qvQ_FUNC_USERPTR,state,0,&user_ptr);\n"
                   "\tqv_base_assert((*user_ptr)->args == args);\n"
                   "\treturn qv::shader::Access_korvid()->runBsdf(result,state,(*user_ptr)->brdf);\n}\n\n",
                   d.c_str());
    } else {
        gen_zr_interface_shader(s);
    }
    print_code("}\n\n#endif\n");
}

void Swrc_code_generator::gen_zr_interface_shader(const std::string& s)
{
    // gen_qv_declaration sets m_shader_type and m_has_shader_type from the annotation, so it has
    // to run before this.
    const bool displace_only = m_has_shader_type && m_shader_type == "displace";
    const bool displacement = has_output("displacement_amount");
    if (displacement)
        gen_zr_interface_shader(s, true);
    // A displacement shader without an amount has no displacement variant: it runs as a
    // regular one.
    if (!displace_only || !displacement)
        gen_zr_interface_shader(s, false);
    // The variants are written above because this entry point calls them. With an amount and the
    // type displace it goes straight to the displacement variant; with an amount alone the ray
    // type decides at run time; otherwise there is only the regular variant.
    const std::string r = "kvd_" + s + "_result", a = "kvd_" + s + "_args";
    print_code("QV_DLL_EXPORT qvBoolean %s(\n\tQV::SHADER::%s* shader_result,\n\tqvState* state,\n\tQV::SHADER::%s* args)\n{\n",
               s.c_str(), r.c_str(), a.c_str());
    if (displace_only && displacement)
        print_code("\treturn int_%s_displace(shader_result,state,args);\n", s.c_str());
    else if (displacement)
        print_code("\tswitch(state->type) {\n\t\tcase qvRAY_DISPLACE:\n\t\t\treturn int_%s_displace(shader_result,state,args);\n"
                   "\t\tdefault:\n\t\t\treturn int_%s_reg(shader_result,state,args);\n\t}\n\treturn qvFALSE;\n",
                   s.c_str(), s.c_str());
    else
        print_code("\treturn int_%s_reg(shader_result,state,args);\n", s.c_str());
    print_code("}\n\n");
}

void Swrc_code_generator::gen_zr_interface_shader(const std::string& s, bool displace)
{
    const std::string r = "kvd_" + s + "_result", a = "kvd_" + s + "_args", d = "kvd_" + s + "_data";
    const std::string c = "QV::SHADER::Kvd_" + s;
    print_code("qvBoolean int_%s_%s(\n\tQV::SHADER::%s* shader_result,\n\tqvState* state,\n\tQV::SHADER::%s* args)\n{\n",
               s.c_str(), displace ? "displace" : "reg", r.c_str(), a.c_str());
    // A null result pointer means that there is nothing to store, and the generated function
    // returns before touching the state.
    print_code("\tif (!shader_result)\n\t\treturn qvTRUE;\n\tqvBoolean is_root;\n\tqv_query(qvQ_FUNC_IS_ROOT,state,0,&is_root);\n");
    // Without a transparency output a root shader is opaque to shadow rays: the result becomes
    // black and qvFALSE is returned before any input is evaluated.
    const bool transparency = has_output("transparency");
    // Results are copied with the size of the result structure: a structure smaller than a
    // colour never takes the bytes of one.
    if (!displace && !transparency)
        print_code("\tif (is_root && state->type == qvRAY_SHADOW) {\n"
                   "\t\tQV::SHADER::store_result(shader_result,QV::MATH::Vector4(0.,0.,0.,0.));\n"
                   "\t\treturn qvFALSE;\n\t}\n");
    print_code("\tqv::shader::Access_state tx_state(state);\n");
    if (m_state_used[80])
        print_code("\ttx_state->set_volume_input(QV::SHADER::load_result<QV::COLOR::Color_struct>(shader_result));\n");
    // The displacement variant can set state->normal itself, and the connected normal is not
    // evaluated there.
    if (!displace)
        gen_zr_state_input_eval(1);
    print_code("\tQV::SHADER::%s** user_ptr;\n\tqv_query(qvQ_FUNC_USERPTR,state,0,&user_ptr);\n"
               "\tQV::SHADER::Kvd_%s::Result result;\n\t%s::Inputs inputs;\n\t%s* shader = \n\t\tstatic_cast<%s*>((*user_ptr)->shader);\n",
               d.c_str(), s.c_str(), c.c_str(), c.c_str(), c.c_str());
    if (has_inputs())
        print_code("\tshader->%s::get_inputs(tx_state.get(),args,&inputs);\n", c.c_str());
    // The brace opened here for is_root is closed by the last line that this method prints,
    // whichever of the two branches runs between.
    print_code("\tshader->%s::main(tx_state.get(),&inputs,&result);\n\tif (is_root) {\n", c.c_str());
    if (!displace) {
        if (transparency) {
            // A shadow ray multiplies what it already carries: an incoming 0.8 with a transparency
            // of 0.5 leaves 0.4. Other rays get transp_blend applied to the primary output in
            // place, so the copy at the end takes the blended value.
            print_code("\t\tconst QV::MATH::Vector4 transp = QV::MATH::Vector4(result.kvd_transparency);\n"
                       "\t\tif (state->type == qvRAY_SHADOW) {\n"
                       "\t\t\tQV::SHADER::store_result(shader_result,QV::SHADER::load_result<QV::MATH::Vector4>(shader_result) * transp);\n"
                       "\t\t\treturn qvTRUE;\n\t\t}\n");
            if (!m_primary_output.empty())
                print_code("\t\telse {\n\t\t\tQV::MATH::Vector4& res = reinterpret_cast<QV::MATH::Vector4&>(result.kvd_%s);\n"
                           "\t\t\tres = QV::SHADER::transp_blend(state,res,transp);\n\t\t}\n",
                           m_primary_output.c_str());
        }
        // The else for light rays further down belongs to this if, so nothing may be printed
        // between its closing brace and that else.
        print_code("\t\tif (state->type != qvRAY_LIGHT) {\n\t\t\tQV::SHADER::gather(tx_state.get(),&result);\n");
        bool opened = false;
        for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next) {
            const std::string tn = built_type_name(type_node_of(cell->node));
            for (const St_node* o = first_declarator(cell->node); o; o = o->get_sibling()) {
                const IType* t = VSDK::skip_type_alias(node_type(o));
                // Arrays and structures are not written to frame buffers, and the primary output
                // is returned as the result of the shader.
                if (o->get_child(Node::ARRAY_DIMENSION) || (t && t->is_struct()) || text_of(o) == m_primary_output)
                    continue;
                // The block for eye rays is opened at the first output that qualifies, so a shader
                // without further outputs gets no empty block.
                if (!opened)
                    print_code("\t\t\tif (state->type == qvRAY_EYE) {\n\t\t\t\tqv::shader::Access_fb afb(state->camera->buffertag);\n"
                               "\t\t\t\tsize_t fb_index;\n");
                opened = true;
                const std::string n = text_of(o);
                // The frame buffer is looked up by the name of the output, which is escaped
                // because it stands in a string literal.
                print_code("\t\t\t\tif (afb->get_index(\"%s\",fb_index)) {\n\t\t\t\t\t%s kvd_%s;\n"
                           "\t\t\t\t\tQV::SHADER::to_zed3_type(kvd_%s,result.kvd_%s);\n\t\t\t\t\tqv_fb_put(state,fb_index,&kvd_%s);\n\t\t\t\t}\n",
                           escape_string_literal(n.c_str()).c_str(), remap_type_zr(tn).c_str(), n.c_str(), n.c_str(),
                           n.c_str(), n.c_str());
            }
        }
        if (opened)
            print_code("\t\t\t}\n");
        print_code("\t\t}\n");
        const std::string pt = text_of(m_primary_output_type);
        // Only a primary output of Color or float4 is multiplied by the shadow and stored as the
        // light's result. The generated branch returns, so the copy below is not reached; with
        // another type, light rays go through the copy.
        if (m_primary_output_type && (pt == "Color" || pt == "float4")) {
            print_code("\t\telse {\n\t\t\tQV::SHADER::Light_shader_output lgt_out;\n");
            if (has_output("light_shadow"))
                print_code("\t\t\tlgt_out.m_shadow = QV::COLOR::Spectrum(result.kvd_light_shadow);\n");
            else
                print_code("\t\t\tlgt_out.m_shadow = QV::COLOR::Spectrum(tx_state->shadowing());\n");
            print_code("\t\t\tconst QV::MATH::Vector4 shadow(QV::COLOR::Color(lgt_out.m_shadow));\n"
                       "\t\t\tlgt_out.m_raw_contrib = QV::COLOR::Spectrum(result.kvd_%s);\n"
                       "\t\t\tlgt_out.m_instance = state->light_instance;\n\t\t\tqv_shaderstate_set(state,\n"
                       "\t\t\t\tQV_LIGHTSHADER_RESULT_KEY,\n\t\t\t\t&lgt_out,sizeof(QV::SHADER::Light_shader_output),\n"
                       "\t\t\t\tqvSS_LIFETIME_RECT);\n\t\t\tconst QV::MATH::Vector4 res = result.kvd_%s * shadow;\n"
                       "\t\t\tQV::SHADER::store_result(shader_result,res);\n\t\t\treturn qvTRUE;\n\t\t}\n",
                       m_primary_output.c_str(), m_primary_output.c_str());
        }
        print_code("\t\tresult.copy(*shader_result,true);\n");
    } else {
        const IType* ta = nullptr;
        const IType* tn = nullptr;
        std::string ta_name, tn_name;
        // Collects both the type and the written type name of the two outputs, because float3 is
        // told apart by name and the other cases by type.
        for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next) {
            const std::string name = built_type_name(type_node_of(cell->node));
            for (const St_node* o = first_declarator(cell->node); o; o = o->get_sibling()) {
                if (text_of(o) == "displacement_amount") {
                    ta = node_type(o);
                    ta_name = name;
                }
                if (text_of(o) == "displacement_normal") {
                    tn = node_type(o);
                    tn_name = name;
                }
            }
            if (ta && tn)
                break;
        }
        // The normal is set first, so a scalar amount below moves the point along the new normal.
        if (tn && tn_name == "float3")
            print_code("\t\tstate->normal = QV::SHADER::to_zed3_type(result.kvd_displacement_normal);\n");
        const IType* tar = VSDK::skip_type_alias(ta);
        if (ta_name == "float3") {
            print_code("\t\tconst qvVector offset = QV::SHADER::to_zed3_type(result.kvd_displacement_amount);\n");
        } else {
            // A colour is reduced to its mean: (0.2, 0.4, 0.6) gives f = 0.4, and with the normal
            // (0, 0, 1) the offset is (0, 0, 0.4). A float3 amount is an offset already and needs
            // no normal.
            if (tar && tar->is_floating())
                print_code("\t\tconst float f = result.kvd_displacement_amount;\n");
            else if (ta && (ta->is_color() || ta->is_color3()))
                print_code("\t\tconst float f = (result.kvd_displacement_amount[0] + result.kvd_displacement_amount[1] + "
                           "result.kvd_displacement_amount[2]) / 3.f;\n");
            else
                // Any other amount: the runtime reduces it to one factor.
                print_code("\t\tconst float f = QV::SHADER::displacement_factor(result.kvd_displacement_amount);\n");
            print_code("\t\tconst qvVector offset = {state->normal.x * f, state->normal.y * f, state->normal.z * f};\n");
        }
        print_code("\t\tstate->point.x += offset.x;\n\t\tstate->point.y += offset.y;\n\t\tstate->point.z += offset.z;\n");
    }
    print_code("\t}\n\telse {\n\t\tresult.copy(*shader_result);\n\t}\n\treturn qvTRUE;\n}\n\n");
}

// ---- input evaluation

bool Swrc_code_generator::zr_layout_matches(const IType* type)
{
    // Iterative over nested structures: a work list of types still to check.
    std::vector<const IType*> work{type};
    // Decides whether an array of this type can be read straight from the ray tracer's memory, as
    // gen_zr_assign_input_array does with a reinterpret_cast. Allowed are int, float, float3,
    // float4, float4x4 and structures made of these; everything else is converted element by
    // element. float2 fails because the ray tracer holds it in a qvVector with x, y and z, so the
    // steps would differ.
    while (!work.empty()) {
        const IType* t = VSDK::skip_type_alias(work.back());
        work.pop_back();
        if (!t)
            return false;
        if (const VSDK::IType_atomic* atomic = t->as_atomic()) {
            if (atomic->get_code() != VSDK::IType_atomic::CODE_INT && atomic->get_code() != VSDK::IType_atomic::CODE_FLOAT)
                return false;
        } else if (const VSDK::IType_vector* vector = t->as_vector()) {
            if (vector->get_size() < 3 || !vector->get_element_type() ||
                vector->get_element_type()->get_code() != VSDK::IType_atomic::CODE_FLOAT)
                return false;
        } else if (const VSDK::IType_matrix* matrix = t->as_matrix()) {
            if (matrix->get_rows() != 4 || matrix->get_columns() != 4 || !matrix->get_element_type() ||
                matrix->get_element_type()->get_code() != VSDK::IType_atomic::CODE_FLOAT)
                return false;
        } else if (t->is_struct()) {
            // A work list beyond 10000 entries is given up as no match, which only means that the
            // slower conversion is used.
            if (work.size() > 10000)
                return false;
            for (const Field_info& f : fields_of(t))
                work.push_back(f.type);
        } else {
            return false;
        }
    }
    return true;
}

void Swrc_code_generator::gen_zr_inputs_eval()
{
    const std::string a = "kvd_" + std::string(m_shader_name ? m_shader_name : "") + "_args";
    print_code("#ifdef QV_RAY\n\n#define qv_eval_void(param) qv_eval(state,param)\n\n");
    print_code("\tvoid get_inputs(State* tx_state, %s* args, Inputs* inputs)\n\t{\n"
               "\t\tqvState* state = tx_state->get_qvState();\n\t\tLazy_factory factory(tx_state);\n",
               a.c_str());
    // The defaults of the inputs refer to these temporaries, so they are declared first. The block
    // is freed at the end and would be missing in a second call without a new transform_decl.
    if (m_input_temps)
        for (const St_node* statement = m_input_temps->get_first_child(); statement; statement = statement->get_sibling())
            generate_stmnt(statement, 2);
    for (auto* cell = m_shader_decl->inputs.get_first(); cell; cell = cell->next)
        for (const St_node* d = first_declarator(cell->node); d; d = d->get_sibling()) {
            const std::string name = text_of(d);
            gen_zr_assign_input(d, 2, node_type(d), nullptr, name.c_str(), nullptr, name.c_str(), "args->");
        }
    print_code("\t}\n\n#endif\n\n");
    if (m_input_temps) {
        m_input_temps->delete_tree();
        m_input_temps = nullptr;
    }
}

// Writes the code that moves one input from args to inputs. p and name form the path on the
// shader's side, ap and an the one on the ray tracer's side, where each name has the prefix v_.
// For a built-in structure m with a field w the recursion ends at inputs->kvd_m.w and
// args->v_m.v_w. Array elements come with complete paths in p and ap and null names. node is given
// only for a whole input, as defaults belong to those.
void Swrc_code_generator::gen_zr_assign_input(const St_node* node, int n, const IType* type, const char* p,
                                              const char* name, const char* ap, const char* an, const char* o)
{
    if (m_depth >= MAX_DEPTH)
        return;
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } guard(m_depth);
    const IType* t = VSDK::skip_type_alias(type);
    if (t && t->is_array()) {
        gen_zr_assign_input_array(n, t, p, name, ap, an, o);
        return;
    }
    if (t && t->is_struct()) {
        for (const Field_info& f : fields_of(t)) {
            std::string p2, ap2;
            // Three forms of the path: a structure inside a structure extends both paths, a
            // top-level input starts them, and an array element, which has no name, just gets a
            // dot.
            if (name && p) {
                p2 = std::string(p) + name + ".";
                ap2 = std::string(ap ? ap : "") + "v_" + an + ".";
            } else if (name) {
                p2 = std::string(name) + ".";
                ap2 = "v_" + std::string(an) + ".";
            } else {
                p2 = std::string(p ? p : "") + ".";
                ap2 = std::string(ap ? ap : "") + ".";
            }
            // Inside the shader, fields of the unit's structures carry their prefix.
            const std::string field = is_user_struct(t) ? field_name(f.name.c_str()) : f.name;
            // The shader's side uses the possibly prefixed field, the ray tracer's side the plain
            // name; the null node keeps nested fields away from the default handling.
            gen_zr_assign_input(nullptr, n, f.type, p2.c_str(), field.c_str(), ap2.c_str(), f.name.c_str(), o);
        }
        return;
    }
    const std::string target = "inputs->kvd_" + std::string(p && name ? std::string(p) + name : name ? name : p ? p : "");
    const std::string source = std::string(o ? o : "") +
                               (ap && an ? std::string(ap) + "v_" + an : an ? "v_" + std::string(an) : ap ? ap : "");
    const std::string tname = t ? t->get_name() : "";
    if (t && t->is_string()) {
        print_tabs(n);
        print_code("{\n");
        print_tabs(n + 1);
        // Strings arrive as tags into the ray tracer's database. The unpin that ends the access is
        // written after the String has been made from the text, and tag 0 gives an empty String.
        print_code("Tag string_tag = *(Tag*)%s(&%s);\n", remap_eval_zr(tname).c_str(), source.c_str());
        print_tabs(n + 1);
        print_code("if (string_tag) {\n");
        print_tabs(n + 2);
        print_code("%s = String((const char*)qv_db_access(string_tag));\n", target.c_str());
        print_tabs(n + 2);
        print_code("qv_db_unpin(string_tag);\n");
        print_tabs(n + 1);
        print_code("} else {\n");
        print_tabs(n + 2);
        print_code("%s = String();\n", target.c_str());
        print_tabs(n + 1);
        print_code("}\n");
        print_tabs(n);
        print_code("}\n");
        return;
    }
    if (node) {
        const St_node* dflt = node->get_first_child();
        while (dflt && dflt->get_node_type() == Node::ANNOTATION_BLOCK)
            dflt = dflt->get_sibling();
        // The declaration can take only simple constants, so an expression as default is evaluated
        // here when the parameter is not set. Plain literals go to the ordinary read below; for
        // scalar inputs gen_qv_declaration writes them as defaults.
        if (dflt && dflt->get_node_type() != Node::BOOL_LITERAL && dflt->get_node_type() != Node::SCALAR_LITERAL &&
            dflt->get_node_type() != Node::INT_LITERAL_DEC && dflt->get_node_type() != Node::ARRAY_DIMENSION &&
            dflt->get_node_type() != Node::ARRAY_LITERAL) {
            const IType* dt = node_type(dflt);
            const IType* it = node_type(node);
            // Required because the value is assigned to the target without a conversion.
            if (dt && it && dt->equals(it)) {
                const std::string tt = generate_name_str(remap_type_zr(tname));
                print_tabs(n);
                print_code("if (qv_is_set(state,&%s))\n", source.c_str());
                print_tabs(n + 1);
                print_code("from_zed3_type(%s,*static_cast<%s*>(qv_eval_set(state,&%s)));\n", target.c_str(), tt.c_str(),
                           source.c_str());
                print_tabs(n);
                print_code("else\n");
                print_tabs(n + 1);
                print_code("%s = %s;\n", target.c_str(), generate_expr_str(dflt, false, 0, "tx_state").c_str());
                return;
            }
        }
    }
    print_tabs(n);
    print_code("from_zed3_type(%s,*static_cast<%s*>(qv_eval_void(&%s)));\n", target.c_str(),
               generate_name_str(remap_type_zr(tname)).c_str(), source.c_str());
}

// For an input float w[4] this writes v_w, i_w and n_w, read from args->v_w, args->i_w and
// args->n_w, then bounds n_w and gives kvd_w its count and its data. Where the layouts agree the
// data is the ray tracer's own memory, otherwise the elements are converted one by one into
// storage of the shader's.
void Swrc_code_generator::gen_zr_assign_input_array(int n, const IType* type, const char* p, const char* name,
                                                    const char* ap, const char* an, const char* o)
{
    const VSDK::IType_array* array = type->as_array();
    const IType* e = array ? array->get_element_type() : nullptr;
    std::string t;
    // Color is recognised before aliases are skipped and keeps its own name for the lookups.
    if (e && e->is_color()) {
        t = "Color";
    } else {
        e = VSDK::skip_type_alias(e);
        // Three components of float travel as the ray tracer's vectors.
        t = e ? (e->is_color3() ? "float3" : e->get_name()) : "";
    }
    const std::string zt = remap_type_zr(t), ev = remap_eval_zr(t);
    // pe makes the path usable in names of local variables: the prefix "m." with the array w gives
    // k = m_w.
    const std::string pe = elide_punctuation(p), apt = ap ? ap : "", oo = o ? o : "";
    const std::string k = p ? pe + name : std::string(name ? name : "");
    const std::string target = "inputs->kvd_" + std::string(p ? p : "") + (name ? name : "");
    auto line = [&](int depth, const std::string& text) {
        print_tabs(depth);
        print_code(text);
        print_code("\n");
    };
    line(n, zt + " *v_" + k + " = (" + zt + "*)" + ev + "(&" + oo + apt + "v_" + an + ");");
    line(n, "int i_" + k + " = *qv_eval_integer(&" + oo + apt + "i_" + an + ");");
    line(n, "int n_" + k + " = *qv_eval_integer(&" + oo + apt + "n_" + an + ");");
    // With a declared size of 4 a reported count of 7 becomes 4 and one of -1 becomes 0. The
    // conversion loop runs up to this count, so without the cut it would pass the end of storage
    // made for 4.
    const bool sized = array && array->is_sized() && array->get_size() > 0;
    // A count the ray tracer reports beyond the declared storage is cut to it, and a negative
    // one is taken as none.
    line(n, "if (n_" + k + " < 0) n_" + k + " = 0;");
    if (sized)
        line(n, "if (n_" + k + " > " + std::to_string(array->get_size()) + ") n_" + k + " = " +
                    std::to_string(array->get_size()) + ";");
    line(n, target + ".set_count(n_" + k + ");");
    // No copy is made here: the data pointer is set to the element at offset i_ in the ray
    // tracer's array.
    if (zr_layout_matches(e)) {
        const std::string ct = elide_punctuation(remap_type(e ? e->get_name() : "").c_str());
        line(n, target + ".set_data(reinterpret_cast<" + ct + "*>(v_" + k + "+i_" + k + "));");
        return;
    }
    const std::string ct = remap_type(e ? e->get_name() : "");
    // The raw_ member next to the array supplies the storage for sized arrays; raw_ stands before
    // the field name inside a structure, and before kvd_ at the top level.
    if (sized) {
        line(n, p ? target + ".set_data(inputs->kvd_" + std::string(p) + "raw_" + name + ");"
                  : target + ".set_data(inputs->raw_kvd_" + std::string(name) + ");");
    } else {
        // The storage is kept across calls and grows only when a larger count arrives.
        line(n, target + ".reserve_owned(n_" + k + ");");
    }
    line(n, "for (int i = 0; i < n_" + k + "; i++) {");
    // The element's paths are complete, with the index in them, so the recursion gets null names:
    // w[i] is filled from v_w[i_w + i]. A structure as element is then resolved field by field.
    const std::string le = (p ? std::string(p) : std::string()) + name + "[i]";
    const std::string ve = "v_" + k + "[i_" + k + " + i]";
    gen_zr_assign_input(nullptr, n + 1, e, le.c_str(), nullptr, ve.c_str(), nullptr, "");
    line(2, "}");
}

// ---- scene-file declaration

std::string Swrc_code_generator::get_int_value(const St_node* node) const
{
    // Folds a default to decimal text for the scene file: 017 gives 15, 0x1F gives 31, and
    // int(...) is opened up to its first argument. Whatever cannot be folded gives 0.
    if (!node)
        return "0";
    const std::string text = text_of(node);
    int base = 0;
    switch (node->get_node_type()) {
    case Node::INT_LITERAL_OCT: base = 8; break;
    case Node::INT_LITERAL_HEX: base = 16; break;
    case Node::INT_LITERAL_DEC: base = 10; break;
    case Node::CONSTRUCTOR_CALL:
        if (is_constructor(node, "int")) {
            const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
            return get_int_value(arguments ? arguments->get_first_child() : nullptr);
        }
        return "0";
    default:
        return "0";
    }
    return std::to_string(std::strtol(text.c_str(), nullptr, base));
}

std::string Swrc_code_generator::get_float_value(const St_node* node) const
{
    if (!node)
        return "0.0";
    switch (node->get_node_type()) {
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::INT_LITERAL_DEC:
        return get_int_value(node);
    case Node::SCALAR_LITERAL:
        // Parsed and printed again, both independently of the locale, so the spelling is
        // normalised: 2.0 gives 2 and 1e3 gives 1000.
        return c_locale_double(parse_c_double(text_of(node)), "%1.20g");
    case Node::CONSTRUCTOR_CALL:
        if (is_constructor(node, "float")) {
            const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
            return get_float_value(arguments ? arguments->get_first_child() : nullptr);
        }
        return "0.0";
    default:
        return "0.0";
    }
}

std::string Swrc_code_generator::get_bool_value(const St_node* node) const
{
    if (!node)
        return "false";
    switch (node->get_node_type()) {
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::INT_LITERAL_DEC:
        // Comparing with the text 0 is enough, as get_int_value has already turned 00 or 0x0 into
        // it.
        return get_int_value(node) != "0" ? "true" : "false";
    case Node::SCALAR_LITERAL:
        return parse_c_double(text_of(node)) == 0.0 ? "false" : "true";
    case Node::BOOL_LITERAL:
        return text_of(node);
    case Node::CONSTRUCTOR_CALL:
        if (is_constructor(node, "bool")) {
            const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
            return get_bool_value(arguments ? arguments->get_first_child() : nullptr);
        }
        return "false";
    default:
        return "false";
    }
}

// Appends a structure to m_declaration. As a parameter it is written as struct, name and braces,
// with n setting the indentation. With flat, used for outputs, the fields are listed without
// braces or name, nested ones as well, as gen_qv_declaration has opened a struct around them
// already.
void Swrc_code_generator::gen_qv_struct(int n, const IType* type, const char* name, bool flat)
{
    if (m_depth >= MAX_DEPTH)
        return;
    ++m_depth;
    std::string head = flat ? "\n" : std::string(static_cast<size_t>(n) + 1, '\t') + "struct " +
                                         (name ? "\"" + std::string(name) + "\" " : std::string()) + "{\n";
    m_declaration += head;
    const std::vector<Field_info> fields = fields_of(type);
    for (size_t i = 0; i < fields.size(); ++i) {
        const IType* f = VSDK::skip_type_alias(fields[i].type);
        std::string l = "\t\t";
        int m = n;
        // The word array stands on a line of its own, and the element type follows one level
        // deeper.
        if (f && f->is_array()) {
            l += std::string(static_cast<size_t>(n), '\t') + "array\n";
            m_declaration += l;
            l = "\t\t";
            m = n + 1;
            f = VSDK::skip_type_alias(f->as_array()->get_element_type());
        }
        if (f && f->is_struct()) {
            gen_qv_struct(m + 1, f, fields[i].name.c_str(), flat);
        } else {
            l += std::string(static_cast<size_t>(m), '\t') + (f && f->is_enum() ? "integer" : remap_type_qv(f ? f->get_name() : "")) +
                 " \"" + fields[i].name + "\"";
        }
        l += i + 1 < fields.size() ? ",\n" : "\n";
        m_declaration += l;
    }
    m_declaration += flat ? head + "\n" : std::string(static_cast<size_t>(n) + 1, '\t') + "}\n";
    --m_depth;
}

// Builds the scene-file declaration in m_declaration from the rewritten shader: result type, name,
// parameters with defaults, and version. It also notes the shader_type annotation, which
// gen_zr_interface_shader needs later.
void Swrc_code_generator::gen_qv_declaration()
{
    const std::string s = m_shader_name ? m_shader_name : "";
    // Reset so that the type of an earlier shader does not stay in force. If the annotation occurs
    // more than once, the last one counts.
    m_has_shader_type = false;
    const St_node* annotations = m_shader_decl->class_node ? m_shader_decl->class_node->get_child(Node::ANNOTATION_BLOCK) : nullptr;
    for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling()) {
        if (a->get_node_type() != Node::FUNCTION_CALL || text_of(a) != "shader_type")
            continue;
        const St_node* arguments = a->get_child(Node::CALL_ARGUMENTS);
        const St_node* first = arguments ? arguments->get_first_child() : nullptr;
        if (first && first->get_node_type() == Node::STRING_LITERAL) {
            m_shader_type = text_of(first);
            m_has_shader_type = true;
        }
    }
    std::string& d = m_declaration;
    d = "declare shader\n";
    int c = 0;
    bool any_struct = false;
    auto unit_type = [this](const std::string& name) {
        return VSDK::skip_type_alias(m_main_unit ? m_main_unit->m_type_definitions.lookup(name.c_str()) : nullptr);
    };
    for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next) {
        const IType* u = unit_type(built_type_name(type_node_of(cell->node)));
        if (u && u->is_struct())
            any_struct = true;
        for (const St_node* o = first_declarator(cell->node); o; o = o->get_sibling())
            ++c;
    }
    // One plain output needs no struct: a single Color output of shader s gives color "s" and the
    // opening parenthesis. Two outputs, or one structure, are listed inside struct braces, and
    // plain outputs carry their names there if there is more than one.
    if (c > 1 || any_struct)
        d += "\tstruct {\n";
    int seen = 0;
    for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next) {
        const std::string tn = built_type_name(type_node_of(cell->node));
        const IType* u = unit_type(tn);
        const std::string w = u && u->is_enum() ? "integer" : remap_type_qv(tn);
        for (const St_node* o = first_declarator(cell->node); o; o = o->get_sibling()) {
            ++seen;
            std::string l = c > 1 ? "\t\t" : "\t";
            int level = 0;
            if (o->get_child(Node::ARRAY_DIMENSION)) {
                l += "array\n";
                d += l;
                l = "\t\t\t";
                level = 1;
            }
            if (u && u->is_struct()) {
                gen_qv_struct(c <= 1 ? level : level + 1, u, c <= 1 ? nullptr : text_of(o).c_str(), true);
            } else {
                l += w;
                if (c > 1)
                    l += " \"" + text_of(o) + "\"";
            }
            if (c > 1)
                l += seen < c ? ",\n" : "\n";
            d += l;
        }
    }
    d += c > 1 || any_struct ? "\t}\n\t" : " ";
    d += "\"" + s + "\" (\n";
    // Counted ahead so that the loop knows the last parameter, which gets no comma.
    int parameters = 0;
    for (auto* cell = m_shader_decl->inputs.get_first(); cell; cell = cell->next)
        for (const St_node* p = first_declarator(cell->node); p; p = p->get_sibling())
            ++parameters;
    int index = 0;
    for (auto* cell = m_shader_decl->inputs.get_first(); cell; cell = cell->next) {
        const std::string tn = built_type_name(type_node_of(cell->node));
        const IType* u = unit_type(tn);
        const std::string w = u && u->is_enum() ? "integer" : remap_type_qv(tn);
        // u finds only types of the unit; td adds the built-in ones, as the default below is
        // formatted according to the type.
        const IType* td = u;
        if (!td && SYNTAX_TREE::mod_syntax_tree)
            td = VSDK::skip_type_alias(SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(tn.c_str()));
        for (const St_node* p = first_declarator(cell->node); p; p = p->get_sibling()) {
            ++index;
            std::string l = "\t\t";
            int level = 1;
            if (p->get_child(Node::ARRAY_DIMENSION)) {
                l += "array\n";
                d += l;
                l = "\t\t\t";
                level = 2;
            }
            if (u && u->is_struct()) {
                gen_qv_struct(level, u, text_of(p).c_str(), false);
            } else {
                l += w + " \"" + text_of(p) + "\"";
                const St_node* x = p->get_first_child();
                if (x && x->get_node_type() != Node::ARRAY_DIMENSION && x->get_node_type() != Node::ARRAY_LITERAL) {
                    const St_node* arguments = x->get_child(Node::CALL_ARGUMENTS);
                    // Writes constructor arguments as numbers: Color(0.5, 0.25, 1.0) gives default
                    // 0.5 0.25 1. An argument that cannot be folded counts as 0.0, so the
                    // positions hold.
                    auto each = [&](std::string& out) {
                        for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling())
                            out += " " + get_float_value(a);
                    };
                    if (tn == "Color" && is_constructor(x)) {
                        l += " default";
                        each(l);
                    } else if (td && td->is_boolean()) {
                        l += " default " + get_bool_value(x);
                    } else if (td && td->is_integer()) {
                        l += " default " + get_int_value(x);
                    } else if (td && td->is_floating()) {
                        l += " default " + get_float_value(x);
                    } else if (td && td->is_vector() && td->as_vector()->get_size() == 3 &&
                               td->as_vector()->get_element_type() && td->as_vector()->get_element_type()->is_floating() &&
                               is_constructor(x)) {
                        l += " default";
                        each(l);
                    } else if (td && td->is_matrix() && td->as_matrix()->get_rows() == 4 &&
                               td->as_matrix()->get_columns() == 4 && is_constructor(x)) {
                        l += " default";
                        // The matrix can be given as single numbers or as constructors that hold
                        // several; both are laid out as one flat sequence.
                        for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling()) {
                            if (a->get_node_type() == Node::SCALAR_LITERAL) {
                                l += " " + get_float_value(a);
                            } else if (is_constructor(a)) {
                                const St_node* inner = a->get_child(Node::CALL_ARGUMENTS);
                                for (const St_node* b = inner ? inner->get_first_child() : nullptr; b; b = b->get_sibling())
                                    l += " " + get_float_value(b);
                            } else {
                                l += " 0.0";
                            }
                        }
                    }
                }
            }
            l += index < parameters ? ",\n" : "\n";
            d += l;
        }
    }
    // The last parameter above ended without a comma, so this one brings its own when there are
    // inputs.
    if (m_compile_as_brdf || m_state_used[2])
        d += std::string(has_inputs() ? "\t\t, " : "\t\t") + "vector \"korvid_connected_normal\"\n";
    d += "\t)\n";
    if (m_has_shader_type)
        d += "\tapply " + identifier_safe(m_shader_type) + "\n";
    d += "\tversion " + std::to_string(ray_interface_version) + "\n";
    d += "end declare\n";
}

} // namespace GEN_SWRC
} // namespace QV
