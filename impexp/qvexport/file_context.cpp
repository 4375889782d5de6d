/*
 * Writes scene elements as text through a context that handles output files, names, namespaces and
 * the order of elements. write_tag walks the references of an element depth first and writes
 * prerequisites ahead of the element that needs them; the class-specific writers call back into
 * the context for their lines. Output goes to partial files that finish renames into place, so a
 * file must be opened before writing and finish called at the end, or the destructor discards the
 * result. The first write error is remembered and blocks later scene output. The currently open
 * namespace is shared state too: it decides how a name is spelled, so it must be switched before
 * references are formed.
 */
#include "impexp/qvexport/file_context.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/scene.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

const unsigned MATERIAL_DECL_CLASS = SCENE::make_class_id('_', 'M', 't', 'd');
// Room for a leading "::" and the quotes within what the scanner reads of a string.
const size_t MAX_NAME = 1000;

// Empty components are dropped, so "::a::::b" gives "a" and "b". A path without a separator gives
// itself, an empty path gives nothing.
std::vector<std::string> split_components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find("::", start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 2;
    }
    return parts;
}

// Joins from index `from` on without a leading "::", so the result can be compared with the
// beginning of a stripped name.
std::string join(const std::vector<std::string>& parts, size_t from)
{
    std::string text;
    for (size_t i = from; i < parts.size(); ++i)
        text += (i > from ? "::" : "") + parts[i];
    return text;
}

// A 32-bit FNV-1a hash. legal_name appends it so that names which look alike after cutting or
// replacing characters still differ in nearly all cases; it must depend on the text alone to give
// the same name in each export.
uint32_t checksum(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// The partial file sits beside its target, so the final rename stays within one directory. The
// process id keeps two processes that export to the same path from writing into one partial file.
std::string partial_name(const std::string& path)
{
    return path + ".partial-" + std::to_string(static_cast<long>(::getpid()));
}

// A failure may arrive with no error number; EIO then stands in, so the log does not show the text
// for success.
const char* error_text(int error) { return std::strerror(error ? error : EIO); }

} // namespace

std::string remove_leading_empty_ns(const std::string& name)
{
    size_t start = 0;
    while (name.size() - start >= 2 && name.compare(start, 2, "::") == 0)
        start += 2;
    return name.substr(start);
}

// Prefix handler

Prefix_handler::Prefix_handler(File_context& context, const std::string& skip_prefix)
    : m_context(context), m_skip_prefix(skip_prefix)
{
    // The separator makes the prefix end at a component border: "lib" becomes "lib::" and so does
    // not match "library::x".
    if (!m_skip_prefix.empty() &&
        (m_skip_prefix.size() < 2 || m_skip_prefix.compare(m_skip_prefix.size() - 2, 2, "::") != 0))
        m_skip_prefix += "::";
}

std::string Prefix_handler::remove_prefix(const std::string& name, const std::string& prefix)
{
    // The strict size comparison leaves a name that equals the prefix untouched, so removal cannot
    // produce an empty name.
    if (!prefix.empty() && prefix.size() < name.size() && name.compare(0, prefix.size(), prefix) == 0)
        return name.substr(prefix.size());
    return name;
}

std::vector<std::string> Prefix_handler::namespace_path(const std::string& name)
{
    // The part ahead of the last separator is the namespace: "a::b::c" gives "a" and "b". A name
    // such as "c" or "::c" has none.
    const size_t last = name.rfind("::");
    if (last == std::string::npos || last == 0)
        return std::vector<std::string>();
    return split_components(name.substr(0, last));
}

void Prefix_handler::write_ns_init(const std::vector<std::string>& components)
{
    if (components.empty())
        return;
    std::string text = "\n";
    for (const std::string& component : components)
        text += "namespace \"" + component + "\"\n";
    m_context.write_text(text + "\n");
}

void Prefix_handler::write_ns_exit(const std::vector<std::string>& components)
{
    if (components.empty())
        return;
    std::string text = "\n";
    // Innermost first, as they were opened; the names after "#" are comments.
    for (size_t i = components.size(); i-- > 0;)
        text += "end namespace # \"" + components[i] + "\"\n";
    m_context.write_text(text + "\n");
}

