// The helper functions that give generated code the Korvid built-ins GLSL lacks. Where a GLSL
// version already has a function of the same name and signature, defining it again is an
// error, so only the missing ones are printed for that version.
#include "compiler/back_gl/gen_gl_gen.h"

namespace QV {
namespace GEN_GL {

namespace {

// Index k of these three tables stands for k + 2 components, so the loops below visit components 0
// up to and including k + 1. With k = 1 the type is vec3 and the loop prints x, y and z.
const char* const vectors[3] = {"vec2", "vec3", "vec4"};
const char* const bvectors[3] = {"bvec2", "bvec3", "bvec4"};
const char* const ivectors[3] = {"ivec2", "ivec3", "ivec4"};
const char* const components[4] = {"x", "y", "z", "w"};

} // namespace

void Gl_code_generator::generate_standard_decls()
{
    // Built in from GLSL 1.30: isnan, modf, round; from 1.20: transpose.
    const bool has_130 = m_glsl_version >= 130;
    // Both flags gate whole groups of helpers below. A helper printed outside these gates must
    // have no built-in of the same signature in any version.
    const bool has_120 = m_glsl_version >= 120;
    if (!has_130) {
        // NaN is the one float value that compares unequal to itself, so f != f detects it. The
        // vector overloads use notEqual because != on vectors yields a single bool, not one per
        // component.
        print_code("bool isnan(float f) { return f != f; }\n\n");
        for (int k = 0; k < 3; ++k)
            print_code("%s isnan(%s f) { return notEqual(f, f); }\n\n", bvectors[k], vectors[k]);
    }
    // The forwarding names are printed for every version and call whichever isnan is available.
    // They must follow the block above, because GLSL wants a function declared before its first
    // call.
    print_code("bool is_nan(float f) { return isnan(f); }\n");
    for (int k = 0; k < 3; ++k)
        print_code("%s is_nan(%s f) { return isnan(f); }\n", bvectors[k], vectors[k]);
    print_code("\n");
    print_code("bool isfinite(float f) {\n    // Warning: not all GPUs support IEEE-754 compliant float ops!\n"
               "    float infinity = 1.0/0.0;\n    return (!isnan(f)) && (abs(f) < infinity);\n}\n\n");
    // The comparison in the scalar version works on one float, so each vector overload is
    // assembled from scalar calls. For k = 0 this prints return
    // bvec2(isfinite(f.x),isfinite(f.y)).
    for (int k = 0; k < 3; ++k) {
        print_code("%s isfinite(%s f) {\n    return %s(", bvectors[k], vectors[k], bvectors[k]);
        for (int c = 0; c <= k + 1; ++c)
            print_code("%sisfinite(f.%s)", c ? "," : "", components[c]);
        print_code(");\n}\n\n");
    }
    print_code("bool is_finite(float f) { return isfinite(f); }\n");
    for (int k = 0; k < 3; ++k)
        print_code("%s is_finite(%s f) { return isfinite(f); }\n", bvectors[k], vectors[k]);
    print_code("\n");
    // Change of base from the natural logarithm: log(1000) / log(10) gives 3.
    print_code("float log10(float x) {\n    return log(x) / log(10.0);\n}\n\n");
    // The vector overloads compute the reciprocal of log(10.0) once and multiply each component by
    // it, in place of a division per component.
    for (int k = 0; k < 3; ++k) {
        print_code("%s log10(%s x) {\n    float log_10_recipr = 1.0/log(10.0);\n    return %s(", vectors[k],
                   vectors[k], vectors[k]);
        for (int c = 0; c <= k + 1; ++c)
            print_code("%slog(x.%s)*log_10_recipr", c ? "," : "", components[c]);
        print_code(");\n}\n\n");
    }
    if (!has_130) {
        // The conversion to int truncates toward zero, so both parts keep the sign of a: -2.75
        // sets b to -2.0 and returns -0.75. The whole part passes through an int, so a has to lie
        // within the int range.
        print_code("float modf(float a,out float b) {\n    int i = int(a);\n    b = float(i);\n"
                   "    return a - float(i);\n}\n\n");
        for (int k = 0; k < 3; ++k) {
            print_code("%s modf(%s a,out %s b) {\n    %s result;\n", vectors[k], vectors[k], vectors[k], vectors[k]);
            for (int c = 0; c <= k + 1; ++c)
                print_code("    result.%s = modf(a.%s,b.%s);\n", components[c], components[c], components[c]);
            print_code("    return result;\n}\n\n");
        }
    }
    // The result takes n multiplications. An exponent of 0 skips the loop and gives 1, and a
    // negative one gives 0 whatever a is.
    print_code("int integer_pow(int a,int n) {\n    int result = 1;\n    if(n < 0) return 0;\n"
               "    for(int i = 0; i < n; i++)\n        result *= a;\n    return result;\n}\n\n");
    print_code("float float_integer_pow(float a,int n) {\n    float result = 1.0;\n    if(n < 0) return 0.0;\n"
               "    for(int i = 0; i < n; i++)\n        result *= a;\n    return result;\n}\n\n");
    // GLSL 1.10 has no "%", and later versions leave it undefined for negative operands: the
    // magnitudes are divided, where every version's integer division is exact, and the sign
    // follows the dividend, as in the other back ends.
    print_code("int integer_remainder(int a,int b) {\n    int x = a < 0 ? -a : a;\n    int y = b < 0 ? -b : b;\n"
               "    int r = x - (x / y) * y;\n    return a < 0 ? -r : r;\n}\n\n");
    // The divisor's sign has no effect on the result. For a = -7 and b = 3 the scalar helper takes
    // x = 7 and y = 3, gets r = 7 - 2 * 3 = 1 and returns -1. The vector overloads apply it to
    // each pair of components.
    for (int k = 0; k < 3; ++k) {
        print_code("%s integer_remainder(%s a,%s b) {\n    return %s(", ivectors[k], ivectors[k], ivectors[k],
                   ivectors[k]);
        for (int c = 0; c <= k + 1; ++c)
            print_code("%sinteger_remainder(a.%s,b.%s)", c ? "," : "", components[c], components[c]);
        print_code(");\n}\n\n");
    }
    // One body serves all four types because integer_remainder is overloaded for each of them
    // above. The inout parameter stores the new value and the return hands it on, so the call can
    // stand inside a larger expression.
    for (const char* type : {"int", "ivec2", "ivec3", "ivec4"})
        print_code("%s integer_remainder_assign(inout %s a,%s b) {\n    a = integer_remainder(a,b);\n"
                   "    return a;\n}\n\n",
                   type, type, type);
    if (!has_130) {
        // Halves go upward, not away from zero: 2.5 becomes 3.0 and -2.5 becomes -2.0. Adding a
        // scalar and floor both work per component, so the vector overloads share the text.
        print_code("float round(float x) {\n    return floor(x + 0.5);\n}\n\n");
        for (int k = 0; k < 3; ++k)
            print_code("%s round(%s x) {\n    return floor(x + 0.5);\n}\n\n", vectors[k], vectors[k]);
    }
    print_code("float saturate(float x) {\n    return clamp(x,0.0,1.0);\n}\n\n");
    for (int k = 0; k < 3; ++k)
        print_code("%s saturate(%s x) {\n    return clamp(x,0.0,1.0);\n}\n\n", vectors[k], vectors[k]);
    print_code("void sincos(float x,out float s,out float c) {\n    s = sin(x);\n    c = cos(x);\n}\n\n");
    // The vector overloads call the scalar one once per index, so the scalar version has to be
    // printed first.
    for (int k = 0; k < 3; ++k) {
        print_code("void sincos(%s x,out %s s,out %s c) {\n", vectors[k], vectors[k], vectors[k]);
        for (int c = 0; c <= k + 1; ++c)
            print_code("    sincos(x[%d],s[%d],c[%d]);\n", c, c, c);
        print_code("}\n\n");
    }
    if (!has_120) {
        // Only the square matrices mat2 to mat4 are covered. Each element gets a line of its own,
        // so mat4 prints 16 assignments with the two indices exchanged.
        for (int n = 2; n <= 4; ++n) {
            print_code("mat%d transpose(mat%d m) {\n    mat%d result;\n", n, n, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    print_code("    result[%d][%d] = m[%d][%d];\n", i, j, j, i);
            print_code("    return result;\n}\n\n");
        }
    }
    // A negative ndotl is raised to 0. The pow runs only when neither cosine is negative, since
    // GLSL leaves pow undefined for a negative base. With ndotl = 0.5, ndoth = 0.5 and m = 2.0 the
    // result is (1.0, 0.5, 0.25, 1.0).
    print_code("vec4 illumination(float ndotl,float ndoth,float m) {\n    vec4 result;\n    result.x = 1.0;\n"
               "    result.y = ndotl < 0.0 ? 0.0 : ndotl;\n"
               "    result.z = (ndotl < 0.0 || ndoth < 0.0) ? 0.0 : pow(ndoth,m);\n"
               "    result.w = 1.0;\n    return result;\n}\n\n\n");
}

} // namespace GEN_GL
} // namespace QV
