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

// Fuzzing keeps to pictures of a few million pixels so that memory stays within its limit;
// the load road's own limits are tested elsewhere.
const long long FUZZ_PIXELS = 1 << 22;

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
        if (w <= 0 || h <= 0 || z <= 0 || z > 16 || tw <= 0 || th <= 0 || w * h > FUZZ_PIXELS ||
            !ATTR::Type::sizeof_one(type))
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
