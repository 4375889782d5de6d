// Binary scene files on their real road: a scene of every element class written from one
// database and read into another, then the writer's and reader's refusals of damaged files.
#include "impexp/qvb/qvb_reader.h"
#include "impexp/qvb/qvb_writer.h"

#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "compiler/shader_paths/shader_paths.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/testing/sample_elements.h"
#include "sched/data/data_module.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::DB::Transaction;
using QV::EXPQVB::Content_record;
using QV::LOG::TESTING::Log_capture;

namespace {

// Elements of this class carry no namespace: build_scene() stores them under plain names, and the
// reader has to leave those names as they are.
const uint32_t DCL = 0x5F44636Cu;
const uint32_t LIGHT_PROFILE = QV::SCENE::make_class_id('_', 'L', 'p', 'f');

// A file that cannot be opened gives an empty string, not an error, so the checks on the content
// have to catch it.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole content. The unnamed stream closes at the end of the statement, so the bytes
// are in the file when the function returns.
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lines split at line feeds join again in the whole text.
bool logged(const Log_capture& log, const std::string& part)
{
    return log.all_text().find(part) != std::string::npos;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A static inside the function is built on first use, whatever the order in which other globals
// are set up. Being a set, it takes the same path more than once without harm.
std::set<std::string>& temp_files()
{
    static std::set<std::string> files;
    return files;
}

// Named by the process: parallel runs of these tests share the temporary folder. The files
// go when the tests end.
std::string temp(const std::string& name)
{
    // The same name gives the same path for the whole run, and tests use that to reopen a file by
    // name. The path is noted whether or not a file is ever made there.
    const std::string path = ::testing::TempDir() + "qvb_" + std::to_string(getpid()) + "_" + name;
    temp_files().insert(path);
    return path;
}

// Removes the files once, after the last test of the program, so a test may still read what it
// wrote earlier. Paths where nothing was created make remove() fail, and that result is ignored.
// GoogleTest owns the object after registration, so nothing here may delete it.
class Temp_cleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const std::string& path : temp_files())
            std::remove(path.c_str());
    }
};
::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new Temp_cleanup);

// Serialises an element with every tag written as the name of its element, the namespace
// taken off, so that elements of two databases compare.
class Named_tag_serializer : public QV::SERIAL::Buffer_serializer {
public:
    // The prefix includes its colons, as in "room::", unlike the one passed to the exporter, which
    // is just "room".
    Named_tag_serializer(Transaction* transaction, std::string prefix)
        : m_transaction(transaction), m_prefix(std::move(prefix))
    {
    }
    using QV::SERIAL::Buffer_serializer::write;
    // Tag numbers differ between databases while names can be compared. A null tag is written as
    // an empty name and a valid tag without a name as "<unnamed>", so the two stay distinct. The
    // using declaration above keeps the base overloads visible, and the string goes out through
    // one of them.
    void write(const Tag& tag) override
    {
        const char* name = tag.is_valid() ? m_transaction->tag_to_name(tag) : "";
        write(std::string(unscoped(name ? name : "<unnamed>")));
    }
    // Takes off a leading match only: with "scene::", "scene::sample_3" becomes "sample_3", while
    // a declaration already called "sample_3" is returned unchanged.
    std::string unscoped(const std::string& name) const
    {
        return name.compare(0, m_prefix.size(), m_prefix) == 0 ? name.substr(m_prefix.size()) : name;
    }

private:
    Transaction* m_transaction;
    std::string m_prefix;
};

