// Reading and writing image files through the format plug-ins beside the bare library doing
// the same work (libpng, libjpeg-turbo, libtiff, OpenEXR's RgbaInputFile); the time ratios
// (plug-in / library, CPU time: the machine may be busy with other work) are printed at the
// end. DXT decoding and pixel conversion report pixels per second.
#include "bench/ratio_reporter.h"
#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/core/pixel.h"
#include "image/dds/dxt.h"
#include "image/exr/exr_plugin.h"
#include "image/jpeg/jpeg_plugin.h"
#include "image/module/plugin_ext.h"
#include "image/png/png_plugin.h"
#include "image/testing/image_testing.h"
#include "image/tiff/tiff_plugin.h"

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

using namespace QV;
using namespace QV::IMAGE;

namespace {

// The side in pixels of the square picture that every benchmark here shares, except the pixel
// conversions. The source files are written once by set_up, from generated tiles, and both halves
// of a read pair then decode the same file. Buffer sizes, row offsets and item counts all derive
// from this value; the DXT benchmark also needs it to be a multiple of 4, because it counts whole
// 4 x 4 blocks.
const int SIZE = 1024;
// Shared by the whole run: set_up fills the directory and the plug-ins, the benchmarks only use
// them, and the closing callback in main releases them. Anything that calls path() or dereferences
// a plug-in must run between those two points.
std::unique_ptr<TESTING::Scratch> s_dir;
std::unique_ptr<Image_plugin> s_png, s_jpeg, s_tiff, s_exr;

std::string path(const char* name) { return s_dir->path(name); }

// Returns a new tile that the caller owns; the callers put it in a unique_ptr. The content depends
// only on the byte index, so every run encodes the same picture. Byte 10, for example, is 10 / 3 %
// 251 + 10 % 7 = 3 + 3 = 6. The sum can reach 250 + 6 = 256, which the cast wraps to 0.
Image_tile* picture(Type_code type)
{
    Image_tile* tile = new Image_tile(SIZE, SIZE, type, nullptr);
    unsigned char* p = static_cast<unsigned char*>(tile->get_data());
    std::size_t n = tile->get_size();
    if (type == ATTR::TYPE_COLOR) {
        float* f = reinterpret_cast<float*>(p);
        for (std::size_t i = 0; i < n / 4; ++i)
            f[i] = static_cast<float>((i * 7) % 1000) / 1000.0f;
    } else {
        // Smooth enough for the lossy coders, varied enough for the lossless ones.
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>((i / 3) % 251 + (i % 7));
    }
    return tile;
}

// Creates the file, encodes one tile and lets the image object go before returning, so a timed
// call covers the whole life of the image and not just the encoding. The quality is handed to the
// plug-in as it is: set_up and the write benchmarks pass 90 for JPEG and 0 for the other formats.
void write_with(const Image_plugin& plugin, const Tile& tile, const std::string& file_path, int quality)
{
    DISK::File* file = new DISK::File(true);
    file->open(file_path.c_str(), DISK::File::MODE_WRITE);
    std::unique_ptr<Image_file> image(plugin.create(file, SIZE, SIZE, 1, 1, false, quality));
    image->write(&tile, 0, 0, 0, 0);
}

bool read_with(const Image_plugin& plugin, const std::string& file_path, Image_tile& tile)
{
    DISK::File* file = new DISK::File(true);
    file->open(file_path.c_str(), DISK::File::MODE_READ);
    std::unique_ptr<Image_file> image(plugin.get_image_file(file));
    // With no image there is nothing to hand the file to, so it is deleted here. On the other path
    // this function leaves the file to the image object.
    if (!image) {
        delete file;
        return false;
    }
    return image->read(&tile, 0, 0, 0, 0);
}

// Prepares everything the benchmarks read. The order matters: path() dereferences s_dir, so the
// scratch directory comes before the first file, and each plug-in must exist before it writes its
// own sample.
void set_up()
{
    LOG::TESTING::start_quiet_logger();
    s_dir.reset(new TESTING::Scratch);
    s_png.reset(PNGLIB::plugin_factory());
    s_jpeg.reset(JPEG::plugin_factory());
    s_tiff.reset(TIFFLIB::plugin_factory());
    s_exr.reset(new Image_plugin_ext(static_cast<qv::IImage_plugin*>(EXR::qv_exr_plugin_factory_internal(0, nullptr)),
                                     Image_plugin_ext::OWNED));
    // JPEG and TIFF get three channels, PNG and OpenEXR four. The read benchmarks for PNG, JPEG
    // and TIFF ask for the same pixel type that was written here, while the OpenEXR one reads into
    // TYPE_COLOR.
    std::unique_ptr<Image_tile> rgba(picture(ATTR::TYPE_RGBA)), rgb(picture(ATTR::TYPE_RGB));
    write_with(*s_png, *rgba, path("a.png"), 0);
    write_with(*s_jpeg, *rgb, path("a.jpg"), 90);
    write_with(*s_tiff, *rgb, path("a.tif"), 0);
    write_with(*s_exr, *rgba, path("a.exr"), 0);
}

// The plug-in halves of the pairs: a whole picture read into, or written from, one tile.
void read_plugin_run(benchmark::State& state, const Image_plugin& plugin, const char* file, Type_code type)
{
    // Allocated once outside the loop, so the time covers opening and decoding but not the
    // allocation of the tile. Each iteration overwrites the same pixels.
    Image_tile tile(SIZE, SIZE, type, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_with(plugin, path(file), tile));
    // One item is one pixel: 1024 * 1024 = 1048576 per iteration, which makes the printed item
    // rate pixels per second.
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

void write_plugin_run(benchmark::State& state, const Image_plugin& plugin, const char* file, Type_code type,
                      int quality)
{
    // The picture is generated before timing starts. Each iteration then writes to the same path,
    // so the scratch directory holds one output file per benchmark however long it runs.
    std::unique_ptr<Image_tile> tile(picture(type));
    for (auto _ : state)
        write_with(plugin, *tile, path(file), quality);
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

// --- PNG ------------------------------------------------------------------------------

void png_read_plugin(benchmark::State& state)
{
    read_plugin_run(state, *s_png, "a.png", ATTR::TYPE_RGBA);
}
BENCHMARK(png_read_plugin)->Unit(benchmark::kMillisecond);

void png_read_bare(benchmark::State& state)
{
    std::vector<unsigned char> pixels(SIZE * SIZE * 4);
    std::vector<png_bytep> rows(SIZE);
    // PNG delivers the top row first, and these pointers store the picture bottom row first. File
    // row 0 goes to offset 1023 * 4096 = 4190208 and file row 1023 to offset 0. The spacing of
    // 4096 bytes fits 8-bit RGBA, the layout a.png is written from.
    for (int i = 0; i < SIZE; ++i)
        rows[i] = pixels.data() + (SIZE - 1 - i) * SIZE * 4;
    for (auto _ : state) {
        FILE* f = std::fopen(path("a.png").c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back to this point with a non-zero value. The
        // decoding is then skipped and control goes on to the cleanup below, so both outcomes
        // release the structs and the file.
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, f);
            png_read_info(png, info);
            png_read_update_info(png, info);
            png_read_image(png, rows.data());
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(png_read_bare)->Unit(benchmark::kMillisecond);

void png_write_plugin(benchmark::State& state)
{
    write_plugin_run(state, *s_png, "w.png", ATTR::TYPE_RGBA, 0);
}
BENCHMARK(png_write_plugin)->Unit(benchmark::kMillisecond);

void png_write_bare(benchmark::State& state)
{
    // The same generated picture as in the plug-in half, so both encoders compress identical
    // pixels.
    std::unique_ptr<Image_tile> tile(picture(ATTR::TYPE_RGBA));
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    std::vector<png_bytep> rows(SIZE);
    // Walks the tile from its last row to its first, the same flip as in png_read_bare, because
    // libpng expects the top row first.
    for (int i = 0; i < SIZE; ++i)
        rows[i] = data + (SIZE - 1 - i) * SIZE * 4;
    for (auto _ : state) {
        FILE* f = std::fopen(path("b.png").c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, f);
            // The header must be set before png_write_info writes it. No compression level or
            // filter choice is made, so libpng's defaults apply.
            png_set_IHDR(png, info, SIZE, SIZE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
            png_write_info(png, info);
            png_write_image(png, rows.data());
            png_write_end(png, info);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(png_write_bare)->Unit(benchmark::kMillisecond);

// --- JPEG -----------------------------------------------------------------------------

void jpeg_read_plugin(benchmark::State& state)
{
    read_plugin_run(state, *s_jpeg, "a.jpg", ATTR::TYPE_RGB);
}
BENCHMARK(jpeg_read_plugin)->Unit(benchmark::kMillisecond);

void jpeg_read_bare(benchmark::State& state)
{
    std::vector<unsigned char> pixels(SIZE * SIZE * 3);
    for (auto _ : state) {
        FILE* f = std::fopen(path("a.jpg").c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        // The standard handler prints the message and ends the process on a fatal error, which is
        // why there is no setjmp here as there is for libpng. It has to be installed before
        // jpeg_create_decompress, which can already report errors through it.
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, f);
        jpeg_read_header(&info, TRUE);
        // Must stand between these two calls: jpeg_read_header chooses a default output colour
        // space, and jpeg_start_decompress fixes the one in force.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // jpeg_read_scanlines advances output_scanline, which both ends the loop and moves
            // this pointer one row back. Scanline 0 lands at 1023 * 3072 = 3142656, the last row
            // of the buffer.
            JSAMPROW row = pixels.data() + (SIZE - 1 - info.output_scanline) * SIZE * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(jpeg_read_bare)->Unit(benchmark::kMillisecond);

void jpeg_write_plugin(benchmark::State& state)
{
    // Quality 90 must stay equal to the value given to jpeg_set_quality in jpeg_write_bare, or the
    // two halves would do different amounts of work.
    write_plugin_run(state, *s_jpeg, "w.jpg", ATTR::TYPE_RGB, 90);
}
BENCHMARK(jpeg_write_plugin)->Unit(benchmark::kMillisecond);

void jpeg_write_bare(benchmark::State& state)
{
    std::unique_ptr<Image_tile> tile(picture(ATTR::TYPE_RGB));
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    for (auto _ : state) {
        FILE* f = std::fopen(path("b.jpg").c_str(), "wb");
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, f);
        info.image_width = SIZE;
        info.image_height = SIZE;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Reads in_color_space to pick the file's colour space, so the input fields are filled in
        // first. It also resets the quantization tables, so the quality has to be set after it.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = data + (SIZE - 1 - info.next_scanline) * SIZE * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Writes the remaining compressed data and the end marker through f, so the file may only
        // be closed afterwards.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(jpeg_write_bare)->Unit(benchmark::kMillisecond);

// --- TIFF -----------------------------------------------------------------------------

void tiff_read_plugin(benchmark::State& state)
{
    read_plugin_run(state, *s_tiff, "a.tif", ATTR::TYPE_RGB);
}
BENCHMARK(tiff_read_plugin)->Unit(benchmark::kMillisecond);

void tiff_read_bare(benchmark::State& state)
{
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path("a.tif").c_str(), "r");
        tmsize_t strip = TIFFStripSize(t);
        std::uint32_t strips = TIFFNumberOfStrips(t);
        // Room for every strip at full size, even if the last one holds fewer rows. Only the first
        // iteration allocates; later ones find the size unchanged.
        pixels.resize(static_cast<std::size_t>(strip) * strips);
        // Strips are decoded one after another in file order, without the row flip of the PNG and
        // JPEG loops. The size -1 asks libtiff for the whole strip.
        for (std::uint32_t s = 0; s < strips; ++s)
            TIFFReadEncodedStrip(t, s, pixels.data() + s * strip, -1);
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(tiff_read_bare)->Unit(benchmark::kMillisecond);

// --- OpenEXR --------------------------------------------------------------------------

void exr_read_plugin(benchmark::State& state)
{
    // The tile is TYPE_COLOR, which picture() fills as floats, while the bare half keeps OpenEXR's
    // half-float Rgba pixels. The plug-in's time therefore includes widening the values.
    read_plugin_run(state, *s_exr, "a.exr", ATTR::TYPE_COLOR);
}
BENCHMARK(exr_read_plugin)->Unit(benchmark::kMillisecond);

void exr_read_bare(benchmark::State& state)
{
    Imf::Array2D<Imf::Rgba> pixels(SIZE, SIZE);
    for (auto _ : state) {
        Imf::RgbaInputFile file(path("a.exr").c_str());
        Imath::Box2i dw = file.dataWindow();
        // OpenEXR finds pixel (x, y) at base + x * xStride + y * yStride, with strides counted in
        // pixels, so the base is moved back by the window's origin. With an origin of (10, 20),
        // the base lies 10 + 20 * 1024 = 20490 pixels before the array, and the first pixel read
        // lands on pixels[0][0].
        file.setFrameBuffer(&pixels[0][0] - dw.min.x - dw.min.y * SIZE, 1, SIZE);
        file.readPixels(dw.min.y, dw.max.y);
        benchmark::DoNotOptimize(&pixels[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(exr_read_bare)->Unit(benchmark::kMillisecond);

// --- DXT and pixel conversion ---------------------------------------------------------

void dxt5_decode(benchmark::State& state)
{
    // DXT5 packs 4 x 4 pixels into 16 bytes, so 256 * 256 blocks take 1048576 bytes, one per
    // pixel. Any bit pattern is a decodable block, so generated bytes will do.
    std::vector<unsigned char> blocks = TESTING::pattern((SIZE / 4) * (SIZE / 4) * 16, 5);
    std::vector<unsigned char> out(SIZE * SIZE * 4);
    for (auto _ : state) {
        // A new decompressor per iteration keeps its set-up inside the measured time. Both formats
        // are set before start().
        DDS::Dxt_decompressor d;
        d.set_source_format(DDS::DDS_DXT5, SIZE, SIZE);
        d.set_target_format(4, SIZE);
        d.start();
        for (unsigned int line = 0; line < d.get_block_rows(); ++line) {
            d.decompress_blockline(blocks.data(), line);
            // Each block row yields four pixel rows, copied out before the next block row is
            // decoded. Row 2 of block row 1 is picture row 6, at offset 6 * 4096 = 24576.
            for (unsigned int r = 0; r < 4; ++r)
                std::memcpy(out.data() + (line * 4 + r) * SIZE * 4, d.get_row(r), SIZE * 4);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(dxt5_decode)->Unit(benchmark::kMillisecond);

// Converts one long run of pixels from type F to type T in memory, with no file involved. Source
// and destination are allocated once, outside the loop.
template <Type_code F, Type_code T>
void convert_run(benchmark::State& state)
{
    // 1048576 pixels, as many as in the 1024 x 1024 pictures, so the rates can be set beside each
    // other.
    const std::size_t n = 1 << 20;
    std::vector<unsigned char> src = TESTING::pattern(n * ATTR::Type::sizeof_one(F), 3);
    if (F == ATTR::TYPE_COLOR || F == ATTR::TYPE_RGB_FP || F == ATTR::TYPE_SCALAR) {
        // Pictures, not random bit patterns: floats between 0 and 1.
        float* f = reinterpret_cast<float*>(src.data());
        for (std::size_t i = 0; i < src.size() / 4; ++i)
            f[i] = static_cast<float>(i % 997) / 997.0f;
    }
    std::vector<unsigned char> dst(n * ATTR::Type::sizeof_one(T));
    for (auto _ : state) {
        Pixel_segment_converter<F, T>()(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * n));
}
BENCHMARK_TEMPLATE(convert_run, ATTR::TYPE_RGBA, ATTR::TYPE_COLOR);
BENCHMARK_TEMPLATE(convert_run, ATTR::TYPE_COLOR, ATTR::TYPE_RGBA);
BENCHMARK_TEMPLATE(convert_run, ATTR::TYPE_RGB, ATTR::TYPE_RGBA);
BENCHMARK_TEMPLATE(convert_run, ATTR::TYPE_RGBE, ATTR::TYPE_COLOR);
BENCHMARK_TEMPLATE(convert_run, ATTR::TYPE_RGBA, ATTR::TYPE_RGBA_16);

} // namespace

// Hands set_up and a closing callback to run_specified. The callback builds benchmark names by
// adding "_plugin" and "_bare" to each stem, so renaming one of those functions means changing the
// list here too.
int main(int argc, char** argv)
{
    vesk_bench::Figure_reporter reporter(vesk_bench::Figure_reporter::Figure::cpu_time);
    return vesk_bench::run_specified(argc, argv, reporter, set_up, [&] {
        for (const char* pair : {"png_read", "png_write", "jpeg_read", "jpeg_write", "tiff_read", "exr_read"})
            reporter.print_ratio(std::string(pair) + "_plugin", std::string(pair) + "_bare", 20, 20,
                                 " (CPU time, plug-in / bare library)");
        // Released here rather than during static destruction, with the plug-ins going before the
        // scratch directory.
        s_png.reset();
        s_jpeg.reset();
        s_tiff.reset();
        s_exr.reset();
        s_dir.reset();
    });
}
