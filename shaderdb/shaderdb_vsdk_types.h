// The neutral container between scene attributes and graph parameter values: up to 16
// components of one base type, or one string. Simple values move between a buffer and a value
// iterator of the programming interface positioned on a field of a Korvid type.
#ifndef SHADERDB_SHADERDB_VSDK_TYPES_H
#define SHADERDB_SHADERDB_VSDK_TYPES_H

#include "compiler/vsdk/itype.h"

#include <cstddef>
#include <string>

namespace QV {
namespace VSDK {
class IValue_iterator;
}

namespace SHADERDB {

using VSDK::IType;
using VSDK::IType_struct;
using VSDK::IValue_iterator;

class Value_buffer {
public:
    enum Base_type { INVALID = 0, BOOL = 1, INT = 2, FLOAT = 3, DOUBLE = 4, STRING = 5 };
    static const int MAX_COMPONENTS = 16;

    Value_buffer() = default;

    Base_type get_base_type() const { return m_base_type; }
    int get_count() const { return m_count; }
    bool is_valid() const { return m_base_type != INVALID; }

    void invalidate();
    // Sets the count for 1 <= n <= 16; otherwise invalidates.
    bool check_comps(int n);

    // Sets the base type and copies n values when `source` is not null.
    bool write(const bool* source, int n);
    bool write(const int* source, int n);
    bool write(const float* source, int n);
    bool write(const double* source, int n);
    void write_string(const std::string& text);

    // Room for n components of T (bool, int, float or double) with the base type set; null
    // when n is out of range.
    template <class T>
    T* access_storage(int n);

    // The storage of a numeric buffer, null otherwise; its size in bytes (0 when not numeric).
    const void* get_raw() const;
    std::size_t get_raw_size() const;
    // The string of a string buffer, else an empty string.
    const std::string& get_string() const;

    // Converts int, float or double components to the target's type into `out` (left invalid
    // when there are none). False, `out` untouched, for another target or a bool or string
    // source.
    bool convert_to(Base_type target, Value_buffer& out) const;

    // The components as floats when the buffer holds at least n floats or doubles; false
    // otherwise. Reading the storage as another type is never done.
    bool get_floats(float* out, int n) const;
    bool get_doubles(double* out, int n) const;
    bool get_ints(int* out, int n) const;
    bool get_bools(bool* out, int n) const;

private:
    template <class T>
    bool write_values(Base_type type, const T* source, int n);

    Base_type m_base_type = INVALID;
    int m_count = 0;
    alignas(8) unsigned char m_storage[128] = {};
    std::string m_string;
};

// The light-profile or particle-map struct; false for null.
bool is_special_struct(const IType_struct* type);
// The type of the member or element a dotted path names below `type` ("p", "p.x",
// "p[2].x"); the path's first piece is the parameter itself. Null when the path does not fit.
IType* lookup_subtype(IType* type, const std::string& path);

bool read_simple_vsdk_value(IValue_iterator* iterator, Value_buffer& buffer);
bool write_simple_vsdk_value(const Value_buffer& buffer, IValue_iterator* iterator);

// Logs "VSDK::IValue_iterator error " with the text, the iterator's field name and the
// description of its type.
void log_vsdk_ivalue_error(int code, const char* text, IValue_iterator* iterator);

} // namespace SHADERDB
} // namespace QV

#endif
