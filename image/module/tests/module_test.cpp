// The load and write roads, the default texture and texel access, through the PNG format.
#include "module_support.h"

#include "image/png/png_plugin.h"

#include <cstring>
#include <unistd.h>
#include <fstream>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// The optional copy keeps the order of the tile, bottom row first, so texel (x, y) starts at byte
// (y * w + x) * 4 of it.
std::unique_ptr<Mipmap> rgba_mipmap(int w, int h, unsigned int seed, std::vector<unsigned char>* bottom_first)
{
    std::vector<unsigned char> pixels = TESTING::pattern(static_cast<std::size_t>(w * h * 4), seed);
    if (bottom_first)
        *bottom_first = pixels;
    return one_tile_mipmap(ATTR::TYPE_RGBA, w, h, pixels);
}

// Tells the default texture by its shape, its plugin id of 0 and one magenta texel. A null name
// leaves the file name unchecked. The ASSERT lines return from this helper only; the calling test
// goes on.
void expect_default_texture(Mipmap& mipmap, const char* name)
{
    EXPECT_EQ(mipmap.get_type_code(), ATTR::TYPE_RGBA);
    ASSERT_EQ(mipmap.get_level_count(), 1u);
    EXPECT_EQ(mipmap.get_miplevel(0)->get_resolution_x(), 64u);
    EXPECT_EQ(mipmap.get_image_plugin_id(), 0);
    EXPECT_EQ(mipmap.get_miplevels_in_file(), 1u);
    if (name) {
        EXPECT_STREQ(mipmap.get_filename(), name);
    }
    const unsigned char* p = mipmap.get_pixel_3d(10, 20, 0, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
}

} // namespace

