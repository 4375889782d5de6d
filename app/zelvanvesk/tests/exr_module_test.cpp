// The program's OpenEXR module, reached through the stand-in the program registers: nothing of
// it is loaded until a file needs it, a picture then goes out and back through it, and a
// missing module is told and reads nothing. The test program lies beside the module, where
// the program lies.
#include "app/zelvanvesk/exr_module.h"
#include "image/exr/exr_plugin.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/module/plugin_ext.h"
#include "image/testing/image_testing.h"
#include "qv/image_plugin.h"

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

std::string module_path()
{
    return std::string(VESK_EXR_MODULE_DIR) + "/" + ZELVANVESK_EXR_MODULE;
}

bool module_loaded()
{
    void* handle = dlopen(module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

std::unique_ptr<Image_plugin> programs_plugin()
{
    auto* plugin = static_cast<qv::IImage_plugin*>(EXR::qv_exr_plugin_factory_internal(0, nullptr));
    auto ext = std::make_unique<Image_plugin_ext>(plugin, Image_plugin_ext::OWNED);
    ext->set_internal(true);
    return ext;
}

} // namespace

// One test, in this order, since a module once loaded stays loaded.
TEST(Exr_module, is_loaded_when_a_file_first_needs_it_and_then_reads_and_writes)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    TESTING::Scratch dir;
    ASSERT_FALSE(module_loaded()) << "the test program linked OpenEXR's plug-in itself";

    std::unique_ptr<Image_plugin> plugin = programs_plugin();
    EXPECT_STREQ(plugin->get_name(), "exr");
    ASSERT_EQ(plugin->get_fextensions()->size(), 2u);
    EXPECT_EQ((*plugin->get_fextensions())[0], "exr");
    char png[512] = "\x89PNG\r\n\x1a\n";
    EXPECT_FALSE(plugin->test(png, 1000));
    EXPECT_FALSE(module_loaded()) << "registering the format or testing another file's header opened the module";

    // A float picture written whole and read back as it was.
    const int w = 23, h = 9;
    Image_tile tile(w, h, ATTR::TYPE_COLOR, nullptr);
    std::vector<float> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>(i % 61) / 8.0f - 1.5f;
    std::memcpy(tile.get_data(), pixels.data(), pixels.size() * sizeof(float));
    const std::string path = dir.path("out.exr");
    DISK::File* out = new DISK::File(true);
    ASSERT_TRUE(out->open(path.c_str(), DISK::File::MODE_WRITE));
    std::unique_ptr<Image_file> writer(plugin->create(out, w, h, 1, 1, false, 0));
    ASSERT_TRUE(writer) << log.all_text();
    EXPECT_TRUE(module_loaded());
    ASSERT_TRUE(writer->write(&tile, 0, 0, 0, 0)) << log.all_text();
    writer.reset();

    const std::vector<unsigned char> bytes = TESTING::read_file(path);
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_TRUE(plugin->test(reinterpret_cast<const char*>(bytes.data()), static_cast<long long>(bytes.size())));
    std::unique_ptr<Image_file> reader = TESTING::open_image_file(*plugin, path);
    ASSERT_TRUE(reader) << log.all_text();
    EXPECT_EQ(reader->get_resolution_x(0), w);
    EXPECT_EQ(reader->get_resolution_y(0), h);
    Image_tile back(w, h, ATTR::TYPE_COLOR, nullptr);
    ASSERT_TRUE(reader->read(&back, 0, 0, 0, 0)) << log.all_text();
    EXPECT_EQ(std::memcmp(back.get_data(), pixels.data(), pixels.size() * sizeof(float)), 0);

    // A file of the fuzzing corpus, written by OpenEXR's own tools: tiled, RGBA.
    std::unique_ptr<Image_file> corpus =
        TESTING::open_image_file(*plugin, std::string(VESK_EXR_CORPUS_DIR) + "/tiled_rgba.exr");
    ASSERT_TRUE(corpus) << log.all_text();
    EXPECT_GT(corpus->get_resolution_x(0), 0);
}

TEST(Exr_module, a_missing_module_is_told_with_its_path)
{
    struct Case {
        const char* what;
        std::string folder;
        const char* told;
    };
    // A file of the module's name that is not a shared object, and a shared object without
    // the module's entry (the compression library every program here loads).
    TESTING::Scratch text, other;
    TESTING::write_file(text.path(ZELVANVESK_EXR_MODULE), {'n', 'o', 't', '\n'});
    Dl_info zlib;
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "zlibVersion")), &zlib));
    ASSERT_EQ(symlink(zlib.dli_fname, other.path(ZELVANVESK_EXR_MODULE).c_str()), 0);
    const Case cases[] = {
        {"no such folder", "/nonexistent-folder/", "No such file or directory"},
        {"not a shared object", text.path(""), "file too short"},
        {"no entry", other.path(""), "has no entry zelvanvesk_exr_plugin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        qv::base::Plugin* plugin = EXR::open_exr_module_in(c.folder);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(plugin, nullptr);
        EXPECT_NE(told.find("The image format OpenEXR is not available: "), std::string::npos) << told;
        EXPECT_NE(told.find(c.folder + ZELVANVESK_EXR_MODULE), std::string::npos) << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
    }
}
