/*
 * Turns a photon-map file into photons. The path is opened, the file's magic and header are
 * checked, and the offset of the wanted map is taken from the header. The open file then goes to
 * the block reader, which checks two more magics, a version and a photon count before it converts
 * the records. Control leaves at the first check that fails. The lookup tables behind the
 * conversion are built on first use and shared by later calls.
 */
#include "raytrace/photonmap/photon_map_read.h"
#include "base/math/math_module.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cmath>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace QV {
namespace PHOTONMAP {
namespace {

// Twelve bytes of position, one exponent, three mantissas and four direction indexes: 12 + 1 + 3 +
// 4 = 20.
const std::size_t RECORD_BYTES = 20;

// Polar and azimuth tables of the file's 8-bit direction indexes and the channel scale of its
// signed exponent, filled once.
struct Reader_tables {
    float cos_theta[256], sin_theta[256], cos_phi[256], sin_phi[256];
    float scale[256]; // 2^(e - 8), indexed by e + 128
    Reader_tables()
    {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < 256; ++i) {
            // The polar step is pi/256, so index 0 is +z, 128 lies on the equator and 255 stops
            // one step short of -z.
            const double theta = i * pi / 256.0;
            // The azimuth step is 2 pi/255 from -pi, so indexes 0 and 255 both give the -x side.
            const double phi = i * 2.0 * pi / 255.0 - pi;
            cos_theta[i] = static_cast<float>(std::cos(theta));
            sin_theta[i] = static_cast<float>(std::sin(theta));
            cos_phi[i] = static_cast<float>(std::cos(phi));
            sin_phi[i] = static_cast<float>(std::sin(phi));
            // Index 129, which is exponent 1, gives 2^-7, so a mantissa of 128 becomes 1.0.
            scale[i] = static_cast<float>(std::ldexp(1.0, i - 128 - 8));
        }
    }
};

const Reader_tables& tables()
{
    // A function-local static is built once even when several threads arrive together, and the
    // reference stays valid afterwards.
    static const Reader_tables t;
    return t;
}

// The format must take one string, or two when second is given. Without a log module the message
// is dropped, and the caller still returns false.
void error(int number, const char* format, const char* path, const char* second = nullptr)
{
    if (!LOG::mod_log)
        return;
    if (second)
        LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, number, format, path, second);
    else
        LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, number, format, path);
}

void error_u(int number, const char* format, const char* path, unsigned value)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, number, format, path, value);
}

// Widening each byte before its shift keeps the top byte out of a signed int's sign bit. Reading
// bytewise also makes the result independent of the host's byte order and of p's alignment: 14 00
// 00 00 (hex) gives 20.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

float le_float(const unsigned char* p)
{
    const std::uint32_t bits = le32(p);
    float f;
    // Copying the bits avoids reading an integer through a float pointer; 00 00 80 3F in the file
    // becomes 1.0.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A short read and a negative result both differ from count, so either is a failure.
bool read_exactly(DISK::File& file, void* buffer, std::uint64_t count)
{
    return file.read(buffer, count) == static_cast<std::int64_t>(count);
}

// Spherical to Cartesian with z as the polar axis. Polar 0 gives +z whatever the azimuth; polar
// 128 with azimuth 0 gives about (-1, 0, 0).
Vector3f file_direction(unsigned char polar, unsigned char azimuth)
{
    const Reader_tables& t = tables();
    return Vector3f(t.sin_theta[polar] * t.cos_phi[azimuth], t.sin_theta[polar] * t.sin_phi[azimuth],
                    t.cos_theta[polar]);
}

} // namespace

Photon_particle from_file_record(const unsigned char record[20])
{
    const Reader_tables& t = tables();
    Photon_particle p;
    p.position = Vector3f(le_float(record), le_float(record + 4), le_float(record + 8));
    // The exponent byte is signed, so it is shifted into 0..255 before it indexes the table: byte
    // 0xFF is -1, index 127, scale 2^-9.
    const float s = t.scale[static_cast<unsigned char>(static_cast<signed char>(record[12]) + 128)];
    const Vector3f power(record[13] * s, record[14] * s, record[15] * s);
    // The power is encoded again because the photon keeps its exponent in another form: mantissa
    // 128 with file exponent 1 is 1.0, which is stored as mantissa 128 and exponent 129.
    encode_power(power, p.power);
    p.normal = MATH::to_packed_vector(file_direction(record[16], record[17]));
    p.direction = MATH::to_packed_vector(file_direction(record[18], record[19]));
    return p;
}

