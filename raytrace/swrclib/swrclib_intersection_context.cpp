#include "raytrace/swrclib/swrclib_intersection_context.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "sched/time/time.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

namespace QV {
namespace SWRCLIB {

bool bsp_prefix_acceptable(const std::string& prefix)
{
    if (prefix.empty())
        return true;
    if (prefix[0] == '/' || prefix.find('\0') != std::string::npos ||
        prefix.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= prefix.size()) {
        std::size_t end = prefix.find('/', start);
        if (end == std::string::npos)
            end = prefix.size();
        if (prefix.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

BSP::Master_bsp::Arguments base_arguments(const RAL::Scene_params& params,
                                          const TRAVERSE::Bsp_options& bsp)
{
    BSP::Master_bsp::Arguments a;
    a.bounds = BSP::empty_box();
    a.scene_params = params;
    a.folding = bsp.folding;
    a.lazy_build = bsp.lazy_build;
    a.file_mode = bsp.file_mode;
    if (bsp_prefix_acceptable(bsp.filename_prefix)) {
        a.filename_prefix = bsp.filename_prefix;
    } else if (LOG::mod_log) {
        LOG::mod_log->warning(SYSTEM::M_SWLB, LOG::ILogger::RENDER, 1,
                              "The BSP file-name prefix \"%s\" would leave the cache directory; "
                              "no prefix is used.",
                              bsp.filename_prefix.c_str());
    }
    return a;
}

} // namespace

Intersection_context::Update_result Intersection_context::update(DB::Transaction* transaction,
                                                                 DB::Tag scene)
{
    TRAVERSE::Access_scene access(scene, transaction);
    return update(transaction, scene, access.get_scene());
}

Intersection_context::Update_result Intersection_context::update(
    DB::Transaction* transaction, DB::Tag scene, const TRAVERSE::Scene& traversed)
{
    const double start = TIME::get_time();
    Update_result result;
    RAL::Scene_params params;
    params.scene = scene;
    params.shutter_open = traversed.m_options.get_shutter_open();
    params.shutter_close = traversed.m_options.get_shutter_close();
    const TRAVERSE::Bsp_options& bsp = traversed.m_options.bsp;

    m_instance_manager.set_bsp_args(base_arguments(params, bsp));

    Versions now;
    now.scene_topology = traversed.m_topology;
    now.object_topology = traversed.m_object_topology;
    now.object = traversed.m_object_transform;
    now.static_object = traversed.m_static_object_transform;

    const bool object_topology_changed = now.object_topology != m_versions.object_topology;
    if (object_topology_changed) {
        m_instance_manager.clear(transaction);
        result.cleared_instances = true;
    }
    // A cleared array must be filled again, or the instances it held would vanish from the
    // scene until the next change of scene topology.
    if (object_topology_changed || now.scene_topology != m_versions.scene_topology ||
        now.object != m_versions.object) {
        m_instance_manager.update(transaction);
        result.updated_instances = true;
    }

    const DB::Tag array = m_instance_manager.get_bsp_instance_array();
    bool build_top = false, build_instances = false;
    if (!m_top_level_tag.is_valid() || object_topology_changed ||
        now.static_object != m_versions.static_object) {
        BSP::Master_bsp::Arguments top = base_arguments(params, bsp);
        top.name = "Master.TopLevel";
        top.category = 0;
        top.reserved_level = 0;
        top.assembly_index = 0xFFFFFFFFull;
        top.motion = false;
        top.disabled = false;
        auto* job = new BSP::Master_bsp_job(top, array, {});
        if (m_top_level_tag.is_valid())
            transaction->store(m_top_level_tag, job, nullptr, DB::Tag(), 255, DB::JOURNAL_NONE, 255);
        else
            m_top_level_tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 255, 0);
        result.rebuilt_top_level = true;
        build_top = !bsp.lazy_build;
    }
    // The instances job reads its array by tag: an array under a new tag needs a new job.
    if (!m_instances_tag.is_valid() || !(m_instances_array == array)) {
        auto* job = new BSP::Master_bvh_job("Master.Instances", params, array);
        m_instances_tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 0, 255);
        m_instances_array = array;
        result.made_instances_job = true;
        build_instances = !bsp.lazy_build;
    }
    m_versions = now;

    if (build_top) {
        transaction->advise(m_top_level_tag);
        DB::Access<BSP::Master_bsp_element> built(m_top_level_tag, transaction);
    }
    if (build_instances) {
        transaction->advise(m_instances_tag);
        DB::Access<BSP::Master_bvh_element> built(m_instances_tag, transaction);
    }
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_SWLB, LOG::ILogger::RENDER,
                            "Intersection context update took %.02f ms",
                            (double(TIME::get_time()) - start) * 1000.0);
    return result;
}

void Intersection_context::serialize(SERIAL::Serializer* serializer) const
{
    m_versions.scene_topology.serialize(serializer);
    m_versions.object_topology.serialize(serializer);
    m_versions.object.serialize(serializer);
    m_versions.static_object.serialize(serializer);
    serializer->write(m_instance_manager.get_bsp_instance_array());
    m_instance_manager.get_master_bsp_arguments().serialize(serializer);
    serializer->write(m_top_level_tag);
    serializer->write(m_instances_tag);
}

void Intersection_context::deserialize(SERIAL::Deserializer* deserializer)
{
    Versions versions;
    versions.scene_topology.deserialize(deserializer);
    versions.object_topology.deserialize(deserializer);
    versions.object.deserialize(deserializer);
    versions.static_object.deserialize(deserializer);
    DB::Tag array;
    deserializer->read(&array);
    BSP::Master_bsp::Arguments arguments;
    arguments.deserialize(deserializer);
    DB::Tag top, instances;
    deserializer->read(&top);
    deserializer->read(&instances);
    if (!deserializer->is_valid()) {
        *this = Intersection_context();
        return;
    }
    // A prefix from another host is held to the same rule as one read from the options.
    if (!bsp_prefix_acceptable(arguments.filename_prefix))
        arguments.filename_prefix.clear();
    m_versions = versions;
    m_instance_manager.set_bsp_instance_array(array);
    m_instance_manager.set_bsp_args(arguments);
    m_top_level_tag = top;
    m_instances_tag = instances;
    m_instances_array = array;
}

void Intersection_context::get_references(std::set<DB::Tag>* result) const
{
    if (m_top_level_tag.is_valid())
        result->insert(m_top_level_tag);
    if (m_instances_tag.is_valid())
        result->insert(m_instances_tag);
    const DB::Tag array = m_instance_manager.get_bsp_instance_array();
    if (array.is_valid())
        result->insert(array);
}

} // namespace SWRCLIB
} // namespace QV
