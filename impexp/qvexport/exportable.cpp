/*
 * Turns scene elements into blocks of text, with one writer object for each element class, and
 * offers typed reads of attribute values. The writers stand in a table keyed by class id that
 * init_exportables fills under a mutex; get_exportable finds nothing before that. A caller first
 * lets a writer queue the elements its block will name, then has it write the block: intro, own
 * statements, attribute lines, exit. An attribute with a statement of its own is withheld from the
 * attribute lines through a set of ids, so that set and the statements written must stay in step.
 * The writers open the element anew by its tag in each pass and return quietly when it cannot be
 * had.
 */
#include "impexp/qvexport/exportable.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "impexp/qvexport/object_lines.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

std::string f(float value) { return float_text(value); }

} // namespace

// Invalid tags are pushed as they stand, so the result keeps the positions of the list; the
// instance writer prints them as empty names. A missing value or an element type other than a tag
// gives an empty list.
std::vector<DB::Tag> material_tags(const ATTR::Attribute& attribute)
{
    std::vector<DB::Tag> tags;
    const char* values = attribute.get_listsize() ? attribute.get_values(0) : nullptr;
    if (!values)
        return tags;
    const ATTR::Type& type = attribute.get_type();
    const ATTR::Type* element = &type;
    // An array type only wraps its element type, and the count and the dynamic flag are read from
    // that element, which may be null.
    if (type.get_code() == ATTR::TYPE_ARRAY)
        element = type.get_child();
    if (!element || element->get_code() != ATTR::TYPE_TAG)
        return tags;
    // This count holds for a static array, whose tags lie directly in the value; a dynamic array
    // replaces both count and block below.
    int32_t count = int32_t(element->get_arraysize());
    const char* block = values;
    // A dynamic array's value is a header: the count in its first four bytes and, at offset 8, a
    // pointer to the tags. With a count of 3 the tags are then read at bytes 0, 4 and 8 of the
    // block pointed to, not of the value.
    if (element->is_dynamic_array()) {
        std::memcpy(&count, values, sizeof(count));
        std::memcpy(&block, values + 8, sizeof(block));
        if (!block || count < 0)
            return tags;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint32_t tag;
        // Copying the bytes avoids any demand on the alignment of the block, which is only known
        // as a char pointer.
        std::memcpy(&tag, block + size_t(i) * sizeof(tag), sizeof(tag));
        tags.push_back(DB::Tag(tag));
    }
    return tags;
}

