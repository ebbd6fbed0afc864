/*
 * Chooses the process-wide clipboard: the installed one if there is one, else an in-memory one
 * that holds the last text set.
 */
#include "Quillon.Clipboard.h"

namespace {

class MemoryClipboard : public TQuillonClipboard {
public:
  std::string GetText() override { return text_; }
  void SetText(std::string_view text) override { text_ = text; }

private:
  std::string text_;
};

MemoryClipboard memoryClipboard;
TQuillonClipboard* installed = nullptr;

}  // namespace

TQuillonClipboard& Clipboard() { return installed ? *installed : memoryClipboard; }

void SetClipboard(TQuillonClipboard* clipboard) { installed = clipboard; }
