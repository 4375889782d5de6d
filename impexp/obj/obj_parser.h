// Reader of Wavefront OBJ text into an in-memory mesh: positions, texture coordinates,
// normals, triangle index lists into each, and a material number per triangle.
//
//   QV::IMPOBJ::Impobj_obj_parser parser("cube.obj");
//   if (parser.read(reader, nullptr)) use(parser.peek_obj_data());
//
// Faces are triangulated as they are read: a triangle gives one index triple, a quad two
// sharing the edge from its first to its third vertex, and a face of more corners its first
// four, with a warning. Every index stored refers to a vertex (texture coordinate, normal)
// read before the face; a face that names anything else is skipped with a warning that gives
// the file and line, so users of the data never meet an index outside its list.
#ifndef IMPEXP_OBJ_OBJ_PARSER_H
#define IMPEXP_OBJ_OBJ_PARSER_H

#include "base/attr/dict/dictionary.h"
#include "base/disk/file_reader.h"
#include "qv/math.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace IMPOBJ {

typedef qv::math::Vector<double, 3> Vector3d;

// Level 2: warning (code 2); negative: debug; any other: error with the level as its code.
void impobj_out(const std::string& text, int level);

class Impobj_obj_data {
public:
    void clear();
    void append_vertex(const Vector3d& v) { m_vertices.push_back(v); }
    void append_texture_coord(const Vector3d& v) { m_texture_coords.push_back(v); }
    void append_normal(const Vector3d& v) { m_normals.push_back(v); }
    void append_face_idxvec(const std::vector<int32_t>& indexes, int32_t material)
    {
        m_faces.push_back(indexes);
        m_material_ids.push_back(material);
    }
    void append_texture_idxvec(const std::vector<int32_t>& indexes) { m_texture_faces.push_back(indexes); }
    void append_normal_idxvec(const std::vector<int32_t>& indexes) { m_normal_faces.push_back(indexes); }

    const std::vector<Vector3d>& peek_vertices() const { return m_vertices; }
    const std::vector<Vector3d>& peek_texture_coords() const { return m_texture_coords; }
    const std::vector<Vector3d>& peek_normals() const { return m_normals; }
    const std::vector<std::vector<int32_t>>& peek_face_idxvec() const { return m_faces; }
    const std::vector<std::vector<int32_t>>& peek_texture_idxvec() const { return m_texture_faces; }
    const std::vector<std::vector<int32_t>>& peek_normal_idxvec() const { return m_normal_faces; }
    const std::vector<int32_t>& peek_material_ids() const { return m_material_ids; }

    // 0 triangles only, 1 also quads, 2 some larger face, 3 no usable face; kinds (when
    // given) receives: some triangle, some quad, some polygon.
    int scan_faces(bool* kinds) const;
    // "none", "size" or "all", at debug level.
    void dump_data(const std::string& mode) const;
    void create_tetrahedron();

private:
    std::vector<Vector3d> m_vertices;
    std::vector<Vector3d> m_texture_coords;
    std::vector<Vector3d> m_normals;
    std::vector<std::vector<int32_t>> m_faces;
    std::vector<std::vector<int32_t>> m_texture_faces;
    std::vector<std::vector<int32_t>> m_normal_faces;
    std::vector<int32_t> m_material_ids;
};

class Impobj_obj_parser {
public:
    // file_name names the source in messages.
    explicit Impobj_obj_parser(const std::string& file_name = "<obj>");

    // Parses the whole stream; false at the first line that cannot be read, whose message
    // is logged with the file and line (and kept, see get_error_text).
    bool read(RW::Reader* reader, CONT::Dictionary* dictionary);
    // The same over text in memory.
    bool read_text(const char* text, size_t length);
    const Impobj_obj_data& peek_obj_data() const { return m_data; }
    Impobj_obj_data& edit_obj_data() { return m_data; }
    void set_materal_name_array(CONT::Dictionary& dictionary) const;
    std::string get_error_text() const { return m_error.str(); }
    // Strict reading, for callers that take a file whole or not at all (the preview's custom
    // objects): a face that would be skipped, a coordinate that is not finite, a "vt" of one
    // value and faces that mix corners with and without texture or normal indexes fail the
    // read, and get_refusal() says why as "line <n>: <reason>".
    void set_strict(bool strict) { m_strict = strict; }
    const std::string& get_refusal() const { return m_refusal; }
    // Faces skipped because they named no vertex, a vertex not read yet, or held a stray
    // character or a number too large.
    size_t get_skipped_face_count() const { return m_skipped_faces; }

private:
    enum Keyword {
        KW_VERTEX, KW_TEXTURE, KW_NORMAL, KW_FACE, KW_GROUP, KW_USEMTL, KW_MTLLIB,
        KW_UNSUPPORTED, KW_UNKNOWN
    };
    // One whole logical line (continuations joined).
    bool parse_line(std::string& line);
    bool parse_geometric_vertex(const char* arguments);
    bool parse_texture_vertex(const char* arguments);
    bool parse_normal_vertex(const char* arguments);
    // False fails the read; a face it skips answers true.
    bool parse_face(const char* arguments, const std::string& line);
    // 1 read, 0 skip the face (message given), -1 fail the read.
    int get_face_arg(const std::string& token, int32_t out[3]);
    // Skips the face, or in strict reading fails with `refusal`; answers what parse_face answers.
    bool skip_face(const std::string& why, const char* refusal);
    bool refuse(const std::string& reason);
    std::string at_line() const;
    // Next line of the stream without its line end; false at the end.
    bool next_line(std::string& line);
    bool parse_all();

    Impobj_obj_data m_data;
    RW::Reader* m_reader = nullptr;
    const char* m_text = nullptr;
    size_t m_text_length = 0;
    size_t m_text_position = 0;
    std::string m_file_name;
    std::vector<char> m_chunk;
    size_t m_chunk_position = 0;
    size_t m_chunk_length = 0;
    bool m_pending_lf_after_cr = false;
    int32_t m_line_number = 0;
    std::unordered_map<std::string, Keyword> m_keywords;
    int32_t m_vertex_count = 0;
    int32_t m_texture_count = 0;
    int32_t m_normal_count = 0;
    int32_t m_current_material = -1;
    std::unordered_map<std::string, int32_t> m_materials;
    std::vector<std::string> m_material_names;
    std::ostringstream m_error;
    size_t m_skipped_faces = 0;
    bool m_strict = false;
    std::string m_refusal;
    // Strict reading: whether the faces so far carry texture and normal indexes (-1 unknown).
    int m_face_pattern = -1;
};

} // namespace IMPOBJ
} // namespace QV

#endif
