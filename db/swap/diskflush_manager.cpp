/*
 * Moves database elements out to swap files, one file for an assembly and host, and brings them
 * back by byte offset. Flush turns the element into bytes, appends them, deletes the element and
 * returns the offset, which load needs together with the same assembly. On both sides the object
 * comes first and then the entries it queued, in the same order. m_lock covers a whole flush or
 * change of directory, while m_files_lock covers just the map of open files, so a load need not
 * wait for a write. A lock on each open file tells the clean-up to leave it alone.
 */
#include "db/swap/diskflush_manager.h"

#include "base/log/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace QV {
namespace DISKFLUSH {

namespace {

// The format must take exactly one string. Without a log module the message is dropped.
void warn(int number, const char* format, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DISKFLUSH, LOG::ILogger::DB, number, format, text.c_str());
}

void error(int number, const char* text)
{
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DISKFLUSH, LOG::ILogger::DB, number, "%s", text);
}

// "<digits>-<digits>.swap" and nothing else: the assembly and host it names.
bool parse_swap_name(const char* name, uint64_t* assembly, uint64_t* host)
{
    // Ten digits can exceed 32 bits, up to 9999999999. The 64-bit values keep such a number whole,
    // so it matches no real id instead of wrapping round to one.
    uint64_t values[2] = {0, 0};
    const char* p = name;
    for (int group = 0; group < 2; ++group) {
        // As this manager writes them: no leading zeros.
        if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9'))
            return false;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (digits >= 10)
                return false;
            values[group] = values[group] * 10 + static_cast<uint64_t>(*p - '0');
        }
        // The increment steps over the dash, so the second group starts at its first digit.
        if (group == 0 && *p++ != '-')
            return false;
    }
    // Comparing up to the end refuses "1-2.swap.bak". The outputs are set after this, so a refused
    // name leaves them as they were.
    if (std::strcmp(p, ".swap") != 0)
        return false;
    *assembly = values[0];
    *host = values[1];
    return true;
}

int open_file(const std::string& path, int flags)
{
    // O_NOFOLLOW makes the open fail on a symbolic link. O_CLOEXEC keeps the handle, and with it
    // the file's lock, out of programs started later. The mode counts when O_CREAT is given.
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// A write may take fewer bytes than asked, hence the loop. On false part of the bytes may be in
// the file; flush cuts them off again.
bool write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Assembly 0 stands for every assembly of the host. For host 7 that takes "12-7.swap" and passes
// over "12-8.swap".
void cleanup_swap_directory(const std::string& directory, DB::Tag assembly, uint32_t host_id)
{
    if (directory.empty())
        return;
    DIR* listing = opendir(directory.c_str());
    if (!listing) {
        warn(4, "could not open swap directory \"%s\" for reading.", directory);
        return;
    }
    while (dirent* entry = readdir(listing)) {
        uint64_t file_assembly = 0, file_host = 0;
        if (entry->d_name[0] == '.' || !parse_swap_name(entry->d_name, &file_assembly, &file_host))
            continue;
        if (file_host != host_id || (assembly.get_uint() != 0 && file_assembly != assembly.get_uint()))
            continue;
        const std::string path = directory + "/" + entry->d_name;
        // O_NONBLOCK keeps the open from waiting if the name belongs to a pipe, which the test for
        // a regular file then turns away.
        const int fd = open_file(path, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue; // a symbolic link or a file gone meanwhile: not ours to remove
        struct stat info;
        // A file that a live manager holds is that manager's, whoever it is.
        const bool removable =
            fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The file is removed while its lock is still held; closing the handle gives the lock up.
        if (removable && unlink(path.c_str()) != 0)
            warn(5, "could not remove swap file \"%s\".", path);
        close(fd);
    }
    closedir(listing);
}

// --- writing --------------------------------------------------------------------------------

template <typename T>
void Diskflush_serializer::put_scalar(T value)
{
    if constexpr (std::is_same<T, bool>::value) {
        m_bytes += value ? '\1' : '\0';
    } else {
        // Bytes are copied in the machine's own order. That is enough here, since load reads what
        // the same manager wrote.
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, sizeof(T));
    }
}

void Diskflush_serializer::write(const char* bytes, size_t count)
{
    // An empty write may come with a null pointer, which append must not get.
    if (count)
        m_bytes.append(bytes, count);
}

void Diskflush_serializer::enqueue(const SERIAL::Serializable* object, SERIAL::u32 count)
{
    m_queue.push_back(Entry{object, nullptr, nullptr, count});
}

void Diskflush_serializer::enqueue(void* data, void (*function)(void*, SERIAL::Serializer*),
                                   SERIAL::u32 count)
{
    m_queue.push_back(Entry{nullptr, data, function, count});
}

// The result refers to m_bytes and holds until the next call, so callers must not share a
// serializer without a lock.
const std::string& Diskflush_serializer::serialize(const SERIAL::Serializable* object)
{
    m_bytes.clear();
    m_queue.clear();
    SERIAL::Serializer::serialize(object, false);
    // Entries queued while the queue is worked off are handled in the same pass.
    for (size_t i = 0; i < m_queue.size(); ++i) {
        // Copied, because the calls below may queue more entries and move the queue's storage.
        const Entry entry = m_queue[i];
        if (entry.function) {
            for (SERIAL::u32 n = 0; n < entry.count; ++n)
                entry.function(entry.data, this);
        } else {
            const SERIAL::Serializable* next = entry.object;
            // The count is the length of a chain: serialize returns the object to write next, and
            // a null ends the chain early.
            for (SERIAL::u32 n = 0; n < entry.count && next; ++n)
                next = next->serialize(this);
        }
    }
    m_queue.clear();
    // Forgetting the shared objects makes the next record complete in itself, so it can be loaded
    // without this one.
    clear_shared_objects();
    return m_bytes;
}

// --- reading --------------------------------------------------------------------------------

Diskflush_deserializer::Diskflush_deserializer(SERIAL::Deserialization_manager* manager, int fd,
                                               int64_t offset, int64_t file_size,
                                               const std::string& name)
    : SERIAL::Scalar_deserializer<Diskflush_deserializer>(manager), m_fd(fd),
      m_file_position(offset), m_left(file_size > offset ? file_size - offset : 0), m_name(name)
{
    // Read-ahead for the record: never more than the file holds after it, and far less than
    // the largest a load may take, since most records are small.
    const int64_t size = m_left < static_cast<int64_t>(1 << 20) ? m_left : (1 << 20);
    // With 300 bytes left in the file the buffer takes 300; with more than 1 MiB left it takes 1
    // MiB.
    m_buffer.resize(static_cast<size_t>(size));
}

// Uses up the buffer first, then goes to the file. With 100 bytes buffered, a request for 2 MiB
// copies those 100 and reads the rest straight into out.
bool Diskflush_deserializer::fill(char* out, size_t count)
{
    while (count > 0) {
        if (m_buffered > 0) {
            const size_t n = m_buffered < count ? m_buffered : count;
            std::memcpy(out, m_buffer.data() + m_next, n);
            m_next += n;
            m_buffered -= n;
            out += n;
            count -= n;
            m_consumed += static_cast<int64_t>(n);
            continue;
        }
        char* target = out;
        size_t want = count;
        // A request smaller than the buffer refills it and is served on the next turn of the loop;
        // a larger one skips the extra copy.
        const bool buffered = count < m_buffer.size();
        if (buffered) {
            target = &m_buffer[0];
            want = m_buffer.size() < static_cast<size_t>(m_left) ? m_buffer.size()
                                                                  : static_cast<size_t>(m_left);
        }
        if (want == 0)
            return false;
        // pread leaves the handle's own position alone. That matters because load works on a
        // duplicate, which shares its position with the handle that flush uses and with other
        // loads.
        const ssize_t n = pread(m_fd, target, want, m_file_position);
        if (n <= 0)
            return false;
        m_file_position += n;
        m_left -= n;
        // m_read counts bytes fetched, read-ahead included, and m_consumed those handed out, so
        // the two can differ.
        m_read += n;
        if (buffered) {
            m_next = 0;
            m_buffered = static_cast<size_t>(n);
        } else {
            out += n;
            count -= static_cast<size_t>(n);
            m_consumed += n;
        }
    }
    return true;
}

template <typename T>
void Diskflush_deserializer::get_scalar(T* value)
{
    char bytes[sizeof(T)];
    if (!is_valid() || !fill(bytes, sizeof(T))) {
        // A failure is reported once: after the first, values come back as zero without a further
        // message.
        if (is_valid())
            fail("record ends before a value of %zu bytes", sizeof(T));
        *value = T();
        return;
    }
    // Compared rather than copied, since a bool may hold no byte other than 0 or 1.
    if constexpr (std::is_same<T, bool>::value)
        *value = bytes[0] != 0;
    else
        std::memcpy(value, bytes, sizeof(T));
}

void Diskflush_deserializer::read(char* bytes, size_t count)
{
    if (!is_valid() || !fill(bytes, count)) {
        if (is_valid())
            fail("record ends before a byte string of %zu bytes", count);
        // Clears the whole range, including a part that fill had already written.
        if (count)
            std::memset(bytes, 0, count);
    }
}

bool Diskflush_deserializer::can_read(size_t count) const
{
    // Bytes still in the file plus bytes waiting in the buffer. With 1000 bytes fetched and 100 of
    // them used, m_left is 0 and 900 can be read, but not 901. The limit is the end of the file,
    // not of the record.
    return is_valid() && static_cast<uint64_t>(count) <= static_cast<uint64_t>(m_left) + m_buffered;
}

void Diskflush_deserializer::enqueue(SERIAL::Serializable* object, SERIAL::u32 count)
{
    m_queue.push_back(Entry{object, nullptr, nullptr, count});
}

void Diskflush_deserializer::enqueue(void* data, void (*function)(void*, SERIAL::Deserializer*),
                                     SERIAL::u32 count)
{
    m_queue.push_back(Entry{nullptr, data, function, count});
}

std::string Diskflush_deserializer::describe_position() const
{
    char text[64];
    // The file position runs ahead by what is still buffered: a record at 8192 with 1000 bytes
    // fetched and 900 unused stands at 8292.
    std::snprintf(text, sizeof text, " at offset %lld",
                  static_cast<long long>(m_file_position - static_cast<int64_t>(m_buffered)));
    return "swap file " + m_name + text;
}

// Must take entries in the order in which the serializer wrote them. After a failure the remaining
// entries are skipped and the half-read object is freed, so the caller gets a complete object or
// null.
SERIAL::Serializable* Diskflush_deserializer::deserialize_record()
{
    std::unique_ptr<SERIAL::Serializable> object(SERIAL::Deserializer::deserialize(false));
    for (size_t i = 0; i < m_queue.size() && is_valid(); ++i) {
        const Entry entry = m_queue[i];
        if (entry.function) {
            for (SERIAL::u32 n = 0; n < entry.count && is_valid(); ++n)
                entry.function(entry.data, this);
        } else {
            SERIAL::Serializable* next = entry.object;
            for (SERIAL::u32 n = 0; n < entry.count && next && is_valid(); ++n)
                next = next->deserialize(this);
        }
    }
    m_queue.clear();
    clear_shared_objects();
    if (!is_valid())
        return nullptr;
    return object.release();
}

// --- the manager ----------------------------------------------------------------------------

Diskflush_manager* Diskflush_manager::factory(const std::string& directory, uint32_t host_id,
                                              SERIAL::Deserialization_manager* manager)
{
    // The caller owns the manager. If the directory is empty or refused, the manager has none, and
    // flush returns -1 until one is set.
    Diskflush_manager* swap = new Diskflush_manager(host_id, manager);
    if (!directory.empty())
        swap->set_swap_dir(directory.c_str());
    return swap;
}

Diskflush_manager::Diskflush_manager(uint32_t host_id, SERIAL::Deserialization_manager* manager)
    : m_host_id(host_id), m_manager(manager)
{
}

Diskflush_manager::~Diskflush_manager()
{
    // Unlocked first: the clean-up leaves files alone that a manager holds.
    close_files();
    cleanup_swap_directory(m_directory, DB::Tag(0), m_host_id);
}

// Takes m_files_lock itself, so a caller must not hold it. Closing gives up a file's lock too,
// unless a load under way still has a duplicate.
void Diskflush_manager::close_files()
{
    std::lock_guard<std::mutex> files(m_files_lock);
    for (auto& file : m_files)
        close(file.second);
    m_files.clear();
}

bool Diskflush_manager::set_swap_dir(const char* path)
{
    // A null path changes nothing and counts as success.
    if (!path)
        return true;
    struct stat info;
    if (stat(path, &info) != 0) {
        warn(1, "Could not find swap directory \"%s\".Please make sure it is existing and accessible!",
             path);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        warn(2, "swap directory \"%s\" is no directory.", path);
        return false;
    }
    if (!(info.st_mode & S_IWUSR)) {
        warn(3, "swap directory \"%s\" is not writable.", path);
        return false;
    }
    // The longest name of a file in it must fit.
    if (std::strlen(path) + std::strlen("/4294967295-4294967295.swap") >= MAX_PATH) {
        warn(6, "swap directory \"%s\" is too long for its file names.", path);
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // The files must be closed before the clean-up, which would otherwise take this manager's own
    // locks for a live owner's. Offsets returned before are of no use afterwards, because load
    // finds no file for them.
    close_files();
    m_directory = path;
    cleanup_swap_directory(m_directory, DB::Tag(0), m_host_id);
    return true;
}

std::string Diskflush_manager::get_file_name(DB::Tag assembly) const
{
    // The length check in set_swap_dir makes the name fit: a directory of 100 characters needs at
    // most 127, and the ending zero.
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s/%u-%u.swap", m_directory.c_str(), assembly.get_uint(),
                  m_host_id);
    return name;
}

int64_t Diskflush_manager::flush(DB::Tag tag, DB::Tag assembly, DB::Element_base* element)
{
    (void)tag;
    // On -1 the element still belongs to the caller.
    if (!element)
        return -1;
    // Held to the end: the size taken as the offset and the append must not be parted by another
    // flush, and the serializer's buffer is shared.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_directory.empty())
        return -1;
    int fd = -1;
    {
        std::lock_guard<std::mutex> files(m_files_lock);
        auto found = m_files.find(assembly.get_uint());
        if (found != m_files.end())
            fd = found->second;
    }
    if (fd < 0) {
        // Made here, never found: this host's old files went when the directory was set, so
        // a file of that name now is another's (a plain file or a link put there), and
        // writing into it would hand this host's elements to it.
        fd = open_file(get_file_name(assembly), O_RDWR | O_CREAT | O_EXCL | O_APPEND);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Another live process of the same host id writes this file.
            close(fd);
            fd = -1;
        }
        if (fd < 0) {
            error(8, "failed to open file to write assembly member to disk");
            return -1;
        }
        std::lock_guard<std::mutex> files(m_files_lock);
        m_files[assembly.get_uint()] = fd;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error(9, "writing assembly member to disk failed");
        return -1;
    }
    // The size before the record, whatever an append-mode stream would report.
    const int64_t offset = info.st_size;
    // Appending puts the record at the measured size. A file of 300 bytes and a record of 120 give
    // offset 300, and the next record starts at 420.
    const std::string& record = m_serializer.serialize(element);
    if (!write_all(fd, record)) {
        // Nothing half written stays behind, and the caller keeps the element.
        if (ftruncate(fd, offset) != 0)
            error(9, "writing assembly member to disk failed");
        error(9, "writing assembly member to disk failed");
        return -1;
    }
    ++m_flushed;
    m_flushed_size += record.size();
    // Deleted once the whole record is written; after a result of 0 or more the caller must not
    // touch the element.
    delete element;
    return offset;
}

