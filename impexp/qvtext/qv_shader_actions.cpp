// The actions of shader lists: each reference that names a declaration defines a shader
// instance from its arguments and stores it; a reference by name finds a stored one. The
// tags go to the shader list, which the statement around it consumes.
#include "impexp/qvtext/qv_actions.h"

#include "impexp/qvtext/qv_log.h"

#include <string>

namespace QV {
namespace IMPQV {

// Inside a named declaration the name is prefixed with it: "noise" within "wood" becomes
// "wood::noise". Shaders must be stored and looked up through the same scoping, or a reference by
// name will not find them.
std::string Grammar::ambr_scoped_shader_name(const char* name) const
{
    const std::string plain = name ? name : "";
    if (shader_decl && shader_decl->get_name())
        return std::string(shader_decl->get_name()) + "::" + plain;
    return plain;
}

void Grammar::begin_named_shader(const char* name)
{
    // With a tracker already in place, begin_reference uses its name and does not make up an
    // anonymous one.
    shader_def_tracker.reset(new Shader_def_tracker(context, ambr_scoped_shader_name(name)));
}

void Grammar::ambrel_root()
{
    DB::Transaction* transaction = context.get_env().get_transaction();
    const DB::Tag tag = shader_decl ? shader_decl->get_tag() : DB::Tag();
    // The edit must live as long as decl is used, so it is declared outside the condition.
    DB::Edit<FUNCDECL::Function_decl> edit;
    FUNCDECL::Function_decl* decl = tag.is_valid() && transaction ? edit.set_edit(tag, transaction)
                                                                  : nullptr;
    if (decl && !shader_list.empty()) {
        // The last shader collected becomes the root, so the order in which references end
        // matters.
        decl->set_ambr_root(DB::Typed_tag<FUNCTION::Function>(shader_list.back()));
    } else {
        const char* name = shader_decl ? shader_decl->get_name() : nullptr;
        qv_log(context, LOG_ERROR, 58,
               "The current ambrel \"%s\" has no valid root and will hence be invalid",
               name ? name : "unknown");
    }
    // Cleared on failure too, so that these tags do not reach the next statement.
    shader_list.clear();
}

// Passes the collected tags on in the order of their references and empties the list for the next
// statement.
void Grammar::camera_shaders(GROUP::Group& list)
{
    for (DB::Tag tag : shader_list)
        list.attach(tag);
    shader_list.clear();
}

// Drops whatever the statement left over, so the next shader list starts without a tracker or
// tags.
void Grammar::end_shader_list_statement()
{
    shader_def_tracker.reset();
    shader_list.clear();
}

// Chooses or creates the element that the following arguments fill in; end_reference stores it.
// The return value only says whether the transaction is still usable: an unknown declaration or a
// clash of types is logged and the reference skipped, without stopping the caller.
bool Grammar::begin_reference(const char* declaration)
{
    if (!transaction_ok())
        return false;
    // Only the reference just read may give a light its definition.
    light_material_tag = DB::Tag();
    if (!shader_def_tracker) {
        std::string name;
        // The first owner with a name wins, in this order. For a camera "cam" and a counter of 4
        // the name is "cam_anonymous_shader_4" and the counter moves to 5. Without a named owner
        // the name stays empty, and the element is stored without one.
        const std::string* owners[] = {&camera.name, &instance.name, &light.name, &material.name,
                                        &texture.name};
        for (const std::string* owner : owners) {
            if (!owner->empty()) {
                name = *owner + "_anonymous_shader_" + std::to_string(anonymous_shader_counter++);
                break;
            }
        }
        shader_def_tracker.reset(new Shader_def_tracker(context, name));
    }
    DB::Transaction* transaction = context.get_env().get_transaction();
    DB::Tag decl = declaration && transaction ? transaction->name_to_tag(declaration) : DB::Tag();
    // Only a name that the transaction does not know goes through the declaration setup.
    if (!decl.is_valid())
        decl = setup_shader_decl(declaration, nullptr, 0);
    const unsigned decl_class = decl.is_valid() ? transaction->get_class_id(decl) : 0;
    if (decl_class == MATERIAL::Material_decl::CLASS_ID)
        return begin_material_reference(decl) && transaction_ok();
    if (decl_class != FUNCDECL::Function_decl::CLASS_ID) {
        qv_log(context, LOG_WARNING, 72, "unknown shader or material \"%s\", not declared",
               declaration ? declaration : "");
        // The tracker has received neither function nor material, so end_reference adds nothing to
        // the shader list.
        return transaction_ok();
    }
    const std::string& name = shader_def_tracker->get_name();
    FUNCTION::Function* element = nullptr;
    const DB::Tag existing = context.scene_tracker.get_tag(name.c_str());
    // An existing element is edited in place only in incremental mode and only if it is a
    // function. One of another class is refused before the increment message, which is meant for
    // elements that must be created after all.
    if (incremental && existing.is_valid() &&
        transaction->get_class_id(existing) == FUNCTION::Function::CLASS_ID) {
        element = function_edit.set_edit(existing, transaction);
    } else if (existing.is_valid() && !name.empty() &&
               transaction->get_class_id(existing) != FUNCTION::Function::CLASS_ID) {
        qv_log(context, LOG_ERROR, 45,
               "The element \"%s\" exists with another type. The statement is ignored.",
               name.c_str());
        return transaction_ok();
    } else if (incremental) {
        qv_log(context, LOG_ERROR, 46,
               "Increment failure: Element %s does not exist and will be created.", name.c_str());
    }
    if (!element) {
        // The new function belongs to this member until end_reference releases it for storage; the
        // tracker gets a plain pointer.
        function.reset(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl)));
        element = function.get();
    }
    shader_def_tracker->set_function(element, decl);
    return transaction_ok();
}

