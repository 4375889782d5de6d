/*
 * Carries out the statements of a scene file as the grammar recognises them. A begin call opens an
 * element in its slot and aims `current_attributes` at that element's attributes; the setters then
 * write through this shared pointer, and the matching end call stores a new element under its name
 * and clears the slot. In incremental mode the slot edits the stored element instead. Lists such
 * as `materials` and `shader_list` fill up between calls and are emptied by the call that uses
 * them. Lights also collect their geometry in `light_data`, from which `end_light()` works out the
 * light type.
 */
#include "impexp/qvtext/qv_actions.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvtext/qv_log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <cstdint>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// The attributes of each lighting method, in the order of `Lighting`.
struct Method_ids {
    // An id of 0 means that the method has no such attribute. method_accuracy() tests
    // `samples_adapt` for this before it writes the three fields that follow `samples`.
    uint32_t mode, radius, importance_min, importance_max, falloff_start, falloff_stop, depth;
    uint32_t samples, samples_adapt, samples_shading, samples_shading_adapt;
};
// Indexed directly by the method, so a row must move whenever the enum order changes. The last two
// rows have no adaptive or shading sample ids.
const Method_ids METHOD_IDS[4] = {
    {178, 184, 189, 190, 187, 188, 186, 179, 180, 181, 182},
    {158, 164, 169, 170, 167, 168, 166, 159, 160, 161, 162},
    {91, 97, 102, 103, 100, 101, 0, 92, 0, 0, 0},
    {118, 124, 129, 130, 127, 128, 126, 119, 0, 0, 0},
};

// Maps the on switch and the last mark to the mode attribute: off is 0, mark '1' is 1, mark 'f' is
// 2 and any other mark is 3. The mark survives while the method is off, so switching it on later
// brings the marked mode back.
int32_t derived_mode(const Grammar::Method_state& state)
{
    if (!state.on)
        return 0;
    return state.mark == '1' ? 1 : state.mark == 'f' ? 2 : 3;
}

} // namespace

// Having no transaction at all counts as fine; only one that exists and is closed fails. The
// failure is also recorded in the context, so that code outside the grammar can see why parsing
// ended.
bool Grammar::transaction_ok()
{
    DB::Transaction* transaction = context.get_env().get_transaction();
    if (transaction && !transaction->is_open()) {
        context.transaction_closed = true;
        return false;
    }
    return true;
}

// Opens an element for a statement, in one of three ways: an edit of the stored element, a fresh
// element to be stored later, or a fresh element that is only a scratch target. After a true
// return `slot.element` is set, so the calls for the statement body can use it without a test.
template <class T>
bool Grammar::begin_element(Element_slot<T>& slot, const char* name, bool keep_name)
{
    if (!transaction_ok())
        return false;
    // Options pass false here because begin_options() has already set the slot's name, with an
    // empty string for null instead of "(null)".
    if (keep_name)
        slot.name = name ? name : "(null)";
    // The slot is reused from statement to statement, so what the last one left must go first. A
    // statement cut short by a closed transaction never reaches the cleanup in end_element().
    slot.dropped = false;
    slot.fresh.reset();
    slot.element = nullptr;
    anonymous_shader_counter = 0;
    DB::Transaction* transaction = context.scene_tracker.get_transaction();
    // The class is compared in both modes, since a plain statement would otherwise replace, say, a
    // stored camera with a group of the same name.
    const DB::Tag tag = context.scene_tracker.get_tag(name);
    if (tag.is_valid() && transaction && transaction->get_class_id(tag) != T::CLASS_ID) {
        // Storing over it would change the class of an element others refer to.
        qv_log(context, LOG_ERROR, 45,
               "The element \"%s\" exists with another type. The statement is ignored.",
               name ? name : "(null)");
        // A dropped statement is still parsed to its end. Its contents go into a fresh element
        // that end_element() throws away.
        slot.dropped = true;
    } else if (incremental && tag.is_valid() && transaction) {
        // The edit works on the stored element itself, so attributes that the statement does not
        // mention keep their values. `slot.fresh` stays empty, which is how end_element() knows
        // there is nothing to store.
        slot.element = slot.edit.set_edit(tag, transaction);
        if (!slot.element) {
            // Storing a new element under the name would drop what the statement keeps.
            qv_log(context, LOG_ERROR, 46, "The element %s cannot be edited and is left as it is.",
                   name ? name : "(null)");
            slot.dropped = true;
        }
    } else if (incremental) {
        // This is logged as an error, yet the statement goes on as a normal creation: `dropped`
        // stays false and the fresh element made below gets stored.
        qv_log(context, LOG_ERROR, 46,
               "Increment failure: Element %s does not exist and will be created.",
               name ? name : "(null)");
    }
    // Reached with no element for a new name, for a plain redefinition and for a dropped
    // statement. The slot owns the object until end_element() releases or deletes it.
    if (!slot.element) {
        slot.fresh.reset(new T);
        slot.element = slot.fresh.get();
    }
    current_attributes = &slot.element->get_attributes();
    return transaction_ok();
}

