#include "compiler/driver/dump_korvid.h"

#include "base/disk/replacement.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/generated_shader/generated_shader.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <cstdio>
#include <memory>
#include <string>

namespace QV {
namespace COMPILER {

bool dump_korvid(const SYNTAX_TREE::Compilation_unit* unit, const char* path)
{
    if (!unit || !path || !*path || !BACK12::mod_back12)
        return false;
    Compiler_options* options = new Compiler_options(SHADER_SURFACE, true, nullptr);
    std::unique_ptr<Generated_shader> shader(BACK12::mod_back12->generate_code(unit, "kvd", options));
    options->release();
    if (!shader || shader->get_type() != Generated_shader::SOFTWARE || shader->get_part_count() < 1)
        return false;
    const std::string* text = shader->get_part_code(0);
    if (!text)
        return false;
    DISK::Replacement save(path);
    if (!save.create())
        return false;
    FILE* file = std::fopen(save.scratch_path().c_str(), "w");
    if (!file)
        return false;
    const bool written = std::fwrite(text->data(), 1, text->size(), file) == text->size();
    if (std::fclose(file) != 0 || !written)
        return false;
    return save.commit();
}

} // namespace COMPILER
} // namespace QV
