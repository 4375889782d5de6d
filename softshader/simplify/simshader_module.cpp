/*
 * Registers the simplifier's module and loads its shader rules: the local file, the system file
 * and the built-in defaults are gathered, in that order, in one rule set that is then handed to
 * the evaluator.
 */
#include "softshader/simplify/simshader_module.h"

#include "base/log/log.h"
#include "softshader/simplify/xml_simshader.h"

#include <string>

namespace QV {
namespace SSHAD {

namespace {

SYSTEM::Module_registration<Simshader_module_impl> s_registration(SYSTEM::M_SIMS, "SIMS", "SIMS");

} // namespace

SYSTEM::Module_registration_entry* Simshader_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void Simshader_module_impl::set_shader_rules_files(const char* local_file, const char* system_file)
{
    Xml_simshader rules;
    struct File {
        const char* name;
        int number;
        const char* kind;
    } files[] = {{local_file, 1, "local"}, {system_file, 2, "system"}};
    for (const File& file : files) {
        // A null or empty name means that no such file is wanted, so it is skipped without a
        // message.
        if (!file.name || !*file.name)
            continue;
        std::string found = m_path->path_search("include", file.name);
        if (found.empty()) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_SIMS, LOG::ILogger::IO, file.number,
                                    "Cannot find %s rule file '%s'.", file.kind, file.name);
            // A file that cannot be found is logged but does not stop the loading; even with
            // neither file, the evaluator receives the default rules.
            continue;
        }
        rules.parse(found.c_str());
    }
    rules.add_default_rules();
    m_evaluator->set_shader_rules(rules);
}

} // namespace SSHAD
} // namespace QV
