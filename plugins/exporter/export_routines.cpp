/*
 * Turns a node of a shader graph into generated source text and writes that text to disk.
 * compile_group gathers the compiler options from the scene, asks determine_subshader_usage
 * whether lights or an environment are needed, and returns a compilation unit. generate makes a
 * shader from such a unit, and write_code fetches the text and passes it to save_buffer_to_file.
 * The units and shaders returned as raw pointers carry a reference that the caller has to release.
 * Other helpers fill single options, take paths apart and put error messages into text.
 */
#include "plugins/exporter/export_routines.h"

#include "plugins/exporter/interface_ref.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace QV {
namespace VESKEXPORT {

using namespace VSDK;

namespace {

// These messages end in an empty line because compile_group appends its question to them when it
// asks the user.
const char* const lights_and_environment_missing =
    "Exported shader requires lights and an environment shader,\nbut none are assigned in Render > "
    "Scene Settings.\n\n";
const char* const lights_missing =
    "Exported shader requires lights, but none are assigned in\nRender > Scene Settings.\n\n";
const char* const environment_missing =
    "Exported shader requires an environment shader, but there is\nnot one assigned in Render > "
    "Scene Settings.\n\n";

// Numbers in options are read back by the compiler in the C locale, whatever the user's.
std::string format_int(int value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

// Gives six decimals and no exponent, so 0.5 becomes "0.500000". The stream's locale is set
// explicitly because a new stream takes the global one, which may write a decimal comma.
std::string format_float(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(6);
    out << value;
    return out.str();
}

std::string format_fixed2(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(2);
    out << value;
    return out.str();
}

// Returns the text of a named annotation. A missing set, a missing name and a null value all give
// an empty string, so callers cannot tell them from an annotation that is empty.
std::string annotation_text(IGraph_annotations* annotations, const char* name)
{
    if (!annotations)
        return std::string();
    const int index = annotations->find(name);
    if (index < 0)
        return std::string();
    Ref<IValue_iterator> value(annotations->get_value_iterator(index));
    if (!value)
        return std::string();
    value->to_first();
    // The text is copied into the result before the iterator is released at the end of the
    // function.
    const char* text = value->get_string();
    return text ? text : std::string();
}

// Whether any shader of a compile of the node alone uses the state variable or one of the
// state functions.
void state_references(IVesk_compiler* compiler, IGraph_node* node, bool& uses_lights, bool& uses_environment)
{
    // The two flags are set to true here but not cleared, so results from several calls add up. A
    // missing argument or a failed compile leaves them as they were.
    if (!compiler || !node)
        return;
    Ref<ICompilation_unit> unit(compiler->compile(node, nullptr, nullptr));
    if (!unit)
        return;
    static const char* const environment_functions[] = {"reflect_environment", "refract_environment",
                                                        "trace_environment", "trace_immediate", "trace"};
    for (int i = 0; i < unit->get_shader_count(); ++i) {
        const char* shader = unit->get_shader_name(i);
        if (!shader)
            continue;
        if (unit->is_state_variable_referenced(shader, "lights") ||
            unit->is_state_function_referenced(shader, "direct_light"))
            uses_lights = true;
        // One hit settles the question for this shader, so the break leaves the inner loop; the
        // outer loop goes on, since a later shader may still use lights.
        for (const char* function : environment_functions)
            if (unit->is_state_function_referenced(shader, function)) {
                uses_environment = true;
                break;
            }
    }
}

} // namespace

// True for whatever stat can reach, directories included. An empty path gives false.
bool file_exists(const std::string& file)
{
    struct stat info;
    return !file.empty() && ::stat(file.c_str(), &info) == 0;
}

// Compiles one node with the options its scene calls for. Null means that no usable unit came out:
// declined tells a user's refusal from the other causes, and message is filled when lights or an
// environment are missing and nobody can be asked. A unit that is returned belongs to the caller
// by one reference.
ICompilation_unit* compile_group(IGraph_view* view, IVesk* root, ICompiler_errors* errors, IGraph_node* node,
                                 const Group_compile& how, wxWindow* parent, Prompts& prompts, std::string& message,
                                 bool* declined)
{
    // Reset before the first early return, so the caller does not read an old value after a
    // failure.
    if (declined)
        *declined = false;
    if (!view || !root || !node)
        return nullptr;
    Ref<IVesk_compiler> compiler(static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID)));
    if (!compiler)
        return nullptr;
    Ref<ICompiler_options> options(compiler->create_options());
    if (!options)
        return nullptr;
    // The group compile below receives the library and not the node, so this option is what names
    // the node to export.
    options->set("shader_name", node->get_name());
    if (how.resolve_unsized_arrays)
        options->set("resolve_unsized_arrays", "true");
    if (how.preserve_light_loop)
        options->set("preserve_light_loop", "true");
    if (how.world_internal_space)
        options->set("internal_space", "world");
    if (how.ignore_literal)
        options->set("ignore_literal", "true");

