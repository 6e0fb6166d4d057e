/*
 * Gives each data test its own temporary directory, registered as the module directory, plus
 * helpers that write and read files by path relative to it. SetUp must pass before any helper is
 * used. write creates missing parent folders and truncates. read returns an empty array when the
 * file cannot be opened, so a missing file and an empty file read the same.
 */
#pragma once

#include "core/data/ModuleDirectory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh, writable data root for one test; the previous root comes back afterwards.
class DataRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetModuleDirectory(m_dir.path());
    }
    void TearDown() override { SetModuleDirectory(QString()); }

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray read(const QString& relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
