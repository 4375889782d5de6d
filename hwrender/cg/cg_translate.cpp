#include "hwrender/cg/cg_translate.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace QV {
namespace CGRT {

namespace {

std::mutex& compiler_lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Whether this file holds glslang's process state, whose built-in symbol tables (about 4 MB
// for HLSL, built in about 25 ms) the first parse makes. Guarded by compiler_lock().
bool compiler_started = false;
// Sources the compiler has compiled, for compiler_runs().
unsigned long compiler_translations = 0;

void start_compiler()
{
    if (!compiler_started)
        compiler_started = glslang::InitializeProcess();
}

// The first value a fragment program gave debug(), and whether it gave one.
#define DEBUG_TAKEN "cg_debug_taken"
#define DEBUG_VALUE "cg_debug_value"

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls `visit(begin, end)` for every identifier outside comments and strings.
template <class F> void for_each_identifier(const std::string& s, F visit)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/'))
                ++i;
            i += 2;
        } else if (c == '"') {
            ++i;
            while (i < n && s[i] != '"' && s[i] != '\n')
                i += s[i] == '\\' ? 2 : 1;
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t b = i;
            while (i < n && ident_char(s[i]))
                ++i;
            visit(b, i);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (ident_char(s[i]) || s[i] == '.'))
                ++i;
        } else {
            ++i;
        }
    }
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Semantics with an implied index 0 compare equal to their indexed form.
std::string normal_semantic(const char* semantic)
{
    std::string s = upper(semantic ? semantic : "");
    if (s == "COLOR" || s == "TEXCOORD" || s == "SV_TARGET" || s == "ATTR" || s == "POSITION" ||
        s == "NORMAL" || s == "DIFFUSE")
        s += "0";
    if (s == "DIFFUSE0")
        s = "COLOR0";
    if (s == "SPECULAR" || s == "SPECULAR0")
        s = "COLOR1";
    std::string out;
    for (char c : s)
        out += ident_char(c) ? c : '_';
    return out;
}

const char* swizzle_for(const std::string& type)
{
    if (type == "float")
        return ".x";
    if (type == "vec2")
        return ".xy";
    if (type == "vec3")
        return ".xyz";
    return "";
}

// The generic attribute of a vertex input "ATTRn" (n below 16), else -1.
int generic_attribute(const std::string& sem)
{
    if (sem.size() < 5 || sem.size() > 6 || sem.compare(0, 4, "ATTR") != 0)
        return -1;
    int n = 0;
    for (size_t k = 4; k < sem.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(sem[k])))
            return -1;
        n = n * 10 + (sem[k] - '0');
    }
    return n < 16 && (sem.size() == 5 || sem[4] != '0') ? n : -1;
}

// The clip distance a vertex output "CLPn" (n below 6) writes, else -1.
int clip_distance(const std::string& sem)
{
    return sem.size() == 4 && sem.compare(0, 3, "CLP") == 0 && sem[3] >= '0' && sem[3] <= '5' ? sem[3] - '0' : -1;
}

struct Binding {
    std::string name;   // the name given to the variable
    std::string define; // the GL built-in it stands for; empty for a plain in/out
};

