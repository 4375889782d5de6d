/*
 * Reads toolbox XML into a Toolbox tree and writes it back, and lists a folder's Korvid sources as
 * XML. Reading goes from a file name through a size-limited load to one parser run, whose element
 * callbacks fill the toolbox; the open palette and item are held in members between callbacks. A
 * referenced toolbox gets a reader of its own, which inherits the chain of files being read and
 * hands its errors back. Writing builds the whole text first and then replaces the file, with
 * errno telling the caller why a write failed.
 */
#include "prod/veskgui/vtool/vtool_io.h"

#include "base/disk/disk.h"
#include "base/disk/replacement.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/math/xml_writer.h"
#include "base/system/module_ids.h"
#include "shadergraph/model/compiler_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace QV {
namespace VTOOL {

using COMPILER::Korvid_error;
using COMPILER::Korvid_message;

namespace {

// The parser's list alternates names and values and ends with a null; a null list simply finds
// nothing.
const char* find_attribute(const char** attributes, const char* name)
{
    for (int i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

// Only the first character counts: "1", "True" and "yes" are collapsed, while "0", "false" and a
// missing value are not. strchr also matches the terminating zero, so the last test is what keeps
// an empty value from counting as collapsed.
bool collapsed_text(const char* value)
{
    return value && std::strchr("1TtyY", value[0]) && value[0] != '\0';
}

std::string forward_slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Starts with a space so that calls can be chained, and escapes the value so that quotes or
// ampersands in names do not break the markup.
std::string attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + EXPXML::Expxml::escape_attribute(value.c_str()) + "\"";
}

// False with errno telling why, the old file whole.
bool write_text_file(const std::string& path, const std::string& text)
{
    const int error = DISK::replace_file(path.c_str(), text);
    // Set on success too, where it becomes 0, so an earlier errno does not survive this call.
    errno = error;
    return error == 0;
}

} // namespace

std::string Xml_toolbox_reader::resolve(const std::string& name) const
{
    if (m_options.find_file)
        return m_options.find_file(name);
    return DISK::access(name.c_str(), false, true) ? name : std::string();
}

// A file that is missing, unreadable or too large only adds an error; the copy below is made when
// the text was loaded but read_text refused it.
bool Xml_toolbox_reader::read_file(const std::string& name)
{
    if (!m_toolbox || name.empty())
        return false;
    const std::string path = resolve(name);
    std::string text;
    if (path.empty() || !DISK::read_file_to_string(path, text, MAX_FILE_SIZE)) {
        m_errors.push_back(Korvid_error(Korvid_message::unreadable_file(path.empty() ? name : path)));
        return false;
    }
    if (read_text(text, path))
        return true;
    // What was read is partial; the caller drops it, so no later save writes it over the
    // user's file. The file itself is copied aside in case it is edited or replaced before
    // the user looks at it.
    const std::string backup = path + ".bak";
    Korvid_message message;
    message.code = 92;
    message.file = forward_slashes(path);
    message.text = write_text_file(backup, text)
                       ? "toolbox file '" + message.file + "' is not read; a copy is kept as '" +
                             forward_slashes(backup) + "'"
                       : "toolbox file '" + message.file + "' is not read, and no copy could be kept";
    Korvid_error record(message);
    record.file = message.file;
    m_errors.push_back(record);
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_VTOOL, LOG::ILogger::IO, 92, "%s\n", message.text.c_str());
    return false;
}

bool Xml_toolbox_reader::read_text(const std::string& text, const std::string& path)
{
    if (!m_toolbox || !create_parser())
        return false;
    m_path = forward_slashes(path);
    // The chain and both paths must be set before parsing, because the callbacks run inside
    // XML_Parse and use them to resolve a library and to detect a file that refers back to this
    // one.
    m_chain.insert(m_path);
    m_toolbox->set_file_path(m_path);
    bool well_formed = true;
    // The parser takes an int length, so a larger text is not handed over; no parser error exists
    // then, and the reason falls back to "too large". The final 1 marks the text as complete, so a
    // document cut off in the middle is a fault.
    if (text.size() > std::size_t(INT_MAX) ||
        XML_Parse(get_parser(), text.data(), int(text.size()), 1) != XML_STATUS_OK) {
        const int line = int(XML_GetCurrentLineNumber(get_parser()));
        const char* reason = XML_ErrorString(XML_GetErrorCode(get_parser()));
        Korvid_message message;
        message.code = 92;
        message.file = m_path;
        message.line = line;
        message.text = std::string(reason ? reason : "too large") + " at line " + std::to_string(line);
        Korvid_error record(message);
        record.file = m_path;
        m_errors.push_back(record);
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_VTOOL, LOG::ILogger::IO, 92, "%s at line %d\n",
                                reason ? reason : "too large", line);
        well_formed = false;
    }
    free_parser();
    // A fault inside a palette skips its end callback, so the pointers are cleared here, or the
    // next read could add items to the old palette.
    m_palette = nullptr;
    m_item = nullptr;
    return well_formed;
}

