// An effect as the runtime sees it, as an indented XML-like text for diagnosis: parameters,
// techniques, passes, state assignments and the programs of each pass. Names and texts are
// written as the runtime gives them; program text goes into CDATA sections unchanged, or into
// files named after a prefix.
#ifndef HWRENDER_CGFX_CG_EXPLORE_H
#define HWRENDER_CGFX_CG_EXPLORE_H

#include "hwrender/cg/cg_runtime.h"

#include <string>

namespace QV {
namespace HWSHADER {

class Cg_explore {
public:
    void effect(std::string& out, unsigned level, CGeffect effect, const char* name) const;
    void technique(std::string& out, unsigned level, CGtechnique technique, const char* prefix) const;
    void stateassignment(std::string& out, unsigned level, CGstateassignment assignment, const char* prefix) const;
    void program(std::string& out, unsigned level, CGprogram program, const char* prefix) const;
    void param(std::string& out, unsigned level, CGparameter parameter) const;
    void leafparam(std::string& out, unsigned level, CGparameter parameter) const;
    void parameter(std::string& out, unsigned level, CGparameter parameter) const;
    void annotation(std::string& out, unsigned level, CGannotation annotation) const;
    void state(std::string& out, unsigned level, CGstate state) const;
    void indent(std::string& out, unsigned level) const;
};

} // namespace HWSHADER
} // namespace QV

#endif
