/*
 * Turns a parsed mesh into a scene object with shared positions, normals, texture coordinates and
 * a material index per primitive. The build checks each surface list against its sources, cuts it
 * into primitives that name tuples of its <p>, and then appends corners, attribute indexes and
 * materials in step, so that entry n of the corner and attribute index arrays belongs to the same
 * corner. A list that fails a check adds nothing, while the others still count. Positions come
 * from the POSITION input of <vertices>, normals and texture coordinates from the inputs of the
 * lists themselves.
 */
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

// Returns the first match, so of several TEXCOORD inputs in a list only the first is used. The
// pointer leads into the vector and is valid only while that stays unchanged.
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

// The primitives of one list, flat: primitive i takes the tuples start[i] to start[i + 1]
// of its "p" p[i] as its corners.
struct Prims {
    std::vector<const Index_list*> p;
    // Begins with 0 so that start[i + 1] exists for every finished primitive; two triangles give
    // 0, 3, 6.
    std::vector<size_t> start{0};
    // Tuple numbers, not positions in <p>: to reach a value, multiply by the layout's skip and add
    // the input's offset.
    std::vector<size_t> tuples;

    void add(const Index_list* list, std::initializer_list<size_t> corners)
    {
        p.push_back(list);
        tuples.insert(tuples.end(), corners);
        start.push_back(tuples.size());
    }
    // For primitives of any size: open, one push per corner, then close. An open without its close
    // would put p and start out of step.
    void open(const Index_list* list) { p.push_back(list); }
    void push(size_t k) { tuples.push_back(k); }
    void close() { start.push_back(tuples.size()); }
    size_t size() const { return p.size(); }
    bool empty() const { return p.empty(); }
};

// The values one attribute of the object gathers over all lists, and its index per corner.
struct Gathered {
    std::vector<float> values; // `width` floats per value
    // One entry per corner in the object's corner order, including corners of lists that lack this
    // attribute.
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
    bool collect(const Geometric_primitives& list, Prims& out, List_layout& lay);
    // Appends the list's values of the semantic to `into` and the index of every corner
    // (the list's raw index plus where its values start); corners of lists without the
    // semantic name value 0.
    void gather(const Geometric_primitives& list, const List_layout& lay,
                const Prims& prims, const char* semantic, unsigned width,
                Gathered& into);

    const Base_mesh& m_mesh;
    Mesh_result& m_result;
    // The limit for VERTEX indexes; build sets it before the first list is checked.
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
        // Offsets are used as size_t positions in <p>, where a negative one would become huge.
        if (input.offset < 0) {
            refuse(list, "an input has a negative offset");
            return false;
        }
        largest = std::max(largest, input.offset);
    }
    // Positions are read from this <vertices> alone, so indexes meant for anything else would pick
    // the wrong points.
    if (m_mesh.vertices.empty() || vertex->source != "#" + m_mesh.vertices.front().get_id()) {
        refuse(list, "its VERTEX input does not name the mesh's <vertices>");
        return false;
    }
    // Offsets 0, 1 and 3 give tuples of 4 values, since an unused offset still takes room in <p>.
    out.skip = size_t(largest) + 1;
    out.vertex_offset = size_t(vertex->offset);
    return true;
}

