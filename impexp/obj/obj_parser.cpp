/*
 * Turns OBJ text into lists of positions, texture coordinates, normals and zero-based triangle
 * indexes. next_line cuts lines out of a reader's chunks or a text in memory, parse_all joins
 * continued lines, and parse_line hands each to the code for its keyword. Faces are checked
 * against the counts of elements read so far, so the order of lines matters. A handler that
 * answers false ends the reading; a skipped face answers true and lets it go on, except in strict
 * mode, where it ends the reading too and the first reason is kept in m_refusal.
 */
#include "impexp/obj/obj_parser.h"

#include "base/log/log.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>

namespace QV {
namespace IMPOBJ {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// Process-wide one-time warnings; a race between two parsers can at most warn twice.
std::atomic<bool> g_warned_w{false};
// exchange sets the flag and answers its old value in one step, so only the first caller to find
// false prints the warning.
std::atomic<bool> g_warned_unsupported{false};

const size_t CHUNK_SIZE = 1 << 16;

// The characters are spelled out so that the user's locale has no say, as it would with isspace.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Stops at the terminating zero at the latest, so the text must be zero-terminated.
const char* skip_blanks(const char* p)
{
    while (*p && is_blank(*p))
        ++p;
    return p;
}

// One number as the C library's scanf would take it, in the C locale whatever the user's;
// p moves past it. False when no number starts at p.
bool scan_double(const char*& p, double* value)
{
    const char* s = skip_blanks(p);
    const char* start = s;
    // from_chars takes a minus sign but no plus, so a plus is stepped over here.
    if (*s == '+')
        ++s;
    const char* end = s + std::strlen(s);
    auto result = std::from_chars(s, end, *value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: scanf gives the infinity or zero with the sign.
        const char* q = s;
        while (q < end && !is_blank(*q))
            ++q;
        const bool negative = *s == '-';
        double magnitude = 0;
        // The sign of the exponent decides: 1e-400 becomes 0 and -1e999 becomes minus infinity.
        // strpbrk searches the rest of the line, hence the test e < q, which ignores an "e"
        // belonging to a later word.
        const char* e = std::strpbrk(s, "eE");
        const bool big = !(e && e < q && e[1] == '-');
        magnitude = big ? std::numeric_limits<double>::infinity() : 0.0;
        *value = negative ? -magnitude : magnitude;
        p = q;
        return true;
    }
    // The second half refuses a doubled sign such as "+-3", which from_chars would read as -3 once
    // the plus is gone. p stays where it was on failure.
    if (result.ec != std::errc() || (start != s && (*s == '-' || *s == '+')))
        return false;
    p = result.ptr;
    return true;
}

// Answers how many numbers were read before the first word that is none, or before the limit. "1 2
// x 4" gives 2, and the rest of the array is left as the caller set it, so callers must go by the
// count.
int scan_doubles(const char* arguments, double* values, int most)
{
    int n = 0;
    const char* p = arguments;
    while (n < most && scan_double(p, &values[n]))
        ++n;
    return n;
}

} // namespace

// Level 2 is a warning, a negative level a debug message, and any other level an error with that
// code. The text goes through "%s" because it can quote the file, where a percent sign must not be
// taken as a format.
void impobj_out(const std::string& text, int level)
{
    // Readers that run before the process's logger (the preview's, fuzz targets) stay quiet.
    if (!mod_log)
        return;
    if (level == 2)
        mod_log->warning(SYSTEM::M_IOBJ, ILogger::IO, 2, "%s", text.c_str());
    else if (level < 0)
        mod_log->debug(SYSTEM::M_IOBJ, ILogger::IO, "%s", text.c_str());
    else
        mod_log->error(SYSTEM::M_IOBJ, ILogger::IO, level, "%s", text.c_str());
}

void Impobj_obj_data::clear()
{
    m_vertices.clear();
    m_texture_coords.clear();
    m_normals.clear();
    m_faces.clear();
    m_texture_faces.clear();
    m_normal_faces.clear();
    m_material_ids.clear();
}

// Answers the largest kind of face present: 2 for more than four corners, 1 for quads, 0 for
// triangles, 3 when there is none of them. Triangles with a single quad give 1. A caller that
// passes kinds needs room for three flags; null is allowed. The loop ends early once all three
// kinds were seen.
int Impobj_obj_data::scan_faces(bool* kinds) const
{
    bool tri = false, quad = false, poly = false;
    for (size_t i = 0; i < m_faces.size() && !(tri && quad && poly); ++i) {
        const size_t n = m_faces[i].size();
        if (n == 3)
            tri = true;
        else if (n == 4)
            quad = true;
        else if (n > 4)
            poly = true;
        else
            impobj_out("Impobj_obj_data::scan_faces: illegal number of faces (" +
                           std::to_string(n) + ") " + std::to_string(i),
                       2);
    }
    if (kinds) {
        kinds[0] = tri;
        kinds[1] = quad;
        kinds[2] = poly;
    }
    return poly ? 2 : quad ? 1 : tri ? 0 : 3;
}

// "size" writes the counts in one line, "all" writes every element, and any other mode writes
// nothing.
void Impobj_obj_data::dump_data(const std::string& mode) const
{
    auto number = [](double v) {
        std::ostringstream out;
        // Keeps the decimal point a point even if the global locale uses a comma.
        out.imbue(std::locale::classic());
        out << v;
        return out.str();
    };
    if (mode == "size") {
        impobj_out("# vtx = " + std::to_string(m_vertices.size()) +
                       ", # texture = " + std::to_string(m_texture_coords.size()) +
                       ", # normals = " + std::to_string(m_normals.size()) +
                       ", # faces = " + std::to_string(m_faces.size()) + ", (texture " +
                       std::to_string(m_texture_faces.size()) + ", normal " +
                       std::to_string(m_normal_faces.size()) +
                       "), # matid = " + std::to_string(m_material_ids.size()),
                   -1);
        return;
    }
    if (mode != "all")
        return;
    auto vectors = [&](const char* title, const char* letter, const std::vector<Vector3d>& list) {
        impobj_out(std::string(title) + std::to_string(list.size()), -1);
        for (size_t i = 0; i < list.size(); ++i)
            impobj_out(std::string(letter) + "[" + std::to_string(i) + "]: " + number(list[i][0]) +
                           " " + number(list[i][1]) + " " + number(list[i][2]),
                       -1);
    };
    vectors("# of vertices = ", "v", m_vertices);
    vectors("# of texture coordinates = ", "t", m_texture_coords);
    vectors("# of normals = ", "n", m_normals);
    auto faces = [&](const char* title, const std::vector<std::vector<int32_t>>& list,
                     const char* kind) {
        impobj_out(std::string(title) + std::to_string(list.size()), -1);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string line = "f[" + std::to_string(i) + "]";
            // A null kind marks the list of position indexes, the only one printed with material
            // ids; it relies on one id for each face.
            line += kind ? std::string(",") + kind + ":"
                         : ",m[" + std::to_string(m_material_ids[i]) + "]:";
            for (int32_t index : list[i])
                line += " " + std::to_string(index);
            impobj_out(line, -1);
        }
    };
    faces("# of faces = ", m_faces, nullptr);
    faces("# of texture coordinate idx = ", m_texture_faces, "vt");
    faces("# of normal idx = ", m_normal_faces, "vn");
}