    bool uses_lights = false;
    bool uses_environment = false;
    determine_subshader_usage(compiler.get(), node, uses_lights, uses_environment);
    Ref<IGraph_node> environment(view->get_environment_shader());
    Ref<IGraph_node> volume(view->get_volume_shader());
    const unsigned light_count = view->get_render_light_count();
    // Missing lights do not matter when the light loop is preserved, because no light of the scene
    // is then written into the options.
    const bool no_lights = uses_lights && light_count == 0 && !how.preserve_light_loop;
    const bool no_environment = uses_environment && !environment;
    if (no_lights || no_environment) {
        const char* text = no_lights && no_environment ? lights_and_environment_missing
                           : no_lights                 ? lights_missing
                                                       : environment_missing;
        // Without a user to ask, the missing setting ends the export and its text goes back in
        // message. declined stays false, since nobody refused anything.
        if (!how.interactive) {
            std::fprintf(stderr, "%s non-interactive mode, we are missing lights or some environment. return\n", text);
            message = text;
            return nullptr;
        }
        if (!prompts.ask_yes_no(parent, std::string(text) + "Are you sure you want to continue?",
                                "zelvan vesk - Warning", false)) {
            if (declined)
                *declined = true;
            return nullptr;
        }
    }
    // Describes each light under its index. Two lights named key and fill give lights = "key,
    // fill", with light_state0_type for the first and light_state1_type for the second.
    if (uses_lights && !how.preserve_light_loop) {
        std::string list;
        for (unsigned i = 0; i < light_count; ++i) {
            Ref<IGraph_node> light(view->get_render_light(i));
            const char* name = light ? light->get_name() : nullptr;
            // A light without a name still takes its place in the list, so the positions go on
            // matching the indices of the light_state options.
            list += name ? name : "";
            if (i + 1 < light_count)
                list += ", ";
            const std::string key = "light_state" + format_int(static_cast<int>(i));
            options->set((key + "_type").c_str(), format_int(view->get_render_light_state_type(i)).c_str());
            options->set((key + "_spread").c_str(), format_float(view->get_render_light_state_spread(i)).c_str());
            options->set((key + "_distance_limit").c_str(),
                         format_float(view->get_render_light_state_distance_limit(i)).c_str());
        }
        // The count can be 0 here when the user chose to continue without lights; the option is
        // then left unset.
        if (light_count > 0)
            options->set("lights", list.c_str());
    }
    if (uses_environment && environment)
        options->set("environment", environment->get_name());
    if (volume)
        options->set("volume", volume->get_name());
    Ref<IGraph_library> library(view->get_graph_library());
    if (!library)
        return nullptr;
    Ref<ICompilation_unit> unit(compiler->compile_group(library.get(), errors, options.get()));
    // A graph compile hands back its unit also when it has errors: such a unit gives no code.
    if (unit && errors && errors->count() > 0)
        return nullptr;
    // Some failures (a cycle of wires) leave the group compile without a reason; the node's
    // own compile meets the same fault and says what it is, so the user is told why.
    if (!unit && errors && errors->count() == 0)
        Ref<ICompilation_unit> again(compiler->compile(node, errors, nullptr));
    // The local Ref gives up its reference on return, so another is taken for the caller; without
    // it the unit could be gone before it is used.
    ICompilation_unit* result = unit.get();
    if (result)
        result->reference();
    return result;
}

