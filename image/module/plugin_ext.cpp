/*
 * Lets a plug-in written against the public interface act as one of the module's internal image
 * formats. Opening a file wraps the DISK::File in a counted reader or writer, hands that to the
 * plug-in, and returns an adapter that holds both the plug-in's file object and the wrapper. From
 * then on each tile read or write passes through a short-lived tile wrapper on the stack. Pixel
 * types cross the border as names: type_code_of() turns a name into a code,
 * ATTR::Type::type_name() a code into a name. If the plug-in declines to open, the wrapper must
 * let go of the file before it is released, because the caller still owns it.
 */
#include "image/module/plugin_ext.h"

#include "base/disk/file.h"
#include "base/hal/os.h"
#include "image/core/image.h"
#include "image/module/image_module.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace QV {
namespace IMAGE {

// Asks the running module first, since its attribute module may know more names than the fixed
// type table. The table search below also works while no module runs. For example, "RGBA_FP", if
// the module does not know it, is lowered to "rgba_fp" and becomes TYPE_COLOR.
Type_code type_code_of(const char* name)
{
    if (!name)
        return ATTR::TYPE_ILLEGAL;
    if (Image_module* module = Image_module::s_module_ptr) {
        Type_code code = module->get_type_code(name);
        if (code != ATTR::TYPE_ILLEGAL)
            return code;
    }
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which a plain char above 127 can have.
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "rgba_fp")
        return ATTR::TYPE_COLOR;
    for (unsigned int code = 1; code < ATTR::TYPE_CODE_COUNT; ++code) {
        const char* known = ATTR::Type::get_info(static_cast<Type_code>(code)).name;
        // The exact comparison comes first so that a table name containing capitals can still
        // match; the lowered copy would miss it. Entries without a name are skipped, as strcmp()
        // must not get null.
        if (known && (std::strcmp(known, name) == 0 || lower == known))
            return static_cast<Type_code>(code);
    }
    return ATTR::TYPE_ILLEGAL;
}

namespace {

class Stream_position : public qv::IStream_position {
public:
    std::uint32_t retain() const override { return ++m_count; }
    std::uint32_t release() const override { return --m_count; }
    const qv::base::IInterface* get_interface(const qv::base::Uuid&) const override { return nullptr; }
    qv::base::IInterface* get_interface(const qv::base::Uuid&) override { return nullptr; }
    bool is_valid() const override { return m_valid; }

    bool m_valid = false;
    long long m_offset = 0;
    // Held by value inside its reader: starts at 1 so that balanced calls never free it.
    mutable std::uint32_t m_count = 1;
};

// The reader_writer operations over a DISK::File that the object owns.
template <class I>
class File_reader_writer_base_impl : public I {
public:
    // The count starts at 0, so the creator must call retain() before handing the object out.
    // Otherwise a plug-in's own balanced retain and release would bring the count back to 0 and
    // delete the object together with its file.
    explicit File_reader_writer_base_impl(DISK::File* file) : m_file(file), m_count(0) {}
    virtual ~File_reader_writer_base_impl() { delete m_file; }

    // Gives the file back; the object then acts on nothing.
    DISK::File* detach()
    {
        DISK::File* file = m_file;
        // With the pointer cleared, the destructor's delete does nothing and the file stays open
        // for the caller.
        m_file = nullptr;
        return file;
    }

