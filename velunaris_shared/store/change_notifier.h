#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

// A change notifier of its own (cast state).
class ChangeNotifier : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    void notify() { emit changed(); }
signals:
    void changed();

private:
    bool m_refreshing = false;
};

} // namespace velunaris
