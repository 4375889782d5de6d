/*
 * Turns the first selected node of a graph view into a Dravix or CATIA effect file. Both exports
 * check the node's shader type, compile it, fill the generator's options, generate FX code and
 * write its first non-empty part through a scratch file. Surface shaders pass through
 * compile_group, which first walks the node graph for uses of lights and environment and stops or
 * asks when the scene lacks them. Dravix gets the scene's lights compiled in; CATIA keeps a light
 * loop and has light structs appended to its code.
 */
#include "prod/veskgui/shader_export/shader_export.h"

#include "base/disk/replacement.h"
#include "base/system/root/root.h"
#include "compiler/driver/vesk_compiler_impl.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "shadergraph/model/compiler_library.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "qv/interface.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"
#include "qv/vesk_gui.h"

#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <locale>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace QV {
namespace SHADER_EXPORT {

using namespace VSDK;

namespace {

// Holds one reference and gives it back at the end of its scope. The code below treats
// construction from a raw pointer as taking over a reference that already exists, and uses
// detach() to pass it on.
template <typename T>
using Held = qv::base::Interface_ptr<T>;

// The interface with the id, asked of the object; a new reference or null.
template <typename T>
T* query(Interface* object)
{
    // The static_cast holds because the object was asked for exactly T's id. The result carries a
    // reference, so callers put it in a Held or pass that duty on.
    return object ? static_cast<T*>(object->get_interface(T::INTERFACE_ID)) : nullptr;
}

// Interface calls may return a null string, and building a std::string from null is undefined.
std::string text_of(const char* text) { return text ? text : ""; }

// Numbers of generated code are written in the C locale whatever the user's locale is.
std::string fixed(float value, int decimals, int width = 0)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals);
    // The width is a minimum, not a limit: fixed(0.5f, 2, 3) gives "0.50", which already has four
    // characters and gets no padding.
    if (width)
        out << std::setw(width);
    out << value;
    return out.str();
}

const char* const DRAVIX = "Error exporting shader: ";
const char* const CATIA = "Error! export_catia_shader: ";

// Fills a line with spaces to 94 columns and ends it. A longer line is kept whole, as nothing is
// cut.
std::string pad(const char* line)
{
    std::string text = line;
    if (text.size() < 94)
        text.append(94 - text.size(), ' ');
    return text + "\n";
}

} // namespace

const char* const DRAVIX_SHORT_HEADER = "#ifdef _DRAVIX_\nstring ParamID = \"0x003\";\n#endif\n";
const char* const CATIA_TANGENT_HEADER = "int NeedTandB = 1;\n";

const std::string& dravix_long_header()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays good.
    static const std::string header = [] {
        std::string text = std::string(DRAVIX_SHORT_HEADER) + "\n";
        text += "float Script : STANDARDSGLOBAL <\n"
                "\tstring UIWidget = \"none\";\n"
                "\tstring ScriptClass = \"object\";\n"
                "\tstring ScriptOrder = \"standard\";\n"
                "\tstring ScriptOutput = \"color\";\n"
                "\tstring Script = \"Technique=T0;\";\n"
                "> = 0.8; // version #\n\n\n";
        text += "#ifdef _DRAVIX_ \n";
        // Each row holds the number in the parameter's name, its Texcoord and its MapChannel. The
        // coordinate index counts from 0 and the other two from 1: the first row gives texcoord1
        // with Texcoord 0 and MapChannel 1, the last texcoord4 with 3 and 4.
        const int groups[4][3] = {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {4, 3, 4}};
        for (const auto& group : groups) {
            text += "int texcoord" + std::to_string(group[0]) + " : Texcoord\n<\n";
            text += "\tint Texcoord = " + std::to_string(group[1]) + ";\n";
            text += "\tint MapChannel = " + std::to_string(group[2]) + ";\n";
            text += "\tstring UIWidget = \"None\";\n>;\n\n";
        }
        text += "#endif\n";
        return text;
    }();
    return header;
}

