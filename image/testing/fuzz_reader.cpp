#include "image/testing/fuzz_reader.h"

#include "base/disk/file.h"
#include "image/core/image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace QV {
namespace IMAGE {
namespace TESTING {

namespace {

// Pictures of any size the plug-in takes are read, a tile at a time, as long as one tile and
// the plug-in's own copies of it stay well within the fuzzer's limit on one allocation:
// large pictures are where the readers' bounds matter.
const long long FUZZ_TILE_BYTES = 1LL << 26;

std::string input_path()
{
    static std::string path = "/tmp/vesk_image_fuzz_" + std::to_string(::getpid());
    return path;
}

} // namespace

int fuzz_reader(const Image_plugin& plugin, const std::uint8_t* data, std::size_t size)
{
    std::string path = input_path();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    char header[512];
    std::memset(header, 0, sizeof header);
    std::memcpy(header, data, std::min<std::size_t>(size, sizeof header));
    plugin.test(header, static_cast<long long>(size));

    std::unique_ptr<DISK::File> file(new DISK::File(true));
    if (!file->open(path.c_str(), DISK::File::MODE_READ))
        return 0;
    std::unique_ptr<Image_file> image(plugin.get_image_file(file.get()));
    if (!image)
        return 0;
    (void)file.release();
    Type_code type = image->get_format();
    int levels = std::min(image->get_miplevels(), 20);
    for (int level = 0; level < levels; ++level) {
        long long w = image->get_resolution_x(level), h = image->get_resolution_y(level);
        long long z = image->get_resolution_z(level);
        long long tw = std::min<long long>(image->get_tilesize_x(level), w);
        long long th = std::min<long long>(image->get_tilesize_y(level), h);
        const long long pixel = static_cast<long long>(ATTR::Type::sizeof_one(type));
        if (w <= 0 || h <= 0 || z <= 0 || z > 16 || tw <= 0 || th <= 0 || pixel <= 0 ||
            w * h > MAX_LEVEL_PIXELS || tw * th * pixel > FUZZ_TILE_BYTES)
            break;
        for (long long layer = 0; layer < z; ++layer)
            for (long long y = 0; y < h; y += th)
                for (long long x = 0; x < w; x += tw) {
                    Image_tile tile(static_cast<int>(tw), static_cast<int>(th), type, nullptr);
                    image->read(&tile, static_cast<int>(x), static_cast<int>(y), static_cast<int>(layer), level);
                }
    }
    return 0;
}

} // namespace TESTING
} // namespace IMAGE
} // namespace QV
