#pragma once
// The test binary's one QApplication, made by its main(), and finding widgets the way a
// user does: by the text they show.

#include <QApplication>
#include <QWidget>

namespace pelmox::test {

inline QApplication& qt_app() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

// The first child of `parent` of type Widget (a button, a label) that shows `text`.
template <class Widget>
Widget* child_showing(QWidget& parent, const char* text)
{
    for (Widget* child : parent.findChildren<Widget*>())
        if (child->text() == QLatin1String(text)) return child;
    return nullptr;
}

}  // namespace pelmox::test