namespace {

// The flag attributes, which the element intro writes, and one more id.
std::set<unsigned> flags_and(unsigned id)
{
    std::set<unsigned> ids;
    // The end is exclusive: with RID_FLAGS_END at 26 the loop adds ids 0 to 25. The extra id goes
    // in whatever its value, so flags_and(34) holds 0 to 25 and 34.
    for (unsigned flag = 0; flag < RID_FLAGS_END; ++flag)
        ids.insert(flag);
    ids.insert(id);
    return ids;
}

// The approximation attributes of options, instances and groups as their "approximate"
// statements: one record, or (instances) a bracketed list of them; ids 35 and 36 are then
// kept out of the attribute lines, which have no form for their struct.
const unsigned RID_APPROX_RECORDS = 35, RID_APPROX_CURVE_RECORD = 36;

std::string technique_text(const SCENE::Approx& record, bool curve)
{
    std::string text;
    // The value 255 stands for no sharp statement at all. Any other byte is moved up by a half
    // before the division: 127 becomes 127.5 / 255 = 0.5, and 0.5 * 255 = 127.5 is cut back to
    // 127. Writing 127 / 255 itself could land just below 127 after rounding and read back as 126.
    if (record.sharp != 255)
        // Read back as the float product with 255, cut toward zero: aim at the middle.
        text += "sharp " + double_text((double(record.sharp) + 0.5) / 255.0) + " ";
    text += std::string(technique_word(record.method)) + " " + float_text(record.const_u);
    const bool parametric = record.method < 1 || record.method > 3;
    return parametric && !curve ? text + " " + float_text(record.const_u) : text;
}

// Decodes records of 12 bytes each: two floats at offsets 0 and 4, the method at byte 8 and sharp
// at byte 9; the last two bytes are not read. An absent attribute, a type that is no struct or a
// missing value gives an empty list, which callers take as nothing to write.
std::vector<SCENE::Approx> approx_records(const ATTR::Attribute* attribute)
{
    std::vector<SCENE::Approx> records;
    if (!attribute || attribute->get_type().get_code() != ATTR::TYPE_STRUCT || !attribute->get_listsize())
        return records;
    const uint32_t n = attribute->get_type().get_arraysize();
    // The type must cover all the records before the loop reads them: two records need 24 bytes.
    // The product is formed as size_t so that a large count does not wrap.
    if (attribute->get_type().sizeof_all() < size_t(n) * 12)
        return records;
    const char* values = attribute->get_values(0);
    for (uint32_t i = 0; i < n; ++i) {
        SCENE::Approx record;
        std::memcpy(&record.const_u, values + 12 * i, 4);
        std::memcpy(&record.const_v, values + 12 * i + 4, 4);
        record.method = uint8_t(values[12 * i + 8]);
        record.sharp = uint8_t(values[12 * i + 9]);
        records.push_back(record);
    }
    return records;
}

// Writes the statements for the two ids that with_approximations withholds. The lists argument
// permits the bracketed form for several records; always_override drops the "override" word even
// when the attribute's propagation is override.
void write_approximations(File_context* context, const ATTR::Attribute_set& set, bool lists, bool always_override)
{
    auto prefix = [&](const ATTR::Attribute* a) {
        return std::string("\t") +
               (!always_override && a->get_propagation() == ATTR::PROPAGATION_OVERRIDE ? "override " : "");
    };
    if (const ATTR::Attribute* a = set.lookup(RID_APPROX_RECORDS)) {
        const std::vector<SCENE::Approx> records = approx_records(a);
        if (records.size() == 1) {
            context->write_text(prefix(a) + "approximate " + technique_text(records[0], false) + " all\n");
        } else if (records.size() > 1 && lists) {
            // The prefix stands once before the bracket, while each entry repeats "approximate"
            // and "all". Two records give "approximate [approximate ... all, approximate ...
            // all]".
            std::string line = prefix(a) + "approximate [";
            for (size_t i = 0; i < records.size(); ++i)
                line += std::string(i ? ", " : "") + "approximate " + technique_text(records[i], false) + " all";
            context->write_text(line + "]\n");
        } else if (!records.empty() && mod_log) {
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 34,
                             "\"%s\": %zu approximations have no statement here; the first is written",
                             context->get_element_name().c_str(), records.size());
            context->write_text(prefix(a) + "approximate " + technique_text(records[0], false) + " all\n");
        }
    }
    if (const ATTR::Attribute* a = set.lookup(RID_APPROX_CURVE_RECORD)) {
        // The curve statement has a single form, so just the first record is used, whatever the
        // lists argument says.
        const std::vector<SCENE::Approx> records = approx_records(a);
        if (!records.empty())
            context->write_text(prefix(a) + "approximate curve " + technique_text(records[0], true) + " all\n");
    }
}

// Takes the set by value so that it can wrap flags_and in one expression. A writer that withholds
// these ids must also call write_approximations, or the two attributes vanish from the text.
std::set<unsigned> with_approximations(std::set<unsigned> ids)
{
    ids.insert(RID_APPROX_RECORDS);
    ids.insert(RID_APPROX_CURVE_RECORD);
    return ids;
}

// The class id is compared first, because the typed access is only right for an instance. The
// condition must match the one on which the instance writer skips an element, since the group
// writer relies on it to avoid naming a block that does not exist.
bool is_itemless_instance(DB::Transaction* transaction, DB::Tag tag)
{
    if (transaction->get_class_id(tag) != INSTANCE::Instance::CLASS_ID)
        return false;
    DB::Access<INSTANCE::Instance> instance(tag, transaction);
    return instance.get_ptr() && !instance->get_item().is_valid();
}

