// Object blocks read from scene text: flags, triangle lists of both forms (text and binary),
// polygon groups renumbered by the corrector, and approximation statements.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/group_tracker.h"
#include "impexp/qvtext/import_env.h"
#include "impexp/qvtext/object_tracker.h"
#include "impexp/qvtext/qv_context.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/scene_object_tri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace SCENE = QV::SCENE;
namespace ATTR = QV::ATTR;
namespace IMPQV = QV::IMPQV;

namespace {

// Put in front of scene texts that name "m1" or "m2", so that the names resolve to stored
// materials.
const char* const MATERIALS = "material \"m1\" end material\nmaterial \"m2\" end material\n";

// Returns one value per element, not one per run: four triangles with materials 0, 0, 0 and 1 give
// {0, 0, 0, 1}. A null attribute or one of another type gives an empty vector, which the cases use
// for "no material index".
std::vector<uint32_t> runs_of(const ATTR::Attribute* index)
{
    std::vector<uint32_t> values;
    if (!index || index->get_type_code() != ATTR::TYPE_RLE_UINT_PTR)
        return values;
    const ATTR::Rle_uint_array* runs = nullptr;
    // The attribute's value is itself a pointer to the run array, so the pointer is copied out of
    // the raw bytes; a null one makes the loop below end at once.
    std::memcpy(&runs, index->get_values(0), sizeof runs);
    for (uint64_t i = 0; runs && i < runs->size(); ++i)
        values.push_back((*runs)[i]);
    return values;
}

// Turns the material tags of an attribute into names, so that the expected values do not depend on
// the tag numbers of a run. A tag without a name shows as "?" and fails the comparison.
std::vector<std::string> material_names(Import& in, const ATTR::Attribute* material)
{
    std::vector<std::string> names;
    if (!material)
        return names;
    for (uint32_t i = 0; i < material->get_type().get_arraysize(); ++i) {
        uint32_t raw;
        std::memcpy(&raw, material->get_values(0) + 4 * i, 4);
        const char* name = in.t.tag_to_name(Tag(raw));
        names.push_back(name ? name : "?");
    }
    return names;
}

std::vector<float> floats(const ATTR::Attribute* a)
{
    std::vector<float> values;
    if (!a)
        return values;
    // Bytes per list entry times entries, divided by the size of a float: three entries with a
    // 12-byte normal give 12 * 3 / 4 = 9 floats.
    const size_t n = a->get_type().sizeof_all() * a->get_listsize() / sizeof(float);
    values.resize(n);
    std::memcpy(values.data(), a->get_values(0), n * sizeof(float));
    return values;
}

// Packs words with the high byte first, the order the binary blocks use, whatever the byte order
// of the machine: 1 becomes the bytes 0, 0, 0, 1. The string may hold zero bytes, so it must not
// pass through a C string.
std::string big_endian(const std::vector<uint32_t>& words)
{
    std::string bytes;
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((w >> shift) & 0xFF);
    return bytes;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Gives the bit pattern of a float, 0x3F800000 for 1, so that binary data can be written and
// compared word for word with no rounding.
uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

} // namespace

TEST(Qv_object, an_object_without_geometry_is_an_empty_polygon_object_with_its_flags)
{
    for (const char* prefix : {"", "override "}) {
        SCOPED_TRACE(prefix);
        Log_capture log(0xFFF);
        Import in(std::string("object \"o\" ") + prefix + "visible " + prefix + "shadow " + prefix +
                  "trace box 0 0 0 1 1 1 end object\n");
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const SCENE::Object_poly* o = in.get<SCENE::Object_poly>("o");
        ASSERT_NE(o, nullptr) << log.all_text();
        EXPECT_EQ(o->get_vector_count(), 0u);
        // The box is only read: the stored box is the geometry's, here empty.
        EXPECT_TRUE(o->get_bbox().is_empty());
        for (uint32_t id : {1u, 4u, 6u, 8u, 9u, 11u}) {
            SCOPED_TRACE(id);
            const ATTR::Attribute* a = o->get_attributes().lookup(id);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(*reinterpret_cast<const bool*>(a->get_values(0)), true);
            // "override" in an object block does not turn into override propagation; the
            // attributes stay standard with either prefix.
            EXPECT_EQ(a->get_propagation(), ATTR::PROPAGATION_STANDARD);
        }
    }
}

// In the old form a triangle names vertex lines and a vertex line names vectors, so a corner is
// found in two steps. With vertex lines [0 1 7] and two vectors, triangle [0 1 2] reaches vectors
// 0, 1 and 7; the missing 7 becomes 0, and the corners are {0, 1, 0}.
TEST(Qv_object, old_trilists)
{
    struct Case {
        const char* text;
        std::vector<float> points;
        std::vector<uint32_t> corners;
        std::vector<std::string> materials;
        std::vector<uint32_t> material_runs;
        const char* message; // expected in the log, or null
    } cases[] = {
        {"trilist vector [3] vertex [3] p triangle [1] [0 0 0 1 0 0 0 1 0] [0 1 2] [\"m1\" 0 1 2]",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {"m1"}, {0}, nullptr},
        // Unnamed triangles take the name before them.
        {"trilist vector [3] vertex [3] p triangle [4] [0 0 0 1 0 0 0 1 0] [0 1 2]"
         " [\"m1\" 0 1 2 0 1 2 0 1 2 \"m2\" 0 1 2]",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}, {"m1", "m2"}, {0, 0, 0, 1},
         nullptr},
        // A vertex naming a missing vector uses vector 0.
        {"trilist vector [2] vertex [3] p triangle [1] [0 0 0 1 0 0] [0 1 7] [0 1 2]",
         {0, 0, 0, 1, 0, 0}, {0, 1, 0}, {}, {}, "non-existing vectors index 7"},
        // A triangle naming a missing vertex line becomes the default triangle.
        {"trilist vector [3] vertex [3] p triangle [1] [0 0 0 1 0 0 0 1 0] [0 1 2] [0 1 9]",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0}, {}, {}, "Default triangle"},
        // Fewer triangles than announced: the list is dropped, an empty mesh stored.
        {"trilist vector [3] vertex [3] p triangle [2] [0 0 0 1 0 0 0 1 0] [0 1 2] [0 1 2]",
         {}, {}, {}, {}, "seems corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        Import in(std::string(MATERIALS) + "object \"o\" " + c.text + " end trilist end object\n");
        // The repairs expected here are reported in the log but must not stop the parser, so
        // "syntax error" has to be absent even for the damaged lists.
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const SCENE::Object_tri* o = in.get<SCENE::Object_tri>("o");
        // An object has to exist even when its list was dropped; that case compares empty points
        // and corners.
        ASSERT_NE(o, nullptr) << log.all_text();
        std::vector<float> points;
        for (const SCENE::Vector3& v : o->get_vectors())
            points.insert(points.end(), {v.x, v.y, v.z});
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(o->get_corners(), c.corners);
        EXPECT_EQ(material_names(in, o->get_attributes().lookup(SCENE::ATTR_MATERIAL)), c.materials);
        EXPECT_EQ(runs_of(o->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)), c.material_runs);
        // A null message leaves the log unchecked; it does not claim that nothing was logged.
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        }
    }
}

