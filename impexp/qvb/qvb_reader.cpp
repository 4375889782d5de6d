/*
 * Loads a binary scene file into a database transaction. open_file reads the whole file into
 * m_bytes, and later reads copy from there at m_position. deserialize_and_store_scene then takes
 * the header, the table of contents and the elements in that order: the table step stores one
 * deferred entry per element, which fixes the map from the file's raw tags to database tags, and
 * the elements then replace those entries and turn the tags inside them through the map. The
 * importer wraps this for the "qvb" file type and expects open, read and close in that order. A
 * failed step leaves its reason in m_last_error.
 */
#include "impexp/qvb/qvb_reader.h"

#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "compiler/shader_paths/shader_paths.h"
#include "db/core/access.h"
#include "sched/data/data_module.h"
#include "scene/element/dbassembly.h"
#include "scene/element/scene.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <locale>
#include <sstream>

namespace QV {
namespace IMPQVB {

using LOG::ILogger;
using LOG::mod_log;

// Impqvb_importer::open hands this to its deserializer as the batch option, and close reads it
// again to decide whether the file is closed, so it should keep its value between the two.
bool g_batch_qvb_import = true;

namespace {

SYSTEM::Module_registration<Impqvb_module> s_registration(SYSTEM::M_IQVB, "IMPQVB", "IQVB");

IMPEXP::Importer* importer_factory() { return new Impqvb_importer; }

const char* const VERBOSE_KEY = "Scene_file_deserializer::is_verbose";
const char* const BATCH_KEY = "Scene_file_deserializer::is_batch_mode";
const char* const SCOPED_KEY = "Scene_file_deserializer::is_use_scoped_namespace";
const char* const OUTPUT_KEY = "Scene_file_deserializer::is_output_element";

void log_info(const std::string& text)
{
    mod_log->info(SYSTEM::M_IQVB, ILogger::IO, "%s", text.c_str());
}

void log_error(int code, const std::string& text)
{
    mod_log->error(SYSTEM::M_IQVB, ILogger::IO, code, "%s", text.c_str());
}

} // namespace

SYSTEM::Module_registration_entry* Impqvb_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// The importer is registered only when the import module already exists; without it init registers
// nothing and still succeeds.
bool Impqvb_module::init()
{
    if (IMPEXP::Impexp_module::s_module_ptr)
        IMPEXP::Impexp_module::s_module_ptr->register_importer("qvb", &importer_factory);
    return true;
}

std::string Content_record_tag::to_string() const
{
    return m_record.to_string() + ", Content_record_tag::real_tag: " +
           std::to_string(m_real_tag.get_uint());
}

// A null or empty namespace gives an empty prefix rather than "::"; "car" gives "car::".
std::string initialize_wrap_namespace_string(const char* name_space)
{
    if (!name_space || !*name_space)
        return std::string();
    return std::string(name_space) + "::";
}

std::string get_namespace_scoped_name(const char* name, bool wrap, const std::string& wrap_namespace)
{
    if (!name)
        return std::string();
    // An empty name stays empty, since a prefix would turn an unnamed element into one named
    // "car::". With wrap, "wheel" becomes "car::wheel".
    if (*name && wrap)
        return wrap_namespace + name;
    return name;
}

// The options start as text in m_options, but the members they steer keep their own initial values
// until a caller passes options and update_option runs. The reader starts invalid, and open_file
// makes it valid.
Scene_file_deserializer::Scene_file_deserializer(SERIAL::Deserialization_manager* manager)
    : SERIAL::File_deserializer(manager)
{
    m_options.insert(VERBOSE_KEY, CONT::Dictionary_value(std::string("0")));
    m_options.insert(BATCH_KEY, CONT::Dictionary_value(std::string("1")));
    m_options.insert(SCOPED_KEY, CONT::Dictionary_value(std::string("1")));
    m_header_data.initialize();
    set_valid(false);
}

Scene_file_deserializer::~Scene_file_deserializer()
{
    if (m_file.is_open())
        m_file.close();
}

// Copies into the members only options that are defined, so the rest keep what they had. The batch
// option has no member: deserialize_and_store_scene looks it up in m_options when it needs it.
void Scene_file_deserializer::update_option()
{
    if (m_options.is_defined(VERBOSE_KEY))
        m_is_verbose = m_options.get<bool>(VERBOSE_KEY, false);
    if (m_options.is_defined(OUTPUT_KEY))
        m_is_verbose = m_options.get<bool>(OUTPUT_KEY, false);
    if (m_options.is_defined(SCOPED_KEY))
        m_is_use_scoped_namespace = m_options.get<bool>(SCOPED_KEY, false);
}

// Forgets the tables of an earlier file but does not close it. It must run before open_file,
// because it marks the reader invalid and deserialize_and_store_scene refuses an invalid one.
bool Scene_file_deserializer::initialize(DB::Tag assembly_tag, CONT::Dictionary* options)
{
    if (options) {
        m_options.insert_all(*options);
        update_option();
    }
    set_valid(false);
    m_content_record_tags.clear();
    m_raw_to_real.clear();
    m_record_ends.clear();
    m_last_error = "no_error";
    m_assembly_tag = assembly_tag;
    return true;
}

// Refuses a second file while one is open. On success the reader is valid and holds the bytes in
// memory, so later seeks and reads touch only m_bytes; after a failure it is invalid.
bool Scene_file_deserializer::open_file(const std::string& name)
{
    set_valid(false);
    if (m_file.is_open()) {
        m_last_error = "Error! Scene_file_deserializer::open_file: a file is already opened.";
        return false;
    }
    if (!name.empty() && m_file.open(name.c_str(), DISK::File::MODE_READ)) {
        const int64_t size = m_file.filesize();
        m_bytes.clear();
        m_position = 0;
        // The size comes from the file itself, so one that memory cannot hold must end in an error
        // message instead of a bad_alloc that leaves open_file.
        try {
            m_bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
        } catch (const std::bad_alloc&) {
            m_file.close();
            m_last_error = "Error! Scene_file_deserializer::open_file: binary scene file [ " + name +
                           "] of " + std::to_string(size) + " bytes does not fit in memory";
            return false;
        }
        // An empty file is not read at all and still opens; read_header then refuses it as too
        // short. A read that returns fewer bytes than the size counts as a failure.
        if (size < 0 || (size > 0 && m_file.read(m_bytes.data(), m_bytes.size()) != size)) {
            m_file.close();
            m_last_error = "Error! Scene_file_deserializer::open_file: cannot read binary scene "
                           "file [ " + name + "]: " +
                           std::strerror(m_file.get_error() ? m_file.get_error() : EIO);
            return false;
        }
        set_valid(true);
        set_input_file(&m_file);
        log_info("open_file [" + m_file.get_path() + "] succeeded.\n");
        return true;
    }
    // strerror(0) would describe success, so ENOENT stands in when the file reports no error
    // number.
    m_last_error = "Error! Scene_file_deserializer::open_file: cannot create binary scene file [ " +
                   name + "]: " + std::strerror(m_file.get_error() ? m_file.get_error() : ENOENT);
    return false;
}

bool Scene_file_deserializer::close_file()
{
    set_valid(false);
    // Swapping with an empty vector gives the memory back, which clear() need not do. m_position
    // returns to 0 with it, so it does not lie beyond the bytes that get_bytes measures from.
    std::vector<char>().swap(m_bytes);
    m_position = 0;
    return m_file.is_open() ? m_file.close() : true;
}

bool Scene_file_deserializer::deserialize_and_store_scene(DB::Transaction* transaction,
                                                          const std::string& wrap,
                                                          CONT::Dictionary* options)
{
    const std::string p = "Scene_file_deserializer::deserialize_and_store_scene: ";
    if (options) {
        m_options.insert_all(*options);
        update_option();
    }
    const auto start = std::chrono::steady_clock::now();
    if (!is_valid() || !m_file.is_open() || !transaction) {
        m_last_error = "Error! " + p + "invalid status. initialized? open_file()ed?";
        return false;
    }
    if (!read_header()) {
        m_last_error = "Error! " + p + "fail to parse the qvb file header." + m_last_error;
        return false;
    }
    if (!read_scene_table_of_contents(transaction, wrap)) {
        m_last_error = "Error! " + p + "can not deserialize scene's table of contents data." +
                       "\n" + m_last_error;
        // The table step may fail after part of its entries were stored, so removal starts at 0;
        // records without a database tag are passed over.
        drop_unread(transaction, 0);
        return false;
    }
    // Without batch mode the work ends here with success: the entries stay deferred with their
    // file offsets, and no element has been read.
    if (!m_options.is_defined(BATCH_KEY) || !m_options.get<bool>(BATCH_KEY, false)) {
        log_info(p + "pagein mode. scene load is on-demand\n");
        return true;
    }
    if (!read_scene(transaction)) {
        m_last_error = "Error! " + p + "can not deserialize scene data of the qvb file." + "\n" +
                       m_last_error;
        return false;
    }
    if (m_null_tag_count > 0)
        log_info("Warning! " + p + "found " + std::to_string(m_null_tag_count) +
                 " invalid tags in the scene data. ignored.");
    std::ostringstream elapsed;
    // The classic locale keeps the point as the decimal sign whatever the global locale is.
    elapsed.imbue(std::locale::classic());
    elapsed << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    log_info("Scene import from .qvb file took " + elapsed.str() + "s");
    return true;
}

// Takes the text up to the first zero byte, tests the magic, parses the XML, requires a value for
// each key and then asks can_read_qvb_file. A failure leaves the reader invalid, so a later step
// cannot go on with a half-read header.
bool Scene_file_deserializer::read_header()
{
    const std::string h = "Error! Scene_file_deserializer: read_header: ";
    const std::string path = m_file.get_path();
    if (!is_valid()) {
        m_last_error = h + "m_file status is invalid.";
        return false;
    }
    if (!seek(0)) {
        set_valid(false);
        m_last_error = h + "can not seek to top of file [" + path + "].";
        return false;
    }
    const char* buffer = m_bytes.data();
    const int64_t got = static_cast<int64_t>(std::min(m_bytes.size(), EXPQVB::QVB_HEADER_LIMIT));
    if (got < static_cast<int64_t>(EXPQVB::QVB_SHORTEST_HEADER)) {
        set_valid(false);
        m_last_error = h + "too short header. Is this [" + path + "] qvb file?";
        return false;
    }
    // The header text ends where its zero padding begins; without a zero byte the whole window of
    // at most 2048 bytes counts as text.
    const size_t length = static_cast<size_t>(
        std::find(buffer, buffer + got, '\0') - buffer);
    const std::string text(buffer, length);
    // The magic: the root element's opening and a version that a stream reads as a
    // non-negative 32-bit integer; the compatibility test judges the version itself.
    static const std::string magic = "<qvbinaryscene qvb_file_version=\"";
    bool magic_ok = text.compare(0, magic.size(), magic) == 0;
    if (magic_ok) {
        // The magic has 33 characters, so this takes up to 6 after it. From 1"> the stream reads 1
        // and stops at the quotation mark. A version of 0 passes here and is refused by
        // can_read_qvb_file.
        std::istringstream in(text.substr(magic.size(), 39 - magic.size()));
        in.imbue(std::locale::classic());
        long long version = -1;
        in >> version;
        magic_ok = !in.fail() && version >= 0 && version <= 2147483647LL;
    }
    if (!magic_ok) {
        set_valid(false);
        m_last_error = h + "do not match the magic. This is not a qvb file.";
        return false;
    }
    Qvb_header_parser parser;
    if (!parser.import_header(text, path)) {
        set_valid(false);
        m_last_error = h + "importing [" + path + "]: XML parsing failed.\n" + parser.get_last_error();
        return false;
    }
    m_header_data = parser.get_header_data();
    std::string undefined;
    // Collects the empty keys before failing, so that one message names them together. The text
    // fields count too: a header without a creation date is refused.
    for (const std::string& key : EXPQVB::qvb_header_keys())
        if (m_header_data.get_text(key).empty())
            undefined += key + " ";
    if (!undefined.empty()) {
        set_valid(false);
        m_last_error = h + "qvb header data is not valid (missing data?).\nUndefined header tag: " +
                       undefined;
        return false;
    }
    std::string reason;
    if (!m_header_data.can_read_qvb_file(reason)) {
        set_valid(false);
        m_last_error = h + "inconsistent qvb header data (some values have problems.)\n" + reason;
        return false;
    }
    if (m_is_verbose)
        log_info("done read_header.\n" + m_header_data.to_string());
    return true;
}

bool Scene_file_deserializer::read_scene_table_of_contents(DB::Transaction* transaction,
                                                           const std::string& wrap)
{
    m_null_tag_count = 0;
    m_scene_lost = false;
    if (!is_valid()) {
        m_last_error = "Error! Scene_file_deserializer::read_scene_table_of_contents: serializer "
                       "is invalid, can not read scene table of contents.";
        return false;
    }
    // The order matters: the consistency test needs the records, and no entry is stored before the
    // whole table has passed it.
    if (!deserialize_content_record() || !check_content_record_consistency() ||
        !reconstruct_db_data_space(transaction, wrap))
        return false;
    if (m_is_verbose)
        log_info("done read_scene_table_of_contents.\n");
    return true;
}

bool Scene_file_deserializer::deserialize_content_record()
{
    const std::string e = "Error! Scene_file_deserializer::deserialize_content_record: ";
    const int64_t toc = m_header_data.get_int64("scenetoc_section::file_offset", 0);
    const int64_t size = static_cast<int64_t>(m_bytes.size());
    if (toc < 0 || toc > size || !seek(toc)) {
        m_last_error = e + "can not seek to scene table of contents section. [" +
                       std::to_string(toc) + "] of file [" + m_file.get_path() +
                       "]. qvb file collapsed?";
        return false;
    }
    // The test below divides, which avoids a product that could overflow: with 200 bytes after the
    // offset, 200 / 29 = 6, so a count of 7 is refused.
    const long long count = m_header_data.get_int64("scenetoc_section::element_count", 0);
    // Every record takes at least its fixed part, so a count the rest of the file cannot
    // hold is refused before anything is reserved for it.
    if (count < 0 || static_cast<unsigned long long>(count) >
                         static_cast<unsigned long long>(size - toc) /
                             EXPQVB::CONTENT_RECORD_FIXED_SIZE) {
        m_last_error = e + "the table of contents of " + std::to_string(count) +
                       " records does not fit in the " + std::to_string(size - toc) +
                       " bytes after offset " + std::to_string(toc) + " of file [" +
                       m_file.get_path() + "]. qvb file collapsed?";
        return false;
    }
    m_content_record_tags.clear();
    m_content_record_tags.reserve(static_cast<size_t>(count));
    for (long long i = 0; i < count; ++i) {
        EXPQVB::Content_record record;
        // Reading a record moves m_position past it, so the next one follows without a seek. A
        // short read fills the fields with zeros and returns normally, which is why validity is
        // tested after each record.
        record.deserialize(this);
        if (!is_valid()) {
            m_last_error = e + "table of contents record [" + std::to_string(i) + "] of file [" +
                           m_file.get_path() + "] is cut short: " + get_error() +
                           ". qvb file collapsed?";
            return false;
        }
        Content_record_tag entry;
        entry.set_content_record(record);
        m_content_record_tags.push_back(entry);
    }
    return true;
}

// Works out a limit for each element as well: its end is the next larger offset in the table, or
// the start of the table for the last one. Offsets 1024, 1100 and 1200 with a table at 1300 give
// the ends 1100, 1200 and 1300. The records need not be sorted by offset; m_record_ends keeps
// their order, so one index serves both.
bool Scene_file_deserializer::check_content_record_consistency()
{
    const std::string c =
        "Error! Scene_file_deserializer::check_content_record_consistency: content record [";
    const std::string z = " collapsed qvb file?";
    const int64_t s = m_header_data.get_int64("db_section::file_offset", 0);
    const int64_t t = m_header_data.get_int64("scenetoc_section::file_offset", 0);
    std::vector<int64_t> offsets;
    for (size_t i = 0; i < m_content_record_tags.size(); ++i) {
        const EXPQVB::Content_record& record = m_content_record_tags[i].peek_content_record();
        if (record.file_offset < s || record.file_offset >= t) {
            m_last_error = c + std::to_string(i) + "] has invalid offset range [" +
                           std::to_string(record.file_offset) + " should be in [" +
                           std::to_string(s) + ", " + std::to_string(t) + ")" + z;
            return false;
        }
        // Raw tag 0 means no element when a tag is read, so no element may carry it.
        if (record.raw_tag == 0) {
            m_last_error = c + std::to_string(i) + "] has invalid raw tag value." + z;
            return false;
        }
        offsets.push_back(record.file_offset);
    }
    std::sort(offsets.begin(), offsets.end());
    m_record_ends.clear();
    for (const Content_record_tag& entry : m_content_record_tags) {
        const int64_t offset = entry.peek_content_record().file_offset;
        // upper_bound skips equal offsets, so records that share one get the same end, beyond that
        // offset, and not an empty span.
        auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
        m_record_ends.push_back(next == offsets.end() ? t : *next);
    }
    return true;
}

// The entries are all stored before an element is read, because an element may refer to one that
// comes later in the file and its tag must already be known. On failure the entries stored so far
// remain, and deserialize_and_store_scene removes them.
bool Scene_file_deserializer::reconstruct_db_data_space(DB::Transaction* transaction,
                                                        const std::string& wrap)
{
    for (size_t i = 0; i < m_content_record_tags.size(); ++i) {
        Content_record_tag& entry = m_content_record_tags[i];
        const EXPQVB::Content_record& record = entry.peek_content_record();
        std::string final_name = record.tag_name;
        if (m_is_use_scoped_namespace)
            final_name = get_namespace_scoped_name(
                record.tag_name.c_str(), is_namespace_wrap_needed(record.class_id), wrap);
        if (m_is_verbose)
            log_info("scoped_name " + std::string(m_is_use_scoped_namespace ? "on" : "off") +
                     ": [" + record.tag_name + "]->[" + final_name + "]");
        const DB::Tag tag = transaction->store_deferred(
            record.tag_name.empty() ? nullptr : final_name.c_str(), m_assembly_tag,
            record.privacy_level, record.file_offset, nullptr);
        if (!tag.is_valid()) {
            m_last_error = "Error! Scene_file_deserializer::reconstruct_db_data_space: the "
                           "transaction cannot store deferred elements (record [" +
                           std::to_string(i) + "]).";
            return false;
        }
        entry.set_real_tag(tag);
        // The map leads to the index in m_content_record_tags, from which lookup_raw_to_real_tag
        // takes the database tag.
        m_raw_to_real[record.raw_tag] = static_cast<int32_t>(i);
    }
    if (m_is_verbose)
        for (size_t i = 0; i < m_content_record_tags.size(); ++i)
            log_info("Scene_file_deserializer::reconstruct_db_data_space[" + std::to_string(i) +
                     "]: " + m_content_record_tags[i].to_string());
    return true;
}

// Leaves real as it was when the raw tag is unknown, so the caller must look at the result. A
// table that is not ready is only logged, and the lookup goes on.
bool Scene_file_deserializer::lookup_raw_to_real_tag(const unsigned& raw, DB::Tag& real) const
{
    const std::string e = "Error! Scene_file_deserializer::lookup_raw_to_real_tag: ";
    if (!can_raw_to_real_tag_mapping())
        log_error(2, e + "raw to real tag table is not ready.");
    auto found = m_raw_to_real.find(raw);
    if (found != m_raw_to_real.end()) {
        real = m_content_record_tags[static_cast<size_t>(found->second)].get_real_tag();
        return true;
    }
    log_error(3, e + "no such raw_tag (" + std::to_string(raw) + ")");
    return false;
}

// Tags in the file are the writing database's numbers, so they go through the map. Zero gives a
// default tag and is counted; an unknown number gives a default tag and a logged error. Neither
// marks the reader invalid here, so reading of the element goes on.
void Scene_file_deserializer::read(DB::Tag* tag)
{
    SERIAL::u32 raw = 0;
    read(&raw);
    if (raw != 0) {
        DB::Tag real;
        if (!lookup_raw_to_real_tag(raw, real)) {
            real = DB::Tag();
            log_error(1, "Error! Scene_file_deserializer::read: no mapping from this raw tag to "
                         "real tag.");
        }
        *tag = real;
    } else {
        *tag = DB::Tag();
        ++m_null_tag_count;
    }
    if (m_is_verbose)
        log_info("Scene_file_deserializer::read(Tag*): map raw tag: " + std::to_string(raw) +
                 " -> real tag: " + std::to_string(tag->get_uint()));
}

// Reads element i through record i of the table. When one fails, its entry and those after it are
// removed, while the elements already read stay in the transaction.
bool Scene_file_deserializer::read_scene(DB::Transaction* transaction)
{
    if (!is_valid()) {
        m_last_error = "Error! Scene_file_deserializer::read_scene: deserializer is not valid status.";
        return false;
    }
    size_t read = 0;
    const size_t n = static_cast<size_t>(std::max<int64_t>(
        0, m_header_data.get_int64("db_section::element_count", 0)));
    for (; read < n && read < m_content_record_tags.size(); ++read)
        if (!deserialize_scene_element(transaction, read)) {
            drop_unread(transaction, read);
            return false;
        }
    if (read < m_content_record_tags.size()) {
        m_last_error = "Error! Scene_file_deserializer::read_scene: the file holds " +
                       std::to_string(read) + " of the " +
                       std::to_string(m_content_record_tags.size()) +
                       " elements its table of contents names.";
        drop_unread(transaction, read);
        return false;
    }
    if (m_is_verbose)
        log_info("done read_scene_elements.\n");
    return true;
}

// An element record is a 64-bit identity, the class id and then the body. The seek lets records
// stand in any order. The element is made through the manager, filled by read_body and handed over
// under the tag its deferred entry got, so references already mapped to that tag lead to it.
bool Scene_file_deserializer::deserialize_scene_element(DB::Transaction* transaction, size_t index)
{
    const std::string e = "Error! Scene_file_deserializer::deserialize_scene_element: ";
    const Content_record_tag& entry = m_content_record_tags[index];
    const EXPQVB::Content_record& record = entry.peek_content_record();
    const DB::Tag tag = entry.get_real_tag();
    const int64_t offset = record.file_offset;
    auto where = [&] {
        return " (tag " + std::to_string(tag.get_uint()) + ", file offset " +
               std::to_string(offset) + " of [" + m_file.get_path() + "])";
    };
    if (!seek(offset)) {
        m_last_error = e + "fail to seek to " + std::to_string(offset);
        return false;
    }
    SERIAL::u64 identity = 0;
    SERIAL::u32 class_id = 0;
    read(&identity);
    read(&class_id);
    if (!is_valid() || identity == 0) {
        m_last_error = e + "deserialization of tag (" + std::to_string(tag.get_uint()) +
                       ") failed at file offset (" + std::to_string(offset) + ").";
        return false;
    }
    // The class id stands in the file twice, here and in the table; a difference means that the
    // record and the table do not belong together.
    if (class_id != record.class_id) {
        m_last_error = e + "the element's class id " + std::to_string(class_id) +
                       " differs from its table of contents record's " +
                       std::to_string(record.class_id) + where();
        return false;
    }
    // Only scene elements come from a scene file; no other registered class is made.
    SERIAL::Serializable* object = nullptr;
    if (get_manager() && get_manager()->is_registered(class_id))
        object = get_manager()->construct(class_id);
    // Null when nothing was constructed or when the class is not a scene element; the object is
    // deleted in the latter case, and deleting null does nothing.
    SCENE::Scene_element_base* element = dynamic_cast<SCENE::Scene_element_base*>(object);
    if (!element) {
        delete object;
        m_last_error = e + "class id " + std::to_string(class_id) + " is no scene element" + where();
        return false;
    }
    read_body(element);
    const int64_t end = static_cast<int64_t>(m_position);
    // With the next record at 1100 an element may end at 1100 but not at 1101. An overrun alone
    // leaves the reader valid, so it is marked invalid below.
    if (!is_valid() || end > m_record_ends[index]) {
        delete element;
        m_last_error = e + "deserialization of tag (" + std::to_string(tag.get_uint()) +
                       ") failed at file offset (" + std::to_string(offset) + ")." +
                       (is_valid() ? " The element runs past the next record." : " " + get_error());
        set_valid(false);
        return false;
    }
    if (m_is_verbose)
        element->dump();
    // The failure paths above delete the element; after this call it is no longer this function's
    // to delete.
    transaction->overwrite_element(tag, element);
    return true;
}

// Entries before first already have their data and stay in the transaction. Records that got no
// database tag are skipped.
void Scene_file_deserializer::drop_unread(DB::Transaction* transaction, size_t first)
{
    // An entry left without its data would keep every reader of its tag waiting for data that
    // never come: the entries not read go, and the scene's three tags name nothing.
    for (size_t i = first; i < m_content_record_tags.size(); ++i)
        if (m_content_record_tags[i].get_real_tag().is_valid())
            transaction->remove(m_content_record_tags[i].get_real_tag());
    m_scene_lost = true;
}

// An offset equal to the size is allowed and leaves nothing to read. A larger one is refused and
// m_position stays, so the subtraction in get_bytes cannot wrap.
bool Scene_file_deserializer::seek(int64_t offset)
{
    if (offset < 0 || static_cast<uint64_t>(offset) > m_bytes.size())
        return false;
    m_position = static_cast<size_t>(offset);
    return true;
}

void Scene_file_deserializer::read(char* bytes, size_t count) { get_bytes(bytes, count, 1); }

// Copies count values of size bytes each, all or nothing. When they do not fit, or the reader is
// already invalid, the target is filled with zeros and m_position stays where it was. size must
// not be 0, since it divides.
void Scene_file_deserializer::get_bytes(void* values, size_t count, size_t size)
{
    if (count == 0)
        return;
    const size_t left = m_bytes.size() - m_position;
    // Dividing keeps count * size from overflowing in the test: with 10 bytes left and size 4, 10
    // / 4 = 2, so 3 values are refused.
    if (is_valid() && count <= left / size) {
        std::memcpy(values, m_bytes.data() + m_position, count * size);
        m_position += count * size;
        return;
    }
    std::memset(values, 0, count * size);
    short_read(count * size);
}

// Reports only while the reader is valid, so the first failure's message is not replaced by those
// that follow from it.
void Scene_file_deserializer::short_read(size_t count)
{
    if (is_valid())
        fail("read of %zu bytes found only %zu", count, m_bytes.size() - m_position);
}

std::string Scene_file_deserializer::describe_position() const
{
    return "file " + m_file.get_path() + " at offset " + std::to_string(m_position);
}

// The cast loses nothing, as can_read_qvb_file limits the three tags to 32 bits. After a lost
// scene the default tag comes back without a lookup, because the map may still lead to removed
// entries.
DB::Tag Scene_file_deserializer::root_of(const char* key) const
{
    if (m_scene_lost)
        return DB::Tag();
    const unsigned raw = static_cast<unsigned>(m_header_data.get_int64(key, 0));
    DB::Tag real;
    if (!lookup_raw_to_real_tag(raw, real))
        return DB::Tag();
    return real;
}

DB::Tag Scene_file_deserializer::get_rootgroup_tag() const
{
    return root_of("scenetoc_section::group_tag");
}
DB::Tag Scene_file_deserializer::get_camera_inst_tag() const
{
    return root_of("scenetoc_section::camera_instance_tag");
}
DB::Tag Scene_file_deserializer::get_options_tag() const
{
    return root_of("scenetoc_section::options_tag");
}

// The data module is held only while a reader that makes its elements there lives: a
// reference kept past the last read would keep the database open at shutdown.
SYSTEM::Access_module<DATA::Data_module> Impqvb_importer::bind_data_module(
    SERIAL::Deserialization_manager* manager)
{
    return SYSTEM::Access_module<DATA::Data_module>(manager != nullptr);
}

// A manager from the caller goes before the data module's. Null comes back when there is neither,
// and deserialize_scene_element then refuses the element.
SERIAL::Deserialization_manager* Impqvb_importer::manager_of(
    SERIAL::Deserialization_manager* manager,
    const SYSTEM::Access_module<DATA::Data_module>& data)
{
    if (manager)
        return manager;
    return data.get() ? data->get_deserialization_manager() : nullptr;
}

// Members are initialised in the order of their declaration, and m_deserializer needs
// m_data_module already set up, so the class must declare the module first.
Impqvb_importer::Impqvb_importer(SERIAL::Deserialization_manager* manager)
    : m_data_module(bind_data_module(manager)),
      m_uses_data_module(manager == nullptr),
      m_deserializer(manager_of(manager, m_data_module))
{
}

bool Impqvb_importer::open(DB::Transaction*, const char* file_name, DB::Tag,
                           SCENE::Assembly_base* assembly, const char* scope_name,
                           std::set<std::string>*)
{
    if (m_uses_data_module && !m_data_module.is_bound()) {
        // Its close gave the data module back, which may have ended since and taken the
        // manager the deserializer makes its elements through.
        log_error(2, "Error! Impqvb_importer::open: a reader of the data module reads one file; "
                     "this one was closed.");
        return false;
    }
    m_path_module.bind();
    m_assembly = assembly;
    m_wrap_namespace = initialize_wrap_namespace_string(scope_name);
    const std::string name = file_name ? file_name : "";
    // A directory "scenes" gets the separator added, and an empty one becomes ".", the current
    // directory.
    std::string directory = HAL::Ospath::dirname(name);
    directory = directory.empty() ? "." : directory + HAL::Ospath::sep();
    // Each path keeps a directory once, so loading many files of one folder adds it once.
    PATH::Path_module* paths = m_path_module.get();
    if (paths)
        paths->extend_path("shader", directory.c_str());
    // The compiler gets the shader directory even when there is no path module; the image and
    // texture paths need that module.
    COMPILER::add_running_compiler_shader_paths(directory.c_str());
    if (paths) {
        paths->extend_path("image", directory.c_str());
        paths->extend_path("texture", directory.c_str());
    }
    CONT::Dictionary options;
    options.insert(BATCH_KEY, CONT::Dictionary_value(std::string(g_batch_qvb_import ? "1" : "0")));
    // The order is fixed: initialize marks the deserializer invalid, and open_file makes it valid
    // again. Without an assembly the entries are stored under the default tag.
    m_deserializer.initialize(assembly ? assembly->get_tag() : DB::Tag(), &options);
    if (!m_deserializer.open_file(name)) {
        log_error(2, "Error! Impqvb_importer::open: can not open qvb file.\n" +
                         m_deserializer.get_last_error());
        return false;
    }
    return true;
}

// Passes no options, since open has already given them to the deserializer along with the
// assembly's tag.
bool Impqvb_importer::read(DB::Transaction* transaction)
{
    if (!m_deserializer.deserialize_and_store_scene(transaction, m_wrap_namespace, nullptr)) {
        log_error(4, "Error! Impqvb_importer::read: fail to deserialize the qvb file header." +
                         m_deserializer.get_last_error());
        return false;
    }
    return true;
}

void Impqvb_importer::close()
{
    // Out of batch mode the file stays open for the deferred entries, but their data come
    // through the database's own loading, never through this reader's modules.
    if (g_batch_qvb_import)
        m_deserializer.close_file();
    // A loaded scene keeps its reader as long as the scene lives in the database; the reader
    // must not keep the modules that hold that database, or neither would ever end. That
    // holds in either mode.
    m_path_module.reset();
    // From here on open refuses a reader that relied on the data module, as is_bound no longer
    // holds.
    m_data_module.reset();
}

} // namespace IMPQVB
} // namespace QV
