// Exports what the text importer makes of arbitrary bytes and imports the export again: no
// crash, the export never fails on a writable folder, and what the exporter wrote always
// parses.
#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvtext/qv_importer.h"
#include "scene/element/scene_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Scene {
    QV::DB::Tag root, camera, options;
    bool parsed = false;
};

// Reads a file step by step; `parsed` is false when the parser refused it.
Scene import(QV::DB::TESTING::Map_transaction& transaction, const std::string& path,
             size_t limit)
{
    Scene scene;
    QV::LOG::TESTING::Log_capture log(0xFFFFFFFF);
    QV::IMPQV::Importer importer;
    if (!importer.open(&transaction, path.c_str(), QV::DB::Tag(), nullptr, nullptr, nullptr))
        return scene;
    std::size_t steps = 0;
    while (importer.read(&transaction) && !importer.is_parsing_complete()) {
        if (importer.get_rootgroup().is_valid()) {
            scene.root = importer.get_rootgroup();
            scene.camera = importer.get_camera_inst();
            scene.options = importer.get_options();
        }
        if (++steps > limit)
            abort();
    }
    if (importer.get_rootgroup().is_valid()) {
        scene.root = importer.get_rootgroup();
        scene.camera = importer.get_camera_inst();
        scene.options = importer.get_options();
    }
    importer.close();
    scene.parsed = !log.contains("parsing of the current file");
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    // Names the reserved attributes, as in a running system.
    static QV::SYSTEM::Access_module<QV::NSCENE::Scene_module> scene_module;
    static const std::string folder = [] {
        QV::LOG::TESTING::start_quiet_logger();
        QV::EXPQV::Exportable::init_exportables();
        const std::string made = "/tmp/impexp_qvexport_fuzz_" + std::to_string(getpid());
        ::mkdir(made.c_str(), 0700);
        return made + "/";
    }();
    const std::string input = folder + "in.qv";
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    QV::DB::TESTING::Map_transaction first;
    const Scene scene = import(first, input, size + 1);
    std::vector<QV::DB::Tag> stored;
    // Tags are handed out in order; a long run of unused ones is the end.
    for (uint32_t raw = 1, misses = 0; misses < 64; ++raw) {
        if (first.get_class_id(QV::DB::Tag(raw)) != 0) {
            stored.push_back(QV::DB::Tag(raw));
            misses = 0;
        } else {
            ++misses;
        }
    }

    const std::string output = folder + "out.qv";
    QV::EXPQV::Exporter exporter;
    const bool written =
        scene.root.is_valid()
            ? exporter.write(&first, scene.root, scene.camera, scene.options, output.c_str(), "")
            : exporter.write(&first, stored, true, output.c_str(), "");
    if (!written)
        abort(); // nothing in a scene may stop an export
    QV::DB::TESTING::Map_transaction second;
    const Scene again = import(second, output, 1u << 30);
    if (!again.parsed)
        abort(); // the exporter wrote what the importer refuses
    std::remove(output.c_str());
    std::remove(QV::EXPQV::get_decl_file_name(output).c_str());
    return 0;
}