// Closes what begin_element() opened. `stored` is written only if a fresh element was really
// stored, so a caller that passes it must start with an invalid tag to tell the cases apart.
template <class T>
bool Grammar::end_element(Element_slot<T>& slot, DB::Tag* stored)
{
    if (!transaction_ok())
        return false;
    // Edited elements have no `fresh` object and dropped ones must not reach the database, so both
    // skip the store.
    if (slot.fresh && !slot.dropped) {
        const std::string name = slot.name;
        // The slot gives up ownership with release(), so the reset further down cannot delete the
        // element a second time. An empty name, as options may have, is passed on as null.
        const DB::Tag tag = context.scene_tracker.make_element_persistent(
            slot.fresh.release(), name.empty() ? nullptr : name.c_str(), privacy_level);
        if (stored)
            *stored = tag;
    }
    // This deletes the scratch element of a dropped statement; after a store it has nothing left
    // to delete.
    slot.fresh.reset();
    slot.name.clear();
    // The edit is let go before the next statement can use the slot. `slot.element` may point into
    // it, so it is cleared along with it.
    slot.edit.set_edit(DB::Tag(), nullptr);
    slot.element = nullptr;
    slot.dropped = false;
    anonymous_shader_counter = 0;
    if (!transaction_ok())
        return false;
    // With no element open the setters find a null pointer and return without writing.
    current_attributes = nullptr;
    return true;
}

bool Grammar::begin_options(const char* name)
{
    // Options keep no name string of their own; the slot's name is the storage name.
    options.name = name ? name : "";
    if (!begin_element(options, name, false))
        return false;
    if (context.old_syntax)
        qv_log(context, LOG_WARNING, 48,
               "In an qv file with old syntax there were options. Those will be ignored.");
    // The defaults go in before the statement body is parsed, so whatever the body says about
    // these flags comes later and wins.
    set_default_option_attributes();
    // The marks belong to a single options block. Without the reset, a freeze in an earlier block
    // would change the mode that a later block derives when it switches a method on.
    reset_rebuild_state();
    return true;
}

bool Grammar::end_options() { return end_element(options); }

bool Grammar::begin_camera(const char* name)
{
    if (!begin_element(camera, name, true))
        return false;
    if (context.old_syntax)
        qv_log(context, LOG_WARNING, 55, "In old qv file camera %s was found.", camera.name.c_str());
    return true;
}

bool Grammar::end_camera() { return end_element(camera); }

// Compares the name exactly, including case, and does no more than log. A null name matches none
// of the known ones and is reported as an empty string.
void Grammar::check_compression(const char* name)
{
    for (const char* known : {"none", "piz", "zip", "rle", "pxr24"})
        if (name && std::strcmp(name, known) == 0)
            return;
    qv_log(context, LOG_ERROR, 65,
           "The compression used \"%s\" in camera \"%s\" is not a valid compression type. Will "
           "use rle compression instead.",
           name ? name : "", camera.name.c_str());
}

bool Grammar::begin_instance(const char* name) { return begin_element(instance, name, true); }

void Grammar::instance_item(const char* item)
{
    const DB::Tag tag = context.scene_tracker.get_tag(item);
    if (!tag.is_valid())
        qv_log(context, LOG_WARNING, 66,
               "You are trying to create the Instance \"%s\" of the non-existing element \"%s\"!",
               instance.name.c_str(), item);
    instance.element->attach(tag);
    // Kept until end_instance(), which uses it to treat instances of lights specially. It is the
    // name as the scene tracker currently resolves it, not as written in the file.
    instanced_name = context.scene_tracker.get_current_name(item);
}

void Grammar::instance_transform(const float values[16], bool motion)
{
    INSTANCE::Matrix4x4d matrix;
    // The 16 values are copied in file order, without transposing, and only widened from float to
    // double.
    for (size_t i = 0; i < 16; ++i)
        matrix[i] = double(values[i]);
    if (motion)
        instance.element->set_transform_motion(matrix);
    else
        instance.element->set_transform(matrix);
}

void Grammar::add_material(const char* name, int message_number)
{
    const DB::Tag tag = context.scene_tracker.get_tag(name);
    if (!tag.is_valid())
        qv_log(context, LOG_ERROR, message_number,
               "The material \"%s\" is undefined. As found in instance \"%s\"", name,
               instance.name.c_str());
    // An undefined material is reported but still takes its place in the list, so the entries
    // after it keep their positions.
    materials.push_back(tag);
}

// Turns the collected tags into one material attribute whose single value is an array. Three
// materials give an array type of length 3. With no materials collected, an attribute already on
// the element is left alone.
void Grammar::end_materials()
{
    if (!materials.empty()) {
        // The array node takes its length from its element node.
        ATTR::Type element_type(ATTR::TYPE_TAG, nullptr, uint32_t(materials.size()));
        ATTR::Type array_type(ATTR::TYPE_ARRAY);
        array_type.set_child(element_type);
        ATTR::Attribute_ptr attribute(new ATTR::Attribute(RA_MATERIAL, array_type, 1, propagation));
        attribute->set_global(true);
        if (char* values = attribute->set_values(0))
            std::copy(materials.begin(), materials.end(), reinterpret_cast<DB::Tag*>(values));
        current_attributes->attach(attribute);
    }
    // Emptied even when nothing was attached, so that the next instance starts its own list.
    materials.clear();
}

void Grammar::remove_approximation()
{
    if (current_attributes)
        current_attributes->detach(RA_APPROX);
}

bool Grammar::end_instance()
{
    if (!transaction_ok())
        return false;
    // This has to come before end_element(), which clears `instance.element`. The name is empty if
    // the statement named no item, and then there is nothing to check for a light.
    if (instance.element && !instanced_name.empty())
        handle_light_instance(instance.element->get_item(), instanced_name.c_str(), *instance.element);
    instanced_name.clear();
    return end_element(instance);
}

