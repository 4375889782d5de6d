#include "scene/traverse/traverse_func.h"

namespace QV {
namespace TRAVERSE {

namespace {

// Bytes of one component of the value's type: 0 for struct and array nodes.
std::uint64_t component_size(const ATTR::Type& type)
{
    return ATTR::Type::get_info(type.get_code()).component_size;
}

} // namespace

Type_value_iterator::Type_value_iterator(DB::Tag declaration, DB::Transaction* transaction,
                                         Position position, char* block, Traversal traversal,
                                         Site site)
    : m_block(block), m_traversal(traversal), m_site(site)
{
    if (declaration.is_valid() && transaction) {
        const unsigned int class_id = transaction->get_class_id(declaration);
        if (class_id == FUNCDECL::Function_decl::CLASS_ID) {
            const FUNCDECL::Function_decl* decl =
                m_function_decl.set_access(declaration, transaction);
            if (decl && !m_function_decl.is_empty_stand_in())
                m_set = site == INPUTS ? &decl->get_input() : &decl->get_output();
        } else if (class_id == MATERIAL::Material_decl::CLASS_ID && site == INPUTS) {
            const MATERIAL::Material_decl* decl =
                m_material_decl.set_access(declaration, transaction);
            if (decl && !m_material_decl.is_empty_stand_in())
                m_set = &decl->get_input();
        }
    }
    start(position);
}

Type_value_iterator::Type_value_iterator(const Type_value_iterator& other)
    : m_block(other.m_block), m_offset(other.m_offset), m_traversal(other.m_traversal),
      m_site(other.m_site), m_function_decl(other.m_function_decl),
      m_material_decl(other.m_material_decl), m_set(other.m_set), m_types(other.m_types)
{
}

Type_value_iterator& Type_value_iterator::operator=(const Type_value_iterator& other)
{
    if (this != &other) {
        // The set lives in the element both handles pin, so the positions stay valid.
        m_function_decl = other.m_function_decl;
        m_material_decl = other.m_material_decl;
        m_block = other.m_block;
        m_offset = other.m_offset;
        m_traversal = other.m_traversal;
        m_site = other.m_site;
        m_set = other.m_set;
        m_types = other.m_types;
    }
    return *this;
}

void Type_value_iterator::start(Position position)
{
    m_offset = 0;
    if (!m_set) {
        m_types = ATTR::Attribute_set_type_iterator();
        return;
    }
    const ATTR::Attribute_set::Attributes& attributes = m_set->get_attributes();
    m_types = ATTR::Attribute_set_type_iterator(
        position == BEGIN ? attributes.begin() : attributes.end(), &attributes,
        m_traversal == TOP_LEVEL);
}

std::uint64_t Type_value_iterator::get_offset() const
{
    const ATTR::Type* type = m_types.operator->();
    if (!type)
        return m_offset;
    if (m_traversal == TOP_LEVEL)
        return ATTR::layout::align_up(m_offset, type->align_all());
    if (type->get_arraysize() == 0 && type->get_code() != ATTR::TYPE_ARRAY)
        return ATTR::layout::align_up(m_offset, 8);
    return ATTR::layout::align_up(m_offset, component_size(*type));
}

Type_value_iterator& Type_value_iterator::operator++()
{
    const ATTR::Type* type = m_types.operator->();
    if (!type)
        return *this;
    if (m_traversal == TOP_LEVEL) {
        const std::uint64_t alignment = type->align_all();
        m_offset = ATTR::layout::align_up(m_offset, alignment) +
                   ATTR::layout::align_up(type->sizeof_all(), alignment);
    } else if (type->get_arraysize() == 0 && type->get_code() != ATTR::TYPE_ARRAY) {
        m_offset = ATTR::layout::align_up(m_offset, 8) + ATTR::DYNAMIC_ARRAY_SLOT_SIZE;
    } else if (const std::uint64_t size = component_size(*type)) {
        const std::uint64_t count = ATTR::Type::get_info(type->get_code()).components;
        m_offset = ATTR::layout::align_up(m_offset, size) + size * count * type->get_arraysize();
    }
    ++m_types;
    // The type iterator finds the next attribute's first type when it is looked at; looking
    // now keeps positions comparable and keeps a nested walk from passing over it.
    m_types.operator->();
    return *this;
}

Type_value_iterator Type_value_iterator::operator++(int)
{
    Type_value_iterator before(*this);
    ++*this;
    return before;
}

} // namespace TRAVERSE
} // namespace QV
