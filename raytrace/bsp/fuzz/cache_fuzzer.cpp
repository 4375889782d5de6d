// A triangle-BSP cache file from untrusted bytes: the job of the file's name runs in load
// mode over a small scene. Whatever the file holds, the job returns a usable tree: the loaded
// one when the file is sound and was written for this scene, else a fresh build.
#include "base/log/log.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace QV;
using namespace QV::BSP;

struct World {
    World()
    {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        manager = SERIAL::Deserialization_manager::create();
        Mod_bsp::init(manager);
        char pattern[] = "/tmp/bsp_cache_fuzz_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        directory = pattern;
        set_bsp_cache_directory(directory);

        std::mt19937 rng(5);
        scene.objects.resize(1);
        scene.objects[0].regions = {TESTING::random_soup(rng, 40, 0.1f)};
        arguments = TESTING::whole_arguments(Bbox3f(Vector3f{-1, -1, -1}, Vector3f{2, 2, 2}), false, 1);
        arguments.name = "Fuzz";
        arguments.id = 1;
        arguments.cache_prefix = "bsp_";
        arguments.disk_cache_mode = 2;
    }
    ~World()
    {
        std::remove((directory + "/bsp_Fuzz.1.dat").c_str());
        rmdir(directory.c_str());
        Mod_bsp::exit();
        delete manager;
    }
    SERIAL::Deserialization_manager* manager;
    std::string directory;
    TESTING::Mesh_geometry scene;
    Triangle_bsp::Arguments arguments;
};

World& world()
{
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = world();
    const Triangle_bsp_job job(w.arguments, w.scene.all_objects());
    const std::string path = job.get_serialization_filename();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        if (size && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
    }
    const std::unique_ptr<Triangle_bsp_element> element = job.run(w.scene);
    if (!element || !element->get_tree().validate().empty())
        std::abort();
    TESTING::Mesh_geometry& scene = w.scene;
    Bsp_intersector isect(&scene);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    SWRCLIB::Ray_data ray;
    ray.set(Vector3f{0.5f, 0.5f, 3}, Vector3f{0, 0, -1});
    Bsp_hit hit;
    isect.intersect(element->get_tree(), ray, false, &hit);
    return 0;
}
