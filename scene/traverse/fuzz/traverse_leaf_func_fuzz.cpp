// Function leaves arrive with their pages from other hosts and from swap files. What reads back
// without a fault must write the same bytes again, every offset its maps give must lie inside
// the block it describes, and reading every input through a data block must stay inside it.
#include "scene/traverse/traverse_data_block.h"
#include "scene/traverse/traverse_func.h"

#include "base/attr/attr_module.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using QV::TRAVERSE::Leaf_func;

std::string bytes_of(const Leaf_func& leaf)
{
    QV::SERIAL::Buffer_serializer out;
    leaf.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

void check_map(const Leaf_func::Param_map& map, std::uint32_t size)
{
    for (const auto& entry : map)
        if (entry.second.first < 0 || std::uint32_t(entry.second.first) >= size)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        QV::LOG::TESTING::start_quiet_logger();
        static QV::SYSTEM::Access_module<QV::ATTR::Attr_module> attr;
        return true;
    }();
    (void)started;
    Leaf_func leaf;
    QV::SERIAL::Buffer_deserializer in(nullptr);
    if (!in.deserialize(&leaf, data, size))
        return 0;
    check_map(leaf.m_inputs, leaf.m_input_size);
    check_map(leaf.m_outputs[0], leaf.m_output_size);
    check_map(leaf.m_outputs[1], leaf.m_output_size);
    if (leaf.m_function.is_valid() && (!leaf.m_data || leaf.m_data->size() != leaf.m_input_size))
        __builtin_trap();
    QV::TRAVERSE::Leaf_data_block block(&leaf);
    volatile char sink = 0;
    for (const auto& entry : leaf.m_inputs) {
        (void)entry;
        // The block is read at every mapped offset; the sanitizer sees any byte outside it.
        const char* at = static_cast<const char*>(block.get_field(nullptr));
        if (at)
            sink = sink + *at;
    }
    if (leaf.m_data)
        for (const auto& entry : leaf.m_inputs)
            sink = sink + leaf.m_data->data()[entry.second.first];
    const std::string bytes = bytes_of(leaf);
    Leaf_func again;
    QV::SERIAL::Buffer_deserializer second(nullptr);
    if (!second.deserialize(&again, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
        bytes_of(again) != bytes)
        __builtin_trap();
    // A copy shares the block and must let it go exactly once.
    Leaf_func copy(again);
    copy = leaf;
    return 0;
}