// Assembles three HLSL structs derived from Light, for directional, point and spot lights. They
// share the member list, and the point and spot lights also share the step into camera space and
// the closing part, so a change to one of the shared arrays reaches several structs at once.
const std::string& catia_light_block()
{
    // The light direction is the direction the light shines in, for the directional light as
    // for the spot light's cone; the spot falloff runs from the cone's axis (t = 0) to its
    // edge at the cone cosine (t = 1).
    static const char* const MEMBERS[] = {
        "    const float3 LightPos;",       "    const float3 LightDir;",
        "    const float3 LightColor;",     "    const float3 LightColorSpec;",
        "    const float3 lightI_SCos_SExp;",
    };
    static const char* const CAMERA_SPACE[] = {
        "    // BRING LIGHTS TO CAMERASPACE!!!!",
        "    float3 lightpos_camspace = mul(__world_to_camera, float4((LightPos).xyz, 1.0)).xyz;",
        "    state.light_to_surface   = state.position - lightpos_camspace;",
        "    state.light_distance     =  length(state.light_to_surface);",
        "    state.light_to_surface   = normalize(state.light_to_surface);",
        "    state.light_dotnl        = dot(-state.light_to_surface, state.normal);",
    };
    static const char* const OUTPUT[] = {
        "    Light_iterator __light_out;",
        "    __light_out.kvd_raw_contribution   = result;",
        "    __light_out.kvd_contribution       = __light_out.kvd_raw_contribution;",
        "    __light_out.kvd_point             = lightpos_camspace;",
        "    __light_out.kvd_distance           = state.light_distance;",
        "    __light_out.kvd_dot_nl             = state.light_dotnl;",
        "    __light_out.kvd_direction          = -state.light_to_surface;",
        "    return __light_out;",
        "    }",
        "};",
    };
    static const std::string block = [] {
        std::vector<const char*> lines;
        auto add = [&lines](std::initializer_list<const char*> more) { lines.insert(lines.end(), more); };
        // A pointer carries no length, so the counts passed below (5, 6 and 10) must be changed
        // together with the arrays. Too large a count reads past the end, too small a one drops
        // lines of the shader.
        auto add_all = [&lines](const char* const* first, std::size_t count) {
            lines.insert(lines.end(), first, first + count);
        };
        add({"  // Catia implementation for directional, point and spot light", "",
             "#ifndef __WORLD_TO_CAMERA", "#define __WORLD_TO_CAMERA",
             "float4x4 __world_to_camera : View;", "#endif", "", "", "struct SLightDir : Light", "{", "",
             "    //", "    // The following are free parameters of the shader that should be set by the",
             "    // application at runtime.", "    //", ""});
        add_all(MEMBERS, 5);
        // LightDir is only rotated into camera space, by the 3x3 part of the matrix, since a
        // direction has no position. Its length is taken before the division, so light_distance
        // here is the length of LightDir.
        add({"", "    void Light_directional_main(", "    float3 color,", "    State state,",
             "    out float4 result)", "    {", "        result = float4(LightColor.xyz, 1.0) * 3.141592;",
             "    }", "    Light_iterator eval(State state)", "    {",
             "    state.light_to_surface = mul((float3x3)__world_to_camera, LightDir);",
             "    state.light_distance = length(state.light_to_surface);",
             "    state.light_to_surface /= state.light_distance;",
             "    state.light_dotnl = dot(-state.light_to_surface, state.normal);", "    float4 result;",
             "    Light_directional_main(LightColor, (state), result);", "    Light_iterator __light_out;",
             "    __light_out.kvd_raw_contribution = result;",
             "    __light_out.kvd_contribution = __light_out.kvd_raw_contribution;",
             "    __light_out.kvd_point     = LightPos;",
             "    __light_out.kvd_distance  = state.light_distance;",
             "    __light_out.kvd_dot_nl    = state.light_dotnl;",
             "    __light_out.kvd_direction = -state.light_to_surface;", "    return __light_out;", "    }", "",
             "};", "", "", "// ---------------- implementation of point light --------------",
             "struct SLightPoint : Light", "{"});
        add_all(MEMBERS, 5);
        add({"", "    Light_iterator eval(State state)", "    {"});
        // This part declares lightpos_camspace, which the OUTPUT lines read together with result.
        // The order of position, result and output therefore matters in the point and the spot
        // struct alike.
        add_all(CAMERA_SPACE, 6);
        add({"", "    float4 result;", "    result    = float4(LightColor, 1.0) * 3.141592;",
             "    // would do light-shader evaluation here...", ""});
        add_all(OUTPUT, 10);
        add({"", "// ---------------- implementation of spot light --------------", "struct SLightSpot : Light",
             "{"});
        add_all(MEMBERS, 5);
        add({"", "    Light_iterator eval(State state)", "    {"});
        add_all(CAMERA_SPACE, 6);
        // t runs from the axis to the edge of the cone. With a cone cosine of 0.8, an angle cosine
        // of 0.9 gives t = 0.1 / 0.2 = 0.5. The polynomial equals 3t^2 - 2t^3, so the falloff
        // there is 0.5 before the power of 250 narrows the beam. The max with 1e-6 avoids a
        // division by zero when the cone cosine is 1.
        add({"", "    float lightAngle = dot(state.light_to_surface,",
             "                           normalize(mul((float3x3)__world_to_camera, LightDir)));",
             "    lightAngle = clamp(lightAngle,0.0f,1.0f);",
             "    float t = clamp((1.0f-lightAngle)/max(1.0f-lightI_SCos_SExp.y,1e-6f),0.0f,1.0f);", "",
             "    float radialFalloff = 1.0f - clamp((3.0f*t*t*(1.0f-t) + t*t*t),0.0f,1.0f);", "",
             "    //radialFalloff = pow(radialFalloff,lightI_SCos_SExp.z);",
             "    radialFalloff = pow(radialFalloff,250.0f);", "", "    float4 result;",
             "    result    = float4(LightColor, 1.0) * 3.141592*radialFalloff;", ""});
        add_all(OUTPUT, 10);
        std::string text;
        for (const char* line : lines)
            text += pad(line);
        return text;
    }();
    return block;
}