Binding bind_semantic(const std::string& sem, Stage stage, bool input, size_t index)
{
    const std::string fallback = std::string(input ? "cg_in_" : "cg_out_") + std::to_string(index);
    if (stage == Stage::VERTEX && input) {
        if (sem == "POSITION0" || sem == "SV_POSITION")
            return {"cg_in_" + sem, "gl_Vertex"};
        if (sem == "NORMAL0")
            return {"cg_in_" + sem, "gl_Normal"};
        if (sem == "COLOR0")
            return {"cg_in_" + sem, "gl_Color"};
        if (sem == "COLOR1")
            return {"cg_in_" + sem, "gl_SecondaryColor"};
        if (sem.size() == 9 && sem.compare(0, 8, "TEXCOORD") == 0 && sem[8] >= '0' && sem[8] <= '7')
            return {"cg_in_" + sem, std::string("gl_MultiTexCoord") + sem[8]};
        return {sem.empty() ? fallback : "cg_in_" + sem, ""};
    }
    if (stage == Stage::VERTEX) {
        if (sem == "POSITION0" || sem == "SV_POSITION" || sem == "HPOS")
            return {"cg_out_" + sem, "gl_Position"};
        if (sem == "PSIZE")
            return {"cg_out_" + sem, "gl_PointSize"};
        // The eye-space position the fixed-function clip planes are tested against.
        if (sem == "CLPV")
            return {"cg_out_" + sem, "gl_ClipVertex"};
        if (clip_distance(sem) >= 0)
            return {"cg_out_" + sem, "gl_ClipDistance[" + std::to_string(clip_distance(sem)) + "]"};
        return {sem.empty() ? fallback : "cg_var_" + sem, ""};
    }
    if (input) {
        if (sem == "WPOS" || sem == "VPOS" || sem == "SV_POSITION" || sem == "POSITION0")
            return {"cg_in_" + sem, "gl_FragCoord"};
        // Clipping ends before the fragments: a fragment program that shares the vertex
        // program's output structure reads zeros there.
        if (sem == "CLPV" || clip_distance(sem) >= 0)
            return {"cg_in_" + sem, "vec4(0.0)"};
        return {sem.empty() ? fallback : "cg_var_" + sem, ""};
    }
    if (sem == "COLOR0" || sem == "SV_TARGET0")
        return {"cg_out_" + sem, "gl_FragColor"};
    if (sem.size() == 6 && sem.compare(0, 5, "COLOR") == 0 && std::isdigit(static_cast<unsigned char>(sem[5])))
        return {"cg_out_" + sem, std::string("gl_FragData[") + sem[5] + "]"};
    if (sem == "DEPTH" || sem == "DEPTH0" || sem == "SV_DEPTH")
        return {"cg_out_" + sem, "gl_FragDepth"};
    return {sem.empty() ? fallback : "cg_out_" + sem, ""};
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t b = 0;
    while (b <= text.size()) {
        const size_t e = text.find('\n', b);
        if (e == std::string::npos) {
            if (b < text.size())
                lines.push_back(text.substr(b));
            break;
        }
        lines.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return lines;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void replace_all(std::string& s, const std::string& from, const std::string& to)
{
    size_t p = 0;
    while ((p = s.find(from, p)) != std::string::npos) {
        s.replace(p, from.size(), to);
        p += to.size();
    }
}

bool ident_at(const std::string& s, size_t at) { return at < s.size() && ident_char(s[at]); }

// The integer textures HLSL reads (only ours: "usamplerRECT") become rectangles, whose texel
// reads take no level: every texelFetch of one of them goes through cg_texel_rect.
void take_integer_rects(std::string& text)
{
    static const std::string type = "usampler2D";
    std::set<std::string> names; // uniforms and function parameters of the type
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + type.size())) {
        if ((at > 0 && ident_at(text, at - 1)) || ident_at(text, at + type.size()))
            continue;
        size_t b = at + type.size();
        while (b < text.size() && text[b] == ' ')
            ++b;
        size_t e = b;
        while (ident_at(text, e))
            ++e;
        if (e > b)
            names.insert(text.substr(b, e - b));
        out.append(text, copied, at + type.size() - copied);
        out += "Rect";
        copied = at + type.size();
    }
    out.append(text, copied, std::string::npos);
    text.swap(out);
    static const std::string call = "texelFetch(";
    out.clear();
    copied = 0;
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + call.size())) {
        if (at > 0 && ident_at(text, at - 1))
            continue;
        size_t e = at + call.size();
        while (ident_at(text, e))
            ++e;
        if (!names.count(text.substr(at + call.size(), e - at - call.size())))
            continue;
        out.append(text, copied, at - copied);
        out += "cg_texel_rect(";
        copied = at + call.size();
    }
    out.append(text, copied, std::string::npos);
    text.swap(out);
    const size_t first_uniform = text.find("\nuniform ");
    if (first_uniform != std::string::npos)
        text.insert(first_uniform + 1, "uvec4 cg_texel_rect(usampler2DRect s, ivec2 c, int level) { return texelFetch(s, c); }\n");
}