    std::uint32_t retain() const override { return ++m_count; }
    std::uint32_t release() const override
    {
        // The count is copied to a local because the member no longer exists after "delete this".
        std::uint32_t left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    const qv::base::IInterface* get_interface(const qv::base::Uuid&) const override { return nullptr; }
    qv::base::IInterface* get_interface(const qv::base::Uuid&) override { return nullptr; }

    int get_error_number() const override { return m_file ? m_file->get_error() : EBADF; }
    const char* get_error_message() const override
    {
        // The text is kept in a member so that the returned pointer outlives this call; the next
        // call replaces it.
        m_message = HAL::strerror(get_error_number());
        return m_message.c_str();
    }
    // A detached object reports the end of the file, so a loop that reads until eof() stops.
    bool eof() const override { return !m_file || m_file->eof(); }
    int get_file_descriptor() const override { return m_file ? m_file->get_file_descriptor() : -1; }
    bool supports_recorded_access() const override { return true; }
    const qv::IStream_position* tell_position() const override
    {
        // Each call refills the same position object, so a pointer from an earlier call then shows
        // the newer offset. Use tell_absolute() to remember several places.
        m_position.m_offset = m_file ? m_file->tell() : 0;
        m_position.m_valid = m_file != nullptr;
        return &m_position;
    }
    bool seek_position(const qv::IStream_position* position) override
    {
        // Positions are recognised by address: one that came from another reader or writer is
        // refused, and so is this object's own before tell_position() has filled it.
        if (position != &m_position || !m_position.m_valid || !m_file)
            return false;
        return m_file->seek(m_position.m_offset, SEEK_SET);
    }
    bool rewind() override { return m_file && m_file->seek(0, SEEK_SET); }
    bool supports_absolute_access() const override { return true; }
    long long tell_absolute() const override { return m_file ? m_file->tell() : -1; }
    bool seek_absolute(long long offset) override { return m_file && m_file->seek(offset, SEEK_SET); }
    long long get_file_size() const override { return m_file ? m_file->filesize() : -1; }
    bool seek_end() override { return m_file && m_file->seek(0, SEEK_END); }

protected:
    DISK::File* m_file;
    mutable Stream_position m_position;
    mutable std::string m_message;
    mutable std::uint32_t m_count;
};

class Image_file_reader : public File_reader_writer_base_impl<qv::IReader> {
public:
    using File_reader_writer_base_impl<qv::IReader>::File_reader_writer_base_impl;
    long long read(char* buffer, long long size) override
    {
        // The size is checked before the cast to unsigned, where -1 would turn into 2^64 - 1
        // bytes.
        if (!m_file || size < 0)
            return -1;
        return m_file->read(buffer, static_cast<std::uint64_t>(size));
    }
    bool readline(char* buffer, int size) override { return m_file && m_file->readline(buffer, size); }
    bool supports_lookahead() const override { return false; }
    // Reports 0 bytes and leaves the caller's pointer unwritten, in line with supports_lookahead()
    // being false.
    long long lookahead(long long, const char**) const override { return 0; }
};

class Image_file_writer : public File_reader_writer_base_impl<qv::IWriter> {
public:
    using File_reader_writer_base_impl<qv::IWriter>::File_reader_writer_base_impl;
    long long write(const char* buffer, long long size) override
    {
        if (!m_file || size < 0)
            return -1;
        return m_file->write(buffer, static_cast<std::uint64_t>(size));
    }
    bool writeline(const char* line) override { return m_file && m_file->writeline(line); }
    bool flush() override { return m_file && m_file->flush(); }
};

// An internal tile seen through the public interface, for one call. It lives on the caller's
// stack: its count starts at 1, so a plug-in's balanced retain and release never free it.
class Image_tile_ext : public qv::ITile {
public:
    explicit Image_tile_ext(Tile* tile) : m_tile(tile), m_count(1) {}
    // The cast lets one wrapper class serve both directions: reading fills a mutable tile, writing
    // passes a const one.
    explicit Image_tile_ext(const Tile* tile) : m_tile(const_cast<Tile*>(tile)), m_count(1) {}

