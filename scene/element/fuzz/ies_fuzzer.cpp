// Reads arbitrary bytes as an IES file into a light profile's photometric grid, samples it
// over its whole range and beyond, and sends the grid through its stream and back.
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "scene/element/lightprofile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        QV::LOG::Vsdk_log::init();
        QV::LOG::vsdk_log->set_severity_limit(1u << QV::LOG::SEV_FATAL);
        return true;
    }();
    (void)quiet;
    // An anonymous in-memory file under a name that is the same in every run, so that a
    // fixed-seed search takes the same path each time and nothing is left in /tmp.
    static const int fd = memfd_create("scene_ies_fuzz", 0);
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
    const Setup setups[] = {{2, 1, 0, 0}, {1 | 4 | 8, 3, 0, 0}, {6, 3, 9, 5}};
    for (const Setup& s : setups) {
        std::unique_ptr<QV::LIGHTPROFILE::Lightprofile_photometric_grid> grid(
            QV::LIGHTPROFILE::create_photometric_grid_from_ies(path, s.flags, s.degree, s.rx, s.ry));
        float phi_min, phi_max, theta_min, theta_max;
        grid->get_angle_range(phi_min, phi_max, theta_min, theta_max);
        volatile float sum = 0.0f;
        for (int i = -2; i <= 34; ++i)
            for (int j = -2; j <= 18; ++j)
                sum = sum + grid->sample(phi_min + (phi_max - phi_min) * float(i) / 32.0f,
                                         theta_min + (theta_max - theta_min) * float(j) / 16.0f,
                                         (i & 1) != 0);
        if (!std::isfinite(grid->sample(0.5f, 1.0f, false)))
            abort();

        QV::SERIAL::Buffer_serializer writer;
        grid->serialize(&writer);
        QV::LIGHTPROFILE::Lightprofile_photometric_grid again;
        QV::SERIAL::Buffer_deserializer reader(nullptr);
        if (!reader.deserialize(&again, writer.get_buffer(), writer.get_buffer_size()))
            abort();
    }
    return 0;
}
