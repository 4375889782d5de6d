/*
 * Keeps the set of shader instances in step with a scene and decides, for instances that share
 * code, which parameters have the same value in all of them and so count as constant. An update
 * collects the scene's keys, compares them with the stored ones, drops, refreshes and adds
 * instances, and then matches parameters. Instances are held by shader key and also grouped by
 * code key; a record per code keeps the constant indexes, their values and a version that rises
 * when either changes. generate_parameter_constness_info makes the same kind of decision for a
 * single instance directly from the scene, without the stored set.
 */
#include "shaderdb/shaderdb_working_set.h"

#include "db/core/access.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb_collect_shaders.h"

#include <algorithm>
#include <iterator>

namespace QV {
namespace SHADERDB {

using DETAIL::Shader_code_info;
using DETAIL::Shader_info;
using DETAIL::Shader_info_ptr;

Shader_working_set_imp::~Shader_working_set_imp()
{
    clear_workingset();
}

void Shader_working_set_imp::clear_workingset()
{
    m_code_users.clear();
    m_shaders.clear();
    m_code_infos.clear();
}

// Returns a half-open range into the stored list, or two nulls when the key is unknown or has no
// parameters. The pointers do not own anything and must be fetched again after an update, which
// may replace or drop the instance.
std::pair<const Parameter_info*, const Parameter_info*>
Shader_working_set_imp::get_parameter_info(const Shader_key& key) const
{
    auto found = m_shaders.find(key);
    if (found == m_shaders.end() || found->second->m_parameters.empty())
        return std::make_pair(nullptr, nullptr);
    const std::vector<Parameter_info>& parameters = found->second->m_parameters;
    return std::make_pair(parameters.data(), parameters.data() + parameters.size());
}

Shader_code_key Shader_working_set_imp::get_code_key(const Shader_key& key) const
{
    auto found = m_shaders.find(key);
    return found == m_shaders.end() ? Shader_code_key() : found->second->m_code_key;
}

// 0 means the code is unknown. Matching raises the version of each code in use to at least 1, so a
// caller can compare a remembered number to see whether constants have changed.
std::uint32_t Shader_working_set_imp::get_code_version(const Shader_code_key& key) const
{
    auto found = m_code_infos.find(key);
    return found == m_code_infos.end() ? 0 : found->second.m_version;
}

void Shader_working_set_imp::update_shader_set(const TRAVERSE::Access_scene& scene)
{
    // Borrowed for the length of this call; the helpers below dereference it, so they must run
    // before it is reset at the end.
    m_current_scene = &scene;
    ++m_version;
    std::set<Shader_key> collected;
    DETAIL::Shader_set_receiver receiver(&collected);
    DETAIL::collect_shaders(receiver, scene);

    std::vector<Shader_key> added;
    if (!m_shaders.empty()) {
        std::vector<Shader_key> removed;
        // Both sequences are in ascending key order, so one pass finds the differences. With A, C,
        // D stored and B, C collected, A is removed, B is added, C is kept, and D is removed by
        // the loop after this one.
        auto have = m_shaders.begin();
        for (const Shader_key& key : collected) {
            while (have != m_shaders.end() && have->first < key)
                removed.push_back((have++)->first);
            if (have != m_shaders.end() && have->first == key)
                ++have;
            else
                added.push_back(key);
        }
        for (; have != m_shaders.end(); ++have)
            removed.push_back(have->first);
        // Removal waits until the walk is over, because erasing entries during it would invalidate
        // the iterator.
        remove_keys(removed);
        // An instance keeps its shader key when a declaration it uses, upstream or its own, is
        // stored again; its code key then changes, and the code made before is stale. Such an
        // instance starts over under its new code.
        std::vector<Shader_key> rekeyed;
        // Keys are gathered first for the same reason: remove_keys erases from the map being
        // iterated.
        for (const auto& entry : m_shaders)
            if (Shader_code_key(entry.first, scene) != entry.second->m_code_key)
                rekeyed.push_back(entry.first);
        remove_keys(rekeyed);
        // Runs after the removals and before the additions, so it touches just the instances that
        // stay; new ones read their values when they are created.
        refresh_values();
        if (!rekeyed.empty()) {
            // The two lists cannot overlap, since a rekeyed instance was stored before and an
            // added one was not. Sorting restores key order for the merged list.
            added.insert(added.end(), rekeyed.begin(), rekeyed.end());
            std::sort(added.begin(), added.end());
        }
    } else {
        added.assign(collected.begin(), collected.end());
    }
    add_keys(added);
    // Has to come last, as it compares the final values of all instances.
    match_parameters();
    m_current_scene = nullptr;
}

void Shader_working_set_imp::remove_keys(const std::vector<Shader_key>& keys)
{
    for (const Shader_key& key : keys) {
        auto found = m_shaders.find(key);
        if (found == m_shaders.end())
            continue;
        Shader_info& info = *found->second;
        if (info.m_has_user) {
            // Several instances can have the same code key, so the stored iterator is used to
            // erase just this one's entry. The info is still held by m_shaders here, which keeps
            // the reference usable until the erase below.
            m_code_users.erase(info.m_user);
            info.m_has_user = false;
        }
        m_shaders.erase(found);
    }
}

void Shader_working_set_imp::refresh_values()
{
    for (auto& entry : m_shaders) {
        DETAIL::Parameter_value_updater updater(&entry.second->m_parameters);
        collect_leaf_parameters(updater, entry.first, *m_current_scene);
    }
}

Shader_info_ptr Shader_working_set_imp::create_shader_info(const Shader_key& key)
{
    Shader_info_ptr info(new Shader_info);
    info->m_shader_key = key;
    info->m_code_key = Shader_code_key(key, *m_current_scene);
    // Without a declaration there is no code to bind parameters of; all such instances share
    // the empty code key, so they share its empty parameter list too.
    if (info->m_code_key == Shader_code_key())
        return info;
    DETAIL::Parameter_array_receiver receiver(&info->m_parameters);
    collect_leaf_parameters(receiver, key, *m_current_scene);
    return info;
}

void Shader_working_set_imp::add_keys(const std::vector<Shader_key>& keys)
{
    for (const Shader_key& key : keys) {
        Shader_info_ptr info = create_shader_info(key);
        // An info already stored under this key is replaced, and its entry among the code's users
        // goes with it, so that it no longer takes part in matching.
        auto previous = m_shaders.find(key);
        if (previous != m_shaders.end()) {
            if (previous->second->m_has_user)
                m_code_users.erase(previous->second->m_user);
            previous->second->m_has_user = false;
            previous->second = info;
        } else {
            m_shaders.emplace(key, info);
        }
        // The iterator is kept so that remove_keys can later erase exactly this entry.
        info->m_user = m_code_users.emplace(info->m_code_key, info);
        info->m_has_user = true;
        auto code = m_code_infos.find(info->m_code_key);
        if (code == m_code_infos.end()) {
            m_code_infos.emplace(info->m_code_key, Shader_code_info());
            continue;
        }
        // A new instance of known code starts with the decision already made for it: constant
        // indexes 0 and 2 mark its first and third parameters. When that decision stands,
        // match_parameters writes no flags, so they have to be right beforehand.
        for (std::int32_t index : code->second.m_constant_indexes)
            if (index >= 0 && static_cast<std::size_t>(index) < info->m_parameters.size())
                info->m_parameters[static_cast<std::size_t>(index)].m_is_constant = true;
    }
}

namespace {

// Used when the set of constant parameters is unchanged. Indexes and values are parallel lists;
// values that differ are overwritten, and the result tells the caller to raise the version.
bool compare_and_update_constants(Shader_code_info& code, const std::vector<Parameter_info>& reference)
{
    bool changed = false;
    for (std::size_t i = 0; i < code.m_constant_indexes.size() && i < code.m_constant_values.size(); ++i) {
        const std::size_t index = static_cast<std::size_t>(code.m_constant_indexes[i]);
        if (index < reference.size() && reference[index].m_value != code.m_constant_values[i]) {
            code.m_constant_values[i] = reference[index].m_value;
            changed = true;
        }
    }
    return changed;
}

void store_constant_values(Shader_code_info& code, const std::vector<Parameter_info>& reference,
                           const std::vector<char>& flags)
{
    // Both lists are rebuilt together, so entry i of one belongs to entry i of the other. Flags 1,
    // 0, 1 give the indexes 0 and 2 with the values found there.
    code.m_constant_values.clear();
    code.m_constant_indexes.clear();
    for (std::size_t i = 0; i < flags.size() && i < reference.size(); ++i) {
        if (!flags[i])
            continue;
        code.m_constant_values.push_back(reference[i].m_value);
        code.m_constant_indexes.push_back(static_cast<std::int32_t>(i));
    }
}

} // namespace

// Works through one group of equal code keys at a time, with the group's first instance as
// reference. A parameter remains constant while each other instance agrees with the reference:
// values (1, 5) and (1, 7) leave the first constant and the second not. An instance alone in its
// group has all its parameters constant.
void Shader_working_set_imp::match_parameters()
{
    std::vector<char> flags;
    for (auto group = m_code_users.begin(); group != m_code_users.end();) {
        auto group_end = m_code_users.upper_bound(group->first);
        const std::vector<Parameter_info>& reference = group->second->m_parameters;
        const std::size_t n = reference.size();
        flags.assign(n, 1);
        for (auto it = std::next(group); it != group_end; ++it) {
            const std::vector<Parameter_info>& other = it->second->m_parameters;
            // Lists can differ in length; only positions present in both are compared.
            const std::size_t common = std::min(n, other.size());
            for (std::size_t i = 0; i < common; ++i)
                if (flags[i] && other[i].m_value != reference[i].m_value)
                    flags[i] = 0;
        }
        Shader_code_info& code = m_code_infos[group->first];
        // Version 0 means that nothing has been decided for this code yet, so the full branch
        // below runs even if the flags happen to agree.
        bool same_decision = code.m_version != 0;
        std::size_t constants = 0;
        for (std::size_t i = 0; same_decision && i < n; ++i) {
            same_decision = (flags[i] != 0) == reference[i].m_is_constant;
            constants += flags[i] ? 1 : 0;
        }
        // Constants stored for a list of another length are decided again.
        same_decision = same_decision && constants == code.m_constant_indexes.size();
        if (same_decision) {
            // The same parameters are constant as before, but their common value may have moved,
            // for example from 1 to 2 in all instances; that alone also raises the version.
            if (compare_and_update_constants(code, reference))
                ++code.m_version;
        } else {
            // The new flags go to each instance whose list has the reference's length, which keeps
            // the group in agreement for the next comparison.
            for (auto it = group; it != group_end && n != 0; ++it) {
                std::vector<Parameter_info>& parameters = it->second->m_parameters;
                if (parameters.size() != n)
                    continue;
                for (std::size_t i = 0; i < n; ++i)
                    parameters[i].m_is_constant = flags[i] != 0;
            }
            store_constant_values(code, reference, flags);
            ++code.m_version;
        }
        group = group_end;
    }
}

void Shader_working_set::update_shader_set(const TRAVERSE::Access_scene& scene)
{
    // The implementation stores a pointer to the scene it is given; this local copy outlives that
    // use.
    const TRAVERSE::Access_scene copy(scene);
    m_imp->update_shader_set(copy);
}

namespace {

// The class is checked before the element is opened as a function. Anything else gives an invalid
// tag, which add_shader below treats as no match.
DB::Tag function_declaration(DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid() || !transaction || transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return DB::Tag();
    DB::Access<FUNCTION::Function> function(tag, transaction);
    return function.get_ptr() ? DB::Tag(function->get_decl()) : DB::Tag();
}

// Compares every instance of the reference's code with the reference's values.
class Shader_code_recv : public DETAIL::Shader_receiver {
public:
    // Flags, parameters and scene are borrowed and must outlive the receiver, and `begin` must
    // have at least as many entries as there are flags.
    Shader_code_recv(const Shader_key& key, const Shader_code_key& code_key, DB::Tag declaration,
                     const Parameter_info* begin, std::vector<char>* flags, const TRAVERSE::Access_scene& scene)
        : m_key(key), m_code_key(code_key), m_declaration(declaration), m_begin(begin), m_flags(flags),
          m_scene(scene)
    {
    }