// Closes and opens just the levels that differ. Going from "a::b" to an element "a::c::x" shares
// "a", so "b" is ended and "c" begun. Exits must come first, because the new levels nest inside
// the shared part. The names passed in must already be stripped and legal, since they are written
// between quotes unchanged.
void Prefix_handler::write_intro(const std::string& name)
{
    const std::vector<std::string> element = namespace_path(name);
    const std::vector<std::string> current = split_components(m_current_ns);
    size_t common = 0;
    while (common < element.size() && common < current.size() && element[common] == current[common])
        ++common;
    if (current.size() > common)
        write_ns_exit(std::vector<std::string>(current.begin() + long(common), current.end()));
    if (element.size() > common)
        write_ns_init(std::vector<std::string>(element.begin() + long(common), element.end()));
    m_current_ns = join(element, 0);
}

// Ends the namespaces still open but leaves m_current_ns as it is, so it belongs after the last
// element.
void Prefix_handler::write_exit() { write_ns_exit(split_components(m_current_ns)); }

std::string Prefix_handler::reference(const std::string& name) const
{
    if (m_current_ns.empty())
        return name;
    const size_t open = m_current_ns.size();
    // The match must end at a separator. With "a::b" open, "a::b::c" becomes "c", while "a::bc"
    // lies outside and becomes "::a::bc".
    if (name.size() > open + 2 && name.compare(0, open, m_current_ns) == 0 &&
        name.compare(open, 2, "::") == 0)
        return name.substr(open + 2);
    // Outside the open namespace a relative name would land inside it on reading.
    return "::" + name;
}

// File context

File_context::File_context(DB::Transaction* transaction, const char* file_name,
                           const std::string& skip_prefix)
    : m_transaction(transaction), m_filename(file_name ? file_name : ""),
      m_prefix_handler(*this, skip_prefix)
{
}

// Clears up after an export that did not reach finish. After finish both partial names are empty,
// so nothing is removed here.
File_context::~File_context()
{
    m_file.close();
    m_decl_file.close();
    if (!m_scene_partial.empty())
        DISK::file_remove(m_scene_partial.c_str(), true);
    if (!m_decl_partial.empty())
        DISK::file_remove(m_decl_partial.c_str(), true);
}

bool File_context::open_scene_file(int* error)
{
    const std::string partial = partial_name(m_filename);
    errno = 0;
    if (m_filename.empty() || !m_file.open(partial.c_str(), DISK::File::MODE_WRITE)) {
        // The file's own error comes first, then errno, then ENOENT, so the caller gets a nonzero
        // code for an empty path as well.
        if (error)
            *error = m_file.get_error() ? m_file.get_error() : (errno ? errno : ENOENT);
        return false;
    }
    // Set after a successful open, so cleanup does not remove a file that this context did not
    // create.
    m_scene_partial = partial;
    return true;
}

bool File_context::open_decl_file(const std::string& path, int* error)
{
    m_decl_filename = path;
    const std::string partial = partial_name(path);
    errno = 0;
    if (path.empty() || !m_decl_file.open(partial.c_str(), DISK::File::MODE_WRITE)) {
        if (error)
            *error = m_decl_file.get_error() ? m_decl_file.get_error() : (errno ? errno : ENOENT);
        return false;
    }
    m_decl_partial = partial;
    return true;
}

// Keeps the first failure: later ones are usually its consequences and are not logged. The flag is
// shared by the scene and the declaration file, so an error in either makes finish discard both.
void File_context::note_write_error(int error)
{
    if (m_write_failed)
        return;
    m_write_failed = true;
    if (mod_log)
        mod_log->error(SYSTEM::M_EQV, ILogger::DISK, 4, "%s: cannot write due to error %s",
                       m_filename.c_str(), error_text(error));
}

bool File_context::finish()
{
    for (DISK::File* file : {&m_file, &m_decl_file}) {
        if (!file->is_open())
            continue;
        // Buffered data may fail to reach the disk as late as here, so flush and close are checked
        // before a partial file may replace its target.
        if (!file->flush())
            note_write_error(file->get_error());
        if (!file->close())
            note_write_error(file->get_error());
    }
    if (!m_write_failed) {
        bool decl_placed = false;
        if (!m_decl_partial.empty()) {
            // The declaration file is placed first, so the scene does not appear while its
            // declarations are still missing. If placing the scene then fails, the declaration
            // file just placed is taken away again.
            if (!DISK::rename(m_decl_partial.c_str(), m_decl_filename.c_str(), true))
                note_write_error(errno);
            else {
                m_decl_partial.clear();
                decl_placed = true;
            }
        }
        if (!m_write_failed && !m_scene_partial.empty()) {
            if (!DISK::rename(m_scene_partial.c_str(), m_filename.c_str(), true)) {
                note_write_error(errno);
                if (decl_placed)
                    DISK::file_remove(m_decl_filename.c_str(), true);
            } else {
                m_scene_partial.clear();
            }
        }
    }
    // After a success both names are empty and nothing happens; after a failure this removes what
    // was not renamed.
    if (!m_scene_partial.empty())
        DISK::file_remove(m_scene_partial.c_str(), true);
    if (!m_decl_partial.empty())
        DISK::file_remove(m_decl_partial.c_str(), true);
    m_scene_partial.clear();
    m_decl_partial.clear();
    return !m_write_failed;
}

