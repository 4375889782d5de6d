// The reader of elements and jobs received from other hosts: it decodes the parts of one
// received message (a DBNET::Message_list) in order, as one big-endian stream in which every
// value lies whole inside one part, releasing each part once its last byte was read.
//
// The message comes from another host, so nothing in it is trusted: a value that does not fit
// in what is left of its part, a message that ends early, an unknown class id or one other than
// the caller expects make the decode yield no object (with the reason in get_error()), and no
// read ever leaves the received bytes.
#ifndef DB_TX_DB_DESERIALIZER_H
#define DB_TX_DB_DESERIALIZER_H

#include "base/serial/serial.h"
#include "base/stlext/pointers.h"

#include <cstdint>

namespace QV {
namespace DB {
class Transaction;
}
namespace DBNET {
class Message_list;
}
namespace MSG {
class Iovector;
}
namespace DBTX {

class Db_deserializer;

// One deferred-read request recorded by enqueue(); the reader keeps, but never processes them.
struct Deserialization_element {
    typedef void (*Read_function)(void*, SERIAL::Deserializer*);

    Deserialization_element(SERIAL::Serializable* object, std::uint32_t count)
        : count(count), object(object)
    {
    }
    Deserialization_element(void* data, Read_function function, std::uint32_t count)
        : count(count), data(data), function(function)
    {
    }

    std::uint32_t count = 0;
    SERIAL::Serializable* object = nullptr;
    void* data = nullptr;
    Read_function function = nullptr;
    Deserialization_element* next = nullptr;
    Deserialization_element* previous = nullptr;
};

class Db_deserializer : public SERIAL::Scalar_deserializer<Db_deserializer> {
public:
    explicit Db_deserializer(SERIAL::Deserialization_manager* manager);
    ~Db_deserializer() override;

    using SERIAL::Scalar_deserializer<Db_deserializer>::read;
    void read(char* bytes, size_t count) override;
    void enqueue(SERIAL::Serializable* object, std::uint32_t count) override;
    void enqueue(void* data, void (*function)(void*, SERIAL::Deserializer*),
                 std::uint32_t count) override;
    bool can_read(size_t count) const override;

    // One object from the list, or null: for identity 0, a malformed message, an unknown class
    // id, or a class id other than expected_class_id (0: any). The parts read are taken off
    // the list and released; the list stays the caller's.
    SERIAL::Serializable* deserialize(DBNET::Message_list* list, DB::Transaction* transaction,
                                      std::uint32_t expected_class_id = 0);
    using SERIAL::Deserializer::deserialize;

    // Makes a part with unread bytes current, when there is one.
    void ensure_data();

    // The class id of the object the list starts with, read without taking anything off the
    // list; 0 for a null object or a list too short to name one.
    static std::uint32_t peek_class_id(const DBNET::Message_list* list);
    // Whether the decode failed only because a class id had no factory yet: the same bytes
    // read once the class is registered.
    bool failed_on_unknown_class() const;

    std::uint32_t get_queue_count() const { return m_queue_count; }
    const Deserialization_element* get_queue_head() const { return m_queue_head; }

protected:
    std::string describe_position() const override;

private:
    friend class SERIAL::Scalar_deserializer<Db_deserializer>;

    template <typename T>
    void get_scalar(T* value);
    // The cursor of k whole bytes in the current part; null (the reader failed) when there
    // are not k bytes left in it.
    const unsigned char* take(std::size_t k);
    void append(Deserialization_element* element);

    std::uint64_t m_remaining = 0;
    const char* m_cursor = nullptr;
    STLEXT::Intrusive_ptr<MSG::Iovector> m_part;
    Deserialization_element* m_queue_head = nullptr;
    Deserialization_element* m_queue_tail = nullptr;
    std::uint32_t m_queue_count = 0;
    DBNET::Message_list* m_list = nullptr;
    // Bytes in the current part and the parts still on the list.
    std::uint64_t m_left = 0;
    std::uint32_t m_part_number = 0;
};

} // namespace DBTX
} // namespace QV

#endif
