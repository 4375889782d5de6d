// The pixels a texture statement writes inline as byte strings, collected and turned into a
// one-level image element of the size the statement gives.
#ifndef IMPEXP_QVTEXT_VERBATIM_TEXTURE_H
#define IMPEXP_QVTEXT_VERBATIM_TEXTURE_H

#include "base/attr/type.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
namespace DBIMAGE {
class Image;
}
namespace IMPQV {

class Verbatim_texture_tracker {
public:
    enum Tex_type { COLOR = 0, SCALAR = 1, VECTOR = 2 };
    // Largest pixel block an inline texture may ask for; a few bytes of text must not claim
    // more memory than that.
    static const uint64_t MAX_BYTES = uint64_t(256) << 20;

    Verbatim_texture_tracker(int32_t x, int32_t y, int32_t depth, int kind);
    // The pixel type of a kind and a depth (bytes per component; other than 2 or 4 is 1).
    static ATTR::Type_code retrieve_type(int kind, int32_t depth);
    // The type the image is stored in: the image library keeps no int16 or vector3i pixels,
    // so those are stored as scalar and rgb_16.
    static ATTR::Type_code stored_type(ATTR::Type_code type);
    // False, with the reason, for a size no image is made of.
    bool is_valid(const char** reason) const;
    int32_t get_x_dim() const { return m_x; }
    int32_t get_y_dim() const { return m_y; }
    int32_t get_depth() const { return m_depth; }
    ATTR::Type_code get_type() const { return m_type; }
    // Bytes beyond the image's own are dropped.
    void add_data(const unsigned char* bytes, size_t count);
    const std::vector<unsigned char>& get_buffer() const { return m_data; }
    // Null when the size is not valid. Missing bytes stay 0; the last row given is row 0.
    DBIMAGE::Image* create_image() const;

private:
    int32_t m_x, m_y, m_depth;
    ATTR::Type_code m_type;
    uint64_t m_needed = 0;
    std::vector<unsigned char> m_data;
};

} // namespace IMPQV
} // namespace QV

#endif
