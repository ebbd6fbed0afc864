// What the programs that check windows on a real X server share: their sanitizer suppressions,
// the printed checks they count, the X tools they run and the polling wait. Each program is one
// source file that includes this once.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <functional>

extern "C" const char* __lsan_default_suppressions()
{
  // Fontconfig keeps its configuration for the life of the process; the X libraries keep their
  // display and extension records, the accessibility bus its connection.
  return "leak:libfontconfig.so\nleak:libX11.so\nleak:libxcb\nleak:libQt6XcbQpa.so\nleak:libdbus-1.so\n";
}

namespace xcheck {

// The failed checks so far; the program's exit status follows from it.
inline int failures = 0;

inline void Check(bool ok, const char* what, const QString& detail = {})
{
  std::printf("%s: %s %s\n", ok ? "ok" : "FAILED", what, qPrintable(detail));
  failures += ok ? 0 : 1;
}

// The tool's standard output, trimmed; empty when it failed.
inline QString Run(const QString& program, const QStringList& args)
{
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Polls until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int ms)
{
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > ms)
      return false;
    QTest::qWait(50);
  }
  return true;
}

}  // namespace xcheck
