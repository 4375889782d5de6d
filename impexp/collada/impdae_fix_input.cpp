/*
 * Picks, by the exact text of a document's authoring tool, the object that mends the values this
 * tool writes differently; the table is filled on the first call, and later calls hand out the
 * same shared objects.
 */
#include "impexp/collada/impdae_fix_input.h"

#include <map>

namespace QV {
namespace COLLADA {

namespace {

// Tools that write the opacity where COLLADA means the transparency.
class Inverted_transparency : public Input_corrector {
public:
    using Input_corrector::Input_corrector;
    // An opacity of 0.25 comes out as a transparency of 0.75; nothing is clamped, so 1.5 gives
    // -0.5.
    float get_transparency(float transparency) const override { return 1.0f - transparency; }
};

} // namespace

std::shared_ptr<const Input_corrector> create_corrector(const std::string& authoring_tool)
{
    static const std::map<std::string, std::shared_ptr<const Input_corrector>> correctors = [] {
        std::map<std::string, std::shared_ptr<const Input_corrector>> table;
        table["default"] = std::make_shared<Input_corrector>("default");
        for (const char* tool : {"Pallux|Qrt version 6.0.2007.0323", "Google SketchUp 6.4.112"})
            table[tool] = std::make_shared<Inverted_transparency>(tool);
        return table;
    }();
    auto found = correctors.find(authoring_tool);
    return found == correctors.end() ? nullptr : found->second;
}

} // namespace COLLADA
} // namespace QV
