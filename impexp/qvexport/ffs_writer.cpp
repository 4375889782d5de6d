// The free-form object writer: the bases the surfaces and curves use, then a group with the
// control points (with the weights the object holds), one vertex line per vector,
// the curves, the surfaces with their material and trims, an optional texture surface and
// the approximations.
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvexport/material_labels.h"
#include "impexp/qvexport/object_lines.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_ffs.h"

#include <cstring>
#include <functional>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// Parameters must scan as floating numbers: an integer would begin the control points.
std::string floating_text(double value)
{
    // The number text may be plain digits, so "3" becomes "3.0" while "0.5" and "1e-07" stay as
    // they are. The letters n and i in the search catch "nan" and "inf", which must not get ".0"
    // appended.
    std::string text = double_text(value);
    if (text.find_first_of(".eEni") == std::string::npos)
        text += ".0";
    return text;
}

const unsigned RID_APPROX = 35;
const unsigned RID_APPROX_CURVE = 36;

// The bases one object statement declares, each named once by its kind.
class Basis_container {
public:
    // Type, rational flag and degree decide equality, so a surface with the same kind in u and v
    // declares one basis. The returned reference points into m_entries and can dangle once a later
    // call grows the vector, so a caller that adds again must copy the string first, as write_tag
    // does.
    const std::string& add_basis(const SCENE::Basis& basis)
    {
        for (const auto& entry : m_entries)
            if (entry.first.type == basis.type && entry.first.rational == basis.rational &&
                entry.first.degree == basis.degree)
                return entry.second;
        m_entries.emplace_back(basis, "basis_" + std::to_string(m_entries.size()));
        return m_entries.back().second;
    }
    const std::vector<std::pair<SCENE::Basis, std::string>>& entries() const { return m_entries; }

private:
    // In order of first use. An entry's position is the number in its name, "basis_0" being the
    // first.
    std::vector<std::pair<SCENE::Basis, std::string>> m_entries;
};