std::string named_bytes(Transaction* transaction, Tag tag, const std::string& prefix)
{
    QV::DB::Access_base access;
    const QV::DB::Element_base* element = access.set_access(tag, transaction, 0);
    if (!element)
        return "<none>";
    Named_tag_serializer out(transaction, prefix);
    out.serialize(element, false);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

struct Toc_entry {
    // Kept so that the damage tests can overwrite single fields of this record: the raw tag at +8,
    // the class id at +12 and the name length at +21.
    size_t position; // of the record in the file
    Content_record record;
};

// The records of a file, read the way the format lays them out.
std::vector<Toc_entry> read_toc(const std::string& bytes, int64_t toc)
{
    std::vector<Toc_entry> entries;
    size_t p = static_cast<size_t>(toc);
    // A record takes at least 29 bytes, so fewer than that left over ends the table.
    while (p + 29 <= bytes.size()) {
        Toc_entry e;
        e.position = p;
        // Copied byte by byte because records follow names of any length and are not aligned. The
        // file holds the machine's own byte order, so no swapping is needed, unlike the buffer
        // form in the format test. The privacy byte and the reference count at 16 to 20 are
        // skipped.
        std::memcpy(&e.record.file_offset, bytes.data() + p, 8);
        std::memcpy(&e.record.raw_tag, bytes.data() + p + 8, 4);
        std::memcpy(&e.record.class_id, bytes.data() + p + 12, 4);
        uint64_t length = 0;
        std::memcpy(&length, bytes.data() + p + 21, 8);
        // The stored length is one more than the characters that follow: "a::b" has length 5 and
        // takes 4 bytes, so its record is 33 bytes long. Length 0 is handled apart, since 0 - 1
        // would wrap to a huge unsigned number.
        e.record.tag_name = bytes.substr(p + 29, length ? length - 1 : 0);
        p += 29 + (length ? length - 1 : 0);
        entries.push_back(e);
    }
    return entries;
}

// The header text of a file and a value of it.
std::string header_text(const std::string& bytes)
{
    // The text ends at the first zero byte of the reserved area. Without any zero byte find()
    // gives npos, and the cap of 2048 keeps the result small.
    return bytes.substr(0, std::min<size_t>(bytes.find('\0'), 2048));
}
// Reads a number from the header text. file_offset, element_count and binary_size stand in both
// sections, so occurrence 0 means the element data and 1 the table of contents. For "<file_offset>
// 1024 " the position moves on by 11 + 3 characters, past the brackets and the space, and stoll()
// stops at the space after the digits.
long long header_value(const std::string& bytes, const std::string& element, int occurrence = 0)
{
    const std::string text = header_text(bytes);
    size_t at = 0;
    for (int i = 0; i <= occurrence; ++i)
        at = text.find("<" + element + "> ", at) + element.size() + 3;
    return std::stoll(text.substr(at));
}

// Cuts the date out from its opening tag up to its closing tag, since two exports of one scene may
// fall in different seconds.
std::string without_creation_date(const std::string& bytes)
{
    const size_t from = bytes.find("<creation_date>");
    const size_t to = bytes.find("</creation_date>");
    std::string copy = bytes;
    copy.erase(from, to - from);
    return copy;
}

// Gives a test as many separate databases as it asks for, all built on one deserialization manager
// with the sample classes registered. Each database has one open transaction, which the fixture
// owns and ends. Tests make scenes with build_scene(), export them, and read them into another
// database with load().
class Qvb_road : public ::testing::Test {
protected:
    Qvb_road() : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create())
    {
        QV::SCENE::TESTING::register_all(manager);
    }
    ~Qvb_road() override
    {
        // The order matters: transactions end before their databases close, and the manager goes
        // last because the databases were built with it.
        for (auto& entry : m_open) {
            entry.second->commit();
            entry.second->unpin();
        }
        for (QV::DBTX::Database_impl* db : m_databases)
            db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }

    // A transaction on a database of its own.
    Transaction* fresh_database()
    {
        auto* db = new QV::DBTX::Database_impl(manager, 4, false);
        m_databases.push_back(db);
        Transaction* t = db->get_global_scope()->start_transaction();
        // Noted for the destructor, which commits and unpins it. A test only borrows the returned
        // pointer.
        m_open.emplace_back(db, t);
        return t;
    }

    // The three tags that an export starts from, and those of the stored samples, which the root
    // group holds as members.
    struct Scene {
        Tag root, camera_instance, options;
        std::vector<Tag> samples;
    };

    // Every scene element class under a root group, with options and a camera instance,
    // named in the namespace 'scene::' (declarations unscoped). The samples refer to fixed
    // tag numbers; groups fill the database up to them so that every reference names an
    // element.
    Scene build_scene(Transaction* t)
    {
        Scene scene;
        int index = 0;
        for (auto& sample : QV::SCENE::TESTING::make_samples()) {
            // Samples that are no scene elements are passed over. They are still owned by their
            // unique_ptr here, and so is a skipped light profile, so both are freed.
            auto* element = dynamic_cast<QV::SCENE::Scene_element_base*>(sample.get());
            // A light profile stores the jobs that compute its data, which need a scheduler.
            if (!element || element->get_class_id() == LIGHT_PROFILE)
                continue;
            // Gives up ownership only now that the element is certain to be stored. The raw
            // pointer taken above goes to store() below.
            sample.release();
            // The index grows for kept samples only, so the numbers have no gaps: a kept sample
            // becomes "scene::sample_3", or plain "sample_3" if it is a declaration.
            const std::string base = "sample_" + std::to_string(index++);
            const std::string name = element->get_class_id() == DCL ? base : "scene::" + base;
            scene.samples.push_back(t->store(element, name.c_str()));
        }
        // The condition does the storing, which is why the body is empty. The loop ends with the
        // first group whose tag number is 120 or more.
        for (int k = 0; t->store(new QV::GROUP::Group, ("scene::filler_" + std::to_string(k)).c_str()).get_uint() < 120; ++k) {
        }
        auto* camera = new QV::CAMERA::Camera;
        const Tag camera_tag = t->store(camera, "scene::camera");
        // The camera is not a member of the root group. It is reached through this instance alone,
        // so the writer has to follow references and not just group members.
        scene.camera_instance = t->store(new QV::INSTANCE::Instance(camera_tag), "scene::camera_inst");
        scene.options = t->store(new QV::OPTIONS::Options, "scene::options");
        auto* root = new QV::GROUP::Group;
        // The writer writes what it can reach from the options, root group and camera instance.
        // Being members of the root is what brings all samples into the file.
        for (Tag tag : scene.samples)
            root->attach(tag);
        // A reference back to a starting element is no second record.
        root->attach(scene.options);
        scene.root = t->store(root, "scene::root");
        return scene;
    }

    // The tags are set only when ok is true. The table is copied as well after a failed read, and
    // stays empty when the file could not be opened.
    struct Loaded {
        bool ok = false;
        Tag root, camera, options;
        std::vector<QV::IMPQVB::Content_record_tag> toc;
    };

    // Reads a file into the database of t under the namespace scope, given without colons. Results
    // are copied out before the importer is closed and destroyed at the end of the function.
    Loaded load(Transaction* t, const std::string& file, const char* scope)
    {
        Loaded loaded;
        QV::IMPEXP::TESTING::Storing_assembly assembly(t, Tag());
        QV::IMPQVB::Impqvb_importer importer(manager);
        if (!importer.open(t, file.c_str(), Tag(), &assembly, scope, nullptr))
            return loaded;
        loaded.ok = importer.read(t);
        loaded.toc = importer.peek_deserializer().get_content_record_tags();
        // The lookups are made only after a successful read, because an importer without a loaded
        // scene answers them with null tags and logs errors.
        if (loaded.ok) {
            loaded.root = importer.get_rootgroup();
            loaded.camera = importer.get_camera_inst();
            loaded.options = importer.get_options();
        }
        importer.close();
        return loaded;
    }

    // Collects from the start of the test to its end. A check that must not be met by an earlier
    // message needs a Log_capture of its own.
    Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;

private:
    std::vector<QV::DBTX::Database_impl*> m_databases;
    std::vector<std::pair<QV::DBTX::Database_impl*, Transaction*>> m_open;
};

} // namespace

