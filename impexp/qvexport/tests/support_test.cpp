// Not tests: the support the tests of this folder share (see export_test_support.h).
#include "export_test_support.h"

#include "db/core/access.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvtext/qv_importer.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>

namespace QV {
namespace EXPQV {
namespace TESTING {

namespace {

// A static inside a function is built on first use, so the set exists whenever temp or the cleanup
// asks for it, whatever the order in which the globals of other files are initialised.
std::set<std::string>& temp_files()
{
    static std::set<std::string> files;
    return files;
}

// GoogleTest owns the registered environment and calls TearDown once the tests have run, so
// temporary files stay readable for all of them. Removing a path that was never written simply
// fails, and the result is ignored. The declaration file that may lie beside an export is removed
// as well, since temp records only the main path.
class Temp_cleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const std::string& path : temp_files()) {
            std::remove(path.c_str());
            std::remove(get_decl_file_name(path).c_str());
        }
    }
};
::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new Temp_cleanup);

// Must match the "room" passed to the importer and exporter below, as it is the prefix that gets
// cut from element names: room::old is dumped as old.
const char* const SCOPE = "room::";

// Writes every tag as the name of its element below the scope, so that two databases
// compare.
class Named_tag_serializer : public SERIAL::Buffer_serializer {
public:
    explicit Named_tag_serializer(DB::Transaction* transaction) : m_transaction(transaction) {}
    using SERIAL::Buffer_serializer::write;
    // Tag numbers depend on the database that gave them out, so writing them would make equal
    // scenes differ. An invalid tag becomes an empty string and a tag without a name becomes
    // <unnamed>, which keeps the two cases apart. The final call goes to the string overload of
    // the base class; the using declaration above keeps those overloads visible beside this
    // override.
    void write(const DB::Tag& tag) override
    {
        const char* name = tag.is_valid() ? m_transaction->tag_to_name(tag) : "";
        std::string text = name ? name : "<unnamed>";
        if (text.compare(0, std::strlen(SCOPE), SCOPE) == 0)
            text = text.substr(std::strlen(SCOPE));
        write(text);
    }

private:
    DB::Transaction* m_transaction;
};

} // namespace

// The order matters: the configuration is bound first, the settings are overwritten before
// initialisation is declared complete, and only then are the scene and the export modules bound,
// so that they start with the settings in place.
Running::Running(const std::map<std::string, QV::detail::any>& settings)
{
    // Names both text modules, so that their registrations are linked in; volatile, so that
    // the names are not folded away.
    SYSTEM::Module_registration_entry* (*volatile importer)() = &IMPQV::Impqv_module_impl::get_instance;
    SYSTEM::Module_registration_entry* (*volatile exporter)() = &Expqv_module_impl::get_instance;
    (void)importer;
    (void)exporter;
    m_config.bind();
    CONFIG::Config_registry* registry = m_config->get_configuration();
    for (const auto& setting : settings)
        registry->overwrite_value(setting.first, setting.second);
    m_config->set_initialization_complete(true);
    m_scene.bind();
    m_module.bind();
}

// The process id keeps test programs running at the same time from writing over each other's
// files. The file itself is not created, only recorded for removal. Asking twice for one name
// gives the same path, so a later write replaces the earlier file.
std::string temp(const std::string& name)
{
    const std::string path =
        ::testing::TempDir() + "qvexport_" + std::to_string(getpid()) + "_" + name;
    temp_files().insert(path);
    return path;
}

// The bytes are read without newline translation, as exports are compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are flushed before
    // a caller imports the file on its next line.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Blanks what may differ between two exports of one scene: the time, and the include line, as the
// declaration file's name is derived from the output path. Only the first match of each is
// replaced, and the newline after it stays, so the number of lines is still compared. If no
// newline follows, the replacement runs to the end of the text.
std::string masked(const std::string& text)
{
    std::string copy = text;
    const size_t from = copy.find("# written ");
    if (from != std::string::npos)
        copy.replace(from, copy.find('\n', from) - from, "# written <time>");
    const size_t include = copy.find("$include \"");
    if (include != std::string::npos)
        copy.replace(include, copy.find('\n', include) - include, "$include <declarations>");
    return copy;
}

std::string source_file(const std::string& relative)
{
    // The two parts are joined without a separator, so the macro has to end in a slash.
    return std::string(QVEXPORT_TEST_DIR) + relative;
}