class Exportable_object_ffs : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        enqueue_material_prereqs<SCENE::Object_ffs>(context, tag, queue);
    }

    // Vectors, materials and bases are gathered first, because the lines that declare bases and
    // tagging come ahead of the group. Vectors then go straight to the context while the other
    // lines collect in `text`, so `text` must be written out before the vectors start and can be
    // refilled after them.
    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<SCENE::Object_ffs> object(tag, context->get_transaction());
        if (!object.get_ptr())
            return;
        // References are relative to the element's namespace: open it before naming them.
        context->write_ns_intro(tag, nullptr);
        const std::string& name = context->get_element_name();
        const ATTR::Attribute_set& set = object->get_attributes();
        auto warn = [&](int number, const std::string& what) {
            if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, number, "object \"%s\": %s", name.c_str(),
                                 what.c_str());
        };
        const std::vector<SCENE::Vector3>& positions = object->get_vectors();
        const std::vector<double>& parameters = object->get_parameters();
        const std::vector<SCENE::Vector2d>& points = object->get_curve_points();
        const std::vector<float>& weights = object->get_weights();
        const std::vector<double>& curve_weights = object->get_curve_weights();

        // Vectors: positions, then the first texture space padded to three values.
        std::vector<float> list;
        // Three floats per vector, so a vector's number is its offset in the list divided by 3.
        for (const SCENE::Vector3& v : positions)
            list.insert(list.end(), {v[0], v[1], v[2]});
        uint32_t texture_offset = 0, texture_count = 0, texture_word = 0;
        if (const ATTR::Attribute* space = set.lookup(SCENE::ATTR_TEXTURE_0)) {
            const ATTR::Type& type = space->get_type();
            // The limit of three components keeps a value within one vector. A two-component value
            // (0.25, 0.5) is stored as 0.25, 0.5, 0.
            if (type.get_code() == ATTR::TYPE_SCALAR && !type.get_child() && type.get_arraysize() >= 1 &&
                type.get_arraysize() <= 3 && space->get_listsize()) {
                // Taken before the first texture value is added, so it equals the number of
                // positions: with 16 positions the texture vectors begin at number 16.
                texture_offset = uint32_t(list.size() / 3);
                texture_count = space->get_listsize();
                // get_word belongs to Attribute_object, so the class is checked before the cast.
                // Otherwise the word stays 0 and the texture surface becomes a single row.
                if (space->is_type_of(SCENE::Attribute_object::CLASS_ID))
                    texture_word = static_cast<const SCENE::Attribute_object*>(space)->get_word();
                for (uint32_t i = 0; i < texture_count; ++i) {
                    const float* v = reinterpret_cast<const float*>(space->get_values(i));
                    for (unsigned c = 0; c < 3; ++c)
                        list.push_back(c < type.get_arraysize() ? v[c] : 0.0f);
                }
            } else {
                warn(23, "its texture coordinates are left out because their values are not scalars");
            }
        }
        // Positions and texture vectors together. Curve points follow them, so with 16 positions
        // and 4 texture vectors curve point 0 is vector 20.
        const uint32_t vector_count = uint32_t(list.size() / 3);

        const std::vector<std::string> names = material_names(context, set.lookup(RID_MATERIAL));
        const ATTR::Rle_uint_array* ids = material_ids(set.lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
        // Without material and material ids every surface is tagged 0.
        const bool tagged = names.empty() && (ids || !set.lookup(RID_MATERIAL));

        Basis_container bases;
        std::vector<std::pair<std::string, std::string>> surface_bases;
        for (const SCENE::Surface& surface : object->get_surfaces()) {
            // Both names are copied, since adding u may move the entry that v came from. The pair
            // is stored as u, v, the order in which the surface statement names them.
            const std::string v = bases.add_basis(surface.basis_v);
            const std::string u = bases.add_basis(surface.basis_u);
            surface_bases.emplace_back(u, v);
        }
        std::vector<std::string> curve_bases;
        for (const SCENE::Curve& curve : object->get_curves())
            curve_bases.push_back(bases.add_basis(curve.basis));

        bool legal = true;
        auto parameter_list = [&](uint32_t first, uint32_t count, std::string& text) {
            // The sum is formed in 64 bits, so a first of 4294967295 with a count of 2 gives
            // 4294967297 and fails the test instead of wrapping to 1.
            if (uint64_t(first) + count > parameters.size()) {
                warn(31, "a parameter range names no parameters; it is written empty");
                return;
            }
            for (uint32_t i = 0; i < count; ++i)
                text += " " + floating_text(parameters[first + i]);
        };
        // Weights go with the control points they weigh: `weight` gives the
        // weight of point j, or nothing.
        auto index_rows = [&](uint32_t first, uint32_t count, std::string& text,
                              const std::function<const double*(uint32_t)>& weight) {
            text += "\t\t\t";
            for (uint32_t j = 0; j < count; ++j) {
                text += std::to_string(first + j) + " ";
                // An empty function means that the whole row has no weights, as for the texture
                // surface; a null pointer leaves out the weight of one point.
                if (weight)
                    if (const double* w = weight(j))
                        text += "w " + double_text(*w, &legal) + " ";
                // The line breaks after j = 10, 20 and so on, so the first row holds 11 entries
                // and later ones up to 10. The last condition avoids a break with nothing after
                // it: 11 points stay on one row.
                if (j != 0 && j % 10 == 0 && j + 1 < count)
                    text += "\n\t\t\t";
            }
            text += "\n";
        };

        // The namespace was opened above, so the switch inside this call finds nothing to close or
        // open.
        context->write_element_intro(tag, "object", DB::Tag(), true);
        std::string text;
        if (tagged)
            text += "\ttagged\n";
        for (const auto& entry : bases.entries())
            text += "\tbasis \"" + entry.second + "\" " + (entry.first.rational ? "rational" : "") + " " +
                    (entry.first.type != SCENE::BASIS_BEZIER ? "bspline" : "bezier") + " " +
                    std::to_string(entry.first.degree) + "\n";
        // Named by hand and kept out of the container, so the numbering of the object's own bases
        // does not depend on the texture.
        if (texture_count)
            text += "\tbasis \"bezier_01_std\"  bezier 1\n";
        text += "\tgroup\n";
        // The header has to reach the context before write_vector does, or the vectors would land
        // ahead of the "group" line.
        context->write_text(text);
        text.clear();

        // A total equal to the limit still counts as text: with a limit of 100, 100 vectors are
        // text and 101 are binary.
        const bool as_text =
            int64_t(vector_count) + int64_t(points.size()) <= int64_t(Expqv_module_impl::get_binary_vectors_limit());
        // A rejected vector does not stop the export; it clears `legal`, which is reported once
        // after the group is written.
        for (uint32_t v = 0; v < vector_count; ++v)
            if (!write_vector(&list[size_t(v) * 3], context, as_text))
                legal = false;
        for (const SCENE::Vector2d& point : points) {
            const double p[3] = {point[0], point[1], 0.0};
            if (!write_vector(p, context, as_text))
                legal = false;
        }
        text += "\n";
        // Weights are written wherever the object holds them, rational bases or not.
        const bool weighted = !weights.empty() || !curve_weights.empty();
        // These numbers follow the order of the vectors above: positions, texture vectors, curve
        // points. The control point rows below refer to them.
        for (uint32_t j = 0; j < vector_count + points.size(); ++j)
            text += "\t\tv " + std::to_string(j) + "  \n";

        std::vector<std::string> curve_names;
        const std::vector<SCENE::Curve>& curves = object->get_curves();
        for (size_t k = 0; k < curves.size(); ++k) {
            const SCENE::Curve& curve = curves[k];
            curve_names.push_back("curve_" + std::to_string(k));
            // The grammar's curve statement takes no range: the parameters bound it.
            text += "\t\tcurve \"" + curve_names.back() + "\"\n\t\t\t\"" + curve_bases[k] + "\" ";
            parameter_list(curve.param_index, curve.param_count, text);
            text += "\n";
            // ctl_index counts within the curve points, so the range is tested against those
            // alone. The shift by vector_count comes afterwards: index 2 behind 20 other vectors
            // is written as 22.
            if (uint64_t(curve.ctl_index) + curve.ctl_count > points.size()) {
                warn(32, "a curve names control points it does not have; its points are left out");
                text += "\t\t\t\n";
            } else {
                // Lives outside the lambda so that the returned pointer stays valid until the next
                // call; index_rows reads it at once.
                double held = 0.0;
                index_rows(vector_count + curve.ctl_index, curve.ctl_count, text,
                           [&](uint32_t j) -> const double* {
                               const size_t at = size_t(curve.ctl_index) + j;
                               if (!weighted || at >= curve_weights.size())
                                   return nullptr;
                               held = curve_weights[at];
                               return &held;
                           });
            }
        }

        std::vector<std::string> surface_names;
        const std::vector<SCENE::Surface>& surfaces = object->get_surfaces();
        for (size_t k = 0; k < surfaces.size(); ++k) {
            const SCENE::Surface& surface = surfaces[k];
            surface_names.push_back("surf_" + std::to_string(k));
            // Every surface names its material: the statement has no "same as before".
            std::string label;
            // A tagged surface carries a number, the others a quoted material name. If the
            // material attribute yields no names and there are no ids, the label stays empty.
            if (tagged) {
                label = ids ? std::to_string((*ids)[k]) : "0";
            } else if (!names.empty()) {
                // Without ids the first name applies. An id past the end also falls back to it:
                // with two names, id 5 gives names[0].
                const uint32_t id = ids ? (*ids)[k] : 0;
                label = "\"" + (id < names.size() ? names[id] : names[0]) + "\"";
            }
            text += "\t\tsurface \"" + surface_names.back() + "\" " + label + "\n";
            text += "\t\t\t\"" + surface_bases[k].first + "\"  " + double_text(surface.u_min) + " " +
                    double_text(surface.u_max) + " ";
            parameter_list(surface.param_index, surface.param_u, text);
            text += "\n\t\t\t\"" + surface_bases[k].second + "\"  " + double_text(surface.v_min) + " " +
                    double_text(surface.v_max) + " ";
            // The v parameters follow the u parameters in the shared list: with param_index 10 and
            // param_u 4 they start at 14.
            parameter_list(surface.param_index + surface.param_u, surface.param_v, text);
            text += "\n";
            // Tested against the positions, not the whole vector list, so a surface cannot take
            // texture vectors or curve points as control points.
            if (uint64_t(surface.ctl_index) + surface.ctl_count > positions.size()) {
                warn(32, "a surface names control points it does not have; its points are left out");
                text += "\t\t\t\n";
            } else {
                double held = 0.0;
                index_rows(surface.ctl_index, surface.ctl_count, text, [&](uint32_t j) -> const double* {
                    const size_t at = size_t(surface.ctl_index) + j;
                    if (!weighted || at >= weights.size())
                        return nullptr;
                    held = weights[at];
                    return &held;
                });
            }
            // The texture surface: bilinear patches over the texture vectors, with as many
            // parameters per direction as the attribute has points in that direction.
            if (k == 0 && texture_count) {
                // The word gives the points per row if it divides the count: 12 vectors with word
                // 4 make 4 by 3. With word 5 there is a remainder, so nu becomes 12 and nv 1.
                uint32_t nu = texture_word;
                if (nu == 0 || texture_count % nu != 0)
                    nu = texture_count;
                const uint32_t nv = texture_count / nu;
                auto spaced = [](uint32_t n) {
                    std::string values;
                    // Evenly spaced from 0 to 1: n = 3 gives 0.0, 0.5 and 1.0. A single value is
                    // 0.0, which avoids dividing by zero.
                    for (uint32_t i = 0; i < n; ++i)
                        values += " " + floating_text(n > 1 ? double(i) / double(n - 1) : 0.0);
                    return values;
                };
                text += "\t\t\ttexture \"bezier_01_std\"" + spaced(nu) + "\n\t\t\t\"bezier_01_std\"" + spaced(nv) +
                        "\n";
                index_rows(texture_offset, texture_count, text, nullptr);
            }
            // Trims and holes by the curves they use.
            int open_loop = -1;
            for (uint32_t c = 0; c < surface.curve_count; ++c) {
                const uint64_t index = uint64_t(surface.first_curve) + c;
                if (index >= curves.size()) {
                    warn(33, "a trim names a curve it does not have and is left out");
                    continue;
                }
                const SCENE::Curve& curve = curves[size_t(index)];
                // A continuing curve follows its loop's first without a keyword of its own.
                const bool hole = curve.type == 1 || curve.type == 3;
                if (curve.type < 0 || curve.type > 3) {
                    warn(33, "a curve of unknown use is left out of its surface");
                    continue;
                }
                // Types 2 and 3 continue a loop of their own kind; with none open they get the
                // keyword after all. Types 0, 2, 1, 3 in a row are written as trim, continuation,
                // hole, continuation.
                const bool continues = (curve.type == 2 || curve.type == 3) && open_loop == (hole ? 1 : 0);
                text += std::string("\t\t\t") + (continues ? "" : hole ? "hole " : "trim ") + "\"" +
                        curve_names[size_t(index)] + "\" " + double_text(curve.min) + " " + double_text(curve.max) +
                        "\n";
                open_loop = hole ? 1 : 0;
            }
            // Written out between surfaces once it passes 65536 bytes, so an object with many
            // surfaces does not build up its whole text in memory.
            if (text.size() > (1 << 16)) {
                context->write_text(text);
                text.clear();
            }
        }
        std::vector<Approximation> entries = approximations(set.lookup(RID_APPROX), Approximation::SURFACE);
        for (const Approximation& entry : approximations(set.lookup(RID_APPROX_CURVE), Approximation::CURVE))
            entries.push_back(entry);
        append_approximations(entries, surface_names, curve_names, text);
        text += "\tend group\n";
        context->write_text(text);
        if (!legal)
            context->set_has_nan_values();
        context->write_element_exit(tag, "object", true);
    }
};

} // namespace

std::shared_ptr<Exportable> make_object_ffs_writer() { return std::make_shared<Exportable_object_ffs>(); }

} // namespace EXPQV
} // namespace QV
