// Text scene import of a mesh of a million triangles against tinyobjloader reading the same
// mesh as OBJ text, in one run: the mesh as a text triangle list, as a binary triangle list
// and as a polygon group (MB/s of the file, triangles/s).
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvtext/qv_importer.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace QV;

namespace {

// Composes the scene text by hand in memory, writes each form to a temporary file at its first
// use, and times opening, reading and closing it with a new transaction and importer per
// iteration. The reference benchmark parses OBJ text from a string stream instead of a file. The
// scene files outlive the benchmark calls that share them, and main removes them after the run.
const unsigned QUADS = 707; // 707 x 707 quads x 2 = 999698 triangles
const unsigned ROW = QUADS + 1;
const double TRIANGLES = 2.0 * QUADS * QUADS;

// The values serve as benchmark arguments, as indices into the arrays of scene_file and as file
// name endings, so they must stay 0 to 2 and agree with the pairs in main.
enum Form { TEXT_TRILIST = 0, BINARY_TRILIST = 1, POLYGON_GROUP = 2 };

// The grid's coordinates as the OBJ text has them: eighths of a unit, at height 0.5.
float coordinate(unsigned i) { return float(i / 8) + float((i % 8) * 125) / 1000.0f; }

// to_chars without a precision gives the shortest text that reads back as the same float, such as
// 0.125, and ignores the locale. The space separates it from the next number.
void number(std::string& text, float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
    text += ' ';
}

void number(std::string& text, unsigned value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
    text += ' ';
}

// Most significant byte first, whatever the byte order of the machine: 709 becomes 00 00 02 C5.
void word(std::string& bytes, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((w >> shift) & 0xFF);
}

// Takes the float's bit pattern, not its converted value: 0.5 becomes 3F 00 00 00.
void word(std::string& bytes, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    word(bytes, w);
}

// Calls corner twice per quad with vertex indices, row by row, so all three forms list the same
// triangles in the same order. Here c is the corner diagonal to a: the first quad gives (0, 1,
// 709) and (0, 709, 708).
template <class Corner>
void for_each_triangle(Corner corner)
{
    for (unsigned y = 0; y < QUADS; ++y)
        for (unsigned x = 0; x < QUADS; ++x) {
            const unsigned a = y * ROW + x, b = a + 1, c = a + ROW + 1, d = a + ROW;
            corner(a, b, c);
            corner(a, c, d);
        }
}

std::string make_scene(Form form)
{
    const unsigned vertices = ROW * ROW;
    std::string text;
    // An estimate of about 44 MB that spares repeated growth; the string still grows if a form
    // needs more.
    text.reserve(size_t(vertices) * 40 + size_t(TRIANGLES) * 24);
    // Only the binary form is marked tagged, and only that form has a third block with one word
    // per triangle.
    text += form == BINARY_TRILIST ? "object \"grid\" tagged\n" : "object \"grid\"\n";
    if (form == POLYGON_GROUP) {
        text += "group\n";
        for (unsigned y = 0; y < ROW; ++y)
            for (unsigned x = 0; x < ROW; ++x) {
                number(text, coordinate(x));
                number(text, coordinate(y));
                number(text, 0.5f);
                text += '\n';
            }
        // One v line per position, each naming the position of the same number, so the p lines
        // below can use grid indices directly.
        for (unsigned v = 0; v < vertices; ++v) {
            text += "v ";
            number(text, v);
            text += '\n';
        }
        for_each_triangle([&](unsigned a, unsigned b, unsigned c) {
            text += "p ";
            number(text, a);
            number(text, b);
            number(text, c);
            text += '\n';
        });
        text += "end group\n";
    } else {
        // The counts stand ahead of the data and must match what follows: 501264 vertices and
        // 999698 triangles.
        text += "trilist vertex " + std::to_string(vertices) + " p triangle " +
                std::to_string(unsigned(TRIANGLES)) + "\n";
        if (form == TEXT_TRILIST) {
            text += "[\n";
            for (unsigned y = 0; y < ROW; ++y)
                for (unsigned x = 0; x < ROW; ++x) {
                    number(text, coordinate(x));
                    number(text, coordinate(y));
                    number(text, 0.5f);
                    text += '\n';
                }
            // Closes the list of positions and opens the list of corner indices.
            text += "]\n[\n";
            for_each_triangle([&](unsigned a, unsigned b, unsigned c) {
                number(text, a);
                number(text, b);
                number(text, c);
                text += '\n';
            });
            text += "]\n";
        } else {
            // Raw bytes, 12 per vertex. In these blocks a data byte can equal the backquote, as
            // the last byte of index 96 does, so the closing quote cannot be found by searching
            // for it.
            text += "scalar `";
            for (unsigned y = 0; y < ROW; ++y)
                for (unsigned x = 0; x < ROW; ++x) {
                    word(text, coordinate(x));
                    word(text, coordinate(y));
                    word(text, 0.5f);
                }
            // The number before the block counts words, not triangles: 999698 * 3 = 2999094.
            text += "`\n" + std::to_string(unsigned(TRIANGLES) * 3) + " `";
            for_each_triangle([&](unsigned a, unsigned b, unsigned c) {
                word(text, uint32_t(a));
                word(text, uint32_t(b));
                word(text, uint32_t(c));
            });
            // One word per triangle, all zero.
            text += "`\n" + std::to_string(unsigned(TRIANGLES)) + " `";
            for (unsigned t = 0; t < unsigned(TRIANGLES); ++t)
                word(text, uint32_t(0));
            text += "`\n";
        }
        text += "end trilist\n";
    }
    text += "end object\n";
    return text;
}

// The scene of each form, written once to a file of its own.
const std::string& scene_file(Form form, size_t* bytes)
{
    static std::string paths[3];
    static size_t sizes[3];
    // An empty path marks a form that has not been written yet; later calls return the stored path
    // and size.
    if (paths[form].empty()) {
        // main builds the same name again to delete the file, so both places must change together.
        paths[form] = "/tmp/qv_import_bench_" + std::to_string(getpid()) + "_" + std::to_string(form) + ".qv";
        const std::string text = make_scene(form);
        // The temporary stream is flushed and closed at the end of this statement, before an
        // importer opens the file. Binary mode keeps the bytes of the binary form unchanged.
        std::ofstream(paths[form], std::ios::binary) << text;
        sizes[form] = text.size();
    }
    *bytes = sizes[form];
    return paths[form];
}

// The bytes are those of the input, which differ between the forms for the same mesh; the triangle
// rate compares them on equal work.
void rates(benchmark::State& state, size_t bytes, double triangles)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["triangles"] = benchmark::Counter(triangles * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void qv_import(benchmark::State& state)
{
    const Form form = Form(state.range(0));
    size_t bytes = 0;
    // Writes the file if needed before the loop starts, so composing the scene is not timed.
    const std::string& path = scene_file(form, &bytes);
    for (auto _ : state) {
        // A new transaction each time, so the lookup of "grid" below cannot find a mesh left by an
        // earlier iteration.
        DB::TESTING::Map_transaction transaction;
        IMPQV::Importer importer;
        if (!importer.open(&transaction, path.c_str(), DB::Tag(), nullptr, nullptr, nullptr)) {
            state.SkipWithError("the scene did not open");
            break;
        }
        // Reads on until the importer reports the end or read returns false. The loop does not
        // tell these apart; the check of the mesh after it does the judging.
        while (importer.read(&transaction) && !importer.is_parsing_complete()) {
        }
        importer.close();
        const DB::Tag grid = transaction.name_to_tag("grid");
        // A group must arrive as a polygon object and a trilist as a triangle object; finding the
        // name alone would not show that the right kind was built.
        const unsigned expected = form == POLYGON_GROUP ? SCENE::Object_poly::CLASS_ID : SCENE::Object_tri::CLASS_ID;
        if (!grid.is_valid() || transaction.get_class_id(grid) != expected) {
            state.SkipWithError("the mesh did not read");
            break;
        }
    }
    rates(state, bytes, TRIANGLES);
}

void obj_tinyobjloader(benchmark::State& state)
{
    // Made once and kept in memory; each iteration then copies it into a stream of its own, which
    // is part of the measured time.
    static const std::string text = IMPEXP::TESTING::make_grid_obj(QUADS, QUADS, false);
    for (auto _ : state) {
        std::istringstream in(text);
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning, error;
        // No material reader is passed, and the last argument asks for triangulated faces.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &in, nullptr, true))
            state.SkipWithError("the grid did not read");
        // Keeps the compiler from dropping the parsed result as unused.
        benchmark::DoNotOptimize(shapes.data());
    }
    rates(state, text.size(), TRIANGLES);
}

BENCHMARK(qv_import)->Arg(TEXT_TRILIST)->Arg(BINARY_TRILIST)->Arg(POLYGON_GROUP)->Unit(benchmark::kMillisecond);
BENCHMARK(obj_tinyobjloader)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    LOG::TESTING::start_quiet_logger();
    // The result is held back so that the scene files can be removed before the program returns
    // it.
    const int result = vesk_bench::run_with_ratios(
        argc, argv,
        {{"qv_import/0", "obj_tinyobjloader"},
         {"qv_import/1", "obj_tinyobjloader"},
         {"qv_import/2", "obj_tinyobjloader"}});
    // Covers all forms, even those a benchmark filter left out; removing a file that was never
    // written just fails, and the result is ignored.
    for (int form = 0; form < 3; ++form)
        std::remove(("/tmp/qv_import_bench_" + std::to_string(getpid()) + "_" + std::to_string(form) + ".qv").c_str());
    return result;
}
