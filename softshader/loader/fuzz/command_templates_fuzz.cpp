// The host's compiler command template. Whatever it holds, the words come out with every
// value inserted whole: a value's blanks and quotes never make further words.
#include "softshader/loader/compiler_command.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QV::SOFTSHAD::Placeholder_values values;
    values.shader_name = "a b 'c\" %S %T > x";
    values.source_file = "/t/s p.cpp";
    values.library_file = "/t/l.so";
    values.log_file = "/t/o.log";
    values.temp_dir = "/t";
    std::string command(reinterpret_cast<const char*>(data), size);
    QV::SOFTSHAD::Command_line line;
    std::string error;
    if (QV::SOFTSHAD::parse_command_template(command, values, line, error)) {
        if (line.argv.empty() || line.argv[0].empty())
            std::abort();
        (void)line.to_text();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
