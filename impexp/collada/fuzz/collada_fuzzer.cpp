// Reads arbitrary bytes as a COLLADA document through an in-memory reader and builds its
// scene: the import never crashes or stalls, and every object it stores refers only to its
// own vertices.
#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "impexp/collada/impdae_importer.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <cstdlib>

// Entry point that libFuzzer calls once per input. A malformed document is an expected outcome and
// ends in return 0, while a broken guarantee reaches abort, which the fuzzer records as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    // Declared first and so destroyed last: the assembly and the importer below are given its
    // address.
    QV::DB::TESTING::Map_transaction transaction;
    QV::IMPEXP::TESTING::Storing_assembly assembly(&transaction, QV::DB::Tag(1000));
    QV::COLLADA::Collada_importer importer;
    if (!importer.open(new QV::COLLADA::Memory_reader(data, size), &transaction, &assembly, "f",
                       "fuzz.dae"))
        abort();
    // Neither result is checked, because the test is about the objects left in the transaction,
    // even after a failed read.
    importer.read(&transaction);
    importer.is_parsing_complete();
    for (const std::string& name : assembly.names) {
        const QV::DB::Tag tag = transaction.name_to_tag(name.c_str());
        if (!tag.is_valid())
            continue;
        // The class is compared before a typed access is opened; objects of other classes are
        // passed over.
        const unsigned int class_id = transaction.get_class_id(tag);
        if (class_id == QV::SCENE::Object_tri::CLASS_ID) {
            QV::DB::Access<QV::SCENE::Object_tri> object(tag, &transaction);
            if (object->get_corner_count() % 3 != 0)
                abort();
            // Corners index the vertices from zero: with 4 vertices, corner 3 passes and corner 4
            // aborts.
            for (uint32_t corner : object->get_corners())
                if (corner >= object->get_vector_count())
                    abort();
        } else if (class_id == QV::SCENE::Object_poly::CLASS_ID) {
            QV::DB::Access<QV::SCENE::Object_poly> object(tag, &transaction);
            if (!object->check_consistency(nullptr))
                abort();
        }
    }
    return 0;
}
