#pragma once
// Small types the form library's handlers use.

#include <QMetaType>
#include <QObject>

// The sender of an event: the control or form it happened on.
using TObject = QObject;

// What a form does after its close handler ran.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

Q_DECLARE_METATYPE(TCloseAction)