// Turns the block of globals into plain uniforms and the semantic variables into GL's
// built-ins.
std::string finish_glsl(const std::string& glsl, const std::map<std::string, std::string>& defines,
                        const std::vector<std::string>& rect_samplers, const std::set<std::string>& shadow_samplers)
{
    std::vector<std::string> lines = split_lines(glsl);
    std::vector<std::string> members;
    std::vector<std::string> out;
    bool in_block = false;
    for (const std::string& line : lines) {
        if (line == "struct cg_Globals_t") {
            in_block = true;
            continue;
        }
        if (in_block) {
            if (line == "};")
                in_block = false;
            else if (line != "{")
                members.push_back(line);
            continue;
        }
        if (line == "uniform cg_Globals_t cg_G;") {
            for (std::string m : members) {
                size_t k = 0;
                while (k < m.size() && m[k] == ' ')
                    ++k;
                out.push_back("uniform " + m.substr(k));
            }
            continue;
        }
        bool replaced = false;
        for (const auto& d : defines) {
            if (ends_with(line, " " + d.first + ";") &&
                (line.compare(0, 3, "in ") == 0 || line.compare(0, 4, "out ") == 0 || line.compare(0, 7, "layout(") == 0)) {
                // "in vec2 name;" reads the built-in with the swizzle of the declared type.
                std::string type;
                const size_t name_at = line.size() - d.first.size() - 1;
                size_t tb = line.rfind(' ', name_at - 2);
                type = line.substr(tb + 1, name_at - 1 - (tb + 1));
                std::string value = d.second;
                if (line.find("in ") != std::string::npos && line.compare(0, 4, "out ") != 0) {
                    if (d.second == "gl_Normal" && type == "vec4")
                        value = "vec4(gl_Normal, 0.0)";
                    else if (d.second != "gl_Normal" || type != "vec3")
                        value += swizzle_for(type);
                }
                out.push_back("#define " + d.first + " " + value);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.push_back(line);
    }
    std::string text;
    const bool integer_rects = std::any_of(out.begin(), out.end(), [](const std::string& line) {
        return line.find("usampler2D ") != std::string::npos || line.find("usampler2D[") != std::string::npos;
    });
    const bool sampler_arrays = std::any_of(out.begin(), out.end(), [](const std::string& line) {
        return line.compare(0, 8, "uniform ") == 0 && line.find("sampler") != std::string::npos &&
               line.find('[') != std::string::npos;
    });
    for (size_t i = 0; i < out.size(); ++i) {
        text += out[i];
        text += '\n';
        if (i == 0 && (!rect_samplers.empty() || integer_rects))
            text += "#extension GL_ARB_texture_rectangle : enable\n";
        // GLSL 1.30 has its integer rectangles from here.
        if (i == 0 && integer_rects)
            text += "#extension GL_EXT_gpu_shader4 : enable\n";
        // GLSL 1.30 indexes sampler arrays by constants only; a uniform index (which texture
        // a light's shadow sits in) is dynamically uniform, as this extension asks.
        if (i == 0 && sampler_arrays)
            text += "#extension GL_ARB_gpu_shader5 : enable\n";
    }
    if (integer_rects)
        take_integer_rects(text);
    replace_all(text, "cg_G.", "");
    bool shadow = false;
    for (const std::string& plain : rect_samplers) {
        const std::string name = encode_uniform_name(plain);
        if (shadow_samplers.count(plain)) {
            replace_all(text, "uniform sampler2D " + name + ";", "uniform sampler2DRectShadow " + name + ";");
            replace_all(text, "textureLod(" + name + ",", "cg_shadow_rect(" + name + ",");
            shadow = true;
            continue;
        }
        replace_all(text, "uniform sampler2D " + name + ";", "uniform sampler2DRect " + name + ";");
        replace_all(text, "texture(" + name + ",", "texture2DRect(" + name + ",");
        replace_all(text, "textureProj(" + name + ",", "texture2DRectProj(" + name + ",");
    }
    // Rectangles are compared at window positions against a depth buffer's copy, whose values
    // are rounded to its bits: a fragment of the stored surface itself is moved in front of it.
    const size_t first_uniform = text.find("\nuniform ");
    if (shadow && first_uniform != std::string::npos)
        text.insert(first_uniform + 1, "vec4 cg_shadow_rect(sampler2DRectShadow s, vec2 c, float depth) "
                                       "{ return shadow2DRect(s, vec3(c, depth - 1e-5)); }\n");
    return text;
}

// Where a fragment program called debug(), the colour it gave replaces the colour output at
// the end of main. Nothing changes when the program never reaches debug() or has no colour.
void take_debug_colour(std::string& glsl, const std::string& colour_output)
{
    if (colour_output.empty() || glsl.find(DEBUG_TAKEN) == std::string::npos)
        return;
    const size_t main_at = glsl.find("\nvoid main()\n{\n");
    if (main_at == std::string::npos)
        return;
    // spirv-cross closes a function with a brace alone at the start of a line.
    const size_t end = glsl.find("\n}\n", main_at);
    if (end == std::string::npos)
        return;
    glsl.insert(end + 1, "    if (" DEBUG_TAKEN ")\n    {\n        " + colour_output + " = " DEBUG_VALUE ";\n    }\n");
}

struct Spvc_context_owner {
    spvc_context context = nullptr;
    ~Spvc_context_owner()
    {
        if (context)
            spvc_context_destroy(context);
    }
};

} // namespace

namespace {

// The two arguments of the call whose "(" is at `open`: the first comma outside brackets and
// the closing parenthesis, npos for a call with no such pair before a statement ends.
std::pair<size_t, size_t> two_arguments(const std::string& source, size_t open)
{
    int depth = 0;
    size_t comma = std::string::npos, close = std::string::npos;
    for (size_t i = open; i < source.size() && close == std::string::npos; ++i) {
        const char c = source[i];
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']') {
            if (--depth == 0)
                close = i;
        } else if (c == ',' && depth == 1 && comma == std::string::npos)
            comma = i;
        else if (c == ';' || c == '{' || c == '}')
            break;
    }
    if (comma == std::string::npos || close == std::string::npos)
        return {std::string::npos, std::string::npos};
    return {comma, close};
}

} // namespace

std::string take_rect_fetches(const std::string& source)
{
    static const std::string call = "texRECTfetch(";
    std::string out;
    size_t copied = 0, at = 0;
    while ((at = source.find(call, at)) != std::string::npos) {
        const size_t open = at + call.size() - 1;
        const std::pair<size_t, size_t> args = two_arguments(source, open);
        if ((at > 0 && ident_char(source[at - 1])) || args.first == std::string::npos) {
            at = open;
            continue;
        }
        out.append(source, copied, at - copied);
        out += "(" + source.substr(open + 1, args.first - open - 1) + ").Load(int3(" +
               source.substr(args.first + 1, args.second - args.first - 1) + ", 0))";
        copied = at = args.second + 1;
    }
    out.append(source, copied, std::string::npos);
    return out;
}

