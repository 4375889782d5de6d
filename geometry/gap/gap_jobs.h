// The jobs the approximation module stores per object leaf: conversion of a free-form object
// to Bezier form, and the static and dynamic region lists of the leaf.
#ifndef GEOMETRY_GAP_GAP_JOBS_H
#define GEOMETRY_GAP_GAP_JOBS_H

#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/gaplib/gaplib_object_job.h"

namespace QV {
namespace GAP {

class To_bezier_job : public SCHED::Job_template<To_bezier_job, SCENE::make_class_id('*', 'G', 'C', 'o'),
                                                 GAPLIB::Object_job> {
public:
    To_bezier_job() {}
    explicit To_bezier_job(DB::Tag object) { m_object_tag = object; }
    // The converted object; none in a closed transaction; an empty free-form object for an
    // element of another class.
    DB::Element_base* execute(DB::Transaction* transaction) const override;
};

class Static_region_list_job
    : public SCHED::Job_template<Static_region_list_job, SCENE::make_class_id('*', 'G', 'S', 'l'),
                                 GAPLIB::Leaf_object_job> {
public:
    Static_region_list_job() {}
    Static_region_list_job(DB::Tag scene, uint32_t leaf)
    {
        m_scene_tag = scene;
        m_leaf_index = leaf;
    }
    DB::Element_base* execute(DB::Transaction* transaction) const override;
};

class Dynamic_region_list_job
    : public SCHED::Job_template<Dynamic_region_list_job, SCENE::make_class_id('*', 'G', 'D', 'l'),
                                 GAPLIB::Leaf_object_job> {
public:
    Dynamic_region_list_job() {}
    Dynamic_region_list_job(DB::Tag scene, uint32_t leaf)
    {
        m_scene_tag = scene;
        m_leaf_index = leaf;
    }
    DB::Element_base* execute(DB::Transaction* transaction) const override;
};

// The dynamic region list of a leaf, built on the caller's thread.
Dynamic_region_list* create_dynamic_region_list(DB::Transaction* transaction, DB::Tag scene,
                                                uint32_t leaf_index);

} // namespace GAP
} // namespace QV

#endif
