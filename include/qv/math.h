// Small fixed-size math types of the public interface. Their layouts are read and written
// component by component by the configuration registry, bounding-box tests and the
// dictionary, so each type holds exactly its components and nothing else.
#ifndef QV_MATH_H
#define QV_MATH_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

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

// A unit tangent u across n and the binormal v = u x n: u is (0, -n.z, n.y) when |n.y| > |n.x|,
// else (n.z, 0, -n.x), normalised unless its reciprocal length is not finite.
template <typename T>
inline void make_basis(const Vector<T, 3>& n, Vector<T, 3>* u, Vector<T, 3>* v)
{
    *u = std::fabs(n.y) > std::fabs(n.x) ? Vector<T, 3>(T(0), -n.z, n.y) : Vector<T, 3>(n.z, T(0), -n.x);
    u->normalize();
    *v = Vector<T, 3>(u->y * n.z - u->z * n.y, u->z * n.x - u->x * n.z, u->x * n.y - u->y * n.x);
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


// The product of square matrices; with row vectors a * b applies a first.
template <typename T, std::size_t N>
inline Matrix<T, N, N> operator*(const Matrix<T, N, N>& a, const Matrix<T, N, N>& b)
{
    Matrix<T, N, N> c;
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t k = 0; k < N; ++k) {
            T sum = T(0);
            for (std::size_t i = 0; i < N; ++i)
                sum += a(r, i) * b(i, k);
            c(r, k) = sum;
        }
    return c;
}

// The general inverse of a 4 x 4 matrix.
template <typename T>
class Matrix_inverter {
public:
    typedef Matrix<T, 4, 4> Matrix4;

    // Crout decomposition in place with implicit row scaling and partial pivoting; false for
    // a singular matrix.
    static bool lu_decomposition(Matrix4& m, int rows[4])
    {
        T scale[4];
        for (int i = 0; i < 4; ++i) {
            T largest = T(0);
            for (int j = 0; j < 4; ++j)
                largest = std::max(largest, T(std::fabs(m(i, j))));
            if (largest == T(0))
                return false;
            scale[i] = T(1) / largest;
        }
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < j; ++i) {
                T sum = m(i, j);
                for (int k = 0; k < i; ++k)
                    sum -= m(i, k) * m(k, j);
                m(i, j) = sum;
            }
            T best = T(0);
            int pivot = j;
            for (int i = j; i < 4; ++i) {
                T sum = m(i, j);
                for (int k = 0; k < j; ++k)
                    sum -= m(i, k) * m(k, j);
                m(i, j) = sum;
                const T score = scale[i] * T(std::fabs(sum));
                if (score >= best) {
                    best = score;
                    pivot = i;
                }
            }
            if (pivot != j) {
                for (int k = 0; k < 4; ++k)
                    std::swap(m(pivot, k), m(j, k));
                std::swap(scale[pivot], scale[j]);
            }
            rows[j] = pivot;
            if (m(j, j) == T(0))
                return false;
            for (int i = j + 1; i < 4; ++i)
                m(i, j) /= m(j, j);
        }
        return true;
    }

    // False, the matrix unchanged, when it is singular or not finite.
    static bool invert(Matrix4& m)
    {
        Matrix4 lu = m;
        int rows[4];
        if (!lu_decomposition(lu, rows))
            return false;
        Matrix4 result;
        for (int c = 0; c < 4; ++c) {
            T b[4] = {T(0), T(0), T(0), T(0)};
            b[c] = T(1);
            int first = -1;
            for (int i = 0; i < 4; ++i) {
                const int p = rows[i];
                T sum = b[p];
                b[p] = b[i];
                if (first >= 0)
                    for (int k = first; k < i; ++k)
                        sum -= lu(i, k) * b[k];
                else if (sum != T(0))
                    first = i;
                b[i] = sum;
            }
            for (int i = 3; i >= 0; --i) {
                T sum = b[i];
                for (int k = i + 1; k < 4; ++k)
                    sum -= lu(i, k) * b[k];
                b[i] = sum / lu(i, i);
            }
            for (int r = 0; r < 4; ++r)
                result(r, c) = b[r];
        }
        for (std::size_t k = 0; k < 16; ++k)
            if (!std::isfinite(result[k]))
                return false;
        m = result;
        return true;
    }
};

// A = A x B for square matrices: the product is made whole before A is written, so a *= a
// squares a.
template <typename T, std::size_t N>
inline Matrix<T, N, N>& operator*=(Matrix<T, N, N>& a, const Matrix<T, N, N>& right)
{
    a = a * right;
    return a;
}

} // namespace math
} // namespace qv

#endif
