/*
 * Turns the start and end tags of a COLLADA document into scene elements of the database. The
 * table at the end pairs a tag name with a handler, which gets the attributes and usually pushes a
 * typed entry on the element stack, and a finalizer, which gets the element's text, pops that
 * entry and passes its content to the entry beneath, its parent in the document. Finished
 * libraries and the scene collect in the root entry. What refers to elements not read yet is noted
 * in the Scene_tracker and settled when the root ends: links first, then materials, then textures.
 * A refused element mostly pushes nothing, so a finalizer has to check the type name on top before
 * it pops.
 */
#include "impexp/collada/impdae_handle_functions.h"

#include "base/string/string_util.h"
#include "impexp/collada/impdae_mesh.h"
#include "impexp/collada/impdae_scene_tracker.h"
#include "impexp/collada/impdae_utilities.h"
#include "qv/math.h"
#include "base/attr/attribute.h"
#include "impexp/collada/impdae_importer.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/light.h"
#include "image/module/image_module.h"
#include "scene/element/dbimage.h"
#include "scene/element/material.h"
#include "scene/element/texture.h"

#include <sys/stat.h>
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace QV {
namespace COLLADA {

namespace {

// Returns true for an attribute it knows, even when it makes no use of the value; false has the
// name reported by read_attributes. Both pointers are non-null in calls from there.
typedef std::function<bool(const char* name, const char* value)> Attribute_reader;

// Reads the attributes in order; every one the reader does not know is reported.
void read_attributes(const Scene_tracker& tracker, const std::string& type_name,
                     const char** attributes, const Attribute_reader& reader)
{
    // The array is flat: name, value, name, value, closed by a null name, hence the step of two. A
    // null array stands for an element without attributes.
    for (const char** a = attributes; a && a[0]; a += 2) {
        // A name without a value is read as if its value were the empty string, so that readers
        // can compare and convert it without a test for null.
        const char* value = a[1] ? a[1] : "";
        if (!reader(a[0], value))
            report_invalid_attribute(tracker, type_name, a[0]);
    }
}

// An exact comparison in which case counts; neither pointer may be null.
bool is(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// The common attributes of the holders.
template <class T>
bool read_id_name(T& element, const char* name, const char* value)
{
    // The false for any other name lets a caller put this function last in its own chain of
    // comparisons and return its result directly, as the readers of images, nodes and float arrays
    // do.
    if (is(name, "id"))
        element.set_id(value);
    else if (is(name, "name"))
        element.set_name(value);
    else
        return false;
    return true;
}

// Takes the top when it has T's type name (the finalizer's own check, reported); null
// otherwise, and then nothing is popped.
template <class T>
std::shared_ptr<T> take(Element_stack& stack, const Scene_tracker& tracker)
{
    // A handler that refused its element pushed nothing, so what is on top may be an outer
    // element. This test keeps it from being popped in place of the missing one.
    if (!check_stack(stack, tracker, T::type_name(), true))
        return nullptr;
    // The cast is unchecked and rests on the type name compared above. The local shared pointer
    // keeps the element alive when the pop drops the stack's own reference.
    std::shared_ptr<T> element = std::static_pointer_cast<T>(stack.top());
    stack.pop();
    return element;
}

// The parent when it has P's type name, reported (error 16) otherwise.
template <class P>
P* parent(Element_stack& stack, const Scene_tracker& tracker, bool report = true)
{
    // Call this after the child has been popped, or from an element whose handler pushed nothing;
    // otherwise the child itself is on top and is taken for a wrong parent.
    if (!check_stack(stack, tracker, P::type_name(), report))
        return nullptr;
    // The stack still owns the element, so the plain pointer holds just as long as that entry
    // stays on it.
    return static_cast<P*>(stack.top().get());
}

// The common techniques of sources, cameras, lights and material bindings share one type name, so
// the name alone does not say which derived class is on top. A match of the kind is what entitles
// the caller to cast to that class; the result is null for another kind.
Technique_common* technique_common_of(const Element_stack& stack, Technique_common::Kind kind)
{
    Technique_common* common = top_as<Technique_common>(stack);
    return common && common->get_kind() == kind ? common : nullptr;
}

// Seven element types share the base class Geometric_primitives but each has its own type name, so
// the top is compared with all seven before it is cast. A new primitive type must be added to this
// array, or its inputs and indexes are not stored.
Geometric_primitives* top_primitives(const Element_stack& stack)
{
    static const char* const kinds[] = {"lines",     "linestrips", "polygons", "polylist",
                                        "triangles", "trifans",    "tristrips"};
    // Null both for an empty stack and for the empty entry of a refused element, which is why the
    // callers test it before they compare.
    const std::string* name = top_type_name(stack);
    if (!name)
        return nullptr;
    for (const char* kind : kinds)
        if (*name == kind)
            return static_cast<Geometric_primitives*>(stack.top().get());
    return nullptr;
}

// Used for words and ids that a document may set on a line of their own. Blanks inside the text
// stay; a text of blanks alone gives an empty string.
std::string trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    // A character that is no blank was found above, so this search cannot fail. For a blank, Z_UP
    // and a line break, begin is 1 and end is 4, and the four characters between them are taken.
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// ---- document and asset -------------------------------------------------------------------

void collada_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    if (!stack.empty()) {
        // A document holds one root; a second one inside it is refused with all it holds,
        // through an empty entry that no child accepts as its parent.
        report_unexpected_element(tracker, "(document start)", "COLLADA");
        // The finalizer of the nested document finds this empty entry and pops it, so that the
        // outer root is on top again and its own reading goes on.
        stack.push(Element_ptr());
        return;
    }
    auto root = std::make_shared<Collada>(tracker);
    // Changed by the version attribute alone, so a document that states no version is read as a
    // supported one.
    bool supported = true;
    read_attributes(tracker, Collada::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        // The name is known even when its value is not supported, so true is
                        // returned in both cases; the failure is kept in the flag and reported
                        // once, after the other attributes.
                        if (is(name, "version")) {
                            if (!root->set_version(value))
                                supported = false;
                            return true;
                        }
                        // Namespace declarations and schema hints are accepted but not used. The
                        // lengths 6 and 4 compare just the prefix, so names like xmlns:xsi and
                        // xsi:schemaLocation pass.
                        return is(name, "xmlns") || is(name, "base") ||
                               std::strncmp(name, "xmlns:", 6) == 0 ||
                               std::strncmp(name, "xsi:", 4) == 0;
                    });
    if (!supported) {
        // The version is logged as the root keeps it, which is possible because the root object
        // exists already although it is not going to be pushed.
        dae_log(tracker, DAE_ERROR, 1, "COLLADA version \"%s\" is not supported.",
                root->get_version().c_str());
        if (tracker.get_parser())
            tracker.get_parser()->stop_parsing();
        // Stands in for the root: elements that still arrive find no type name on top, and the
        // finalizer of the root has an entry to pop.
        stack.push(Element_ptr());
        return;
    }
    stack.push(root);
}

// Makes the options element of the import, switches nine boolean attributes on and stores it under
// the name "options". The tag is handed to the tracker together with the root group and the
// camera.
DB::Tag store_options(Scene_tracker& tracker)
{
    auto* options = new OPTIONS::Options();
    static const uint32_t flags[] = {2, 3, 5, 7, 9, 12, 21, 22, 23};
    for (uint32_t id : flags)
        options->get_attributes().set_bool_attrib(id, true, true);
    return tracker.make_element_persistent(options, "options", 0);
}

// These five are defined further down, beside the elements they work on, and are declared here
// because finalizers above their definitions call them.
void finalize_materials(const Collada& root, Scene_tracker& tracker);
void add_missing_light(Scene_tracker& tracker, DB::Tag root_group);
void finalize_textures(const Collada& root, Scene_tracker& tracker);
DB::Tag technique_shader(Element_stack& stack, Scene_tracker& tracker,
                         const Technique_fx& technique);
Common_color_or_texture_type* top_color_parameter(const Element_stack& stack);

void collada_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    // Nothing is on the stack when no root was ever pushed; there is then nothing to finish.
    if (stack.empty())
        return;
    if (!stack.top()) {
        stack.pop(); // a refused root
        return;
    }
    // At its end tag the root has to be the one entry left. If something else is still open,
    // nothing is taken from the stack and no results are set.
    if (stack.size() != 1 || stack.top()->get_type_name() != Collada::type_name()) {
        report_unexpected_element(tracker, Collada::type_name(), stack.top()->get_type_name());
        return;
    }
    std::shared_ptr<Collada> root = std::static_pointer_cast<Collada>(stack.top());
    // The local pointer keeps the libraries alive for the steps below, which no longer find the
    // root on the stack.
    stack.pop();
    // The links come first because finalize_materials copies the geometry instances as they are
    // stored at that moment; with the links filled in, the copies carry them.
    tracker.resolve_pending_links();
    finalize_materials(*root, tracker);
    finalize_textures(*root, tracker);
    // Materials and textures are finished before this test, so a document that has libraries but
    // no scene still leaves them in the database. Just the results stay unset.
    if (root->scenes.empty()) {
        dae_log(tracker, DAE_INFO, 0, "The parsed COLLADA scene is empty.");
        return;
    }
    // There is at most one scene, as scene_finalizer refuses a second. An empty url is reported
    // but does not end the work: the options are still stored, and the later message about a scene
    // not found is held back.
    const std::string& url = root->scenes.front().instance_visual_scene;
    if (url.empty())
        dae_log(tracker, DAE_ERROR, 15, "There is no scene instance to retrieve.");
    const std::string root_name = tracker.retrieve_final_name(url, true);
    // Each visual scene was stored as a pair of its group and its first camera instance. The group
    // is found by comparing database names with the final name of the url, and both loops end at
    // the first match, so the camera belongs to the scene that is shown.
    DB::Tag camera_inst;
    bool matched = false;
    for (const Library_visual_scenes& library : root->visual_scenes) {
        for (const auto& pair : library.visual_scenes)
            if (tracker.get_name_by_tag(pair.first) == root_name) {
                camera_inst = pair.second;
                matched = true;
                break;
            }
        if (matched)
            break;
    }
    // Stored before the root group is looked at, so the results hold valid options even where the
    // scene was not found.
    const DB::Tag options = store_options(tracker);
    const DB::Tag root_group = tracker.get_tag_by_name(root_name, true);
    if (!url.empty() && !root_group.is_valid())
        dae_log(tracker, DAE_ERROR, 34, "The visual scene \"%s\" of the <scene> was not found.",
                url.c_str());
    // The flag is set by light_finalizer for lights that became elements. A document with nothing
    // but ambient lights therefore gets the default light too, while a light that is declared but
    // not placed anywhere keeps it out.
    if (root_group.is_valid() && !tracker.m_light_seen)
        add_missing_light(tracker, root_group);
    // Called with an invalid group or camera as well; whoever reads the results has to test the
    // tags.
    tracker.set_results(root_group, camera_inst, options);
}

void asset_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // An asset can stand in many kinds of elements, so any entry that has a type name will do as
    // its parent. The message tells an empty stack from a refused parent.
    if (!top_type_name(stack)) {
        report_unexpected_element(tracker, "an element with an <asset>",
                                  stack.empty() ? "(none)" : "(refused)");
        return;
    }
    stack.push(std::make_shared<Asset>(tracker));
}

void asset_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Asset> asset = take<Asset>(stack, tracker);
    if (!asset)
        return;
    if (Collada* root = top_as<Collada>(stack)) {
        root->add_asset(*asset);
        // A document can list several contributors, and the log names the tool of the first.
        // Without this test front() would read from an empty list.
        if (!asset->contributors.empty()) {
            // The tool that wrote the file decides how some values are read; nothing here
            // depends on it yet.
            dae_log(tracker, DAE_DEBUG, 0, "Written by \"%s\"",
                    asset->contributors.front().authoring_tool.c_str());
        }
    }
    // The assets of other elements carry nothing scene building reads.
}

// The contributor is an entry of its own because its text children write into whatever is on top;
// when it ends, it is passed on to the asset beneath.
void contributor_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    if (check_stack(stack, tracker, Asset::type_name(), true))
        stack.push(std::make_shared<Contributor>(tracker));
}

void contributor_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Contributor> contributor = take<Contributor>(stack, tracker);
    if (!contributor)
        return;
    if (Asset* asset = parent<Asset>(stack, tracker))
        asset->add_contributor(*contributor);
}

// For elements that consist of text alone. Since nothing is pushed, the parent is on top when the
// finalizer runs, and that finalizer must not pop.
void nothing_handler(Element_stack&, Scene_tracker&, const char**) {}

// For the texture element, whose handler has already written all attributes into the parameter
// that holds it, so that nothing is left to do or to pop.
void nothing_finalizer(Element_stack&, Scene_tracker&, const std::string&) {}

// The field is a template argument so that each instantiation has the plain signature the table
// asks for and no state is needed to tell author from comments. The text is kept as it was
// written, surrounding blanks included.
template <std::string Contributor::*field>
void contributor_text_finalizer(Element_stack& stack, Scene_tracker& tracker,
                                const std::string& text)
{
    if (Contributor* contributor = parent<Contributor>(stack, tracker))
        contributor->*field = text;
}

// The tool that wrote the document picks how some of its values are read.
void authoring_tool_finalizer(Element_stack& stack, Scene_tracker& tracker,
                              const std::string& text)
{
    Contributor* contributor = parent<Contributor>(stack, tracker);
    if (!contributor)
        return;
    contributor->authoring_tool = text;
    // The text goes to the lookup untrimmed, so a line break around the tool's name makes it
    // unknown. The corrector is used when an effect's technique ends, so it has to be set before:
    // the asset must come ahead of the effects whose values it should mend.
    std::shared_ptr<const Input_corrector> corrector = create_corrector(text);
    if (corrector)
        tracker.set_input_corrector(corrector);
    else
        dae_log(tracker, DAE_DEBUG, 999,
                "There is no supported input corrector for the authoring tool \"%s\"",
                text.c_str());
}

// The same arrangement as for contributors, for the texts an asset holds itself; the type of the
// field pointer keeps the two from being mixed up.
template <std::string Asset::*field>
void asset_text_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    if (Asset* asset = parent<Asset>(stack, tracker))
        asset->*field = text;
}

void asset_child_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // The result is not needed: the call just reports a wrong parent at the start tag. Nothing is
    // pushed, and the finalizers look for the asset again before they store anything.
    check_stack(stack, tracker, Asset::type_name(), true);
}

void unit_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    if (!check_stack(stack, tracker, Asset::type_name(), true))
        return;
    auto unit = std::make_shared<Unit>(tracker);
    read_attributes(tracker, Unit::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        // A unit has a name but no id, so its attributes are compared here and an
                        // id is reported as unknown.
                        if (is(name, "name"))
                            unit->set_name(value);
                        else if (is(name, "meter"))
                            unit->meter = STRING::stod(value);
                        else
                            return false;
                        return true;
                    });
    stack.push(unit);
}

