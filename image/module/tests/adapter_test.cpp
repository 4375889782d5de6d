// Plug-ins of the public image interface served through the adapter, and the registry.
#include "module_support.h"

#include "image/module/plugin_ext.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// A public plug-in of the format "xyz": one rgba picture of 2 by 2 pixels after a 4-byte
// magic. Its file retains and releases the tile it is handed, as plug-ins may.
class Xyz_file final : public qv::IImage_file {
public:
    // The base pointer serves both directions: open_for_reading() passes an IReader and
    // open_for_writing() an IWriter, and read() and write() cast back to that type without a
    // check. No reference is retained, so the reader or writer has to outlive this object.
    explicit Xyz_file(qv::IReader_writer_base* io) : m_io(io) {}
    // Spelled in capitals here, while read() expects the tile to report "rgba"; the adapter has to
    // bring the two spellings together.
    const char* get_type() const override { return "RGBA"; }
    unsigned int get_resolution_x(unsigned int) const override { return 2; }
    unsigned int get_resolution_y(unsigned int) const override { return 2; }
    unsigned int get_resolution_z(unsigned int) const override { return 1; }
    unsigned int get_tile_resolution_x(unsigned int) const override { return 2; }
    unsigned int get_tile_resolution_y(unsigned int) const override { return 2; }
    unsigned int get_tile_resolution_z(unsigned int) const override { return 1; }
    unsigned int get_miplevels() const override { return 1; }
    bool get_is_cubemap() const override { return false; }
    bool read(qv::ITile* tile, unsigned int, unsigned int, unsigned int, unsigned int) const override
    {
        tile->retain();
        unsigned int components = 0;
        if (std::strcmp(tile->get_type(&components), "rgba") != 0 || components != 4)
            return false;
        qv::IReader* reader = static_cast<qv::IReader*>(m_io);
        // The seek skips the magic whatever the reader's position is, so it does not matter that
        // open_for_reading() has already moved it.
        reader->seek_absolute(4);
        // 2 by 2 pixels of 4 bytes make 16; a shorter read, as from a truncated file, counts as
        // failure.
        bool ok = reader->read(static_cast<char*>(tile->get_data()), 16) == 16;
        tile->release();
        return ok;
    }
    bool write(const qv::ITile* tile, unsigned int, unsigned int, unsigned int, unsigned int) override
    {
        qv::IWriter* writer = static_cast<qv::IWriter*>(m_io);
        // The && fixes the order: the magic goes out first, and the pixels follow once all 4 of
        // its bytes were accepted. There is no seek, so the picture starts wherever the writer
        // stands.
        return writer->write("XYZ!", 4) == 4 && writer->write(static_cast<const char*>(tile->get_data()), 16) == 16;
    }
    // There is no reference count: one call ends the object, which therefore has to come from new,
    // as both open methods make it.
    void release() const override { delete this; }

private:
    qv::IReader_writer_base* m_io;
};

