// The public image plug-in interface: image formats written apart from the system reach it
// through these classes only. Pixel types cross as type names ("rgba", "rgb_16", "color",
// ...), files as reader and writer objects, tiles as ITile objects.
//
// A plug-in of type "image" implements IImage_plugin. open_for_reading() reads the header
// through the reader and returns an image file that keeps using the reader for its tile
// reads; open_for_writing() returns an image file that writes through the writer. Image
// files, streams and data chunks delete themselves in release(). The ITile a read or write
// receives belongs to the caller and is valid for that call only.
//
// Nothing may throw across these interfaces: failures are false or null.
#ifndef QV_IMAGE_PLUGIN_H
#define QV_IMAGE_PLUGIN_H

#include "qv/interface.h"
#include "qv/plugin.h"

namespace qv {

class ITile : public base::IInterface {
public:
    static base::Uuid IID() { return base::Uuid{1487901339u, 10236, 18924, 177, 14, 171, 190, 71, 53, 57, 195}; }
    virtual void get_pixel(unsigned int x, unsigned int y, float* rgba) const = 0;
    virtual void set_pixel(unsigned int x, unsigned int y, const float* rgba) = 0;
    // The pixel type's name; *components receives its component count.
    virtual const char* get_type(unsigned int* components) const = 0;
    virtual unsigned int get_resolution_x() const = 0;
    virtual unsigned int get_resolution_y() const = 0;
    virtual const void* get_data() const = 0;
    virtual void* get_data() = 0;

protected:
    ~ITile() = default;
};

class IStream_position : public base::IInterface {
public:
    static base::Uuid IID() { return base::Uuid{3928635439u, 45275, 18086, 136, 77, 187, 88, 73, 152, 128, 235}; }
    virtual bool is_valid() const = 0;

protected:
    ~IStream_position() = default;
};

class IReader_writer_base : public base::IInterface {
public:
    static base::Uuid IID() { return base::Uuid{3928635439u, 45275, 18086, 136, 77, 187, 88, 73, 152, 128, 234}; }
    virtual int get_error_number() const = 0;
    virtual const char* get_error_message() const = 0;
    virtual bool eof() const = 0;
    virtual int get_file_descriptor() const = 0;
    virtual bool supports_recorded_access() const = 0;
    virtual const IStream_position* tell_position() const = 0;
    virtual bool seek_position(const IStream_position* position) = 0;
    virtual bool rewind() = 0;
    virtual bool supports_absolute_access() const = 0;
    virtual long long tell_absolute() const = 0;
    virtual bool seek_absolute(long long offset) = 0;
    virtual long long get_file_size() const = 0;
    virtual bool seek_end() = 0;

protected:
    ~IReader_writer_base() = default;
};

class IReader : public IReader_writer_base {
public:
    static base::Uuid IID() { return base::Uuid{3928635439u, 45275, 18086, 136, 77, 187, 88, 73, 152, 128, 237}; }
    // Bytes read, -1 on an error.
    virtual long long read(char* buffer, long long size) = 0;
    virtual bool readline(char* buffer, int size) = 0;
    virtual bool supports_lookahead() const = 0;
    virtual long long lookahead(long long size, const char** buffer) const = 0;

protected:
    ~IReader() = default;
};

class IWriter : public IReader_writer_base {
public:
    static base::Uuid IID() { return base::Uuid{3928635439u, 45275, 18086, 136, 77, 187, 88, 73, 152, 128, 228}; }
    // Bytes written, -1 on an error.
    virtual long long write(const char* buffer, long long size) = 0;
    virtual bool writeline(const char* line) = 0;
    virtual bool flush() = 0;

protected:
    ~IWriter() = default;
};

class IImage_file {
public:
    virtual const char* get_type() const = 0;
    virtual unsigned int get_resolution_x(unsigned int level) const = 0;
    virtual unsigned int get_resolution_y(unsigned int level) const = 0;
    virtual unsigned int get_resolution_z(unsigned int level) const = 0;
    virtual unsigned int get_tile_resolution_x(unsigned int level) const = 0;
    virtual unsigned int get_tile_resolution_y(unsigned int level) const = 0;
    virtual unsigned int get_tile_resolution_z(unsigned int level) const = 0;
    virtual unsigned int get_miplevels() const = 0;
    virtual bool get_is_cubemap() const = 0;
    virtual bool read(ITile* tile, unsigned int x, unsigned int y, unsigned int layer,
                      unsigned int level) const = 0;
    virtual bool write(const ITile* tile, unsigned int x, unsigned int y, unsigned int layer,
                       unsigned int level) = 0;
    virtual void release() const = 0;

protected:
    ~IImage_file() = default;
};

class IImage_data {
public:
    virtual void* get_data() = 0;
    virtual void set_data_size(unsigned long long size) = 0;
    virtual unsigned long long get_data_size() const = 0;
    virtual void release() = 0;

protected:
    ~IImage_data() = default;
};

class IImage_stream {
public:
    virtual bool write_data(const unsigned char* rows, unsigned int row_count) = 0;
    virtual IImage_data* pop_data() = 0;
    virtual unsigned long long get_content_length() const = 0;
    virtual bool get_topdown() const = 0;
    virtual const char* get_image_type() const = 0;
    virtual void release() const = 0;

protected:
    ~IImage_stream() = default;
};

class IImage_plugin : public base::Plugin {
public:
    virtual bool test(const unsigned char* header, unsigned int file_size) const = 0;
    virtual IImage_file* open_for_writing(IWriter* writer, unsigned int res_x, unsigned int res_y,
                                          unsigned int layers, unsigned int miplevels,
                                          bool is_cubemap) const = 0;
    virtual IImage_file* open_for_reading(IReader* reader) const = 0;
    // Extension strings without the dot, ended by a null entry.
    virtual const char** get_file_extensions() const = 0;
    virtual bool get_supported_types(unsigned int index, char** type_name) const = 0;
    virtual IImage_stream* create_image_stream(unsigned int res_x, unsigned int res_y,
                                               const char* type_name, unsigned int max_rows,
                                               unsigned int quality) const = 0;
};

} // namespace qv

#endif
