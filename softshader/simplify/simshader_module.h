// The simplification module ("SIMS"): the one rule evaluator of the process, loaded from a
// local and a system rule file (found on the search path "include") and the built-in
// defaults, local rules first.
//
//   SYSTEM::Access_module<SSHAD::Simshader_module> sims;
//   sims->set_shader_rules_files("local.xml", nullptr);
//   const SSHAD::IRule_evaluator* rules = sims->get_rule_evaluator();
#ifndef SOFTSHADER_SIMPLIFY_SIMSHADER_MODULE_H
#define SOFTSHADER_SIMPLIFY_SIMSHADER_MODULE_H

#include "base/path/path.h"
#include "base/system/module.h"
#include "softshader/simplify/rule_evaluator.h"

#include <memory>

namespace QV {
namespace SSHAD {

class Simshader_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();

    // Null or empty names skip their file; error 1 or 2 (module SIMS, category io) for a
    // name not found, and the rest is loaded all the same.
    virtual void set_shader_rules_files(const char* local_file, const char* system_file) = 0;
    // Valid while the module runs; no rules at all before the first load.
    virtual const IRule_evaluator* get_rule_evaluator() const = 0;
};

class Simshader_module_impl : public Simshader_module {
public:
    bool init() { return true; }
    void exit() {}

    void set_shader_rules_files(const char* local_file, const char* system_file) override;
    const IRule_evaluator* get_rule_evaluator() const override { return m_evaluator.get(); }

private:
    std::unique_ptr<Rule_evaluator> m_evaluator{new Rule_evaluator};
    SYSTEM::Access_module<PATH::Path_module> m_path;
};

} // namespace SSHAD
} // namespace QV

#endif