bool Grammar::begin_group(const char* name) { return begin_element(group, name, true); }

void Grammar::group_member(const char* name)
{
    const DB::Tag tag = context.scene_tracker.get_tag(name);
    DB::Transaction* transaction = context.scene_tracker.get_transaction();
    // The class of the member can only be read through a transaction, so a missing one is handled
    // like an unknown name and the member is left out.
    if (!tag.is_valid() || !transaction) {
        qv_log(context, LOG_ERROR, 48,
               "The group member element \"%s\" is undefined. As found in group \"%s\"", name,
               group.name.c_str());
        return;
    }
    // Lights, cameras and other elements must be wrapped in an instance before a group takes them.
    const unsigned int class_id = transaction->get_class_id(tag);
    if (class_id == INSTANCE::Instance::CLASS_ID || class_id == GROUP::Group::CLASS_ID)
        group.element->attach(tag);
    else
        qv_log(context, LOG_ERROR, 51,
               "The group member element \"%s\" is neither an instance nor a group and cannot "
               "be added to the instgroup \"%s\"",
               name, group.name.c_str());
}

bool Grammar::end_group() { return end_element(group); }

bool Grammar::begin_select(const char* name) { return begin_element(select, name, true); }

void Grammar::select_member(const char* name)
{
    const DB::Tag tag = context.scene_tracker.get_tag(name);
    if (!tag.is_valid()) {
        qv_log(context, LOG_ERROR, 52,
               "The select member element \"%s\" is undefined. As found in select \"%s\"", name,
               select.name.c_str());
        return;
    }
    select.element->attach(tag);
}

bool Grammar::end_select() { return end_element(select); }

bool Grammar::begin_assembly(const char* name)
{
    if (!begin_element(assembly, name, true))
        return false;
    assembly.element->set_context(DB::Tag());
    return true;
}

void Grammar::assembly_file(const char* file)
{
    if (!file)
        return;
    std::string path = file;
    // The directory is put before the name without adding a separator: "scenes/" and "part" become
    // "scenes/part". Absolute file names are used as they are.
    const char* dir = context.get_current_directory();
    // A file named without a directory part has no directory to put before the name.
    if (!DISK::is_path_absolute(file) && dir && (std::strchr(dir, '/') || std::strchr(dir, '\\')))
        path = std::string(dir) + file;
    assembly.element->set_file(path.c_str());
}

void Grammar::assembly_box(const float low[3], const float high[3], bool motion)
{
    SCENE::Bbox box;
    box.min = SCENE::make_vector3(low[0], low[1], low[2]);
    box.max = SCENE::make_vector3(high[0], high[1], high[2]);
    if (motion)
        assembly.element->set_bbox_m(box);
    else
        assembly.element->set_bbox(box);
}

bool Grammar::end_assembly() { return end_element(assembly); }

// Handles the old syntax, where one frame block describes camera, options and root group together.
// All three are made here without names and get fixed ones in end_frame(), so begin_element() and
// its checks for existing names play no part.
bool Grammar::begin_frame()
{
    if (!transaction_ok())
        return false;
    // From here on, begin_options() and begin_camera() warn about their statements, and
    // end_light() puts new lights into the frame.
    context.old_syntax = true;
    group.fresh.reset(new GROUP::Group);
    group.element = group.fresh.get();
    camera.fresh.reset(new CAMERA::Camera);
    camera.element = camera.fresh.get();
    options.fresh.reset(new OPTIONS::Options);
    options.element = options.fresh.get();
    // The pointer is aimed at the options just long enough to set the defaults. begin_view() aims
    // it there again once view statements follow.
    current_attributes = &options.element->get_attributes();
    set_default_option_attributes();
    current_attributes = nullptr;
    return true;
}

void Grammar::begin_view()
{
    current_attributes = &options.element->get_attributes();
    reset_rebuild_state();
}

// Builds the scene graph that the newer syntax spells out: the camera is stored, wrapped in an
// instance called "*camera", and the root group receives that instance and the options. The camera
// must be stored first because the instance needs its tag.
bool Grammar::end_frame()
{
    if (!transaction_ok())
        return false;
    Scene_tracker& tracker = context.scene_tracker;
    const DB::Tag camera_tag =
        tracker.make_element_persistent(camera.fresh.release(), "camera", privacy_level);
    const DB::Tag instance_tag = tracker.make_element_persistent(
        new INSTANCE::Instance(camera_tag), "*camera", privacy_level);
    const DB::Tag options_tag =
        tracker.make_element_persistent(options.fresh.release(), "options", privacy_level);
    // The members are attached while the slot still owns the group, as the next step hands the
    // group over to the tracker.
    group.element->attach(instance_tag);
    group.element->attach(options_tag);
    context.frame_group = tracker.make_element_persistent(group.fresh.release(), "root_grp", privacy_level);
    // The objects were given away by release(), so the plain pointers to them must not be used any
    // more.
    camera.element = nullptr;
    options.element = nullptr;
    group.element = nullptr;
    tracker.keep_render_data("root_grp", "*camera", "options");
    stop = 101;
    return transaction_ok();
}

void Grammar::render(const char* root_name, const char* camera_instance, const char* options_name)
{
    context.scene_tracker.keep_render_data(root_name, camera_instance, options_name);
    stop = 100;
}