bool Builder::check_all(const Geometric_primitives& list, const List_layout& layout,
                        const Index_list& p) const
{
    // Whole tuples guarantee that tuple * skip + offset stays inside <p>, which gather and build
    // rely on when they read without a check.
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
            // An input whose source cannot be read is not checked. gather asks the same function,
            // gets null as well, and so does not use these indexes.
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

// A symbol's place in the list is its material index, in order of first use: symbols a, b, a give
// 0, 1, 0.
uint32_t Builder::material_index(const std::string& symbol)
{
    for (size_t i = 0; i < m_result.material_symbols.size(); ++i)
        if (m_result.material_symbols[i] == symbol)
            return uint32_t(i);
    m_result.material_symbols.push_back(symbol);
    return uint32_t(m_result.material_symbols.size() - 1);
}

bool Builder::collect(const Geometric_primitives& list, Prims& out, List_layout& lay)
{
    if (!layout(list, lay))
        return false;
    const std::string& kind = list.get_type_name();
    for (const Index_list& p : list.p)
        if (!check_all(list, lay, p))
            return false;
    // A negative count would become huge as size_t, so it is taken as 0.
    const size_t count = list.get_count() < 0 ? 0 : size_t(list.get_count());
    if (kind == "triangles") {
        if (list.p.empty())
            return true;
        const Index_list& p = list.p.front();
        const size_t tuples = p.size() / lay.skip;
        // With 12 values and a skip of 2 there are 6 tuples, so count must be 2. The exact match
        // keeps the loop below inside <p>.
        if (tuples != count * 3) {
            refuse(list, "its <p> does not hold count times three index tuples");
            return false;
        }
        for (size_t t = 0; t < count; ++t)
            out.add(&p, {3 * t, 3 * t + 1, 3 * t + 2});
        return true;
    }
    if (kind == "tristrips" || kind == "trifans") {
        // A wrong count is only reported here, because the <p> elements themselves decide how many
        // strips or fans there are.
        if (list.p.size() != count)
            dae_log(tracker(), DAE_ERROR, kind == "tristrips" ? 1 : 2,
                    "The current <%s> element's attribute 'count' has an incorrect value.",
                    kind.c_str());
        for (const Index_list& p : list.p) {
            const size_t tuples = p.size() / lay.skip;
            // One short strip or fan refuses the whole list. Triangles already added to out do no
            // harm, since build ignores out when this returns false.
            if (tuples < 3) {
                refuse(list, "a strip or fan has fewer than three vertices");
                return false;
            }
            out.add(&p, {0, 1, 2});
            // Each tuple after the third adds a triangle. In a strip, odd k swaps the first two
            // corners so that all triangles face the same way: 5 tuples give 0 1 2, 2 1 3, 2 3 4.
            // A fan keeps tuple 0 as its hub: 0 1 2, 0 2 3, 0 3 4.
            for (size_t k = 3; k < tuples; ++k) {
                if (kind == "trifans")
                    out.add(&p, {0, k - 1, k});
                else if (k % 2 == 1)
                    out.add(&p, {k - 1, k - 2, k});
                else
                    out.add(&p, {k - 2, k - 1, k});
            }
        }
        return true;
    }
    if (kind == "polygons") {
        size_t taken = 0;
        for (const Index_list& p : list.p) {
            // Each <p> is one polygon. Those past count are ignored, and those with fewer than
            // three corners are skipped but still use up the count: with count 2 and sizes 4, 2,
            // 3, only the first is kept.
            if (taken++ == count)
                break;
            const size_t tuples = p.size() / lay.skip;
            if (tuples < 3)
                continue;
            out.open(&p);
            for (size_t k = 0; k < tuples; ++k)
                out.push(k);
            out.close();
        }
        return true;
    }
    if (kind == "polylist") {
        // The cast relies on the type name: a list called "polylist" must really be a Polylist
        // object.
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
            // sum never exceeds tuples, so the subtraction cannot wrap. With 7 tuples, counts 3
            // and 4 pass, while 3 and 5 fail because only 4 are left.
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
            // A count below three makes no primitive, but its tuples are stepped over so that
            // later polygons start in the right place: counts 3, 2, 4 give tuples 0 to 2 and 5 to
            // 8.
            if (n < 3) {
                k += n;
                continue;
            }
            out.open(&p);
            for (size_t c = 0; c < n; ++c)
                out.push(k++);
            out.close();
        }
        return true;
    }
    return true;
}