// The origin and the unit point on each axis, joined by four triangles that each leave out one
// vertex: {0, 1, 3} leaves out 2, {1, 2, 3} leaves out 0, {0, 2, 3} leaves out 1 and {0, 2, 1}
// leaves out 3.
void Impobj_obj_data::create_tetrahedron()
{
    m_vertices.clear();
    m_faces.clear();
    m_texture_faces.clear();
    m_normal_faces.clear();
    m_vertices = {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1)};
    for (const std::vector<int32_t>& face :
         {std::vector<int32_t>{0, 1, 3}, {1, 2, 3}, {0, 2, 3}, {0, 2, 1}})
        append_face_idxvec(face, 0);
}

Impobj_obj_parser::Impobj_obj_parser(const std::string& file_name) : m_file_name(file_name)
{
    m_keywords = {{"v", KW_VERTEX}, {"vt", KW_TEXTURE}, {"vn", KW_NORMAL}, {"f", KW_FACE},
                  {"g", KW_GROUP}, {"usemtl", KW_USEMTL}, {"mtllib", KW_MTLLIB}};
    // Known words whose lines are passed over. They get one warning per process, whereas a word
    // missing from this table is reported each time it occurs.
    for (const char* word :
         {"vp", "cstype", "deg", "bmat", "step", "p", "l", "curv", "curv2", "surf", "parm", "trim",
          "hole", "scrv", "sp", "end", "con", "s", "mg", "o", "bevel", "c_interp", "d_interp",
          "lod", "shadow_obj", "trace_obj", "ctech", "stech"})
        m_keywords.emplace(word, KW_UNSUPPORTED);
    m_error.imbue(std::locale::classic());
}

