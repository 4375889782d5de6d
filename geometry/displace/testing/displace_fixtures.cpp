/*
 * Implements a displacement source answered from two maps and shaders with predictable output. A
 * lookup that finds nothing returns false and leaves the caller's structure as it was. Each shader
 * finds its targets by field name in the output block and skips a field the block does not give.
 */
#include "geometry/displace/testing/displace_fixtures.h"

#include <cstring>

namespace QV {
namespace DISPLACE_TEST {

bool Table_source::get_function(unsigned int material, Function* function)
{
    auto found = m_functions.find(material);
    if (found == m_functions.end())
        return false;
    *function = found->second;
    return true;
}

bool Table_source::get_out_parameter(const Function&, const char* name, Output* output)
{
    auto found = m_outputs.find(name);
    if (found == m_outputs.end())
        return false;
    *output = found->second;
    return true;
}

void Constant_shader::main(SOFTSHAD::State*, SOFTSHAD::Data_block* outputs)
{
    // The count may be at most 3, the size of m_value, and the field needs room for all of it: 12
    // bytes for three floats.
    if (void* result = outputs->get_field("result"))
        std::memcpy(result, m_value, sizeof(float) * size_t(m_count));
    if (m_write_normal)
        if (void* normal = outputs->get_field("displacement_normal"))
            std::memcpy(normal, m_normal, sizeof m_normal);
}

void Height_shader::main(SOFTSHAD::State* state, SOFTSHAD::Data_block* outputs)
{
    const float h = m_height(state->get_vector3(SOFTSHAD::State_sym::POINT),
                             state->get_vector3(SOFTSHAD::State_sym::NORMAL));
    if (void* result = outputs->get_field("result"))
        std::memcpy(result, &h, sizeof h);
}

void Filling_shader::main(SOFTSHAD::State*, SOFTSHAD::Data_block* outputs)
{
    // The fill has to come first, because "result" may lie within the filled bytes and its value
    // would be overwritten.
    if (void* all = outputs->get_field("all"))
        std::memset(all, 1, m_bytes);
    if (void* result = outputs->get_field("result"))
        std::memcpy(result, &m_value, sizeof m_value);
}

} // namespace DISPLACE_TEST
} // namespace QV