void unit_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Unit> unit = take<Unit>(stack, tracker);
    if (!unit)
        return;
    if (Asset* asset = parent<Asset>(stack, tracker))
        asset->set_unit(*unit);
}

void up_axis_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    Asset* asset = parent<Asset>(stack, tracker);
    if (!asset)
        return;
    // Blanks around the word are forgiven, other spellings are not: y_up in small letters ends in
    // the warning. The asset then keeps the axis it had.
    const std::string axis = trimmed(text);
    if (axis == "X_UP")
        asset->set_up_axis(Asset::X_UP);
    else if (axis == "Y_UP")
        asset->set_up_axis(Asset::Y_UP);
    else if (axis == "Z_UP")
        asset->set_up_axis(Asset::Z_UP);
    else
        dae_log(tracker, DAE_WARNING, 27, "Unknown up axis \"%s\"", axis.c_str());
}

// ---- libraries ----------------------------------------------------------------------------

// An element that carries no more than an id and a name, read where its parent is on top.
template <class Element, class Parent>
void id_name_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // With a wrong parent nothing is pushed. The matching finalizer calls take(), which finds some
    // other type on top and pops nothing, so the stack stays in step with the document.
    if (!check_stack(stack, tracker, Parent::type_name(), true))
        return;
    auto element = std::make_shared<Element>(tracker);
    read_attributes(tracker, Element::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        return read_id_name(*element, name, value);
                    });
    // Pushed after the attributes have been read, so that the children of the element can rely on
    // its id.
    stack.push(element);
}

// The member pointer selects the list of the root that fits the library's type. A document may
// hold several libraries of one kind; each is appended, and lookups later go through the list in
// document order.
template <class L, std::vector<L> Collada::*list>
void library_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<L> library = take<L>(stack, tracker);
    if (!library)
        return;
    if (Collada* root = parent<Collada>(stack, tracker))
        (root->*list).push_back(*library);
}

// ---- geometry -----------------------------------------------------------------------------

void geometry_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // The parent is not looked at here. A misplaced geometry is parsed and popped like any other,
    // and its finalizer then finds no library to put the object into.
    auto geometry = std::make_shared<Geometry>(tracker);
    read_attributes(tracker, Geometry::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        return read_id_name(*geometry, name, value);
                    });
    stack.push(geometry);
}

void geometry_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Geometry> geometry = take<Geometry>(stack, tracker);
    if (!geometry)
        return;
    // The tag was set when the mesh ended. A geometry without a mesh that could be built adds its
    // still invalid tag here.
    if (Library_geometries* library = parent<Library_geometries>(stack, tracker))
        library->items.push_back(geometry->object);
}

// One body serves both kinds of mesh. What differs between them is decided by the type comparisons
// inside, in branches that have to compile for either type.
template <class M>
void mesh_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto mesh = std::make_shared<M>(tracker);
    read_attributes(tracker, M::type_name(), attributes, [&](const char* name, const char* value) {
        // The detour over Base_mesh makes the cast compile when M is Mesh, where it does not run.
        // For a convex mesh it simply leads back to the object's own type.
        if (std::is_same<M, Convex_mesh>::value && is(name, "convex_hull_of")) {
            static_cast<Convex_mesh&>(static_cast<Base_mesh&>(*mesh)).convex_hull_of = value;
            return true;
        }
        // An ordinary mesh takes any attribute without a message, whereas a convex mesh reports
        // every name but convex_hull_of.
        return std::is_same<M, Mesh>::value;
    });
    stack.push(mesh);
}

template <class M>
void mesh_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<M> mesh = take<M>(stack, tracker);
    if (!mesh)
        return;
    Geometry* geometry = parent<Geometry>(stack, tracker);
    if (!geometry)
        return;
    // A valid tag means that an earlier mesh of this geometry was stored. The second one is popped
    // by then, so returning here just drops it.
    if (geometry->object.is_valid()) {
        dae_log(tracker, DAE_WARNING, 14, "<geometry id=\"%s\"> holds more than one mesh; "
                "only the first is read.", geometry->get_id().c_str());
        return;
    }
    // Everything the object needs, the sources, vertices and primitive lists, was gathered in the
    // mesh by the finalizers of its children, so it can be built at the end tag and not before.
    Mesh_result result = create_object_from_mesh(*mesh);
    if (!result.object) {
        dae_log(tracker, DAE_ERROR, 15, "No object could be built for <geometry id=\"%s\">.",
                geometry->get_id().c_str());
        return;
    }
    // Seen by the camera and by reflected, refracted, shadow and final-gather rays, and
    // shadowed; the scene's options leave these to the objects.
    static const uint32_t flags[] = {1, 4, 6, 8, 9, 11};
    for (uint32_t id : flags)
        result.object->get_attributes().set_bool_attrib(id, true, true);
    // The object takes the geometry's id as its name in the database. That is how the url of a
    // geometry instance finds it, either at once or when the links are resolved.
    geometry->object = tracker.make_element_persistent(result.object, geometry->get_id(), 0);
    geometry->material_symbols = result.material_symbols;
    // The Geometry entry is gone when the materials are bound at the document's end, so the
    // symbols are kept in the tracker too, by geometry id. Their order matters: it is the order of
    // the object's material indexes.
    tracker.m_geometry_symbols[geometry->get_id()] = result.material_symbols;
}

void spline_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto spline = std::make_shared<Spline>(tracker);
    read_attributes(tracker, Spline::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (!is(name, "closed"))
                            return false;
                        // Any other text, such as "1", leaves the default in place. The true at
                        // the end counts it as a known attribute, so it is not reported.
                        if (is(value, "true"))
                            spline->closed = true;
                        else if (is(value, "false"))
                            spline->closed = false;
                        return true;
                    });
    stack.push(spline);
}

void spline_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    // Splines are read for their place in the document only; nothing is built from them.
    if (take<Spline>(stack, tracker))
        parent<Geometry>(stack, tracker);
}

void source_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // Sources of all these parents are pushed, so that their arrays and accessors find a proper
    // parent, although later just the sources of meshes are kept.
    static const char* const parents[] = {"morph", "animation", "mesh", "convex_mesh", "skin",
                                          "spline"};
    const std::string* top = top_type_name(stack);
    // Inside a sampler a source is plain text and no holder of numbers. Nothing is pushed and
    // nothing reported; the finalizer writes the text into the sampler.
    if (top && *top == "sampler2D")
        return;
    bool accepted = false;
    for (const char* name : parents)
        accepted = accepted || (top && *top == name);
    // The list holds no empty name, so an empty stack and a refused parent end here as well, shown
    // as (none).
    if (!accepted) {
        report_unexpected_element(tracker,
                                  "<morph>, <animation>, <mesh>, <convex_mesh>, <skin>, <spline>",
                                  top ? *top : std::string("(none)"));
        return;
    }
    auto source = std::make_shared<Source>(tracker);
    read_attributes(tracker, Source::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        return read_id_name(*source, name, value);
                    });
    stack.push(source);
}

void source_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    // This has to be asked first: the source of a sampler pushed nothing, so the sampler itself is
    // on top.
    if (Sampler2D* sampler = top_as<Sampler2D>(stack)) {
        sampler->source = text; // a sampler's <source> is the sid of its surface
        return;
    }
    const std::string* top = top_type_name(stack);
    if (!top || *top != Source::type_name())
        return; // refused by its handler, which reported it, or a sampler's text
    std::shared_ptr<Source> source = std::static_pointer_cast<Source>(stack.top());
    stack.pop();
    const std::string* name = top_type_name(stack);
    // Sources of meshes are kept, those of skins, morphs, animations and splines end here. The
    // source is moved rather than copied, since its arrays can be large and the popped entry is
    // not read again.
    if (name && (*name == Mesh::type_name() || *name == Convex_mesh::type_name()))
        static_cast<Base_mesh*>(stack.top().get())->sources.push_back(std::move(*source));
    (void)tracker;
}

void float_array_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto array = std::make_shared<Float_array>(tracker);
    read_attributes(tracker, Float_array::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "count"))
                            array->set_count(value);
                        else if (is(name, "digits"))
                            array->set_digits(value);
                        else if (is(name, "magnitude"))
                            array->set_magnitude(value);
                        else
                            return read_id_name(*array, name, value);
                        return true;
                    });
    stack.push(array);
}

void float_array_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    std::shared_ptr<Float_array> array = take<Float_array>(stack, tracker);
    if (!array)
        return;
    array->set_floats(text);
    // The array is ours alone once popped: its numbers move rather than copy.
    if (Source* source = parent<Source>(stack, tracker))
        source->float_arrays.push_back(std::move(*array));
}

void technique_common_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // One tag stands for four different things, and the parent tells which. The type made here
    // carries a kind, which technique_common_of compares later, so that an accessor cannot end up
    // in a light nor a perspective in a source.
    const std::string* top = top_type_name(stack);
    Element_ptr common;
    if (top && *top == Source::type_name())
        common = std::make_shared<Technique_common_source>(tracker);
    else if (top && *top == Bind_material::type_name())
        common = std::make_shared<Technique_common_bind_material>(tracker);
    else if (top && *top == Optics::type_name())
        common = std::make_shared<Technique_common_optics>(tracker);
    else if (top && *top == Light::type_name())
        common = std::make_shared<Technique_common_light>(tracker);
    if (!common) {
        report_unexpected_element(tracker, "<source>, <optics>, <light>, <bind_material>",
                                  top ? *top : std::string("(none)"));
        return;
    }
    stack.push(common);
}

void technique_common_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Technique_common> common = take<Technique_common>(stack, tracker);
    if (!common)
        return;
    // The kind names the class the handler made, so the casts restore the full type and the copy
    // includes the derived part. The children have been popped by now, and the entry on top is the
    // parent that the handler saw.
    if (common->get_kind() == Technique_common::SOURCE) {
        if (Source* source = top_as<Source>(stack))
            source->techniques.push_back(static_cast<Technique_common_source&>(*common));
    } else if (common->get_kind() == Technique_common::LIGHT) {
        if (Light* light = top_as<Light>(stack))
            light->techniques.push_back(static_cast<Technique_common_light&>(*common));
    } else if (common->get_kind() == Technique_common::OPTICS) {
        if (Optics* optics = top_as<Optics>(stack))
            optics->techniques.push_back(static_cast<Technique_common_optics&>(*common));
    } else if (common->get_kind() == Technique_common::BIND_MATERIAL) {
        if (Bind_material* bind = top_as<Bind_material>(stack))
            bind->techniques.push_back(static_cast<Technique_common_bind_material&>(*common));
    }
}

void accessor_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto accessor = std::make_shared<Accessor>(tracker);
    read_attributes(tracker, Accessor::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "count"))
                            accessor->count = unsigned(STRING::stoi(value));
                        else if (is(name, "offset"))
                            accessor->offset = unsigned(STRING::stoi(value));
                        else if (is(name, "stride"))
                            accessor->stride = unsigned(STRING::stoi(value));
                        else if (is(name, "source"))
                            accessor->source = value;
                        else
                            return false;
                        return true;
                    });
    stack.push(accessor);
}

void accessor_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Accessor> accessor = take<Accessor>(stack, tracker);
    if (!accessor)
        return;
    // Asking for the SOURCE kind refuses an accessor that stands in the common technique of a
    // camera or a light, though the type name on top would be the same.
    if (Technique_common* common = technique_common_of(stack, Technique_common::SOURCE))
        static_cast<Technique_common_source*>(common)->accessors.push_back(*accessor);
    else
        report_unexpected_element(tracker, "technique_common",
                                  top_type_name(stack) ? *top_type_name(stack) : "(none)");
}

void param_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto param = std::make_shared<Param>(tracker);
    read_attributes(tracker, Param::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "name"))
                            param->set_name(value);
                        else if (is(name, "sid"))
                            param->set_sid(value);
                        else if (is(name, "type"))
                            param->type = value;
                        else if (is(name, "semantic"))
                            param->semantic = value;
                        else if (is(name, "ref"))
                            ; // a reference to a parameter, read by effects only
                        else
                            return false;
                        return true;
                    });
    stack.push(param);
}

void param_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Param> param = take<Param>(stack, tracker);
    if (!param)
        return;
    // A param under any other parent is popped and dropped without a message.
    if (Accessor* accessor = top_as<Accessor>(stack))
        accessor->params.push_back(*param);
}

void input_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto input = std::make_shared<Input>(tracker);
    read_attributes(tracker, Input::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "offset"))
                            input->set_offset(value);
                        else if (is(name, "set"))
                            input->set_set(value);
                        else if (is(name, "semantic"))
                            input->semantic = value;
                        else if (is(name, "source"))
                            input->source = value;
                        else
                            return false;
                        return true;
                    });
    stack.push(input);
}

void input_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Input> input = take<Input>(stack, tracker);
    if (!input)
        return;
    // A mesh's vertices and its primitive lists both describe their data by inputs. The order of
    // the inputs is kept as the document has it.
    if (Vertices* vertices = top_as<Vertices>(stack))
        vertices->inputs.push_back(*input);
    else if (Geometric_primitives* list = top_primitives(stack))
        list->inputs.push_back(*input);
    // Inputs of skins, morphs, samplers and the like are not read.
}

void vertices_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // Both checks are silent because one of them fails in every good case. If neither fits,
    // nothing is pushed, and the call of take() in the finalizer reports the mismatch.
    if (!check_stack(stack, tracker, Mesh::type_name(), false) &&
        !check_stack(stack, tracker, Convex_mesh::type_name(), false))
        return;
    auto vertices = std::make_shared<Vertices>(tracker);
    read_attributes(tracker, Vertices::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        return read_id_name(*vertices, name, value);
                    });
    stack.push(vertices);
}

void vertices_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Vertices> vertices = take<Vertices>(stack, tracker);
    if (!vertices)
        return;
    const std::string* name = top_type_name(stack);
    // Both mesh types derive from Base_mesh, which owns the lists, so one cast serves for either
    // once the name has been compared.
    if (name && (*name == Mesh::type_name() || *name == Convex_mesh::type_name()))
        static_cast<Base_mesh*>(stack.top().get())->vertices.push_back(*vertices);
}

template <class P>
void primitives_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    auto list = std::make_shared<P>(tracker);
    read_attributes(tracker, P::type_name(), attributes, [&](const char* name, const char* value) {
        if (is(name, "name"))
            list->set_name(value);
        else if (is(name, "count"))
            list->set_count(value);
        else if (is(name, "material"))
            list->set_material(value);
        else
            return false;
        return true;
    });
    // Pushed without a look at the parent; the finalizer makes that check once the inputs and
    // indexes have been collected.
    stack.push(list);
}

template <class P>
void primitives_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<P> list = take<P>(stack, tracker);
    if (!list)
        return;
    // The list is passed on as a shared pointer and not copied through the base class, so a
    // polylist keeps its own type and with it the vertex counts. Under any other parent it is
    // reported and released here.
    const std::string* name = top_type_name(stack);
    if (name && (*name == Mesh::type_name() || *name == Convex_mesh::type_name()))
        static_cast<Base_mesh*>(stack.top().get())->add_primitives(list);
    else
        report_unexpected_element(tracker, "<mesh>, <convex_mesh>",
                                  name ? *name : std::string("(none)"));
}