// The scene goes from database a to file1, into b as 'room', out to file2, into c as 'hall' and
// out to file3. First the layout of file1 is checked, then each element of b against its original
// in a, and last file2 against file3 byte by byte.
TEST_F(Qvb_road, every_element_class_survives_the_trip)
{
    Transaction* a = fresh_database();
    const Scene scene = build_scene(a);
    const std::string file1 = temp("trip1.qvb");
    QV::EXPQVB::Expqvb_exporter exporter;
    ASSERT_TRUE(exporter.write(a, scene.root, scene.camera_instance, scene.options, file1.c_str(), "scene")) << log.all_text();
    // The writer works in a file of this name and renames it at the end, so a finished export must
    // leave none behind.
    EXPECT_FALSE(exists(file1 + ".partial-" + std::to_string(getpid())));

    // The layout: S, records of 29 bytes and the name, the file ends with the last one.
    const std::string bytes = read_file(file1);
    const long long s = header_value(bytes, "file_offset", 0);
    const long long t = header_value(bytes, "file_offset", 1);
    EXPECT_EQ(s, 1024);
    // The element data fills everything between its start and the table, and the table everything
    // from there to the end of the file.
    EXPECT_EQ(header_value(bytes, "binary_size", 0), t - s);
    EXPECT_EQ(header_value(bytes, "binary_size", 1), static_cast<long long>(bytes.size()) - t);
    const std::vector<Toc_entry> toc = read_toc(bytes, t);
    size_t records = 0;
    // Adds up the records as laid out. Together with t they have to give the file size, which
    // shows that no stray bytes follow the last record.
    for (const Toc_entry& e : toc)
        records += 29 + e.record.tag_name.size();
    EXPECT_EQ(static_cast<size_t>(t) + records, bytes.size());
    ASSERT_EQ(static_cast<long long>(toc.size()), header_value(bytes, "element_count", 1));
    EXPECT_EQ(header_value(bytes, "element_count", 0), header_value(bytes, "element_count", 1));
    // Options, root group and camera instance come first; nothing is written twice.
    EXPECT_EQ(toc[0].record.raw_tag, scene.options.get_uint());
    EXPECT_EQ(toc[1].record.raw_tag, scene.root.get_uint());
    EXPECT_EQ(toc[2].record.raw_tag, scene.camera_instance.get_uint());
    // The first element starts directly behind the reserved header area.
    EXPECT_EQ(toc[0].record.file_offset, s);
    std::set<uint32_t> raw;
    std::set<std::string> names;
    for (const Toc_entry& e : toc) {
        // insert() reports false for a value already present. The options are both a starting
        // element and a member of the root, so this also shows that they got one record.
        EXPECT_TRUE(raw.insert(e.record.raw_tag).second) << e.record.raw_tag;
        EXPECT_TRUE(names.insert(e.record.tag_name).second) << e.record.tag_name;
        // The exporter was given "scene", so that namespace must be gone from the stored names.
        EXPECT_EQ(e.record.tag_name.find("scene::"), std::string::npos);
    }
    for (Tag sample : scene.samples)
        EXPECT_EQ(raw.count(sample.get_uint()), 1u) << sample.get_uint();

    // Read into the assembly 'room' of another database.
    Transaction* b = fresh_database();
    const Loaded room = load(b, file1, "room");
    ASSERT_TRUE(room.ok) << log.all_text();
    ASSERT_EQ(room.toc.size(), toc.size());
    EXPECT_EQ(b->tag_to_name(room.root), std::string("room::root"));
    EXPECT_EQ(b->tag_to_name(room.options), std::string("room::options"));
    EXPECT_EQ(b->tag_to_name(room.camera), std::string("room::camera_inst"));
    for (const QV::IMPQVB::Content_record_tag& entry : room.toc) {
        // The raw tag in the file is the tag number the element had in a, so it can be looked up
        // there again. The real tag is the one it received in b.
        const Tag original(entry.peek_content_record().raw_tag);
        const Tag loaded = entry.get_real_tag();
        const std::string name = a->tag_to_name(original);
        SCOPED_TRACE(name);
        // "scene::sample_3" is expected as "room::sample_3", while a declaration keeps its name.
        const std::string expected =
            a->get_class_id(original) == DCL ? name : "room::" + name.substr(std::strlen("scene::"));
        EXPECT_EQ(b->tag_to_name(loaded), expected);
        EXPECT_EQ(b->get_class_id(loaded), a->get_class_id(original));
        // Compares the content, with references written as names. Each side takes off its own
        // namespace, so equal scenes give equal bytes in spite of different tag numbers.
        EXPECT_EQ(named_bytes(b, loaded, "room::"), named_bytes(a, original, "scene::"));
    }

    // Written again from 'room' and read into 'hall' of a third database, whose tags come
    // in the same order: the two files differ in nothing but the date.
    const std::string file2 = temp("trip2.qvb");
    // The elements now live in 'room', so this is the prefix to take off.
    ASSERT_TRUE(exporter.write(b, room.root, room.camera, room.options, file2.c_str(), "room"));
    Transaction* c = fresh_database();
    const Loaded hall = load(c, file2, "hall");
    ASSERT_TRUE(hall.ok);
    const std::string file3 = temp("trip3.qvb");
    ASSERT_TRUE(exporter.write(c, hall.root, hall.camera, hall.options, file3.c_str(), "hall"));
    // The first file cannot take part in this comparison: its raw tags come from the numbering of
    // a, which was not made by loading a file.
    EXPECT_EQ(without_creation_date(read_file(file2)), without_creation_date(read_file(file3)));
}

