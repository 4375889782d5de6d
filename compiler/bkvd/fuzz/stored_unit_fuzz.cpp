// Reads arbitrary bytes as a stored compilation unit, once from memory and once as the body of
// a precompiled-unit file.
#include "base/serial/serial.h"
#include "compiler/bkvd/bin_file.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

QV::SYNTAX_TREE::Compilation_unit* imported_module(const char*,
                                                   std::vector<QV::SYNTAX_TREE::Compiler_error>*,
                                                   std::string*)
{
    static QV::SYNTAX_TREE::Compilation_unit module;
    return &module;
}

// An anonymous in-memory file named through its descriptor: the same name in every run and
// every parallel job, so that a fixed-seed search takes the same path each time (a name with
// the process id would steer it through the reader's comparisons). Removing it fails quietly.
std::string scratch_path()
{
    static const int fd = memfd_create("fuzz_stored_unit", 0);
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::SYNTAX_TREE;
    static bool started = [] {
        Mod_syntax_tree::init();
        Compiler_services services = {};
        services.get_compiled_module = &imported_module;
        Compilation_unit::set_compiler_services(&services);
        return true;
    }();
    (void)started;

    {
        QV::SERIAL::Buffer_deserializer reader(mod_syntax_tree->get_deserialization_manager());
        reader.reset(data, size);
        Compilation_unit* unit = new Compilation_unit;
        unit->deserialize(&reader);
        // Whatever was read copies whole, tree and records.
        Compilation_unit* copy = new Compilation_unit(*unit);
        copy->release();
        unit->release();
    }

    // The same bytes as the body of a file with a valid header.
    const std::string path = scratch_path();
    {
        QV::BKVD::Bin_file_serializer writer(path.c_str());
        if (!writer.write_header())
            return 0;
        writer.write(reinterpret_cast<const char*>(data), size);
        writer.write_footer();
    }
    Compilation_unit* unit = new Compilation_unit;
    unit->read_binary(path.c_str());
    unit->release();
    std::remove(path.c_str());
    return 0;
}