// Holds no state, so one instance can open several files. Huge_plugin derives from it and replaces
// the name, the header test, the extensions and the opening for reading.
class Xyz_plugin : public qv::IImage_plugin {
public:
    const char* get_name() const override { return "xyz"; }
    const char* get_type() const override { return "image"; }
    bool test(const unsigned char* header, unsigned int) const override { return std::memcmp(header, "XYZ!", 4) == 0; }
    qv::IImage_file* open_for_writing(qv::IWriter* writer, unsigned int, unsigned int, unsigned int, unsigned int,
                                      bool) const override
    {
        // The requested size is dropped, as Xyz_file reports 2 by 2 pixels in any case; a caller
        // has to write a picture of just that size.
        return new Xyz_file(writer);
    }
    qv::IImage_file* open_for_reading(qv::IReader* reader) const override
    {
        // A plug-in that refuses files after touching the reader must not cost the caller
        // its file.
        reader->retain();
        char magic[4];
        // The length is checked first, so a file of fewer than 4 bytes is refused without
        // comparing the unfilled part of magic.
        bool ok = reader->read(magic, 4) == 4 && std::memcmp(magic, "XYZ!", 4) == 0;
        reader->release();
        return ok ? new Xyz_file(reader) : nullptr;
    }
    const char** get_file_extensions() const override
    {
        // The list ends with a null pointer and is static, so the pointer stays valid after the
        // call. It holds two spellings, and a lookup of "p.Xyz" is expected to match neither.
        static const char* list[] = {"xyz", "XYZ", nullptr};
        return list;
    }
    bool get_supported_types(unsigned int index, char** name) const override
    {
        // The second name is one the module does not know: PublicPluginsServeAsFormats expects the
        // adapter to report index 1 as present, but as TYPE_ILLEGAL.
        static const char* names[] = {"RGBA", "no_such_type"};
        // Returning false ends the enumeration and leaves *name untouched.
        if (index >= 2)
            return false;
        *name = const_cast<char*>(names[index]);
        return true;
    }
    // A null stream stands for a format that cannot stream.
    qv::IImage_stream* create_image_stream(unsigned int, unsigned int, const char*, unsigned int,
                                           unsigned int) const override
    {
        return nullptr;
    }
};

// A format whose header claims a picture of 60000 by 60000 pixels.
class Huge_file final : public qv::IImage_file {
public:
    const char* get_type() const override { return "color"; }
    // 60000 by 60000 is 3.6e9 pixels, which still fits 32 unsigned bits; at 16 bytes for a pixel
    // of four floats it is 57.6e9 bytes, which does not.
    unsigned int get_resolution_x(unsigned int) const override { return 60000; }
    unsigned int get_resolution_y(unsigned int) const override { return 60000; }
    unsigned int get_resolution_z(unsigned int) const override { return 1; }
    // The tile is as large as the picture, so even a single tile would need the full amount of
    // memory.
    unsigned int get_tile_resolution_x(unsigned int) const override { return 60000; }
    unsigned int get_tile_resolution_y(unsigned int) const override { return 60000; }
    unsigned int get_tile_resolution_z(unsigned int) const override { return 1; }
    unsigned int get_miplevels() const override { return 1; }
    bool get_is_cubemap() const override { return false; }
    bool read(qv::ITile*, unsigned int, unsigned int, unsigned int, unsigned int) const override { return false; }
    bool write(const qv::ITile*, unsigned int, unsigned int, unsigned int, unsigned int) override { return false; }
    void release() const override { delete this; }
};

// Writing, streams and the supported types stay those of Xyz_plugin.
class Huge_plugin : public Xyz_plugin {
public:
    const char* get_name() const override { return "huge"; }
    bool test(const unsigned char* header, unsigned int) const override { return std::memcmp(header, "HUGE", 4) == 0; }
    // The reader is ignored and the size comes from Huge_file itself, so a file of nothing but the
    // magic is enough to make the claim.
    qv::IImage_file* open_for_reading(qv::IReader*) const override { return new Huge_file; }
    const char** get_file_extensions() const override
    {
        static const char* list[] = {"huge", nullptr};
        return list;
    }
};

// Called with rising indices until it returns null: index 0 gives a new plug-in, index 1 ends the
// list. The library thus adds exactly one entry to the registry.
qv::base::Plugin* xyz_factory(unsigned int index, void*)
{
    return index == 0 ? new Xyz_plugin : nullptr;
}

} // namespace

