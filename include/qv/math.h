// Small fixed-size math types of the public interface. Their layouts are read and written
// component by component by the configuration registry, bounding-box tests and the
// dictionary, so each type holds exactly its components and nothing else.
#ifndef QV_MATH_H
#define QV_MATH_H

#include <cmath>
#include <cstddef>

namespace qv {
namespace math {

// N components of type T. The sizes the system uses (2, 3 and 4) name their components
// x, y, z and w; other sizes are plain arrays. All sizes index with operator[].
template <typename T, std::size_t N>
struct Vector
{
    T elements[N];

    Vector() : elements() {}
    static constexpr std::size_t size() { return N; }
    T& operator[](std::size_t i) { return elements[i]; }
    const T& operator[](std::size_t i) const { return elements[i]; }
};

template <typename T>
struct Vector<T, 2>
{
    T x, y;

    Vector() : x(), y() {}
    Vector(T x_, T y_) : x(x_), y(y_) {}
    static constexpr std::size_t size() { return 2; }
    T& operator[](std::size_t i) { return i == 0 ? x : y; }
    const T& operator[](std::size_t i) const { return i == 0 ? x : y; }
};

template <typename T>
struct Vector<T, 3>
{
    T x, y, z;

    Vector() : x(), y(), z() {}
    Vector(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    static constexpr std::size_t size() { return 3; }
    T& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // Scales the vector to unit length. A vector whose reciprocal length is not finite (the
    // zero vector, or one with a NaN component) is left as it is and gives false.
    bool normalize()
    {
        const T reciprocal = T(1) / std::sqrt(x * x + y * y + z * z);
        if (!std::isfinite(reciprocal))
            return false;
        x *= reciprocal;
        y *= reciprocal;
        z *= reciprocal;
        return true;
    }
};

// Euclidean length of a three-component vector.
template <typename T>
inline T length(const Vector<T, 3>& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

template <typename T>
struct Vector<T, 4>
{
    T x, y, z, w;

    Vector() : x(), y(), z(), w() {}
    Vector(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    static constexpr std::size_t size() { return 4; }
    T& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const T& operator[](std::size_t i) const
    {
        return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w));
    }
};

template <typename T, std::size_t N>
inline bool operator==(const Vector<T, N>& a, const Vector<T, N>& b)
{
    for (std::size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

template <typename T, std::size_t N>
inline bool operator!=(const Vector<T, N>& a, const Vector<T, N>& b)
{
    return !(a == b);
}

// Axis-aligned box: the minimum corner followed by the maximum corner. Both corners belong
// to the box.
template <typename T, std::size_t DIM>
struct Bbox
{
    Vector<T, DIM> min;
    Vector<T, DIM> max;

    Bbox() = default;
    Bbox(const Vector<T, DIM>& lo, const Vector<T, DIM>& hi) : min(lo), max(hi) {}

    bool contains(const Vector<T, DIM>& p) const
    {
        for (std::size_t i = 0; i < DIM; ++i)
            if (!(min[i] <= p[i] && p[i] <= max[i]))
                return false;
        return true;
    }

    // Union with another box: per axis the smaller minimum and the larger maximum. A NaN in
    // the other box leaves this one's coordinate as it was.
    void insert(const Bbox& other)
    {
        for (std::size_t i = 0; i < DIM; ++i) {
            if (other.min[i] < min[i])
                min[i] = other.min[i];
            if (other.max[i] > max[i])
                max[i] = other.max[i];
        }
    }

    void insert(const Vector<T, DIM>& p)
    {
        for (std::size_t i = 0; i < DIM; ++i) {
            if (p[i] < min[i])
                min[i] = p[i];
            if (p[i] > max[i])
                max[i] = p[i];
        }
    }

    Vector<T, DIM> center() const
    {
        Vector<T, DIM> c;
        for (std::size_t i = 0; i < DIM; ++i)
            c[i] = (min[i] + max[i]) * T(0.5);
        return c;
    }

    // Where a box whose corners move by at most `motion` per unit of time lies at time t; at
    // a negative time the motion's maximum moves the minimum corner and its minimum the
    // maximum corner. A NaN time takes the forward form.
    Bbox add_motionbox(const Bbox& motion, T t) const
    {
        Bbox b;
        const bool backward = t < T(0);
        for (std::size_t i = 0; i < DIM; ++i) {
            b.min[i] = min[i] + t * (backward ? motion.max[i] : motion.min[i]);
            b.max[i] = max[i] + t * (backward ? motion.min[i] : motion.max[i]);
        }
        return b;
    }
};

// Row-major matrix: the element of row i and column j is stored at position COL * i + j.
template <typename T, std::size_t ROW, std::size_t COL>
struct Matrix
{
    T elements[ROW * COL];

    Matrix() : elements() {}
    static constexpr std::size_t rows() { return ROW; }
    static constexpr std::size_t cols() { return COL; }
    T& operator()(std::size_t i, std::size_t j) { return elements[COL * i + j]; }
    const T& operator()(std::size_t i, std::size_t j) const { return elements[COL * i + j]; }
    T& operator[](std::size_t k) { return elements[k]; }
    const T& operator[](std::size_t k) const { return elements[k]; }

    static Matrix identity()
    {
        Matrix m;
        for (std::size_t i = 0; i < ROW && i < COL; ++i)
            m(i, i) = T(1);
        return m;
    }
};

// A = A x B for square matrices, element (i, j) the sum over k of A(i, k) B(k, j). Both sides
// are read whole before A is written, so a *= a squares a.
template <typename T, std::size_t N>
inline Matrix<T, N, N>& operator*=(Matrix<T, N, N>& a, const Matrix<T, N, N>& right)
{
    const Matrix<T, N, N> left = a, b = right;
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) {
            T sum = T(0);
            for (std::size_t k = 0; k < N; ++k)
                sum += left(i, k) * b(k, j);
            a(i, j) = sum;
        }
    return a;
}

} // namespace math
} // namespace qv

#endif
