// A swap file whose bytes someone changed behind the manager's back: whatever it holds, a
// load yields an element or nothing.
#include "db/core/element.h"
#include "db/swap/diskflush_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The record carries a number, a string and an array, so changed bytes can hit a plain value as
// well as stored lengths. Reading must keep the order of writing.
struct Member : QV::DB::Element<Member, 0x4d454d42> {
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* out) const override
    {
        out->write(number);
        out->write(name);
        out->write(values);
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* in) override
    {
        in->read(&number);
        in->read(&name);
        in->read(&values);
        return this + 1;
    }
    QV::SERIAL::i64 number = 0;
    std::string name;
    QV::CONT::Array<QV::SERIAL::u32> values;
};

struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/vesk_swap_fuzz_XXXXXX";
        if (mkdtemp(pattern))
            directory = pattern;
        types = QV::SERIAL::Deserialization_manager::create();
        types->register_class(Member::CLASS_ID, &Member::factory);
        manager.reset(QV::DISKFLUSH::Diskflush_manager::factory(directory, 1, types));
        // The manager reads only files it wrote: one record makes the file, whose bytes each
        // input then replaces.
        manager->flush(QV::DB::Tag(1), QV::DB::Tag(7), new Member);
    }
    // The manager goes first: its destructor removes the swap file, without which rmdir would find
    // the directory not empty. The registry is released last because the manager reads records
    // through it.
    ~Fixture()
    {
        manager.reset();
        rmdir(directory.c_str());
        QV::SERIAL::Deserialization_manager::release(types);
    }
    std::string directory;
    QV::SERIAL::Deserialization_manager* types = nullptr;
    std::unique_ptr<QV::DISKFLUSH::Diskflush_manager> manager;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    const std::string path = fixture.manager->get_file_name(QV::DB::Tag(7));
    // Truncating in place keeps the file the manager holds open, so its descriptor sees the new
    // bytes. A new file renamed over the name would leave loads reading the old record.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // An empty input skips the write and leaves a file of no bytes for the load.
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    close(fd);
    std::unique_ptr<QV::DB::Element_base> element(fixture.manager->load(QV::DB::Tag(1), QV::DB::Tag(7), 0));
    // Member is the one class registered, so an element with another id cannot be a proper result.
    if (element && element->get_class_id() != Member::CLASS_ID)
        __builtin_trap();
    return 0;
}
