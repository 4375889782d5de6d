// Reads arbitrary bytes as a stored compilation unit: once from memory, once as the body of a
// precompiled-unit file with a valid header, and once as a whole precompiled-unit file.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "compiler/bkvd/bin_file.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

QV::SYNTAX_TREE::Compilation_unit* imported_module(void*, const char*,
                                                   std::vector<QV::SYNTAX_TREE::Compiler_error>*,
                                                   std::string*)
{
    static QV::SYNTAX_TREE::Compilation_unit module;
    return &module;
}

// An anonymous in-memory file named through its descriptor: the same name in every run and
// every parallel job, so that a fixed-seed search takes the same path each time (a name with
// the process id would steer it through the reader's comparisons).
int scratch_fd()
{
    static const int fd = memfd_create("fuzz_stored_unit", 0);
    return fd;
}

std::string scratch_path()
{
    return "/proc/self/fd/" + std::to_string(scratch_fd());
}

bool put_file(const std::vector<uint8_t>& bytes)
{
    const int fd = scratch_fd();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return false;
    return pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

// The frame of a file whose pad is all zero bytes, so that the body lies in it as given; the
// footer's sum is 0, which the typed values of most bodies do not add up to.
std::vector<uint8_t> frame(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(QV::BKVD::BKVD_HEADER_SIZE, 0);
    file[0] = 0x57;
    file[1] = 0xEA;
    file[2] = QV::BKVD::BKVD_MAJOR;
    file.insert(file.end(), data, data + size);
    std::vector<uint8_t> footer(QV::BKVD::BKVD_FOOTER_SIZE, 0);
    std::memcpy(footer.data(), file.data(), 4);
    file.insert(file.end(), footer.begin(), footer.end());
    return file;
}

// The driver's stand-in that every unit read here is handed.
const QV::SYNTAX_TREE::Compiler_services& services()
{
    static const QV::SYNTAX_TREE::Compiler_services made = [] {
        QV::SYNTAX_TREE::Compiler_services s = {};
        s.get_compiled_module = &imported_module;
        return s;
    }();
    return made;
}

void read_file()
{
    QV::SYNTAX_TREE::Compilation_unit* unit = new QV::SYNTAX_TREE::Compilation_unit;
    unit->set_compiler_services(&services());
    unit->read_binary(scratch_path().c_str());
    unit->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::SYNTAX_TREE;
    static bool started = [] {
        QV::LOG::TESTING::start_quiet_logger();
        Mod_syntax_tree::init();
        return true;
    }();
    (void)started;

    {
        QV::SERIAL::Buffer_deserializer reader(mod_syntax_tree->get_deserialization_manager());
        reader.reset(data, size);
        Compilation_unit* unit = new Compilation_unit;
        unit->set_compiler_services(&services());
        unit->deserialize(&reader);
        // Whatever was read copies whole, tree and records.
        Compilation_unit* copy = new Compilation_unit(*unit);
        copy->release();
        unit->release();
    }

    if (put_file(frame(data, size)))
        read_file();
    if (put_file(std::vector<uint8_t>(data, data + size)))
        read_file();
    return 0;
}
