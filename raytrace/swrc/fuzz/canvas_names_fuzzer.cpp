// Render targets' canvas names and pixel types from untrusted bytes: one canvas per line, the
// line's first byte its pixel type code and, when odd, a size other than the first canvas's.
// Whatever the names, the outputs keep their colour outputs first, the result ahead of them,
// and travel to the same outputs.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_framebuffer_outputs.h"
#include "scene/render/render_target.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV;

// Has a size and a format but no pixels: one tile as large as the canvas, and get_tile returns
// null. It serves code that asks about a canvas, not code that reads or writes one.
class Canvas final : public IMAGE::Canvas {
public:
    Canvas(int w, int h, ATTR::Type_code type) : m_w(w), m_h(h), m_type(type) {}
    int get_size_x() const override { return m_w; }
    int get_size_y() const override { return m_h; }
    int get_offset_x() const override { return 0; }
    int get_offset_y() const override { return 0; }
    int get_tile_size_x() const override { return m_w; }
    int get_tile_size_y() const override { return m_h; }
    int get_tiles_x() const override { return 1; }
    int get_tiles_y() const override { return 1; }
    int get_number_of_layers() const override { return 1; }
    IMAGE::Tile* get_tile(int, int, int) const override { return nullptr; }
    void get_format(ATTR::Type_code* type, int* components, int) const override
    {
        *type = m_type;
        *components = 1;
    }

private:
    int m_w, m_h;
    ATTR::Type_code m_type;
};

// names and canvases run in parallel, so entry i of both describes one canvas and they must grow
// together. The getters return pointers into the vectors, which further growth may invalidate; the
// outputs are therefore built only after the last line is read.
class Target final : public RENDER::IRender_target {
public:
    int get_canvas_count() const override { return int(canvases.size()); }
    const char* get_canvas_name(int i) const override { return names[size_t(i)].c_str(); }
    IMAGE::Canvas* get_canvas(int i) const override { return const_cast<Canvas*>(&canvases[size_t(i)]); }
    std::vector<std::string> names;
    std::vector<Canvas> canvases;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The entry point is called once per input within one process; the static makes the logger
    // start only on the first call.
    static const bool quiet = [] {
        LOG::TESTING::start_quiet_logger();
        return true;
    }();
    (void)quiet;
    Target target;
    size_t start = 0;
    // At most 64 canvases are taken and the rest of the input is ignored. Empty lines add none and
    // don't count.
    while (start < size && target.names.size() < 64) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        const size_t stop = end ? size_t(end - data) : size;
        if (stop > start) {
            const uint8_t code = data[start];
            // A line of just the code byte gives an empty name. A zero byte inside a name is
            // stored, but readers of get_canvas_name see the name end there.
            target.names.emplace_back(reinterpret_cast<const char*>(data + start + 1), stop - start - 1);
            // The low bit picks the width and the other seven the type: code 7 gives type 3 at 3 x
            // 4, code 6 type 3 at 4 x 4.
            target.canvases.emplace_back(code & 1 ? 3 : 4, 4, ATTR::Type_code(code >> 1));
        }
        // Steps over the newline. Without one, stop is size, so start becomes size + 1 and the
        // loop ends.
        start = stop + 1;
    }
    SWRC::Framebuffer_outputs outputs(&target);
    uint64_t total = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Fails in both directions: with two colour outputs, 0 and 1 must be colour and no later
        // one may be.
        if ((outputs.get_type_id(i) == SWRC::OUTPUT_COLOR) != (i < outputs.get_num_color_outputs()))
            std::abort();
        if (outputs.get_canvas_index(i) >= target.names.size())
            std::abort();
        total += outputs.get_output_size(i);
        const SWRC::Output_variable& v = outputs.get_variable(i);
        // The kind is tested ahead of strcmp, so name is read only for a NAMED variable.
        if (i > 0 && i < outputs.get_num_color_outputs() && v.kind == SWRC::Output_variable::NAMED &&
            std::strcmp(v.name, "result") == 0 && !outputs.contains_result_output())
            std::abort();
    }
    if (total != outputs.get_output_size())
        std::abort();
    const std::vector<uint8_t> bytes = SWRC::FUZZ::bytes_of(outputs);
    SWRC::Framebuffer_outputs back;
    SERIAL::Buffer_deserializer in(nullptr);
    // Compares the written bytes, not the fields, and only once the read has succeeded.
    if (!in.deserialize(&back, bytes.data(), bytes.size()) || SWRC::FUZZ::bytes_of(back) != bytes)
        std::abort();
    return 0;
}
