// Imports arbitrary bytes as a text scene file through the importer, a render statement at
// a time, into a map transaction: every step ends, elements and tags stay consistent, and a
// file that includes itself is refused.
#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvtext/qv_importer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    static const std::string folder = [] {
        QV::LOG::TESTING::start_quiet_logger();
        const std::string made = "/tmp/impexp_qvtext_parser_fuzz_" + std::to_string(getpid());
        ::mkdir(made.c_str(), 0700);
        return made + "/";
    }();
    const std::string path = folder + "in.qv";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    QV::DB::TESTING::Map_transaction transaction;
    QV::IMPQV::Importer importer;
    if (!importer.open(&transaction, path.c_str(), QV::DB::Tag(), nullptr, nullptr, nullptr))
        return 0;
    // Each step but the last ends at a statement, and each statement takes a token.
    std::size_t steps = 0;
    while (importer.read(&transaction) && !importer.is_parsing_complete())
        if (++steps > size + 1)
            abort();
    for (QV::DB::Tag tag : {importer.get_rootgroup(), importer.get_camera_inst(),
                            importer.get_options()})
        if (tag.is_valid() && transaction.get_class_id(tag) == 0)
            abort(); // a reported tag names nothing stored
    importer.close();
    return 0;
}
