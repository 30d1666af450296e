#include "platform/forms/ProgramIcon.h"

#include <QDir>
#include <QFileInfo>

QIcon FindProgramIcon(const QString& name, const QStringList& folders) {
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) return icon;
    const QString fileName = name + QStringLiteral(".png");
    for (const QString& folder : folders) {
        const QDir tree(folder);
        for (const QString& size : tree.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            for (const QString& file : {size + QStringLiteral("/apps/") + fileName, size + QLatin1Char('/') + fileName})
                if (QFileInfo(tree.filePath(file)).isFile()) icon.addFile(tree.filePath(file));
        }
        if (!icon.isNull()) return icon;
    }
    return icon;
}
