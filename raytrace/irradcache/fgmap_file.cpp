/*
 * Reads and writes final-gather map files byte by byte, so the layout does not depend on the
 * host's byte order or struct padding. Loading runs in file order: check_zr_fgheader consumes the
 * magic block, check_file the options and size blocks, and load_zr_fgmap calls check_file itself
 * before it turns records into cache points. Points and values are parallel lists, with the three
 * values of point j starting at index 3 * j. Version-0 records pass through convert_grad on the
 * way in, while save_zr_fgmap writes version 1.
 */
#include "raytrace/irradcache/fgmap_file.h"
#include "base/math/math_module.h"

#include "base/disk/file.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cmath>
#include <cstring>
#include <new>

namespace QV {
namespace ICMAP {
namespace {

// The casts come before the shifts because a plain byte promotes to signed int, where a top byte
// of 128 or more shifted by 24 would not fit. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

float get_float(const unsigned char* p)
{
    // The bits are copied with memcpy, since reading an integer through a float pointer would
    // break the aliasing rules.
    const std::uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void put_float(unsigned char* p, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(p, bits);
}

bool read_exactly(DISK::File& file, void* buffer, std::uint64_t count)
{
    // The count is compared as a signed number, so a negative result from read cannot match it; a
    // short read counts as failure too.
    return file.read(buffer, count) == static_cast<std::int64_t>(count);
}

// The format must hold exactly one %s, for the name. A null name prints as an empty string, and
// without a log module the message is dropped.
void log_error(int number, const char* format, const char* name)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, number, format, name ? name : "");
}

} // namespace

bool check_zr_fgheader(DISK::File& file)
{
    unsigned char magic[32];
    return read_exactly(file, magic, sizeof magic) && std::memcmp(magic, "qvFG", 4) == 0;
}

// Expects the file to stand just after the magic block. A map that really holds zero points also
// returns 0, without a log entry, so callers cannot tell it from a failure by the result alone.
std::uint32_t check_file(DISK::File& file, const char* name, bool* flag_differs, int* version)
{
    unsigned char options[64];
    if (!read_exactly(file, options, sizeof options)) {
        log_error(1, "%s: failed to read used options from finalgather map, content ignored", name);
        return 0;
    }
    if (std::memcmp(options, "qvFH", 4) != 0) {
        log_error(2, "%s: wrong finalgather map header magic", name);
        return 0;
    }
    if (flag_differs)
        *flag_differs = le32(options + 4) != 1;
    const std::uint32_t v = le32(options + 8);
    if (v > 1) {
        log_error(3, "%s: unknown finalgather map version, content ignored", name);
        return 0;
    }
    if (version)
        *version = static_cast<int>(v);
    unsigned char size[24];
    if (!read_exactly(file, size, sizeof size)) {
        log_error(4, "%s: failed to read finalgather data size, content ignored", name);
        return 0;
    }
    // The first four bytes of the 24-byte block are the count; the other twenty are read past.
    return le32(size);
}

void convert_grad(unsigned char record[FG_RECORD_BYTES])
{
    float n[3], g[3][3];
    for (int i = 0; i < 3; ++i)
        n[i] = get_float(record + 12 + 4 * i);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            g[c][i] = get_float(record + 44 + 12 * c + 4 * i);
    float u[3];
    // The tangent is built from the larger of the normal's x and y, so it has length zero just for
    // a zero normal. For n = (0, 0, 1) the else branch gives u = (1, 0, 0).
    if (std::fabs(n[1]) > std::fabs(n[0])) {
        u[0] = 0.0f;
        u[1] = -n[2];
        u[2] = n[1];
    } else {
        u[0] = n[2];
        u[1] = 0.0f;
        u[2] = -n[0];
    }
    // A zero normal makes this infinite. The finite test then leaves u at zero, which keeps NaN
    // out of the products below.
    const float inv = 1.0f / std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (std::isfinite(inv))
        for (float& x : u)
            x *= inv;
    // This is the cross product of u and n. With n = (0, 0, 1) and u = (1, 0, 0) it is (0, -1, 0),
    // so out[c] becomes the y component of g[c] and out[3 + c] its x component.
    const float w[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
    const auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    float out[9];
    for (int c = 0; c < 3; ++c) {
        out[c] = -dot(w, g[c]);
        out[3 + c] = dot(u, g[c]);
    }
    for (int i = 0; i < 3; ++i)
        out[6 + i] = g[2][i];
    for (int i = 0; i < 9; ++i)
        put_float(record + 44 + 4 * i, out[i]);
}

bool load_zr_fgmap(DISK::File& file, const char* name, std::vector<IC_particle>& points,
                   std::vector<float>& values)
{
    bool flag_differs = false;
    int version = 1;
    const std::uint32_t n = check_file(file, name, &flag_differs, &version);
    if (n == 0)
        return false;
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_PMAP, LOG::ILogger::IO, "%s: reading finalgather map data: %d points",
                           name ? name : "", static_cast<int>(n));
    if (!file.seek(static_cast<std::int64_t>(FG_DATA_OFFSET), SEEK_SET)) {
        log_error(5, "%s: failed seek to finalgather map data, content ignored", name);
        return false;
    }
    // The count is trusted only as far as the file holds records: a four-byte header must
    // not make the lists take gigabytes.
    const std::int64_t size = file.filesize();
    // The size is tested first because the unsigned subtraction would wrap for a file shorter than
    // 120 bytes. A 432-byte file holds (432 - 120) / 104 = 3 records, so a count of 4 is refused.
    const std::uint64_t held = size > static_cast<std::int64_t>(FG_DATA_OFFSET)
                                   ? (static_cast<std::uint64_t>(size) - FG_DATA_OFFSET) / FG_RECORD_BYTES
                                   : 0;
    if (size < 0 || n > held) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, 5,
                                "%s: failed reading finalgather point %llu / %u", name ? name : "",
                                static_cast<unsigned long long>(held), n);
        return false;
    }
    try {
        points.assign(n, IC_particle());
        values.assign(static_cast<std::size_t>(n) * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        log_error(5, "%s: failed reading finalgather map data: not enough memory", name);
        points.clear();
        values.clear();
        return false;
    }
    unsigned char record[FG_RECORD_BYTES];
    for (std::uint32_t j = 0; j < n; ++j) {
        if (!read_exactly(file, record, sizeof record)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, 5, "%s: failed reading finalgather point %d / %d",
                                    name ? name : "", static_cast<int>(j), static_cast<int>(n));
            return false;
        }
        // The conversion rewrites bytes 44 to 79 alone, so the fields read below are the same for
        // both versions.
        if (version == 0)
            convert_grad(record);
        IC_particle& p = points[j];
        p.position = Vector3f(get_float(record), get_float(record + 4), get_float(record + 8));
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, 8,
                                    "%s: finalgather point %d has a position that is not finite",
                                    name ? name : "", static_cast<int>(j));
            // Unlike a short read, a bad position empties both lists, so no point with an infinite
            // or NaN coordinate is handed on.
            points.clear();
            values.clear();
            return false;
        }
        p.normal = MATH::to_packed_vector(Vector3f(get_float(record + 12), get_float(record + 16), get_float(record + 20)));
        p.radius = get_float(record + 80);
        // This value is not taken from the record; every loaded point gets the same one.
        p.normal_radius = 0.5f;
        for (int c = 0; c < 3; ++c)
            values[3 * static_cast<std::size_t>(j) + c] = get_float(record + 24 + 4 * c);
    }
    return true;
}

