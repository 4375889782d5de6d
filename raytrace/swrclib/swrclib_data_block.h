// The output and parameter block a compiled shader writes into: a counted block of shader
// memory from the context's pool and the rule that finds an output by name in it. The built-in
// layout serves lights without a shader of their own ("result", "light_shadow" and, extended,
// "diffuse", "glossy", "specular", "sum", 16 bytes apart); otherwise the function leaf places
// its outputs. The block is never smaller than the function's outputs need, and an output that
// would reach past the block is not handed out.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_DATA_BLOCK_H
#define RAYTRACE_SWRCLIB_SWRCLIB_DATA_BLOCK_H

#include "base/attr/type.h"
#include "softshader/runtime/shader_context.h"
#include "softshader/runtime/shader_eval.h"

#include <qv/korvid_runtime.h>

#include <cstddef>

namespace QV {
namespace TRAVERSE {
class Leaf_func;
}
namespace SWRCLIB {

// What a block is laid out for; a layout without a function is the built-in one.
using SWSHADER::Shader_eval;

// One counted reference on a pooled shader block; the last one gives the block back.
class Shader_block_ref {
public:
    Shader_block_ref() = default;
    explicit Shader_block_ref(SWSHADER::Shader_block* block);
    Shader_block_ref(const Shader_block_ref& other);
    Shader_block_ref& operator=(const Shader_block_ref& other);
    ~Shader_block_ref();

    bool is_valid() const { return m_block != nullptr; }
    SWSHADER::Shader_block* get() const { return m_block; }
    void reset();

private:
    SWSHADER::Shader_block* m_block = nullptr;
};

class Swrclib_data_block : public SHADER::Data_block {
public:
    static constexpr std::size_t MIN_BLOCK_SIZE = 4096;

    // Takes a block of block_size(eval) bytes from the context's pool.
    Swrclib_data_block(SWSHADER::Shader_context* context, const Shader_eval& eval);
    Swrclib_data_block(const Swrclib_data_block&) = delete;
    Swrclib_data_block& operator=(const Swrclib_data_block&) = delete;
    ~Swrclib_data_block() override;

    // The bytes a block for the layout needs: 4096, or the function's outputs when larger.
    static std::size_t block_size(const Shader_eval& eval);

    // Takes a block when there is none, or a larger one when the layout outgrew it (the old
    // bytes are not kept); false when the pool refuses.
    bool alloc_shader_block();
    void release_shader_block() { m_block.reset(); }
    // A new layout; the block grows with it.
    void set_eval(const Shader_eval& eval);
    const Shader_eval& get_eval() const { return m_eval; }
    SWSHADER::Shader_context* get_context() const { return m_context; }

    void* get_field(const char* name) override;
    const void* get_field(const char* name) const;
    void set_result(const char*) override {}
    // The output's place and attribute type, checked against the block; false for a name
    // that matches nothing or an output that does not lie wholly inside the block.
    bool find_output(const char* name, std::size_t* offset, ATTR::Type_code* type) const
    {
        return find_output(name, offset, type, false);
    }
    // The same, a function's outputs named as declared when `declared_names` is set, else by
    // the names the generated code uses.
    bool find_output(const char* name, std::size_t* offset, ATTR::Type_code* type, bool declared_names) const;

    bool is_valid() const { return m_block.is_valid(); }
    unsigned char* data() const;
    std::size_t size() const;

private:
    SWSHADER::Shader_context* m_context;
    Shader_eval m_eval;
    Shader_block_ref m_block;
};

// The attribute type a runtime type code is stored as; TYPE_ILLEGAL for codes without one.
ATTR::Type_code attribute_type_of(int runtime_type);

// Copies input parameter `name` of the function into destination when it has the runtime
// type asked for and lies inside the function's parameter block.
bool copy_input_parameter(const TRAVERSE::Leaf_func* function, const char* name, int runtime_type,
                          void* destination);

// The offset of a built-in output, or -1; the four extended ones only when extended.
int builtin_output_offset(const char* name, bool extended);

} // namespace SWRCLIB
} // namespace QV

#endif