Imported import_scene(IMPEXP::Impexp_module* module, DB::TESTING::Map_transaction& transaction,
                      const std::string& path)
{
    Imported result;
    // Stands in for the room the importer fills. It collects the names of the stored elements, the
    // only way back to them when a file has no root group.
    IMPEXP::TESTING::Storing_assembly room(&transaction, DB::Tag(999999));
    std::unique_ptr<IMPEXP::Importer> importer = module->scene_importer(path.c_str());
    if (!importer) {
        ADD_FAILURE() << "no importer for " << path;
        return result;
    }
    if (!importer->open(&transaction, path.c_str(), DB::Tag(), &room, "room", nullptr)) {
        ADD_FAILURE() << "cannot open " << path;
        return result;
    }
    bool more = true;
    // The importer reads in steps, and the loop ends when a step fails or parsing is complete. The
    // limit of 1000 steps turns an importer that never finishes into a result with parsed unset
    // instead of a hanging test.
    for (int steps = 0; more && steps < 1000; ++steps) {
        more = importer->read(&transaction) && !importer->is_parsing_complete();
        // Root, camera and options are taken over together once a root group is known, and
        // refreshed on later steps. A file without one leaves them unset, and callers then work
        // from the names.
        if (importer->get_rootgroup().is_valid()) {
            result.root = importer->get_rootgroup();
            result.camera = importer->get_camera_inst();
            result.options = importer->get_options();
        }
    }
    // The state is read before close, while the importer still has the parse open.
    result.parsed = importer->is_parsing_complete();
    importer->close();
    result.names = room.names;
    return result;
}

// Turns one element into a string that can be compared across databases, with tags written as
// names and pointers replaced by what they point to. Scene elements are split into a serialized
// body and one readable line per attribute; any other element is serialized whole.
std::string dump_element(DB::Transaction* transaction, DB::Tag tag)
{
    DB::Access_base access;
    const DB::Element_base* element = access.set_access(tag, transaction, 0);
    if (!element)
        return "<none>";
    const auto* scene_element = dynamic_cast<const SCENE::Scene_element_base*>(element);
    if (!scene_element) {
        Named_tag_serializer out(transaction);
        out.serialize(element, false);
        // The length is passed explicitly because the serialized bytes can contain zeros, at which
        // a plain C string would end.
        return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    }
    // The element without its attributes, then each attribute by what it means: a reserved
    // attribute read back from a named line carries its name in its type as well.
    std::unique_ptr<DB::Element_base> copy(element->copy());
    // The attributes are cleared on a copy, as the element in the database is still needed: its
    // attributes are listed below and it is exported later.
    dynamic_cast<SCENE::Scene_element_base&>(*copy).get_attributes().clear();
    Named_tag_serializer out(transaction);
    out.serialize(copy.get(), false);
    std::ostringstream text;
    text << std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    for (const auto& entry : scene_element->get_attributes().get_attributes()) {
        const ATTR::Attribute& a = *entry.second;
        const ATTR::Type& type = a.get_type();
        // For an array attribute the child type is described, since it carries the element's type
        // and size; the number of entries comes from the list size in the same line.
        const ATTR::Type* element_type = type.get_code() == ATTR::TYPE_ARRAY && type.get_child()
                                             ? type.get_child()
                                             : &type;
        text << "\n[" << entry.first << " " << (a.get_name() ? a.get_name() : "?") << " prop "
             << int(a.get_propagation()) << " global " << a.is_global() << " const "
             << a.is_const() << " " << ATTR::Type::type_name(element_type->get_code()) << "["
             << element_type->get_arraysize() << "] x" << a.get_listsize() << " attachments "
             << a.get_attachments().size() << "]";
        // Geometry attributes: their binding and, for indexed ones, the index lists.
        if (a.is_type_of(SCENE::Attribute_object::CLASS_ID)) {
            text << " per " << int(static_cast<const SCENE::Attribute_object&>(a).get_per());
            if (a.is_type_of(SCENE::Attribute_object_shared::CLASS_ID))
                for (uint32_t i : static_cast<const SCENE::Attribute_object_shared&>(a).get_indices())
                    text << " i" << i;
        }
        // An attribute with an empty list has no first value to ask for. Its header line is
        // already written, so its presence is compared all the same.
        const char* values = a.get_listsize() ? a.get_values(0) : nullptr;
        if (!values)
            continue;
        if (type.get_code() == ATTR::TYPE_RLE_UINT_PTR) {
            // The runs, not the address that holds them.
            const ATTR::Rle_uint_array* runs = nullptr;
            std::memcpy(&runs, values, sizeof(runs));
            for (uint64_t i = 0; runs && i < runs->size(); ++i)
                text << " r" << (*runs)[i];
        } else if (element_type->get_code() == ATTR::TYPE_TAG && element_type->get_arraysize() != 0) {
            for (uint32_t i = 0; i < element_type->get_arraysize(); ++i) {
                // Tags are stored as four-byte numbers, copied out one by one and replaced by
                // element names. Zero stands for no reference and gives an empty name.
                uint32_t raw;
                std::memcpy(&raw, values + 4 * i, 4);
                const char* name = raw ? transaction->tag_to_name(DB::Tag(raw)) : "";
                text << " \"" << (name ? name : "<unnamed>") << "\"";
            }
        } else if (type.get_code() == ATTR::TYPE_STRING) {
            const char* value = nullptr;
            // The value is a pointer to the characters. Dumping its bytes would compare addresses,
            // which differ between two imports of the same text.
            std::memcpy(&value, values, sizeof(value));
            text << " \"" << (value ? value : "<null>") << "\"";
        } else {
            // Everything else is compared byte by byte over the whole list: three floats in a list
            // of four give 48 bytes. Floats must therefore agree in every bit, and 0.0 differs
            // from -0.0. The stream goes back to decimal after each byte, so the next header is
            // not printed in hex.
            const size_t size = type.sizeof_all() * a.get_listsize();
            for (size_t i = 0; i < size; ++i)
                text << " " << std::hex << unsigned(static_cast<unsigned char>(values[i])) << std::dec;
        }
    }
    return text.str();
}

