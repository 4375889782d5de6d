/*
 * Turns parsed OBJ data into scene elements and stores them through an assembly.
 * Impobj_importer::open only keeps the reader and the context; read parses the whole file before
 * finalize_scene lets a short-lived Impobj_db build the scene. That class works from the bottom
 * up, because a parent is attached to the tag its child got when it was stored. New elements end
 * in make_element_persistent, which stores or deletes them; an object that fails its consistency
 * check is deleted by store_geometries instead.
 */
#include "impexp/obj/obj_importer.h"

#include "base/log/log.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

namespace QV {
namespace IMPOBJ {

using LOG::ILogger;
using LOG::mod_log;

namespace {

SYSTEM::Module_registration<Impobj_module> s_registration(SYSTEM::M_IOBJ, "IMPOBJ", "IOBJ");

IMPEXP::Importer* importer_factory() { return new Impobj_importer; }

const uint32_t FACE_FRONT_ID = 21;

// The parser keeps positions as doubles while scene objects hold floats, so digits beyond single
// precision are lost here.
SCENE::Vector3 to_float(const Vector3d& v)
{
    return SCENE::Vector3(static_cast<float>(v[0]), static_cast<float>(v[1]),
                          static_cast<float>(v[2]));
}

} // namespace

SYSTEM::Module_registration_entry* Impobj_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// Without the import module nothing is registered, and the answer is still true.
bool Impobj_module::init()
{
    if (IMPEXP::Impexp_module::s_module_ptr)
        IMPEXP::Impexp_module::s_module_ptr->register_importer("obj", &importer_factory);
    return true;
}

Impobj_db::Impobj_db(DB::Transaction* transaction, SCENE::Assembly_base* assembly,
                     const std::string& scope_name)
    : m_transaction(transaction), m_assembly(assembly), m_scope_name(scope_name)
{
}

// With scope "room", "obj_camera" becomes "room::obj_camera". An empty name stays empty instead of
// becoming "room::", so that make_element_persistent can still tell that the element has no name.
std::string Impobj_db::retrieve_final_name(const std::string& name) const
{
    if (m_scope_name.empty() || name.empty())
        return name;
    return m_scope_name + "::" + name;
}

// Takes over the element: the caller must not use or delete the pointer afterwards, whatever the
// answer. Without an assembly the element is deleted and the tag is invalid. A null or empty name
// reaches the assembly as a null pointer.
DB::Tag Impobj_db::make_element_persistent(SCENE::Scene_element_base* element, const char* name,
                                           unsigned char privacy)
{
    const std::string final_name = retrieve_final_name(name ? name : "");
    if (!m_assembly) {
        mod_log->debug(SYSTEM::M_IOBJ, ILogger::IO, "No assembly here.");
        delete element;
        return DB::Tag();
    }
    return m_assembly->store_member(m_transaction, final_name.empty() ? nullptr : final_name.c_str(),
                                    element, privacy);
}

// Appends in file order and drops nothing, so the zero-based indexes of the faces fit the object's
// vectors unchanged. That holds only for an object whose vector list is still empty.
void Impobj_db::assign_coordinates(SCENE::Object* object, const Impobj_obj_data* data)
{
    std::vector<SCENE::Vector3>& vectors = object->edit_vectors();
    vectors.reserve(data->peek_vertices().size());
    for (const Vector3d& v : data->peek_vertices())
        vectors.push_back(to_float(v));
}

// For data whose faces all have three corners: the loop reads three indexes from each face without
// looking at its size. store_geometries calls it only when scan_faces found neither quads nor
// larger faces.
void Impobj_db::assign_object_tri(SCENE::Object_tri* object, const Impobj_obj_data* data)
{
    assign_coordinates(object, data);
    std::vector<uint32_t>& corners = object->edit_corners();
    corners.reserve(data->peek_face_idxvec().size() * 3);
    for (const std::vector<int32_t>& face : data->peek_face_idxvec())
        for (int k = 0; k < 3; ++k)
            corners.push_back(static_cast<uint32_t>(face[static_cast<size_t>(k)]));
    // The log line below prints the box, so it has to be recalculated first.
    object->bbox_recalculate(nullptr);
    const SCENE::Bbox& box = object->get_bbox();
    mod_log->debug(SYSTEM::M_IOBJ, ILogger::IO,
                   "Impobj_db::assign_object_tri: bbox (%f %f %f)-(%f %f %f)\n",
                   double(box.min[0]), double(box.min[1]), double(box.min[2]),
                   double(box.max[0]), double(box.max[1]), double(box.max[2]));
    object->dump();
}

// Triangles and quads go to the object by separate calls; a face of another size is left out.
void Impobj_db::assign_object_triquad(SCENE::Object_triquad* object, const Impobj_obj_data* data)
{
    assign_coordinates(object, data);
    for (const std::vector<int32_t>& face : data->peek_face_idxvec()) {
        if (face.size() == 3) {
            SCENE::Tri tri{{uint32_t(face[0]), uint32_t(face[1]), uint32_t(face[2])}};
            object->add_tri(tri);
        } else if (face.size() == 4) {
            SCENE::Quad quad{{uint32_t(face[0]), uint32_t(face[1]), uint32_t(face[2]),
                              uint32_t(face[3])}};
            object->add_quad(quad);
        }
    }
    object->bbox_recalculate(nullptr);
}

// Takes faces of any size from three corners up; smaller ones are passed over. A face of 3 is
// marked as a triangle, one of 4 as a quad and one of, say, 6 as a polygon.
void Impobj_db::assign_object_poly(SCENE::Object_poly* object, const Impobj_obj_data* data)
{
    assign_coordinates(object, data);
    std::vector<uint32_t> corners;
    for (const std::vector<int32_t>& face : data->peek_face_idxvec()) {
        if (face.size() < 3)
            continue;
        corners.assign(face.begin(), face.end());
        const SCENE::Object_prim_type kind = face.size() == 3   ? SCENE::PRIM_TRI
                                             : face.size() == 4 ? SCENE::PRIM_QUAD
                                                                : SCENE::PRIM_POLY;
        object->edit_connectivity().add_prim_shared(kind, static_cast<int>(corners.size()),
                                                    corners.data());
    }
    object->bbox_recalculate(nullptr);
}

// Picks the simplest object class that can hold the faces: one quad among triangles already calls
// for Object_triquad, and one face of five corners for Object_poly. Without a usable face
// scan_faces answers 3 and nothing is created.
DB::Tag Impobj_db::store_geometries(const Impobj_obj_data* data, unsigned char privacy)
{
    SCENE::Object* object = nullptr;
    const char* name = nullptr;
    switch (data->scan_faces(nullptr)) {
    case 0: {
        auto* tri = new SCENE::Object_tri(DB::Tag());
        assign_object_tri(tri, data);
        object = tri;
        name = "object_tri";
        break;
    }
    case 1: {
        auto* triquad = new SCENE::Object_triquad(DB::Tag());
        assign_object_triquad(triquad, data);
        object = triquad;
        name = "object_triquad";
        break;
    }
    case 2: {
        auto* poly = new SCENE::Object_poly(DB::Tag(), true);
        assign_object_poly(poly, data);
        object = poly;
        name = "object_poly";
        break;
    }
    default:
        return DB::Tag();
    }
    // Checked before storing, while the object still belongs to this method and can be deleted.
    // The caller sees the same invalid tag as for a file without faces.
    if (!object->check_consistency(nullptr)) {
        mod_log->error(SYSTEM::M_IOBJ, ILogger::IO, 5,
                       "the geometry of the OBJ file is not consistent; %s is not stored", name);
        delete object;
        return DB::Tag();
    }
    return make_element_persistent(object, name, privacy);
}

DB::Tag Impobj_db::store_option(unsigned char privacy)
{
    auto* options = new OPTIONS::Options();
    options->get_attributes().set_bool_attrib(FACE_FRONT_ID, true, true);
    return make_element_persistent(options, "obj_options", privacy);
}

// The instance needs the camera's tag, so the camera is stored first; if that gives no valid tag,
// no instance is made.
DB::Tag Impobj_db::store_camera(unsigned char privacy)
{
    auto* camera = new CAMERA::Camera();
    camera->set_orthographic(false);
    const DB::Tag camera_tag = make_element_persistent(camera, "obj_camera", privacy);
    if (!camera_tag.is_valid())
        return DB::Tag();
    auto* instance = new INSTANCE::Instance();
    instance->attach(camera_tag);
    return make_element_persistent(instance, "obj_camera_inst", privacy);
}

// The geometry goes first, then the group, then the instance of the group, each needing the tag of
// the one before. The tags of the group, the camera instance and the options are kept for the
// getters; that of the scene instance is not.
void Impobj_db::store_scene(const Impobj_obj_data* data, unsigned char privacy)
{
    const DB::Tag geometry = store_geometries(data, privacy);
    auto* group = new GROUP::Group();
    // A file without faces gives an empty group, which every user of groups can walk.
    if (geometry.is_valid())
        group->attach(geometry);
    m_root_group = make_element_persistent(group, "obj_root_group", privacy);
    auto* instance = new INSTANCE::Instance();
    instance->attach(m_root_group);
    make_element_persistent(instance, "obj_scene_inst", privacy);
    m_camera_instance = store_camera(privacy);
    m_options = store_option(privacy);
}

bool Impobj_importer::open(DB::Transaction* transaction, const char* file_name, DB::Tag,
                           SCENE::Assembly_base* assembly, const char* scope_name,
                           std::set<std::string>*)
{
    m_reader.reset(file_name ? RW::create_file_reader(file_name) : nullptr);
    // A null file name leaves the reader null, so past this check file_name can be assigned to a
    // string.
    if (!m_reader || !transaction)
        return false;
    m_transaction = transaction;
    m_assembly = assembly;
    m_file_name = file_name;
    m_scope_name = scope_name ? scope_name : "";
    return true;
}

// Uses the reader and transaction that open kept, not the argument, so open must have succeeded
// before. The scene is built only after the whole file was parsed: a failed read stores no
// element.
bool Impobj_importer::read(DB::Transaction*)
{
    Impobj_obj_parser parser(m_file_name);
    CONT::Dictionary dictionary;
    if (!parser.read(m_reader.get(), &dictionary))
        return false;
    parser.peek_obj_data().dump_data("size");
    finalize_scene(&parser.peek_obj_data());
    return true;
}

// The data belong to the parser in read and need to live only during this call. The tags are
// copied out because the Impobj_db ends with it.
void Impobj_importer::finalize_scene(const Impobj_obj_data* data)
{
    Impobj_db db(m_transaction, m_assembly, m_scope_name);
    db.store_scene(data, 0);
    m_root_group = db.get_rootgroup();
    m_camera_instance = db.get_camera_inst();
    m_options = db.get_options();
}

} // namespace IMPOBJ
} // namespace QV
