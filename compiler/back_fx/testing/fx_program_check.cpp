/*
 * Turns a compilation unit into "FX" effect text, reduces such text to plain HLSL and checks that
 * HLSL with command line tools. generate_fx needs COMPILER::mod_compiler to be set beforehand.
 * effect_programs strips the effect-only syntax and joins annotated declarations into single
 * lines, the form with_default_parameters can match and turn into constants. The result can then
 * go to hlsl_compiles, which runs glslangValidator and, on request, spirv-cross through the shell;
 * have_hlsl_tools tells whether both can be run.
 */
#include "compiler/back_fx/testing/fx_program_check.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/generated_shader/generated_shader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

namespace QV {
namespace GEN_FX {
namespace TESTING {

Fx_code generate_fx(const SYNTAX_TREE::Compilation_unit* unit, const std::map<std::string, std::string>& options)
{
    Fx_code code;
    if (!unit || !COMPILER::mod_compiler)
        return code;
    COMPILER::Compiler_options* set = new COMPILER::Compiler_options;
    for (const auto& option : options)
        set->set(option.first.c_str(), option.second.c_str());
    std::unique_ptr<COMPILER::Generated_shader> shader(COMPILER::mod_compiler->generate_shader(unit, "FX", set));
    // Given back before the null check, so the early return for a failed generation does not leak
    // the option set.
    set->release();
    if (!shader)
        return code;
    code.made = true;
    code.language = shader->get_language_id() ? shader->get_language_id() : "";
    code.parts = shader->get_part_count();
    if (const std::string* text = shader->get_part_code(0))
        code.text = *text;
    if (const char* extension = shader->get_part_extension(0))
        code.extension = extension;
    return code;
}

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// Works line by line and relies on the layout of the effect text: openers and closers such as "<",
// ">;" and "};" must stand on their own lines. Everything from the first technique onwards is
// dropped.
std::string effect_programs(const std::string& effect)
{
    std::vector<std::string> in = lines_of(effect);
    std::vector<std::string> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string line = trimmed(in[i]);
        if (line.compare(0, 10, "technique ") == 0)
            break;
        if (line.compare(0, 8, "texture ") == 0) {
            while (i < in.size() && trimmed(in[i]) != ">;")
                ++i;
            continue;
        }
        if (line.size() > 17 && line.compare(line.size() - 17, 17, "= sampler_state {") == 0) {
            // "sampler2D name = sampler_state {" ... "};"
            out.push_back(line.substr(0, line.size() - 17) + ";");
            while (i < in.size() && trimmed(in[i]) != "};")
                ++i;
            continue;
        }
        // An annotation block belongs to the declaration already in out, which still lacks its
        // end. The closing line supplies it: "float gain" closed by "> = 0.5;" becomes "float gain
        // = 0.5;", and closed by ">;" becomes "float gain;". A block that never closes ends the
        // scan.
        if (line == "<" && !out.empty()) {
            size_t j = i + 1;
            while (j < in.size() && trimmed(in[j]).compare(0, 1, ">") != 0)
                ++j;
            if (j >= in.size())
                break;
            const std::string close = trimmed(in[j]);
            if (close == "> = sampler_state {") {
                while (j < in.size() && trimmed(in[j]) != "};")
                    ++j;
                out.back() += ";";
            } else if (close.compare(0, 4, "> = ") == 0) {
                out.back() += " " + close.substr(2);
            } else {
                out.back() += close.substr(1);
            }
            i = j;
            continue;
        }
        out.push_back(in[i]);
    }
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    return text;
}

// Rewrites global parameters as constants, dropping "uniform" and the semantic: "uniform float
// gain : Gain = 0.5;" becomes "static const float gain = 0.5;", and "float3 tint;" becomes "static
// const float3 tint = (float3)0;". Indented lines pass through unchanged, which spares struct
// members and local variables.
std::string with_default_parameters(const std::string& programs)
{
    static const std::regex declaration(
        R"(^(uniform\s+)?([A-Za-z_][A-Za-z0-9_]*)\s+([A-Za-z_][A-Za-z0-9_]*)(\s*:\s*[A-Za-z_][A-Za-z0-9_]*)?(\s*=\s*(.*?))?\s*;\s*$)");
    std::string text;
    for (const std::string& line : lines_of(programs)) {
        std::smatch match;
        if (!line.empty() && line[0] != ' ' && line[0] != '\t' && std::regex_match(line, match, declaration)) {
            const std::string type = match[2];
            const std::string name = match[3];
            // The pattern sees any two words as type and name, so "return x;" matches too;
            // keywords, samplers and textures must be kept as they are.
            const bool keep = type == "return" || type == "typedef" || type == "static" || type == "struct" ||
                              type.compare(0, 7, "sampler") == 0 || type.compare(0, 7, "Texture") == 0 ||
                              type == "const" || type == "else";
            if (!keep) {
                std::string value = match[6];
                // A matrix defaults to identity, so multiplying by it keeps the vector instead of
                // turning it to zero.
                if (value.empty())
                    value = type == "float4x4" ? "float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)" : "(" + type + ")0";
                text += "static const " + type + " " + name + " = " + value + ";\n";
                continue;
            }
        }
        text += line + "\n";
    }
    return text;
}

namespace {

// Succeeds only on a normal exit with status 0; death by a signal counts as failure. The pipe
// carries standard output alone, so callers add 2>&1 to capture error messages.
bool run(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (output)
            *output = "cannot run: " + command;
        return false;
    }
    char buffer[512];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Only builds a name. The process id separates concurrent processes and the atomic counter
// separates calls, as in "/tmp/vesk_fx_check_4242_0.hlsl". An empty TMPDIR counts as unset.
std::string scratch_path(const char* extension)
{
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk_fx_check_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + extension;
}

} // namespace

bool have_hlsl_tools()
{
    return run("glslangValidator --version >/dev/null 2>&1", nullptr) &&
           run("spirv-cross --help >/dev/null 2>&1 || command -v spirv-cross >/dev/null", nullptr);
}

bool hlsl_compiles(const std::string& text, const char* entry, const char* stage, std::string* log, std::string* glsl)
{
    const std::string source = scratch_path(".hlsl");
    const std::string binary = scratch_path(".spv");
    {
        std::ofstream out(source);
        out << text;
    }
    // Paths, entry and stage are made here or fixed by the tests, never taken from input.
    const std::string command = std::string("glslangValidator -D -V -e ") + entry + " -S " + stage + " -o '" + binary +
                                "' '" + source + "' 2>&1";
    std::string output;
    bool ok = run(command, &output);
    // The translation runs only after a successful compile, since it reads the binary. If it
    // fails, the whole check fails, its output joins the log and glsl stays untouched.
    if (ok && glsl) {
        std::string cross;
        ok = run("spirv-cross --version 450 '" + binary + "' 2>&1", &cross);
        if (ok)
            *glsl = cross;
        else
            output += cross;
    }
    std::remove(source.c_str());
    std::remove(binary.c_str());
    if (log)
        *log = output;
    return ok;
}

} // namespace TESTING
} // namespace GEN_FX
} // namespace QV
