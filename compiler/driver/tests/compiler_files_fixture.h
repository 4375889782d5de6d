// Set-up shared by the driver tests that compile files: the log and the compiler module
// running, and a fresh folder of the test's own as the shader path. write() puts files there;
// they and the folder go when the test ends.
#pragma once

#include "compiler/driver/mod_compiler.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

class Compiler_files_test : public ::testing::Test {
protected:
    // The folder is named after folder and the process, so that test programs running side by
    // side keep apart.
    explicit Compiler_files_test(const char* folder) : m_folder(folder) {}

    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        m_dir = std::string(VESK_TEST_BINARY_DIR) + "/" + m_folder + "_" + std::to_string(getpid());
        mkdir(m_dir.c_str(), 0755);
        QV::COMPILER::mod_compiler->set_shader_path(m_dir.c_str());
    }
    void TearDown() override
    {
        QV::COMPILER::Mod_compiler::exit();
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        rmdir(m_dir.c_str());
        QV::LOG::Vsdk_log::exit();
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        m_files.push_back(path);
        return path;
    }

    std::string m_dir;

private:
    const char* m_folder;
    std::vector<std::string> m_files;
};
