// Encoded image data held in memory, for the image formats written against the public image
// interface: a chunk that owns its bytes, and the queue an in-memory encoder hands its chunks
// out of. It sits beside the plug-in allocator because those formats link nothing else of the
// system.
#ifndef BASE_MEM_IMAGE_CHUNKS_H
#define BASE_MEM_IMAGE_CHUNKS_H

#include "qv/image_plugin.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace QV {
namespace MEM {

class Image_chunk final : public qv::IImage_data {
public:
    // size zero bytes.
    explicit Image_chunk(std::size_t size) : m_data(size) {}
    // A copy of size bytes at data.
    Image_chunk(const void* data, std::size_t size)
        : m_data(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size)
    {
    }
    void* get_data() override { return m_data.data(); }
    void set_data_size(unsigned long long size) override { m_data.resize(static_cast<std::size_t>(size)); }
    unsigned long long get_data_size() const override { return m_data.size(); }
    void release() override { delete this; }

private:
    std::vector<unsigned char> m_data;
};

// An encoder hands out its chunks in the order it queued them; the chunks not taken are
// released with the stream. What the content length counts is the encoder's to say.
class Image_chunk_stream : public qv::IImage_stream {
public:
    Image_chunk_stream() = default;
    Image_chunk_stream(const Image_chunk_stream&) = delete;
    Image_chunk_stream& operator=(const Image_chunk_stream&) = delete;

    qv::IImage_data* pop_data() override
    {
        if (m_queue.empty())
            return nullptr;
        qv::IImage_data* chunk = m_queue.front();
        m_queue.pop_front();
        return chunk;
    }
    unsigned long long get_content_length() const override { return m_content_length; }
    void release() const override { delete this; }

protected:
    virtual ~Image_chunk_stream()
    {
        for (qv::IImage_data* chunk : m_queue)
            chunk->release();
    }
    // Takes chunk over.
    void queue(qv::IImage_data* chunk) { m_queue.push_back(chunk); }

    unsigned long long m_content_length = 0;

private:
    std::deque<qv::IImage_data*> m_queue;
};

} // namespace MEM
} // namespace QV

#endif