// ---------------------------------------------------------------------------------------
// Shared routines

bool is_material(IGraph_node* node)
{
    if (!node)
        return false;
    // The class is asked for its packaged form. Null means it has none, and a packaged class
    // counts only when it also reports being a graph.
    Held<IGraph_node_class> node_class(node->get_class());
    Held<IAmbrel_node_class> packaged(query<IAmbrel_node_class>(node_class.get()));
    return packaged && packaged->is_graph();
}

std::string get_shader_name(IGraph_node* node)
{
    std::string name = node ? text_of(node->get_name()) : std::string();
    // A material called paint is exported as paint_surface, any other node under its plain name. A
    // null node gives an empty name.
    if (is_material(node))
        name += "_surface";
    return name;
}

// The flags are only ever raised here, never cleared, so the caller sets them to false first. The
// walk goes upstream from start through input wires and steps into materials by way of their inner
// node called surface. It keeps its own stack instead of recursing, so a long chain of nodes
// cannot exhaust the call stack.
void determine_subshader_usage(IGraph_node* start, bool& uses_lights, bool& uses_environment)
{
    if (!start)
        return;
    // Nodes still to look at, each holding a reference of its own, with the graph they lie
    // in. Wires join nodes of one graph only, and a node's name is unique in its graph, so
    // graph and name tell a node met twice (through a cycle or a shared input) from a new one.
    struct Pending {
        IGraph_node* node;
        std::string graph;
    };
    std::vector<Pending> pending;
    std::set<std::string> seen;
    // The list gives back one reference for each entry. The caller keeps its own on start, so the
    // entry needs an extra one.
    start->reference();
    pending.push_back({start, std::string()});
    // A key is the graph, a line break and the node's name. The starting graph is empty, so a node
    // surface there has the key "\nsurface", while one inside the class Metal has
    // "/Metal\nsurface".
    seen.insert("\n" + text_of(start->get_name()));
    while (!pending.empty()) {
        Held<IGraph_node> node(pending.back().node);
        // Copied before pop_back, which destroys the entry. The Held above has already taken over
        // the entry's reference.
        const std::string graph = pending.back().graph;
        pending.pop_back();
        // Nothing is left to learn once both flags are up, but the loop still runs to the end:
        // each remaining entry has a reference that only the Held above gives back.
        if (uses_lights && uses_environment)
            continue;
        Held<IGraph_node_class> node_class(node->get_class());
        if (!uses_lights && is_material(node.get())) {
            Held<IAmbrel_node_class> packaged(query<IAmbrel_node_class>(node_class.get()));
            bool found = false;
            for (int i = 0; packaged && i < packaged->get_node_count(); ++i) {
                Held<IGraph_node> inner(packaged->get_node(i));
                if (!inner || text_of(inner->get_name()) != "surface")
                    continue;
                // The class name is added to the path, so two materials with an inner surface node
                // each are told apart.
                const std::string inner_graph = graph + "/" + text_of(node_class->get_class_name());
                // insert tells whether the key was new, and only then is the node queued.
                // Otherwise inner keeps its reference and releases it on leaving the loop body.
                if (seen.insert(inner_graph + "\nsurface").second)
                    pending.push_back({inner.detach(), inner_graph});
                found = true;
                break;
            }
            // A material without an inner node called surface cannot be followed further, so it is
            // taken to need lights.
            if (!found)
                uses_lights = true;
        }
        if (node_class) {
            // The class itself may read the lights or call the direct lighting function, whatever
            // its inputs are connected to.
            if (node_class->is_state_variable_referenced("lights") ||
                node_class->is_state_function_referenced("direct_light"))
                uses_lights = true;
            // Any of these functions can bring in the environment, so one hit settles the question
            // and the remaining names are skipped.
            for (const char* function : {"reflect_environment", "refract_environment", "trace_environment",
                                         "trace_immediate", "trace"})
                if (node_class->is_state_function_referenced(function)) {
                    uses_environment = true;
                    break;
                }
        }
        Held<IParameter_iterator> inputs(node->get_parameters(IGraph_node_class::INPUTS));
        // to_first() must come before the first at_end(). The conditional skips it for a node that
        // returns no iterator, and the loop condition then ends the loop at once.
        for (inputs ? inputs->to_first() : void(); inputs && !inputs->at_end(); inputs->to_next(1)) {
            Held<IAttachment_iterator> attachments(inputs->get_attachments());
            for (attachments ? attachments->to_first() : void(); attachments && !attachments->at_end();
                 attachments->to_next(1)) {
                Held<IGraph_node> source(attachments->get_target_node());
                // A wire joins nodes of one graph, so the source gets this node's graph path. In a
                // cycle the second meeting finds the key present and ends there.
                if (source && seen.insert(graph + "\n" + text_of(source->get_name())).second)
                    pending.push_back({source.detach(), graph});
            }
        }
    }
}

