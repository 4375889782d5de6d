// The software-shader runtime as generated C++ shaders see it: the contract between the C++
// back end ("Swrc") and the runtime that builds, loads and runs the plug-ins.
//
// A generated source includes this header and nothing of the system besides it; it defines
// a shader class over `Shader`, a plug-in class over `Software_shader_plugin` and the factory
// `qv_plugin_factory`. The runtime (or a test host) implements `State`, `Frame`, `Camera`,
// `Data_block`, `Shader_system` and `Log`; everything else here is complete in the header, so
// a plug-in needs no library of the system to link.
//
// Names live in the namespaces the generated code opens (MATH for vectors and matrices,
// ARRAY, STRING, COLOR and SOFTSHAD for the shading interfaces); each name is declared in one
// of them only, so the using-directives of a generated file never make a name ambiguous.
#ifndef QV_KORVID_RUNTIME_H
#define QV_KORVID_RUNTIME_H

#include "qv/plugin.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#define QV_KORVID_RUNTIME_VERSION 101011

#ifndef QV_DLL_EXPORT
#define QV_DLL_EXPORT __attribute__((visibility("default")))
#endif

namespace qv {
namespace math {

template <typename T> inline T min(T a, T b) { return b < a ? b : a; }
template <typename T> inline T max(T a, T b) { return a < b ? b : a; }

} // namespace math
} // namespace qv

namespace QV {

namespace ARRAY {}
namespace COLOR {}
namespace KVDCOLOR {}
namespace TEXTURE {}
namespace LIGHT_PROFILE {}
namespace SHADER {}
namespace RDIFF {}
namespace STRING {}
namespace SOFTSHAD {}
// The sequences of sample values that hemisphere integrals of BSDFs draw from.
namespace SAMP {
class Sample_sequence;
}

#define RUNTIME_VERSION_STRING "101011"

namespace MATH {

typedef float Scalar;

// N components of T; sizes 2 to 4 name them x, y, z, w.
template <typename T, int N> struct Vec;

template <typename T> struct Vec_storage2 { T x = T(), y = T(); };
template <typename T> struct Vec_storage3 { T x = T(), y = T(), z = T(); };
template <typename T> struct Vec_storage4 { T x = T(), y = T(), z = T(), w = T(); };

template <typename T, int N>
using Vec_storage = typename std::conditional<
    N == 2, Vec_storage2<T>, typename std::conditional<N == 3, Vec_storage3<T>, Vec_storage4<T>>::type>::type;

template <typename T, int N> struct Vec : Vec_storage<T, N> {
    static constexpr int size = N;
    typedef T Element;

    Vec() {}
    // A scalar is spread over every component.
    template <typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type>
    Vec(S s)
    {
        for (int i = 0; i < N; ++i)
            (*this)[i] = static_cast<T>(s);
    }
    // Components taken in order from scalars and vectors, as the language's constructors
    // take them; missing ones stay 0, extra ones are dropped.
    template <typename A, typename B, typename... R> Vec(const A& a, const B& b, const R&... rest)
    {
        int at = 0;
        put(at, a);
        put(at, b);
        int unused[] = {0, (put(at, rest), 0)...};
        (void)unused;
    }
    template <typename U, int M, typename = typename std::enable_if<M != N || !std::is_same<U, T>::value>::type>
    explicit Vec(const Vec<U, M>& other)
    {
        for (int i = 0; i < N && i < M; ++i)
            (*this)[i] = static_cast<T>(other[i]);
    }

    T& operator[](int i) { return (&this->x)[i < 0 ? 0 : (i >= N ? N - 1 : i)]; }
    const T& operator[](int i) const { return (&this->x)[i < 0 ? 0 : (i >= N ? N - 1 : i)]; }

private:
    template <typename S> typename std::enable_if<std::is_arithmetic<S>::value>::type put(int& at, const S& s)
    {
        if (at < N)
            (*this)[at] = static_cast<T>(s);
        ++at;
    }
    template <typename U, int M> void put(int& at, const Vec<U, M>& v)
    {
        for (int i = 0; i < M; ++i)
            put(at, v[i]);
    }
};

typedef Vec<float, 2> Vector2;
typedef Vec<float, 3> Vector3;
typedef Vec<float, 4> Vector4;
typedef Vec<double, 2> Dvector2;
typedef Vec<double, 3> Dvector3;
typedef Vec<double, 4> Dvector4;
typedef Vec<int, 2> Vector2i;
typedef Vec<int, 3> Vector3i;
typedef Vec<int, 4> Vector4i;
typedef Vec<bool, 2> Vector2b;
typedef Vec<bool, 3> Vector3b;
typedef Vec<bool, 4> Vector4b;

template <typename T> struct Is_vec : std::false_type {};
template <typename T, int N> struct Is_vec<Vec<T, N>> : std::true_type {};

#define QV_KVD_VEC_OP(OP, AOP)                                                                                \
    template <typename T, int N> inline Vec<T, N> operator OP(const Vec<T, N>& a, const Vec<T, N>& b)       \
    {                                                                                                       \
        Vec<T, N> r;                                                                                        \
        for (int i = 0; i < N; ++i)                                                                         \
            r[i] = a[i] OP b[i];                                                                            \
        return r;                                                                                           \
    }                                                                                                       \
    template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Vec<T, N> operator OP(const Vec<T, N>& a, S s)                                                   \
    {                                                                                                       \
        Vec<T, N> r;                                                                                        \
        for (int i = 0; i < N; ++i)                                                                         \
            r[i] = static_cast<T>(a[i] OP static_cast<T>(s));                                               \
        return r;                                                                                           \
    }                                                                                                       \
    template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Vec<T, N> operator OP(S s, const Vec<T, N>& a)                                                   \
    {                                                                                                       \
        Vec<T, N> r;                                                                                        \
        for (int i = 0; i < N; ++i)                                                                         \
            r[i] = static_cast<T>(static_cast<T>(s) OP a[i]);                                               \
        return r;                                                                                           \
    }                                                                                                       \
    template <typename T, int N, typename S> inline Vec<T, N>& operator AOP(Vec<T, N>& a, const S& b)       \
    {                                                                                                       \
        a = a OP b;                                                                                         \
        return a;                                                                                           \
    }
QV_KVD_VEC_OP(+, +=)
QV_KVD_VEC_OP(-, -=)
QV_KVD_VEC_OP(*, *=)
QV_KVD_VEC_OP(/, /=)
#undef QV_KVD_VEC_OP

template <typename T, int N> inline Vec<T, N> operator-(const Vec<T, N>& a)
{
    Vec<T, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = -a[i];
    return r;
}
// Comparisons of vectors are component by component, as the language's are: a bool vector.
#define QV_KVD_VEC_COMPARE(OP)                                                                                  \
    template <typename T, int N> inline Vec<bool, N> operator OP(const Vec<T, N>& a, const Vec<T, N>& b)       \
    {                                                                                                         \
        Vec<bool, N> r;                                                                                       \
        for (int i = 0; i < N; ++i)                                                                           \
            r[i] = a[i] OP b[i];                                                                              \
        return r;                                                                                             \
    }                                                                                                         \
    template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Vec<bool, N> operator OP(const Vec<T, N>& a, S s)                                                  \
    {                                                                                                         \
        return a OP Vec<T, N>(s);                                                                             \
    }                                                                                                         \
    template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Vec<bool, N> operator OP(S s, const Vec<T, N>& a)                                                  \
    {                                                                                                         \
        return Vec<T, N>(s) OP a;                                                                             \
    }
QV_KVD_VEC_COMPARE(==)
QV_KVD_VEC_COMPARE(!=)
QV_KVD_VEC_COMPARE(<)
QV_KVD_VEC_COMPARE(<=)
QV_KVD_VEC_COMPARE(>)
QV_KVD_VEC_COMPARE(>=)
#undef QV_KVD_VEC_COMPARE

// The remainder of integer vectors, their increments and the logic of bool vectors (both
// operands are evaluated: the language's && and || on vectors work component by component).
#define QV_KVD_VEC_EXTRA(OP, AOP)                                                                             \
    template <typename T, int N> inline Vec<T, N> operator OP(const Vec<T, N>& a, const Vec<T, N>& b)       \
    {                                                                                                       \
        Vec<T, N> r;                                                                                        \
        for (int i = 0; i < N; ++i)                                                                         \
            r[i] = a[i] OP b[i];                                                                            \
        return r;                                                                                           \
    }                                                                                                       \
    template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Vec<T, N> operator OP(const Vec<T, N>& a, S s)                                                   \
    {                                                                                                       \
        return a OP Vec<T, N>(s);                                                                           \
    }                                                                                                       \
    template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Vec<T, N> operator OP(S s, const Vec<T, N>& a)                                                   \
    {                                                                                                       \
        return Vec<T, N>(s) OP a;                                                                           \
    }                                                                                                       \
    template <typename T, int N, typename S> inline Vec<T, N>& operator AOP(Vec<T, N>& a, const S& b)       \
    {                                                                                                       \
        a = a OP b;                                                                                         \
        return a;                                                                                           \
    }
QV_KVD_VEC_EXTRA(%, %=)
#undef QV_KVD_VEC_EXTRA
template <typename T, int N> inline Vec<T, N> operator+(const Vec<T, N>& a) { return a; }
template <typename T, int N> inline Vec<T, N>& operator++(Vec<T, N>& a) { return a += T(1); }
template <typename T, int N> inline Vec<T, N>& operator--(Vec<T, N>& a) { return a -= T(1); }
template <typename T, int N> inline Vec<T, N> operator++(Vec<T, N>& a, int)
{
    const Vec<T, N> before = a;
    a += T(1);
    return before;
}
template <typename T, int N> inline Vec<T, N> operator--(Vec<T, N>& a, int)
{
    const Vec<T, N> before = a;
    a -= T(1);
    return before;
}
template <int N> inline Vec<bool, N> operator!(const Vec<bool, N>& a)
{
    Vec<bool, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = !a[i];
    return r;
}
#define QV_KVD_VEC_LOGIC(OP)                                                                      \
    template <int N> inline Vec<bool, N> operator OP(const Vec<bool, N>& a, const Vec<bool, N>& b) \
    {                                                                                            \
        Vec<bool, N> r;                                                                          \
        for (int i = 0; i < N; ++i)                                                              \
            r[i] = a[i] OP b[i];                                                                 \
        return r;                                                                                \
    }                                                                                            \
    template <int N> inline Vec<bool, N> operator OP(bool a, const Vec<bool, N>& b)              \
    {                                                                                            \
        return Vec<bool, N>(a) OP b;                                                             \
    }                                                                                            \
    template <int N> inline Vec<bool, N> operator OP(const Vec<bool, N>& a, bool b)              \
    {                                                                                            \
        return a OP Vec<bool, N>(b);                                                             \
    }
QV_KVD_VEC_LOGIC(&&)
QV_KVD_VEC_LOGIC(||)
QV_KVD_VEC_LOGIC(^)
#undef QV_KVD_VEC_LOGIC

// R rows of C components; m[r][c] is row r, column c.
struct Transposed_copy_tag {};
struct Identity_tag {};

template <typename T, int R, int C> struct Mat {
    typedef Vec<T, C> Row_vector;
    static constexpr Transposed_copy_tag TRANSPOSED_COPY_TAG = {};
    static constexpr Identity_tag IDENTITY_TAG = {};
    Row_vector rows[R];

    Mat() {}
    Mat(Identity_tag)
    {
        for (int i = 0; i < R && i < C; ++i)
            rows[i][i] = T(1);
    }
    template <typename U> Mat(Transposed_copy_tag, const Mat<U, C, R>& other)
    {
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                rows[r][c] = static_cast<T>(other.rows[c][r]);
    }
    // R rows, or R times C scalars row after row.
    template <typename A, typename... Rest,
              typename = typename std::enable_if<std::is_arithmetic<A>::value || Is_vec<A>::value>::type>
    Mat(const A& first, const Rest&... rest)
    {
        fill(first, rest...);
    }

    Row_vector& operator[](int r) { return rows[r < 0 ? 0 : (r >= R ? R - 1 : r)]; }
    const Row_vector& operator[](int r) const { return rows[r < 0 ? 0 : (r >= R ? R - 1 : r)]; }

private:
    template <typename... A> void fill(const A&... a)
    {
        constexpr bool all_rows = sizeof...(A) == R && (std::is_same<A, Row_vector>::value && ...);
        if constexpr (all_rows) {
            const Row_vector* list[] = {&a...};
            for (int r = 0; r < R; ++r)
                rows[r] = *list[r];
        } else {
            int at = 0;
            int unused[] = {0, (put(at, a), 0)...};
            (void)unused;
        }
    }
    template <typename S> typename std::enable_if<std::is_arithmetic<S>::value>::type put(int& at, const S& s)
    {
        if (at < R * C)
            rows[at / C][at % C] = static_cast<T>(s);
        ++at;
    }
    template <typename U, int M> void put(int& at, const Vec<U, M>& v)
    {
        for (int i = 0; i < M; ++i)
            put(at, v[i]);
    }
};

template <typename T, int R, int C> constexpr Transposed_copy_tag Mat<T, R, C>::TRANSPOSED_COPY_TAG;
template <typename T, int R, int C> constexpr Identity_tag Mat<T, R, C>::IDENTITY_TAG;

#define QV_KVD_MATRIX(R, C)                    \
    typedef Mat<float, R, C> Matrix##R##x##C##f; \
    typedef Mat<double, R, C> Matrix##R##x##C##d;
QV_KVD_MATRIX(2, 2) QV_KVD_MATRIX(2, 3) QV_KVD_MATRIX(2, 4)
QV_KVD_MATRIX(3, 2) QV_KVD_MATRIX(3, 3) QV_KVD_MATRIX(3, 4)
QV_KVD_MATRIX(4, 2) QV_KVD_MATRIX(4, 3) QV_KVD_MATRIX(4, 4)
#undef QV_KVD_MATRIX

// A matrix of another shape from one matrix: the common part copied, the rest of the
// identity.
template <typename T, int R, int C, typename U, int R2, int C2> inline Mat<T, R, C> sub_matrix(const Mat<U, R2, C2>& m)
{
    Mat<T, R, C> out(Mat<T, R, C>::IDENTITY_TAG);
    for (int r = 0; r < R && r < R2; ++r)
        for (int c = 0; c < C && c < C2; ++c)
            out.rows[r][c] = static_cast<T>(m.rows[r][c]);
    return out;
}
template <typename T, int R, int C, typename S> inline Mat<T, R, C> sub_matrix(const S& s)
{
    Mat<T, R, C> out;
    for (int i = 0; i < R && i < C; ++i)
        out.rows[i][i] = static_cast<T>(s);
    return out;
}

template <typename T, int R, int C> inline Mat<T, R, C> operator+(const Mat<T, R, C>& a, const Mat<T, R, C>& b)
{
    Mat<T, R, C> out;
    for (int r = 0; r < R; ++r)
        out.rows[r] = a.rows[r] + b.rows[r];
    return out;
}
template <typename T, int R, int C> inline Mat<T, R, C> operator-(const Mat<T, R, C>& a, const Mat<T, R, C>& b)
{
    Mat<T, R, C> out;
    for (int r = 0; r < R; ++r)
        out.rows[r] = a.rows[r] - b.rows[r];
    return out;
}
template <typename T, int R, int C, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type>
inline Mat<T, R, C> operator*(const Mat<T, R, C>& a, S s)
{
    Mat<T, R, C> out;
    for (int r = 0; r < R; ++r)
        out.rows[r] = a.rows[r] * s;
    return out;
}
template <typename T, int R, int C, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type>
inline Mat<T, R, C> operator*(S s, const Mat<T, R, C>& a)
{
    return a * s;
}
template <typename T, int R, int K, int C> inline Mat<T, R, C> operator*(const Mat<T, R, K>& a, const Mat<T, K, C>& b)
{
    Mat<T, R, C> out;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            T sum = T();
            for (int k = 0; k < K; ++k)
                sum += a.rows[r][k] * b.rows[k][c];
            out.rows[r][c] = sum;
        }
    return out;
}
// The vector as a column on the right, as a row on the left.
template <typename T, int R, int C> inline Vec<T, R> operator*(const Mat<T, R, C>& m, const Vec<T, C>& v)
{
    Vec<T, R> out;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            out[r] += m.rows[r][c] * v[c];
    return out;
}
template <typename T, int R, int C> inline Vec<T, C> operator*(const Vec<T, R>& v, const Mat<T, R, C>& m)
{
    Vec<T, C> out;
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r)
            out[c] += v[r] * m.rows[r][c];
    return out;
}
template <typename T, int R, int C, typename S> inline Mat<T, R, C>& operator*=(Mat<T, R, C>& a, const S& s)
{
    a = a * s;
    return a;
}
template <typename T, int R, int C> inline Mat<T, R, C>& operator+=(Mat<T, R, C>& a, const Mat<T, R, C>& b)
{
    a = a + b;
    return a;
}
template <typename T, int R, int C> inline Mat<T, C, R> transpose(const Mat<T, R, C>& m)
{
    return Mat<T, C, R>(Mat<T, C, R>::TRANSPOSED_COPY_TAG, m);
}

