// Test support for the image components.
//
// Files the tests read are written by independent tools: ImageMagick's /usr/bin/convert
// (called by its full path: another `convert` may come first on the search path) and
// OpenEXR's command-line tools. Pixels go in and out of those tools as raw files, so a test
// knows every texel:
//
//   QV::IMAGE::TESTING::Scratch dir;
//   dir.write("in.rgb", pixels);
//   ASSERT_TRUE(QV::IMAGE::TESTING::magick("-size 4x3 -depth 8 rgb:" + dir.path("in.rgb") +
//                                          " " + dir.path("out.png")));
#ifndef IMAGE_TESTING_IMAGE_TESTING_H
#define IMAGE_TESTING_IMAGE_TESTING_H

#include "image/core/plugin.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace IMAGE {
namespace TESTING {

const char* const CONVERT = "/usr/bin/convert";

// Whether ImageMagick's convert and OpenEXR's exrmaketiled are installed.
bool have_magick();
bool have_exr_tools();

// Runs a shell command line; true when it exits with status 0. Output goes to /dev/null.
bool run(const std::string& command);
// Runs /usr/bin/convert with the arguments.
bool magick(const std::string& arguments);

// A fresh folder under the temporary directory, removed with its files on destruction.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void write(const std::string& name, const std::vector<unsigned char>& bytes) const;
    std::vector<unsigned char> read(const std::string& name) const;

private:
    std::string m_dir;
};

std::vector<unsigned char> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// The plug-in's image file for the file at path, opened for reading (the image file owns the
// file); null when the plug-in does not take it.
std::unique_ptr<Image_file> open_image_file(const Image_plugin& plugin, const std::string& path);

// Deterministic test pixels: n bytes from a simple generator seeded by seed.
std::vector<unsigned char> pattern(std::size_t n, unsigned int seed);

// The rows of a picture in the opposite order (top first becomes bottom first).
std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& pixels, std::size_t row_bytes);

} // namespace TESTING
} // namespace IMAGE
} // namespace QV

#endif