// A reader made without a manager borrows the data module's; once it is gone the module must
// be free to close its database, or every process that read one binary file would end with
// the database still open.
TEST_F(Qvb_road, a_reader_on_the_data_module_lets_it_close_afterwards)
{
    Transaction* a = fresh_database();
    const Scene scene = build_scene(a);
    const std::string file = temp("data_module.qvb");
    QV::EXPQVB::Expqvb_exporter exporter;
    ASSERT_TRUE(exporter.write(a, scene.root, scene.camera_instance, scene.options, file.c_str(), "scene")) << log.all_text();

    // Batch mode reads every element at once; page-in mode leaves the entries deferred and
    // the file open. A closed reader lets the database go in both.
    const bool batch_before = QV::IMPQVB::g_batch_qvb_import;
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "page-in");
        QV::IMPQVB::g_batch_qvb_import = batch;
        // Holds the module for this round of the loop. Its own reference is the 1 in the counts
        // below, and a reader that borrows the manager adds the second.
        QV::SYSTEM::Access_module<QV::DATA::Data_module> data;
        ASSERT_TRUE(data->start(nullptr));
        // Classes have to be registered here again, since the module has its own manager and not
        // the one of the fixture.
        QV::SCENE::TESTING::register_all(data->get_deserialization_manager());
        QV::SYSTEM::Module_registration_entry* entry = data.get_entry();
        ASSERT_EQ(entry->get_reference_count(), 1u);
        Transaction* t = data->get_database()->get_global_scope()->start_transaction();
        // A loaded scene keeps its reader, closed, for as long as the scene lives.
        std::vector<std::unique_ptr<QV::IMPQVB::Impqvb_importer>> kept;
        QV::IMPEXP::TESTING::Storing_assembly assembly(t, Tag());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Each round loads into a namespace of its own, so that "room0::root" and
            // "room1::root" can stand side by side in one database.
            const std::string scope = "room" + std::to_string(round);
            // The null manager makes the reader borrow the data module's. The reference is already
            // held after construction, before any file is opened.
            kept.emplace_back(new QV::IMPQVB::Impqvb_importer(nullptr));
            QV::IMPQVB::Impqvb_importer& importer = *kept.back();
            EXPECT_EQ(entry->get_reference_count(), 2u);
            ASSERT_TRUE(importer.open(t, file.c_str(), Tag(), &assembly, scope.c_str(), nullptr)) << log.all_text();
            ASSERT_TRUE(importer.read(t)) << log.all_text();
            EXPECT_EQ(importer.get_rootgroup(), t->name_to_tag((scope + "::root").c_str()));
            EXPECT_TRUE(importer.get_rootgroup().is_valid());
            // Closing alone has to give the reference back, as the reader itself lives on in the
            // list.
            importer.close();
            EXPECT_EQ(entry->get_reference_count(), 1u);
        }
        if (!batch) {
            // Shows that the flag took effect and the second pass really ran in page-in mode.
            EXPECT_TRUE(logged(log, "pagein mode. scene load is on-demand"));
        }
        // Once closed it holds nothing that a second file could be read through.
        EXPECT_FALSE(kept.front()->open(t, file.c_str(), Tag(), &assembly, "again", nullptr));
        EXPECT_TRUE(logged(log, "Error! Impqvb_importer::open: a reader of the data module reads one file; this one was closed."));
        // The refusal has to come before anything is stored under the new namespace.
        EXPECT_FALSE(t->name_to_tag("again::root").is_valid());
        EXPECT_EQ(entry->get_reference_count(), 1u);
        // The transaction ends first, because the next step gives up the last reference and the
        // module then closes its database.
        t->commit();
        t->unpin();
        data.reset();
        // The registration entry outlives the module, so it can still be asked for its state here.
        EXPECT_EQ(entry->get_status(), QV::SYSTEM::EXITED);
        EXPECT_EQ(entry->get_module(), nullptr);
        // The closed readers are destroyed after the module has gone, so this also runs their
        // destructors with no module left to return to.
        kept.clear();
    }
    QV::IMPQVB::g_batch_qvb_import = batch_before;
}

// Covers a null group member, a nested name, and a camera instance that has no name and that no
// element refers to. One file is then read back with different namespace settings.
TEST_F(Qvb_road, names_options_and_unreferenced_camera)
{
    Transaction* a = fresh_database();
    const Tag options = a->store(new QV::OPTIONS::Options, "scene::options");
    auto* group = new QV::GROUP::Group;
    group->attach(Tag());
    // Only the leading "scene::" is taken off, so the record has to be called "a::b".
    const Tag root = a->store(group, "scene::a::b");
    const Tag camera = a->store(new QV::INSTANCE::Instance(Tag()), nullptr);
    const std::string file = temp("names.qvb");
    QV::EXPQVB::Expqvb_exporter exporter;
    ASSERT_TRUE(exporter.write(a, root, camera, options, file.c_str(), "scene"));
    EXPECT_TRUE(logged(log, "Scene_file_serializer::write_scene: detected 1 invalid tags."));
    const std::string bytes = read_file(file);
    const std::vector<Toc_entry> toc = read_toc(bytes, header_value(bytes, "file_offset", 1));
    // Options, root group and camera instance. The null references produce no records.
    ASSERT_EQ(toc.size(), 3u);
    EXPECT_EQ(toc[1].record.tag_name, "a::b");
    EXPECT_EQ(toc[2].record.tag_name, ""); // the camera instance nobody refers to is written

    struct Case {
        const char* scope;
        const char* option; // "Scene_file_deserializer::is_use_scoped_namespace", or null
        const char* root_name;
    };
    // A null and an empty scope both leave the names alone. In the last row the option switches
    // the namespace off although "room" is given.
    const Case cases[] = {{"room", nullptr, "room::a::b"}, {"", nullptr, "a::b"},
                          {nullptr, nullptr, "a::b"}, {"room", "0", "a::b"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.root_name);
        Transaction* b = fresh_database();
        QV::IMPEXP::TESTING::Storing_assembly assembly(b, Tag());
        // Drives the deserializer directly instead of through the importer, so the test itself has
        // to initialize it, open the file and turn the scope into its "room::" form, in that
        // order.
        QV::IMPQVB::Scene_file_deserializer reader(manager);
        QV::CONT::Dictionary options_in;
        if (k.option)
            options_in.insert("Scene_file_deserializer::is_use_scoped_namespace",
                              QV::CONT::Dictionary_value(std::string(k.option)));
        reader.initialize(Tag(), &options_in);
        ASSERT_TRUE(reader.open_file(file));
        ASSERT_TRUE(reader.deserialize_and_store_scene(
            b, QV::IMPQVB::initialize_wrap_namespace_string(k.scope), nullptr));
        EXPECT_EQ(b->tag_to_name(reader.get_rootgroup_tag()), std::string(k.root_name));
        // An unnamed element stays unnamed: it must not end up being called "room::".
        EXPECT_EQ(b->tag_to_name(reader.get_camera_inst_tag()), nullptr);
        EXPECT_TRUE(logged(log, "found 2 invalid tags in the scene data. ignored."));
        // A second open without a close is refused.
        EXPECT_FALSE(reader.open_file(file));
        EXPECT_EQ(reader.get_last_error(),
                  "Error! Scene_file_deserializer::open_file: a file is already opened.");
    }
}