// A p element pushes no entry, so the primitive list is on top. Each p adds its own run of
// indexes, as one list can hold several; outside a primitive list the text is ignored without a
// message.
void p_finalizer(Element_stack& stack, Scene_tracker&, const std::string& text)
{
    Geometric_primitives* list = top_primitives(stack);
    if (!list)
        return;
    Index_list values;
    tokenize_2_uint(text, values);
    list->add_p(values);
}

void vcount_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    // Only a polylist has vertex counts, so the exact type is asked for and not just any primitive
    // list; other parents are reported.
    Polylist* polylist = parent<Polylist>(stack, tracker);
    if (!polylist)
        return;
    Index_list values;
    tokenize_2_uint(text, values);
    // The vector is given away and not used again here, so large count lists need no second copy.
    polylist->swap_vcount(values);
}

// ---- scene graph --------------------------------------------------------------------------

// A name of its own for an element without id: the base numbered.
std::string element_name(const Scene_tracker& tracker, const std::string& id, const char* base)
{
    // An id is used as it stands, which lets urls find the element. The numbered name is for
    // elements that nothing can refer to.
    return id.empty() ? tracker.get_unique_inst_name(base, false) : id;
}

void visual_scene_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Visual_scene> scene = take<Visual_scene>(stack, tracker);
    if (!scene)
        return;
    // A visual scene becomes one group: the instances of its top nodes, followed by one instance
    // for each camera placed anywhere beneath them.
    auto* group = new GROUP::Group();
    for (DB::Tag tag : scene->nodes)
        group->attach(tag);
    DB::Tag first_camera;
    for (const auto& placement : scene->camera_placements) {
        // The placement leads from the camera's space to the scene's, while an instance stores the
        // opposite direction. Hence the inversion; where it fails, the matrix is set back, so that
        // no half-finished result of the inverter is stored.
        INSTANCE::Matrix4x4d inverse = placement.matrix;
        if (!qv::math::Matrix_inverter<double>::invert(inverse))
            inverse = placement.matrix;
        // A camera that was found is asked for its database name. For one of a later library the
        // name is derived from the url, so that the instance gets a sensible name before the
        // camera exists.
        const std::string camera_name = placement.camera.is_valid()
                                            ? tracker.get_name_by_tag(placement.camera)
                                            : tracker.retrieve_final_name(placement.url, true);
        const DB::Tag camera_inst = tracker.make_element_persistent(
            new INSTANCE::Instance(placement.camera, &inverse),
            tracker.get_unique_inst_name(camera_name, true), 0);
        // This instance was stored with an invalid camera tag. The link makes the tracker fill it
        // once all libraries have been read.
        if (!placement.camera.is_valid())
            tracker.add_pending_link(camera_inst, placement.url, Scene_tracker::LINK_CAMERA);
        group->attach(camera_inst);
        // The first camera in document order is stored beside the group and becomes the camera of
        // the import when this scene is the one shown.
        if (!first_camera.is_valid())
            first_camera = camera_inst;
    }
    // Stored under the scene's id, since collada_finalizer looks for exactly that name when it
    // follows the url of the scene.
    const DB::Tag tag = tracker.make_element_persistent(
        group, element_name(tracker, scene->get_id(), "visual_scene"), 0);
    if (Library_visual_scenes* library = parent<Library_visual_scenes>(stack, tracker)) {
        if (!tag.is_valid())
            dae_log(tracker, DAE_ERROR, 13, "We cannot store an invalid scene");
        else
            library->visual_scenes.emplace_back(tag, first_camera);
    }
}

void node_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    const std::string* top = top_type_name(stack);
    // Nodes nest, so a node is a valid parent of itself. The null test covers the empty stack and
    // a refused parent before the name is read.
    if (!top || (*top != Node::type_name() && *top != Visual_scene::type_name() &&
                 *top != Library_nodes::type_name())) {
        report_unexpected_element(tracker, "<node>, <visual_scene>, <library_nodes>",
                                  top ? *top : std::string("(none)"));
        return;
    }
    auto node = std::make_shared<Node>(tracker);
    read_attributes(tracker, Node::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        // The joint flag is set for JOINT alone; any other type counts as an
                        // ordinary node and gives no message. The id and name are left to the
                        // common reader at the end.
                        if (is(name, "sid"))
                            node->sid = value;
                        else if (is(name, "type"))
                            node->joint = is(value, "JOINT");
                        else if (is(name, "layer"))
                            node->layer = value;
                        else
                            return read_id_name(*node, name, value);
                        return true;
                    });
    stack.push(node);
}

void node_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Node> node = take<Node>(stack, tracker);
    if (!node)
        return;
    // A node makes two elements: a group of its content and an instance of that group with the
    // node's transform. For the id "arm" the instance is called "arm" and the group gets a unique
    // name built from "arm_group", which leaves the id free for the instance.
    auto* group = new GROUP::Group();
    for (DB::Tag tag : node->geometry_instances)
        group->attach(tag);
    for (DB::Tag tag : node->lights)
        group->attach(tag);
    for (DB::Tag tag : node->children)
        group->attach(tag);
    const std::string name = element_name(tracker, node->get_id(), "node");
    const DB::Tag group_tag =
        tracker.make_element_persistent(group, tracker.get_unique_inst_name(name + "_group", false), 0);
    // Instances hold the inverse: the transform from the parent's space into the node's.
    INSTANCE::Matrix4x4d inverse = node->matrix;
    // A matrix scaled to zero along an axis, for one, has no inverse. The node then stays in the
    // scene with its matrix as read, and the warning names it.
    if (!qv::math::Matrix_inverter<double>::invert(inverse)) {
        dae_log(tracker, DAE_WARNING, 39, "The transform of <node id=\"%s\"> cannot be inverted.",
                node->get_id().c_str());
        inverse = node->matrix;
    }
    auto* instance = new INSTANCE::Instance(group_tag, &inverse);
    // The node's id names its instance, so that <instance_node> places it with its transform.
    const DB::Tag instance_tag = tracker.make_element_persistent(instance, name, 0);
    // Cameras move up with their placement in the parent's space: camera space, then each
    // node's space outwards.
    for (auto& placement : node->camera_placements)
        placement.matrix = placement.matrix * node->matrix;
    // The type on top decides where the finished instance goes. A parent node takes the camera
    // placements too and multiplies them by its own matrix when it ends; the scene is the last
    // stop and makes the camera instances.
    if (Node* parent_node = top_as<Node>(stack)) {
        parent_node->children.push_back(instance_tag);
        for (const auto& placement : node->camera_placements)
            parent_node->camera_placements.push_back(placement);
    } else if (Visual_scene* scene = top_as<Visual_scene>(stack)) {
        // The flag tells whether this very node holds lights; those of nested nodes do not count,
        // since they sit in the children's groups.
        scene->add_node(instance_tag, !node->lights.empty());
        for (const auto& placement : node->camera_placements)
            scene->camera_placements.push_back(placement);
    }
    else if (Library_nodes* library = top_as<Library_nodes>(stack))
        library->items.push_back(instance_tag);
}

void node_child_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // Transform elements push nothing, so their finalizers find the node on top. They run in
    // document order, and this order must be kept because translations, rotations and scalings do
    // not commute.
    check_stack(stack, tracker, Node::type_name(), true);
}

// Exactly `n` floats of the text, false otherwise.
bool read_floats(const Scene_tracker& tracker, const std::string& text, size_t n,
                 const char* element, std::vector<float>& out)
{
    tokenize_2_floats(text, out);
    // The callers index the vector without a further test, so any other count has to end here. Too
    // many numbers are refused like too few: a matrix of 17 numbers is left out as a whole.
    if (out.size() != n) {
        dae_log(tracker, DAE_ERROR, 37, "A <%s> needs %zu numbers, not %zu; it is left out.",
                element, n, out.size());
        return false;
    }
    return true;
}

void matrix_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    Node* node = parent<Node>(stack, tracker);
    std::vector<float> values;
    // Nothing is parsed without a node. After this line the 16 numbers indexed below are sure to
    // exist.
    if (!node || !read_floats(tracker, text, 16, "matrix", values))
        return;
    // Written row after row for column vectors; transposed into the row form.
    Matrix4d m;
    // For r = 0 and c = 3 the number at index 3, the x part of the translation, goes to m(3, 0).
    // Indexes 3, 7 and 11 thus end up in the last row, where the row form has its translation.
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c)
            m(c, r) = double(values[4 * r + c]);
    node->add_transform(m);
}

void translate_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    Node* node = parent<Node>(stack, tracker);
    std::vector<float> v;
    // The node is tested first, so a misplaced element gives the message about its parent but none
    // about its numbers.
    if (node && read_floats(tracker, text, 3, "translate", v))
        node->add_translate(v[0], v[1], v[2]);
}

void rotate_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    Node* node = parent<Node>(stack, tracker);
    std::vector<float> v;
    // COLLADA writes the axis in the first three numbers and the angle in degrees in the fourth;
    // they are passed on in that order.
    if (node && read_floats(tracker, text, 4, "rotate", v))
        node->add_rotate(v[0], v[1], v[2], v[3]);
}

void scale_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    Node* node = parent<Node>(stack, tracker);
    std::vector<float> v;
    if (node && read_floats(tracker, text, 3, "scale", v))
        node->add_scale(v[0], v[1], v[2]);
}

template <class I>
void instance_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // Serves the instance elements that differ in nothing but the meaning of their url. The parent
    // is not checked here; the finalizer that belongs to the type does it after popping.
    auto instance = std::make_shared<I>(tracker);
    read_attributes(tracker, I::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "url"))
                            instance->set_url(value);
                        else if (is(name, "sid"))
                            instance->set_sid(value);
                        else if (is(name, "name"))
                            instance->set_name(value);
                        else
                            return false;
                        return true;
                    });
    stack.push(instance);
}

void instance_geometry_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Instance_geometry> instance = take<Instance_geometry>(stack, tracker);
    if (!instance)
        return;
    Node* node = parent<Node>(stack, tracker);
    if (!node)
        return;
    // An invalid tag is no error: the geometry may stand in a library further down the document.
    const DB::Tag object = tracker.get_tag_by_name(instance->get_url(), false);
    // A valid tag of another class means that the name belongs to something else, and no later
    // library would change that. The instance is dropped before anything is stored.
    if (object.is_valid() && !is_object_tag(tracker.get_transaction(), object)) {
        dae_log(tracker, DAE_WARNING, 34, "\"%s\" names no geometry; its instance is left out.",
                instance->get_url().c_str());
        return;
    }
    // Every use of a geometry gets an instance of its own, even while the object is unknown,
    // because the materials are bound to the instance and can differ from use to use.
    auto* element = new INSTANCE::Instance(object);
    const DB::Tag tag = tracker.make_element_persistent(
        element, tracker.get_unique_inst_name(instance->get_url(), false), 0);
    if (!object.is_valid())
        tracker.add_pending_link(tag, instance->get_url(), Scene_tracker::LINK_GEOMETRY);
    node->geometry_instances.push_back(tag);
    // Materials may come later than this node, so the symbols and targets are only noted, together
    // with the instance that will receive them. The binding is recorded even without pairs, as
    // finalize_materials then takes the symbols themselves for material names.
    Scene_tracker::Material_binding binding{tag, instance->get_url(), {}};
    for (const Bind_material& bind : instance->bind_materials)
        for (const Technique_common_bind_material& common : bind.techniques)
            for (const Instance_material& material : common.instance_materials)
                binding.pairs.emplace_back(material.symbol, material.target);
    tracker.m_material_bindings.push_back(binding);
}

void instance_node_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Instance_node> instance = take<Instance_node>(stack, tracker);
    if (!instance)
        return;
    Node* node = parent<Node>(stack, tracker);
    if (!node)
        return;
    const DB::Tag target = tracker.get_tag_by_name(instance->get_url(), false);
    // A node was stored as an instance with its transform, so the tag can be attached as it is.
    // Several references to one node share that element.
    if (is_node_tag(tracker.get_transaction(), target)) {
        node->children.push_back(target);
        return;
    }
    // The name is taken by an element that is no node. Waiting for the document's end would not
    // help, so the reference is dropped now.
    if (target.is_valid()) {
        dae_log(tracker, DAE_WARNING, 34, "\"%s\" names no node; its instance is left out.",
                instance->get_url().c_str());
        return;
    }
    // A node of a later library: placed when the document ends.
    const DB::Tag tag = tracker.make_element_persistent(
        new INSTANCE::Instance(), tracker.get_unique_inst_name(instance->get_url(), false), 0);
    // The empty instance holds the place among the children, and the link names what it has to
    // show.
    tracker.add_pending_link(tag, instance->get_url(), Scene_tracker::LINK_NODE);
    node->children.push_back(tag);
}

template <class I>
void instance_dropped_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    take<I>(stack, tracker);
}

void scene_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    if (check_stack(stack, tracker, Collada::type_name(), true))
        stack.push(std::make_shared<Scene>(tracker));
}

void scene_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Scene> scene = take<Scene>(stack, tracker);
    if (!scene)
        return;
    Collada* root = parent<Collada>(stack, tracker);
    if (!root)
        return;
    // The first scene stays. The second has been popped already, so the stack is in order and the
    // document can be read on.
    if (!root->scenes.empty()) {
        dae_log(tracker, DAE_ERROR, 5,
                "You try to insert a Scene into a non-empty set - there can be only one scene.");
        return;
    }
    root->scenes.push_back(*scene);
}

void instance_visual_scene_finalizer(Element_stack& stack, Scene_tracker& tracker,
                                     const std::string&)
{
    std::shared_ptr<Instance_visual_scene> instance = take<Instance_visual_scene>(stack, tracker);
    if (!instance)
        return;
    // Just the url is kept; the root's finalizer turns it into the name of the group to show. A
    // second visual scene reference in the same scene replaces the first.
    if (Scene* scene = parent<Scene>(stack, tracker))
        scene->instance_visual_scene = instance->get_url();
}

void instance_physics_scene_finalizer(Element_stack& stack, Scene_tracker& tracker,
                                      const std::string&)
{
    std::shared_ptr<Instance_physics_scene> instance =
        take<Instance_physics_scene>(stack, tracker);
    if (!instance)
        return;
    if (Scene* scene = parent<Scene>(stack, tracker))
        scene->physics_scenes.push_back(*instance);
}

void bind_material_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // Pushed under any parent, so that the common technique inside is accepted. Whether somebody
    // wants the binding is decided at its end.
    stack.push(std::make_shared<Bind_material>(tracker));
}

void bind_material_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Bind_material> bind = take<Bind_material>(stack, tracker);
    if (!bind)
        return;
    // Bindings are wanted by geometry instances alone and are dropped quietly elsewhere.
    if (Instance_geometry* instance = top_as<Instance_geometry>(stack))
        instance->bind_materials.push_back(*bind);
}

