// A host program as small as a host can be: load the library, start it, compile one Korvid
// file and write the two GLSL programs of its "GL" code next to `out_base` (".vert", ".frag").
// With --check in place of `out_base` it stops after the compile (parse and semantic pass), as
// `clang -fsyntax-only` stops before code. The benchmark runs it as a whole process, load and
// start-up included, as a host pays them.
#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace QV::VSDK;

bool write_part(IGenerated_shader* code, int index, const std::string& path)
{
    std::vector<char> text(static_cast<size_t>(code->get_source_code_size(index)) + 1);
    code->get_source_code(index, text.data(), static_cast<int>(text.size()));
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    const size_t length = std::char_traits<char>::length(text.data());
    const bool written = std::fwrite(text.data(), 1, length, file) == length;
    return (std::fclose(file) == 0) && written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

int compile(IVesk_compiler* compiler, const char* source, const std::string& out_base)
{
    ICompiler_errors* errors = compiler->create_errors();
    ICompiler_options* options = compiler->create_options();
    int status = 1;
    if (ICompilation_unit* unit = compiler->compile_file(source, errors, options)) {
        if (out_base == "--check")
            status = errors->count() == 0 ? 0 : 1;
        else if (Interface* generated = unit->generate_shader("GL", options)) {
            auto* code = static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID));
            if (code && code->get_source_code_count() == 2 && write_part(code, 0, out_base + ".vert") &&
                write_part(code, 1, out_base + ".frag"))
                status = 0;
            if (code)
                code->release();
            generated->release();
        }
        unit->release();
    }
    for (int k = 0; k < errors->count(); ++k) {
        std::vector<char> text(static_cast<size_t>(errors->get_error_string_length(k)) + 1);
        errors->get_error_string(k, text.data(), static_cast<int>(text.size()));
        std::fprintf(stderr, "%s\n", text.data());
    }
    options->release();
    errors->release();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <shader.kvd> <output base | --check>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    using Entry = IVesk* (*)();
    Entry entry = library ? reinterpret_cast<Entry>(dlsym(library, "initialize_vesk")) : nullptr;
    IVesk* root = entry ? entry() : nullptr;
    if (!root) {
        std::fprintf(stderr, "%s: the library did not start: %s\n", argv[0], library ? "" : dlerror());
        return 1;
    }
    int status = 1;
    if (auto* compiler = static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID))) {
        status = compile(compiler, argv[1], argv[2]);
        compiler->release();
    }
    root->release();
    return status;
}