// Matrices compare whole; the other operators work element by element, with a scalar spread
// over every element.
template <typename T, int R, int C> inline bool operator==(const Mat<T, R, C>& a, const Mat<T, R, C>& b)
{
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            if (!(a.rows[r][c] == b.rows[r][c]))
                return false;
    return true;
}
template <typename T, int R, int C> inline bool operator!=(const Mat<T, R, C>& a, const Mat<T, R, C>& b)
{
    return !(a == b);
}
template <typename T, int R, int C> inline Mat<T, R, C> operator/(const Mat<T, R, C>& a, const Mat<T, R, C>& b)
{
    Mat<T, R, C> m;
    for (int r = 0; r < R; ++r)
        m.rows[r] = a.rows[r] / b.rows[r];
    return m;
}
#define QV_KVD_MAT_SCALAR(OP, AOP)                                                                               \
    template <typename T, int R, int C, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Mat<T, R, C> operator OP(const Mat<T, R, C>& a, S s)                                                  \
    {                                                                                                            \
        Mat<T, R, C> m;                                                                                          \
        for (int r = 0; r < R; ++r)                                                                              \
            m.rows[r] = a.rows[r] OP static_cast<T>(s);                                                          \
        return m;                                                                                                \
    }                                                                                                            \
    template <typename T, int R, int C, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type> \
    inline Mat<T, R, C> operator OP(S s, const Mat<T, R, C>& a)                                                  \
    {                                                                                                            \
        Mat<T, R, C> m;                                                                                          \
        for (int r = 0; r < R; ++r)                                                                              \
            m.rows[r] = static_cast<T>(s) OP a.rows[r];                                                          \
        return m;                                                                                                \
    }
QV_KVD_MAT_SCALAR(+, +=)
QV_KVD_MAT_SCALAR(-, -=)
QV_KVD_MAT_SCALAR(/, /=)
#undef QV_KVD_MAT_SCALAR
template <typename T, int R, int C, typename S> inline Mat<T, R, C>& operator-=(Mat<T, R, C>& a, const S& b)
{
    a = a - b;
    return a;
}
template <typename T, int R, int C, typename S> inline Mat<T, R, C>& operator/=(Mat<T, R, C>& a, const S& b)
{
    a = a / b;
    return a;
}
template <typename T, int R, int C, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type>
inline Mat<T, R, C>& operator+=(Mat<T, R, C>& a, S s)
{
    a = a + s;
    return a;
}

// ---- functions of the language, on scalars and component by component on vectors

// Scalars of any arithmetic type: double stays double, everything else computes in float.
template <typename A> using Real_of = typename std::conditional<std::is_same<A, double>::value, double, float>::type;
template <typename A, typename B>
using Real_of2 = typename std::conditional<std::is_same<A, double>::value || std::is_same<B, double>::value, double, float>::type;

#define QV_KVD_UNARY(NAME, EXPR)                                                                  \
    template <typename A, typename = typename std::enable_if<std::is_arithmetic<A>::value>::type> \
    inline Real_of<A> NAME(A value)                                                               \
    {                                                                                             \
        const Real_of<A> x = static_cast<Real_of<A>>(value);                                      \
        return static_cast<Real_of<A>>(EXPR);                                                     \
    }                                                                                             \
    template <typename T, int N> inline Vec<T, N> NAME(const Vec<T, N>& v)                        \
    {                                                                                             \
        Vec<T, N> r;                                                                              \
        for (int i = 0; i < N; ++i)                                                               \
            r[i] = NAME(v[i]);                                                                    \
        return r;                                                                                 \
    }
QV_KVD_UNARY(acos, std::acos(x))
QV_KVD_UNARY(asin, std::asin(x))
QV_KVD_UNARY(atan, std::atan(x))
QV_KVD_UNARY(ceil, std::ceil(x))
QV_KVD_UNARY(cos, std::cos(x))
QV_KVD_UNARY(degrees, x * 57.29577951308232)
QV_KVD_UNARY(exp, std::exp(x))
QV_KVD_UNARY(exp2, std::exp2(x))
QV_KVD_UNARY(floor, std::floor(x))
QV_KVD_UNARY(frac, x - std::floor(x))
QV_KVD_UNARY(log, std::log(x))
QV_KVD_UNARY(log2, std::log2(x))
QV_KVD_UNARY(log10, std::log10(x))
QV_KVD_UNARY(radians, x * 0.017453292519943295)
QV_KVD_UNARY(round, std::round(x))
QV_KVD_UNARY(rsqrt, 1 / std::sqrt(x))
QV_KVD_UNARY(saturate, x < 0 ? 0 : (x > 1 ? 1 : x))
QV_KVD_UNARY(sign, x > 0 ? 1 : (x < 0 ? -1 : 0))
QV_KVD_UNARY(sin, std::sin(x))
QV_KVD_UNARY(sqrt, std::sqrt(x))
QV_KVD_UNARY(tan, std::tan(x))
#undef QV_KVD_UNARY

inline int abs(int x) { return x < 0 ? -x : x; }
inline float abs(float x) { return std::fabs(x); }
inline double abs(double x) { return std::fabs(x); }
template <typename T, int N> inline Vec<T, N> abs(const Vec<T, N>& v)
{
    Vec<T, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = abs(v[i]);
    return r;
}

#define QV_KVD_BINARY(NAME, EXPR)                                                                         \
    template <typename A, typename B,                                                                     \
              typename = typename std::enable_if<std::is_arithmetic<A>::value && std::is_arithmetic<B>::value>::type> \
    inline Real_of2<A, B> NAME(A a, B b)                                                                  \
    {                                                                                                     \
        const Real_of2<A, B> x = static_cast<Real_of2<A, B>>(a), y = static_cast<Real_of2<A, B>>(b);      \
        return static_cast<Real_of2<A, B>>(EXPR);                                                         \
    }                                                                                                     \
    template <typename T, int N> inline Vec<T, N> NAME(const Vec<T, N>& a, const Vec<T, N>& b)            \
    {                                                                                                     \
        Vec<T, N> r;                                                                                      \
        for (int i = 0; i < N; ++i)                                                                       \
            r[i] = NAME(a[i], b[i]);                                                                      \
        return r;                                                                                         \
    }                                                                                                     \
    template <typename T, int N> inline Vec<T, N> NAME(const Vec<T, N>& a, T b) { return NAME(a, Vec<T, N>(b)); }
QV_KVD_BINARY(atan2, std::atan2(x, y))
QV_KVD_BINARY(fmod, std::fmod(x, y))
QV_KVD_BINARY(pow, std::pow(x, y))
QV_KVD_BINARY(step, x <= y ? 1 : 0)
#undef QV_KVD_BINARY

