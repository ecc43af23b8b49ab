// Headers precompiled once for every test: the library set and GoogleTest.
#include "core.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>
