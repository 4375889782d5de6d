/*
 * Writes and reads container files for serialised units. The writer needs write_header() first, as
 * it opens the scratch file and makes the pad; typed values then go through put_scalar(), put()
 * and write(), and write_footer() adds the sum and renames the file into place. The reader mirrors
 * this: read_header() recovers the pad, get_scalar() and take() undo it, and read_footer()
 * compares the sums. In both classes a negative m_pad_position means that no body is in progress,
 * and the pad runs on from the body into the footer.
 */
#include "compiler/bkvd/bin_file.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "sched/time/time.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace QV {
namespace BKVD {

Mod_bin_file* mod_bin_file = nullptr;

Mod_bin_file::Mod_bin_file() : SYSTEM::Module(SYSTEM::M_BKVD, "BKVD") {}

bool Mod_bin_file::init()
{
    // A second call keeps the existing module and still reports success.
    if (!mod_bin_file) {
        mod_bin_file = new Mod_bin_file;
        mod_bin_file->set_status(1);
    }
    return true;
}

void Mod_bin_file::exit()
{
    // Deleting null does nothing, so exit() may be called twice or without init().
    delete mod_bin_file;
    mod_bin_file = nullptr;
}

namespace {

void log_error(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_BKVD, LOG::ILogger::COMP, number, "%s", text);
}

void log_warning(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_BKVD, LOG::ILogger::COMP, number, "%s", text);
}

const char corrupted[] = "File is corrupted.";

// Each step can be undone modulo 2^64, so distinct inputs give distinct results, and the eight pad
// words of one header all differ.
SERIAL::u64 mix(SERIAL::u64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Converting a NaN or an out-of-range double to an integer is undefined, so such values count as
// 2^63. The lower bound itself is allowed, since -2^63 fits an i64. A value of -2.75 becomes -2,
// which in the unsigned sum subtracts 2.
SERIAL::u64 truncated(double value)
{
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return 0x8000000000000000ull;
    return static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(value));
}

// What a typed value adds to the footer's sum, from the bits it is stored as: unsigned values
// (and the byte of a bool) as they are, signed ones sign-extended, floating-point ones
// truncated toward zero.
template <typename T>
SERIAL::u64 summand(typename SERIAL::Stored_bits<T>::type bits)
{
    // An i8 of -1 is stored as 0xFF but adds 2^64 - 1, which takes 1 off the sum; a u8 of 0xFF
    // adds 255.
    if constexpr (std::is_floating_point<T>::value)
        return truncated(SERIAL::from_stored_bits<T>(bits));
    else if constexpr (std::is_signed<T>::value)
        return static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(static_cast<T>(bits)));
    else
        return bits;
}

void put_le(SERIAL::u8* out, SERIAL::u64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<SERIAL::u8>(value >> (8 * i));
}

SERIAL::u64 get_le(const SERIAL::u8* in, int bytes)
{
    SERIAL::u64 value = 0;
    // The cast comes before the shift because a u8 would otherwise be promoted to int, too narrow
    // for the higher shifts.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<SERIAL::u64>(in[i]) << (8 * i);
    return value;
}

// The file-creation mask, read without changing it: setting it to read it back would leave
// other threads a moment in which their files are created without any mask.
mode_t process_umask()
{
    // This mask stays in force when the status file cannot be opened or has no such line.
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(status);
    }
    return mask & 0777;
}

