// Feeds arbitrary bytes to the IES reader as a profile file, with several sampling setups.
#include "base/math/ies.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The profile lives in an anonymous in-memory file, named through its descriptor: the name
    // is the same in every run and every parallel job, so a fixed-seed search takes the same
    // path each time (a name with the process id would steer it through the reader's
    // comparisons), and nothing is left behind in /tmp.
    static const int fd = memfd_create("ies_fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = write(fd, data + done, size - done);
        if (written <= 0)
            return 0;
        done += static_cast<std::size_t>(written);
    }

    struct Setup {
        unsigned flags, degree, rx, ry;
    };
    const Setup setups[] = {{0, 1, 0, 0}, {1 | 4 | 8, 3, 0, 0}, {0, 3, 7, 5}, {1, 1, 33, 2}};
    for (const Setup& s : setups) {
        QV::VSDK::IVesk_light_profile_impl* profile =
            new QV::VSDK::IVesk_light_profile_impl(path.c_str(), s.flags, s.degree, s.rx, s.ry);
        unsigned rx = 0, ry = 0;
        profile->get_grid_resolution(rx, ry);
        const float* grid = profile->get_photometric_grid();
        if (grid) {
            volatile float sum = 0.0f;
            for (unsigned long k = 0; k < static_cast<unsigned long>(rx) * ry; ++k)
                sum = sum + grid[k];
        }
        float a, b, c, d;
        profile->get_range(a, b, c, d);
        for (float h : {-1.0f, 0.0f, 0.7f, 3.1f, 6.2f, 100.0f})
            for (float v : {0.0f, 1.0f, 2.0f, 3.14f})
                (void)profile->lookup(h, v, (rx & 1) != 0);
        profile->release();
    }
    return 0;
}
