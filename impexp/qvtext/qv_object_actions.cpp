// The grammar's actions for object blocks: flags, bases, polygon groups, triangle lists and
// approximation statements.
#include "impexp/qvtext/qv_actions.h"

#include "impexp/qvtext/qv_log.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace IMPQV {

// Turns the statements of an object block into a stored scene object. begin_object resets the
// shared parse state, and the following actions fill trackers obtained from object: bases, one
// group with polygons and subdivision surfaces, triangle lists and approximations. Indices of the
// loop being read pass through index_list, and approximation settings build up in current_approx
// until an end action files them. end_object creates the element, adds its attributes, stores it
// and clears the state. Most actions use object or group_tracker without testing them, so the
// block must have been opened first.
bool Grammar::begin_object(const char* name)
{
    if (!transaction_ok())
        return false;
    object_name = name ? name : "(null)";
    if (!object)
        object.reset(new Object_tracker(context));
    object->init();
    object->set_transaction(context.scene_tracker.get_transaction());
    object->set_name(name);
    object_attributes.clear();
    group_tracker = nullptr;
    subdivision = nullptr;
    trilist = nullptr;
    trilist_old = nullptr;
    trilist_new = nullptr;
    polygon.reset();
    index_list.clear();
    after_hole = false;
    current_attributes = &object_attributes;
    // An object without a name could never be referred to: it is read and not stored.
    if (!name)
        qv_log(context, LOG_ERROR, 47, "Cannot retrieve or create an element without a name.");
    return transaction_ok();
}

// Needs the object made by begin_object; the flag only chooses which of its two boxes is set.
void Grammar::object_box(const float low[3], const float high[3], bool motion)
{
    SCENE::Bbox box;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = low[i];
        box.max[i] = high[i];
    }
    if (motion)
        object->set_motion(box);
    else
        object->set_bbox(box);
}

bool Grammar::end_object()
{
    if (!transaction_ok())
        return false;
    // begin_object passes a null name on to the tracker, while object_name becomes "(null)" for
    // messages. An unnamed object therefore creates nothing here, but the cleanup below still
    // runs.
    const bool named = object->get_name()[0] != '\0';
    std::unique_ptr<SCENE::Object> made(named ? object->create_object() : nullptr);
    if (made) {
        // Approximations are attached first. The loop below skips attributes the object already
        // has, so these win over one of the same kind in object_attributes.
        if (const Approx_tracker* approx = object->get_approx_tracker())
            approx->attach_to(made->get_attributes());
        // Copies, so that the stored object shares nothing with the parse state.
        ATTR::Attribute_set& own = made->get_attributes();
        for (const auto& entry : object_attributes.get_attributes())
            if (entry.second && !own.lookup(entry.first))
                own.attach(ATTR::Attribute_ptr(entry.second->copy()));
        const std::string name = object->get_name();
        const DB::Tag tag = context.scene_tracker.make_element_persistent(made.release(), name.c_str(), privacy_level);
        // The old syntax has no separate instance statement, so the stored object gets its
        // instance in the frame's group here.
        if (context.old_syntax && tag.is_valid())
            add_instance_to_frame(tag, name.c_str());
    }
    object->clear();
    object_name.clear();
    polygon.reset();
    index_list.clear();
    after_hole = false;
    current_attributes = nullptr;
    // These pointers were handed out by object, so they are dropped together with its contents.
    group_tracker = nullptr;
    subdivision = nullptr;
    trilist = nullptr;
    trilist_old = nullptr;
    trilist_new = nullptr;
    return transaction_ok();
}

void Grammar::add_basis(const char* name, bool rational, Basis_type type, int32_t degree)
{
    Basis_tracker* bases = object->get_basis_tracker();
    if (!bases)
        bases = object->create_basis_tracker();
    // The degree is raised to 0 before the cast; -1 would otherwise become 4294967295.
    bases->add_basis(Basis_data(name, rational, type, uint32_t(std::max(degree, 0))));
}

