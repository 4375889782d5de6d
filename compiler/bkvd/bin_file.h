// Precompiled-unit files (".bkvd"): a 128-byte header with magic 0xEA57, version 2.0 and a
// 64-byte pad drawn from the clock; the body, every byte combined with the pad; and a 128-byte
// footer, padded likewise, with the magic, version and a running sum of the typed values of
// the body. All values are little-endian.
//
// The writer never touches an existing file until the whole unit is on disk: it writes a
// scratch file beside the target and renames it over the target only when write_footer()
// succeeds, so a failed write leaves whatever was there before. The reader logs the
// container's own failures (module 114, category comp) and leaves the body's to the
// serialisation interface; callers learn of both from read_header() and read_footer().
#pragma once

#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "base/system/module.h"

#include <string>

namespace QV {
namespace BKVD {
class Bin_file_serializer;
class Bin_file_deserializer;
} // namespace BKVD

extern template class SERIAL::Scalar_serializer<BKVD::Bin_file_serializer>;
extern template class SERIAL::Scalar_deserializer<BKVD::Bin_file_deserializer>;

namespace BKVD {

const SERIAL::u16 BKVD_MAGIC = 0xEA57;
const SERIAL::u8 BKVD_MAJOR = 2;
const SERIAL::u8 BKVD_MINOR = 0;
const size_t BKVD_HEADER_SIZE = 128;
const size_t BKVD_FOOTER_SIZE = 128;
const size_t BKVD_PAD_SIZE = 64;

// Message numbers of the container's log lines.
enum Bin_file_message {
    MSG_MAGIC = 1,           // error "Magic number does not match."
    MSG_MAJOR = 2,           // error "Major version does not match."
    MSG_MINOR = 1,           // warning "Minor version of file is greater than that of importer."
    MSG_FOOTER_MAGIC = 3,    // error "File is corrupted."
    MSG_FOOTER_MAJOR = 4,
    MSG_FOOTER_MINOR = 5,
    MSG_FOOTER_SUM = 6
};

// The module the container logs under; it holds nothing else.
class Mod_bin_file : public SYSTEM::Module {
public:
    Mod_bin_file();
    static bool init();
    static void exit();
};
extern Mod_bin_file* mod_bin_file;

class Bin_file_serializer : public SERIAL::Scalar_serializer<Bin_file_serializer> {
public:
    explicit Bin_file_serializer(const char* path);
    ~Bin_file_serializer() override;

    // Opens the scratch file and writes the header; false when it cannot be created.
    bool write_header();
    // Writes the footer and puts the file in place of the target; false when anything on
    // the way failed, and the target is then as it was.
    bool write_footer();

    using Scalar_serializer::write;
    void write(const char* bytes, size_t count) override;
    void enqueue(const SERIAL::Serializable*, SERIAL::u32) override {}
    void enqueue(void*, void (*)(void*, SERIAL::Serializer*), SERIAL::u32) override {}

private:
    friend class SERIAL::Scalar_serializer<Bin_file_serializer>;

    template <typename T>
    void put_scalar(T value);
    void put(SERIAL::u64 value, int bytes, SERIAL::u64 sum_value);
    void discard_scratch();

    std::string m_path;
    // The file written until the footer is on disk; empty when there is none.
    std::string m_scratch_path;
    DISK::File m_file;
    bool m_ok;
    SERIAL::u8 m_header[BKVD_HEADER_SIZE];
    SERIAL::u64 m_sum;
    int m_pad_position;
};

class Bin_file_deserializer : public SERIAL::Scalar_deserializer<Bin_file_deserializer> {
public:
    Bin_file_deserializer(const char* path, SERIAL::Deserialization_manager* manager);
    ~Bin_file_deserializer() override;

    // False for a missing, foreign or damaged header.
    bool read_header();
    // False when the footer is missing or does not match the header and the body read.
    bool read_footer();
    // One object recreated by its class id; null when any read failed on the way.
    SERIAL::Serializable* deserialize();

    using Scalar_deserializer::read;
    void read(char* bytes, size_t count) override;
    void enqueue(SERIAL::Serializable*, SERIAL::u32) override {}
    void enqueue(void*, void (*)(void*, SERIAL::Deserializer*), SERIAL::u32) override {}
    // The footer stays reserved: the body may not read into it.
    bool can_read(size_t count) const override;

protected:
    std::string describe_position() const override;

private:
    friend class SERIAL::Scalar_deserializer<Bin_file_deserializer>;

    template <typename T>
    void get_scalar(T* value);
    SERIAL::u64 take(int bytes);
    bool get(void* bytes, size_t count);

    std::string m_path;
    DISK::File m_file;
    SERIAL::u8 m_header[BKVD_HEADER_SIZE];
    SERIAL::u8 m_footer[BKVD_FOOTER_SIZE];
    SERIAL::u64 m_sum;
    int m_pad_position;
    int64_t m_size;
    int64_t m_position;
};

} // namespace BKVD
} // namespace QV