TEST(Qv_object, old_trilist_normals_are_shared_per_corner)
{
    Log_capture log(0xFFF);
    // Positions and normals share one vector list: vector 3 is the normal (0, 0, 1), and the
    // vertex lines "0 3", "1 3" and "2 3" pair each point with it. It is not kept as a point, so
    // three vectors remain.
    Import in("object \"o\" trilist vector [4] vertex [3] p n triangle [1]"
              " [0 0 0 1 0 0 0 1 0 0 0 1] [0 3 1 3 2 3] [0 1 2] end trilist end object\n");
    EXPECT_FALSE(in.read_all());
    const SCENE::Object_tri* o = in.get<SCENE::Object_tri>("o");
    ASSERT_NE(o, nullptr) << log.all_text();
    EXPECT_EQ(o->get_vector_count(), 3u);
    // The cast yields null for a plain attribute with one value per point; sharing needs the type
    // that carries its own indices.
    const auto* normals = dynamic_cast<const SCENE::Attribute_object_shared*>(
        o->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL));
    ASSERT_NE(normals, nullptr) << log.all_text();
    EXPECT_EQ(normals->get_listsize(), 1u);
    EXPECT_EQ(floats(normals), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(normals->get_indices(), (std::vector<uint32_t>{0, 0, 0}));
}

// In the new form the vertex data stand in the vertex lines themselves and triangles index those
// lines directly. The counts are written without brackets.
TEST(Qv_object, new_trilists)
{
    struct Case {
        const char* text;
        // A tagged object puts an integer label in front of each triangle: [5 0 1 2 5 2 1 0] is
        // label 5 with corners 0 1 2, then label 5 with 2 1 0. The labels are stored as they are,
        // hence {5, 5}, whereas named materials are stored as indices starting at 0.
        bool tagged;
        uint32_t points;
        // Border triangles are appended to the ordinary ones, so one of each gives six corners.
        std::vector<uint32_t> corners;
        std::vector<uint32_t> material_runs;
        const char* message;
    } cases[] = {
        {"trilist vertex 3 p triangle 1 [0 0 0 1 0 0 0 1 0] [0 1 2]", false, 3, {0, 1, 2}, {}, nullptr},
        {"trilist vertex 3 p triangle 2 [0 0 0 1 0 0 0 1 0] [5 0 1 2 5 2 1 0]", true, 3, {0, 1, 2, 2, 1, 0},
         {5, 5}, nullptr},
        {"trilist vertex 3 p triangle 1 border 1 [0 0 0 1 0 0 0 1 0] [0 1 2] [2 1 0]", false, 3,
         {0, 1, 2, 2, 1, 0}, {}, "Border primitives"},
        {"trilist vertex 3 p m triangle 1 [0 0 0 9 9 9 1 0 0 9 9 9 0 1 0 9 9 9] [0 1 2]", false, 3, {0, 1, 2},
         {}, "motion vectors"},
        {"trilist vertex 3 p triangle 1 data 1 1 [0 0 0 1 0 0 0 1 0] [0 1 2]", false, 3, {0, 1, 2}, {},
         "trilist's data"},
        {"trilist vertex 3 p triangle 1 [0 0 0 1 0 0 0 1 0] [\"m1\" 0 1 2] topology [0 1 2]", false, 3,
         {0, 1, 2}, {0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        Import in(std::string(MATERIALS) + "object \"o\" " + (c.tagged ? "tagged " : "") + c.text +
                  " end trilist end object\n");
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const SCENE::Object_tri* o = in.get<SCENE::Object_tri>("o");
        ASSERT_NE(o, nullptr) << log.all_text();
        // Motion vectors are read past and not counted: six numbers per line in the "p m" case
        // still make three points.
        EXPECT_EQ(o->get_vector_count(), c.points);
        EXPECT_EQ(o->get_corners(), c.corners);
        EXPECT_EQ(runs_of(o->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)), c.material_runs);
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        }
    }
}

