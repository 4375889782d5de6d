/*
 * Turns path-info records into line-based text and back. The line feed is the only separator, so
 * both functions must keep to one record a line.
 */
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"

namespace QV {
namespace VEXPLORE {

bool serialize_pathinfo_vector(const std::vector<Vexplore_shader_view_pathinfo>& records,
                               std::string& text)
{
    for (const Vexplore_shader_view_pathinfo& record : records)
        text += record.serialize() + "\n";
    return true;
}

bool deserialize_pathinfo_vector(const std::string& text,
                                 std::vector<Vexplore_shader_view_pathinfo>& records)
{
    records.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line feed: the end is then the text's size, and start = end +
        // 1 steps past it and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        Vexplore_shader_view_pathinfo record;
        if (!record.deserialize(line))
            return false;
        records.push_back(record);
    }
    return true;
}

} // namespace VEXPLORE
} // namespace QV
