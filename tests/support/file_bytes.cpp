/*
 * Moves whole files between disk and memory; reading and writing throw when the file cannot be
 * opened, while making a sparse file reports failure by its result.
 */
#include "tests/support/file_bytes.h"

#include <QFile>
#include <stdexcept>

namespace testing_support {

std::string readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray bytes = file.readAll();
    // The explicit size keeps zero bytes inside the data.
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void writeFileBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes.data(), qint64(bytes.size()));
}

bool makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    // Opening for writing alone empties an existing file.
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

}  // namespace testing_support
