/*
 * Holds the description of one tree entry (path, icon, node type, flags, text colour, collapsed
 * state, korvid path) and converts it to a one-line text record and back. The path is kept as
 * separate components, which are joined or split with a separator the caller chooses. In a record,
 * fields are split at "%" and the path at "/", so serialize encodes these characters inside the
 * texts and deserialize decodes only after splitting. That order has to be kept in both
 * directions.
 */
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

#include "base/util/tokenizer.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <locale>
#include <sstream>
#include <string>

namespace QV {
namespace VEXPLORE {

namespace {

// Written in place of an empty korvid path, so the last field of a record is never empty.
const char* const DUMMY_KVD_PATH = "<dummykvdpath>";

void error(const char* operation, const std::string& detail)
{
    vexplore_out(std::string("Error! Vexplore_shader_view_pathinfo::") + operation + ": " + detail);
}

// Opaque black gives "0 0 0 255", with one more blank at the end when blank_after_each is set. The
// record uses the form without it, to_string the other.
std::string color_text(const Vexplore_color& color, bool blank_after_each)
{
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i != 0 && !blank_after_each)
            text += " ";
        text += std::to_string(static_cast<unsigned>(color[i]));
        if (blank_after_each)
            text += " ";
    }
    return text;
}

// Four integers separated by white space, each kept as its low eight bits; what cannot be
// read is 0. Read in the C locale, whatever the user's.
Vexplore_color read_color(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    Vexplore_color color(0, 0, 0, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        long long value = 0;
        // The stream is left in a failed state, so every component after the first unreadable one
        // is 0 as well: "10 x 30 40" gives 10, 0, 0, 0.
        if (!(in >> value)) {
            value = 0;
            in.clear();
            in.setstate(std::ios::failbit);
        }
        // Out-of-range numbers wrap instead of being clamped: 300 becomes 44 and -1 becomes 255.
        // The unsigned conversion makes this well defined for negative values.
        color[i] = static_cast<unsigned char>(static_cast<unsigned long long>(value) & 0xffu);
    }
    return color;
}

// A field of the record may hold anything: the characters that would end the field, the
// record or a path component are written as character references, and "&" too so that
// the references read back. Fields without them are written as they stand.
std::string encode_field(const std::string& text, bool path_component)
{
    // As a path component "a/b%" becomes "a&#47;b&#37;"; in other fields the slash stays, since
    // only the path is split at it.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '%': out += "&#37;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '/':
            out += path_component ? "&#47;" : "/";
            break;
        default: out += c; break;
        }
    }
    return out;
}