TEST(Qvb_writer, remove_prefix_and_refusals)
{
    using QV::EXPQVB::remove_prefix;
    EXPECT_EQ(remove_prefix("scene::lamp", "scene"), "lamp");
    EXPECT_EQ(remove_prefix("scene::a::b", "scene"), "a::b");
    // Takes off one level only, even when the rest starts with the same prefix again.
    EXPECT_EQ(remove_prefix("a::a::b", "a"), "a::b");
    EXPECT_EQ(remove_prefix("a::", "a"), "");
    EXPECT_EQ(remove_prefix("other::lamp", "scene"), "other::lamp");
    // The prefix has to be followed directly by "::", so a longer word with the same beginning
    // does not match.
    EXPECT_EQ(remove_prefix("scenery::x", "scene"), "scenery::x");
    EXPECT_EQ(remove_prefix("x::scene::y", "scene"), "x::scene::y");
    EXPECT_EQ(remove_prefix("scene", "scene"), "scene");
    // With an empty prefix nothing is removed.
    EXPECT_EQ(remove_prefix("scene::lamp", ""), "scene::lamp");

    Log_capture log(0xFFF);
    struct Case {
        Tag root, camera, options;
        const char* error;
    };
    // Each row has the tag named in its message missing. In the first row the camera instance is
    // missing too, so the root group is checked before it.
    const Case cases[] = {{Tag(), Tag(), Tag(1), "invalid root group tag"},
                          {Tag(1), Tag(), Tag(1), "invalid camera instance tag"},
                          {Tag(1), Tag(1), Tag(), "invalid options tag"}};
    for (const Case& c : cases) {
        const std::string file = temp("never.qvb");
        QV::EXPQVB::Expqvb_exporter exporter;
        // The transaction is null, so the tags have to be refused before it is used.
        EXPECT_FALSE(exporter.write(nullptr, c.root, c.camera, c.options, file.c_str(), ""));
        EXPECT_TRUE(logged(log, std::string("Error!  Expqvb_exporter::write: Error! "
                                             "Scene_file_serializer::initialize: ") + c.error));
        EXPECT_FALSE(exists(file));
    }
    QV::EXPQVB::Expqvb_exporter exporter;
    // Here the tags pass and the failure comes from opening the file, again before the null
    // transaction is needed.
    EXPECT_FALSE(exporter.write(nullptr, Tag(1), Tag(1), Tag(1), "/nonexistent-dir/x.qvb", ""));
    EXPECT_TRUE(logged(log, "Scene_file_serializer::open_file: cannot create binary scene file [ "
                             "/nonexistent-dir/x.qvb]: "));
    // The overload that takes a list of tags comes from the Exporter base class. This exporter
    // does not implement it, so it returns false and logs the reason.
    EXPECT_FALSE(exporter.write(nullptr, std::vector<Tag>{Tag(1)}, true, "x.qvb", ""));
    EXPECT_TRUE(logged(log, "Current exporter has no write() implementation for dumping out single tags."));
}

namespace {

// Files may grow to `limit` bytes while it lives; writes beyond fail instead of signalling.
class File_size_limit {
public:
    explicit File_size_limit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of this signal ends the process. When it is ignored, a write beyond
        // the limit returns an error to the caller instead. It is set before the limit drops, so
        // there is no moment in which the signal could still strike.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit next = m_saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        next.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &next);
    }
    // Undoes the steps in reverse: the limit goes up first, and only then does the old signal
    // handling return.
    ~File_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved;
    void (*m_handler)(int);
};

} // namespace