// Works like render() but without a camera, and only inside an assembly. Elsewhere it returns
// false and leaves `stop` unchanged, so parsing is not ended by it.
bool Grammar::root(const char* root_name, const char* options_name)
{
    if (!context.get_env().is_inside_assembly()) {
        if (mod_log)
            mod_log->debug(SYSTEM::M_IQV, ILogger::IO,
                       "Ignoring the \"root\" statement when parsed outside of an assembly");
        return false;
    }
    context.scene_tracker.keep_render_data(root_name, nullptr, options_name);
    stop = 100;
    return true;
}

// Finds the attribute or attaches a new one of the given type. The result is null if an attribute
// with this id has another type or no storage, so callers may cast the storage of a non-null
// result straight to the matching C++ type. `current_attributes` must be set before the call.
ATTR::Attribute* Grammar::lookup_attribute(uint32_t id, ATTR::Type_code code)
{
    ATTR::Attribute* attribute = current_attributes->lookup(id);
    if (!attribute) {
        current_attributes->attach(ATTR::Attribute_ptr(new ATTR::Attribute(id, code)));
        attribute = current_attributes->lookup(id);
    }
    if (!attribute || attribute->get_type_code() != code || !attribute->set_values(0))
        return nullptr;
    return attribute;
}

// The short form uses the propagation chosen by the current statement; the setters with a third or
// fourth argument let the caller fix it.
void Grammar::set_bool(uint32_t id, bool value) { set_bool(id, value, propagation); }

void Grammar::set_bool(uint32_t id, bool value, ATTR::Attribute_propagation with)
{
    if (!current_attributes)
        return;
    current_attributes->set_bool_attrib(id, value, true);
    if (ATTR::Attribute* attribute = current_attributes->lookup(id))
        attribute->set_propagation(with);
}

// Splits a combined flag number: bit 0 is the casting side and bit 1 the receiving side. For
// example, 2 switches casting off and receiving on. Both attributes are written each time.
void Grammar::set_bits(uint32_t cast_id, uint32_t recv_id, int32_t bits)
{
    set_bool(cast_id, (bits & 1) != 0);
    set_bool(recv_id, (bits & 2) != 0);
}

void Grammar::set_int(uint32_t id, int32_t value, ATTR::Attribute_propagation with)
{
    if (!current_attributes)
        return;
    if (ATTR::Attribute* attribute = lookup_attribute(id, ATTR::TYPE_INT32)) {
        *reinterpret_cast<int32_t*>(attribute->set_values(0)) = value;
        attribute->set_propagation(with);
    }
}

void Grammar::set_scalar(uint32_t id, double value, ATTR::Attribute_propagation with)
{
    // The value arrives as a double but is stored as a float, so extra digits are lost here.
    if (!current_attributes)
        return;
    if (ATTR::Attribute* attribute = lookup_attribute(id, ATTR::TYPE_SCALAR)) {
        *reinterpret_cast<float*>(attribute->set_values(0)) = float(value);
        attribute->set_propagation(with);
    }
}

void Grammar::set_string(uint32_t id, const char* text, ATTR::Attribute_propagation with)
{
    if (!current_attributes)
        return;
    if (ATTR::Attribute* attribute = lookup_attribute(id, ATTR::TYPE_STRING)) {
        attribute->set_value_string(text);
        attribute->set_propagation(with);
    }
}

