/*
 * Creates a uniquely named folder under the system's temporary path and deletes it with its
 * contents on destruction.
 */
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QTemporaryDir>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/photocaption-test-XXXXXX");
    // Otherwise the local dir would delete the folder on return.
    dir.setAutoRemove(false);
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    path_ = dir.path();
}

TempDir::~TempDir()
{
    QDir(path_).removeRecursively();
}

}  // namespace testing_support
