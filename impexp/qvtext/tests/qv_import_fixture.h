// A scene text written to a file and imported through the text importer into a map
// transaction that edits in place; the tests read back what each statement stored.
#ifndef IMPEXP_QVTEXT_TESTS_QV_IMPORT_FIXTURE_H
#define IMPEXP_QVTEXT_TESTS_QV_IMPORT_FIXTURE_H

#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvtext/qv_importer.h"
#include "scene/element/scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace IMPQV_TESTING {

namespace IMPQV = QV::IMPQV;
using QV::DB::Tag;

class Scene_file {
public:
    explicit Scene_file(const std::string& text, const std::string& name = "scene.qv")
        : m_path(::testing::TempDir() + "qvgram_" + std::to_string(getpid()) + "_" + name)
    {
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~Scene_file() { std::remove(m_path.c_str()); }
    const char* path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// Edits in place, as the database does once an edit is finished.
class Editing_transaction : public QV::DB::TESTING::Map_transaction {
public:
    QV::DB::Info* edit_element(Tag tag) override { return get_element(tag, true); }
};

// One import of a text: the transaction it fills and the answers of each read.
struct Import {
    explicit Import(const std::string& text, QV::SCENE::Assembly_base* assembly = nullptr)
        : file(text)
    {
        opened = importer.open(&t, file.path(), Tag(), assembly, nullptr, nullptr);
    }
    bool read() { return importer.read(&t); }
    // Reads as a loader does: while read answers true and the parse is not complete.
    bool read_all()
    {
        bool more = false;
        do {
            more = read();
        } while (more && !importer.is_parsing_complete());
        return more;
    }
    template <class T>
    const T* get(const char* name)
    {
        const Tag tag = t.name_to_tag(name);
        if (!tag.is_valid() || t.get_class_id(tag) != T::CLASS_ID)
            return nullptr;
        auto access = std::make_shared<QV::DB::Access<T>>(tag, &t);
        accesses.push_back(access);
        return access->get_ptr();
    }
    const QV::ATTR::Attribute* attribute(const char* element, uint32_t id)
    {
        const Tag tag = t.name_to_tag(element);
        if (!tag.is_valid())
            return nullptr;
        QV::DB::Access<QV::SCENE::Scene_element_base> access(tag, &t);
        return access->get_attributes().lookup(id);
    }

    Editing_transaction t;
    Scene_file file;
    IMPQV::Importer importer;
    bool opened = false;
    // Each handle goes as the Access<T> it was made as: the base's destructor is not virtual.
    std::vector<std::shared_ptr<QV::DB::Access_base>> accesses;
};

} // namespace IMPQV_TESTING

#endif
