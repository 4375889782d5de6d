// The compiler module: sub-module start and stop, and the shader search path.
#include "compiler/driver/mod_compiler.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/string/string_util.h"
#include "base/util/tokenizer.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/trans12/trans12.h"

#include <cctype>

namespace QV {
namespace COMPILER {

Mod_compiler* mod_compiler = nullptr;
SYNTAX_TREE::Compilation_unit* Mod_compiler::m_std_cunit = nullptr;

namespace {

const char PATH_SEPARATOR = ':';
const char LANGUAGE_VERSION[] = "1.1";

bool is_existing_file(const std::string& path)
{
    return !path.empty() && DISK::is_file(path.c_str(), true);
}

std::string is_existing_file_outside(const std::string& name)
{
    return is_existing_file(name) ? name : std::string();
}

// What the compilation units ask of the running compiler.
std::string service_find_shaderfile(const std::string& name)
{
    if (mod_compiler)
        return mod_compiler->find_shaderfile(name);
    return is_existing_file_outside(name);
}

SYNTAX_TREE::Compilation_unit* service_get_std_cunit()
{
    return Mod_compiler::get_std_cunit();
}

bool service_use_new_semantic()
{
    return mod_compiler && mod_compiler->use_new_semantic();
}

// What was installed before the compiler started, given back when it stops.
SYNTAX_TREE::Compiler_services previous_services;

const char* service_language_version()
{
    return LANGUAGE_VERSION;
}


} // namespace

std::vector<std::string> split_path_list(const std::string& list)
{
    std::vector<std::string> parts;
    UTIL::Tokenizer::parse(list, std::string(1, PATH_SEPARATOR), parts);
    std::vector<std::string> kept;
    for (std::string& part : parts)
        if (!part.empty())
            kept.push_back(std::move(part));
    return kept;
}

char** create_path(const std::string& list, int& count)
{
    const std::vector<std::string> parts = split_path_list(list);
    count = static_cast<int>(parts.size());
    if (parts.empty())
        return nullptr;
    char** array = new char*[parts.size()];
    for (size_t k = 0; k < parts.size(); ++k)
        array[k] = STRING::dup(parts[k].c_str());
    return array;
}

Mod_compiler::Mod_compiler()
    : SYSTEM::Module(SYSTEM::M_COMP, "COMP"), m_path_module(true), m_module_cache(100),
      m_directories(nullptr), m_directory_count(0)
{
    m_module_cache.max_load_factor(1.0f);
}

void Mod_compiler::set_std_cunit(SYNTAX_TREE::Compilation_unit* unit)
{
    SYNTAX_TREE::Compilation_unit* old = m_std_cunit;
    m_std_cunit = unit;
    if (old && old != unit)
        old->release();
}

bool Mod_compiler::set_korvid_language_compatibility(const std::string& text)
{
    static const struct {
        const char* text;
        Korvid_version version;
    } levels[] = {{"0.9", KORVID_0_9},
                  {"1", KORVID_1_0},
                  {"1.0", KORVID_1_0},
                  {"1.1", KORVID_1_1},
                  {"1.2", KORVID_1_2}};
    for (const auto& level : levels)
        if (text == level.text) {
            m_compatibility = level.version;
            return true;
        }
    return false;
}

std::string Mod_compiler::get_korvid_language_version()
{
    return LANGUAGE_VERSION;
}

Mod_compiler::~Mod_compiler()
{
    // Every unit goes with the reference the module holds; a caller that still holds one of
    // them keeps it. Shared type objects are not drained here: their holders release them.
    for (auto& entry : m_module_cache)
        if (entry.second.unit)
            entry.second.unit->release();
    m_module_cache.clear();
    set_std_cunit(nullptr);
    reset_shader_search_paths();
    if (mod_compiler == this)
        mod_compiler = nullptr;
}

bool Mod_compiler::init()
{
    if (mod_compiler)
        return true;
    mod_compiler = new Mod_compiler;
    mod_compiler->m_path_module.bind();

    BACK12::Mod_back12::init();
    if (!SYNTAX_TREE::mod_syntax_tree) {
        SYNTAX_TREE::Mod_syntax_tree::init();
        mod_compiler->m_started_syntax_tree = true;
    }
    TRANS12::Mod_trans12::init();

    PATH::Path_module* path = mod_compiler->m_path_module.get();
    if (path) {
        int count = 0;
        char** directories = path->path_get(STRING::SHADER_PATH_NAME, &count);
        if (directories) {
            std::string joined;
            for (int k = 0; k < count; ++k) {
                if (!directories[k])
                    continue;
                if (!joined.empty())
                    joined += PATH_SEPARATOR;
                joined += directories[k];
            }
            for (int k = 0; k < count; ++k)
                delete[] directories[k];
            delete[] directories;
            mod_compiler->add_shader_paths(joined.c_str());
        }
    }

    previous_services = SYNTAX_TREE::Compilation_unit::get_compiler_services();
    // Installed before the standard unit is translated, so that its passes see this compiler.
    SYNTAX_TREE::Compiler_services services = previous_services;
    services.find_shaderfile = &service_find_shaderfile;
    services.get_std_cunit = &service_get_std_cunit;
    services.use_new_semantic = &service_use_new_semantic;
    SYNTAX_TREE::Compilation_unit::set_compiler_services(&services);
    SYNTAX_TREE::Compiler_error::set_language_version_source(&service_language_version);

    // Every start builds a fresh standard unit; it lives until the module goes.
    set_std_cunit(TRANS12::mod_trans12->translate(create_stdlib_declarations(), nullptr, nullptr,
                                                  nullptr, nullptr, true));

    mod_compiler->set_status(1);
    return true;
}

void Mod_compiler::exit()
{
    if (!mod_compiler)
        return;
    BACK12::Mod_back12::exit();
    // Only the references the compiler's own tables hold are given back: a type object that
    // a caller still holds stays alive, its shared slot filled, until that caller releases it.
    // Units go before the syntax-tree module whose types they hold.
    Mod_compiler* instance = mod_compiler;
    mod_compiler = nullptr;
    const bool stop_syntax_tree = instance->m_started_syntax_tree;
    delete instance;
    SYNTAX_TREE::Compilation_unit::set_compiler_services(&previous_services);
    SYNTAX_TREE::Compiler_error::set_language_version_source(nullptr);
    if (stop_syntax_tree)
        SYNTAX_TREE::Mod_syntax_tree::exit();
    TRANS12::Mod_trans12::exit();
}

void Mod_compiler::set_shader_path(const char* list)
{
    reset_shader_search_paths();
    add_shader_paths(list);
}

void Mod_compiler::add_shader_paths(const char* list)
{
    if (!list || !*list)
        return;
    if (!m_shader_path.empty())
        m_shader_path += PATH_SEPARATOR;
    m_shader_path += list;
    rebuild_shader_search_path_cache();
}

const char* const* Mod_compiler::get_shader_path(int* count) const
{
    if (count)
        *count = m_directory_count;
    return m_directories;
}

void Mod_compiler::reset_shader_search_paths()
{
    m_shader_path.clear();
    delete_shader_search_path_cache();
}

std::string Mod_compiler::find_shaderfile(const std::string& name) const
{
    if (name.empty())
        return std::string();
    if (is_existing_file(name))
        return name;
    std::string lowered = name;
    lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    const std::string* candidates[] = {&name, &lowered};
    for (const std::string* candidate : candidates)
        for (int k = 0; k < m_directory_count; ++k) {
            const std::string path = HAL::Ospath::join(m_directories[k], *candidate);
            if (is_existing_file(path))
                return path;
        }
    return std::string();
}

void Mod_compiler::delete_shader_search_path_cache()
{
    for (int k = 0; k < m_directory_count; ++k)
        delete[] m_directories[k];
    delete[] m_directories;
    m_directories = nullptr;
    m_directory_count = 0;
}

void Mod_compiler::rebuild_shader_search_path_cache()
{
    delete_shader_search_path_cache();
    m_directories = create_path(m_shader_path, m_directory_count);
}

} // namespace COMPILER
} // namespace QV