// Keeps the order in which the elements were stored and leaves out names the database does not
// know. A name stored twice gives its tag twice, which dump_scene filters out.
std::vector<DB::Tag> scene_tags(DB::Transaction* transaction, const Imported& scene)
{
    std::vector<DB::Tag> tags;
    for (const std::string& name : scene.names)
        if (transaction->name_to_tag(name.c_str()).is_valid())
            tags.push_back(transaction->name_to_tag(name.c_str()));
    return tags;
}

bool export_imported(IMPEXP::Impexp_module* module, DB::Transaction* transaction,
                     const Imported& scene, const std::string& path)
{
    // A file with a root group is exported as a scene with camera and options; one without, such
    // as a lone object, as a list of its stored elements.
    if (scene.root.is_valid())
        return module->export_scene(transaction, scene.root, scene.camera, scene.options,
                                    path.c_str(), "room");
    return module->export_scene(transaction, scene_tags(transaction, scene), true, path.c_str(),
                                "room");
}

std::map<std::string, std::string> dump_scene(DB::Transaction* transaction, const Imported& scene)
{
    // Elements of other classes are neither dumped nor followed, so the comparison covers just
    // these nine classes.
    static const std::set<unsigned> WRITTEN = {
        SCENE::make_class_id('_', 'G', 'r', 'p'), SCENE::make_class_id('_', 'I', 'n', 's'),
        SCENE::make_class_id('_', 'C', 'a', 'm'), SCENE::make_class_id('_', 'O', 'p', 't'),
        SCENE::make_class_id('_', 'A', 's', 'm'), SCENE::make_class_id('_', 'O', 'b', 'T'),
        SCENE::make_class_id('_', 'O', 'b', 'P'), SCENE::make_class_id('_', 'O', 'b', 'S'),
        SCENE::make_class_id('_', 'O', 'b', 'F')};
    std::map<std::string, std::string> dumps;
    std::set<uint32_t> seen;
    // The walk goes breadth first from options, camera and root. Without a root these are replaced
    // by the stored elements, as there is nothing to descend from.
    std::deque<DB::Tag> queue = {scene.options, scene.camera, scene.root};
    if (!scene.root.is_valid()) {
        const std::vector<DB::Tag> stored = scene_tags(transaction, scene);
        queue.assign(stored.begin(), stored.end());
    }
    while (!queue.empty()) {
        const DB::Tag tag = queue.front();
        queue.pop_front();
        // Each tag is handled once, so an item shared by several instances is dumped a single time
        // and a cycle of references cannot keep the loop going.
        if (!tag.is_valid() || !seen.insert(tag.get_uint()).second)
            continue;
        const unsigned class_id = transaction->get_class_id(tag);
        if (!WRITTEN.count(class_id))
            continue;
        if (class_id == INSTANCE::Instance::CLASS_ID) {
            DB::Access<INSTANCE::Instance> instance(tag, transaction);
            // An instance without an item is left out of the dump altogether, which also keeps it
            // out of the element counts.
            if (!instance->get_item().is_valid())
                continue;
            queue.push_back(instance->get_item());
        } else if (class_id == GROUP::Group::CLASS_ID) {
            DB::Access<GROUP::Group> group(tag, transaction);
            for (size_t i = 0; i < group->count(); ++i)
                queue.push_back(group->get(unsigned(i)));
        }
        const char* name = transaction->tag_to_name(tag);
        std::string text = name ? name : "<unnamed>";
        if (text.compare(0, std::strlen(SCOPE), SCOPE) == 0)
            text = text.substr(std::strlen(SCOPE));
        dumps[text] = dump_element(transaction, tag);
    }
    return dumps;
}