std::string Impobj_obj_parser::at_line() const
{
    return " at line " + std::to_string(m_line_number);
}

// Gives the next line without its end, which may be LF, CR or CR LF. A line longer than a chunk is
// gathered over several rounds of the loop. False means that nothing was left; a last line without
// a line end still gives true, as does an empty line.
bool Impobj_obj_parser::next_line(std::string& line)
{
    line.clear();
    bool any = false;
    for (;;) {
        if (m_chunk_position == m_chunk_length) {
            // Both are zeroed before the refill, so that with neither a text nor a reader the
            // length stays 0 and the reading ends.
            m_chunk_position = 0;
            m_chunk_length = 0;
            if (m_text) {
                // At the end of the text n is 0, which the check below takes as the end of input.
                const size_t n = std::min(CHUNK_SIZE, m_text_length - m_text_position);
                if (m_chunk.size() < CHUNK_SIZE)
                    m_chunk.resize(CHUNK_SIZE);
                std::memcpy(m_chunk.data(), m_text + m_text_position, n);
                m_text_position += n;
                m_chunk_length = n;
            } else if (m_reader) {
                if (m_chunk.size() < CHUNK_SIZE)
                    m_chunk.resize(CHUNK_SIZE);
                m_chunk_length =
                    m_reader->read(reinterpret_cast<unsigned char*>(m_chunk.data()), CHUNK_SIZE);
            }
            // any is true when earlier chunks already gave part of a line, so that part is not
            // lost at the end of input.
            if (m_chunk_length == 0)
                return any;
        }
        const char* data = m_chunk.data();
        // The chunk before ended in CR. An LF at the start of this one belongs to the same line
        // end; without this step it would give an extra empty line and shift the line count.
        if (m_pending_lf_after_cr) {
            m_pending_lf_after_cr = false;
            if (data[m_chunk_position] == '\n') {
                ++m_chunk_position;
                continue;
            }
        }
        const char* start = data + m_chunk_position;
        const char* stop = data + m_chunk_length;
        const char* p = start;
        while (p < stop && *p != '\n' && *p != '\r')
            ++p;
        line.append(start, p);
        any = true;
        m_chunk_position = static_cast<size_t>(p - data);
        if (p < stop) {
            ++m_chunk_position;
            if (*p == '\r') {
                if (m_chunk_position < m_chunk_length) {
                    if (data[m_chunk_position] == '\n')
                        ++m_chunk_position;
                } else {
                    // The next character is not loaded yet, so the decision waits for the next
                    // chunk.
                    m_pending_lf_after_cr = true;
                }
            }
            return true;
        }
    }
}