    void add_shader(const Shader_key& key) override
    {
        if (key == m_key)
            return;
        DB::Transaction* transaction = m_scene.get_transaction();
        // Comparing declarations is a test made before the code key is built, so instances of
        // other declarations are dismissed early.
        const DB::Tag declaration = function_declaration(key.get_shader_tag(), transaction);
        if (!declaration.is_valid() || declaration != m_declaration)
            return;
        // The candidate's key is built in the same form as the reference's: from the instance and
        // the scene when the reference has a parameter key, otherwise from the shader tag alone.
        // Keys of different forms could not be compared.
        const Shader_code_key code_key = m_code_key.get_parameter_key().is_present()
                                             ? Shader_code_key(key, m_scene)
                                             : Shader_code_key(key.get_shader_tag(), transaction);
        if (code_key != m_code_key)
            return;
        m_values.clear();
        DETAIL::Parameter_value_receiver receiver(&m_values);
        collect_leaf_parameters(receiver, key, m_scene);
        // Flags only go from 1 to 0, so the order in which instances arrive does not affect the
        // result.
        for (std::size_t i = 0; i < m_flags->size() && i < m_values.size(); ++i)
            if ((*m_flags)[i] && m_values[i] != m_begin[i].m_value)
                (*m_flags)[i] = 0;
    }

private:
    Shader_key m_key;
    Shader_code_key m_code_key;
    DB::Tag m_declaration;
    const Parameter_info* m_begin;
    std::vector<char>* m_flags;
    const TRAVERSE::Access_scene& m_scene;
    std::vector<Leaf_parameter_value> m_values;
};

} // namespace

// The range must hold the leaf parameters of `key` in collection order, since other instances are
// compared by position. A null or reversed range is ignored. All flags start at 1, so without
// another instance of the same code each parameter is marked constant.
void generate_parameter_constness_info(Parameter_info* begin, Parameter_info* end, const Shader_key& key,
                                       const TRAVERSE::Access_scene& scene)
{
    if (!begin || end < begin)
        return;
    const TRAVERSE::Access_scene copy(scene);
    const Shader_code_key code_key(key, copy);
    const DB::Tag declaration = function_declaration(key.get_shader_tag(), copy.get_transaction());
    std::vector<char> flags(static_cast<std::size_t>(end - begin), 1);
    Shader_code_recv receiver(key, code_key, declaration, begin, &flags, copy);
    DETAIL::collect_shaders(receiver, copy);
    for (std::size_t i = 0; i < flags.size(); ++i)
        begin[i].m_is_constant = flags[i] != 0;
}

} // namespace SHADERDB
} // namespace QV