void set_scene_ambient_option(ICompiler_options* options, IGraph_view* view)
{
    if (!options || !view)
        return;
    // The view fills red, green and blue; alpha is opaque.
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    view->get_scene_state_ambient(ambient);
    // An ambient of 0.2 in each colour channel becomes "float4(0.20,0.20,0.20,1.00)". The decimal
    // point has to be a point: with a comma locale the text would read as eight numbers.
    const std::string text = "float4(" + fixed(ambient[0], 2, 3) + "," + fixed(ambient[1], 2, 3) + "," +
                             fixed(ambient[2], 2, 3) + "," + fixed(ambient[3], 2, 3) + ")";
    options->set("scene_ambient", text.c_str());
}

// The order decides: set_user_copyright_option takes the first folder with a readable file, so a
// text in the installation wins over the user's own. An unknown installation folder and an unset
// or empty variable add nothing.
std::vector<std::string> copyright_folders()
{
    std::vector<std::string> folders;
    const std::string install = VSETTINGS::get_vesk_install_dir();
    if (!install.empty())
        folders.push_back(install + "/data/shaders");
    if (const char* user = std::getenv("QV_VESK_USER_DATA"))
        if (*user)
            folders.push_back(user);
    return folders;
}

std::string comment_safe(const std::string& text)
{
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        // Read as unsigned, bytes from 0x80 up stay above the control range, so UTF-8 text passes
        // unchanged. A signed char would make them negative and drop them.
        const unsigned char byte = static_cast<unsigned char>(c);
        // Control characters other than line break and tab are dropped. This includes carriage
        // returns, and null bytes, which would otherwise cut the text short where it is passed on
        // as a C string.
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f)
            continue;
        // Neither "*/" (ends the comment) nor "/*" survives, also where a dropped character
        // stood between the two.
        if (!safe.empty() && ((safe.back() == '*' && c == '/') || (safe.back() == '/' && c == '*')))
            safe += ' ';
        // Comparing with the last kept character covers dropped ones too: a star, a byte 0x01 and
        // a slash first lose the 0x01, then the slash meets the star and the result is "* /".
        safe += c;
    }
    return safe;
}

void set_user_copyright_option(ICompiler_options* options, const std::vector<std::string>& folders)
{
    if (!options)
        return;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        const char last = folder.back();
        // Both "/a" and "/a/" lead to "/a/user_copyright.txt".
        const std::string candidate = folder + (last == '/' ? "" : "/") + "user_copyright.txt";
        // Only a regular file is opened. A directory of that name is passed over, and so is a
        // pipe, whose opening could block the export. stat follows links, so a link to a regular
        // file counts.
        struct stat info;
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        std::ifstream in(candidate, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        // The first file that opens ends the search even when it is empty. If no folder has one,
        // the option is left unset.
        options->set("user_copyright", comment_safe(text.str()).c_str());
        return;
    }
}

void set_user_copyright_option(IVesk* root, ICompiler_options* options)
{
    // The root's shader path is not asked: project files extend it, and the text goes into
    // every exported file.
    (void)root;
    set_user_copyright_option(options, copyright_folders());
}

// Ends the name with the extension exactly once: "out/a.fx" with "fx" stays as it is, "a.cg"
// becomes "a.cg.fx" and "a" becomes "a.fx". The folder is split off first, so a dot in a folder
// name is not taken for an extension.
std::string add_extension(const std::string& file, const std::string& extension)
{
    const std::size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // dot > 0 keeps a name that consists of the extension alone: ".fx" becomes ".fx.fx" and not
    // just ".fx" with nothing before it. The comparison minds the case, so "a.FX" becomes
    // "a.FX.fx".
    if (dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, extension) == 0)
        name.erase(dot);
    const std::string joined = name + "." + extension;
    return slash == std::string::npos ? joined : folder + "/" + joined;
}

bool get_shader_source_code(IGenerated_shader* shader, int index, std::string& code, std::string& error)
{
    const std::string prefix = "Error! Exporter_base::get_shader_source_code: ";
    // Cleared before the checks, so that a failed call leaves no older code behind in the caller's
    // string.
    code.clear();
    if (!shader) {
        error = prefix + "no shader.";
        return false;
    }
    const int count = shader->get_source_code_count();
    if (index < 0 || index >= count) {
        error = prefix + "illegal code_index (" + std::to_string(index) + "), it should be less than " +
                std::to_string(count) + ".";
        return false;
    }
    // A part without text is a success with empty code, not an error.
    const int size = shader->get_source_code_size(index);
    if (size <= 0)
        return true;
    // One byte more than the code, for the terminating null that the size leaves out. The string
    // is then cut to size characters, so that null does not end up in the file.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    shader->get_source_code(index, buffer.data(), size + 1);
    code.assign(buffer.data(), static_cast<std::size_t>(size));
    return true;
}

