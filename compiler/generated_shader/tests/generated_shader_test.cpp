// Hardware code is numbered vertex parts first, then fragment parts: a back end that writes
// only one text (an effect) has one part, not an empty vertex part before it.
#include "compiler/generated_shader/generated_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Hardware_shader, PartsAreTheVertexThenTheFragmentCodes)
{
    struct Case {
        std::vector<std::string> vertex;
        std::vector<std::string> fragment;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{}, {"effect"}, {"effect"}},
        {{"v"}, {"f"}, {"v", "f"}},
        {{"v0", "v1"}, {"f0"}, {"v0", "v1", "f0"}},
        {{"v"}, {}, {"v"}},
    };
    for (const Case& c : cases) {
        QV::COMPILER::Hardware_shader shader;
        for (const std::string& text : c.vertex)
            shader.add_vertex_code("vx", text);
        for (const std::string& text : c.fragment)
            shader.add_fragment_code("fx", text);
        ASSERT_EQ(shader.get_part_count(), static_cast<int>(c.parts.size()));
        for (int i = 0; i < shader.get_part_count(); ++i) {
            ASSERT_NE(shader.get_part_code(i), nullptr) << i;
            EXPECT_EQ(*shader.get_part_code(i), c.parts[static_cast<size_t>(i)]) << i;
            EXPECT_STREQ(shader.get_part_extension(i), i < static_cast<int>(c.vertex.size()) ? "vx" : "fx") << i;
        }
        for (int outside : {-1, shader.get_part_count()}) {
            EXPECT_EQ(shader.get_part_code(outside), nullptr) << outside;
            EXPECT_EQ(shader.get_part_extension(outside), nullptr) << outside;
        }
    }
}

} // namespace