// The file must stand at the first byte of a block. The records follow 4 + 56 + 4 + 24 = 88 bytes,
// and these are read strictly in sequence, without a seek.
bool pmap_read(DISK::File& file, const char* path, std::vector<Photon_particle>& photons)
{
    unsigned char magic[4];
    if (!read_exactly(file, magic, 4)) {
        error(11, "%s: cannot read photon map info magic byte", path);
        return false;
    }
    if (std::memcmp(magic, "qvPM", 4) != 0) {
        error(12, "%s: wrong photon map info magic byte", path);
        return false;
    }
    unsigned char info[56];
    if (!read_exactly(file, info, sizeof info)) {
        error(13, "%s: cannot read photonmap info", path);
        return false;
    }
    // The version is the first four bytes of the info; the other 52 are read only to move past
    // them.
    if (le32(info) != 0) {
        error_u(14, "%s: unsupported photonmap file version %u", path, le32(info));
        return false;
    }
    if (!read_exactly(file, magic, 4)) {
        error(15, "%s: cannot read photon array magic info", path);
        return false;
    }
    if (std::memcmp(magic, "qvPA", 4) != 0) {
        error(16, "%s: wrong photon array magic info", path);
        return false;
    }
    unsigned char header[24];
    if (!read_exactly(file, header, sizeof header)) {
        error(17, "%s: cannot read photon array header", path);
        return false;
    }
    const std::uint64_t n = le32(header);
    // The product is formed in 64 bits, where even the largest 32-bit count times 20 cannot
    // overflow.
    const std::uint64_t bytes = n * RECORD_BYTES;
    // A count the file cannot hold is refused before anything is allocated for it.
    const std::int64_t size = file.filesize();
    const std::int64_t at = file.tell();
    if (size < 0 || at < 0 || bytes > static_cast<std::uint64_t>(size - at)) {
        error(18, "%s: cannot read photon array", path);
        return false;
    }
    // Both vectors are local, so a failure further down leaves the caller's photons untouched.
    std::vector<unsigned char> buffer;
    std::vector<Photon_particle> read_photons;
    try {
        buffer.assign(static_cast<std::size_t>(bytes), 0);
        read_photons.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        error(18, "%s: cannot read photon array", path);
        return false;
    }
    // A count of zero is valid: nothing is read and the caller ends up with an empty vector.
    if (bytes > 0 && !read_exactly(file, buffer.data(), bytes)) {
        error(18, "%s: cannot read photon array", path);
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        read_photons[i] = from_file_record(buffer.data() + i * RECORD_BYTES);
        const Vector3f& q = read_photons[i].position;
        // A point that is not finite would leave the map's boxes and distances undefined.
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, 19,
                                    "%s: photon %zu has a position that is not finite", path, i);
            return false;
        }
    }
    // The swap comes after the last check and copies no photons.
    photons.swap(read_photons);
    return true;
}

bool read(const char* path, ZR_Photon_map_type type, std::vector<Photon_particle>& photons)
{
    if (!path)
        path = "";
    // Opening a FIFO would wait for a writer for good, so only a regular file is opened.
    const std::string real = DISK::substitute_path(path, false);
    struct ::stat st;
    DISK::File file(true);
    // The order matters: the file type is tested before the open, and the substituted path serves
    // both calls while messages show the path as given.
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open_static(real.c_str(), DISK::File::MODE_READ)) {
        error(3, "couldn't open photon map file %s", path);
        return false;
    }
    // All 32 bytes are consumed although four are compared, which puts the header at byte 32 of
    // the file.
    unsigned char magic[32];
    if (!read_exactly(file, magic, sizeof magic)) {
        error(4, "%s: could not read photonmap file magic", path);
        return false;
    }
    if (std::memcmp(magic, "qvGI", 4) != 0) {
        error(5, "%s: wrong photonmap file magic", path);
        return false;
    }
    unsigned char header[56];
    if (!read_exactly(file, header, sizeof header)) {
        error(6, "%s: could not photonmap file header", path);
        return false;
    }
    if (std::memcmp(header, "qvPH", 4) != 0) {
        error(7, "%s: wrong photonmap file header magic", path);
        return false;
    }
    if (le32(header + 8) != 0) {
        error_u(8, "%s: unsupported photonmap file version %u", path, le32(header + 8));
        return false;
    }
    // Any type other than caustic selects the global map.
    const unsigned t = type == ZR_PHOTON_MAP_CAUSTIC ? 1u : 0u;
    // The offsets lie at header bytes 16 (global) and 20 (caustic) and count from the start of the
    // file.
    const std::uint32_t offset = le32(header + 16 + 4 * t);
    // Zero can mark an absent map because the file's own magic occupies that position.
    if (offset == 0) {
        error(9, "%s: %s photonmap not found in file", path, t ? "caustic" : "global");
        return false;
    }
    // A seek past the end succeeds in the C library, so the end is checked here.
    const std::int64_t size = file.filesize();
    // An offset equal to the size passes here and then fails on the block's first read, with
    // message 11.
    if (size < 0 || offset > static_cast<std::uint64_t>(size) || !file.seek(offset, SEEK_SET)) {
        error(10, "%s: premature eof", path);
        return false;
    }
    return pmap_read(file, path, photons);
}

} // namespace PHOTONMAP
} // namespace QV
