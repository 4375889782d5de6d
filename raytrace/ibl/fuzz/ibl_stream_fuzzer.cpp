// The stream forms of image-based lighting: the first byte picks the options record, the map
// job '=IBM' or the map element '*IBM'; the rest is the stream. What arrives must hold
// together: an element's partitions are cuts of its cluster tree whose kd-trees locate their
// own regions, and its tables have their full size.
#include "raytrace/ibl/ibl_map_element.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "image-based lighting fault: %s\n", what);
    std::abort();
}

void check_element(const QV::IBL::IBL_map_element& e)
{
    using namespace QV::IBL;
    const std::uint32_t clusters = e.get_map().bvh.node_count;
    if (clusters && (e.get_kd_tree().size() != clusters || e.get_index_ranges().size() != clusters ||
                     e.get_map().clusters.size() != clusters || e.get_map().rep_values.size() != 3u * clusters))
        fail("an element's records do not fit its clusters");
    for (int p = 0; p < PARTITION_COUNT; ++p) {
        const auto& partition = e.get_ibl_partitions()[p];
        const auto& tree = e.get_ibl_kd_trees()[p];
        if (clusters == 0 && !partition.empty())
            fail("regions without clusters");
        for (std::size_t j = 0; j < partition.size(); ++j) {
            if (partition[j].id.cluster >= clusters)
                fail("a region names a cluster the map does not have");
            const Cell& c = partition[j].cell;
            const float u = (c.min[0] + c.max[0]) / 2, v = (c.min[1] + c.max[1]) / 2;
            if (c.max[0] > c.min[0] && c.max[1] > c.min[1] && locate(tree, u, v) != std::int64_t(j))
                fail("a region's kd-tree does not find it in its own cell");
        }
    }
    std::vector<float> table;
    e.get_lambertian_table(table, e.get_options());
    if (table.size() != 768)
        fail("a Lambertian table of the wrong size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0: {
        // The options alone, through a stream of nothing else.
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(data + 1, size - 1);
        IBL::IBL_options options;
        options.deserialize(&in);
        break;
    }
    case 1: {
        SERIAL::Buffer_deserializer in(nullptr);
        IBL::IBL_map_job job;
        in.deserialize(&job, data + 1, size - 1);
        DB::Tag tags[1];
        if (job.pre_exec(tags, 1) > 1)
            fail("the job named more inputs than it was given room for");
        break;
    }
    default: {
        SERIAL::Buffer_deserializer in(nullptr);
        IBL::IBL_map_element e;
        in.deserialize(&e, data + 1, size - 1);
        check_element(e);
        const std::unique_ptr<IBL::IBL_map_element> copy(static_cast<IBL::IBL_map_element*>(e.copy()));
        check_element(*copy);
        break;
    }
    }
    return 0;
}