namespace {

// The directory the scene file is read from, absolute and ending in "/".
std::string scene_directory(const char* current)
{
    std::string dir = current ? current : "";
    // A file opened without a directory part, or standard input, lies in the working one.
    if (dir.find('/') == std::string::npos && dir.find('\\') == std::string::npos)
        dir.clear();
    // A cleared directory counts as relative too, and so becomes the working directory. If that
    // cannot be read, the result is empty, which makes cache_file() ignore the file.
    if (!DISK::is_path_absolute(dir.c_str())) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return std::string();
        dir = HAL::Ospath::join(cwd, dir);
    }
    dir = HAL::Ospath::normpath(HAL::Ospath::normpath_only(dir));
    // The closing slash matters to the prefix test in cache_file(): without it, "/a/b" would also
    // match "/a/bc/x".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Finds ".." only as a whole path step, at the start, in the middle or at the end. A name that
// merely contains two dots, such as "a..b", does not count.
bool has_parent_step(const std::string& path)
{
    return path == ".." || path.compare(0, 3, "../") == 0 ||
           path.find("/../") != std::string::npos ||
           (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

} // namespace

// Sets a cache file name only if the file lies below the directory of the scene. With a scene in
// "/a/b/", "c.map" becomes "/a/b/c.map" and is accepted, while "../c.map" becomes "/a/c.map" and
// is ignored with a warning.
void Grammar::cache_file(uint32_t id, const char* text)
{
    if (!text || !current_attributes)
        return;
    const std::string base = scene_directory(context.get_current_directory());
    // Both sides are normalised in the same way, since the test below compares plain characters. A
    // relative path is joined to the scene's directory, not to the working one.
    std::string path = HAL::Ospath::normpath(HAL::Ospath::normpath_only(text));
    if (!DISK::is_path_absolute(path.c_str()))
        path = HAL::Ospath::normpath(HAL::Ospath::normpath_only(HAL::Ospath::join(base, path)));
    // The renderer writes these files: a scene must not make it write elsewhere.
    if (base.size() < 2 || path.size() <= base.size() || path.compare(0, base.size(), base) != 0 ||
        has_parent_step(path)) {
        qv_log(context, LOG_WARNING, 791,
               "The cache file \"%s\" lies outside the scene's directory and is ignored.", text);
        return;
    }
    // The full path is stored, so the name no longer depends on the working directory at the time
    // the file is written.
    set_string(id, path.c_str(), ATTR::PROPAGATION_STANDARD);
}

void Grammar::user_attribute(User_type type, const char* name, const double values[4],
                             const char* text)
{
    if (!current_attributes || !name)
        return;
    // These names belong to built-in attributes that hold file names. They are sent through
    // cache_file() so that the user attribute syntax is held to the same directory rule.
    if (type == USER_STRING) {
        static const struct {
            const char* name;
            uint32_t id;
        } FILE_NAMES[] = {{"ao_filename", RA_AO_FILENAME},   {"dl_filename", RA_DL_FILENAME},
                          {"fg_filename", RA_FG_FILENAME},   {"glossy_filename", RA_GLOSSY_FILENAME},
                          {"ibl_filename", RA_IBL_FILENAME}, {"ca_filename", RA_CA_FILENAME},
                          {"gi_filename", RA_GI_FILENAME},
                          {"bsp_filename_prefix", RA_BSP_FILENAME_PREFIX}};
        for (const auto& file_name : FILE_NAMES)
            if (std::strcmp(name, file_name.name) == 0) {
                cache_file(file_name.id, text);
                return;
            }
    }
    // Indexed by the user type, so the order must follow that enum.
    static const ATTR::Type_code CODES[] = {ATTR::TYPE_BOOLEAN, ATTR::TYPE_INT32,
                                            ATTR::TYPE_SCALAR,  ATTR::TYPE_COLOR,
                                            ATTR::TYPE_VECTOR3, ATTR::TYPE_STRING};
    const ATTR::Type_code code = CODES[type];
    current_attributes->set_attribute(name, code, user_attribute_const, user_attribute_global,
                                      propagation);
    // Looked up again by the id derived from the name, because set_attribute() only declares the
    // attribute. If the type found is a different one, writing through the casts below would not
    // fit its storage, so the value is dropped.
    ATTR::Attribute* attribute = current_attributes->lookup(ATTR::Attribute::id_lookup(name));
    if (!attribute || attribute->get_type_code() != code)
        return;
    char* storage = attribute->set_values(0);
    if (!storage)
        return;
    switch (type) {
    case USER_BOOLEAN:
        *reinterpret_cast<bool*>(storage) = values[0] != 0.0;
        break;
    case USER_INTEGER:
        *reinterpret_cast<int32_t*>(storage) = int32_t(values[0]);
        break;
    case USER_SCALAR:
        *reinterpret_cast<float*>(storage) = float(values[0]);
        break;
    case USER_COLOR:
    case USER_VECTOR:
        // A color has four components and a vector three; a fourth write would run past the
        // vector.
        for (int i = 0; i < (type == USER_COLOR ? 4 : 3); ++i)
            reinterpret_cast<float*>(storage)[i] = float(values[i]);
        break;
    case USER_STRING:
        attribute->set_value_string(text);
        break;
    }
}

// Converts the exponents from the file into sample counts. `form` tells which spelling was used,
// and only the last one reads `values[1]`. If the options take their samples from the
// configuration, the statement has no effect.
void Grammar::sampling(int form, const double values[2])
{
    // Sample counts are written as powers of four.
    const bool locked = options.element && options.element->get_samples_from_configuration();
    if (locked)
        return;
    switch (form) {
    case 0: // "min" "samples" n
        set_scalar(RA_SAMPLE_MIN, std::pow(4.0, values[0]), propagation);
        break;
    case 1: // "max" "samples" n
        set_scalar(RA_SAMPLES, std::pow(4.0, values[0]), propagation);
        break;
    case 2: { // "samples" n
        const double samples = std::pow(4.0, values[0]);
        set_scalar(RA_SAMPLES, samples, ATTR::PROPAGATION_STANDARD);
        // With a single number, both the sample count and the adaptivity get the same value: 2
        // gives 16 for each.
        set_scalar(RA_SAMPLES_ADAPTIVITY, samples, ATTR::PROPAGATION_STANDARD);
        break;
    }
    default: { // "samples" a b
        const float low = float(std::pow(4.0, values[0]));
        const float high = float(std::pow(4.0, values[1]));
        set_scalar(RA_SAMPLES, high, ATTR::PROPAGATION_STANDARD);
        // The adaptivity is the ratio of the two counts. For "samples -1 2", low is 0.25 and high
        // is 16, so 16 samples are set with an adaptivity of 64.
        set_scalar(RA_SAMPLES_ADAPTIVITY, high / low, ATTR::PROPAGATION_STANDARD);
        break;
    }
    }
}

// Fills five depth attributes from one to four numbers. One number 3 sets the four kinds to 3 and
// the total to 6; the pair 2 3 sets reflection and diffuse to 2, refraction and transparency to 3
// and the total to 5. From three numbers on, the last used one is the total itself.
void Grammar::trace_depth(const std::vector<int32_t>& d)
{
    // Sums and doubles are formed wide and clamped: a file may give any int32.
    int64_t reflect = 0, refract = 0, transp = 0, diffuse = 0, depth = 0;
    switch (d.size()) {
    case 1:
        reflect = refract = transp = diffuse = d[0];
        depth = 2 * int64_t(d[0]);
        break;
    case 2:
        reflect = diffuse = d[0];
        refract = transp = d[1];
        depth = int64_t(d[0]) + d[1];
        break;
    case 3:
        reflect = diffuse = d[0];
        refract = transp = d[1];
        depth = d[2];
        break;
    // Reads d[0] to d[3], so the caller must pass at least four numbers here and must never pass
    // an empty list.
    default:
        reflect = d[0];
        refract = transp = d[1];
        diffuse = d[2];
        depth = d[3];
        break;
    }
    const ATTR::Attribute_propagation standard = ATTR::PROPAGATION_STANDARD;
    // Doubling 2147483647 gives 4294967294, which is cut back to 2147483647 instead of wrapping to
    // a negative depth.
    const auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    set_int(RA_DEPTH_REFLECT, narrow(reflect), standard);
    set_int(RA_DEPTH_REFRACT, narrow(refract), standard);
    set_int(RA_DEPTH_TRANSP, narrow(transp), standard);
    set_int(RA_DEPTH_DIFFUSE, narrow(diffuse), standard);
    set_int(RA_DEPTH, narrow(depth), standard);
}

// The file gives filter widths, while the attribute holds a radius, hence the half. Two widths are
// merged by their geometric mean: 2 and 8 give 0.5 * sqrt(16) = 2. With any other count the radius
// stays as it was.
void Grammar::filter(int type, int count, double x, double y)
{
    set_int(RA_FILTER, type, ATTR::PROPAGATION_STANDARD);
    if (count == 1)
        set_scalar(RA_RADIUS, 0.5 * x, ATTR::PROPAGATION_STANDARD);
    else if (count == 2)
        set_scalar(RA_RADIUS, 0.5 * std::sqrt(x * y), ATTR::PROPAGATION_STANDARD);
}

void Grammar::set_default_option_attributes()
{
    for (uint32_t id : {RA_TRANSPARENCY_CAST, RA_TRANSPARENCY_RECV, RA_REFLECTION_RECV,
                        RA_REFRACTION_RECV, RA_SHADOW_RECV, RA_FINALGATHER_RECV, RA_FACE_FRONT,
                        RA_FACE_BACK, RA_PICKABLE})
        set_bool(id, true, ATTR::PROPAGATION_STANDARD);
}

void Grammar::reset_rebuild_state()
{
    for (Method_state& state : methods)
        state = Method_state();
}

// Records the switch and writes the mode that follows from it and the earlier mark. A method
// frozen before it was switched on therefore gets mode 2 here, not 3.
void Grammar::method_on(Lighting method, bool on)
{
    Method_state& state = methods[method];
    state.on = on;
    // Switching global illumination or caustics off overrides what the scene below says.
    const bool overriding = !on && (method == METHOD_GLOBILLUM || method == METHOD_CAUSTIC);
    set_int(METHOD_IDS[method].mode, derived_mode(state),
            overriding ? ATTR::PROPAGATION_OVERRIDE : ATTR::PROPAGATION_STANDARD);
}

// The mark is stored even if the method is off. The attribute is then 0, and method_on() works out
// the real mode later, so the two statements may come in either order.
void Grammar::method_rebuild(Lighting method, bool rebuild)
{
    Method_state& state = methods[method];
    state.mark = rebuild ? '1' : '0';
    set_int(METHOD_IDS[method].mode, !state.on ? 0 : rebuild ? 1 : 3, ATTR::PROPAGATION_STANDARD);
}

void Grammar::method_freeze(Lighting method)
{
    Method_state& state = methods[method];
    set_int(METHOD_IDS[method].mode, state.on ? 2 : 0, ATTR::PROPAGATION_STANDARD);
    // Remembered for a later method_on(), for which derived_mode() turns 'f' into 2.
    state.mark = 'f';
}

void Grammar::method_radius(Lighting method, double radius)
{
    set_scalar(METHOD_IDS[method].radius, radius, ATTR::PROPAGATION_STANDARD);
}

// `which` picks the pair to write: 0 means the importance range, anything else the falloff range.
void Grammar::method_range(Lighting method, int which, double low, double high)
{
    const Method_ids& ids = METHOD_IDS[method];
    set_scalar(which == 0 ? ids.importance_min : ids.falloff_start, low,
               ATTR::PROPAGATION_STANDARD);
    set_scalar(which == 0 ? ids.importance_max : ids.falloff_stop, high,
               ATTR::PROPAGATION_STANDARD);
}

// Reduces the listed depths to the one total that these methods store. For a single method, 4
// gives 8 and the pair 4 3 gives 7; with three or more numbers the last is the total. The list
// must not be empty.
void Grammar::method_depth(Lighting method, const std::vector<int32_t>& d)
{
    int64_t depth = 0;
    switch (d.size()) {
    case 1:
        // "photon" gives the depth itself; each method alone gives twice it.
        depth = method == METHOD_PHOTON ? d[0] : 2 * int64_t(d[0]);
        break;
    case 2:
        depth = int64_t(d[0]) + d[1];
        break;
    default:
        depth = d.back();
        break;
    }
    const int32_t value = int32_t(std::clamp<int64_t>(depth, INT32_MIN, INT32_MAX));
    // "photon" stands for two methods at once, so its depth is written to the rows of both global
    // illumination and caustics.
    if (method == METHOD_PHOTON) {
        set_int(METHOD_IDS[METHOD_GLOBILLUM].depth, value, ATTR::PROPAGATION_STANDARD);
        set_int(METHOD_IDS[METHOD_CAUSTIC].depth, value, ATTR::PROPAGATION_STANDARD);
    } else {
        set_int(METHOD_IDS[method].depth, value, ATTR::PROPAGATION_STANDARD);
    }
}

void Grammar::method_accuracy(Lighting method, double samples, double radius, bool with_radius)
{
    const Method_ids& ids = METHOD_IDS[method];
    const ATTR::Attribute_propagation standard = ATTR::PROPAGATION_STANDARD;
    set_scalar(ids.samples, samples, standard);
    // Methods with shading samples get the same count for both, and an adaptivity of 1 for each.
    // The rows with 0 here take the plain count only.
    if (ids.samples_adapt) {
        set_scalar(ids.samples_adapt, 1.0, standard);
        set_scalar(ids.samples_shading, samples, standard);
        set_scalar(ids.samples_shading_adapt, 1.0, standard);
    }
    if (with_radius)
        set_scalar(ids.radius, radius, standard);
}

// Opens the light and its record in the shared light collection, which is made when the first
// light appears. The record gathers origin, direction and spread until end_light() can tell the
// type from them.
bool Grammar::begin_light(const char* name)
{
    if (!begin_element(light, name, true))
        return false;
    if (!context.light_collection)
        context.light_collection.reset(new Light_collection);
    const std::string scoped = context.scene_tracker.get_current_name(name ? name : "");
    // Stays null if the record cannot be added. The light is then still parsed and stored, and
    // each later use of the record tests for this.
    light_data = nullptr;
    if (context.light_collection->add_light(scoped.c_str()))
        light_data = context.light_collection->get_light(scoped.c_str());
    else
        qv_log(context, LOG_DEBUG, 0, "Light_data construction for %s failed", name ? name : "");
    set_bool(RA_SHADOW_CAST, true, ATTR::PROPAGATION_STANDARD);
    return transaction_ok();
}

// A shader list wins over a material, and only its first entry is used. Both sources are cleared
// afterwards so that they do not leak into the next statement that collects shaders.
void Grammar::light_shader()
{
    if (light.element && !shader_list.empty())
        light.element->edit_light_shader().attach(shader_list.front());
    else if (light.element && light_material_tag.is_valid())
        light.element->set_light_def(DB::Typed_tag<MATERIAL::Material>(light_material_tag));
    shader_list.clear();
    light_material_tag = DB::Tag();
}

void Grammar::light_origin(const float v[3])
{
    const double d[3] = {v[0], v[1], v[2]};
    if (light_data)
        light_data->set_origin(d);
}

void Grammar::light_direction(const float v[3])
{
    const double d[3] = {v[0], v[1], v[2]};
    if (light_data)
        light_data->set_direction(d);
}

void Grammar::light_spread(double spread)
{
    if (light.element)
        light.element->set_spread(float(spread));
    // The record is told only that a spread was given, which helps to tell the light type; the
    // value itself is kept on the light element.
    if (light_data)
        light_data->set_spread();
}

void Grammar::light_energy(double r, double g, double b)
{
    if (!current_attributes)
        return;
    if (ATTR::Attribute* color = lookup_attribute(RA_COLOR, ATTR::TYPE_COLOR)) {
        const float rgba[4] = {float(r), float(g), float(b), 1.0f};
        std::memcpy(color->set_values(0), rgba, sizeof rgba);
    }
}

// Stores four integers in one attribute of array size 4. An existing attribute with another type
// or size is left untouched, as the copy below needs room for exactly four.
void Grammar::light_window(const double v[4])
{
    if (!current_attributes)
        return;
    ATTR::Attribute* window = current_attributes->lookup(RA_SHMAP_WINDOW);
    if (!window) {
        current_attributes->attach(
            ATTR::Attribute_ptr(new ATTR::Attribute(RA_SHMAP_WINDOW, ATTR::TYPE_INT32, 4)));
        window = current_attributes->lookup(RA_SHMAP_WINDOW);
    }
    if (!window || window->get_type_code() != ATTR::TYPE_INT32 || window->get_arraysize() != 4 ||
        !window->set_values(0))
        return;
    int32_t values[4];
    // Converting a NaN or an out-of-range double to int32 is undefined in C++, so NaN becomes 0
    // and the rest is clamped first. Only NaN differs from itself, which is what the first test
    // uses.
    for (int i = 0; i < 4; ++i)
        values[i] = !(v[i] == v[i]) ? 0 : v[i] >= 2147483647.0 ? INT32_MAX
                    : v[i] <= -2147483648.0 ? INT32_MIN : int32_t(v[i]);
    std::memcpy(window->set_values(0), values, sizeof values);
}

// Sets the area shape on both the collected record and the light element, each of which may be
// missing. What `a` means depends on the shape: an edge of a rectangle, the direction of a disc or
// the axis of a cylinder. Null vectors count as zero.
void Grammar::light_area(int shape, const float a[3], const float b[3], double radius,
                         double samples)
{
    static const double zero[3] = {0, 0, 0};
    const double u[3] = {a ? a[0] : 0.0, a ? a[1] : 0.0, a ? a[2] : 0.0};
    const double v[3] = {b ? b[0] : 0.0, b ? b[1] : 0.0, b ? b[2] : 0.0};
    auto length = [](const double w[3]) { return float(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2])); };
    LIGHT::Light* l = light.element;
    switch (shape) {
    case 1: {
        // The normal is the cross product of the two edges and is not normalised. Edges (2,0,0)
        // and (0,3,0) give the direction (0,0,6) and the sizes 2 and 3. Swapping the edges would
        // flip it.
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        if (light_data) {
            light_data->set_rect_vectors(u, v);
            light_data->set_area_direction(n);
            light_data->set_area_shape(Light_data::RECTANGLE);
        }
        if (l) {
            l->set_area_shape(LIGHT::AREA_RECTANGLE);
            l->set_area_size_x(length(u));
            l->set_area_size_y(length(v));
        }
        break;
    }
    case 2:
        if (light_data) {
            light_data->set_area_direction(u);
            light_data->set_area_shape(Light_data::DISC);
        }
        if (l) {
            l->set_area_shape(LIGHT::AREA_DISC);
            l->set_area_radius(float(radius));
        }
        break;
    case 3:
        if (light_data)
            light_data->set_area_shape(Light_data::SPHERE);
        if (l) {
            l->set_area_shape(LIGHT::AREA_SPHERE);
            l->set_area_radius(float(radius));
        }
        break;
    case 4:
        if (light_data) {
            light_data->set_area_direction(u);
            light_data->set_area_shape(Light_data::CYLINDER);
        }
        if (l) {
            l->set_area_shape(LIGHT::AREA_CYLINDER);
            l->set_area_radius(float(radius));
            // The length of the axis vector is the size of the cylinder, so (0,0,2) gives 2.
            l->set_area_size_x(length(u));
        }
        break;
    default:
        // Any other number means no area. The zero direction also erases an earlier one, which
        // end_light() takes as no direction for a point light.
        if (light_data)
            light_data->set_area_direction(zero);
        if (l)
            l->set_area_shape(LIGHT::AREA_NONE);
        break;
    }
    // A negative count means that the statement gave none, and the attribute keeps its value.
    if (samples >= 0)
        set_scalar(RA_AREA_SAMPLES, samples, ATTR::PROPAGATION_STANDARD);
}

