#include "sched/dbnet/net_serializer.h"

#include "sched/dbnet/pdu.h"

#include <cstring>

namespace QV {
namespace DBNET {

// One queued entry or one object an entry enqueued while it was serialized.
struct Net_serializer::Element {
    std::uint32_t tag = 0;
    std::uint32_t scope_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t version = 0;
    bool job = false;
    bool result = false;
    std::uint32_t owners[4] = {0, 0, 0, 0};
    std::uint32_t repeat = 1;
    const SERIAL::Serializable* object = nullptr;
    void (*callback)(void*, SERIAL::Serializer*) = nullptr;
    void* state = nullptr;
    Message_list* data = nullptr;
    // Queued entries hold the source's pin; enqueued objects have none.
    Entry_source* source = nullptr;

    ~Element()
    {
        delete data;
        if (source)
            source->release();
    }
};

Net_serializer::Net_serializer(NET::Channel* channel, NET::Message_logger* logger,
                               std::uint32_t destination, NET::Message_type type,
                               MSG::Deferred_callback* deferred)
    : m_channel(channel), m_logger(logger), m_destination(destination), m_type(type),
      m_deferred(deferred)
{
}

Net_serializer::~Net_serializer()
{
    std::lock_guard<std::mutex> stream(m_stream_lock);
    std::lock_guard<std::mutex> queue(m_queue_lock);
    if (m_chunk)
        m_chunk->unpin();
    for (Element* e : m_stream)
        delete e;
    for (Element* e : m_pending)
        delete e;
}

std::uint32_t Net_serializer::get_pending_count()
{
    std::lock_guard<std::mutex> queue(m_queue_lock);
    return static_cast<std::uint32_t>(m_pending.size());
}

void Net_serializer::enqueue(Entry_source* source, bool job)
{
    if (!source)
        return;
    {
        std::lock_guard<std::mutex> queue(m_queue_lock);
        Element* e = new Element;
        source->lock();
        e->tag = source->get_tag();
        e->scope_id = source->get_scope_id();
        e->transaction_id = source->get_transaction_id();
        e->version = source->get_version();
        e->job = job;
        e->result = !job && source->is_job();
        source->get_owners(e->owners);
        e->object = source->get_object(job);
        if (!e->object) {
            const Message_list* received = source->get_received_data(job);
            e->data = new Message_list;
            if (received)
                received->duplicate(e->data);
        }
        source->unlock();
        e->source = source;
        m_pending.push_back(e);
    }
    if (m_channel) {
        m_channel->enable_write_callback();
        if (m_channel->can_send() && m_deferred)
            m_deferred->signal();
    }
}

// Objects an entry enqueues while it is serialized travel under the entry's identity, after
// it. Only called from inside send_chunk, on its thread, with the stream lock held.
Net_serializer::Element* Net_serializer::enqueue_for_current_entry(SERIAL::u32 count)
{
    Element* e = new Element;
    e->tag = m_tag;
    e->scope_id = m_scope_id;
    e->transaction_id = m_transaction_id;
    e->version = m_version;
    e->job = m_job;
    e->result = m_result;
    std::memcpy(e->owners, m_owners, sizeof m_owners);
    e->repeat = count;
    m_stream.push_back(e);
    return e;
}

void Net_serializer::enqueue(const SERIAL::Serializable* object, SERIAL::u32 count)
{
    enqueue_for_current_entry(count)->object = object;
}

void Net_serializer::enqueue(void* data, void (*callback)(void*, SERIAL::Serializer*),
                             SERIAL::u32 count)
{
    Element* e = enqueue_for_current_entry(count);
    e->callback = callback;
    e->state = data;
}

void Net_serializer::fill_header(char* header, bool end)
{
    std::memset(header, 0, DATA_IND_HEADER_SIZE);
    header[0] = static_cast<char>(DATA_IND);
    put_u32(header + 4, m_scope_id);
    put_u32(header + 8, m_transaction_id);
    put_u32(header + 12, m_version);
    put_u32(header + 16, m_tag);
    std::uint8_t flags = 0;
    if (m_job)
        flags |= DATA_FLAG_JOB;
    if (m_result)
        flags |= DATA_FLAG_RESULT;
    if (end)
        flags |= DATA_FLAG_END;
    if (m_first)
        flags |= DATA_FLAG_FIRST;
    m_first = false;
    header[20] = static_cast<char>(flags);
}

void Net_serializer::log(MSG::Iovector* message)
{
    if (m_logger)
        m_logger->log(NET::PROTOCOL_DATABASE, message, m_destination, m_type, true);
}

void Net_serializer::open_chunk(std::uint64_t body)
{
    m_chunk = MSG::Iovector::create(1, DATA_IND_HEADER_SIZE + body);
    fill_header(m_chunk->data(0), false);
    m_position = DATA_IND_HEADER_SIZE;
    m_free = body;
}

void Net_serializer::close_and_send(bool flush)
{
    if (!m_chunk)
        return;
    m_chunk->set_size(0, m_position);
    log(m_chunk);
    if (m_channel)
        m_channel->send(m_chunk, flush);
    m_chunk->unpin();
    m_chunk = nullptr;
    m_position = m_free = 0;
}

void Net_serializer::put(std::uint64_t value, unsigned int bytes)
{
    if (!m_chunk || m_free < bytes) {
        close_and_send(false);
        open_chunk(CHUNK_BODY);
    }
    char* at = m_chunk->data(0) + m_position;
    for (unsigned int i = 0; i < bytes; ++i)
        at[i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
    m_position += bytes;
    m_free -= bytes;
}

void Net_serializer::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!m_chunk || m_free < count) {
        close_and_send(false);
        open_chunk(count > CHUNK_BODY ? count : CHUNK_BODY);
    }
    std::memcpy(m_chunk->data(0) + m_position, bytes, count);
    m_position += count;
    m_free -= count;
}

template <typename T>
inline void Net_serializer::put_scalar(T value)
{
    const auto bits = SERIAL::to_stored_bits(value);
    put(bits, sizeof bits);
}

bool Net_serializer::send_chunk()
{
    std::lock_guard<std::mutex> stream(m_stream_lock);
    for (;;) {
        if (m_stream.empty()) {
            Element* next = nullptr;
            {
                std::lock_guard<std::mutex> queue(m_queue_lock);
                if (m_pending.empty())
                    return false;
                next = m_pending.front();
                m_pending.pop_front();
            }
            m_stream.push_back(next);
            m_tag = next->tag;
            m_scope_id = next->scope_id;
            m_transaction_id = next->transaction_id;
            m_version = next->version;
            m_job = next->job;
            m_result = next->result;
            std::memcpy(m_owners, next->owners, sizeof m_owners);
            m_first = true;
        }
        Element* e = m_stream.front();
        if (e->data) {
            // Forwarded data: each received message behind a new header, bytes shared.
            for (;;) {
                MSG::Iovector* received = e->data->get_next();
                const bool last = e->data->count() == 0;
                MSG::Iovector* message =
                    MSG::Iovector::create(1 + (received ? received->count() : 0), 0);
                MSG::Iovector* header = MSG::Iovector::create(1, DATA_IND_HEADER_SIZE);
                fill_header(header->data(0), last);
                message->set(0, header, 0);
                header->unpin();
                if (received) {
                    message->dup(1, received);
                    received->unpin();
                }
                log(message);
                bool accepted = true;
                if (last) {
                    m_stream.pop_front();
                    delete e;
                    if (m_channel)
                        accepted = m_channel->send(message, true);
                    message->unpin();
                    // Entries queued behind stream on: nothing calls again for them until
                    // the channel refuses.
                    bool more = false;
                    {
                        std::lock_guard<std::mutex> queue(m_queue_lock);
                        more = !m_pending.empty();
                    }
                    if (!accepted || !more)
                        return true;
                    break;
                }
                if (m_channel)
                    accepted = m_channel->send(message, false);
                message->unpin();
                if (!accepted)
                    return true;
            }
            continue; // the entry went whole; e is gone
        }
        // An object or a callback, as often as asked.
        while (e->repeat > 0) {
            if (e->object)
                serialize(e->object, false);
            else if (e->callback)
                e->callback(e->state, this);
            --e->repeat;
        }
        m_stream.pop_front();
        delete e;
        if (m_chunk) {
            m_chunk->set_size(0, m_position);
            const bool end = m_stream.empty();
            char* header = m_chunk->data(0);
            if (end) {
                header[20] = static_cast<char>(header[20] | DATA_FLAG_END);
                for (int i = 0; i < 4; ++i)
                    put_u32(header + 24 + 4 * i, m_owners[i]);
            }
            log(m_chunk);
            const bool accepted = m_channel ? m_channel->send(m_chunk, true) : true;
            m_chunk->unpin();
            m_chunk = nullptr;
            m_position = m_free = 0;
            clear_shared_objects();
            if (!accepted)
                return true;
        }
    }
}

} // namespace DBNET

template class SERIAL::Scalar_serializer<DBNET::Net_serializer>;

} // namespace QV
