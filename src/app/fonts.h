#pragma once

#include <QFont>
#include <QString>

namespace app {

// The Japanese Windows fonts the window is designed with, and the installed fonts that stand in
// for them: "ＭＳ ゴシック" (monospaced) → IPAGothic, "ＭＳ Ｐゴシック" (proportional) →
// IPAPGothic.
inline const QString kGothic = QStringLiteral("ＭＳ ゴシック");
inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");

// Registers the substitutions once per program.
void installFontSubstitutions();

// A font of the given family with its character height in pixels (as the window is designed at
// 96 dpi).
QFont pixelFont(const QString& family, int pixelHeight);

}  // namespace app