// Three ways to fail, each with its own message: content that no plugin recognises, a file that
// cannot be opened, and a file too short to be tested. The first two also check that a usable
// mipmap comes back, so callers need not handle null.
TEST_F(Image_module_test, FailedLoadsHandBackTheDefaultTexture)
{
    std::string text = dir.path("notes.png");
    std::ofstream(text) << "just some text, no picture\n";
    bool ok = true;
    std::unique_ptr<Mipmap> m = load(text, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("unsupported data format in texture image file"));
    expect_default_texture(*m, text.c_str());

    log.clear();
    m = load(dir.path("missing.png"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("cannot open texture image file"));
    expect_default_texture(*m, nullptr);

    // Opening and closing the stream leaves a file of zero bytes, which can be opened but gives
    // nothing to read.
    std::ofstream(dir.path("empty.png")).close();
    log.clear();
    m = load(dir.path("empty.png"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("cannot read texture image file"));
}

// Reading picks the plugin by the content of the file, writing picks it by the extension of the
// name. The two halves of this test hold these rules apart.
TEST_F(Image_module_test, ChoiceByContentAndByExtension)
{
    std::unique_ptr<Mipmap> source = rgba_mipmap(5, 4, 3, nullptr);
    // The name must end in .png while writing, since the extension chooses the writer. The rename
    // afterwards gives PNG content a .jpg name, which the loader has to see through.
    std::string png_named_jpg = dir.path("photo.jpg.png");
    ASSERT_TRUE(images().write_to_file(*source, png_named_jpg.c_str(), 0));
    std::string disguised = dir.path("photo.jpg");
    std::rename(png_named_jpg.c_str(), disguised.c_str());
    bool ok = false;
    std::unique_ptr<Mipmap> m = load(disguised, &ok);
    EXPECT_TRUE(ok) << log.all_text();
    EXPECT_STREQ(images().get_plugin(m->get_image_plugin_id())->get_name(), "png");

    log.clear();
    // The dot belongs to the folder, not to the file name, so this counts as no extension at all.
    EXPECT_EQ(images().get_plugin_for_ext("dir.d/noextension"), nullptr);
    EXPECT_TRUE(log.contains("has no extension"));
    log.clear();
    // A trailing dot is a different case: there is an extension, but it is empty, and the message
    // is the one for an unknown format.
    EXPECT_EQ(images().get_plugin_for_ext("name."), nullptr);
    EXPECT_TRUE(log.has("unknown format \"\" for new image file \"name.\""));
    // Extensions are matched as spelled, not case-folded: PNG is accepted, the mixed form Png is
    // not.
    EXPECT_NE(images().get_plugin_for_ext("a.PNG"), nullptr);
    log.clear();
    EXPECT_EQ(images().get_plugin_for_ext("a.Png"), nullptr);
    EXPECT_TRUE(log.contains("unknown format \"Png\""));
    EXPECT_FALSE(images().write_to_file(*source, dir.path("x.txt").c_str(), 0));
    // Plugin id 0 means no plugin, which is also the id that the default texture carries. The id
    // one past the plugin count is refused as well.
    EXPECT_EQ(images().get_plugin(0), nullptr);
    EXPECT_EQ(images().get_plugin(static_cast<unsigned short>(images().get_plugin_count() + 1)), nullptr);
}

TEST_F(Image_module_test, LazyTilesAreReadOnFirstLookup)
{
    std::vector<unsigned char> pixels;
    std::unique_ptr<Mipmap> source = rgba_mipmap(6, 3, 4, &pixels);
    std::string path = dir.path("lazy.png");
    ASSERT_TRUE(images().write_to_file(*source, path.c_str(), 0));
    std::unique_ptr<Mipmap> m = load(path);
    // The source mipmap is alive here too, yet the count is 1: only the mipmap loaded through the
    // module is counted.
    EXPECT_EQ(images().get_mipmap_count(), 1u);
    Image* image = m->get_miplevel(0)->get_image(0);
    // Loading has read no pixels yet, so the tile does not exist until the first lookup asks for
    // it.
    EXPECT_EQ(image->get_tile(0, 0, 0), nullptr);
    Access_image access(m.get(), nullptr);
    qv::math::Color c;
    ASSERT_TRUE(access.lookup_2d(c, 2, 1, 0));
    // Texel (2, 1) of a picture 6 wide is number 1 * 6 + 2 = 8, so its four bytes start at byte
    // 32.
    const unsigned char* expected = pixels.data() + (1 * 6 + 2) * 4;
    EXPECT_FLOAT_EQ(c.r, expected[0] / 255.0f);
    EXPECT_FLOAT_EQ(c.a, expected[3] / 255.0f);
    EXPECT_TRUE(static_cast<Image_tile*>(image->get_tile(0, 0, 0))->is_loaded());
    // Each of these is just outside: x below 0, y = 3 in a picture of three rows, and a last index
    // of 1 where only 0 exists.
    EXPECT_FALSE(access.lookup_2d(c, -1, 0, 0));
    EXPECT_FALSE(access.lookup_2d(c, 0, 3, 0));
    EXPECT_FALSE(access.lookup_2d(c, 0, 0, 1));
    // Destroying the mipmap must take it off the module's count again.
    m.reset();
    EXPECT_EQ(images().get_mipmap_count(), 0u);
}

// Pixels are read at the first lookup, not at the load, so a relative path has to work at both
// moments. The picture is written by its full path first, and the working directory is changed
// only for the load and the lookup.
TEST_F(Image_module_test, PicturesOpenedByARelativePathLoadTheirPixels)
{
    std::vector<unsigned char> pixels;
    std::unique_ptr<Mipmap> source = rgba_mipmap(6, 3, 4, &pixels);
    ASSERT_TRUE(images().write_to_file(*source, dir.path("relative.png").c_str(), 0));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path("").c_str()), 0);
    bool ok = false;
    std::unique_ptr<Mipmap> m = load("relative.png", &ok);
    qv::math::Color c;
    // Results are kept in variables instead of being asserted at once: a failing ASSERT returns
    // from the test and would leave the whole process in the scratch folder for the tests that
    // follow.
    bool looked_up = false;
    if (ok) {
        Access_image access(m.get(), nullptr);
        looked_up = access.lookup_2d(c, 2, 1, 0);
    }
    // Back in the old directory before anything else may end the test.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(ok) << log.all_text();
    ASSERT_TRUE(looked_up) << log.all_text();
    const unsigned char* expected = pixels.data() + (1 * 6 + 2) * 4;
    EXPECT_FLOAT_EQ(c.r, expected[0] / 255.0f);
    EXPECT_FLOAT_EQ(c.g, expected[1] / 255.0f);
    EXPECT_FALSE(log.contains("not found")) << log.all_text();
}