// Walks from the start node along the attached inputs to find out whether lights or an environment
// are used. The flags are input and output: one that is already true stays true, and the walk ends
// as soon as both are.
void determine_subshader_usage(IVesk_compiler* compiler, IGraph_node* start, bool& uses_lights,
                               bool& uses_environment)
{
    if (!start)
        return;
    // Each wrapper is a new object, so nodes are known by name, which is unique in a library.
    std::set<std::string> visited;
    std::vector<Ref<IGraph_node>> pending;
    // A Ref built from a raw pointer takes over a reference without adding one. This extra one
    // keeps the caller's own reference intact when the list lets go of the node.
    start->reference();
    pending.emplace_back(start);
    bool first = true;
    while (!pending.empty()) {
        // Moved out before pop_back, which would otherwise release the node that the rest of the
        // loop works on.
        Ref<IGraph_node> node = std::move(pending.back());
        pending.pop_back();
        const char* name = node->get_name();
        // Ends the walk on cycles and visits a node that feeds several inputs once. Nodes without
        // a name share the empty key, so one of them at most is visited.
        if (!visited.insert(name ? name : "").second)
            continue;
        if (!uses_lights && is_material(node.get())) {
            Ref<IGraph_node_class> node_class(node->get_class());
            Ref<IAmbrel_node_class> graph = query<IAmbrel_node_class>(node_class.get(), ID_AMBREL_NODE_CLASS);
            bool found = false;
            for (int i = 0; graph && i < graph->get_node_count() && !found; ++i) {
                Ref<IGraph_node> inner(graph->get_node(i));
                const char* inner_name = inner ? inner->get_name() : nullptr;
                if (inner_name && std::string(inner_name) == "surface") {
                    found = true;
                    pending.push_back(std::move(inner));
                }
            }
            // A material without an inner node named surface is counted as using lights, the
            // cautious answer when there is nothing to look into.
            if (!found)
                uses_lights = true;
        }
        // The compile of the first node covers everything upstream of it; inner nodes of a
        // material are compiled on their own.
        if (first || !compiler)
            state_references(compiler, node.get(), uses_lights, uses_environment);
        first = false;
        // Nothing further upstream can change the answer, since the flags do not go back to false.
        if (uses_lights && uses_environment)
            return;
        Ref<IParameter_iterator> inputs(node->get_parameters(IGraph_node_class::INPUTS));
        if (!inputs)
            continue;
        for (inputs->to_first(); !inputs->at_end(); inputs->to_next(1)) {
            Ref<IAttachment_iterator> attachments(inputs->get_attachments());
            if (!attachments)
                continue;
            // One input can have several attachments, and each source node is queued. Repeats are
            // sorted out by name when they are taken from the list.
            for (attachments->to_first(); !attachments->at_end(); attachments->to_next(1)) {
                Ref<IGraph_node> source(attachments->get_target_node());
                if (source)
                    pending.push_back(std::move(source));
            }
        }
    }
}

// A node counts as a material when its class is itself a graph. A null node, or a class without
// that interface, gives false.
bool is_material(IGraph_node* node)
{
    if (!node)
        return false;
    Ref<IGraph_node_class> node_class(node->get_class());
    Ref<IAmbrel_node_class> graph = query<IAmbrel_node_class>(node_class.get(), ID_AMBREL_NODE_CLASS);
    return graph && graph->is_graph();
}

// A material gets the suffix, so a material node named steel gives "steel_surface" while a plain
// node keeps its name. A null node gives an empty string.
std::string get_shader_name(IGraph_node* node)
{
    const char* name = node ? node->get_name() : nullptr;
    std::string result = name ? name : "";
    if (is_material(node))
        result += "_surface";
    return result;
}

std::string get_shader_type(IGraph_node* node)
{
    if (!node)
        return std::string();
    {
        // The node's own annotation goes before the one of its class. An empty value does not
        // count as an answer, and the class is asked instead.
        Ref<IGraph_annotations> own(node->get_annotations());
        const std::string text = annotation_text(own.get(), "shader_type");
        if (!text.empty())
            return text;
    }
    Ref<IGraph_node_class> node_class(node->get_class());
    if (!node_class)
        return std::string();
    Ref<IGraph_annotations> annotations(node_class->get_annotations());
    return annotation_text(annotations.get(), "shader_type");
}