void instance_material_handler(Element_stack& stack, Scene_tracker& tracker,
                               const char** attributes)
{
    auto instance = std::make_shared<Instance_material>(tracker);
    read_attributes(tracker, Instance_material::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        // The symbol is the material name used by the primitive lists of a mesh,
                        // the target the url of the material that takes its place. The url is
                        // stored with its leading "#", which finalize_materials removes.
                        if (is(name, "symbol"))
                            instance->symbol = value;
                        else if (is(name, "target"))
                            instance->target = value;
                        else if (is(name, "sid"))
                            instance->set_sid(value);
                        else if (is(name, "name"))
                            instance->set_name(value);
                        else
                            return false;
                        return true;
                    });
    stack.push(instance);
}

void instance_material_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Instance_material> instance = take<Instance_material>(stack, tracker);
    if (!instance)
        return;
    if (Technique_common* common = technique_common_of(stack, Technique_common::BIND_MATERIAL))
        static_cast<Technique_common_bind_material*>(common)->instance_materials.push_back(
            *instance);
    else
        report_unexpected_element(tracker, "technique_common",
                                  top_type_name(stack) ? *top_type_name(stack) : "(none)");
}

void extra_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // An extra may stand nearly anywhere, so it is pushed without a check and its techniques have
    // a parent. What becomes of them is settled by extra_finalizer.
    auto extra = std::make_shared<Extra>(tracker);
    read_attributes(tracker, Extra::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "type")) {
                            extra->type = value;
                            return true;
                        }
                        return read_id_name(*extra, name, value);
                    });
    stack.push(extra);
}

void extra_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Extra> extra = take<Extra>(stack, tracker);
    if (!extra)
        return;
    // The root keeps the whole extra, the others just take over its technique data. NaN marks a
    // bump without an amount, so the first amount found is kept and later ones fail the test.
    // Under other parents the extra is dropped.
    if (Collada* root = top_as<Collada>(stack))
        root->add_extra(*extra);
    else if (Light* light = top_as<Light>(stack))
        // Extension data of a light, such as its intensity, lives in the techniques of its
        // extras; so do an effect technique's levels and bumps, and a bump's amount.
        light->cores.insert(light->cores.end(), extra->cores.begin(), extra->cores.end());
    else if (Technique_fx* technique = top_as<Technique_fx>(stack))
        technique->cores.insert(technique->cores.end(), extra->cores.begin(), extra->cores.end());
    else if (Bump* bump = top_as<Bump>(stack))
        for (const Technique_core& core : extra->cores)
            for (const auto& entry : core.data)
                if (entry.first == Amount::type_name() && std::isnan(bump->amount))
                    bump->amount = entry.second;
}

// A technique always pushes one entry, an empty one when its parent takes none, so that its
// finalizer pops exactly what it pushed.
void technique_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // Directly in the common profile a technique describes the shading of an effect. In other
    // places it carries the extension data of some program, which needs a different entry type.
    if (top_as<Profile_COMMON>(stack)) {
        auto technique = std::make_shared<Technique_fx>(tracker);
        read_attributes(tracker, Technique_fx::type_name(), attributes,
                        [&](const char* name, const char* value) {
                            if (is(name, "id"))
                                technique->set_id(value);
                            else if (is(name, "sid"))
                                technique->set_sid(value);
                            else
                                return false;
                            return true;
                        });
        stack.push(technique);
        return;
    }
    // The empty entry has no type name, so elements inside it are refused, and the finalizer can
    // tell it from a technique of its own kind.
    if (!check_for_technique_core(stack)) {
        stack.push(Element_ptr());
        return;
    }
    auto technique = std::make_shared<Technique_core>(tracker);
    read_attributes(tracker, Technique_core::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (is(name, "profile")) {
                            technique->profile = value;
                            return true;
                        }
                        // Writers often put a namespace on such a technique; it is accepted but
                        // not kept.
                        return is(name, "xmlns");
                    });
    stack.push(technique);
}

void technique_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    if (stack.empty())
        return;
    // The handler pushed one of three things, and the top shows which: a shading technique,
    // extension data or an empty entry. The cases are told apart in that order.
    if (stack.top() && stack.top()->get_type_name() == Technique_fx::type_name()) {
        std::shared_ptr<Technique_fx> technique =
            std::static_pointer_cast<Technique_fx>(stack.top());
        stack.pop();
        // The technique is popped before its shader is made. What technique_shader still needs
        // from the stack, the enclosing profile and the root, lies beneath and is searched for
        // there.
        if (technique->model)
            technique->shader = technique_shader(stack, tracker, *technique);
        // The first technique with a valid shader sets the profile's shader. One whose declaration
        // could not be had leaves the place open for the next.
        if (Profile_COMMON* profile = top_as<Profile_COMMON>(stack))
            if (!profile->shader.is_valid())
                profile->shader = technique->shader;
        return;
    }
    // A typed entry of another kind belongs to some other element. Popping it would rob that
    // element of its own end, so it is reported and left alone.
    if (stack.top() && stack.top()->get_type_name() != Technique_core::type_name()) {
        report_unexpected_element(tracker, Technique_core::type_name(),
                                  stack.top()->get_type_name());
        return;
    }
    if (stack.top()) {
        std::shared_ptr<Technique_core> technique =
            std::static_pointer_cast<Technique_core>(stack.top());
        stack.pop();
        // The two lists of an extra grow together: the profile at an index belongs to the
        // technique data at the same index. A light that holds a technique directly takes the data
        // without the profile list.
        if (Extra* extra = top_as<Extra>(stack)) {
            extra->profiles.push_back(technique->profile);
            extra->cores.push_back(*technique);
        } else if (Light* light = top_as<Light>(stack)) {
            light->cores.push_back(*technique);
        }
        return;
    }
    // What is left is the empty entry pushed for a parent that takes no technique.
    stack.pop();
}


// ---- cameras ------------------------------------------------------------------------------

void camera_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Camera> camera = take<Camera>(stack, tracker);
    if (!camera)
        return;
    Library_cameras* library = parent<Library_cameras>(stack, tracker);
    if (!library)
        return;
    // Asked for at the end tag, since the optics and their values have to be complete before a
    // field of view can be derived from them.
    const Camera_settings settings = camera->settings();
    if (settings.fallback)
        dae_log(tracker, DAE_WARNING, 40,
                "<camera id=\"%s\"> has no usable field of view; a camera of aperture 2 and "
                "aspect 1 takes its place.",
                camera->get_id().c_str());
    auto* scene_camera = new CAMERA::Camera();
    scene_camera->set_orthographic(settings.orthographic);
    // With the focal length fixed at 1, the aperture alone has to express the field of view;
    // whoever changes one of the two must change the other as well.
    scene_camera->set_focal(1.f);
    scene_camera->set_aperture(settings.aperture);
    scene_camera->set_aspect(settings.aspect);
    scene_camera->set_clip_min(settings.clip_min);
    scene_camera->set_clip_max(settings.clip_max);
    scene_camera->set_resolution_x(settings.resolution_x);
    scene_camera->set_resolution_y(settings.resolution_y);
    scene_camera->set_frame(1);
    // The id becomes the database name, so that a camera instance finds the camera by its url. A
    // camera without an id gets a numbered name and cannot be referred to.
    library->items.push_back(tracker.make_element_persistent(
        scene_camera, element_name(tracker, camera->get_id(), "camera"), 0));
}

void optics_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // The optics element is needed as an entry of its own because the common technique inside it
    // recognises its kind by this parent.
    if (check_stack(stack, tracker, Camera::type_name(), true))
        stack.push(std::make_shared<Optics>(tracker));
}

void optics_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Optics> optics = take<Optics>(stack, tracker);
    // The dangling else is no concern here, as neither condition has one: a missing optics ends
    // silently after the report of take(), a wrong parent is reported by parent().
    if (optics)
        if (Camera* camera = parent<Camera>(stack, tracker))
            camera->optics.push_back(*optics);
}

template <class V>
void projection_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    if (!technique_common_of(stack, Technique_common::OPTICS)) {
        // In the extension data of some program an element of this name may follow other rules, so
        // it is skipped there without a message. Anywhere else the wrong place is reported.
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, "technique_common",
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    stack.push(std::make_shared<V>(tracker));
}

template <class V, std::vector<V> Technique_common_optics::*list>
void projection_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    const std::string* top = top_type_name(stack);
    if (!top || *top != V::type_name())
        return; // refused by the handler
    std::shared_ptr<V> view = std::static_pointer_cast<V>(stack.top());
    stack.pop();
    // The member pointer picks the list of perspective or of orthographic views. The view is
    // copied with the values its children have stored in it.
    if (Technique_common* common = technique_common_of(stack, Technique_common::OPTICS))
        (static_cast<Technique_common_optics*>(common)->*list).push_back(*view);
    (void)tracker;
}

template <class T>
void value_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // Pushes a holder for a single number and reads nothing but its sid. The number arrives later,
    // either as the element's text or, for the parameters of a shading model, through a float
    // element inside.
    auto value = std::make_shared<T>(tracker);
    read_attributes(tracker, T::type_name(), attributes, [&](const char* name, const char* text) {
        if (!is(name, "sid"))
            return false;
        value->set_sid(text);
        return true;
    });
    stack.push(value);
}

// Which projection values go where, and the number of the message for a wrong parent.
enum Value_slot { SLOT_X, SLOT_Y, SLOT_ASPECT, SLOT_NEAR, SLOT_FAR };

// Each table row fixes three things at compile time: the element type, the field its number goes
// to and the message number for a wrong parent. For xfov these are Xfov, the x list and 25.
template <class T, Value_slot slot, int number>
void value_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    std::shared_ptr<T> value = take<T>(stack, tracker);
    if (!value)
        return;
    value->set_value(STRING::stof(text));
    const std::string* top = top_type_name(stack);
    const bool perspective = top && *top == Perspective::type_name();
    const bool orthographic = top && *top == Orthographic::type_name();
    // Angles belong to a perspective view, magnifications to an orthographic one, and the aspect
    // ratio and clip distances to either. An xmag inside a perspective thus fails the test and is
    // reported under number 26.
    const bool fits = (slot == SLOT_X || slot == SLOT_Y)
                          ? (std::is_same<T, Xfov>::value || std::is_same<T, Yfov>::value
                                 ? perspective
                                 : orthographic)
                          : (perspective || orthographic);
    if (!fits) {
        // Extension data may use these names in its own structure, so there the value is dropped
        // without a message.
        if (!is_inside(stack, Technique_core::type_name()))
            dae_log(tracker, DAE_ERROR, number,
                    "Element \"%s\" cannot be the parent of a <%s> (yet?).",
                    top ? top->c_str() : "(none)", T::type_name().c_str());
        return;
    }
    // Both kinds of view derive from Field_of_view, and the test above has admitted no other
    // parent, so one cast serves both.
    Field_of_view& view = *static_cast<Field_of_view*>(stack.top().get());
    // Angles, magnifications and aspect ratios are appended, so a repeated element leaves two
    // values in the list. The clip distances are single fields, where a second element replaces
    // the first.
    switch (slot) {
    case SLOT_X:
        view.x.push_back(value->get_value());
        break;
    case SLOT_Y:
        view.y.push_back(value->get_value());
        break;
    case SLOT_ASPECT:
        view.aspect_ratio.push_back(value->get_value());
        break;
    case SLOT_NEAR:
        view.znear = value->get_value();
        break;
    case SLOT_FAR:
        view.zfar = value->get_value();
        break;
    }
}

void instance_camera_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Instance_camera> instance = take<Instance_camera>(stack, tracker);
    if (!instance)
        return;
    Node* node = parent<Node>(stack, tracker);
    if (!node)
        return;
    // The class is tested only for a valid tag. An invalid one means that the camera has not been
    // read yet, and its placement is kept with the url.
    const DB::Tag camera = tracker.get_tag_by_name(instance->get_url(), false);
    if (camera.is_valid() &&
        tracker.get_transaction()->get_class_id(camera) != +CAMERA::Camera::CLASS_ID) {
        dae_log(tracker, DAE_WARNING, 34, "\"%s\" names no camera; its instance is left out.",
                instance->get_url().c_str());
        return;
    }
    // A camera not seen yet is looked up again when the document ends.
    node->cameras.push_back(camera);
    // The matrix starts as the identity. This node and then each enclosing one multiply theirs on
    // the right when they end, so a camera two levels deep gets identity * inner * outer.
    node->camera_placements.push_back(
        Camera_placement{camera, instance->get_url(), Matrix4d::identity()});
}

// ---- lights -------------------------------------------------------------------------------

// A shader instance of the light declaration of the given colour; 0 when the declaration
// cannot be had (no "kvd" reader, or it cannot read the file).
DB::Tag create_light_shader(const Scene_tracker& tracker, const float rgba[4])
{
    static const char* const declaration = "collada_soft_light";
    // Once the declaration has been read it is found right here, and the reader is not called
    // again. After a failed attempt the next light tries anew.
    DB::Tag decl = tracker.get_tag_by_name(declaration, true);
    if (!decl.is_valid() && Impdae_module_impl::s_module_ptr) {
        if (IMPEXP::Reader_callback* kvd = Impdae_module_impl::s_module_ptr->get_parser_cb("kvd")) {
            // The reader stores the declaration in the same transaction, which is why it can be
            // looked up by name straight afterwards.
            kvd->handle(tracker.get_transaction(), "collada_soft_light.kvd", DB::Tag());
            decl = tracker.get_tag_by_name(declaration, true);
        }
    }
    // Another element could bear the declaration's name. Its class is compared so that the typed
    // tag below refers to nothing but a function declaration.
    if (!decl.is_valid() ||
        tracker.get_transaction()->get_class_id(decl) != +FUNCDECL::Function_decl::CLASS_ID)
        return DB::Tag();
    auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
    // One value of colour type, which is four floats; the copy below fills red, green, blue and
    // alpha at once, so the caller must supply all four.
    auto* color = new ATTR::Attribute(ATTR::TYPE_COLOR, "color", 1, 1);
    std::memcpy(color->set_values(0), rgba, 4 * sizeof(float));
    function->get_input().attach(ATTR::Attribute_ptr(color));
    // Lights have different colours, so each gets an instance of its own under a numbered name,
    // while the declaration is shared.
    return tracker.make_element_persistent(
        function, tracker.get_unique_inst_name(declaration, false), 0);
}

