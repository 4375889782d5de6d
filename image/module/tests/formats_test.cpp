// Files written by independent tools, read through the image module and checked texel by
// texel; then written by the module and read back by the same tools.
#include "module_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace QV;
using namespace QV::IMAGE;
using QV::IMAGE::TESTING::magick;
using QV::IMAGE::TESTING::pattern;

namespace {

struct Tool_file {
    const char* name;
    // Raw pixels handed to the tool, top row first.
    const char* raw_format; // ImageMagick's raw coder: gray, rgb, rgba
    Type_code raw_type;
    int depth;
    // Options and output name given to convert after the raw input.
    const char* options;
    const char* file;
    Type_code loaded_type;
    float tolerance;
    // Written back and read by the tool: the largest difference in 8-bit units.
    int write_tolerance;
    // Options the tool needs to read the written file back as stored (linear formats).
    const char* readback;
    // Colours constant over 4 by 4 blocks and exact in 5:6:5, alpha a multiple of 17: what
    // block compression keeps exactly.
    bool blocky;
};

const int W = 13;
const int H = 7;

std::vector<unsigned char> raw_pixels(const Tool_file& f, unsigned int seed)
{
    std::vector<unsigned char> raw = pattern(W * H * ATTR::Type::sizeof_one(f.raw_type), seed);
    if (f.raw_type == ATTR::TYPE_RGBA && std::strstr(f.file, "PNG8")) {
        // Palette files keep 1-bit alpha.
        for (std::size_t i = 3; i < raw.size(); i += 4)
            raw[i] = raw[i] & 1 ? 255 : 0;
        for (std::size_t i = 0; i < raw.size(); i += 4)
            if (raw[i + 3] == 0)
                raw[i] = raw[i + 1] = raw[i + 2] = 0;
    }
    if (std::strstr(f.file, "PNG8")) {
        // Few enough colours for a palette.
        for (std::size_t i = 0; i < raw.size(); ++i)
            if ((i % ATTR::Type::sizeof_one(f.raw_type)) < 3)
                raw[i] = static_cast<unsigned char>(raw[i] & 0xC0);
    }
    if (std::strstr(f.file, ".jpg")) {
        // Lossy coding keeps smooth pictures within a few levels.
        std::size_t n = ATTR::Type::sizeof_one(f.raw_type);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (std::size_t k = 0; k < n; ++k)
                    raw[(y * W + x) * n + k] = static_cast<unsigned char>(40 + x * 8 + y * 10 + k * 20);
    }
    if (f.blocky) {
        std::size_t n = ATTR::Type::sizeof_one(f.raw_type);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (std::size_t k = 0; k < n; ++k) {
                    unsigned char v = raw[((y / 4 * 4) * W + x / 4 * 4) * n + k];
                    if (k == 3)
                        v = static_cast<unsigned char>(v / 17 * 17);
                    else if (k == 1)
                        v = static_cast<unsigned char>((v & 0xFC) | (v >> 6));
                    else
                        v = static_cast<unsigned char>((v & 0xF8) | (v >> 5));
                    raw[(y * W + x) * n + k] = v;
                }
    }
    return raw;
}

const Tool_file FILES[] = {
    {"png rgb", "rgb", ATTR::TYPE_RGB, 8, "", "a.png", ATTR::TYPE_RGB, 0.0f, 0, "", false},
    {"png rgba", "rgba", ATTR::TYPE_RGBA, 8, "", "a.png", ATTR::TYPE_RGBA, 0.0f, 0, "", false},
    {"png grey", "gray", ATTR::TYPE_INT8, 8, "-type Grayscale", "a.png", ATTR::TYPE_INT8, 0.0f, 0, "", false},
    {"png palette", "rgb", ATTR::TYPE_RGB, 8, "-type Palette", "PNG8:a.png", ATTR::TYPE_RGB, 0.0f, 0, "", false},
    {"png palette with transparency", "rgba", ATTR::TYPE_RGBA, 8, "-type PaletteAlpha", "PNG8:a.png", ATTR::TYPE_RGBA, 0.0f, 0, "", false},
    {"png rgb 16", "rgb", ATTR::TYPE_RGB_16, 16, "", "PNG48:a.png", ATTR::TYPE_RGB_16, 0.0f, 0, "", false},
    {"png rgba 16", "rgba", ATTR::TYPE_RGBA_16, 16, "", "PNG64:a.png", ATTR::TYPE_RGBA_16, 0.0f, 0, "", false},
    {"dds uncompressed rgba", "rgba", ATTR::TYPE_RGBA, 8, "-define dds:compression=none", "a.dds", ATTR::TYPE_RGBA, 0.0f, 0, "", false},
    {"dds uncompressed rgb", "rgb", ATTR::TYPE_RGB, 8, "-define dds:compression=none", "a.dds", ATTR::TYPE_RGB, 0.0f, 0, "", false},
    {"dds dxt1", "rgb", ATTR::TYPE_RGB, 8, "-define dds:compression=dxt1 -define dds:mipmaps=0", "a.dds", ATTR::TYPE_RGB, 0.008f, 2, "", true},
    {"dds dxt3", "rgba", ATTR::TYPE_RGBA, 8, "-define dds:compression=dxt3 -define dds:mipmaps=0", "a.dds", ATTR::TYPE_RGBA, 0.008f, 2, "", true},
    {"dds dxt5", "rgba", ATTR::TYPE_RGBA, 8, "-define dds:compression=dxt5 -define dds:mipmaps=0", "a.dds", ATTR::TYPE_RGBA, 0.008f, 2, "", true},
    {"jpeg rgb", "rgb", ATTR::TYPE_RGB, 8, "-quality 100 -sampling-factor 1x1", "a.jpg", ATTR::TYPE_RGB, 0.06f, 16, "", false},
    {"jpeg grey", "gray", ATTR::TYPE_INT8, 8, "-quality 100 -type Grayscale", "a.jpg", ATTR::TYPE_RGB, 0.06f, 16, "", false},
    {"tiff rgb", "rgb", ATTR::TYPE_RGB, 8, "", "a.tif", ATTR::TYPE_RGB, 0.0f, 0, "", false},
    {"tiff rgba", "rgba", ATTR::TYPE_RGBA, 8, "", "a.tif", ATTR::TYPE_RGBA, 0.0f, 0, "", false},
    {"tiff rgba unassociated", "rgba", ATTR::TYPE_RGBA, 8, "-alpha on -define tiff:alpha=unassociated", "a.tif", ATTR::TYPE_RGBA, 0.0f, 0, "", false},
    {"tiff planar", "rgb", ATTR::TYPE_RGB, 8, "-interlace plane", "a.tif", ATTR::TYPE_RGB, 0.0f, 0, "", false},
    {"tiff rgb 16", "rgb", ATTR::TYPE_RGB_16, 16, "", "a.tif", ATTR::TYPE_RGB_16, 0.0f, 0, "", false},
    {"tiff rgba 16 compressed", "rgba", ATTR::TYPE_RGBA_16, 16, "-compress zip", "a.tif", ATTR::TYPE_RGBA_16, 0.0f, 0, "", false},
    {"tiff float", "rgb", ATTR::TYPE_RGB, 8, "-depth 32 -define quantum:format=floating-point -compress zip", "a.tif", ATTR::TYPE_RGB_FP, 1e-6f, 0, "", false},
    {"radiance hdr", "rgb", ATTR::TYPE_RGB, 8, "", "a.hdr", ATTR::TYPE_RGBE, 0.01f, 2, "-set colorspace sRGB", false},
};

} // namespace

