// The main window's unit. Host-list import: a text or CSV file, one host per line, added in one
// transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class THost;
class THostManager;
class TLightwardDB;

// Outside double quotes: a comma if the line has one, else a tab, else a semicolon, else 0.
char DetectImportSeparator(std::string_view line);
// Fields at the separator outside quotes, each trimmed of characters below code 33; "" inside
// quotes is one quote; quote characters are never part of a field.
void SplitImportFields(std::string_view line, char separator, std::vector<std::string>& fields);
// Address, port (443 when the line names none) and display name of one line; false for a line
// that names no usable host. A URL is reduced to its host and port.
bool ParseImportLine(std::string_view line, std::vector<std::string>& fields, std::string& address,
                     int32_t& port, std::string& displayName);

// The file's lines (CR LF, LF or CR ends; bytes unchanged), without the UTF-8 byte-order mark
// of the first line. Raises EReadError when the file cannot be read.
std::vector<std::string> ReadImportLines(const std::string& fileName);

// Adds every host of the lines that the manager does not hold yet, under the manager's lock
// and the database's, in one transaction, then asks for a check of each. A failure undoes the
// whole import (rolled back, the added hosts removed from the manager) and is raised again.
// Returns the added hosts in file order.
std::vector<THost*> ImportHostLines(THostManager& manager, TLightwardDB& db, const std::vector<std::string>& lines);
