// Writes photon-map files for the reader's tests: a magic block, the header with both map
// offsets and one map block per map given, each record as the reader's 20 bytes. Fields can
// be spoiled one by one for the corruption table.
#ifndef RAYTRACE_PHOTONMAP_TESTING_PHOTON_FILE_WRITER_H
#define RAYTRACE_PHOTONMAP_TESTING_PHOTON_FILE_WRITER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace photon_files {

struct Record {
    float x = 0, y = 0, z = 0;
    std::int8_t exponent = 0;
    std::uint8_t red = 0, green = 0, blue = 0;
    std::uint8_t normal_polar = 0, normal_azimuth = 0, direction_polar = 0, direction_azimuth = 0;
};

struct Map {
    std::vector<Record> records;
    std::uint32_t version = 0;
    // The count written into the array header; the records' own count when negative.
    std::int64_t count = -1;
    const char* info_magic = "qvPM";
    const char* array_magic = "qvPA";
};

inline void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string block(const Map& map)
{
    std::string out(map.info_magic, 4);
    std::string info(56, '\0');
    std::memcpy(&info[0], &map.version, 4);
    out += info;
    out.append(map.array_magic, 4);
    std::string header(24, '\0');
    const std::uint32_t n = map.count < 0 ? static_cast<std::uint32_t>(map.records.size())
                                          : static_cast<std::uint32_t>(map.count);
    std::memcpy(&header[0], &n, 4);
    out += header;
    for (const Record& r : map.records) {
        char bytes[20];
        std::memcpy(bytes, &r.x, 4);
        std::memcpy(bytes + 4, &r.y, 4);
        std::memcpy(bytes + 8, &r.z, 4);
        bytes[12] = static_cast<char>(r.exponent);
        bytes[13] = static_cast<char>(r.red);
        bytes[14] = static_cast<char>(r.green);
        bytes[15] = static_cast<char>(r.blue);
        bytes[16] = static_cast<char>(r.normal_polar);
        bytes[17] = static_cast<char>(r.normal_azimuth);
        bytes[18] = static_cast<char>(r.direction_polar);
        bytes[19] = static_cast<char>(r.direction_azimuth);
        out.append(bytes, 20);
    }
    return out;
}

struct File {
    std::string magic = "qvGI    3.7.1.1";
    std::string header_magic = "qvPH";
    std::uint32_t version = 0;
    bool has_global = true, has_caustic = false;
    Map global, caustic;

    std::string bytes() const
    {
        std::string out = magic;
        out.resize(32, '\0');
        std::string header = header_magic;
        header.resize(56, '\0');
        std::memcpy(&header[8], &version, 4);
        const std::string g = has_global ? block(global) : std::string();
        const std::string c = has_caustic ? block(caustic) : std::string();
        const std::uint32_t go = has_global ? 88u : 0u;
        const std::uint32_t co = has_caustic ? static_cast<std::uint32_t>(88 + g.size()) : 0u;
        std::memcpy(&header[16], &go, 4);
        std::memcpy(&header[20], &co, 4);
        return out + header + g + c;
    }
};

} // namespace photon_files

#endif
