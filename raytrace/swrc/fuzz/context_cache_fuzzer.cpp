// A render-context cache announcement ('rccm') from another host: whatever arrives, the pool
// reports an id and makes no cache until the id is used; a destroy of that id leaves nothing
// live.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_context_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::SWRC::Context_cache_msg message;
    (void)QV::SWRC::FUZZ::read_and_rewrite(data, size, &message);

    QV::SWRC::Render_context_cache_pool pool(nullptr, 1);
    QV::SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    const std::uint64_t id = pool.create_object(QV::SWRC::Context_cache_msg::CLASS_ID, &in);
    if (pool.live_count() != 0)
        std::abort();
    pool.get(id);
    pool.destroy_object(id, true);
    if (pool.live_count() != 0 || pool.free_count() != 1)
        std::abort();
    // A withdrawn id is not known any more, and asking makes no cache.
    if (pool.get_known(id) || pool.live_count() != 0)
        std::abort();
    return 0;
}
