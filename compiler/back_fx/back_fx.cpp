/*
 * Keeps the module's single instance and turns a compilation unit into the text of an effect. The
 * plug-in fills its two name tables in the constructor and afterwards only reads them until it is
 * destroyed. A request runs a generator over the unit and wraps the text in a shader object that
 * passes to the caller, while failures come back as null. The annotation map lookup is separate
 * from this: it asks the module's finder, if init() stored one.
 */
#include "compiler/back_fx/back_fx.h"

#include "base/log/log.h"
#include "compiler/back_fx/fx_gen.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/generated_shader/generated_shader.h"

#include <atomic>
#include <memory>
#include <string>

namespace QV {
namespace GEN_FX {

Mod_gen_fx* mod_gen_fx = nullptr;

Mod_gen_fx::Mod_gen_fx() : SYSTEM::Module(SYSTEM::M_GEN_FX, "FX") {}

Mod_gen_fx::~Mod_gen_fx()
{
    if (mod_gen_fx == this)
        mod_gen_fx = nullptr;
}

bool Mod_gen_fx::init(Annotation_map_finder finder)
{
    if (!mod_gen_fx) {
        mod_gen_fx = new Mod_gen_fx;
        mod_gen_fx->set_status(1);
    }
    if (finder)
        mod_gen_fx->m_annotation_map_finder.store(finder);
    return true;
}

void Mod_gen_fx::exit()
{
    delete mod_gen_fx;
    mod_gen_fx = nullptr;
}

std::string Mod_gen_fx::find_annotation_map(const std::string& name)
{
    if (name.empty())
        return std::string();
    Mod_gen_fx* module = mod_gen_fx;
    // A finder's answer is final: when it returns an empty string, the absolute path below is not
    // tried.
    if (Annotation_map_finder finder = module ? module->m_annotation_map_finder.load() : nullptr)
        return finder(name);
    // Opening the file is only a test that it can be read. A relative name gives an empty result
    // here even if such a file exists.
    if (name[0] == '/') {
        FILE* file = std::fopen(name.c_str(), "rb");
        if (file) {
            std::fclose(file);
            return name;
        }
    }
    return std::string();
}

Fx_code_generator_plugin::Fx_code_generator_plugin()
{
    // Several types share int, so the table cannot be turned round. Rows such as State map to
    // themselves, which changes nothing in remap_type() but puts them in type_table().
    static const char* const types[][2] = {
        {"Color", "float4"},         {"texture1D", "sampler1D"},   {"texture2D", "sampler2D"},
        {"texture3D", "sampler3D"},  {"textureCUBE", "samplerCUBE"}, {"State", "State"},
        {"Light_iterator", "Light_iterator"}, {"Light_profile", "Light_profile"}, {"String", "int"},
        {"Shader", "int"},           {"Bsdf", "int"},              {"Sample_iterator", "Sample_iterator"},
        {"Spectrum", "float3"},
    };
    for (const auto& row : types)
        m_type_map[row[0]] = row[1];
    static const char* const functions[][2] = {
        {"operator*", "mul"}, {"illumination", "lit"}, {"tex1d", "tex1D"},
        {"tex2d", "tex2D"},   {"tex3d", "tex3D"},      {"texcube", "texCUBE"},
    };
    for (const auto& row : functions)
        m_function_map[row[0]] = row[1];
}

Fx_code_generator_plugin::~Fx_code_generator_plugin()
{
    m_type_map.clear();
    m_function_map.clear();
}

std::string Fx_code_generator_plugin::remap_func(const std::string& name) const
{
    // Types come first, so a call that bears a type's name becomes that type: "Color" gives
    // "float4", "tex2d" gives "tex2D", and "sin" stays as it is.
    auto type = m_type_map.find(name);
    if (type != m_type_map.end())
        return type->second;
    auto function = m_function_map.find(name);
    return function != m_function_map.end() ? function->second : name;
}

std::string Fx_code_generator_plugin::remap_type(const std::string& name) const
{
    auto type = m_type_map.find(name);
    return type != m_type_map.end() ? type->second : name;
}

std::string Fx_code_generator_plugin::remap_var_id(const std::string& name)
{
    // Compares at most five characters, so a shorter name such as "st" is simply unequal: it
    // becomes "kvd_st", while "state_x" stays.
    if (name.compare(0, 5, "state") == 0)
        return name;
    return "kvd_" + name;
}

COMPILER::Generated_shader* Fx_code_generator_plugin::generate_code(const VSDK::ICompilation_unit* unit,
                                                                    const VSDK::ICompiler_options* options)
{
    if (!unit || unit->get_shader_count() == 0)
        return nullptr;
    try {
        Fx_code_generator generator(this, unit, options);
        if (!generator.generate_code()) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_GEN_FX, LOG::ILogger::COMP, 12, "%s", generator.problem().c_str());
            return nullptr;
        }
        // Holds the object until release(), so that an exception from the calls in between frees
        // it.
        std::unique_ptr<COMPILER::Hardware_shader> result(new COMPILER::Hardware_shader);
        result->set_language("FX");
        result->set_compilation_options(const_cast<VSDK::ICompiler_options*>(options));
        result->add_fragment_code("fx", generator.code_string());
        return result.release();
    } catch (const std::exception& e) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_GEN_FX, LOG::ILogger::COMP, 13, "Effect generation stopped: %s", e.what());
        return nullptr;
    }
}

} // namespace GEN_FX
} // namespace QV