void light_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Light> light = take<Light>(stack, tracker);
    if (!light)
        return;
    Library_lights* library = parent<Library_lights>(stack, tracker);
    if (!library)
        return;
    // A light normally has one kind in its common technique. Null is possible, for a light without
    // any, and is allowed for in the rest of the function.
    const Color_core_holder* kind = light->first_kind();
    if (kind && kind->get_type_name() == Ambient_core::type_name()) {
        // Ambient light is no light of the scene: it only adds to the ambient term.
        for (int i = 0; i < 3; ++i)
            library->ambient_light[i] += kind->color.values[i];
        // No element is stored for this light. Its name is noted so that instance_light_finalizer
        // can pass over its placements, and the return skips the flag that would hold back the
        // default light.
        tracker.m_ambient_lights.insert(tracker.retrieve_final_name(light->get_id(), true));
        return;
    }
    auto* scene_light = new LIGHT::Light();
    scene_light->get_attributes().set_bool_attrib(8, true, true); // casts shadows
    // Point is set first and also serves a light without a kind; directional and spot lights
    // replace it below.
    scene_light->set_type(LIGHT::POINT);
    if (kind && kind->get_type_name() == Directional::type_name())
        scene_light->set_type(LIGHT::INFINITE);
    if (kind && kind->get_type_name() == Spot::type_name()) {
        scene_light->set_type(LIGHT::SPOT);
        // The spread is the cosine of half the cone angle. The angle is in degrees and 0.017453292
        // is pi / 180, so a falloff angle of 90 gives the cosine of 45 degrees, about 0.707.
        scene_light->set_spread(std::cos(kind->falloff_angle * 0.5f * 0.017453292f));
    }
    // The intensity comes from the light's extension data, which its extras and techniques have
    // delivered by now; it is one more reason to build the light at its end tag.
    const float intensity = light->find_intensity();
    // Black unless the kind supplies a colour. Intensity 2 and the colour (0.5, 0.25, 1) give (1,
    // 0.5, 2): nothing is clamped, and the alpha of 1 is not scaled.
    float rgba[4] = {0.f, 0.f, 0.f, 1.f};
    if (kind)
        for (int i = 0; i < 3; ++i)
            rgba[i] = intensity * kind->color.values[i];
    const DB::Tag shader = create_light_shader(tracker, rgba);
    // Without the declaration the light is stored all the same, just with no shader attached.
    if (shader.is_valid())
        scene_light->edit_light_shader().attach(shader);
    library->items.push_back(tracker.make_element_persistent(
        scene_light, element_name(tracker, light->get_id(), "light"), 0));
    // Any light that became an element counts, whether or not a node places it, and keeps the
    // default light out of the scene.
    tracker.m_light_seen = true;
}

template <class K, std::vector<K> Technique_common_light::*list>
void light_kind_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    if (!technique_common_of(stack, Technique_common::LIGHT)) {
        // The extension technique of a light may hold elements with these names as well. They are
        // skipped there without a message, and nothing is pushed for them.
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, "technique_common",
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    stack.push(std::make_shared<K>(tracker));
}

template <class K, std::vector<K> Technique_common_light::*list>
void light_kind_finalizer(Element_stack& stack, Scene_tracker&, const std::string&)
{
    const std::string* top = top_type_name(stack);
    if (!top || *top != K::type_name())
        return; // refused by the handler
    std::shared_ptr<K> kind = std::static_pointer_cast<K>(stack.top());
    stack.pop();
    // The colour and the attenuations were written into the kind while it was on top, so the copy
    // that goes to the technique is complete.
    if (Technique_common* common = technique_common_of(stack, Technique_common::LIGHT))
        (static_cast<Technique_common_light*>(common)->*list).push_back(*kind);
}

// The four kinds share the base class that holds the colour and the attenuations. The names are
// compared first because the cast to it is unchecked.
Color_core_holder* top_light_kind(const Element_stack& stack)
{
    const std::string* top = top_type_name(stack);
    if (top && (*top == Ambient_core::type_name() || *top == Directional::type_name() ||
                *top == Point::type_name() || *top == Spot::type_name()))
        return static_cast<Color_core_holder*>(stack.top().get());
    return nullptr;
}

void color_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // A color element stands either in a parameter of an effect or in a kind of light. The two
    // need different entry types, and the parent on top decides.
    if (top_color_parameter(stack)) {
        auto color = std::make_shared<Color_fx>(tracker);
        read_attributes(tracker, Color_fx::type_name(), attributes,
                        [&](const char* name, const char* value) {
                            if (!is(name, "sid"))
                                return false;
                            color->set_sid(value);
                            return true;
                        });
        stack.push(color);
        return;
    }
    // A colour inside a colour, or anywhere else, is refused.
    if (!top_light_kind(stack)) {
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, "<ambient>, <directional>, <point>, <spot>",
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    // Reached for the four kinds of light alone, as the branches above have dealt with every other
    // parent.
    auto color = std::make_shared<Color_core>(tracker);
    read_attributes(tracker, Color_core::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (!is(name, "sid"))
                            return false;
                        color->set_sid(value);
                        return true;
                    });
    stack.push(color);
}

void color_finalizer(Element_stack& stack, Scene_tracker&, const std::string& text)
{
    // The type name on top tells which of the two entries the handler pushed. With neither of them
    // the colour was refused, and popping would hit its parent.
    const std::string* top = top_type_name(stack);
    if (top && *top == Color_fx::type_name()) {
        std::shared_ptr<Color_fx> color = std::static_pointer_cast<Color_fx>(stack.top());
        stack.pop();
        color->set_values(text);
        // Popping first brings the parameter to the top again. Its kind is overwritten here as it
        // is in texture_handler, so the last of several colours and textures in one parameter
        // decides.
        if (Common_color_or_texture_type* value = top_color_parameter(stack)) {
            value->kind = Common_color_or_texture_type::COLOR;
            value->color = *color;
        }
        return;
    }
    if (!top || *top != Color_core::type_name())
        return;
    std::shared_ptr<Color_core> color = std::static_pointer_cast<Color_core>(stack.top());
    stack.pop();
    // The four numbers are parsed from the element's text, which is complete only at the end tag.
    color->set_values(text);
    if (Color_core_holder* kind = top_light_kind(stack))
        kind->color = *color;
}

// Names the field of a light kind that a value goes to. It is a template argument of
// light_value_finalizer, so each table row has its target fixed at compile time.
enum Light_slot { SLOT_CONSTANT, SLOT_LINEAR, SLOT_QUADRATIC, SLOT_FALLOFF, SLOT_EXPONENT };

// Attenuations go to a point or a spot, the falloff to a spot; elsewhere they are dropped.
template <class T, Light_slot slot>
void light_value_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    std::shared_ptr<T> value = take<T>(stack, tracker);
    if (!value)
        return;
    value->set_value(STRING::stof(text));
    const std::string* top = top_type_name(stack);
    const bool spot = top && *top == Spot::type_name();
    const bool point = top && *top == Point::type_name();
    // A spot takes all five values, a point all but the falloff angle and exponent. Ambient and
    // directional lights get neither attenuation nor falloff, and their values vanish here without
    // a message.
    if (!(spot || (point && slot != SLOT_FALLOFF && slot != SLOT_EXPONENT)))
        return;
    Color_core_holder& kind = *static_cast<Color_core_holder*>(stack.top().get());
    switch (slot) {
    case SLOT_CONSTANT:
        kind.constant_attenuation = value->get_value();
        break;
    case SLOT_LINEAR:
        kind.linear_attenuation = value->get_value();
        break;
    case SLOT_QUADRATIC:
        kind.quadratic_attenuation = value->get_value();
        break;
    case SLOT_FALLOFF:
        kind.falloff_angle = value->get_value();
        break;
    case SLOT_EXPONENT:
        kind.falloff_exponent = value->get_value();
        break;
    }
}

void intensity_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    std::shared_ptr<Intensity> value = take<Intensity>(stack, tracker);
    if (!value)
        return;
    value->set_value(STRING::stof(text));
    // The value is filed under its type name in the technique. From there it travels with the
    // technique's data to the light, either directly or through an extra.
    if (Technique_core* core = top_as<Technique_core>(stack))
        core->data.emplace_back(Intensity::type_name(), value->get_value());
    else
        dae_log(tracker, DAE_ERROR, 28, "Element \"%s\" cannot be the parent of a <%s> (yet?).",
                top_type_name(stack) ? top_type_name(stack)->c_str() : "(none)",
                Intensity::type_name().c_str());
}

void instance_light_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Instance_light> instance = take<Instance_light>(stack, tracker);
    if (!instance)
        return;
    Node* node = parent<Node>(stack, tracker);
    if (!node)
        return;
    const std::string name = tracker.retrieve_final_name(instance->get_url(), true);
    // This test has to come before the lookup. An ambient light was not stored, so its tag would
    // be invalid, and it would be taken for a light of a later library and given a link that
    // nothing can fill.
    if (tracker.m_ambient_lights.count(name))
        return;
    const DB::Tag light = tracker.get_tag_by_name(instance->get_url(), false);
    if (light.is_valid() &&
        tracker.get_transaction()->get_class_id(light) != +LIGHT::Light::CLASS_ID) {
        dae_log(tracker, DAE_WARNING, 34, "\"%s\" names no light; its instance is left out.",
                instance->get_url().c_str());
        return;
    }
    if (light.is_valid()) {
        // The light itself is attached, without an instance around it: the transform comes from
        // the instance of the node's group.
        node->lights.push_back(light);
        return;
    }
    // A light of a later library: an instance of it, filled when the document ends.
    const DB::Tag placeholder = tracker.make_element_persistent(
        new INSTANCE::Instance(), tracker.get_unique_inst_name(instance->get_url(), false), 0);
    tracker.add_pending_link(placeholder, instance->get_url(), Scene_tracker::LINK_LIGHT);
    node->lights.push_back(placeholder);
}

// A scene of a document without any light gets one: white, from (1, 1, 1) towards the
// origin.
void add_missing_light(Scene_tracker& tracker, DB::Tag root_group)
{
    // The colour and the place of this light do not depend on the document, so a scene looks the
    // same on each import. It is attached to the root group and so lies in the space of the scene.
    auto* light = new LIGHT::Light();
    light->set_type(LIGHT::INFINITE);
    light->set_distance(0.f);
    const float white[4] = {1.f, 1.f, 1.f, 1.f};
    const DB::Tag shader = create_light_shader(tracker, white);
    if (shader.is_valid())
        light->edit_light_shader().attach(shader);
    const char* const name = "missing_light";
    // The plain name is used while it is free. If another element in the database already bears
    // it, a numbered one keeps the two apart.
    const DB::Tag light_tag = tracker.make_element_persistent(
        light, tracker.get_tag_by_name(name, false).is_valid()
                   ? tracker.get_unique_inst_name(name, false)
                   : std::string(name),
        0);
    // World to light, looking from the eye at the origin with y up.
    const double eye[3] = {1, 1, 1};
    // The z axis points from the origin to the eye, since a light looks along its negative z axis.
    // As the target is the origin, the difference is the eye itself.
    double z[3] = {1, 1, 1}, x[3], y[3];
    auto normalise = [](double* v) {
        const double inv = 1.0 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A vector of length zero gives an infinite factor and is left as it is, so that no NaN
        // gets into the matrix.
        if (std::isfinite(inv))
            for (int i = 0; i < 3; ++i)
                v[i] *= inv;
    };
    auto cross = [](const double* a, const double* b, double* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    const double up[3] = {0, 1, 0};
    normalise(z);
    // The order of the factors makes the three axes right-handed. Here x becomes (0.707, 0,
    // -0.707) and, from z cross x, y becomes (-0.408, 0.816, -0.408).
    cross(up, z, x);
    normalise(x);
    cross(z, x, y);
    normalise(y);
    INSTANCE::Matrix4x4d m = INSTANCE::Matrix4x4d::identity();
    // The axes form the columns, because points are row vectors: multiplying a point by a column
    // yields its coordinate along that axis.
    for (int r = 0; r < 3; ++r) {
        m(size_t(r), 0) = x[r];
        m(size_t(r), 1) = y[r];
        m(size_t(r), 2) = z[r];
        m(size_t(r), 3) = 0;
    }
    // The last row moves the eye to the origin of the light's space. The first two entries come
    // out as 0 and the third as -1.732, so the scene's origin lies that far in front of the light.
    m(3, 0) = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
    m(3, 1) = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
    m(3, 2) = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
    // The instance gets a fixed name on the same terms as the light: it is numbered only where the
    // name is taken.
    const char* const inst_name = "missing_light_inst_01";
    const DB::Tag instance = tracker.make_element_persistent(
        new INSTANCE::Instance(light_tag, &m),
        tracker.get_tag_by_name(inst_name, false).is_valid()
            ? tracker.get_unique_inst_name(inst_name, false)
            : std::string(inst_name),
        0);
    GROUP::Group* group = nullptr;
    {
        // A stored element is not changed in place. It is copied while the access is open, the
        // block closes the access, and the altered copy then takes its place under the same tag.
        DB::Access<GROUP::Group> stored(root_group, tracker.get_transaction());
        group = new GROUP::Group(*stored.get_ptr());
    }
    group->attach(instance);
    tracker.replace_element(root_group, group);
}

void bump_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // A bump is extension data and makes sense inside a program's technique alone. Any other
    // parent is reported, and nothing is pushed.
    if (!top_as<Technique_core>(stack)) {
        report_unexpected_element(tracker, Technique_core::type_name(),
                                  top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    stack.push(std::make_shared<Bump>(tracker));
}

void bump_finalizer(Element_stack& stack, Scene_tracker&, const std::string&)
{
    const std::string* top = top_type_name(stack);
    if (!top || *top != Bump::type_name())
        return;
    std::shared_ptr<Bump> bump = std::static_pointer_cast<Bump>(stack.top());
    stack.pop();
    // A bump needs an image, so one that holds a colour or nothing is dropped. The amount is
    // passed on even when it is still NaN, which create_model_shader reads as not given.
    if (Technique_core* core = top_as<Technique_core>(stack))
        if (bump->kind == Common_color_or_texture_type::TEXTURE)
            core->bumps.emplace_back(bump->texture, bump->amount);
}

// Extension values kept by the technique that holds them, under their type name.
template <class T>
void extension_value_finalizer(Element_stack& stack, Scene_tracker& tracker,
                               const std::string& text)
{
    std::shared_ptr<T> value = take<T>(stack, tracker);
    if (!value)
        return;
    // The number is the element's text, or the <float> inside it.
    if (text.find_first_not_of(" \t\r\n") != std::string::npos)
        value->set_value(STRING::stof(text));
    if (Technique_core* core = top_as<Technique_core>(stack))
        core->data.emplace_back(T::type_name(), value->get_value());
}

// ---- images and effect parameters ---------------------------------------------------------

void image_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    if (!check_stack(stack, tracker, Library_images::type_name(), true))
        return;
    auto image = std::make_shared<Image>(tracker);
    read_attributes(tracker, Image::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        // The size and format attributes are read for completeness; the picture's
                        // real size comes with the file. The id matters most, as textures find the
                        // image by it.
                        if (is(name, "format"))
                            image->format = value;
                        else if (is(name, "height"))
                            image->height = unsigned(STRING::stoi(value));
                        else if (is(name, "width"))
                            image->width = unsigned(STRING::stoi(value));
                        else if (is(name, "depth"))
                            image->depth = unsigned(STRING::stoi(value));
                        else
                            return read_id_name(*image, name, value);
                        return true;
                    });
    stack.push(image);
}