class Tool_files : public Image_module_test, public ::testing::WithParamInterface<Tool_file> {
protected:
    // The tool turns raw pixels (from seed, handed out in raw) into the case's file; the
    // file's path, empty when the tool failed. A file name may carry the tool's format prefix.
    std::string make_file(const Tool_file& f, unsigned int seed, std::vector<unsigned char>* raw)
    {
        *raw = raw_pixels(f, seed);
        dir.write("in.raw", *raw);
        std::string out = f.file;
        std::string prefix;
        std::size_t colon = out.find(':');
        if (colon != std::string::npos) {
            prefix = out.substr(0, colon + 1);
            out = out.substr(colon + 1);
        }
        const bool made = magick("-size " + std::to_string(W) + "x" + std::to_string(H) +
                                 " -depth " + std::to_string(f.depth) + " -endian LSB " +
                                 f.raw_format + ":" + dir.path("in.raw") + " " + f.options +
                                 " " + prefix + dir.path(out));
        return made ? dir.path(out) : std::string();
    }
};

TEST_P(Tool_files, ReadEveryTexel)
{
    const Tool_file& f = GetParam();
    if (!TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<unsigned char> raw;
    const std::string path = make_file(f, 1, &raw);
    ASSERT_FALSE(path.empty()) << f.name;
    bool ok = false;
    std::unique_ptr<Mipmap> mipmap = load(path, &ok);
    ASSERT_TRUE(ok) << f.name << "\n" << log.all_text();
    EXPECT_EQ(mipmap->get_type_code(), f.loaded_type) << f.name;
    ASSERT_EQ(mipmap->get_level_count(), 1u);
    EXPECT_EQ(mipmap->get_miplevel(0)->get_resolution_x(), static_cast<unsigned>(W));
    EXPECT_EQ(mipmap->get_miplevel(0)->get_resolution_y(), static_cast<unsigned>(H));
    expect_texels(*mipmap, 0, 0, raw, f.raw_type, W, H, f.tolerance + 1e-6f, f.name);
}

// The module writes the loaded mipmap to a new file of the same format; the tool reads it
// back into the same raw pixels.
TEST_P(Tool_files, WrittenFilesReadBackByTheTool)
{
    const Tool_file& f = GetParam();
    if (!TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<unsigned char> raw;
    const std::string path = make_file(f, 2, &raw);
    ASSERT_FALSE(path.empty()) << f.name;
    std::unique_ptr<Mipmap> mipmap = load(path);
    std::string ext = path.substr(path.rfind('.'));
    std::string written = dir.path("written" + ext);
    ASSERT_TRUE(images().write_to_file(*mipmap, written.c_str(), 100)) << f.name << "\n" << log.all_text();
    // Everything goes through 16-bit RGBA, which every format here reaches exactly.
    ASSERT_TRUE(magick(written + " " + f.readback + " -depth 16 -endian LSB rgba:" + dir.path("back.raw")));
    std::vector<unsigned char> back = dir.read("back.raw");
    ASSERT_EQ(back.size(), static_cast<std::size_t>(W * H * 8));
    std::size_t size = ATTR::Type::sizeof_one(f.raw_type);
    for (int p = 0; p < W * H; ++p) {
        // At 16 bits: 8-bit files must match exactly (multiples of 257), 16-bit pictures
        // written in 8 bits within the rounding.
        std::uint16_t expected[4];
        convert(f.raw_type, ATTR::TYPE_RGBA_16, raw.data() + p * size, expected);
        std::uint16_t got[4];
        std::memcpy(got, back.data() + p * 8, 8);
        for (int k = 0; k < 4; ++k)
            ASSERT_LE(std::abs(int(got[k]) - int(expected[k])), f.write_tolerance * 257 + 128)
                << f.name << " pixel " << p << " channel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Tool_files, ::testing::ValuesIn(FILES),
                         [](const ::testing::TestParamInfo<Tool_file>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Mip chains written by the tool: a picture of one colour keeps that colour at every level, so
// every texel of every level is known, down to 1 by 1 and through partial blocks.
TEST_F(Image_module_test, ToolMipChainsEveryLevel)
{
    if (!TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Chain {
        const char* compression;
        Type_code type;
    } chains[] = {{"none", ATTR::TYPE_RGBA}, {"dxt1", ATTR::TYPE_RGB}, {"dxt5", ATTR::TYPE_RGBA}};
    for (const Chain& c : chains) {
        std::string path = dir.path(std::string("chain_") + c.compression + ".dds");
        ASSERT_TRUE(magick("-size 16x8 xc:'rgba(255,0,255,0.6)' -define dds:compression=" +
                           std::string(c.compression) + " -define dds:mipmaps=3 " + path));
        bool ok = false;
        std::unique_ptr<Mipmap> mipmap = load(path, &ok);
        ASSERT_TRUE(ok) << log.all_text();
        ASSERT_EQ(mipmap->get_level_count(), 4u) << c.compression;
        const int sizes[4][2] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}};
        for (int level = 0; level < 4; ++level) {
            const Miplevel* l = mipmap->get_miplevel(static_cast<unsigned>(level));
            ASSERT_EQ(l->get_resolution_x(), static_cast<unsigned>(sizes[level][0]));
            ASSERT_EQ(l->get_resolution_y(), static_cast<unsigned>(sizes[level][1]));
            int w = sizes[level][0], h = sizes[level][1];
            unsigned char px[4] = {255, 0, 255, static_cast<unsigned char>(c.type == ATTR::TYPE_RGB ? 255 : 153)};
            std::vector<unsigned char> raw;
            for (int i = 0; i < w * h; ++i)
                raw.insert(raw.end(), px, px + 4);
            expect_texels(*mipmap, level, 0, raw, ATTR::TYPE_RGBA, w, h, 0.01f,
                          std::string("dds ") + c.compression + " level " + std::to_string(level));
        }
    }
}
