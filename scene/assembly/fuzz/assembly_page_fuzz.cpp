// The removal page of the administration server takes an assembly name from the query of any
// browser that reaches it, and lists the names of the database. Whatever the names, the page
// answers, lists every name escaped (its markup stays balanced), and makes an assembly due only
// from a posted form.
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/testing/page_request.h"

#include "base/log/testing/log_capture.h"
#include "db/core/database.h"
#include "db/core/scope.h"
#include "scene/element/options.h"
#include "scene/element/testing/sample_elements.h"
#include "sched/data/data_module.h"
#include "sched/http/handlers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace QV;

struct World {
    World() : data(new DATA::Data_module_impl)
    {
        LOG::TESTING::start_quiet_logger();
        if (!data->start(nullptr))
            __builtin_trap();
        SCENE::TESTING::register_all(data->get_deserialization_manager());
        module.reset(new ASSEMBLY::Assembly_module);
        if (!module->init())
            __builtin_trap();
    }
    std::unique_ptr<DATA::Data_module_impl> data;
    std::unique_ptr<ASSEMBLY::Assembly_module> module;
};

std::size_t count(const std::string& text, const char* part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1)
        return 0;
    static World world;
    // First byte: whether the request is a post from the page's form; then the name of a
    // listed element and, after a zero byte, the name asked for.
    const bool allowed = (bytes[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const std::size_t cut = rest.find('\0');
    const std::string listed = "::int::assembly::" + rest.substr(0, cut);
    const std::string asked = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    DB::Database* db = world.data->get_database();
    DB::Transaction* transaction = db->get_global_scope()->start_transaction();
    const DB::Tag tag = transaction->store(new OPTIONS::Options, listed.c_str());
    transaction->commit();
    transaction->unpin();

    std::map<std::string, std::string> arguments;
    if (!asked.empty())
        arguments["name"] = asked;
    ASSEMBLY::TESTING::Page_request request(allowed ? "POST" : "GET", arguments, allowed);
    if (!world.module->expire_assembly_handler(&request))
        __builtin_trap();
    const std::string& body = request.m_body;
    if (body.find("</BODY></HTML>") == std::string::npos)
        __builtin_trap();
    // Every assembly name is listed, escaped: no name can open or close markup of its own.
    if (listed.size() > 17 && body.find(HTTP::html_escape(listed)) == std::string::npos)
        __builtin_trap();
    if (count(body, "<form") != count(body, "</form>") || count(body, "<tr>") != count(body, "</tr>") ||
        count(body, "<") != count(body, ">"))
        __builtin_trap();
    double due = 0.0;
    if (!allowed && world.module->get_expiry(tag, &due))
        __builtin_trap();

    // Leave nothing behind for the next input.
    transaction = db->get_global_scope()->start_transaction();
    transaction->remove(tag, false);
    transaction->commit();
    transaction->unpin();
    world.module->timer_callback();
    return 0;
}