bool File_context::write_bytes(const void* data, size_t size)
{
    // Once a write has failed, later ones are refused, so the file is not continued past a gap.
    if (m_write_failed || !m_file.is_open())
        return false;
    errno = 0;
    // A short write counts as a failure, as does an error return.
    if (m_file.write(data, size) != std::int64_t(size)) {
        note_write_error(m_file.get_error() ? m_file.get_error() : errno);
        return false;
    }
    return true;
}

bool File_context::write_text(const std::string& text) { return write_bytes(text.data(), text.size()); }

bool File_context::vwrite(const char* format, va_list args)
{
    char buffer[1024];
    va_list copy;
    // The first formatting pass uses up its argument list, so it works on a copy and leaves `args`
    // for a possible second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (length < 0)
        return false;
    // The length leaves out the terminator, so 1023 characters fit the buffer and 1024 take the
    // second path. That path allocates one extra byte for the terminator and does not write it to
    // the file.
    if (size_t(length) < sizeof(buffer))
        return write_bytes(buffer, size_t(length));
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    return write_bytes(text.data(), size_t(length));
}

bool File_context::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = vwrite(format, args);
    va_end(args);
    return ok;
}

// Returns a name that fits between quotes. Names that are already legal pass unchanged, so
// ordinary references keep their spelling.
std::string File_context::legal_name(const std::string& name)
{
    if (name.size() <= MAX_NAME && is_legal_text(name.c_str()))
        return name;
    // The replacement is remembered, so definition and references agree and the warning appears
    // once per name.
    auto found = m_legal_names.find(name);
    if (found != m_legal_names.end())
        return found->second;
    // Nine characters are reserved for the underscore and eight hex digits, so 991 kept characters
    // plus the suffix make exactly 1000.
    std::string legal = name.substr(0, MAX_NAME - 9);
    for (char& c : legal)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "_%08x", checksum(name));
    legal += suffix;
    if (mod_log)
        mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 18,
                         "%s: the element name \"%.60s...\" cannot stand in a scene file; it is "
                         "written as \"%.60s...\"",
                         m_filename.c_str(), legal.c_str(), legal.c_str());
    m_legal_names[name] = legal;
    return legal;
}

std::string File_context::raw_name(DB::Tag tag)
{
    const char* name = m_transaction && tag.is_valid() ? m_transaction->tag_to_name(tag) : nullptr;
    return name ? name : std::string();
}

std::string File_context::tag_to_name(DB::Tag tag, bool* found)
{
    const std::string name = raw_name(tag);
    if (found)
        *found = !name.empty();
    // An unnamed element is called by its tag number, such as "tag_17", which gives it the same
    // name wherever it is referenced within the export.
    if (name.empty())
        return "tag_" + std::to_string(tag.get_uint());
    return legal_name(remove_leading_empty_ns(
        Prefix_handler::remove_prefix(name, m_prefix_handler.get_skip_prefix())));
}

std::string File_context::reference_name(DB::Tag tag)
{
    // An invalid tag gives an empty string, which write_element_intro takes as having no second
    // name.
    if (!tag.is_valid())
        return std::string();
    return m_prefix_handler.reference(tag_to_name(tag));
}

void File_context::write_ns_intro(DB::Tag tag, std::string* name)
{
    const std::string full = tag_to_name(tag);
    // The namespace is switched before the reference is formed, because reference shortens the
    // name by whatever is open. Element "a::b::x" opens "a" and "b" and is then written as "x".
    m_prefix_handler.write_intro(full);
    if (name)
        *name = m_prefix_handler.reference(full);
}

void File_context::finalize_ns() { m_prefix_handler.write_exit(); }