// The shaders of the four groups are queued ahead because the block refers to the named ones by
// name.
class Exportable_camera : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<CAMERA::Camera> camera(tag, context->get_transaction());
        if (!camera.get_ptr())
            return;
        for (const GROUP::Group* group : {&camera->get_lens(), &camera->get_volume(),
                                          &camera->get_environment(), &camera->get_output()})
            collect_group_prereqs(context, group, queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<CAMERA::Camera> camera(tag, context->get_transaction());
        if (!camera.get_ptr())
            return;
        context->write_element_intro(tag, "camera", DB::Tag(), false);
        std::string text;
        // An orthographic camera gets the word "infinity" in place of a number, so its stored
        // focal length does not reach the text.
        text += camera->get_orthographic() ? "\tfocal infinity\n"
                                           : "\tfocal " + f(camera->get_focal()) + "\n";
        text += "\taperture " + f(camera->get_aperture()) + "\n";
        text += "\taspect " + f(camera->get_aspect()) + "\n";
        text += "\tresolution " + std::to_string(camera->get_resolution_x()) + " " +
                std::to_string(camera->get_resolution_y()) + "\n";
        text += "\toffset " + f(camera->get_offset_x()) + " " + f(camera->get_offset_y()) + "\n";
        // The order is the low corner, x then y, followed by the high corner.
        text += "\twindow " + std::to_string(camera->get_window_xl()) + " " +
                std::to_string(camera->get_window_yl()) + " " +
                std::to_string(camera->get_window_xh()) + " " +
                std::to_string(camera->get_window_yh()) + "\n";
        text += "\tclip " + f(camera->get_clip_min()) + " " + f(camera->get_clip_max()) + "\n";
        text += "\tdof " + f(camera->get_dof_focus()) + " " + f(camera->get_dof_radius()) + "\n";
        text += "\tframe " + std::to_string(camera->get_frame()) + " " + f(camera->get_frame_time()) +
                "\n";
        context->write_text(text);
        const struct {
            const GROUP::Group* group;
            const char* keyword;
        } groups[] = {{&camera->get_lens(), "lens"},
                      {&camera->get_volume(), "volume"},
                      {&camera->get_environment(), "environment"},
                      {&camera->get_output(), "output"}};
        // A group without shaders gets no line, since its keyword would stand alone.
        for (const auto& entry : groups)
            if (entry.group->count() != 0) {
                // Keyword, shader references and line end are three writes that together form one
                // line; write_function_ref adds its text in between, so nothing else may be
                // written here.
                context->write_text(std::string("\t") + entry.keyword + " ");
                write_function_ref(context, entry.group);
                context->write_text("\n");
            }
        // Tone-mapper settings and every other attribute, each with its own type.
        context->write_attribute_lines(camera->get_attributes(), "\t", std::set<unsigned>());
        // This statement is constant and follows for every camera, also for one whose output group
        // has already produced an "output" line.
        context->write_text("\toutput \"jpg\"   \"default.jpg\"\n");
        context->write_element_exit(tag, "camera", true);
    }
};

