// The swap manager: keeps the flushed members of assemblies in one swap file per assembly and
// host, named "<directory>/<assembly tag>-<host id>.swap", so that the cache manager's flush
// lets such an element go and the next reader brings it back from its offset.
//
// A record is the element written once, as a serialised object in the host's own byte order
// (a swap file is read only by the process that wrote it). While a manager lives it holds an
// exclusive lock on each file it writes: another process with the same host id and directory
// neither writes into it nor removes it, and the clean-up at start and end removes only files
// of exactly that name form for this host that no live manager holds. Swap files are opened
// without following symbolic links, and a manager writes only into files it made itself and
// reads only through the files it keeps open. A write that fails takes its partial record back and
// leaves the element with the caller.
#pragma once

#include "base/serial/serial.h"
#include "base/stlext/pointers.h"
#include "db/core/assembly_manager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace QV {
namespace DISKFLUSH {

// Removes the swap files of host_id in directory that no live manager holds: all of them for
// assembly 0, else those of that assembly.
void cleanup_swap_directory(const std::string& directory, DB::Tag assembly, uint32_t host_id);

// The serialised form of one record.
class Diskflush_serializer : public SERIAL::Scalar_serializer<Diskflush_serializer> {
public:
    using SERIAL::Scalar_serializer<Diskflush_serializer>::write;
    void write(const char* bytes, size_t count) override;
    void enqueue(const SERIAL::Serializable* object, SERIAL::u32 count) override;
    void enqueue(void* data, void (*function)(void*, SERIAL::Serializer*),
                 SERIAL::u32 count) override;

    // The object and what it queued, as one record.
    const std::string& serialize(const SERIAL::Serializable* object);

private:
    friend class SERIAL::Scalar_serializer<Diskflush_serializer>;
    template <typename T>
    void put_scalar(T value);

    struct Entry {
        const SERIAL::Serializable* object;
        void* data;
        void (*function)(void*, SERIAL::Serializer*);
        SERIAL::u32 count;
    };
    std::string m_bytes;
    std::vector<Entry> m_queue;
};

// Reads one record from an open swap file, through a read-ahead buffer.
class Diskflush_deserializer : public SERIAL::Scalar_deserializer<Diskflush_deserializer> {
public:
    Diskflush_deserializer(SERIAL::Deserialization_manager* manager, int fd, int64_t offset,
                           int64_t file_size, const std::string& name);
    using SERIAL::Scalar_deserializer<Diskflush_deserializer>::read;
    void read(char* bytes, size_t count) override;
    void enqueue(SERIAL::Serializable* object, SERIAL::u32 count) override;
    void enqueue(void* data, void (*function)(void*, SERIAL::Deserializer*),
                 SERIAL::u32 count) override;
    bool can_read(size_t count) const override;

    // The record's object, null when it could not be read whole.
    SERIAL::Serializable* deserialize_record();
    // Bytes taken from the file, read-ahead included.
    int64_t get_bytes_read() const { return m_read; }

    static const size_t MAX_BUFFER = 33554432;

protected:
    std::string describe_position() const override;

private:
    friend class SERIAL::Scalar_deserializer<Diskflush_deserializer>;
    template <typename T>
    void get_scalar(T* value);
    bool fill(char* out, size_t count);

    struct Entry {
        SERIAL::Serializable* object;
        void* data;
        void (*function)(void*, SERIAL::Deserializer*);
        SERIAL::u32 count;
    };
    int m_fd;
    int64_t m_file_position; // of the next byte not yet in the buffer
    int64_t m_left;          // in the file from m_file_position
    int64_t m_read = 0;
    int64_t m_consumed = 0;
    std::string m_name;
    std::string m_buffer;
    size_t m_buffered = 0; // unread bytes in the buffer
    size_t m_next = 0;
    std::vector<Entry> m_queue;
};

class Diskflush_manager : public DB::Assembly_manager_interface, private STLEXT::Non_copyable {
public:
    // The caller owns the result. With a directory that set_swap_dir refuses (or none),
    // flushing stays off. Records are read back through manager.
    static Diskflush_manager* factory(const std::string& directory, uint32_t host_id = 1,
                                      SERIAL::Deserialization_manager* manager = nullptr);

    Diskflush_manager(uint32_t host_id, SERIAL::Deserialization_manager* manager);
    // Removes this host's swap files.
    ~Diskflush_manager() override;

    // Checks the directory (it exists, is a directory the owner may write, and its file names
    // fit), sets it and removes this host's old swap files there. False, with a warning, and
    // nothing changed otherwise; a null path changes nothing.
    bool set_swap_dir(const char* path);
    const std::string& get_directory() const { return m_directory; }
    bool is_enabled() const { return !m_directory.empty(); }
    // The swap file of assembly on this host.
    std::string get_file_name(DB::Tag assembly) const;

    int64_t flush(DB::Tag tag, DB::Tag assembly, DB::Element_base* element) override;
    DB::Element_base* load(DB::Tag tag, DB::Tag assembly, long long offset) override;
    DB::Flush_statistics get_statistics() override;

    // Longest swap file name.
    static const size_t MAX_PATH = 2048;

private:
    void close_files();

    std::mutex m_lock;
    Diskflush_serializer m_serializer;
    std::string m_directory;
    uint32_t m_host_id;
    SERIAL::Deserialization_manager* m_manager;
    // Open, locked swap files by assembly tag: written and read through these alone, so that
    // whatever takes a file's name later changes neither. Under m_files_lock, which a load
    // takes without waiting for a flush.
    std::mutex m_files_lock;
    std::map<uint32_t, int> m_files;
    uint64_t m_flushed = 0;
    uint64_t m_flushed_size = 0;
    std::atomic<uint64_t> m_loaded{0};
    std::atomic<uint64_t> m_loaded_size{0};
};

} // namespace DISKFLUSH

// The scalar writers and readers are made once, in the swap files' own source, where their
// scalar functions are: made again in a user's file, an optimiser may inline them into calls
// of scalar functions that only that source defines.
extern template class SERIAL::Scalar_serializer<DISKFLUSH::Diskflush_serializer>;
extern template class SERIAL::Scalar_deserializer<DISKFLUSH::Diskflush_deserializer>;

} // namespace QV