void Builder::gather(const Geometric_primitives& list, const List_layout& lay,
                     const Prims& prims, const char* semantic, unsigned width,
                     Gathered& into)
{
    const Input* input = find_input(list.inputs, semantic);
    unsigned stride = 0, count = 0, offset = 0;
    const std::vector<float>* floats =
        input ? source_floats(m_mesh, input->source, &stride, &count, &offset) : nullptr;
    // The zeros are needed even though they carry no data: without them the ids of every later
    // list would slide off their corners.
    if (!floats || stride == 0) {
        // Corners without values of their own name the first value.
        into.ids.insert(into.ids.end(), prims.tuples.size(), 0u);
        return;
    }
    // 1 to 4 components per value; those past `width` are not kept, missing ones are 0.
    const size_t base = into.values.size() / width;
    // source_floats has checked the accessor's range, so components below stride lie inside the
    // array. Lists that name the same source each append their own copy.
    for (size_t i = 0; i < count; ++i)
        for (unsigned c = 0; c < width; ++c)
            into.values.push_back(c < stride ? (*floats)[offset + i * stride + c] : 0.f);
    into.used = true;
    into.ids.reserve(into.ids.size() + prims.tuples.size());
    for (size_t i = 0; i < prims.size(); ++i) {
        const Index_list& p = *prims.p[i];
        for (size_t t = prims.start[i]; t < prims.start[i + 1]; ++t)
            into.ids.push_back(
                uint32_t(base + p[prims.tuples[t] * lay.skip + size_t(input->offset)]));
    }
}

// The gathered ids go to the attribute; the values are copied into its own store.
void attach(SCENE::Object& object, uint32_t id, ATTR::Type_code type, unsigned array_size,
            Gathered& gathered)
{
    if (!gathered.used || gathered.values.empty())
        return;
    // Floats per value: 3 for normals, 2 for texture coordinates, which are a scalar array of 2.
    // It must equal the width given to gather, or the value count comes out wrong.
    const unsigned width = type == ATTR::TYPE_VECTOR3 ? 3u : array_size;
    const unsigned values = unsigned(gathered.values.size() / width);
    auto* attribute = new SCENE::Attribute_object_shared(id, type, array_size, values,
                                                         unsigned(gathered.ids.size()));
    std::memcpy(attribute->set_values(0), gathered.values.data(),
                gathered.values.size() * sizeof(float));
    // Must stay after the constructor call, which still needs the size of gathered.ids.
    attribute->get_indices().swap(gathered.ids);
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
    // A stride of at least 3 lets the position loop read v[0] to v[2] for every entry; further
    // components are passed over.
    if (!floats || count == 0 || stride < 3)
        return false;
    m_position_count = count;

    // A triangle object is chosen only if no polygon kind occurs. The names decide before any list
    // is checked, so a <polylist> that is later refused still leads to a polygon object.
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

    std::vector<uint32_t> corners;     // every primitive's vertex indexes, one after the other
    std::vector<uint32_t> prim_sizes;  // corners per primitive
    std::vector<uint32_t> materials;
    Gathered normals, texcoords;
    // Polygon kinds first, then triangles, strips and fans, each kind in document order.
    static const char* const order[] = {"polygons", "polylist", "triangles", "tristrips",
                                        "trifans"};
    for (const char* kind : order)
        for (const auto& list : m_mesh.primitives) {
            if (list->get_type_name() != kind)
                continue;
            Prims prims;
            List_layout lay;
            if (!collect(*list, prims, lay) || prims.empty())
                continue;
            // Both calls run once per kept list with the same prims as the corner loop below,
            // which keeps the ids parallel to the corners.
            gather(*list, lay, prims, "NORMAL", 3, normals);
            gather(*list, lay, prims, "TEXCOORD", 2, texcoords);
            const uint32_t m = material_index(list->get_material());
            corners.reserve(corners.size() + prims.tuples.size());
            for (size_t i = 0; i < prims.size(); ++i) {
                const Index_list& p = *prims.p[i];
                // check_all held these indexes below the position count, which is an unsigned, so
                // the narrowing loses nothing.
                for (size_t t = prims.start[i]; t < prims.start[i + 1]; ++t)
                    corners.push_back(uint32_t(p[prims.tuples[t] * lay.skip + lay.vertex_offset]));
                prim_sizes.push_back(uint32_t(prims.start[i + 1] - prims.start[i]));
            }
            materials.insert(materials.end(), prims.size(), m);
        }
    if (prim_sizes.empty())
        return false;

    std::unique_ptr<SCENE::Object> object;
    if (tris_only)
        object.reset(new SCENE::Object_tri());
    else
        object.reset(new SCENE::Object_poly(DB::Tag(), true));
    // Every position is copied in source order, even if no corner uses it, because the corners
    // hold the raw source indexes.
    std::vector<SCENE::Vector3>& vectors = object->edit_vectors();
    vectors.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const float* v = floats->data() + offset + i * stride;
        vectors.push_back(SCENE::Vector3(v[0], v[1], v[2]));
    }
    if (tris_only) {
        // Every primitive has three corners here, so the flat array needs no sizes.
        static_cast<SCENE::Object_tri*>(object.get())->edit_corners().swap(corners);
    } else {
        auto* poly = static_cast<SCENE::Object_poly*>(object.get());
        // Steps through the flat corner array by primitive size: sizes 4 and 3 take corners 0 to 3
        // as a quad and 4 to 6 as a triangle.
        size_t at = 0;
        for (uint32_t n : prim_sizes) {
            const SCENE::Object_prim_type type = n == 3   ? SCENE::PRIM_TRI
                                                 : n == 4 ? SCENE::PRIM_QUAD
                                                          : SCENE::PRIM_POLY;
            poly->edit_connectivity().add_prim_shared(type, int(n), corners.data() + at);
            at += n;
        }
    }
    // Which of the instance's materials each primitive takes, as runs: the instance lists
    // its materials in the order of the symbols.
    auto* material = new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX,
                                                 ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                 SCENE::OBJ_PER_OBJECT);
    auto* runs = new ATTR::Rle_uint_array;
    // Only equal neighbours merge: materials 0, 0, 1, 0 give runs of length 2, 1 and 1. The inner
    // loop passes at least entry i itself, so i moves on each time.
    for (size_t i = 0; i < materials.size();) {
        size_t j = i;
        while (j < materials.size() && materials[j] == materials[i])
            ++j;
        runs->push_back(materials[i], j - i);
        i = j;
    }
    // The attribute's value is the pointer itself, so the bytes of the pointer are copied and not
    // the runs.
    std::memcpy(material->set_values(0), &runs, sizeof runs);
    object->get_attributes().attach(ATTR::Attribute_ptr(material));
    attach(*object, 37, ATTR::TYPE_VECTOR3, 1, normals);
    attach(*object, SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, texcoords);
    object->bbox_recalculate(nullptr);
    m_result.material_indexes.swap(materials);
    // The unique_ptr gives the object up here, after the last step that could need it; from now on
    // the result carries it as a plain pointer.
    m_result.object = object.release();
    return true;
}

} // namespace