// Queues nothing, so the options block can be written without waiting for other elements.
class Exportable_options : public Exportable {
public:
    void collect_prereqs(File_context*, DB::Tag, Tag_queue&) override {}

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<OPTIONS::Options> options(tag, context->get_transaction());
        if (!options.get_ptr())
            return;
        context->write_element_intro(tag, "options", std::string(), false);
        const SERIAL::Color& contrast = options->get_contrast();
        std::string text = "\tobject space\n";
        text += "\tcontrast " + f(contrast[0]) + " " + f(contrast[1]) + " " + f(contrast[2]) + " " +
                f(contrast[3]) + "\n";
        text += "\tshutter " + f(options->get_shutter_open()) + " " +
                f(options->get_shutter_close()) + "\n";
        // The diagnostic statements that each set one flag value.
        static const struct {
            uint32_t flags;
            const char* line;
        } DIAGNOSTICS[] = {{1, "samples on"},          {2, "bsp depth"},
                           {4, "bsp size"},            {8, "finalgather on"},
                           {16, "photon density 0"},   {32, "photon irradiance 0"},
                           {64, "grid object 0"},      {128, "grid world 0"},
                           {256, "grid camera 0"}};
        // The comparison is for equality, not for a bit: flags of 4 give "diagnostic bsp size",
        // while 5 matches no row and gives no line.
        const uint32_t flags = options->get_diagnostics_flags();
        for (const auto& diagnostic : DIAGNOSTICS)
            if (flags == diagnostic.flags)
                text += std::string("\tdiagnostic ") + diagnostic.line + "\n";
        // Clearing the lowest set bit leaves something only when several bits are set: 5 & 4 is 4
        // and warns, 4 & 3 is 0 and does not.
        if (flags != 0 && (flags & (flags - 1)) != 0 && mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 20,
                             "options \"%s\": diagnostic flags %u have no statement",
                             context->get_element_name().c_str(), unsigned(flags));
        context->write_text(text);
        // The render settings are attributes; each is written with its own type and value,
        // which the statement forms (sample exponents, filter names, summed depths) would
        // not read back to.
        context->write_attribute_lines(options->get_attributes(), "\t", with_approximations({}));
        // The second flag is true here, so an options block never carries the word "override" on
        // its approximations.
        write_approximations(context, options->get_attributes(), false, true);
        context->write_element_exit(tag, "options", true);
    }
};

// An instance without an item is passed over in both passes: it queues nothing and writes nothing.
// The group writer leaves out the same instances, so the three tests have to change together.
class Exportable_instance : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<INSTANCE::Instance> instance(tag, context->get_transaction());
        if (!instance.get_ptr())
            return;
        if (!instance->get_item().is_valid()) {
            if (mod_log)
                mod_log->debug(SYSTEM::M_EQV, ILogger::IO,
                               "Cannot export the instance \"%s\" without an item,",
                               context->tag_to_name(tag).c_str());
            return;
        }
        // The block names the item and the materials, so both are queued to be written before it.
        context->enqueue_prereq(instance->get_item(), queue);
        if (const ATTR::Attribute* material = instance->get_attributes().lookup(RID_MATERIAL))
            for (DB::Tag m : material_tags(*material))
                context->enqueue_prereq(m, queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<INSTANCE::Instance> instance(tag, context->get_transaction());
        if (!instance.get_ptr())
            return;
        if (!instance->get_item().is_valid()) {
            if (mod_log)
                mod_log->debug(SYSTEM::M_EQV, ILogger::IO,
                               "Instance \"%s\" holds no item and will be ignored.",
                               context->tag_to_name(tag).c_str());
            return;
        }
        context->write_element_intro(tag, "instance", instance->get_item(), true);
        // Each id withheld here has another way into the text: the flags through the intro, the
        // material through its own line below, and ids 35 and 36 through write_approximations. An
        // id added to the set without such a way would be lost; one removed would be written
        // twice.
        context->write_attribute_lines(instance->get_attributes(), "\t", with_approximations(flags_and(RID_MATERIAL)));
        write_approximations(context, instance->get_attributes(), true, false);
        if (const ATTR::Attribute* material = instance->get_attributes().lookup(RID_MATERIAL)) {
            const std::vector<DB::Tag> tags = material_tags(*material);
            std::string line = "\t";
            if (material->get_propagation() == ATTR::PROPAGATION_OVERRIDE)
                line += "override ";
            line += "material [";
            DB::Transaction* transaction = context->get_transaction();
            for (size_t i = 0; i < tags.size(); ++i) {
                // A material that is gone is written as none, as it reads back.
                const bool exists = tags[i].is_valid() && transaction->get_class_id(tags[i]) != 0;
                // A missing material keeps its place as an empty name, so the later ones do not
                // shift. With "red" first and a deleted one second the line reads: material
                // ["red", ""].
                line += (i ? ", \"" : "\"") +
                        (exists ? context->reference_name(tags[i]) : std::string()) + "\"";
            }
            // An attribute that yields no tags writes no line, rather than an empty pair of
            // brackets.
            if (!tags.empty())
                context->write_text(line + "]\n");
        }
        context->write_matrix("\ttransform ", &instance->get_transform(), "\n");
        context->write_matrix("\tmotion transform ", &instance->get_transform_motion(), "\n");
        context->write_element_exit(tag, "instance", true);
    }
};