bool Grammar::begin_group_block()
{
    if (!transaction_ok())
        return false;
    // A second group block is reported, and what it contains goes into the tracker of the first.
    if (group_tracker)
        qv_log(context, LOG_ERROR, 53, "Multiple groups inside of one object now allowed. Found at object \"%s\"",
               object_name.c_str());
    else
        group_tracker = object->create_group_tracker(context.scene_tracker);
    return transaction_ok();
}

// polygon_named is kept apart from the text, so that a polygon without a material differs from one
// with an empty material name. convex is set after the reset, which prepares the polygon for new
// data.
void Grammar::begin_polygon(const char* material, bool convex)
{
    polygon.reset();
    polygon.convex = convex;
    polygon_named = material != nullptr;
    polygon_material = material ? material : "";
    index_list.clear();
    after_hole = false;
}

// Runs when a hole starts and files the loop just finished. For an outer loop with holes A and B,
// the first call stores the outer loop, the second stores A, and end_polygon stores B.
void Grammar::polygon_hole()
{
    // A convex polygon keeps its outer loop: the holes after it are holes.
    if (after_hole)
        polygon.add_hole(index_list);
    else
        polygon.set_polygon(index_list, object->is_tagged());
    index_list.clear();
    after_hole = true;
}

bool Grammar::end_polygon()
{
    if (!transaction_ok())
        return false;
    if (after_hole)
        polygon.add_hole(index_list);
    else
        polygon.set_polygon(index_list, object->is_tagged());
    // Only a warning: the polygon is passed on with its holes.
    if (polygon.convex && !polygon.holes.empty())
        qv_log(context, LOG_WARNING, 87,
               "Polygonal geometry: convex polygons cannot contain holes. Found at object \"%s\"",
               object_name.c_str());
    Polygon_tracker* polygons = group_tracker->get_polygon_tracker();
    if (!polygons)
        polygons = group_tracker->create_polygon_tracker();
    // The polygon is moved into the cache, and the reset below gives the member a known state
    // again. The material goes by name, null meaning none.
    polygons->add_polygon_to_cache(std::move(polygon), polygon_named ? polygon_material.c_str() : nullptr);
    index_list.clear();
    polygon.reset();
    after_hole = false;
    return transaction_ok();
}

// Clears the previous surface first, so an unknown name does not leave the old material in force.
// For a tagged object the name is not looked up at all.
void Grammar::surface_material(const char* name)
{
    surface.clear();
    if (object && object->is_tagged())
        return;
    surface.material = context.scene_tracker.get_tag(name);
    if (!surface.material.is_valid())
        qv_log(context, LOG_WARNING, 88, "Cannot find material %s. Found at object \"%s\"", name ? name : "",
               object_name.c_str());
}

// Several subdivision statements in one group share a tracker, which is made on first use.
// Requires an open group.
void Grammar::begin_sds()
{
    subdivision = group_tracker->get_subdivsurf_tracker();
    if (!subdivision)
        subdivision = group_tracker->create_subdivsurf_tracker();
}

void Grammar::begin_sds_polygon(const char* material)
{
    index_list.clear();
    polygon_named = material != nullptr;
    polygon_material = material ? material : "";
}

// Unlike end_polygon this looks up the material at once and leaves index_list filled;
// begin_sds_polygon empties it for the next polygon.
bool Grammar::add_sds_polygon()
{
    if (!transaction_ok())
        return false;
    const DB::Tag material =
        polygon_named ? context.scene_tracker.get_tag(polygon_material.c_str()) : DB::Tag();
    if (!subdivision->add_polygon(index_list, material, object->is_tagged()))
        qv_log(context, LOG_WARNING, 92,
               "A subdivision surface polygon of %zu corners is neither a triangle nor a quad and is "
               "left out. Found at object \"%s\"",
               sds_corner_count(), object_name.c_str());
    return transaction_ok();
}

// In a tagged object one entry of index_list is not a corner, so 5 entries mean 4 corners. The
// test for n > 0 keeps an empty list from wrapping around to a huge count.
size_t Grammar::sds_corner_count() const
{
    const size_t n = index_list.size();
    return object && object->is_tagged() && n > 0 ? n - 1 : n;
}