std::unique_ptr<Toolbox> Xml_toolbox_reader::read_toolbox(const std::string& name)
{
    std::unique_ptr<Toolbox> toolbox(new Toolbox());
    set_toolbox(toolbox.get());
    const bool read = read_file(name);
    // The reader only borrowed the toolbox; it must not keep the pointer once the caller owns it
    // or it is deleted below.
    set_toolbox(nullptr);
    if (!read)
        toolbox.reset();
    return toolbox;
}

// Dispatches on the element name alone, so "root", "images" and "overrides" pass without effect.
// The exception is "palette_item", which needs an open palette; other unknown names are ignored.
void Xml_toolbox_reader::on_start_element(const char* name, const char** attributes)
{
    if (!m_toolbox || !name)
        return;
    if (std::strcmp(name, "graph_library") == 0) {
        if (const char* file = find_attribute(attributes, "file_name"))
            read_graph_library(file);
    } else if (std::strcmp(name, "toolbox") == 0) {
        if (const char* file = find_attribute(attributes, "file_name"))
            read_sub_toolbox(file);
    } else if (std::strcmp(name, "palette") == 0) {
        const char* palette_name = find_attribute(attributes, "name");
        m_palette = m_toolbox->add_palette(palette_name ? palette_name : "");
        m_palette->set_collapsed(collapsed_text(find_attribute(attributes, "collapsed")));
    } else if (std::strcmp(name, "palette_item") == 0) {
        const char* type = find_attribute(attributes, "type");
        if (!m_palette || !type || std::strcmp(type, "node_class") != 0)
            return;
        if (const char* node_class = find_attribute(attributes, "node_class")) {
            // For a duplicate the existing entry becomes the current item, so an image given on
            // the second element is still assigned.
            m_item = m_palette->get_item(node_class);
            if (m_item) {
                if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::IO, 9,
                                          "Node class '%s' already present in palette '%s', "
                                          "ignoring duplicate",
                                          node_class, m_palette->get_name().c_str());
            } else {
                m_item = m_palette->add_item(node_class);
            }
        }
        if (m_item)
            if (const char* image = find_attribute(attributes, "image"))
                m_toolbox->set_image(m_item->get_node_class_name().c_str(), image);
    } else if (std::strcmp(name, "palette_override") == 0) {
        if (const char* palette_name = find_attribute(attributes, "name"))
            m_toolbox->referenced_palette_collapsed(
                palette_name, collapsed_text(find_attribute(attributes, "collapsed")));
    } else if (std::strcmp(name, "item") == 0) {
        const char* class_name = find_attribute(attributes, "name");
        const char* image = find_attribute(attributes, "image");
        if (class_name && image)
            m_toolbox->set_image(class_name, image);
    }
}

void Xml_toolbox_reader::on_end_element(const char* name)
{
    if (!name)
        return;
    if (std::strcmp(name, "palette") == 0) {
        m_palette = nullptr;
        m_item = nullptr;
    } else if (std::strcmp(name, "palette_item") == 0) {
        m_item = nullptr;
    }
}