TEST_F(Image_module_test, PluginsLoadedLaterJoinTheRegistry)
{
    SYSTEM::Access_module<PLUG::Plug_module> plug;
    // The count is taken first because the test relies on the difference, not on how many formats
    // are registered already.
    unsigned int before = images().get_plugin_count();
    ASSERT_TRUE(plug->load_library_from_function("xyz_library", xyz_factory, ""));
    ASSERT_EQ(images().get_plugin_count(), before + 1);
    Image_plugin* adapter = images().get_plugin_for_ext("later.xyz");
    ASSERT_NE(adapter, nullptr);
    // Xyz_plugin sets no priority itself; 4 is above the 2 and 3 that BuiltInRegistry expects of
    // the built-in formats.
    EXPECT_EQ(adapter->get_priority(), 4);
    EXPECT_STREQ(adapter->get_name(), "xyz");
    // The registry's reference keeps the plug-in usable after its library is unloaded.
    plug->unload_library("xyz_library");
    EXPECT_STREQ(adapter->get_name(), "xyz");
}

TEST_F(Image_module_test, HeaderSizesNeverReachAnAllocation)
{
    images().register_plugin(new Image_plugin_ext(new Huge_plugin, Image_plugin_ext::OWNED));
    TESTING::write_file(dir.path("big.huge"), {'H', 'U', 'G', 'E'});
    // Starts as true, so the check below passes only if load() reports the failure.
    bool ok = true;
    std::unique_ptr<Mipmap> m = load(dir.path("big.huge"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("unsupported data format in texture image file"));
    // A failed load still hands back a mipmap, whose first level is 64 pixels wide and not the
    // claimed 60000.
    EXPECT_EQ(m->get_miplevel(0)->get_resolution_x(), 64u);
}

TEST_F(Image_module_test, BuiltInRegistry)
{
    const char* names[] = {"ct", "dds", "exr", "hdr", "jpg", "pic", "png", "tif"};
    const int priorities[] = {2, 3, 2, 2, 3, 3, 3, 3};
    ASSERT_GE(images().get_plugin_count(), 8u);
    // Ids start at 1, hence the id - 1 into both arrays; id 0 yields null, as checked after the
    // loop.
    for (unsigned short id = 1; id <= 8; ++id) {
        EXPECT_STREQ(images().get_plugin(id)->get_name(), names[id - 1]);
        EXPECT_EQ(images().get_plugin(id)->get_priority(), priorities[id - 1]);
    }
    EXPECT_EQ(images().get_plugin(0), nullptr);
    ATTR::Type_code t = ATTR::TYPE_ILLEGAL;
    // Id 6 is "pic", which offers no type for writing, not even at index 0.
    EXPECT_FALSE(images().get_plugin(6)->get_supported_types(0, &t));
    EXPECT_EQ(images().get_plugin_for_ext("a.jpeg"), images().get_plugin(5));
    // An extension matches in all lower or all upper case; the mixed "Jpeg" below finds nothing.
    EXPECT_EQ(images().get_plugin_for_ext("a.JPEG"), images().get_plugin(5));
    EXPECT_EQ(images().get_plugin_for_ext("a.Jpeg"), nullptr);
    // Cleared so that the message checked below has to come from this one call.
    log.clear();
    EXPECT_EQ(images().create_image_stream(4, 4, "dds", ATTR::TYPE_RGBA, 0), nullptr);
    EXPECT_TRUE(log.has("format \"dds\" does not support image streams"));
}

TEST_F(Image_module_test, PublicPluginsServeAsFormats)
{
    // As the new-plug-in event registers a loaded plug-in, with the adapter owning it here.
    images().register_plugin(new Image_plugin_ext(new Xyz_plugin, Image_plugin_ext::OWNED));
    // Ids count from 1 in order of registration, so the newest plug-in has the count as its id.
    unsigned short id = static_cast<unsigned short>(images().get_plugin_count());
    Image_plugin* adapter = images().get_plugin(id);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->get_priority(), 4);
    EXPECT_EQ(images().get_plugin_for_ext("p.xyz"), adapter);
    EXPECT_EQ(images().get_plugin_for_ext("p.XYZ"), adapter);
    EXPECT_EQ(images().get_plugin_for_ext("p.Xyz"), nullptr);
    ATTR::Type_code t = ATTR::TYPE_ILLEGAL;
    ASSERT_TRUE(adapter->get_supported_types(0, &t));
    EXPECT_EQ(t, ATTR::TYPE_RGBA);
    // t still holds TYPE_RGBA from the call before, so TYPE_ILLEGAL has to be written by this one.
    ASSERT_TRUE(adapter->get_supported_types(1, &t));
    EXPECT_EQ(t, ATTR::TYPE_ILLEGAL);
    EXPECT_FALSE(adapter->get_supported_types(2, &t));

    Mipmap m(ATTR::TYPE_RGBA, false);
    m.create_level(ATTR::TYPE_RGBA, 2, 2, 1, 0, 2, 2, false);
    Tile* tile = m.create_tile(0, 0, 0, 0, false);
    // The bytes run 0, 3, 6 up to 45, so each one tells its own position.
    for (int i = 0; i < 16; ++i)
        static_cast<unsigned char*>(tile->get_data())[i] = static_cast<unsigned char>(i * 3);
    // The tile was filled by hand and not from a file, so it is marked as loaded before it is
    // written out.
    static_cast<Image_tile*>(tile)->set_loaded();
    std::string path = dir.path("p.xyz");
    ASSERT_TRUE(images().write_to_file(m, path.c_str(), 0)) << log.all_text();
    bool ok = false;
    std::unique_ptr<Mipmap> back = load(path, &ok);
    ASSERT_TRUE(ok) << log.all_text();
    EXPECT_EQ(back->get_image_plugin_id(), id);
    Access_image access(back.get(), nullptr);
    qv::math::Color c;
    ASSERT_TRUE(access.lookup_2d(c, 1, 1, 0));
    // Pixel (1, 1) is the fourth of the tile and starts at byte (1 * 2 + 1) * 4 = 12, which holds
    // 12 * 3 = 36.
    EXPECT_FLOAT_EQ(c.r, 36 / 255.0f);
    // The tile wrapper lived through the plug-in's retain and release; the readers of both
    // loads were released with their image files (the leak checker would see them).

    std::vector<unsigned char> other = {'n', 'o', 'p', 'e'};
    TESTING::write_file(dir.path("other.xyz"), other);
    // The extension fits but the magic does not. ok is still true from the load above, so it has
    // to be cleared here.
    std::unique_ptr<Mipmap> refused = load(dir.path("other.xyz"), &ok);
    EXPECT_FALSE(ok);
}