// Works out the light type from what was collected, stores the light and, in old syntax, adds it
// to the frame. The type must be set before end_element(), which gives the element away.
bool Grammar::end_light()
{
    if (!transaction_ok())
        return false;
    LIGHT::Light* l = light.element;
    // An edit that names no position, direction or spread keeps the light's type.
    const bool placed = light_data && (light_data->has_origin() || light_data->has_direction() ||
                                       light_data->has_spread());
    // A fresh light is always typed, even if it names neither position nor direction; it then
    // becomes a point light facing down the negative z axis.
    if (l && light_data && (placed || light.fresh)) {
        static const double down[3] = {0, 0, -1};
        if (light_data->is_point_light()) {
            l->set_type(LIGHT::POINT);
            // A point light whose area direction is zero in all three components, within 1e-6, has
            // no usable direction and gets the one pointing down.
            const double* a = light_data->get_area_direction();
            if (std::fabs(a[0]) < 1e-6 && std::fabs(a[1]) < 1e-6 && std::fabs(a[2]) < 1e-6)
                light_data->set_default_direction(down);
        } else if (light_data->is_spot_light()) {
            l->set_type(LIGHT::SPOT);
        } else if (light_data->is_directional_light()) {
            l->set_type(LIGHT::INFINITE);
        } else if (light_data->is_directional_light_with_origin()) {
            l->set_type(LIGHT::PLANAR);
        } else if (!light_data->has_origin() && !light_data->has_direction()) {
            l->set_type(LIGHT::POINT);
            light_data->set_default_direction(down);
        }
    }
    light_data = nullptr;
    // Name and freshness are copied now because end_element() clears both in the slot.
    const std::string name = light.name;
    const bool fresh = light.fresh && !light.dropped;
    DB::Tag stored;
    if (!end_element(light, &stored))
        return false;
    // Only a light stored just now gets an instance. An edited or dropped one leaves `stored`
    // invalid and adds nothing.
    if (context.old_syntax && fresh && stored.is_valid())
        add_instance_to_frame(stored, name.c_str());
    return true;
}

