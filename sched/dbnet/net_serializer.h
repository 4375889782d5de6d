// The network serializer: turns stored database entries into streams of DATA_IND messages of
// bounded size and feeds them to one channel at the pace the channel accepts.
//
// An entry is queued from any thread with enqueue(source, job); send_chunk() runs on the
// database network manager's selector thread whenever the channel can take more. Chunk
// bodies hold 16384 bytes, except for a single block larger than that, which travels in a
// chunk of its own; so no stream needs a buffer of the whole element. The first chunk of an
// entry carries the first flag, the last one the end flag and the owners. Between entries
// the serializer yields to the channel; inside one object all chunks go out at once.
//
// Locks: the stream lock, then the queue lock; enqueue() takes the queue lock, then the
// entry's own lock.
#ifndef SCHED_DBNET_NET_SERIALIZER_H
#define SCHED_DBNET_NET_SERIALIZER_H

#include "base/serial/serial.h"
#include "sched/dbnet/message_list.h"
#include "sched/msg/selector.h"
#include "sched/net/net.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace QV {
namespace DBNET {
class Net_serializer;
} // namespace DBNET

extern template class SERIAL::Scalar_serializer<DBNET::Net_serializer>;

namespace DBNET {

// What the serializer reads of a stored version (a database version record). The source
// comes with one pin, which release() gives back when the transmission ends.
class Entry_source {
public:
    virtual ~Entry_source() {}
    virtual std::uint32_t get_tag() const = 0;
    virtual std::uint32_t get_scope_id() const = 0;
    virtual std::uint32_t get_transaction_id() const = 0;
    virtual std::uint32_t get_version() const = 0;
    // Whether the version belongs to a job (its element is then the job's result).
    virtual bool is_job() const = 0;
    // The job (job true) or the element; null when only received data is held.
    virtual const SERIAL::Serializable* get_object(bool job) const = 0;
    // The still serialized data received from another host, or null.
    virtual const Message_list* get_received_data(bool job) const = 0;
    // The owner host ids, 0 for an empty slot.
    virtual void get_owners(std::uint32_t owners[4]) const = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Gives the pin back; the source may be gone afterwards.
    virtual void release() = 0;
};

class Net_serializer : public SERIAL::Scalar_serializer<Net_serializer> {
public:
    // Room for a chunk's body, and the size of a chunk with its DATA_IND header.
    static const std::uint32_t CHUNK_BODY = 16384;
    static const std::uint32_t CHUNK_SIZE = CHUNK_BODY + 40;

    Net_serializer(NET::Channel* channel, NET::Message_logger* logger, std::uint32_t destination,
                   NET::Message_type type, MSG::Deferred_callback* deferred);
    ~Net_serializer() override;

    // Queues the element (job false) or the job of the entry; the source's pin passes here.
    void enqueue(Entry_source* source, bool job);

    // Streams until the channel asks to wait or nothing is left. False when nothing is queued.
    bool send_chunk();

    std::uint32_t get_pending_count();

    using Scalar_serializer::write;
    void write(const char* bytes, size_t count) override;
    // Called by objects while they are serialized: streamed after the current object.
    void enqueue(const SERIAL::Serializable* object, SERIAL::u32 count) override;
    void enqueue(void* data, void (*callback)(void*, SERIAL::Serializer*), SERIAL::u32 count) override;

private:
    friend class SERIAL::Scalar_serializer<Net_serializer>;
    struct Element;

    template <typename T>
    void put_scalar(T value);

    Element* enqueue_for_current_entry(SERIAL::u32 count);
    void put(std::uint64_t value, unsigned int bytes);
    void open_chunk(std::uint64_t body);
    void close_and_send(bool flush);
    // The first header of an entry is marked as its first.
    void fill_header(char* header, bool end);
    void log(MSG::Iovector* message);

    NET::Channel* m_channel;
    NET::Message_logger* m_logger;
    std::uint32_t m_destination;
    NET::Message_type m_type;
    MSG::Deferred_callback* m_deferred;

    // The entry being streamed.
    std::uint32_t m_tag = 0;
    std::uint32_t m_scope_id = 0;
    std::uint32_t m_transaction_id = 0;
    std::uint32_t m_version = 0;
    bool m_job = false;
    bool m_result = false;
    std::uint32_t m_owners[4] = {0, 0, 0, 0};
    bool m_first = false;

    MSG::Iovector* m_chunk = nullptr;
    std::uint64_t m_position = 0;
    std::uint64_t m_free = 0;

    std::mutex m_queue_lock;
    std::deque<Element*> m_pending;
    std::mutex m_stream_lock;
    std::deque<Element*> m_stream;
};

} // namespace DBNET
} // namespace QV

#endif