void Xml_toolbox_reader::read_graph_library(const std::string& name)
{
    std::string path;
    // A relative name is tried beside the toolbox file first: "my.xkvd" in "tools/my.tbx" means
    // "tools/my.xkvd" if that is readable. Otherwise the file search decides, or the name itself
    // without one.
    if (!DISK::is_path_absolute(name.c_str()) && !m_path.empty()) {
        const std::string beside = HAL::Ospath::join(directory_of(m_path), name);
        if (DISK::access(beside.c_str(), false, true))
            path = beside;
    }
    if (path.empty())
        path = m_options.find_file ? m_options.find_file(name) : name;
    // Only this library is given up; the parse goes on, so the palettes are still read.
    if (path.empty()) {
        m_errors.push_back(Korvid_error(Korvid_message::unreadable_file(name)));
        return;
    }
    COMPILER::Graph_read_options options;
    options.services = m_options.services;
    options.manager = m_options.manager;
    options.clone_manager_classes = false;
    options.add_intrinsics = m_options.add_intrinsics;
    options.gui_data_callback = m_options.gui_data_callback;
    // Compares the name as written in the toolbox file, not the resolved path, so the same file
    // named with a folder in front gets kind 2.
    const COMPILER::Xkvd_type kind = name == "vesk_toolbox.xkvd" ? 1 : 2;
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_file(path, options, &m_errors, nullptr, kind);
    if (library) {
        if (library->get_file_path().empty())
            library->set_file_path(path);
        m_toolbox->set_graph_library_ref(library.release());
    }
}

void Xml_toolbox_reader::read_sub_toolbox(const std::string& name)
{
    Toolbox* child = new Toolbox();
    // Added before reading, so the child stays in the tree even when its file is refused or fails.
    m_toolbox->add_child(child);
    const std::string path = resolve(name);
    // The outermost reader has depth 0, so the deepest one allowed has depth 31. If A refers to B
    // and B to A, B's reader finds A in its chain and stops.
    if (m_depth + 1 >= MAX_NESTING || (!path.empty() && m_chain.count(forward_slashes(path)))) {
        Korvid_message message = Korvid_message::unreadable_file(path.empty() ? name : path);
        message.text = "toolbox file '" + name + "' refers back to itself or lies too deep; not read";
        m_errors.push_back(Korvid_error(message));
        return;
    }
    Xml_toolbox_reader nested(m_options);
    // A copy, so what one branch reads does not block its siblings: the same file may be
    // referenced twice side by side, just not from within itself.
    nested.m_chain = m_chain;
    nested.m_depth = m_depth + 1;
    nested.set_toolbox(child);
    if (!nested.read_file(name))
        child->set_file_path("");
    m_errors.insert(m_errors.end(), nested.m_errors.begin(), nested.m_errors.end());
}

std::string write_toolbox_string(const Toolbox& toolbox,
                                 const std::function<std::string(const std::string&)>& find_file)
{
    // Paths are stored as the file search of the toolbox's library finds them again.
    const COMPILER::Graph_library* own = toolbox.get_graph_library_ref();
    const COMPILER::File_finder finder(own ? own->get_services().search : nullptr);
    std::string body;
    for (const Toolbox* child : toolbox.get_children()) {
        const std::string path = child->get_file_path();
        if (path.empty())
            continue;
        // An empty result means the path could not be shortened, and the full path is written.
        const std::string cropped = finder.crop_path("shader", forward_slashes(path));
        body += "  <toolbox" + attribute("file_name", cropped.empty() ? path : cropped) + "/>\n";
    }
    const COMPILER::Graph_library* library = toolbox.get_graph_library_ref();
    if (library && !library->get_file_path().empty()) {
        const std::string path = forward_slashes(library->get_file_path());
        const std::string base = base_name(path);
        // Matches the lookup in read_graph_library: a library beside the toolbox file or found by
        // the search is written as "my.xkvd", while one elsewhere keeps its path, as in
        // "libs/my.xkvd".
        const bool beside = directory_of(path) == directory_of(toolbox.get_file_path());
        const bool found = find_file && !find_file(base).empty();
        body += "  <graph_library" + attribute("file_name", beside || found ? base : path) + "/>\n";
    }
    for (const Palette* palette : toolbox.get_palette_list(false)) {
        std::string line = "  <palette" + attribute("name", palette->get_name());
        // Left out for an open palette, since the reader takes a missing attribute as not
        // collapsed.
        if (palette->get_collapsed())
            line += attribute("collapsed", "1");
        const std::vector<Palette_item*> items = palette->get_item_list();
        if (items.empty()) {
            body += line + "/>\n";
            continue;
        }
        body += line + ">\n";
        for (const Palette_item* item : items)
            body += "    <palette_item" + attribute("type", "node_class") +
                    attribute("node_class", item->get_node_class_name()) + "/>\n";
        body += "  </palette>\n";
    }
    if (!toolbox.get_image_map().empty()) {
        body += "  <images>\n";
        for (const auto& entry : toolbox.get_image_map())
            body += "    <item" + attribute("name", entry.first) + attribute("image", entry.second) + "/>\n";
        body += "  </images>\n";
    }
    if (!toolbox.get_collapse_map().empty()) {
        body += "  <overrides>\n";
        // Both states are written, unlike for own palettes, because an override may also say that
        // a referenced palette is open.
        for (const auto& entry : toolbox.get_collapse_map())
            body += "    <palette_override" + attribute("name", entry.first) +
                    attribute("collapsed", entry.second ? "1" : "0") + "/>\n";
        body += "  </overrides>\n";
    }
    // An empty toolbox still needs a root element, or the file would not parse when read again.
    return body.empty() ? "<root/>\n" : "<root>\n" + body + "</root>\n";
}

bool write_toolbox_file(const Toolbox& toolbox, const std::string& path,
                        const std::function<std::string(const std::string&)>& find_file)
{
    bool library_written = true;
    int library_error = 0;
    COMPILER::Graph_library* library = toolbox.get_graph_library_ref();
    // A library that is read-only or has no path is skipped and counts as written.
    if (library && !library->get_file_path().empty() && !library->is_read_only()) {
        const std::string library_path = library->get_file_path();
        library_written = COMPILER::graph_library_to_file(*library, library_path, 2);
        // Must be saved now, because write_text_file below overwrites errno. The toolbox file is
        // written even when the library failed.
        library_error = errno;
    }
    const bool written = write_text_file(path, write_toolbox_string(toolbox, find_file));
    // The caller learns why from errno: the library's failure when only that failed.
    if (written && !library_written)
        errno = library_error;
    return written && library_written;
}

bool save_toolbox(const Toolbox& toolbox,
                  const std::function<std::string(const std::string&)>& find_file)
{
    const std::string path = toolbox.get_file_path();
    return !path.empty() && write_toolbox_file(toolbox, path, find_file);
}

bool Xml_node_writer::scan_directory(const std::string& directory)
{
    DISK::Directory folder(true);
    if (directory.empty() || !folder.open(directory.c_str()))
        return false;
    std::vector<std::string> found;
    while (const char* entry = folder.read(true)) {
        const std::string name = entry;
        if (name.empty() || name[0] == '.')
            continue;
        // A subfolder may itself be named like a source file, so the name alone does not decide.
        if (DISK::is_directory(HAL::Ospath::join(directory, name).c_str(), true))
            continue;
        if (HAL::Ospath::get_ext(name) == ".kvd")
            found.push_back(name);
    }
    // Adds to the earlier list, so scanning two folders gives the names of both, without their
    // folders.
    m_files.insert(m_files.end(), found.begin(), found.end());
    return true;
}

std::string Xml_node_writer::write_string() const
{
    if (m_files.empty())
        return "<root/>\n";
    std::string text = "<root>\n";
    for (const std::string& name : m_files)
        text += "  <korvid_code" + attribute("file_name", name) + "/>\n";
    return text + "</root>\n";
}

bool Xml_node_writer::write_file(const std::string& path) const
{
    // An empty path returns false before errno is touched.
    return !path.empty() && write_text_file(path, write_string());
}

} // namespace VTOOL
} // namespace QV
