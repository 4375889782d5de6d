// Paged vectors and sets, and pages of records, arrive from other hosts and from swap files:
// their bodies are read here from arbitrary bytes. The first byte picks the class; page and
// free-index counts larger than the bytes must neither allocate for them nor read past the end.
#include "db/pager/pager.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

// A record of a tag and a count, as leaf records hold them.
struct Record {
    QV::DB::Tag tag;
    QV::SERIAL::u32 count = 0;
    void serialize(QV::SERIAL::Serializer* serializer) const
    {
        serializer->write(tag);
        serializer->write(count);
    }
    void deserialize(QV::SERIAL::Deserializer* deserializer)
    {
        deserializer->read(&tag);
        deserializer->read(&count);
    }
    void get_references(std::set<QV::DB::Tag>* result) const
    {
        if (tag.is_valid())
            result->insert(tag);
    }
    std::string get_class_name() const { return "Record"; }
};

typedef QV::PAGER::Page<Record, 16, 0x5F536331u> Record_page;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 2) {
        // A page of records: short input leaves the rest default, and nothing reads past it.
        Record_page page;
        QV::SERIAL::Buffer_deserializer in(nullptr);
        in.deserialize(&page, data + 1, size - 1);
        std::set<QV::DB::Tag> references;
        page.get_references(&references);
        if (references.size() > 16)
            __builtin_trap();
        return 0;
    }
    static QV::SERIAL::Deserialization_manager* manager = [] {
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        QV::PAGER::register_internal_classes(made);
        return made;
    }();
    QV::SERIAL::Buffer_deserializer in(manager);
    std::set<QV::DB::Tag> references;
    if (data[0] & 1) {
        QV::PAGER::Generic_set set;
        in.deserialize(&set, data + 1, size - 1);
        set.get_references(&references);
        if (set.m_pages.size() > size)
            __builtin_trap();
    } else {
        QV::PAGER::Generic_vector vector;
        in.deserialize(&vector, data + 1, size - 1);
        vector.get_references(&references);
        if (vector.m_pages.size() > size)
            __builtin_trap();
    }
    // Whole serialised objects too, recreated by class id.
    delete in.deserialize(data + 1, size - 1);
    return 0;
}
