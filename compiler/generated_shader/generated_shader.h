// The generated code of one back-end run, as the compiler hands it to the editor, the shader
// database and the programming interface: hardware code (a vertex and a fragment part) or
// software code (one part per file). The object owns its texts and holds one reference on the
// options it was generated with; extension texts are the generator's own constants (or belong
// to the plug-in shader an adapter wraps) and are never freed here.
#pragma once

#include "qv/generated_shader.h"

#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Generated_shader {
public:
    enum Code_type { HARDWARE = 0, SOFTWARE = 1 };

    Generated_shader() = default;
    Generated_shader(const Generated_shader&) = delete;
    Generated_shader& operator=(const Generated_shader&) = delete;
    // Releases the options.
    virtual ~Generated_shader();

    virtual int get_type() const = 0;
    // The language text; null when none was set.
    virtual const char* get_language_id() const;
    void set_language(const char* language);
    // Borrowed; null when there are none.
    VSDK::ICompiler_options* get_compilation_options() const { return m_options; }
    // Takes one reference on the new options (null allowed) and releases the old ones.
    void set_compilation_options(VSDK::ICompiler_options* options);

    // The code parts in order: their extensions (null when unknown) and texts (null outside).
    virtual int get_part_count() const = 0;
    virtual const char* get_part_extension(int index) const = 0;
    virtual const std::string* get_part_code(int index) const = 0;

private:
    std::string m_language;
    bool m_has_language = false;
    VSDK::ICompiler_options* m_options = nullptr;
};

class Software_shader : public Generated_shader {
public:
    int get_type() const override { return SOFTWARE; }

    void add_part(const char* extension, std::string code);
    int get_part_count() const override { return static_cast<int>(m_codes.size()); }
    const char* get_part_extension(int index) const override;
    const std::string* get_part_code(int index) const override;

    // The plug-in's own generated shader behind an adapter's result, borrowed; null for the
    // built-in back ends. The wrapper of the programming interface hands it out by its id.
    VSDK::IGenerated_shader* get_plugin_shader() const { return m_plugin_shader; }
    void set_plugin_shader(VSDK::IGenerated_shader* shader) { m_plugin_shader = shader; }

private:
    std::vector<const char*> m_extensions;
    std::vector<std::string> m_codes;
    VSDK::IGenerated_shader* m_plugin_shader = nullptr;
};

class Hardware_shader : public Generated_shader {
public:
    int get_type() const override { return HARDWARE; }

    void add_vertex_code(const char* extension, std::string code);
    void add_fragment_code(const char* extension, std::string code);

    // The vertex codes first, then the fragment codes: an effect, which is one text, is one
    // part.
    int get_part_count() const override { return static_cast<int>(m_vertex_codes.size() + m_fragment_codes.size()); }
    const char* get_part_extension(int index) const override;
    const std::string* get_part_code(int index) const override;

    const std::vector<std::string>& get_vertex_codes() const { return m_vertex_codes; }
    const std::vector<std::string>& get_fragment_codes() const { return m_fragment_codes; }

private:
    std::vector<const char*> m_vertex_extensions;
    std::vector<std::string> m_vertex_codes;
    std::vector<const char*> m_fragment_extensions;
    std::vector<std::string> m_fragment_codes;
};

} // namespace COMPILER
} // namespace QV