// next_line looks at m_text first, so it must be null for the reader to be used. A null reader, or
// one already at its end, is an error here, while read_text accepts an empty text.
bool Impobj_obj_parser::read(RW::Reader* reader, CONT::Dictionary*)
{
    m_data.clear();
    m_reader = reader;
    m_text = nullptr;
    if (!reader || reader->eof()) {
        impobj_out("Cannot read data from the stream", 0);
        return false;
    }
    return parse_all();
}

bool Impobj_obj_parser::read_text(const char* text, size_t length)
{
    m_data.clear();
    m_reader = nullptr;
    // A null text becomes an empty one, so that next_line still takes the branch for text and
    // finds nothing.
    m_text = text ? text : "";
    m_text_length = text ? length : 0;
    m_text_position = 0;
    return parse_all();
}

// Resets the position, counts and face state, then reads to the end or to the first line whose
// handler fails. Elements read before a failure stay in the data, so callers must look at the
// answer first.
bool Impobj_obj_parser::parse_all()
{
    m_chunk_position = m_chunk_length = 0;
    m_pending_lf_after_cr = false;
    m_line_number = 0;
    m_vertex_count = m_texture_count = m_normal_count = 0;
    m_current_material = -1;
    m_skipped_faces = 0;
    m_refusal.clear();
    m_face_pattern = -1;
    std::string line, more;
    while (next_line(line)) {
        ++m_line_number;
        // A zero byte ends the line's text.
        const size_t zero = line.find('\0');
        // The handlers work on zero-terminated text and would stop there anyway; cutting the
        // string also makes the backslash test below see the true last character.
        if (zero != std::string::npos)
            line.resize(zero);
        // A backslash at the end joins the next line, and the loop repeats as long as the joined
        // text ends in another one. The blank put in its place keeps words apart: "f 1 2\"
        // followed by "3" gives "f 1 2 3", not "f 1 23". Messages then name the last of the joined
        // lines.
        while (!line.empty() && line.back() == '\\') {
            if (!next_line(more))
                break;
            ++m_line_number;
            const size_t z = more.find('\0');
            if (z != std::string::npos)
                more.resize(z);
            line.back() = ' ';
            line += more;
        }
        if (!parse_line(line)) {
            // Strict mode writes no log message here; the reason is in m_refusal.
            if (m_strict)
                return false;
            const std::string text = m_error.str();
            // m_error can hold several messages, each ending in a newline, and only the last is
            // logged. The search starts before the final newline: in "a\nb\n" it starts at
            // position 2, finds the newline at 1 and leaves "b\n". The size test keeps the
            // subtraction from wrapping around on a very short text.
            const size_t last = text.rfind('\n', text.size() > 1 ? text.size() - 2 : 0);
            impobj_out(m_file_name + ": " +
                           (last == std::string::npos ? text : text.substr(last + 1)),
                       1);
            return false;
        }
    }
    return true;
}