// Resolves a "#id" url within the mesh to the first float array of that source, and reports how
// its first accessor walks it: component c of value i is at offset + i * stride + c. Null means
// that the url, the source or the accessor is unusable, and the outputs are then left untouched.
// stride and count must not be null, but offset may be.
const std::vector<float>* source_floats(const Base_mesh& mesh, const std::string& url,
                                        unsigned* stride, unsigned* count, unsigned* offset)
{
    if (url.size() < 2 || url[0] != '#')
        return nullptr;
    const Source* source = mesh.find_local_source_by_id(url.substr(1));
    if (!source || source->float_arrays.empty())
        return nullptr;
    const std::vector<float>& floats = source->float_arrays.front().get_floats();
    // Without an accessor, each float counts as a value of its own.
    unsigned s = 1, c = unsigned(floats.size()), o = 0;
    if (!source->techniques.empty() && !source->techniques.front().accessors.empty()) {
        // With 10 floats, offset 1 and stride 3, a count of 3 needs 9 floats and fits the 9 that
        // remain, while a count of 4 needs 12 and is refused. The product is taken in 64 bits so
        // that it cannot wrap.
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
    // build stores the object as its last step, so after a failure only the material lists need
    // clearing.
    if (!builder.build()) {
        result.material_symbols.clear();
        result.material_indexes.clear();
    }
    return result;
}

} // namespace COLLADA
} // namespace QV
