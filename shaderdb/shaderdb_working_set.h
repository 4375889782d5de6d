// Which shader instances a traversed scene uses, which of them share generated code, and which
// of their parameters hold the same value in every instance of one code (those may be compiled
// in as constants). Each code carries a version that rises whenever its constants, or their
// values, change: the renderer regenerates the code when it sees a new version.
//
//   Shader_working_set set;
//   set.update_shader_set(scene);           // whenever the scene may have changed
//   auto range = set.get_parameter_info(key);
//   unsigned version = set.get_code_version(code_key);
#ifndef SHADERDB_SHADERDB_WORKING_SET_H
#define SHADERDB_SHADERDB_WORKING_SET_H

#include "base/stlext/pointers.h"
#include "db/core/transaction.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb_leaf_params.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SHADERDB {
namespace DETAIL {

struct Shader_info;
typedef STLEXT::Intrusive_ptr<Shader_info> Shader_info_ptr;
typedef std::multimap<Shader_code_key, Shader_info_ptr> Code_users;

// One shader instance.
struct Shader_info : public STLEXT::Ref_counted {
    Shader_key m_shader_key;
    Shader_code_key m_code_key;
    std::vector<Parameter_info> m_parameters;
    // Its entry in the code users, so that removing it needs no search among the instances
    // that share its code.
    Code_users::iterator m_user;
    bool m_has_user = false;
};

// One generated code.
struct Shader_code_info {
    std::uint32_t m_version = 0;
    std::vector<Leaf_parameter_value> m_constant_values;
    std::vector<std::int32_t> m_constant_indexes; // positions in an instance's parameter list
};

} // namespace DETAIL

class Shader_working_set_imp {
public:
    Shader_working_set_imp() = default;
    Shader_working_set_imp(const Shader_working_set_imp&) = delete;
    Shader_working_set_imp& operator=(const Shader_working_set_imp&) = delete;
    ~Shader_working_set_imp();

    void update_shader_set(const TRAVERSE::Access_scene& scene);
    void clear_workingset();
    std::uint32_t get_version() const { return m_version; }
    std::pair<const Parameter_info*, const Parameter_info*> get_parameter_info(const Shader_key& key) const;
    // The code key of an instance of the set; the empty key when it is not in the set.
    Shader_code_key get_code_key(const Shader_key& key) const;
    // The version of a code; 0 when the set has no such code.
    std::uint32_t get_code_version(const Shader_code_key& key) const;
    std::size_t get_shader_count() const { return m_shaders.size(); }
    std::size_t get_code_count() const { return m_code_infos.size(); }

    // Diagnostics: they read the set and write to the log, changing nothing.
    // True when every rule holds; otherwise logs the rule's number and a dump.
    bool check_workingset_integrity(int context) const;
    // 0, or the number of the first rule that fails.
    int check_workingset_integrity_imp() const;
    // Whether all instances of the code have the same parameter names; logs a report if not.
    bool check_parameter_sets(const Shader_code_key& key) const;
    void dump_workingset() const;
    void estimate_memory_consumption() const;
    // The texts the three functions above log.
    std::string parameter_set_report(const Shader_code_key& key) const;
    std::string dump_text() const;
    std::string memory_estimate_text() const;

    // Test access to the instances that share a code.
    const DETAIL::Code_users& get_code_users() const { return m_code_users; }
    const std::map<Shader_code_key, DETAIL::Shader_code_info>& get_code_infos() const { return m_code_infos; }

private:
    // Tests break the set's rules on purpose to see the integrity check name them.
    friend struct Working_set_test_access;

    void remove_keys(const std::vector<Shader_key>& keys);
    void refresh_values();
    void add_keys(const std::vector<Shader_key>& keys);
    DETAIL::Shader_info_ptr create_shader_info(const Shader_key& key);
    void match_parameters();

    std::map<Shader_key, DETAIL::Shader_info_ptr> m_shaders;
    DETAIL::Code_users m_code_users;
    std::map<Shader_code_key, DETAIL::Shader_code_info> m_code_infos;
    const TRAVERSE::Access_scene* m_current_scene = nullptr;
    std::uint32_t m_version = 0;
};

class Shader_working_set {
public:
    Shader_working_set() : m_imp(new Shader_working_set_imp) {}

    void update_shader_set(const TRAVERSE::Access_scene& scene);
    std::uint32_t get_version() const { return m_imp->get_version(); }
    // Both null when the key is not in the set or the instance has no parameters.
    std::pair<const Parameter_info*, const Parameter_info*> get_parameter_info(const Shader_key& key) const
    {
        return m_imp->get_parameter_info(key);
    }
    // Empties the set; the version stays.
    void clear_workingset() { m_imp->clear_workingset(); }
    Shader_working_set_imp& imp() { return *m_imp; }
    const Shader_working_set_imp& imp() const { return *m_imp; }

private:
    std::unique_ptr<Shader_working_set_imp> m_imp;
};

// Sets the constant flag of each parameter of one instance: true where every other instance of
// the scene with the same code has the same value.
void generate_parameter_constness_info(Parameter_info* begin, Parameter_info* end, const Shader_key& key,
                                       const TRAVERSE::Access_scene& scene);

// "<invalid>" for tag 0, else the name the transaction knows ("" for none or no transaction).
std::string Tag_name(DB::Tag tag, DB::Transaction* transaction);
// One line per node of the graph the tag heads: "(k)" the instance name and, for a function,
// " <" its declaration's name ">".
void format_shadergraph(std::ostream& out, DB::Tag tag, DB::Transaction* transaction);

} // namespace SHADERDB
} // namespace QV

#endif
