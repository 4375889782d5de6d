/*
 * Stores a scene in a ".qvb" file: first the elements reached by following tag references from the
 * options, the root group and the camera instance, then a table of contents, and last the header,
 * in space left at the front. While an element is serialized, write(Tag) queues each tag it refers
 * to, so the queue grows as it is worked off, and m_contents carries offsets and class ids on to
 * the table. The calls must run initialize, open_file, serialize_and_write_scene. Bytes pass
 * through a memory buffer into a partial file that takes the final name at the very end.
 */
#include "impexp/qvb/qvb_writer.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "db/core/access.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>

namespace QV {
namespace EXPQVB {

using LOG::ILogger;
using LOG::mod_log;

namespace {

SYSTEM::Module_registration<Expqvb_module> s_registration(SYSTEM::M_EQVB, "EXPQVB", "EQVB");

IMPEXP::Exporter* exporter_factory() { return new Expqvb_exporter; }

// Callers must use these exact keys in their extra options; update_option looks up no others.
const char* const VERBOSE_KEY = "Scene_file_serializer::is_verbose";
const char* const REMOVE_PREFIX_KEY = "Scene_file_serializer::is_remove_prefix";

std::string current_time_text()
{
    const std::time_t now = std::time(nullptr);
    char buffer[64] = {0};
    // ctime's form is the C locale's whatever the user's.
    if (!ctime_r(&now, buffer))
        return "unknown";
    // ctime_r ends its text with a newline, which is stripped so that the header value stays on
    // one line.
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

SYSTEM::Module_registration_entry* Expqvb_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Expqvb_module::Expqvb_module()
{
    // Without a live import/export module there is nowhere to register, and the "qvb" exporter is
    // then simply not offered.
    if (IMPEXP::Impexp_module::s_module_ptr)
        IMPEXP::Impexp_module::s_module_ptr->register_exporter("qvb", &exporter_factory);
}

// Runs the three serializer steps in order and logs the first failure under the number of its
// step, 1 to 3. A null file name becomes an empty one, which open_file rejects; a null prefix
// becomes an empty one, which strips nothing.
bool Expqvb_exporter::write(DB::Transaction* transaction, DB::Tag root_group,
                            DB::Tag camera_instance, DB::Tag options, const char* file_name,
                            const char* prefix)
{
    mod_log->progress(SYSTEM::M_EQVB, ILogger::IO, 1, "writing binary scene file \"%s\"",
                      file_name ? file_name : "");
    Scene_file_serializer serializer(prefix ? prefix : "");
    if (!serializer.initialize(root_group, camera_instance, options, nullptr)) {
        mod_log->error(SYSTEM::M_EQVB, ILogger::IO, 1, "%s",
                       ("Error!  Expqvb_exporter::write: " + serializer.get_last_error()).c_str());
        return false;
    }
    if (!serializer.open_file(file_name ? file_name : "")) {
        mod_log->error(SYSTEM::M_EQVB, ILogger::IO, 2, "%s",
                       ("Error!  Expqvb_exporter::write: " + serializer.get_last_error()).c_str());
        return false;
    }
    if (!serializer.serialize_and_write_scene(transaction, nullptr)) {
        mod_log->error(SYSTEM::M_EQVB, ILogger::IO, 3, "%s",
                       ("Error!  Expqvb_exporter::write: " + serializer.get_last_error()).c_str());
        const std::string partial = serializer.get_partial_name();
        if (!partial.empty())
            DISK::file_remove(partial.c_str(), true);
        return false;
    }
    return true;
}

// Strips one leading "prefix::" and nothing else. With prefix "scene", "scene::mat" gives "mat"
// and "scene::scene::a" gives "scene::a", while "scenery::mat" stays whole because "::" does not
// follow the prefix. A name no longer than the prefix is returned as it is.
std::string remove_prefix(const std::string& name, const std::string& prefix)
{
    if (prefix.empty() || prefix.size() >= name.size())
        return name;
    if (name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(prefix.size(), 2, "::") == 0)
        return name.substr(prefix.size() + 2);
    return name;
}

Scene_file_serializer::Scene_file_serializer(const std::string& prefix) : m_prefix(prefix)
{
    // These entries reach the flags only through update_option, which runs when a caller passes
    // extra options; with null options the flags keep the values they already have.
    m_options.insert(VERBOSE_KEY, CONT::Dictionary_value(std::string("0")));
    m_options.insert(REMOVE_PREFIX_KEY, CONT::Dictionary_value(std::string("1")));
    m_header.initialize();
}

Scene_file_serializer::~Scene_file_serializer()
{
    // The file is closed before its name is removed. After a successful export the partial name is
    // empty, so nothing is deleted.
    if (m_file.is_open())
        m_file.close();
    // A file never finished is no scene: it goes with the writer.
    if (!m_partial_name.empty())
        DISK::file_remove(m_partial_name.c_str(), true);
}

void Scene_file_serializer::update_option()
{
    if (m_options.is_defined(VERBOSE_KEY))
        m_is_verbose = m_options.get<bool>(VERBOSE_KEY, false);
    if (m_options.is_defined(REMOVE_PREFIX_KEY))
        m_is_remove_prefix = m_options.get<bool>(REMOVE_PREFIX_KEY, false);
}

// Sets the three starting tags, or leaves all of them cleared if one is invalid, so a failed call
// keeps no tags from an earlier one.
bool Scene_file_serializer::initialize(DB::Tag root_group, DB::Tag camera_instance,
                                       DB::Tag options, CONT::Dictionary* extra_options)
{
    if (extra_options) {
        m_options.insert_all(*extra_options);
        update_option();
    }
    // The valid flag stays off until open_file sets it. Calling initialize after open_file would
    // therefore make serialize_and_write_scene refuse to run.
    set_valid(false);
    m_root_group = m_camera_instance = m_options_tag = DB::Tag();
    const char* const prefix = "Error! Scene_file_serializer::initialize: ";
    if (!root_group.is_valid()) {
        m_last_error = std::string(prefix) + "invalid root group tag";
        return false;
    }
    if (!camera_instance.is_valid()) {
        m_last_error = std::string(prefix) + "invalid camera instance tag";
        return false;
    }
    if (!options.is_valid()) {
        m_last_error = std::string(prefix) + "invalid options tag";
        return false;
    }
    m_root_group = root_group;
    m_camera_instance = camera_instance;
    m_options_tag = options;
    return true;
}

// Creates the output under a temporary name beside the target, so a file already at the target
// name stays as it is while the export runs.
bool Scene_file_serializer::open_file(const std::string& file_name)
{
    set_valid(false);
    const char* const prefix = "Error! Scene_file_serializer::open_file: ";
    if (m_file.is_open()) {
        m_last_error = std::string(prefix) + "a file is already opened.";
        return false;
    }
    // The process id keeps two processes exporting to the same target apart: "a.qvb" written by
    // process 4242 goes to "a.qvb.partial-4242".
    const std::string partial =
        file_name + ".partial-" + std::to_string(static_cast<long>(::getpid()));
    // An empty name fails before any open is tried, so the file may hold no error code; ENOENT
    // then stands in for it.
    if (file_name.empty() || !m_file.open(partial.c_str(), DISK::File::MODE_WRITE)) {
        m_last_error = std::string(prefix) + "cannot create binary scene file [ " + file_name +
                       "]: " + std::strerror(m_file.get_error() ? m_file.get_error() : ENOENT);
        return false;
    }
    m_partial_name = partial;
    set_valid(true);
    m_file_name = file_name;
    set_output_file(&m_file);
    return true;
}

std::string Scene_file_serializer::file_error_text() const
{
    // A write can come up short with no error code recorded; EIO keeps the message from reading
    // like success.
    return std::strerror(m_file.get_error() ? m_file.get_error() : EIO);
}

// Writes scene data, table and header in that order, because the table needs the offset of each
// element and the header needs the offsets and sizes of both sections. It works once per opened
// file, as write_header closes the file.
bool Scene_file_serializer::serialize_and_write_scene(DB::Transaction* transaction,
                                                      CONT::Dictionary* extra_options)
{
    const auto start = std::chrono::steady_clock::now();
    if (extra_options) {
        m_options.insert_all(*extra_options);
        update_option();
    }
    const std::string prefix = "Error! Scene_file_serializer::serialize_and_write_scene: ";
    if (!is_valid() || !m_file.is_open() || m_file.eof() || !transaction) {
        m_last_error = prefix + "invalid status. initialized? open_file-ed?";
        return false;
    }
    m_scene_offset = get_scene_offset_size();
    m_toc_offset = 0;
    if (!m_buffer)
        m_buffer.reset(new char[BUFFER_SIZE]);
    m_buffered = 0;
    // The running count starts where the seek puts the file, so that the positions stored in the
    // table and header are offsets from the start of the file.
    m_flushed = m_scene_offset;
    if (!m_file.seek(m_scene_offset)) {
        m_last_error = prefix + "fail to write scene data.";
        return false;
    }
    if (!write_scene(transaction) || !flush_buffer()) {
        m_last_error = prefix + "fail to write scene data.";
        return false;
    }
    // Taken after the scene data and before the first record, this is both the end of one section
    // and the start of the next. With scene data at 1024 and 5000 bytes of it, the table starts at
    // 6024.
    m_toc_offset = position();
    if (!write_toc(transaction) || !flush_buffer()) {
        m_last_error = prefix + "fail to write scene table of contents data.";
        return false;
    }
    if (!write_header()) {
        m_last_error = prefix + "fail to write qvb header.";
        return false;
    }
    std::ostringstream elapsed;
    elapsed.imbue(std::locale::classic());
    elapsed << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mod_log->info(SYSTEM::M_EQVB, ILogger::IO, "%s",
                  ("Scene_file_serializer::serialize_and_write_scene: Elapsed time = " +
                   elapsed.str())
                      .c_str());
    return true;
}

// Collects small values in the buffer. Failures are not returned from here; they stay in the valid
// flag, which callers check after an element, a record or a flush.
void Scene_file_serializer::put_bytes(const void* bytes, size_t count)
{
    if (m_buffered + count > BUFFER_SIZE) {
        // Older bytes must go out first even when the new block bypasses the buffer, or the block
        // would land ahead of them in the file.
        flush_buffer();
        if (count > BUFFER_SIZE) {
            write_through(bytes, count);
            return;
        }
    }
    // An empty array may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count)
        std::memcpy(m_buffer.get() + m_buffered, bytes, count);
    m_buffered += count;
}

void Scene_file_serializer::write_through(const void* bytes, size_t count)
{
    const int64_t written = m_file.is_open() ? m_file.write(bytes, count) : -1;
    // A short write counts as a failure too. The count below still advances by the full size, so
    // after a failure only the valid flag tells that the offsets no longer match the file.
    if (written != static_cast<int64_t>(count))
        set_valid(false);
    m_flushed += static_cast<int64_t>(count);
}

bool Scene_file_serializer::flush_buffer()
{
    // Even with nothing to write, the result reports a write that failed earlier.
    if (m_buffered == 0)
        return is_valid();
    write_through(m_buffer.get(), m_buffered);
    m_buffered = 0;
    return is_valid();
}

void Scene_file_serializer::enqueue_tag(DB::Tag tag)
{
    // The insert succeeds only the first time a number is seen, so shared elements are written
    // once and reference cycles come to an end.
    if (m_referenced.insert(tag.get_uint()).second)
        m_queue.push_back(tag);
}

bool Scene_file_serializer::write_scene(DB::Transaction* transaction)
{
    // The starting tags join the referenced set, so an element referring back to one of them
    // does not queue it again; the camera instance follows them so that the instance the
    // header names is always in the file.
    enqueue_tag(m_options_tag);
    enqueue_tag(m_root_group);
    enqueue_tag(m_camera_instance);
    m_invalid_tag_count = 0;
    // The size is read again on each pass because writing an element can append the tags it refers
    // to. The walk ends when no element adds a new one.
    for (size_t i = 0; i < m_queue.size(); ++i)
        if (!write_scene_element(transaction, m_queue[i]))
            return false;
    if (m_invalid_tag_count > 0)
        mod_log->info(SYSTEM::M_EQVB, ILogger::IO, "%s",
                      ("Scene_file_serializer::write_scene: detected " +
                       std::to_string(m_invalid_tag_count) + " invalid tags.")
                          .c_str());
    return is_valid();
}

// Stores the tag's number in this database, not a file offset; the table of contents lists the
// same number as raw_tag, which lets a reader match a reference to its element.
void Scene_file_serializer::write(const DB::Tag& tag)
{
    put_value(static_cast<SERIAL::u32>(tag.get_uint()));
    enqueue_tag(tag);
}

bool Scene_file_serializer::write_scene_element(DB::Transaction* transaction, const DB::Tag& tag)
{
    // An invalid tag, such as an unset reference, is counted and gets no record, and the export
    // goes on. A valid tag without an element, checked below, ends it.
    if (!tag.is_valid()) {
        ++m_invalid_tag_count;
        return true;
    }
    if (!is_valid()) {
        m_last_error = "Error! Scene_file_serializer::write_scene_element: serializer is not "
                       "valid state, can not write.";
        return false;
    }
    // Taken before serialize, so the table points at the first byte of the element.
    const int64_t offset = position();
    DB::Access_base access;
    const DB::Element_base* element = access.set_access(tag, transaction, 0);
    auto name = [&] {
        const char* text = transaction->tag_to_name(tag);
        return std::string(text ? text : "");
    };
    if (!element || access.is_empty_stand_in()) {
        m_last_error = "Error! Scene_file_serializer::write_scene_element: no element for tag " +
                       std::to_string(tag.get_uint()) + " [" + name() + "]";
        return false;
    }
    // The order of m_contents is the order in the file, and write_toc keeps it for the records.
    m_contents.push_back(Tag_info{tag, offset, element->get_class_id()});
    serialize(element, false);
    if (m_is_verbose)
        element->dump();
    if (!is_valid()) {
        m_last_error = "Error! Scene_file_serializer::write_scene_element: cannot write [" +
                       name() + "] to [" + m_file_name +
                       "]: " + file_error_text();
        return false;
    }
    return true;
}

// Writes one record per stored element, under its name with the prefix stripped if that option is
// on. Repeated names are still written and only lead to a warning after the last record.
bool Scene_file_serializer::write_toc(DB::Transaction* transaction)
{
    // The final names seen, and how often each repeated one came again (in name order).
    std::unordered_set<std::string> seen;
    seen.reserve(m_contents.size());
    std::map<std::string, size_t> duplicated;
    for (size_t i = 0; i < m_contents.size(); ++i) {
        const char* stored = transaction->tag_to_name(m_contents[i].tag);
        const std::string name = stored ? stored : "";
        const std::string final_name = m_is_remove_prefix ? remove_prefix(name, m_prefix) : name;
        if (m_is_verbose)
            mod_log->info(SYSTEM::M_EQVB, ILogger::IO, "%s",
                          ("namespace stripping " + std::string(m_is_remove_prefix ? "on" : "off") +
                           ": [" + name + "]->[" + final_name + "]")
                              .c_str());
        Content_record record;
        record.file_offset = m_contents[i].file_offset;
        record.raw_tag = m_contents[i].tag.get_uint();
        record.class_id = m_contents[i].class_id;
        record.tag_name = final_name;
        record.serialize(this);
        // Compares names after stripping, since those are the ones in the file. The first use is
        // not counted: a name used three times is reported as "2 times".
        if (!seen.insert(final_name).second)
            ++duplicated[final_name];
        // The text of record.to_string(), formatted once by the logger.
        mod_log->info(SYSTEM::M_EQVB, ILogger::IO,
                      "Scene_file_serializer::write_toc:[%zu]: file_offset: %lld, raw_tag: %u, "
                      "class_id: %u, privacy: %u, #refs: %u, tag_name: %s",
                      i, static_cast<long long>(record.file_offset), unsigned(record.raw_tag),
                      unsigned(record.class_id), unsigned(record.privacy_level),
                      unsigned(record.reference_count),
                      record.tag_name.empty() ? "<null>" : record.tag_name.c_str());
        if (!is_valid()) {
            m_last_error = "Error! Scene_file_serializer::write_toc: cannot write scene table of "
                           "contents to qvb file [" +
                           m_file_name + "]: " + file_error_text();
            return false;
        }
    }
    std::string duplicates;
    for (const auto& entry : duplicated)
        duplicates += "[" + entry.first + "] " + std::to_string(entry.second) + " times.\n";
    if (!duplicates.empty())
        mod_log->warning(SYSTEM::M_EQVB, ILogger::IO, 1, "%s",
                         ("Name duplication detected: this may cause performance problem.\n"
                          "The following tag names are duplicated:\n" +
                          duplicates +
                          "The scene file seems not correctly exported.\n"
                          "Does it contain the same name material/shaders several times?\n"
                          "Please check the input scene file.\n")
                             .c_str());
    return true;
}

// Builds the header text from the current offsets and counts. It is called twice: once before any
// data, just to estimate its length, and once at the end with the final values.
std::string Scene_file_serializer::get_header()
{
    m_header.initialize();
    auto put = [this](const char* key, const std::string& value) {
        // A key that initialize() has not defined is dropped without a message, so a new field
        // must be defined there as well.
        if (m_header.is_defined(key))
            m_header.insert(key, CONT::Dictionary_value(value));
    };
    const int64_t file_size = m_file.is_open() ? m_file.filesize() : 0;
    const std::string count = std::to_string(m_contents.size());
    put("qvb_file_version", std::to_string(QVB_FILE_VERSION));
    put("header_section::platform_version", SYSTEM::Module::get_platform_version());
    put("header_section::platform_os", SYSTEM::Module::get_platform_os());
    put("header_section::sizeofpointer", std::to_string(sizeof(void*)));
    put("header_section::bigendian", is_big_endian_machine() ? "1" : "0");
    put("header_section::creation_date", current_time_text());
    put("db_section::file_offset", std::to_string(m_scene_offset));
    put("db_section::element_count", count);
    // The section sizes are differences of offsets: with scene data at 1024, the table at 6024 and
    // a file of 6500 bytes, they are 5000 and 476.
    put("db_section::binary_size", std::to_string(m_toc_offset - m_scene_offset));
    put("scenetoc_section::file_offset", std::to_string(m_toc_offset));
    put("scenetoc_section::element_count", count);
    put("scenetoc_section::binary_size", std::to_string(file_size - m_toc_offset));
    put("scenetoc_section::group_tag", std::to_string(m_root_group.get_uint()));
    put("scenetoc_section::camera_instance_tag", std::to_string(m_camera_instance.get_uint()));
    put("scenetoc_section::options_tag", std::to_string(m_options_tag.get_uint()));
    return m_header.to_string();
}

int64_t Scene_file_serializer::get_scene_offset_size()
{
    const int64_t length = static_cast<int64_t>(get_header().size());
    // Adds at least 256 spare bytes, since the numbers in the final header have more digits than
    // in this early one, then rounds up to a multiple of 1024. A length of 700 gives 1024, and 800
    // gives 2048.
    return ((length + 256 + 1023) / 1024) * 1024;
}

bool Scene_file_serializer::write_header()
{
    const char* const prefix = "Error! Scene_file_serializer::write_header: ";
    // The size is taken before the seek, while the position is still the end of the file.
    m_file.flush();
    const std::string header = get_header();
    if (!m_file.seek(0) || m_file.write(header.data(), header.size()) !=
                               static_cast<int64_t>(header.size()) ||
        m_file.get_error() != 0 || !m_file.flush()) {
        m_last_error = std::string(prefix) + "cannot write header of binary scene file [" +
                       m_file_name + "]" + file_error_text();
        return false;
    }
    // The position now equals the header's length. Beyond the scene offset, the header has
    // overwritten the first element, so the export fails while the file still has its partial
    // name.
    if (m_file.tell() > m_scene_offset) {
        m_last_error = std::string(prefix) + "Internal: header of binary scene file [" +
                       m_file_name + "]" + " is too large.";
        return false;
    }
    // Closing can still report a failed write, so it is checked before the file may take the final
    // name.
    if (!m_file.close()) {
        m_last_error = std::string(prefix) + "cannot write header of binary scene file [" +
                       m_file_name + "]" + file_error_text();
        return false;
    }
    if (!DISK::rename(m_partial_name.c_str(), m_file_name.c_str(), true)) {
        m_last_error = std::string(prefix) + "cannot replace binary scene file [" + m_file_name +
                       "]: " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // The file now belongs to the caller; with the name cleared, the destructor has nothing to
    // remove.
    m_partial_name.clear();
    return true;
}

} // namespace EXPQVB
} // namespace QV
