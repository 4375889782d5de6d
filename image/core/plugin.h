// The interfaces through which the image module drives image formats.
//
// - Image_plugin: one object per format. It recognises its files by their first bytes,
//   names its extensions, the pixel types it writes and its priority, opens files for
//   reading, creates files for writing and creates in-memory encoders.
// - Image_file: one open image file. It reports the geometry of every mip level and reads
//   or writes one tile at a time. It owns the DISK::File it was made on.
// - Image_stream: one in-memory encoder: pixel rows go in, chunks of the encoded file come
//   out.
//
// Nothing throws across these interfaces: failures are null or false, logged by the format
// under its own module id. Plug-in objects are shared by every thread and keep no state
// between calls; one image file or stream is used by one thread at a time.
#ifndef IMAGE_CORE_PLUGIN_H
#define IMAGE_CORE_PLUGIN_H

#include "base/attr/type.h"
#include "image/core/chunk.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace QV {
namespace DISK {
class File;
}
namespace IMAGE {

using ATTR::Type_code;
class Tile;
class Image_file;
class Image_stream;

// Widest or tallest picture any reader accepts, and the most pixels of one level: header
// dimensions beyond these would ask for allocations no texture needs.
const long long MAX_IMAGE_DIMENSION = 65535;
const long long MAX_LEVEL_PIXELS = 1LL << 26;

class Image_plugin {
public:
    virtual ~Image_plugin() = default;
    // header holds the first 512 bytes of the file (or the whole file when shorter, the rest
    // zero); file_size is the file's size.
    virtual bool test(const char* header, long long file_size) const = 0;
    // file is open for writing; on success the image file owns it, on null the caller keeps it.
    virtual Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int miplevels,
                               bool is_cubemap, int quality) const = 0;
    // file is open for reading at offset 0; ownership as for create.
    virtual Image_file* get_image_file(DISK::File* file) const = 0;
    virtual const char* get_name() const = 0;
    virtual const std::vector<std::string>* get_fextensions() const { return &m_extensions; }
    // The pixel types written, index 0 preferred; false past the end, type untouched.
    virtual bool get_supported_types(int index, Type_code* type) const = 0;
    // 0 to 4; higher is tried first.
    virtual int get_priority() const { return 4; }
    virtual Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type,
                                              unsigned int max_rows, int quality) const
    {
        (void)res_x;
        (void)res_y;
        (void)type;
        (void)max_rows;
        (void)quality;
        return nullptr;
    }
    // Whether the format stores levels above 0; the write road hands the others level 0 only.
    virtual bool get_writes_levels() const { return false; }

protected:
    std::vector<std::string> m_extensions;
};

class Image_file {
public:
    virtual ~Image_file() = default;
    virtual Type_code get_format() const = 0;
    virtual int get_resolution_x(int level) const = 0;
    virtual int get_resolution_y(int level) const = 0;
    virtual int get_resolution_z(int level) const = 0;
    virtual int get_tilesize_x(int level) const = 0;
    virtual int get_tilesize_y(int level) const = 0;
    virtual int get_tilesize_z(int level) const = 0;
    virtual int get_miplevels() const = 0;
    virtual bool get_is_cubemap() const = 0;
    // Fills the tile whose first pixel is (x, y) of the layer and level.
    virtual bool read(Tile* tile, int x, int y, int layer, int level) const = 0;
    // Stores the tile whose first pixel is (x, y); tiles arrive level by level from 0, layer
    // by layer, row of tiles by row of tiles. Everything is in the file when the last write
    // returns.
    virtual bool write(const Tile* tile, int x, int y, int layer, int level) = 0;
};

class Image_stream {
public:
    virtual ~Image_stream() = default;
    virtual bool write_data(unsigned char* rows, unsigned int row_count) = 0;
    // The oldest chunk not yet taken, owned by the caller; null when none waits.
    virtual Chunk* pop_data() = 0;
    virtual unsigned int get_content_length() const = 0;
    virtual bool get_topdown() const = 0;
    virtual Type_code get_image_type() const = 0;
};

// An encoder's stream that hands out its chunks in the order it queued them; the chunks not
// taken are released with the stream, after the encoder's own teardown.
class Chunk_queue_stream : public Image_stream {
public:
    Chunk_queue_stream() = default;
    Chunk_queue_stream(const Chunk_queue_stream&) = delete;
    Chunk_queue_stream& operator=(const Chunk_queue_stream&) = delete;
    ~Chunk_queue_stream() override
    {
        for (Chunk* chunk : m_chunks)
            release_chunk(chunk);
    }

    Chunk* pop_data() override
    {
        if (m_chunks.empty())
            return nullptr;
        Chunk* chunk = m_chunks.front();
        m_chunks.pop_front();
        return chunk;
    }
    // Every byte queued so far.
    unsigned int get_content_length() const override
    {
        return static_cast<unsigned int>(m_content_length);
    }

protected:
    // Takes chunk, of size bytes, over; gives the content length with it.
    std::uint64_t queue(Chunk* chunk, std::uint64_t size)
    {
        m_chunks.push_back(chunk);
        m_content_length += size;
        return m_content_length;
    }

private:
    std::deque<Chunk*> m_chunks;
    std::uint64_t m_content_length = 0;
};

} // namespace IMAGE
} // namespace QV

#endif