bool is_regular_file(const std::string& file)
{
    struct stat info;
    // An empty name is refused before the system is asked. stat follows links, so a link to a
    // regular file passes, while directories, devices and missing paths do not.
    return !file.empty() && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The image element of a file: only a regular file is read, through the image module.
DBIMAGE::Image* image_from_file(const std::string& file, const std::string& init_from)
{
    if (!is_regular_file(file) || !IMAGE::Image_module::s_module_ptr)
        return nullptr;
    IMAGE::Mipmap* mipmap = nullptr;
    // The pointer may be set even when the call fails, so it is released in that case too;
    // deleting a null pointer would do nothing.
    if (!IMAGE::Image_module::s_module_ptr->setup_from_file(file, &mipmap, true, nullptr)) {
        delete mipmap; // the stand-in texture of a failed load
        return nullptr;
    }
    // The new element receives the mipmap, which is not deleted here any more. The name it keeps
    // is the one the document wrote, not the joined path, so that it stays independent of the
    // directory.
    auto* image = new DBIMAGE::Image(mipmap);
    image->set_relative_filename(init_from.c_str());
    return image;
}

void image_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Image> image = take<Image>(stack, tracker);
    if (!image)
        return;
    Library_images* library = parent<Library_images>(stack, tracker);
    if (!library)
        return;
    // An image given as inline data has no file name. It is dropped with a warning, and textures
    // that use it are reported when they are resolved.
    if (image->init_from.empty()) {
        dae_log(tracker, DAE_WARNING, 50, "Currently only file-based images are supported.");
        return;
    }
    std::string path = image->init_from;
    // The two parts are joined without a separator, so the directory has to end with one:
    // "/scenes/" and "tex/wood.png" give "/scenes/tex/wood.png". A path from the root is kept, and
    // without a directory the path is relative to the running process.
    if (path[0] != '/' && tracker.get_current_directory())
        path = tracker.get_current_directory() + path;
    DBIMAGE::Image* element = image_from_file(path, image->init_from);
    if (!element) {
        // A file that is missing, or that no image plug-in reads, costs only its texture.
        if (is_regular_file(path))
            dae_log(tracker, DAE_WARNING, 47, "Cannot find a valid and supported file %s",
                    path.c_str());
        else
            dae_log(tracker, DAE_WARNING, 46,
                    "<image><init_from>\"%s\"</init_from></image> not found",
                    image->init_from.c_str());
        return;
    }
    // Stored without a name of its own, because images are looked up through the library's table
    // and not by a database name.
    const DB::Tag tag = tracker.make_element_persistent(element, "", 0);
    // Without an id no texture could refer to the image, so it is not entered in the library.
    if (image->get_id().empty() || !tag.is_valid()) {
        dae_log(tracker, DAE_WARNING, 22, "Image will be ignored due to prior errors");
        return;
    }
    // Both finalize_textures and create_model_shader search this table by the id the document gave
    // the image.
    library->images.emplace(image->get_id(), tag);
}

void init_from_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    const std::string* top = top_type_name(stack);
    // Just the parent is checked here, as no entry is needed: the finalizer writes the text
    // straight into the image or surface on top.
    if (!top || (*top != Image::type_name() && *top != Surface::type_name()))
        report_unexpected_element(tracker, "<image>, <surface>", top ? *top : std::string("(none)"));
}

void init_from_finalizer(Element_stack& stack, Scene_tracker&, const std::string& text)
{
    // The same element means two things: in an image it names a file, in a surface it names the
    // image by its id. The latter is what image_of_texture returns in the end.
    if (Image* image = top_as<Image>(stack))
        image->init_from = image_path_of(text);
    else if (Surface* surface = top_as<Surface>(stack))
        surface->init_from = image_path_of(text);
}

void newparam_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    if (!top_as<Profile_COMMON>(stack)) {
        // Extension techniques of other programs use parameters too. They are skipped without a
        // message, and as nothing is pushed, newparam_finalizer finds a different type on top.
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, Profile_COMMON::type_name(),
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    auto param = std::make_shared<Newparam>(tracker);
    read_attributes(tracker, Newparam::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (!is(name, "sid"))
                            return false;
                        param->set_sid(value);
                        return true;
                    });
    stack.push(param);
}

void newparam_finalizer(Element_stack& stack, Scene_tracker&, const std::string&)
{
    const std::string* top = top_type_name(stack);
    if (!top || *top != Newparam::type_name())
        return;
    std::shared_ptr<Newparam> param = std::static_pointer_cast<Newparam>(stack.top());
    stack.pop();
    // The parameters must have been added to the profile before its technique ends, since that is
    // when texture names are resolved through them.
    if (Profile_COMMON* profile = top_as<Profile_COMMON>(stack))
        profile->newparams.push_back(*param);
}

template <class T>
void newparam_child_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    if (!check_stack(stack, tracker, Newparam::type_name(), true))
        return;
    auto child = std::make_shared<T>(tracker);
    read_attributes(tracker, T::type_name(), attributes, [&](const char* name, const char* value) {
        // The detour over the common base lets the cast compile for a sampler as well, where the
        // type comparison keeps it from running. A sampler therefore reports each attribute it
        // has.
        if (std::is_same<T, Surface>::value && is(name, "type")) {
            static_cast<Surface&>(static_cast<Extra_holder<Element>&>(*child)).type = value;
            return true;
        }
        return false;
    });
    stack.push(child);
}

void semantic_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // Nothing is pushed: the semantic is a text of the parameter, and semantic_finalizer finds the
    // parameter on top.
    check_stack(stack, tracker, Newparam::type_name(), true);
}

void semantic_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    if (Newparam* param = parent<Newparam>(stack, tracker))
        param->semantic = text;
}

void format_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    check_stack(stack, tracker, Surface::type_name(), true);
    // The element has no attributes that are known here, so a reader that refuses each name has
    // them reported one by one.
    read_attributes(tracker, "format", attributes, [](const char*, const char*) { return false; });
}

void format_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    if (Surface* surface = parent<Surface>(stack, tracker))
        surface->format = text;
}

void surface_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Surface> surface = take<Surface>(stack, tracker);
    if (surface)
        if (Newparam* param = parent<Newparam>(stack, tracker))
            param->surfaces.push_back(*surface);
}

void sampler2d_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Sampler2D> sampler = take<Sampler2D>(stack, tracker);
    // The sampler goes into a parameter of its own, apart from the surface it names. The
    // connection between the two is made by sid in image_of_texture.
    if (sampler)
        if (Newparam* param = parent<Newparam>(stack, tracker))
            param->samplers.push_back(*sampler);
}

// The image a texture property names: through its sampler's parameter to the surface's
// image, or, as some writers do, straight by the image's id.
std::string image_of_texture(const std::string& texture, const std::vector<Newparam>& params)
{
    // A plain search in document order, so the first of several parameters with one sid is taken.
    // The pointer refers into the caller's list.
    auto find = [&](const std::string& sid) -> const Newparam* {
        for (const Newparam& param : params)
            if (param.get_sid() == sid)
                return &param;
        return nullptr;
    };
    const Newparam* sampler = find(texture);
    // A texture "wood-sampler" finds the parameter with that sid, whose sampler names
    // "wood-surface"; the parameter of that sid holds a surface initialised from "wood", and this
    // image id is the result.
    if (sampler && !sampler->samplers.empty()) {
        // Trimmed because the sampler keeps its source text as written, and a line break around
        // the name would make the comparison fail.
        const Newparam* surface = find(trimmed(sampler->samplers.front().source));
        if (surface && !surface->surfaces.empty())
            return surface->surfaces.front().init_from;
    }
    // Also the way out of a broken chain: the name itself is tried as an image id, and the caller
    // reports it if there is no such image.
    return texture;
}

// At the document's end: each texture lookup gets a texture of its image.
void finalize_textures(const Collada& root, Scene_tracker& tracker)
{
    // Each pair holds an image id and the lookup function made for one textured parameter. This
    // waits for the document's end because the image library may come after the effects.
    for (const auto& lookup : tracker.m_lookups) {
        DB::Tag image;
        for (const Library_images& library : root.images) {
            auto found = library.images.find(lookup.first);
            if (found != library.images.end()) {
                image = found->second;
                break;
            }
        }
        // The lookup is invalid where its declaration could not be had. Such a texture gets the
        // same warning as one whose image is missing, and the loop goes on.
        if (!image.is_valid() || !lookup.second.is_valid()) {
            dae_log(tracker, DAE_WARNING, 46, "The image \"%s\" of a texture is not known.",
                    lookup.first.c_str());
            continue;
        }
        // Each lookup gets a texture element of its own, even if several show the same image; the
        // image element is shared between them.
        auto* texture = new TEXTURE::Texture();
        texture->set_image(image);
        const DB::Tag texture_tag = tracker.make_element_persistent(
            texture, tracker.get_unique_inst_name(lookup.first, false), 0);
        // The function has long been stored, so it is copied, given its texture and put back under
        // its tag. The inputs that refer to it need no change.
        FUNCTION::Function* copy = nullptr;
        {
            DB::Access<FUNCTION::Function> function(lookup.second, tracker.get_transaction());
            copy = new FUNCTION::Function(*function.get_ptr());
        }
        auto* attribute = new ATTR::Attribute(ATTR::TYPE_TEXTURE2D, "texture", 1, 1);
        // A texture attribute holds the tag as a 32-bit number, so it is copied bytewise from a
        // variable of exactly that width.
        const uint32_t value = texture_tag.get_uint();
        std::memcpy(attribute->set_values(0), &value, sizeof value);
        copy->get_input().attach(ATTR::Attribute_ptr(attribute));
        tracker.replace_element(lookup.second, copy);
    }
}

// ---- effects and materials ----------------------------------------------------------------

bool is_shading_model(const std::string* name)
{
    // Takes the result of top_type_name as it is, null included, so the callers need no test of
    // their own.
    return name && (*name == Constant::type_name() || *name == Lambert::type_name() ||
                    *name == Phong::type_name() || *name == Blinn::type_name());
}

// All these elements can hold either a colour or a texture and share the base class that stores
// it. The bump is one of them, which is how a texture inside a bump is recorded by the same
// handler.
Common_color_or_texture_type* top_color_parameter(const Element_stack& stack)
{
    const std::string* top = top_type_name(stack);
    if (top && (*top == Emission_fx::type_name() || *top == Ambient_fx::type_name() ||
                *top == Diffuse_fx::type_name() || *top == Specular_fx::type_name() ||
                *top == Reflective_fx::type_name() || *top == Transparent_fx::type_name() ||
                *top == Bump::type_name()))
        return static_cast<Common_color_or_texture_type*>(stack.top().get());
    return nullptr;
}

// The four parameters of a shading model that hold a number. Others that also hold a float, such
// as the extension levels, are told apart in float_finalizer.
Common_float_or_param_type* top_float_parameter(const Element_stack& stack)
{
    const std::string* top = top_type_name(stack);
    if (top && (*top == Shininess_fx::type_name() || *top == Reflectivity_fx::type_name() ||
                *top == Transparency_fx::type_name() ||
                *top == Index_of_refraction_fx::type_name()))
        return static_cast<Common_float_or_param_type*>(stack.top().get());
    return nullptr;
}

// The declaration of a name, read through the "kvd" reader on first use; 0 without one.
DB::Tag find_declaration(const Scene_tracker& tracker, const char* declaration)
{
    // Found at once when an earlier effect has had it read. Otherwise "collada_common_phong" is
    // read from "collada_common_phong.kvd" and then looked up a second time.
    DB::Tag decl = tracker.get_tag_by_name(declaration, true);
    if (!decl.is_valid() && Impdae_module_impl::s_module_ptr) {
        if (IMPEXP::Reader_callback* kvd = Impdae_module_impl::s_module_ptr->get_parser_cb("kvd")) {
            const std::string file = std::string(declaration) + ".kvd";
            kvd->handle(tracker.get_transaction(), file.c_str(), DB::Tag());
            decl = tracker.get_tag_by_name(declaration, true);
        }
    }
    // An element of that name but of another class cannot serve as a declaration and is treated as
    // if there were none.
    if (decl.is_valid() &&
        tracker.get_transaction()->get_class_id(decl) != +FUNCDECL::Function_decl::CLASS_ID)
        return DB::Tag();
    return decl;
}

void add_color(FUNCTION::Function& function, const char* name, const float rgba[4])
{
    // The attribute is created here and handed to the function, which keeps it through
    // Attribute_ptr. The name has to match a parameter of the declaration.
    auto* color = new ATTR::Attribute(ATTR::TYPE_COLOR, name, 1, 1);
    std::memcpy(color->set_values(0), rgba, 4 * sizeof(float));
    function.get_input().attach(ATTR::Attribute_ptr(color));
}

void add_scalar(FUNCTION::Function& function, const char* name, float value)
{
    auto* scalar = new ATTR::Attribute(ATTR::TYPE_SCALAR, name, 1, 1);
    std::memcpy(scalar->set_values(0), &value, sizeof(float));
    function.get_input().attach(ATTR::Attribute_ptr(scalar));
}

// A colour parameter becomes a colour input; a texture one gives no input yet (its lookup
// needs the image side), nor does an absent one.
void add_parameter(FUNCTION::Function& function, const char* name,
                   const Common_color_or_texture_type& value,
                   const std::vector<Newparam>& params, Scene_tracker& tracker)
{
    // A parameter that is absent gives no input at all, so the value in the shader's declaration
    // applies. A colour is passed as it stands.
    if (value.kind == Common_color_or_texture_type::COLOR) {
        add_color(function, name, value.color.values);
        return;
    }
    if (value.kind != Common_color_or_texture_type::TEXTURE)
        return;
    // A lookup instance whose colour the input takes; its image comes at the document's end.
    DB::Tag lookup;
    const DB::Tag decl = find_declaration(tracker, "collada_tex_lookup_2d");
    if (decl.is_valid())
        lookup = tracker.make_element_persistent(
            new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl)),
            tracker.get_unique_inst_name("collada_tex_lookup_2d", false), 0);
    // Noted even when the lookup could not be made, so that finalize_textures has a chance to
    // report the texture. The chain from sampler to image is followed now, while the profile's
    // parameters are at hand.
    tracker.m_lookups.emplace_back(image_of_texture(value.texture, params), lookup);
    auto* color = new ATTR::Attribute(ATTR::TYPE_COLOR, name, 1, 1);
    // The input starts out black and takes its colour from the attached lookup. Without the lookup
    // it stays black.
    std::memset(color->set_values(0), 0, 4 * sizeof(float));
    if (lookup.is_valid())
        color->add_attachment(ATTR::Attachment(nullptr, lookup, nullptr, false));
    function.get_input().attach(ATTR::Attribute_ptr(color));
}

