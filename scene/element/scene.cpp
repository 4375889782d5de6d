/*
 * Supplies what scene elements share: streaming of the attribute set, collection of referenced
 * tags, printable class names and the tables of reserved and deprecated attribute names. The
 * reserved table is built on first request and then kept for the life of the process, because its
 * rows point at strings held in a separate static vector. Scene_module::init walks both tables up
 * to their nameless closing rows and hands them to the attribute module. Element classes call the
 * base serialize and deserialize before handling their own fields.
 */
#include "scene/element/scene.h"

#include "base/serial/serial.h"

#include <cstdio>
#include <vector>

namespace QV {
namespace SCENE {

// Callers must test the result for null before logging, as Options::dump does.
LOG::ILogger* logger()
{
    return LOG::mod_log;
}

bool check_read(SERIAL::Deserializer* deserializer, bool condition, const char* message)
{
    // An earlier failure returns at once without calling fail again, so a bad value that merely
    // follows from a broken read is not reported as a second error.
    if (!deserializer->is_valid())
        return false;
    if (!condition) {
        // The message goes through a fixed format, so a percent sign in it is printed and not
        // taken as a conversion.
        deserializer->fail("%s", message);
        return false;
    }
    return true;
}

namespace {

struct Class_name {
    u32 id;
    const char* name;
};

// The search compares whole ids, so row order does not matter as long as each id occurs once.
// Object needs its row for a special reason: its id ends in a zero byte (0x5F4F6200), and the
// fallback would print such an id as a number.
const Class_name s_class_names[] = {
    {make_class_id('_', 'A', 'M', 'e'), "Animated_mesh"},
    {make_class_id('*', 'B', 'R', 'D'), "Brdf_job"},
    {make_class_id('O', 'B', 'd', 'g'), "Brdf_data_grid"},
    {make_class_id('_', 'B', 'f', 'r'), "Brdf_fileref"},
    {make_class_id('_', 'C', 'a', 'm'), "Camera"},
    {make_class_id('_', 'A', 's', 'm'), "Assembly"},
    {make_class_id('_', 'D', 'c', 'l'), "Function_decl"},
    {make_class_id('_', 'F', 'u', 'n'), "Function"},
    {make_class_id('_', 'F', 'r', 'a'), "Framebuffer"},
    {make_class_id('_', 'F', 'r', 't'), "Fb_tile"},
    {make_class_id('_', 'I', 'm', 'g'), "Image"},
    {make_class_id('_', 'I', 'n', 's'), "Instance"},
    {make_class_id('_', 'G', 'r', 'p'), "Group"},
    {make_class_id('_', 'L', 'i', 't'), "Light"},
    {make_class_id('_', 'L', 'p', 'f'), "Lightprofile"},
    {make_class_id('_', 'M', 't', 'd'), "Material_decl"},
    {make_class_id('_', 'M', 't', 'l'), "Material"},
    {make_class_id('_', 'O', 'b', 'P'), "Object_poly"},
    {make_class_id('_', 'O', 'b', 'F'), "Object_ffs"},
    {make_class_id('_', 'O', 'b', 'L'), "Object_line"},
    {make_class_id('_', 'O', 'b', '\0'), "Object"},
    {make_class_id('_', 'O', 'p', 't'), "Options"},
    {make_class_id('_', 'O', 'b', 'S'), "Object_sds"},
    {make_class_id('_', 'O', 'b', 'T'), "Object_tri"},
    {make_class_id('_', 'O', 'b', 'Q'), "Object_triquad"},
    {make_class_id('_', 'S', 'r', 'c'), "Function_source_code"},
    {make_class_id('_', 'T', 'e', 'x'), "Texture"},
    {make_class_id('_', 'S', 'e', 'l'), "Select"},
};

// These repeat the values of the JOURNAL_CHANGE constants in scene.h as plain integers and must
// stay in step with them, since init turns each row's bits into a DB::Journal_type. Bits combine,
// so A | S gives 0x06.
const u32 A = 0x02; // non-shader attribute
const u32 S = 0x04; // shader attribute
const u32 P = 0x80; // shader
const u32 G = 0x20; // geometry
const u32 H = 0x10; // shadow

// Names live as long as the process: the attribute module keeps the pointers it is given.
std::vector<std::string>& family_names()
{
    static std::vector<std::string> names;
    return names;
}

// The name pointer is stored without copying the text, so callers must pass strings that outlive
// the table, such as literals.
void add(std::vector<Reserved_attribute>& rows, Attr_resv_id id, const char* name,
         ATTR::Type_code type, bool global, u32 journal)
{
    rows.push_back(Reserved_attribute{id, name, type, global, journal});
}

// The members of one lighting family, with consecutive ids from first.
void add_family(std::vector<Reserved_attribute>& rows, std::vector<std::string>& names,
                Attr_resv_id first, const std::string& prefix)
{
    struct Member {
        const char* suffix;
        ATTR::Type_code type;
    };
    // Two families deviate from the common layout: gi shortens adaptivity to adapt in two names,
    // and ibl replaces the whole list further down.
    const bool ibl = prefix == "ibl";
    const bool gi = prefix == "gi";
    std::vector<Member> members = {
        {"_mode", ATTR::TYPE_INT32},
        {"_samples", ATTR::TYPE_SCALAR},
        {gi ? "_samples_adapt" : "_samples_adaptivity", ATTR::TYPE_SCALAR},
        {"_samples_shading", ATTR::TYPE_SCALAR},
        {gi ? "_samples_shading_adapt" : "_samples_shading_adaptivity", ATTR::TYPE_SCALAR},
        {"_smoothing", ATTR::TYPE_SCALAR},
        {"_radius", ATTR::TYPE_SCALAR},
        {"_filename", ATTR::TYPE_STRING},
        {"_depth", ATTR::TYPE_INT32},
        {"_falloff_start", ATTR::TYPE_SCALAR},
        {"_falloff_stop", ATTR::TYPE_SCALAR},
        {"_importance_cutoff_min", ATTR::TYPE_SCALAR},
        {"_importance_cutoff_max", ATTR::TYPE_SCALAR},
    };
    // The different order shifts ids as well as names: ao_samples_adaptivity is the third member
    // (91 + 2 = 93), but ibl_samples_adaptivity is the fourth (145 + 3 = 148).
    if (ibl) {
        // No depth and no importance cutoffs; shading samples come before the adaptivity.
        members = {{"_mode", ATTR::TYPE_INT32},         {"_samples", ATTR::TYPE_SCALAR},
                   {"_samples_shading", ATTR::TYPE_SCALAR},
                   {"_samples_adaptivity", ATTR::TYPE_SCALAR},
                   {"_samples_shading_adaptivity", ATTR::TYPE_SCALAR},
                   {"_smoothing", ATTR::TYPE_SCALAR},   {"_radius", ATTR::TYPE_SCALAR},
                   {"_filename", ATTR::TYPE_STRING},    {"_falloff_start", ATTR::TYPE_SCALAR},
                   {"_falloff_stop", ATTR::TYPE_SCALAR}};
    }
    // Position in the list decides the id. For ao, starting at 91, _mode gets 91, _samples 92 and
    // the thirteenth member 103. A fourteenth member would collide with ao_gpu_technique, which is
    // fixed at 104.
    for (size_t i = 0; i < members.size(); ++i) {
        names.push_back(prefix + members[i].suffix);
        // The name stays null for now; build_reserved fills it in by position, which works because
        // each pass adds exactly one string and one row.
        rows.push_back(Reserved_attribute{first + Attr_resv_id(i), nullptr, members[i].type,
                                          false, A});
    }
}

// Rows are appended in ascending id order, with gaps such as 26 to 31 where no attribute is
// defined. Names come from literals up to id 90 and from the family vector after that.
std::vector<Reserved_attribute> build_reserved()
{
    std::vector<Reserved_attribute> rows;
    static const char* const flags[] = {
        "disable",          "visible",          "transparency_cast", "transparency_recv",
        "reflection_cast",  "reflection_recv",  "refraction_cast",   "refraction_recv",
        "shadow_cast",      "shadow_recv",      "finalgather",       "finalgather_cast",
        "finalgather_recv", "caustic",          "caustic_cast",      "caustic_recv",
        "globillum",        "globillum_cast",   "globillum_recv",    "motion",
        "movable",          "face_front",       "face_back",         "pickable",
        "hull",             "important"};
    // The array index is the id, so disable is 0 and important is 25. The bound must equal the
    // number of names, and reordering them renumbers the attributes.
    for (Attr_resv_id id = 0; id < 26; ++id)
        add(rows, id, flags[id], ATTR::TYPE_BOOLEAN, true, A);

    // A row may carry several change bits: label reports 0x06 for non-shader and shader changes,
    // approx 0x22 for geometry and non-shader.
    add(rows, 32, "label", ATTR::TYPE_INT32, true, A | S);
    add(rows, 33, "ray_offset", ATTR::TYPE_SCALAR, true, S);
    add(rows, 34, "material", ATTR::TYPE_TAG, true, P);
    add(rows, 35, "approx", ATTR::TYPE_STRUCT, true, G | A);
    add(rows, 36, "approx_curve", ATTR::TYPE_STRUCT, true, G | A);
    add(rows, 37, "obj_normal", ATTR::TYPE_STRUCT, false, G);
    add(rows, 38, "obj_motion", ATTR::TYPE_STRUCT, false, G);
    add(rows, 39, "obj_material_index", ATTR::TYPE_INT32, false, G);
    add(rows, 40, "obj_quad_material_index", ATTR::TYPE_INT32, false, G);
    add(rows, 41, "obj_derivs", ATTR::TYPE_STRUCT, false, G);
    add(rows, 42, "obj_prim_label", ATTR::TYPE_INT32, false, G);
    add(rows, 43, "obj_dual", ATTR::TYPE_INT32, false, G);

    add(rows, 44, "color", ATTR::TYPE_COLOR, true, S);
    add(rows, 45, "energy", ATTR::TYPE_SCALAR, true, S);
    add(rows, 46, "c_photons_store", ATTR::TYPE_INT32, true, S);
    add(rows, 47, "c_photons_emit", ATTR::TYPE_INT32, true, S);
    add(rows, 48, "gi_photons_store", ATTR::TYPE_INT32, true, S);
    add(rows, 49, "gi_photons_emit", ATTR::TYPE_INT32, true, S);
    add(rows, 50, "area_samples", ATTR::TYPE_SCALAR, true, A);
    add(rows, 51, "shmap_type", ATTR::TYPE_INT32, true, S);
    add(rows, 52, "shmap_mode", ATTR::TYPE_INT32, true, S);
    add(rows, 53, "shmap_bias", ATTR::TYPE_SCALAR, true, H | A);
    add(rows, 54, "shmap_filename", ATTR::TYPE_STRING, true, S);
    add(rows, 55, "shmap_resolution_x", ATTR::TYPE_INT32, true, H | A);
    add(rows, 56, "shmap_resolution_y", ATTR::TYPE_INT32, true, H | A);
    add(rows, 57, "shmap_window", ATTR::TYPE_STRUCT, true, S);
    add(rows, 58, "shmap_samples", ATTR::TYPE_SCALAR, true, H | A);
    add(rows, 59, "shmap_light_diam", ATTR::TYPE_SCALAR, true, S);
    add(rows, 60, "shmap_softness", ATTR::TYPE_SCALAR, true, H | A);
    add(rows, 61, "shmap_filter", ATTR::TYPE_SCALAR, true, S);
    add(rows, 62, "shmap_motion", ATTR::TYPE_BOOLEAN, true, S);

    struct Option {
        const char* name;
        ATTR::Type_code type;
    };
    static const Option options[] = {
        {"bsp_folding", ATTR::TYPE_BOOLEAN},
        {"bsp_file_mode", ATTR::TYPE_INT32},
        {"bsp_filename_prefix", ATTR::TYPE_STRING},
        {"korvid_disable", ATTR::TYPE_BOOLEAN},
        {"korvid_disable_light", ATTR::TYPE_BOOLEAN},
        {"korvid_target", ATTR::TYPE_INT32},
        {"animation_time", ATTR::TYPE_DSCALAR},
        {"occlusion_threshold", ATTR::TYPE_SCALAR},
        {"light_max_count", ATTR::TYPE_INT32},
        {"samples", ATTR::TYPE_SCALAR},
        {"samples_adaptivity", ATTR::TYPE_SCALAR},
        {"samples_shading", ATTR::TYPE_SCALAR},
        {"samples_shading_adaptivity", ATTR::TYPE_SCALAR},
        {"samples_motion", ATTR::TYPE_INT32},
        {"sample_sequence_offset", ATTR::TYPE_INT32},
        {"mode", ATTR::TYPE_INT32},
        {"jitter", ATTR::TYPE_SCALAR},
        {"filter", ATTR::TYPE_INT32},
        {"radius", ATTR::TYPE_SCALAR},
        {"depth_reflect", ATTR::TYPE_INT32},
        {"depth_refract", ATTR::TYPE_INT32},
        {"depth_transp", ATTR::TYPE_INT32},
        {"depth_diffuse", ATTR::TYPE_INT32},
        {"depth", ATTR::TYPE_INT32},
        {"falloff_start", ATTR::TYPE_SCALAR},
        {"falloff_stop", ATTR::TYPE_SCALAR},
        {"importance_cutoff_min", ATTR::TYPE_SCALAR},
        {"importance_cutoff_max", ATTR::TYPE_SCALAR},
    };
    // Ids follow the order of the list above: its 28 entries take 63 to 90, ending right below the
    // ao family at 91. A new entry therefore needs the later starting ids moved, and one placed in
    // the middle also renumbers its successors.
    Attr_resv_id id = 63;
    for (const Option& option : options)
        add(rows, id++, option.name, option.type, false, A);

    // Family members get their names once all rows exist, so that the name vector does not
    // move under pointers already handed out.
    std::vector<std::string>& names = family_names();
    names.clear();
    // The code below adds 100 names, so 128 leaves room without reallocation. The bound is not
    // essential, because pointers are taken only after the last push.
    names.reserve(128);
    // Remembers where the nameless rows start, so that row first_family_row + n can be matched
    // with names[n] at the end.
    const size_t first_family_row = rows.size();
    add_family(rows, names, 91, "ao");
    // From here on, each name pushed by hand needs exactly one row pushed with it; a missing
    // partner would shift the names of all later rows.
    names.push_back("ao_gpu_technique");
    rows.push_back(Reserved_attribute{104, nullptr, ATTR::TYPE_INT32, false, A});
    add_family(rows, names, 105, "dl");
    add_family(rows, names, 118, "fg");
    names.push_back("fg_gpu_technique");
    rows.push_back(Reserved_attribute{131, nullptr, ATTR::TYPE_INT32, false, A});
    add_family(rows, names, 132, "glossy");
    // The ibl family has ten members, 145 to 154, which is why its three extra attributes start at
    // 155.
    add_family(rows, names, 145, "ibl");
    names.push_back("ibl_jitter");
    rows.push_back(Reserved_attribute{155, nullptr, ATTR::TYPE_BOOLEAN, false, A});
    names.push_back("ibl_irradiance_legacy");
    rows.push_back(Reserved_attribute{156, nullptr, ATTR::TYPE_BOOLEAN, false, A});
    names.push_back("ibl_texture_resolution");
    rows.push_back(Reserved_attribute{157, nullptr, ATTR::TYPE_INT32, false, A});
    add_family(rows, names, 158, "ca");
    static const char* const minimum[] = {"sample_min",        "ao_samples_min", "dl_samples_min",
                                          "fg_samples_min",    "glossy_samples_min",
                                          "ibl_samples_min",   "ca_samples_min"};
    // Seven names take ids 171 to 177, which leaves 178 free for the gi family.
    for (Attr_resv_id i = 0; i < 7; ++i) {
        names.push_back(minimum[i]);
        rows.push_back(Reserved_attribute{171 + i, nullptr, ATTR::TYPE_SCALAR, false, A});
    }
    add_family(rows, names, 178, "gi");
    // This must come after the last push to names: a reallocation moves the strings, and the
    // characters of a short string may lie inside the string object itself.
    for (size_t i = first_family_row; i < rows.size(); ++i)
        rows[i].name = names[i - first_family_row].c_str();

    // Readers stop at the null name, so this row has to stay last and no row before it may lack a
    // name.
    rows.push_back(Reserved_attribute{RESERVED_ATTRIBUTE_END, nullptr, ATTR::TYPE_ILLEGAL, false, 0});
    return rows;
}

} // namespace

std::string get_class_name(u32 class_id)
{
    // A linear search suffices for a table this small; ids without a row fall through to the
    // generic text made from the id.
    for (const Class_name& entry : s_class_names)
        if (entry.id == class_id)
            return entry.name;
    return DB::Element_base::class_id_name(class_id);
}

const Reserved_attribute* get_reserved_attributes()
{
    // Initialisation of a local static runs once, even with concurrent first callers. The vector
    // is const and not changed afterwards, so the returned pointer stays valid.
    static const std::vector<Reserved_attribute> rows = build_reserved();
    return rows.data();
}

const Deprecated_attribute* get_deprecated_attributes()
{
    // Each id must exist in the reserved table, under its current name: sample_max leads to 72,
    // now samples, and ao_samples_max to 92, now ao_samples. The closing row ends the walk by its
    // null name.
    static const Deprecated_attribute rows[] = {
        {72, "sample_max"},      {74, "sample_shade"},   {76, "sample_motion"},
        {92, "ao_samples_max"},  {119, "fg_samples_max"}, {146, "ibl_samples_max"},
        {159, "ca_samples_max"}, {RESERVED_ATTRIBUTE_END, nullptr}};
    return rows;
}

const SERIAL::Serializable* Scene_element_base::serialize(SERIAL::Serializer* serializer) const
{
    // The assembly tag is not written, so reading a stream leaves the tag of the receiving element
    // as it was.
    m_attributes.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Scene_element_base::deserialize(SERIAL::Deserializer* deserializer)
{
    // Reading adds to what is present; a deserialised element holds the stream's set only.
    m_attributes.clear();
    m_attributes.deserialize(deserializer);
    // After a failed read the set is emptied, so that no partly read attributes remain. The
    // failure itself stays recorded in the deserializer for the derived class and the caller to
    // see.
    if (!deserializer->is_valid())
        m_attributes.clear();
    return this + 1;
}

void Scene_element_base::get_references(std::set<DB::Tag>* result) const
{
    // Tags are added to result without clearing it, so a caller can gather several elements into
    // one set; a tag referenced twice appears once.
    m_attributes.get_references(result);
    if (m_assembly.is_valid())
        result->insert(m_assembly);
    get_scene_element_references(result);
}

bool Scene_element_base::set_assembly(DB::Tag tag)
{
    // The comparison has to precede the assignment. Starting from no assembly, setting 5 gives
    // true, 5 again gives true, and 7 then gives false although 7 is stored. Resetting a set tag
    // to the invalid one also gives false.
    const bool clash = m_assembly.is_valid() && m_assembly != tag;
    m_assembly = tag;
    return !clash;
}

void Scene_element_base::swap(Scene_element_base& other)
{
    // Fields of derived classes are not exchanged here; a class that has some must swap them
    // itself.
    m_attributes.swap(other.m_attributes);
    std::swap(m_assembly, other.m_assembly);
}

} // namespace SCENE
} // namespace QV
