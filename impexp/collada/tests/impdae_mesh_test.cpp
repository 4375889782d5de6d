// Meshes: which object a mesh becomes, the order of its primitives, and the checks that
// keep a broken list from reaching the object.
#include "impexp/collada/tests/collada_test_support.h"

#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <gtest/gtest.h>

namespace QV {
namespace COLLADA {
namespace {

using TESTING::Import;
using TESTING::mesh_document;

// An offset is an input's place in a tuple of <p>. With both inputs a corner takes two numbers,
// position first: "0 0 1 0 3 0" means positions 0, 1 and 3, each with normal 0.
const char* const VERTEX = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
const char* const NORMAL = "<input semantic=\"NORMAL\" source=\"#nor\" offset=\"1\"/>";

// Gives the position indexes of "t::g", three per triangle. An invalid tag or an object of another
// class gives an empty list, so that a wrong kind of object fails the caller's comparison before
// any typed access to it.
std::vector<uint32_t> tri_corners(Import& import)
{
    const DB::Tag tag = import.tag("t::g");
    if (!tag.is_valid() || import.transaction.get_class_id(tag) != SCENE::Object_tri::CLASS_ID)
        return {};
    DB::Access<SCENE::Object_tri> object(tag, &import.transaction);
    return object->get_corners();
}

// A fan keeps its first vertex in all its triangles: 0 1 3 2 becomes 0 1 3 and 0 3 2. The last
// case writes the strip before the triangles and still expects the triangles' corners first, so
// corners are ordered by the kind of list, not by the document.
TEST(Collada_mesh, triangle_kinds_give_a_triangle_object)
{
    struct Case {
        const char* name;
        std::string primitives;
        std::vector<uint32_t> corners;
    };
    const Case cases[] = {
        {"triangles", std::string("<triangles count=\"2\">") + VERTEX +
                          "<p>0 1 2 2 1 3</p></triangles>",
         {0, 1, 2, 2, 1, 3}},
        {"triangles with normals", std::string("<triangles count=\"1\">") + VERTEX + NORMAL +
                                       "<p>0 0 1 0 3 0</p></triangles>",
         {0, 1, 3}},
        {"fan of four", std::string("<trifans count=\"1\">") + VERTEX +
                            "<p>0 1 3 2</p></trifans>",
         {0, 1, 3, 0, 3, 2}},
        // Every other triangle of a strip turns round, so that all face the same way.
        {"strip of four", std::string("<tristrips count=\"1\">") + VERTEX +
                              "<p>0 1 2 3</p></tristrips>",
         {0, 1, 2, 2, 1, 3}},
        {"triangles then strips", std::string("<tristrips count=\"1\">") + VERTEX +
                                      "<p>1 2 3</p></tristrips><triangles count=\"1\">" +
                                      VERTEX + "<p>0 1 2</p></triangles>",
         {0, 1, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Import import(mesh_document(c.primitives));
        EXPECT_TRUE(import.ok) << c.name;
        EXPECT_EQ(tri_corners(import), c.corners) << c.name;
    }
}

// An object of a mesh is seen by every kind of ray and takes shadows; the flags left out stay
// unset, so that the scene's options decide them.
TEST(Collada_mesh, an_object_is_visible_and_casts_and_takes_shadows)
{
    Import import(mesh_document(std::string("<triangles count=\"1\">") + VERTEX +
                                "<p>0 1 2</p></triangles>"));
    const DB::Tag tag = import.tag("t::g");
    ASSERT_TRUE(tag.is_valid());
    DB::Access<SCENE::Object> object(tag, &import.transaction);
    // A false in the last column means that the attribute must be missing altogether, not present
    // with the value 0.
    struct Flag {
        uint32_t id;
        const char* name;
        bool set;
    } const flags[] = {{1, "visible", true},          {4, "reflection_cast", true},
                       {6, "refraction_cast", true},  {8, "shadow_cast", true},
                       {9, "shadow_recv", true},      {11, "finalgather_cast", true},
                       {2, "transparency_cast", false}, {5, "reflection_recv", false},
                       {12, "finalgather_recv", false}, {23, "pickable", false}};
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        const ATTR::Attribute* attribute = object->get_attributes().lookup(flag.id);
        ASSERT_EQ(attribute != nullptr, flag.set);
        if (attribute) {
            EXPECT_EQ(attribute->get_type_code(), ATTR::TYPE_BOOLEAN);
            EXPECT_EQ(attribute->get_values(0)[0], 1);
        }
    }
}

// The triangle list stands first in the document, yet "t::g" must be the polygon object. The
// <vcount> 4 0 3 sums to the seven entries of <p>; its middle polygon has no vertices and must not
// make the object inconsistent.
TEST(Collada_mesh, polygons_and_polylists_give_a_polygon_object_first)
{
    Import import(mesh_document(std::string("<triangles count=\"1\">") + VERTEX +
                                "<p>0 1 2</p></triangles><polylist count=\"3\">" + VERTEX +
                                "<vcount>4 0 3</vcount><p>0 1 3 2 1 3 2</p></polylist>"));
    const DB::Tag tag = import.tag("t::g");
    ASSERT_TRUE(tag.is_valid());
    // The unary plus passes the class id by value. ASSERT_EQ binds its arguments to references,
    // which would need an out-of-class definition if the id is a static constant that is only
    // declared in its class.
    ASSERT_EQ(import.transaction.get_class_id(tag), +SCENE::Object_poly::CLASS_ID);
    DB::Access<SCENE::Object_poly> object(tag, &import.transaction);
    EXPECT_TRUE(object->check_consistency(nullptr));
    EXPECT_EQ(object->get_vector_count(), 4u);
}

// The primitives of a case are all the lists its mesh has, so leaving the list out leaves nothing
// to build. The import as a whole still succeeds: a broken list costs messages and the object, not
// the document.
TEST(Collada_mesh, broken_lists_are_left_out)
{
    struct Case {
        const char* name;
        std::string primitives;
        const char* message;
    };
    // Some of these numbers would slip past a simpler check. 4294967296 cut to 32 bits is 0, a
    // valid index. 18446744073709551615 plus 4 wraps in 64 bits to 3, fewer than the four vertices
    // present, so comparing a plain sum would not notice it. Five numbers do not divide into
    // tuples of two, and a count of 2 needs six numbers where <p> has three.
    const Case cases[] = {
        {"no VERTEX input",
         "<triangles count=\"1\"><input semantic=\"NORMAL\" source=\"#nor\" offset=\"0\"/>"
         "<p>0 0 0</p></triangles>",
         "no VERTEX input"},
        {"negative offset",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"-1\"/>"
         "<p>0 1 2</p></triangles>",
         "negative offset"},
        {"index minus one", std::string("<triangles count=\"1\">") + VERTEX +
                                "<p>0 1 -1</p></triangles>",
         "outside its source"},
        {"index of 2^32", std::string("<triangles count=\"1\">") + VERTEX +
                              "<p>0 1 4294967296</p></triangles>",
         "outside its source"},
        {"index past the positions", std::string("<triangles count=\"1\">") + VERTEX +
                                         "<p>0 1 4</p></triangles>",
         "outside its source"},
        {"normal index past its source", std::string("<triangles count=\"1\">") + VERTEX +
                                             NORMAL + "<p>0 0 1 1 2 0</p></triangles>",
         "outside its source"},
        {"p shorter than count", std::string("<triangles count=\"2\">") + VERTEX +
                                     "<p>0 1 2</p></triangles>",
         "count times three"},
        {"p longer than count", std::string("<triangles count=\"1\">") + VERTEX +
                                    "<p>0 1 2 1 2 3</p></triangles>",
         "count times three"},
        {"p not whole tuples", std::string("<triangles count=\"1\">") + VERTEX + NORMAL +
                                   "<p>0 0 1 0 2</p></triangles>",
         "whole number"},
        {"vcount asks too much", std::string("<polylist count=\"1\">") + VERTEX +
                                     "<vcount>5</vcount><p>0 1 2 3</p></polylist>",
         "more vertices"},
        {"vcount sum too small", std::string("<polylist count=\"1\">") + VERTEX +
                                     "<vcount>3</vcount><p>0 1 2 3</p></polylist>",
         "more vertices than its <vcount>"},
        {"vcount huge", std::string("<polylist count=\"2\">") + VERTEX +
                            "<vcount>18446744073709551615 4</vcount><p>0 1 2 3</p></polylist>",
         "more vertices"},
        {"vcount entries not count", std::string("<polylist count=\"3\">") + VERTEX +
                                         "<vcount>4</vcount><p>0 1 2 3</p></polylist>",
         "count entries"},
        {"strip of two", std::string("<tristrips count=\"1\">") + VERTEX +
                             "<p>0 1</p></tristrips>",
         "fewer than three"},
        {"VERTEX names another vertices",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#w\" offset=\"0\"/>"
         "<p>0 1 2</p></triangles>",
         "does not name"},
    };
    for (const Case& c : cases) {
        Import import(mesh_document(c.primitives));
        EXPECT_TRUE(import.ok) << c.name;
        EXPECT_TRUE(import.log.contains(c.message)) << c.name << "\n" << import.log.all_text();
        // Nothing else in the mesh: no object.
        EXPECT_FALSE(import.tag("t::g").is_valid()) << c.name;
        EXPECT_TRUE(import.log.contains("No object could be built")) << c.name;
    }
}

// Index 7 lies outside the positions, so the first list goes as a whole, its valid corners 0 and 1
// included. The second list keeps its own indexes, with nothing left from the first in front of
// them.
TEST(Collada_mesh, a_broken_list_leaves_the_good_ones)
{
    Import import(mesh_document(std::string("<triangles count=\"1\">") + VERTEX +
                                "<p>0 1 7</p></triangles><triangles count=\"1\">" + VERTEX +
                                "<p>1 2 3</p></triangles>"));
    EXPECT_EQ(tri_corners(import), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(Collada_mesh, positions_need_a_usable_source)
{
    // The count is in positions, not floats: 4 asks for twelve floats, while the text has six,
    // enough for two positions.
    struct Case {
        const char* name;
        std::string positions;
        unsigned count;
    };
    // The accessor claims four positions; the array holds fewer.
    const Case cases[] = {
        {"array shorter than accessor", "0 0 0 1 0 0", 4},
    };
    for (const Case& c : cases) {
        std::string text = mesh_document(std::string("<triangles count=\"1\">") + VERTEX +
                                             "<p>0 1 2</p></triangles>",
                                         c.positions, c.count);
        // Keep the array's own count honest, so that only the accessor is wrong.
        const std::string wrong = "count=\"" + std::to_string(c.count * 3) + "\">" + c.positions;
        // The search text runs on into the values, so it hits the array's count and not the
        // accessor's: 12 becomes 6, and the accessor still claims four positions. If mesh_document
        // wrote this differently, find would give npos and replace would throw std::out_of_range,
        // so the test could not go on with an unchanged document.
        text.replace(text.find(wrong), wrong.size(), "count=\"6\">" + c.positions);
        Import import(text);
        EXPECT_FALSE(import.tag("t::g").is_valid()) << c.name;
        EXPECT_TRUE(import.log.contains("reads past")) << c.name;
    }
}

TEST(Collada_mesh, lines_alone_give_no_object)
{
    Import import(mesh_document(std::string("<lines count=\"1\">") + VERTEX +
                                "<p>0 1</p></lines>"));
    EXPECT_FALSE(import.tag("t::g").is_valid());
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

// Two triangle lists, each with its own NORMAL and TEXCOORD sources; texture coordinates of
// one, two or three components.
std::string attribute_document(unsigned uv_width)
{
    // Each value tells its own place, the tuple before the point and the component after it: a
    // width of 2 gives "1.1 1.2 2.1 2.2".
    std::string uv_values;
    for (int i = 0; i < 2; ++i)
        for (unsigned c = 0; c < uv_width; ++c)
            uv_values += std::to_string(i + 1) + "." + std::to_string(c + 1) + " ";
    const std::string uv_count = std::to_string(2 * uv_width);
    // The strip has three inputs, so its <p> splits into (1 1 1), (2 0 0) and (3 1 1): position,
    // normal, texture coordinate. Normal index 0 occurs in both lists but means a different vector
    // in each, because they name different sources.
    return TESTING::document(
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"pos\"><float_array id=\"pa\" count=\"12\">0 0 0 1 0 0 0 1 0 1 1 0"
        "</float_array><technique_common><accessor source=\"#pa\" count=\"4\" stride=\"3\"/>"
        "</technique_common></source>"
        "<source id=\"n1\"><float_array id=\"n1a\" count=\"3\">0 0 1</float_array>"
        "<technique_common><accessor source=\"#n1a\" count=\"1\" stride=\"3\"/>"
        "</technique_common></source>"
        "<source id=\"n2\"><float_array id=\"n2a\" count=\"6\">1 0 0 0 1 0</float_array>"
        "<technique_common><accessor source=\"#n2a\" count=\"2\" stride=\"3\"/>"
        "</technique_common></source>"
        "<source id=\"uv\"><float_array id=\"uva\" count=\"" + uv_count + "\">" + uv_values +
        "</float_array><technique_common><accessor source=\"#uva\" count=\"2\" stride=\"" +
        std::to_string(uv_width) + "\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#n1\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles>"
        "<tristrips count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#n2\" offset=\"1\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"0\"/>"
        "<p>1 1 1 2 0 0 3 1 1</p></tristrips>"
        "</mesh></geometry></library_geometries>");
}

// Both lists end in one object, so the index list of each attribute must run parallel to the
// corners: six corners, six normal indexes and six texture indexes, the triangle's three before
// the strip's.
TEST(Collada_mesh, normals_and_texture_coordinates_of_every_list)
{
    for (unsigned width : {1u, 2u, 3u}) {
        Import import(attribute_document(width));
        const DB::Tag tag = import.tag("t::g");
        ASSERT_TRUE(tag.is_valid()) << width;
        DB::Access<SCENE::Object_tri> object(tag, &import.transaction);
        ASSERT_EQ(object->get_corners(), (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
        const ATTR::Attribute* normal = object->get_attributes().lookup(37);
        ASSERT_TRUE(normal) << width;
        // The lookup gives the base type and the cast is unchecked; it relies on normals being
        // stored as a shared attribute, which has an index for each corner.
        const auto* normals = static_cast<const SCENE::Attribute_object_shared*>(normal);
        // The strip's normals come after the first list's: its indexes are shifted by one.
        EXPECT_EQ(normals->get_indices(), (std::vector<uint32_t>{0, 0, 0, 2, 1, 2})) << width;
        EXPECT_EQ(normals->get_listsize(), 3u);
        const auto* uv = static_cast<const SCENE::Attribute_object_shared*>(
            object->get_attributes().lookup(SCENE::ATTR_TEXTURE_0));
        ASSERT_TRUE(uv) << width;
        // Corners of the first list have no coordinates of their own.
        EXPECT_EQ(uv->get_indices(), (std::vector<uint32_t>{0, 0, 0, 1, 0, 1})) << width;
        // Texture coordinates are stored as two floats each, whatever the source's width, so the
        // second one starts at values[2]. A width of 1 is filled up with 0; a width of 3 loses its
        // third component, for an unpacked copy would have 1.3 at values[2] instead of 2.1.
        const float* values = reinterpret_cast<const float*>(uv->get_values());
        EXPECT_FLOAT_EQ(values[2], 2.1f) << width;
        EXPECT_FLOAT_EQ(values[3], width >= 2 ? 2.2f : 0.f) << width;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV
