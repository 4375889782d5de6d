// The value of one input parameter (or one leaf member of a structured parameter) of a shader
// instance in a traversed scene: a short typed array. Up to 16 data bytes live inside the
// object, so colours and small vectors need no heap block; larger arrays live in one block the
// value owns.
#ifndef SHADERDB_SHADERDB_LEAF_VALUE_H
#define SHADERDB_SHADERDB_LEAF_VALUE_H

#include <cstddef>
#include <cstdint>

namespace QV {
namespace SHADERDB {

struct Leaf_value_traits {
    std::uint64_t element_size;
    const char* type_name;
    int type_code;
};

extern const Leaf_value_traits bool_traits;     // 1, "bool", 0
extern const Leaf_value_traits int32_traits;    // 4, "int32", 1
extern const Leaf_value_traits float32_traits;  // 4, "float32", 2
extern const Leaf_value_traits float64_traits;  // 8, "float64", 3
extern const Leaf_value_traits tag_traits;      // 4, "tag", 4
extern const Leaf_value_traits invalid_traits;  // 0, "invalid", 5
extern const Leaf_value_traits array_traits;    // 0, "array_size", 6

class Leaf_parameter_value {
public:
    enum Type_code { BOOL = 0, INT32 = 1, FLOAT32 = 2, FLOAT64 = 3, TAG = 4, INVALID = 5, ARRAY_SIZE = 6 };

    // The invalid value.
    Leaf_parameter_value();
    // Announces an array parameter of `array_size` items; it carries no data.
    explicit Leaf_parameter_value(unsigned array_size);
    // `count` components per item, `array_size` items (0 for no array); a null `data` gives
    // zeros. Only the lower 32 bits of count and array size are kept.
    Leaf_parameter_value(const bool* data, std::uint64_t count, std::uint64_t array_size);
    Leaf_parameter_value(const int* data, std::uint64_t count, std::uint64_t array_size);
    Leaf_parameter_value(const unsigned* data, std::uint64_t count, std::uint64_t array_size);
    Leaf_parameter_value(const float* data, std::uint64_t count, std::uint64_t array_size);
    Leaf_parameter_value(const double* data, std::uint64_t count, std::uint64_t array_size);
    Leaf_parameter_value(const Leaf_parameter_value& other);
    Leaf_parameter_value& operator=(const Leaf_parameter_value& other);
    ~Leaf_parameter_value();
    void swap(Leaf_parameter_value& other);

    int type() const { return m_traits->type_code; }
    const char* get_type_name() const { return m_traits->type_name; }
    std::uint32_t get_count() const { return m_count; }
    std::uint32_t get_array_size() const { return m_array_size; }
    // array size × count for an array, count otherwise.
    std::uint32_t item_count() const;

    // The data when the value is of the pointer's element type, else null.
    void get_value_p(const bool*& p) const;
    void get_value_p(const int*& p) const;
    void get_value_p(const unsigned*& p) const;
    void get_value_p(const float*& p) const;
    void get_value_p(const double*& p) const;

    // Whether the value comes from the declaration's default rather than from an argument.
    bool is_default() const { return m_default; }
    void set_default(bool is_default) { m_default = is_default; }

    // Equal type, count, array size, marker and data bytes (floats compare bit for bit).
    bool operator==(const Leaf_parameter_value& other) const;
    bool operator!=(const Leaf_parameter_value& other) const { return !(*this == other); }

    std::size_t dynamic_memory_consumption() const { return is_allocated() ? data_size() : 0; }
    bool is_allocated() const;

private:
    static const std::size_t INLINE_BYTES = 16;

    template <class T>
    void init(const Leaf_value_traits& traits, const T* data, std::uint64_t count,
              std::uint64_t array_size);
    std::size_t data_size() const;
    const unsigned char* data() const;
    unsigned char* data();
    void allocate_storage();
    void cleanup_storage();
    void copy_from(const Leaf_parameter_value& other);

    const Leaf_value_traits* m_traits;
    std::uint32_t m_count;
    std::uint32_t m_array_size;
    union {
        unsigned char m_bytes[INLINE_BYTES];
        unsigned char* m_heap;
    } m_storage;
    bool m_default;
};

} // namespace SHADERDB
} // namespace QV

#endif
