// The options of a code request that every back end reads, decoded once when its generator is
// set up; the writers consult this record and never go back to the option texts, whose keys a
// misspelling would silently miss. Options only one back end knows stay in that back end's
// own set-up.
#pragma once

#include "compiler/back12/shader_type_option.h"
#include "compiler/vsdk/icompiler.h"

#include <cstring>
#include <string>

namespace QV {
namespace BACK12 {

struct Request_options {
    // "shader_type": the kind the code is generated as.
    Shader_type_option shader_type;
    // "real_shader_type": the kind of the node the code stands for when it is generated as
    // another kind (a light drawn as a surface, say); NONE when the request does not say.
    Shader_type_option real_shader_type;
    // "shader_name": the shader of the unit to write; empty for its first one.
    std::string shader_name;
    // "primary_output": the output (with selections) the pixel colour is read from; empty
    // when the request names none.
    std::string primary_output;
    // "user_copyright": a text for the head of the listing; empty for none.
    std::string user_copyright;
    // "debug" set to "true".
    bool debug = false;

    static Request_options read(const VSDK::ICompiler_options* options)
    {
        Request_options result;
        result.shader_type = Shader_type_option::read(options, "shader_type");
        result.real_shader_type = Shader_type_option::read(options, "real_shader_type");
        auto text = [options](const char* key) -> std::string {
            const char* value = options ? options->get(key) : nullptr;
            return value ? value : "";
        };
        result.shader_name = text("shader_name");
        result.primary_output = text("primary_output");
        result.user_copyright = text("user_copyright");
        result.debug = text("debug") == "true";
        return result;
    }
};

} // namespace BACK12
} // namespace QV