void File_context::write_element_intro(DB::Tag tag, const std::string& type,
                                       const std::string& extra, bool with_flags)
{
    std::string name;
    write_ns_intro(tag, &name);
    std::string line = type + " \"" + name + "\"";
    if (!extra.empty())
        line += " \"" + extra + "\"";
    write_text(line + "\n");
    if (with_flags)
        do_element_intro(tag, type, type == "instgroup");
}

void File_context::write_element_intro(DB::Tag tag, const std::string& type, DB::Tag reference,
                                       bool with_flags)
{
    std::string name;
    write_ns_intro(tag, &name);
    std::string line = type + " \"" + name + "\"";
    // Resolved after write_ns_intro, since the spelling depends on the namespace that call has
    // just opened.
    const std::string second = reference_name(reference);
    if (!second.empty())
        line += " \"" + second + "\"";
    write_text(line + "\n");
    if (with_flags)
        do_element_intro(tag, type, type == "instgroup");
}

namespace {

struct Flag {
    const ATTR::Attribute* attribute = nullptr;
    bool value = false;
    bool overriding = false;
};

// A flag counts as present if it is a single boolean with at least one value; otherwise
// `attribute` stays null. Callers must test that pointer, because `value` is false both for a
// missing flag and for one that is off.
Flag read_flag(const ATTR::Attribute_set& set, unsigned id)
{
    Flag flag;
    const ATTR::Attribute* attribute = set.lookup(id);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_BOOLEAN ||
        attribute->get_listsize() == 0 || attribute->get_arraysize() != 1)
        return flag;
    flag.attribute = attribute;
    flag.value = attribute->get_values(0)[0] != 0;
    flag.overriding = attribute->get_propagation() == ATTR::PROPAGATION_OVERRIDE;
    return flag;
}

} // namespace

// Turns flag attributes into short keyword lines where one line says exactly the same, and leaves
// the rest to write_attribute_lines. `written` records the ids already covered, so each step must
// add what it has said or the attribute would appear twice. Tags that do not hold a scene element
// write nothing.
void File_context::do_element_intro(DB::Tag tag, const std::string& type, bool attribute_prefix)
{
    DB::Access_base access;
    const auto* element = dynamic_cast<const SCENE::Scene_element_base*>(
        access.set_access(tag, m_transaction, 0));
    if (!element)
        return;
    const ATTR::Attribute_set& set = element->get_attributes();
    const std::string p = attribute_prefix ? "attribute " : "";
    auto o = [](const Flag& flag) { return flag.overriding ? "override " : ""; };
    std::set<unsigned> written;
    std::string text;

    static const struct {
        unsigned id;
        const char* keyword;
    } SWITCHES[] = {{0, "hide"},     {1, "visible"}, {10, "finalgather"}, {13, "caustic"},
                    {16, "globillum"}, {19, "motion"}, {23, "select"},      {24, "hull"}};
    for (const auto& entry : SWITCHES) {
        const Flag flag = read_flag(set, entry.id);
        if (!flag.attribute)
            continue;
        text += "\t" + p + o(flag) + entry.keyword + " " + get_bool_rep(flag.value) + "\n";
        written.insert(entry.id);
    }

    // "trace" sets the three cast bits alone; it stands for them only where nothing else of
    // the reflection and refraction modes is there to be lost.
    const Flag reflect = read_flag(set, 4), refract = read_flag(set, 6), gather = read_flag(set, 11);
    if (type == "instance" && reflect.attribute && refract.attribute && gather.attribute &&
        reflect.value && refract.value && gather.value && !set.lookup(5) && !set.lookup(7) &&
        reflect.overriding == refract.overriding && refract.overriding == gather.overriding) {
        text += "\t" + p + o(reflect) + "trace on\n";
        written.insert({4, 6, 11});
    }

    static const struct {
        unsigned cast;
        const char* keyword;
    } MODES[] = {{2, "transparency"}, {4, "reflection"}, {6, "refraction"}, {8, "shadow"},
                 {11, "finalgather"}, {17, "globillum"}, {14, "caustic"}};
    for (const auto& mode : MODES) {
        // Skips a pair if either half was written before; after "trace" the modes with cast ids 4,
        // 6 and 11 end here.
        if (written.count(mode.cast) || written.count(mode.cast + 1))
            continue;
        const Flag cast = read_flag(set, mode.cast), recv = read_flag(set, mode.cast + 1);
        // A mode line sets both bits with one propagation; anything else is said attribute
        // by attribute below.
        if (!cast.attribute || !recv.attribute || cast.overriding != recv.overriding)
            continue;
        // Cast counts 1 and receive 2: cast alone is written as 1, receive alone as 2, both as 3.
        // Neither gives 0, except for shadow, where it is the word "off".
        const int bits = (cast.value ? 1 : 0) | (recv.value ? 2 : 0);
        text += "\t" + p + o(cast) + mode.keyword + " " +
                (bits == 0 && std::strcmp(mode.keyword, "shadow") == 0 ? std::string("off")
                                                                       : std::to_string(bits)) +
                "\n";
        written.insert({mode.cast, mode.cast + 1});
    }

    const Flag front = read_flag(set, RID_FACE_FRONT), back = read_flag(set, RID_FACE_BACK);
    // "face" always sets both sides, at least one of them on.
    if (front.attribute && back.attribute && front.overriding == back.overriding &&
        (front.value || back.value)) {
        const char* side = front.value && back.value ? "both" : front.value ? "front" : "back";
        text += "\t" + p + (front.overriding ? "override" : "") + " face " + side + "\n";
        written.insert({RID_FACE_FRONT, RID_FACE_BACK});
    }
    write_text(text);

    // Ids from RID_FLAGS_END upwards are left out too, so what remains are flag attributes that
    // had no short form, such as a cast flag whose receive flag is missing.
    std::set<unsigned> skip = written;
    for (const auto& entry : set.get_attributes())
        if (entry.first >= RID_FLAGS_END)
            skip.insert(entry.first);
    write_attribute_lines(set, "\t", skip);
}