TEST_F(Qvb_road, a_file_that_fails_after_n_bytes_is_removed_and_the_old_one_kept)
{
    Transaction* a = fresh_database();
    const Scene scene = build_scene(a);
    const std::string file = temp("full.qvb");
    QV::EXPQVB::Expqvb_exporter exporter;
    ASSERT_TRUE(exporter.write(a, scene.root, scene.camera_instance, scene.options, file.c_str(), "scene"));
    const std::string good = read_file(file);
    const size_t s = 1024;
    // The place of the table in the good file serves for the later exports too, as they write the
    // same scene.
    const size_t t = static_cast<size_t>(header_value(good, "file_offset", 1));
    // Makes sure that t + 50 lies inside the table and well before the end. The limits then strike
    // at the first byte, at 512 within the reserved header, at 1034 just after the elements begin,
    // halfway through the elements, in the table, and at the very last byte.
    ASSERT_GT(good.size(), t + 100);
    // In the element area, in the table of contents and one byte short of the whole file.
    for (size_t limit : {size_t(0), s / 2, s + 10, (s + t) / 2, t + 50, good.size() - 1}) {
        SCOPED_TRACE(limit);
        // Written anew for each round and before the limit applies, because with a limit of 0 this
        // write would fail as well.
        write_file(file, "the user's earlier file");
        bool written;
        {
            // The limit covers the whole process, so it lives for the export alone and is lifted
            // before the checks run.
            File_size_limit hold(limit);
            written = exporter.write(a, scene.root, scene.camera_instance, scene.options,
                                     file.c_str(), "scene");
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(logged(log, "Error!  Expqvb_exporter::write: Error! "
                                 "Scene_file_serializer::serialize_and_write_scene: fail to write"));
        // The rename comes last in an export, so a failed one has not touched the target.
        EXPECT_EQ(read_file(file), "the user's earlier file");
        EXPECT_FALSE(exists(file + ".partial-" + std::to_string(getpid())));
    }
}

// Starts from one good file and damages a single aspect of it per row, then loads it into a new
// database. The last part covers damage that does not stop a load.
TEST_F(Qvb_road, damaged_files_are_refused_and_leave_the_database_alone)
{
    Transaction* a = fresh_database();
    const Scene scene = build_scene(a);
    const std::string file = temp("good.qvb");
    QV::EXPQVB::Expqvb_exporter exporter;
    ASSERT_TRUE(exporter.write(a, scene.root, scene.camera_instance, scene.options, file.c_str(), "scene"));
    const std::string good = read_file(file);
    const size_t t = static_cast<size_t>(header_value(good, "file_offset", 1));
    const std::vector<Toc_entry> toc = read_toc(good, static_cast<int64_t>(t));
    const std::string header = header_text(good);

    // Changes the header text and fills it up with zero bytes to 1024 again, so the elements and
    // the table stay at the offsets the header names. The changed text must not grow beyond 1024
    // bytes.
    auto with_header = [&](const std::string& from, const std::string& to) {
        std::string text = header;
        text.replace(text.find(from), from.size(), to);
        std::string bytes = good;
        bytes.replace(0, 1024, text + std::string(1024 - text.size(), '\0'));
        return bytes;
    };
    // This text stands in both sections of the header, which is why the counts need a function of
    // their own instead of with_header().
    const std::string count_text = "<element_count> " + std::to_string(toc.size()) + " </element_count>";
    auto with_counts = [&](const std::string& db, const std::string& scenetoc) {
        std::string text = header;
        const size_t first = text.find(count_text);
        const size_t second = text.find(count_text, first + 1);
        // The second place is replaced first. A new text of another length would otherwise shift
        // the position already found for it.
        text.replace(second, count_text.size(), "<element_count> " + scenetoc + " </element_count>");
        text.replace(first, count_text.size(), "<element_count> " + db + " </element_count>");
        std::string bytes = good;
        bytes.replace(0, 1024, text + std::string(1024 - text.size(), '\0'));
        return bytes;
    };
    // Overwrites bytes in place without changing the length of the file, so all other offsets stay
    // true.
    auto patch = [&](size_t at, const void* value, size_t size) {
        std::string bytes = good;
        bytes.replace(at, size, static_cast<const char*>(value), size);
        return bytes;
    };
    const int64_t at_t = static_cast<int64_t>(t);
    const uint32_t zero = 0, dcl = DCL, not_scene = 0x71766274u, huge_count = 0x7FFFFFFF;
    const uint64_t huge_name = 1ull << 40;
    // One byte into the first element. Given to the second record, it makes the first element
    // reach past the start of the next one.
    const int64_t inside_first = toc[0].record.file_offset + 1;
    // With header_fault the damage has to be found before the first element is stored. The other
    // rows are noticed only while elements are being read, so no such promise is checked for them.
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // at the end of the logged text
        bool header_fault;  // nothing may be stored
    };
    // Equal counts of 2000000000 pass the checks on range and equality, so only the size of the
    // file can refuse them. The options row removes a whole line, 15 being the length of
    // "</options_tag>" and its line feed. "class unlike the element's" changes the record alone,
    // while "no scene class" changes the record and the class id 8 bytes into the element, so that
    // both agree and the class itself is what gets refused.
    const Case cases[] = {
        {"short", good.substr(0, 100), "too short header. Is this [", true},
        {"text scene", "options \"o\"\nend options\n" + std::string(200, '#'),
         "do not match the magic. This is not a qvb file.", true},
        {"negative version", with_header("version=\"1\"", "version=\"-1\""),
         "do not match the magic. This is not a qvb file.", true},
        {"version 7", with_header("version=\"1\"", "version=\"7\""),
         "inconsistent qvb header data (some values have problems.)\nQvb_header_data::"
         "can_read_qvb_file: incompatible qvb file version [7], this importer's qvb file version is [1]",
         true},
        {"no options tag", with_header(header.substr(header.find("  <options_tag>"), header.find("</options_tag>\n") + 15 - header.find("  <options_tag>")), ""),
         "qvb header data is not valid (missing data?).\nUndefined header tag: scenetoc_section::options_tag ",
         true},
        {"not XML", with_header("</db_section>", "</dbsection>"), "XML parsing failed.\n", true},
        {"too many records", with_counts("2000000000", "2000000000"), "does not fit in the", true},
        {"counts differ", with_counts(std::to_string(toc.size()), std::to_string(toc.size() + 1)),
         "number of scene elements and number of scene table of content should be the same.", true},
        {"offset at T", patch(toc[3].position, &at_t, 8), "] has invalid offset range [", true},
        {"raw tag 0", patch(toc[3].position + 8, &zero, 4), "] has invalid raw tag value. collapsed qvb file?", true},
        {"name past the end", patch(toc.back().position + 21, &huge_name, 8), "is cut short", true},
        {"record count", patch(toc[0].position + 21, &huge_count, 4), "is cut short", true},
        {"class unlike the element's", patch(toc[4].position + 12, &dcl, 4),
         "differs from its table of contents record's", false},
        {"no scene class", patch(toc[4].position + 12, &not_scene, 4) .replace(static_cast<size_t>(toc[4].record.file_offset) + 8, 4, reinterpret_cast<const char*>(&not_scene), 4),
         "is no scene element", false},
        {"element past the next record", patch(toc[1].position, &inside_first, 8),
         "The element runs past the next record.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = temp("damaged.qvb");
        write_file(damaged, c.bytes);
        Transaction* b = fresh_database();
        // A capture for this row alone, so that a message from an earlier row cannot satisfy the
        // checks.
        Log_capture capture(0xFFF);
        const Loaded room = load(b, damaged, "room");
        EXPECT_FALSE(room.ok);
        // The importer puts this line above all these failures, faults in elements included. The
        // actual cause is in c.error.
        EXPECT_TRUE(logged(capture, "Error! Impqvb_importer::read: fail to deserialize the qvb file header."));
        EXPECT_TRUE(logged(capture, c.error));
        if (c.header_fault) {
            // The options come first in the table, so they would be the first element stored if
            // the reader had started too early.
            EXPECT_EQ(b->name_to_tag("room::options"), Tag());
        }
    }

    // A reference to a raw tag that no record carries becomes the null tag; the load goes on.
    const uint32_t stray = 0x7FFFFFF0u;
    // Skips the options, root group and camera instance, whose tags the header names, and then any
    // declarations.
    size_t member = 3;
    while (toc[member].record.class_id == DCL)
        ++member;
    // Only the record gets a new number. The elements that refer to it still hold the old one,
    // which now has no record.
    const std::string renamed = patch(toc[member].position + 8, &stray, 4);
    const std::string damaged = temp("stray.qvb");
    write_file(damaged, renamed);
    Transaction* b = fresh_database();
    Log_capture capture(0xFFF);
    const Loaded room = load(b, damaged, "room");
    EXPECT_TRUE(room.ok);
    // The message names the old number, the one that was looked up in vain.
    EXPECT_TRUE(logged(capture, "Error! Scene_file_deserializer::lookup_raw_to_real_tag: no such raw_tag (" +
                                 std::to_string(toc[member].record.raw_tag) + ")"));
    EXPECT_TRUE(logged(capture, "Error! Scene_file_deserializer::read: no mapping from this raw tag to real tag."));
}

TEST(Qvb_reader, name_functions_and_unready_lookups)
{
    using QV::IMPQVB::get_namespace_scoped_name;
    using QV::IMPQVB::initialize_wrap_namespace_string;
    // A missing scope gives an empty string and not a bare "::", so the result can be put before a
    // name without a further test.
    EXPECT_EQ(initialize_wrap_namespace_string(nullptr), "");
    EXPECT_EQ(initialize_wrap_namespace_string(""), "");
    EXPECT_EQ(initialize_wrap_namespace_string("room"), "room::");
    // An empty name stays empty even with a namespace, which keeps unnamed elements unnamed after
    // a load.
    EXPECT_EQ(get_namespace_scoped_name(nullptr, true, "room::"), "");
    EXPECT_EQ(get_namespace_scoped_name("", true, "room::"), "");
    EXPECT_EQ(get_namespace_scoped_name("lamp", true, "room::"), "room::lamp");
    EXPECT_EQ(get_namespace_scoped_name("lamp", false, "room::"), "lamp");

    Log_capture log(0xFFF);
    QV::IMPQVB::Impqvb_importer importer(nullptr);
    // The file is missing, so the importer fails before it needs the null transaction and
    // assembly.
    EXPECT_FALSE(importer.open(nullptr, temp("missing.qvb").c_str(), Tag(), nullptr, "room", nullptr));
    EXPECT_TRUE(logged(log, "Error! Impqvb_importer::open: can not open qvb file.\n"
                             "Error! Scene_file_deserializer::open_file: cannot create binary scene file [ "));
    // Asking before a scene was read gives the null tag and two log lines: the table is not ready,
    // and raw tag 0 is not in it.
    EXPECT_EQ(importer.get_rootgroup(), Tag());
    EXPECT_TRUE(logged(log, "Error! Scene_file_deserializer::lookup_raw_to_real_tag: raw to real tag table is not ready."));
    EXPECT_TRUE(logged(log, "no such raw_tag (0)"));
}

// Uses the writer directly on a map transaction, without a database. It checks the report on equal
// names, the two options of the writer, and what happens to the unfinished file when the writer is
// used wrongly.
TEST(Qvb_writer, duplicate_names_and_options)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction t;
    auto* root = new QV::GROUP::Group;
    root->attach(t.store(new QV::OPTIONS::Options, "scene::mtl"));
    root->attach(t.store(new QV::OPTIONS::Options, "other::mtl"));
    root->attach(t.store(new QV::OPTIONS::Options, nullptr));
    root->attach(t.store(new QV::OPTIONS::Options, nullptr));
    const Tag options = t.store(new QV::OPTIONS::Options, nullptr);
    const Tag camera = t.store(new QV::INSTANCE::Instance, "scene::lamp");
    root->attach(t.store(new QV::OPTIONS::Options, "mtl"));
    const Tag group = t.store(root, "scene::root");
    {
        // The calls have to come in this order: initialize, open the file, write the scene. The
        // braces end the writer before the log is looked at.
        QV::EXPQVB::Scene_file_serializer writer("scene");
        ASSERT_TRUE(writer.initialize(group, camera, options, nullptr));
        ASSERT_TRUE(writer.open_file(temp("dup.qvb")));
        ASSERT_TRUE(writer.serialize_and_write_scene(&t, nullptr)) << writer.get_last_error();
    }
    const std::string text = log.all_text();
    const size_t at = text.find("Name duplication detected: this may cause performance problem.\n"
                                "The following tag names are duplicated:\n");
    ASSERT_NE(at, std::string::npos);
    // 'mtl' twice after stripping ('scene::mtl' and 'mtl'; 'other::mtl' keeps its prefix),
    // the empty name three times.
    EXPECT_NE(text.find("[mtl] 1 times.\n", at), std::string::npos);
    // The figure counts the repeats after the first. Two unnamed members and the unnamed options
    // make three, reported as 2, just as the two elements called "mtl" are reported as 1.
    EXPECT_NE(text.find("[] 2 times.\n", at), std::string::npos);
    EXPECT_EQ(text.find("[other::mtl]", at), std::string::npos);
    EXPECT_NE(text.find("Please check the input scene file.\n", at), std::string::npos);

    // With the prefix kept, verbose mode says so for every record.
    Log_capture verbose(0xFFF);
    QV::CONT::Dictionary options_in;
    // Option keys carry the name of the class in front, and the values are given as the texts "0"
    // and "1".
    options_in.insert("Scene_file_serializer::is_remove_prefix", QV::CONT::Dictionary_value(std::string("0")));
    options_in.insert("Scene_file_serializer::is_verbose", QV::CONT::Dictionary_value(std::string("1")));
    QV::EXPQVB::Scene_file_serializer writer("scene");
    ASSERT_TRUE(writer.initialize(group, camera, options, &options_in));
    ASSERT_TRUE(writer.open_file(temp("kept.qvb")));
    ASSERT_TRUE(writer.serialize_and_write_scene(&t, nullptr)) << writer.get_last_error();
    // The line appears even when stripping is off, with the same name on both sides.
    EXPECT_TRUE(logged(verbose, "namespace stripping off: [scene::lamp]->[scene::lamp]"));
    // Every record gets its line: options, root and camera instance come first.
    EXPECT_TRUE(logged(verbose, "Scene_file_serializer::write_toc:[0]: file_offset: 1024, raw_tag: " +
                                    std::to_string(options.get_uint()) + ", class_id: "));
    const std::string lines = verbose.all_text();
    const size_t camera_line = lines.find("Scene_file_serializer::write_toc:[2]: ");
    ASSERT_NE(camera_line, std::string::npos);
    // Cuts out the single line of the third record. Its middle holds an offset and a class id that
    // this test does not fix, so only the end is compared.
    const std::string line = lines.substr(camera_line, lines.find('\n', camera_line) - camera_line);
    const std::string tail = ", privacy: 0, #refs: 0, tag_name: scene::lamp";
    // Guards the subtraction below: for a shorter line the unsigned difference would wrap and
    // substr() would throw.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    // The writer still exists at this point: the file is complete under its final name once
    // serialize_and_write_scene() has returned true.
    const std::string bytes = read_file(temp("kept.qvb"));
    EXPECT_NE(bytes.find("scene::root"), std::string::npos);

    // A second file while one is open is refused, and the writer is no longer ready; the
    // unfinished file goes with the writer.
    const std::string partial = temp("twice.qvb") + ".partial-" + std::to_string(getpid());
    {
        QV::EXPQVB::Scene_file_serializer twice("scene");
        ASSERT_TRUE(twice.initialize(group, camera, options, nullptr));
        ASSERT_TRUE(twice.open_file(temp("twice.qvb")));
        EXPECT_FALSE(twice.open_file(temp("twice.qvb")));
        EXPECT_EQ(twice.get_last_error(), "Error! Scene_file_serializer::open_file: a file is already opened.");
        // The refused second open has also spoiled the first one, so a caller cannot go on after
        // ignoring the result.
        EXPECT_FALSE(twice.serialize_and_write_scene(&t, nullptr));
        EXPECT_EQ(twice.get_last_error(), "Error! Scene_file_serializer::serialize_and_write_scene: "
                                          "invalid status. initialized? open_file-ed?");
        EXPECT_TRUE(exists(partial));
    }
    EXPECT_FALSE(exists(partial));
}

