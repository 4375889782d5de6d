// The block a generated software shader reads a function leaf's inputs through. It stands
// apart from the leaf because the shading interface's header clashes with the math types some
// readers of the leaf include.
#ifndef SCENE_TRAVERSE_TRAVERSE_DATA_BLOCK_H
#define SCENE_TRAVERSE_TRAVERSE_DATA_BLOCK_H

#include "scene/traverse/traverse_func.h"

#include <qv/korvid_runtime.h>

#include <map>
#include <string>

namespace QV {
namespace TRAVERSE {

// The block a software shader reads its inputs through: by the shader's own parameter names,
// mapped to the function's where the shader names them differently.
class Leaf_data_block : public SHADER::Data_block {
public:
    explicit Leaf_data_block(const Leaf_func* leaf) : m_leaf(leaf) {}
    ~Leaf_data_block() override = default;
    // Null, with warning 50 and the error flag, for a parameter the leaf does not hold.
    void* get_field(const char* name) override;
    const void* get_field(const char* name) const;
    void set_result(const char* name) override { (void)name; }
    bool has_error() const { return m_error; }
    std::map<std::string, std::string>& names() { return m_names; }

private:
    const Leaf_func* m_leaf;
    std::map<std::string, std::string> m_names;
    mutable bool m_error = false;
};

} // namespace TRAVERSE
} // namespace QV

#endif