TEST_F(Image_module_test, AMissingPictureIsLoggedUnderTheImageModule)
{
    std::unique_ptr<Mipmap> m = one_tile_mipmap(ATTR::TYPE_RGBA, 1, 1, std::vector<unsigned char>(4));
    Access_image access(m.get(), nullptr);
    EXPECT_EQ(access.find_path(dir.path("missing.png").c_str()), "");
    bool found = false;
    // The captured lines are walked one by one because the module id of the matching line is
    // wanted, not just its text.
    for (const auto& line : log.lines)
        if (line.text.find("image file \"" + dir.path("missing.png") + "\" not found") != std::string::npos) {
            found = true;
            EXPECT_EQ(line.module, SYSTEM::M_IMG);
            EXPECT_STREQ(SYSTEM::Module::id_to_name(line.module), "IMG");
        }
    // Without this check the loop would pass silently when no line matched.
    EXPECT_TRUE(found) << log.all_text();
}

TEST_F(Image_module_test, WritingOverTheSourceFileKeepsItsPixels)
{
    std::vector<unsigned char> pixels;
    std::unique_ptr<Mipmap> source = rgba_mipmap(7, 5, 5, &pixels);
    std::string path = dir.path("same.png");
    ASSERT_TRUE(images().write_to_file(*source, path.c_str(), 0));
    // The load leaves the pixels in the file, so when the save below begins, the file to be
    // replaced is still the only source of them.
    std::unique_ptr<Mipmap> m = load(path);
    // With a null path the mipmap's own file name is the target. The writer must fetch the old
    // pixels before that file is replaced.
    ASSERT_TRUE(images().write_to_file(*m, nullptr, 0)) << log.all_text();
    std::unique_ptr<Mipmap> again = load(path);
    // The helper wants the top row first while pixels starts at the bottom, hence the flip by rows
    // of 7 * 4 = 28 bytes.
    expect_texels(*again, 0, 0, TESTING::flip_rows(pixels, 7 * 4), ATTR::TYPE_RGBA, 7, 5, 0.0f, "rewritten");
}

TEST_F(Image_module_test, BrokenTilesShowMagentaAndAreNotRetried)
{
    std::unique_ptr<Mipmap> source = rgba_mipmap(64, 64, 6, nullptr);
    std::string path = dir.path("cut.png");
    ASSERT_TRUE(images().write_to_file(*source, path.c_str(), 0));
    std::vector<unsigned char> bytes = TESTING::read_file(path);
    // Half of the file still holds a complete header, so the load succeeds and the damage shows
    // only when the pixels are decoded.
    bytes.resize(bytes.size() / 2);
    TESTING::write_file(path, bytes);
    bool ok = false;
    std::unique_ptr<Mipmap> m = load(path, &ok);
    ASSERT_TRUE(ok);
    Access_image access(m.get(), nullptr);
    qv::math::Color c;
    // The first lookup triggers the read and reports its failure; the next one succeeds with
    // magenta. The log is cleared in between, so its being empty at the end shows that the file
    // was not read a second time.
    EXPECT_FALSE(access.lookup_2d(c, 0, 0, 0));
    EXPECT_TRUE(log.contains("libpng error"));
    log.clear();
    ASSERT_TRUE(access.lookup_2d(c, 0, 0, 0));
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_TRUE(log.empty());
}