namespace {

// path_get() hands over an array of strings that the caller has to free, the strings one by one
// and then the array. Each is copied into the result before it is deleted.
std::vector<std::string> directories_of(QV::PATH::Path_module& paths, const char* name)
{
    int count = 0;
    char** directories = paths.path_get(name, &count);
    std::vector<std::string> result;
    for (int k = 0; k < count; ++k) {
        result.push_back(directories[k]);
        delete[] directories[k];
    }
    delete[] directories;
    return result;
}

// Compares whole strings, so a folder has to be spelled the same way, with its closing slash, to
// be counted.
size_t occurrences(const std::vector<std::string>& list, const std::string& item)
{
    return size_t(std::count(list.begin(), list.end(), item));
}

// What the running compiler was handed, and what the path module's "shader" and "image"
// paths held at that moment.
struct Compiler_call {
    std::string directories;
    // How often the folder was in each list at the time of the call. These two numbers show the
    // order in which the lists and the compiler were served.
    size_t shader_held, image_held;
};
// Global because the hook is a plain function that cannot carry a list of its own.
std::vector<Compiler_call> g_compiler_calls;

void record_compiler_call(const char* directories)
{
    // Uses the running path module directly, so a test that installs this hook has to keep that
    // module alive.
    QV::PATH::Path_module* paths = QV::PATH::Path_module::s_module_ptr;
    g_compiler_calls.push_back({directories, occurrences(directories_of(*paths, "shader"), directories),
                                occurrences(directories_of(*paths, "image"), directories)});
}

} // namespace

