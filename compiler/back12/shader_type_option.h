// The kind of shader a request generates code for, as its "shader_type" option names it. A back
// end reads the option once per request into this record and consults the record from then on.
#pragma once

#include "compiler/vsdk/icompiler.h"

#include <string>

namespace QV {
namespace BACK12 {

struct Shader_type_option {
    // NONE when the option is absent, OTHER for a text that names no kind.
    enum Kind { NONE, GENERIC, SURFACE, LIGHT, ENVIRONMENT, VOLUME, DISPLACEMENT, LENS, OTHER };

    Kind kind = NONE;
    // The option's text as given; empty when it is absent.
    std::string text;

    static Shader_type_option read(const VSDK::ICompiler_options* options)
    {
        static const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"generic", GENERIC},         {"surface", SURFACE}, {"light", LIGHT},
                     {"environment", ENVIRONMENT}, {"volume", VOLUME},   {"displacement", DISPLACEMENT},
                     {"lens", LENS}};
        Shader_type_option result;
        const char* value = options ? options->get("shader_type") : nullptr;
        if (!value)
            return result;
        result.text = value;
        result.kind = OTHER;
        for (const auto& known : kinds)
            if (result.text == known.name)
                result.kind = known.kind;
        return result;
    }
};

} // namespace BACK12
} // namespace QV