// Replaces the file in one step at the end. The text goes to a scratch path first, so until the
// commit a failure leaves an existing file under this name untouched.
bool save_buffer_to_file(const std::string& file, const std::string& text, std::string& error)
{
    DISK::Replacement save(file.c_str());
    if (!save.create()) {
        error = "write open failed [" + file + "]";
        return false;
    }
    FILE* out = std::fopen(save.scratch_path().c_str(), "wb");
    if (!out) {
        error = "write open failed [" + file + "]";
        return false;
    }
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
    // Syncing and closing both run whatever fwrite returned, so the stream does not leak, and
    // their results are kept. A full disk may show only at this point, because fwrite can leave
    // its data in a buffer.
    const bool synced = DISK::sync_stream(out);
    const bool closed = std::fclose(out) == 0;
    // commit() stands last in the chain, so it is reached only when the text was written, synced
    // and closed without an error.
    if (written != text.size() || !synced || !closed || !save.commit()) {
        error = "write failed [" + file + "]";
        return false;
    }
    return true;
}

// Finds the first part that has any code, as a generated shader can have empty ones: sizes 0, 0,
// 812 give index 2. Index 0 is the answer when there is none, and get_shader_source_code then
// rejects it if the shader has no parts at all.
int effect_part(IGenerated_shader* shader)
{
    for (int i = 0; shader && i < shader->get_source_code_count(); ++i)
        if (shader->get_source_code_size(i) > 0)
            return i;
    return 0;
}

bool write_code(const std::string& file, IGenerated_shader* shader)
{
    std::string code, error;
    // Without a shader, or with one that has no parts, the code stays empty and an empty file is
    // written. The messages of both steps are dropped, and the caller sees just the result.
    if (shader && shader->get_source_code_count() > 0 &&
        !get_shader_source_code(shader, effect_part(shader), code, error))
        return false;
    return save_buffer_to_file(file, code, error);
}

void set_render_light_options(ICompiler_options* options, IGraph_view* view)
{
    if (!options || !view)
        return;
    const unsigned count = view->get_render_light_count();
    std::string list;
    for (unsigned i = 0; i < count; ++i) {
        Held<IGraph_node> light(view->get_render_light(i));
        // A missing light adds an empty name but keeps its comma, so a name's place in the list
        // still matches the number in the light_state keys.
        list += light ? text_of(light->get_name()) : std::string();
        if (i + 1 < count)
            list += ", ";
        // The second light, for example, gets light_state1_type, light_state1_spread and
        // light_state1_distance_limit. The two measures are written in the C locale with six
        // decimals.
        const std::string key = "light_state" + std::to_string(i);
        options->set((key + "_type").c_str(), std::to_string(view->get_render_light_state_type(i)).c_str());
        options->set((key + "_spread").c_str(), fixed(view->get_render_light_state_spread(i), 6).c_str());
        options->set((key + "_distance_limit").c_str(),
                     fixed(view->get_render_light_state_distance_limit(i), 6).c_str());
    }
    if (count > 0)
        options->set("lights", list.c_str());
}

namespace {

// Exported effects have always carried the render lights' values to six decimals, as their
// option texts held them.
float to_six_decimals(float value)
{
    // Goes through text on purpose: 0.1234567 is written as "0.123457" and read back as that
    // value. Both streams use the C locale, so writer and reader agree on the decimal point.
    std::istringstream in(fixed(value, 6));
    in.imbue(std::locale::classic());
    double read = 0.0;
    in >> read;
    return static_cast<float>(read);
}

// The graph compiler's settings for the view's render lights: each named light found in the
// library, and the state of each named one. Naming any light turns the light loops on, even
// when none is found.
void set_render_lights(GRAPH_COMPILER::Graph_compiler::Options& settings, IGraph_view* view,
                       const COMPILER::Graph_library& library, bool world_space)
{
    const unsigned count = view->get_render_light_count();
    for (unsigned i = 0; i < count; ++i) {
        Held<IGraph_node> light(view->get_render_light(i));
        const std::string name = light ? text_of(light->get_name()) : std::string();
        // A light without a name cannot be looked up, so it adds neither a node nor a state, and
        // alone it does not turn the lights on.
        if (name.empty())
            continue;
        if (COMPILER::Graph_node* found = library.lookup_node(name))
            settings.light_nodes.push_back(found);
        GRAPH_COMPILER::Light_state_values state;
        state.world_space = world_space;
        state.light_type = view->get_render_light_state_type(i);
        state.light_spread = to_six_decimals(view->get_render_light_state_spread(i));
        state.light_distance_limit = to_six_decimals(view->get_render_light_state_distance_limit(i));
        settings.light_states.push_back(state);
        settings.lights_enabled = true;
    }
}

} // namespace

