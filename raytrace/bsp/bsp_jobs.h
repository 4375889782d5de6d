// The database entries of the upper levels: the master-BSP job '*MSP' and element '=MSP', the
// master-BVH job '*MVH' and element '=MVH'. Both jobs are local: their elements write nothing.
// The cells' triangle-BSP jobs are stored for reference counting and named by the master
// element's references, so that they go with the last version of the element.
#ifndef RAYTRACE_BSP_BSP_JOBS_H
#define RAYTRACE_BSP_BSP_JOBS_H

#include "raytrace/bsp/bsp_instances.h"
#include "raytrace/bsp/master_bvh.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace BSP {

// Stores triangle-BSP jobs in a transaction.
class Transaction_job_store : public Triangle_bsp_job_store {
public:
    explicit Transaction_job_store(DB::Transaction* transaction) : m_transaction(transaction) {}
    DB::Tag store(std::unique_ptr<Triangle_bsp_job> job) override;
    void advise(DB::Tag tag) override;

private:
    DB::Transaction* m_transaction;
};

class Master_bsp_element
    : public DB::Element<Master_bsp_element, bsp_class_id('=', 'M', 'S', 'P')> {
public:
    Master_bsp_element() : m_tree(std::make_shared<Master_bsp>()) {}
    explicit Master_bsp_element(std::unique_ptr<Master_bsp> tree) : m_tree(std::move(tree)) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override { return this + 1; }
    size_t get_size() const override { return sizeof(*this) + m_tree->get_mem_size(); }
    void get_references(std::set<DB::Tag>* result) const override { m_tree->get_references(result); }
    std::string get_class_name() const override { return "Master_bsp_element"; }

    const Master_bsp& get_tree() const { return *m_tree; }

private:
    // Shared by copies: the tree never changes once built.
    std::shared_ptr<const Master_bsp> m_tree;
};

class Master_bsp_job : public SCHED::Job_template<Master_bsp_job, bsp_class_id('*', 'M', 'S', 'P')> {
public:
    Master_bsp_job();
    Master_bsp_job(const Master_bsp::Arguments& arguments, DB::Tag instance_array,
                   const std::vector<std::uint64_t>& objects);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    const Master_bsp::Arguments& get_arguments() const { return m_arguments; }
    DB::Tag get_instance_array() const { return m_instance_array; }
    const std::vector<std::uint64_t>& get_objects() const { return m_objects; }

private:
    Master_bsp::Arguments m_arguments;
    DB::Tag m_instance_array;
    std::vector<std::uint64_t> m_objects;
};

class Master_bvh_element
    : public DB::Element<Master_bvh_element, bsp_class_id('=', 'M', 'V', 'H')> {
public:
    Master_bvh_element() : m_bvh(std::make_shared<Master_bvh>()) {}
    explicit Master_bvh_element(std::unique_ptr<Master_bvh> bvh) : m_bvh(std::move(bvh)) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override { return this + 1; }
    size_t get_size() const override { return sizeof(*this) + m_bvh->get_mem_size(); }
    std::string get_class_name() const override { return "Master_bvh_element"; }

    const Master_bvh& get_bvh() const { return *m_bvh; }

private:
    std::shared_ptr<const Master_bvh> m_bvh;
};

class Master_bvh_job : public SCHED::Job_template<Master_bvh_job, bsp_class_id('*', 'M', 'V', 'H')> {
public:
    Master_bvh_job();
    Master_bvh_job(const std::string& name, const RAL::Scene_params& params, DB::Tag instance_array);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override;
    // Builds over the instances of the instance array ('=BIM'); none when it cannot be read.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    const std::string& get_name() const { return m_name; }
    DB::Tag get_instance_array() const { return m_instance_array; }

private:
    std::string m_name;
    RAL::Scene_params m_params;
    DB::Tag m_instance_array;
};

// Registers the jobs and elements of the BSP component under their class ids, so that they
// can be recreated from other hosts and from files, and makes the jobs read their scenes
// through the ray-tracing scene view.
class Mod_bsp {
public:
    static bool init(SERIAL::Deserialization_manager* manager);
    static void exit();
    SERIAL::Deserialization_manager* get_manager() const { return m_manager; }

private:
    SERIAL::Deserialization_manager* m_manager = nullptr;
};

extern Mod_bsp* mod_bsp;

} // namespace BSP
} // namespace QV

#endif