inline int sign(int x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

template <typename T> inline T lerp(const T& a, const T& b, float t) { return a + (b - a) * t; }
template <typename T, int N> inline Vec<T, N> lerp(const Vec<T, N>& a, const Vec<T, N>& b, const Vec<T, N>& t)
{
    return a + (b - a) * t;
}
template <typename T, typename L, typename H, typename = typename std::enable_if<std::is_arithmetic<T>::value>::type>
inline T clamp(const T& x, const L& lo, const H& hi)
{
    return qv::math::min(qv::math::max(x, T(lo)), T(hi));
}
template <typename T> inline T smoothstep(const T& a, const T& b, const T& x)
{
    T t = saturate((x - a) / (b - a));
    return t * t * (T(3) - T(2) * t);
}
template <typename T, int N> inline T dot(const Vec<T, N>& a, const Vec<T, N>& b)
{
    T sum = T();
    for (int i = 0; i < N; ++i)
        sum += a[i] * b[i];
    return sum;
}
template <typename T, int N> inline T length(const Vec<T, N>& v) { return std::sqrt(dot(v, v)); }
inline float length(float x) { return std::fabs(x); }
template <typename T, int N> inline T distance(const Vec<T, N>& a, const Vec<T, N>& b) { return length(a - b); }
template <typename T, int N> inline Vec<T, N> normalize(const Vec<T, N>& v)
{
    const T l = length(v);
    return l > T() ? v / l : v;
}
template <typename T> inline Vec<T, 3> cross(const Vec<T, 3>& a, const Vec<T, 3>& b)
{
    return Vec<T, 3>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
template <typename T, int N> inline Vec<T, N> reflect(const Vec<T, N>& i, const Vec<T, N>& n)
{
    return i - n * (T(2) * dot(n, i));
}
template <typename T, int N> inline Vec<T, N> refract(const Vec<T, N>& i, const Vec<T, N>& n, T eta)
{
    const T d = dot(n, i);
    const T k = T(1) - eta * eta * (T(1) - d * d);
    return k < T() ? Vec<T, N>() : i * eta - n * (eta * d + std::sqrt(k));
}
template <typename T, int N> inline Vec<T, N> faceforward(const Vec<T, N>& n, const Vec<T, N>& i, const Vec<T, N>& ng)
{
    return dot(ng, i) < T() ? n : -n;
}
inline bool all(bool b) { return b; }
inline bool any(bool b) { return b; }
template <typename T, int N> inline bool all(const Vec<T, N>& v)
{
    for (int i = 0; i < N; ++i)
        if (!v[i])
            return false;
    return true;
}
template <typename T, int N> inline bool any(const Vec<T, N>& v)
{
    for (int i = 0; i < N; ++i)
        if (v[i])
            return true;
    return false;
}
inline bool isfinite(double x) { return std::isfinite(x); }
inline bool isnan(double x) { return std::isnan(x); }
template <typename T> inline T modf(const T& x, T& whole)
{
    whole = floor(x);
    return x - whole;
}
template <typename T> inline void sincos(const T& x, T& s, T& c)
{
    s = sin(x);
    c = cos(x);
}

// Component-wise choice: each operand is evaluated by the caller once.
template <typename B, int N, typename T> inline Vec<T, N> select_components(const Vec<B, N>& c, const Vec<T, N>& a, const Vec<T, N>& b)
{
    Vec<T, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = c[i] ? a[i] : b[i];
    return r;
}

// The language's extremes, clamps and tests on vectors, component by component; a scalar
// bound is spread over every component.
template <typename T> inline const T& component_of(const T& s, int) { return s; }
template <typename T, int N> inline const T& component_of(const Vec<T, N>& v, int i) { return v[i]; }
template <typename T, int N> inline Vec<T, N> min(const Vec<T, N>& a, const Vec<T, N>& b)
{
    Vec<T, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = b[i] < a[i] ? b[i] : a[i];
    return r;
}
template <typename T, int N> inline Vec<T, N> max(const Vec<T, N>& a, const Vec<T, N>& b)
{
    Vec<T, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = a[i] < b[i] ? b[i] : a[i];
    return r;
}
template <typename T, int N, typename L, typename H> inline Vec<T, N> clamp(const Vec<T, N>& x, const L& lo, const H& hi)
{
    Vec<T, N> r;
    for (int i = 0; i < N; ++i) {
        const T low = static_cast<T>(component_of(lo, i));
        const T high = static_cast<T>(component_of(hi, i));
        r[i] = x[i] < low ? low : (high < x[i] ? high : x[i]);
    }
    return r;
}
template <typename T, int N, typename S, typename = typename std::enable_if<std::is_arithmetic<S>::value>::type>
inline Vec<T, N> smoothstep(const Vec<T, N>& a, const Vec<T, N>& b, S x)
{
    return smoothstep(a, b, Vec<T, N>(x));
}
template <typename T, int N> inline Vec<bool, N> isnan(const Vec<T, N>& v)
{
    Vec<bool, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = std::isnan(static_cast<double>(v[i]));
    return r;
}
template <typename T, int N> inline Vec<bool, N> isfinite(const Vec<T, N>& v)
{
    Vec<bool, N> r;
    for (int i = 0; i < N; ++i)
        r[i] = std::isfinite(static_cast<double>(v[i]));
    return r;
}
// Metrics of scalars: a scalar is a vector of one component.
template <typename A, typename = typename std::enable_if<std::is_arithmetic<A>::value>::type> inline A dot(A a, A b)
{
    return a * b;
}
inline float distance(float a, float b) { return std::fabs(a - b); }
inline double distance(double a, double b) { return std::fabs(a - b); }
inline double length(double x) { return std::fabs(x); }

} // namespace MATH

namespace ARRAY {

// A counted view of elements; a view that owns its storage frees it.
template <typename T> class Array {
public:
    Array() {}
    Array(int count, T* data) : m_count(count < 0 ? 0 : count), m_data(data) {}
    Array(const Array& other) : m_count(other.m_count), m_data(other.m_data) {}
    ~Array()
    {
        if (m_owner)
            delete[] m_data;
    }
    // Assignment copies elements into existing storage (as many as both hold); a view
    // without storage takes the other's.
    Array& operator=(const Array& other)
    {
        if (this == &other)
            return *this;
        if (!m_data) {
            m_count = other.m_count;
            m_data = other.m_data;
            return *this;
        }
        const int n = m_count < other.m_count ? m_count : other.m_count;
        for (int i = 0; i < n; ++i)
            m_data[i] = other.m_data[i];
        return *this;
    }
    int get_count() const { return m_count; }
    void set_count(int count) { m_count = count < 0 ? 0 : count; }
    T* get_data() const { return m_data; }
    void set_data(T* data)
    {
        if (m_owner && data != m_data)
            delete[] m_data;
        m_owner = false;
        m_data = data;
    }
    void set_owner(bool owner) { m_owner = owner; }
    // Owned storage of at least `count` elements, kept across calls and grown only when a
    // larger count comes.
    void reserve_owned(int count)
    {
        if (count < 0)
            count = 0;
        if (!m_owner || count > m_capacity) {
            T* data = new T[count > 0 ? count : 1];
            set_data(data);
            m_owner = true;
            m_capacity = count;
        }
        m_count = count;
    }
    // Indexes outside the elements read and write the nearest element (an empty view reads
    // a zero element of its own).
    T& operator[](int i)
    {
        if (!m_data || m_count <= 0)
            return m_none;
        return m_data[i < 0 ? 0 : (i >= m_count ? m_count - 1 : i)];
    }
    const T& operator[](int i) const { return const_cast<Array*>(this)->operator[](i); }

private:
    int m_count = 0;
    T* m_data = nullptr;
    bool m_owner = false;
    int m_capacity = 0;
    T m_none = T();
};

// Copies into fixed storage as many elements as both hold.
template <typename T, typename U> inline void copy_elements(T* storage, int size, const Array<U>& from)
{
    const int n = size < from.get_count() ? size : from.get_count();
    for (int i = 0; i < n; ++i)
        storage[i] = from[i];
}

} // namespace ARRAY

namespace STRING {

class String {
public:
    String() {}
    String(const char* text) : m_text(text ? text : "") {}
    const char* c_str() const { return m_text.c_str(); }
    bool operator==(const String& o) const { return m_text == o.m_text; }
    bool operator!=(const String& o) const { return m_text != o.m_text; }
    String operator+(const String& o) const { return String((m_text + o.m_text).c_str()); }
    bool operator<(const String& o) const { return m_text < o.m_text; }
    bool operator<=(const String& o) const { return m_text <= o.m_text; }
    bool operator>(const String& o) const { return m_text > o.m_text; }
    bool operator>=(const String& o) const { return m_text >= o.m_text; }

private:
    std::string m_text;
};

} // namespace STRING

namespace COLOR {

class Spectrum {
public:
    Spectrum() {}
    explicit Spectrum(float s) : m_c{s, s, s} {}
    Spectrum(float r, float g, float b) : m_c{r, g, b} {}
    // The language assigns colours and float3 values to a spectrum and back.
    Spectrum(const MATH::Vector4& c) : m_c{c.x, c.y, c.z} {}
    Spectrum(const MATH::Vector3& c) : m_c{c.x, c.y, c.z} {}
    operator MATH::Vector4() const { return to_vector4(); }
    operator MATH::Vector3() const { return to_vector3(); }
    MATH::Vector4 to_vector4() const { return MATH::Vector4(m_c[0], m_c[1], m_c[2], 1.0f); }
    MATH::Vector3 to_vector3() const { return MATH::Vector3(m_c[0], m_c[1], m_c[2]); }
    MATH::Vector2 to_vector2() const { return MATH::Vector2(m_c[0], m_c[1]); }
    float operator[](int i) const { return m_c[i < 0 ? 0 : (i > 2 ? 2 : i)]; }
    float& operator[](int i) { return m_c[i < 0 ? 0 : (i > 2 ? 2 : i)]; }
    Spectrum operator*(const Spectrum& o) const { return Spectrum(m_c[0] * o.m_c[0], m_c[1] * o.m_c[1], m_c[2] * o.m_c[2]); }
    Spectrum operator*(float s) const { return Spectrum(m_c[0] * s, m_c[1] * s, m_c[2] * s); }
    Spectrum operator+(const Spectrum& o) const { return Spectrum(m_c[0] + o.m_c[0], m_c[1] + o.m_c[1], m_c[2] + o.m_c[2]); }
    Spectrum& operator+=(const Spectrum& o) { return *this = *this + o; }

private:
    float m_c[3] = {0.0f, 0.0f, 0.0f};
};

// A colour meets a spectrum in its red, green and blue and gives a spectrum; assigned back
// into a colour, the colour's alpha stays.
#define QV_KVD_COLOUR_SPECTRUM(OP, AOP)                                                   \
    inline Spectrum operator OP(const MATH::Vector4& c, const Spectrum& s)               \
    {                                                                                     \
        return Spectrum(c.x OP s[0], c.y OP s[1], c.z OP s[2]);                           \
    }                                                                                     \
    inline Spectrum operator OP(const Spectrum& s, const MATH::Vector4& c)               \
    {                                                                                     \
        return Spectrum(s[0] OP c.x, s[1] OP c.y, s[2] OP c.z);                           \
    }                                                                                     \
    inline MATH::Vector4& operator AOP(MATH::Vector4& c, const Spectrum& s)              \
    {                                                                                     \
        return c = MATH::Vector4(c.x OP s[0], c.y OP s[1], c.z OP s[2], c.w);             \
    }                                                                                     \
    inline Spectrum& operator AOP(Spectrum& s, const MATH::Vector4& c) { return s = s OP c; }
QV_KVD_COLOUR_SPECTRUM(+, +=)
QV_KVD_COLOUR_SPECTRUM(-, -=)
QV_KVD_COLOUR_SPECTRUM(*, *=)
QV_KVD_COLOUR_SPECTRUM(/, /=)
#undef QV_KVD_COLOUR_SPECTRUM

inline Spectrum operator-(const Spectrum& a, const Spectrum& b) { return Spectrum(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
inline Spectrum operator/(const Spectrum& a, const Spectrum& b) { return Spectrum(a[0] / b[0], a[1] / b[1], a[2] / b[2]); }
inline Spectrum operator-(const Spectrum& a, float s) { return a - Spectrum(s); }
inline Spectrum operator-(float s, const Spectrum& a) { return Spectrum(s) - a; }
inline Spectrum operator*(float s, const Spectrum& a) { return a * s; }
inline Spectrum operator/(const Spectrum& a, float s) { return a / Spectrum(s); }
inline Spectrum operator-(const Spectrum& a) { return Spectrum(-a[0], -a[1], -a[2]); }
inline Spectrum operator+(const Spectrum& a) { return a; }
inline Spectrum& operator-=(Spectrum& a, const Spectrum& b) { return a = a - b; }
inline Spectrum& operator*=(Spectrum& a, const Spectrum& b) { return a = a * b; }
inline Spectrum& operator/=(Spectrum& a, const Spectrum& b) { return a = a / b; }
inline Spectrum& operator*=(Spectrum& a, float s) { return a = a * s; }
inline Spectrum& operator/=(Spectrum& a, float s) { return a = a / s; }
inline bool operator==(const Spectrum& a, const Spectrum& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
inline bool operator!=(const Spectrum& a, const Spectrum& b) { return !(a == b); }

// The library's functions on a spectrum are those on its three components; a scalar operand
// is spread over them. Each is a plain function, so that it is chosen over the templates of
// the scalar and vector forms.
#define QV_KVD_SPECTRUM_UNARY(NAME) \
    inline Spectrum NAME(const Spectrum& s) { return Spectrum(MATH::NAME(s.to_vector3())); }
QV_KVD_SPECTRUM_UNARY(abs)
QV_KVD_SPECTRUM_UNARY(sign)
QV_KVD_SPECTRUM_UNARY(acos)
QV_KVD_SPECTRUM_UNARY(asin)
QV_KVD_SPECTRUM_UNARY(atan)
QV_KVD_SPECTRUM_UNARY(ceil)
QV_KVD_SPECTRUM_UNARY(cos)
QV_KVD_SPECTRUM_UNARY(degrees)
QV_KVD_SPECTRUM_UNARY(exp)
QV_KVD_SPECTRUM_UNARY(exp2)
QV_KVD_SPECTRUM_UNARY(floor)
QV_KVD_SPECTRUM_UNARY(frac)
QV_KVD_SPECTRUM_UNARY(log)
QV_KVD_SPECTRUM_UNARY(log2)
QV_KVD_SPECTRUM_UNARY(log10)
QV_KVD_SPECTRUM_UNARY(radians)
QV_KVD_SPECTRUM_UNARY(round)
QV_KVD_SPECTRUM_UNARY(rsqrt)
QV_KVD_SPECTRUM_UNARY(saturate)
QV_KVD_SPECTRUM_UNARY(sin)
QV_KVD_SPECTRUM_UNARY(sqrt)
QV_KVD_SPECTRUM_UNARY(tan)
#undef QV_KVD_SPECTRUM_UNARY
#define QV_KVD_SPECTRUM_BINARY(NAME)                                                      \
    inline Spectrum NAME(const Spectrum& a, const Spectrum& b)                            \
    {                                                                                     \
        return Spectrum(MATH::NAME(a.to_vector3(), b.to_vector3()));                      \
    }                                                                                     \
    inline Spectrum NAME(const Spectrum& a, float b) { return NAME(a, Spectrum(b)); }
QV_KVD_SPECTRUM_BINARY(min)
QV_KVD_SPECTRUM_BINARY(max)
QV_KVD_SPECTRUM_BINARY(atan2)
QV_KVD_SPECTRUM_BINARY(fmod)
QV_KVD_SPECTRUM_BINARY(pow)
QV_KVD_SPECTRUM_BINARY(step)
#undef QV_KVD_SPECTRUM_BINARY
inline Spectrum clamp(const Spectrum& x, const Spectrum& lo, const Spectrum& hi)
{
    return Spectrum(MATH::clamp(x.to_vector3(), lo.to_vector3(), hi.to_vector3()));
}
inline Spectrum clamp(const Spectrum& x, const Spectrum& lo, float hi) { return clamp(x, lo, Spectrum(hi)); }
inline Spectrum clamp(const Spectrum& x, float lo, const Spectrum& hi) { return clamp(x, Spectrum(lo), hi); }
inline Spectrum clamp(const Spectrum& x, float lo, float hi) { return clamp(x, Spectrum(lo), Spectrum(hi)); }
inline Spectrum lerp(const Spectrum& a, const Spectrum& b, const Spectrum& x)
{
    return Spectrum(MATH::lerp(a.to_vector3(), b.to_vector3(), x.to_vector3()));
}
inline Spectrum lerp(const Spectrum& a, const Spectrum& b, float x) { return lerp(a, b, Spectrum(x)); }
inline Spectrum smoothstep(const Spectrum& a, const Spectrum& b, const Spectrum& x)
{
    return Spectrum(MATH::smoothstep(a.to_vector3(), b.to_vector3(), x.to_vector3()));
}
inline Spectrum smoothstep(const Spectrum& a, const Spectrum& b, float x) { return smoothstep(a, b, Spectrum(x)); }
inline bool all(const Spectrum& s) { return s[0] != 0.0f && s[1] != 0.0f && s[2] != 0.0f; }
inline bool any(const Spectrum& s) { return s[0] != 0.0f || s[1] != 0.0f || s[2] != 0.0f; }
inline Spectrum modf(const Spectrum& x, Spectrum& whole)
{
    MATH::Vector3 w;
    const MATH::Vector3 f = MATH::modf(x.to_vector3(), w);
    whole = Spectrum(w);
    return Spectrum(f);
}
inline void sincos(const Spectrum& x, Spectrum& s, Spectrum& c)
{
    s = sin(x);
    c = cos(x);
}

} // namespace COLOR

namespace SOFTSHAD {

using MATH::Vector2;
using MATH::Vector3;
using MATH::Vector4;
using MATH::Matrix3x3f;
using MATH::Matrix4x4f;
using STRING::String;
using COLOR::Spectrum;

typedef std::uint64_t Tag;
typedef std::uint32_t Uint32;
typedef Tag Texture1D_tag;
typedef Tag Texture2D_tag;
typedef Tag Texture3D_tag;
typedef Tag TextureCUBE_tag;
typedef Tag Particle_map_tag;
typedef Tag Light_profile_tag;
typedef Tag Bsdf_tag;

// A shader value: the tag of a shader the runtime can call, 0 for none.
class Shader_tag {
public:
    Shader_tag() {}
    Shader_tag(Tag tag) : m_tag(tag) {}
    operator Tag() const { return m_tag; }
    bool is_valid() const { return m_tag != 0; }

private:
    Tag m_tag = 0;
};

// Runtime codes of value types.
struct Type_code {
    enum Id {
        XXX = 0, BOOL, INT, SCALAR, DSCALAR, TEXTURE1D, TEXTURE2D, TEXTURE3D, TEXTURE_CUBE, SPECTRUM, STRING,
        SHADER, BSDF, VECTOR2B, VECTOR3B, VECTOR4B, VECTOR2I, VECTOR3I, VECTOR4I, VECTOR2, VECTOR3, VECTOR4,
        DVECTOR2, DVECTOR3, DVECTOR4, MATRIX2x2, MATRIX2x3, MATRIX2x4, MATRIX3x2, MATRIX3x3, MATRIX3x4,
        MATRIX4x2, MATRIX4x3, MATRIX4x4, PARTICLEMAP, LIGHTPROFILE, STRUCT, COLOR
    };
};

struct Texture_filter {
    enum Id { FAST = 0, BOX, TRIANGLE, GAUSS, CMITCHELL, CLANCZOS, NONE, DATA };
};

// The state symbols: a value and, where the language has them, its screen-space
// derivatives one and two after it; the texture spaces take one index per set of
// coordinates, their derivatives a thousand and two thousand after them.
struct State_sym {
    enum Id {
        ORG = 0, ORG_DX, ORG_DY, DIR = 3, DIR_DX, DIR_DY, POINT = 6, POINT_DX, POINT_DY,
        NORMAL = 9, NORMAL_DX, NORMAL_DY, NORMAL_GEOM = 12, NORMAL_GEOM_DX, NORMAL_GEOM_DY,
        MOTION = 15, MOTION_DX, MOTION_DY, UV = 18, UV_DX, UV_DY, RASTER = 21, RASTER_DX, RASTER_DY,
        RAY_LENGTH = 24, RAY_LENGTH_DX, RAY_LENGTH_DY, DOT_ND = 28, DOT_ND_DX, DOT_ND_DY,
        BACKSIDE = 32, REFRACTED_IOR = 33, INCIDENT_IOR = 34, IMPORTANCE = 36, VOLUME_INPUT = 38, INSIDE = 41,
        TEXTURE = 1000, TEXTURE_DX = 2000, TEXTURE_DY = 3000,
        TEXTURE_TANGENT = 4000, TEXTURE_TANGENT_DX = 5000, TEXTURE_TANGENT_DY = 6000,
        TEXTURE_BINORMAL = 7000, TEXTURE_BINORMAL_DX = 8000, TEXTURE_BINORMAL_DY = 9000,
        TEXTURE_DU = 10000, TEXTURE_DU_DX = 11000, TEXTURE_DU_DY = 12000,
        TEXTURE_DV = 13000, TEXTURE_DV_DX = 14000, TEXTURE_DV_DY = 15000,
        LIGHT_POINT = 50000, LIGHT_POINT_DX, LIGHT_POINT_DY,
        LIGHT_DIRECTION = 50003, LIGHT_DIRECTION_DX, LIGHT_DIRECTION_DY,
        LIGHT_NORMAL = 50006, LIGHT_NORMAL_DX, LIGHT_NORMAL_DY,
        LIGHT_UV = 50009, LIGHT_UV_DX, LIGHT_UV_DY,
        LIGHT_SPREAD = 50012, LIGHT_TYPE = 50013,
        LIGHT_DOT_NL = 50015, LIGHT_DOT_NL_DX, LIGHT_DOT_NL_DY,
        LIGHT_DISTANCE = 50018, LIGHT_DISTANCE_DX, LIGHT_DISTANCE_DY,
        LIGHT_TO_SURFACE = 50021, LIGHT_TO_SURFACE_DX, LIGHT_TO_SURFACE_DY,
        LIGHT_SPREAD_COS = 50024, LIGHT_DISTANCE_LIMIT = 50025, LIGHT_AREA = 50026,
        LIGHT_TEXTURE = 51000, LIGHT_TEXTURE_DX = 52000, LIGHT_TEXTURE_DY = 53000,
        LIGHT_TEXTURE_TANGENT = 54000, LIGHT_TEXTURE_TANGENT_DX = 55000, LIGHT_TEXTURE_TANGENT_DY = 56000,
        LIGHT_TEXTURE_BINORMAL = 57000, LIGHT_TEXTURE_BINORMAL_DX = 58000, LIGHT_TEXTURE_BINORMAL_DY = 59000,
        LIGHT_TEXTURE_DU = 60000, LIGHT_TEXTURE_DV = 63000
    };
};

struct Frame_sym {
    enum Id {
        ANIMATION_TIME = 0, ANIMATION_FRAME, SHUTTER_TIME, SHUTTER_DURATION, SHUTTER_POSITION, SHUTTER_OPEN,
        SHUTTER_CLOSE, IMAGE_RESOLUTION_X, IMAGE_RESOLUTION_Y, WINDOW_LEFT, WINDOW_RIGHT, WINDOW_TOP, WINDOW_BOTTOM
    };
};

struct Camera_sym {
    enum Id { ORTHOGRAPHIC = 0, FOCAL_LENGTH, APERTURE, ASPECT_RATIO, NEAR_CLIP, FAR_CLIP, CAMERA_OFFSET, DOF_RADIUS, DOF_FOCUS };
};

enum Ray_flags {
    RAY_EYE = 1 << 0, RAY_TRANSPARENT = 1 << 1, RAY_REFLECT = 1 << 2, RAY_REFRACT = 1 << 3, RAY_SHADOW = 1 << 4,
    RAY_OCCLUSION = 1 << 5, RAY_ENVIRONMENT = 1 << 6, RAY_SPECULAR = 1 << 8, RAY_GLOSSY = 1 << 9,
    RAY_DIFFUSE = 1 << 10, RAY_FINALGATHER = 1 << 12, RAY_HULL = 1 << 13, RAY_VOLUME = 1 << 14,
    RAY_LIGHTMAP = 1 << 15
};
inline bool is_ray_dispersal_group(int flags, int group) { return (flags & group) != 0; }
inline bool is_ray_history_group(int flags, int group) { return (flags & group) != 0; }
inline const char* get_ray_type_string(int flags)
{
    static const char* const names[] = {"eye", "transparent", "reflect", "refract", "shadow", "occlusion", "environment"};
    for (int i = 0; i < 7; ++i)
        if (flags & (1 << i))
            return names[i];
    return "";
}
inline const char* get_ray_shader_string(int flags)
{
    return (flags & RAY_SHADOW) ? "shadow" : (flags & RAY_ENVIRONMENT) ? "environment" : "surface";
}
enum Light_type { LIGHT_POINT_TYPE = 0, LIGHT_SPOT_TYPE, LIGHT_DIRECTIONAL_TYPE, LIGHT_AREA_TYPE };
// The words a shader compares the light_type state with.
inline const char* get_light_type_string(Light_type type)
{
    switch (type) {
    case LIGHT_SPOT_TYPE: return "light_spot";
    case LIGHT_DIRECTIONAL_TYPE: return "light_infinite";
    case LIGHT_AREA_TYPE: return "light_planar";
    default: return "light_point";
    }
}

class Log {
public:
    virtual void error(const char* text) = 0;
    virtual void warning(const char* text) = 0;
    virtual void info(const char* text) = 0;
    virtual void progress(const char* text) = 0;

protected:
    virtual ~Log() {}
};

class Camera {
public:
    virtual int get_int(Camera_sym::Id) const { return 0; }
    virtual float get_scalar(Camera_sym::Id) const { return 0.0f; }
    virtual Vector2 get_vector2(Camera_sym::Id) const { return Vector2(); }

protected:
    virtual ~Camera() {}
};

class Frame {
public:
    virtual int get_int(Frame_sym::Id) const { return 0; }
    virtual float get_scalar(Frame_sym::Id) const { return 0.0f; }
    virtual const Camera* get_camera() const = 0;

protected:
    virtual ~Frame() {}
};

// One light as a light loop sees it.
struct Light_sample {
    Vector3 point;
    Vector3 direction;
    float distance = 0.0f;
    float dot_nl = 0.0f;
    Vector4 contribution;
    Vector4 raw_contribution;
    Vector4 shadow;
};

// Numbers from the renderer's sampler for sample loops.
class Sampler {
public:
    // Samples a loop takes; the values of sample k in dimension d.
    virtual int get_count() const { return 1; }
    virtual float get_value(int sample, int dimension) const
    {
        (void)sample;
        (void)dimension;
        return 0.5f;
    }

protected:
    virtual ~Sampler() {}
};

struct Trace_options_struct {
    int m_ray_type = RAY_REFLECT;
    int m_dispersal = RAY_SPECULAR;
};
struct Variable_def {
    Variable_def(const char* name) : m_name(name ? name : "") {}
    Variable_def(const String& name) : m_name(name.c_str()) {}
    Variable_def(State_sym::Id symbol) : m_symbol(symbol) {}
    const char* m_name = "";
    int m_symbol = -1;
};
struct Variable_out_struct {
    Variable_def m_def = Variable_def("");
    Type_code::Id m_type = Type_code::XXX;
    void* m_result = nullptr;
};
struct Variable_out : Variable_out_struct {
    Variable_out(Variable_def def, Type_code::Id type, void* result)
    {
        m_def = def;
        m_type = type;
        m_result = result;
    }
};
struct Variable_in_struct {
    Variable_def m_def = Variable_def("");
    Type_code::Id m_type = Type_code::XXX;
    const void* m_value = nullptr;
};
struct Variable_in : Variable_in_struct {
    Variable_in(Variable_def def, Type_code::Id type, const void* value)
    {
        m_def = def;
        m_type = type;
        m_value = value;
    }
};
struct Gather_result_struct {
    int m_index;
    int m_count;
    Variable_out_struct* m_outputs;
};
inline Gather_result_struct Gather_result(int index, int count, Variable_out_struct* outputs)
{
    return Gather_result_struct{index, count, outputs};
}
struct Shader_io_struct {
    Tag m_shader = 0;
    Variable_in_struct* m_inputs = nullptr;
    int m_inputs_count = 0;
    Variable_out_struct* m_outputs = nullptr;
    int m_outputs_count = 0;
};
struct Data_member {
    Data_member(Uint32 index) : m_index(index) {}
    Data_member(const char* name) : m_name(name ? name : "") {}
    Uint32 m_index = 0;
    const char* m_name = "";
};

} // namespace SOFTSHAD

namespace RDIFF {
struct Ray_diff_base {
    template <typename D> Ray_diff_base(const MATH::Vector3& origin, const MATH::Vector3& direction, const D&)
        : org(origin), dir(direction)
    {
    }
    // The language's Ray(origin, direction).
    Ray_diff_base(const MATH::Vector3& origin, const MATH::Vector3& direction) : org(origin), dir(direction) {}
    // A ray traced with its two differential rays: the runtime follows the footprint of the
    // ray itself.
    Ray_diff_base(const Ray_diff_base& ray, const Ray_diff_base&, const Ray_diff_base&) : org(ray.org), dir(ray.dir) {}
    MATH::Vector3 org;
    MATH::Vector3 dir;
};
} // namespace RDIFF

namespace SOFTSHAD {

using RDIFF::Ray_diff_base;
typedef Ray_diff_base Ray_base;
class Shader_factory;

// A ray and its derivatives along the raster x and y directions (derivatives of the origin and
// of the direction): eighteen packed floats, in the order the renderer keeps them.
struct Ray_diff_struct {
    struct Ray {
        Vector3 org;
        Vector3 dir;
    };
    Ray ray;
    Ray dx;
    Ray dy;
};
static_assert(sizeof(Ray_diff_struct) == 72, "a ray differential is 18 packed floats");

// The options of a traced ray as the runtime's own shaders give them.
struct Trace_ray_options {
    double near_distance = 0.0;
    double far_distance = double(1e36f);
    float importance = 1.0f;
    bool enable_environment = true;
    int ray_type = RAY_REFLECT;
    int ray_dispersal_group = RAY_SPECULAR;
};

// The options of an occlusion query: a cone about the axis (the normal when the axis is zero),
// its half angle in degrees and the exponent of its cosine weighting.
struct Occlusion_options_struct {
    double near_distance = 0.0;
    double far_distance = double(1e36f);
    float importance = 1.0f;
    Vector3 cone_axis;
    float cone_angle = 90.0f;
    float cone_angle_exp = 1.0f;
};

// The shading state of one evaluation. The runtime implements it; every operation has a
// neutral answer here, so an implementation overrides what its renderer supplies.
class State {
public:
    enum Coord_system { COORD_UNDEFINED = -1, COORD_WORLD = 0, COORD_OBJECT, COORD_CAMERA, COORD_RASTER, COORD_LIGHT };
    enum Data_source { INSTANCE_DATA = 0, OBJECT_DATA, PRIMITIVE_DATA, OPTIONS_DATA };
    enum Data_type { SCENE_DATA = 0, SCENE_ATTR_BBOX_MIN, SCENE_ATTR_BBOX_MAX };

    virtual int get_int(State_sym::Id) const { return 0; }
    virtual float get_scalar(State_sym::Id) const { return 0.0f; }
    virtual Vector2 get_vector2(State_sym::Id) const { return Vector2(); }
    virtual Vector3 get_vector3(State_sym::Id) const { return Vector3(); }
    virtual Vector4 get_vector4(State_sym::Id) const { return Vector4(); }
    virtual void set_int(State_sym::Id, int) {}
    virtual void set_scalar(State_sym::Id, float) {}
    virtual void set_vector2(State_sym::Id, const Vector2&) {}
    virtual void set_vector3(State_sym::Id, const Vector3&) {}
    virtual void set_vector4(State_sym::Id, const Vector4&) {}
    virtual Matrix3x3f get_tangent_space(int) const { return Matrix3x3f(Matrix3x3f::IDENTITY_TAG); }
    virtual int get_ray_flags() const { return RAY_EYE; }
    virtual int get_trace_depth(int) const { return 0; }
    virtual const Frame* get_frame() const = 0;
    virtual Log* get_log() const = 0;
    virtual Sampler* get_sampler() const = 0;

    // Transforms between spaces, row-major.
    virtual Matrix4x4f get_transform(int from, int to) const
    {
        (void)from;
        (void)to;
        return Matrix4x4f(Matrix4x4f::IDENTITY_TAG);
    }
#define QV_KVD_SPACE(FROM, TO, A, B) \
    Matrix4x4f get_##FROM##_to_##TO() const { return get_transform(A, B); }
#define QV_KVD_SPACES(FROM, A)                                                              \
    QV_KVD_SPACE(FROM, internal, A, COORD_WORLD) QV_KVD_SPACE(FROM, world, A, COORD_WORLD) \
    QV_KVD_SPACE(FROM, object, A, COORD_OBJECT) QV_KVD_SPACE(FROM, camera, A, COORD_CAMERA) \
    QV_KVD_SPACE(FROM, raster, A, COORD_RASTER)
    QV_KVD_SPACES(internal, COORD_WORLD)
    QV_KVD_SPACES(world, COORD_WORLD)
    QV_KVD_SPACES(object, COORD_OBJECT)
    QV_KVD_SPACES(camera, COORD_CAMERA)
    QV_KVD_SPACES(raster, COORD_RASTER)
    QV_KVD_SPACE(light, internal, COORD_LIGHT, COORD_WORLD)
#undef QV_KVD_SPACES
#undef QV_KVD_SPACE
    // Internal space is world space.
    int get_internal_coordsystem() const { return COORD_WORLD; }
    int get_coordsystem(const String& name) const
    {
        const std::string n = name.c_str();
        return n == "world" || n == "internal" ? COORD_WORLD : n == "object" ? COORD_OBJECT
               : n == "camera" ? COORD_CAMERA : n == "raster" ? COORD_RASTER : n == "light" ? COORD_LIGHT
                                                                                            : COORD_UNDEFINED;
    }
    Vector3 transform_point(int from, int to, const Vector3& p) const
    {
        const Vector4 r = get_transform(from, to) * Vector4(p, 1.0f);
        return r.w != 0.0f ? Vector3(r.x / r.w, r.y / r.w, r.z / r.w) : Vector3(r);
    }
    Vector3 transform_vector(int from, int to, const Vector3& v) const
    {
        return Vector3(get_transform(from, to) * Vector4(v, 0.0f));
    }
    Vector3 transform_normal(int from, int to, const Vector3& n) const
    {
        // Normals go with the inverse transpose: the transform back, transposed.
        return Vector3(Vector4(n, 0.0f) * get_transform(to, from));
    }

    virtual Vector4 tex1D(Tag, float) { return Vector4(); }
    virtual Vector4 tex2D(Tag, const Vector2&) { return Vector4(); }
    virtual Vector4 tex3D(Tag, const Vector3&) { return Vector4(); }
    virtual Vector4 texCUBE(Tag, const Vector3&) { return Vector4(); }
    // The language's lookups at double or half precision, and those given the coordinate's
    // derivatives: the lookup above at the single-precision coordinate, filtered as the
    // runtime filters that one.
    template <typename T> Vector4 tex2D(Tag t, const MATH::Vec<T, 2>& c) { return tex2D(t, Vector2(c)); }
    template <typename T> Vector4 tex3D(Tag t, const MATH::Vec<T, 3>& c) { return tex3D(t, Vector3(c)); }
    template <typename T> Vector4 texCUBE(Tag t, const MATH::Vec<T, 3>& c) { return texCUBE(t, Vector3(c)); }
    template <typename C> Vector4 tex1D(Tag t, const C& c, const C&, const C&) { return tex1D(t, static_cast<float>(c)); }
    template <typename C> Vector4 tex2D(Tag t, const C& c, const C&, const C&) { return tex2D(t, c); }
    template <typename C> Vector4 tex3D(Tag t, const C& c, const C&, const C&) { return tex3D(t, c); }
    template <typename C> Vector4 texCUBE(Tag t, const C& c, const C&, const C&) { return texCUBE(t, c); }

    // Lights of the current light loop.
    virtual int get_light_count() const { return 0; }
    virtual Light_sample get_light(int) const { return Light_sample(); }
    State* lights() { return this; }
    virtual Vector4 shadowing() { return Vector4(1.0f); }
    virtual float occlusion(...) { return 0.0f; }
    virtual Vector4 irradiance(...) { return Vector4(); }
    virtual Spectrum direct_light(...) { return Spectrum(); }
    virtual Spectrum indirect_light(...) { return Spectrum(); }
    virtual bool trace(const Ray_diff_base&, const Trace_options_struct&, int, Gather_result_struct*) { return false; }
    virtual bool call_shader(Shader_io_struct*) { return false; }
    virtual bool get_shader_parameter(const String&, Type_code::Id, void*) { return false; }
    virtual bool get_ray_data(const char*, Type_code::Id, std::size_t, void*) { return false; }
    virtual void clear_ray_data(const char* = nullptr) {}
    virtual bool exists_scene_data(Data_source) const { return false; }
    virtual Spectrum lookup_light_profile(...) { return Spectrum(); }

protected:
    virtual ~State() {}

public:
    // The operations below come after every earlier one, so plug-ins built before them keep
    // their slots.

    // A state handed out by a pool is counted by its holders and goes back at the last
    // release; a caller's own state keeps these neutral.
    virtual void add_ref() {}
    virtual void release() {}
    // The ray that reached the hit with its derivatives; left as it is when there is none.
    virtual void get_ray_diff(Ray_diff_struct*) const {}
    // Light reaching the hit through the components switched on: into each non-null output its
    // part, into `sum` the parts together. Without a renderer nothing is written.
    virtual void direct_light(bool diffuse, bool glossy, bool specular, Spectrum* diffuse_out,
                              Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum)
    {
        (void)diffuse, (void)glossy, (void)specular, (void)diffuse_out, (void)glossy_out, (void)specular_out,
            (void)sum;
    }
    virtual void indirect_light(bool diffuse, bool glossy, bool specular, Spectrum* diffuse_out,
                                Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum)
    {
        (void)diffuse, (void)glossy, (void)specular, (void)diffuse_out, (void)glossy_out, (void)specular_out,
            (void)sum;
    }
    // The occluded share of the cone, 0 (open) to 1 (closed).
    virtual float occlusion(const Occlusion_options_struct&) { return 0.0f; }
    // Traces the ray with its differentials; the outputs asked for in `gather` are filled from
    // what the ray shades. False when nothing was traced.
    virtual bool trace(const Ray_diff_struct&, const Trace_ray_options&, int, Gather_result_struct*) { return false; }
    // A lookup filtered over the footprint the coordinate's derivatives span.
    virtual Vector4 tex2D(Tag texture, const Vector2& c, const Vector2& dx, const Vector2& dy)
    {
        (void)dx, (void)dy;
        return tex2D(texture, c);
    }
    // The width, height and depth of the top level of the texture's image; false, and nothing
    // written, when the runtime has no such image.
    virtual bool get_texture_size(Tag texture, int* width, int* height, int* depth)
    {
        (void)texture, (void)width, (void)height, (void)depth;
        return false;
    }
    // The light profile at the horizontal and vertical angle (radians) as a grey spectrum: the
    // profile's normalised value when `normalized`, else that value in candela. Black for tag 0,
    // a tag that names no profile, or a runtime without a scene.
    virtual Spectrum lookup_light_profile(Light_profile_tag profile, const Vector2& angles, bool normalized = false)
    {
        (void)profile, (void)angles, (void)normalized;
        return Spectrum(0.0f);
    }
    // Without angles no value is looked up: black.
    virtual Spectrum lookup_light_profile(Light_profile_tag profile, bool normalized)
    {
        (void)profile, (void)normalized;
        return Spectrum(0.0f);
    }
};

// Scene data through the state: the default is returned when the scene has none.
template <typename T>
inline bool get_scene_data(State*, State::Data_source, State::Data_type, int, const Data_member*, Type_code::Id, T&)
{
    return false;
}
template <typename T>
inline T scene_data(State*, State::Data_source, State::Data_type, int, const Data_member*, Type_code::Id, const T& deflt)
{
    return deflt;
}

// Parameter values by name, laid out as the language's value blocks.
class Data_block {
public:
    virtual void* get_field(const char* name) = 0;
    virtual void set_result(const char* name) = 0;

protected:
    virtual ~Data_block() {}
};

class Brdf_state;
class Kvd_brdf_adapter;

// Scattering components: reflection, transmission and emission, each diffuse, glossy or
// specular; the two top bits describe the model rather than a component.
enum Scattering_component : unsigned int {
    SCT_RD = 0x1, SCT_RG = 0x2, SCT_RS = 0x4,
    SCT_TD = 0x10, SCT_TG = 0x20, SCT_TS = 0x40,
    SCT_ED = 0x100, SCT_EG = 0x200, SCT_ES = 0x400,
    SCT_NO_GEOMETRY = 0x40000000u,
    SCT_TANGENT_FROM_TEXTURE = 0x80000000u
};
// What the component choosers return when they choose nothing.
const unsigned int NO_COMPONENT = 0xFFFFFFFFu;

// The frames of one hit, around the geometric and around the shading normal, and the
// indices of refraction on both sides (three equal values each).
struct Brdf_geom {
    Vector3 normal_geom, tangent_geom, binormal_geom;
    Vector3 normal, tangent, binormal;
    float ior_inside[3];
    float ior_outside[3];
};
// The host fills this block and a plug-in reads it: eight packed runs of three floats.
static_assert(sizeof(Vector3) == 12 && sizeof(Brdf_geom) == 96 && offsetof(Brdf_geom, normal) == 36 &&
                  offsetof(Brdf_geom, ior_inside) == 72 && offsetof(Brdf_geom, ior_outside) == 84,
              "the hit geometry is 24 packed floats");

// Base of every scattering model: the models of the BSDF library, the simplified Phong model,
// the BSDFs built for generated shaders and the emission of lights. `init` prepares a model
// for one hit; the model keeps its per-hit values in a caller's block of `get_state_size()`
// bytes.
class Brdf {
public:
    // Defined in the runtime library rather than here: a constant with its own
    // initialisation in every plug-in would make each plug-in impossible to unload.
    static const Vector3 VEC_TAN;
    static const Vector3 VEC_BITAN;
    static const Vector3 VEC_UP;
    // The density a sample drawn from a delta component reports, times its choice probability.
    static const float DIRAC_DELTA;

    explicit Brdf(unsigned long state_size = 0, unsigned int components = 0)
        : m_state_size(state_size), m_components(components)
    {
    }
    virtual ~Brdf() {}

    virtual void get_inputs(State*, Brdf_state*) const {}
    virtual void init_state(const State&, const Brdf_geom&, Brdf_state*) const {}
    virtual unsigned int get_components(const Brdf_geom&, const Brdf_state&) const { return m_components; }
    virtual void eval(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, const Vector3& dir_out,
                      Spectrum* value, bool, unsigned int mask) const = 0;
    virtual void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, const Vector3* dirs_out,
                           Spectrum* values, const unsigned int* masks, unsigned int count, bool) const = 0;
    virtual void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, const Vector3* dirs_out,
                           Spectrum* values, unsigned int count, bool, unsigned int mask) const = 0;
    virtual Spectrum eval_hemi(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in,
                               SAMP::Sample_sequence* sequence, unsigned int count, bool,
                               unsigned int mask) const = 0;
    virtual void eval_hemi_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in,
                                SAMP::Sample_sequence** sequences, unsigned int samples, Spectrum* results,
                                const unsigned int* masks, unsigned int count, bool) const = 0;
    virtual float pdf(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, const Vector3& dir_out, bool,
                      unsigned int mask) const = 0;
    virtual void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, const Vector3* dirs_out,
                          float* pdfs, const unsigned int* masks, unsigned int count, bool) const = 0;
    virtual void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, const Vector3* dirs_out,
                          float* pdfs, unsigned int count, bool, unsigned int mask) const = 0;
    virtual unsigned int sample(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, Vector3* dir_out,
                                double* xi, Spectrum* weight, float* pdf, bool, unsigned int mask) const = 0;
    virtual void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, Vector3* dirs_out,
                             double* xi, Spectrum* weights, float* pdfs, unsigned int* sampled,
                             const unsigned int* masks, unsigned int count, bool) const = 0;
    virtual void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3& dir_in, Vector3* dirs_out,
                             double* xi, Spectrum* weights, float* pdfs, unsigned int* sampled,
                             unsigned int count, bool, unsigned int mask) const = 0;

    // Reads the inputs, builds both frames of the hit from the state (a model without
    // geometry gets zero frames), then completes the per-hit block.
    void init(State* state, Brdf_geom* geom, Brdf_state* brdf_state) const
    {
        get_inputs(state, brdf_state);
        if (m_components & SCT_NO_GEOMETRY) {
            geom->normal_geom = geom->tangent_geom = geom->binormal_geom = Vector3(0.0f);
            geom->normal = geom->tangent = geom->binormal = Vector3(0.0f);
        } else {
            const bool inside = state->get_int(State_sym::INSIDE) != 0;
            const Vector3 normal_geom = state->get_vector3(State_sym::NORMAL_GEOM);
            const Vector3 normal = state->get_vector3(State_sym::NORMAL);
            const float ior_in = state->get_scalar(inside ? State_sym::INCIDENT_IOR : State_sym::REFRACTED_IOR);
            const float ior_out = state->get_scalar(inside ? State_sym::REFRACTED_IOR : State_sym::INCIDENT_IOR);
            geom->normal_geom = inside ? -normal_geom : normal_geom;
            geom->normal = inside ? -normal : normal;
            for (int i = 0; i < 3; ++i) {
                geom->ior_inside[i] = ior_in;
                geom->ior_outside[i] = ior_out;
            }
            const Vector3 texture_tangent = (m_components & SCT_TANGENT_FROM_TEXTURE)
                                                ? state->get_vector3(State_sym::TEXTURE_TANGENT)
                                                : Vector3(0.0f);
            // A texture tangent along the normal, or not a number, spans no frame; the
            // normal's own basis stands in for it. The tangent is brought to unit length
            // before the products, and the binormal made square to the normal after them,
            // so that rounding leaves the frame orthonormal.
            Vector3 along = texture_tangent;
            bool spans = normalize_if_finite(&along);
            if (spans) {
                geom->binormal = cross(geom->normal, along);
                geom->binormal = geom->binormal - geom->normal * dot(geom->normal, geom->binormal);
                spans = normalize_if_finite(&geom->binormal);
            }
            if (spans)
                geom->tangent = cross(geom->normal, geom->binormal);
            else
                make_basis(geom->normal, &geom->tangent, &geom->binormal);
            make_basis(geom->normal_geom, &geom->tangent_geom, &geom->binormal_geom);
        }
        init_state(*state, *geom, brdf_state);
    }

    unsigned long get_state_size() const { return m_state_size; }
    unsigned int get_component_flags() const { return m_components; }

    // A tangent across the largest of the normal's first two components, normalised when it
    // has a length, and the binormal completing the frame.
    static void make_basis(const Vector3& n, Vector3* t, Vector3* b)
    {
        *t = std::fabs(n.y) > std::fabs(n.x) ? Vector3(0.0f, -n.z, n.y) : Vector3(n.z, 0.0f, -n.x);
        normalize_if_finite(t);
        *b = cross(*t, n);
    }
    static bool normalize_if_finite(Vector3* v)
    {
        Vector3 u = *v;
        float length2 = dot(u, u);
        // A vector whose square length leaves the normal range of floats (too long to square,
        // or so short that the square loses its precision) is brought into range first.
        if (!(length2 >= 1e-30f && length2 <= 1e30f)) {
            const float m = std::fmax(std::fabs(u.x), std::fmax(std::fabs(u.y), std::fabs(u.z)));
            if (!(m > 0.0f) || !std::isfinite(m))
                return false;
            u = Vector3(u.x / m, u.y / m, u.z / m);
            length2 = dot(u, u);
        }
        const float reciprocal = 1.0f / std::sqrt(length2);
        if (!std::isfinite(reciprocal))
            return false;
        *v = u * reciprocal;
        return true;
    }