TEST(Qv_object, new_trilist_vertex_lines_carry_normals_and_texture_coordinates)
{
    Log_capture log(0xFFF);
    // Each line holds 3 + 3 + 2 = 8 numbers: position, normal and two texture coordinates.
    Import in("object \"o\" trilist vertex 3 p n t 2 triangle 1 ["
              " 0 0 0  0 0 1  0.25 0.5"
              " 1 0 0  0 0 1  1 0"
              " 0 1 0  0 0 1  0 1 ] [0 1 2] end trilist end object\n");
    EXPECT_FALSE(in.read_all());
    const SCENE::Object_tri* o = in.get<SCENE::Object_tri>("o");
    ASSERT_NE(o, nullptr) << log.all_text();
    const ATTR::Attribute* normals = o->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(normals, nullptr);
    // Nothing is shared here: the equal normals are kept three times, one per point, while the old
    // form above stores a single one with indices.
    EXPECT_EQ(floats(normals), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    const ATTR::Attribute* texture = o->get_attributes().lookup(SCENE::ATTR_TEXTURE_0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->get_type().get_arraysize(), 2u);
    EXPECT_EQ(floats(texture), (std::vector<float>{0.25f, 0.5f, 1, 0, 0, 1}));
}

TEST(Qv_object, binary_blocks_are_read_by_their_size_and_end_with_each_block)
{
    // Words whose bytes are back-quotes and line breaks, then a topology block after the
    // triangle and label blocks, which must not be read as vertex data.
    const std::vector<uint32_t> vectors = {0, 0, 0, bits(1), 0x60606060u, 0x0A0A0A0Au, 0, bits(1), 0};
    // The sizes come from the counts: 3 points make 9 words, 1 triangle 3 words and its label 1
    // word. 0x60 is a back-quote and 0x0A a line break, so a reader that looked for the closing
    // quote would stop inside the second point, and one working by lines would split it.
    std::string text = "object \"o\" tagged trilist vertex 3 p triangle 1 scalar `" + big_endian(vectors) +
                       "` 3 `" + big_endian({0, 1, 2}) + "` 1 `" + big_endian({0x60606060u}) +
                       "` topology 2 `" + big_endian({0x60606060u, 7}) + "` end trilist end object\n";
    Log_capture log(0xFFF);
    Import in(text);
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    EXPECT_FALSE(log.contains("unterminated")) << log.all_text();
    const SCENE::Object_tri* o = in.get<SCENE::Object_tri>("o");
    ASSERT_NE(o, nullptr) << log.all_text();
    ASSERT_EQ(o->get_vector_count(), 3u);
    EXPECT_EQ(bits(o->get_vectors()[1].y), 0x60606060u);
    EXPECT_EQ(bits(o->get_vectors()[1].z), 0x0A0A0A0Au);
    EXPECT_EQ(o->get_corners(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(runs_of(o->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)),
              (std::vector<uint32_t>{0x60606060u}));
}

TEST(Qv_object, broken_triangle_lists_store_nothing_and_do_not_crash)
{
    const std::string cases[] = {
        // A corner past the points: the mesh fails its check before anything walks it.
        "object \"o\" trilist vertex 3 p triangle 1 [0 0 0 1 0 0 0 1 0] [0 1 99] end trilist end object\n",
        // Binary triangles past the points.
        "object \"o\" tagged trilist vertex 3 p triangle 1 [0 0 0 1 0 0 0 1 0] 3 `" +
            big_endian({0x7FFFFFFFu, 0, 1}) + "` 1 `" + big_endian({0}) + "` end trilist end object\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Log_capture log(0xFFF);
        Import in(text);
        in.read_all();
        // Unlike the old list with too few triangles, which leaves an empty mesh, a mesh that
        // fails its check is not stored.
        EXPECT_EQ(in.get<SCENE::Object_tri>("o"), nullptr) << log.all_text();
        EXPECT_TRUE(log.contains("inconsistent data")) << log.all_text();
    }
    // Huge announced counts with a block cut short: an error, no allocation of the count.
    Log_capture log(0xFFF);
    // Nine floats per vertex line would make 2000000000 * 9 * 4 = 72000000000 bytes, more than 32
    // bits can count, while four bytes follow.
    Import in("object \"o\" trilist vertex 2000000000 p n t 3 triangle 2000000000 scalar `abcd");
    EXPECT_FALSE(in.read_all());
    EXPECT_TRUE(log.contains("unterminated")) << log.all_text();
    EXPECT_EQ(in.get<SCENE::Object_tri>("o"), nullptr);
}

// The group has eight vectors and nine vertices; polygons name vertices, and vertex 8 names the
// missing vector 99. The indices are made anew after reading, so the expected ones need not match
// those in the text.
TEST(Qv_object, polygon_groups)
{
    struct Case {
        const char* polygons;
        // The kind follows the corner count, 3 for a triangle and 4 for a quad, but a polygon with
        // holes becomes PRIM_POLY even with four corners, followed by a PRIM_POLY_HOLE for each
        // hole.
        std::vector<uint8_t> kinds;
        // New numbers go by first use: in "p 2 1 0 p 0 1 3" vertex 2 becomes 0, 1 stays 1, 0
        // becomes 2 and 3 stays 3, which gives 0 1 2 and then 2 1 3.
        std::vector<uint32_t> vertices;
        // One flag for the whole object: triangles count as convex even with "p", a quad needs
        // "c", and a hole takes the flag away.
        bool convex;
        const char* message;
    } cases[] = {
        {"p \"m1\" 0 1 2", {SCENE::PRIM_TRI}, {0, 1, 2}, true, nullptr},
        {"p 0 1 2 3", {SCENE::PRIM_QUAD}, {0, 1, 2, 3}, false, nullptr},
        {"c 0 1 2 3", {SCENE::PRIM_QUAD}, {0, 1, 2, 3}, true, nullptr},
        {"p 0 1 2 3 hole 4 5 6", {SCENE::PRIM_POLY, SCENE::PRIM_POLY_HOLE}, {0, 1, 2, 3, 4, 5, 6}, false,
         nullptr},
        // A hole on a convex polygon keeps the outer loop.
        {"c 0 1 2 3 hole 4 5 6", {SCENE::PRIM_POLY, SCENE::PRIM_POLY_HOLE}, {0, 1, 2, 3, 4, 5, 6}, false,
         "convex polygons cannot contain holes"},
        {"p 0 1 2 3 hole 4 5 6 hole 0 1 2",
         {SCENE::PRIM_POLY, SCENE::PRIM_POLY_HOLE, SCENE::PRIM_POLY_HOLE}, {0, 1, 2, 3, 4, 5, 6, 0, 1, 2}, false,
         nullptr},
        // Vertex 8 names vector 99: its polygon goes, the one before stays.
        {"p 0 1 2 p 0 1 8", {SCENE::PRIM_TRI}, {0, 1, 2}, true, "invalid geometry"},
        {"p 0 1 2 p 0 1", {SCENE::PRIM_TRI}, {0, 1, 2}, true, "degenerated polygons"},
        // Shared vertices are kept once; unused vectors are dropped.
        {"p 2 1 0 p 0 1 3", {SCENE::PRIM_TRI, SCENE::PRIM_TRI}, {0, 1, 2, 2, 1, 3}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polygons);
        Log_capture log(0xFFF);
        Import in(std::string(MATERIALS) +
                  "object \"o\" group 0 0 0 1 0 0 1 1 0 0 1 0 2 2 0 3 2 0 3 3 0 5 5 5\n"
                  "v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7 v 99\n" +
                  c.polygons + "\nend group end object\n");
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const SCENE::Object_poly* o = in.get<SCENE::Object_poly>("o");
        ASSERT_NE(o, nullptr) << log.all_text();
        const SCENE::Poly_connectivity& p = o->get_connectivity();
        std::vector<uint8_t> kinds;
        for (uint32_t i = 0; i < p.get_prim_count(); ++i)
            kinds.push_back(uint8_t(p.get_prim_kind(i)));
        EXPECT_EQ(kinds, c.kinds);
        std::vector<uint32_t> used;
        for (uint32_t v : p.get_vertices())
            used.push_back(v);
        EXPECT_EQ(used, c.vertices);
        EXPECT_EQ(o->is_convex(), c.convex);
        // Every vertex names a vector the object has.
        for (uint32_t v : p.get_vertices())
            EXPECT_LT(v, o->get_vector_count());
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        }
    }
}

TEST(Qv_object, polygon_materials_normals_and_textures)
{
    Log_capture log(0xFFF);
    Import in(std::string(MATERIALS) +
              "object \"o\" group 0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 0.5 0.5 0\n"
              "v 0 n 4 t 5 v 1 n 4 t 5 v 2 n 4 t 5 v 3 n 4 t 5\n"
              "p \"m1\" 0 1 2 p \"m2\" 0 2 3 p \"m1\" 1 2 3\nend group end object\n");
    EXPECT_FALSE(in.read_all());
    const SCENE::Object_poly* o = in.get<SCENE::Object_poly>("o");
    ASSERT_NE(o, nullptr) << log.all_text();
    EXPECT_EQ(material_names(in, o->get_attributes().lookup(SCENE::ATTR_MATERIAL)),
              (std::vector<std::string>{"m1", "m2"}));
    // "m1" is named by the first and third polygon but listed once, so the third returns to index
    // 0.
    EXPECT_EQ(runs_of(o->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)),
              (std::vector<uint32_t>{0, 1, 0}));
    // One normal for four vectors: indexed per corner.
    const auto* normals = dynamic_cast<const SCENE::Attribute_object_shared*>(
        o->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL));
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(floats(normals), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(normals->get_indices(), std::vector<uint32_t>(9, 0));
    const auto* texture = dynamic_cast<const SCENE::Attribute_object_shared*>(
        o->get_attributes().lookup(SCENE::ATTR_TEXTURE_0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(floats(texture), (std::vector<float>{0.5f, 0.5f, 0}));
}

TEST(Qv_object, approximation_statements)
{
    struct Case {
        const char* statements;
        // The method is 0 for parametric, 1 for length, 2 for view length and 3 for a distance
        // ratio. Sharpness goes up to 255, which is also the value when none is given; 0.5 gives
        // 0.5 * 255 = 127.5, cut to 127. A displace statement repeats its first constant, so
        // parametric 3 2 becomes 3, 3.
        std::vector<float> approx; // const_u, const_v, method, sharp per record
        // Trim statements land in the same record as curve ones and the first is kept: after trim
        // 2, curve 3 changes nothing and the record holds 2.
        std::vector<float> curve;  // the "approx_curve" record, empty for none
        const char* message;
    } cases[] = {
        {"approximate surface parametric 3 2 \"s1\"", {3, 2, 0, 255}, {}, nullptr},
        {"approximate surface view length 0.5 sharp 1 \"s1\"", {0.5f, 0, 2, 255}, {}, nullptr},
        {"approximate surface length 2 sharp 0.5 \"s1\"", {2, 0, 1, 127}, {}, nullptr},
        {"approximate curve parametric 4 \"c1\"", {}, {4, 1, 0, 255}, nullptr},
        {"approximate displace parametric 3 2 \"s1\"", {3, 3, 0, 255}, {}, nullptr},
        // Only the first surface approximation is kept.
        {"approximate surface length 1 \"a\" approximate surface length 2 \"b\"", {1, 0, 1, 255}, {}, nullptr},
        {"approximate surface parametric 1 1 1 4 \"s1\"", {1, 1, 0, 255}, {}, nullptr},
        {"approximate surface parametric 1 1 max 100 \"s1\"", {1, 1, 0, 255}, {}, "delaunay"},
        {"approximate surface distance ratio 0.25 \"s1\"", {0.25f, 0, 3, 255}, {}, nullptr},
        // Unsupported techniques: no usable technique, nothing kept for these kinds.
        {"approximate angle 5 approximate angle 6", {}, {}, "angle not supported"},
        {"approximate subdivision surface angle 5 \"s\"", {0, 0, 0, 255}, {}, nullptr},
        {"approximate trim parametric 2 \"t\" approximate curve parametric 3 \"c\"", {}, {2, 1, 0, 255}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Log_capture log(0xFFF);
        Import in(std::string("object \"o\" group 0 0 0 1 0 0 0 1 0 v 0 v 1 v 2 p 0 1 2 ") + c.statements +
                  " end group end object\n");
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const SCENE::Object_poly* o = in.get<SCENE::Object_poly>("o");
        ASSERT_NE(o, nullptr) << log.all_text();
        // A missing attribute gives an empty vector, which is how a case says that no
        // approximation was kept.
        auto records = [](const ATTR::Attribute* a) {
            std::vector<float> out;
            // The records lie one after the other in the first value.
            for (uint32_t i = 0; a && i < a->get_type().get_arraysize(); ++i) {
                SCENE::Approx r;
                // The step of 12 bytes must equal the size of Approx, or records after the first
                // would be read from the wrong place.
                std::memcpy(&r, a->get_values(0) + 12 * i, sizeof r);
                out.insert(out.end(), {r.const_u, r.const_v, float(r.method), float(r.sharp)});
            }
            return out;
        };
        EXPECT_EQ(records(o->get_attributes().lookup(SCENE::ATTR_APPROX)), c.approx);
        EXPECT_EQ(records(o->get_attributes().lookup(SCENE::ATTR_APPROX_CURVE)), c.curve);
        if (c.message) {
            // Exactly one report is expected; the case with two angle statements shows that the
            // repeat stays silent.
            EXPECT_EQ(occurrences(log.all_text(), c.message), 1u) << log.all_text();
        }
    }
}

TEST(Qv_object, trilists_take_a_trailing_approximation_and_hair_stores_an_empty_object)
{
    Log_capture log(0xFFF);
    // The approximation comes after "end trilist", when the list is already complete, and still
    // has to reach the object "t".
    Import in("object \"t\" trilist vertex 3 p triangle 1 [0 0 0 1 0 0 0 1 0] [0 1 2] end trilist"
              " approximate trilist length 0.5 end object\n"
              "object \"h\" hair radius 0.1 scalar [2] 1 2 hair [2] 0 1 end hair end object\n"
              "object \"b\" basis \"b1\" rational bspline 3 basis \"b2\" cardinal end object\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    const SCENE::Object_tri* t = in.get<SCENE::Object_tri>("t");
    ASSERT_NE(t, nullptr) << log.all_text();
    ASSERT_NE(t->get_attributes().lookup(SCENE::ATTR_APPROX), nullptr);
    EXPECT_NE(in.get<SCENE::Object_poly>("h"), nullptr);
    EXPECT_NE(in.get<SCENE::Object_poly>("b"), nullptr);
    EXPECT_TRUE(log.contains("cardinal form is not supported")) << log.all_text();
}

TEST(Qv_object, subdivision_surfaces)
{
    Log_capture log(0xFFF);
    // Seven vertices are declared: 2 is marked "corner", 4 is marked "dart", 5 repeats vector 0
    // and 6 names the missing vector 99. Vector 5 is used just for texture, and 9 9 9 by no
    // vertex.
    Import in(std::string(MATERIALS) +
              "object \"s\" group 0 0 0 1 0 0 1 1 0 0 1 0 2 0 0 0.5 0.5 0 9 9 9\n"
              "v 0 t 5 v 1 t 5 v 2 t 5 corner v 3 t 5 v 4 t 5 dart v 0 t 5 v 99\n"
              "subdivision surface \"surf\" polygon 1 2 3 4\n"
              "  p \"m1\" 0 1 2 crease 5 0.5 0.25\n"
              "  p \"m2\" 5 1 2 3 { detail 0 7 8 9 crease 1 2 0.75 child 0 { trim 1 2 } }\n"
              "  p 0 1\n"
              "  p 0 1 6\n"
              "  p 1 4 2 crease 7 1 2 3\n"
              "end subdivision surface end group end object\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    const SCENE::Object_sds* o = in.get<SCENE::Object_sds>("s");
    ASSERT_NE(o, nullptr) << log.all_text();
    // Vertex 5 repeats vertex 0's vector: one final vector; vertex 6 names no vector.
    EXPECT_EQ(o->get_vector_count(), 5u);
    // Triangles are renumbered before quads. 0 1 2 keep their numbers, then triangle 1 4 2 gives
    // vertex 4 the number 3, and the quad 5 1 2 3 comes last: vertex 5 is vector 0 and vertex 3
    // gets 4, hence {0, 1, 2, 4}.
    EXPECT_EQ(o->get_corners(), (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(o->get_quad_corners(), (std::vector<uint32_t>{0, 1, 2, 4}));
    EXPECT_TRUE(log.contains("neither a triangle nor a quad")) << log.all_text();
    EXPECT_TRUE(log.contains("sds_spec not supported")) << log.all_text();
    EXPECT_TRUE(log.contains("invalid geometry")) << log.all_text();
    // Bitmap 5: edges 0 and 2; bitmap 7 on the second triangle; the quad has none.
    ASSERT_EQ(o->get_base_tris().size(), 2u);
    // An offset into the crease list, not an edge bitmap: the first triangle's values start at 0,
    // the second's at 3.
    EXPECT_EQ(o->get_base_tris()[0].crease, 0u);
    EXPECT_EQ(o->get_base_tris()[1].crease, 3u);
    // The crease written inside the quad's braces belongs to the detail that is not supported, so
    // the quad itself has none.
    EXPECT_EQ(o->get_base_quads()[0].crease, SCENE::UNASSIGNED);
    // A creased triangle takes three values, one per edge, with 0 for an edge missing in its
    // bitmap. Bitmap 5 is binary 101, so 0.5 goes to edge 0 and 0.25 to edge 2.
    EXPECT_EQ(o->get_creases(), (std::vector<float>{0.5f, 0, 0.25f, 1, 2, 3}));
    // By final vector: "corner" on vertex 2 gives 1, and "dart" on vertex 4, now vector 3, leaves
    // 0.
    EXPECT_EQ(o->get_corner_flags(), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
    EXPECT_EQ(material_names(in, o->get_attributes().lookup(SCENE::ATTR_MATERIAL)),
              (std::vector<std::string>{"m1", "m2"}));
    // The last triangle names no material: it keeps the one before it.
    EXPECT_EQ(runs_of(o->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)),
              (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(runs_of(o->get_attributes().lookup(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX)),
              (std::vector<uint32_t>{1}));
    const auto* texture = dynamic_cast<const SCENE::Attribute_object_triquad*>(
        o->get_attributes().lookup(SCENE::ATTR_TEXTURE_0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->get_type().get_arraysize(), 2u);
    EXPECT_EQ(floats(texture), (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(texture->get_indices(), std::vector<uint32_t>(6, 0));
    EXPECT_EQ(texture->get_quad_indices(), std::vector<uint32_t>(4, 0));
}

TEST(Qv_object, free_form_surfaces_with_trims_weights_and_materials)
{
    Log_capture log(0xFFF);
    // "f" is the complete object, "missing" names a basis that was not defined, and "ints" gives
    // curve parameters as 0 1 instead of 0.0 1.0. The errors in the last two must not take back
    // the object stored before them.
    Import in(std::string(MATERIALS) +
              "object \"f\" basis \"lin\" bezier 1 basis \"b3\" bspline 3\n"
              "group 0 0 0 1 0 0 0 1 0 1 1 0 0.5 0.5 0 0.2 0.2 0 0.2 0.8 0\n"
              "v 0 v 1 v 2 v 3 v 4 v 5 v 6\n"
              "curve \"c1\" \"lin\" 0.0 1.0 5 6\n"
              "curve \"c2\" rational \"lin\" 0.0 1.0 6 0.5 5 special 0 1 -> 2\n"
              "curve \"c3\" \"lin\" 0.0 1.0 5 w 2 6\n"
              "surface \"s1\" \"m1\" \"lin\" 0 1 0.0 1.0 \"lin\" 0 1 0.0 1.0 0 1 2 3 w 0.5\n"
              "  trim \"c1\" 0 1 \"c2\" 0 1 hole \"c3\" 0 1 \"nowhere\" 0 1\n"
              "surface \"s2\" 7 \"lin\" 0 1 0.0 1.0 \"lin\" 0 1 0.0 2.0 1.0 0 1 2 3 4 5\n"
              "surface \"s3\" \"m2\" \"lin\" 0 1 0.0 1.0 \"lin\" 0 1 0.0 1.0 0 1 2 3\n"
              "end group end object\n"
              "object \"missing\" basis \"lin\" bezier 1 group 0 0 0 v 0\n"
              "surface \"s\" \"m1\" \"none\" 0 1 0.0 1.0 \"lin\" 0 1 0.0 1.0 0 0 0 0 end group end object\n"
              "object \"ints\" basis \"lin\" bezier 1 group 0 0 0 v 0 curve \"c\" \"lin\" 0 1 0 0 end group end object\n");
    in.read_all();
    const SCENE::Object_ffs* f = in.get<SCENE::Object_ffs>("f");
    ASSERT_NE(f, nullptr) << log.all_text();
    ASSERT_EQ(f->get_surfaces().size(), 3u);
    // Weights: every point of the weighted surface, 1 where none was given.
    EXPECT_EQ(f->get_weights(), (std::vector<float>{1, 1, 1, 0.5f}));
    const SCENE::Surface& s1 = f->get_surfaces()[0];
    EXPECT_EQ(s1.curve_count, 3u);
    std::vector<int32_t> types;
    for (const SCENE::Curve& c : f->get_curves())
        types.push_back(c.type);
    // The first curve of a trim loop has type 0, the next one in that loop 2, and the hole's curve
    // 1.
    EXPECT_EQ(types, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_TRUE(log.contains("Cannot associate hole curve nowhere")) << log.all_text();
    // The curve points are the x and y of the control points' vectors.
    ASSERT_GE(f->get_curve_points().size(), 2u);
    // EXPECT_DOUBLE_EQ allows a few steps of double precision, so a 0.2 that had been rounded to
    // float on the way would fail.
    EXPECT_DOUBLE_EQ(f->get_curve_points()[0][0], 0.2);
    EXPECT_DOUBLE_EQ(f->get_curve_points()[1][1], 0.8);
    // Parameters not increasing are reported, not refused.
    EXPECT_TRUE(log.contains("parameter vector not increasing, 2 > 1")) << log.all_text();
    // Surface "s2" has two parameters in one direction and three in the other; at degree 1 that
    // needs 2 * 3 = 6 control points, which is what it lists.
    EXPECT_FALSE(log.contains("wrong number of control points")) << log.all_text();
    // Surface s2 names an integer label in an untagged object: it has no material; s3 takes m2.
    EXPECT_EQ(material_names(in, f->get_attributes().lookup(SCENE::ATTR_MATERIAL)),
              (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(runs_of(f->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)),
              (std::vector<uint32_t>{0, 0, 1}));
    // A missing basis abandons the object; integer parameters are a syntax error.
    EXPECT_EQ(in.t.name_to_tag("missing"), Tag());
    EXPECT_TRUE(log.contains("Cannot find basis none")) << log.all_text();
    EXPECT_TRUE(log.contains("syntax error")) << log.all_text();
    EXPECT_EQ(in.t.name_to_tag("ints"), Tag());
}

TEST(Qv_object, options_instances_and_groups_take_one_approximation_for_all_their_geometry)
{
    struct Case {
        const char* text;
        const char* element;
        uint32_t id;
        // A bracketed list puts its records one after the other in one attribute: length 1 and
        // displace length 2 give eight numbers. Parametric 3 2 becomes 3, 3 here, whereas a
        // surface statement in an object keeps 3, 2.
        std::vector<float> records; // const_u, const_v, method, sharp
        // "options" gives override propagation with no such word in the text; an instance needs
        // "override" in front.
        ATTR::Attribute_propagation propagation;
    } cases[] = {
        {"instance \"e\" approximate parametric 3 2 all end instance", "e", SCENE::ATTR_APPROX, {3, 3, 0, 255},
         ATTR::PROPAGATION_STANDARD},
        {"instance \"e\" override approximate view length 0.5 all end instance", "e", SCENE::ATTR_APPROX,
         {0.5f, 0, 2, 255}, ATTR::PROPAGATION_OVERRIDE},
        {"instance \"e\" approximate [approximate length 1 all, visible approximate displace length 2 all,] "
         "end instance",
         "e", SCENE::ATTR_APPROX, {1, 0, 1, 255, 2, 0, 1, 255}, ATTR::PROPAGATION_STANDARD},
        {"instance \"e\" approximate curve parametric 4 all end instance", "e", SCENE::ATTR_APPROX_CURVE,
         {4, 1, 0, 255}, ATTR::PROPAGATION_STANDARD},
        {"options \"e\" approximate distance ratio 0.5 all end options", "e", SCENE::ATTR_APPROX,
         {0.5f, 0, 3, 255}, ATTR::PROPAGATION_OVERRIDE},
        {"instgroup \"e\" approximate sharp 0.5 length 3 all end instgroup", "e", SCENE::ATTR_APPROX,
         {3, 0, 1, 127}, ATTR::PROPAGATION_STANDARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        Import in(std::string(c.text) + "\n");
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const ATTR::Attribute* a = in.attribute(c.element, c.id);
        ASSERT_NE(a, nullptr) << log.all_text();
        std::vector<float> out;
        for (uint32_t i = 0; i < a->get_type().get_arraysize(); ++i) {
            SCENE::Approx r;
            std::memcpy(&r, a->get_values(0) + 12 * i, sizeof r);
            out.insert(out.end(), {r.const_u, r.const_v, float(r.method), float(r.sharp)});
        }
        EXPECT_EQ(out, c.records);
        EXPECT_EQ(a->get_propagation(), c.propagation);
    }
}

TEST(Qv_object, texture_spaces_past_what_a_scene_uses_are_dropped)
{
    std::string line = "v 0";
    // Forty spaces on one vertex go well past the limit of 16. The other two vertices have none,
    // and the spaces kept must still be stored.
    for (int k = 0; k < 40; ++k)
        line += " t 1";
    Log_capture log(0xFFF);
    Import in("object \"o\" group 0 0 0 0.5 0.5 0 1 0 0 0 1 0\n" + line + "\nv 2 v 3 p 0 1 2 end group end object\n");
    EXPECT_FALSE(in.read_all());
    const SCENE::Object_poly* o = in.get<SCENE::Object_poly>("o");
    ASSERT_NE(o, nullptr) << log.all_text();
    EXPECT_TRUE(log.contains("more than 16 texture spaces")) << log.all_text();
    // Indices run from 0, so the sixteenth space is ATTR_TEXTURE_0 + 15, and + 16 must be absent.
    EXPECT_NE(o->get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + 15), nullptr);
    EXPECT_EQ(o->get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + 16), nullptr);
}

TEST(Qv_object, a_space_curve_leaves_the_surfaces_beside_it)
{
    Log_capture log(0xFFF);
    // The space curve stands between the curve and the surface, so the surface is read only if the
    // parser goes on after it.
    Import in("object \"f\" basis \"lin\" bezier 1 group 0 0 0 1 0 0 0 1 0 1 1 0 v 0 v 1 v 2 v 3\n"
              "curve \"c\" \"lin\" 0.0 1.0 0 1\n"
              "space curve \"sc\" \"c\" 0 1\n"
              "surface \"s\" 0 \"lin\" 0 1 0.0 1.0 \"lin\" 0 1 0.0 1.0 0 1 2 3\n"
              "end group end object\n");
    EXPECT_FALSE(in.read_all());
    const SCENE::Object_ffs* f = in.get<SCENE::Object_ffs>("f");
    ASSERT_NE(f, nullptr) << log.all_text();
    EXPECT_EQ(f->get_surfaces().size(), 1u);
}

TEST(Qv_object, named_elements_take_the_index_of_their_approximation)
{
    // The test works on the trackers directly, without scene text. The objects build on one
    // another, so they are declared in this order and released in the reverse one.
    std::unique_ptr<QV::IMPEXP::Registry> registry = QV::IMPEXP::Registry::create();
    IMPQV::Import_env env(*registry);
    IMPQV::Context context(env);
    IMPQV::Object_tracker object(context);
    IMPQV::Group_tracker& group = *object.create_group_tracker(context.scene_tracker);
    for (const char* name : {"s1", "s2"}) {
        IMPQV::Surface_data surface;
        surface.name = name;
        group.add_surface(surface);
    }
    IMPQV::Curve_data curve;
    curve.name = "c1";
    group.add_curve(curve);
    struct Case {
        // Surface and displace apply to the surface of the given name, curve to the curve of that
        // name.
        int32_t kind;
        const char* name;
        int32_t index;
    } cases[] = {{IMPQV::Approx_tracker::SURFACE, "s2", 3},
                 {IMPQV::Approx_tracker::DISPLACE, "s1", 4},
                 {IMPQV::Approx_tracker::CURVE, "c1", 5},
                 {IMPQV::Approx_tracker::TRIM, "c1", 6},
                 {IMPQV::Approx_tracker::SURFACE, "nothing", 7}};
    // "nothing" names no element, so its index 7 must not turn up on the ones checked below.
    for (const Case& c : cases)
        group.set_approx_index(c.kind, c.name, c.index);
    EXPECT_EQ(group.get_surfaces()[0].approx_index, 4);
    EXPECT_EQ(group.get_surfaces()[1].approx_index, 3);
    // The trim index 6, set later for the same name, does not replace the curve's 5.
    EXPECT_EQ(group.get_curves()[0].approx_index, 5);
}