// HLSL would drop the third coordinate: the depth travels as a level of detail, which the
// GLSL then reads as the depth to compare (finish_glsl).
std::string take_shadow_compares(const std::string& source, std::set<std::string>* shadow_samplers)
{
    static const std::string call = "texRECT(";
    std::string out;
    size_t copied = 0, at = 0;
    while ((at = source.find(call, at)) != std::string::npos) {
        const size_t open = at + call.size() - 1;
        if (at > 0 && ident_char(source[at - 1])) {
            at = open;
            continue;
        }
        const std::pair<size_t, size_t> args = two_arguments(source, open);
        const size_t comma = args.first, close = args.second;
        if (comma == std::string::npos) {
            at = open;
            continue;
        }
        auto trimmed = [&](size_t b, size_t e) {
            while (b < e && std::isspace(static_cast<unsigned char>(source[b])))
                ++b;
            while (e > b && std::isspace(static_cast<unsigned char>(source[e - 1])))
                --e;
            return source.substr(b, e - b);
        };
        const std::string sampler = trimmed(open + 1, comma), coordinate = trimmed(comma + 1, close);
        const bool three = (coordinate.size() > 4 && coordinate.compare(coordinate.size() - 4, 4, ".xyz") == 0) ||
                           coordinate.compare(0, 7, "float3(") == 0;
        bool plain = !sampler.empty();
        for (char c : sampler)
            plain = plain && ident_char(c);
        if (!three || !plain) {
            at = close;
            continue;
        }
        shadow_samplers->insert(sampler);
        out.append(source, copied, at - copied);
        // The coordinate is written twice; its second copy on one line, so that lines keep
        // their numbers.
        std::string flat = coordinate;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        out += "texRECTlod(" + source.substr(open + 1, comma - open - 1) + ", float4((" +
               source.substr(comma + 1, close - comma - 1) + ").xy, 0.0, (" + flat + ").z))";
        copied = at = close + 1;
    }
    out.append(source, copied, std::string::npos);
    return out;
}

std::string encode_uniform_name(const std::string& name)
{
    // The members of a flattened structure or array of structures come by their paths
    // ("maps[0].map", "instance.map"), kept whole under a prefix of their own.
    const bool path = name.find_first_of("[.") != std::string::npos;
    std::string out = path ? "cgp" : "cgu";
    for (char c : name) {
        if (path && c == '[')
            out += "_1";
        else if (path && c == ']')
            out += "_2";
        else if (path && c == '.')
            out += "_3";
        else
            out += c;
        if (c == '_')
            out += '0';
    }
    return out;
}

std::string decode_uniform_name(const std::string& name)
{
    const bool path = name.compare(0, 3, "cgp") == 0;
    if (!path && name.compare(0, 3, "cgu") != 0)
        return name;
    static const char escaped[] = "_[].";
    std::string out;
    for (size_t i = 3; i < name.size(); ++i) {
        const char next = i + 1 < name.size() ? name[i + 1] : 0;
        if (name[i] == '_' && (next == '0' || (path && next >= '1' && next <= '3'))) {
            out += escaped[next - '0'];
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

bool profile_stage(const std::string& profile, Stage* stage)
{
    static const char* const vertex[] = {"vp40", "vp30", "vp20", "arbvp1", "glslv", "gp4vp", "vs_1_1", "vs_2_0", "vs_3_0", nullptr};
    static const char* const fragment[] = {"fp40", "fp30", "fp20", "arbfp1", "glslf", "gp4fp", "ps_2_0", "ps_3_0", nullptr};
    for (int i = 0; vertex[i]; ++i)
        if (profile == vertex[i]) {
            *stage = Stage::VERTEX;
            return true;
        }
    for (int i = 0; fragment[i]; ++i)
        if (profile == fragment[i]) {
            *stage = Stage::FRAGMENT;
            return true;
        }
    return false;
}

namespace {

// The type words of the language itself, as against user types.
bool is_builtin_type_word(const std::string& word)
{
    static const char* const prefixes[] = {"float", "half", "int", "uint", "bool", "double", "fixed", "min16",
                                           "dword", "sampler", "texture", "string", "vector", "matrix", nullptr};
    for (int i = 0; prefixes[i]; ++i)
        if (word.compare(0, std::strlen(prefixes[i]), prefixes[i]) == 0)
            return true;
    return false;
}

} // namespace

std::string rewrite_cg_only(const std::string& source, std::vector<std::string>* rect_samplers)
{
    std::string out;
    out.reserve(source.size() + 64);
    size_t copied = 0;
    bool debug = false;
    bool after_rect = false;
    bool after_static = false;
    size_t const_begin = std::string::npos, const_end = 0;
    for_each_identifier(source, [&](size_t b, size_t e) {
        const std::string word = source.substr(b, e - b);
        // glslang's SPIR-V generator fails on a method called on an element of a constant
        // array of structs: constants of user types are compiled as statics never written.
        if (const_begin != std::string::npos) {
            if (!is_builtin_type_word(word) && const_begin >= copied) {
                out.append(source, copied, const_begin - copied);
                out.append(const_end - const_begin, ' ');
                copied = const_end;
            }
            const_begin = std::string::npos;
        }
        if (after_static && word == "const") {
            const_begin = b;
            const_end = e;
        }
        after_static = word == "static";
        std::string replacement;
        bool replace = false;
        if (word.compare(0, 5, "fixed") == 0 &&
            (word.size() == 5 || word == "fixed1" || word == "fixed2" || word == "fixed3" || word == "fixed4" ||
             (word.size() == 8 && std::isdigit(static_cast<unsigned char>(word[5])) && word[6] == 'x' &&
              std::isdigit(static_cast<unsigned char>(word[7]))))) {
            replacement = "float" + word.substr(5);
            replace = true;
        } else if (word == "samplerRECT") {
            replacement = "sampler2D";
            replace = true;
        } else if (word == "usamplerRECT") {
            // HLSL's integer textures are read by texel only; finish_glsl makes them rectangles.
            replacement = "Texture2D<uint4>";
            replace = true;
        } else if (word == "texRECT" || word == "texRECTproj" || word == "texRECTbias" || word == "texRECTlod") {
            replacement = "tex2D" + word.substr(7);
            replace = true;
        } else if (word == "debug") {
            debug = true;
        } else if (after_rect && rect_samplers) {
            rect_samplers->push_back(word);
        }
        after_rect = word == "samplerRECT";
        if (replace) {
            out.append(source, copied, b - copied);
            out += replacement;
            // Keep the columns of the rest of the line.
            if (replacement.size() < word.size())
                out.append(word.size() - replacement.size(), ' ');
            copied = e;
        }
    });
    out.append(source, copied, std::string::npos);
    if (!debug)
        return out;
    // debug(x) ends the fragment program with x as its colour. HLSL cannot end a program from
    // inside a function, so the first value is kept and the entry's colour output takes it at
    // the end (translate_program); a discard after it is passed over, as the program would have
    // ended before it. The "if {} else" form keeps an else that follows the discard with its
    // own if.
    std::string kept;
    kept.reserve(out.size() + 64);
    copied = 0;
    for_each_identifier(out, [&](size_t b, size_t e) {
        if (out.compare(b, e - b, "discard") != 0)
            return;
        kept.append(out, copied, b - copied);
        kept += "if (" DEBUG_TAKEN ") {} else discard";
        copied = e;
    });
    kept.append(out, copied, std::string::npos);
    return "static bool " DEBUG_TAKEN " = false; static float4 " DEBUG_VALUE " = float4(0, 0, 0, 0); "
           "void cg_debug_out(float4 x) { if (!" DEBUG_TAKEN ") { " DEBUG_VALUE " = x; " DEBUG_TAKEN " = true; } }\n"
           "#define debug(x) cg_debug_out(x)\n#line 1\n" +
           kept;
}

std::string map_compiler_log(const std::string& log)
{
    std::string out;
    for (const std::string& line : split_lines(log)) {
        const bool error = line.compare(0, 7, "ERROR: ") == 0;
        const bool warning = line.compare(0, 9, "WARNING: ") == 0;
        if (!error && !warning)
            continue;
        std::string rest = line.substr(error ? 7 : 9);
        // "<string>:<line>: text"
        int number = 0;
        size_t colon = rest.find(':');
        bool located = false;
        if (colon != std::string::npos && colon < 12) {
            bool digits = true;
            for (size_t k = 0; k < colon; ++k)
                digits = digits && std::isdigit(static_cast<unsigned char>(rest[k]));
            const size_t second = rest.find(':', colon + 1);
            if (digits && second != std::string::npos && second > colon + 1 && second - colon < 11) {
                bool line_digits = true;
                for (size_t k = colon + 1; k < second; ++k)
                    line_digits = line_digits && std::isdigit(static_cast<unsigned char>(rest[k]));
                if (line_digits) {
                    number = std::atoi(rest.substr(colon + 1, second - colon - 1).c_str());
                    rest = rest.substr(second + 1);
                    located = true;
                }
            }
        }
        while (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (!located && rest.find("compilation errors") != std::string::npos)
            continue;
        if (!located && rest.find("compilation warnings") != std::string::npos)
            continue;
        out += "(" + std::to_string(number) + ") : " + (error ? "error C1008: " : "warning C7011: ") + rest + "\n";
    }
    return out;
}

namespace {

// The uniform variables of a user type holding opaque members (an instance with a sampler),
// with their names and types: they are no part of the globals block, so the translator would
// name them on its own. Walked from the SPIR-V words: OpName, OpTypeStruct, OpTypePointer and
// OpVariable.
struct Opaque_struct_uniform {
    unsigned id;
    std::string name;
    unsigned type;
};

std::vector<Opaque_struct_uniform> opaque_struct_uniforms(const std::vector<unsigned int>& words)
{
    std::map<unsigned, std::string> names;
    std::set<unsigned> structs;
    std::map<unsigned, unsigned> pointer_to;
    std::vector<std::pair<unsigned, unsigned>> variables; // (id, pointer type)
    for (std::size_t at = 5; at < words.size();) {
        const unsigned count = words[at] >> 16, opcode = words[at] & 0xFFFFu;
        if (count == 0 || at + count > words.size())
            break;
        if (opcode == 5 && count >= 3) { // OpName
            const char* text = reinterpret_cast<const char*>(&words[at + 2]);
            names[words[at + 1]] = std::string(text, strnlen(text, std::size_t(count - 2) * 4));
        } else if (opcode == 30 && count >= 2) { // OpTypeStruct
            structs.insert(words[at + 1]);
        } else if (opcode == 32 && count >= 4 && words[at + 2] == 0) { // OpTypePointer UniformConstant
            pointer_to[words[at + 1]] = words[at + 3];
        } else if (opcode == 59 && count >= 4 && words[at + 3] == 0) { // OpVariable UniformConstant
            variables.emplace_back(words[at + 2], words[at + 1]);
        }
        at += count;
    }
    std::vector<Opaque_struct_uniform> out;
    for (const auto& v : variables) {
        auto pointee = pointer_to.find(v.second);
        auto name = names.find(v.first);
        if (pointee != pointer_to.end() && structs.count(pointee->second) && name != names.end() && !name->second.empty())
            out.push_back({v.first, name->second, pointee->second});
    }
    return out;
}

// HLSL's mul(matrix, vector) reaches SPIR-V as a vector times a matrix, which drivers evaluate
// as one dot product per row, while the fixed-function pipeline and ftransform() sum the
// matrix's columns scaled by the vector's components. A pass drawn over depth that the
// fixed-function pipeline laid must land on exactly that depth, so vertex programs take the
// fixed-function form: each product of a square matrix becomes the transposed matrix times the
// vector, the same value summed in the other order. Words the walk does not follow are kept.
void take_fixed_function_products(std::vector<unsigned int>& words)
{
    if (words.size() < 5)
        return;
    std::set<unsigned> square;            // square matrix types
    std::map<unsigned, unsigned> vectors; // vector type -> its size
    std::map<unsigned, unsigned> type_of; // value -> its type, where a matrix may come from
    std::vector<std::size_t> products;
    for (std::size_t at = 5; at < words.size();) {
        const unsigned count = words[at] >> 16, opcode = words[at] & 0xFFFFu;
        if (count == 0 || at + count > words.size())
            return;
        switch (opcode) {
        case 23: // OpTypeVector
            if (count >= 4)
                vectors[words[at + 1]] = words[at + 3];
            break;
        case 24: { // OpTypeMatrix
            auto column = vectors.find(count >= 4 ? words[at + 2] : 0);
            if (column != vectors.end() && column->second == words[at + 3])
                square.insert(words[at + 1]);
            break;
        }
        case 1:   // OpUndef
        case 55:  // OpFunctionParameter
        case 57:  // OpFunctionCall
        case 61:  // OpLoad
        case 80:  // OpCompositeConstruct
        case 81:  // OpCompositeExtract
        case 83:  // OpCopyObject
        case 84:  // OpTranspose
        case 143: // OpMatrixTimesScalar
        case 146: // OpMatrixTimesMatrix
        case 169: // OpSelect
        case 245: // OpPhi
            if (count >= 3)
                type_of[words[at + 2]] = words[at + 1];
            break;
        case 144: // OpVectorTimesMatrix
            if (count == 5)
                products.push_back(at);
            break;
        default:
            break;
        }
        at += count;
    }
    std::vector<std::size_t> taken;
    for (std::size_t at : products) {
        auto type = type_of.find(words[at + 4]);
        if (type != type_of.end() && square.count(type->second))
            taken.push_back(at);
    }
    if (taken.empty())
        return;
    std::vector<unsigned int> out(words.begin(), words.begin() + 5);
    out.reserve(words.size() + 4 * taken.size());
    unsigned bound = words[3];
    std::size_t from = 5;
    for (std::size_t at : taken) {
        out.insert(out.end(), words.begin() + std::ptrdiff_t(from), words.begin() + std::ptrdiff_t(at));
        const unsigned result_type = words[at + 1], result = words[at + 2], vector = words[at + 3],
                       matrix = words[at + 4];
        const unsigned transposed = bound++;
        const unsigned int transpose[] = {(4u << 16) | 84u, type_of[matrix], transposed, matrix};
        const unsigned int product[] = {(5u << 16) | 145u, result_type, result, transposed, vector};
        out.insert(out.end(), transpose, transpose + 4);
        out.insert(out.end(), product, product + 5);
        from = at + 5;
    }
    out.insert(out.end(), words.begin() + std::ptrdiff_t(from), words.end());
    out[3] = bound;
    words.swap(out);
}

// glslang flattens a structure, or an array of structures, holding a sampler into one
// uniform per member (of each element), named by its path ("maps[0].map", "instance.map");
// the translator would make the paths into names the runtime cannot map back.
std::vector<std::pair<unsigned, std::string>> flattened_uniforms(const std::vector<unsigned int>& words)
{
    std::map<unsigned, std::string> names;
    std::vector<std::pair<unsigned, std::string>> out;
    for (std::size_t at = 5; at < words.size();) {
        const unsigned count = words[at] >> 16, opcode = words[at] & 0xFFFFu;
        if (count == 0 || at + count > words.size())
            break;
        if (opcode == 5 && count >= 3) { // OpName
            const char* text = reinterpret_cast<const char*>(&words[at + 2]);
            names[words[at + 1]] = std::string(text, strnlen(text, std::size_t(count - 2) * 4));
        } else if (opcode == 59 && count >= 4 && words[at + 3] == 0) { // OpVariable UniformConstant
            auto name = names.find(words[at + 2]);
            if (name != names.end() && name->second.find_first_of("[.") != std::string::npos)
                out.emplace_back(words[at + 2], name->second);
        }
        at += count;
    }
    return out;
}

Translated translate_uncached(const std::string& cg_source, const std::string& entry, Stage stage)
{
    Translated result;
    std::vector<std::string> rect_samplers;
    std::set<std::string> shadow_samplers;
    const std::string source =
        rewrite_cg_only(take_rect_fetches(take_shadow_compares(cg_source, &shadow_samplers)), &rect_samplers);
    std::lock_guard<std::mutex> guard(compiler_lock());
    start_compiler();
    ++compiler_translations;

    const EShLanguage language = stage == Stage::VERTEX ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    const char* file_name = "";
    shader.setStringsWithLengthsAndNames(&text, &length, &file_name, 1);
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const EShMessages messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        result.listing = map_compiler_log(shader.getInfoLog());
        if (result.listing.empty())
            result.listing = "(0) : error C0000: the program cannot be compiled\n";
        return result;
    }
    if (!shader.getIntermediate() || shader.getIntermediate()->getNumEntryPoints() < 1) {
        result.listing = "(0) : error C0000: no entry function named '" + entry + "'\n";
        return result;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.getIntermediate(language)) {
        result.listing = map_compiler_log(program.getInfoLog());
        if (result.listing.empty())
            result.listing = "(0) : error C0000: the program cannot be linked\n";
        return result;
    }
    std::vector<unsigned int> spirv;
    glslang::SpvOptions options;
    options.validate = false;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &options);
    if (stage == Stage::VERTEX)
        take_fixed_function_products(spirv);
    result.listing = map_compiler_log(shader.getInfoLog());

    Spvc_context_owner owner;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options cross_options = nullptr;
    spvc_resources resources = nullptr;
    if (spvc_context_create(&owner.context) != SPVC_SUCCESS ||
        spvc_context_parse_spirv(owner.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(owner.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS ||
        spvc_compiler_create_compiler_options(compiler, &cross_options) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
        result.listing += std::string("(0) : error C0000: ") +
                          (owner.context ? spvc_context_get_last_error_string(owner.context) : "no translator") + "\n";
        return result;
    }
    spvc_compiler_options_set_uint(cross_options, SPVC_COMPILER_OPTION_GLSL_VERSION, 130);
    spvc_compiler_options_set_bool(cross_options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(cross_options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_options_set_bool(cross_options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS,
                                   SPVC_TRUE);
    // A Cg static without an initializer starts at zero; the same declaration in GLSL holds
    // whatever the driver leaves there, and llvmpipe reads textures out of bounds at such
    // coordinates.
    spvc_compiler_options_set_bool(cross_options, SPVC_COMPILER_OPTION_FORCE_ZERO_INITIALIZED_VARIABLES, SPVC_TRUE);
    spvc_compiler_install_compiler_options(compiler, cross_options);

    std::map<std::string, std::string> defines;
    std::string colour_output;
    const spvc_resource_type io[] = {SPVC_RESOURCE_TYPE_STAGE_INPUT, SPVC_RESOURCE_TYPE_STAGE_OUTPUT};
    for (int k = 0; k < 2; ++k) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, io[k], &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const std::string sem =
                normal_semantic(spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE));
            const Binding b = bind_semantic(sem, stage, k == 0, i);
            spvc_compiler_set_name(compiler, list[i].id, b.name.c_str());
            if (stage == Stage::VERTEX && k == 0 && generic_attribute(sem) >= 0)
                result.generic_inputs.emplace_back(b.name, unsigned(generic_attribute(sem)));
            if (k == 1 && b.define == "gl_FragColor")
                colour_output = b.name;
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            if (!b.define.empty())
                defines[b.name] = b.define;
        }
    }
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    std::vector<spvc_type_id> user_types;
    for (size_t i = 0; i < count; ++i) {
        spvc_compiler_set_name(compiler, list[i].id, "cg_G");
        spvc_compiler_set_name(compiler, list[i].base_type_id, "cg_Globals_t");
        // GLSL reserves names with "__", which effect parameters use: every global gets a name
        // the runtime maps back.
        const spvc_type block = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
        const unsigned members = spvc_type_get_num_member_types(block);
        for (unsigned m = 0; m < members; ++m) {
            const char* name = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
            if (name && *name)
                spvc_compiler_set_member_name(compiler, list[i].base_type_id, m, encode_uniform_name(name).c_str());
            user_types.push_back(spvc_type_get_member_type(block, m));
        }
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
    }
    for (const Opaque_struct_uniform& uniform : opaque_struct_uniforms(spirv)) {
        spvc_compiler_set_name(compiler, uniform.id, encode_uniform_name(uniform.name).c_str());
        user_types.push_back(uniform.type);
    }
    // So do the members of the user types the globals hold, each type once.
    std::set<spvc_type_id> named;
    while (!user_types.empty()) {
        const spvc_type_id id = user_types.back();
        user_types.pop_back();
        const spvc_type type = spvc_compiler_get_type_handle(compiler, id);
        if (!type || spvc_type_get_basetype(type) != SPVC_BASETYPE_STRUCT)
            continue;
        const spvc_type_id base = spvc_type_get_base_type_id(type);
        if (!named.insert(base).second)
            continue;
        const spvc_type base_type = spvc_compiler_get_type_handle(compiler, base);
        for (unsigned m = 0; m < spvc_type_get_num_member_types(base_type); ++m) {
            const char* name = spvc_compiler_get_member_name(compiler, base, m);
            if (name && *name)
                spvc_compiler_set_member_name(compiler, base, m, encode_uniform_name(name).c_str());
            user_types.push_back(spvc_type_get_member_type(base_type, m));
        }
    }
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const char* name = spvc_compiler_get_name(compiler, list[i].id);
        if (name && *name)
            spvc_compiler_set_name(compiler, list[i].id, encode_uniform_name(name).c_str());
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
    }
    // Integer textures, read by texel without a sampler: GLSL knows only samplers, so each
    // becomes one under the texture's name.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &count);
    if (count > 0) {
        spvc_variable_id dummy = 0;
        const spvc_combined_image_sampler* combined = nullptr;
        size_t combined_count = 0;
        if (spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy) != SPVC_SUCCESS ||
            spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS ||
            spvc_compiler_get_combined_image_samplers(compiler, &combined, &combined_count) != SPVC_SUCCESS) {
            result.listing += std::string("(0) : error C0000: ") + spvc_context_get_last_error_string(owner.context) + "\n";
            return result;
        }
        for (size_t i = 0; i < combined_count; ++i) {
            const char* name = spvc_compiler_get_name(compiler, combined[i].image_id);
            if (name && *name)
                spvc_compiler_set_name(compiler, combined[i].combined_id, encode_uniform_name(name).c_str());
            spvc_compiler_unset_decoration(compiler, combined[i].combined_id, SpvDecorationBinding);
            spvc_compiler_unset_decoration(compiler, combined[i].combined_id, SpvDecorationDescriptorSet);
        }
    }
    for (const auto& uniform : flattened_uniforms(spirv))
        spvc_compiler_set_name(compiler, uniform.first, encode_uniform_name(uniform.second).c_str());
    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl) {
        result.listing += std::string("(0) : error C0000: ") + spvc_context_get_last_error_string(owner.context) + "\n";
        return result;
    }
    std::string made = glsl;
    if (stage == Stage::FRAGMENT)
        take_debug_colour(made, colour_output);
    result.glsl = finish_glsl(made, defines, rect_samplers, shadow_samplers);
    result.ok = true;
    return result;
}

struct Input_digest_hash {
    size_t operator()(const Input_digest& digest) const
    {
        size_t word = 0;
        std::memcpy(&word, digest.bytes.data(), sizeof word);
        return word;
    }
};

} // namespace