void set_scene_ambient_option(ICompiler_options* options, IGraph_view* view)
{
    if (!options || !view)
        return;
    // A view without a preview renderer fills nothing: black, opaque.
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    view->get_scene_state_ambient(ambient);
    // Two decimals and a point in any locale; the defaults give "float4(0.00,0.00,0.00,1.00)".
    const std::string text = "float4(" + format_fixed2(ambient[0]) + "," + format_fixed2(ambient[1]) + "," +
                             format_fixed2(ambient[2]) + "," + format_fixed2(ambient[3]) + ")";
    options->set("scene_ambient", text.c_str());
}

// Lists the installation's folder before the user's. The order matters to
// set_user_copyright_option, which stops at the first folder that holds the file.
std::vector<std::string> copyright_folders()
{
    std::vector<std::string> folders;
    // The installation's shader folder: the plug-in lies in <installation>/bin/plugins.
    Dl_info info;
    // The address of this very function makes dladdr report the library it was loaded from, and so
    // the path of the plug-in.
    if (::dladdr(reinterpret_cast<void*>(&copyright_folders), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        // Removes the file name and two folders: /opt/app/bin/plugins/export.so becomes /opt/app.
        // A path with fewer than three slashes is dropped, and the folder is left out of the list.
        for (int up = 0; up < 3; ++up) {
            const std::string::size_type slash = path.rfind('/');
            if (slash == std::string::npos) {
                path.clear();
                break;
            }
            path.erase(slash);
        }
        if (!path.empty())
            folders.push_back(path + "/data/shaders");
    }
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
        // Compared as unsigned, because char may be signed and the bytes of UTF-8 letters would
        // then look like control characters and be lost.
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f)
            continue;
        // Neither "*/" (ends a block comment) nor "/*" (opens a nested one) survives, also
        // where a dropped character stood between the two.
        if (!safe.empty() && ((safe.back() == '*' && c == '/') || (safe.back() == '/' && c == '*')))
            safe += ' ';
        safe += c;
    }
    return safe;
}

// Uses the first user_copyright.txt that opens and ignores the folders after it, even if that file
// is empty. Without such a file the option is not set.
void set_user_copyright_option(ICompiler_options* options, const std::vector<std::string>& folders)
{
    if (!options)
        return;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        std::string candidate = folder;
        if (candidate.back() != '/' && candidate.back() != '\\')
            candidate += '/';
        candidate += "user_copyright.txt";
        std::ifstream in(candidate, std::ios::binary);
        if (!in)
            continue;
        // A comment of a few lines; a larger file is cut.
        std::string text(64 * 1024, '\0');
        in.read(&text[0], static_cast<std::streamsize>(text.size()));
        // A short file makes the read fail at its end, so the length comes from gcount and not
        // from the stream's state.
        text.resize(static_cast<std::string::size_type>(in.gcount()));
        // comment_safe has dropped zero bytes along with the other control characters, so c_str
        // passes on the whole text.
        options->set("user_copyright", comment_safe(text).c_str());
        return;
    }
}

// Splits at the last slash and the last dot. "/a/b.tar.gz" gives "/a", "b.tar.gz" and "gz"; the
// name keeps its extension.
void split_path(const std::string& file, std::string& directory, std::string& name, std::string& extension)
{
    const std::string::size_type slash = file.rfind('/');
    if (slash == std::string::npos) {
        directory.clear();
        name = file;
    } else {
        // For a file right under the root the slash itself is the directory, as an empty string
        // would mean the current one.
        directory = slash == 0 ? std::string("/") : file.substr(0, slash);
        name = file.substr(slash + 1);
    }
    const std::string::size_type dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Makes the path end in the extension exactly once: with "fx", both "out/a" and "out/a.fx" give
// "out/a.fx". A different extension is kept, so "a.old" becomes "a.old.fx".
std::string add_extension(const std::string& file, const std::string& extension)
{
    std::string directory, name, current;
    split_path(file, directory, name, current);
    if (current == extension && !current.empty())
        name.erase(name.size() - current.size() - 1);
    std::string result;
    if (!directory.empty())
        result = directory == "/" ? directory : directory + "/";
    return result + name + "." + extension;
}

// Fetches one piece of generated code. A piece of size 0 counts as success with empty text, so
// callers have to test for that themselves; error is set when the result is false.
bool get_shader_source_code(IGenerated_shader* shader, int index, std::string& text, std::string& error)
{
    text.clear();
    if (!shader) {
        error = "Error! Exporter_base::get_shader_source_code: no shader.";
        return false;
    }
    const int count = shader->get_source_code_count();
    if (index < 0 || index >= count) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer,
                      "Error! Exporter_base::get_shader_source_code: illegal code_index (%d), it should be less "
                      "than %d.",
                      index, count);
        error = buffer;
        return false;
    }
    const int size = shader->get_source_code_size(index);
    if (size <= 0)
        return true;
    // The buffer is zeroed and one byte longer than the call is told, so the text is terminated in
    // any case. The assignment stops at the first zero byte.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 2, '\0');
    shader->get_source_code(index, buffer.data(), size + 1);
    text.assign(buffer.data());
    return true;
}

