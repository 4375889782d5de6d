// Feeds arbitrary bytes to the buffer and the file readers. The first byte picks what is read;
// the rest is the stream. Whatever the input, the readers must stay inside it, bound their
// allocations by its size and finish.
#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "base/serial/testing/map_dictionary.h"
#include "base/serial/testing/test_objects.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace QV::SERIAL;
using QV::SERIAL::TEST::Map_access;

namespace {

void read_objects(Deserializer* d)
{
    for (int i = 0; i < 16 && d->is_valid(); ++i)
        d->deserialize(i % 3 != 0);
}

void read_values(Deserializer* d)
{
    for (int round = 0; round < 4 && d->is_valid(); ++round) {
        char* text = nullptr;
        d->read(&text);
        d->release(text);
        std::string s;
        d->read(&s);
        QV::CONT::Bitvector bits;
        d->read(&bits);
        QV::CONT::Array<u32> numbers;
        d->read(&numbers);
        QV::CONT::Array<QV::CONT::Array<u8>> nested;
        d->read(&nested);
        std::vector<std::string> texts;
        read(d, &texts);
        qv::math::Matrix<double, 4, 4> m;
        d->read(&m);
        QV::CONT::Dictionary dict;
        d->read(&dict);
        std::vector<u8> scratch;
        std::vector<u64> samples;
        deserialize_and_decompress(d, samples, scratch);
        std::vector<std::pair<u32, u32>> pairs;
        deserialize_and_decompress(d, pairs, scratch);
        bool b = false;
        d->read(&b);
        QV::DB::Tag tag;
        d->read(&tag);
        std::vector<double> reals;
        read(d, &reals);
    }
}

void run(Deserializer* d, unsigned plan)
{
    if (plan == 0)
        read_objects(d);
    else
        read_values(d);
}

// An anonymous in-memory file named through its descriptor: the same name in every run, so a
// fixed-seed search repeats exactly (removing it fails quietly).
std::string scratch_file()
{
    static const int fd = memfd_create("vesk_serial_fuzz", 0);
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Map_access access;
    static Deserialization_manager* manager = TEST::make_manager();
    set_dictionary_access(&access);
    if (size == 0)
        return 0;
    const unsigned plan = data[0] % 4;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    // An exact copy, so that any read past the stream is caught.
    std::vector<uint8_t> copy(stream, stream + length);

    Buffer_deserializer buffer(manager);
    if (plan == 2) {
        Serializable* object = buffer.deserialize(copy.data(), copy.size());
        if (object && !buffer.is_valid())
            __builtin_trap();
    } else {
        buffer.reset(copy.data(), copy.size());
        run(&buffer, plan);
    }
    TEST::free_live_objects();

    const std::string path = scratch_file();
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    fwrite(stream, 1, length, out);
    fclose(out);
    {
        QV::DISK::File file(true);
        if (file.open_static(path.c_str(), QV::DISK::File::MODE_READ)) {
            File_deserializer reader(manager);
            reader.set_input_file(&file);
            if (plan == 2)
                reader.deserialize_file();
            else
                run(&reader, plan);
        }
    }
    std::remove(path.c_str());
    TEST::free_live_objects();
    return 0;
}
