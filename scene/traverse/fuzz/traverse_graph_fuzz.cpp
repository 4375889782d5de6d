// Random scene graphs pushed through the full traversal: loops, shared members, selects,
// empty groups, lights, cameras, materials (lists of tags or arrays of them) with shader
// functions and singular transforms. Whatever the graph, the traversal ends, its tree is sound
// and every leaf names a node of the right kind. Bytes past the graph are edits of its
// elements; the update from the journal (or the new traversal it asks for) must then give the
// scene a traversal of the edited graph gives. A first byte of 0 reads the
// rest as select data from another host instead.
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_select.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "base/attr/attribute.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/select.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/testing/scene_dump.h"
#include "scene/traverse/traverse_inheritance.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace QV;

struct World {
    World() : manager(SERIAL::Deserialization_manager::create())
    {
        LOG::TESTING::start_quiet_logger();
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
    }
    SERIAL::Deserialization_manager* manager;
};

void traverse_into(DB::Transaction* transaction, DB::Tag tag, const std::vector<DB::Tag>& tags)
{
    auto* scene = new TRAVERSE::Scene;
    TRAVERSE::do_traverse(scene, "fuzz", transaction, DB::Tag(), tag, true, tags[0],
                          tags.back(), DB::Tag());
    transaction->store(tag, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
}

const unsigned int ID_GROUP = SCENE::make_class_id('_', 'G', 'r', 'p');
const unsigned int ID_INSTANCE = SCENE::make_class_id('_', 'I', 'n', 's');
const unsigned int ID_LIGHT = SCENE::make_class_id('_', 'L', 'i', 't');
const unsigned int ID_FUNCTION = SCENE::make_class_id('_', 'F', 'u', 'n');

void set_scalar(ATTR::Attribute_set* set, const char* name, float value)
{
    if (const ATTR::Attribute* old = set->lookup(name))
        set->detach(old->get_id());
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, name);
    std::memcpy(attribute->set_values(0), &value, 4);
    set->attach(ATTR::Attribute_ptr(attribute));
}

// Two bytes an edit: the element, and what becomes of it. Instances move, change their item
// or get disabled; groups gain or lose a member; objects change their box; lights their
// shadow flag.
void apply_edits(DB::Transaction* transaction, const std::vector<DB::Tag>& tags,
                 const uint8_t* data, size_t size)
{
    const size_t count = tags.size();
    for (size_t e = 0; e + 1 < size && e < 16; e += 2) {
        const DB::Tag tag = tags[data[e] % count];
        const uint8_t arg = data[e + 1];
        const unsigned int class_id = transaction->get_class_id(tag);
        if (class_id == ID_INSTANCE) {
            DB::Edit<INSTANCE::Instance> edit(tag, transaction, DB::JOURNAL_ALL);
            if (arg % 4 == 0) {
                TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
                m(3, 1) = arg % 7;
                edit->set_transform(m);
            } else if (arg % 4 == 1) {
                edit->attach(tags[arg % count]);
            } else {
                edit->get_attributes().set_bool_attrib(arg % 2 ? 0 : 8, arg % 3 == 0, true);
            }
        } else if (class_id == ID_GROUP) {
            DB::Edit<GROUP::Group> edit(tag, transaction, DB::JOURNAL_ALL);
            if (arg % 2 && edit->count() < 2)
                edit->attach(tags[arg % count]);
            else if (edit->count() > 0)
                edit->detach(edit->get(0));
        } else if (class_id == ID_LIGHT) {
            DB::Edit<LIGHT::Light> edit(tag, transaction, DB::JOURNAL_ALL);
            edit->get_attributes().set_bool_attrib(8, arg % 2 == 0, true);
        } else if (class_id == ID_FUNCTION) {
            DB::Edit<FUNCTION::Function> edit(tag, transaction, DB::JOURNAL_ALL);
            set_scalar(&edit->get_input(), "k", float(arg));
        } else if (transaction->get_class_id(tag) != 0) {
            DB::Access_base access;
            const DB::Element_base* element = access.set_access(tag, transaction, 0);
            if (dynamic_cast<const SCENE::Object*>(element)) {
                access.set_access(DB::Tag(), transaction, 0);
                DB::Edit<SCENE::Object_tri> edit(tag, transaction, DB::JOURNAL_ALL);
                if (edit.get_ptr()) {
                    SCENE::Bbox box;
                    box.min = SCENE::make_vector3(0, 0, 0);
                    box.max = SCENE::make_vector3(float(arg % 5), 1, 1);
                    edit->set_bbox(box);
                }
            }
        }
    }
}