// Keeps two pointers to the same list: the typed one for the counts of its form, and trilist for
// the steps common to both forms, such as named_triangle and end_trilist.
bool Grammar::begin_trilist(bool new_form)
{
    if (!transaction_ok())
        return false;
    if (new_form) {
        trilist_new = object->create_trilist_new();
        trilist = trilist_new;
    } else {
        trilist_old = object->create_trilist_old();
        trilist = trilist_old;
    }
    trilist->set_tagged(object->is_tagged());
    return transaction_ok();
}

namespace {

// Negative counts from the input become 0 instead of wrapping to large unsigned values.
uint32_t count(int32_t n) { return uint32_t(std::max(n, 0)); }

} // namespace

void Grammar::old_counts(int32_t vectors, int32_t vertices, int32_t triangles)
{
    trilist_old->set_vector_count(count(vectors));
    trilist_old->set_vertex_count(count(vertices));
    trilist_old->set_triangle_count(count(triangles));
}

// Border entries are counted with the triangles: 10 and 4 give 14. The sum is made in 64 bits, and
// with negatives held at 0 the largest possible value, 4294967294, still fits the result.
void Grammar::new_counts(int32_t vertices, int32_t triangles, int32_t border)
{
    trilist_new->set_vertex_count(count(vertices));
    trilist_new->set_triangle_count(uint32_t(std::min<uint64_t>(uint64_t(count(triangles)) + count(border),
                                                               UINT32_MAX)));
}

void Grammar::named_triangle(const char* material, int32_t a, int32_t b, int32_t c)
{
    trilist->add_triangle(uint32_t(a), uint32_t(b), uint32_t(c), context.scene_tracker.get_tag(material));
}

// Only the old form needs finalize, and it comes before check. Clearing scalars_expected ends the
// state that skip_binary may have set.
bool Grammar::end_trilist()
{
    if (!transaction_ok())
        return false;
    if (trilist_old)
        trilist_old->finalize();
    trilist->check();
    context.scalars_expected = false;
    return transaction_ok();
}

void Grammar::border_warning()
{
    qv_log(context, LOG_WARNING, 91,
           "Border primitives are not supported yet. (Please report it so that this feature might be "
           "added.) Found at object \"%s\"",
           object_name.c_str());
}

// Announces through the context how many words of binary data follow. A negative number announces
// none.
void Grammar::skip_binary(int32_t words)
{
    context.scalar_count = count(words);
    context.scalars_expected = true;
}

// The starting point of each approximation: 255 is what approx_sharp yields for 1.0, so a
// statement without a sharp value counts as fully sharp.
SCENE::Approx Grammar::initial_approx()
{
    SCENE::Approx approx;
    approx.sharp = 255;
    return approx;
}

// Also works outside an object, where there is no tracker and the settings just collect in
// current_approx.
void Grammar::begin_approximation()
{
    if (object && !object->get_approx_tracker())
        object->create_approx_tracker();
    approx_type = Approx_tracker::NONE;
    approx_technique = Approx_tracker::NO_TECHNIQUE;
    current_approx = initial_approx();
}

void Grammar::end_approximation()
{
    // The elements named take the position the approximation gets in the object's list;
    // the last name of a displacement or space-curve approximation names none.
    Approx_tracker* approximations = object ? object->get_approx_tracker() : nullptr;
    if (approximations && group_tracker) {
        // The index is taken before add_approx appends: with two approximations in the list the
        // names get 2, which is the place the new one then fills.
        const int32_t index = int32_t(approximations->get_approximations().size());
        size_t names = approx_element_names.size();
        if ((approx_type == Approx_tracker::DISPLACE || approx_type == Approx_tracker::SPACE_CURVE) && names)
            --names;
        for (size_t k = 0; k < names; ++k)
            group_tracker->set_approx_index(approx_type, approx_element_names[k], index);
    }
    // Cleared even when no object or group took the names, so they cannot attach to the next
    // approximation.
    approx_element_names.clear();
    if (approximations)
        approximations->add_approx(approx_type, approx_technique, current_approx);
    approx_type = Approx_tracker::NONE;
    approx_technique = Approx_tracker::NO_TECHNIQUE;
    current_approx = initial_approx();
}

