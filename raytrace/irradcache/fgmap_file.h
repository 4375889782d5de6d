// Final-gather map files ("qvFG"): a 32-byte magic block, a 64-byte options block beginning
// "qvFH" with a flag and a version (0 or 1), a 24-byte block with the point count and, from
// byte 120, 104-byte point records (position, normal, an RGB irradiance, a gradient block and
// a radius), little-endian. The system reads them into cache points of value dimension 3; the
// writer is for tests and tools.
#ifndef RAYTRACE_IRRADCACHE_FGMAP_FILE_H
#define RAYTRACE_IRRADCACHE_FGMAP_FILE_H

#include "raytrace/irradcache/ic_particle.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace DISK {
class File;
}
namespace ICMAP {

constexpr std::size_t FG_RECORD_BYTES = 104;
constexpr std::size_t FG_DATA_OFFSET = 120;

// Reads the 32-byte magic block at the file's position: true when it begins "qvFG".
bool check_zr_fgheader(DISK::File& file);
// Reads the options and size blocks after the magic: the point count, 0 on any failure.
std::uint32_t check_file(DISK::File& file, const char* name, bool* flag_differs, int* version);
// The whole map after check_zr_fgheader. A count the file cannot hold is refused before the
// lists are sized; a record cut short leaves the lists sized to the count with what was read.
bool load_zr_fgmap(DISK::File& file, const char* name, std::vector<IC_particle>& points,
                   std::vector<float>& values);
// A version-0 gradient block (three world vectors) into the tangent-frame form of version 1.
void convert_grad(unsigned char record[FG_RECORD_BYTES]);
bool save_zr_fgmap(DISK::File& file, const char* name, const std::vector<IC_particle>& points,
                   const std::vector<float>& values);

} // namespace ICMAP
} // namespace QV

#endif
