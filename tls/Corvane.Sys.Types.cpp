/*
 * Turns error codes into text and builds them into exception messages. A negative code goes to
 * gai_strerror, any other to strerror_r; the exception constructor skips this lookup and keeps the
 * bare message for code 0.
 */
#include "Corvane.Sys.Types.h"

#include <netdb.h>

#include <cstring>

std::string SysErrorMessage(int code)
{
  std::string text;
  if (code < 0) {
    text = gai_strerror(code);
  } else {
    char buffer[256];
    buffer[0] = '\0';
    // The GNU strerror_r returns its text, which need not be the buffer.
    text = strerror_r(code, buffer, sizeof buffer);
  }
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  return text;
}

ECorvaneException::ECorvaneException(const std::string& message, int code)
    : Exception(code == 0 ? message : Format("%s [%d]: %s", {message, code, SysErrorMessage(code)})),
      Code(code)
{
}
