// The largest OBJ and COLLADA files of assimp's test models, read into the scene database the
// way a host loads a scene file (the assembly module's create, the importer the extension
// picks), against assimp reading the same file into its own scene without post-processing.
// Bytes of the file per second.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "impexp/collada/impdae_importer.h"
#include "impexp/core/impexp.h"
#include "impexp/obj/obj_importer.h"
#include "scene/assembly/assembly_module.h"
#include "scene/render/testing/render_world.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace QV;

const std::string MODELS = "/usr/share/assimp/models/";
const char* const FILES[] = {"OBJ/WusonOBJ.obj", "Collada/COLLADA.dae"};

int64_t file_size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

// One running world for the whole run, as in a host the modules start once; main ends it
// before the program's statics go.
std::unique_ptr<RENDER::TESTING::Render_world> running;

RENDER::TESTING::Render_world& world()
{
    if (!running) {
        running.reset(new RENDER::TESTING::Render_world());
        running->start(true);
    }
    return *running;
}

void road_import(benchmark::State& state)
{
    const std::string path = MODELS + FILES[state.range(0)];
    if (file_size(path) == 0) {
        state.SkipWithError("assimp's test models are not installed");
        return;
    }
    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world& w = world();
    // The first load starts the import/export module and its readers.
    if (!w.load_file("warm" + std::to_string(state.range(0)), path, "").is_valid()) {
        state.SkipWithError(("the file does not load: " + log.all_text()).c_str());
        return;
    }
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    static int loads = 0;
    for (auto _ : state) {
        const std::string name = "load" + std::to_string(loads++);
        ASSEMBLY::Assembly_database_lock lock;
        if (!assembly->assembly_create("host", w.transaction(), DB::Tag(), name.c_str(), path.c_str(), 0.0,
                                       nullptr)
                 .is_valid()) {
            state.SkipWithError("a load failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
}

void assimp_import(benchmark::State& state)
{
    const std::string path = MODELS + FILES[state.range(0)];
    if (file_size(path) == 0) {
        state.SkipWithError("assimp's test models are not installed");
        return;
    }
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp did not read the file");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
}

// Each registration is kept linked by one reference: the world starts the modules by name.
const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&IMPEXP::Impexp_module::get_instance),
    reinterpret_cast<const void*>(&IMPOBJ::Impobj_module::get_instance),
    &COLLADA::Impdae_module_impl::s_module_ptr,
};

BENCHMARK(road_import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const void* registration : keep_registrations)
        if (!registration)
            return 1;
    vesk_bench::Ratio_reporter reporter({{"road_import/0", "assimp_import/0"}, {"road_import/1", "assimp_import/1"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    running.reset();
    return 0;
}
