// The combined material list of meshes welded into one and each mesh's renumbering into it.
#include "geometry/weld/weld.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace QV;
using QV::SCENE::Object_tri;

namespace {

// A mesh of one triangle per material index given, with the given material tags.
struct Mesh {
    Object_tri object;
    std::vector<uint32_t> tags;
    std::vector<uint32_t> materials; // empty: no material index attribute
};

// The inputs are built from the addresses of the mesh objects, so the meshes must stay in place
// and outlive the returned list.
std::vector<GEOLIB::Welder_mesh_input> inputs_of(std::vector<Mesh>& meshes)
{
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    for (Mesh& mesh : meshes) {
        // A mesh without material indexes still gets one triangle. The triangles have no area, as
        // all three corners name the same vector; just their number matters here.
        for (uint32_t t = 0; t < std::max<size_t>(1, mesh.materials.size()); ++t) {
            const uint32_t k = mesh.object.add_vector(SCENE::make_vector3(float(t), 0, 0));
            mesh.object.add_tri(SCENE::Tri{{k, k, k}});
        }
        if (!mesh.materials.empty()) {
            auto* runs = new ATTR::Rle_uint_array;
            for (uint32_t m : mesh.materials)
                runs->push_back(m, 1);
            ATTR::Attribute_ptr a(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR,
                                                              1, 1, SCENE::OBJ_PER_OBJECT));
            // The attribute's value is the pointer itself, so its own bytes are copied and not the
            // array. From here on the attribute holds the only pointer to the array.
            std::memcpy(a->set_values(0), &runs, sizeof runs);
            mesh.object.get_attributes().attach(a);
        }
        inputs.emplace_back(SCENE::Access_object<Object_tri>(&mesh.object, nullptr));
        for (uint32_t tag : mesh.tags)
            inputs.back().m_material_tags.append(DB::Tag(tag));
    }
    return inputs;
}

TEST(Reassign_materials, first_materials_then_references_in_order)
{
    typedef std::map<unsigned, unsigned> Map;
    struct Case {
        const char* what;
        std::vector<Mesh> meshes;
        std::vector<uint32_t> combined;
        // One map per input, from the mesh's own material index to the index in the combined list.
        std::vector<Map> maps;
        size_t warnings;
    };
    std::vector<Case> cases;
    cases.push_back({"one tag in two meshes", {}, {7}, {Map{{0, 0}}, Map{{0, 0}}}, 0});
    cases.back().meshes.push_back(Mesh{Object_tri(), {7}, {0}});
    cases.back().meshes.push_back(Mesh{Object_tri(), {7}, {0, 0}});
    // Index 5 has no tag among the two given, so it falls back to 0 with one warning.
    cases.push_back({"an index beyond the list", {}, {20, 21}, {Map{{0, 0}, {1, 1}, {5, 0}}}, 1});
    cases.back().meshes.push_back(Mesh{Object_tri(), {20, 21}, {0, 1, 5}});
    // The first tags of both meshes, 30 and 40, take places 0 and 1 before 31 is added as 2. The
    // first mesh therefore maps 1 to 2, although its first triangle uses index 1.
    cases.push_back({"first materials come first", {}, {30, 40, 31}, {Map{{0, 0}, {1, 2}}, Map{{0, 1}}}, 0});
    cases.back().meshes.push_back(Mesh{Object_tri(), {30, 31}, {1, 0}});
    cases.back().meshes.push_back(Mesh{Object_tri(), {40}, {0}});
    // The untagged mesh gets indexes from 1 on, past the single tag 50, and none is added to the
    // list for them. They go out in ascending order of the old index, not in triangle order: 2
    // becomes 1 and 4 becomes 2. The first mesh has no index attribute but still maps 0 to its
    // tag.
    cases.push_back({"no tags: fresh indexes beyond the list", {}, {50}, {Map{{0, 0}}, Map{{2, 1}, {4, 2}}}, 2});
    cases.back().meshes.push_back(Mesh{Object_tri(), {50}, {}});
    cases.back().meshes.push_back(Mesh{Object_tri(), {}, {4, 2}});
    cases.push_back({"nothing at all", {}, {}, {Map(), Map()}, 0});
    cases.back().meshes.push_back(Mesh{Object_tri(), {}, {}});
    cases.back().meshes.push_back(Mesh{Object_tri(), {}, {}});
    for (Case& c : cases) {
        // A new capture for each case, so that the warnings counted below belong to this case
        // alone.
        LOG::TESTING::Log_capture log;
        std::vector<GEOLIB::Welder_mesh_input> inputs = inputs_of(c.meshes);
        std::vector<Map> maps;
        std::vector<DB::Tag> combined;
        WELD::reassign_materials(inputs, maps, combined);
        std::vector<uint32_t> tags;
        for (DB::Tag tag : combined)
            tags.push_back(tag.m_tag);
        EXPECT_EQ(tags, c.combined) << c.what;
        EXPECT_EQ(maps, c.maps) << c.what;
        size_t warnings = 0;
        for (const auto& line : log.snapshot())
            if (line.text.find("points to non-existing material") != std::string::npos) {
                ++warnings;
                EXPECT_NE(line.text.find("of object <unknown>"), std::string::npos) << line.text;
            }
        EXPECT_EQ(warnings, c.warnings) << c.what;
    }
}

} // namespace
