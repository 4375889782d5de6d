/*
 * Writes the trace texts of one material to disk. write_traces produces the texts in turn and
 * hands each to write_program, which joins prefix, cleaned name and extension into a path and
 * makes a new file there. A failed write ends in a warning and a false result that write_traces
 * ignores, so the remaining files are still tried. The compiled fragment program is looked up
 * through the effect's current technique; without one no ".fp" file is written.
 */
#include "hwrender/cgfx/cgfx_trace.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_explore.h"
#include "hwrender/cgfx/cgfx_material.h"
#include "hwrender/cgfx/cgfx_shader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

std::string safe_file_name(const std::string& name)
{
    // Explicit ranges keep the result independent of the locale. "../x" first becomes ".._x" and
    // then "_._x". Different names can meet in one file name: "a b" and "a/b" both give "a_b", and
    // the later trace replaces the earlier.
    std::string out = name;
    for (char& c : out) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        if (!kept)
            c = '_';
    }
    if (out.empty())
        return "material";
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

bool write_program(const std::string& prefix, const std::string& name, const char* extension, const std::string& text)
{
    const std::string path = prefix + safe_file_name(name) + (extension ? extension : "");
    if (LOG::ILogger* log = LOG::mod_log)
        log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU, "--->   Writing generated code to %s", path.c_str());
    // The folder is the process's own: what stands at the path is an earlier trace, or
    // something that must not be written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::GPU, 55, "Cannot replace the trace file %s: %s", path.c_str(),
                         std::strerror(errno));
        return false;
    }
    // O_EXCL makes the open fail if something appears at the path after the unlink. Mode 0600
    // leaves the file to its owner, and O_CLOEXEC keeps the descriptor out of programs this
    // process executes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::GPU, 55, "Cannot write the trace file %s: %s", path.c_str(),
                         std::strerror(errno));
        return false;
    }
    size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from what was accepted. An
    // interrupted call is repeated, and a zero return counts as failure so that the loop cannot
    // spin. An empty text leaves an empty file and succeeds.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // close can report a write error that was delayed until then, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        if (LOG::ILogger* log = LOG::mod_log)
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::GPU, 55, "Cannot write the trace file %s: %s", path.c_str(),
                         std::strerror(errno));
    return ok;
}

std::string fragment_trace(const char* const* args, const char* profile, const char* compiled)
{
    std::string out;
    // The argument array ends with a null pointer; a null array simply gives no argument lines.
    for (int i = 0; args && args[i]; ++i)
        out += std::string(args[i]) + "\n";
    out += "\nProfile arg: ";
    out += profile ? profile : "";
    out += "\nCode:\n";
    out += compiled ? compiled : "";
    return out;
}

namespace {

// The compiled fragment program of the effect's current technique, first pass.
const char* compiled_fragment_program(Cgfx_shader& fx)
{
    CGtechnique technique = fx.get_current_technique();
    CGpass pass = technique ? cgGetFirstPass(technique) : nullptr;
    // State assignments whose value is not a program are passed over. Fragment profiles are told
    // by name: "arbfp1" and "fp40" contain "fp", while "arbvp1" does not.
    for (CGstateassignment a = pass ? cgGetFirstStateAssignment(pass) : nullptr; a; a = cgGetNextStateAssignment(a)) {
        CGprogram program = cgGetProgramStateAssignmentValue(a);
        if (!program)
            continue;
        const char* profile = cgGetProfileString(cgGetProgramProfile(program));
        const bool fragment = profile && (std::strstr(profile, "fp") || std::strstr(profile, "ps_") ||
                                          std::strcmp(profile, "glslf") == 0);
        if (!fragment)
            continue;
        // A context that compiles lazily may not have built the program yet, and without this
        // there would be no compiled text to fetch. The first fragment program found settles the
        // result, null if it does not compile.
        if (!cgIsProgramCompiled(program))
            cgCompileProgram(program);
        return cgIsProgramCompiled(program) ? cgGetProgramString(program, CG_COMPILED_PROGRAM) : nullptr;
    }
    return nullptr;
}

} // namespace

void write_traces(const std::string& prefix, const std::string& name, const std::string& effect_text,
                  Cgfx_material& material)
{
    write_program(prefix, name, ".cgfx", effect_text);
    Cgfx_shader& fx = *material.get_fx();
    Cg_context* context = material.get_context();
    if (!fx.get_effect() || !context)
        return;
    if (const char* compiled = compiled_fragment_program(fx))
        write_program(prefix, name, ".fp",
                      fragment_trace(context->get_compiler_args(), cgGetProfileString(context->get_fragment_profile()),
                                     compiled));
    if (const Cg_explore* explorer = context->get_explorer()) {
        std::string out;
        explorer->effect(out, 0, fx.get_effect(), nullptr);
        write_program(prefix, name, "_cgfx.xml", out);
    }
}

} // namespace HWSHD_CGFX
} // namespace HWSHADER
} // namespace QV
