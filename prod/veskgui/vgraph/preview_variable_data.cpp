/*
 * Derives a preview record's fields from a variable's name and type, and keeps such records in a
 * map. Construction cuts the name down to what follows the last backslash and takes the root from
 * that; the member name is later what the name has beyond the root. The map makes a record on
 * first request, and synchronize drops those whose variable is gone. Invalidation only raises
 * flags on the records.
 */
#include "prod/veskgui/vgraph/preview_variable_data.h"

namespace QV {
namespace VGRAPH {

namespace {

std::string after_last_backslash(const std::string& name)
{
    const std::string::size_type slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

const VSDK::IType* skip_aliases(const VSDK::IType* type)
{
    // Alias chains are short and acyclic in practice; the bound keeps a hostile chain finite.
    for (int i = 0; type && type->is_alias() && i < 64; ++i)
        type = type->as_alias()->get_aliased_type();
    return type;
}

} // namespace

Preview_variable_data::Preview_variable_data(const std::string& variable, const VSDK::IType* t)
    : name(after_last_backslash(variable)),
      type(COMPILER::Itype_ref::share(const_cast<VSDK::IType*>(t))),
      root_name(root_of(name))
{
    // Aliases are skipped so that an alias of a matrix also starts on the shader output image; a
    // null type keeps IMAGE_COLOR.
    const VSDK::IType* resolved = skip_aliases(t);
    if (resolved && resolved->is_matrix())
        preview_image = IMAGE_SHADER_OUTPUT;
}

std::string Preview_variable_data::root_of(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return name;
    std::string::size_type start = 0;
    if (name[0] == '{') {
        const std::string::size_type close = name.find('}');
        if (close == std::string::npos)
            return name;
        // The search starts behind the brace, so a dot inside it does not end the root: "{a.b}.x"
        // gives "{a.b}".
        start = close + 1;
    }
    const std::string::size_type end = name.find_first_of(".[", start);
    return end == std::string::npos ? name : name.substr(0, end);
}

bool Preview_variable_data::has_children() const
{
    const VSDK::IType* resolved = skip_aliases(type.get());
    return is_group() || (resolved && (resolved->is_array() || resolved->is_struct()));
}

std::string Preview_variable_data::get_variable_member_name() const
{
    // Relies on root_name being a prefix of name, so whoever changes one has to change the other.
    if (name.size() <= root_name.size())
        return std::string();
    std::string member = name.substr(root_name.size());
    if (!member.empty() && member[0] == '.')
        member.erase(0, 1);
    return member;
}

Preview_variable_data* Preview_variable_data_map::get_data(const std::string& context,
                                                            const std::string& name,
                                                            const VSDK::IType* type)
{
    (void)context;
    // The key is the full name, backslash prefix included, while the record's own name is
    // stripped. The type counts only on creation: a later call with another type gets the record
    // as first made. The pointer lasts until that record is erased.
    Records::iterator found = m_records.find(name);
    if (found == m_records.end())
        found = m_records.emplace(name, Preview_variable_data(name, type)).first;
    return &found->second;
}

bool Preview_variable_data_map::has_data(const std::string& context, const std::string& name) const
{
    (void)context;
    return m_records.count(name) != 0;
}

Preview_variable_data* Preview_variable_data_map::find(const std::string& name)
{
    Records::iterator found = m_records.find(name);
    return found == m_records.end() ? nullptr : &found->second;
}

void Preview_variable_data_map::synchronize(
    const std::unordered_map<std::string, const VSDK::IType*>& variables)
{
    for (Records::iterator i = m_records.begin(); i != m_records.end();) {
        // Only the names are compared, and as a whole: a listed "base" does not keep "base.color".
        if (variables.count(after_last_backslash(i->first)))
            ++i;
        else
            i = m_records.erase(i);
    }
}

void Preview_variable_data_map::invalidate_preview_size()
{
    for (auto& record : m_records)
        record.second.invalidate_preview_size();
}

void Preview_variable_data_map::invalidate_textures()
{
    for (auto& record : m_records)
        record.second.invalidate_textures();
}

} // namespace VGRAPH
} // namespace QV
