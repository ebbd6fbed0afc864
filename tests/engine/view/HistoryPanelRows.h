// Rows as the detail panel's History tab writes them, German, for the row-change tests and the
// benchmark of the same steps: failures with texts of two lengths, two subjects in turn, dates
// whose month names differ in width.
#pragma once

#include <string>

namespace historyrows {

inline std::string PanelDate(int n)
{
  static const char* const months[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                       "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  return std::to_string(1 + n % 28) + ". " + months[(n / 3) % 12] + " 2025, 14:0" + std::to_string(n % 10);
}

inline std::string PanelRow(int n)
{
  const bool failed = n % 5 == 3;
  const std::string status = failed ? (n % 2 ? "Connection timed out [110]: the host did not answer"
                                             : "TLS alert: handshake failure")
                                    : (n % 9 == 0 ? "Expiring Soon" : "Valid");
  const std::string subject = failed ? "" : (n % 2 ? "www.example.com" : "lb-2.www.example.com");
  return "<tr id=\"hist-" + std::to_string(n) + "\" style=\"cursor: pointer;\"><td class=\"grade-cell\"><span "
         "class=\"dot\" style=\"background: #" + std::string(failed ? "EF4444" : "22C55E") + ";\"></span> " +
         (failed ? "" : "A") + "</td><td>" + status + "</td><td>" + subject + "</td><td class=\"date-cell\">" +
         PanelDate(n) + "</td><td class=\"date-cell\">" + PanelDate(n + 1) + "</td><td style=\"text-align: right;\">" +
         std::to_string(1 + n % 40) + "</td></tr>";
}

}  // namespace historyrows
