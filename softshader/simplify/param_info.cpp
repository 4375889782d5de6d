/*
 * Keeps one shader parameter as a value in the field that fits its type code, and computes with
 * two such values. The constructor stores the names and the code, then reads the raw data into
 * that field. The four arithmetic methods pass an operation number to operate, which converts both
 * sides to the requested type through the get_as methods and writes the result's matching value
 * field. Failures come back as false, some with a warning. The ordering goes by value name alone.
 */
#include "softshader/simplify/param_info.h"

#include "base/log/log.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace QV {
namespace SSHAD {

namespace {

// The last two texts default to empty, so formats with two or three places can use the same call;
// surplus arguments are ignored. Without a log the warning is dropped.
void warn(int number, const char* format, const char* a, const char* b, const char* c = "",
          const char* d = "")
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SIMS, LOG::ILogger::DISK, number, format, a, b, c, d);
}

// Relies on the integer codes standing next to each other in the enumeration.
bool is_integer(unsigned int code)
{
    return code >= ATTR::TYPE_INT8 && code <= ATTR::TYPE_INT64;
}

// Compares the common length bytewise, then puts the shorter name first: "rep" comes before
// "repu".
int compare_names(const std::string& a, const std::string& b)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Indexed by the operation numbers that add, subtract, multiply and divide pass, so the order must
// match theirs.
const char* const operation_texts[4] = {
    "Unable to add '%s', type %s, to '%s', type %s",
    "Unable to substract '%s', type %s, to '%s', type %s",
    "Unable to multiply '%s', type %s, to '%s', type %s",
    "Unable to divide '%s', type %s, to '%s', type %s",
};

// Copies bytes because the raw data need not be aligned for T.
template <class T> void read(const unsigned char* p, T* out, int count = 1)
{
    std::memcpy(out, p, sizeof(T) * std::size_t(count));
}

} // namespace

Param_info::Param_info(const std::string& shader, const std::string& parameter,
                       const std::string& value, unsigned int code, const void* data, int index)
    : shader_name(shader), parameter_name(parameter), value_name(value), type_code(code)
{
    // Needs type_code, which the initialisers have already set. The outcome is not reported, so
    // after a failed conversion the value fields just keep their initial contents.
    convert_value(data, index);
}

const char* Param_info::type_name(unsigned int code)
{
    if (code >= ATTR::TYPE_CODE_COUNT)
        return "none";
    return ATTR::Type::type_name(ATTR::Type_code(code));
}

bool Param_info::convert_value(const void* data, int index)
{
    if (type_code >= NO_VALUE || !data || index < 0)
        return false;
    ATTR::Type_code code = ATTR::Type_code(type_code);
    // Elements lie back to back: with 12 bytes each, index 2 starts at byte 24. Only negative
    // indices are refused, so the caller must keep the index inside the data.
    const unsigned char* p =
        static_cast<const unsigned char*>(data) + std::size_t(index) * ATTR::Type::sizeof_one(code);
    // Other types that are made of tags are read as a plain tag.
    if (code != ATTR::TYPE_TAG && ATTR::Type::component_type(code) == ATTR::TYPE_TAG) {
        read(p, &tag_value);
        return true;
    }
    switch (code) {
    case ATTR::TYPE_TAG: read(p, &tag_value); return true;
    case ATTR::TYPE_BOOLEAN: bool_value = *p != 0; return true;
    // The signed cast keeps negative values: the byte 0xFF becomes -1.
    case ATTR::TYPE_INT8: int_value = static_cast<std::int8_t>(*p); return true;
    case ATTR::TYPE_INT16: {
        std::int16_t v;
        read(p, &v);
        int_value = v;
        return true;
    }
    case ATTR::TYPE_INT32: read(p, &int_value); return true;
    case ATTR::TYPE_INT64: {
        std::uint64_t v;
        read(p, &v);
        // Keeps the low 32 bits, so 4294967301 becomes 5.
        int_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }
    case ATTR::TYPE_SCALAR: read(p, &scalar_value); return true;
    case ATTR::TYPE_VECTOR2: read(p, vector2_value, 2); return true;
    case ATTR::TYPE_VECTOR3: read(p, vector3_value, 3); return true;
    case ATTR::TYPE_VECTOR4: read(p, vector4_value, 4); return true;
    case ATTR::TYPE_COLOR: {
        float c[4];
        read(p, c, 4);
        color_value = Param_color{c[0], c[1], c[2], c[3]};
        return true;
    }
    case ATTR::TYPE_MATRIX2X2: read(p, matrix2x2_value, 4); return true;
    default: break;
    }
    warn(1, "Unsupported value conversion in shader '%s', variable '%s', type '%s'.",
         shader_name.c_str(), value_name.c_str(), type_name(type_code));
    return false;
}

