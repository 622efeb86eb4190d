#pragma once

#include "testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {

// A temporary target folder holding a staged file and the name it is to get.
class StagedFileFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        writeFile(staged, "staged bytes");
    }

    QString folder() const { return m_folder.path(); }
    QString path(const char* name) const { return m_folder.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_folder;

protected:
    const QString staged = path(".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp");
    const QString target = path("IMG_0001.JPG");
};

} // namespace lv::test