bool input_digest(const std::string& source, const std::string& entry, Stage stage, Input_digest* digest)
{
    // GLib's checksums: the library is in every process that draws, and a digest of the three
    // parts needs no copy of the source put together.
    std::unique_ptr<GChecksum, void (*)(GChecksum*)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                              &g_checksum_free);
    if (!checksum)
        return false;
    const unsigned char stage_mark = stage == Stage::VERTEX ? 'v' : 'f';
    g_checksum_update(checksum.get(), &stage_mark, 1);
    // The entry's length first, so that no entry and source can pass for another pair.
    const std::uint64_t entry_size = entry.size();
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(&entry_size), sizeof entry_size);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(entry.data()),
                      static_cast<gssize>(entry.size()));
    // In bounded pieces: the length is a signed size.
    for (size_t at = 0; at < source.size();) {
        const size_t piece = std::min<size_t>(source.size() - at, size_t(1) << 30);
        g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(source.data() + at),
                          static_cast<gssize>(piece));
        at += piece;
    }
    gsize length = digest->bytes.size();
    g_checksum_get_digest(checksum.get(), digest->bytes.data(), &length);
    return length == digest->bytes.size();
}

namespace {

// Translations by the digest of their whole input, most recently used first: a material
// compiled again (a recompilation, a flushed cache, another rendering context) costs the
// driver's compilation only.
class Translation_cache {
public:
    bool find(const Input_digest& key, Translated* out)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_index.find(key);
        if (found == m_index.end())
            return false;
        m_order.splice(m_order.begin(), m_order, found->second);
        *out = found->second->second;
        return true;
    }
    void add(const Input_digest& key, const Translated& value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_index.count(key))
            return;
        m_order.emplace_front(key, value);
        m_index.emplace(key, m_order.begin());
        m_bytes += bytes_of(value);
        while (m_order.size() > 1 && (m_order.size() > MOST_ENTRIES || m_bytes > MOST_BYTES)) {
            const auto& last = m_order.back();
            m_bytes -= bytes_of(last.second);
            m_index.erase(last.first);
            m_order.pop_back();
        }
    }

