/*
 * Writes the contents of a Cg effect as indented, XML-like text. Control runs down from effect():
 * parameters first, then techniques with their passes, state assignments and assigned programs.
 * The list methods take the first of a row of siblings, walk to its end and write nothing for
 * null. Output is appended to the caller's string, and no state is kept between calls. An effect
 * name given at the top travels down as a file prefix and moves the program texts into separate
 * files.
 */
#include "hwrender/cgfx/cg_explore.h"

#include "base/disk/file.h"

namespace QV {
namespace HWSHADER {

namespace {

// Appending a null char pointer to a std::string is undefined, so texts that the runtime may
// return as null pass through here.
const char* text_or_empty(const char* s) { return s ? s : ""; }

void write_file(const std::string& name, const char* text)
{
    DISK::File file(true);
    if (!file.open(name.c_str(), DISK::File::MODE_WRITE))
        return;
    file.writeline(text_or_empty(text));
    file.close();
}

// Classes not listed give "unknown", so the result is never null and can be appended directly.
const char* class_word(CGparameterclass cls)
{
    switch (cls) {
    case CG_PARAMETERCLASS_SCALAR:
        return "scalar";
    case CG_PARAMETERCLASS_VECTOR:
        return "vector";
    case CG_PARAMETERCLASS_MATRIX:
        return "matrix";
    case CG_PARAMETERCLASS_STRUCT:
        return "struct";
    case CG_PARAMETERCLASS_ARRAY:
        return "array";
    case CG_PARAMETERCLASS_SAMPLER:
        return "sampler";
    case CG_PARAMETERCLASS_OBJECT:
        return "object";
    default:
        return "unknown";
    }
}

} // namespace

void Cg_explore::indent(std::string& out, unsigned level) const { out.append(level, ' '); }

// The name serves as the attribute and, handed on unchanged, as the prefix of the program files. A
// null name shows as "not set" and keeps the program texts inline.
void Cg_explore::effect(std::string& out, unsigned level, CGeffect e, const char* name) const
{
    out += "<Effect name=\"";
    out += name ? name : "not set";
    out += "\">\n";
    leafparam(out, level + 1, cgGetFirstLeafEffectParameter(e));
    param(out, level + 1, cgGetFirstEffectParameter(e));
    technique(out, level + 1, cgGetFirstTechnique(e), name);
    out += "</Effect>\n";
}

void Cg_explore::technique(std::string& out, unsigned level, CGtechnique t, const char* prefix) const
{
    for (; t; t = cgGetNextTechnique(t)) {
        indent(out, level);
        out += "<Technique name=\"";
        out += text_or_empty(cgGetTechniqueName(t));
        out += "\" >\n";
        annotation(out, level + 1, cgGetFirstTechniqueAnnotation(t));
        for (CGpass p = cgGetFirstPass(t); p; p = cgGetNextPass(p)) {
            indent(out, level + 1);
            const char* name = cgGetPassName(p);
            out += "<Pass name=\"";
            out += name ? name : "not set";
            out += "\">\n";
            annotation(out, level + 2, cgGetFirstPassAnnotation(p));
            stateassignment(out, level + 2, cgGetFirstStateAssignment(p), prefix);
            indent(out, level + 1);
            out += "</Pass>\n";
        }
        indent(out, level);
        out += "</Technique>\n";
    }
}

// A program is written in full, one level deeper and ahead of its State element. For other state
// types just the name appears, without the assigned value.
void Cg_explore::stateassignment(std::string& out, unsigned level, CGstateassignment a, const char* prefix) const
{
    for (; a; a = cgGetNextStateAssignment(a)) {
        CGstate s = cgGetStateAssignmentState(a);
        // The type is tested first because a program value can be asked only of a program state.
        if (cgGetStateType(s) == CG_PROGRAM_TYPE)
            program(out, level + 1, cgGetProgramStateAssignmentValue(a), prefix);
        indent(out, level);
        out += "<State>";
        out += text_or_empty(cgGetStateName(s));
        out += "</State>\n";
    }
}

// With prefix "metal" and profile "arbvp1" the texts go to metal_source.txt and
// metal_assembly_arbvp1.txt, and the output holds just those names. Without a prefix they stand
// inline in CDATA sections, so that characters such as the less-than sign are not read as markup.
void Cg_explore::program(std::string& out, unsigned level, CGprogram p, const char* prefix) const
{
    if (!p)
        return;
    const char* profile = text_or_empty(cgGetProfileString(cgGetProgramProfile(p)));
    indent(out, level);
    out += "<Program profile=\"";
    out += profile;
    out += "\">\n";
    indent(out, level + 1);
    out += "<Source>\n";
    if (!prefix) {
        out += "<![CDATA[\n";
        out += text_or_empty(cgGetProgramString(p, CG_PROGRAM_SOURCE));
        out += "\n]]>";
    } else {
        indent(out, level + 2);
        // The name carries no profile, so programs written under one prefix share this file.
        const std::string file = std::string(prefix) + "_source.txt";
        out += file + "\n";
        write_file(file, cgGetProgramString(p, CG_PROGRAM_SOURCE));
    }
    indent(out, level + 1);
    out += "</Source>\n";
    // A program can exist uncompiled, for example under manual compilation, and then has no
    // assembly to show.
    if (cgIsProgramCompiled(p)) {
        indent(out, level + 1);
        out += "<Assembly>\n";
        if (!prefix) {
            out += "<![CDATA[\n";
            out += text_or_empty(cgGetProgramString(p, CG_COMPILED_PROGRAM));
            out += "\n]]>";
        } else {
            indent(out, level + 2);
            const std::string file = std::string(prefix) + "_assembly_" + profile + ".txt";
            out += file + "\n";
            write_file(file, cgGetProgramString(p, CG_COMPILED_PROGRAM));
        }
        indent(out, level + 1);
        out += " </Assembly>\n";
    }
    param(out, level + 1, cgGetFirstParameter(p, CG_PROGRAM));
    leafparam(out, level + 1, cgGetFirstLeafParameter(p, CG_PROGRAM));
    indent(out, level);
    out += "</Program>\n";
}

// Stays on one level: a struct or array is written as itself, without its members, which
// leafparam() reaches.
void Cg_explore::param(std::string& out, unsigned level, CGparameter p) const
{
    for (; p; p = cgGetNextParameter(p)) {
        indent(out, level);
        out += "<Parameter name=\"";
        out += text_or_empty(cgGetParameterName(p));
        out += "\">\n";
        parameter(out, level + 1, p);
        annotation(out, level + 1, cgGetFirstParameterAnnotation(p));
        indent(out, level);
        out += "</Parameter>\n";
    }
}

// The runtime's leaf walk descends into structs and arrays, so members appear here one by one.
// Annotations are left to param().
void Cg_explore::leafparam(std::string& out, unsigned level, CGparameter p) const
{
    for (; p; p = cgGetNextLeafParameter(p)) {
        indent(out, level);
        out += "<LeafParameter name=\"";
        out += text_or_empty(cgGetParameterName(p));
        out += "\">\n";
        parameter(out, level + 1, p);
        indent(out, level);
        out += "</LeafParameter>\n";
    }
}

// A float3 parameter gives Type float3, BaseType float and Class vector.
void Cg_explore::parameter(std::string& out, unsigned level, CGparameter p) const
{
    indent(out, level);
    out += std::string("<Type>") + cgGetTypeString(cgGetParameterType(p)) + "</Type>\n";
    indent(out, level);
    out += std::string("<BaseType>") + cgGetTypeString(cgGetParameterBaseType(p)) + "</BaseType>\n";
    indent(out, level);
    out += std::string("<Class>") + class_word(cgGetParameterClass(p)) + "</Class>\n";
    indent(out, level);
    out += std::string("<Semantic>") + text_or_empty(cgGetParameterSemantic(p)) + "</Semantic>\n";
}

// Writes the name and type of an annotation but not its values.
void Cg_explore::annotation(std::string& out, unsigned level, CGannotation a) const
{
    for (; a; a = cgGetNextAnnotation(a)) {
        indent(out, level);
        out += std::string("<Annotation name=\"") + text_or_empty(cgGetAnnotationName(a)) + "\" type=\"" +
               cgGetTypeString(cgGetAnnotationType(a)) + "\">\n";
        indent(out, level);
        out += "</Annotation>\n";
    }
}

// Lists state definitions rather than the assignments of a pass; effect() does not lead here.
void Cg_explore::state(std::string& out, unsigned level, CGstate s) const
{
    for (; s; s = cgGetNextState(s)) {
        indent(out, level);
        out += std::string("<State name=\"") + text_or_empty(cgGetStateName(s)) + "\">\n";
        indent(out, level);
        out += "</State>\n";
    }
}

} // namespace HWSHADER
} // namespace QV
