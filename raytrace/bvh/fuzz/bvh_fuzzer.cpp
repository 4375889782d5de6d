// Builds hierarchies over boxes taken from the input (NaN, infinities, duplicates, inverted
// and empty boxes included) in 2, 3 and 6 dimensions with each caller's option row, and checks
// every invariant of the result. Input: one byte choosing dimension and row, then floats.
#include "raytrace/bvh/testing/bvh_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace QV::BVH;

// Columns follow the order in which build() copies them: layout, leaf size, the leaf pass's two
// limits, the node pass's two, cache size, group limit.
const int rows[][8] = {
    {1, 1, 65536, 1024, 65536, 1024, 262144, 6},
    {1, 8, 65536, 512, 65536, 512, 262144, 4},
    {1, 2, 65536, 0, 65536, 0, 262144, 2},
    {0, 1, 0, 0, 0, 0, 0, 2},
    {1, 1, 8, 4, 8, 4, 3, 3},
    {0, 2, 0, 0, 16, 0, 1, 2},
};

template <std::size_t D>
void build(const std::uint8_t* data, std::size_t size, const int* row)
{
    const std::size_t floats = size / sizeof(float);
    // A box takes 2 * D floats, and leftover bytes are ignored: 100 bytes in 3 dimensions are 25
    // floats, so 4 boxes. Too short an input gives count 0, which still tests the empty build.
    std::size_t count = floats / (2 * D);
    if (count > 2048)
        count = 2048;
    std::vector<Box<D>> boxes(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t a = 0; a < D; ++a) {
            // The floats start one byte into the input, so they may be misaligned; memcpy reads
            // them regardless and keeps every bit pattern, NaN included.
            std::memcpy(&boxes[i].min[a], data + sizeof(float) * (2 * D * i + a), sizeof(float));
            std::memcpy(&boxes[i].max[a], data + sizeof(float) * (2 * D * i + D + a), sizeof(float));
        }
    typename Bvh_t<D>::Options o;
    o.layout = row[0];
    o.leaf_size = row[1];
    o.leaf_best_axis_limit = row[2];
    o.leaf_sah_limit = row[3];
    o.node_best_axis_limit = row[4];
    o.node_sah_limit = row[5];
    o.box_cache_size = row[6];
    o.node_group_limit = row[7];
    for (std::size_t a = 0; a < D; ++a)
        o.axis_weights[a] = 1.0f;
    struct Boxes {
        const std::vector<Box<D>>* boxes;
        Box<D> operator()(std::uint32_t i) const { return (*boxes)[i]; }
    };
    typename Bvh_t<D>::Split_always split;
    Bvh_t<D> bvh;
    bvh.init(o, static_cast<std::uint32_t>(count), Boxes{&boxes}, split);
    const std::string fault = testing::check_bvh<D>(bvh, boxes);
    if (!fault.empty()) {
        std::fprintf(stderr, "hierarchy fault: %s\n", fault.c_str());
        // Aborting makes the fuzzer keep this input as a crash; a plain return would count as
        // success.
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a choice byte, size - 1 below would wrap around.
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    // The low two bits pick the dimension, the rest the row: 29 gives 29 & 3 = 1, so 3 dimensions,
    // and 7 % 6 = 1, the second row.
    const int* row = rows[(choice >> 2) % (sizeof rows / sizeof rows[0])];
    switch (choice & 3) {
    case 0: build<2>(data + 1, size - 1, row); break;
    case 1: build<3>(data + 1, size - 1, row); break;
    default: build<6>(data + 1, size - 1, row); break;
    }
    return 0;
}