protected:
    void set_component_flags(unsigned int components) { m_components = components; }
    void set_state_size(unsigned long state_size) { m_state_size = state_size; }

private:
    unsigned long m_state_size;
    unsigned int m_components;
};

class Shader_system {
public:
    // A new BSDF of the built-in model `id`, which takes over the adapter; null (the adapter
    // left with the caller) when the runtime offers no such model.
    virtual Brdf* get_builtin_brdf(unsigned int id, Kvd_brdf_adapter* adapter) = 0;
    virtual void release_builtin_brdf(Brdf* brdf) = 0;

protected:
    virtual ~Shader_system() {}
};

// What a texture is, for the `texture.member` expressions: valid for any tag but 0, with the
// sizes of the top level of its image (0 when it has none).
class Texture_info {
public:
    explicit Texture_info(Tag tag, int width = 0, int height = 0, int depth = 0)
        : m_tag(tag), m_width(width), m_height(height), m_depth(depth)
    {
    }
    bool is_valid() const { return m_tag != 0; }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    int get_depth() const { return m_depth; }

private:
    Tag m_tag;
    int m_width;
    int m_height;
    int m_depth;
};
class Texture_info_access {
public:
    explicit Texture_info_access(const Texture_info& info) : m_info(info) {}
    const Texture_info* operator->() const { return &m_info; }

private:
    Texture_info m_info;
};