// The counterpart of the function case for material declarations. It relies on begin_reference
// having set the tracker, and returns true even when the reference is ignored.
bool Grammar::begin_material_reference(DB::Tag decl)
{
    DB::Transaction* transaction = context.get_env().get_transaction();
    const std::string& name = shader_def_tracker->get_name();
    MATERIAL::Material* element = nullptr;
    const DB::Tag existing = context.scene_tracker.get_tag(name.c_str());
    // The class is checked first, so the edit below is opened only on a material.
    if (existing.is_valid() && !name.empty() &&
        transaction->get_class_id(existing) != MATERIAL::Material::CLASS_ID) {
        qv_log(context, LOG_ERROR, 45,
               "The element \"%s\" exists with another type. The statement is ignored.",
               name.c_str());
        return true;
    }
    if (incremental && existing.is_valid())
        element = reference_material_edit.set_edit(existing, transaction);
    else if (incremental)
        qv_log(context, LOG_ERROR, 46,
               "Increment failure: Element %s does not exist and will be created.", name.c_str());
    if (!element) {
        reference_material.reset(new MATERIAL::Material);
        element = reference_material.get();
    }
    // Kept because end_reference needs the declaration again to instantiate the material.
    reference_material_decl = decl;
    shader_def_tracker->set_material(element, decl);
    return true;
}

// Stores what begin_reference set up. A function's tag joins the shader list, while a material's
// tag goes to light_material_tag instead.
bool Grammar::end_reference()
{
    if (!transaction_ok())
        return false;
    if (shader_def_tracker && shader_def_tracker->get_material()) {
        const std::string name = shader_def_tracker->get_name();
        DB::Tag tag;
        // An owned object means a new element; otherwise the element was being edited and already
        // has its tag. That tag must be read before the edit is reset.
        if (reference_material)
            tag = context.scene_tracker.make_element_persistent(
                reference_material.release(), name.empty() ? nullptr : name.c_str(), privacy_level);
        else
            tag = reference_material_edit.get_tag();
        reference_material_edit.set_edit(DB::Tag(), nullptr);
        // Instantiation needs the tag, so it can only follow storage.
        if (tag.is_valid())
            MATERIAL::instantiate_material(name, DB::Typed_tag<MATERIAL::Material>(tag),
                                           DB::Typed_tag<MATERIAL::Material_decl>(reference_material_decl),
                                           context.get_env().get_transaction());
        light_material_tag = tag;
    }
    reference_material.reset();
    if (shader_def_tracker && shader_def_tracker->get_function()) {
        const std::string name = shader_def_tracker->get_name();
        DB::Tag tag;
        if (function) {
            tag = context.scene_tracker.make_element_persistent(
                function.release(), name.empty() ? nullptr : name.c_str(), privacy_level);
        } else if (function_edit.get_tag().is_valid()) {
            tag = function_edit.get_tag();
        }
        if (tag.is_valid())
            shader_list.push_back(tag);
    }
    function.reset();
    function_edit.set_edit(DB::Tag(), nullptr);
    // Without this the next reference would find the old tracker and take over its name.
    shader_def_tracker.reset();
    return transaction_ok();
}

