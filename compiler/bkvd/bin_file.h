// Precompiled-unit files (".bkvd"): a 128-byte header with magic 0xEA57, version 2.0 and a
// 64-byte pad drawn from the clock; the body, every byte combined with the pad; and a 128-byte
// footer, padded likewise, with the magic, version and a running sum of the typed values of
// the body. All values are little-endian.
#pragma once

#include "base/disk/file.h"
#include "base/serial/serial.h"

#include <string>

namespace QV {
namespace BKVD {

const SERIAL::u16 BKVD_MAGIC = 0xEA57;
const SERIAL::u8 BKVD_MAJOR = 2;
const SERIAL::u8 BKVD_MINOR = 0;
const size_t BKVD_HEADER_SIZE = 128;
const size_t BKVD_FOOTER_SIZE = 128;
const size_t BKVD_PAD_SIZE = 64;

class Bin_file_serializer : public SERIAL::Serializer {
public:
    explicit Bin_file_serializer(const char* path);
    ~Bin_file_serializer() override;

    bool write_header();
    bool write_footer();

    using SERIAL::Serializer::write;
    void write(const char* bytes, size_t count) override;
    void write(bool value) override;
    void write(SERIAL::u8 value) override;
    void write(SERIAL::u16 value) override;
    void write(SERIAL::u32 value) override;
    void write(SERIAL::u64 value) override;
    void write(SERIAL::i8 value) override;
    void write(SERIAL::i16 value) override;
    void write(SERIAL::i32 value) override;
    void write(SERIAL::i64 value) override;
    void write(float value) override;
    void write(double value) override;
    void enqueue(const SERIAL::Serializable*, SERIAL::u32) override {}
    void enqueue(void*, void (*)(void*, SERIAL::Serializer*), SERIAL::u32) override {}

private:
    void put(SERIAL::u64 value, int bytes, SERIAL::u64 sum_value);

    std::string m_path;
    DISK::File m_file;
    bool m_ok;
    SERIAL::u8 m_header[BKVD_HEADER_SIZE];
    SERIAL::u64 m_sum;
    int m_pad_position;
};

class Bin_file_deserializer : public SERIAL::Deserializer {
public:
    Bin_file_deserializer(const char* path, SERIAL::Deserialization_manager* manager);
    ~Bin_file_deserializer() override;

    // False for a missing, foreign or damaged header.
    bool read_header();
    // False when the footer is missing or does not match the header and the body read.
    bool read_footer();
    SERIAL::Serializable* deserialize();

    using SERIAL::Deserializer::read;
    void read(char* bytes, size_t count) override;
    void read(bool* value) override;
    void read(SERIAL::u8* value) override;
    void read(SERIAL::u16* value) override;
    void read(SERIAL::u32* value) override;
    void read(SERIAL::u64* value) override;
    void read(SERIAL::i8* value) override;
    void read(SERIAL::i16* value) override;
    void read(SERIAL::i32* value) override;
    void read(SERIAL::i64* value) override;
    void read(float* value) override;
    void read(double* value) override;
    void enqueue(SERIAL::Serializable*, SERIAL::u32) override {}
    void enqueue(void*, void (*)(void*, SERIAL::Deserializer*), SERIAL::u32) override {}
    // The footer stays reserved: the body may not read into it.
    bool can_read(size_t count) const override;

protected:
    std::string describe_position() const override;

private:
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