// A new, empty file beside `target` whose name no other writer has, so that two writers of
// one target never share a scratch file. Empty when none can be made there.
std::string make_scratch_file(const std::string& target)
{
    // mkstemp overwrites the X's in place, so it needs a writable buffer; sizeof counts the
    // suffix's terminating zero, which ends the name. Staying in the target's directory lets
    // rename() work without crossing file systems.
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string();
    // mkstemp makes the file private; the stored unit gets the permissions any new file gets.
    fchmod(fd, 0666 & ~process_umask());
    close(fd);
    return std::string(name.data());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

Bin_file_serializer::Bin_file_serializer(const char* path)
    : m_path(path ? path : ""), m_file(true), m_ok(true), m_sum(0), m_pad_position(-1)
{
    std::memset(m_header, 0, sizeof m_header);
}

Bin_file_serializer::~Bin_file_serializer()
{
    // A writer destroyed before write_footer() succeeds takes its scratch file with it. After
    // success the scratch path is empty and nothing is removed.
    m_file.close();
    discard_scratch();
}

void Bin_file_serializer::discard_scratch()
{
    if (m_scratch_path.empty())
        return;
    std::remove(m_scratch_path.c_str());
    m_scratch_path.clear();
}

bool Bin_file_serializer::write_header()
{
    std::memset(m_header, 0, sizeof m_header);
    put_le(m_header, BKVD_MAGIC, 2);
    m_header[2] = BKVD_MAJOR;
    m_header[3] = BKVD_MINOR;
    m_ok = true;
    m_file.close();
    discard_scratch();
    if (!m_path.empty())
        m_scratch_path = make_scratch_file(DISK::substitute_path(m_path.c_str(), false));
    if (m_scratch_path.empty() || !m_file.open_static(m_scratch_path.c_str(), DISK::File::MODE_WRITE)) {
        discard_scratch();
        m_ok = false;
        return false;
    }
    // Whole seconds: two files written from one unit within a second are identical.
    const SERIAL::u64 seconds = static_cast<SERIAL::u64>(TIME::get_time().get_seconds());
    for (size_t i = 0; i < BKVD_PAD_SIZE; i += 8)
        put_le(m_header + 64 + i, mix(seconds + i), 8);
    // The header goes out unpadded, because the reader has to take the pad from it. Position 0
    // afterwards starts the padding at the first body byte.
    m_pad_position = -1;
    write(reinterpret_cast<const char*>(m_header), sizeof m_header);
    m_sum = 0;
    m_pad_position = 0;
    return m_ok;
}

bool Bin_file_serializer::write_footer()
{
    // Refuses when no header was written, or when the footer already has been.
    if (m_pad_position < 0 || !m_file.is_open()) {
        m_ok = false;
        return false;
    }
    SERIAL::u8 footer[BKVD_FOOTER_SIZE];
    std::memset(footer, 0, sizeof footer);
    put_le(footer, BKVD_MAGIC, 2);
    footer[2] = BKVD_MAJOR;
    footer[3] = BKVD_MINOR;
    put_le(footer + 8, m_sum, 8);
    // The footer is padded from where the body stopped. Raw bytes do not enter m_sum.
    write(reinterpret_cast<const char*>(footer), sizeof footer);
    // The data must be on disk before the rename makes it the target, or a crash in between
    // could leave an empty file where a good one was.
    if (!m_file.flush() || fsync(m_file.get_file_descriptor()) != 0)
        m_ok = false;
    if (!m_file.close())
        m_ok = false;
    m_pad_position = -1;
    // m_ok remembers failed writes since write_header(), so one short write anywhere in the body
    // keeps the old target.
    if (m_ok &&
        std::rename(m_scratch_path.c_str(), DISK::substitute_path(m_path.c_str(), false).c_str()) != 0)
        m_ok = false;
    if (m_ok)
        m_scratch_path.clear();
    else
        discard_scratch();
    return m_ok;
}

void Bin_file_serializer::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    if (m_pad_position < 0) {
        if (m_file.write(bytes, count) != static_cast<int64_t>(count))
            m_ok = false;
        return;
    }
    // The caller's bytes are const, so the pad is applied to a copy. The position survives between
    // calls, so the stored bytes do not depend on how the body was split into writes.
    std::vector<char> scratch(bytes, bytes + count);
    for (char& c : scratch) {
        c = static_cast<char>(c ^ m_header[64 + m_pad_position]);
        m_pad_position = (m_pad_position + 1) % static_cast<int>(BKVD_PAD_SIZE);
    }
    if (m_file.write(scratch.data(), count) != static_cast<int64_t>(count))
        m_ok = false;
}

void Bin_file_serializer::put(SERIAL::u64 value, int bytes, SERIAL::u64 sum_value)
{
    SERIAL::u8 buffer[8];
    put_le(buffer, value, bytes);
    write(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bytes));
    m_sum += sum_value;
}

template <typename T>
inline void Bin_file_serializer::put_scalar(T value)
{
    const auto bits = SERIAL::to_stored_bits(value);
    put(bits, static_cast<int>(sizeof bits), summand<T>(bits));
}

// ---------------------------------------------------------------------------------------------
// Reader

Bin_file_deserializer::Bin_file_deserializer(const char* path,
                                             SERIAL::Deserialization_manager* manager)
    : Scalar_deserializer(manager), m_path(path ? path : ""), m_file(true), m_sum(0),
      m_pad_position(-1), m_size(0), m_position(0)
{
    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_footer, 0, sizeof m_footer);
}

Bin_file_deserializer::~Bin_file_deserializer()
{
    m_file.close();
}

// Does not check for the footer; callers test the limit first. Applying the same pad byte a second
// time restores the original byte.
bool Bin_file_deserializer::get(void* bytes, size_t count)
{
    if (count == 0)
        return true;
    if (m_file.read(bytes, count) != static_cast<int64_t>(count))
        return false;
    m_position += static_cast<int64_t>(count);
    if (m_pad_position >= 0) {
        SERIAL::u8* data = static_cast<SERIAL::u8*>(bytes);
        for (size_t i = 0; i < count; ++i) {
            data[i] ^= m_header[64 + m_pad_position];
            m_pad_position = (m_pad_position + 1) % static_cast<int>(BKVD_PAD_SIZE);
        }
    }
    return true;
}

