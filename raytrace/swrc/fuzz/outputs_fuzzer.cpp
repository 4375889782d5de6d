// Frame-buffer outputs from untrusted bytes. A sound input gives outputs whose colour outputs
// lead, whose value types index the type table and whose sizes add up.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_framebuffer_outputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::SWRC;
    Framebuffer_outputs outputs;
    if (!FUZZ::read_and_rewrite(data, size, &outputs))
        return 0;
    uint64_t total = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const int32_t type = outputs.get_type_id(i);
        if (type < 0 || type >= OUTPUT_TYPE_COUNT || (type == OUTPUT_COLOR) != (i < outputs.get_num_color_outputs()))
            std::abort();
        if (outputs.get_variable(i).kind == Output_variable::NAMED && !outputs.get_variable(i).name)
            std::abort();
        total += outputs.get_output_size(i);
    }
    if (total != outputs.get_output_size())
        std::abort();
    (void)outputs.contains_result_output();
    return 0;
}