// False comes only from the handlers of "v", "vt", "vn" and "f"; blank lines, comments and all
// other keywords let the reading go on. The position, texture and normal handlers must append and
// count together, as the counts are what parse_face checks indexes against.
bool Impobj_obj_parser::parse_line(std::string& line)
{
    const char* p = skip_blanks(line.c_str());
    if (*p == '\0' || *p == '#')
        return true;
    const char* word_end = p;
    while (*word_end && !is_blank(*word_end))
        ++word_end;
    const size_t length = static_cast<size_t>(word_end - p);
    Keyword kind = KW_UNKNOWN;
    // The common keywords without a table look-up.
    if (length == 1 && p[0] == 'v')
        kind = KW_VERTEX;
    else if (length == 1 && p[0] == 'f')
        kind = KW_FACE;
    else if (length == 2 && p[0] == 'v' && p[1] == 't')
        kind = KW_TEXTURE;
    else if (length == 2 && p[0] == 'v' && p[1] == 'n')
        kind = KW_NORMAL;
    else {
        auto found = m_keywords.find(std::string(p, length));
        if (found != m_keywords.end())
            kind = found->second;
    }
    const char* arguments = word_end;
    switch (kind) {
    case KW_VERTEX:
        return parse_geometric_vertex(arguments);
    case KW_TEXTURE:
        return parse_texture_vertex(arguments);
    case KW_NORMAL:
        return parse_normal_vertex(arguments);
    case KW_FACE:
        return parse_face(arguments, line);
    // The names are only counted, for the warning; no group is kept. A "#" at the start of a word
    // ends the count.
    case KW_GROUP: {
        int names = 0;
        for (const char* q = skip_blanks(arguments); *q && *q != '#'; q = skip_blanks(q)) {
            ++names;
            while (*q && !is_blank(*q))
                ++q;
        }
        if (names >= 2)
            impobj_out("Warning: found more than 1 groups [" + line + "]\n" +
                           "This is legal, but only the first group is accepted at line " +
                           std::to_string(m_line_number) + "\n",
                       2);
        return true;
    }
    case KW_USEMTL: {
        const char* q = skip_blanks(arguments);
        const char* e = q;
        while (*e && !is_blank(*e))
            ++e;
        if (q == e) {
            // A bare "usemtl" returns to the default material.
            m_current_material = -1;
            return true;
        }
        const std::string name(q, e);
        // The number of materials so far is the id of a new name: the first gets 0, the second 1.
        // For a known name emplace inserts nothing and gives the old entry, so returning to a
        // material brings back its id. m_material_names grows only with new names, so its
        // positions are the ids.
        auto entry = m_materials.emplace(name, static_cast<int32_t>(m_materials.size()));
        if (entry.second)
            m_material_names.push_back(name);
        m_current_material = entry.first->second;
        return true;
    }
    case KW_MTLLIB:
        return true;
    case KW_UNSUPPORTED:
        if (!g_warned_unsupported.exchange(true))
            impobj_out("Warning! unsupported keyword (" + std::string(p, length) + "), at line " +
                           std::to_string(m_line_number) + ", ignored.\n",
                       2);
        return true;
    case KW_UNKNOWN:
        impobj_out("Warning! unknown keyword (" + std::string(p, length) + "), at line " +
                       std::to_string(m_line_number) + ", ignored.\n",
                   2);
        return true;
    }
    return true;
}

bool Impobj_obj_parser::parse_geometric_vertex(const char* arguments)
{
    // Left unset on purpose of speed or not, entries from n on hold nothing usable; the tests on n
    // come before any use.
    double v[4];
    const int n = scan_doubles(arguments, v, 4);
    // Numbers too large for a double arrive as infinity, and from_chars also reads "inf" and
    // "nan", so strict mode tests for finite values. Otherwise they are accepted.
    if (m_strict && (n < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])))
        return refuse("\"v\" needs 3 numbers");
    if (n != 3 && n != 4) {
        m_error << "Geometric vertices 'v' line needs 3/4 floats" << at_line() << "\n";
        return false;
    }
    if (n == 4 && !g_warned_w.exchange(true))
        impobj_out("Warning! v x y z w: w is ignored.\n", 2);
    m_data.append_vertex(Vector3d(v[0], v[1], v[2]));
    ++m_vertex_count;
    return true;
}

bool Impobj_obj_parser::parse_texture_vertex(const char* arguments)
{
    // The zeros matter in strict mode, which tests all three values even when the line gave only
    // two.
    double v[3] = {0, 0, 0};
    const int n = scan_doubles(arguments, v, 3);
    if (m_strict && (n < 2 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])))
        return refuse("\"vt\" needs 2 numbers");
    // Outside strict mode one number is enough; missing ones become 0.
    if (n < 1) {
        m_error << "Texture vertices 'vt' line needs 3 floats" << at_line() << "\n";
        return false;
    }
    // Stored at single precision, as the format's readers take texture coordinates.
    m_data.append_texture_coord(Vector3d(static_cast<float>(v[0]), n > 1 ? static_cast<float>(v[1]) : 0.0,
                                         n > 2 ? static_cast<float>(v[2]) : 0.0));
    ++m_texture_count;
    return true;
}

