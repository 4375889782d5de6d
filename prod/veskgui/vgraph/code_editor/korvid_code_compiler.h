// What the built-in code editor's Compile runs: the file compiled by the editor's Korvid
// compiler into a compiled source of the editor's own, so that trial compiles leave the
// classes made from the file as they are until the file is reloaded.
//
//   Korvid_code_compiler compiler(node_class->get_source()->get_compiler());
//   run_code_editor(parent, path, class_name, &compiler, geometry);
#ifndef PROD_VESKGUI_VGRAPH_CODE_EDITOR_KORVID_CODE_COMPILER_H
#define PROD_VESKGUI_VGRAPH_CODE_EDITOR_KORVID_CODE_COMPILER_H

#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"
#include "shadergraph/model/korvid_source.h"

#include <memory>

namespace QV {
namespace VGRAPH {

class Korvid_code_compiler : public Code_compiler
{
public:
    // compiler is not owned; without one every compile reports that it cannot compile.
    explicit Korvid_code_compiler(COMPILER::Korvid_source_compiler* compiler);

    // The printed text of every error of compiling the file afresh, in order.
    std::vector<std::string> compile(const std::string& path) override;

private:
    COMPILER::Korvid_source_compiler* m_compiler;
    std::unique_ptr<COMPILER::Compiled_korvid_source> m_source;
};

} // namespace VGRAPH
} // namespace QV

#endif
