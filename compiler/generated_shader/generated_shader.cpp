/*
 * Keeps each part's extension and text at the same position in two parallel vectors, which the add
 * methods grow together and the getters read by index. Hardware code has one such pair per stage,
 * joined by the getters into a single numbering.
 */
#include "compiler/generated_shader/generated_shader.h"

namespace QV {
namespace COMPILER {

Generated_shader::~Generated_shader()
{
    if (m_options)
        m_options->release();
}

const char* Generated_shader::get_language_id() const
{
    return m_has_language ? m_language.c_str() : nullptr;
}

void Generated_shader::set_language(const char* language)
{
    // The flag tells an empty language from none: "" reads back as "", null as null.
    m_has_language = language != nullptr;
    m_language = language ? language : "";
}

void Generated_shader::set_compilation_options(VSDK::ICompiler_options* options)
{
    // The new reference comes first: if both pointers are the same object and this is its last
    // reference, releasing first would destroy it.
    if (options)
        options->reference();
    if (m_options)
        m_options->release();
    m_options = options;
}

void Software_shader::add_part(const char* extension, std::string code)
{
    m_extensions.push_back(extension);
    m_codes.push_back(std::move(code));
}

const char* Software_shader::get_part_extension(int index) const
{
    return index >= 0 && index < get_part_count() ? m_extensions[index] : nullptr;
}

const std::string* Software_shader::get_part_code(int index) const
{
    // The pointer leads into the vector, so a later add_part can leave it dangling.
    return index >= 0 && index < get_part_count() ? &m_codes[index] : nullptr;
}

void Hardware_shader::add_vertex_code(const char* extension, std::string code)
{
    m_vertex_extensions.push_back(extension);
    m_vertex_codes.push_back(std::move(code));
}

void Hardware_shader::add_fragment_code(const char* extension, std::string code)
{
    m_fragment_extensions.push_back(extension);
    m_fragment_codes.push_back(std::move(code));
}

const char* Hardware_shader::get_part_extension(int index) const
{
    const int vertex_parts = static_cast<int>(m_vertex_extensions.size());
    if (index < 0 || index >= get_part_count())
        return nullptr;
    // With two vertex parts and one fragment part, index 2 reads fragment entry 2 - 2 = 0.
    return index < vertex_parts ? m_vertex_extensions[static_cast<size_t>(index)]
                                : m_fragment_extensions[static_cast<size_t>(index - vertex_parts)];
}

const std::string* Hardware_shader::get_part_code(int index) const
{
    const int vertex_parts = static_cast<int>(m_vertex_codes.size());
    if (index < 0 || index >= get_part_count())
        return nullptr;
    return index < vertex_parts ? &m_vertex_codes[static_cast<size_t>(index)]
                                : &m_fragment_codes[static_cast<size_t>(index - vertex_parts)];
}

} // namespace COMPILER
} // namespace QV
