// One-dimensional pixel filters. The frame job weights a sample's contribution to a pixel by
// filter(dx / size) * filter(dy / size); each filter is scaled so that its integral over the
// support 0..1 is 1, which keeps the weights of a frame comparable whatever the kind.
#pragma once

#include "base/mem/mem.h"

#include <cstdint>

namespace QV {
namespace FRAMEBUFFER {

template <typename T>
class Filter_function : public MEM::Allocatable {
public:
    virtual ~Filter_function() {}
    // x is the distance from the pixel centre divided by the filter size.
    virtual T filter(T x) const = 0;
};

// 2^y by the bit pattern of a float, good to about 1e-3 relative.
float fast_exp2(float y);

template <typename T>
T mitchell_filter(T x);

template <typename T>
class Box_filter : public Filter_function<T> {
public:
    T filter(T) const override { return T(1); }
};

template <typename T>
class Triangle_filter : public Filter_function<T> {
public:
    T filter(T x) const override { return T(2) - T(2) * x; }
};

template <typename T>
class Gauss_filter : public Filter_function<T> {
public:
    T filter(T x) const override;
};

template <typename T>
class Mitchell_filter : public Filter_function<T> {
public:
    T filter(T x) const override { return mitchell_filter<T>(x); }
};

template <typename T>
class Lanczos2_filter : public Filter_function<T> {
public:
    T filter(T x) const override;
};

// The filter for a kind of the options (0 box, 1 triangle, 2 gauss, 3 mitchell, 4 lanczos2);
// every other kind gives the box.
Filter_function<float>* make_filter(uint32_t kind);

template <>
float mitchell_filter<float>(float x);
template <>
float Gauss_filter<float>::filter(float x) const;
template <>
float Lanczos2_filter<float>::filter(float x) const;

} // namespace FRAMEBUFFER
} // namespace QV
