// Typed numbers and member names, as the parameter editor takes them from the user: the
// slider must stay finite and ordered, and a member path never reaches outside the value.
#include "prod/veskgui/vparam/vparam_number_text.h"
#include "prod/veskgui/vparam/vparam_param_state.h"
#include "prod/veskgui/vparam/vparam_slider_model.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace QV::VPARAM;
using QV::COMPILER::Graph_type_table;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    double value = 0;
    std::string message;
    if (read_number_text(text, value, message) && !(std::isfinite(value) && std::fabs(value) <= max_edit_magnitude))
        std::abort();

    for (int integer = 0; integer < 2; ++integer) {
        Slider_model slider;
        slider.set_integer(integer != 0);
        slider.set_value_from_text(text, message);
        slider.update_ranges();
        slider.grow_range();
        slider.step(1);
        if (!std::isfinite(slider.get_value()) || !std::isfinite(slider.m_min) || !std::isfinite(slider.m_max) ||
            !std::isfinite(slider.get_step()))
            std::abort();
        const int position = slider.bar_position_from_value(slider.get_value(), 100);
        if (position < 0 || position > 99)
            std::abort();
        (void)slider.value_to_text(slider.get_value());
    }

    // A struct of a float3 and an unsized array of float2, with one element.
    auto s = std::make_shared<QV::COMPILER::Graph_type>();
    s->kind = QV::COMPILER::Graph_type_kind::Struct;
    s->name = "S";
    s->fields.push_back({"v", Graph_type_table::builtins().find("float3")});
    s->fields.push_back({"a", Graph_type_table::make_array(Graph_type_table::builtins().find("float2"), -1)});
    QV::COMPILER::Graph_value whole = QV::COMPILER::make_zero_value(*s);
    QV::COMPILER::Graph_value element;
    element.numbers = {1, 2};
    whole.elements[1].elements.push_back(element);
    QV::COMPILER::Graph_value member;
    if (read_member(s, whole, text, member))
        replace_member(s, whole, text, member);
    (void)cut_title(text, size % 40);
    return 0;
}