// The shader instance of a finished shading model, with the document's ambient light so
// far; 0 when its declaration cannot be had.
DB::Tag create_model_shader(Scene_tracker& tracker, const Shading_base& model,
                            const float ambient_light[3], const std::vector<Newparam>& params,
                            float emission_level, float spec_level,
                            const std::vector<std::pair<std::string, float>>& bumps,
                            const Collada* root)
{
    // The name of the model is also part of the declaration's name: a phong uses
    // "collada_common_phong" and, with a bump, "fcollada_common_phong". A model that is renamed
    // would no longer find its declaration.
    const std::string& kind = model.get_type_name();
    // Phong and blinn have a highlight; only they take the levels, the specular inputs, the index
    // of refraction and a bump. Bumps of the other two models are ignored.
    const bool glossy = kind == Phong::type_name() || kind == Blinn::type_name();
    const bool bumped = glossy && !bumps.empty();
    const std::string declaration = (bumped ? "fcollada_common_" : "collada_common_") + kind;
    // A bumped blinn keeps the plain blinn's instance name.
    const std::string base =
        bumped && kind == Blinn::type_name() ? "collada_common_blinn" : declaration;
    const DB::Tag decl = find_declaration(tracker, declaration.c_str());
    if (!decl.is_valid())
        return DB::Tag();
    // Held by a unique pointer while the inputs are added, so that it is freed if anything on the
    // way throws. It is released when the tracker takes it over.
    std::unique_ptr<FUNCTION::Function> function(
        new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl)));
    // A copy, since the model is constant and belongs to the technique. The level scales the
    // colour; a textured emission is passed on without it, because then the colour values are not
    // read.
    Emission_fx emission = model.emission;
    if (glossy)
        for (float& value : emission.color.values)
            value *= emission_level;
    add_parameter(*function, "emission", emission, params, tracker);
    // A constant model has its emission and nothing else; light does not change it, so the ambient
    // term is left out as well.
    if (kind != Constant::type_name()) {
        add_parameter(*function, "ambient", model.ambient, params, tracker);
        // The sum over the ambient lights becomes an input of the shader, as no light element
        // exists for them. Alpha is fixed at 1.
        const float light[4] = {ambient_light[0], ambient_light[1], ambient_light[2], 1.f};
        add_color(*function, "ambient_light", light);
        add_parameter(*function, "diffuse", model.diffuse, params, tracker);
        if (glossy) {
            // Scaled on a copy like the emission, by the level from the technique's extras, which
            // is 1 when none is given.
            Specular_fx specular = model.specular;
            for (float& value : specular.color.values)
                value *= spec_level;
            add_parameter(*function, "specular", specular, params, tracker);
            add_scalar(*function, "shininess", model.shininess.get_value());
        }
        add_parameter(*function, "reflective", model.reflective, params, tracker);
        add_scalar(*function, "reflectivity", model.reflectivity.get_value());
        add_parameter(*function, "transparent", model.transparent, params, tracker);
        // The one value that goes through the tool's corrector. For a tool that writes opacity a
        // 0.25 in the document becomes 0.75 here; for others it stays as it is.
        add_scalar(*function, "transparency_value",
                   tracker.get_corrector().get_transparency(model.transparency.get_value()));
        if (glossy)
            add_scalar(*function, "index_of_refraction", model.index_of_refraction.get_value());
    }
    if (bumped) {
        // The normal map is a texture of the bump's image; an image that cannot be had costs
        // only the normal map.
        const std::pair<std::string, float>& bump = bumps.front();
        const std::string image_id = image_of_texture(bump.first, params);
        // Unlike a colour texture this image is looked up at once, so the image library has to be
        // read before the effect ends.
        DB::Tag image;
        if (root)
            for (const Library_images& library : root->images) {
                auto found = library.images.find(image_id);
                if (found != library.images.end()) {
                    image = found->second;
                    break;
                }
            }
        if (image.is_valid()) {
            auto* texture = new TEXTURE::Texture();
            texture->set_image(image);
            // The tag of the new texture is kept as a plain number, which is the form the
            // attribute's storage takes.
            const uint32_t tag = tracker.make_element_persistent(
                texture, tracker.get_unique_inst_name(image_id, false), 0).get_uint();
            auto* normal_map = new ATTR::Attribute(ATTR::TYPE_TEXTURE2D, "normal_map", 1, 1);
            std::memcpy(normal_map->set_values(0), &tag, sizeof tag);
            function->get_input().attach(ATTR::Attribute_ptr(normal_map));
        } else {
            dae_log(tracker, DAE_WARNING, 23,
                    "The bump image \"%s\" is not known; the shader has no normal map.",
                    image_id.c_str());
        }
        // NaN means that the document gave no amount. The input is then left out, so that the
        // declaration's own value counts.
        if (!std::isnan(bump.second))
            add_scalar(*function, "amount", bump.second);
    }
    // Every technique gets its own numbered instance, so that two materials with the same model do
    // not share their inputs.
    return tracker.make_element_persistent(function.release(),
                                           tracker.get_unique_inst_name(base, false), 0);
}

void effect_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Effect> effect = take<Effect>(stack, tracker);
    if (!effect)
        return;
    // An effect whose shader could not be made is not entered. The materials that use it are then
    // reported as having no effect.
    if (Library_effects* library = parent<Library_effects>(stack, tracker))
        if (effect->shader.is_valid())
            library->effects.emplace_back(effect->get_id(), effect->shader);
}

void profile_common_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    if (!check_stack(stack, tracker, Effect::type_name(), true))
        return;
    auto profile = std::make_shared<Profile_COMMON>(tracker);
    read_attributes(tracker, Profile_COMMON::type_name(), attributes,
                    [&](const char* name, const char* value) {
                        if (!is(name, "id"))
                            return false;
                        // The id is kept on the entry so that it counts as a known attribute; the
                        // parameters and the shader of the profile are what the finalizers work
                        // with.
                        profile->set_id(value);
                        return true;
                    });
    stack.push(profile);
}

void profile_common_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Profile_COMMON> profile = take<Profile_COMMON>(stack, tracker);
    if (!profile)
        return;
    // With several profiles in one effect the first that has a valid shader wins. The shader
    // itself was made when the technique ended.
    if (Effect* effect = parent<Effect>(stack, tracker))
        if (!effect->shader.is_valid())
            effect->shader = profile->shader;
}

template <class M>
void model_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // Each model type becomes an entry whose parameters are filled in by its children. Where there
    // is no shading technique on top, it is reported and they find no model to write to.
    if (check_stack(stack, tracker, Technique_fx::type_name(), true))
        stack.push(std::make_shared<M>(tracker));
}

template <class M>
void model_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<M> model = take<M>(stack, tracker);
    if (!model)
        return;
    // The shader is made when the technique ends, after its extras' levels and bumps.
    Technique_fx* technique = parent<Technique_fx>(stack, tracker);
    // The first model of a technique is taken, a second is dropped. The shared pointer preserves
    // the model's own type, whose name later selects the declaration.
    if (technique && !technique->model)
        technique->model = model;
}

// The first value of a kind that the extension techniques give; `fallback` without one.
float extension_value(const std::vector<Technique_core>& cores, const std::string& kind,
                      float fallback)
{
    // Techniques are searched in document order, and within one its values in the order they were
    // read, so an earlier value hides later ones of the same kind.
    for (const Technique_core& core : cores)
        for (const auto& entry : core.data)
            if (entry.first == kind)
                return entry.second;
    return fallback;
}

// The shader of a finished technique: its model with the document's ambient light so far,
// the levels and the bump of its extras.
DB::Tag technique_shader(Element_stack& stack, Scene_tracker& tracker,
                         const Technique_fx& technique)
{
    // Summed over the light libraries that have already ended: two of them with 0.1 and 0.2 in red
    // give 0.3. A library that follows the effects adds nothing to their shaders.
    float ambient[3] = {0.f, 0.f, 0.f};
    if (const Collada* root = stack.get_root())
        for (const Library_lights& library : root->lights)
            for (int i = 0; i < 3; ++i)
                ambient[i] += library.ambient_light[i];
    // The parameters of the enclosing profile name the textures' images.
    static const std::vector<Newparam> none;
    // The stack is searched from the top down for the innermost profile. Entries can be empty, so
    // each pointer is tested before its name is read. Without a profile the parameters are an
    // empty list that lives as long as the program.
    const std::vector<Element_ptr>& open = stack.entries();
    const std::vector<Newparam>* params = &none;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it && (*it)->get_type_name() == Profile_COMMON::type_name()) {
            params = &static_cast<Profile_COMMON*>(it->get())->newparams;
            break;
        }
    // Bumps of all extension techniques are joined in document order, which settles which of them
    // is the first and so the one in use.
    std::vector<std::pair<std::string, float>> bumps;
    for (const Technique_core& core : technique.cores)
        bumps.insert(bumps.end(), core.bumps.begin(), core.bumps.end());
    return create_model_shader(tracker, *technique.model, ambient, *params,
                               extension_value(technique.cores, Emission_level::type_name(), 1.f),
                               extension_value(technique.cores, Spec_level::type_name(), 1.f),
                               bumps, stack.get_root());
}

template <class P>
void color_parameter_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // Parameters are accepted in the four shading models. Extension data may use the same names,
    // so there they are passed over in silence.
    if (!is_shading_model(top_type_name(stack))) {
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, "<constant>, <lambert>, <phong>, <blinn>",
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    stack.push(std::make_shared<P>(tracker));
}

// The member pointer names the field of the model that the finished parameter replaces. All four
// models share these fields through Shading_base, so one function serves them all.
template <class P, P Shading_base::*field>
void color_parameter_finalizer(Element_stack& stack, Scene_tracker&, const std::string&)
{
    const std::string* top = top_type_name(stack);
    if (!top || *top != P::type_name())
        return; // refused by the handler
    std::shared_ptr<P> value = std::static_pointer_cast<P>(stack.top());
    stack.pop();
    // A parameter that occurs twice overwrites the earlier one, since the whole value is assigned.
    if (is_shading_model(top_type_name(stack)))
        static_cast<Shading_base*>(stack.top().get())->*field = *value;
}

// Differs from the colour version in its type alone. The element's own text is not read, because
// float_finalizer has set the number while this entry was on top.
template <class P, P Shading_base::*field>
void float_parameter_finalizer(Element_stack& stack, Scene_tracker&, const std::string&)
{
    const std::string* top = top_type_name(stack);
    if (!top || *top != P::type_name())
        return;
    std::shared_ptr<P> value = std::static_pointer_cast<P>(stack.top());
    stack.pop();
    if (is_shading_model(top_type_name(stack)))
        static_cast<Shading_base*>(stack.top().get())->*field = *value;
}

void float_handler(Element_stack& stack, Scene_tracker& tracker, const char**)
{
    // Inside a profile's technique (the extension levels) any parent is taken quietly.
    if (!top_float_parameter(stack) && !is_inside(stack, Technique_core::type_name()))
        report_unexpected_element(tracker,
                                  "<shininess>, <reflectivity>, <transparency>, "
                                  "<index_of_refraction>",
                                  top_type_name(stack) ? *top_type_name(stack) : "(none)");
}

void float_finalizer(Element_stack& stack, Scene_tracker&, const std::string& text)
{
    // The float element pushes nothing, so the parameter it belongs to is on top and receives the
    // number directly.
    if (Common_float_or_param_type* value = top_float_parameter(stack)) {
        value->set_value(STRING::stof(text));
        // Tells a value written in the document from the default, even where the two are equal.
        value->given = true;
        return;
    }
    // The extension levels write their number in a <float> too.
    const std::string* top = top_type_name(stack);
    // These three may also write the number as their own text. In that case
    // extension_value_finalizer reads it there; here it is set first when a float element holds
    // it.
    if (top && (*top == Spec_level::type_name() || *top == Emission_level::type_name() ||
                *top == Amount::type_name()))
        static_cast<Targetable_float*>(stack.top().get())->set_value(STRING::stof(text));
}

void texture_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // The texture writes its attributes into the parameter on top instead of pushing an entry;
    // that is why it is paired with a finalizer that does nothing.
    Common_color_or_texture_type* value = top_color_parameter(stack);
    if (!value) {
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, "a colour parameter",
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    // Set before the attributes are read, so a texture element without attributes still marks the
    // parameter as textured, with an empty name.
    value->kind = Common_color_or_texture_type::TEXTURE;
    read_attributes(tracker, "texture", attributes, [&](const char* name, const char* text) {
        if (is(name, "texture"))
            value->texture = text;
        else if (is(name, "texcoord"))
            value->texcoord = text;
        else
            return false;
        return true;
    });
}

void material_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Material> material = take<Material>(stack, tracker);
    if (!material)
        return;
    // The material is only collected here. Its effect may stand in a later library, so the
    // database element is made in finalize_materials.
    if (Library_materials* library = parent<Library_materials>(stack, tracker))
        library->materials.push_back(*material);
}

void instance_effect_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string&)
{
    std::shared_ptr<Instance_effect> instance = take<Instance_effect>(stack, tracker);
    if (!instance)
        return;
    Material* material = top_as<Material>(stack);
    if (!material) {
        if (!is_inside(stack, Technique_core::type_name()))
            report_unexpected_element(tracker, "<material> or <render>",
                                      top_type_name(stack) ? *top_type_name(stack) : "(none)");
        return;
    }
    // The first effect of a material stays; a further one is an error and is dropped.
    if (!material->instance_effects.empty()) {
        dae_log(tracker, DAE_ERROR, 14, "A <material> cannot contain multiple <instance_effect>");
        return;
    }
    material->instance_effects.push_back(*instance);
}

