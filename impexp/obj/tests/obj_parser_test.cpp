/*
 * Feeds short OBJ texts from memory to the parser and checks the lists it builds, its error text
 * and its log. A table of cases covers faces, materials and failures, while separate tests cover
 * number values, the locale, keywords, line ends and very long or empty input. Each text gets a
 * parser of its own, so line numbers, vertex counts and material numbers start afresh. The last
 * test works on the mesh data directly, without a parser.
 */
#include "impexp/obj/obj_parser.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::IMPOBJ::Impobj_obj_parser;
using QV::LOG::TESTING::Log_capture;

namespace {

typedef std::vector<std::vector<int32_t>> Lists;

// Expectations for one text. The lists are compared only if ok is true and the error only if it is
// false, so a row that expects failure must give an error string. A null warning leaves the log
// unchecked; it does not claim that nothing was logged.
struct Parse_case {
    const char* name;
    const char* text;
    bool ok;
    Lists faces;
    Lists texture;
    Lists normals;
    std::vector<int32_t> materials;
    const char* error;   // in the error text when the read fails
    const char* warning; // a logged warning, or null
};

const char* const FOUR = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

std::string with_four(const char* rest) { return std::string(FOUR) + rest; }

} // namespace

TEST(Obj_parser, faces_indexes_and_materials)
{
    // Six texture coordinates and nine normals let the face 1/4/7 2/5/8 3/6/9 use a different
    // range for each slot, so indexes stored in the wrong list would show.
    const std::string vt = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0 0\nvt 0 0\n";
    const std::string vn = "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";
    // Each row pairs the expectations with its input. Stored indexes count from 0: with four
    // vertices read, -3 -2 -1 become 1, 2, 3, while -5 would give -1 and the face is skipped.
    // Materials are numbered by first use, so red, blue, red give 0, 1, 0, and a bare usemtl
    // returns to -1. A corner lacking a texture index is filled with -1 if another corner has one;
    // a face with none adds no texture row. An index of 0 or a fourth slot fails the whole read,
    // whereas an index out of range costs only that face.
    const std::vector<std::pair<Parse_case, std::string>> cases = {
        {{"quad", "", true, {{0, 1, 2}, {0, 2, 3}}, {}, {}, {-1, -1}, nullptr, nullptr},
         with_four("f 1 2 3 4\n")},
        {{"relative", "", true, {{1, 2, 3}}, {}, {}, {-1}, nullptr, nullptr},
         with_four("f -3 -2 -1\n")},
        {{"all three", "", true, {{0, 1, 2}}, {{3, 4, 5}}, {{6, 7, 8}}, {-1}, nullptr, nullptr},
         with_four("") + vt + vn + "f 1/4/7 2/5/8 3/6/9\n"},
        {{"no texture", "", true, {{0, 1, 2}}, {}, {{6, 7, 8}}, {-1}, nullptr, nullptr},
         with_four("") + vn + "f 1//7 2//8 3//9\n"},
        {{"later vertex without", "", true, {{0, 1, 2}}, {{0, -1, -1}}, {}, {-1}, nullptr, nullptr},
         with_four("") + vt + "f 1/1 2 3\n"},
        {{"six corners", "", true, {{0, 1, 2}, {0, 2, 3}}, {}, {}, {-1, -1}, nullptr,
          "more than 4 vertices at line 5, ignored."},
         with_four("f 1 2 3 4 1 2\n")},
        {{"materials", "", true, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {}, {}, {0, 1, 0, -1},
          nullptr, nullptr},
         with_four("usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\nusemtl\nf 1 2 3\n")},
        {{"continuation", "", true, {{0, 1, 2}}, {}, {}, {-1}, nullptr, nullptr},
         with_four("f 1 2\\\n3\nf 7 8 9\n") /* the second face names vertices not read: skipped */},
        {{"comment after face", "", true, {{0, 1, 2}}, {}, {}, {-1}, nullptr, nullptr},
         with_four("f 1 2 3 # a comment\n")},
        {{"leading blanks and CR line ends", "", true, {{0, 1, 2}}, {}, {}, {-1}, nullptr, nullptr},
         "  v 0 0 0\r\tv 1 0 0\rv 1 1 0\r\n f 1 2 3\r"},
        {{"too many slots", "", false, {}, {}, {}, {}, "too many face index args. [1/2/3/4] at line 5",
          nullptr},
         with_four("f 1/2/3/4 5 6\n")},
        {{"zero index", "", false, {}, {}, {}, {}, "no face index. [f 0 1 2] at line 5", nullptr},
         with_four("f 0 1 2\n")},
        {{"two floats", "", false, {}, {}, {}, {}, "Geometric vertices 'v' line needs 3/4 floats at line 1",
          nullptr},
         "v 1 2\n"},
        {{"vn of two", "", false, {}, {}, {}, {}, "Vertex normals 'vn' line needs 3 floats at line 1",
          nullptr},
         "vn 0 1\n"},
        {{"vt of none", "", false, {}, {}, {}, {}, "Texture vertices 'vt' line needs 3 floats at line 1",
          nullptr},
         "vt\n"},
        {{"index beyond the vertices", "", true, {{0, 1, 2}}, {}, {}, {-1},
          nullptr, "face skipped at line 6: vertex index 5 names none of the 4 read so far"},
         with_four("f 1 2 3\nf 1 2 5\n")},
        {{"relative before the first", "", true, {}, {}, {}, {}, nullptr,
          "vertex index -5 names none of the 4 read so far"},
         with_four("f -5 1 2\n")},
        {{"texture index beyond", "", true, {}, {}, {}, {}, nullptr,
          "texture coordinate index 2 names none of the 1 read so far"},
         with_four("vt 0 0\nf 1/1 2/2 3/1\n")},
        {{"overflow", "", true, {}, {}, {}, {}, nullptr, "does not fit in 32 bits"},
         with_four("f 1 2 99999999999\n")},
        {{"stray character", "", true, {}, {}, {}, {}, nullptr, "stray character in [2x]"},
         with_four("f 1 2x 3\n")},
        {{"two corners", "", true, {}, {}, {}, {}, nullptr, "a face needs three vertices"},
         with_four("f 1 2\n")},
    };
    for (const auto& entry : cases) {
        const Parse_case& c = entry.first;
        SCOPED_TRACE(c.name);
        Log_capture log(0xFFF);
        Impobj_obj_parser parser("case.obj");
        EXPECT_EQ(parser.read_text(entry.second.data(), entry.second.size()), c.ok);
        if (!c.ok) {
            EXPECT_NE(parser.get_error_text().find(c.error), std::string::npos)
                << parser.get_error_text();
            // The failure is logged, naming the file.
            EXPECT_TRUE(log.contains(std::string("case.obj: ") + c.error));
            // What the parser holds after a failed read is not part of the expectation.
            continue;
        }
        const auto& data = parser.peek_obj_data();
        EXPECT_EQ(data.peek_face_idxvec(), c.faces);
        EXPECT_EQ(data.peek_texture_idxvec(), c.texture);
        EXPECT_EQ(data.peek_normal_idxvec(), c.normals);
        EXPECT_EQ(data.peek_material_ids(), c.materials);
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        }
    }
}

