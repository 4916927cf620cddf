#pragma once
// The test binary's one QApplication, made by its main().

#include <QApplication>

namespace pelmox::test {

inline QApplication& qt_app() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

}  // namespace pelmox::test