// A texture sampler: a texture looked up at a coordinate through the state.
template <int Kind, typename Coord, typename Result> class Texture_sampler {
public:
    Texture_sampler() {}
    Texture_sampler(State* state, Tag texture, const Coord& coordinate = Coord(), int filter = 0)
        : m_state(state), m_texture(texture), m_coordinate(coordinate), m_filter(filter)
    {
    }
    Result lookup(const Coord& c) const { return convert(fetch(c)); }
    Result lookup() const { return lookup(m_coordinate); }

private:
    Vector4 fetch(float c) const { return m_state ? m_state->tex1D(m_texture, c) : Vector4(); }
    Vector4 fetch(const Vector2& c) const { return m_state ? m_state->tex2D(m_texture, c) : Vector4(); }
    Vector4 fetch(const Vector3& c) const
    {
        return m_state ? (Kind == 3 ? m_state->tex3D(m_texture, c) : m_state->texCUBE(m_texture, c)) : Vector4();
    }
    template <typename C> Vector4 fetch(const C& c) const { return fetch(Vector3(c)); }
    static Result convert(const Vector4& v) { return convert_to(v, static_cast<Result*>(nullptr)); }
    static float convert_to(const Vector4& v, float*) { return v.x; }
    static double convert_to(const Vector4& v, double*) { return v.x; }
    static Spectrum convert_to(const Vector4& v, Spectrum*) { return Spectrum(v); }
    template <typename T, int N> static MATH::Vec<T, N> convert_to(const Vector4& v, MATH::Vec<T, N>*)
    {
        return MATH::Vec<T, N>(v);
    }

    State* m_state = nullptr;
    Tag m_texture = 0;
    Coord m_coordinate = Coord();
    int m_filter = 0;
};
template <typename Sampler_type> class Texture_sampler_access {
public:
    Texture_sampler_access() {}
    Texture_sampler_access(int) {}
    Texture_sampler_access(const Sampler_type& sampler) : m_sampler(sampler) {}
    const Sampler_type* operator->() const { return &m_sampler; }

private:
    Sampler_type m_sampler;
};