// Compiles node as a surface shader with the scene's lights, environment and volume. The result
// carries a reference for the caller, or is null. message is filled when lights or environment are
// missing in a non-interactive run and when the compiler reports errors; the other null results
// leave it as it was, so the caller passes in an empty string.
ICompilation_unit* compile_group(IGraph_view* view, IVesk* root, ICompiler_errors* errors, IGraph_node* node,
                                 const Group_compile_switches& switches, wxWindow* parent, bool interactive,
                                 std::string& message)
{
    if (!view || !root || !node)
        return nullptr;
    Held<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler)
        return nullptr;
    const bool preserve_light_loop = switches.preserve_light_loop;
    COMPILER::Group_compile_request request;
    request.shader_name = text_of(node->get_name());
    request.settings.resolve_unsized_arrays = switches.resolve_unsized_arrays;
    request.settings.preserve_light_loop = preserve_light_loop;
    request.settings.ignore_literal = switches.ignore_literal;

    bool uses_lights = false, uses_environment = false;
    determine_subshader_usage(node, uses_lights, uses_environment);
    Held<IGraph_node> environment(view->get_environment_shader());
    Held<IGraph_node> volume(view->get_volume_shader());
    // A kept light loop runs over the application's lights, so the scene needs none of its own
    // then. The environment has no such exception.
    const bool lights_missing = uses_lights && view->get_render_light_count() == 0 && !preserve_light_loop;
    const bool environment_missing = uses_environment && !environment;
    if (lights_missing || environment_missing) {
        const char* warning =
            lights_missing && environment_missing
                ? "Exported shader requires lights and an environment shader,\nbut none are assigned in "
                  "Render > Scene Settings.\n\n"
                : lights_missing ? "Exported shader requires lights, but none are assigned in\nRender > "
                                   "Scene Settings.\n\n"
                                 : "Exported shader requires an environment shader, but there is\nnot one "
                                   "assigned in Render > Scene Settings.\n\n";
        // Nobody can answer a question here, so the export stops. The warning goes to stderr and
        // also back to the caller as the message.
        if (!interactive) {
            std::fprintf(stderr, "%s non-interactive mode, we are missing lights or some environment. return\n",
                         warning);
            message = warning;
            return nullptr;
        }
        wxMessageDialog question(parent, wxString::FromUTF8(std::string(warning) + "Are you sure you want to continue?"),
                                 "zelvan vesk - Warning", wxYES_NO | wxICON_QUESTION);
        if (question.ShowModal() == wxID_NO)
            return nullptr;
    }
    Held<IGraph_library> library(view->get_graph_library());
    // The compile settings take nodes of the model, not the interface objects the view hands out.
    // The library is unwrapped for this, and the environment and volume are found in it again by
    // name.
    const COMPILER::Graph_library* model = library ? VSDK::unwrap_graph_library(library.get()) : nullptr;
    if (!model)
        return nullptr;
    // Skipped for CATIA, whose switches keep the loop: the scene's lights would otherwise be fixed
    // into an effect that is lit by the application.
    if (uses_lights && !preserve_light_loop)
        set_render_lights(request.settings, view, *model, switches.world_internal_space);
    if (uses_environment && environment)
        request.settings.environment_node = model->lookup_node(text_of(environment->get_name()));
    if (volume)
        request.settings.volume_node = model->lookup_node(text_of(volume->get_name()));
    // Declared outside the if so that a list made here lives until the function returns. errors is
    // just a plain pointer to it.
    Held<ICompiler_errors> own;
    if (!errors) {
        own = Held<ICompiler_errors>(compiler->create_errors());
        errors = own.get();
    }
    // The caller's list may already hold messages. Only the new ones count as a failure and are
    // copied: with 2 before and 5 after, entries 2 to 4.
    const int before = errors ? errors->count() : 0;
    // The qualifier picks the graph compiler's function; without it the name would mean this
    // function.
    ICompilation_unit* unit = COMPILER::compile_group(compiler.get(), library.get(), errors, request);
    if (errors && errors->count() > before) {
        // A unit the compiler made in spite of errors would be written out as broken code:
        // the export stops, with the compiler's own messages.
        message.clear();
        for (int i = before; i < errors->count(); ++i) {
            const int length = errors->get_error_string_length(i);
            // One byte more for the terminating null. A negative length is treated as 0, which
            // leaves a one-byte buffer and an empty line in the message.
            std::vector<char> text(std::size_t(std::max(length, 0)) + 1, '\0');
            errors->get_error_string(i, text.data(), int(text.size()));
            message += text.data();
            message += "\n";
        }
        // The unit is a raw pointer here and is not returned, so its reference has to be given
        // back by hand.
        if (unit)
            unit->release();
        return nullptr;
    }
    return unit;
}

// ---------------------------------------------------------------------------------------
// The exports

namespace {

// A Dravix effect has each light written out in world space; a CATIA effect loops over the
// application's own lights.
Group_compile_switches dravix_switches()
{
    Group_compile_switches switches;
    switches.resolve_unsized_arrays = true;
    // Belongs together with the "internal_space" option "world" in export_dravix_shader: the light
    // states are marked as world space, and the generated code has to use the same space.
    switches.world_internal_space = true;
    switches.ignore_literal = true;
    return switches;
}

Group_compile_switches catia_switches()
{
    Group_compile_switches switches;
    // The one switch set here. It also turns off the check for missing lights in compile_group and
    // the compiling in of the scene's lights.
    switches.preserve_light_loop = true;
    return switches;
}

void set_all(ICompiler_options* options, std::initializer_list<std::pair<const char*, const char*>> values)
{
    for (const auto& value : values)
        options->set(value.first, value.second);
}

IGenerated_shader* generate_fx(ICompilation_unit* unit, ICompiler_options* options)
{
    // The Held releases the first reference on return, while query has taken a new one for the
    // caller. A missing unit or a failed generation passes through as null.
    Held<Interface> generated(unit ? unit->generate_shader("FX", options) : nullptr);
    return query<IGenerated_shader>(generated.get());
}

} // namespace

