// Scene attributes read from untrusted bytes, carried over to language types and value
// iterators and back: whatever the attribute says, the conversion ends with a value or a
// refusal.
#include "base/attr/attribute_set.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_detail.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Does the costly setup on the first call and returns the same manager for each later input. The
// compiler is started before the access layer, and the exit handler shuts them down in the
// opposite order.
QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::TESTING::start_quiet_logger();
        QV::COMPILER::Mod_compiler::init();
        QV::SHADERDB::get_vesk_access().initialize_vesk_access();
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        // Class ids met in the stream are turned into objects through these factories, so they
        // must be registered before the first input is read.
        made->register_class(QV::ATTR::Attribute_set::CLASS_ID, &QV::ATTR::Attribute_set::factory);
        made->register_class(QV::ATTR::Attribute::CLASS_ID, &QV::ATTR::Attribute::factory);
        made->register_class(QV::ATTR::Type::CLASS_ID, &QV::ATTR::Type::factory);
        // The lambda captures nothing because atexit accepts only a plain function pointer.
        std::atexit([] {
            QV::SHADERDB::get_vesk_access().exit_vesk_access();
            QV::COMPILER::Mod_compiler::exit();
        });
        return made;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV::SHADERDB;
    QV::SERIAL::Buffer_deserializer reader(manager());
    QV::ATTR::Attribute_set set;
    // Bytes that do not form an attribute set end the run here, and returning 0 counts as a normal
    // result.
    if (!reader.deserialize(&set, data, size))
        return 0;
    for (const auto& entry : set.get_attributes()) {
        QV::ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || !attribute->get_values())
            continue;
        // An attribute read from a stream may have no name.
        const char* name = attribute->get_name();
        std::vector<QV::VSDK::IType*> created;
        Interface_ptr<QV::VSDK::IType> type(
            DETAIL::type_to_vsdk_type(&attribute->get_type(), name ? name : "", &created));
        // An attribute type without a counterpart in the language is a valid refusal; the
        // remaining attributes are still tried.
        if (!type)
            continue;
        Interface_ptr<QV::VSDK::IValue_iterator> value(new QV::VSDK::Value_iterator_imp(type.get(), nullptr));
        value->to_first();
        DETAIL::copy_data_from_atype_to_vsdk_type({&attribute->get_type(), attribute->set_values()}, value.get(),
                                                  false);
        QV::ATTR::Type back = DETAIL::itype_to_type(type.get(), "back");
        // The way back may be refused too, and an attribute must not be built from an illegal
        // type.
        if (back.get_code() == QV::ATTR::TYPE_ILLEGAL)
            continue;
        // The storage is laid out by the rebuilt type rather than the original one, so the values
        // are written to match what the conversion produced.
        QV::ATTR::Attribute copy(QV::ATTR::Attribute::id_create("back"), back);
        // Both copies share one iterator, so it is set to its first value again before being read.
        value->to_first();
        DETAIL::copy_data_from_vsdk_type_to_atype(value.get(), {&copy.get_type(), copy.set_values()});
    }
    return 0;
}