TEST(Qvb_reader, the_folder_of_a_file_joins_each_search_path_once_in_order)
{
    Log_capture log(0xFFF);
    // Held across the importers, which would otherwise stop it and lose its paths.
    QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    // Carries the process number, so the folder is not in the lists beforehand. It ends in a slash
    // because the importer passes it on in that form.
    const std::string folder = ::testing::TempDir() + "qvb_search_" + std::to_string(getpid()) + "/";
    g_compiler_calls.clear();
    QV::COMPILER::set_running_compiler_shader_paths_hook(&record_compiler_call);
    // The second round shows that a known folder is given to the compiler again but is not added
    // to the search paths a second time.
    for (int round = 0; round < 2; ++round) {
        QV::IMPQVB::Impqvb_importer importer(manager);
        // The folder is added before the file is opened, so a missing file shows it too.
        EXPECT_FALSE(importer.open(nullptr, (folder + "missing.qvb").c_str(), Tag(), nullptr,
                                   "room", nullptr));
    }
    // Taken out before the next import, so the folder "." is not recorded and the count of two
    // calls below holds.
    QV::COMPILER::set_running_compiler_shader_paths_hook(nullptr);
    {
        QV::IMPQVB::Impqvb_importer importer(manager);
        EXPECT_FALSE(importer.open(nullptr, "missing.qvb", Tag(), nullptr, "room", nullptr));
    }
    ASSERT_EQ(g_compiler_calls.size(), 2u);
    for (const Compiler_call& call : g_compiler_calls) {
        EXPECT_EQ(call.directories, folder);
        EXPECT_EQ(call.shader_held, 1u); // the path module's "shader" path comes first
    }
    // Only the first call can show this order, since in the second round "image" already holds the
    // folder from the first.
    EXPECT_EQ(g_compiler_calls[0].image_held, 0u); // and "image" after the compiler
    for (const char* name : {"shader", "image", "texture"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> list = directories_of(*paths.get(), name);
        EXPECT_EQ(occurrences(list, folder), 1u);
        EXPECT_EQ(occurrences(list, "."), 1u); // a file without a folder is in "."
    }
    // The importers that used the manager have all been destroyed by the ends of their blocks, so
    // it can go now.
    QV::SERIAL::Deserialization_manager::release(manager);
}
