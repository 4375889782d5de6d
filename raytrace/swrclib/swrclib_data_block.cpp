/*
 * Keeps pooled shader memory by a count and turns output names into checked places inside it. A
 * data block holds a layout and one counted reference: the layout sets how many bytes
 * alloc_shader_block asks the context for, and find_output takes an offset from the same layout
 * and tests it against the block actually held. get_field rests on find_output, so without a block
 * it gives null.
 */
#include "raytrace/swrclib/swrclib_data_block.h"

#include "scene/traverse/traverse_func.h"
#include "softshader/runtime/state_symbols.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace SWRCLIB {

// ---- Shader_block_ref

Shader_block_ref::Shader_block_ref(SWSHADER::Shader_block* block) : m_block(block)
{
    if (m_block)
        ++m_block->count;
}

Shader_block_ref::Shader_block_ref(const Shader_block_ref& other) : Shader_block_ref(other.m_block) {}

Shader_block_ref& Shader_block_ref::operator=(const Shader_block_ref& other)
{
    // Taken before the old one goes, so that assigning a holder to itself keeps its block.
    SWSHADER::Shader_block* block = other.m_block;
    if (block)
        ++block->count;
    reset();
    m_block = block;
    return *this;
}

Shader_block_ref::~Shader_block_ref()
{
    reset();
}

void Shader_block_ref::reset()
{
    // The count lives in the block itself, so copies of a reference share it: with two holders it
    // goes from 2 to 1 and nothing else happens, and the second reset brings it to 0 and gives the
    // block back. The pointer is cleared either way, so the destructor after a reset does not
    // count down twice.
    if (m_block && --m_block->count <= 0 && m_block->context)
        m_block->context->release_shader_block(m_block);
    m_block = nullptr;
}

ATTR::Type_code attribute_type_of(int runtime_type)
{
    switch (runtime_type) {
    case SOFTSHAD::Type_code::BOOL: return ATTR::TYPE_BOOLEAN;
    case SOFTSHAD::Type_code::INT: return ATTR::TYPE_INT32;
    case SOFTSHAD::Type_code::SCALAR: return ATTR::TYPE_SCALAR;
    case SOFTSHAD::Type_code::DSCALAR: return ATTR::TYPE_DSCALAR;
    case SOFTSHAD::Type_code::SPECTRUM: return ATTR::TYPE_SPECTRUM;
    case SOFTSHAD::Type_code::COLOR: return ATTR::TYPE_COLOR;
    case SOFTSHAD::Type_code::VECTOR2: return ATTR::TYPE_VECTOR2;
    case SOFTSHAD::Type_code::VECTOR3: return ATTR::TYPE_VECTOR3;
    case SOFTSHAD::Type_code::VECTOR4: return ATTR::TYPE_VECTOR4;
    case SOFTSHAD::Type_code::STRING: return ATTR::TYPE_STRING;
    default: return ATTR::TYPE_ILLEGAL;
    }
}

bool copy_input_parameter(const TRAVERSE::Leaf_func* function, const char* name, int runtime_type,
                          void* destination)
{
    const unsigned bytes = SWSHADER::Shader_context::get_type_size(SOFTSHAD::Type_code::Id(runtime_type));
    if (!function || !name || !destination || bytes == 0)
        return false;
    // The info pairs a byte offset with an attribute type. The type must match without conversion
    // and the whole value must fit: 12 bytes at offset 56 of a 64-byte block end at 68 and are
    // refused.
    const TRAVERSE::Leaf_func::Param_info* info = function->get_info_for_in_parameter(name);
    if (!info || info->second != attribute_type_of(runtime_type) || info->first < 0 || !function->m_data ||
        std::size_t(info->first) + bytes > function->m_data->size())
        return false;
    std::memcpy(destination, function->m_data->data() + info->first, bytes);
    return true;
}

// ---- built-in layout

int builtin_output_offset(const char* name, bool extended)
{
    Shader_eval builtin;
    builtin.extended = extended;
    return builtin.get_output_offset(name, false);
}

// ---- Swrclib_data_block

Swrclib_data_block::Swrclib_data_block(SWSHADER::Shader_context* context, const Shader_eval& eval)
    : m_context(context), m_eval(eval)
{
    alloc_shader_block();
}

Swrclib_data_block::~Swrclib_data_block() = default;

std::size_t Swrclib_data_block::block_size(const Shader_eval& eval)
{
    if (eval.builtin || !eval.function)
        return MIN_BLOCK_SIZE;
    return std::max<std::size_t>(std::size_t(MIN_BLOCK_SIZE), eval.function->get_output_size());
}

bool Swrclib_data_block::alloc_shader_block()
{
    const std::size_t needed = block_size(m_eval);
    if (m_block.is_valid() && m_block.get()->size >= needed)
        return true;
    // The old block goes back before the new one is asked for, so a refusal leaves no block at
    // all, and pointers taken from data() or get_field before this no longer hold.
    m_block.reset();
    if (!m_context)
        return false;
    SWSHADER::Shader_block* block = m_context->alloc_shader_block(needed);
    if (!block)
        return false;
    m_block = Shader_block_ref(block);
    return true;
}

void Swrclib_data_block::set_eval(const Shader_eval& eval)
{
    m_eval = eval;
    // Without a block the layout is just stored; the next alloc_shader_block sizes the memory for
    // it.
    if (m_block.is_valid())
        alloc_shader_block();
}

unsigned char* Swrclib_data_block::data() const
{
    return m_block.is_valid() ? static_cast<unsigned char*>(m_block.get()->data) : nullptr;
}

std::size_t Swrclib_data_block::size() const
{
    return m_block.is_valid() ? std::size_t(m_block.get()->size) : 0;
}

bool Swrclib_data_block::find_output(const char* name, std::size_t* offset, ATTR::Type_code* type,
                                     bool declared_names) const
{
    // A copy, so that a layout without a function is searched as built-in, as block_size treats
    // it, while m_eval stays as given.
    Shader_eval layout = m_eval;
    layout.builtin = layout.builtin || !layout.function;
    std::int32_t at = -1;
    ATTR::Type_code code = ATTR::TYPE_ILLEGAL;
    if (!layout.get_output_info(name, declared_names, &at, &code) || at < 0)
        return false;
    // Built-in outputs are read as colours of four floats; a function's as their own type.
    const std::size_t bytes = layout.builtin ? 16 : std::max<std::size_t>(1, ATTR::Type::sizeof_one(code));
    // Without a block size() is 0 and the test fails. In 4096 bytes a built-in output may start at
    // 4080 but not at 4084. The results are written after this, so a failed search leaves the
    // caller's values alone.
    if (std::uint64_t(at) + bytes > size())
        return false;
    *offset = std::size_t(at);
    *type = code;
    return true;
}

void* Swrclib_data_block::get_field(const char* name)
{
    std::size_t offset = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    return find_output(name, &offset, &type) ? data() + offset : nullptr;
}

const void* Swrclib_data_block::get_field(const char* name) const
{
    return const_cast<Swrclib_data_block*>(this)->get_field(name);
}

} // namespace SWRCLIB
} // namespace QV