// Writes in two passes over the members: the first gives each bare object an instance, the second
// lists the names. Both use the same member index, which is how the second pass finds what the
// first one made.
class Exportable_group : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<GROUP::Group> group(tag, context->get_transaction());
        if (!group.get_ptr())
            return;
        // Members of every class are queued, bare objects too, because the instance made for such
        // an object names it.
        for (size_t i = 0; i < group->count(); ++i)
            context->enqueue_prereq(group->get(unsigned(i)), queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<GROUP::Group> group(tag, context->get_transaction());
        if (!group.get_ptr())
            return;
        // An object stands in a group where an importer put it there (an OBJ file's mesh is
        // a member of its root group), but the text format lists instances and groups only:
        // each such object gets an instance of its own, in the group's namespace before the
        // group, or the scene read back would lose it.
        std::string group_name;
        // The namespace has to be opened before the extra instances are written, and the name
        // obtained here is the stem of their names.
        context->write_ns_intro(tag, &group_name);
        // One slot per member; a slot left empty means the member got no instance of its own.
        std::vector<std::string> object_instances(group->count());
        for (size_t i = 0; i < group->count(); ++i) {
            const DB::Tag member = group->get(unsigned(i));
            if (!member.is_valid())
                continue;
            DB::Access<SCENE::Scene_element_base> element(member, context->get_transaction());
            // The cast of a null pointer is null, so a member that cannot be accessed is passed
            // over here as well.
            if (!dynamic_cast<const SCENE::Object*>(element.get_ptr()))
                continue;
            // The member index keeps the names apart even if one object occurs twice: in a group
            // "root" the member at index 2 becomes "root_object_2".
            object_instances[i] = group_name + "_object_" + std::to_string(i);
            context->write_text("instance \"" + object_instances[i] + "\" \"" +
                                context->reference_name(member) + "\"\nend instance\n");
        }
        context->write_element_intro(tag, "instgroup", DB::Tag(), true);
        // Settings first: the format puts them all before or all after the members.
        context->write_attribute_lines(group->get_attributes(), "\t", with_approximations(flags_and(RID_FLAGS_END)));
        write_approximations(context, group->get_attributes(), false, false);
        std::string text;
        for (size_t i = 0; i < group->count(); ++i) {
            const DB::Tag member = group->get(unsigned(i));
            // An instance without an item is never written; naming it would name nothing.
            if (!member.is_valid() || is_itemless_instance(context->get_transaction(), member))
                continue;
            // This test must precede the class test below, which would drop an object as neither
            // instance nor group.
            if (!object_instances[i].empty()) {
                text += "\t\"" + object_instances[i] + "\"\n";
                continue;
            }
            const unsigned member_class = context->get_transaction()->get_class_id(member);
            if (member_class != INSTANCE::Instance::CLASS_ID &&
                member_class != GROUP::Group::CLASS_ID) {
                if (mod_log)
                    mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 22,
                                     "group \"%s\": member \"%s\" is neither an instance nor a "
                                     "group and is left out",
                                     context->get_element_name().c_str(),
                                     context->tag_to_name(member).c_str());
                continue;
            }
            text += "\t\"" + context->reference_name(member) + "\"\n";
        }
        context->write_text(text);
        context->write_element_exit(tag, "instgroup", true);
    }
};