bool Bin_file_deserializer::read_header()
{
    // Clears what an earlier use left. A missing or short file fails without a log line from here,
    // while a mismatch logs one.
    set_valid(true);
    m_pad_position = -1;
    m_position = 0;
    if (m_path.empty() || !m_file.open(m_path.c_str(), DISK::File::MODE_READ)) {
        invalidate();
        return false;
    }
    m_size = m_file.filesize();
    if (!get(m_header, sizeof m_header)) {
        invalidate();
        return false;
    }
    if (get_le(m_header, 2) != BKVD_MAGIC) {
        log_error(MSG_MAGIC, "Magic number does not match.");
        invalidate();
        return false;
    }
    if (m_header[2] != BKVD_MAJOR) {
        log_error(MSG_MAJOR, "Major version does not match.");
        invalidate();
        return false;
    }
    // A newer minor version is refused too, although it is logged only as a warning.
    if (m_header[3] > BKVD_MINOR) {
        log_warning(MSG_MINOR, "Minor version of file is greater than that of importer.");
        invalidate();
        return false;
    }
    // From here on the body can be read: can_read() and read_footer() refuse while the pad
    // position is negative.
    m_sum = 0;
    m_pad_position = 0;
    return true;
}

bool Bin_file_deserializer::read_footer()
{
    if (!m_file.is_open() || m_pad_position < 0) {
        invalidate();
        return false;
    }
    if (!is_valid())
        return false;
    // The footer is taken from the current position, so the caller must have read the whole body,
    // with the types it was written in.
    if (m_size - m_position < static_cast<int64_t>(BKVD_FOOTER_SIZE) ||
        !get(m_footer, sizeof m_footer)) {
        invalidate();
        return false;
    }
    struct Check {
        bool same;
        int number;
    } const checks[] = {
        {get_le(m_footer, 2) == get_le(m_header, 2), MSG_FOOTER_MAGIC},
        {m_footer[2] == m_header[2], MSG_FOOTER_MAJOR},
        {m_footer[3] == m_header[3], MSG_FOOTER_MINOR},
        {get_le(m_footer + 8, 8) == m_sum, MSG_FOOTER_SUM},
    };
    for (const Check& check : checks) {
        if (!check.same) {
            log_error(check.number, corrupted);
            invalidate();
            return false;
        }
    }
    return true;
}

SERIAL::Serializable* Bin_file_deserializer::deserialize()
{
    set_valid(true);
    SERIAL::Serializable* object = SERIAL::Deserializer::deserialize(false);
    // A half-filled object is deleted here; a non-null result belongs to the caller.
    if (object && !is_valid()) {
        delete object;
        object = nullptr;
    }
    return object;
}

bool Bin_file_deserializer::can_read(size_t count) const
{
    if (!is_valid() || m_pad_position < 0)
        return false;
    // In a 284-byte file, just past the header, 284 - 128 - 128 = 28 bytes are left. A file too
    // short for both frames gives a negative number, which must be caught before the conversion to
    // unsigned makes it huge.
    const int64_t left = m_size - m_position - static_cast<int64_t>(BKVD_FOOTER_SIZE);
    return left >= 0 && count <= static_cast<uint64_t>(left);
}

std::string Bin_file_deserializer::describe_position() const
{
    return "file " + m_path + " at offset " + std::to_string(m_position);
}

void Bin_file_deserializer::read(char* bytes, size_t count)
{
    // The buffer is zeroed so that callers do not see uninitialised or partly read data. A reader
    // that is already invalid does not call fail() again, so the first failure is the one
    // reported.
    if (!can_read(count) || !get(bytes, count)) {
        std::memset(bytes, 0, count);
        if (is_valid())
            fail("%zu bytes past the end of the body", count);
    }
}

SERIAL::u64 Bin_file_deserializer::take(int bytes)
{
    SERIAL::u8 buffer[8] = {0};
    if (!can_read(static_cast<size_t>(bytes)) || !get(buffer, static_cast<size_t>(bytes))) {
        if (is_valid())
            fail("%d bytes past the end of the body", bytes);
        // A refused value reads as 0, which also adds 0 to the sum in get_scalar().
        return 0;
    }
    return get_le(buffer, bytes);
}

template <typename T>
inline void Bin_file_deserializer::get_scalar(T* value)
{
    typedef typename SERIAL::Stored_bits<T>::type Bits;
    const Bits bits = static_cast<Bits>(take(static_cast<int>(sizeof(Bits))));
    *value = SERIAL::from_stored_bits<T>(bits);
    // Shares summand() with the writer, so an undamaged body read with the same types reaches the
    // footer's sum.
    m_sum += summand<T>(bits);
}

} // namespace BKVD

// put_scalar() and get_scalar() are defined only in this source, so the templates that need them
// are instantiated here, after both definitions.
template class SERIAL::Scalar_serializer<BKVD::Bin_file_serializer>;
template class SERIAL::Scalar_deserializer<BKVD::Bin_file_deserializer>;

} // namespace QV