class Shader_factory {
public:
    explicit Shader_factory(State* state) : m_state(state) {}
    State* get_state() const { return m_state; }
    Texture_info create_texture_info(Tag tag) const
    {
        int size[3] = {0, 0, 0};
        if (tag != 0 && m_state && !m_state->get_texture_size(tag, &size[0], &size[1], &size[2]))
            size[0] = size[1] = size[2] = 0;
        return Texture_info(tag, size[0], size[1], size[2]);
    }
    const char* get_result_string() const { return "result"; }
    const char* get_transparency_string() const { return "transparency"; }
#define QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, NAME, RESULT)                                                    \
    Texture_sampler<NUMBER, COORD, RESULT> create_##LOWER##_sampler_##NAME(Tag texture, const COORD& c = COORD(),  \
                                                                            int filter = 0) const                  \
    {                                                                                                               \
        return Texture_sampler<NUMBER, COORD, RESULT>(m_state, texture, c, filter);                                 \
    }
#define QV_KVD_SAMPLERS(KIND, LOWER, NUMBER, COORD)                               \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, float, float)                      \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, float2, Vector2)                   \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, float3, Vector3)                   \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, float4, Vector4)                   \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, double, double)                    \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, double2, MATH::Dvector2)           \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, double3, MATH::Dvector3)           \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, double4, MATH::Dvector4)           \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, color, Vector4)                    \
    QV_KVD_SAMPLER(KIND, LOWER, NUMBER, COORD, spectrum, Spectrum)
    QV_KVD_SAMPLERS(Texture1D, texture1D, 1, float)
    QV_KVD_SAMPLERS(Texture2D, texture2D, 2, Vector2)
    QV_KVD_SAMPLERS(Texture3D, texture3D, 3, Vector3)
    QV_KVD_SAMPLERS(TextureCUBE, textureCUBE, 4, Vector3)