bool export_dravix_shader(IVesk* root, IGraph_view* view, const std::string& file, wxWindow* parent,
                          bool interactive, std::string& error)
{
    error.clear();
    // Only the first selected node is exported, and a larger selection is no error. A missing root
    // or view gives the same message as an empty selection.
    if (!root || !view || view->get_selected_node_count() == 0) {
        error = std::string(DRAVIX) + "no node is selected";
        return false;
    }
    Held<IGraph_node> node(view->get_selected_node(0));
    if (!node) {
        error = std::string(DRAVIX) + "no node is selected";
        return false;
    }
    const char* declared = node->get_shader_type();
    // A node that declares no type is exported as a surface.
    const std::string type = declared ? declared : "surface";
    Held<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler) {
        error = std::string(DRAVIX) + "no compiler";
        return false;
    }
    Held<ICompiler_errors> errors(compiler->create_errors());
    Held<ICompiler_options> options(compiler->create_options());
    const std::string name = get_shader_name(node.get());
    Held<ICompilation_unit> unit;
    // These two are compiled directly, without compile_group, so there is no check of the scene
    // and no question to the user. Light and volume shaders are refused further down.
    if (type == "environment" || type == "lens") {
        unit = Held<ICompilation_unit>(compiler->compile(node.get(), nullptr, nullptr));
        if (!unit) {
            error = std::string(DRAVIX) + "unable to create the shader";
            return false;
        }
        options->set("fx_header", DRAVIX_SHORT_HEADER);
        set_all(options.get(), {{"format", "HLSL"}, {"vertex_shader_profile", "vs_3_0"},
                                {"fragment_shader_profile", "ps_3_0"}, {"generate_samplers", "true"},
                                {"depth_test", "false"}, {"depth_write", "false"},
                                {"screen_space_vertices", "true"}});
        // The type is passed on as declared, environment or lens, while the surface branch names
        // its type as a constant.
        options->set("shader_type", type.c_str());
        options->set("shader_name", name.c_str());
        set_all(options.get(), {{"generate_umapped_annotations", "false"}, {"vs_binding_tangent", "BINORMAL"},
                                {"vs_binding_binormal", "TANGENT"}, {"flip_tex2d_v", "false"},
                                {"interfaces", "false"}, {"two_sided", "true"}, {"add_default_states", "true"},
                                {"texture_resource_annotation", "ResourceName"}, {"alpha_transparency", "true"},
                                {"generate_sampler_default_address_mode", "true"}});
        set_scene_ambient_option(options.get(), view);
        set_user_copyright_option(root, options.get());
    } else if (type == "surface") {
        std::string compile_text;
        // A user who answers No also ends up here with a null unit. The error then consists of the
        // general line alone, since compile_text stays empty.
        unit = Held<ICompilation_unit>(compile_group(view, root, errors.get(), node.get(), dravix_switches(), parent,
                                                     interactive, compile_text));
        if (!unit) {
            error = std::string(DRAVIX) + "Fail to compile a surface shader\n" + compile_text;
            return false;
        }
        options->set("fx_header", dravix_long_header().c_str());
        set_all(options.get(), {{"format", "HLSL"}, {"vertex_shader_profile", "vs_3_0"},
                                {"fragment_shader_profile", "ps_3_0"}, {"generate_samplers", "true"},
                                {"shader_type", "surface"}});
        options->set("shader_name", name.c_str());
        // Unlike the environment and lens branch, this one flips the v coordinate of textures,
        // both for tex2D and in the vertex shader.
        set_all(options.get(), {{"generate_umapped_annotations", "false"}, {"vs_binding_tangent", "BINORMAL"},
                                {"vs_binding_binormal", "TANGENT"}, {"flip_tex2d_v", "true"},
                                {"flip_vs_texture_v", "true"}, {"interfaces", "false"}, {"two_sided", "true"},
                                {"add_default_states", "true"}, {"internal_space", "world"},
                                {"texture_resource_annotation", "ResourceName"}, {"alpha_transparency", "true"},
                                {"generate_sampler_default_address_mode", "true"}});
        set_user_copyright_option(root, options.get());
    } else if (type == "light") {
        error = std::string(DRAVIX) + "light shaders are not supported for export to Dravix";
        return false;
    } else if (type == "volume") {
        error = std::string(DRAVIX) + "volume shaders are not supported for export to Dravix";
        return false;
    } else {
        error = std::string(DRAVIX) + "unknown shader type \"" + type + "\"";
        return false;
    }
    Held<IGenerated_shader> generated(generate_fx(unit.get(), options.get()));
    if (!generated) {
        error = std::string(DRAVIX) + "unable to create the shader";
        return false;
    }
    std::string code, message;
    // Everything up to here has happened in memory, so a failure before the save leaves an
    // existing file alone.
    if (!get_shader_source_code(generated.get(), effect_part(generated.get()), code, message)) {
        error = std::string(DRAVIX) + "can not generate code.\n" + message;
        return false;
    }
    if (!save_buffer_to_file(file, code, message)) {
        error = std::string(DRAVIX) + "can not write the code [" + file + "]\n" + message;
        return false;
    }
    return true;
}