// Missing texture components read as 0, and one value is enough since the parser is not in strict
// mode here. The exact comparisons work because values such as 1.5 and 0.25 have exact binary
// forms.
TEST(Obj_parser, values_as_read)
{
    const std::string text = "v 1.5 -2 3e2\nv 1 2 3 1\nvt 0.5 0.5\nvt 0.25\nvt 1 2 3\nvn 0 1 0\n";
    Impobj_obj_parser parser;
    ASSERT_TRUE(parser.read_text(text.data(), text.size()));
    const auto& data = parser.peek_obj_data();
    ASSERT_EQ(data.peek_vertices().size(), 2u);
    EXPECT_EQ(data.peek_vertices()[0][0], 1.5);
    EXPECT_EQ(data.peek_vertices()[0][1], -2.0);
    EXPECT_EQ(data.peek_vertices()[0][2], 300.0);
    ASSERT_EQ(data.peek_texture_coords().size(), 3u);
    EXPECT_EQ(data.peek_texture_coords()[0][0], 0.5);
    EXPECT_EQ(data.peek_texture_coords()[0][2], 0.0);
    EXPECT_EQ(data.peek_texture_coords()[1][0], 0.25);
    EXPECT_EQ(data.peek_texture_coords()[1][1], 0.0);
    EXPECT_EQ(data.peek_texture_coords()[2][2], 3.0);
    ASSERT_EQ(data.peek_normals().size(), 1u);
    EXPECT_EQ(data.peek_normals()[0][1], 1.0);
}

