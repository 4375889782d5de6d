/*
 * Formats the text lines that object writers have in common: one per face, and the approximate
 * statements. approximations() unpacks raw attribute records, and append_approximations() combines
 * them with surface or curve names, taking the method's word from technique_word(). The append
 * functions only add to the caller's string, which the caller must write out.
 */
#include "impexp/qvexport/object_lines.h"

#include "impexp/qvexport/value_text.h"

#include <cstring>

namespace QV {
namespace EXPQV {

void append_primitive(const Primitive& primitive, bool tagged, std::string& text, bool* legal)
{
    text += "\t\t\t";
    text += primitive.kind;
    text += "  ";
    // A face without a label keeps both separators, so its kind is followed by four spaces. Face
    // 'p' labelled wood with vertices 0 1 2 gives: p  "wood"  0  1  2.
    if (!primitive.label.empty())
        text += tagged ? primitive.label : "\"" + primitive.label + "\"";
    text += "  ";
    for (uint32_t v : primitive.vertices)
        text += std::to_string(v) + "  ";
    for (const std::vector<uint32_t>& hole : primitive.holes) {
        text += " hole  ";
        for (uint32_t v : hole)
            text += std::to_string(v) + "  ";
    }
    if (!primitive.edge_values.empty()) {
        // Any count other than 3 is taken for a quad, so callers must pass three values, four or
        // none.
        text += primitive.edge_values.size() == 3 ? "crease 7 " : "crease 15 ";
        for (float value : primitive.edge_values)
            text += " " + float_text(value, legal);
    }
    text += "\n";
}

const char* technique_word(uint8_t method)
{
    switch (method) {
    case SCENE::Approx::LENGTH_3D:
        return "length";
    case SCENE::Approx::LENGTH_PIXEL:
        return "view length";
    case SCENE::Approx::DIST_RATIO:
        return "distance ratio";
    default:
        return "parametric";
    }
}

std::vector<Approximation> approximations(const ATTR::Attribute* attribute, Approximation::Thing thing)
{
    std::vector<Approximation> result;
    // The loop below reads two floats at bytes 0 and 4 and the method at byte 8, so smaller
    // records are refused as a whole.
    if (!attribute || attribute->get_type().sizeof_all() < 10)
        return result;
    for (uint32_t i = 0; i < attribute->get_listsize(); ++i) {
        Approximation entry{thing, SCENE::Approx()};
        // Copied bytewise, because the raw value bytes need not be aligned for a float.
        std::memcpy(&entry.record.const_u, attribute->get_values(i), 4);
        std::memcpy(&entry.record.const_v, attribute->get_values(i) + 4, 4);
        std::memcpy(&entry.record.method, attribute->get_values(i) + 8, 1);
        result.push_back(entry);
    }
    return result;
}

void append_approximations(const std::vector<Approximation>& entries, const std::vector<std::string>& surfaces,
                           const std::vector<std::string>& curves, std::string& text)
{
    for (const Approximation& entry : entries) {
        const SCENE::Approx& record = entry.record;
        // Has to select the same methods as the default case of technique_word, or the word and
        // its parameters would disagree.
        const bool parametric = record.method < 1 || record.method > 3;
        std::string parameters;
        const char* thing = "surface ";
        switch (entry.thing) {
        case Approximation::SURFACE:
            parameters = " " + float_text(record.const_u) + (parametric ? " " + float_text(record.const_v) : "");
            break;
        // A parametric level of 2.7 becomes 2. Zero, negative, NaN and values from 4294967296 up
        // become 0, since converting such a float to uint32_t is undefined when it is out of
        // range.
        case Approximation::SUBDIVISION_SURFACE:
            thing = "subdivision surface ";
            // The level is a whole number of steps.
            parameters = " " + (parametric ? std::to_string(record.const_u > 0 && record.const_u < 4294967296.0f
                                                                 ? uint32_t(record.const_u)
                                                                 : 0u)
                                           : float_text(record.const_u));
            break;
        case Approximation::CURVE:
            thing = "curve ";
            if (parametric)
                parameters = " " + float_text(record.const_u);
            break;
        }
        // Two surface entries and three surface names give six lines; an empty name list gives
        // none.
        for (const std::string& name : entry.thing == Approximation::CURVE ? curves : surfaces)
            text += std::string("\t\tapproximate ") + thing + technique_word(record.method) + parameters + " \"" +
                    name + "\"\n";
    }
}

} // namespace EXPQV
} // namespace QV