// Queues nothing: the block refers to its content by file name and bounds, not by tag.
class Exportable_assembly : public Exportable {
public:
    void collect_prereqs(File_context*, DB::Tag, Tag_queue&) override {}

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<DBASSEMBLY::Assembly> assembly(tag, context->get_transaction());
        if (!assembly.get_ptr())
            return;
        context->write_element_intro(tag, "assembly", DB::Tag(), false);
        std::string text;
        if (const char* file = assembly->get_file()) {
            // A name that cannot be quoted costs only the file statement; the boxes, the
            // attributes and the end of the block still follow, so the text stays well formed.
            if (is_legal_text(file))
                text += std::string("\tfile \"") + file + "\"\n";
            else if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 21,
                                 "assembly \"%s\": its file name cannot be quoted and is left out",
                                 context->get_element_name().c_str());
        }
        // Puts the minimum corner first, then two spaces, then the maximum corner.
        auto box = [](const char* keyword, const SCENE::Bbox& b) {
            return std::string("\t") + keyword + " " + f(b.min[0]) + " " + f(b.min[1]) + " " +
                   f(b.min[2]) + "  " + f(b.max[0]) + " " + f(b.max[1]) + " " + f(b.max[2]) +
                   "\n";
        };
        text += box("box", assembly->get_bbox());
        text += box("motion box", assembly->get_bbox_m());
        context->write_text(text);
        // The empty set withholds nothing, so all attributes of the assembly go through the
        // attribute lines.
        std::set<unsigned> none;
        context->write_attribute_lines(assembly->get_attributes(), "\t", none);
        context->write_element_exit(tag, "assembly", true);
    }
};

// Material declarations contribute no text.
class Exportable_material_decl : public Exportable {
public:
    // The class is registered all the same, so a lookup of its id yields a writer that does
    // nothing, not the empty pointer that stands for an unknown class.
    void collect_prereqs(File_context*, DB::Tag, Tag_queue&) override {}
    void write_tag(File_context*, DB::Tag) override {}
};

// Treats a null set like a set without the attribute, which is why the lookup overloads may be
// called with a null set.
const ATTR::Attribute* first_value(const ATTR::Attribute_set* set, unsigned id)
{
    return set ? set->lookup(id) : nullptr;
}

} // namespace

// Guards m_exportables, which is read and replaced through the two static methods below.
std::mutex Exportable::m_lock;
std::map<unsigned, std::shared_ptr<Exportable>> Exportable::m_exportables;

// Must run before the first get_exportable. A writer fetched before a second call stays alive
// through the caller's shared pointer, even though the table has let go of it.
void Exportable::init_exportables()
{
    // Reads four characters without a check, so each literal must have at least that many.
    auto id = [](const char* c) { return SCENE::make_class_id(c[0], c[1], c[2], c[3]); };
    std::lock_guard<std::mutex> hold(m_lock);
    m_exportables[id("_Cam")] = std::make_shared<Exportable_camera>();
    m_exportables[id("_Asm")] = std::make_shared<Exportable_assembly>();
    m_exportables[id("_Grp")] = std::make_shared<Exportable_group>();
    m_exportables[id("_Ins")] = std::make_shared<Exportable_instance>();
    m_exportables[id("_Mtd")] = std::make_shared<Exportable_material_decl>();
    m_exportables[id("_Opt")] = std::make_shared<Exportable_options>();
    // The factories run while m_lock is held and the mutex is not recursive, so none of them may
    // call get_exportable or init_exportables.
    m_exportables[id("_ObT")] = make_object_tri_writer();
    m_exportables[id("_ObP")] = make_object_poly_writer();
    m_exportables[id("_Fun")] = make_function_writer();
    m_exportables[id("_Dcl")] = make_function_decl_writer();
    m_exportables[id("_Mtl")] = make_material_writer();
    m_exportables[id("_Tex")] = make_texture_writer();
    m_exportables[id("_Lpf")] = make_lightprofile_writer();
    m_exportables[id("_Lit")] = make_light_writer();
    m_exportables[id("_ObS")] = make_object_sds_writer();
    m_exportables[id("_ObF")] = make_object_ffs_writer();
}

// Hands out a copy of the shared pointer, so the lock covers only the search and exports in
// several threads can write at the same time. The search uses find because indexing the map would
// add an empty entry for each unknown id.
std::shared_ptr<Exportable> Exportable::get_exportable(unsigned class_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_exportables.find(class_id);
    return found == m_exportables.end() ? std::shared_ptr<Exportable>() : found->second;
}

