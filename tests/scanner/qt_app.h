#pragma once
// One QApplication for a test binary, made on first use on the test's main thread.

#include <QApplication>

#include <memory>

namespace pelmox::test {

inline QApplication& qt_app()
{
    static int argc = 1;
    static char name[] = "scanner_test";
    static char* argv[] = {name, nullptr};
    static const auto app = std::make_unique<QApplication>(argc, argv);
    return *app;
}

}  // namespace pelmox::test