TEST(Obj_parser, numbers_do_not_follow_the_locale)
{
    // A decimal comma locale must not change how "0.5" reads.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // Copied, since the string setlocale returns may be overwritten by the next call.
    const std::string saved = old ? old : "C";
    // If the locale is not installed, this returns null and changes nothing; the rest of the test
    // then runs under the old locale and still has to pass.
    const bool switched = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string text = "v 0.5 0.25 0.125\n";
    Impobj_obj_parser parser;
    const bool ok = parser.read_text(text.data(), text.size());
    // Restored before the first fatal assertion: the locale belongs to the whole process, and an
    // early return would leave it switched for later tests.
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(parser.peek_obj_data().peek_vertices()[0][0], 0.5);
    (void)switched;
}

TEST(Obj_parser, keywords_and_groups)
{
    Log_capture log(0xFFF);
    const std::string text = with_four("g a\ng a b\n v 1 2 3\n# v 1 2 3\no name\ns 1\nxyz 1\nxyz 2\nmtllib a.mtl\n");
    Impobj_obj_parser parser;
    ASSERT_TRUE(parser.read_text(text.data(), text.size()));
    EXPECT_EQ(parser.peek_obj_data().peek_vertices().size(), 5u); // the indented line counts
    EXPECT_TRUE(log.contains("Warning: found more than 1 groups [g a b]"));
    // The closing bracket matters: without it the text would also be found in the warning for [g a
    // b].
    EXPECT_FALSE(log.contains("groups [g a]"));
    EXPECT_TRUE(log.contains("Warning! unknown keyword (xyz), at line 11, ignored."));
    EXPECT_TRUE(log.contains("Warning! unknown keyword (xyz), at line 12, ignored."));
}

TEST(Obj_parser, line_ends_do_not_change_the_mesh)
{
    const std::string lf = with_four("vt 0 0\nf 1/1 2/1 3/1 4/1\n");
    std::string crlf, cr;
    // Builds the same text twice more, with each line feed replaced by CR LF in one and by a lone
    // CR in the other.
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    Impobj_obj_parser a, b, c;
    ASSERT_TRUE(a.read_text(lf.data(), lf.size()));
    ASSERT_TRUE(b.read_text(crlf.data(), crlf.size()));
    ASSERT_TRUE(c.read_text(cr.data(), cr.size()));
    EXPECT_EQ(a.peek_obj_data().peek_face_idxvec(), b.peek_obj_data().peek_face_idxvec());
    EXPECT_EQ(a.peek_obj_data().peek_face_idxvec(), c.peek_obj_data().peek_face_idxvec());
    EXPECT_EQ(a.peek_obj_data().peek_texture_idxvec(), c.peek_obj_data().peek_texture_idxvec());
}

// The first line is 100,007 characters long, 7 of text and the rest blanks, and must still give
// one vertex. The face names all three vertices, so it would be skipped if one were lost.
TEST(Obj_parser, long_lines_and_empty_input)
{
    // A line far beyond any fixed buffer is one line.
    std::string text = "v 1 2 3";
    text += std::string(100000, ' ');
    text += "\nv 4 5 6\nv 7 8 9\nf 1 2 3\n";
    Impobj_obj_parser parser;
    ASSERT_TRUE(parser.read_text(text.data(), text.size()));
    EXPECT_EQ(parser.peek_obj_data().peek_vertices().size(), 3u);
    EXPECT_EQ(parser.peek_obj_data().peek_face_idxvec().size(), 1u);
    Impobj_obj_parser empty;
    // Empty text is a successful read of an empty mesh, not an error.
    EXPECT_TRUE(empty.read_text("", 0));
    EXPECT_TRUE(empty.peek_obj_data().peek_vertices().empty());
}

// The answer follows the largest kind of face present: 3 with no face, 0 for the tetrahedron's
// triangles, 1 once a quad is added and 2 once a larger face is.
TEST(Obj_parser, scan_faces_and_tetrahedron)
{
    QV::IMPOBJ::Impobj_obj_data data;
    // Left uninitialised, so the check of kinds[1] below needs the scan to write its false entries
    // as well as the true ones.
    bool kinds[3];
    EXPECT_EQ(data.scan_faces(kinds), 3);
    data.create_tetrahedron();
    EXPECT_EQ(data.scan_faces(kinds), 0);
    EXPECT_TRUE(kinds[0]);
    EXPECT_FALSE(kinds[1]);
    data.append_face_idxvec({0, 1, 2, 3}, 0);
    EXPECT_EQ(data.scan_faces(nullptr), 1);
    // The repeated 0 still counts as a fifth corner: the length of the list decides, not the
    // number of distinct vertices. Appending directly keeps the face whole, where the parser would
    // have split it.
    data.append_face_idxvec({0, 1, 2, 3, 0}, 0);
    EXPECT_EQ(data.scan_faces(kinds), 2);
    EXPECT_TRUE(kinds[2]);
}
