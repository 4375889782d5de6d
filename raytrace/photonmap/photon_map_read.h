// The reader of photon-map files ("qvGI"): a magic block, a header naming where the global
// and the caustic map lie, and per map a block of 20-byte photon records, little-endian. The
// system only reads such files. Every failure is logged with the file's path and answered
// with false, and the photons are then as they were: only a complete array replaces them.
#ifndef RAYTRACE_PHOTONMAP_PHOTON_MAP_READ_H
#define RAYTRACE_PHOTONMAP_PHOTON_MAP_READ_H

#include "raytrace/photonmap/photon_particle.h"

#include <vector>

namespace QV {
namespace DISK {
class File;
}
namespace PHOTONMAP {

enum ZR_Photon_map_type { ZR_PHOTON_MAP_GLOBAL = 0, ZR_PHOTON_MAP_CAUSTIC = 1 };

bool read(const char* path, ZR_Photon_map_type type, std::vector<Photon_particle>& photons);
// One map block at the file's position; path is only for messages.
bool pmap_read(DISK::File& file, const char* path, std::vector<Photon_particle>& photons);

// A file record as the reader converts it: position, exponent, mantissas, then polar and
// azimuth indexes of the normal and of the direction.
Photon_particle from_file_record(const unsigned char record[20]);

} // namespace PHOTONMAP
} // namespace QV

#endif
