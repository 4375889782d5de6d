// Instances of lights: a light is defined at its own origin and direction, so its instance
// takes the inverse of the light's frame onto its transform. The old syntax gives every light
// and object an instance of its own in the frame's group.
#include "impexp/qvtext/qv_actions.h"

#include "impexp/qvtext/qv_log.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"

#include <cmath>

namespace QV {
namespace IMPQV {

namespace {

struct Vec {
    double x, y, z;
};

Vec cross(const Vec& a, const Vec& b)
{
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// False for a vector too short to give a direction.
bool normalise(Vec& v)
{
    const double length = std::sqrt(dot(v, v));
    if (!(length > 1e-12) || !std::isfinite(length))
        return false;
    v = Vec{v.x / length, v.y / length, v.z / length};
    return true;
}

Vec from(const double* v) { return Vec{v[0], v[1], v[2]}; }

} // namespace

void Grammar::handle_light_instance(DB::Tag tag, const char* name, INSTANCE::Instance& instance)
{
    DB::Transaction* transaction = context.scene_tracker.get_transaction();
    Light_collection* collection = context.light_collection.get();
    if (!tag.is_valid() || !collection || !transaction || !name)
        return;
    if (transaction->get_class_id(tag) != LIGHT::Light::CLASS_ID)
        return;
    const Light_data* data = collection->get_light(name);
    if (!data)
        return;
    const int shape = int(data->get_area_shape());
    Vec d = from(shape != 0 ? data->get_area_direction() : data->get_direction());
    if (!normalise(d))
        d = Vec{0, 0, -1};
    Vec u, v, w;
    bool sound = true;
    if (shape == 1) {
        // The edges span the frame: the second is made perpendicular to the first.
        u = from(data->get_u());
        v = from(data->get_v());
        sound = normalise(u);
        if (sound) {
            const double along = dot(v, u);
            v = Vec{v.x - along * u.x, v.y - along * u.y, v.z - along * u.z};
            sound = normalise(v);
        }
        w = cross(u, v);
    } else if (shape == 4) {
        u = d;
        Vec p = std::fabs(d.y) > std::fabs(d.x) ? Vec{0, -d.z, d.y} : Vec{d.z, 0, -d.x};
        sound = normalise(p);
        v = cross(u, p);
        w = p;
    } else {
        w = Vec{-d.x, -d.y, -d.z};
        u = cross(Vec{0, 1, 0}, w);
        if (dot(u, u) < 1e-6f)
            u = cross(Vec{1, 0, 0}, w);
        sound = normalise(u);
        v = cross(w, u);
    }
    const double* o = data->get_origin();
    INSTANCE::Matrix4x4d frame;
    const Vec rows[3] = {u, v, w};
    for (int r = 0; r < 3; ++r) {
        frame(r, 0) = rows[r].x;
        frame(r, 1) = rows[r].y;
        frame(r, 2) = rows[r].z;
        frame(r, 3) = 0.0;
    }
    for (int c = 0; c < 3; ++c)
        frame(3, c) = o[c];
    frame(3, 3) = 1.0;
    if (!sound || !qv::math::Matrix_inverter<double>::invert(frame)) {
        qv_log(context, LOG_WARNING, 150,
               "The light \"%s\" has a zero or degenerate frame; its instance keeps its transform", name);
        return;
    }
    instance.set_transform(instance.get_transform() * frame);
}

void Grammar::add_instance_manually(DB::Tag tag, const char* name, GROUP::Group& frame_group)
{
    if (!tag.is_valid() || !name)
        return;
    const std::string instance_name = std::string("*") + name;
    std::unique_ptr<INSTANCE::Instance> made(new INSTANCE::Instance(tag));
    handle_light_instance(tag, context.scene_tracker.get_current_name(name).c_str(), *made);
    const DB::Tag stored =
        context.scene_tracker.make_element_persistent(made.release(), instance_name.c_str(), privacy_level);
    if (stored.is_valid())
        frame_group.attach(stored);
}

void Grammar::add_instance_to_frame(DB::Tag tag, const char* name)
{
    if (group.element) {
        add_instance_manually(tag, name, *group.element);
        return;
    }
    // After its block the frame's group is stored: it is edited in place.
    DB::Transaction* transaction = context.scene_tracker.get_transaction();
    if (!context.frame_group.is_valid() || !transaction)
        return;
    DB::Edit<GROUP::Group> edit(context.frame_group, transaction);
    if (GROUP::Group* frame = edit.get_ptr())
        add_instance_manually(tag, name, *frame);
}

} // namespace IMPQV
} // namespace QV
