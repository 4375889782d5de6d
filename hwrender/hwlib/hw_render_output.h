// Render outputs as the GPU renderer describes them: one record per image (size, sampling,
// kind, storage and format), its supersampling layout, and the interfaces of a render output
// and of a set of them.
#ifndef HWRENDER_HWLIB_HW_RENDER_OUTPUT_H
#define HWRENDER_HWLIB_HW_RENDER_OUTPUT_H

#include "base/attr/type.h"
#include "hwrender/hwlib/hw_pixmap_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWLIB {

// Render-option filters; FILTER_FAST renders with hardware multisampling instead of
// supersampling.
enum Option_filter { FILTER_BOX = 0, FILTER_TRIANGLE = 1, FILTER_GAUSS = 2, FILTER_MITCHELL = 3,
                     FILTER_LANCZOS = 4, FILTER_FAST = 5 };

struct Hw_render_output_param {
    enum Output_type { COLOR = 0, DEPTH = 1, STENCIL = 2, DEPTH_STENCIL = 3, OTHER = 4, UNSET = -1 };

    int width = -1;
    int height = -1;
    float samples = 1.0f;
    int filter = FILTER_BOX;
    float filter_width = 1.0f;
    int output_type = UNSET;
    int target_kind = -1; // 0 renderbuffer, 1 texture
    Hw_pixmap_format_enum format = PIXFMT_UNDEFINED;
    ATTR::Type_code type_code = ATTR::TYPE_ILLEGAL;
    std::string name;

    // A wrapping sum of hashed fields; the type code does not take part.
    std::int32_t get_signature() const;
    bool is_valid() const;
};

// The wrapping sum of the records' signatures.
std::int32_t signature_sum(const std::vector<Hw_render_output_param>& params);

struct Hw_supersampling {
    int filter = -1;
    float filter_width = -1.0f;
    int total_samples = 0;
    int hardware_samples = 0;
    int width = 0;
    int height = 0;
    int ss_width = 0;
    int ss_height = 0;
    int padded_width = 0;
    int padded_height = 0;
    int border = 0;
    int taps = 0;
    float scale = 0.0f;

    Hw_supersampling() = default;
    // A filter size below 1 or NaN counts as 1, a rate below 1 or NaN as 1.
    Hw_supersampling(int filter, float filter_width, float rate, int width, int height);
    bool operator==(const Hw_supersampling& o) const;
    // The viewport the tile draws into: the render buffer with its border, at least a pixel.
    int viewport_width() const { return padded_width > 0 ? padded_width : (ss_width > 1 ? ss_width : 1); }
    int viewport_height() const { return padded_height > 0 ? padded_height : (ss_height > 1 ? ss_height : 1); }
    // The rendered width of a square image of `size` pixels.
    static int get_ss_size(int filter, float filter_width, float rate, int size);
    // Whether outputs of a pixel type take part in supersampling: the colour-like ones (and no
    // type); depths, vectors, identifiers and shared-exponent colours render once per pixel.
    static bool is_supersampled(int type_code);
};

class Hw_rc;

class Hw_render_output {
public:
    virtual ~Hw_render_output() = default;
    virtual bool create(const Hw_render_output_param& param, Hw_rc* rc) = 0;
    virtual const Hw_render_output_param& get_param() const = 0;
    virtual const Hw_supersampling& get_ss_descriptor() const = 0;
};

// Output names with a running hash of them.
class Output_names : public std::vector<std::string> {
public:
    void push_back(const std::string& name);
    std::uint32_t get_hash() const { return m_hash; }
    // The key of the set in material keys: the running hash of the names.
    std::int32_t get_key() const { return static_cast<std::int32_t>(m_hash); }
    // The names joined by commas.
    std::string get_single_string() const;

private:
    std::uint32_t m_hash = 0;
};

class Hw_render_output_set {
public:
    virtual ~Hw_render_output_set() = default;
    virtual bool create(Hw_rc* rc, const std::string& name) = 0;
    virtual bool create(const std::vector<Hw_render_output_param>& params, Hw_rc* rc,
                        const std::string& name) = 0;
    virtual bool activate(unsigned part) = 0;
    virtual bool deactivate() = 0;
    virtual bool add_output(const Hw_render_output_param& param) = 0;
    virtual int add_output(const Hw_render_output_param& param, int count) = 0;
    virtual bool remove_output(unsigned index) = 0;
    virtual bool remove_all_outputs() = 0;
    virtual Output_names get_output_names(int output_type) const = 0;
    virtual std::shared_ptr<Hw_render_output> operator[](unsigned index) const = 0;
    virtual int get_max_part_outputs(int output_type) const = 0;
    virtual unsigned get_num_parts() const = 0;
    virtual bool is_same_as(const std::vector<Hw_render_output_param>& params) const = 0;
    virtual bool get_image_data(unsigned index, void* destination) = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
