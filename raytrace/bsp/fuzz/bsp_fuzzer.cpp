// Reads a stored form of the BSP component (tree, key vector, region, build arguments,
// triangle-BSP job, instance array, instance, master-BSP and master-BVH jobs and elements) from
// untrusted bytes, as a cache file or another host delivers it: the first byte picks the
// record, the rest is its body. What reads is used the way the ray tracer uses it: a tree is
// walked by rays (folded leaves unfold through a small scene), a key vector decodes and
// searches every key, and every record that reads writes a form that reads back to the same
// bytes.
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace QV;
using namespace QV::BSP;

void quiet()
{
    static const bool done = [] {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        return true;
    }();
    (void)done;
}

template <typename T>
std::vector<std::uint8_t> stored(const T& value)
{
    SERIAL::Buffer_serializer s;
    value.serialize(&s);
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

enum class Read { FAILED, TRAILING, EXACT };

template <typename T>
Read read(T* value, const std::uint8_t* data, std::size_t size);

// What a record writes reads back and writes the same bytes again (the first write may
// differ from the input: merged key runs, bools written as 0 or 1).
template <typename T>
void check_rewrite(const T& value)
{
    const std::vector<std::uint8_t> once = stored(value);
    T again;
    if (read(&again, once.data(), once.size()) != Read::EXACT || stored(again) != once)
        std::abort();
}

// A failed read must leave the record empty; bytes after a valid record are not its own.
template <typename T>
Read read(T* value, const std::uint8_t* data, std::size_t size)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(data, size);
    value->deserialize(&d);
    if (!d.is_valid())
        return Read::FAILED;
    return d.get_remaining() == 0 ? Read::EXACT : Read::TRAILING;
}

void walk(const Triangle_bsp& tree)
{
    TESTING::Mesh_geometry scene;
    scene.objects.resize(2);
    scene.objects[1].regions = {{Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}}};
    // Moving leaves unfold over the object's two keys.
    scene.objects[1].motion = {{{Vector3f{0, 0, 1}, Vector3f{1, 0, 1}, Vector3f{0, 1, 1}}}};
    Bsp_intersector isect(&scene);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    const Vector3f dirs[] = {{0, 0, -1}, {1, 1, 1}, {-1, 0.5f, 0.25f}, {0, -1, 0}};
    for (const Vector3f& d : dirs) {
        SWRCLIB::Ray_data ray;
        ray.set(Vector3f{0.25f, 0.25f, 4}, d);
        for (float time : {0.0f, 0.5f, 1.0f})
            for (bool any : {false, true}) {
                ray.time = time;
                Bsp_hit hit;
                isect.intersect(tree, ray, any, &hit);
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quiet();
    if (size < 1)
        return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 9) {
    case 0: {
        Triangle_bsp tree;
        const Read r = read(&tree, body, length);
        if (r == Read::FAILED && (tree.get_nodes().size() != 1 || tree.get_static_run_data_size() != 0))
            std::abort();
        if (r != Read::FAILED && !tree.validate().empty())
            std::abort();
        walk(tree);
        if (r == Read::EXACT)
            check_rewrite(tree);
        break;
    }
    case 1: {
        Rle_triangle_key_vector keys;
        const Read r = read(&keys, body, length);
        if (r == Read::FAILED && keys.size() != 0)
            std::abort();
        for (std::uint64_t i = 0; i < keys.size(); ++i)
            if (keys.find(keys.get(i)) > std::int64_t(keys.size()))
                std::abort();
        if (r == Read::EXACT)
            check_rewrite(keys);
        break;
    }
    case 2: {
        Region region;
        if (read(&region, body, length) == Read::EXACT)
            check_rewrite(region);
        break;
    }
    case 3: {
        Triangle_bsp_arguments a;
        if (read(&a, body, length) == Read::EXACT)
            check_rewrite(a);
        break;
    }
    case 4: {
        Triangle_bsp_job job;
        if (read(&job, body, length) == Read::FAILED && !job.get_regions().empty())
            std::abort();
        break;
    }
    case 5: {
        Bsp_instance_array_element array;
        const Read r = read(&array, body, length);
        if (r == Read::FAILED && (!array.instances.empty() || array.job_count != 0))
            std::abort();
        std::set<DB::Tag> refs;
        array.get_references(&refs);
        if (r == Read::EXACT)
            check_rewrite(array);
        break;
    }
    case 7: {
        Master_bsp_job job;
        if (read(&job, body, length) == Read::FAILED && !job.get_objects().empty())
            std::abort();
        break;
    }
    case 8: {
        Master_bvh_job job;
        read(&job, body, length);
        // The elements of both upper levels store nothing and read nothing.
        Master_bsp_element master;
        Master_bvh_element bvh;
        read(&master, body, length);
        read(&bvh, body, length);
        break;
    }
    default: {
        Bsp_instance instance;
        if (read(&instance, body, length) == Read::EXACT)
            check_rewrite(instance);
        break;
    }
    }
    return 0;
}
