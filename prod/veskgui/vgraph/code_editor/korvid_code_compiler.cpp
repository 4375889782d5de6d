/*
 * Compiles the editor's file and hands back the error texts, keeping the compiled source so that a
 * repeat on the same path only reloads it.
 */
#include "prod/veskgui/vgraph/code_editor/korvid_code_compiler.h"

namespace QV {
namespace VGRAPH {

Korvid_code_compiler::Korvid_code_compiler(COMPILER::Korvid_source_compiler* compiler) : m_compiler(compiler) {}

std::vector<std::string> Korvid_code_compiler::compile(const std::string& path)
{
    if (!m_compiler)
        return {"No Korvid compiler is available to compile '" + path + "'"};
    if (m_source && m_source->get_path() == path) {
        m_source->reload();
    } else {
        // The first call and a change of path come here; reset() then drops the source held
        // before.
        COMPILER::Korvid_source_info info;
        m_compiler->compile_file(path, info);
        m_source.reset(new COMPILER::Compiled_korvid_source(path, std::move(info), m_compiler));
    }
    std::vector<std::string> messages;
    for (const COMPILER::Korvid_message& error : m_source->get_info().errors)
        messages.push_back(error.text);
    return messages;
}

} // namespace VGRAPH
} // namespace QV
