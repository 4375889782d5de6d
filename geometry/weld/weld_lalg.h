// The 2 x 2 linear algebra of the quadric representative: a linear operator on 2-vectors and
// its LU decomposition with partial pivoting.
#ifndef GEOMETRY_WELD_WELD_LALG_H
#define GEOMETRY_WELD_WELD_LALG_H

#include <array>
#include <cstdint>

namespace QV {
namespace LALG {

typedef std::array<double, 2> Static_vector2;
typedef std::array<std::array<double, 2>, 2> Static_square_matrix2;

// y = A x. A derived operator overrides apply or apply_add (or both); each default goes
// through the other.
class Operator {
public:
    virtual ~Operator() = default;
    virtual void apply(const Static_vector2& x, Static_vector2& y) const;
    virtual void apply_add(const Static_vector2& x, Static_vector2& y) const;

protected:
    mutable bool m_in_apply_add = false;
    mutable bool m_in_apply = false;
};

class LU_decomposition : public Operator {
public:
    explicit LU_decomposition(const Static_square_matrix2& h);
    // Solves h x = b with the stored factors; only meaningful when the decomposition is valid.
    void apply(const Static_vector2& b, Static_vector2& x) const override;
    bool is_valid() const { return m_valid; }

private:
    Static_square_matrix2 m_lu;
    std::array<uint32_t, 2> m_permutation{{0, 1}};
    bool m_valid = false;
};

} // namespace LALG
} // namespace QV

#endif