// Writes to a temporary file and renames it over the target, so a reader meets either the old
// content or the complete new one, and a failed write leaves an existing file as it was.
bool save_buffer_to_file(const std::string& file, const std::string& text, std::string& error)
{
    std::string directory, name, extension;
    split_path(file, directory, name, extension);
    if (name.empty()) {
        error = "write open failed [" + file + "]";
        return false;
    }
    // Placed in the target's own directory because rename does not work across file systems.
    std::string temporary = (directory.empty() ? std::string(".") : directory) + "/." + name + ".XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, terminated buffer; the
    // real name is read back from it afterwards.
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = "write open failed [" + file + "]";
        return false;
    }
    temporary = pattern.data();
    const std::string::size_type length = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    std::string::size_type written = 0;
    bool ok = true;
    // write may take less than it was offered, so the loop goes on from the bytes already written.
    while (written < length) {
        const ssize_t n = ::write(fd, text.data() + written, length - written);
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::string::size_type>(n);
    }
    // mkstemp makes the file private; an exported effect is an ordinary file of the user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The flag stands last in each condition so that the call on the left runs even after an
    // earlier failure; the descriptor is closed in any case. With a mask of 022 the file gets mode
    // 0644.
    ok = ::fchmod(fd, 0666 & ~mask) == 0 && ok;
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for content that was not yet on disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = "write failed [" + file + "]";
        return false;
    }
    return true;
}

// Writes the first piece of code that holds text, trying index 0 and then index 1. Empty code is
// an error, which keeps an existing file from being replaced by an empty one.
bool write_code(const std::string& file, IGenerated_shader* shader, std::string& error)
{
    std::string text;
    if (!get_shader_source_code(shader, 0, text, error))
        return false;
    // The effect back end hands its effect out as a hardware shader whose vertex part is
    // empty and whose fragment part holds the whole effect.
    if (text.empty() && shader->get_source_code_count() > 1 && !get_shader_source_code(shader, 1, text, error))
        return false;
    if (text.empty()) {
        error = "the generated code is empty; nothing was written to [" + file + "]";
        return false;
    }
    return save_buffer_to_file(file, text, error);
}

// Generates code in the given language and returns the shader with one reference for the caller. A
// result of another type, or one without any piece of code, gives null.
IGenerated_shader* generate(ICompilation_unit* unit, const char* language, ICompiler_options* options)
{
    if (!unit)
        return nullptr;
    Ref<Interface> made(unit->generate_shader(language, options));
    Ref<IGenerated_shader> shader = query<IGenerated_shader>(made.get(), IGenerated_shader::INTERFACE_ID);
    if (!shader || shader->get_source_code_count() < 1)
        return nullptr;
    IGenerated_shader* result = shader.get();
    result->reference();
    return result;
}

// Ends in a plain full stop when the compiler gave no reason, and otherwise in a colon followed by
// the messages on their own lines.
std::string compile_failure_text(const std::string& prefix, ICompiler_errors* errors)
{
    const std::string messages = error_text(errors);
    return prefix + "the shader could not be compiled" + (messages.empty() ? "." : ":\n" + messages);
}

std::string error_text(ICompiler_errors* errors)
{
    std::string text;
    if (!errors)
        return text;
    for (int i = 0; i < errors->count(); ++i) {
        const int length = errors->get_error_string_length(i);
        // A length of zero or less still yields a buffer of two zero bytes, so an error without
        // text adds an empty line.
        std::vector<char> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 2, '\0');
        errors->get_error_string(i, buffer.data(), static_cast<int>(buffer.size()));
        text += buffer.data();
        text += '\n';
    }
    return text;
}

} // namespace VESKEXPORT
} // namespace QV
