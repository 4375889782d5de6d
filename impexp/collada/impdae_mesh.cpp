#include "impexp/collada/impdae_mesh.h"

#include "impexp/collada/impdae_scene_tracker.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <cstring>
#include <limits>
#include <memory>

namespace QV {
namespace COLLADA {

namespace {

const Input* find_input(const std::vector<Input>& inputs, const char* semantic)
{
    for (const Input& input : inputs)
        if (input.semantic == semantic)
            return &input;
    return nullptr;
}

// What one list needs from its "p" values: tuple size, where the vertex index sits, and
// how many positions an index may name.
struct List_layout {
    size_t skip = 0;
    size_t vertex_offset = 0;
};

// One primitive: the tuples of one "p" that make its corners.
struct Prim {
    const Index_list* p;
    std::vector<size_t> tuples;
};

// The values one attribute of the object gathers over all lists, and its index per corner.
struct Gathered {
    std::vector<float> values; // `width` floats per value
    std::vector<uint32_t> ids;
    bool used = false;
};

bool is_surface(const std::string& kind)
{
    return kind == "triangles" || kind == "tristrips" || kind == "trifans" ||
           kind == "polygons" || kind == "polylist";
}

class Builder {
public:
    Builder(const Base_mesh& mesh, Mesh_result& result) : m_mesh(mesh), m_result(result) {}

    bool build();

private:
    const Scene_tracker& tracker() const { return m_mesh.get_scene_tracker(); }
    void refuse(const Geometric_primitives& list, const char* why) const
    {
        dae_log(tracker(), DAE_ERROR, 11, "A <%s> list (material \"%s\") is left out: %s.",
                list.get_type_name().c_str(), list.get_material().c_str(), why);
    }
    bool layout(const Geometric_primitives& list, List_layout& out) const;
    bool check_all(const Geometric_primitives& list, const List_layout& layout,
                   const Index_list& p) const;
    uint32_t material_index(const std::string& symbol);
    // Each gathers the primitives of one list first, so that a refused list adds nothing.
    bool collect(const Geometric_primitives& list, std::vector<Prim>& out, List_layout& lay);
    // Appends the list's values of the semantic to `into` and the index of every corner
    // (the list's raw index plus where its values start); corners of lists without the
    // semantic name value 0.
    void gather(const Geometric_primitives& list, const List_layout& lay,
                const std::vector<Prim>& prims, const char* semantic, unsigned width,
                Gathered& into);