bool Grammar::reference_by_name(const char* name)
{
    if (!transaction_ok())
        return false;
    // Only the scoped name is tried, with no second attempt at the plain one as in argument_name.
    // An undefined shader is logged and left out of the list.
    const std::string scoped = ambr_scoped_shader_name(name);
    const DB::Tag tag = context.scene_tracker.get_tag(scoped.c_str());
    if (tag.is_valid())
        shader_list.push_back(tag);
    else
        qv_log(context, LOG_ERROR, 73, "assigned shader \"%s\" is undefined", scoped.c_str());
    return transaction_ok();
}

void Grammar::nested_reference(const char* name)
{
    qv_log(context, LOG_WARNING, 74, "Shader = SHADER %s NOT supported", name ? name : "");
    // With the tracker gone, the argument methods that follow do nothing.
    shader_def_tracker.reset();
}

void Grammar::begin_argument(const char* name)
{
    // An input the declaration does not know is only noted at debug level and does not stop the
    // reference.
    if (shader_def_tracker && !shader_def_tracker->init_current_parameter(name))
        qv_log(context, LOG_DEBUG, 0,
               "Ignoring the shader input \"%s\" - it cannot be found in the corresponding shader "
               "declaration or this declaration is missing.",
               name ? name : "");
}

void Grammar::end_argument()
{
    // The incremental flag is passed along here, when the argument is complete, not when it
    // begins.
    if (shader_def_tracker)
        shader_def_tracker->fini_current_parameter(incremental);
}

void Grammar::argument_boolean(bool value)
{
    if (shader_def_tracker)
        shader_def_tracker->add_param_value(&value, 1);
}

bool Grammar::argument_numbers()
{
    const size_t count = number_count;
    // Reset before the count is judged, so a refused argument leaves nothing behind for the next
    // one.
    number_count = 0;
    switch (count) {
    case 1: case 3: case 4: case 6: case 8: case 9: case 12: case 16:
        break;
    case 2:
        // Exactly two numbers are kept before the third is added, so 0.5 and 0.25 are passed on as
        // 0.5, 0.25, 0.0.
        numbers.resize(2);
        numbers.push_back(0.0); // a pair is handed on as three numbers
        break;
    default:
        numbers.clear();
        qv_log(context, LOG_ERROR, 42, "%zu numbers are no shader parameter value", count);
        // False reports a count that fits no parameter, such as 5 or 7; the tracker receives no
        // value.
        return false;
    }
    if (shader_def_tracker)
        shader_def_tracker->add_param_value(numbers.data(), int(numbers.size()));
    numbers.clear();
    return true;
}

void Grammar::argument_name(const char* name)
{
    if (!shader_def_tracker)
        return;
    std::string scoped = ambr_scoped_shader_name(name);
    // A shader inside the current declaration takes precedence; if none is stored under the scoped
    // name, the plain name is used as given.
    if (!context.scene_tracker.get_tag(scoped.c_str()).is_valid())
        scoped = name ? name : "";
    read_shader_param_values(shader_def_tracker.get(), context.scene_tracker, context,
                             scoped.c_str());
}

void Grammar::argument_connection(const char* name)
{
    const std::string text = name ? name : "";
    // The first dot separates shader and output: "noise.color" gives "noise" and "color". Without
    // a dot the whole text is the shader and the output is empty.
    const size_t dot = text.find('.');
    const std::string shader = text.substr(0, dot);
    const std::string output = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // Only the shader part is scoped and looked up; the output name goes to the tracker unchanged.
    const DB::Tag tag =
        context.scene_tracker.get_tag(ambr_scoped_shader_name(shader.c_str()).c_str());
    if (shader_def_tracker)
        shader_def_tracker->assign(tag, output);
}

void Grammar::argument_interface(const char* name)
{
    if (shader_def_tracker)
        shader_def_tracker->assign_interface(name);
}

// Called with true where a struct value opens and with false where it closes; the two calls must
// pair up for the tracker to keep its place.
void Grammar::argument_struct(bool begin)
{
    if (!shader_def_tracker)
        return;
    if (begin)
        shader_def_tracker->start_struct();
    else
        shader_def_tracker->stop_struct();
}

// Brackets the whole array, while argument_element brackets a single entry of it.
void Grammar::argument_array(bool begin)
{
    if (!shader_def_tracker)
        return;
    if (begin)
        shader_def_tracker->start_array();
    else
        shader_def_tracker->stop_array();
}

void Grammar::argument_element(bool begin)
{
    if (!shader_def_tracker)
        return;
    if (begin)
        shader_def_tracker->start_array_element();
    else
        shader_def_tracker->stop_array_element();
}

} // namespace IMPQV
} // namespace QV