#undef QV_KVD_SAMPLERS
#undef QV_KVD_SAMPLER

private:
    State* m_state;
};

#define QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, NAME, RESULT) \
    typedef Texture_sampler_access<Texture_sampler<NUMBER, COORD, RESULT>> KIND##_sampler_##NAME##_access;
#define QV_KVD_SAMPLER_TYPES(KIND, NUMBER, COORD)                          \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, float, float)                 \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, float2, Vector2)              \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, float3, Vector3)              \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, float4, Vector4)              \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, double, double)               \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, double2, MATH::Dvector2)      \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, double3, MATH::Dvector3)      \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, double4, MATH::Dvector4)      \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, color, Vector4)               \
    QV_KVD_SAMPLER_TYPE(KIND, NUMBER, COORD, spectrum, Spectrum)
QV_KVD_SAMPLER_TYPES(Texture1D, 1, float)
QV_KVD_SAMPLER_TYPES(Texture2D, 2, Vector2)
QV_KVD_SAMPLER_TYPES(Texture3D, 3, Vector3)
QV_KVD_SAMPLER_TYPES(TextureCUBE, 4, Vector3)
#undef QV_KVD_SAMPLER_TYPES
#undef QV_KVD_SAMPLER_TYPE

// The factory handed to every generated function: made on first use from the state.
class Factory_access {
public:
    explicit Factory_access(State* state) : m_factory(state) {}
    Shader_factory* operator->() { return &m_factory; }

private:
    Shader_factory m_factory;
};
class Lazy_factory : public Factory_access {
public:
    explicit Lazy_factory(State* state) : Factory_access(state) {}
};

// The lights of the state, one after the other: `while (it) { ...; ++it; }`.
class Light_iterator {
public:
    explicit Light_iterator(Shader_factory* factory) : m_state(factory ? factory->get_state() : nullptr)
    {
        load();
    }
    explicit operator bool() const { return m_state && m_index < m_state->get_light_count(); }
    Light_iterator& operator++()
    {
        ++m_index;
        load();
        return *this;
    }
    Vector3 get_point() const { return m_light.point; }
    Vector3 get_direction() const { return m_light.direction; }
    float get_distance() const { return m_light.distance; }
    float get_dot_nl() const { return m_light.dot_nl; }
    Vector4 get_contribution() const { return m_light.contribution; }
    Vector4 get_raw_contribution() const { return m_light.raw_contribution; }
    Vector4 get_shadow() const { return m_light.shadow; }
    int get_count() const { return m_state ? m_state->get_light_count() : 0; }
    bool get_light_parameter(const String&, Type_code::Id, void*) const { return false; }

private:
    void load()
    {
        if (*this)
            m_light = m_state->get_light(m_index);
    }
    State* m_state;
    int m_index = 0;
    Light_sample m_light;
};

class Light_iterator_options {
public:
    void set_categories(int count, const char* const* categories)
    {
        m_count = count;
        (void)categories;
    }

private:
    int m_count = 0;
};

class Sample_iterator {
public:
    Sample_iterator(Sampler* sampler, int dimension) : m_sampler(sampler), m_dimension(dimension) {}
    bool end() const { return !m_sampler || m_index >= m_sampler->get_count(); }
    void next() { ++m_index; }
    float sample() const { return m_sampler ? m_sampler->get_value(m_index, m_dimension) : 0.0f; }
    Vector2 sample2() const
    {
        return m_sampler ? Vector2(m_sampler->get_value(m_index, m_dimension), m_sampler->get_value(m_index, m_dimension + 1))
                         : Vector2();
    }

private:
    Sampler* m_sampler;
    int m_dimension;
    int m_index = 0;
};

class Trace_options : public Trace_options_struct {
public:
    explicit Trace_options(Shader_factory*) {}
    void set_ray_type(int type) { m_ray_type = type; }
    void set_ray_dispersal_group(int group) { m_dispersal = group; }
    // Whether a ray that hits nothing runs the environment; on unless a shader turns it off.
    void enable_environment(bool on) { m_environment = on; }
    bool is_environment_enabled() const { return m_environment; }
    void set_data(const char*, Type_code::Id, std::size_t, const void*) {}

private:
    bool m_environment = true;
};
class Occlusion_options {};
class Irradiance_options {};

// Base of every generated shader class.
class Shader {
public:
    virtual void main(State* state, Data_block* outputs) = 0;
    virtual void initialize_constant(State*) {}
    virtual void finalize_constant(State*) {}
    virtual void initialize_uniform(State*) {}
    virtual void finalize_uniform(State*) {}
    virtual void release() const = 0;

protected:
    virtual ~Shader() {}
};

// The per-hit block of a BSDF: as many bytes as the BSDF's state size, laid out by the
// model. It has no members and no virtual table, so a layout derived from it starts at the
// first byte of the block.
class Brdf_state {};

// Base of shaders compiled as BRDFs: `main` writes the shader's outputs, evaluated at the
// hit, at the start of the block as the input layout of its built-in model, which the BSDF
// then converts in place into the model's own state.
class Kvd_brdf_adapter {
public:
    virtual void main(State* state, Brdf_state* result) = 0;
    virtual void release() const = 0;

protected:
    virtual ~Kvd_brdf_adapter() {}
};

// The built-in models by the names a shader's brdf_type annotation gives, each a model id of
// the BSDF library and the input layout `<name>_state` its outputs are written into.
enum Builtin_brdf : unsigned int { Kvd_phong = 1 };