    std::uint32_t retain() const override { return ++m_count; }
    // Stops at 1 and never deletes, since the object lives on the stack.
    std::uint32_t release() const override { return m_count > 1 ? --m_count : 1; }
    const qv::base::IInterface* get_interface(const qv::base::Uuid&) const override
    {
        // The id is not looked at: the answer is this tile itself, with one more count that the
        // caller gives back through release().
        retain();
        return this;
    }
    qv::base::IInterface* get_interface(const qv::base::Uuid&) override
    {
        retain();
        return this;
    }
    void get_pixel(unsigned int x, unsigned int y, float* rgba) const override
    {
        m_tile->get_pixel(static_cast<int>(x), static_cast<int>(y), rgba);
    }
    void set_pixel(unsigned int x, unsigned int y, const float* rgba) override
    {
        m_tile->set_pixel(static_cast<int>(x), static_cast<int>(y), rgba);
    }
    const char* get_type(unsigned int* components) const override
    {
        Type_code type = ATTR::TYPE_ILLEGAL;
        int n = 0;
        m_tile->get_format(&type, &n);
        if (components)
            *components = static_cast<unsigned int>(n);
        return ATTR::Type::type_name(type);
    }
    unsigned int get_resolution_x() const override { return static_cast<unsigned int>(m_tile->get_tilesize_x()); }
    unsigned int get_resolution_y() const override { return static_cast<unsigned int>(m_tile->get_tilesize_y()); }
    const void* get_data() const override { return m_tile->get_data(); }
    void* get_data() override { return m_tile->get_data(); }

private:
    Tile* m_tile;
    mutable std::uint32_t m_count;
};

class Image_file_ext : public Image_file {
public:
    // Takes over one reference to each object without retaining again; the destructor gives both
    // back.
    Image_file_ext(qv::IImage_file* file, qv::IReader_writer_base* io) : m_file(file), m_io(io) {}
    ~Image_file_ext() override
    {
        // The plug-in's file object goes first because it may still use the reader or writer while
        // it closes. Releasing that wrapper afterwards deletes it, and with it the DISK::File,
        // once no other reference is left.
        m_file->release();
        if (m_io)
            m_io->release();
    }
    Type_code get_format() const override { return type_code_of(m_file->get_type()); }
    int get_resolution_x(int l) const override { return static_cast<int>(m_file->get_resolution_x(static_cast<unsigned>(l))); }
    int get_resolution_y(int l) const override { return static_cast<int>(m_file->get_resolution_y(static_cast<unsigned>(l))); }
    int get_resolution_z(int l) const override { return static_cast<int>(m_file->get_resolution_z(static_cast<unsigned>(l))); }
    int get_tilesize_x(int l) const override { return static_cast<int>(m_file->get_tile_resolution_x(static_cast<unsigned>(l))); }
    int get_tilesize_y(int l) const override { return static_cast<int>(m_file->get_tile_resolution_y(static_cast<unsigned>(l))); }
    int get_tilesize_z(int l) const override { return static_cast<int>(m_file->get_tile_resolution_z(static_cast<unsigned>(l))); }
    int get_miplevels() const override { return static_cast<int>(m_file->get_miplevels()); }
    bool get_is_cubemap() const override { return m_file->get_is_cubemap(); }
    bool read(Tile* tile, int x, int y, int layer, int level) const override
    {
        Image_tile_ext wrapped(tile);
        return m_file->read(&wrapped, static_cast<unsigned>(x), static_cast<unsigned>(y),
                            static_cast<unsigned>(layer), static_cast<unsigned>(level));
    }
    bool write(const Tile* tile, int x, int y, int layer, int level) override
    {
        Image_tile_ext wrapped(tile);
        return m_file->write(&wrapped, static_cast<unsigned>(x), static_cast<unsigned>(y),
                             static_cast<unsigned>(layer), static_cast<unsigned>(level));
    }

private:
    qv::IImage_file* m_file;
    qv::IReader_writer_base* m_io;
};

class Image_stream_ext : public Image_stream {
public:
    explicit Image_stream_ext(qv::IImage_stream* stream) : m_stream(stream) {}
    ~Image_stream_ext() override { m_stream->release(); }
    bool write_data(unsigned char* rows, unsigned int row_count) override
    {
        return m_stream->write_data(rows, row_count);
    }
    Chunk* pop_data() override
    {
        qv::IImage_data* data = m_stream->pop_data();
        if (!data)
            return nullptr;
        // The bytes come from the data object, so it is released only after the chunk has been
        // built from them.
        Chunk* chunk = make_chunk(data->get_data(), static_cast<std::size_t>(data->get_data_size()));
        data->release();
        return chunk;
    }
    unsigned int get_content_length() const override
    {
        return static_cast<unsigned int>(m_stream->get_content_length());
    }
    bool get_topdown() const override { return m_stream->get_topdown(); }
    Type_code get_image_type() const override { return type_code_of(m_stream->get_image_type()); }

private:
    qv::IImage_stream* m_stream;
};

} // namespace

// A new adapter counts as not internal, which means priority 4 and level writing, until
// set_internal() says otherwise.
Image_plugin_ext::Image_plugin_ext(qv::IImage_plugin* plugin, Holding holding)
    : m_plugin(plugin), m_internal(false), m_holding(holding)
{
    // The extension list ends with a null entry and may itself be null, which leaves m_ext empty.
    // The strings are copied into the adapter.
    if (const char** list = plugin->get_file_extensions())
        for (; *list; ++list)
            m_ext.push_back(*list);
    // Only a REFERENCED plug-in needs the plug-in module later, to give its reference back in the
    // destructor.
    if (holding == REFERENCED)
        m_plug_module.bind();
}

Image_plugin_ext::~Image_plugin_ext()
{
    // A REFERENCED plug-in goes back through the plug-in module, if that can still be reached, and
    // an OWNED one is released directly. A BORROWED one is left alone. The module access is
    // dropped last because the first branch uses it.
    if (m_holding == REFERENCED) {
        if (PLUG::Plug_module* plug = m_plug_module.get())
            plug->release_plugin(m_plugin);
    } else if (m_holding == OWNED) {
        m_plugin->release();
    }
    m_plug_module.reset();
}

// Example: a file of 5 GiB is passed as 0xFFFFFFFF, whereas a plain cast would present it as 1
// GiB.
bool Image_plugin_ext::test(const char* header, long long file_size) const
{
    // Sizes of 4 GiB and more do not fit the interface; they cannot be small files either.
    unsigned int size = file_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<unsigned int>(file_size);
    return m_plugin->test(reinterpret_cast<const unsigned char*>(header), size);
}

// The file is not rewound here, so the plug-in starts at whatever read position the caller left.
Image_file* Image_plugin_ext::get_image_file(DISK::File* file) const
{
    Image_file_reader* reader = new Image_file_reader(file);
    reader->retain();
    qv::IImage_file* opened = m_plugin->open_for_reading(reader);
    if (!opened) {
        // Detach must come before release: the count falls from 1 to 0 there, and the reader's
        // destructor would otherwise delete the caller's file. If the plug-in kept a reference,
        // the reader lives on without a file and answers with its failure values.
        reader->detach();
        reader->release();
        return nullptr;
    }
    // The reference taken above passes to the adapter, which from now on owns the file through the
    // reader.
    return new Image_file_ext(opened, reader);
}

// The last parameter, the quality, is unused because open_for_writing() takes none. Ownership
// follows the same pattern as in get_image_file(): the file belongs to the result on success and
// stays with the caller on null.
Image_file* Image_plugin_ext::create(DISK::File* file, int res_x, int res_y, int layers,
                                     int miplevels, bool is_cubemap, int) const
{
    Image_file_writer* writer = new Image_file_writer(file);
    writer->retain();
    qv::IImage_file* opened = m_plugin->open_for_writing(
        writer, static_cast<unsigned>(res_x), static_cast<unsigned>(res_y), static_cast<unsigned>(layers),
        static_cast<unsigned>(miplevels), is_cubemap);
    if (!opened) {
        writer->detach();
        writer->release();
        return nullptr;
    }
    return new Image_file_ext(opened, writer);
}

// Callers can count the index up from 0 until false comes back. True means that the plug-in named
// a type, not that the name is known: an unknown one yields TYPE_ILLEGAL in *type.
bool Image_plugin_ext::get_supported_types(int index, Type_code* type) const
{
    char* name = nullptr;
    if (index < 0 || !m_plugin->get_supported_types(static_cast<unsigned>(index), &name) || !name)
        return false;
    *type = type_code_of(name);
    return true;
}

Image_stream* Image_plugin_ext::create_image_stream(unsigned int res_x, unsigned int res_y,
                                                    Type_code type, unsigned int max_rows,
                                                    int quality) const
{
    qv::IImage_stream* stream = m_plugin->create_image_stream(
        res_x, res_y, ATTR::Type::type_name(type), max_rows, static_cast<unsigned>(quality));
    // The adapter takes over the stream's reference and releases it in its destructor; a plug-in
    // that offers no stream gives null.
    return stream ? new Image_stream_ext(stream) : nullptr;
}

} // namespace IMAGE
} // namespace QV