// At the document's end: one database material per material whose effect made a shader,
// and every bound geometry instance gets the materials of its object's symbols, in the order
// of the object's material indexes. A symbol without a material keeps its place with 0.
void finalize_materials(const Collada& root, Scene_tracker& tracker)
{
    // Materials of the document, stored or not: one left out was reported already.
    std::set<std::string> known;
    for (const Library_materials& library : root.materials)
        for (const Material& material : library.materials) {
            // Entered before any test, so that a material that fails below is not reported a
            // second time as missing when a geometry asks for it.
            known.insert(material.get_id());
            if (material.instance_effects.empty()) {
                dae_log(tracker, DAE_ERROR, 7,
                        "<material id=\"%s\"> must have exactly one <instance_effect> but is "
                        "empty.",
                        material.get_id().c_str());
                continue;
            }
            // The loop above has ended for materials without an effect, so front() has an element
            // to return.
            const std::string& url = material.instance_effects.front().get_url();
            DB::Tag shader;
            // The libraries are asked in document order, and the search stops at the first valid
            // shader.
            for (const Library_effects& effects : root.effects)
                if ((shader = effects.get_effect_by_id(url)).is_valid())
                    break;
            if (!shader.is_valid()) {
                dae_log(tracker, DAE_WARNING, 17,
                        "<material id=\"%s\"> will be ignored due to missing <effect id=\"%s\">.",
                        material.get_id().c_str(), url.c_str());
                continue;
            }
            auto* stored = new MATERIAL::Material();
            // The effect's shader becomes the surface shader of the material.
            stored->edit_group(MATERIAL::SHADER_SURFACE)->attach(shader);
            // Stored under the material's id, which is the name the bindings below look for. This
            // loop must therefore be finished before they are handled.
            tracker.make_element_persistent(stored, material.get_id(), 0);
        }
    for (const Scene_tracker::Material_binding& binding : tracker.m_material_bindings) {
        // A geometry for which no object was built has no symbols, so there is no order to put
        // materials in, and its binding is passed over.
        auto symbols = tracker.m_geometry_symbols.find(binding.geometry);
        if (symbols == tracker.m_geometry_symbols.end() || !binding.instance.is_valid())
            continue;
        std::vector<DB::Tag> tags;
        bool any = false;
        // One tag is added for each symbol, found or not. The object refers to its materials by
        // position, so leaving one out would shift those behind it.
        for (const std::string& symbol : symbols->second) {
            std::string name = symbol;
            // The first pair for the symbol counts; its target "#steel" becomes "steel", and a
            // target without the sign is used whole. A symbol without a pair is tried as a
            // material name itself.
            for (const auto& pair : binding.pairs)
                if (pair.first == symbol) {
                    name = !pair.second.empty() && pair.second[0] == '#' ? pair.second.substr(1)
                                                                         : pair.second;
                    break;
                }
            DB::Tag tag = tracker.get_tag_by_name(name, false);
            // Names are shared by all kinds of elements, so a geometry of that name could turn up
            // here. It is treated as no material.
            if (tag.is_valid() &&
                tracker.get_transaction()->get_class_id(tag) != +MATERIAL::Material::CLASS_ID)
                tag = DB::Tag();
            // Lists without a material, and materials left out above, keep their place
            // silently.
            if (!tag.is_valid() && !symbol.empty() && !known.count(name))
                dae_log(tracker, DAE_WARNING, 8, "Cannot locate a <material> %s", name.c_str());
            any = any || tag.is_valid();
            tags.push_back(tag);
        }
        // If no symbol led to a material, the instance is left as it was rather than given a list
        // of zeros.
        if (!any) {
            dae_log(tracker, DAE_WARNING, 18, "Ignoring adding empty list of materials.");
            continue;
        }
        // The instance was stored while its node was read, so it is copied, completed and put back
        // under its tag; the groups that hold it stay valid.
        INSTANCE::Instance* copy = nullptr;
        {
            DB::Access<INSTANCE::Instance> instance(binding.instance, tracker.get_transaction());
            copy = new INSTANCE::Instance(*instance.get_ptr());
        }
        auto* attribute =
            new ATTR::Attribute(34, ATTR::TYPE_TAG, uint32_t(tags.size()), 1,
                                ATTR::PROPAGATION_STANDARD, true);
        // The tags are copied as raw 32-bit numbers, so DB::Tag has to be exactly that wide. For
        // the symbols steel, an empty one and glass the values are the tag of steel, 0 and the tag
        // of glass.
        std::memcpy(attribute->set_values(0), tags.data(), tags.size() * sizeof(uint32_t));
        copy->get_attributes().attach(ATTR::Attribute_ptr(attribute));
        tracker.replace_element(binding.instance, copy);
    }
}

// <ambient> is a kind of light inside a light's technique and a property in a shading model.
void ambient_handler(Element_stack& stack, Scene_tracker& tracker, const char** attributes)
{
    // At the start tag the parent is on top, so it decides. Everything but a shading model goes to
    // the light version, which also reports a wrong place.
    if (is_shading_model(top_type_name(stack)))
        color_parameter_handler<Ambient_fx>(stack, tracker, attributes);
    else
        light_kind_handler<Ambient_core, &Technique_common_light::ambient>(stack, tracker,
                                                                          attributes);
}

void ambient_finalizer(Element_stack& stack, Scene_tracker& tracker, const std::string& text)
{
    // At the end tag the element's own entry is on top, so its type is asked rather than the
    // parent. A refused element falls through to the light version, which sees a foreign type and
    // pops nothing.
    const std::string* top = top_type_name(stack);
    if (top && *top == Ambient_fx::type_name())
        color_parameter_finalizer<Ambient_fx, &Shading_base::ambient>(stack, tracker, text);
    else
        light_kind_finalizer<Ambient_core, &Technique_common_light::ambient>(stack, tracker,
                                                                            text);
}

} // namespace

// The table is built on the first call and then shared by reference, so it must not be changed.
// The functions of a row belong together: where the handler pushes an entry, the finalizer has to
// pop exactly that type, and where it pushes none, the finalizer works on the parent.
const std::vector<Handler_entry>& handler_entries()
{
    // The rows hold no state, so what connects one call with the next is the stack and the tracker
    // that are passed in. Tags with the same behaviour use instances of one template, and a new
    // tag of a known sort needs no more than a row here.
    static const std::vector<Handler_entry> entries = {
        {"COLLADA", collada_handler, collada_finalizer},
        {"accessor", accessor_handler, accessor_finalizer},
        {"asset", asset_handler, asset_finalizer},
        {"author", nothing_handler, contributor_text_finalizer<&Contributor::author>},
        {"authoring_tool", nothing_handler, authoring_tool_finalizer},
        {"ambient", ambient_handler, ambient_finalizer},
        {"amount", value_handler<Amount>, extension_value_finalizer<Amount>},
        {"blinn", model_handler<Blinn>, model_finalizer<Blinn>},
        {"bump", bump_handler, bump_finalizer},
        {"aspect_ratio", value_handler<Aspect_ratio>,
         value_finalizer<Aspect_ratio, SLOT_ASPECT, 17>},
        {"bind_material", bind_material_handler, bind_material_finalizer},
        {"camera", id_name_handler<Camera, Library_cameras>, camera_finalizer},
        {"color", color_handler, color_finalizer},
        {"constant", model_handler<Constant>, model_finalizer<Constant>},
        {"diffuse", color_parameter_handler<Diffuse_fx>,
         color_parameter_finalizer<Diffuse_fx, &Shading_base::diffuse>},
        {"comments", nothing_handler, contributor_text_finalizer<&Contributor::comments>},
        {"constant_attenuation", value_handler<Constant_attenuation>,
         light_value_finalizer<Constant_attenuation, SLOT_CONSTANT>},
        {"contributor", contributor_handler, contributor_finalizer},
        {"convex_mesh", mesh_handler<Convex_mesh>, mesh_finalizer<Convex_mesh>},
        {"copyright", nothing_handler, contributor_text_finalizer<&Contributor::copyright>},
        {"created", nothing_handler, asset_text_finalizer<&Asset::created>},
        {"directional", light_kind_handler<Directional, &Technique_common_light::directional>,
         light_kind_finalizer<Directional, &Technique_common_light::directional>},
        {"effect", id_name_handler<Effect, Library_effects>, effect_finalizer},
        {"emission_level", value_handler<Emission_level>,
         extension_value_finalizer<Emission_level>},
        {"emission", color_parameter_handler<Emission_fx>,
         color_parameter_finalizer<Emission_fx, &Shading_base::emission>},
        {"extra", extra_handler, extra_finalizer},
        {"falloff_angle", value_handler<Falloff_angel>,
         light_value_finalizer<Falloff_angel, SLOT_FALLOFF>},
        {"falloff_exponent", value_handler<Falloff_exponent>,
         light_value_finalizer<Falloff_exponent, SLOT_EXPONENT>},
        {"float", float_handler, float_finalizer},
        {"float_array", float_array_handler, float_array_finalizer},
        {"image", image_handler, image_finalizer},
        {"index_of_refraction", value_handler<Index_of_refraction_fx>,
         float_parameter_finalizer<Index_of_refraction_fx, &Shading_base::index_of_refraction>},
        {"format", format_handler, format_finalizer},
        {"geometry", geometry_handler, geometry_finalizer},
        {"init_from", init_from_handler, init_from_finalizer},
        {"input", input_handler, input_finalizer},
        {"instance_camera", instance_handler<Instance_camera>, instance_camera_finalizer},
        {"instance_effect", instance_handler<Instance_effect>, instance_effect_finalizer},
        {"instance_geometry", instance_handler<Instance_geometry>, instance_geometry_finalizer},
        {"instance_light", instance_handler<Instance_light>, instance_light_finalizer},
        {"intensity", value_handler<Intensity>, intensity_finalizer},
        {"instance_material", instance_material_handler, instance_material_finalizer},
        {"instance_node", instance_handler<Instance_node>, instance_node_finalizer},
        {"instance_physics_scene", instance_handler<Instance_physics_scene>,
         instance_physics_scene_finalizer},
        {"instance_visual_scene", instance_handler<Instance_visual_scene>,
         instance_visual_scene_finalizer},
        {"keywords", asset_child_handler, asset_text_finalizer<&Asset::keywords>},
        {"lambert", model_handler<Lambert>, model_finalizer<Lambert>},
        {"library_cameras", id_name_handler<Library_cameras, Collada>,
         library_finalizer<Library_cameras, &Collada::cameras>},
        {"library_effects", id_name_handler<Library_effects, Collada>,
         library_finalizer<Library_effects, &Collada::effects>},
        {"library_geometries", id_name_handler<Library_geometries, Collada>,
         library_finalizer<Library_geometries, &Collada::geometries>},
        {"library_images", id_name_handler<Library_images, Collada>,
         library_finalizer<Library_images, &Collada::images>},
        {"library_lights", id_name_handler<Library_lights, Collada>,
         library_finalizer<Library_lights, &Collada::lights>},
        {"library_materials", id_name_handler<Library_materials, Collada>,
         library_finalizer<Library_materials, &Collada::materials>},
        {"library_nodes", id_name_handler<Library_nodes, Collada>,
         library_finalizer<Library_nodes, &Collada::nodes>},
        {"library_visual_scenes", id_name_handler<Library_visual_scenes, Collada>,
         library_finalizer<Library_visual_scenes, &Collada::visual_scenes>},
        {"light", id_name_handler<Light, Library_lights>, light_finalizer},
        {"linear_attenuation", value_handler<Linear_attenuation>,
         light_value_finalizer<Linear_attenuation, SLOT_LINEAR>},
        {"lines", primitives_handler<Lines>, primitives_finalizer<Lines>},
        {"linestrips", primitives_handler<Linestrips>, primitives_finalizer<Linestrips>},
        {"material", id_name_handler<Material, Library_materials>, material_finalizer},
        {"matrix", node_child_handler, matrix_finalizer},
        {"mesh", mesh_handler<Mesh>, mesh_finalizer<Mesh>},
        {"modified", asset_child_handler, asset_text_finalizer<&Asset::modified>},
        {"newparam", newparam_handler, newparam_finalizer},
        {"node", node_handler, node_finalizer},
        {"optics", optics_handler, optics_finalizer},
        {"orthographic", projection_handler<Orthographic>,
         projection_finalizer<Orthographic, &Technique_common_optics::orthographic>},
        {"p", nothing_handler, p_finalizer},
        {"param", param_handler, param_finalizer},
        {"phong", model_handler<Phong>, model_finalizer<Phong>},
        {"perspective", projection_handler<Perspective>,
         projection_finalizer<Perspective, &Technique_common_optics::perspective>},
        {"point", light_kind_handler<Point, &Technique_common_light::point>,
         light_kind_finalizer<Point, &Technique_common_light::point>},
        {"polygons", primitives_handler<Polygons>, primitives_finalizer<Polygons>},
        {"polylist", primitives_handler<Polylist>, primitives_finalizer<Polylist>},
        {"profile_COMMON", profile_common_handler, profile_common_finalizer},
        {"quadratic_attenuation", value_handler<Quadratic_attenuation>,
         light_value_finalizer<Quadratic_attenuation, SLOT_QUADRATIC>},
        {"reflective", color_parameter_handler<Reflective_fx>,
         color_parameter_finalizer<Reflective_fx, &Shading_base::reflective>},
        {"reflectivity", value_handler<Reflectivity_fx>,
         float_parameter_finalizer<Reflectivity_fx, &Shading_base::reflectivity>},
        {"rotate", node_child_handler, rotate_finalizer},
        {"sampler2D", newparam_child_handler<Sampler2D>, sampler2d_finalizer},
        {"scale", node_child_handler, scale_finalizer},
        {"scene", scene_handler, scene_finalizer},
        {"semantic", semantic_handler, semantic_finalizer},
        {"shininess", value_handler<Shininess_fx>,
         float_parameter_finalizer<Shininess_fx, &Shading_base::shininess>},
        {"source", source_handler, source_finalizer},
        {"source_data", nothing_handler, contributor_text_finalizer<&Contributor::source_data>},
        {"spline", spline_handler, spline_finalizer},
        {"spec_level", value_handler<Spec_level>, extension_value_finalizer<Spec_level>},
        {"specular", color_parameter_handler<Specular_fx>,
         color_parameter_finalizer<Specular_fx, &Shading_base::specular>},
        {"spot", light_kind_handler<Spot, &Technique_common_light::spot>,
         light_kind_finalizer<Spot, &Technique_common_light::spot>},
        {"surface", newparam_child_handler<Surface>, surface_finalizer},
        {"technique", technique_handler, technique_finalizer},
        {"technique_common", technique_common_handler, technique_common_finalizer},
        {"texture", texture_handler, nothing_finalizer},
        {"translate", node_child_handler, translate_finalizer},
        {"transparency", value_handler<Transparency_fx>,
         float_parameter_finalizer<Transparency_fx, &Shading_base::transparency>},
        {"transparent", color_parameter_handler<Transparent_fx>,
         color_parameter_finalizer<Transparent_fx, &Shading_base::transparent>},
        {"triangles", primitives_handler<Triangles>, primitives_finalizer<Triangles>},
        {"trifans", primitives_handler<Trifans>, primitives_finalizer<Trifans>},
        {"tristrips", primitives_handler<Tristrips>, primitives_finalizer<Tristrips>},
        {"unit", unit_handler, unit_finalizer},
        {"up_axis", asset_child_handler, up_axis_finalizer},
        {"vcount", nothing_handler, vcount_finalizer},
        {"vertices", vertices_handler, vertices_finalizer},
        {"visual_scene", id_name_handler<Visual_scene, Library_visual_scenes>, visual_scene_finalizer},
        {"xfov", value_handler<Xfov>, value_finalizer<Xfov, SLOT_X, 25>},
        {"xmag", value_handler<Xmag>, value_finalizer<Xmag, SLOT_X, 26>},
        {"yfov", value_handler<Yfov>, value_finalizer<Yfov, SLOT_Y, 27>},
        {"ymag", value_handler<Ymag>, value_finalizer<Ymag, SLOT_Y, 28>},
        {"zfar", value_handler<Zfar>, value_finalizer<Zfar, SLOT_FAR, 29>},
        {"znear", value_handler<Znear>, value_finalizer<Znear, SLOT_NEAR, 30>},
    };
    return entries;
}

} // namespace COLLADA
} // namespace QV