bool save_zr_fgmap(DISK::File& file, const char* name, const std::vector<IC_particle>& points,
                   const std::vector<float>& values)
{
    if (!file.is_open()) {
        log_error(6, "fg file %s is not be opened.", name);
        return false;
    }
    unsigned char head[FG_DATA_OFFSET] = {};
    std::memcpy(head, "qvFG    3.7.1.1", 15);
    std::memcpy(head + 32, "qvFH", 4);
    // With flag 1 and version 1, check_file reports no flag difference and the loader skips
    // convert_grad.
    put32(head + 36, 1);
    put32(head + 40, 1);
    // Offset 96 is the 32-byte magic block plus the 64-byte options block, where check_file reads
    // the count.
    put32(head + 96, static_cast<std::uint32_t>(points.size()));
    file.write(head, sizeof head);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Zeroing the record first leaves the gradient block and the bytes after the radius as
        // zeros, as nothing below fills them.
        unsigned char record[FG_RECORD_BYTES] = {};
        const IC_particle& p = points[i];
        const Vector3f& n = MATH::from_packed_vector(p.normal);
        const float fields[6] = {p.position.x, p.position.y, p.position.z, n.x, n.y, n.z};
        for (int k = 0; k < 6; ++k)
            put_float(record + 4 * k, fields[k]);
        // A values list shorter than three per point is padded with zeros instead of being read
        // past its end.
        for (int c = 0; c < 3; ++c)
            put_float(record + 24 + 4 * c, 3 * i + c < values.size() ? values[3 * i + c] : 0.0f);
        put_float(record + 80, p.radius);
        if (file.write(record, sizeof record) != static_cast<std::int64_t>(sizeof record)) {
            log_error(7, "failed writing point to fg file %s.", name);
            return false;
        }
    }
    return true;
}

} // namespace ICMAP
} // namespace QV
