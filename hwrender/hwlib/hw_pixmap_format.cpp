/*
 * Answers questions about pixel formats from one constant table that is indexed by the enum value.
 * The members of Hw_pixmap_format fetch their row through get_info() and scan its component list
 * on each call, so an object carries nothing but its value. find_hardware_formats() goes the other
 * way, from a description to values, by walking the table twice. find_hardware_format() maps a
 * pixel type through switches and does not consult the table. Failure shows in the result, as an
 * empty list or PIXFMT_UNDEFINED; the log messages only accompany it.
 */
#include "hwrender/hwlib/hw_pixmap_format.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <sstream>

namespace QV {
namespace HWLIB {

namespace {

typedef Component C;
typedef Hw_pixmap_format F;

const C L8{C::BIT8, C::LUMINANCE}, L16{C::BIT16, C::LUMINANCE}, L16F{C::FLOAT16, C::LUMINANCE},
    L32F{C::FLOAT32, C::LUMINANCE};
const C A8{C::BIT8, C::ALPHA}, A16{C::BIT16, C::ALPHA}, A16F{C::FLOAT16, C::ALPHA},
    A32F{C::FLOAT32, C::ALPHA}, A32UI{C::UINT32, C::ALPHA};
const C R8{C::BIT8, C::RED}, R16{C::BIT16, C::RED}, R16F{C::FLOAT16, C::RED},
    R32F{C::FLOAT32, C::RED}, R32UI{C::UINT32, C::RED};
const C G8{C::BIT8, C::GREEN}, G16{C::BIT16, C::GREEN}, G16F{C::FLOAT16, C::GREEN},
    G32F{C::FLOAT32, C::GREEN}, G32UI{C::UINT32, C::GREEN};
const C B8{C::BIT8, C::BLUE}, B16{C::BIT16, C::BLUE}, B16F{C::FLOAT16, C::BLUE},
    B32F{C::FLOAT32, C::BLUE}, B32UI{C::UINT32, C::BLUE};
const C D16{C::BIT16, C::DEPTH}, D24{C::BIT24, C::DEPTH}, D32{C::BIT32, C::DEPTH},
    D32F{C::FLOAT32, C::DEPTH};
const C S1{C::BIT1, C::STENCIL}, S4{C::BIT4, C::STENCIL}, S8{C::BIT8, C::STENCIL},
    S16{C::BIT16, C::STENCIL};
// Padding between depth and stencil: it matches no colour, depth or stencil intent but still
// counts 24 bits, so D32F_X24S8 comes to 32 + 24 + 8 = 64 bits per pixel.
const C X24{C::BIT24, C::FILLER};
// The single component of a block-compressed format. Its type adds 0 bits and its intent is
// FILLER, so asking a compressed format for ALPHA or RED answers false, even for RGBA_DXTC5.
const C CMP{C::NONE, C::FILLER};

// Rows must stand in the order of Hw_pixmap_format_enum, since the value is the index. A row left
// out would shift the later formats and leave the last one with a null name, without a compile
// error. Components are listed in the order the name gives them, and the searches compare them
// place by place: R8G8B8 and B8G8R8 are different formats.
const F::Info infos[PIXFMT_COUNT] = {
    {"", {}, F::INTENT_NONE, F::UNCOMPRESSED},
    {"A8", {A8}, F::COLOR, F::UNCOMPRESSED},
    {"A16", {A16}, F::COLOR, F::UNCOMPRESSED},
    {"A16F", {A16F}, F::COLOR, F::UNCOMPRESSED},
    {"A32F", {A32F}, F::COLOR, F::UNCOMPRESSED},
    {"L8", {L8}, F::COLOR, F::UNCOMPRESSED},
    {"L16", {L16}, F::COLOR, F::UNCOMPRESSED},
    {"L16F", {L16F}, F::COLOR, F::UNCOMPRESSED},
    {"L32F", {L32F}, F::COLOR, F::UNCOMPRESSED},
    {"R8", {R8}, F::COLOR, F::UNCOMPRESSED},
    {"R16", {R16}, F::COLOR, F::UNCOMPRESSED},
    {"R16F", {R16F}, F::COLOR, F::UNCOMPRESSED},
    {"R32F", {R32F}, F::COLOR, F::UNCOMPRESSED},
    {"L16A16", {L16, A16}, F::COLOR, F::UNCOMPRESSED},
    {"L16A16F", {L16F, A16F}, F::COLOR, F::UNCOMPRESSED},
    {"L32A32F", {L32F, A32F}, F::COLOR, F::UNCOMPRESSED},
    {"R8G8", {R8, G8}, F::COLOR, F::UNCOMPRESSED},
    {"R16G16", {R16, G16}, F::COLOR, F::UNCOMPRESSED},
    {"R16G16F", {R16F, G16F}, F::COLOR, F::UNCOMPRESSED},
    {"R32G32F", {R32F, G32F}, F::COLOR, F::UNCOMPRESSED},
    {"R8G8B8", {R8, G8, B8}, F::COLOR, F::UNCOMPRESSED},
    {"B8G8R8", {B8, G8, R8}, F::COLOR, F::UNCOMPRESSED},
    {"R16G16B16", {R16, G16, B16}, F::COLOR, F::UNCOMPRESSED},
    {"R16G16B16F", {R16F, G16F, B16F}, F::COLOR, F::UNCOMPRESSED},
    {"R32G32B32F", {R32F, G32F, B32F}, F::COLOR, F::UNCOMPRESSED},
    {"R8G8B8A8", {R8, G8, B8, A8}, F::COLOR, F::UNCOMPRESSED},
    {"A8B8G8R8", {A8, B8, G8, R8}, F::COLOR, F::UNCOMPRESSED},
    {"B8G8R8A8", {B8, G8, R8, A8}, F::COLOR, F::UNCOMPRESSED},
    {"R16G16B16A16", {R16, G16, B16, A16}, F::COLOR, F::UNCOMPRESSED},
    {"R16G16B16A16F", {R16F, G16F, B16F, A16F}, F::COLOR, F::UNCOMPRESSED},
    {"R32G32B32A32F", {R32F, G32F, B32F, A32F}, F::COLOR, F::UNCOMPRESSED},
    {"R32G32B32A32UI", {R32UI, G32UI, B32UI, A32UI}, F::COLOR, F::UNCOMPRESSED},
    {"D16", {D16}, F::DEPTH, F::UNCOMPRESSED},
    {"D24", {D24}, F::DEPTH, F::UNCOMPRESSED},
    {"D32", {D32}, F::DEPTH, F::UNCOMPRESSED},
    {"D32F", {D32F}, F::DEPTH, F::UNCOMPRESSED},
    {"S1", {S1}, F::STENCIL, F::UNCOMPRESSED},
    {"S4", {S4}, F::STENCIL, F::UNCOMPRESSED},
    {"S8", {S8}, F::STENCIL, F::UNCOMPRESSED},
    {"S16", {S16}, F::STENCIL, F::UNCOMPRESSED},
    {"D24S8", {D24, S8}, F::DEPTH_STENCIL, F::UNCOMPRESSED},
    {"D32F_X24S8", {D32F, X24, S8}, F::DEPTH_STENCIL, F::UNCOMPRESSED},
    {"RGB_DXTC1", {CMP}, F::COLOR, F::DXT1},
    {"RGBA_DXTC1", {CMP}, F::COLOR, F::DXT1},
    {"RGBA_DXTC3", {CMP}, F::COLOR, F::DXT3},
    {"RGBA_DXTC5", {CMP}, F::COLOR, F::DXT5},
};

} // namespace

const Hw_pixmap_format::Info& Hw_pixmap_format::get_info() const
{
    // Compared as a signed int, so negative values fall back to row 0 as well. The returned
    // reference points into the static table, and callers may keep it without copying.
    const int v = int(m_value);
    return infos[v > 0 && v < PIXFMT_COUNT ? v : 0];
}

bool Hw_pixmap_format::has_component_of_type(Component::Type type) const
{
    for (const Component& c : get_info().components)
        if (c.type == type)
            return true;
    return false;
}

bool Hw_pixmap_format::has_component_of_intent(Component::Intent intent) const
{
    for (const Component& c : get_info().components)
        if (c.intent == intent)
            return true;
    return false;
}

int Hw_pixmap_format::get_bits_per_pixel() const
{
    // Bits of the component types in their order: none, 1, 4, 8, 16, 24, 32, 16F, 32F, 32UI.
    static const int bits[] = {0, 1, 4, 8, 16, 24, 32, 16, 32, 32};
    // Indexed by the numeric value of Component::Type, so a new type needs an entry here and a
    // wider range check below. B8G8R8A8 gives 4 * 8 = 32.
    int sum = 0;
    for (const Component& c : get_info().components)
        sum += c.type >= 0 && c.type <= Component::UINT32 ? bits[c.type] : 0;
    return sum;
}

bool Hw_pixmap_format::has_one_component_type() const
{
    const std::vector<Component>& c = get_info().components;
    // Starting at 1 keeps an empty list from touching c[0]. Types are compared, not sizes: D24S8
    // fails, while each single-component format passes.
    for (std::size_t i = 1; i < c.size(); ++i)
        if (c[i].type != c[0].type)
            return false;
    return true;
}

bool Hw_pixmap_format::is_luminance() const
{
    // Luminance with alpha counts too, such as L16A16.
    return has_component_of_intent(Component::LUMINANCE);
}

const char* pixmap_format_name(int value)
{
    return infos[value > 0 && value < PIXFMT_COUNT ? value : 0].name;
}

namespace {

void debug(const char* text)
{
    // Without a log module the message is dropped. The text is passed as an argument, so a percent
    // sign in it is not read as a format.
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_HLIB, LOG::ILogger::REND, "%s", text);
}

} // namespace

std::vector<Hw_pixmap_format_enum> find_hardware_formats(const std::vector<Component>& components,
                                                         Hw_pixmap_format::Intent intent,
                                                         Hw_pixmap_format::Compression compression,
                                                         const std::string& options)
{
    bool component_intent = false, any_intent = false, any_compression = false, more_components = false,
         larger_type = false, any_type = false;
    // Words are split at commas and not trimmed, so a blank after a comma makes the word unknown.
    // Unknown words are logged and skipped, empty ones skipped silently; the search goes on either
    // way.
    std::stringstream words(options);
    for (std::string word; std::getline(words, word, ',');) {
        if (word == "relax_component_intent")
            component_intent = true;
        else if (word == "relax_intent")
            any_intent = true;
        else if (word == "relax_compressed")
            any_compression = true;
        else if (word == "relax_component_number")
            more_components = true;
        else if (word == "relax_component_type_upwards")
            larger_type = true;
        else if (word == "relax_component_type")
            any_type = true;
        else if (!word.empty())
            debug("find_format(): Some option is not recognised.");
    }
    std::vector<Hw_pixmap_format_enum> found;
    // The exact pass runs first so that its hits lead the result. It starts at 1 because row 0 is
    // the undefined format. Several rows can match exactly: the compressed component with COLOR
    // and DXT1 finds both RGB_DXTC1 and RGBA_DXTC1.
    for (int v = 1; v < PIXFMT_COUNT; ++v)
        if (infos[v].intent == intent && infos[v].compression == compression && infos[v].components == components)
            found.push_back(Hw_pixmap_format_enum(v));
    if (found.empty())
        debug("find_format(): No exact matches.");
    // The relaxed pass appends in table order. With no relaxation set it adds nothing, because its
    // test is then the same as the exact one.
    for (int v = 1; v < PIXFMT_COUNT; ++v) {
        const F::Info& info = infos[v];
        // Exact hits satisfy the relaxed test too and would otherwise be listed twice.
        if (std::find(found.begin(), found.end(), Hw_pixmap_format_enum(v)) != found.end())
            continue;
        // Either way the row has at least as many components as were asked for, which keeps
        // info.components[i] in range below.
        const bool count_fits = info.components.size() == components.size() ||
                                (more_components && info.components.size() >= components.size());
        if (!count_fits || (!any_intent && info.intent != intent) || (!any_compression && info.compression != compression))
            continue;
        bool fits = true;
        // Only the leading components are compared. Asking for {R8, G8} as uncompressed COLOR with
        // relax_component_number gives R8G8, then R8G8B8 and R8G8B8A8, but not B8G8R8. An empty
        // request has nothing to compare and fits each row that passed the tests above.
        for (std::size_t i = 0; i < components.size() && fits; ++i) {
            const Component& have = info.components[i];
            const Component& want = components[i];
            // The upward relaxation compares the Type codes, so their order in the enum matters: a
            // wanted BIT8 (3) admits BIT16 (4), FLOAT16 (7) and FLOAT32 (8).
            const bool type_fits = any_type || have.type == want.type || (larger_type && have.type >= want.type);
            fits = type_fits && (component_intent || have.intent == want.intent);
        }
        if (fits)
            found.push_back(Hw_pixmap_format_enum(v));
    }
    // More than one hit is only logged. The whole list is returned and the choice is left to the
    // caller.
    if (found.empty())
        debug("find_format(): No format was found to match.");
    else if (found.size() > 1)
        debug("find_format(): More than one formats were found to match.");
    return found;
}

Hw_pixmap_format_enum find_hardware_format(ATTR::Type_code type, Hw_pixmap_format::Intent intent,
                                           int compression)
{
    // Depth and stencil have uncompressed formats only. With another compression value they pass
    // both blocks and end at the COLOR check as undefined.
    if (intent == Hw_pixmap_format::DEPTH && compression == 0) {
        switch (type) {
        case ATTR::TYPE_INT8: case ATTR::TYPE_INT16: return PIXFMT_D16;
        case ATTR::TYPE_INT32: case ATTR::TYPE_INT64: return PIXFMT_D32;
        default: debug("find_format(): Conversion not possible (depth)."); return PIXFMT_UNDEFINED;
        }
    }
    if (intent == Hw_pixmap_format::STENCIL && compression == 0) {
        switch (type) {
        case ATTR::TYPE_BOOLEAN: return PIXFMT_S1;
        case ATTR::TYPE_INT8: return PIXFMT_S8;
        // S16 is the widest stencil format in the table, so the 32- and 64-bit integer types map
        // to it as well.
        case ATTR::TYPE_INT16: case ATTR::TYPE_INT32: case ATTR::TYPE_INT64: return PIXFMT_S16;
        default: debug("find_format(): Conversion not possible (stencil)."); return PIXFMT_UNDEFINED;
        }
    }
    if (intent != Hw_pixmap_format::COLOR) {
        debug("find_format(): Conversion to formats of this intent is not possible.");
        return PIXFMT_UNDEFINED;
    }
    // A compression of 1 to 3 decides the format before the pixel type is examined; only DXT1
    // distinguishes RGB from the other types. Other values, 0 included, go on to the uncompressed
    // mapping.
    switch (compression) {
    case 1:
        return type == ATTR::TYPE_RGB ? PIXFMT_RGB_DXTC1 : PIXFMT_RGBA_DXTC1;
    case 2:
        return PIXFMT_RGBA_DXTC3;
    case 3:
        return PIXFMT_RGBA_DXTC5;
    default:
        break;
    }
    switch (type) {
    case ATTR::TYPE_INT8: return PIXFMT_L8;
    case ATTR::TYPE_INT16: return PIXFMT_L16;
    case ATTR::TYPE_SCALAR: return PIXFMT_L32F;
    case ATTR::TYPE_VECTOR2: return PIXFMT_L32A32F;
    case ATTR::TYPE_RGB: return PIXFMT_R8G8B8;
    case ATTR::TYPE_RGBA: return PIXFMT_R8G8B8A8;
    case ATTR::TYPE_RGB_16: return PIXFMT_R16G16B16;
    case ATTR::TYPE_RGBA_16: return PIXFMT_R16G16B16A16;
    case ATTR::TYPE_RGB_FP: return PIXFMT_R32G32B32F;
    case ATTR::TYPE_COLOR: return PIXFMT_R32G32B32A32F;
    // This path returns undefined without a log message, unlike the depth and stencil ones, so
    // callers must check the result.
    default: return PIXFMT_UNDEFINED;
    }
}

} // namespace HWLIB
} // namespace QV