void File_context::write_attribute_lines(const ATTR::Attribute_set& set, const char* indent,
                                         const std::set<unsigned>& skip)
{
    for (const auto& entry : set.get_attributes()) {
        if (skip.count(entry.first) || !entry.second)
            continue;
        // An empty line means that the attribute has no text form here, and nothing is written for
        // it.
        const std::string line = attribute_line(indent, *entry.second, m_element_name, this);
        if (!line.empty())
            write_text(line);
    }
}

void File_context::write_element_exit(DB::Tag, const std::string& type, bool write)
{
    if (write)
        write_text("end " + type + "\n");
}

void File_context::write_matrix(const char* prefix, const qv::math::Matrix<double, 4, 4>* matrix,
                                const char* suffix)
{
    std::string text = prefix ? prefix : "";
    for (size_t i = 0; i < 16; ++i) {
        // A null matrix stands for the identity: indices 0, 5, 10 and 15 give 1, the others 0. The
        // value is a local copy, so the caller's matrix is not changed.
        double value = matrix ? (*matrix)[i] : (i % 5 == 0 ? 1.0 : 0.0);
        if (!get_legal_value(value))
            m_geometry_errors = true;
        text += (i ? " " : "") + double_text(value);
    }
    text += suffix ? suffix : "";
    write_text(text);
}

// May be called repeatedly: the first message appears once per element, because write_one resets
// m_element_nan, and the second once per context.
void File_context::set_has_nan_values()
{
    if (!m_element_nan && mod_log)
        mod_log->error(SYSTEM::M_EQV, ILogger::IO, 5,
                       "The object \"%s\" has invalid geometry values. Those were reset to 0.0f.",
                       m_element_name.c_str());
    m_element_nan = true;
    if (!m_nan_reported && mod_log)
        mod_log->error(SYSTEM::M_EQV, ILogger::IO, 6,
                       "This file contains invalid geometry values (NaN). Those were reset to 0.0.");
    m_nan_reported = true;
    m_geometry_errors = true;
}

void File_context::add_shader_decl(const std::string& name, const std::string& source_file)
{
    m_shader_decls.insert(name);
    if (m_decl_file.is_open() && !source_file.empty() && is_legal_text(source_file.c_str())) {
        // Several shaders may share a source file, so its include line is written the first time
        // it is seen.
        if (m_decl_sources.insert(source_file).second) {
            const std::string line = "$include \"" + source_file + "\"\n";
            if (m_decl_file.write(line.data(), line.size()) != std::int64_t(line.size()))
                note_write_error(m_decl_file.get_error());
        }
        return;
    }
    // Reached without an open declaration file, without a source, or with a path that cannot stand
    // between quotes; these names are kept apart from those covered by an include.
    m_shader_decls_no_files.insert(name);
}

void File_context::enqueue_prereq(DB::Tag tag, Tag_queue& queue)
{
    if (!tag.is_valid() || is_tag_written(tag) || m_frames.empty())
        return;
    // Each frame remembers what it has queued, so a material used by ten surfaces is queued once
    // for that object. Another element may still queue it, and write_tag then skips it if it has
    // been written.
    if (!m_frames.back().known.insert(tag).second)
        return;
    queue.push_back(tag);
}

