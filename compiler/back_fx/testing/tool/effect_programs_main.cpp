// Prints the programs of an effect file with its effect-only blocks taken out, as glslang's
// HLSL front end reads them; for tests outside C++ (the person tests of the exports).
//
//   effect_programs wood.fx > wood.hlsl
#include "compiler/back_fx/testing/fx_program_check.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: effect_programs <effect file>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "effect_programs: can not read [" << argv[1] << "]\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::cout << QV::GEN_FX::TESTING::effect_programs(text.str());
    return 0;
}