void traverse_graph(const uint8_t* data, size_t size)
{
    static World world;
    // A database per input: nothing of one graph outlives it.
    DBTX::Database_impl* db = new DBTX::Database_impl(world.manager, 4, false);
    DB::Transaction* transaction = db->get_global_scope()->start_transaction();
    // Each element takes two bytes: its kind and what it holds. Members name any element, so
    // loops and shared subtrees come about by themselves. A shared subtree is walked once per
    // path to it, so groups and selects hold at most two members and the graph at most 14
    // elements: the paths stay below 2^14.
    const size_t count = size / 2 < 14 ? size / 2 : 14;
    std::vector<DB::Tag> tags(count);
    for (DB::Tag& tag : tags)
        tag = transaction->reserve_tag();
    // The declaration every shader function of the graph shares.
    auto* declaration = new FUNCDECL::Function_decl;
    declaration->add_input(new ATTR::Attribute(ATTR::TYPE_SCALAR, "k"));
    declaration->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
    const DB::Tag decl = transaction->reserve_tag();
    transaction->store(decl, declaration, nullptr, DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t kind = data[2 * i] % 7;
        const uint8_t arg = data[2 * i + 1];
        DB::Element_base* element = nullptr;
        switch (kind) {
        case 0: {
            auto* group = new GROUP::Group;
            for (unsigned k = 0; k < arg % 3; ++k)
                group->attach(tags[(arg / 4 + 7 * k) % count]);
            element = group;
            break;
        }
        case 1: {
            TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
            m(3, 0) = arg % 5;
            if (arg % 11 == 0)
                m(0, 0) = 0.0; // singular
            element = new INSTANCE::Instance(tags[arg % count], &m);
            if (arg % 3 == 0)
                static_cast<INSTANCE::Instance*>(element)->get_attributes().set_bool_attrib(
                    20, true, true);
            if (arg % 5 == 1) {
                // The "material" attribute, naming whatever element comes.
                auto* material = new ATTR::Attribute(34, ATTR::TYPE_TAG);
                material->set_global(true);
                const std::uint32_t raw = tags[(arg / 5) % count].get_uint();
                std::memcpy(material->set_values(0), &raw, 4);
                static_cast<INSTANCE::Instance*>(element)->get_attributes().attach(
                    ATTR::Attribute_ptr(material));
            } else if (arg % 5 == 3) {
                // The text scene reader's form: an array of one to three tags, or of as many
                // scalars.
                const std::uint32_t n = 1 + (arg / 5) % 3;
                ATTR::Type values(arg % 2 ? ATTR::TYPE_SCALAR : ATTR::TYPE_TAG, nullptr, n);
                ATTR::Type array(ATTR::TYPE_ARRAY);
                array.set_child(values);
                auto* material = new ATTR::Attribute(34, array, 1);
                material->set_global(true);
                for (std::uint32_t k = 0; k < n; ++k) {
                    const std::uint32_t raw = tags[(arg / 15 + k) % count].get_uint();
                    std::memcpy(material->set_values(0) + 4 * k, &raw, 4);
                }
                static_cast<INSTANCE::Instance*>(element)->get_attributes().attach(
                    ATTR::Attribute_ptr(material));
            }
            break;
        }
        case 2: {
            auto* select = new SELECT::Select;
            for (unsigned k = 0; k < arg % 3; ++k)
                select->attach(tags[(arg / 4 + 5 * k) % count]);
            element = select;
            break;
        }
        case 3: {
            auto* object = new SCENE::Object_tri;
            SCENE::Bbox box;
            box.min = SCENE::make_vector3(0, 0, 0);
            box.max = SCENE::make_vector3(1, float(arg), 1);
            object->set_bbox(box);
            object->set_max_displace(float(arg % 3));
            element = object;
            break;
        }
        case 4: {
            auto* light = new LIGHT::Light;
            light->set_light_def(DB::Typed_tag<MATERIAL::Material>(tags[arg % count]));
            element = light;
            break;
        }
        case 5: element = new CAMERA::Camera; break;
        default:
            if (arg % 3 == 1) {
                // A material whose surface (and, for odd args, displacement) is whatever comes.
                auto* material = new MATERIAL::Material;
                material->edit_group(MATERIAL::SHADER_SURFACE)->attach(tags[(arg / 3) % count]);
                if (arg % 2)
                    material->edit_group(MATERIAL::SHADER_DISPLACEMENT)->attach(tags[(arg / 6) % count]);
                element = material;
            } else if (arg % 3 == 2) {
                auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
                set_scalar(&function->get_input(), "k", float(arg % 7));
                element = function;
            } else {
                element = new GROUP::Group;
            }
            break;
        }
        transaction->store(tags[i], element, nullptr, DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    }
    if (count > 0) {
        auto* scene = new TRAVERSE::Scene;
        const DB::Tag tag = transaction->reserve_tag();
        TRAVERSE::do_traverse(scene, "fuzz", transaction, DB::Tag(), tag, true, tags[0],
                              tags[count - 1], DB::Tag());
        const DB::Tag inheritance_tag = scene->m_inheritance;
        const size_t choices = scene->m_select_choices.size();
        // The companions live while the stored scene refers to them.
        transaction->store(tag, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
        {
            DB::Access<TRAVERSE::Inheritance_data> inheritance(inheritance_tag, transaction);
            if (!inheritance.get_ptr() || !inheritance->m_tree.check().empty())
                __builtin_trap();
            // One choice per select record, and a record per select node the walk kept.
            std::size_t selects = 0;
            for (std::uint32_t i = 0; i < inheritance->m_tree.m_nodes.size(); ++i)
                if (inheritance->m_tree.is_live(i) &&
                    inheritance->m_tree.m_nodes[i].type == TRAVERSE::NODE_SELECT)
                    ++selects;
            if (choices != selects)
                __builtin_trap();
        }
        if (size > 2 * count) {
            apply_edits(transaction, tags, data + 2 * count, size - 2 * count);
            if (!TRAVERSE::Scene::update("fuzz", transaction, tag, tags[0], tags[count - 1],
                                         DB::Tag()))
                traverse_into(transaction, tag, tags);
            const DB::Tag fresh = transaction->reserve_tag();
            traverse_into(transaction, fresh, tags);
            if (TRAVERSE::TESTING::canonical_dump(tag, transaction) !=
                TRAVERSE::TESTING::canonical_dump(fresh, transaction))
                __builtin_trap();
        }
    }
    transaction->abort();
    transaction->unpin();
    db->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] == 0) {
        static bool quiet = [] {
            LOG::TESTING::start_quiet_logger();
            return true;
        }();
        (void)quiet;
        TRAVERSE::Select_data select_data;
        SERIAL::Buffer_deserializer in(nullptr);
        if (!in.deserialize(&select_data, data + 1, size - 1))
            return 0;
        for (const TRAVERSE::Select_info& info : select_data.m_infos)
            if (info.object_bits.size() > size || info.child_starts.size() > size)
                __builtin_trap();
        return 0;
    }
    traverse_graph(data + 1, size - 1);
    return 0;
}
