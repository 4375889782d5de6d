// One collected shader parameter of the simplifier: the raw attribute data of the parameter
// (or of one element of it) in the typed slot of its type code, with the names it is known
// by. Evaluation rules read values as colour, scalar or integer and combine two of them with
// + - * / in the type the simplified shader asks for.
//
//   Param_info a("Bsdf_phong", "Bsdf_phong.glossy_scalar", "specular_scalar", ATTR::TYPE_SCALAR, data, 0);
//   Param_info product;
//   if (a.multiply(b, product, ATTR::TYPE_COLOR)) product.set_type_code(ATTR::TYPE_COLOR);
#ifndef SOFTSHADER_SIMPLIFY_PARAM_INFO_H
#define SOFTSHADER_SIMPLIFY_PARAM_INFO_H

#include "base/attr/type.h"

#include <string>

namespace QV {
namespace SSHAD {

struct Param_color {
    float r = 0, g = 0, b = 0, a = 0;
};

// Truncation toward zero that stays defined for values no int holds: NaN gives 0, values
// beyond the ints the nearest int.
int truncate_to_int(double v);

class Param_info {
public:
    // The type code of a record that holds no value.
    static constexpr unsigned int NO_VALUE = ATTR::TYPE_CODE_COUNT;

    Param_info() = default;
    // Converts element `index` of `data`; a value that cannot be converted keeps its type
    // code and zero slots (warning 1 for a type without a slot).
    Param_info(const std::string& shader_name, const std::string& parameter_name,
               const std::string& value_name, unsigned int type_code, const void* data, int index);

    bool convert_value(const void* data, int index);
    void set_value(int value) { int_value = value; }
    void set_value(float value) { scalar_value = value; }
    void set_type_code(unsigned int code) { type_code = code; }

    bool get_as_color(Param_color* out) const;
    bool get_as_scalar(float* out) const;
    bool get_as_int(int* out) const;

    // this op other in the requested type, into the slot of `result`, whose type code stays
    // as it was. Warning 26 for a requested type other than integer, scalar and colour,
    // warning 20 for operands that cannot be read so; integer division by zero, and of the
    // smallest integer by -1, fail with warning 20 as well.
    bool add(const Param_info& other, Param_info& result, unsigned int requested) const;
    bool subtract(const Param_info& other, Param_info& result, unsigned int requested) const;
    bool multiply(const Param_info& other, Param_info& result, unsigned int requested) const;
    bool divide(const Param_info& other, Param_info& result, unsigned int requested) const;

    // Orders by value name, bytes as unsigned, the shorter first; searchable by a name.
    struct less {
        using is_transparent = void;
        bool operator()(const Param_info& a, const Param_info& b) const;
        bool operator()(const std::string& a, const Param_info& b) const;
        bool operator()(const Param_info& a, const std::string& b) const;
    };

    // The attribute system's name of a code; "none" for the code of no value.
    static const char* type_name(unsigned int code);

    Param_color color_value;
    int int_value = 0;
    float scalar_value = 0;
    unsigned int tag_value = 0;
    bool bool_value = false;
    float vector2_value[2] = {0, 0};
    float vector3_value[3] = {0, 0, 0};
    float vector4_value[4] = {0, 0, 0, 0};
    float matrix2x2_value[4] = {0, 0, 0, 0};
    std::string shader_name;
    std::string parameter_name;
    std::string value_name;
    unsigned int type_code = NO_VALUE;

private:
    bool operate(int operation, const Param_info& other, Param_info& result,
                 unsigned int requested) const;
};

} // namespace SSHAD
} // namespace QV

#endif