TEST_F(Image_module_test, DefaultAndEditedTexels)
{
    Mipmap grey(ATTR::TYPE_INT8, false);
    // No tile is ever created in this mipmap, and it is neither writable nor backed by a file. A
    // lookup then succeeds with a default texel.
    grey.create_level(ATTR::TYPE_INT8, 8, 8, 1, 0, 0, 0, false);
    Access_image access(&grey, nullptr);
    qv::math::Color c;
    ASSERT_TRUE(access.lookup_2d(c, 1, 1, 0));
    EXPECT_FLOAT_EQ(c.r, 84 / 255.0f);
    EXPECT_EQ(c.a, 1.0f);

    Mipmap writable(ATTR::TYPE_RGBA, false);
    writable.set_writable(true);
    writable.create_level(ATTR::TYPE_RGBA, 8, 8, 1, 0, 0, 0, false);
    Edit_image edit(&writable);
    Access_image reader(&writable, nullptr);
    // A writable mipmap behaves differently: a texel nobody has stored is a failed lookup, not a
    // default colour.
    EXPECT_FALSE(reader.lookup_2d(c, 3, 3, 0));
    ASSERT_TRUE(edit.store_2d(qv::math::Color(0, 1, 0, 1), 3, 3, 0));
    // The store has created the tile but not marked it as loaded, so readers still fail. Whoever
    // fills a tile has to call set_loaded() when it is complete.
    EXPECT_FALSE(reader.lookup_2d(c, 3, 3, 0));
    static_cast<Image_tile*>(writable.get_miplevel(0)->get_image(0)->get_tile(3, 3, 0))->set_loaded();
    ASSERT_TRUE(reader.lookup_2d(c, 3, 3, 0));
    EXPECT_EQ(c.g, 1.0f);
    // Valid x runs from 0 to 7 in a level 8 wide, so 8 is the first one refused.
    EXPECT_FALSE(edit.store_2d(c, 8, 0, 0));

    Mipmap readonly(ATTR::TYPE_RGBA, false);
    // set_writable() was not called on this mipmap, so the store is refused and logged. It has no
    // file name either, which the message has to cope with.
    Edit_image refused(&readonly);
    EXPECT_FALSE(refused.store_2d(c, 0, 0, 0));
    EXPECT_TRUE(log.has("cannot store pixel into non-writable image \"<no filename>\""));
}