// A single number fills all four channels, alpha included: 2 becomes (2, 2, 2, 2).
bool Param_info::get_as_color(Param_color* out) const
{
    if (is_integer(type_code)) {
        float v = float(int_value);
        *out = Param_color{v, v, v, v};
    } else if (type_code == ATTR::TYPE_SCALAR) {
        *out = Param_color{scalar_value, scalar_value, scalar_value, scalar_value};
    } else if (type_code == ATTR::TYPE_COLOR) {
        *out = color_value;
    } else {
        return false;
    }
    return true;
}

// A colour gives the mean of red, green and blue, without alpha: (1, 2, 3) gives 2.
bool Param_info::get_as_scalar(float* out) const
{
    if (is_integer(type_code))
        *out = float(int_value);
    else if (type_code == ATTR::TYPE_SCALAR)
        *out = scalar_value;
    else if (type_code == ATTR::TYPE_COLOR)
        *out = (color_value.r + color_value.g + color_value.b) / 3.0f;
    else
        return false;
    return true;
}

int truncate_to_int(double v)
{
    // Only NaN differs from itself. It and the limits below are handled first because converting
    // such a value to int is undefined.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return int(v);
}

bool Param_info::get_as_int(int* out) const
{
    if (is_integer(type_code)) {
        *out = int_value;
    } else if (type_code == ATTR::TYPE_SCALAR) {
        *out = truncate_to_int(scalar_value);
    } else if (type_code == ATTR::TYPE_COLOR) {
        // The mean is cut, not rounded: (1, 2, 2) sums to 5 and gives 1.
        float sum = color_value.r + color_value.g + color_value.b;
        *out = truncate_to_int(double(sum) / 3.0);
    } else {
        return false;
    }
    return true;
}

// Only the value field for the requested type is written; the result's type code stays as it was.
bool Param_info::operate(int operation, const Param_info& other, Param_info& result,
                         unsigned int requested) const
{
    auto refuse = [&] {
        warn(20, operation_texts[operation], value_name.c_str(), type_name(type_code),
             other.value_name.c_str(), type_name(other.type_code));
        return false;
    };
    if (is_integer(requested)) {
        int a, b;
        if (!get_as_int(&a) || !other.get_as_int(&b))
            return refuse();
        // Unsigned arithmetic wraps where signed overflow would be undefined, so INT_MAX + 1 gives
        // INT_MIN.
        std::uint32_t ua = std::uint32_t(a), ub = std::uint32_t(b);
        switch (operation) {
        case 0: result.int_value = int(ua + ub); break;
        case 1: result.int_value = int(ua - ub); break;
        case 2: result.int_value = int(ua * ub); break;
        default:
            // The two integer divisions that have no result are refused. Others drop the fraction,
            // so 7 / 2 gives 3.
            if (b == 0 || (a == INT_MIN && b == -1))
                return refuse();
            result.int_value = a / b;
        }
        return true;
    }
    if (requested == ATTR::TYPE_SCALAR) {
        float a, b;
        if (!get_as_scalar(&a) || !other.get_as_scalar(&b))
            return refuse();
        // Unlike the integer case, a zero divisor is not refused here and gives an infinity or
        // NaN.
        result.scalar_value = operation == 0 ? a + b : operation == 1 ? a - b : operation == 2 ? a * b : a / b;
        return true;
    }
    if (requested == ATTR::TYPE_COLOR) {
        Param_color a, b;
        if (!get_as_color(&a) || !other.get_as_color(&b))
            return refuse();
        auto op = [operation](float x, float y) {
            return operation == 0 ? x + y : operation == 1 ? x - y : operation == 2 ? x * y : x / y;
        };
        result.color_value = Param_color{op(a.r, b.r), op(a.g, b.g), op(a.b, b.b), op(a.a, b.a)};
        return true;
    }
    warn(26, "%s is a %s, not a color, scalar, or int as expected", value_name.c_str(),
         type_name(type_code));
    return false;
}

bool Param_info::add(const Param_info& other, Param_info& result, unsigned int requested) const
{
    return operate(0, other, result, requested);
}

bool Param_info::subtract(const Param_info& other, Param_info& result, unsigned int requested) const
{
    return operate(1, other, result, requested);
}

bool Param_info::multiply(const Param_info& other, Param_info& result, unsigned int requested) const
{
    return operate(2, other, result, requested);
}

bool Param_info::divide(const Param_info& other, Param_info& result, unsigned int requested) const
{
    return operate(3, other, result, requested);
}

bool Param_info::less::operator()(const Param_info& a, const Param_info& b) const
{
    return compare_names(a.value_name, b.value_name) < 0;
}

// This overload and the next compare a bare name with an entry, so a lookup needs no Param_info
// built for it.
bool Param_info::less::operator()(const std::string& a, const Param_info& b) const
{
    return compare_names(a, b.value_name) < 0;
}

bool Param_info::less::operator()(const Param_info& a, const std::string& b) const
{
    return compare_names(a.value_name, b) < 0;
}

} // namespace SSHAD
} // namespace QV