void File_context::set_tag_written(DB::Tag tag)
{
    // Material declarations write nothing and are handed over at every reference.
    if (m_transaction && m_transaction->get_class_id(tag) == MATERIAL_DECL_CLASS)
        return;
    m_written_tags.insert(tag);
}

void File_context::collect_prereqs(DB::Tag tag, Tag_queue& queue)
{
    const unsigned class_id = m_transaction->get_class_id(tag);
    std::shared_ptr<Exportable> writer = Exportable::get_exportable(class_id);
    if (writer) {
        writer->collect_prereqs(this, tag, queue);
        return;
    }
    // Without a writer the references cannot be followed, so the queue stays empty. The note in
    // the scene file lands between elements, because collecting happens before the element itself
    // is written.
    const std::string class_name = SCENE::get_class_name(class_id);
    if (mod_log)
        mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 6,
                         "There is no implementation for collect_prereqs() for this class %s",
                         class_name.c_str());
    const std::string name = raw_name(tag);
    std::string comment = "\n# unsupported " +
                          (name.empty() || !is_legal_text(name.c_str()) ? std::string("<unknown>")
                                                                        : name) +
                          " of type " + class_name + " is ignored\n\n";
    write_text(comment);
}

void File_context::write_one(DB::Tag tag)
{
    const unsigned class_id = m_transaction->get_class_id(tag);
    std::shared_ptr<Exportable> writer = Exportable::get_exportable(class_id);
    const std::string name = raw_name(tag);
    if (!writer) {
        if (mod_log)
            mod_log->error(SYSTEM::M_EQV, ILogger::IO, 3,
                           "%s: omitting scene element \"%s\", type '%c%c%c%c' is not exportable",
                           m_filename.c_str(), name.empty() ? "<unnamed>" : name.c_str(),
                           char(class_id >> 24), char(class_id >> 16), char(class_id >> 8),
                           char(class_id));
        return;
    }
    // Set before the writer runs, since messages and attribute lines read it. The unshortened name
    // is preferred, so the log shows the name the database knows.
    m_element_name = name.empty() ? tag_to_name(tag) : name;
    m_element_nan = false;
    writer->write_tag(this, tag);
    if (m_element_nan)
        m_geometry_errors = true;
    // Marked even if the writer returned early, so later references do not try the element again.
    set_tag_written(tag);
}

// Uses its own stack of frames in place of recursion, so long reference chains do not use up the
// call stack. A frame stays open until its queue is empty and is then written, which puts
// prerequisites first. Without prerequisites the queue stays empty and the element is written at
// once.
void File_context::write_tag(DB::Tag tag, bool with_prerequisites)
{
    if (!tag.is_valid() || !m_transaction || is_tag_written(tag))
        return;
    auto open = [&](DB::Tag next) {
        // The frame has to exist before collecting, because enqueue_prereq looks for duplicates in
        // the last frame.
        m_frames.emplace_back();
        m_frames.back().tag = next;
        m_in_progress.insert(next);
        if (with_prerequisites)
            collect_prereqs(next, m_frames.back().queue);
    };
    open(tag);
    while (!m_frames.empty()) {
        Frame& top = m_frames.back();
        if (!top.stopped && !top.queue.empty()) {
            // Copied out before the entry is popped. Opening the next frame may also move the
            // others, so `top` is not used after that call.
            const DB::Tag next = top.queue.front();
            top.queue.pop_front();
            // A tag in progress is an ancestor of this frame or the frame itself. If A needs B and
            // B needs A, B meets A here, drops the rest of its queue and is written; A follows
            // after it.
            if (m_in_progress.count(next)) {
                const std::string name = raw_name(next);
                if (mod_log)
                    mod_log->error(SYSTEM::M_EQV, ILogger::IO, 2,
                                   "cannot export element \"%s\": cyclic reference of this tag "
                                   "on itself found",
                                   name.empty() ? tag_to_name(next).c_str() : name.c_str());
                top.stopped = true;
                continue;
            }
            if (!is_tag_written(next))
                open(next);
            continue;
        }
        const DB::Tag done = top.tag;
        // Checked again because the element may have been written since its frame was opened.
        if (!is_tag_written(done))
            write_one(done);
        m_in_progress.erase(done);
        m_frames.pop_back();
    }
}

} // namespace EXPQV
} // namespace QV
