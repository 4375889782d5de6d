// The kind of shader a request names in one of its options ("shader_type" unless told). A back
// end reads the option once per request into this record and consults the record from then on.
#pragma once

#include "compiler/vsdk/icompiler.h"
#include "compiler/vsdk/shader_kinds.h"

#include <string>

namespace QV {
namespace BACK12 {

struct Shader_type_option {
    // NONE when the option is absent, OTHER for a text that names no kind.
    enum Kind { NONE, GENERIC, SURFACE, LIGHT, ENVIRONMENT, VOLUME, DISPLACEMENT, LENS, OTHER };

    Kind kind = NONE;
    // The option's text as given; empty when it is absent.
    std::string text;

    static Shader_type_option read(const VSDK::ICompiler_options* options, const char* key = "shader_type")
    {
        static const Kind kinds[VSDK::SHADER_KIND_COUNT] = {GENERIC, SURFACE,      LIGHT, ENVIRONMENT,
                                                             VOLUME,  DISPLACEMENT, LENS};
        Shader_type_option result;
        const char* value = options ? options->get(key) : nullptr;
        if (!value)
            return result;
        result.text = value;
        const int known = VSDK::find_shader_kind(value);
        result.kind = known < 0 ? OTHER : kinds[known];
        return result;
    }
};

} // namespace BACK12
} // namespace QV
