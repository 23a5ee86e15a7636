// The interface's QML modules are static plugins: a program that links them
// must import each once. Every program that links the interface links this
// file's object.

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VelunarisPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_StorePlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_TvPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_ExperiencePlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_CastPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_DetailPlugin)
Q_IMPORT_QML_PLUGIN(Velunaris_HomePlugin)
