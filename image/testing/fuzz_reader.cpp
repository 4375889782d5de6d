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
const long long MAX_TILE_READS = 256;

std::string input_path()
{
    // Removed when the search ends, so runs leave nothing behind.
    struct Input_file {
        std::string path = "/tmp/vesk_image_fuzz_" + std::to_string(::getpid());
        ~Input_file() { std::remove(path.c_str()); }
    };
    static const Input_file file;
    return file.path;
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
        // A renderer reads the tiles it needs, not every tile of a picture that may hold
        // billions of them: the reads are spread over the whole level, first and last tile
        // included, so the readers' bounds at the far edges are still reached.
        const long long across = (w + tw - 1) / tw, down = (h + th - 1) / th;
        const long long tiles = across * down * z;
        const long long reads = std::min(tiles, MAX_TILE_READS);
        for (long long k = 0; k < reads; ++k) {
            long long index = reads > 1 ? k * (tiles - 1) / (reads - 1) : 0;
            long long layer = index / (across * down), rest = index % (across * down);
            long long x = (rest % across) * tw, y = (rest / across) * th;
            Image_tile tile(static_cast<int>(tw), static_cast<int>(th), type, nullptr);
            image->read(&tile, static_cast<int>(x), static_cast<int>(y), static_cast<int>(layer), level);
        }
    }
    return 0;
}

} // namespace TESTING
} // namespace IMAGE
} // namespace QV
