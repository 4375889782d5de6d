// Shared numeric services: the math module with its tables of unit directions, the packing
// of a direction into a 16-bit code, gradient noise, turbulence, a 48-bit pseudo-random
// generator, the decoding table of shared-exponent colours and a few helpers.
//
// The direction tables exist while the math module runs; hold a handle on it
// (QV::SYSTEM::Access_module<QV::MATH::Math_module>) while reading them through
// Math_module::s_module_ptr. Noise and random numbers need no module.
#ifndef BASE_MATH_MATH_MODULE_H
#define BASE_MATH_MATH_MODULE_H

#include "base/math/noise.h"
#include "base/system/module.h"

#include <qv/math.h>

namespace QV {
namespace MATH {

typedef qv::math::Vector<float, 2> Vector2f;
typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Vector<float, 4> Vector4f;
typedef qv::math::Matrix<float, 4, 4> Matrix4x4f;
typedef qv::math::Matrix<double, 4, 4> Matrix4x4d;

// --- math module ----------------------------------------------------------------------

class Math_module : public SYSTEM::IModule {
public:
    // Entries of the 16-bit direction table (high byte theta index, low byte phi index).
    static const unsigned int DIRECTION_COUNT = 65536;
    // Entries of the 8-bit direction table (high nibble theta, low nibble phi).
    static const unsigned int SMALL_DIRECTION_COUNT = 256;
    // Level tables exist for levels 1 to MAX_LEVEL; level L holds 2^L entries.
    static const unsigned int MAX_LEVEL = 16;

    Math_module();
    ~Math_module() override;

    Math_module(const Math_module&) = delete;
    Math_module& operator=(const Math_module&) = delete;

    // Starts the module through the registry ("MATH", id 35) and returns its entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Seeds the random generator as random_init() does. The direction tables are the process's
    // one copy, built when first read.
    bool init();
    // The module answers null for the level tables until the next init.
    void exit();

    // The direction for a packed 16-bit code.
    const Vector3f& decode(unsigned short code) const { return get_direction_table()[code]; }
    // The 65536-entry table indexed by a 16-bit direction code.
    const Vector3f* get_direction_table() const;
    // The 256-entry table indexed by an 8-bit direction code.
    const Vector3f* get_small_direction_table() const;
    // The 2^level entries of a level table (levels 2 to 16 are filled, level 1 is not);
    // null for a level outside 1 to 16 or while the module is not initialised.
    const Vector3f* get_level_table(unsigned int level) const;

    // The running module, or null.
    static Math_module* s_module_ptr;

    static const Matrix4x4f s_matrix4x4f_unit;
    static const Matrix4x4d s_matrix4x4d_unit;
    static const Matrix4x4f s_matrix4x4f_null;
    static const Matrix4x4d s_matrix4x4d_null;

private:
    bool m_running;
};

// --- directions -----------------------------------------------------------------------

// Packs a unit direction into a 16-bit code: theta index (0 at +z) in the high byte, phi
// index in the low byte. Math_module::decode gives the centre of the code's cell back.
void to_packed_vector(const Vector3f& direction, unsigned short* code);
unsigned short to_packed_vector(const Vector3f& direction);
// The centre of a packed code's cell, as Math_module::decode gives it, for readers that hold
// no module handle: the table is the process's one copy and needs no running module.
const Vector3f& from_packed_vector(unsigned short code);

// --- gradient noise -------------------------------------------------------------------

// Improved gradient noise over a permutation table of 512 bytes (the second half repeats
// the first).
class Noise {
public:
    // The default permutation.
    Noise();
    // The default permutation, then reshuffled with `seed`.
    explicit Noise(unsigned int seed);
    ~Noise() {}

    // Swaps every entry i with entry (i + k) mod 256, k derived from `seed`.
    void reshuffle_permutation_table(unsigned int seed);

    // Noise at p. When `tiled`, the upper corner index of each cell wraps with `period`.
    float get(const Vector3f& p, unsigned int period = 0, bool tiled = false) const;
    float get(const Vector4f& p, unsigned int period = 0, bool tiled = false) const;

    const unsigned char* get_permutation_table() const { return m_permutation; }

    static float gradient(int hash, float x, float y, float z);
    static float gradient(int hash, float x, float y, float z, float w);
    // a mod b, with negative a mapped as ((b - 1) * -a) mod b. A period of 0 wraps nothing
    // and gives a back.
    static int tile_mod(int a, unsigned int b);

private:
    unsigned char m_permutation[512];
};

// The 256-entry default permutation.
extern const unsigned char g_permutation[256];

// --- pseudo-random numbers (the drand48 generator) ------------------------------------

// Advances the 48-bit state (low word first) and returns it as a double in [0, 1).
double erandom(unsigned short state[3]);
// Resets the process-wide state to 0x330E, 0xABCD, 0x1234.
void random_init();
// Sets the process-wide state to 0x330E and the low and high 16 bits of `seed`.
void srandom(unsigned int seed);
// erandom() on the process-wide state. Not synchronised.
double random();
// The process-wide state, low word first.
extern unsigned short random_seed[3];

// --- shared-exponent colours ----------------------------------------------------------

// Entry 0 is 0, entry e is 2^(e - 136): a channel decodes as mantissa x entry[exponent].
extern float s_rgbe_powers[256];

// --- helpers --------------------------------------------------------------------------

// The smaller of x and the largest double below 1 that keeps a margin of one unit
// (1 - 2^-52).
double min_lower_1(double x);

} // namespace MATH
} // namespace QV

#endif
