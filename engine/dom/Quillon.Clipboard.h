// The plain-text clipboard the text controls copy to and paste from. The engine keeps no toolkit
// of its own: the HTML view installs one that reaches the desktop clipboard; until then (and in
// engine tests) the text stays in memory.
#pragma once

#include <string>
#include <string_view>

class TQuillonClipboard {
public:
  virtual ~TQuillonClipboard() = default;
  virtual std::string GetText() = 0;
  virtual void SetText(std::string_view text) = 0;
};

// The clipboard in use: the installed one, else the in-memory one.
TQuillonClipboard& Clipboard();
// Installs a clipboard (not owned; it must outlive its use); null goes back to the in-memory one.
void SetClipboard(TQuillonClipboard* clipboard);
