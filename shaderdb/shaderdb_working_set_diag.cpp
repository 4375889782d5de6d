// Debugging aids of the working set: an integrity check naming the first broken rule, a check
// that all instances of one code have the same parameters, a dump and a memory estimate.
#include "shaderdb/shaderdb_working_set.h"

#include "db/core/access.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_log.h"

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <locale>
#include <sstream>

namespace QV {
namespace SHADERDB {

using DETAIL::Shader_code_info;
using DETAIL::Shader_info;

// The result is a std::string in all cases, so callers can stream it without testing for null.
std::string Tag_name(DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid())
        return "<invalid>";
    if (!transaction)
        return "";
    const char* name = transaction->tag_to_name(tag);
    return name ? name : "";
}

// The transaction is used without a null test, so a caller must have one; parameter_set_report
// calls this only while a current scene is set. Nodes are numbered from 1 in the order in which
// the iterator delivers them.
void format_shadergraph(std::ostream& out, DB::Tag tag, DB::Transaction* transaction)
{
    int number = 0;
    for (Shadergraph_iterator it(tag, transaction); !it.at_end(); it.next()) {
        const DB::Tag node = it.get_tag();
        out << "(" << ++number << ")" << get_shader_inst_name(transaction, node);
        // The class is tested before the element is opened as a function, because a graph may hold
        // nodes of other classes; those get their instance name alone.
        if (transaction->get_class_id(node) == FUNCTION::Function::CLASS_ID) {
            DB::Access<FUNCTION::Function> function(node, transaction);
            if (function.get_ptr()) {
                // A function without a valid declaration, or whose declaration has no name, still
                // gets its brackets and prints " <>".
                const char* name = function->get_decl().is_valid() ? transaction->tag_to_name(function->get_decl())
                                                                    : nullptr;
                out << " <" << (name ? name : "") << ">";
            }
        }
        out << "\n";
    }
}

namespace {

// Code infos whose instances were all removed stay, so that a code that comes back starts
// from its stored constants; they are part of normal operation, not a broken rule.
bool has_users(const DETAIL::Code_users& users, const Shader_code_key& key)
{
    return users.find(key) != users.end();
}

} // namespace

// Checks run from cheap counts, through the links between the containers, to the parameters of
// each code, and the first failure ends them. Later steps lean on earlier ones: lists are indexed
// only after their sizes were found equal. The returned numbers identify the rule in the log, so
// each return needs its own.
int Shader_working_set_imp::check_workingset_integrity_imp() const
{
    // Each code in use needs at least one instance, so codes without users must not be counted.
    // With 3 instances and 5 code infos of which 2 have users, the test compares 3 with 2 and
    // passes.
    std::size_t used_codes = 0;
    for (const auto& code : m_code_infos)
        if (has_users(m_code_users, code.first))
            ++used_codes;
    if (m_shaders.size() < used_codes)
        return 1689;
    if (!m_shaders.empty() && m_code_infos.empty())
        return 1692;
    // The multimap is sorted by code key, so entries of one code are neighbours and a new code
    // starts wherever the key differs from the one before. Keys A, A, B give 2. The test for begin
    // comes first because std::prev may not be applied there.
    std::size_t distinct = 0;
    for (auto it = m_code_users.begin(); it != m_code_users.end(); ++it) {
        if (it == m_code_users.begin() || it->first != std::prev(it)->first)
            ++distinct;
        const Shader_info& info = *it->second;
        if (it->first != info.m_code_key)
            return 1705;
        auto found = m_shaders.find(info.m_shader_key);
        if (found == m_shaders.end())
            return 1707;
        // Compares addresses, not contents: both containers must share one object, or a flag
        // changed through one of them would not show in the other.
        if (found->second.get() != &info)
            return 1709;
    }
    // used_codes counts codes with both users and an info, distinct counts codes with users. They
    // differ when a code has instances but no info: users of A and B with an info for A alone give
    // 1 and 2.
    if (!m_code_users.empty() && used_codes != distinct)
        return 1718;
    for (const auto& code : m_code_infos) {
        auto range = m_code_users.equal_range(code.first);
        // Besides passing over unused codes, this protects the next statement, which dereferences
        // the first entry of the range.
        if (range.first == range.second)
            continue;
        // The first instance serves as the reference. Comparing the others with it is enough,
        // since instances that equal the same reference also equal each other.
        const std::vector<Parameter_info>& first = range.first->second->m_parameters;
        for (auto it = range.first; it != range.second; ++it) {
            const std::vector<Parameter_info>& other = it->second->m_parameters;
            if (other.size() != first.size())
                return 1742;
            for (std::size_t i = 0; i < first.size(); ++i) {
                if (other[i].m_name != first[i].m_name)
                    return 1747;
                if (other[i].m_node_number != first[i].m_node_number)
                    return 1748;
                if (other[i].m_is_constant != first[i].m_is_constant)
                    return 1749;
                // Values must agree only where the flag is set; parameters that are not constant
                // may differ between instances.
                if (first[i].m_is_constant && other[i].m_value != first[i].m_value)
                    return 1752;
            }
        }
        const Shader_code_info& info = code.second;
        // The flags are already known to be the same in all instances of this code, so counting
        // those of the first is enough. Flags 1, 0, 1 call for two indexes and two values.
        std::size_t set_flags = 0;
        for (const Parameter_info& parameter : first)
            set_flags += parameter.m_is_constant ? 1 : 0;
        if (set_flags != info.m_constant_indexes.size())
            return 1763;
        // With both lists as long as the flag count, the loop below can use one position for both
        // of them.
        if (set_flags != info.m_constant_values.size())
            return 1764;
        for (std::size_t i = 0; i < info.m_constant_indexes.size(); ++i) {
            const std::int32_t index = info.m_constant_indexes[i];
            // The sign is tested before the cast, as a negative index would turn into a huge
            // unsigned number. For indexes 0 and 2, the second stored value is then compared with
            // the parameter at position 2.
            if (index < 0 || static_cast<std::size_t>(index) >= first.size())
                return 1768;
            if (info.m_constant_values[i] != first[static_cast<std::size_t>(index)].m_value)
                return 1770;
        }
    }
    return 0;
}

// The context only appears in the log message, where it tells apart the places that call the
// check.
bool Shader_working_set_imp::check_workingset_integrity(int context) const
{
    const int code = check_workingset_integrity_imp();
    if (code == 0)
        return true;
    QV_SHDB_ERROR(17, "(%d) Shader_workingset integrity error %d", context, code);
    dump_workingset();
    return false;
}

// An empty text means there is nothing to report, which covers a code without instances as well as
// one whose instances all match; check_parameter_sets turns both into true. Names are compared
// position by position, so the same names in another order count as a mismatch.
std::string Shader_working_set_imp::parameter_set_report(const Shader_code_key& key) const
{
    auto range = m_code_users.equal_range(key);
    if (range.first == range.second)
        return std::string();
    const Shader_info& reference = *range.first->second;
    const std::size_t n = reference.m_parameters.size();
    const Shader_info* bug = nullptr;
    // The loop condition tests bug because the break in the name loop leaves only that inner loop.
    // The report therefore describes the first instance that differs from the reference.
    for (auto it = std::next(range.first); it != range.second && !bug; ++it) {
        const std::vector<Parameter_info>& other = it->second->m_parameters;
        if (other.size() != n) {
            bug = it->second.get();
            break;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (other[i].m_name != reference.m_parameters[i].m_name) {
                bug = it->second.get();
                break;
            }
    }
    if (!bug)
        return std::string();
    std::ostringstream out;
    // The classic locale keeps numbers free of digit grouping, whatever global locale the
    // application has set.
    out.imbue(std::locale::classic());
    out << "Parameter set non-matchable ";
    // Names and graphs can be read only through the scene's transaction. Without a scene this part
    // is left out, but the keys and the parameter table still follow.
    if (m_current_scene) {
        DB::Transaction* transaction = m_current_scene->get_transaction();
        out << "\nref:'";
        format_shadergraph(out, reference.m_shader_key.get_shader_tag(), transaction);
        out << "'tag_" << reference.m_shader_key.get_shader_tag().get_uint() << "\nbug:'";
        format_shadergraph(out, bug->m_shader_key.get_shader_tag(), transaction);
        out << "'tag_" << bug->m_shader_key.get_shader_tag().get_uint();
    }
    out << " code:'" << (key.get_graph_key().is_present() ? key.get_graph_key().c_str() : "") << "' paramkey:'"
        << (key.get_parameter_key().is_present() ? key.get_parameter_key().c_str() : "") << "'\n";
    const std::size_t m = bug->m_parameters.size();
    out << "    Ref parameters(" << n << ") - bug parameters(" << m << "):\n";
    // Runs to the longer of the two lists and leaves the missing side blank: 2 reference names
    // against 3 give three rows, the last with no reference name.
    for (std::size_t i = 0; i < std::max(n, m); ++i)
        out << "        " << i << " " << (i < n ? reference.m_parameters[i].m_name : std::string()) << " - \t"
            << (i < m ? bug->m_parameters[i].m_name : std::string()) << "\n";
    return out.str();
}

bool Shader_working_set_imp::check_parameter_sets(const Shader_code_key& key) const
{
    const std::string report = parameter_set_report(key);
    if (report.empty())
        return true;
    // The report is passed as an argument, not as the format, so a percent sign in a shader or
    // parameter name is printed as it is.
    QV_SHDB_ERROR(15, "%s", report.c_str());
    return false;
}

// Writes one line per entry of the code users, so instances that share a code stand next to each
// other. Codes without users show up only in the count at the top.
std::string Shader_working_set_imp::dump_text() const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "Shader_working_set " << m_version << "\n\n";
    out << "  shaders    : " << m_shaders.size() << "\n";
    out << "  shader code: " << m_code_infos.size() << "\n";
    DB::Transaction* transaction = m_current_scene ? m_current_scene->get_transaction() : nullptr;
    for (const auto& entry : m_code_users) {
        const Shader_code_key& code = entry.first;
        const Shader_info& info = *entry.second;
        // A width set by setw holds for the next item only, hence its repetition; longer numbers
        // are printed in full.
        out << "shc(" << std::setw(3) << code.get_declaration().get_uint();
        if (code.get_graph_key().is_present())
            out << "<" << code.get_graph_key().c_str() << ">";
        if (code.get_parameter_key().is_present())
            out << "[" << code.get_parameter_key().c_str() << "]";
        out << ")";
        const TRAVERSE::Leaf_id leaf = info.m_shader_key.get_leaf_id();
        out << " shk(" << std::setw(3) << info.m_shader_key.get_shader_tag().get_uint() << " " << std::setw(3)
            << static_cast<std::int32_t>(leaf.m_assembly) << "." << std::setw(3)
            << static_cast<std::int32_t>(leaf.m_index) << ")";
        out << " param(" << info.m_parameters.size() << ")[";
        // One digit per parameter in list order: param(3)[101] has its first and third parameters
        // constant.
        for (const Parameter_info& parameter : info.m_parameters)
            out << (parameter.m_is_constant ? '1' : '0');
        out << "]";
        // A dump also follows a failed integrity check, so an entry may lack its code info; the
        // version is then omitted.
        auto found = m_code_infos.find(code);
        if (found != m_code_infos.end())
            out << " g:" << found->second.m_version;
        if (transaction)
            out << " '" << Tag_name(code.get_declaration(), transaction) << "' '"
                << Tag_name(info.m_shader_key.get_shader_tag(), transaction) << "'";
        else
            out << " .";
        out << "\n";
    }
    out << "\n";
    return out.str();
}

void Shader_working_set_imp::dump_workingset() const
{
    const std::string text = dump_text();
    QV_SHDB_LOG(stat(SYSTEM::M_SHDB, LOG::ILogger::REND, "%s", text.c_str()));
}

namespace {

// Counts heap bytes only, with one more for the terminating null: a capacity of 31 gives 32, one
// of 15 gives 0.
std::size_t name_bytes(const std::string& name)
{
    // Texts up to the inline capacity live in the string object itself.
    return name.capacity() > 15 ? name.capacity() + 1 : 0;
}

} // namespace

// Adds up entry sizes and the heap blocks they own, using capacities because reserved space is
// occupied too. The map nodes' own links are not included, so the sum is an estimate.
std::string Shader_working_set_imp::memory_estimate_text() const
{
    std::size_t instance_bytes = 0;
    for (const auto& entry : m_shaders) {
        const Shader_info& info = *entry.second;
        instance_bytes += sizeof(entry) + sizeof(Shader_info) + info.m_code_key.dynamic_memory_consumption() +
                          info.m_parameters.capacity() * sizeof(Parameter_info);
        for (const Parameter_info& parameter : info.m_parameters)
            instance_bytes += parameter.m_value.dynamic_memory_consumption() + name_bytes(parameter.m_name);
    }
    std::size_t code_bytes = 0;
    // The instances these entries point to were counted above; here only the entry and its copy of
    // the key are added.
    for (const auto& entry : m_code_users)
        code_bytes += sizeof(entry) + entry.first.dynamic_memory_consumption();
    std::size_t info_bytes = 0;
    for (const auto& entry : m_code_infos) {
        const Shader_code_info& info = entry.second;
        info_bytes += sizeof(entry) + entry.first.dynamic_memory_consumption() +
                      info.m_constant_values.capacity() * sizeof(Leaf_parameter_value) +
                      info.m_constant_indexes.capacity() * sizeof(std::int32_t);
        for (const Leaf_parameter_value& value : info.m_constant_values)
            info_bytes += value.dynamic_memory_consumption();
    }
    const std::size_t total = instance_bytes + code_bytes + info_bytes;
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const std::string dashes(63, '-');
    out << dashes << "\n";
    // A MByte is 1000000 bytes here, so 2500000 Bytes print as 2.5 MBytes. The detour through
    // float rounds large totals to about seven digits.
    out << "Shader_working_set memory estimate: " << total << " Bytes ("
        << static_cast<double>(static_cast<float>(total)) / 1000000.0 << " MBytes)\n";
    out << "  shader instances: " << m_shaders.size() << " = " << instance_bytes << " Bytes.\n";
    out << "  code: " << m_code_users.size() << " = " << code_bytes << " Bytes.\n";
    out << "  code info: " << m_code_infos.size() << " = " << info_bytes << " Bytes.\n";
    out << dashes << "\n";
    return out.str();
}

void Shader_working_set_imp::estimate_memory_consumption() const
{
    const std::string text = memory_estimate_text();
    QV_SHDB_LOG(vstat(SYSTEM::M_SHDB, LOG::ILogger::REND, "%s", text.c_str()));
}

} // namespace SHADERDB
} // namespace QV