bool export_catia_shader(IVesk* root, IGraph_view* view, const std::string& file, wxWindow* parent,
                         bool interactive, std::string& error)
{
    error.clear();
    if (!root || !view || view->get_selected_node_count() == 0) {
        error = std::string(CATIA) + "no node is selected.";
        return false;
    }
    Held<IGraph_node> node(view->get_selected_node(0));
    if (!node) {
        error = std::string(CATIA) + "no node is selected.";
        return false;
    }
    const char* declared = node->get_shader_type();
    // An undeclared type passes as a surface, as in the Dravix export. Any other type is refused
    // before anything is compiled.
    if (declared && std::string(declared) != "surface") {
        error = std::string(CATIA) + "no surface shader.";
        return false;
    }
    Held<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler) {
        error = std::string(CATIA) + "no compiler.";
        return false;
    }
    // The GUI may be missing, for instance when the root offers no such interface. The export then
    // goes on with the default for the flip setting below.
    Held<IVesk_gui> gui(static_cast<IVesk_gui*>(root->get_interface(IVesk_gui::INTERFACE_ID)));
    Held<ICompiler_errors> errors(compiler->create_errors());
    Held<ICompiler_options> options(compiler->create_options());
    std::string compile_text;
    Held<ICompilation_unit> unit(compile_group(view, root, errors.get(), node.get(), catia_switches(), parent,
                                               interactive, compile_text));
    if (!unit) {
        error = std::string(CATIA) + "can not get a compilation unit.\n" + compile_text;
        return false;
    }
    bool flip = false;
    // Reset after a failed read, so the result does not depend on what the call may have left in
    // flip.
    if (gui && !gui->get_user_setting("cg_flip_tex2d_v", flip))
        flip = false;
    bool tangents = false;
    // Asks the compiled unit, not the node, so uses anywhere in the shader count. One of the three
    // variables is enough to need tangents from the application.
    for (const char* variable : {"texture_tangent", "texture_binormal", "tangent_space"})
        if (unit->is_state_variable_referenced(nullptr, variable)) {
            tangents = true;
            break;
        }
    // "light_interface_name" has to match the base of the structs in catia_light_block, which
    // derive from Light. Renaming one without the other would leave the appended lights unrelated
    // to the loop in the generated code.
    set_all(options.get(), {{"annotation_map", "catia.axml"}, {"interfaces", "true"}, {"two_sided", "true"},
                            {"vertex_shader_profile", "vp40"}, {"fragment_shader_profile", "fp40"},
                            {"shader_type", "surface"}, {"generate_umapped_annotations", "false"},
                            {"vs_binding_tangent", "TANGENT"}, {"vs_binding_binormal", "BINORMAL"},
                            {"rotate_cube_map", "true"}, {"flip_tex2d_v", flip ? "true" : "false"},
                            {"alpha_transparency", "true"}, {"add_default_states", "true"},
                            {"generate_texture_parameters", "false"}, {"catia_siggraph_hack", "true"},
                            {"generate_sampler_states", "true"}, {"light_interface_name", "Light"},
                            {"light_list_name", "lights"}, {"eval_volume", "false"},
                            {"light_interfaces_only", "true"}, {"normals_face_forward", "true"}});
    set_scene_ambient_option(options.get(), view);
    set_user_copyright_option(root, options.get());
    // Comes after the general options because it sets vs_binding_tangent and vs_binding_binormal a
    // second time, and these values must be the last. The two vectors occupy TEXCOORD1 and
    // TEXCOORD2, so the texture coordinates 1 to 3 move up to TEXCOORD3 to TEXCOORD5, and
    // coordinate 0 keeps its place.
    if (tangents)
        set_all(options.get(), {{"fx_header", CATIA_TANGENT_HEADER}, {"vs_binding_tangent", "TEXCOORD1"},
                                {"vs_binding_binormal", "TEXCOORD2"}, {"vs_binding_texcoord0", "TEXCOORD0"},
                                {"vs_binding_texcoord1", "TEXCOORD3"}, {"vs_binding_texcoord2", "TEXCOORD4"},
                                {"vs_binding_texcoord3", "TEXCOORD5"}});
    Held<IGenerated_shader> generated(generate_fx(unit.get(), options.get()));
    if (!generated) {
        error = std::string(CATIA) + "can not generate a shader.";
        return false;
    }
    std::string code, message;
    if (!get_shader_source_code(generated.get(), effect_part(generated.get()), code, message)) {
        error = std::string(CATIA) + message;
        return false;
    }
    // The light structs follow the generated code because they use its Light, State and
    // Light_iterator, which HLSL needs declared beforehand.
    code += catia_light_block();
    if (!save_buffer_to_file(file, code, message)) {
        error = std::string(CATIA) + message;
        return false;
    }
    return true;
}

} // namespace SHADER_EXPORT
} // namespace QV