TEST_F(Image_module_test, ThreadsReadEachTileOnce)
{
    Mipmap m(ATTR::TYPE_RGB, false);
    m.create_level(ATTR::TYPE_RGB, 64, 64, 1, 0, 64, 64, false);
    Tile* tile = m.create_tile(0, 0, 0, 0, false);
    for (int i = 0; i < 64 * 64 * 3; ++i)
        static_cast<unsigned char*>(tile->get_data())[i] = static_cast<unsigned char>(i);
    static_cast<Image_tile*>(tile)->set_loaded();
    std::string path = dir.path("shared.tif");
    ASSERT_TRUE(images().write_to_file(m, path.c_str(), 0));
    std::unique_ptr<Mipmap> back = load(path);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // The threads share the mipmap and the counter; the accessor and the colour belong to each
    // thread. t is captured by value because the loop changes it.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&back, &good, t] {
            Access_image access(back.get(), nullptr);
            qv::math::Color c;
            // The offset t makes the threads start in different columns, and the modulo keeps both
            // coordinates within the 64 by 64 picture.
            for (int i = 0; i < 200; ++i)
                if (access.lookup_2d(c, (i + t) % 64, (i * 7) % 64, 0))
                    ++good;
        });
    // All threads have to end before the counter is read and before back, which they hold by
    // reference, is destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 8 * 200);
    // 64 * 64 * 3 = 12288 bytes is the size of the one tile; a tile accounted for twice would show
    // as a larger sum.
    EXPECT_EQ(back->get_miplevel(0)->get_flushable_size(), 64u * 64 * 3);
}
