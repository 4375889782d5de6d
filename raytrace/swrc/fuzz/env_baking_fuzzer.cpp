// An environment-baking job from untrusted bytes, as another host gives it. A sound input
// writes back to a form that reads to the same bytes; a stream that breaks off names no
// render data.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_env_baking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::SWRC::Env_baking_job job;
    (void)QV::SWRC::FUZZ::read_and_rewrite(data, size, &job);

    QV::SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    QV::SWRC::Env_baking_job direct;
    direct.deserialize(&in);
    if (!in.is_valid() && direct.get_render_data().is_valid())
        std::abort();
    return 0;
}
