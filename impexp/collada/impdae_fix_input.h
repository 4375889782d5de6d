// Values some authoring tools write with another meaning than the shader builders expect,
// mended per tool: the corrector is chosen by the document's authoring_tool text, matched
// exactly; "default" changes nothing.
#ifndef IMPEXP_COLLADA_IMPDAE_FIX_INPUT_H
#define IMPEXP_COLLADA_IMPDAE_FIX_INPUT_H

#include <memory>
#include <string>

namespace QV {
namespace COLLADA {

class Input_corrector {
public:
    explicit Input_corrector(const std::string& name) : m_name(name) {}
    virtual ~Input_corrector() = default;
    const std::string& get_name() const { return m_name; }
    virtual float get_transparency(float transparency) const { return transparency; }

private:
    std::string m_name;
};

// The corrector of exactly that tool text, shared by all imports; null for a tool without
// one.
std::shared_ptr<const Input_corrector> create_corrector(const std::string& authoring_tool);

} // namespace COLLADA
} // namespace QV

#endif