// Imports the input, exports it, imports that export into a second database and compares the two
// dumps, then exports again from the second database. The capture is only read, to show the log
// when a step fails. The function has to return void, as the ASSERT macros return from it.
void expect_round_trip(IMPEXP::Impexp_module* module, const std::string& input, const std::string& name,
                       size_t least, const LOG::TESTING::Log_capture& log)
{
    DB::TESTING::Map_transaction first;
    const Imported scene = import_scene(module, first, input);
    ASSERT_TRUE(scene.parsed) << log.all_text();
    const auto before = dump_scene(&first, scene);
    // Guards against an import that yields next to nothing, which would make the comparisons below
    // pass without meaning much.
    EXPECT_GE(before.size(), least);

    const std::string once = temp("once_" + name);
    ASSERT_TRUE(export_imported(module, &first, scene, once)) << log.all_text();
    DB::TESTING::Map_transaction second;
    const Imported again = import_scene(module, second, once);
    ASSERT_TRUE(again.parsed) << read_file(once) << log.all_text();
    EXPECT_EQ(again.root.is_valid(), scene.root.is_valid()) << read_file(once);
    const auto after = dump_scene(&second, again);
    EXPECT_EQ(before.size(), after.size()) << read_file(once);
    for (const auto& element : before) {
        SCOPED_TRACE(element.first);
        auto found = after.find(element.first);
        ASSERT_NE(found, after.end()) << read_file(once);
        if (found->second != element.second) {
            // The form with both end iterators stops at the end of the shorter string, so dumps of
            // different length are handled; from is then the length of the shorter one if it is a
            // prefix of the other.
            const auto at = std::mismatch(element.second.begin(), element.second.end(), found->second.begin(),
                                          found->second.end());
            const size_t from = size_t(at.first - element.second.begin());
            auto near = [from](const std::string& bytes) {
                std::string shown;
                // Shows up to 16 bytes before the difference and 48 from it on. A difference at
                // byte 20 shows bytes 4 to 67, one at byte 5 starts at 0, as the subtraction would
                // wrap around. Unprintable bytes appear as \x00 and the like.
                for (size_t i = from >= 16 ? from - 16 : 0; i < bytes.size() && i < from + 48; ++i) {
                    const unsigned char c = static_cast<unsigned char>(bytes[i]);
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    shown += c >= 32 && c < 127 ? std::string(1, char(c)) : std::string(hex);
                }
                return shown;
            };
            ADD_FAILURE() << "the dump read back differs from byte " << from << " on (" << element.second.size()
                          << " bytes before, " << found->second.size() << " after)\n  before: "
                          << near(element.second) << "\n  after:  " << near(found->second)
                          << "\nthe text written is " << once << ":\n"
                          << read_file(once).substr(0, 4096);
        }
    }

    const std::string twice = temp("twice_" + name);
    ASSERT_TRUE(export_imported(module, &second, again, twice));
    // The second check is stricter than the dumps: order, layout and number format of the text
    // must be stable too, apart from the two lines that masked blanks out.
    EXPECT_EQ(masked(read_file(twice)), masked(read_file(once)));
}

} // namespace TESTING
} // namespace EXPQV
} // namespace QV
