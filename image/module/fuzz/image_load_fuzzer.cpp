// Any file through the load road: the content choice among all formats, the level set-up and
// the lazy read of every tile. The result is always a usable mipmap.
#include "base/log/testing/log_capture.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"

#include <unistd.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    static QV::SYSTEM::Access_module<QV::IMAGE::Image_module> images;
    // Removed when the search ends, so runs leave nothing behind.
    struct Input_file {
        std::string path = "/tmp/vesk_image_load_fuzz_" + std::to_string(::getpid());
        ~Input_file() { std::remove(path.c_str()); }
    };
    static const Input_file file;
    const std::string& path = file.path;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    QV::IMAGE::Mipmap* mipmap = nullptr;
    images->setup_from_file(path, &mipmap, false, nullptr);
    if (mipmap) {
        const QV::IMAGE::Miplevel* level = mipmap->get_miplevel(0);
        // Fuzzing keeps to a few million pixels; the load road itself allows more.
        if (level && static_cast<unsigned long long>(level->get_resolution_x()) * level->get_resolution_y() *
                             level->get_layers() <= (1u << 22)) {
            QV::IMAGE::Access_image access(mipmap, nullptr);
            access.load_all_tiles();
        }
        delete mipmap;
    }
    return 0;
}