    const Base_mesh& m_mesh;
    Mesh_result& m_result;
    size_t m_position_count = 0;
};

bool Builder::layout(const Geometric_primitives& list, List_layout& out) const
{
    const Input* vertex = find_input(list.inputs, "VERTEX");
    if (!vertex) {
        refuse(list, "it has no VERTEX input");
        return false;
    }
    int largest = 0;
    for (const Input& input : list.inputs) {
        if (input.offset < 0) {
            refuse(list, "an input has a negative offset");
            return false;
        }
        largest = std::max(largest, input.offset);
    }
    if (m_mesh.vertices.empty() || vertex->source != "#" + m_mesh.vertices.front().get_id()) {
        refuse(list, "its VERTEX input does not name the mesh's <vertices>");
        return false;
    }
    out.skip = size_t(largest) + 1;
    out.vertex_offset = size_t(vertex->offset);
    return true;
}

bool Builder::check_all(const Geometric_primitives& list, const List_layout& layout,
                        const Index_list& p) const
{
    if (p.size() % layout.skip != 0) {
        refuse(list, "a <p> is not a whole number of index tuples");
        return false;
    }
    // Every index of every input, not only the vertex one: a list that names something
    // outside its sources is broken as a whole.
    for (const Input& input : list.inputs) {
        size_t limit = m_position_count;
        if (input.semantic != "VERTEX") {
            unsigned stride = 0, count = 0;
            if (!source_floats(m_mesh, input.source, &stride, &count))
                continue;
            limit = count;
        }
        for (size_t at = size_t(input.offset); at < p.size(); at += layout.skip)
            if (p[at] >= limit) {
                dae_log(tracker(), DAE_ERROR, 12,
                        "The <%s> index %lu of input %s is outside its source of %zu entries; "
                        "the list is left out.",
                        list.get_type_name().c_str(), p[at], input.semantic.c_str(), limit);
                return false;
            }
    }
    return true;
}

uint32_t Builder::material_index(const std::string& symbol)
{
    for (size_t i = 0; i < m_result.material_symbols.size(); ++i)
        if (m_result.material_symbols[i] == symbol)
            return uint32_t(i);
    m_result.material_symbols.push_back(symbol);
    return uint32_t(m_result.material_symbols.size() - 1);
}

bool Builder::collect(const Geometric_primitives& list, std::vector<Prim>& out, List_layout& lay)
{
    if (!layout(list, lay))
        return false;
    const std::string& kind = list.get_type_name();
    for (const Index_list& p : list.p)
        if (!check_all(list, lay, p))
            return false;
    const size_t count = list.get_count() < 0 ? 0 : size_t(list.get_count());
    if (kind == "triangles") {
        if (list.p.empty())
            return true;
        const Index_list& p = list.p.front();
        const size_t tuples = p.size() / lay.skip;
        if (tuples != count * 3) {
            refuse(list, "its <p> does not hold count times three index tuples");
            return false;
        }
        for (size_t t = 0; t < count; ++t)
            out.push_back(Prim{&p, {3 * t, 3 * t + 1, 3 * t + 2}});
        return true;
    }
    if (kind == "tristrips" || kind == "trifans") {
        if (list.p.size() != count)
            dae_log(tracker(), DAE_ERROR, kind == "tristrips" ? 1 : 2,
                    "The current <%s> element's attribute 'count' has an incorrect value.",
                    kind.c_str());
        for (const Index_list& p : list.p) {
            const size_t tuples = p.size() / lay.skip;
            if (tuples < 3) {
                refuse(list, "a strip or fan has fewer than three vertices");
                return false;
            }
            out.push_back(Prim{&p, {0, 1, 2}});
            for (size_t k = 3; k < tuples; ++k) {
                if (kind == "trifans")
                    out.push_back(Prim{&p, {0, k - 1, k}});
                else if (k % 2 == 1)
                    out.push_back(Prim{&p, {k - 1, k - 2, k}});
                else
                    out.push_back(Prim{&p, {k - 2, k - 1, k}});
            }
        }
        return true;
    }
    if (kind == "polygons") {
        size_t taken = 0;
        for (const Index_list& p : list.p) {
            if (taken++ == count)
                break;
            const size_t tuples = p.size() / lay.skip;
            if (tuples < 3)
                continue;
            Prim prim{&p, {}};
            for (size_t k = 0; k < tuples; ++k)
                prim.tuples.push_back(k);
            out.push_back(prim);
        }
        return true;
    }
    if (kind == "polylist") {
        const Polylist& polylist = static_cast<const Polylist&>(list);
        if (list.p.empty() || polylist.vcount.empty())
            return true;
        if (polylist.vcount.size() != count) {
            refuse(list, "its <vcount> does not hold count entries");
            return false;
        }
        // The sum of the counts must be the number of tuples exactly; each count is bounded
        // by that number first so that the sum cannot wrap.
        const Index_list& p = list.p.front();
        const size_t tuples = p.size() / lay.skip;
        size_t sum = 0;
        for (unsigned long n : polylist.vcount) {
            if (n > tuples - sum) {
                refuse(list, "its <vcount> asks for more vertices than its <p> holds");
                return false;
            }
            sum += size_t(n);
        }
        if (sum != tuples) {
            refuse(list, "its <p> holds more vertices than its <vcount> uses");
            return false;
        }
        size_t k = 0;
        for (unsigned long n : polylist.vcount) {
            Prim prim{&p, {}};
            for (size_t c = 0; c < n; ++c)
                prim.tuples.push_back(k++);
            if (n >= 3)
                out.push_back(prim);
        }
        return true;
    }
    return true;
}

void Builder::gather(const Geometric_primitives& list, const List_layout& lay,
                     const std::vector<Prim>& prims, const char* semantic, unsigned width,
                     Gathered& into)
{
    const Input* input = find_input(list.inputs, semantic);
    unsigned stride = 0, count = 0, offset = 0;
    const std::vector<float>* floats =
        input ? source_floats(m_mesh, input->source, &stride, &count, &offset) : nullptr;
    if (!floats || stride == 0) {
        // Corners without values of their own name the first value.
        for (const Prim& prim : prims)
            into.ids.insert(into.ids.end(), prim.tuples.size(), 0u);
        return;
    }
    // 1 to 4 components per value; those past `width` are not kept, missing ones are 0.
    const size_t base = into.values.size() / width;
    for (size_t i = 0; i < count; ++i)
        for (unsigned c = 0; c < width; ++c)
            into.values.push_back(c < stride ? (*floats)[offset + i * stride + c] : 0.f);
    into.used = true;
    for (const Prim& prim : prims)
        for (size_t k : prim.tuples)
            into.ids.push_back(
                uint32_t(base + (*prim.p)[k * lay.skip + size_t(input->offset)]));
}

void attach(SCENE::Object& object, uint32_t id, ATTR::Type_code type, unsigned array_size,
            const Gathered& gathered)
{
    if (!gathered.used || gathered.values.empty())
        return;
    const unsigned width = type == ATTR::TYPE_VECTOR3 ? 3u : array_size;
    const unsigned values = unsigned(gathered.values.size() / width);
    auto* attribute = new SCENE::Attribute_object_shared(id, type, array_size, values,
                                                         unsigned(gathered.ids.size()));
    std::memcpy(attribute->set_values(0), gathered.values.data(),
                gathered.values.size() * sizeof(float));
    attribute->get_indices() = gathered.ids;
    object.get_attributes().attach(ATTR::Attribute_ptr(attribute));
}

bool Builder::build()
{
    if (m_mesh.vertices.size() != 1)
        return false;
    const Input* position = find_input(m_mesh.vertices.front().inputs, "POSITION");
    if (!position)
        return false;
    unsigned stride = 0, count = 0, offset = 0;
    const std::vector<float>* floats =
        source_floats(m_mesh, position->source, &stride, &count, &offset);
    if (!floats || count == 0 || stride < 3)
        return false;
    m_position_count = count;

    bool tris_only = false;
    for (const auto& list : m_mesh.primitives) {
        const std::string& kind = list->get_type_name();
        if (kind == "polygons" || kind == "polylist") {
            tris_only = false;
            break;
        }
        if (is_surface(kind))
            tris_only = true;
    }

    std::vector<std::vector<uint32_t>> primitives;
    std::vector<uint32_t> materials;
    Gathered normals, texcoords;
    // Polygon kinds first, then triangles, strips and fans, each kind in document order.
    static const char* const order[] = {"polygons", "polylist", "triangles", "tristrips",
                                        "trifans"};
    for (const char* kind : order)
        for (const auto& list : m_mesh.primitives) {
            if (list->get_type_name() != kind)
                continue;
            std::vector<Prim> prims;
            List_layout lay;
            if (!collect(*list, prims, lay) || prims.empty())
                continue;
            gather(*list, lay, prims, "NORMAL", 3, normals);
            gather(*list, lay, prims, "TEXCOORD", 2, texcoords);
            const uint32_t m = material_index(list->get_material());
            for (const Prim& prim : prims) {
                std::vector<uint32_t> corners;
                corners.reserve(prim.tuples.size());
                for (size_t k : prim.tuples)
                    corners.push_back(uint32_t((*prim.p)[k * lay.skip + lay.vertex_offset]));
                primitives.push_back(std::move(corners));
                materials.push_back(m);
            }
        }
    if (primitives.empty())
        return false;

    std::unique_ptr<SCENE::Object> object;
    if (tris_only)
        object.reset(new SCENE::Object_tri());
    else
        object.reset(new SCENE::Object_poly(DB::Tag(), true));
    std::vector<SCENE::Vector3>& vectors = object->edit_vectors();
    vectors.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const float* v = floats->data() + offset + i * stride;
        vectors.push_back(SCENE::Vector3(v[0], v[1], v[2]));
    }
    if (tris_only) {
        auto* tri = static_cast<SCENE::Object_tri*>(object.get());
        std::vector<uint32_t>& corners = tri->edit_corners();
        corners.reserve(primitives.size() * 3);
        for (const auto& prim : primitives)
            corners.insert(corners.end(), prim.begin(), prim.end());
    } else {
        auto* poly = static_cast<SCENE::Object_poly*>(object.get());
        for (const auto& prim : primitives) {
            const SCENE::Object_prim_type type = prim.size() == 3   ? SCENE::PRIM_TRI
                                                 : prim.size() == 4 ? SCENE::PRIM_QUAD
                                                                    : SCENE::PRIM_POLY;
            poly->edit_connectivity().add_prim_shared(type, int(prim.size()), prim.data());
        }
    }
    attach(*object, 37, ATTR::TYPE_VECTOR3, 1, normals);
    attach(*object, SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, texcoords);
    object->bbox_recalculate(nullptr);
    m_result.material_indexes.swap(materials);
    m_result.object = object.release();
    return true;
}

} // namespace

const std::vector<float>* source_floats(const Base_mesh& mesh, const std::string& url,
                                        unsigned* stride, unsigned* count, unsigned* offset)
{
    if (url.size() < 2 || url[0] != '#')
        return nullptr;
    const Source* source = mesh.find_local_source_by_id(url.substr(1));
    if (!source || source->float_arrays.empty())
        return nullptr;
    const std::vector<float>& floats = source->float_arrays.front().get_floats();
    unsigned s = 1, c = unsigned(floats.size()), o = 0;
    if (!source->techniques.empty() && !source->techniques.front().accessors.empty()) {
        const Accessor& accessor = source->techniques.front().accessors.front();
        s = accessor.stride;
        c = accessor.count;
        o = accessor.offset;
        // The accessor may only read what the array holds.
        if (s == 0 || accessor.offset > floats.size() ||
            uint64_t(c) * s > floats.size() - accessor.offset) {
            dae_log(mesh.get_scene_tracker(), DAE_ERROR, 13,
                    "The accessor of <source id=\"%s\"> reads past its %zu floats.",
                    source->get_id().c_str(), floats.size());
            return nullptr;
        }
    }
    *stride = s;
    *count = c;
    if (offset)
        *offset = o;
    return &floats;
}

Mesh_result create_object_from_mesh(const Base_mesh& mesh)
{
    Mesh_result result;
    Builder builder(mesh, result);
    if (!builder.build()) {
        result.material_symbols.clear();
        result.material_indexes.clear();
    }
    return result;
}

} // namespace COLLADA
} // namespace QV
