// A stand-in for the dictionary, whose class lives above the serialiser, installed through
// the access the way the dictionary's owner installs the real one. For the tests and the fuzz
// target.
#pragma once

#include "base/serial/serial.h"

#include <map>
#include <string>

namespace QV {
namespace CONT {
class Dictionary : public std::map<std::string, std::string> {};
} // namespace CONT

namespace SERIAL {
namespace TEST {

class Map_access : public Dictionary_access {
public:
    size_t count(const CONT::Dictionary& d) const override { return d.size(); }
    void visit(const CONT::Dictionary& d,
               const std::function<void(const std::string&, const std::string&)>& f) const override
    {
        for (const auto& e : d)
            f(e.first, e.second);
    }
    void clear(CONT::Dictionary* d) const override { d->clear(); }
    void insert(CONT::Dictionary* d, const std::string& k, const std::string& v) const override
    {
        (*d)[k] = v;
    }
};

} // namespace TEST
} // namespace SERIAL
} // namespace QV
