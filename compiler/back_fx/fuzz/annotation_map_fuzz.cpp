// Any document through the annotation map reader: either refused with the maps untouched, or
// read with every written name, type and semantic an identifier.

#include "base/log/testing/log_capture.h"
#include "compiler/back_fx/fx_annotation_map.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Accepts the empty string, because the reader stores one for an attribute that is absent. A digit
// counts only after the first character: "a1" passes and "1a" does not.
bool identifier_or_empty(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i && c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // All four maps start empty, so anything found in them after a refusal was put there by this
    // very read.
    QV::GEN_FX::Annotation_map annotations, types;
    QV::GEN_FX::Semantic_map semantics;
    QV::GEN_FX::Vertex_stream_map streams;
    QV::GEN_FX::Annotation_map_reader reader(annotations, semantics, types, &streams);
    std::string problem;
    const bool read = reader.read_text(std::string(reinterpret_cast<const char*>(data), size), &problem);
    if (!read) {
        // A refusal must also give its reason, so an empty problem text counts as a failure.
        if (!annotations.empty() || !semantics.empty() || !types.empty() || !streams.empty() || problem.empty())
            std::abort();
        return 0;
    }
    for (const auto& entry : semantics) {
        if (!identifier_or_empty(entry.second.semantic))
            std::abort();
        // An annotation that refers to a member has no type, which is why an empty one is allowed
        // here.
        for (const auto& a : entry.second.annotations)
            if (!identifier_or_empty(a.name) || !identifier_or_empty(a.type))
                std::abort();
    }
    for (const auto& entry : streams)
        if (!identifier_or_empty(entry.second.type) || !identifier_or_empty(entry.second.semantic))
            std::abort();
    return 0;
}