bool Grammar::begin_material(const char* name)
{
    if (!begin_element(material, name, true))
        return false;
    // begin_element() aimed the pointer at the element's own attributes, but the parameters of a
    // material belong to its input, so it is moved there.
    current_attributes = &material.element->get_input();
    return true;
}

// Appends the collected shaders to the group for this type. If `given` is false the group is
// emptied first. The list is cleared even without a group, so that its shaders do not end up under
// the next type.
void Grammar::material_shaders(MATERIAL::Shader_type type, bool given)
{
    if (GROUP::Group* group = material.element ? material.element->edit_group(type) : nullptr) {
        if (!given)
            group->clear();
        for (DB::Tag tag : shader_list)
            group->attach(tag);
    }
    shader_list.clear();
}

void Grammar::material_unsupported(const char* what)
{
    qv_log(context, LOG_DEBUG, 0, "Material %s not supported - found at material \"%s\"", what,
           material.name.c_str());
    // The shaders of an unsupported statement were collected all the same and must not be attached
    // by the next material_shaders() call.
    shader_list.clear();
}

bool Grammar::end_material() { return end_element(material); }

// The texture statement opens its element the same way, from its own file.
template bool Grammar::begin_element<TEXTURE::Texture>(Element_slot<TEXTURE::Texture>&, const char*,
                                                       bool);

} // namespace IMPQV
} // namespace QV
