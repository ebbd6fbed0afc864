/*
 * Switches start at log-in on and off by creating or deleting one desktop entry. The entry's
 * existence is the whole state, so IsEnabled asks the file system anew on each call and SetEnabled
 * acts when the answer differs from the wish. Failures to create, write or delete are reported as
 * EAutoStartError with the path.
 */
#include "Core.AutoStart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base.Classes.h"
#include "Base.SysUtils.h"
#include "Base.Xdg.h"

namespace {

std::filesystem::path RunningExecutable()
{
  // A link that cannot be read gives an empty path instead of an exception.
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace

TAutoStart::TAutoStart() : executable_(RunningExecutable()) {}

TAutoStart::TAutoStart(std::filesystem::path executable) : executable_(std::move(executable)) {}

std::filesystem::path TAutoStart::EntryPath() { return XdgConfigHome() / "autostart" / "brisvale-wardlight.desktop"; }

std::string TAutoStart::ExecValue(const std::string& path)
{
  // Inside a quoted argument, ", `, $ and \ take a backslash; the string value then doubles
  // every backslash; field codes make % a %%.
  std::string quoted = "\"";
  // The argument quoting has to come before the string escaping, which also doubles the
  // backslashes added here: a$b becomes a\$b in this pass and a\\$b in the next.
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\r')
      value += "\\r";
    else if (c == '\t')
      value += "\\t";
    else
      value += c;
  }
  return value;
}

bool TAutoStart::IsEnabled() const
{
  std::error_code ec;
  return std::filesystem::exists(EntryPath(), ec);
}

void TAutoStart::SetEnabled(bool enable)
{
  // An existing entry is not rewritten, even if it starts another executable; switching off and on
  // again renews it.
  if (enable == IsEnabled())
    return;
  const auto entry = EntryPath();
  if (enable) {
    if (!ForceDirectories(entry.parent_path()))
      throw EAutoStartError(Format("Cannot create autostart folder: %s", {entry.parent_path().string()}));
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Wardlight\n"
                       "Exec=" + ExecValue(executable_.string()) + "\n"
                       "X-GNOME-Autostart-enabled=true\n";
    try {
      TSafeFileStream stream(entry);
      stream.WriteBuffer(text.data(), text.size());
      stream.Commit();
    } catch (const Exception&) {
      throw EAutoStartError(Format("Cannot write autostart entry: %s", {entry.string()}));
    }
  } else if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
    // ENOENT does not lead here: an entry that vanished after the IsEnabled test is as good as
    // deleted.
    throw EAutoStartError(Format("Cannot delete autostart entry: %s", {entry.string()}));
  }
}

TAutoStart& AutoStart()
{
  static TAutoStart instance;
  return instance;
}
