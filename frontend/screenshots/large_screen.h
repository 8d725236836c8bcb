#pragma once
// The screenshots show the windows as designed: on the headless platform,
// whose own screen (800 x 600) is smaller than the viewer and would shrink
// it, they are put on a 1920 x 1200 screen. TESSARAY_SCREENSHOT_SCREEN names
// another, as WIDTHxHEIGHT@SCALE ("1366x768@1", "1600x1200@2"), to show the
// windows on the small screens users have. Call before the application starts.

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>

// The screen asked for ("1366x768@1"), or empty for the large one.
inline QByteArray screenshotScreen() { return qgetenv("TESSARAY_SCREENSHOT_SCREEN"); }

inline void useLargeOffscreenScreen() {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
    int width = 1920, height = 1200;
    double scale = 1;
    const QByteArray named = screenshotScreen();
    if (!named.isEmpty() && std::sscanf(named.constData(), "%dx%d@%lf", &width, &height, &scale) != 3) {
        std::fprintf(stderr, "TESSARAY_SCREENSHOT_SCREEN=%s is not WIDTHxHEIGHT@SCALE\n", named.constData());
        return;
    }
    static QTemporaryFile config;
    if (!config.open()) return;
    config.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": )" + QByteArray::number(width) +
                 R"(, "height": )" + QByteArray::number(height) +
                 R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    if (scale != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
}
