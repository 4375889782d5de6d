// Assembly elements, references, resources and the sub-assembly and animated-mesh jobs arrive
// from other hosts and from swap files. The
// first byte picks the class; the rest is its stream form. What reads back without a fault must
// write the same bytes again after one more round.
#include "scene/assembly/assembly_elements.h"
#include "scene/assembly/assembly_jobs.h"
#include "scene/traverse/traverse_jobs.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace QV::ASSEMBLY;

std::unique_ptr<QV::SERIAL::Serializable> make(unsigned int kind)
{
    switch (kind) {
    case 0: return std::make_unique<Assembly_impl>();
    case 1: return std::make_unique<Assembly_reference>();
    case 2: return std::make_unique<Assembly_resource>();
    case 3: return std::make_unique<Assembly_load_job>();
    case 4: return std::make_unique<QV::TRAVERSE::Traverse_job>();
    default: return std::make_unique<QV::TRAVERSE::Animated_mesh_job>();
    }
}

std::string bytes_of(const QV::SERIAL::Serializable& object)
{
    QV::SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

bool read(QV::SERIAL::Serializable* object, const std::string& bytes)
{
    QV::SERIAL::Buffer_deserializer in(nullptr);
    return in.deserialize(object, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static bool quiet = [] {
        QV::LOG::TESTING::start_quiet_logger();
        return true;
    }();
    (void)quiet;
    const unsigned int kind = data[0] % 6;
    std::unique_ptr<QV::SERIAL::Serializable> object = make(kind);
    if (!read(object.get(), std::string(reinterpret_cast<const char*>(data + 1), size - 1)))
        return 0;
    // Sets drop duplicates and order the entries, so the second round is the fixed point.
    const std::string first = bytes_of(*object);
    std::unique_ptr<QV::SERIAL::Serializable> again = make(kind);
    if (!read(again.get(), first) || bytes_of(*again) != first)
        __builtin_trap();
    if (kind == 0) {
        std::set<QV::DB::Tag> references;
        static_cast<Assembly_impl&>(*object).get_scene_element_references(&references);
        if (references.size() > size)
            __builtin_trap();
    }
    return 0;
}
