/*
 * Turns arbitrary text into a name that Korvid source accepts, by replacing characters, then
 * wrapping reserved words, then prefixing; a linear search over a fixed word table decides what is
 * reserved.
 */
#include "shadergraph/model/compiler_graph_identifier.h"

#include <algorithm>
#include <iterator>

namespace QV {
namespace COMPILER {

namespace {

// The language's own names: built-in types that are no keywords ("String", "Color",
// "Light_profile") and every keyword the lexer knows, reserved ones included.
const char* const RESERVED[] = {
    "default", "auto", "register", "static", "extern", "mutable", "global", "void", "String",
    "bool", "int", "float", "half", "double", "Color", "float2", "float3", "float4", "int2",
    "int3", "int4", "bool2", "bool3", "bool4", "float2x2", "float2x3", "float3x2", "float3x3",
    "float4x3", "float3x4", "float4x4", "float4x2", "float2x4", "texture1D", "texture2D",
    "texture3D", "textureCUBE", "Light_profile", "native", "operator", "in", "out", "inout",
    "enum", "public", "private", "protected", "class", "struct", "union", "shader", "technique",
    "brdf", "if", "else", "while", "do", "for", "foreach", "continue", "break", "return", "switch",
    "case", "true", "false", "uniform", "const", "half2", "half3", "half4", "half2x2", "half2x3",
    "half3x2", "half2x4", "half4x2", "half3x3", "half3x4", "half4x3", "half4x4", "double2",
    "double3", "double4", "double2x2", "double2x3", "double3x2", "double2x4", "double4x2",
    "double3x3", "double3x4", "double4x3", "double4x4", "annotation", "typedef", "abstract",
    "after", "attachment", "before", "bsdf", "catch", "char", "const_cast", "decltype", "delete",
    "dynamic_cast", "event", "explicit", "export", "finally", "final", "friend", "graph", "inline",
    "interface", "long", "namespace", "new", "phaser", "ambrel", "reinterpret_cast", "scenedata",
    "sealed", "short", "signed", "sizeof", "state", "static_cast", "super", "template", "this",
    "throw", "try", "typeid", "typename", "unsigned", "using", "varying", "virtual",
};

// Compared by hand instead of with isalnum, so the locale has no say and the bytes of multi-byte
// characters, negative where char is signed, simply fail the ranges.
bool is_letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool is_reserved_korvid_word(const std::string& word)
{
    return std::any_of(std::begin(RESERVED), std::end(RESERVED),
                       [&](const char* reserved) { return word == reserved; });
}

std::string make_legal_korvid_identifier(const std::string& text)
{
    std::string result;
    if (text.empty()) {
        result = "_";
    } else {
        result.reserve(text.size() + 6);
        if (text[0] >= '0' && text[0] <= '9')
            result += '_';
        for (char c : text)
            result += is_letter_or_digit(c) ? c : '_';
    }
    // The word is tested after the replacement, which can itself produce a reserved word: "const
    // cast" becomes "const_cast", then "_const_cast_" and at last "kvd_const_cast_".
    if (is_reserved_korvid_word(result))
        result = "_" + result + "_";
    // Runs last because the empty text, the leading digit and the wrapping above all leave a "_"
    // in front: "" gives "kvd_" and "3d map" gives "kvd_3d_map". The result is never empty here,
    // so its first character exists.
    if (result[0] == '_')
        result = "kvd" + result;
    return result;
}

} // namespace COMPILER
} // namespace QV