// Sets the output in either case. An attribute that is there but has no value returns true with
// the output false, so the result tells presence and the output tells the value.
bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, bool* out)
{
    const ATTR::Attribute* attribute = first_value(set, id);
    if (!attribute) {
        *out = false;
        return false;
    }
    const char* values = attribute->get_listsize() ? attribute->get_values(0) : nullptr;
    *out = values && attribute->get_arraysize() != 0 && values[0] != 0;
    return true;
}

// Leaves the output untouched when the attribute is absent, so callers must set defaults first.
// Otherwise all entries are written: with a count of 4 and two values held, the last two become 0,
// as do values of a type other than int or scalar.
bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, int* out, unsigned count)
{
    const ATTR::Attribute* attribute = first_value(set, id);
    if (!attribute)
        return false;
    const ATTR::Type_code code = attribute->get_type_code();
    const char* values = attribute->get_listsize() ? attribute->get_values(0) : nullptr;
    const unsigned held = values ? attribute->get_arraysize() : 0;
    for (unsigned i = 0; i < count; ++i) {
        out[i] = 0;
        if (i >= held)
            continue;
        if (code == ATTR::TYPE_INT32)
            std::memcpy(&out[i], values + i * 4, 4);
        else if (code == ATTR::TYPE_SCALAR) {
            float value;
            std::memcpy(&value, values + i * 4, 4);
            // Converting a float outside the range of int is undefined, so such values become 0.
            // The upper bound is strict because 2147483648 is one past the largest int; NaN fails
            // both comparisons and gives 0 too. Within the range the fraction is cut: 2.9 gives 2
            // and -2.9 gives -2.
            out[i] = value >= -2147483648.0f && value < 2147483648.0f ? int(value) : 0;
        }
    }
    return true;
}

// Like the int form, leaves the output alone when the attribute is absent, and gives 0 for a type
// it does not convert or a missing value.
bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, float* out)
{
    const ATTR::Attribute* attribute = first_value(set, id);
    if (!attribute)
        return false;
    const char* values = attribute->get_listsize() ? attribute->get_values(0) : nullptr;
    *out = 0.0f;
    if (values && attribute->get_arraysize() != 0) {
        if (attribute->get_type_code() == ATTR::TYPE_SCALAR)
            std::memcpy(out, values, 4);
        else if (attribute->get_type_code() == ATTR::TYPE_INT32) {
            // Integers beyond 2^24 may be rounded here: 16777217 becomes 16777216.
            int32_t value;
            std::memcpy(&value, values, 4);
            *out = float(value);
        }
    }
    return true;
}

// Stricter than the numeric forms: a different type or a missing value also returns false, and the
// output then keeps what the caller put there.
bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, SERIAL::Color* out)
{
    const ATTR::Attribute* attribute = first_value(set, id);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_COLOR)
        return false;
    const char* values = attribute->get_listsize() ? attribute->get_values(0) : nullptr;
    if (!values)
        return false;
    // The four components are consecutive floats, at bytes 0, 4, 8 and 12 of the value.
    for (int i = 0; i < 4; ++i)
        std::memcpy(&(*out)[size_t(i)], values + i * 4, 4);
    return true;
}

// Clears the output first, so it is empty whenever the result is false. A string attribute whose
// value or pointer is null returns true with an empty string.
bool Exportable::lookup(const ATTR::Attribute_set* set, unsigned id, std::string* out)
{
    out->clear();
    const ATTR::Attribute* attribute = first_value(set, id);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_STRING)
        return false;
    const char* values = attribute->get_listsize() ? attribute->get_values(0) : nullptr;
    const char* text = nullptr;
    // The value holds a pointer to the characters, not the characters themselves, so the pointer
    // is what gets copied here. The assignment below then copies the text, and the caller's string
    // does not depend on the attribute.
    if (values)
        std::memcpy(&text, values, sizeof(text));
    if (text)
        *out = text;
    return true;
}

} // namespace EXPQV
} // namespace QV