DB::Element_base* Diskflush_manager::load(DB::Tag tag, DB::Tag assembly, long long offset)
{
    (void)tag;
    std::string name;
    int fd = -1;
    {
        // Only what this manager wrote is read, from the file it wrote: a file that took the
        // name since is not looked at. Its own handle, so that the file may be closed meanwhile.
        std::lock_guard<std::mutex> files(m_files_lock);
        auto found = m_files.find(assembly.get_uint());
        if (found != m_files.end()) {
            // The duplicate stays usable when the manager closes its own handle or the file's name
            // is removed.
            fd = fcntl(found->second, F_DUPFD_CLOEXEC, 0);
            name = get_file_name(assembly);
        }
    }
    // An unknown assembly and a failed duplicate both leave fd at -1. An offset equal to the size
    // is refused too, since no record starts there.
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || offset < 0 ||
        offset >= info.st_size) {
        if (fd >= 0)
            close(fd);
        error(13, "failed to open file to read assembly member from disk");
        return nullptr;
    }
    // No lock is held from here on. The reader's state is local, so loads can run beside each
    // other and beside a flush.
    Diskflush_deserializer reader(m_manager, fd, offset, info.st_size, name);
    std::unique_ptr<SERIAL::Serializable> object(reader.deserialize_record());
    close(fd);
    // Added atomically, because loads do not take m_lock. A record that could not be read counts
    // as well.
    m_loaded.fetch_add(1);
    m_loaded_size.fetch_add(static_cast<uint64_t>(reader.get_bytes_read()));
    DB::Element_base* element = dynamic_cast<DB::Element_base*>(object.get());
    // A record of another class is freed with object, and the caller gets null.
    if (!element)
        return nullptr;
    object.release();
    return element;
}

DB::Flush_statistics Diskflush_manager::get_statistics()
{
    DB::Flush_statistics statistics;
    {
        // Under the lock the two flush figures belong together. The load figures are read one by
        // one and may fall between the two additions of a load.
        std::lock_guard<std::mutex> hold(m_lock);
        statistics.number_of_flushed_elements = m_flushed;
        statistics.flushed_size = m_flushed_size;
    }
    statistics.number_of_loaded_elements = m_loaded.load();
    statistics.loaded_size = m_loaded_size.load();
    return statistics;
}

} // namespace DISKFLUSH

// The bodies of put_scalar and get_scalar are in this file, so the base templates that rely on
// them are instantiated here.
template class SERIAL::Scalar_serializer<DISKFLUSH::Diskflush_serializer>;
template class SERIAL::Scalar_deserializer<DISKFLUSH::Diskflush_deserializer>;

} // namespace QV
