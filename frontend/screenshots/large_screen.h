#pragma once
// The screenshots show the windows as designed: on the headless platform,
// whose own screen (800 x 600) is smaller than the viewer and would shrink
// it, they are put on a 1920 x 1200 screen. Call before the application starts.

#include <QByteArray>
#include <QTemporaryFile>

inline void useLargeOffscreenScreen() {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
    static QTemporaryFile config;
    if (!config.open()) return;
    config.write(R"({"screens": [{"name": "Wide", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
}