bool Impobj_obj_parser::parse_normal_vertex(const char* arguments)
{
    double v[3];
    const int n = scan_doubles(arguments, v, 3);
    if (m_strict && (n < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])))
        return refuse("\"vn\" needs 3 numbers");
    if (n != 3) {
        m_error << "Vertex normals 'vn' line needs 3 floats" << at_line() << "\n";
        return false;
    }
    m_data.append_normal(Vector3d(v[0], v[1], v[2]));
    ++m_normal_count;
    return true;
}

// Keeps the first reason in m_refusal while m_error collects them all. The answer is false so that
// a handler can return it directly.
bool Impobj_obj_parser::refuse(const std::string& reason)
{
    if (m_refusal.empty())
        m_refusal = "line " + std::to_string(m_line_number) + ": " + reason;
    m_error << reason << at_line() << "\n";
    return false;
}

// Outside strict mode the face is counted and reported, and true lets the reading go on without
// it. In strict mode the same fault ends the reading with the text of refusal instead of why.
bool Impobj_obj_parser::skip_face(const std::string& why, const char* refusal)
{
    if (m_strict)
        return refuse(refusal);
    ++m_skipped_faces;
    impobj_out("Warning! " + m_file_name + ": face skipped" + at_line() + ": " + why + "\n", 2);
    return true;
}

// Reads one corner, "position/texture/normal", into out. Answers 1 when read, 0 when the face was
// skipped and reading goes on, and -1 when reading must end. A slot that is not given stays 0,
// which no valid index uses: "5//7" gives 5, 0, 7.
int Impobj_obj_parser::get_face_arg(const std::string& token, int32_t out[3])
{
    out[0] = out[1] = out[2] = 0;
    int slot = 0;
    size_t i = 0;
    const size_t n = token.size();
    // i may equal n so that a closing slash, as in "5/", still counts as an empty slot.
    while (i <= n) {
        // One slot: empty (not given) or an optional sign and digits.
        size_t j = i;
        while (j < n && token[j] != '/')
            ++j;
        if (j > i) {
            int32_t value = 0;
            const char* first = token.data() + i;
            const char* last = token.data() + j;
            if (*first == '+')
                ++first;
            auto result = std::from_chars(first, last, value);
            if (result.ec == std::errc::result_out_of_range)
                return skip_face("index [" + token + "] does not fit in 32 bits",
                                 "a face corner needs a position index")
                           ? 0
                           : -1;
            // from_chars stops at the first character it cannot use, so "3a" leaves result.ptr
            // before last.
            if (result.ec != std::errc() || result.ptr != last)
                return skip_face("stray character in [" + token + "]", "a face corner is malformed")
                           ? 0
                           : -1;
            out[slot] = value;
        }
        if (j == n)
            break;
        ++slot;
        // A third slash, as in "1/2/3/", opens a fourth slot. Unlike a stray character, this ends
        // the reading in either mode.
        if (slot == 3) {
            if (m_strict)
                return refuse("a face corner is malformed") ? 0 : -1;
            m_error << "too many face index args. [" << token << "]" << at_line() << "\n";
            return -1;
        }
        i = j + 1;
    }
    return 1;
}

