// Hardware pixel formats: what each of the 45 formats holds (components of a type and an
// intent, the format's intent and its compression), and lookups by description.
#ifndef HWRENDER_HWLIB_HW_PIXMAP_FORMAT_H
#define HWRENDER_HWLIB_HW_PIXMAP_FORMAT_H

#include "base/attr/type.h"

#include <string>
#include <vector>

namespace QV {
namespace HWLIB {

enum Hw_pixmap_format_enum {
    PIXFMT_UNDEFINED = 0,
    PIXFMT_A8, PIXFMT_A16, PIXFMT_A16F, PIXFMT_A32F,
    PIXFMT_L8, PIXFMT_L16, PIXFMT_L16F, PIXFMT_L32F,
    PIXFMT_R8, PIXFMT_R16, PIXFMT_R16F, PIXFMT_R32F,
    PIXFMT_L16A16, PIXFMT_L16A16F, PIXFMT_L32A32F,
    PIXFMT_R8G8, PIXFMT_R16G16, PIXFMT_R16G16F, PIXFMT_R32G32F,
    PIXFMT_R8G8B8, PIXFMT_B8G8R8, PIXFMT_R16G16B16, PIXFMT_R16G16B16F, PIXFMT_R32G32B32F,
    PIXFMT_R8G8B8A8, PIXFMT_A8B8G8R8, PIXFMT_B8G8R8A8, PIXFMT_R16G16B16A16,
    PIXFMT_R16G16B16A16F, PIXFMT_R32G32B32A32F, PIXFMT_R32G32B32A32UI,
    PIXFMT_D16, PIXFMT_D24, PIXFMT_D32, PIXFMT_D32F,
    PIXFMT_S1, PIXFMT_S4, PIXFMT_S8, PIXFMT_S16,
    PIXFMT_D24S8, PIXFMT_D32F_X24S8,
    PIXFMT_RGB_DXTC1, PIXFMT_RGBA_DXTC1, PIXFMT_RGBA_DXTC3, PIXFMT_RGBA_DXTC5,
    PIXFMT_COUNT
};

struct Component {
    enum Type { NONE = 0, BIT1 = 1, BIT4 = 2, BIT8 = 3, BIT16 = 4, BIT24 = 5, BIT32 = 6,
                FLOAT16 = 7, FLOAT32 = 8, UINT32 = 9 };
    enum Intent { FILLER = 0, LUMINANCE = 2, RED = 3, GREEN = 4, BLUE = 5, ALPHA = 6,
                  DEPTH = 7, STENCIL = 8 };
    Type type;
    Intent intent;
    bool operator==(const Component& o) const { return type == o.type && intent == o.intent; }
};

class Hw_pixmap_format {
public:
    enum Intent { INTENT_NONE = 0, COLOR = 1, DEPTH = 2, STENCIL = 3, DEPTH_STENCIL = 4 };
    enum Compression { UNCOMPRESSED = 0, DXT1 = 1, DXT3 = 2, DXT5 = 3 };

    struct Info {
        const char* name;
        std::vector<Component> components;
        Intent intent;
        Compression compression;
    };

    explicit Hw_pixmap_format(Hw_pixmap_format_enum value = PIXFMT_UNDEFINED) : m_value(value) {}
    Hw_pixmap_format_enum get_value() const { return m_value; }
    // Values outside the table answer as the undefined format.
    const Info& get_info() const;
    bool has_component_of_type(Component::Type type) const;
    bool has_component_of_intent(Component::Intent intent) const;
    // The sum of the components' sizes; 32-bit unsigned components and fillers count their
    // bits, block-compressed components none.
    int get_bits_per_pixel() const;
    // Whether all components have one type (true for none).
    bool has_one_component_type() const;
    // The seven formats of luminance.
    bool is_luminance() const;

private:
    Hw_pixmap_format_enum m_value;
};

// The name of a format ("" for undefined and values outside the table).
const char* pixmap_format_name(int value);

// The formats with these components (same count, type and intent at each place), the format
// intent and the compression, exact matches first. `options` is a comma-separated list of
// relaxations, each admitting more formats after the exact ones, in table order:
// "relax_component_intent", "relax_intent", "relax_compressed", "relax_component_number" (at
// least as many components; the first ones are compared), "relax_component_type_upwards" (a
// larger component type) and "relax_component_type" (any type).
std::vector<Hw_pixmap_format_enum> find_hardware_formats(const std::vector<Component>& components,
                                                         Hw_pixmap_format::Intent intent,
                                                         Hw_pixmap_format::Compression compression,
                                                         const std::string& options);

// The colour format for a pixel type and a DDS compression (0 none, 1 to 3 DXT1/3/5);
// undefined when the type has no hardware counterpart.
Hw_pixmap_format_enum find_hardware_format(ATTR::Type_code type, Hw_pixmap_format::Intent intent,
                                           int compression);

} // namespace HWLIB
} // namespace QV

#endif
