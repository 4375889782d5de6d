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
    return raw;
}

const Tool_file FILES[] = {
    {"png rgb", "rgb", ATTR::TYPE_RGB, 8, "", "a.png", ATTR::TYPE_RGB, 0.0f, 0, ""},
    {"png rgba", "rgba", ATTR::TYPE_RGBA, 8, "", "a.png", ATTR::TYPE_RGBA, 0.0f, 0, ""},
    {"png grey", "gray", ATTR::TYPE_INT8, 8, "-type Grayscale", "a.png", ATTR::TYPE_INT8, 0.0f, 0, ""},
    {"png palette", "rgb", ATTR::TYPE_RGB, 8, "-type Palette", "PNG8:a.png", ATTR::TYPE_RGB, 0.0f, 0, ""},
    {"png palette with transparency", "rgba", ATTR::TYPE_RGBA, 8, "-type PaletteAlpha", "PNG8:a.png", ATTR::TYPE_RGBA, 0.0f, 0, ""},
    {"png rgb 16", "rgb", ATTR::TYPE_RGB_16, 16, "", "PNG48:a.png", ATTR::TYPE_RGB_16, 0.0f, 0, ""},
    {"png rgba 16", "rgba", ATTR::TYPE_RGBA_16, 16, "", "PNG64:a.png", ATTR::TYPE_RGBA_16, 0.0f, 0, ""},
    {"radiance hdr", "rgb", ATTR::TYPE_RGB, 8, "", "a.hdr", ATTR::TYPE_RGBE, 0.01f, 2, "-set colorspace sRGB"},
};

} // namespace

class Tool_files : public Image_module_test, public ::testing::WithParamInterface<Tool_file> {};

TEST_P(Tool_files, ReadEveryTexel)
{
    const Tool_file& f = GetParam();
    if (!TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<unsigned char> raw = raw_pixels(f, 1);
    dir.write("in.raw", raw);
    std::string out = f.file;
    std::string prefix;
    std::size_t colon = out.find(':');
    if (colon != std::string::npos) {
        prefix = out.substr(0, colon + 1);
        out = out.substr(colon + 1);
    }
    ASSERT_TRUE(magick("-size " + std::to_string(W) + "x" + std::to_string(H) + " -depth " +
                       std::to_string(f.depth) + " -endian LSB " + f.raw_format + ":" + dir.path("in.raw") +
                       " " + f.options + " " + prefix + dir.path(out)))
        << f.name;
    bool ok = false;
    std::unique_ptr<Mipmap> mipmap = load(dir.path(out), &ok);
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
    std::vector<unsigned char> raw = raw_pixels(f, 2);
    dir.write("in.raw", raw);
    std::string out = f.file;
    std::string prefix;
    std::size_t colon = out.find(':');
    if (colon != std::string::npos) {
        prefix = out.substr(0, colon + 1);
        out = out.substr(colon + 1);
    }
    ASSERT_TRUE(magick("-size " + std::to_string(W) + "x" + std::to_string(H) + " -depth " +
                       std::to_string(f.depth) + " -endian LSB " + f.raw_format + ":" + dir.path("in.raw") +
                       " " + f.options + " " + prefix + dir.path(out)));
    std::unique_ptr<Mipmap> mipmap = load(dir.path(out));
    std::string ext = out.substr(out.rfind('.'));
    std::string written = dir.path("written" + ext);
    ASSERT_TRUE(images().write_to_file(*mipmap, written.c_str(), 0)) << f.name << "\n" << log.all_text();
    // Everything goes through 16-bit RGBA, which every format here reaches exactly.
    ASSERT_TRUE(magick(written + " " + f.readback + " -depth 16 -endian LSB rgba:" + dir.path("back.raw")));
    std::vector<unsigned char> back = dir.read("back.raw");
    ASSERT_EQ(back.size(), static_cast<std::size_t>(W * H * 8));
    std::size_t size = ATTR::Type::sizeof_one(f.raw_type);
    for (int p = 0; p < W * H; ++p) {
        // The formats here write 8 bits per channel: compare at that precision, exactly.
        unsigned char expected[4];
        convert(f.raw_type, ATTR::TYPE_RGBA, raw.data() + p * size, expected);
        std::uint16_t got[4];
        std::memcpy(got, back.data() + p * 8, 8);
        for (int k = 0; k < 4; ++k)
            ASSERT_LE(std::abs((got[k] >> 8) - expected[k]), f.write_tolerance)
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