// Reads up to four corners, checks and converts all of them, and only then appends one or two
// triangles. A face skipped on the way therefore leaves nothing behind in the lists.
bool Impobj_obj_parser::parse_face(const char* arguments, const std::string& line)
{
    int32_t slots[4][3];
    int count = 0;
    bool extra = false;
    const char* p = skip_blanks(arguments);
    while (*p && *p != '#') {
        const char* e = p;
        while (*e && !is_blank(*e))
            ++e;
        // A fifth corner is not parsed; the face goes on with its first four.
        if (count == 4) {
            extra = true;
            break;
        }
        const int got = get_face_arg(std::string(p, e), slots[count]);
        if (got < 0)
            return false;
        // skip_face has already counted and reported the face, so the line is done.
        if (got == 0)
            return true;
        ++count;
        p = skip_blanks(e);
    }
    if (extra)
        impobj_out("Warning: more than 4 vertices" + at_line() +
                       ", ignored. Only triangles or Quads are supported.\n",
                   2);
    for (int k = 0; k < count; ++k)
        if (slots[k][0] == 0) {
            if (m_strict)
                return refuse("a face corner needs a position index");
            m_error << "no face index. [" << line << "]" << at_line() << "\n";
            return false;
        }
    if (m_strict)
        for (int k = 0; k < count; ++k) {
            // Bit 1 stands for a texture index, bit 2 for a normal: "1//3" gives 2 and "1/2/3"
            // gives 3. The first corner of the file sets the pattern, and every later corner must
            // match it across all faces.
            const int pattern = (slots[k][1] != 0 ? 1 : 0) | (slots[k][2] != 0 ? 2 : 0);
            if (m_face_pattern == -1)
                m_face_pattern = pattern;
            if (pattern != m_face_pattern)
                return refuse("faces mix corners with and without texture or normal indexes");
        }
    if (count < 3)
        return skip_face("a face needs three vertices", "a face needs three corners");
    // One-based indexes, or relative to the last one read before this line; every index
    // must name an element read so far.
    const int32_t counts[3] = {m_vertex_count, m_texture_count, m_normal_count};
    int32_t converted[4][3];
    static const char* const kinds[3] = {"vertex", "texture coordinate", "normal"};
    for (int k = 0; k < count; ++k)
        for (int s = 0; s < 3; ++s) {
            const int64_t i = slots[k][s];
            if (i == 0) {
                converted[k][s] = -1;
                continue;
            }
            // With five vertices read, 1 becomes 0 and -1 becomes 4. -6 becomes -1 and 6 becomes
            // 5, both outside, so the face is skipped. An element defined further down cannot be
            // named.
            const int64_t index = i > 0 ? i - 1 : counts[s] + i;
            if (index < 0 || index >= counts[s])
                return skip_face(std::string(kinds[s]) + " index " + std::to_string(i) +
                                     " names none of the " + std::to_string(counts[s]) +
                                     " read so far",
                                 "a face index lies outside the data read before it");
            converted[k][s] = static_cast<int32_t>(index);
        }
    // Positions among the face's corners. A quad is split along the diagonal from its first corner
    // to its third: "f 1 2 3 4" gives {0, 1, 2} and {0, 2, 3}. A triangle uses the first row only.
    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const int triangles = count == 4 ? 2 : 1;
    for (int t = 0; t < triangles; ++t) {
        const int* c = corners[t];
        m_data.append_face_idxvec({converted[c[0]][0], converted[c[1]][0], converted[c[2]][0]},
                                  m_current_material);
        // The first corner decides for the whole face. If it has a texture index and another has
        // none, that one is passed as -1; if it has none, no texture triangle is appended and the
        // list falls behind the face list. Normals follow the same rule.
        if (slots[0][1] != 0)
            m_data.append_texture_idxvec(
                {converted[c[0]][1], converted[c[1]][1], converted[c[2]][1]});
        if (slots[0][2] != 0)
            m_data.append_normal_idxvec(
                {converted[c[0]][2], converted[c[1]][2], converted[c[2]][2]});
    }
    return true;
}

// Joins the names in the order of their ids, each followed by a blank. usemtl takes a single word,
// so no name contains a blank and the text can be split again. Without materials the entry is
// still inserted, with an empty text.
void Impobj_obj_parser::set_materal_name_array(CONT::Dictionary& dictionary) const
{
    std::string text;
    for (const std::string& name : m_material_names)
        text += name + " ";
    if (!text.empty())
        impobj_out("Material array = [" + text + "]\n", -1);
    dictionary.insert("mesh_io::obj::ma::material_name_array", CONT::Dictionary_value(text));
}

} // namespace IMPOBJ
} // namespace QV
