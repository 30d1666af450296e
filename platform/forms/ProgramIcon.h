#pragma once
// The program's icon, looked up the way a desktop finds it: in the icon
// theme, by its name, where the icon is installed for the whole system or the
// user; else in icon folders the program names (beside an installation in
// another prefix, or in a build tree), where every PNG file of that name in a
// size folder is one size of the icon: <size>x<size>/apps/<name>.png as an
// installed hicolor tree holds them, or <size>/<name>.png.

#include <QIcon>
#include <QStringList>

QIcon FindProgramIcon(const QString& name, const QStringList& folders);