// Lambert plus Phong: 11 words, colours as four floats, no padding.
struct Kvd_phong_state : Brdf_state {
    Vector4 bsdf_diffuse_color;
    Vector4 bsdf_glossy_color;
    float bsdf_glossy_shininess;
    float bsdf_diffuse_scalar;
    float bsdf_glossy_scalar;
};
static_assert(sizeof(Kvd_phong_state) == 44 && offsetof(Kvd_phong_state, bsdf_glossy_color) == 16 &&
                  offsetof(Kvd_phong_state, bsdf_glossy_shininess) == 32 &&
                  offsetof(Kvd_phong_state, bsdf_glossy_scalar) == 40,
              "the Phong input block is 11 packed words");

// The plug-in of one compiled software shader.
class Software_shader_plugin : public qv::base::Plugin {
public:
    virtual void register_strings(Shader_system* system) = 0;
    virtual void deregister_strings(Shader_system* system) = 0;
    virtual const char* get_runtime_version() const = 0;
    virtual Shader* new_instance(Shader_system* system, Data_block* inputs) const = 0;
    virtual Brdf* new_brdf_instance(Shader_system* system, Data_block* inputs) const = 0;
    virtual void delete_brdf_instance(Shader_system* system, Brdf* brdf) const = 0;
};

// ---- messages

// Formats a message of a shader: the format text is data, so every conversion is checked
// against the type of its argument; %n and conversions without a fitting argument are
// written as they stand, and vectors print as their components.
namespace detail {

inline void put_text(char* out, std::size_t size, std::size_t& at, const char* text, std::size_t n)
{
    for (std::size_t i = 0; i < n && at + 1 < size; ++i)
        out[at++] = text[i];
}
struct Argument {
    enum Kind { NONE, INTEGER, REAL, TEXT, VECTOR } kind = NONE;
    long long integer = 0;
    double real = 0.0;
    const char* text = nullptr;
    double components[16] = {};
    int count = 0;
};
inline Argument make_argument(bool v) { Argument a; a.kind = Argument::INTEGER; a.integer = v; return a; }
inline Argument make_argument(int v) { Argument a; a.kind = Argument::INTEGER; a.integer = v; return a; }
inline Argument make_argument(unsigned v) { Argument a; a.kind = Argument::INTEGER; a.integer = v; return a; }
inline Argument make_argument(long v) { Argument a; a.kind = Argument::INTEGER; a.integer = v; return a; }
inline Argument make_argument(float v) { Argument a; a.kind = Argument::REAL; a.real = v; return a; }
inline Argument make_argument(double v) { Argument a; a.kind = Argument::REAL; a.real = v; return a; }
inline Argument make_argument(const char* v) { Argument a; a.kind = Argument::TEXT; a.text = v ? v : "(null)"; return a; }
inline Argument make_argument(const String& v) { return make_argument(v.c_str()); }
template <typename T, int N> inline Argument make_argument(const MATH::Vec<T, N>& v)
{
    Argument a;
    a.kind = Argument::VECTOR;
    a.count = N;
    for (int i = 0; i < N; ++i)
        a.components[i] = static_cast<double>(v[i]);
    return a;
}
template <typename T, int R, int C> inline Argument make_argument(const MATH::Mat<T, R, C>& m)
{
    Argument a;
    a.kind = Argument::VECTOR;
    a.count = R * C;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            a.components[r * C + c] = static_cast<double>(m[r][c]);
    return a;
}
template <typename T> inline Argument make_argument(const T&) { return Argument(); }

inline void format(char* out, std::size_t size, const char* format, const Argument* arguments, int count)
{
    std::size_t at = 0;
    int next = 0;
    if (!out || size == 0)
        return;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            put_text(out, size, at, p, 1);
            continue;
        }
        if (p[1] == '%') {
            put_text(out, size, at, "%", 1);
            ++p;
            continue;
        }
        // A conversion: flags, width and precision (digits only, never '*'), an optional
        // length and the letter.
        const char* start = p++;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        while (*p && std::strchr("hlLqjzt", *p))
            ++p;
        const char letter = *p;
        const std::size_t conversion_length = static_cast<std::size_t>(p - start) + (letter ? 1 : 0);
        char conversion[32];
        // The copy may grow by two length letters and its end: what would not fit is text.
        if (!letter || conversion_length + 3 > sizeof conversion || next >= count || letter == 'n' ||
            !std::strchr("diouxXeEfFgGaAcs", letter)) {
            put_text(out, size, at, start, conversion_length);
            if (!letter)
                break;
            continue;
        }
        // The conversion without its length letters, which the argument's own type decides.
        std::size_t k = 0;
        for (const char* q = start; q < p; ++q)
            if (!std::strchr("hlLqjzt", *q))
                conversion[k++] = *q;
        const Argument& a = arguments[next++];
        char piece[512];
        int written = 0;
        auto end_conversion = [&](char final_letter) {
            conversion[k] = final_letter;
            conversion[k + 1] = 0;
        };
        switch (a.kind) {
        case Argument::INTEGER:
            if (std::strchr("diouxXc", letter)) {
                conversion[k] = 'l';
                conversion[k + 1] = 'l';
                conversion[k + 2] = letter == 'c' ? 'd' : letter;
                conversion[k + 3] = 0;
                written = std::snprintf(piece, sizeof piece, conversion, a.integer);
            } else if (letter == 's') {
                written = std::snprintf(piece, sizeof piece, "%lld", a.integer);
            } else {
                end_conversion(letter);
                written = std::snprintf(piece, sizeof piece, conversion, static_cast<double>(a.integer));
            }
            break;
        case Argument::REAL:
            end_conversion(std::strchr("eEfFgGaA", letter) ? letter : 'g');
            written = std::snprintf(piece, sizeof piece, conversion, a.real);
            break;
        case Argument::TEXT:
            if (letter == 's') {
                end_conversion('s');
                written = std::snprintf(piece, sizeof piece, conversion, a.text);
            } else {
                written = std::snprintf(piece, sizeof piece, "%s", a.text);
            }
            break;
        case Argument::VECTOR: {
            std::size_t used = 0;
            for (int i = 0; i < a.count && used + 1 < sizeof piece; ++i) {
                const int n = std::snprintf(piece + used, sizeof piece - used, i ? " %g" : "%g", a.components[i]);
                if (n < 0)
                    break;
                used += static_cast<std::size_t>(n) < sizeof piece - used ? static_cast<std::size_t>(n) : sizeof piece - used - 1;
            }
            written = static_cast<int>(used);
            break;
        }
        default:
            put_text(out, size, at, start, conversion_length);
            continue;
        }
        if (written > 0)
            put_text(out, size, at, piece,
                     static_cast<std::size_t>(written) < sizeof piece ? static_cast<std::size_t>(written) : sizeof piece - 1);
    }
    out[at] = 0;
}

} // namespace detail

template <typename... A> inline void format_log_message(char* out, std::size_t size, const char* format, const A&... a)
{
    const detail::Argument arguments[] = {detail::Argument(), detail::make_argument(a)...};
    detail::format(out, size, format, arguments + 1, static_cast<int>(sizeof...(A)));
}

} // namespace SOFTSHAD

namespace SHADER {
using namespace SOFTSHAD;

// Results handed to a caller's result block of its own size: a value is copied only as far
// as both reach, and read back the same way.
template <typename Target, typename Value> inline void store_result(Target* target, const Value& value)
{
    if (target)
        std::memcpy(static_cast<void*>(target), &value, sizeof(Target) < sizeof(Value) ? sizeof(Target) : sizeof(Value));
}
template <typename Value, typename Source> inline Value load_result(const Source* source)
{
    Value value = Value();
    if (source)
        std::memcpy(static_cast<void*>(&value), source, sizeof(Source) < sizeof(Value) ? sizeof(Source) : sizeof(Value));
    return value;
}
// One factor from a displacement amount of any type: its first component.
template <typename T> inline float displacement_factor(const T& amount) { return static_cast<float>(amount[0]); }
inline float displacement_factor(float amount) { return amount; }
inline float displacement_factor(int amount) { return static_cast<float>(amount); }

using ARRAY::Array;
using ARRAY::copy_elements;

// Component choice of the BSDF models. A model's components come with weights; the choosers
// keep only those in `mask` and pick one by a random number, returning its position or
// NO_COMPONENT. The running sums are formed on the fly in index order, so any number of
// components, all nine flags and repeated ones alike, is chosen without a table to overflow.
inline float component_sum(const float* weights, const unsigned int* components, unsigned int count, unsigned int mask)
{
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        if (components[i] & mask)
            sum += weights[i];
    return sum;
}

// From an ascending cumulative table; `xi` is rescaled into the chosen interval.
inline unsigned int choose_component(const float* cdf, unsigned int count, double* xi)
{
    if (count == 0)
        return NO_COMPONENT;
    if (cdf[0] > *xi) {
        *xi = *xi / cdf[0];
        return 0;
    }
    for (unsigned int i = 1; i < count; ++i)
        if (cdf[i] > *xi) {
            const float width = cdf[i] - cdf[i - 1];
            *xi = (*xi - cdf[i - 1]) / width;
            return i;
        }
    return NO_COMPONENT;
}

// Whether a component of this weight may be drawn at all: a draw's weight is divided by the
// component's share of the sum, and a share so small that the quotient is no float (its density
// then rounds to zero too) has no probability worth a float. Such a component is passed over.
inline bool drawable_share(float weight, float sum)
{
    return weight > 0.0f && std::isfinite(sum / weight);
}

inline unsigned int choose_component(const float* weights, const unsigned int* components, unsigned int count,
                                     double xi, unsigned int mask, float* total)
{
    const float sum = component_sum(weights, components, count, mask);
    *total = sum;
    if (sum == 0.0f)
        return NO_COMPONENT;
    const double x = double(sum) * xi;
    float running = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        if (components[i] & mask) {
            running += weights[i];
            if (double(running) > x && drawable_share(weights[i], sum))
                return i;
        }
    return NO_COMPONENT;
}

// The same, and `xi` is rescaled to a uniform number in [0, 1) within the chosen component,
// for the component's own sampling.
inline unsigned int choose_component_reuse(const float* weights, const unsigned int* components, unsigned int count,
                                           unsigned int mask, double* xi, float* total)
{
    const float sum = component_sum(weights, components, count, mask);
    *total = sum;
    if (sum == 0.0f)
        return NO_COMPONENT;
    *xi = double(sum) * *xi;
    float running = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        if (components[i] & mask) {
            const float before = running;
            running += weights[i];
            if (double(running) > *xi && drawable_share(weights[i], sum)) {
                // Past a component passed over, the number may lie below this one's start.
                const double from_start = (*xi - double(before)) / double(weights[i]);
                const double rescaled = from_start > 0.0 ? from_start : 0.0;
                const double below_one = 0x1.ffffffffffffep-1;
                *xi = rescaled < below_one ? rescaled : below_one;
                return i;
            }
        }
    return NO_COMPONENT;
}

// "RD, RG" for the named flags among `components`; "invalid" for none at all.
inline std::string sct_to_string(unsigned int components)
{
    if (components == 0)
        return "invalid";
    static const struct {
        unsigned int flag;
        const char* name;
    } names[] = {{SCT_RD, "RD"}, {SCT_RG, "RG"}, {SCT_RS, "RS"}, {SCT_TD, "TD"}, {SCT_TG, "TG"},
                 {SCT_TS, "TS"}, {SCT_ED, "ED"}, {SCT_EG, "EG"}, {SCT_ES, "ES"}};
    std::string text;
    for (const auto& entry : names)
        if (components & entry.flag) {
            if (!text.empty())
                text += ", ";
            text += entry.name;
        }
    return text;
}

// Turns the tangent pair about its normal by `angle` radians.
inline void rotate_basis(const Vector3& normal, Vector3* tangent, Vector3* binormal, float angle)
{
    (void)normal;
    const float c = std::cos(angle), s = std::sin(angle);
    const Vector3 t = *tangent, b = *binormal;
    *tangent = t * c + b * s;
    *binormal = b * c - t * s;
}
} // namespace SHADER

} // namespace QV

#endif