// Only the references encode_field writes are read; any other "&" stays as it is.
std::string decode_field(const std::string& text)
{
    // Has to match the cases in encode_field. No reference is the beginning of another, so the
    // order of the entries does not matter.
    static const struct
    {
        const char* reference;
        char character;
    } references[] = {{"&amp;", '&'}, {"&#37;", '%'}, {"&#10;", '\n'}, {"&#13;", '\r'}, {"&#47;", '/'}};
    std::string out;
    // One pass, and decoded characters are not looked at again. A text that literally held "&#37;"
    // was written as "&amp;#37;"; here "&amp;" yields "&" and "#37;" is copied, which restores the
    // original.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& ref : references) {
                const std::size_t length = std::char_traits<char>::length(ref.reference);
                // Near the end of the text compare sees fewer characters than the reference has
                // and reports a difference, so a cut-off reference is copied as it stands.
                if (text.compare(i, length, ref.reference) == 0) {
                    out += ref.character;
                    i += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

} // namespace

Vexplore_shader_view_pathinfo::Vexplore_shader_view_pathinfo()
    : m_icon_id("<pathindo_noicon>"),
      m_nodetype_id("<invalid>"),
      m_text_color(0, 0, 0, 255),
      m_collapsed(true)
{
}

Vexplore_shader_view_pathinfo::Vexplore_shader_view_pathinfo(
    const std::vector<std::string>& view_path, const std::string& icon_id,
    const std::string& nodetype_id, const Vexplore_shader_item_attribute& attribute,
    const Vexplore_color& text_color, bool collapsed)
    : m_view_path(view_path),
      m_icon_id(icon_id),
      m_nodetype_id(nodetype_id),
      m_text_color(text_color),
      m_collapsed(collapsed)
{
    set_attribute(attribute);
}

Vexplore_shader_view_pathinfo::Vexplore_shader_view_pathinfo(
    const std::string& path_text, const std::string& separator, const std::string& icon_id,
    const std::string& nodetype_id, const std::string& attribute_text,
    const Vexplore_color& text_color, bool collapsed)
    : m_icon_id(icon_id), m_nodetype_id(nodetype_id), m_text_color(text_color), m_collapsed(collapsed)
{
    // If the path text is refused, the path stays empty and only the message tells of it.
    set_path_by_string(path_text, separator);
    set_attribute_by_string(attribute_text);
}

void Vexplore_shader_view_pathinfo::set_attribute(const Vexplore_shader_item_attribute& attribute)
{
    // Only the bits travel; a bitmap that was valid where it came from stays as it is.
    m_attribute = Vexplore_shader_item_attribute();
    // Bits are switched on in a fresh attribute, so none of the previous ones survive.
    m_attribute.set_bit(attribute.get_attribute_bitmap(), true);
}

std::string Vexplore_shader_view_pathinfo::get_leaf_name() const
{
    return m_view_path.empty() ? std::string() : m_view_path.back();
}

// Joins the first n components, with the separator in front of each. For root, a, b and "/", n = 2
// gives "/root/a", and n = 9 is cut to 3 and gives "/root/a/b". With nothing to join the result is
// "/", whatever the separator.
std::string Vexplore_shader_view_pathinfo::get_nth_path(int n, const std::string& separator) const
{
    const int count = static_cast<int>(m_view_path.size());
    const int k = n < count ? n : count;
    if (k <= 0)
        return "/";
    std::string text;
    for (int i = 0; i < k; ++i)
        text += separator + m_view_path[static_cast<std::size_t>(i)];
    return text;
}

std::string Vexplore_shader_view_pathinfo::get_path_by_string(const std::string& separator) const
{
    return get_nth_path(static_cast<int>(m_view_path.size()), separator);
}

std::string Vexplore_shader_view_pathinfo::get_base_name(const std::string& separator) const
{
    // A path of one component has "/" as its base name, whereas get_base_path returns an empty
    // list for it without a message.
    if (m_view_path.size() < 2)
        return "/";
    return get_nth_path(static_cast<int>(m_view_path.size()) - 1, separator);
}

std::vector<std::string> Vexplore_shader_view_pathinfo::get_base_path() const
{
    if (m_view_path.empty()) {
        error("get_base_path", "no path.\n");
        return std::vector<std::string>();
    }
    return std::vector<std::string>(m_view_path.begin(), m_view_path.end() - 1);
}

void Vexplore_shader_view_pathinfo::replace_leaf_name(const std::string& name)
{
    if (m_view_path.empty()) {
        error("replace_leaf_name", "empty path.\n");
        return;
    }
    // The first component cannot be replaced. A refusal leaves the path alone and shows only in
    // the message, as nothing is returned.
    if (m_view_path.size() < 2) {
        error("replace_leaf_name", "depth is not >= 2. Can not replace.\n");
        return;
    }
    m_view_path.back() = name;
}

// Empty text clears the path and counts as success. Other text must begin with the separator's
// first character; if it does not, the old path is kept, since m_view_path is replaced only at the
// end.
bool Vexplore_shader_view_pathinfo::set_path_by_string(const std::string& text,
                                                       const std::string& separator)
{
    if (text.empty()) {
        m_view_path.clear();
        return true;
    }
    if (separator.empty() || text[0] != separator[0]) {
        error("set_path", "shader view path does not start with [" + separator +
                              "]. Path should be absolute path.\n");
        return false;
    }
    std::vector<std::string> pieces;
    UTIL::Tokenizer::parse(text, separator, pieces);
    // The piece in front of the leading separator is not a component: "/root/a" leaves root and a.
    if (!pieces.empty())
        pieces.erase(pieces.begin());
    m_view_path.swap(pieces);
    return true;
}

// Text for people to read: nothing is encoded, and deserialize does not accept it.
std::string Vexplore_shader_view_pathinfo::to_string(const std::string& separator) const
{
    return "Viewpath: " + get_path_by_string(separator) + "\niconid [" + m_icon_id +
           "], nodetypeid [" + m_nodetype_id + "]\nKVDpath: " + m_korvid_path +
           ", Attribute: " + m_attribute.get_attribute_by_string() + ", text_color: " +
           color_text(m_text_color, true) + ", collapsed: " + (m_collapsed ? "1" : "0");
}

// Writes nine fields: header, version, node type, attribute, colour, collapsed flag, path, icon
// and korvid path. The components root and "a/b" make the path field "/root/a&#47;b". Any change
// to the number or order of fields must be matched in deserialize.
std::string Vexplore_shader_view_pathinfo::serialize() const
{
    std::string path = m_view_path.empty() ? "/" : "";
    for (const std::string& component : m_view_path)
        path += "/" + encode_field(component, true);
    return "VSVP%1%" + encode_field(m_nodetype_id, false) + "%" + m_attribute.serialize() + "%" +
           color_text(m_text_color, false) + "%" + (m_collapsed ? "1" : "0") + "%" + path + "%" +
           encode_field(m_icon_id, false) + "%" +
           (m_korvid_path.empty() ? std::string(DUMMY_KVD_PATH) : encode_field(m_korvid_path, false));
}

// Members are set as their fields are read, so after a false result the object may already hold
// part of the record.
bool Vexplore_shader_view_pathinfo::deserialize(const std::string& record)
{
    std::vector<std::string> pieces;
    UTIL::Tokenizer::parse(record, "%", pieces);
    // The count is taken before decoding, so a "%" inside a text, written as a reference, does not
    // add a field.
    if (pieces.size() != 9) {
        error("deserialize", "incompatible token list size [" + record + "].\n");
        return false;
    }
    if (pieces[0] != "VSVP") {
        error("deserialize", "unknown header. [" + record + "].\n");
        return false;
    }
    if (pieces[1] != "1") {
        error("deserialize", "version incompatible. [" + record + "].\n");
        return false;
    }
    m_nodetype_id = decode_field(pieces[2]);
    // Read into a local first, so an invalid attribute field leaves m_attribute as it was.
    Vexplore_shader_item_attribute attribute;
    if (!attribute.deserialize(pieces[3])) {
        error("deserialize", "invalid attribute. [" + record + "].\n");
        return false;
    }
    m_attribute = attribute;
    // Neither the colour nor the collapsed flag can make the record fail: unreadable numbers
    // become 0, and anything but "1" means expanded.
    m_text_color = read_color(pieces[4]);
    m_collapsed = pieces[5] == "1";
    if (!set_path_by_string(pieces[6], "/")) {
        error("deserialize", "invalid view path. [" + record + "].\n");
        return false;
    }
    // Decoded only after the split, so an encoded slash stays within its component:
    // "/root/a&#47;b" gives two components, root and "a/b".
    for (std::string& component : m_view_path)
        component = decode_field(component);
    m_icon_id = decode_field(pieces[7]);
    m_korvid_path = decode_field(pieces[8]);
    return true;
}

} // namespace VEXPLORE
} // namespace QV