// A texture is made of a whole image or not at all: one tile that cannot be read, wherever it
// lies, makes the top level unreadable, and levels below the top are not asked.
TEST_F(Image_module_test, TopLevelIsReadableOnlyWithEveryTile)
{
    // With no level, or no mipmap at all, there is no tile that could fail, so the answer is true.
    Mipmap nothing(ATTR::TYPE_RGBA, false);
    EXPECT_TRUE(Access_image(&nothing, nullptr).top_level_readable());
    EXPECT_TRUE(Access_image(nullptr, nullptr).top_level_readable());

    // 8 x 8 texels in tiles of 4 x 4, written tile by tile; the level below is never filled.
    Mipmap writable(ATTR::TYPE_RGBA, false);
    writable.set_writable(true);
    writable.create_level(ATTR::TYPE_RGBA, 8, 8, 1, 0, 4, 4, false);
    writable.create_level(ATTR::TYPE_RGBA, 4, 4, 1, 1, 4, 4, false);
    // Tiles are addressed by a texel inside them, not by tile number, so the second tile of a row
    // starts at x = 4.
    const int corners[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
    // The check runs before each fill, so it sees 0, 1, 2 and 3 tiles in place. With three, the
    // single missing tile at (4, 4) must still give false.
    for (int filled = 0; filled < 4; ++filled) {
        EXPECT_FALSE(Access_image(&writable, nullptr).top_level_readable()) << filled << " tiles filled";
        Tile* tile = writable.create_tile(corners[filled][0], corners[filled][1], 0, 0, true);
        ASSERT_NE(tile, nullptr);
        static_cast<Image_tile*>(tile)->set_loaded();
    }
    EXPECT_TRUE(Access_image(&writable, nullptr).top_level_readable());
}

TEST_F(Image_module_test, FallbackPixelTypeAndStreams)
{
    Mipmap colour(ATTR::TYPE_COLOR, false);
    colour.create_level(ATTR::TYPE_COLOR, 4, 4, 1, 0, 4, 4, false);
    Tile* tile = colour.create_tile(0, 0, 0, 0, true);
    float white[4] = {1, 1, 1, 1};
    tile->set_pixel(1, 2, white);
    static_cast<Image_tile*>(tile)->set_loaded();
    std::string path = dir.path("colour.png");
    ASSERT_TRUE(images().write_to_file(colour, path.c_str(), 0));
    // PNG has no float colour type, so the writer converts to rgba and names both types in the log
    // instead of failing.
    EXPECT_TRUE(log.has("\"color\" not supported by png plugin - using pixel type \"rgba\"."));
    EXPECT_TRUE(log.has("Created png image file \"" + path + "\" using pixel type \"rgba\"."));
    std::unique_ptr<Mipmap> back = load(path);
    EXPECT_EQ(back->get_type_code(), ATTR::TYPE_RGBA);
    qv::math::Color c;
    Access_image access(back.get(), nullptr);
    ASSERT_TRUE(access.lookup_2d(c, 1, 2, 0));
    EXPECT_EQ(c.r, 1.0f);

    std::unique_ptr<Image_stream> stream(images().create_image_stream(4, 2, "PNG", ATTR::TYPE_RGBA, 0));
    ASSERT_NE(stream, nullptr);
    // Two rows of four RGBA texels are 32 bytes. They go to the stream one row at a time, so the
    // second call starts 16 bytes in.
    std::vector<unsigned char> rows = TESTING::pattern(4 * 2 * 4, 9);
    ASSERT_TRUE(stream->write_data(rows.data(), 1));
    ASSERT_TRUE(stream->write_data(rows.data() + 16, 1));
    std::vector<unsigned char> file;
    // pop_data() returns null once everything has been taken. Each chunk belongs to the caller,
    // who has to release it after copying its bytes.
    while (Chunk* chunk = stream->pop_data()) {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(chunk->data(0));
        file.insert(file.end(), d, d + chunk->total_size());
        release_chunk(chunk);
    }
    EXPECT_EQ(file.size(), stream->get_content_length());
    TESTING::write_file(dir.path("stream.png"), file);
    std::unique_ptr<Mipmap> streamed = load(dir.path("stream.png"));
    // The rows are not flipped here: a stream takes the top row first, while a tile keeps the
    // bottom row first.
    expect_texels(*streamed, 0, 0, rows, ATTR::TYPE_RGBA, 4, 2, 0.0f, "stream");

    log.clear();
    EXPECT_EQ(images().create_image_stream(4, 4, "bmp", ATTR::TYPE_RGBA, 0), nullptr);
    EXPECT_TRUE(log.has("unknown format \"bmp\" for new image stream"));
}

TEST_F(Image_module_test, CanvasWritesAssembleEveryTile)
{
    // Tiles of 64 over 100 x 200 make two columns and four rows. The edge tiles are only partly
    // covered: 36 texels wide in the right column, 8 high in the top row.
    Image canvas(ATTR::TYPE_RGB, 100, 200, 0, 0, 64, 64, nullptr);
    std::vector<unsigned char> picture(100 * 200 * 3);
    for (int y = 0; y < 200; y += 64)
        for (int x = 0; x < 100; x += 64)
            canvas.create_tile(x, y, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 100; ++x) {
            float c[4] = {x / 99.0f, y / 199.0f, 0.5f, 1.0f};
            Tile* t = canvas.get_tile(x, y, 0);
            // A tile takes coordinates relative to its own corner: x = 70 lies in the tile
            // starting at 64, at column 6.
            t->set_pixel(x % 64, y % 64, c);
            // The expected bytes come from the same conversion as the pixels, so the comparison
            // below can ask for zero tolerance.
            convert(ATTR::TYPE_COLOR, ATTR::TYPE_RGB, c, picture.data() + (y * 100 + x) * 3);
        }
    std::string path = dir.path("canvas.png");
    ASSERT_TRUE(images().canvas_write_to_file(canvas, path.c_str(), 0)) << log.all_text();
    EXPECT_TRUE(log.contains("created using pixel type \"rgb\"."));
    std::unique_ptr<Mipmap> back = load(path);
    // A row is 100 * 3 = 300 bytes; the flip puts the top row first, as the helper expects.
    expect_texels(*back, 0, 0, TESTING::flip_rows(picture, 300), ATTR::TYPE_RGB, 100, 200, 0.0f, "canvas");
}

TEST_F(Image_module_test, WritersOfOnePictureGetLevelZeroOnly)
{
    Mipmap m(ATTR::TYPE_RGBA, true);
    m.create_level(ATTR::TYPE_RGBA, 8, 8, 1, 0, 8, 8, false);
    m.create_level(ATTR::TYPE_RGBA, 4, 4, 1, 1, 4, 4, false);
    // The levels differ in both size and value, 200 against 10, so a writer taking the wrong one
    // would show in the width as well as in the texel.
    for (unsigned int l = 0; l < 2; ++l) {
        Tile* t = m.create_tile(0, 0, 0, l, true);
        std::memset(t->get_data(), l == 0 ? 200 : 10, static_cast<Image_tile*>(t)->get_size());
        static_cast<Image_tile*>(t)->set_loaded();
    }
    std::string path = dir.path("levels.png");
    ASSERT_TRUE(images().write_to_file(m, path.c_str(), 0));
    std::unique_ptr<Mipmap> back = load(path);
    ASSERT_EQ(back->get_miplevel(0)->get_resolution_x(), 8u);
    Access_image access(back.get(), nullptr);
    qv::math::Color c;
    ASSERT_TRUE(access.lookup_2d(c, 7, 7, 0));
    EXPECT_FLOAT_EQ(c.r, 200 / 255.0f);

    log.clear();
    // The pic plugin is known but cannot write, so the message differs from the one for an unknown
    // extension, and no bytes may appear under the name.
    EXPECT_FALSE(images().write_to_file(m, dir.path("x.pic").c_str(), 0));
    EXPECT_TRUE(log.has("\"pic\" doesn't support writing to file."));
    EXPECT_TRUE(TESTING::read_file(dir.path("x.pic")).empty());
}

// The DDS writer stores bytes only: pictures of wider types are converted on their way out
// instead of being offered to a writer that would refuse them.
TEST_F(Image_module_test, DdsSavesOfWiderTypesAreWrittenAsBytes)
{
    const Type_code types[] = {ATTR::TYPE_COLOR, ATTR::TYPE_RGBA_16, ATTR::TYPE_RGBE};
    for (Type_code type : types) {
        SCOPED_TRACE(ATTR::Type::type_name(type));
        std::vector<unsigned char> bytes(4 * 3 * ATTR::Type::sizeof_one(type), 0);
        // One colour fills all 4 * 3 = 12 texels, converted to the type under test, so that every
        // type should read back alike within byte precision.
        for (int i = 0; i < 12; ++i) {
            const float c[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            convert(ATTR::TYPE_COLOR, type, c, bytes.data() + i * ATTR::Type::sizeof_one(type));
        }
        std::unique_ptr<Mipmap> m = one_tile_mipmap(type, 4, 3, bytes);
        // The name is the same for each type, so the second and third rounds also save over an
        // existing file.
        const std::string path = dir.path("wide.dds");
        ASSERT_TRUE(images().write_to_file(*m, path.c_str(), 0)) << log.all_text();
        bool ok = false;
        std::unique_ptr<Mipmap> back = load(path, &ok);
        ASSERT_TRUE(ok) << log.all_text();
        Access_image access(back.get(), nullptr);
        qv::math::Color c;
        ASSERT_TRUE(access.lookup_2d(c, 1, 1, 0));
        // A byte can only come close to one half: 128 / 255 is about 0.502, well within the
        // tolerance of 0.01.
        EXPECT_NEAR(c.g, 0.5f, 0.01f);
        EXPECT_NEAR(c.b, 0.75f, 0.01f);
    }
}