// Collects an approximation for an attribute rather than for the object's tracker. One curve marks
// the whole collected list as curves until finish_attached clears the mark.
void Grammar::insert_attached(bool curve)
{
    attached.push_back(current_approx);
    if (curve)
        attached_curve = true;
    approx_type = Approx_tracker::NONE;
    approx_technique = Approx_tracker::NO_TECHNIQUE;
    current_approx = initial_approx();
}

// Makes a single attribute out of all collected approximations. Nothing is attached when the list
// is empty or no attribute set is current, but an incremental change is still noted in the journal
// as a change of geometry.
void Grammar::finish_attached(ATTR::Attribute_propagation with)
{
    if (current_attributes && !attached.empty())
        current_attributes->attach(ATTR::Attribute_ptr(SCENE::Approx::create_attribute(
            attached, attached_curve ? "approx_curve" : nullptr, with == ATTR::PROPAGATION_OVERRIDE)));
    if (incremental)
        journal |= SCENE::JOURNAL_CHANGE_GEOMETRY;
    attached.clear();
    attached_curve = false;
}

// Only a surface uses v. With 2 and 3 a surface gets 2 and 3, any other type 2 and 2, so
// approx_type has to be set beforehand.
void Grammar::approx_parametric(double u, double v)
{
    current_approx.method = SCENE::Approx::PARAMETRIC;
    current_approx.const_u = float(u);
    current_approx.const_v = float(approx_type == Approx_tracker::SURFACE ? v : u);
    approx_technique = Approx_tracker::PARAMETRIC;
}

void Grammar::approx_curve_parametric(double u)
{
    current_approx.method = SCENE::Approx::PARAMETRIC;
    current_approx.const_u = float(u);
    current_approx.const_v = 1.0f;
    approx_technique = Approx_tracker::PARAMETRIC;
}

// The statement is accepted but selects no technique, and current_approx stays as it was. The flag
// allows one warning, under the message number of whichever call came first.
void Grammar::approx_regular(int message_number)
{
    approx_technique = Approx_tracker::NO_TECHNIQUE;
    if (!warned[0])
        qv_log(context, LOG_WARNING, message_number, "Approximation technique regular parametric not supported.");
    warned[0] = true;
}

void Grammar::approx_max()
{
    approx_technique = Approx_tracker::NO_TECHNIQUE;
    if (!warned[1])
        qv_log(context, LOG_WARNING, 55, "Approximation style delaunay not supported.");
    warned[1] = true;
}

void Grammar::approx_sharp(double sharp)
{
    // The product is taken in single precision and cut toward zero; outside 0..1 it is held
    // to the byte's range rather than wrapped.
    const float product = float(sharp) * 255.0f;
    // A value of 0.5 gives 127.5 and is stored as 127; 1.5 is held at 255. NaN and infinities
    // become 0, because converting them to a byte would be undefined.
    float clamped = std::isfinite(product) ? std::min(std::max(product, 0.0f), 255.0f) : 0.0f;
    current_approx.sharp = uint8_t(clamped);
}

void Grammar::approx_length(double length)
{
    // A pixel length chosen earlier in the statement is kept; otherwise the length is measured in
    // 3D.
    if (current_approx.method != SCENE::Approx::LENGTH_PIXEL)
        current_approx.method = SCENE::Approx::LENGTH_3D;
    current_approx.const_u = float(length);
    approx_technique = Approx_tracker::LENGTH;
}

void Grammar::approx_distance_ratio(double ratio)
{
    current_approx.method = SCENE::Approx::DIST_RATIO;
    current_approx.const_u = float(ratio);
    approx_technique = Approx_tracker::DISTANCE_RATIO;
}

// Slots 0 and 1 of warned belong to approx_regular and approx_max, so 34 to 37 map to slots 2 to 5
// and 54 to slot 6. A new message number needs a slot of its own here.
void Grammar::approx_unsupported(int message_number, const char* text)
{
    approx_technique = Approx_tracker::NO_TECHNIQUE;
    // One flag per message: 34, 35, 36, 37 and 54.
    const int slot = message_number == 54 ? 6 : 2 + (message_number - 34);
    if (!warned[slot])
        qv_log(context, LOG_WARNING, message_number, "%s", text);
    warned[slot] = true;
}

} // namespace IMPQV
} // namespace QV
