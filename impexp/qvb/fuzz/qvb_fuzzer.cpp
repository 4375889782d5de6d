// Reads arbitrary bytes as a binary scene file through the whole importer into a transaction:
// the read never crashes, allocates only in proportion to the file, and stores nothing
// when the header is refused.
#include "base/log/testing/log_capture.h"
#include "impexp/qvb/qvb_reader.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/testing/sample_elements.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QV::SERIAL::Deserialization_manager* manager = [] {
        QV::LOG::TESTING::start_quiet_logger();
        QV::SERIAL::Deserialization_manager* m = QV::SERIAL::Deserialization_manager::create();
        QV::SCENE::TESTING::register_all(m);
        return m;
    }();
    static const std::string path = "/tmp/impexp_qvb_fuzz_" + std::to_string(getpid()) + ".qvb";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    QV::IMPEXP::TESTING::Deferring_transaction transaction;
    QV::IMPEXP::TESTING::Storing_assembly assembly(&transaction, QV::DB::Tag(1000));
    QV::IMPQVB::Scene_file_deserializer reader(manager);
    reader.initialize(QV::DB::Tag(1000), nullptr);
    if (!reader.open_file(path))
        return 0;
    if (reader.deserialize_and_store_scene(&transaction, "fuzz::", nullptr)) {
        reader.get_rootgroup_tag();
        reader.get_options_tag();
    } else if (reader.get_last_error().find("fail to parse the qvb file header") !=
                   std::string::npos &&
               transaction.deferred_count != 0) {
        abort();
    }
    reader.close_file();
    return 0;
}