private:
    static const std::size_t MOST_ENTRIES = 256;
    static const std::size_t MOST_BYTES = std::size_t(32) << 20;
    static std::size_t bytes_of(const Translated& value)
    {
        return sizeof(Input_digest) + value.glsl.size() + value.listing.size();
    }
    std::mutex m_lock;
    std::list<std::pair<Input_digest, Translated>> m_order;
    std::unordered_map<Input_digest, std::list<std::pair<Input_digest, Translated>>::iterator, Input_digest_hash> m_index;
    std::size_t m_bytes = 0;
};

// Lives as long as the program, for the programs translated while other statics go.
Translation_cache& translation_cache()
{
    static Translation_cache* cache = new Translation_cache;
    return *cache;
}

} // namespace

unsigned long compiler_runs()
{
    std::lock_guard<std::mutex> guard(compiler_lock());
    return compiler_translations;
}

bool release_compiler_tables()
{
    std::lock_guard<std::mutex> guard(compiler_lock());
    if (!compiler_started)
        return false;
    glslang::FinalizeProcess();
    compiler_started = false;
    return true;
}

Translated translate_program(const std::string& cg_source, const std::string& entry, Stage stage)
{
    Input_digest key;
    if (!input_digest(cg_source, entry, stage, &key))
        return translate_uncached(cg_source, entry, stage);
    return translate_program(cg_source, entry, stage, key);
}

Translated translate_program(const std::string& cg_source, const std::string& entry, Stage stage,
                             const Input_digest& digest)
{
    Translated result;
    if (translation_cache().find(digest, &result))
        return result;
    result = translate_uncached(cg_source, entry, stage);
    translation_cache().add(digest, result);
    return result;
}

} // namespace CGRT
} // namespace QV
