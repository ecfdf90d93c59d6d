#pragma once

#include <QString>

// The schedule's address as the settings file holds it: "url" in the group "time", found as QSettings finds it
// (the parsed value it gave). The INI syntax ends a value at an unquoted ';' (a comment) and splits it at an
// unquoted ',' (a list), but an address holds both in its query (?a=1;b=2), and people write it unquoted. Such a
// line is read as written, to the end of the line, so the address is fetched whole and a save writes it back whole
// (quoted). Any other value is the parsed one, its quotes and escapes undone. White space around an address is
// never part of it.
QString storedAddress(const QString &settingsFile, const QString &parsed);
