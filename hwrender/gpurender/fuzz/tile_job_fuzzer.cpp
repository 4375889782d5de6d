// The tile job as another host receives it, and the tiles another host sends back. The first
// byte chooses: even reads a job, which must read back to the same bytes; odd hands the rest to
// a job of two 8x4 canvases in 4x4 tiles as fragment 0 or 1's remote result, which must write
// only that fragment's rectangle, and nothing or whole tiles of the right size and type.
#include "hwrender/gpurender/hw_tile_job.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "image/core/access_canvas.h"
#include "scene/render/render_target.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace QV;

bool untouched_outside(const RENDER::Memory_render_target& target, int x0)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x >= x0 && x < x0 + 4)
                continue;
            float c[4];
            target.get_tile(0, 0, 0)->get_pixel(x, y, c);
            if (c[0] < 0.49f || c[0] > 0.51f)
                return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 1) == 0) {
        SERIAL::Buffer_deserializer in(nullptr);
        HWRC::Render_tile_job_hwrc job;
        const bool whole = in.deserialize(&job, data, size);
        if (job.get_canvases().size() * 33 > size)
            __builtin_trap();
        if (!whole)
            return 0;
        SERIAL::Buffer_serializer out;
        job.serialize(&out);
        if (out.get_buffer_size() != size)
            __builtin_trap();
        for (uint64_t i = 0; i < job.get_num_tiles() && i < 64; ++i) {
            const HWRC::Tile_params p = job.compute_tile_params(i);
            const HWRC::Canvas_wrapper_hwrc& c = job.get_canvases()[0];
            if (p.x < 0 || p.y < 0 || p.width < 0 || p.height < 0 || p.x + p.width > c.width ||
                p.y + p.height > c.height)
                __builtin_trap();
        }
        return 0;
    }
    RENDER::Memory_render_target first(8, 4, ATTR::TYPE_RGBA), second(8, 4, ATTR::TYPE_COLOR);
    IMAGE::Access_canvas a(first.get_canvas(0)), b(second.get_canvas(0));
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            first.get_tile(0, 0, 0)->set_pixel(x, y, grey);
            second.get_tile(0, 0, 0)->set_pixel(x, y, grey);
        }
    std::vector<HWRC::Canvas_wrapper_hwrc> canvases(2);
    for (int i = 0; i < 2; ++i) {
        HWRC::Canvas_wrapper_hwrc& c = canvases[i];
        c.canvas = i == 0 ? &a : &b;
        c.name = i == 0 ? "result" : "second";
        c.width = 8;
        c.height = 4;
        c.tile_width = 4;
        c.tile_height = 4;
        c.tile_columns = 2;
        c.tile_rows = 1;
        c.type = i == 0 ? ATTR::TYPE_RGBA : ATTR::TYPE_COLOR;
    }
    HWRC::Render_tile_job_hwrc job(canvases, false, DB::Tag(1));
    const uint64_t index = (mode >> 1) & 1;
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    job.receive_remote_result(&in, nullptr, index, 2);
    if (!untouched_outside(first, int(index) * 4) || !untouched_outside(second, int(index) * 4))
        __builtin_trap();
    return 0;
}
